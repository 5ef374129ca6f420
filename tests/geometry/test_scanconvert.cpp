// Scan conversion: the worked squares, the fill rules, open outlines, and random ring layers against a
// per-sample statement of the crossing and fill rules, on one and on eight threads.
#include "slicer/geometry/plane.h"
#include "tests/geometry/planetestsupport.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <QVector>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace test_scanconvert {

// The outline (x0, y0) -> (x0, y1) -> (x1, y1) -> (x1, y0) -> back: down on its left side. reversed runs the
// other way round.
QVector<Seg2f> square(float x0, float y0, float x1, float y1, bool reversed = false)
{
    const V2f p[4] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
    QVector<Seg2f> s;
    for (int i = 0; i < 4; ++i)
        s.append(reversed ? Seg2f(p[(i + 1) % 4], p[i]) : Seg2f(p[i], p[(i + 1) % 4]));
    return s;
}

Plane8 filled(int w, int h, uint8_t v)
{
    Plane8 p;
    p.resize(V2i(w, h));
    std::memset(p.data, v, size_t(w) * h);
    return p;
}

// A plane whose pixel (x, y) is f(x, y).
Plane8 image(int w, int h, const std::function<int(int, int)> &f)
{
    Plane8 p = filled(w, h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.data[y * w + x] = uint8_t(f(x, y));
    return p;
}

struct ThreadCount
{
    const int saved = omp_get_max_threads();
    explicit ThreadCount(int n) { omp_set_num_threads(n); }
    ~ThreadCount() { omp_set_num_threads(saved); }
};

const Box2f kPixels(0, 0, 32, 32); // maps layer units onto the pixels of a 32 x 32 plane

bool inRect(int x, int y, int x0, int y0, int x1, int y1)
{
    return x >= x0 && x <= x1 && y >= y0 && y <= y1;
}

// The square (4, 4) - (12, 12) at 4x4 samples: subsample rows 17..48 inside, so pixel row 4 holds three
// inside rows and row 12 one.
int coveredSquare(int x, int y)
{
    if (x < 4 || x > 11 || y < 4 || y > 12)
        return 0;
    return y == 4 ? 192 : y == 12 ? 64 : 255;
}

// ---- The worked squares -------------------------------------------------------------------------------------

TEST(ScanConvert, FromSegsCountsCrossings)
{
    Plane8 p = filled(32, 32, 9);
    p.fromSegs(square(4, 4, 12, 12), kPixels);
    EXPECT_TRUE(samePixels(p, image(32, 32, [](int x, int y) { return inRect(x, y, 4, 5, 11, 12) ? 255 : 0; })));
    p.fromSegs(square(4, 4, 12, 12, true), kPixels);
    EXPECT_TRUE(samePixels(p, image(32, 32, [](int x, int y) { return inRect(x, y, 4, 5, 11, 12) ? 1 : 0; })));
    // A horizontal segment adds nothing.
    QVector<Seg2f> segs = square(4, 4, 12, 12);
    segs.append(Seg2f(0, 20, 30, 20));
    p.fromSegs(segs, kPixels);
    EXPECT_TRUE(samePixels(p, image(32, 32, [](int x, int y) { return inRect(x, y, 4, 5, 11, 12) ? 255 : 0; })));
}

TEST(ScanConvert, FromSegs3Rules)
{
    const struct
    {
        bool nonzero, reversed, filled;
    } cases[] = {{false, false, true}, {false, true, false}, {true, false, true}, {true, true, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.nonzero ? "nonzero" : "positive") + (c.reversed ? ", reversed" : ""));
        Plane8 p = filled(32, 32, 9);
        Plane1 scratch;
        EXPECT_FALSE(p.fromSegs3(square(4, 4, 12, 12, c.reversed), kPixels, scratch, c.nonzero, false));
        EXPECT_TRUE(samePixels(p, image(32, 32, [&](int x, int y) { return c.filled ? coveredSquare(x, y) : 0; })));
    }
}

TEST(ScanConvert, FromSegs2FullGroupsReach255)
{
    // Columns 4..7 share their group of four with the crossing at column 4, so they top out at 15 samples;
    // the group 8..11 has no crossing and is wholly inside.
    for (bool reversed : {false, true}) {
        Plane8 p = filled(32, 32, 9);
        Plane1 scratch;
        EXPECT_FALSE(p.fromSegs2(square(4, 4, 12, 12, reversed), kPixels, scratch, false));
        EXPECT_TRUE(samePixels(p, image(32, 32, [](int x, int y) {
                                   const int v = coveredSquare(x, y);
                                   return v == 255 && x < 8 ? 240 : v;
                               })));
    }
}

TEST(ScanConvert, OverlapsByRule)
{
    QVector<Seg2f> segs = square(4, 4, 12, 12);
    segs += square(8, 8, 16, 16);
    Plane1 scratch;
    Plane8 even = filled(32, 32, 9), nonzero = filled(32, 32, 9), positive = filled(32, 32, 9);
    even.fromSegs2(segs, kPixels, scratch, false);
    nonzero.fromSegs3(segs, kPixels, scratch, true, false);
    positive.fromSegs3(segs, kPixels, scratch, false, false);
    for (int y = 9; y <= 11; ++y)
        for (int x = 8; x <= 11; ++x) {
            EXPECT_EQ(even.data[y * 32 + x], 0) << x << ", " << y;
            EXPECT_EQ(nonzero.data[y * 32 + x], 255) << x << ", " << y;
            EXPECT_EQ(positive.data[y * 32 + x], 255) << x << ", " << y;
        }
    EXPECT_EQ(even.data[6 * 32 + 9], 255);
    EXPECT_EQ(even.data[14 * 32 + 13], 255);
}

TEST(ScanConvert, SameSubsampleCrossingsMoveLeft)
{
    // The same square twice: the second left edge lands one sample left (pixel 3 gets one inside sample per
    // row), the second right edge one sample left of the first; the rows still close.
    QVector<Seg2f> segs = square(4, 4, 12, 12);
    segs += square(4, 4, 12, 12);
    Plane8 p = filled(32, 32, 9);
    Plane1 scratch;
    EXPECT_FALSE(p.fromSegs3(segs, kPixels, scratch, false, false));
    for (int y = 5; y <= 11; ++y) {
        EXPECT_EQ(p.data[y * 32 + 3], 64) << y;
        EXPECT_EQ(p.data[y * 32 + 4], 255) << y;
        EXPECT_EQ(p.data[y * 32 + 11], 255) << y;
        EXPECT_EQ(p.data[y * 32 + 12], 0) << y;
    }
    // At the left border the second crossing has nowhere to go: it is dropped and the rows stay open.
    segs = square(0, 4, 8, 12);
    segs += square(0, 4, 8, 12);
    EXPECT_TRUE(p.fromSegs3(segs, kPixels, scratch, false, false));
}

TEST(ScanConvert, BoxMapsOntoThePlane)
{
    // Half a pixel per unit, from (-10, 20): the square lands on pixels (4, 4) - (12, 12).
    const Box2f box(-10, 20, 54, 84);
    Plane8 p = filled(32, 32, 9);
    Plane1 scratch;
    EXPECT_FALSE(p.fromSegs3(square(-2, 28, 14, 44), box, scratch, false, false));
    EXPECT_TRUE(samePixels(p, image(32, 32, coveredSquare)));
}

TEST(ScanConvert, OpenOutlinesAreReported)
{
    QVector<Seg2f> open = square(4, 4, 12, 12);
    open.remove(2); // the right edge
    Plane1 scratch;
    for (int rule = 0; rule < 3; ++rule) {
        SCOPED_TRACE(rule);
        auto scan = [&](Plane8 &p, const QVector<Seg2f> &segs, bool stop) {
            return rule == 0 ? p.fromSegs2(segs, kPixels, scratch, stop)
                             : p.fromSegs3(segs, kPixels, scratch, rule == 1, stop);
        };
        Plane8 p = filled(32, 32, 77);
        EXPECT_FALSE(scan(p, square(4, 4, 12, 12), true));
        EXPECT_TRUE(scan(p, open, false));
        for (int i = 0; i < 32 * 32; ++i)
            ASSERT_NE(p.data[i], 77);

        // On one thread the first open row (pixel row 4) ends the work: the rows after it keep their bytes.
        ThreadCount one(1);
        p = filled(32, 32, 77);
        EXPECT_TRUE(scan(p, open, true));
        for (int y = 0; y < 32; ++y)
            EXPECT_EQ(p.data[y * 32 + 20] == 77, y > 4) << y;
    }
}

TEST(ScanConvert, Misuse)
{
    Plane8 p = filled(32, 32, 9);
    Plane1 scratch;
    const float nan = std::nanf("");
    EXPECT_EQ(thrown([&] { p.fromSegs({Seg2f(4, 4, 32, 8)}, kPixels); }),
              "Plane8::fromSegs() segment outside the plane");
    EXPECT_EQ(thrown([&] { p.fromSegs2({Seg2f(4, -0.6f, 8, 8)}, kPixels, scratch, false); }),
              "Plane8::fromSegs2() segment outside the plane");
    EXPECT_EQ(thrown([&] { p.fromSegs3({Seg2f(4, 4, nan, 8)}, kPixels, scratch, true, false); }),
              "Plane8::fromSegs3() segment outside the plane");
    EXPECT_TRUE(samePixels(p, filled(32, 32, 9))); // nothing written
    // The last sample row and column are inside.
    EXPECT_EQ(thrown([&] { p.fromSegs3({Seg2f(0, 0, 31.8f, 31.8f)}, kPixels, scratch, true, false); }),
              "(nothing thrown)");
    Plane8 narrow = filled(24, 32, 0);
    EXPECT_EQ(thrown([&] { narrow.fromSegs(square(4, 4, 12, 12), Box2f(0, 0, 24, 32)); }),
              "Plane8::fromSegs() invalid plane size");
}

// ---- Random layers against the rules stated per sample ------------------------------------------------------

// Rings (an outline with a hole of the other orientation), some overlapping, of either orientation.
QVector<Seg2f> ringLayer(unsigned seed, float w, float h)
{
    std::mt19937 rng(seed);
    auto uni = [&](float a, float b) { return a + (b - a) * float(rng() % 10000) / 10000.0f; };
    QVector<Seg2f> segs;
    for (int n = 0; n < 12; ++n) {
        const float cx = uni(12, w - 12), cy = uni(12, h - 12), ro = uni(3, 11), ri = ro * uni(0.3f, 0.8f);
        const int sides = 3 + int(rng() % 40);
        const bool flip = rng() % 3 == 0;
        for (float rad : {ro, ri}) {
            const bool reversed = (rad == ri) != flip;
            for (int i = 0; i < sides; ++i) {
                const float a0 = 6.2831853f * float(i) / float(sides), a1 = 6.2831853f * float(i + 1) / float(sides);
                const V2f p0(cx + rad * std::cos(a0), cy + rad * std::sin(a0));
                const V2f p1(cx + rad * std::cos(a1), cy + rad * std::sin(a1));
                segs.append(reversed ? Seg2f(p1, p0) : Seg2f(p0, p1));
            }
        }
    }
    return segs;
}

// Crossings as (grid row, column, up), by the rule: rows after the upper end down to the lower end, the
// column stepped from the first end and rounded, within the segment's columns.
struct Crossing
{
    int row, col;
    bool up;
};

std::vector<Crossing> crossings(const QVector<Seg2f> &segs, const Box2f &box, int gw, int gh)
{
    std::vector<Crossing> out;
    for (const Seg2f &s : segs) {
        auto grid = [&](V2f p) {
            return V2i(int(std::floor((p.x - box.min.x) * float(gw) / (box.max.x - box.min.x) + 0.5f)),
                       int(std::floor((p.y - box.min.y) * float(gh) / (box.max.y - box.min.y) + 0.5f)));
        };
        const V2i a = grid(s.a), b = grid(s.b);
        if (a.y == b.y)
            continue;
        const float step = float(b.x - a.x) / float(std::abs(b.y - a.y));
        float x = float(a.x);
        const int dir = b.y > a.y ? 1 : -1;
        for (int r = a.y;; r += dir) {
            const int row = dir > 0 ? r + 1 : r;
            if (dir > 0)
                x += step;
            out.push_back(
                {row, std::clamp(int(std::floor(x + 0.5f)), std::min(a.x, b.x), std::max(a.x, b.x)), dir < 0});
            if (dir < 0)
                x += step;
            if (row == (dir > 0 ? b.y : b.y + 1))
                break;
        }
    }
    return out;
}

Plane8 referenceWinding(const QVector<Seg2f> &segs, const Box2f &box, int w, int h)
{
    std::vector<std::vector<int>> delta(size_t(h), std::vector<int>(size_t(w) + 1, 0));
    for (const Crossing &c : crossings(segs, box, w, h))
        delta[size_t(c.row)][size_t(c.col)] += c.up ? 1 : -1;
    return image(w, h, [&](int x, int y) {
        int sum = 0;
        for (int i = 0; i <= x; ++i)
            sum += delta[size_t(y)][size_t(i)];
        return sum & 255;
    });
}

// Winding per sample (down +1, up -1 at and right of the crossing; a second crossing of one direction in a
// sample moves left), inside by the rule.
Plane8 referenceWinding4(const QVector<Seg2f> &segs, const Box2f &box, int w, int h, bool nonzero)
{
    std::set<std::tuple<int, int, bool>> taken;
    std::vector<std::vector<int>> delta(size_t(4 * h), std::vector<int>(size_t(4 * w), 0));
    for (Crossing c : crossings(segs, box, 4 * w, 4 * h)) {
        while (c.col >= 0 && taken.count({c.row, c.col, c.up}))
            --c.col;
        if (c.col < 0)
            continue;
        taken.insert({c.row, c.col, c.up});
        delta[size_t(c.row)][size_t(c.col)] += c.up ? -1 : 1;
    }
    std::vector<int> count(size_t(w * h), 0);
    for (int y = 0; y < 4 * h; ++y) {
        int wind = 0;
        for (int x = 0; x < 4 * w; ++x) {
            wind += delta[size_t(y)][size_t(x)];
            count[size_t((y / 4) * w + x / 4)] += nonzero ? wind != 0 : wind >= 1;
        }
    }
    return image(w, h, [&](int x, int y) { return std::min(255, 16 * count[size_t(y * w + x)]); });
}

// Parity per sample; a pixel with an odd number of crossings in any sample is crossed, and a group of four
// pixels none of which is crossed takes 64 per inside sample row (255 for four), anything else 16 per
// inside sample up to 240.
Plane8 referenceEvenOdd(const QVector<Seg2f> &segs, const Box2f &box, int w, int h)
{
    std::vector<std::vector<int>> toggles(size_t(4 * h), std::vector<int>(size_t(4 * w), 0));
    for (const Crossing &c : crossings(segs, box, 4 * w, 4 * h))
        toggles[size_t(c.row)][size_t(c.col)] ^= 1;
    std::vector<int> count(size_t(w * h), 0), crossed(size_t(w * h), 0), rowsIn(size_t(w * h), 0);
    for (int y = 0; y < 4 * h; ++y) {
        int parity = 0;
        for (int x = 0; x < 4 * w; ++x) {
            const size_t p = size_t((y / 4) * w + x / 4);
            if (x % 16 == 0)
                rowsIn[p] += parity; // entering the group of four pixels
            parity ^= toggles[size_t(y)][size_t(x)];
            crossed[p] |= toggles[size_t(y)][size_t(x)];
            count[size_t((y / 4) * w + x / 4)] += parity;
        }
    }
    return image(w, h, [&](int x, int y) {
        const int g = y * w + (x & ~3);
        if (!(crossed[size_t(g)] | crossed[size_t(g + 1)] | crossed[size_t(g + 2)] | crossed[size_t(g + 3)]))
            return rowsIn[size_t(g)] == 4 ? 255 : 64 * rowsIn[size_t(g)];
        return 16 * std::min(count[size_t(y * w + x)], 15);
    });
}

TEST(ScanConvert, RandomLayersFollowTheRulesOnAnyThreadCount)
{
    // Planes of several bands of rows, as the winding converters record crossings a band at a time; the
    // outlines cross the bands' borders.
    const struct
    {
        int w, h;
    } sizes[] = {{128, 96}, {64, 232}};
    for (const auto &size : sizes)
        for (unsigned seed = 1; seed <= 4; ++seed) {
            const int w = size.w, h = size.h;
            const Box2f box(0, 0, 64, 48);
            const QVector<Seg2f> segs = ringLayer(seed, 64, 48);
            const Plane8 winding = referenceWinding(segs, box, w, h);
            const Plane8 nonzero = referenceWinding4(segs, box, w, h, true);
            const Plane8 positive = referenceWinding4(segs, box, w, h, false);
            const Plane8 evenOdd = referenceEvenOdd(segs, box, w, h);
            for (int threads : {1, 8}) {
                SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + ", seed " + std::to_string(seed) + ", " +
                             std::to_string(threads) + " threads");
                ThreadCount tc(threads);
                Plane8 p = filled(w, h, 9);
                Plane1 scratch;
                p.fromSegs(segs, box);
                EXPECT_TRUE(samePixels(p, winding));
                EXPECT_FALSE(p.fromSegs3(segs, box, scratch, true, true));
                EXPECT_TRUE(samePixels(p, nonzero));
                EXPECT_FALSE(p.fromSegs3(segs, box, scratch, false, true));
                EXPECT_TRUE(samePixels(p, positive));
                EXPECT_FALSE(p.fromSegs2(segs, box, scratch, true));
                EXPECT_TRUE(samePixels(p, evenOdd));
            }
        }
}

} // namespace test_scanconvert
