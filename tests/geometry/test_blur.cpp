// The blur kernel against its scalar twin and against hand-worked columns, and whole blur passes against a
// plain separable box blur with its own run extraction.
#include "slicer/geometry/blur.h"
#include "slicer/geometry/plane.h"
#include "slicer/geometry/simdblur.h"
#include "tests/geometry/planetestsupport.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <QByteArray>
#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace test_blur {

using BlurKernel = void (*)(const uint8_t *, uint8_t *, uint8_t *, uint8_t *, int32_t, int32_t, int32_t, int32_t,
                            int32_t, uint32_t, uint8_t *, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t **, uint32_t,
                            uint32_t, int32_t, uint32_t, uint32_t);

const struct
{
    const char *name;
    BlurKernel fn;
} kKernels[] = {{"sse2", &blurTileRun}, {"scalar", &scalar::blurTileRun}};

// A 16-aligned buffer.
struct Buffer
{
    QByteArray storage;
    uint8_t *data;
    explicit Buffer(size_t n, uint8_t fill = 0)
        : storage(int(n + 16), char(fill)),
          data(reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(storage.data()) + 15) & ~uintptr_t(15)))
    {
    }
};

// One kernel call as the blur makes it, for a band of 16 rows of `tiles` tiles whose tile t starts at
// src + 16 t (stride srcStride). The output goes to column 16 of a 48-byte-wide buffer with guard rows and
// columns around it, so that stray writes show.
struct KernelCall
{
    int tiles = 1, r = 3, k = 0;
    uint32_t before = 0, after = 0, sumInit = 0;
    bool collect = true;
    uint32_t minRun = 4, maxRun = 10, onBias = 45 * 0x01010101u, level2 = 75 * 0x10001u;
    int row0 = 0;

    static constexpr int kStride = 48, kGuardRows = 20;

    struct Result
    {
        std::vector<uint8_t> dst; // the whole buffer, guards included
        std::vector<uint8_t> classes;
        std::vector<uint32_t> records;
    };

    Result run(BlurKernel fn, const uint8_t *src, int srcStride) const
    {
        const int rows = 16 * tiles + 2 * kGuardRows;
        Buffer out(size_t(rows) * kStride, 0xA5);
        uint8_t *begin = out.data + kGuardRows * kStride + 16;
        std::vector<uint8_t> classes(size_t(tiles) + 4, 0xA5);
        std::vector<uint32_t> records(size_t(maxBlurRunRecords(tiles)) + 4, 0xA5A5A5A5u);
        uint32_t *cursor = records.data();
        fn(src, begin - (r / 2) * kStride, begin, begin + 16 * tiles * kStride, srcStride, kStride, tiles, r, r / 2,
           (65536u / uint32_t(r)) * 0x10001u, classes.data(), before, after, sumInit, uint32_t(r * k) * 0x10001u,
           collect ? &cursor : nullptr, minRun, maxRun, row0, onBias, level2);
        Result res;
        res.dst.assign(out.data, out.data + size_t(rows) * kStride);
        res.classes = classes;
        res.records.assign(records.data(), cursor);
        // Nothing past the cursor was written.
        for (const uint32_t *p = cursor; p < records.data() + records.size(); ++p)
            EXPECT_EQ(*p, 0xA5A5A5A5u);
        return res;
    }

    // The output byte of kernel column j at output step y.
    static uint8_t out(const Result &res, int y, int j) { return res.dst[size_t(kGuardRows + y) * kStride + 16 + j]; }
};

// A band of 16 rows of `tiles` random tiles of mixed kinds: uniform 0, 255 or grey, noise, bars across the
// rows (which make hair runs), tiles uniform in the rows that the kernel tests only, and repeats of the tile
// before (runs of equal uniform tiles take the kernel's shortcut).
std::vector<uint8_t> randomBand(std::mt19937 &rng, int tiles, int stride)
{
    std::vector<uint8_t> band(size_t(16) * stride + 16, 0);
    int kind = 0, value = 0;
    for (int t = 0; t < tiles; ++t) {
        if (t == 0 || rng() % 3 != 0) {
            kind = int(rng() % 6);
            value = kind == 0 ? 0 : kind == 1 ? 255 : int(rng() % 256);
        }
        const int period = 2 + int(rng() % 12), on = 1 + int(rng() % (period - 1));
        for (int y = 0; y < 16; ++y) {
            const int phase = int(rng() % 3);
            for (int x = 0; x < 16; ++x) {
                uint8_t v = uint8_t(value);
                if (kind == 3)
                    v = uint8_t(rng());
                else if (kind == 4)
                    v = (16 * t + x + phase) % period < on ? 255 : uint8_t(rng() % 40);
                else if (kind == 5 && y % 2 == 1 && y != 15)
                    v = uint8_t(rng());
                band[size_t(y) * stride + 16 * t + x] = v;
            }
        }
    }
    return band;
}

// The value of a tile as the kernel sees it: uniform when rows 0, 2, ..., 12 and 15 hold one value.
int testedUniformValue(const uint8_t *tile, int stride)
{
    for (int y : {0, 2, 4, 6, 8, 10, 12, 15})
        for (int x = 0; x < 16; ++x)
            if (tile[y * stride + x] != tile[0])
                return -1;
    return tile[0];
}

TEST(BlurKernel, MatchesScalarOnRandomRuns)
{
    std::mt19937 rng(2024);
    for (int r = 1; r <= 16; ++r) {
        for (bool average : {false, true}) {
            if (average && r < 3)
                continue;
            for (bool collect : {true, false}) {
                for (int trial = 0; trial < 8; ++trial) {
                    KernelCall call;
                    call.tiles = 1 + int(rng() % 20);
                    call.r = r;
                    call.k = average ? 0 : 1 + int(rng() % 254);
                    const uint32_t pick[] = {0, 0xFFFFFFFFu, uint32_t(rng())};
                    call.before = pick[rng() % 3];
                    call.after = pick[rng() % 3];
                    call.sumInit = (((call.before & 0xFF) + 1) * uint32_t(r) - 1) * 0x10001u;
                    call.collect = collect;
                    call.minRun = 1 + rng() % 8;
                    call.maxRun = rng() % 4 == 0 ? 127 : call.minRun + rng() % 20;
                    if (trial % 2)
                        call.onBias = uint32_t(rng()), call.level2 = (rng() % 256) * 0x10001u;
                    call.row0 = 16 * int(rng() % 100);
                    const int stride = 16 * (call.tiles + int(rng() % 3));
                    const std::vector<uint8_t> src = randomBand(rng, call.tiles, stride);
                    Buffer aligned(src.size());
                    std::memcpy(aligned.data, src.data(), src.size());

                    const auto simd = call.run(&blurTileRun, aligned.data, stride);
                    const auto ref = call.run(&scalar::blurTileRun, aligned.data, stride);
                    const std::string where = "r " + std::to_string(r) + (average ? " average" : " threshold") +
                                              (collect ? " runs" : "") + " trial " + std::to_string(trial);
                    ASSERT_EQ(simd.dst, ref.dst) << where;
                    ASSERT_EQ(simd.classes, ref.classes) << where;
                    ASSERT_EQ(simd.records, ref.records) << where;
                }
            }
        }
    }
}

TEST(BlurKernel, SteadyUniformTilesAndClasses)
{
    for (const auto &kernel : kKernels) {
        SCOPED_TRACE(kernel.name);
        // Full tiles between full neighbours: everything stays full, nothing is reported.
        Buffer full(16 * 32, 255);
        KernelCall call;
        call.tiles = 2;
        call.r = 5;
        call.k = 128;
        call.before = call.after = 0xFFFFFFFFu;
        call.sumInit = (256 * 5 - 1) * 0x10001u;
        call.minRun = 1;
        call.maxRun = 127;
        auto res = call.run(kernel.fn, full.data, 32);
        for (int y = 0; y < 32; ++y)
            for (int j = 0; j < 16; ++j)
                ASSERT_EQ(KernelCall::out(res, y, j), 255);
        EXPECT_EQ(res.classes[0], 255);
        EXPECT_EQ(res.classes[1], 255);
        EXPECT_TRUE(res.records.empty());

        // Rows 1, 3, ..., 13 and 14 are not looked at: a tile that is 0 elsewhere counts as uniform 0.
        Buffer striped(16 * 16, 0);
        for (int y : {1, 3, 5, 7, 9, 11, 13, 14})
            std::memset(striped.data + 16 * y, 255, 16);
        call = KernelCall();
        call.sumInit = 2 * 0x10001u;
        res = call.run(kernel.fn, striped.data, 16);
        EXPECT_EQ(res.classes[0], 0);
        for (int y = 0; y < 16; ++y)
            for (int j = 0; j < 16; ++j)
                ASSERT_EQ(KernelCall::out(res, y, j), 0);
    }
}

// Source row 4 of a band (kernel column 4: the kernel's uniform test reads the even rows) set over the columns
// [from, to); with r = 1 and level 1 a pixel is on exactly when it is 255.
KernelCall::Result columnRun(BlurKernel fn, int tiles, int from, int to, uint32_t maxRun, int r = 1)
{
    const int stride = 16 * tiles;
    Buffer src(size_t(16) * stride, 0);
    for (int x = from; x < to; ++x)
        src.data[4 * stride + x] = 255;
    KernelCall call;
    call.tiles = tiles;
    call.r = r;
    call.k = 1;
    call.sumInit = uint32_t(r - 1) * 0x10001u;
    call.maxRun = maxRun;
    call.row0 = 320;
    return call.run(fn, src.data, stride);
}

TEST(BlurKernel, RunRecords)
{
    const struct
    {
        const char *what;
        int tiles, from, to, maxRun, r;
        std::vector<uint32_t> records;
    } cases[] = {
        {"five on, then off", 2, 10, 15, 10, 1, {4u << 24 | 5u << 16 | (320 + 15)}},
        {"eleven on is too long", 2, 10, 21, 10, 1, {}},
        {"three on is too short", 2, 10, 13, 10, 1, {}},
        {"lengths stop at 127", 10, 0, 140, 127, 1, {4u << 24 | 127u << 16 | (320 + 140)}},
        {"127 is past maxRun 126", 10, 0, 140, 126, 1, {}},
        {"open at the end of the call", 2, 20, 32, 127, 1, {}},
        // r = 7: the first three steps lie before the output and count neither rows nor run length. Output
        // y sees source columns y - 3 .. y + 3, on with three or more of 0..4 in it: y = 0 .. 5.
        {"steps before the output", 2, 0, 5, 10, 7, {4u << 24 | 6u << 16 | (320 + 6)}},
    };
    for (const auto &kernel : kKernels) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(kernel.name) + ": " + c.what);
            const auto res = columnRun(kernel.fn, c.tiles, c.from, c.to, uint32_t(c.maxRun), c.r);
            EXPECT_EQ(res.records, c.records);
            // Nothing is written before the first output row.
            for (int y = -KernelCall::kGuardRows; y < 0; ++y)
                for (int j = 0; j < 16; ++j)
                    ASSERT_EQ(KernelCall::out(res, y, j), 0xA5);
        }
    }
}

TEST(BlurKernel, OpenRunsBeforeTheCallAreNotReported)
{
    // The rows before the run are full: a column that is on from the start has an open run of unknown length.
    for (const auto &kernel : kKernels) {
        SCOPED_TRACE(kernel.name);
        Buffer src(16 * 32, 0);
        for (int x = 0; x < 5; ++x)
            src.data[4 * 32 + x] = 255;
        KernelCall call;
        call.tiles = 2;
        call.r = 1;
        call.k = 1;
        call.before = 0xFFFFFFFFu;
        call.sumInit = 255 * 0x10001u;
        call.maxRun = 10;
        EXPECT_TRUE(call.run(kernel.fn, src.data, 32).records.empty());
        call.before = 0;
        call.sumInit = 0;
        EXPECT_EQ(call.run(kernel.fn, src.data, 32).records, std::vector<uint32_t>{4u << 24 | 5u << 16 | 5});
    }
}

TEST(BlurKernel, ThresholdShiftsEveryColumnAlike)
{
    // Level 100 (below 128) still shifts by level - 128: output = sum + 28, saturated.
    for (const auto &kernel : kKernels) {
        SCOPED_TRACE(kernel.name);
        Buffer src(16 * 16, 0);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                src.data[16 * y + x] = uint8_t(16 * x + y);
        Buffer out(16 * 16, 0);
        uint8_t cls = 0;
        kernel.fn(src.data, out.data, out.data, out.data + 16 * 16, 16, 16, 1, 1, 0, 0, &cls, 0, 0, 0, 100 * 0x10001u,
                  nullptr, 0, 0, 0, 0, 0);
        EXPECT_EQ(cls, 128);
        for (int y = 0; y < 16; ++y)
            for (int j = 0; j < 16; ++j)
                ASSERT_EQ(out.data[16 * y + j], std::min(255, 16 * y + j + 28)) << y << " " << j;
    }
}

// ---- Whole passes ------------------------------------------------------------------------------------------

Plane8 filled(int w, int h, uint8_t v)
{
    Plane8 p;
    p.resize(V2i(w, h));
    std::memset(p.data, v, size_t(w) * h);
    return p;
}

// A separable box blur written out plainly: source pixel (x, y) goes to (y, x); the window of output x is
// x + r/2 - r + 1 .. x + r/2, zero outside the row, and the sum starts at r - 1. Runs follow the same on-test
// along each row, reported per band in the order of steps, then rows.
struct NaivePass
{
    Plane8 dst;
    QVector<QVector<quint32>> runs;
    Plane8 tiles; // the classes that the pass reports: the tested uniformity of each source tile
};

NaivePass naiveBlur(const Plane8 &src, int r, int k, const HairParams &hair)
{
    const int w = src.width, h = src.height;
    NaivePass n;
    n.dst.resize(V2i(h, w));
    n.runs.resize(h / 16);
    n.tiles.resize(V2i(w / 16, h / 16));
    for (int i = 0; i < h / 16; ++i)
        for (int t = 0; t < w / 16; ++t) {
            const int v = testedUniformValue(src.data + 16 * i * w + 16 * t, w);
            n.tiles.data[i * (w / 16) + t] = uint8_t(v < 0 ? 128 : v);
        }
    std::vector<int> len(size_t(h), 0);
    for (int i = 0; i < h / 16; ++i) {
        for (int x = 0; x < w; ++x) {
            for (int j = 0; j < 16; ++j) {
                const int y = 16 * i + j;
                int s = r - 1;
                for (int m = x + r / 2 - r + 1; m <= x + r / 2; ++m)
                    s += m < 0 || m >= w ? 0 : src.data[y * w + m];
                const int out = k ? std::clamp(s - (r * k - 128), 0, 255) : std::min(255, s * (65536 / r) >> 16);
                n.dst.data[x * h + y] = uint8_t(out);
                const int hx = k ? std::clamp(s - hair.level2 * r, 0, 255) : out;
                if (std::min(255, hx + hair.onBias) >= 128) {
                    len[size_t(y)] = std::min(len[size_t(y)] + 1, 127);
                } else {
                    if (len[size_t(y)] >= std::max(1, int(hair.minRun)) && len[size_t(y)] <= hair.maxRun)
                        n.runs[i].append(quint32(j) << 24 | quint32(len[size_t(y)]) << 16 | quint32(x));
                    len[size_t(y)] = 0;
                }
            }
        }
    }
    return n;
}

// A layer-like grey image: discs and rings, thin bars of a few pixels (hairs), and noise at the edges.
Plane8 layerImage(int w, int h, unsigned seed)
{
    std::mt19937 rng(seed);
    Plane8 p = filled(w, h, 0);
    for (int n = 0; n < 6; ++n) {
        const float cx = float(rng() % unsigned(w)), cy = float(rng() % unsigned(h));
        const float ro = 8.0f + float(rng() % 30), ri = rng() % 2 ? ro - 3.0f - float(rng() % 6) : 0.0f;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float d = std::hypot(float(x) - cx, float(y) - cy);
                if (d <= ro && d >= ri)
                    p.data[y * w + x] = d > ro - 1 || (ri > 0 && d < ri + 1) ? uint8_t(rng()) : 255;
            }
    }
    for (int n = 0; n < 8; ++n) {
        const int x0 = int(rng() % unsigned(w - 8)), y0 = int(rng() % unsigned(h - 20)), bw = 2 + int(rng() % 6);
        for (int y = y0; y < y0 + 20; ++y)
            for (int x = x0; x < x0 + bw && x < w; ++x)
                p.data[y * w + x] = 255;
    }
    return p;
}

struct ThreadCount
{
    const int saved = omp_get_max_threads();
    explicit ThreadCount(int n) { omp_set_num_threads(n); }
    ~ThreadCount() { omp_set_num_threads(saved); }
};

TEST(Blur2, TwoPassesEqualAPlainBoxBlur)
{
    const struct
    {
        int r, k1, k2;
    } modes[] = {{3, 0, 0}, {5, 0, 120}, {7, 0, 128}, {16, 0, 0}, {1, 60, 200}, {2, 10, 10}, {15, 0, 90}};
    const int w = 128, h = 96;
    const Plane8 src = layerImage(w, h, 7);
    for (const auto &m : modes) {
        const NaivePass first = naiveBlur(src, m.r, m.k1, hairParamsHalfWidth);
        const NaivePass second = naiveBlur(first.dst, m.r, m.k2, hairParamsFullWidth);
        for (int threads : {1, 8}) {
            SCOPED_TRACE("r " + std::to_string(m.r) + " k " + std::to_string(m.k1) + "/" + std::to_string(m.k2) + ", " +
                         std::to_string(threads) + " threads");
            ThreadCount tc(threads);
            Plane8 mid, out, tilesA, tilesB;
            QVector<QVector<quint32>> runs;
            // Every tile mixed, as the slicer marks them before the first pass.
            blur2(m.r, m.k1, true, src, mid, filled(w / 16, h / 16, 128), false, tilesA, &hairParamsHalfWidth, &runs);
            EXPECT_TRUE(samePixels(mid, first.dst));
            EXPECT_TRUE(samePixels(tilesA, first.tiles));
            ASSERT_EQ(runs.size(), h / 16);
            EXPECT_EQ(runs, first.runs);
            // The second pass reads the classes in the first pass's orientation.
            blur2(m.r, m.k2, true, mid, out, filled(w / 16, h / 16, 128), true, tilesB, &hairParamsFullWidth, &runs);
            EXPECT_TRUE(samePixels(out, second.dst));
            EXPECT_TRUE(samePixels(tilesB, second.tiles));
            ASSERT_EQ(runs.size(), w / 16);
            EXPECT_EQ(runs, second.runs);
        }
    }
}

TEST(Blur2, ManyRunsInOneLongTileRun)
{
    // Bars of four on pixels and one off pixel across a wide band: every row ends a run of four every five
    // pixels, 13104 records in one run of 256 mixed tiles.
    const int w = 4096, h = 16;
    Plane8 src = filled(w, h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            src.data[y * w + x] = x % 5 < 4 ? 255 : 0;
    Plane8 dst, tiles;
    QVector<QVector<quint32>> runs;
    blur2(1, 1, true, src, dst, filled(w / 16, 1, 128), false, tiles, &hairParamsHalfWidth, &runs);
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].size(), 16 * 819);
    EXPECT_EQ(runs, naiveBlur(src, 1, 1, hairParamsHalfWidth).runs);
}

TEST(Blur2, UniformTilesAreFilledOrKept)
{
    const int w = 64, h = 32;
    const Plane8 src = filled(w, h, 0);
    for (bool fill : {true, false}) {
        Plane8 dst = filled(h, w, 0x77);
        Plane8 tiles;
        QVector<QVector<quint32>> runs{{1, 2, 3}};
        blur2(5, 0, fill, src, dst, filled(w / 16, h / 16, 0), false, tiles, &hairParamsHalfWidth, &runs);
        EXPECT_TRUE(samePixels(dst, filled(h, w, fill ? 0 : 0x77)));
        EXPECT_TRUE(samePixels(tiles, filled(w / 16, h / 16, 0)));
        EXPECT_EQ(runs, QVector<QVector<quint32>>(h / 16));
    }
}

TEST(Blur2, RunsTakeTwoTilesAfterAMixedOneAndSeeTheirNeighbours)
{
    // One band of eight tiles. Tile 3 is mixed; tiles 4 and 5 join its run whatever their class says (their
    // content is empty, so the kernel classes them 0), tile 6 does not (its class 255 is copied). The full
    // tiles 2 and 6 enter the window at the run's ends.
    const int w = 128, h = 16;
    Plane8 src = filled(w, h, 0);
    src.data[4 * w + 3 * 16 + 7] = 9; // an even row: the kernel tests those
    Plane8 tilesIn = filled(8, 1, 0);
    const uint8_t classes[8] = {0, 0, 255, 128, 255, 255, 255, 0};
    std::memcpy(tilesIn.data, classes, 8);
    Plane8 dst, tilesOut;
    blur2(5, 0, true, src, dst, tilesIn, false, tilesOut, nullptr, nullptr);
    const uint8_t expected[8] = {0, 0, 255, 128, 0, 0, 255, 0};
    EXPECT_EQ(std::vector<uint8_t>(tilesOut.data, tilesOut.data + 8), std::vector<uint8_t>(expected, expected + 8));
    // Output 48 sees the two full rows 46 and 47 of tile 2: (4 + 2 * 255) / 5, rounded down; so does output
    // 95 with rows 96 and 97 of tile 6.
    for (int y = 0; y < 16; ++y) {
        EXPECT_EQ(dst.data[48 * h + y], 102) << y;
        EXPECT_EQ(dst.data[95 * h + y], 102) << y;
        EXPECT_EQ(dst.data[50 * h + y], 0) << y;
    }
}

TEST(Blur2, MixedTileAtTheEndRunsAlone)
{
    const int w = 64, h = 16;
    Plane8 src = filled(w, h, 0);
    std::memset(src.data, 255, size_t(w) * h);
    Plane8 tilesIn = filled(4, 1, 0);
    tilesIn.data[3] = 128;
    Plane8 dst, tilesOut;
    blur2(5, 0, true, src, dst, tilesIn, false, tilesOut, nullptr, nullptr);
    EXPECT_EQ(tilesOut.data[3], 255); // filtered: the kernel found the tile full
    // The last output sees three full columns and two empty ones after the band's end.
    for (int y = 0; y < 16; ++y)
        EXPECT_EQ(dst.data[63 * h + y], (4 + 3 * 255) * 13107 >> 16);
    EXPECT_EQ(dst.data[47 * h], 0); // tile 2 is uniform 0 by its class
}

TEST(Blur2, TransposedClassesAreReadByColumn)
{
    // 64 x 32: two bands of four tiles; the classes come as 2 x 4 (bands across). Only band 1, tile 1 is mixed.
    const int w = 64, h = 32;
    Plane8 src = filled(w, h, 0);
    src.data[20 * w + 20] = 200;
    Plane8 tilesIn = filled(2, 4, 0);
    tilesIn.data[1 * 2 + 1] = 128;
    Plane8 dst, tilesOut;
    QVector<QVector<quint32>> runs;
    blur2(3, 0, true, src, dst, tilesIn, true, tilesOut, &hairParamsHalfWidth, &runs);
    EXPECT_EQ(tilesOut.width, 4);
    EXPECT_EQ(tilesOut.height, 2);
    const uint8_t expected[8] = {0, 0, 0, 0, 0, 128, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(tilesOut.data, tilesOut.data + 8), std::vector<uint8_t>(expected, expected + 8));
    EXPECT_EQ(dst.data[20 * h + 20], (2 + 200) * 21845 >> 16);
    EXPECT_EQ(runs.size(), 2);
}

TEST(Blur2, Misuse)
{
    const Plane8 src = filled(32, 32, 0), tiles = filled(2, 2, 128);
    Plane8 dst, out;
    EXPECT_EQ(thrown([&] { blur2(2, 0, true, src, dst, tiles, false, out, nullptr, nullptr); }),
              "blur2() invalid radius");
    EXPECT_EQ(thrown([&] { blur2(17, 5, true, src, dst, tiles, false, out, nullptr, nullptr); }),
              "blur2() invalid radius");
    EXPECT_EQ(thrown([&] { blur2(3, 0, true, filled(40, 32, 0), dst, tiles, false, out, nullptr, nullptr); }),
              "blur2() size must be aligned to 16");
    EXPECT_EQ(thrown([&] { blur2(3, 0, true, filled(64, 32, 0), dst, tiles, false, out, nullptr, nullptr); }),
              "blur2() tile classes do not match the plane");
    EXPECT_EQ(thrown([&] { blur2(1, 9, true, src, dst, tiles, false, out, nullptr, nullptr); }), "(nothing thrown)");
}

} // namespace test_blur
