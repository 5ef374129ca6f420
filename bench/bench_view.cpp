// The 3D view's frame at 1280 x 800: the lists that the scene builds and uploads anew on every frame (sky dome,
// grid, platform with its outline, decal and walls). CPU time counts the building, uploading and issuing; Mesa's
// rasteriser threads are not counted. Needs an X server with GL, for example an Xvfb started with -displayfd,
// DISPLAY set to it, MESA_GLES_VERSION_OVERRIDE=2.0 and QT_QPA_PLATFORM=xcb.
#include "bench/glbenchmain.h"
#include "slicer/view/glrenderer.h"
#include "slicer/view/render/glstate.h"
#include "slicer/view/sceneelements.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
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

// Everything the colour pass rebuilds per frame, in its order.
void BM_AllPerFrameLists(benchmark::State &state)
{
    const bool circular = state.range(0) != 0;
    frames(state, [=] {
        sceneCamera(10000);
        drawSkyDome(6000);
        drawGrid(6000, 0xFFFFFF);
        sceneCamera(3000);
        drawPlatform(volume, 0x505050, circular);
        drawPlatformShade(volume, 0x505050, circular);
        resetSceneState();
    });
    state.SetLabel(circular ? "circular" : "rectangular");
}
BENCHMARK(BM_AllPerFrameLists)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The same lists built without drawing: the part of a frame's CPU time that is this program's own rather than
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

} // namespace

int main(int argc, char **argv)
{
    return runGLBenchmarks(argc, argv, theRenderer);
}
