// Whether each body of a mesh stands, against slicing the mesh: a disc 280 mm across of many sides with many bumps
// standing on its top, all one mesh. Every bump stands on the disc, so the check cuts the disc's outline for each
// one and asks it of each of the bump's path points; it should take less time than the slice itself. And the
// closing of outlines with many open ends, a triangle soup's cut, by the slicer and by the check.
#include "slicer/model/meshgen.h"
#include "slicer/model/project.h"
#include "slicer/model/slicecheck.h"
#include "slicer/model/slicer.h"
#include "slicer/model/sliceraster.h"
#include "slicer/model/slicerparams.h"
#include "slicer/model/workarea.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// A disc of radius r and height h on the plate, of the given number of sides, wound outward.
void appendDisc(Faces &m, float r, float h, int sides)
{
    const V3f bottom(0, 0, 0), top(0, h, 0);
    for (int i = 0; i < sides; ++i) {
        const double a0 = 2 * M_PI * i / sides, a1 = 2 * M_PI * (i + 1) / sides;
        const V3f p0(float(r * std::cos(a0)), 0, float(r * std::sin(a0)));
        const V3f p1(float(r * std::cos(a1)), 0, float(r * std::sin(a1)));
        const V3f q0 = p0 + V3f(0, h, 0), q1 = p1 + V3f(0, h, 0);
        m.faces.append(Face(bottom, p0, p1));
        m.faces.append(Face(top, q1, q0));
        m.faces.append(Face(p0, q0, q1));
        m.faces.append(Face(p0, q1, p1));
    }
}

void fillScene(Project &p, int sides, int bumps)
{
    Faces mesh;
    appendDisc(mesh, 140, 2, sides);
    // Bumps 1.5 mm square and 1 mm tall on a grid of 3.2 mm, from the middle outward as far as they go.
    const float pitch = 3.2f;
    int placed = 0;
    for (int ring = 0; placed < bumps && ring * pitch < 130; ++ring)
        for (int i = -ring; i <= ring && placed < bumps; ++i)
            for (int j = -ring; j <= ring && placed < bumps; ++j) {
                if (std::max(std::abs(i), std::abs(j)) != ring || std::hypot(i, j) * pitch > 130)
                    continue;
                const float x = float(i) * pitch, z = float(j) * pitch;
                mesh.faces += Faces::box(Box3f(V3f(x - 0.75f, 2, z - 0.75f), V3f(x + 0.75f, 3, z + 0.75f))).faces;
                ++placed;
            }
    p.objects.append(Obj(&p.cache));
    p.objects.last().mesh = p.cache.add(mesh);
    p.objects.last().meshChanged();
    p.updateNames();
}

WorkArea bed()
{
    WorkArea area = defaultWorkArea();
    area.width = area.depth = 300;
    return area;
}

void BM_SliceDisc(benchmark::State &state)
{
    Project p;
    fillScene(p, int(state.range(0)), int(state.range(1)));
    SlicerParams params;
    WorkArea area = bed();
    for (auto _ : state)
        benchmark::DoNotOptimize(sliceProject(&p, &params, &area, [](int, QByteArray) {}).size());
    state.counters["triangles"] = p.objects.first().mesh->faces.size();
}

// The stand check alone, run over the scene's own slice.
void timeStandCheck(benchmark::State &state, Project &p)
{
    SlicerParams params;
    WorkArea area = bed();
    const QByteArray gcode = sliceProject(&p, &params, &area, [](int, QByteArray) {});
    for (auto _ : state) {
        PrintedProgram program(gcode, params, area);
        checkObjectsStand(p, program, params, {});
    }
    state.counters["triangles"] = p.objects.first().mesh->faces.size();
}

void BM_StandCheckDisc(benchmark::State &state)
{
    Project p;
    fillScene(p, int(state.range(0)), int(state.range(1)));
    timeStandCheck(state, p);
}

// Generated columns standing on the disc under a slab 2 mm thick floating 10 mm up: every column's foot is tried
// against the disc's faces at each point of its end, every head against the slab's.
void BM_StandCheckColumns(benchmark::State &state)
{
    Project p;
    Faces disc;
    appendDisc(disc, 100, 2, int(state.range(0)));
    p.objects.append(Obj(&p.cache));
    p.objects.last().mesh = p.cache.add(disc);
    p.objects.last().meshChanged();
    p.objects.append(Obj(&p.cache));
    Faces slab = Faces::box(Box3f(V3f(-60, 12, -60), V3f(60, 14, 60)));
    p.objects.last().mesh = p.cache.add(slab);
    p.objects.last().meshChanged();
    p.updateNames();
    p.generateSupports({float(state.range(1)) / 10, 45, 0.4f}, [] {});
    SlicerParams params;
    WorkArea area = bed();
    const QByteArray gcode = sliceProject(&p, &params, &area, [](int, QByteArray) {});
    for (auto _ : state) {
        PrintedProgram program(gcode, params, area);
        checkObjectsStand(p, program, params, {});
    }
    state.counters["columns"] = p.supports.size();
}

void addMesh(Project &p, Faces mesh)
{
    p.objects.append(Obj(&p.cache));
    p.objects.last().mesh = p.cache.add(mesh);
    p.objects.last().meshChanged();
    p.updateNames();
}

// The slicer's repair of the cut halfway up a cylinder soup: every corner of the cut is an open end a
// ten-thousandth of a millimetre from the one it should meet.
void BM_RepairSoupCut(benchmark::State &state)
{
    Project p;
    addMesh(p, meshgen::soup(meshgen::cylinder(int(state.range(0)))));
    p.SliceFaces(-1e9f, 1e9f, 0.2f, 0.2f, 0, 0);
    const QVector<Seg2f> cut = p.layers[p.layers.size() / 2].objectSegs;
    for (auto _ : state) {
        QVector<Seg2f> segs = cut;
        repairPolygons(segs, 0.03f);
        benchmark::DoNotOptimize(segs.size());
    }
    state.counters["edges"] = cut.size();
}

// The stand check of the sliced cylinder soup: the outlines it cuts have as many open ends as the slicer's.
void BM_StandCheckSoup(benchmark::State &state)
{
    Project p;
    addMesh(p, meshgen::soup(meshgen::cylinder(int(state.range(0)))));
    timeStandCheck(state, p);
}

} // namespace

BENCHMARK(BM_StandCheckColumns)
    ->ArgsProduct({{4096, 65536}, {40, 15}})
    ->ArgNames({"sides", "spacing_tenths"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_SliceDisc)
    ->ArgsProduct({{4096, 65536}, {500, 5000}})
    ->ArgNames({"sides", "bumps"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_StandCheckDisc)
    ->ArgsProduct({{4096, 65536}, {500, 5000}})
    ->ArgNames({"sides", "bumps"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK(BM_RepairSoupCut)->Arg(20000)->Arg(50000)->ArgName("triangles")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StandCheckSoup)
    ->Arg(20000)
    ->Arg(50000)
    ->ArgName("triangles")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK_MAIN();
