// Contour tracing and hair detection on a 2048 x 2048 layer of 64 parts (discs and rings with bars and thin
// walls) blurred the way the raster perimeter stage blurs them. Times in milliseconds; the argument of contourDetect3
// is the thread count.
#include "slicer/geometry/blur.h"
#include "slicer/geometry/contours.h"
#include "slicer/geometry/hairdetector.h"
#include "slicer/geometry/plane.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstring>
#include <random>

namespace {

constexpr int kSide = 2048;

Plane8 filled(int w, int h, int v)
{
    Plane8 p;
    p.resize(V2i(w, h));
    std::memset(p.data, v, size_t(p.size));
    return p;
}

// The layer: the first blur pass (averaging) and the second (thresholded), with the hair runs of both.
struct Layer
{
    Plane8 image, blurred, eroded, tiles;
    QVector<QVector<quint32>> runs0, runs1;

    Layer()
    {
        image = filled(kSide, kSide, 0);
        std::mt19937 rng(11);
        auto put = [this](int x, int y) { image.data[y * kSide + x] = 255; };
        // A plate of 8 x 8 parts, one per 256-pixel cell: a disc or ring with bars and thin walls of 3 to 8
        // pixels inside it.
        for (int cy = 128; cy < kSide; cy += 256) {
            for (int cx = 128; cx < kSide; cx += 256) {
                const int r = 60 + int(rng() % 50), hole = rng() % 2 ? r / 2 : 0;
                for (int y = cy - r; y <= cy + r; ++y)
                    for (int x = cx - r; x <= cx + r; ++x) {
                        const int d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                        if (d2 <= r * r && d2 >= hole * hole)
                            put(x, y);
                    }
                for (int i = 0; i < 4; ++i) {
                    const int t = 3 + int(rng() % 6), len = 60 + int(rng() % 60);
                    const int x0 = cx - 120 + int(rng() % 60), y0 = cy - 120 + int(rng() % 60);
                    const bool across = rng() % 2;
                    for (int a = 0; a < len; ++a)
                        for (int b = 0; b < t; ++b)
                            across ? put(x0 + b, y0 + a) : put(x0 + a, y0 + b);
                }
            }
        }

        Plane8 tilesA, tilesB = filled(kSide / 16, kSide / 16, 128);
        blur2(7, 0, true, image, blurred, tilesB, false, tilesA, &hairParamsHalfWidth, &runs0);
        tilesA.edgeReduce(255, true, true);
        tilesA.edgeReduce(0, true, false);
        blur2(7, 182, true, blurred, eroded, tilesA, true, tiles, &hairParamsHalfWidth, &runs1);
        tiles.edgeReduce(255, true, true);
        tiles.edgeReduce(0, true, true);
    }
};

const Layer &layer()
{
    static const Layer l;
    return l;
}

void BM_contourDetect3(benchmark::State &state)
{
    const Layer &l = layer();
    const int saved = omp_get_max_threads();
    omp_set_num_threads(int(state.range(0)));
    QList<PolyLine> out;
    Plane1 mark;
    for (auto _ : state) {
        contourDetect3(out, l.eroded, l.tiles, mark, Perimeter, 0.1f);
        benchmark::DoNotOptimize(out.size());
    }
    omp_set_num_threads(saved);
    state.counters["outlines"] = double(out.size());
    // The threads share the work by components of edge tiles: their number bounds the speed-up.
    Plane8 labels;
    labels.copyFrom(l.tiles, false);
    state.counters["components"] = double(tileComponents(labels).size());
}
BENCHMARK(BM_contourDetect3)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_hairDetect(benchmark::State &state)
{
    const Layer &l = layer();
    int hairs = 0;
    for (auto _ : state) {
        HairDetector hd(&hairParamsHalfWidth, V2i(kSide, kSide));
        hd.hairDetect0(l.runs0);
        hairs = hd.hairDetect1(l.runs1, OuterHair).size();
        benchmark::DoNotOptimize(hairs);
    }
    state.counters["hairs"] = hairs;
}
BENCHMARK(BM_hairDetect)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
