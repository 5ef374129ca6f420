// The 3D view's frame at 1280 x 800: the lists that the scene keeps across frames (sky dome, grid, platform with
// its outline, decal and walls, shade), drawn as kept and rebuilt after a change, the whole frame of the shown
// widget with its parts, and a hint preview between frames. CPU time counts the building, uploading and issuing; Mesa's
// rasteriser threads are not counted. Needs an X server with GL, for example an Xvfb started with -displayfd,
// DISPLAY set to it, MESA_GLES_VERSION_OVERRIDE=2.0 and QT_QPA_PLATFORM=xcb.
#include "bench/glbenchmain.h"
#include "slicer/render/glstate.h"
#include "slicer/view/glrenderer.h"
#include "slicer/view/glviewer.h"
#include "slicer/view/plainhost.h"
#include "slicer/view/sceneelements.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QWindow>
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

namespace {

constexpr int frameWidth = 1280, frameHeight = 800;

std::unique_ptr<GLRenderer> theRenderer;

// A 200 x 200 x 150 volume, the options dialog's default.
const Box3f volume(V3f(-100, 0, -100), V3f(100, 150, 100));

// The editor's camera: 400 mm in front of the plate and above it, 40 degrees of view.
void sceneCamera(float farPlane)
{
    glState.v = M44f::identity();
    glState.v.lookAt(V3f(0, 250, 400), V3f(0, 40, 0), V3f(0, 1, 0));
    glState.p = M44f::identity();
    const float top = 0.1f * 0.364f; // tan 20 degrees at the near plane 0.1
    glState.p.frustum(-top * frameWidth / frameHeight, top * frameWidth / frameHeight, -top, top, 0.1f, farPlane);
    glState.light = V3f(0, 400, 300);
}

// Runs the element once per iteration inside one render job, each time on a cleared frame, and waits for the GL
// to finish so that no frame's work carries over into the next.
void frames(benchmark::State &state, const std::function<void()> &element)
{
    theRenderer->renderJob(
        frameWidth, frameHeight,
        [&] {
            QOpenGLFunctions *gl = QOpenGLContext::currentContext()->functions();
            gl->glFrontFace(GL_CW);
            glState.envTexture = "skydome.png";
            element(); // loads the textures once
            gl->glFinish();
            for (auto _ : state) {
                gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                element();
                gl->glFinish();
            }
        },
        0, 0, nullptr);
}

// The frame alone: clearing 1280 x 800 and waiting for it, which every case below includes.
void BM_EmptyFrame(benchmark::State &state)
{
    frames(state, [] {});
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMicrosecond);

void BM_SkyDome(benchmark::State &state)
{
    frames(state, [] {
        sceneCamera(10000);
        drawSkyDome(6000);
    });
}
BENCHMARK(BM_SkyDome)->Unit(benchmark::kMicrosecond);

void BM_Grid(benchmark::State &state)
{
    frames(state, [] {
        sceneCamera(10000);
        drawGrid(6000, 0xFFFFFF);
    });
}
BENCHMARK(BM_Grid)->Unit(benchmark::kMicrosecond);

void BM_Platform(benchmark::State &state)
{
    const bool circular = state.range(0) != 0;
    frames(state, [=] {
        sceneCamera(3000);
        drawPlatform(volume, 0x505050, circular);
    });
    state.SetLabel(circular ? "circular" : "rectangular");
}
BENCHMARK(BM_Platform)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_Walls(benchmark::State &state)
{
    const bool circular = state.range(0) != 0;
    frames(state, [=] {
        sceneCamera(3000);
        drawPlatformWalls(volume, circular);
    });
    state.SetLabel(circular ? "circular" : "rectangular");
}
BENCHMARK(BM_Walls)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Every kept list of the colour pass, in its order: as a frame draws them while nothing changes, and, with the
// second argument set, as after a change of the volume or the shape, everything built and uploaded again.
void BM_AllPerFrameLists(benchmark::State &state)
{
    const bool circular = state.range(0) != 0, rebuilt = state.range(1) != 0;
    frames(state, [=] {
        if (rebuilt)
            releaseSceneLists();
        sceneCamera(10000);
        drawSkyDome(6000);
        drawGrid(6000, 0xFFFFFF);
        sceneCamera(3000);
        drawPlatform(volume, 0x505050, circular);
        drawPlatformShade(volume, 0x505050, circular);
        resetSceneState();
    });
    state.SetLabel(QByteArray(circular ? "circular" : "rectangular").append(rebuilt ? ", rebuilt" : "").constData());
}
BENCHMARK(BM_AllPerFrameLists)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);

// The same lists built without drawing: the part of a rebuild's CPU time that is this program's own rather than
// the GL driver's (a software rasteriser shades vertices and bins triangles on the drawing thread).
void BM_BuildPerFrameGeometry(benchmark::State &state)
{
    const bool circular = state.range(0) != 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(skyDomeStrip(6000).positions.constData());
        benchmark::DoNotOptimize(gridMesh(6000).faces.constData());
        benchmark::DoNotOptimize(platformOutline(volume, circular).faces.constData());
        benchmark::DoNotOptimize(platformMesh(volume, circular).faces.constData());
        for (int side = 0; side < 4; ++side)
            benchmark::DoNotOptimize(wallMesh(volume, circular, side).faces.constData());
    }
    state.SetLabel(circular ? "circular" : "rectangular");
}
BENCHMARK(BM_BuildPerFrameGeometry)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// ---- The view's own frames: the 3D view widget shown on the X server

// A G-code program of square loops, layers 0.3 mm apart: material for the previews.
QByteArray loopProgram(int layers)
{
    QByteArray t = "G90\nG92 E0\n";
    float e = 0;
    for (int l = 0; l < layers; ++l) {
        t += "G1 Z" + QByteArray::number(0.3 * (l + 1), 'f', 3) + " F1800\n;segType:Perimeter\n";
        for (int r = 5; r <= 40; r += 5)
            for (int k = 0; k < 5; ++k) {
                const int x = 125 + (k == 1 || k == 2 ? r : -r), y = 100 + (k == 2 || k == 3 ? r : -r);
                e += 0.2f;
                t += "G1 X" + QByteArray::number(x) + " Y" + QByteArray::number(y) + " E" +
                     QByteArray::number(e, 'f', 3) + "\n";
            }
    }
    return t;
}

// The widget at 1280 x 800 over a plain host, shown: a project with one mesh and a loaded G-code program. The
// render state caches programs and textures for one context at a time, so the shared renderer gives way to
// the view's own while it lives.
class ShownView
{
public:
    explicit ShownView(const Faces &mesh)
    {
        theRenderer.reset();
        project.objects.append(Obj(&project.cache));
        Obj &o = project.objects.last();
        Faces cached = mesh;
        o.mesh = project.cache.add(cached);
        o.meshChanged();
        host.gcodeModel.appendText(loopProgram(50));
        host.gcodeModel.setComplete();
        view = std::make_unique<GlViewer>();
        view->frmMain = &host;
        view->project = &project;
        view->resize(frameWidth, frameHeight);
        view->show();
        QElapsedTimer waited;
        waited.start();
        while (!(view->windowHandle() && view->windowHandle()->isExposed()) && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        view->repaint(); // uploads the mesh
    }
    ~ShownView()
    {
        view.reset();
        theRenderer = std::make_unique<GLRenderer>();
    }
    ShownView(const ShownView &) = delete;
    ShownView &operator=(const ShownView &) = delete;

    PlainViewHost host;
    Project project;
    std::unique_ptr<GlViewer> view;
};

// The view's frame of a 100 k-triangle object, and its parts in microseconds: render (depth under the mouse and
// the colour pass), read-back, blit and the painted overlays.
void BM_ViewFrameOf100kTriangles(benchmark::State &state)
{
    ShownView s(sphere(100, 500));
    double render = 0, read = 0, blit = 0, overlay = 0;
    for (auto _ : state) {
        s.view->repaint();
        render += s.view->renderer.timeRender;
        read += s.view->renderer.timeRead;
        blit += s.view->lastFrameStats().timeBlit;
        overlay += s.view->lastFrameStats().timeOverlay;
    }
    const auto perFrame = [](double v) { return benchmark::Counter(v, benchmark::Counter::kAvgIterations); };
    state.counters["render_us"] = perFrame(render);
    state.counters["read_us"] = perFrame(read);
    state.counters["blit_us"] = perFrame(blit);
    state.counters["overlay_us"] = perFrame(overlay);
    state.counters["triangles"] = s.project.triangleCount();
}
BENCHMARK(BM_ViewFrameOf100kTriangles)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same page rendered and read back without painting it: the frame less the blit and the X server's share.
// The rasteriser finishes at the first read of the frame buffers (the depth under the mouse), which render_us
// does not count.
void BM_ViewPageOf100kTriangles(benchmark::State &state)
{
    ShownView s(sphere(100, 500));
    for (auto _ : state)
        benchmark::DoNotOptimize(s.view->renderPage().constBits());
}
BENCHMARK(BM_ViewPageOf100kTriangles)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 400 x 300 hint preview between frames of the view's size: the frame buffers change size both ways. Only the
// preview is timed.
void BM_PreviewBetweenViewFrames(benchmark::State &state)
{
    ShownView s(sphere(100, 500));
    Camera camera;
    const int last = s.host.gcodeModel.layerCount() - 1;
    for (auto _ : state) {
        state.PauseTiming();
        s.view->repaint();
        state.ResumeTiming();
        const QImage img =
            s.view->renderPreview(&s.host.gcodeModel, 400, 300, camera, nullptr, last, 0, V3f(), s.host.workArea());
        benchmark::DoNotOptimize(img.constBits());
    }
}
BENCHMARK(BM_PreviewBetweenViewFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return runGLBenchmarks(argc, argv, theRenderer);
}
