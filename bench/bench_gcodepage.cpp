// The G-code page with a large program: 400 layers of 5,000 lines each (about 80 MB, generated here: walls of many
// short moves, zig-zag infill, travel with retraction), as a person opens it.
// - model: the G-code view model alone loads it as the window does (1 MiB chunks, the geometry of every layer
//   built as it comes) and draws nothing; what stratel-render holds before its first picture. It also prints the
//   bytes of the tubes the parts hold for GL.
// - window: the slicer window, shown at 1280 x 800 on the G-code page, loads it with loadGCode. While it loads, and
//   while its frames follow until the picture is whole (every layer built and drawn), a 15 ms timer measures the
//   longest time the window left events waiting (what a click or a key waits for); afterwards a typed layer
//   number is timed until the view has painted its first frame and its whole picture, with the longest wait.
//   --budget N sets the milliseconds of layers a frame draws (a large one draws every picture in one frame).
// Each part runs in a process of its own, so that its peak resident memory is its own; it prints the peak per line
// of the program, in all and above what the process held before the load (the text itself included).
// The window part needs an X server with GL (an Xvfb, DISPLAY and MESA_GLES_VERSION_OVERRIDE=2.0).
// Arguments: --layers N (default 400), --lines N (lines per layer, default 5000), --part model|window (one part
// in this process; without it both, each in a child process), --budget N (the window's frame budget).
#include "bench/windowbenchmain.h"
#include "common/ini.h"
#include "common/strnum.h"
#include "resources/resources.h"
#include "slicer/editor/frmmain.h"
#include "slicer/view/gcodemodel.h"
#include "slicer/view/glviewer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <unistd.h>

namespace {

// One layer of `lines` lines: an outer wall of many short moves, a retraction and travel, zig-zag infill, a
// retraction and travel back.
void appendLayer(QByteArray &text, int layer, int lines, float &e)
{
    const int wall = lines / 2, fill = lines - wall - 8;
    text += "; Layer #" + QByteArray::number(layer) + "\nG1 Z";
    appendFloat(text, 0.2f * float(layer + 1));
    text += " F1200\n;segType:Perimeter\n";
    V2f last(140, 100);
    const auto move = [&](const char *g, V2f p, bool extrude) {
        text += g;
        text += " X";
        appendFloat(text, p.x);
        text += " Y";
        appendFloat(text, p.y);
        if (extrude) {
            e += (p - last).length() * 0.033f;
            text += " E";
            appendFloat(text, e);
        }
        text += "\n";
        last = p;
    };
    move("G0", last, false);
    for (int i = 1; i <= wall; ++i) {
        const float a = 6.2831853f * float(i) / float(wall);
        const float r = 40 + 0.6f * std::sin(7 * a + 0.05f * float(layer));
        move("G1", V2f(100 + r * std::cos(a), 100 + r * std::sin(a)), true);
    }
    text += "G1 E";
    appendFloat(text, e - 1);
    text += " F2400\n";
    move("G0", V2f(75, 75), false);
    text += "G1 E";
    appendFloat(text, e);
    text += " F2400\n;segType:Infill\nG1 F3000\n";
    for (int i = 0; i < fill; ++i)
        move("G1", V2f(i % 2 ? 75.0f : 125.0f, 75 + 50.0f * float(i) / float(fill)), true);
    text += "G1 E";
    appendFloat(text, e - 1);
    text += " F2400\n";
    move("G0", V2f(140, 100), false);
}

QByteArray program(int layers, int lines)
{
    QByteArray text = "G21\nG90\nM82\nG28\nG92 E0\n";
    text.reserve(int(qint64(layers) * lines * 42));
    float e = 0;
    for (int layer = 0; layer < layers; ++layer)
        appendLayer(text, layer, lines, e);
    return text;
}

// Resident memory now and at its peak since the last resetPeak, in bytes (Linux).
qint64 statusBytes(const char *key)
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(std::strlen(key))).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

void resetPeak()
{
    QFile f("/proc/self/clear_refs");
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// Peak per line, in all and above what the process held before the load.
void printMemory(const char *part, qint64 before, qint64 peak, qint64 lines)
{
    std::printf("%s: peak resident %.0f MB = %.0f bytes a line (%.0f bytes a line above the %.0f MB before)\n", part,
                double(peak) / 1e6, double(peak) / double(lines), double(peak - before) / double(lines),
                double(before) / 1e6);
}

int modelPart(const QByteArray &text, qint64 lines)
{
    const qint64 before = statusBytes("VmRSS:");
    resetPeak();
    QElapsedTimer clock;
    clock.start();
    GCodeModel m;
    m.reset(Box3f());
    m.loadText(text, nullptr, 1 << 20);
    m.setComplete();
    const qint64 ms = clock.elapsed();
    printMemory("model", before, statusBytes("VmHWM:"), lines);
    std::printf("model: %d layers, %zu records, loaded in %lld ms\n", m.layerCount(), m.records().size(), ms);
    // The tubes as the parts hold them, indexed, against the plain strips they draw.
    qint64 held = 0, places = 0;
    for (int i = 0; i < m.layerCount(); ++i) {
        held += m.layer(i).pendingBytes();
        for (const GCodeLayerPart &part : m.layer(i).parts)
            places += part.pending.size();
    }
    std::printf("model: tubes %.0f MB = %.0f bytes a line (as plain strips %.0f MB)\n", double(held) / 1e6,
                double(held) / double(lines), double(places) * double(sizeof(V3f)) / 1e6);
    return 0;
}

// The longest time between two ticks of a 15 ms timer while fn runs, in ms.
qint64 longestGap(const std::function<void()> &fn)
{
    QTimer timer;
    QElapsedTimer clock;
    qint64 longest = 0;
    timer.setInterval(15);
    QObject::connect(&timer, &QTimer::timeout, [&] { longest = std::max(longest, clock.restart()); });
    timer.start();
    clock.start();
    fn();
    longest = std::max(longest, clock.elapsed());
    return longest;
}

// Whether the view has built and handed to GL every layer of the model and shows its whole picture.
bool allDrawn(const GCodeModel &m, const GlViewer &view)
{
    for (int i = 0; i < m.layerCount(); ++i) {
        const GCodeLayer &l = m.layer(i);
        if (l.needsRegroup || l.needsGeometry || l.needsUpload)
            return false;
    }
    return view.pictureWhole();
}

// Paints a frame at once, then lets the next frames come until the picture is whole: the time to the first
// frame, to the whole picture and the longest wait for events, in ms.
struct Picture
{
    qint64 firstMs = 0, wholeMs = 0, longestWait = 0;
};

Picture untilWhole(const GCodeModel &m, GlViewer &view)
{
    Picture p;
    QElapsedTimer clock;
    clock.start();
    p.longestWait = longestGap([&] {
        view.repaint();
        p.firstMs = clock.elapsed();
        while (!allDrawn(m, view) && clock.elapsed() < 600000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    });
    p.wholeMs = clock.elapsed();
    return p;
}

int windowPart(const QByteArray &text, qint64 lines, int budgetMs)
{
    Ini::setInt("askForCheckUpdates", 0);
    FrmMain window{QString()};
    window.resize(1280, 800);
    window.show();
    window.setEditMode(EmGCode);
    for (int i = 0; i < 100; ++i) {
        QCoreApplication::processEvents();
        window.tick(0.015f);
    }
    auto *view = window.centralWidget()->findChild<GlViewer *>("viewer");
    if (!view) {
        std::printf("window: no view\n");
        return 1;
    }
    if (budgetMs > 0)
        view->gcodeFrameBudgetMs = budgetMs;
    const qint64 before = statusBytes("VmRSS:");
    resetPeak();
    QElapsedTimer clock;
    clock.start();
    const qint64 gap = longestGap([&] { window.loadGCode(text, "large.gcode"); });
    const qint64 loadMs = clock.elapsed();
    const qint64 loadedPeak = statusBytes("VmHWM:");
    // The first picture after the load: a frame draws the layers its time allows and asks for the next.
    const Picture first = untilWhole(window.gcodeModel, *view);
    std::printf("window: after the load, before any picture: peak %.0f MB\n", double(loadedPeak) / 1e6);
    printMemory("window", before, statusBytes("VmHWM:"), lines);
    std::printf("window: %d layers loaded in %lld ms; events waited at most %lld ms while it loaded\n",
                window.gcodeModel.layerCount(), loadMs, gap);
    std::printf("window: first picture: first frame %lld ms, whole %lld ms, events waiting at most %lld ms\n",
                first.firstMs, first.wholeMs, first.longestWait);
    // A layer number typed into the panel, until the view has painted that layer.
    QSpinBox *layerBox = window.findChild<QSpinBox *>("seGCodeLayer");
    if (layerBox) {
        layerBox->setValue(layerBox->maximum() / 2);
        QCoreApplication::processEvents();
        const Picture typed = untilWhole(window.gcodeModel, *view);
        std::printf("window: a typed layer number: first frame %lld ms, whole %lld ms, events waiting at most %lld "
                    "ms\n",
                    typed.firstMs, typed.wholeMs, typed.longestWait);
    }
    return 0;
}

int runPart(const QString &part, int layers, int lines, int budgetMs, int argc, char **argv)
{
    const QByteArray text = program(layers, lines);
    const qint64 lineCount = text.count('\n');
    std::printf("%s: %d layers x %d lines, %lld lines, %.1f MB\n", qPrintable(part), layers, lines, lineCount,
                text.size() / 1e6);
    if (part == "model") {
        QCoreApplication app(argc, argv);
        initResources();
        return modelPart(text, lineCount);
    }
    return runWindowBenchmark(argc, argv, [&] { return windowPart(text, lineCount, budgetMs); });
}

} // namespace

int main(int argc, char **argv)
{
    // The parallel runtime reads its wait policy when it loads: passive, as the programs start it.
    if (!std::getenv("OMP_WAIT_POLICY")) {
        setenv("OMP_WAIT_POLICY", "passive", 1);
        execv("/proc/self/exe", argv);
    }
    int layers = 400, lines = 5000, budgetMs = 0;
    QString part;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--layers"))
            layers = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--lines"))
            lines = std::max(20, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--part"))
            part = argv[i + 1];
        else if (!std::strcmp(argv[i], "--budget"))
            budgetMs = std::max(1, std::atoi(argv[i + 1]));
    }
    if (!part.isEmpty())
        return runPart(part, layers, lines, budgetMs, argc, argv);
    // Each part in a child of its own, so that each peak is the part's own.
    QCoreApplication app(argc, argv);
    int status = 0;
    for (const char *p : {"model", "window"}) {
        if (!std::strcmp(p, "window") && qEnvironmentVariableIsEmpty("DISPLAY")) {
            std::printf("window: not run (DISPLAY is not set)\n");
            continue;
        }
        std::fflush(stdout);
        QStringList args = {"--layers", QString::number(layers), "--lines", QString::number(lines), "--part", p};
        if (budgetMs > 0)
            args << "--budget" << QString::number(budgetMs);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start("/proc/self/exe", args);
        child.waitForFinished(-1);
        status |= child.exitCode();
    }
    return status;
}
