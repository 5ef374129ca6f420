// Picking in the 3D view: one mouse change (ray, objects, columns, plate, hover) through one object of about
// 1 M triangles, the mouse swept over a grid inside its outline; and the rubber band's whole-object test on that
// object. Single-threaded; run it pinned to one core (taskset -c 0) for the per-core figure. Needs no GL: the view
// stays unshown on the offscreen platform.
#include "bench/glbenchmain.h"
#include "slicer/model/project.h"
#include "slicer/render/glstate.h"
#include "slicer/view/glviewer.h"
#include "slicer/view/plainhost.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

const int viewW = 1280, viewH = 800;

// The view over one sphere of 1 000 000 triangles, radius 50, resting on the plate under the default camera.
struct MillionTriangleView
{
    MillionTriangleView()
    {
        view.frmMain = &host;
        view.project = &project;
        view.resize(viewW, viewH);
        project.objects.append(Obj(&project.cache));
        Obj &o = project.objects.last();
        Faces mesh = sphere(500, 1000);
        o.mesh = project.cache.add(mesh);
        o.meshChanged();
        o.transform = o.display = o.dragStart = M44f::translation(0, 50, 0);
    }
    // Pixel of a world point under the view's camera, y down.
    QPoint pixelOf(const V3f &p)
    {
        view.camera.apply(viewW, viewH, 1000, false);
        const V3f ndc = (glState.v * glState.p).project(p);
        return QPoint(int((ndc.x + 1) * viewW / 2), int((1 - ndc.y) * viewH / 2));
    }

    PlainViewHost host;
    Project project;
    GlViewer view;
};

void BM_PickThroughMillionTriangles(benchmark::State &state)
{
    MillionTriangleView s;
    // The sphere's outline on the screen, and a 9 x 9 grid over the square inside it.
    const QPoint c = s.pixelOf(V3f(0, 50, 0));
    const int step = int((s.pixelOf(V3f(50, 50, 0)) - c).manhattanLength() * 0.7f / 4);
    int k = 0, hits = 0;
    for (auto _ : state) {
        const int gx = k % 9, gy = (k / 9) % 9;
        ++k;
        s.view.mouse.setState(0, 0, c.x() + (gx - 4) * step, c.y() + (gy - 4) * step, 0); // the whole mouse change
        hits += s.view.picking().hitObjects.index == 0;
        benchmark::DoNotOptimize(s.view.picking().bestHit);
    }
    state.counters["triangles"] = double(s.project.triangleCount());
    state.counters["objectHits"] = benchmark::Counter(double(hits) / double(std::max(k, 1)));
}
BENCHMARK(BM_PickThroughMillionTriangles)->Unit(benchmark::kMillisecond);

// The rubber band over the sphere: a left press in the top-left corner of the view, then the band's corner
// alternating between two neighbouring pixels, so every change is a real move. partial 0: the band covers the
// sphere wholly, so every corner of every triangle is tested; 1: it leaves out the bottom tenth of the outline,
// and the test stops at the first corner outside (the mesh runs in rings from the top). bandAlone 0 times the
// whole mouse change, picking included; 1 the band's step alone.
void BM_RubberBandOverMillionTriangles(benchmark::State &state)
{
    MillionTriangleView s;
    const bool partial = state.range(0) == 1, bandAlone = state.range(1) == 1;
    // The rows of the sphere's outline.
    s.view.camera.apply(viewW, viewH, 1000, false);
    const Obj &o = s.project.objects[0];
    const M44f mvp = o.transform * glState.v * glState.p;
    float lowest = 1, highest = -1; // normalised device y
    for (const Face &f : o.mesh->faces)
        for (const V3f *p : {&f.a, &f.b, &f.c}) {
            const float ny = mvp.project(*p).y;
            lowest = std::min(lowest, ny), highest = std::max(highest, ny);
        }
    const int top = int((1 - highest) * viewH / 2), bottom = int((1 - lowest) * viewH / 2);
    const int y = partial ? bottom - (bottom - top) / 10 : std::min(bottom + 10, viewH - 1);
    s.view.mouse.setState(0, 0, 4, 4, 0);
    s.view.mouse.setState(Qt::LeftButton, 0, 4, 4, 0);
    if (s.view.tool != TmDragSelect) {
        state.SkipWithError("the press did not start the rubber band");
        return;
    }
    int k = 0, caught = 0;
    for (auto _ : state) {
        const int x = viewW - 8 + (k++ & 1);
        if (bandAlone) {
            s.view.mouse.current.x = x, s.view.mouse.current.y = y;
            s.view.dragSelect();
        } else {
            s.view.mouse.setState(Qt::LeftButton, 0, x, y, 0);
        }
        caught += s.project.objects[0].highlighted;
    }
    state.counters["caught"] = benchmark::Counter(double(caught) / double(std::max(k, 1)));
}
BENCHMARK(BM_RubberBandOverMillionTriangles)
    ->ArgNames({"partial", "bandAlone"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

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
