// Rendering a fly-through to images: the main window at its form size with the welcome project, two key frames
// one second apart rendered by the player's ticks into the 24 images of that second (view drawing, read-back,
// BMP encoding and the atomic write of each). Reports images per second. Needs an X server with GL, as
// bench_view does; settings and images go to a temporary folder.
#include "common/files.h"
#include "common/ini.h"
#include "resources/resources.h"
#include "slicer/frmmain.h"
#include "slicer/keyframeplayer.h"
#include "slicer/view/glviewer.h"

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

void renderOneSecond(benchmark::State &state)
{
    // A first start opens the welcome project; its update question waits for the event loop, which never runs here.
    FrmMain window{QString()};
    window.show();
    QCoreApplication::processEvents();
    for (int i = 0; i < 100; ++i)
        window.tick(0.015f);
    KeyFramePlayer *player = window.keyFramePlayer.get();
    window.findChild<QWidget *>("pKeyFrames")->show();
    Camera side;
    side.frame = M44f::rotationY(0.8f) * side.frame;
    KeyFrame a, b;
    a.duration = 1;
    a.camera = Camera().frame;
    b.duration = 1;
    b.camera = side.frame;
    player->keyFrames.insert(0, a);
    player->keyFrames.insert(1, b);

    int images = 0;
    for (auto _ : state) {
        window.findChild<QPushButton *>("bkfRender")->click();
        while (player->keyPlayState == KeyPlayState::Rendering)
            window.tick(0.015f);
        images += player->keyRenderFrame;
    }
    const QSize size = window.findChild<GlViewer *>("viewer")->size();
    state.counters["images/s"] = benchmark::Counter(double(images), benchmark::Counter::kIsRate);
    state.counters["width"] = size.width();
    state.counters["height"] = size.height();
}

} // namespace

BENCHMARK(renderOneSecond)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
    QApplication app(argc, argv);
    initResources();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
