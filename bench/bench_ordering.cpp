// The ordering of one recorded layer of a real mesh: a layer in the middle of the CAD engine that
// bench/compare.sh fits into the build volume (its islands, perimeter loops, fills and hairs, made by the slicer's
// own stages at the benchmarks' matched settings), ordered into one tool path again and again from the head
// position that the layers below left. The mesh is STRATEL_BENCH_MESH, else bench-meshes/engine.stl in the working
// folder (bench/compare.sh leaves it in the build folder); `STRATEL_BENCH_LAYER` picks another layer.
#include "slicer/geometry/parallel.h"
#include "slicer/model/project.h"
#include "slicer/model/slicer.h"
#include "slicer/model/slicerparams.h"
#include "slicer/model/workarea.h"

#include <benchmark/benchmark.h>

#include <QFileInfo>
#include <QThread>

#include <cstdlib>
#include <memory>

namespace {

// A layer ready to be ordered and everything the ordering reads.
struct RecordedLayer
{
    Project project;
    SlicerParams params;
    WorkArea area;
    std::unique_ptr<Slicer> slicer;
    Layer layer;            // islands, fills and supports before ordering
    Slicer::PathSets hairs; // the layer's loose hairs, which the ordering takes out of the ring buffer
    V2f start;              // where the layers below left the head
    QString error;
};

// Slices the mesh up to the chosen layer on one thread, stage by stage as the layer loop runs them, ordering
// every layer below it so that the head position is the real one.
RecordedLayer *record()
{
    static RecordedLayer *r = nullptr;
    if (r)
        return r;
    r = new RecordedLayer;
    const char *env = std::getenv("STRATEL_BENCH_MESH");
    const QString path = env ? QString::fromLocal8Bit(env) : QString("bench-meshes/engine.stl");
    if (!QFileInfo::exists(path)) {
        r->error = path + " is missing: bench/compare.sh makes it in the build folder";
        return r;
    }
    Faces mesh;
    mesh.importFile(path);
    r->project.objects.append(Obj(&r->project.cache));
    Obj &o = r->project.objects.last();
    o.mesh = r->project.cache.add(mesh);
    o.meshChanged();
    r->project.updateNames();

    SlicerParams &p = r->params;
    p.LayerHeight = p.FirstLayerHeight = 0.2f;
    p.ExtrusionWidth = 0.4f;
    p.FilamentDiameter = 1.75f;
    p.InfillType = 2;
    p.InfillDensity = 0.1f;
    p.VShellCnt = 2;
    p.HShellCnt = 3;
    p.SkirtEnable = p.BrimEnable = p.RaftEnable = false;
    r->area.width = r->area.depth = r->area.height = 200;

    setThreads(1, QThread::NormalPriority);
    r->slicer.reset(new Slicer(&r->project, &r->params, &r->area, [](int, QByteArray) {}));
    Slicer &s = *r->slicer;
    s.init();
    s.sliceFaces();
    s.initFifos();
    const char *layerEnv = std::getenv("STRATEL_BENCH_LAYER");
    const int k = layerEnv ? std::atoi(layerEnv) : s.layerCount / 2;
    if (k < 0 || k >= s.layerCount) {
        r->error = QString("layer %1 is not among the %2 layers").arg(k).arg(s.layerCount);
        return r;
    }
    const int N = s.hShells;
    for (int i = -2 * N; i <= k; ++i) {
        s.rasteriseLayer(i + N);
        s.hairMasking(i + N);
        s.shellPlanes(i);
        if (i < 0)
            continue;
        if (p.HShellType == 1)
            s.concentricShells(r->project.layers[i]);
        s.paralellLayerProcessing(1, i);
        Layer &layer = r->project.layers[i];
        if (i == k)
            break;
        s.routeSupports(layer, s.headPos);
        s.processIslands_and_RemainingHairs(layer, s.headPos);
        layer.freeWork();
    }
    r->layer = r->project.layers[k];
    if (s.hairFifo.contains(k))
        r->hairs = s.hairFifo.get(k);
    r->start = s.headPos;
    return r;
}

void BM_OrderRecordedLayer(benchmark::State &state)
{
    RecordedLayer *r = record();
    if (!r->error.isEmpty()) {
        state.SkipWithError(r->error.toLocal8Bit().constData());
        return;
    }
    Slicer &s = *r->slicer;
    int paths = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Layer layer = r->layer;
        if (s.hairFifo.contains(layer.index))
            s.hairFifo.get(layer.index) = r->hairs;
        V2f position = r->start;
        state.ResumeTiming();
        s.routeSupports(layer, position);
        s.processIslands_and_RemainingHairs(layer, position);
        paths = layer.paths.size();
    }
    state.counters["layer"] = r->layer.index;
    state.counters["islands"] = r->layer.islands.size();
    state.counters["fills"] = r->layer.fills.size();
    state.counters["paths"] = paths;
}

} // namespace

BENCHMARK(BM_OrderRecordedLayer)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
