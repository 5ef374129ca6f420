// Support generation under a torus of radii 30 and 10 mm lying flat on the bed (160,000 triangles, the same
// tessellation as stratel-genmesh's torus), at the support panel's defaults (1.8 mm, 75 degrees) and at a
// finer 1 mm / 45 degrees; and under a sphere of 200,000 triangles standing on the bed, as a mesh and as a soup (each
// triangle's corners rounded apart by a float step or by the hundredths that an exporter's decimals keep), at
// 2 mm / 45 degrees: in a soup the walk over the faces about each corner that may be a low point runs further.
// Reports the columns made and the time per run; and the slice check's question of that sphere's columns.
#include "slicer/model/meshgen.h"
#include "slicer/model/project.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// Y up, standing on y = 0, 2 * around * tube triangles wound outward.
Faces torus(int tube)
{
    const int around = 2 * tube;
    const double R = 30, r = 10;
    auto at = [&](int i, int j) {
        const double u = 2 * M_PI * (i % around) / around, v = 2 * M_PI * (j % tube) / tube;
        const double d = R + r * std::cos(v);
        return V3f(float(d * std::cos(u)), float(r + r * std::sin(v)), float(-d * std::sin(u)));
    };
    Faces m;
    m.faces.reserve(2 * around * tube);
    for (int i = 0; i < around; ++i)
        for (int j = 0; j < tube; ++j) {
            const V3f a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
            m.faces.append(Face(a, b, c));
            m.faces.append(Face(a, c, d));
        }
    return m;
}

void BM_GenerateSupportsTorus(benchmark::State &state)
{
    const float spacing = float(state.range(0)) / 10, angle = float(state.range(1));
    Project p;
    p.objects.append(Obj(&p.cache));
    Obj &o = p.objects.last();
    Faces mesh = torus(200);
    o.mesh = p.cache.add(mesh);
    o.meshChanged();
    for (auto _ : state)
        p.generateSupports({spacing, angle, 0.4f}, [] {});
    state.counters["triangles"] = double(o.mesh->faces.size());
    state.counters["columns"] = double(p.supports.size());
}

// A sphere of radius 20 standing on the bed, as a mesh (0) or a soup whose corners lie up to a ten-thousandth (1) or
// a hundredth of a millimetre (2) apart.
Obj &addSphere(Project &p, int soup)
{
    p.objects.append(Obj(&p.cache));
    Obj &o = p.objects.last();
    Faces mesh = meshgen::sphere(200000);
    if (soup > 0)
        mesh = meshgen::soup(mesh, soup == 1 ? 1e-4f : 0.01f);
    o.mesh = p.cache.add(mesh);
    o.meshChanged();
    return o;
}

void BM_GenerateSupportsSphere(benchmark::State &state)
{
    Project p;
    const Obj &o = addSphere(p, int(state.range(0)));
    for (auto _ : state)
        p.generateSupports({2, 45, 0.4f}, [] {});
    state.counters["triangles"] = double(o.mesh->faces.size());
    state.counters["columns"] = double(p.supports.size());
}

// What the slice check asks of the same sphere once its supports stand: the parts that begin in mid-air with no
// column under them.
void BM_UnheldLowPointsSphere(benchmark::State &state)
{
    Project p;
    addSphere(p, int(state.range(0)));
    p.generateSupports({2, 45, 0.4f}, [] {});
    int unheld = 0;
    for (auto _ : state)
        unheld = p.unheldLowPoints().size();
    state.counters["unheld"] = unheld;
}

} // namespace

BENCHMARK(BM_UnheldLowPointsSphere)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GenerateSupportsSphere)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_GenerateSupportsTorus)->Args({18, 75})->Args({10, 45})->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
