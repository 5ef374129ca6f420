// Mesh import from a generated binary STL of one million triangles (a closed, finely divided sphere written to
// a temporary file): reading and parsing in MB/s, the orientation vote that every import runs, the whole
// import, and registering the mesh in the cache (hash and copy); and the text readers on the same sphere in
// ASCII STL and OBJ (also with CR line ends and its faces first), parsed from memory. Prints a summary line at the
// end.
#include "slicer/model/facescache.h"
#include "slicer/model/meshfile.h"

#include "common/files.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

namespace {

constexpr int kStacks = 500;
constexpr int kSlices = 1000; // 2 * 500 * 1000 = one million triangles

QString g_path;
qint64 g_fileSize = 0;
QByteArray g_asciiStl, g_obj, g_objCrFacesFirst;

Faces sphere(float r)
{
    auto at = [r](int i, int j) {
        const double theta = M_PI * i / kStacks, phi = 2 * M_PI * j / kSlices;
        return V3f(float(r * std::sin(theta) * std::cos(phi)), float(r * std::cos(theta)),
                   float(r * std::sin(theta) * std::sin(phi)));
    };
    Faces m;
    m.faces.reserve(2 * kStacks * kSlices);
    for (int i = 0; i < kStacks; ++i)
        for (int j = 0; j < kSlices; ++j) {
            const V3f a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
            m.faces.append(Face(a, c, b));
            m.faces.append(Face(a, d, c));
        }
    return m;
}

void setRate(benchmark::State &state, qint64 bytes)
{
    state.counters["MB/s"] =
        benchmark::Counter(double(bytes) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void BM_ReadAndParseBinaryStl(benchmark::State &state)
{
    for (auto _ : state) {
        Faces m;
        loadStl(m, readFile(g_path, true));
        benchmark::DoNotOptimize(m.faces.constData());
    }
    setRate(state, g_fileSize);
}

void BM_OrientationVote(benchmark::State &state)
{
    Faces m;
    loadStl(m, readFile(g_path, true));
    for (auto _ : state)
        benchmark::DoNotOptimize(m.isOutward());
}

void BM_ImportFile(benchmark::State &state)
{
    for (auto _ : state) {
        Faces m;
        m.importFile(g_path);
        benchmark::DoNotOptimize(m.faces.constData());
    }
    setRate(state, g_fileSize);
}

// The sphere as another program writes ASCII STL: six significant digits in exponent form.
QByteArray asciiStl(const Faces &mesh)
{
    QByteArray text = "solid sphere\n";
    char line[128];
    for (const Face &f : mesh.faces) {
        text += " facet normal 0 0 0\n  outer loop\n";
        for (const V3f *v : {&f.a, &f.b, &f.c}) {
            std::snprintf(line, sizeof(line), "   vertex %e %e %e\n", double(v->x), double(-v->z), double(v->y));
            text += line;
        }
        text += "  endloop\n endfacet\n";
    }
    return text + "endsolid sphere\n";
}

void BM_ParseAsciiStl(benchmark::State &state)
{
    for (auto _ : state) {
        Faces m;
        loadStl(m, g_asciiStl);
        benchmark::DoNotOptimize(m.faces.constData());
    }
    setRate(state, g_asciiStl.size());
}

void BM_ParseObj(benchmark::State &state)
{
    for (auto _ : state) {
        Faces m;
        loadObj(m, g_obj);
        benchmark::DoNotOptimize(m.faces.constData());
    }
    setRate(state, g_obj.size());
}

// The same OBJ with CR line ends and its faces before its vertices: each line end found once, every face waiting
// for the vertices.
void BM_ParseObjCrFacesFirst(benchmark::State &state)
{
    for (auto _ : state) {
        Faces m;
        loadObj(m, g_objCrFacesFirst);
        benchmark::DoNotOptimize(m.faces.constData());
    }
    setRate(state, g_objCrFacesFirst.size());
}

// A fresh cache each time: the mesh is hashed and stored as a new entry.
void BM_CacheEntry(benchmark::State &state)
{
    Faces m;
    loadStl(m, readFile(g_path, true));
    for (auto _ : state) {
        FacesCache cache;
        benchmark::DoNotOptimize(cache.add(m));
    }
}

BENCHMARK(BM_ReadAndParseBinaryStl)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_OrientationVote)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ImportFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CacheEntry)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ParseAsciiStl)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ParseObj)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ParseObjCrFacesFirst)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Keeps the per-run figures for the summary line.
class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred)
                continue;
            const std::string full = r.benchmark_name();
            const std::string name = full.substr(0, full.find('/'));
            ms[name] = r.GetAdjustedRealTime();
            const auto it = r.counters.find("MB/s");
            if (it != r.counters.end())
                rate[name] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> ms, rate;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    g_path = dir.filePath("sphere.stl");
    const Faces ball = sphere(50);
    const QByteArray bytes = writeBinaryStl(ball);
    g_asciiStl = asciiStl(ball);
    g_obj = writeObj(ball);
    const int firstFace = g_obj.indexOf("f ");
    g_objCrFacesFirst = g_obj.mid(firstFace) + g_obj.left(firstFace);
    g_objCrFacesFirst.replace("\r\n", "\r");
    g_fileSize = bytes.size();
    if (!writeFile(g_path, bytes))
        return 1;
    std::printf("%s: %lld bytes, %d triangles\n", qPrintable(g_path), g_fileSize, 2 * kStacks * kSlices);

    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nbinary STL read+parse: %.0f MB/s; whole import (with orientation vote): %.0f MB/s, %.0f ms; "
                "orientation vote: %.0f ms; cache entry (hash + copy): %.1f ms; ASCII STL parse: %.0f MB/s; OBJ parse: "
                "%.0f MB/s, with CR line ends and faces first: %.0f MB/s\n",
                reporter.rate["BM_ReadAndParseBinaryStl"], reporter.rate["BM_ImportFile"], reporter.ms["BM_ImportFile"],
                reporter.ms["BM_OrientationVote"], reporter.ms["BM_CacheEntry"], reporter.rate["BM_ParseAsciiStl"],
                reporter.rate["BM_ParseObj"], reporter.rate["BM_ParseObjCrFacesFirst"]);
    return 0;
}
