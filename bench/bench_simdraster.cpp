// Each SSE2 raster kernel against its scalar twin over a 2048 x 2048 plane, as the planes call them;
// prints the speed-up of every pair after the usual table.
#include "slicer/geometry/simdraster.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// A multiple of 128, since the loops step by 16 pixels and Classify passes kSide / 128. Another
// side must keep that, or the divisions drop the remainder.
constexpr int kSide = 2048;
constexpr int kBytes8 = kSide * kSide;     // a byte plane
constexpr int kBytes1 = kSide * kSide / 8; // a bit plane
constexpr int kStride1 = kSide / 8;

// A 16-aligned buffer with the kernels' 32-byte slack, filled with random bytes.
struct Buffer
{
    // Declared before data because data's initialiser reads it, and members are initialised in
    // declaration order. It owns the memory that data points into.
    QByteArray storage;
    uint8_t *data;
    // Rounding up to a multiple of 16 skips at most 15 bytes, so the 48 extra leave at least 33
    // behind the n filled ones, enough for the slack. Those trailing bytes stay uninitialised.
    explicit Buffer(int n, unsigned seed)
        : storage(n + 48, Qt::Uninitialized),
          data(reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(storage.data()) + 15) & ~uintptr_t(15)))
    {
        // A fixed seed gives both variants of a kernel the same input, in every run.
        std::mt19937 rng(seed);
        for (int i = 0; i < n; ++i)
            data[i] = uint8_t(rng());
    }
};

// A bit plane whose 16x16 tiles are empty, full or mixed, as layer masks are.
Buffer tilePlane()
{
    Buffer b(kBytes1, 3);
    std::mt19937 rng(4);
    for (int ty = 0; ty < kSide / 16; ++ty) {
        for (int tx = 0; tx < kSide / 16; ++tx) {
            // Kind 0 clears the tile, 1 fills it, and 2 leaves the random bytes that the
            // constructor wrote, which makes it mixed.
            const int kind = int(rng() % 3);
            for (int k = 0; k < 16; ++k) {
                // A tile is two bytes wide and 16 rows high: ty 1, tx 3, k 2 is row 18, byte 18 *
                // 256 + 6 = 4614.
                uint8_t *w = b.data + (16 * ty + k) * kStride1 + 2 * tx;
                if (kind < 2)
                    w[0] = w[1] = kind ? 0xFF : 0x00;
            }
        }
    }
    return b;
}

// Entry v is the eight bytes from 8 * v, lowest bit first: v = 5 gives 255, 0, 255, 0, 0, 0, 0, 0.
std::vector<uint8_t> expandTable()
{
    std::vector<uint8_t> t(256 * 8);
    for (int v = 0; v < 256; ++v)
        for (int k = 0; k < 8; ++k)
            t[size_t(8 * v + k)] = (v >> k) & 1 ? 255 : 0;
    return t;
}

template<bool Simd> void Fill(benchmark::State &state)
{
    Buffer p(kBytes8, 1);
    for (auto _ : state) {
        (Simd ? fill16 : scalar::fill16)(p.data, 128, kBytes8);
        // Makes the compiler assume that memory is read here, so that it keeps the kernel's
        // stores.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBytes8);
}

template<bool Simd> void FillTile(benchmark::State &state)
{
    Buffer p(kBytes8, 1);
    auto f = Simd ? fillTile16 : scalar::fillTile16;
    for (auto _ : state) {
        // 128 x 128 tiles, so 16,384 calls an iteration; the cost of the call itself is part of
        // the figure.
        for (int ty = 0; ty < kSide; ty += 16)
            for (int tx = 0; tx < kSide; tx += 16)
                f(p.data + ty * kSide + tx, kSide, 0x80808080u);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBytes8);
}

template<bool Simd> void Transition(benchmark::State &state)
{
    Buffer p(kBytes8 + 64, 1);
    auto f = Simd ? transitionMask16 : scalar::transitionMask16;
    for (auto _ : state) {
        // The kernel's results are summed and handed to DoNotOptimize, else the calls could be
        // dropped as unused. The sum may wrap, as unsigned arithmetic allows.
        uint32_t acc = 0;
        for (int y = 0; y < kSide; ++y) {
            const uint8_t *row = p.data + y * kSide;
            // The flag is true just for the last 16 bytes of a row, at x = 2032.
            for (int x = 0; x < kSide; x += 16)
                acc += f(row + x, x + 16 == kSide, row + x + 2 * kSide);
        }
        benchmark::DoNotOptimize(acc);
    }
    state.SetBytesProcessed(state.iterations() * kBytes8);
}

template<bool Simd> void PrefixSum(benchmark::State &state)
{
    // Filled once, outside the timing: later iterations start from what the earlier ones left in
    // the plane.
    Buffer p(kBytes8, 1);
    auto f = Simd ? rowPrefixSum : scalar::rowPrefixSum;
    for (auto _ : state) {
        for (int y = 0; y < kSide; y += 4)
            f(p.data + y * kSide, p.data + (y + 1) * kSide);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBytes8);
}

template<bool Simd> void Threshold(benchmark::State &state)
{
    Buffer src(kBytes8, 1), dst(kBytes1, 2);
    auto f = Simd ? thresholdToBits : scalar::thresholdToBits;
    for (auto _ : state) {
        // A band of 16 rows is 32,768 source bytes and, at one bit a pixel, 4,096 target bytes, so
        // band 1 starts at those two offsets.
        for (int band = 0; band < kSide / 16; ++band)
            f(src.data + band * 16 * kSide, dst.data + band * 2 * kSide, 16 * kSide, 0x7F7F7F7Fu, 0);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBytes8);
}

template<bool Simd> void Classify(benchmark::State &state)
{
    const Buffer bits = tilePlane();
    // One byte for each of the 128 x 128 tiles; each band writes its 128 from band * 128.
    Buffer out(kSide / 16 * kSide / 16, 2);
    auto f = Simd ? classifyTiles16 : scalar::classifyTiles16;
    for (auto _ : state) {
        for (int band = 0; band < kSide / 16; ++band)
            f(bits.data + band * 16 * kStride1, out.data + band * kSide / 16, kStride1, kSide / 128);
        benchmark::ClobberMemory();
    }
    // Counts the bit plane read, not the 16,384 bytes written.
    state.SetBytesProcessed(state.iterations() * kBytes1);
}

template<bool Simd> void Expand(benchmark::State &state)
{
    const Buffer bits(kBytes1, 1);
    Buffer dst(kBytes8, 2);
    const std::vector<uint8_t> table = expandTable();
    for (auto _ : state) {
        (Simd ? expandBits : scalar::expandBits)(bits.data, dst.data, kBytes8, table.data());
        benchmark::ClobberMemory();
    }
    // Counts the bytes written, eight times the bits' bytes read, so this rate does not compare
    // directly with Bitwise's.
    state.SetBytesProcessed(state.iterations() * kBytes8);
}

template<bool Simd> void Bitwise(benchmark::State &state)
{
    Buffer a(kBytes1, 1), b(kBytes1, 2), c(kBytes1, 3);
    const int op = int(state.range(0));
    for (auto _ : state) {
        (Simd ? bitwiseKernel : scalar::bitwiseKernel)(op, a.data, b.data, c.data, kBytes1);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBytes1);
}

// Collector splits these names at the slash and main looks up exactly "simd" and "scalar", so a
// pair must share the part before it. The bitwise operations are told apart by a dot, which keeps
// them in that part.
BENCHMARK_TEMPLATE(Fill, true)->Name("fill16/simd");
BENCHMARK_TEMPLATE(Fill, false)->Name("fill16/scalar");
BENCHMARK_TEMPLATE(FillTile, true)->Name("fillTile16/simd");
BENCHMARK_TEMPLATE(FillTile, false)->Name("fillTile16/scalar");
BENCHMARK_TEMPLATE(Transition, true)->Name("transitionMask16/simd");
BENCHMARK_TEMPLATE(Transition, false)->Name("transitionMask16/scalar");
BENCHMARK_TEMPLATE(PrefixSum, true)->Name("rowPrefixSum/simd");
BENCHMARK_TEMPLATE(PrefixSum, false)->Name("rowPrefixSum/scalar");
BENCHMARK_TEMPLATE(Threshold, true)->Name("thresholdToBits/simd");
BENCHMARK_TEMPLATE(Threshold, false)->Name("thresholdToBits/scalar");
BENCHMARK_TEMPLATE(Classify, true)->Name("classifyTiles16/simd");
BENCHMARK_TEMPLATE(Classify, false)->Name("classifyTiles16/scalar");
BENCHMARK_TEMPLATE(Expand, true)->Name("expandBits/simd");
BENCHMARK_TEMPLATE(Expand, false)->Name("expandBits/scalar");
BENCHMARK_TEMPLATE(Bitwise, true)->Name("bitwiseKernel.and/simd")->Arg(BitOp::AndB);
BENCHMARK_TEMPLATE(Bitwise, false)->Name("bitwiseKernel.and/scalar")->Arg(BitOp::AndB);
BENCHMARK_TEMPLATE(Bitwise, true)->Name("bitwiseKernel.cAndNotAB/simd")->Arg(BitOp::CAndNotAB);
BENCHMARK_TEMPLATE(Bitwise, false)->Name("bitwiseKernel.cAndNotAB/scalar")->Arg(BitOp::CAndNotAB);
BENCHMARK_TEMPLATE(Bitwise, true)->Name("bitwiseKernel.orNot/simd")->Arg(BitOp::OrNotB);
BENCHMARK_TEMPLATE(Bitwise, false)->Name("bitwiseKernel.orNot/scalar")->Arg(BitOp::OrNotB);

// Keeps the time per iteration of every run, keyed by kernel and variant, for the speed-up table.
class Collector : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, std::map<std::string, double>> times;

    void ReportRuns(const std::vector<Run> &runs) override
    {
        // The base class prints the usual table; without this call only the speed-ups would
        // appear.
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            // Aggregates such as mean and median, and failed runs, are left out. With repetitions,
            // the last one's time overwrites the earlier.
            if (r.run_type != Run::RT_Iteration || r.error_occurred)
                continue;
            const std::string name = r.benchmark_name(); // kernel/variant[/argument]
            const size_t slash = name.find('/');
            // For "bitwiseKernel.and/simd/N" the slashes are at 17 and 22, so the variant is the
            // 22 - 17 - 1 = 4 characters "simd". With no second slash the length is huge and
            // substr stops at the end of the name.
            if (slash != std::string::npos)
                times[name.substr(0, slash)][name.substr(slash + 1, name.find('/', slash + 1) - slash - 1)] =
                    r.GetAdjustedRealTime();
        }
    }
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    // Initialize has taken out the library's own flags, so whatever is left is a mistyped option
    // and ends the program.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-30s %12s %12s %9s\n", "kernel (2048 x 2048)", "scalar", "simd", "speed-up");
    for (const auto &k : reporter.times) {
        const auto s = k.second.find("scalar"), v = k.second.find("simd");
        // A filter can leave a kernel with one variant; it gets no row. The last test also
        // prevents a division by zero.
        if (s == k.second.end() || v == k.second.end() || v->second <= 0)
            continue;
        // Scalar time over SIMD time: 300 against 100 prints 3.0x, and below 1 the SIMD kernel is
        // the slower.
        std::printf("%-30s %12.1f %12.1f %8.1fx\n", k.first.c_str(), s->second, v->second, s->second / v->second);
    }
    benchmark::Shutdown();
    return 0;
}
