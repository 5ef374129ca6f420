// The main window's heartbeat at rest: one tick of the 15 ms timer with 50 objects in the project, the panels
// and the toolbar come to rest and nothing to do but compare values (target: well under 1 ms). Runs on the
// offscreen platform with settings in a temporary folder.
#include "common/files.h"
#include "common/ini.h"
#include "common/ipc.h"
#include "resources/resources.h"
#include "slicer/editor/frmmain.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

void idleTick(benchmark::State &state)
{
    QTemporaryDir folder;
    const QString model = folder.filePath("box.stl");
    writeFile(model, Faces::box(Box3f(V3f(0, 0, 0), V3f(10, 10, 10))).exportData(".stl"));
    // A later start: no welcome project, no update question.
    Ini::setInt("askForCheckUpdates", 0);
    FrmMain window{QString()};
    window.resize(1280, 800);
    window.show();
    QCoreApplication::processEvents();
    for (int i = 0; i < state.range(0); ++i)
        window.addObj(model);
    // The first tick's start-up, then the panels and the toolbar slide to rest.
    for (int i = 0; i < 100; ++i)
        window.tick(0.015f);
    for (auto _ : state)
        window.tick(0.015f);
    state.counters["objects"] = double(window.project.objects.size());
}

} // namespace

BENCHMARK(idleTick)->Arg(50)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window reads and writes its settings: not the user's.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
    QApplication app(argc, argv);
    initResources();
    ipc_startServer(appName());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ipc_stopServer();
    return 0;
}
