// Picking in the 3D view: one mouse change (ray, objects, columns, plate, hover) through one object of about
// 1 M triangles, the mouse swept over a grid that mostly covers it. Single-threaded; run it pinned to one core
// (taskset -c 0) for the per-core figure. Needs no GL: the view stays unshown on the offscreen platform.
#include "bench/glbenchmain.h"
#include "slicer/model/project.h"
#include "slicer/view/glviewer.h"
#include "slicer/view/plainhost.h"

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
    view.camera.reset(true); // 30 degrees above the bed centre, 270 mm away

    project.objects.append(Obj(&project.cache));
    Obj &o = project.objects.last();
    Faces mesh = sphere(500, 1000); // 1 000 000 triangles, radius 50
    o.mesh = project.cache.add(mesh);
    o.meshChanged();
    o.transform = o.display = o.dragStart = M44f::translation(0, 50, 0);

    // The sphere spans about 400 px of the 800 px height around the middle: a 9 x 9 grid over its square.
    int k = 0, hits = 0;
    for (auto _ : state) {
        const int gx = k % 9, gy = (k / 9) % 9;
        ++k;
        view.mouse.setState(0, 0, 440 + gx * 50, 200 + gy * 50, 0); // the whole mouse change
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
