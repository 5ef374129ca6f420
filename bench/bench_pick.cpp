// Picking in the 3D view: one mouse change (ray, objects, columns, plate, hover) through one object of about
// 1 M triangles, the mouse swept over a grid inside its outline. Single-threaded; run it pinned to one core
// (taskset -c 0) for the per-core figure. Needs no GL: the view stays unshown on the offscreen platform.
#include "bench/glbenchmain.h"
#include "slicer/model/project.h"
#include "slicer/view/glviewer.h"
#include "slicer/view/plainhost.h"
#include "slicer/view/render/glstate.h"

#include <QApplication>
#include <benchmark/benchmark.h>

namespace {

void BM_PickThroughMillionTriangles(benchmark::State &state)
{
    PlainViewHost host;
    Project project;
    GlViewer view;
    view.frmMain = &host;
    view.project = &project;
    view.resize(1280, 800);

    project.objects.append(Obj(&project.cache));
    Obj &o = project.objects.last();
    Faces mesh = sphere(500, 1000); // 1 000 000 triangles, radius 50
    o.mesh = project.cache.add(mesh);
    o.meshChanged();
    o.transform = o.display = o.dragStart = M44f::translation(0, 50, 0);

    // The sphere's outline on the screen, and a 9 x 9 grid over the square inside it.
    view.camera.apply(1280, 800, 1000, false);
    const M44f vp = glState.v * glState.p;
    const V3f centre = vp.project(V3f(0, 50, 0)), side = vp.project(V3f(50, 50, 0));
    const int cx = int((centre.x + 1) * 640), cy = int((1 - centre.y) * 400);
    const int step = int((side.x - centre.x) * 640 * 0.7f / 4);
    int k = 0, hits = 0;
    for (auto _ : state) {
        const int gx = k % 9, gy = (k / 9) % 9;
        ++k;
        view.mouse.setState(0, 0, cx + (gx - 4) * step, cy + (gy - 4) * step, 0); // the whole mouse change
        hits += view.hitObjects.index == 0;
        benchmark::DoNotOptimize(view.bestHit);
    }
    state.counters["triangles"] = double(project.triangleCount());
    state.counters["objectHits"] = benchmark::Counter(double(hits) / double(std::max(k, 1)));
}
BENCHMARK(BM_PickThroughMillionTriangles)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
