// Key frames in the main window at its form size with the welcome project. renderOneSecond: two key frames one
// second apart rendered by the player's ticks into the 24 images of that second (view drawing, read-back, BMP
// encoding and the atomic write of each); reports images per second. pathTimeline: the key-frame queries of one
// repaint of the drawn path for n key frames one second apart (the timeline every 1/8 s, every virtual frame),
// without GL. pathRepaint: the objects page with that path drawn, the frames 1 or 99 s apart; pathEdit: the same
// with the list changed before each repaint. Needs an X server with GL, as bench_view
// does; settings and images go to a temporary folder.
#include "common/files.h"
#include "common/ini.h"
#include "resources/resources.h"
#include "slicer/editor/frmmain.h"
#include "slicer/editor/keyframeplayer.h"
#include "slicer/editor/keyframes.h"
#include "slicer/view/glviewer.h"

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// A first start opens the welcome project; its update question waits for the event loop, which never runs here.
void settle(FrmMain &window)
{
    window.show();
    QCoreApplication::processEvents();
    for (int i = 0; i < 100; ++i)
        window.tick(0.015f);
}

// n key frames `seconds` apart, the camera circling the plate at a rising height.
KeyFrames circlingFrames(int n, float seconds = 1)
{
    KeyFrames frames;
    for (int i = 0; i < n; ++i) {
        Camera c;
        const float turn = 6.2831855f * float(i) / float(n);
        c.frame = M44f::rotationY(turn) * c.frame;
        c.frame.e[13] += 0.05f * float(i);
        KeyFrame f;
        f.duration = seconds;
        f.camera = c.frame;
        frames.insert(i, f);
    }
    return frames;
}

void pathTimeline(benchmark::State &state)
{
    const KeyFrames frames = circlingFrames(int(state.range(0)));
    int queries = 0;
    for (auto _ : state) {
        // A list edited since the last repaint: the timeline is worked out anew.
        KeyFrames k = frames;
        k.replace(0, k.at(0));
        const float total = k.totalTime();
        for (float t = 0; t <= total; t += 0.125f)
            benchmark::DoNotOptimize(k.interpolate(t).camera.position());
        for (int i = 0; i < k.virtualCount(); ++i)
            benchmark::DoNotOptimize(k.virtualKeyFrame(i).camera.position());
        queries += int(total * 8) + 1 + k.virtualCount();
    }
    state.counters["queries/s"] = benchmark::Counter(double(queries), benchmark::Counter::kIsRate);
}

// Repaints of an unchanged path; the frames range(1) seconds apart (1 unless given).
void pathRepaint(benchmark::State &state)
{
    FrmMain window{QString()};
    settle(window);
    const float seconds = state.range(1) > 0 ? float(state.range(1)) : 1.0f;
    window.keyFramePlayer->keyFrames = circlingFrames(int(state.range(0)), seconds);
    window.findChild<QWidget *>("pKeyFrames")->show();
    GlViewer *viewer = window.findChild<GlViewer *>("viewer");
    for (auto _ : state)
        benchmark::DoNotOptimize(viewer->renderPage());
    state.counters["seconds"] = seconds;
}

// One repaint after each change of the list (a frame set again), as while editing the frames.
void pathEdit(benchmark::State &state)
{
    FrmMain window{QString()};
    settle(window);
    const float seconds = float(state.range(1));
    KeyFrames &frames = window.keyFramePlayer->keyFrames;
    frames = circlingFrames(int(state.range(0)), seconds);
    window.findChild<QWidget *>("pKeyFrames")->show();
    GlViewer *viewer = window.findChild<GlViewer *>("viewer");
    for (auto _ : state) {
        frames.replace(0, frames.at(0));
        benchmark::DoNotOptimize(viewer->renderPage());
    }
    state.counters["seconds"] = seconds;
}

void renderOneSecond(benchmark::State &state)
{
    FrmMain window{QString()};
    settle(window);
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

BENCHMARK(pathTimeline)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(pathRepaint)
    ->Args({0, 1})
    ->Args({10, 1})
    ->Args({100, 1})
    ->Args({1000, 1})
    ->Args({100, 99})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(pathEdit)->Args({100, 1})->Args({100, 99})->Args({1000, 99})->Unit(benchmark::kMillisecond)->UseRealTime();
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
