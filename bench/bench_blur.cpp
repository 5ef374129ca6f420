// Rasterising and blurring one 2048 x 2048 layer of many rings, on one thread and on all of them.
// Each iteration is one layer, so the times in the table are milliseconds per layer.
#include "slicer/geometry/blur.h"
#include "slicer/geometry/plane.h"

#include <benchmark/benchmark.h>

#include <QThread>
#include <QVector>
#include <cmath>
#include <cstring>
#include <omp.h>
#include <random>

namespace {

constexpr int kSide = 2048;

// 400 rings (outline and hole) of 96 sides, on a jittered grid of 100-pixel cells.
QVector<Seg2f> ringLayer()
{
    std::mt19937 rng(11);
    auto uni = [&](float a, float b) { return a + (b - a) * float(rng() % 10000) / 10000.0f; };
    QVector<Seg2f> segs;
    for (int gy = 0; gy < 20; ++gy) {
        for (int gx = 0; gx < 20; ++gx) {
            const float cx = 74 + 100 * gx + uni(-5, 5), cy = 74 + 100 * gy + uni(-5, 5);
            const float ro = uni(30, 45), ri = uni(12, 25);
            for (float r : {ro, ri}) {
                for (int i = 0; i < 96; ++i) {
                    const float a0 = 6.2831853f * float(i) / 96, a1 = 6.2831853f * float(i + 1) / 96;
                    const V2f p0(cx + r * std::cos(a0), cy + r * std::sin(a0));
                    const V2f p1(cx + r * std::cos(a1), cy + r * std::sin(a1));
                    segs.append(r == ro ? Seg2f(p0, p1) : Seg2f(p1, p0));
                }
            }
        }
    }
    return segs;
}

int threadsOf(const benchmark::State &state)
{
    return state.range(0) ? int(state.range(0)) : QThread::idealThreadCount();
}

void BM_fromSegs3(benchmark::State &state)
{
    omp_set_num_threads(threadsOf(state));
    const QVector<Seg2f> segs = ringLayer();
    Plane8 layer;
    layer.resize(V2i(kSide, kSide));
    Plane1 scratch;
    for (auto _ : state) {
        layer.fromSegs3(segs, Box2f(0, 0, kSide, kSide), scratch, true, false);
        benchmark::DoNotOptimize(layer.data);
    }
    state.counters["threads"] = threadsOf(state);
}

// Both passes of one perimeter step: averaging with every tile mixed, then re-levelling with the classes of
// the first pass widened by a tile, hair runs collected in both.
void BM_blur2(benchmark::State &state)
{
    omp_set_num_threads(threadsOf(state));
    Plane8 layer, blurred, out, allMixed, tilesA, tilesB;
    layer.resize(V2i(kSide, kSide));
    Plane1 scratch;
    layer.fromSegs3(ringLayer(), Box2f(0, 0, kSide, kSide), scratch, true, false);
    allMixed.resize(V2i(kSide / 16, kSide / 16));
    std::memset(allMixed.data, 128, size_t(allMixed.size));
    QVector<QVector<quint32>> runs;
    for (auto _ : state) {
        blur2(7, 0, true, layer, blurred, allMixed, false, tilesA, &hairParamsHalfWidth, &runs);
        tilesA.edgeReduce(255, true, true);
        tilesA.edgeReduce(0, true, false);
        blur2(7, 128, true, blurred, out, tilesA, true, tilesB, &hairParamsHalfWidth, &runs);
        benchmark::DoNotOptimize(out.data);
    }
    state.counters["threads"] = threadsOf(state);
}

// 0 stands for all threads of the machine.
BENCHMARK(BM_fromSegs3)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_blur2)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
