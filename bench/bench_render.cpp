// Offscreen rendering: the first frame of a large mesh (upload included), its steady frame, and the cost of a
// job itself (frame buffers, 1280 x 800 read-back, depth under the mouse). Needs an X server with GL, for example
// an Xvfb started with -displayfd, DISPLAY set to it, MESA_GLES_VERSION_OVERRIDE=2.0 and QT_QPA_PLATFORM=xcb.
// LP_NUM_THREADS sets Mesa's rasteriser threads.
#include "bench/glbenchmain.h"
#include "slicer/model/faces.h"
#include "slicer/render/gllist.h"
#include "slicer/render/glstate.h"
#include "slicer/view/glrenderer.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>

// Allocation counts of the whole process (Mesa's included), for the jobs at a kept size. The sanitizer builds
// bring their own allocator, so there the counts stay zero.
namespace {
std::atomic<long> allocations{0}, largeAllocations{0};
constexpr size_t largeSize = 1 << 20;
} // namespace

#if !defined(__SANITIZE_ADDRESS__)
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);

void *malloc(size_t n)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (n >= largeSize)
        largeAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
void *calloc(size_t n, size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (n * size >= largeSize)
        largeAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, size);
}
void *realloc(void *p, size_t n)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (n >= largeSize)
        largeAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}
}
#endif

namespace {

constexpr int frameWidth = 1280, frameHeight = 800;

const Faces &millionTriangles()
{
    static const Faces mesh = sphere(500, 1000);
    return mesh;
}

// The scene pass's frame: camera 150 in front of the origin, cleared buffers, front faces clockwise.
void beginFrame()
{
    QOpenGLFunctions *gl = QOpenGLContext::currentContext()->functions();
    gl->glFrontFace(GL_CW);
    // The depth pass starts from white: nothing drawn reads as depth 1.
    if (glState.depthPass)
        gl->glClearColor(1, 1, 1, 1);
    else
        gl->glClearColor(0.2f, 0.2f, 0.2f, 1);
    gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glState.v = M44f::translation(0, 0, -150);
    glState.p = M44f::identity();
    glState.p.frustum(-0.08f, 0.08f, -0.05f, 0.05f, 0.1f, 1000);
    glState.light = V3f(100, 100, 200);
    glState.color = 0x3FBEF2;
    glState.alpha = 1;
    glState.blendMode = 1;
}

std::unique_ptr<GLRenderer> theRenderer;

GLRenderer &renderer()
{
    return *theRenderer;
}

void BM_FirstFrameOfAMillionTriangles(benchmark::State &state)
{
    const Faces &mesh = millionTriangles();
    for (auto _ : state) {
        GLList_Phong list; // unbuilt: the frame uploads the mesh
        const QImage img = renderer().renderJob(
            frameWidth, frameHeight,
            [&] {
                beginFrame();
                mesh.draw(list);
            },
            0, 0, nullptr);
        benchmark::DoNotOptimize(img.constBits());
    }
    state.counters["triangles"] = mesh.faces.size();
}
BENCHMARK(BM_FirstFrameOfAMillionTriangles)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_SteadyFrameOfAMillionTriangles(benchmark::State &state)
{
    const Faces &mesh = millionTriangles();
    GLList_Phong list;
    auto job = [&] {
        beginFrame();
        mesh.draw(list);
    };
    renderer().renderJob(frameWidth, frameHeight, job, 0, 0, nullptr);
    for (auto _ : state) {
        const QImage img = renderer().renderJob(frameWidth, frameHeight, job, 0, 0, nullptr);
        benchmark::DoNotOptimize(img.constBits());
    }
    state.counters["timeRender_us"] = renderer().timeRender;
    state.counters["timeRead_us"] = renderer().timeRead;
}
BENCHMARK(BM_SteadyFrameOfAMillionTriangles)->Unit(benchmark::kMillisecond)->UseRealTime();

// An empty scene at a kept size: frame buffers, read-back and the depth under the mouse are all that is left.
void BM_JobOverhead(benchmark::State &state)
{
    GLRenderer &r = renderer();
    r.singlePixelDepth = state.range(0) != 0;
    float depth = 0;
    auto job = [] { beginFrame(); };
    r.renderJob(frameWidth, frameHeight, job, 640, 400, &depth);
    const GLRenderer::FrameBuffers before = r.frameBuffers();
    const uchar *bits = nullptr;
    {
        const QImage img = r.renderJob(frameWidth, frameHeight, job, 640, 400, &depth);
        bits = img.constBits();
    }
    long imageMoved = 0;
    const long allocationsBefore = allocations, largeBefore = largeAllocations;
    for (auto _ : state) {
        const QImage img = r.renderJob(frameWidth, frameHeight, job, 640, 400, &depth);
        imageMoved += img.constBits() != bits;
        benchmark::DoNotOptimize(depth);
    }
    const double jobs = double(state.iterations());
    state.counters["allocations_per_job"] = (allocations - allocationsBefore) / jobs;
    state.counters["large_allocations_per_job"] = (largeAllocations - largeBefore) / jobs;
    state.counters["image_reallocated"] = double(imageMoved);
    state.counters["fbo_recreated"] = r.frameBuffers().main != before.main || r.frameBuffers().color != before.color;
    state.counters["timeRead_us"] = r.timeRead;
    state.counters["depth"] = depth;
    state.SetLabel(r.singlePixelDepth ? "single-pixel depth" : "depth texture");
    r.singlePixelDepth = false;
}
BENCHMARK(BM_JobOverhead)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return runGLBenchmarks(argc, argv, theRenderer);
}
