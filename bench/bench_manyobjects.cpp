// Projects of many objects that share one mesh (stored once, the others by its hash): opening one in the main
// window with its first ticks (names, object list), a frame of the view, the build-volume refusal that every
// slice makes, and the whole `stratel-slice` run that refuses it. Every step should grow with the objects, not
// with their square: compare 10,000 with 50,000.
// Opening and refusing run on any platform; the frame needs an X server with GL (DISPLAY set, see README.md),
// and the command needs stratel-slice beside this program.
#include "common/files.h"
#include "common/ini.h"
#include "common/ipc.h"
#include "resources/resources.h"
#include "slicer/editor/frmmain.h"
#include "slicer/model/slicecheck.h"
#include "slicer/view/glviewer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cmath>

namespace {

QTemporaryDir *g_folder = nullptr;

// A project file of n 2 mm cubes on a square grid at a 3 mm pitch, all selected or none, written once.
QString manyObjectsProject(int n, bool selected = false)
{
    const QString path = g_folder->filePath(QString("many%1%2.stprj").arg(n).arg(selected ? "s" : ""));
    if (fileExists(path))
        return path;
    Project p;
    Faces cube = Faces::box(Box3f(V3f(0, 0, 0), V3f(2, 2, 2)));
    const int side = int(std::ceil(std::sqrt(double(n))));
    for (int i = 0; i < n; ++i) {
        p.objects.append(Obj(&p.cache));
        Obj &o = p.objects.last();
        o.mesh = p.cache.add(cube);
        o.name = "cube";
        o.selected = selected;
        o.meshChanged();
        o.transform = o.display = M44f::translation(V3f(3.0f * float(i % side), 0, 3.0f * float(i / side)));
    }
    writeFile(path, p.saveToStr(false));
    return path;
}

// Opening the project and the window's first ticks, which name the objects and fill the object list (and
// select its rows when the objects are selected).
void openInWindow(benchmark::State &state)
{
    const QString path = manyObjectsProject(int(state.range(0)), state.range(1));
    Ini::setInt("askForCheckUpdates", 0);
    FrmMain window{QString()};
    window.resize(1280, 800);
    window.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        window.fileOps.open(path, false);
        window.tick(0.015f);
        window.tick(0.015f);
        QCoreApplication::processEvents();
    }
    state.counters["objects"] = double(window.project.objects.size());
}

// One frame of the objects page after the project is open, with none or all of the objects selected.
void drawFrame(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs an X server with GL");
        return;
    }
    const QString path = manyObjectsProject(int(state.range(0)), state.range(1));
    Ini::setInt("askForCheckUpdates", 0);
    FrmMain window{QString()};
    window.resize(1280, 800);
    window.show();
    window.fileOps.open(path, false);
    window.tick(0.015f);
    QCoreApplication::processEvents();
    QWidget *view = window.findChild<GlViewer *>();
    for (auto _ : state) {
        view->repaint();
        QCoreApplication::processEvents();
    }
}

// The refusal of objects beyond the build volume (all but a few of them are).
void refuseBeyondVolume(benchmark::State &state)
{
    Project p;
    p.loadFromStr(readFile(manyObjectsProject(int(state.range(0)))), false);
    const WorkArea area = defaultWorkArea();
    for (auto _ : state) {
        QString text;
        try {
            checkObjectsInVolume(p, area);
        } catch (const QString &e) {
            text = e;
        }
        benchmark::DoNotOptimize(text);
    }
}

// The whole command, start to refusal.
void sliceCommand(benchmark::State &state)
{
    const QString program = QCoreApplication::applicationDirPath() + "/stratel-slice";
    if (!fileExists(program)) {
        state.SkipWithError("stratel-slice is not built");
        return;
    }
    const QString path = manyObjectsProject(int(state.range(0)));
    for (auto _ : state) {
        QProcess run;
        run.start(program, {path, "-o", g_folder->filePath("out.gcode")});
        run.waitForFinished(-1);
        if (run.exitCode() != 1)
            state.SkipWithError("stratel-slice did not refuse the project");
    }
}

} // namespace

BENCHMARK(openInWindow)->ArgsProduct({{10000, 50000}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(drawFrame)->ArgsProduct({{10000, 50000}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(refuseBeyondVolume)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(sliceCommand)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window reads and writes its settings: not the user's.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
    QApplication app(argc, argv);
    initResources();
    ipc_startServer(appName());
    // MANYOBJECTS_DIR keeps the project files there, to time the programs on them by hand.
    QTemporaryDir folder(qEnvironmentVariableIsEmpty("MANYOBJECTS_DIR")
                             ? QDir::tempPath() + "/manyobjects-XXXXXX"
                             : qEnvironmentVariable("MANYOBJECTS_DIR") + "/manyobjects-XXXXXX");
    folder.setAutoRemove(qEnvironmentVariableIsEmpty("MANYOBJECTS_DIR"));
    g_folder = &folder;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ipc_stopServer();
    return 0;
}
