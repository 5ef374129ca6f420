// The bodies of a mesh (meshParts) and the cut of its triangles into layers (SliceFaces, which passes each
// triangle that repeats an earlier one), on a sphere of one piece, the common case, and on a mesh of several
// bodies that must be told apart edge by edge; and on soups, meshes whose triangles' corners do not meet to the
// bit (each written on its own and rounded apart), against the same meshes welded; and meshParts as a first call,
// its buffers all fresh memory.
#include "slicer/model/meshgen.h"
#include "slicer/model/meshparts.h"
#include "slicer/model/project.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <malloc.h>
#include <random>

namespace {

Faces sphereMesh(int triangles)
{
    return meshgen::sphere(triangles);
}

// Ten spheres in a row, each apart from the next.
Faces spheresMesh(int triangles)
{
    const Faces one = meshgen::sphere(triangles / 10);
    Faces all;
    for (int i = 0; i < 10; ++i)
        for (const Face &f : one.faces) {
            const V3f shift(float(i) * 50, 0, 0);
            all.faces.append(Face(f.a + shift, f.b + shift, f.c + shift));
        }
    return all;
}

Faces cylinderMesh(int triangles)
{
    return meshgen::cylinder(triangles);
}

// The cylinder with its triangles listed in no order, as some exporters write them: the middle of each end still
// has a quarter of the triangles round it, but they come in any order.
Faces cylinderShuffled(int triangles)
{
    Faces mesh = cylinderMesh(triangles);
    std::shuffle(mesh.faces.begin(), mesh.faces.end(), std::mt19937(1));
    return mesh;
}

Faces cylinderSoup(int triangles)
{
    return meshgen::soup(cylinderMesh(triangles));
}

// The cylinder with its corners moved apart by a hundredth of a millimetre: at 12,000 sides that is more than its
// rim's edges are long, so no corner welds, and the ends' triangles reach from the middle to the rim.
Faces cylinderFineSoup(int triangles)
{
    return meshgen::soup(cylinderMesh(triangles), 0.01f);
}

Faces sphereSoup(int triangles)
{
    return meshgen::soup(sphereMesh(triangles));
}

void BM_MeshParts(benchmark::State &state, Faces (*make)(int))
{
    const Faces mesh = make(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(meshParts(mesh.faces).size());
    state.counters["triangles"] = mesh.faces.size();
}

// meshParts as a slice calls it, once in a process: every buffer is memory that the system maps in page by page, which
// on a busy or virtual machine can cost as much as the work. A fixed threshold for mapped blocks keeps the allocator
// from holding freed buffers over for the next round; it stays so for the rest of the run, so these come last.
void BM_MeshPartsFirstCall(benchmark::State &state, Faces (*make)(int))
{
    const Faces mesh = make(int(state.range(0)));
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    for (auto _ : state)
        benchmark::DoNotOptimize(meshParts(mesh.faces).size());
    state.counters["triangles"] = mesh.faces.size();
}

void BM_SliceFacesSphere(benchmark::State &state)
{
    Project p;
    Faces mesh = sphereMesh(int(state.range(0)));
    p.objects.append(Obj(&p.cache));
    p.objects.last().mesh = p.cache.add(mesh);
    p.objects.last().meshChanged();
    for (auto _ : state) {
        p.SliceFaces(-1e9f, 1e9f, 0.2f, 0.2f, 0, 0);
        benchmark::DoNotOptimize(p.layers.size());
    }
    state.counters["triangles"] = p.objects.first().mesh->faces.size();
}

} // namespace

BENCHMARK_CAPTURE(BM_MeshParts, sphere, sphereMesh)->Arg(200000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MeshParts, tenSpheres, spheresMesh)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MeshParts, cylinder, cylinderMesh)
    ->Arg(48000)
    ->Arg(50000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MeshParts, cylinderShuffled, cylinderShuffled)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MeshParts, cylinderSoup, cylinderSoup)->Arg(50000)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MeshParts, cylinderFineSoup, cylinderFineSoup)->Arg(48000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MeshParts, sphereSoup, sphereSoup)->Arg(200000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SliceFacesSphere)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MeshPartsFirstCall, sphere, sphereMesh)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MeshPartsFirstCall, cylinder, cylinderMesh)->Arg(200000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
