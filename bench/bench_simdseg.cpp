// The segment kernels of the stripe-graph intersection search against their scalar twins, on stripes of the size a
// layer contour gives (short segments in a frame of a few thousand pixels). Prints the speed-up of each kernel.
#include "slicer/geometry/simdseg.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// A random walk of short steps, as traced contours are; consecutive groups of five points share their end points.
std::vector<V2f> stripe(int groups, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> step(-3, 3);
    std::uniform_real_distribution<float> start(0, 40);
    std::vector<V2f> pts(size_t(groups) * 4 + 1);
    pts[0] = V2f(start(rng), start(rng));
    for (size_t i = 1; i < pts.size(); ++i)
        pts[i] = pts[i - 1] + V2f(step(rng), step(rng));
    return pts;
}

// A second stripe that runs alongside the first one, a pixel or two away, crossing it now and then: the case in
// which the search has to look at the segment pairs at all.
std::vector<V2f> neighbour(const std::vector<V2f> &pts, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> jitter(-2, 2);
    std::vector<V2f> out(pts.size());
    for (size_t i = 0; i < pts.size(); ++i)
        out[i] = pts[i] + V2f(jitter(rng), jitter(rng));
    return out;
}

using BoxKernel = uint32_t (*)(const V2f *, const V2f *, const uint16_t (*)[256]);
using PairKernel = uint32_t (*)(const Seg2f *, const Seg2f *, const Seg2f *, const Seg2f *, const Seg2f *,
                                const Seg2f *, const Seg2f *, const Seg2f *, float *);

// Every group of one stripe against every group of another, as the search walks two stripes whose boxes meet.
template<BoxKernel kernel> void boxes(benchmark::State &state)
{
    const int groups = int(state.range(0));
    const std::vector<V2f> a = stripe(groups, 1), b = neighbour(a, 2);
    uint32_t bits = 0;
    for (auto _ : state) {
        for (int i = 0; i < groups; ++i)
            for (int j = 0; j < groups; ++j)
                bits += __builtin_popcount(kernel(&a[size_t(i) * 4], &b[size_t(j) * 4], boxOverlapTables));
        benchmark::DoNotOptimize(bits);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(groups) * groups * 16);
    state.counters["pairs_overlapping"] = double(bits) / double(state.iterations());
}

// Queued pairs tested four at a time.
template<PairKernel kernel> void pairs(benchmark::State &state)
{
    const int n = int(state.range(0));
    const std::vector<V2f> a = stripe(n / 4 + 1, 3), b = neighbour(a, 4);
    std::vector<Seg2f> sa(static_cast<size_t>(n)), sb(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        sa[size_t(i)] = Seg2f(a[size_t(i)], a[size_t(i) + 1]);
        sb[size_t(i)] = Seg2f(b[size_t(i)], b[size_t(i) + 1]);
    }
    alignas(16) float out[12];
    uint32_t hits = 0;
    for (auto _ : state) {
        for (int i = 0; i + 4 <= n; i += 4) {
            const Seg2f *x = &sa[size_t(i)], *y = &sb[size_t(i)];
            hits += __builtin_popcount(kernel(x, y, x + 1, y + 1, x + 2, y + 2, x + 3, y + 3, out) & 0xF);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(n));
}

BENCHMARK_TEMPLATE(boxes, boxOverlapMask)->Name("boxOverlapMask")->Arg(16)->Arg(64)->Arg(256);
BENCHMARK_TEMPLATE(boxes, boxOverlapMaskRef)->Name("boxOverlapMaskRef")->Arg(16)->Arg(64)->Arg(256);
BENCHMARK_TEMPLATE(pairs, intersectSegments4)->Name("intersectSegments4")->Arg(1024)->Arg(65536);
BENCHMARK_TEMPLATE(pairs, intersectSegments4Ref)->Name("intersectSegments4Ref")->Arg(1024)->Arg(65536);

// Keeps each run's time so that the SIMD kernels can be set against their references at the end.
class SpeedupReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (r.run_type == Run::RT_Iteration) {
                // With repetitions the fastest run counts: it is the one least disturbed by other load.
                const std::string name = r.benchmark_name();
                const auto t = times.find(name);
                if (t == times.end()) {
                    order.push_back(name);
                    times[name] = r.GetAdjustedRealTime();
                } else {
                    t->second = std::min(t->second, r.GetAdjustedRealTime());
                }
            }
        ConsoleReporter::ReportRuns(runs);
    }

    void printSpeedups() const
    {
        std::printf("\nspeed-up of the SSE2 kernel over its scalar reference:\n");
        for (const std::string &name : order) {
            const size_t slash = name.find('/');
            const std::string ref =
                name.substr(0, slash) + "Ref" + (slash == std::string::npos ? "" : name.substr(slash));
            const auto r = times.find(ref);
            const double t = times.at(name);
            if (r != times.end() && t > 0)
                std::printf("  %-28s %6.2fx\n", name.c_str(), r->second / t);
        }
    }

private:
    std::vector<std::string> order;
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    SpeedupReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printSpeedups();
    benchmark::Shutdown();
    return 0;
}
