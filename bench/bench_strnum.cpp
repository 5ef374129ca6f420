// Number conversion for G-code against the C library: appendFloat against snprintf("%.3f") and
// strToNormalFloat against strtof, over ten million coordinates. Prints the two speed-ups at the end.
#include "common/strnum.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Times float-to-text and text-to-float conversion, each against its C library counterpart on
// identical input. values() holds the numbers and text() prints those same numbers, so both
// directions work on one data set, built on first use and then shared. RatioReporter collects
// times while the benchmarks run, and main asks it for the ratios afterwards by benchmark name.
constexpr int kCount = 10000000;
// Output is written in chunks into a reused buffer, the way the G-code writer fills its layer text.
constexpr int kChunk = 4096;

// Coordinates 0..300 mm with three decimals; one in ten negative (retractions, offsets).
const std::vector<float> &values()
{
    // Built on the first call, which each benchmark makes before its timing loop, so generation is
    // not timed. The fixed seed repeats the same sequence on every run.
    static const std::vector<float> v = [] {
        std::vector<float> r;
        r.reserve(kCount);
        std::mt19937 rng(12345);
        std::uniform_int_distribution<int> thousandths(0, 300000);
        std::uniform_int_distribution<int> tenth(0, 9);
        for (int i = 0; i < kCount; ++i) {
            // A draw of 12345 gives 12.345. A draw of 0 can become -0.0, which snprintf prints as
            // "-0.000".
            const float x = thousandths(rng) / 1000.0f;
            r.push_back(tenth(rng) == 0 ? -x : x);
        }
        return r;
    }();
    return v;
}

// The same values as text, separated by blanks as in a G-code line.
const QByteArray &text()
{
    static const QByteArray t = [] {
        QByteArray r;
        // The longest entry, " -300.000", takes nine bytes, so the buffer does not grow while it
        // is filled.
        r.reserve(kCount * 9);
        char buf[32];
        for (float x : values()) {
            const int n = std::snprintf(buf, sizeof(buf), " %.3f", double(x));
            r.append(buf, n);
        }
        return r;
    }();
    return t;
}

void BM_appendFloat(benchmark::State &state)
{
    const std::vector<float> &v = values();
    QByteArray out;
    out.reserve(kChunk * 16);
    for (auto _ : state) {
        for (int i = 0; i < kCount; i += kChunk) {
            // Drops the text but keeps the reserved capacity, so the loop measures conversion and
            // not allocation.
            out.resize(0);
            // The second bound matters in the last chunk, which starts at 9998336 and holds only
            // 1664 values.
            for (int j = i; j < i + kChunk && j < kCount; ++j)
                appendFloat(out, v[j]);
            benchmark::DoNotOptimize(out.constData());
        }
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_snprintf(benchmark::State &state)
{
    const std::vector<float> &v = values();
    QByteArray out;
    out.reserve(kChunk * 16);
    char buf[32];
    for (auto _ : state) {
        for (int i = 0; i < kCount; i += kChunk) {
            out.resize(0);
            for (int j = i; j < i + kChunk && j < kCount; ++j)
                out.append(buf, std::snprintf(buf, sizeof(buf), "%.3f", double(v[j])));
            benchmark::DoNotOptimize(out.constData());
        }
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_strToNormalFloat(benchmark::State &state)
{
    const QByteArray &t = text();
    for (auto _ : state) {
        const char *p = t.constData();
        for (int i = 0; i < kCount; ++i) {
            float x;
            // The pointer goes in by address because the call itself must move it on to the next
            // number.
            strToNormalFloat(&p, &x);
            benchmark::DoNotOptimize(x);
        }
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_strtof(benchmark::State &state)
{
    const QByteArray &t = text();
    for (auto _ : state) {
        const char *p = t.constData();
        for (int i = 0; i < kCount; ++i) {
            char *end;
            float x = std::strtof(p, &end);
            // The end of one number is the blank before the next, which strtof skips as leading
            // white space.
            p = end;
            benchmark::DoNotOptimize(x);
        }
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

// All four share one unit because the adjusted times are scaled to it, and the ratios divide them
// directly.
BENCHMARK(BM_appendFloat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_snprintf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_strToNormalFloat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_strtof)->Unit(benchmark::kMillisecond);

// Prints as usual and keeps the best real time per benchmark for the ratios.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            // Aggregates such as a standard deviation also arrive as runs, and their small values
            // would win the minimum below.
            if (r.run_type != Run::RT_Iteration || r.error_occurred)
                continue;
            const std::string name = r.benchmark_name();
            const double t = r.GetAdjustedRealTime();
            auto it = best.find(name);
            if (it == best.end() || t < it->second)
                best[name] = t;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatio(const char *label, const std::string &ours, const std::string &theirs) const
    {
        const auto a = best.find(ours);
        const auto b = best.find(theirs);
        // With 900 ms for theirs and 300 ms for ours this prints 3.00. A benchmark left out by a
        // filter has no entry, so its ratio is skipped.
        if (a != best.end() && b != best.end() && a->second > 0)
            std::printf("%s: %.2f\n", label, b->second / a->second);
    }

private:
    std::map<std::string, double> best;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    // Initialize removes the flags it knows from argv, so whatever remains is an error.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reporter.printRatio("appendFloat speed-up vs snprintf", "BM_appendFloat", "BM_snprintf");
    reporter.printRatio("strToNormalFloat speed-up vs strtof", "BM_strToNormalFloat", "BM_strtof");
    return 0;
}
