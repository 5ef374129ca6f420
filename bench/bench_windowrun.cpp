// The slicer window's long operations against the same work without a window, in the window shown at 1280 x 800
// on a display with GL (an Xvfb with MESA_GLES_VERSION_OVERRIDE=2.0):
// - a background slice of a generated model (stratel-genmesh, default the 160,000-triangle torus) against the
//   headless command `stratel-slice` on the same model, parameters and build volume, the window's program and
//   the command's file compared byte for byte;
// - loading a generated program of about 200 MB (perimeters, infill and travel in the writer's form) with the
//   window's chunked load against the G-code view model's own parse of it (GCodeModel::loadText, 1 MiB chunks,
//   no events in between).
// For each it prints the wall times, their ratio, MB/s of G-code, and the longest gap between two ticks of a
// 15 ms timer (the window's heartbeat) while the window worked.
// Arguments: --model NAME (a stratel-genmesh model), --mb N (size of the program, default 200), --runs N (the
// fastest of N runs counts, default 1). Run it from the build folder, where stratel-slice and stratel-genmesh are.
#include "bench/windowbenchmain.h"
#include "common/files.h"
#include "common/ini.h"
#include "common/ipc.h"
#include "resources/resources.h"
#include "slicer/editor/frmmain.h"
#include "slicer/editor/frmoptions.h"
#include "slicer/editor/windowprogram.h"
#include "slicer/view/glviewer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

// The longest time between two ticks of a 15 ms timer while fn runs, in ms.
struct TickGaps
{
    explicit TickGaps(int intervalMs = 15)
    {
        timer.setInterval(intervalMs);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (clock.isValid())
                longest = std::max(longest, clock.restart());
            else
                clock.start();
        });
    }
    qint64 during(const std::function<void()> &fn)
    {
        longest = 0;
        clock.invalidate();
        timer.start();
        clock.start();
        fn();
        longest = std::max(longest, clock.elapsed());
        timer.stop();
        return longest;
    }
    QTimer timer;
    QElapsedTimer clock;
    qint64 longest = 0;
};

// The fastest of several runs, and the longest tick gap of that run.
struct Timing
{
    qint64 ms = LLONG_MAX, gap = 0;
    void take(qint64 runMs, qint64 runGap)
    {
        if (runMs < ms) {
            ms = runMs;
            gap = runGap;
        }
    }
};

qint64 timed(const std::function<void()> &fn)
{
    QElapsedTimer clock;
    clock.start();
    fn();
    return clock.elapsed();
}

// A layered program in the writer's form: per layer a perimeter loop of 200 points, a zig-zag infill and a
// travel with retraction, until it holds about mb megabytes.
QByteArray bigProgram(int mb)
{
    const qint64 target = qint64(mb) * 1000000;
    QByteArray text;
    text.reserve(int(target + 100000));
    text += "G21\nG90\nM82\nG28\nG1 F1800\n";
    double e = 0;
    for (int layer = 0; text.size() < target; ++layer) {
        text += "; Layer #" + QByteArray::number(layer) + "\nG1 Z" + QByteArray::number(0.2 * (layer + 1), 'f', 2) +
                "\n;segType:Perimeter\n";
        for (int i = 0; i <= 200; ++i) {
            const double a = 6.283185307 * i / 200;
            e += 0.05;
            text += "G1 X" + QByteArray::number(100 + 40 * std::cos(a), 'f', 3) + " Y" +
                    QByteArray::number(100 + 40 * std::sin(a), 'f', 3) + " E" + QByteArray::number(e, 'f', 5) + "\n";
        }
        text += "G1 E" + QByteArray::number(e - 1, 'f', 5) + " F2400\nG0 X75 Y75 F6000\nG1 E" +
                QByteArray::number(e, 'f', 5) + " F2400\n;segType:Infill\n";
        for (int i = 0; i < 100; ++i) {
            e += 0.4;
            const double y = 75 + 0.5 * i;
            text += "G1 X" + QByteArray(i % 2 ? "75.000" : "125.000") + " Y" + QByteArray::number(y, 'f', 3) + " E" +
                    QByteArray::number(e, 'f', 5) + "\n";
        }
    }
    return text;
}

int run(int argc, char **argv)
{
    QString model = "torus";
    int mb = 200, runs = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const QByteArray a = argv[i];
        if (a == "--model")
            model = argv[i + 1];
        else if (a == "--mb")
            mb = std::max(1, atoi(argv[i + 1]));
        else if (a == "--runs")
            runs = std::max(1, atoi(argv[i + 1]));
    }
    const QString tools = appDir();
    QTemporaryDir folder;
    const QString mesh = folder.filePath(model + ".stl");
    if (QProcess::execute(tools + "stratel-genmesh", {model, mesh}) != 0) {
        std::fprintf(stderr, "bench_windowrun: stratel-genmesh %s failed (run it from the build folder)\n",
                     qPrintable(model));
        return 1;
    }

    Ini::setInt("askForCheckUpdates", 0);
    FrmMain window{QString()};
    window.resize(1280, 800);
    window.show();
    for (int i = 0; i < 100; ++i) {
        QCoreApplication::processEvents();
        window.tick(0.015f);
    }
    window.addObj(mesh);
    QWidget *view = window.centralWidget()->findChild<QWidget *>("viewer");
    const WorkArea area = window.workArea();
    const QString bed = QString("%1,%2,%3").arg(double(area.width)).arg(double(area.depth)).arg(double(area.height));
    const QString origin = QString("%1,%2").arg(double(area.originX)).arg(double(area.originZ));
    const QString params = folder.filePath("params.json");
    writeFile(params, window.slicerParams.toJson());
    const QString out = folder.filePath("headless.gcode");
    const QStringList args = {mesh,
                              "-o",
                              out,
                              "--params",
                              params,
                              "--bed",
                              bed,
                              "--origin",
                              origin,
                              "--threads",
                              QString::number(window.frmOptions->maxCores())};

    // Ticks with events until the page slide and the panels have come to rest.
    const auto settle = [&] {
        for (int i = 0; i < 60; ++i) {
            QCoreApplication::processEvents();
            window.tick(0.015f);
        }
    };
    TickGaps gaps;
    qint64 headless = LLONG_MAX;
    Timing fromObjects, onGCodePage;
    for (int r = 0; r < runs; ++r) {
        headless = std::min(headless, timed([&] { QProcess::execute(tools + "stratel-slice", args); }));
        // As a user starts it from the objects, the switch to the G-code page included, and again on that page.
        for (Timing *t : {&fromObjects, &onGCodePage}) {
            window.setEditMode(t == &fromObjects ? EmMove : EmGCode);
            settle();
            qint64 ms = 0;
            const qint64 gap = gaps.during([&] { ms = timed([&] { window.sliceBackground(); }); });
            t->take(ms, gap);
        }
    }
    const QByteArray program = window.program->text();
    const bool same = program == readFile(out);
    const double sliceMb = program.size() / 1e6;
    settle();
    const qint64 frame = timed([&] { view->repaint(); });
    std::printf("%s model %s: %.1f MB of G-code, %d layers, %s as stratel-slice; one frame of it %lld ms\n\n",
                qPrintable(model), qPrintable(mesh), sliceMb, window.gcodeModel.layerCount(),
                same ? "the same bytes" : "OTHER BYTES", frame);
    std::printf("| operation | window ms | alone ms | ratio | window MB/s | alone MB/s | longest tick gap ms |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    const auto row = [&](const char *what, const Timing &t, qint64 alone, double mbytes) {
        std::printf("| %s | %lld | %lld | %.2f | %.1f | %.1f | %lld |\n", what, t.ms, alone,
                    double(t.ms) / double(alone), mbytes * 1000 / double(t.ms), mbytes * 1000 / double(alone), t.gap);
        std::fflush(stdout);
    };
    row("background slice, from the objects page", fromObjects, headless, sliceMb);
    row("background slice, on the G-code page", onGCodePage, headless, sliceMb);

    const QByteArray big = bigProgram(mb);
    const double bigMb = big.size() / 1e6;
    qint64 alone = LLONG_MAX;
    Timing loaded;
    for (int r = 0; r < runs; ++r) {
        window.on_bClearGCode_clicked();
        settle();
        {
            GCodeModel own;
            alone = std::min(alone, timed([&] {
                                 own.reset(Box3f());
                                 own.loadText(big, nullptr, 1 << 20);
                                 own.setComplete();
                             }));
        }
        qint64 ms = 0;
        const qint64 gap = gaps.during([&] { ms = timed([&] { window.loadGCode(big, "big.gcode"); }); });
        loaded.take(ms, gap);
    }
    row(qPrintable(QString("loadGCode of %1 MB, %2 layers").arg(bigMb, 0, 'f', 1).arg(window.gcodeModel.layerCount())),
        loaded, alone, bigMb);
    window.on_bClearGCode_clicked();
    return same ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    // The window reads and writes its settings: not the user's.
    return runWindowBenchmark(argc, argv, [&] { return run(argc, argv); });
}
