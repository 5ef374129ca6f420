// Offsetting layer contours with the stripe graph: an outline of 1k, 10k or 100k vertices with 0, 50 or 500 holes,
// offset inward by half an extrusion width in pixels. The source graph is built once; each iteration is one offset.
// The outlines are smooth to the lattice (as sliced meshes are), so the graph's simplification thins them; the jagged
// ones (noise of three times the vertex spacing) fold over at every vertex and show the worst case.
// Where the Clipper library's headers are installed, its offset of the same polygons runs alongside, and a table of
// milliseconds per offset and the ratio closes the run.
#include "slicer/geometry/striperegion.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#if __has_include(<polyclipping/clipper.hpp>)
#include <polyclipping/clipper.hpp>
#define HAVE_CLIPPER 1
#endif

namespace {

using Ring = std::vector<V2f>;

constexpr float offsetDistance = -1.5f;

// A wavy outline of radius about 1000 (a part of 130 mm at 0.13 mm per pixel), clockwise so that the material lies
// on the right of its segments, with small round holes on a grid inside it, counter-clockwise.
std::vector<Ring> makeShape(int outlineVertices, int holes, bool jagged)
{
    std::mt19937 rng(7);
    const float noise = jagged ? 0.2f : 0.002f;
    std::uniform_real_distribution<float> jitter(-noise, noise);
    std::vector<Ring> rings;
    Ring outline;
    for (int i = 0; i < outlineVertices; ++i) {
        const double a = -2 * M_PI * i / outlineVertices;
        const double r = 1000 + 60 * std::sin(7 * a) + 25 * std::sin(23 * a + 1) + jitter(rng);
        outline.push_back(snapPoint(V2f(float(r * std::cos(a)), float(r * std::sin(a)))));
    }
    rings.push_back(outline);
    const int side = int(std::ceil(std::sqrt(double(holes))));
    const float pitch = 1100.0f / float(std::max(side, 1));
    for (int h = 0; h < holes; ++h) {
        const V2f c(-550 + pitch * (float(h % side) + 0.5f), -550 + pitch * (float(h / side) + 0.5f));
        const float radius = pitch * 0.3f;
        Ring hole;
        for (int i = 0; i < 16; ++i) {
            const double a = 2 * M_PI * i / 16;
            hole.push_back(snapPoint(c + V2f(float(std::cos(a)), float(std::sin(a))) * radius));
        }
        rings.push_back(hole);
    }
    return rings;
}

QVector<Seg2f> segmentsOf(const std::vector<Ring> &rings)
{
    QVector<Seg2f> segs;
    for (const Ring &r : rings)
        for (size_t i = 0; i < r.size(); ++i)
            segs.append(Seg2f(r[i], r[(i + 1) % r.size()]));
    return segs;
}

Box2f boxOf(const QVector<Seg2f> &segs)
{
    Box2f b(segs[0].a, segs[0].a);
    for (const Seg2f &s : segs) {
        b.min = minV2f(b.min, minV2f(s.a, s.b));
        b.max = maxV2f(b.max, maxV2f(s.a, s.b));
    }
    return b;
}

std::string configName(int vertices, int holes, bool jagged)
{
    return std::to_string(vertices / 1000) + "k/" + std::to_string(holes) + (jagged ? " jagged" : "");
}

void stripeOffset(benchmark::State &state)
{
    const int vertices = int(state.range(0)), holes = int(state.range(1));
    const bool jagged = state.range(2) != 0;
    QVector<Seg2f> segs = segmentsOf(makeShape(vertices, holes, jagged));
    const Box2f box = boxOf(segs);
    const StripeRegion source(segs, box);
    for (auto _ : state) {
        StripeRegion g = source.offsetGraph(offsetDistance);
        benchmark::DoNotOptimize(g);
    }
    state.counters["faces"] = source.offsetGraph(offsetDistance).resultPolygons(false).size();
    state.SetLabel(configName(vertices, holes, jagged));
}

void stripeBuild(benchmark::State &state)
{
    const int vertices = int(state.range(0)), holes = int(state.range(1));
    const bool jagged = state.range(2) != 0;
    const QVector<Seg2f> segs = segmentsOf(makeShape(vertices, holes, jagged));
    const Box2f box = boxOf(segs);
    for (auto _ : state) {
        QVector<Seg2f> copy = segs;
        StripeRegion g(copy, box);
        benchmark::DoNotOptimize(g);
    }
    state.SetLabel(configName(vertices, holes, jagged));
}

#ifdef HAVE_CLIPPER
// The same polygons in Clipper's integer coordinates on the same 2^-10 lattice, offset with mitred corners.
void clipperOffset(benchmark::State &state)
{
    const int vertices = int(state.range(0)), holes = int(state.range(1));
    const bool jagged = state.range(2) != 0;
    ClipperLib::Paths paths;
    for (const Ring &r : makeShape(vertices, holes, jagged)) {
        ClipperLib::Path p;
        for (const V2f &v : r)
            p.push_back(ClipperLib::IntPoint(ClipperLib::cInt(std::llround(double(v.x) * 1024)),
                                             ClipperLib::cInt(std::llround(double(v.y) * 1024))));
        paths.push_back(p);
    }
    size_t faces = 0;
    for (auto _ : state) {
        ClipperLib::ClipperOffset co;
        co.AddPaths(paths, ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
        ClipperLib::Paths out;
        co.Execute(out, double(offsetDistance) * 1024);
        faces = out.size();
        benchmark::DoNotOptimize(faces);
    }
    state.counters["faces"] = double(faces);
    state.SetLabel(configName(vertices, holes, jagged));
}
#endif

void configs(benchmark::internal::Benchmark *b)
{
    for (int vertices : {1000, 10000, 100000})
        for (int holes : {0, 50, 500})
            b->Args({vertices, holes, 0});
    b->Args({10000, 0, 1});
    b->Args({100000, 0, 1});
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(stripeBuild)->Apply(configs);
BENCHMARK(stripeOffset)->Apply(configs);
#ifdef HAVE_CLIPPER
BENCHMARK(clipperOffset)->Apply(configs);
#endif

// Keeps the milliseconds per iteration of every run, by benchmark and configuration, for the closing table.
class TableReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            const std::string name = r.benchmark_name();
            const std::string kind = name.substr(0, name.find('/'));
            ms[r.report_label][kind] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    std::map<std::string, std::map<std::string, double>> ms;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-16s %12s %12s %12s %8s\n", "outline/holes", "build ms", "offset ms", "clipper ms", "ratio");
    for (const auto &row : reporter.ms) {
        auto get = [&](const char *k) {
            auto it = row.second.find(k);
            return it == row.second.end() ? -1.0 : it->second;
        };
        const double build = get("stripeBuild"), offset = get("stripeOffset"), clipper = get("clipperOffset");
        std::printf("%-16s %12.3f %12.3f %12.3f %8.2f\n", row.first.c_str(), build, offset, clipper,
                    clipper > 0 && offset > 0 ? offset / clipper : 0.0);
    }
    return 0;
}
