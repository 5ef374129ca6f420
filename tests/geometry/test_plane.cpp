// Raster planes: copies, bitwise operations, morphology, growth, thresholds, tile classes, edge marking,
// transposition and image conversion, each against a plain per-pixel statement of the rule.
#include "common/perf.h"
#include "slicer/geometry/plane.h"
#include "tests/geometry/planetestsupport.h"

#include <QImage>
#include <gtest/gtest.h>
#include <omp.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>

namespace test_plane {

bool px(const Plane1 &p, int x, int y)
{
    return p.bit(y * p.width + x);
}

void setPx(Plane1 &p, int x, int y, bool v)
{
    const int i = y * p.width + x;
    p.data[i >> 3] = uint8_t((p.data[i >> 3] & ~(1u << (i & 7))) | unsigned(v) << (i & 7));
}

uint8_t &at(Plane8 &p, int x, int y)
{
    return p.data[y * p.width + x];
}

Plane1 blank(int w, int h)
{
    Plane1 p(w, h);
    std::memset(p.data, 0, size_t(p.size));
    return p;
}

// Random pixels with the given chance in percent, clear within `margin` pixels of the border (growing by
// n steps needs a margin of n).
Plane1 randomPlane(int w, int h, unsigned seed, int percent = 50, int margin = 0)
{
    std::mt19937 rng(seed);
    Plane1 p = blank(w, h);
    for (int y = margin; y < h - margin; ++y)
        for (int x = margin; x < w - margin; ++x)
            setPx(p, x, y, int(rng() % 100) < percent);
    return p;
}

Plane8 randomPlane8(int w, int h, unsigned seed, std::function<uint8_t(std::mt19937 &)> value)
{
    std::mt19937 rng(seed);
    Plane8 p;
    p.resize(V2i(w, h));
    for (int i = 0; i < w * h; ++i)
        p.data[i] = value(rng);
    return p;
}

::testing::AssertionResult samePixels(const Plane1 &a, const Plane1 &b)
{
    if (a.width != b.width || a.height != b.height)
        return ::testing::AssertionFailure()
               << "size " << a.width << "x" << a.height << " vs " << b.width << "x" << b.height;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (px(a, x, y) != px(b, x, y))
                return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ")";
    return ::testing::AssertionSuccess();
}

// ---- Layout and copies ------------------------------------------------------------------------------------

TEST(Plane, LayoutAlignsDataAndRoundsSizes)
{
    const Plane1 p1(64, 3);
    EXPECT_EQ(p1.size, 32); // 24 bytes rounded up to 16
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p1.data) % 16, 0u);
    // The kernels' 32-byte steps stay inside the storage.
    EXPECT_LE(p1.data + 32, reinterpret_cast<const uint8_t *>(p1.storage.constData()) + p1.storage.size());

    Plane8 p8;
    p8.resize(V2i(5, 7));
    EXPECT_EQ(p8.size, 48);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p8.data) % 16, 0u);
    EXPECT_LE(p8.data + 64, reinterpret_cast<const uint8_t *>(p8.storage.constData()) + p8.storage.size());

    const Plane1 empty;
    EXPECT_EQ(empty.width, 0);
    EXPECT_EQ(empty.size, 0);
}

TEST(Plane, CopiesAreDeepAndKeepTrailingPixels)
{
    // 3 x 3 pixels: the last pixel lives in a second byte.
    Plane1 a = blank(3, 3);
    setPx(a, 2, 2, true);
    Plane1 b;
    b = a;
    EXPECT_TRUE(px(b, 2, 2));
    Plane1 c(a);
    EXPECT_TRUE(px(c, 2, 2));
    setPx(a, 2, 2, false);
    EXPECT_TRUE(px(b, 2, 2));
    EXPECT_NE(b.data, a.data);

    b = b; // self-assignment keeps the pixels
    EXPECT_TRUE(px(b, 2, 2));

    Plane1 moved(std::move(c));
    EXPECT_TRUE(px(moved, 2, 2));
    EXPECT_EQ(c.width, 0);
    EXPECT_EQ(c.data, nullptr);

    Plane8 g = randomPlane8(7, 5, 3, [](std::mt19937 &r) { return uint8_t(r()); });
    Plane8 h(g);
    EXPECT_TRUE(samePixels(g, h));
    g.data[0] ^= 1;
    EXPECT_NE(g.data[0], h.data[0]);
}

// ---- Bitwise operations -----------------------------------------------------------------------------------

TEST(PlaneBitwise, EveryOpPerPixel)
{
    const int w = 96, h = 40;
    const Plane1 b = randomPlane(w, h, 2), c = randomPlane(w, h, 3);
    const Plane1 a0 = randomPlane(w, h, 1);
    struct Case
    {
        int op;
        std::function<bool(bool, bool, bool)> f;
    };
    const Case cases[] = {
        {BitOp::CopyB, [](bool, bool b, bool) { return b; }},
        {BitOp::AndB, [](bool a, bool b, bool) { return a && b; }},
        {BitOp::XorB, [](bool a, bool b, bool) { return a != b; }},
        {BitOp::BAndC, [](bool, bool b, bool c) { return b && c; }},
        {BitOp::CAndNotAB, [](bool a, bool b, bool c) { return c && !(a && b); }},
        {BitOp::OrB, [](bool a, bool b, bool) { return a || b; }},
        {BitOp::OrNotB, [](bool a, bool b, bool) { return a || !b; }},
        {8, [](bool a, bool, bool) { return a; }},
        {0, [](bool a, bool, bool) { return a; }},
    };
    for (const Case &k : cases) {
        Plane1 a = a0;
        Plane1::bitwiseOp(k.op, &a, &b, &c);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(px(a, x, y), k.f(px(a0, x, y), px(b, x, y), px(c, x, y)))
                    << "op " << k.op << " at " << x << ", " << y;
    }
}

TEST(PlaneBitwise, CopyAndAndTakeTheSizeOfB)
{
    const Plane1 b = randomPlane(64, 32, 5), c = randomPlane(64, 32, 6);
    Plane1 a;
    Plane1::bitwiseOp(BitOp::CopyB, &a, &b);
    EXPECT_TRUE(samePixels(a, b));
    Plane1 a4(32, 32);
    Plane1::bitwiseOp(BitOp::BAndC, &a4, &b, &c);
    ASSERT_EQ(a4.width, 64);
    for (int i = 0; i < 64 * 32; ++i)
        ASSERT_EQ(a4.bit(i), b.bit(i) & c.bit(i));
}

TEST(PlaneBitwise, OperandsMayBeTheDestination)
{
    const Plane1 b = randomPlane(64, 32, 7);
    Plane1 a = b;
    Plane1::bitwiseOp(BitOp::CopyB, &a, &a);
    EXPECT_TRUE(samePixels(a, b));
    Plane1 c = randomPlane(64, 32, 8);
    const Plane1 c0 = c;
    Plane1::bitwiseOp(BitOp::BAndC, &c, &b, &c); // c := b AND c
    for (int i = 0; i < 64 * 32; ++i)
        ASSERT_EQ(c.bit(i), b.bit(i) & c0.bit(i));
}

TEST(PlaneBitwise, ErrorsLeaveTheDestinationAndTimersAlone)
{
    perfClear();
    const Plane1 b(64, 32), other(32, 32);
    Plane1 a = randomPlane(32, 64, 9);
    const Plane1 a0 = a;
    struct Case
    {
        int op;
        const Plane1 *b, *c;
        const char *message;
    };
    const Case cases[] = {
        {BitOp::AndB, &b, nullptr, "Plane1::bitwiseOp() incompatible input planes"},
        {BitOp::AndB, nullptr, nullptr, "Plane1::bitwiseOp() incompatible input planes"},
        {BitOp::CopyB, &b, &other, "Plane1::bitwiseOp() incompatible input planes"},
        {BitOp::BAndC, &b, &other, "Plane1::bitwiseOp() incompatible input planes"},
        {BitOp::BAndC, &b, nullptr, "Plane1::bitwiseOp() c operand is needed"},
        {BitOp::CAndNotAB, &a0, nullptr, "Plane1::bitwiseOp() c operand is needed"},
    };
    for (const Case &k : cases) {
        EXPECT_EQ(thrown([&] { Plane1::bitwiseOp(k.op, &a, k.b, k.c); }), k.message) << "op " << k.op;
        EXPECT_TRUE(samePixels(a, a0)) << "op " << k.op;
    }
    EXPECT_EQ(thrown([&] { Plane1::bitwiseOp(BitOp::AndB, nullptr, &b); }),
              "Plane1::bitwiseOp() incompatible input planes");
    // No timer was left running, and the label counts successful calls unless noPerf is set.
    Plane1::bitwiseOp(BitOp::AndB, &a, &a0);
    Plane1::bitwiseOp(BitOp::AndB, &a, &a0, nullptr, true);
    EXPECT_EQ(perfRecords().value("Bitwise").count, 1);
    EXPECT_FALSE(perfReport().startsWith("perfReport() hasn't stopped"));
}

// ---- Morphology -------------------------------------------------------------------------------------------

// One step as a per-pixel statement: the first and last rows are copied; interior pixels combine their
// neighbourhood (pixels beyond the row count as clear). The first and last 32 interior pixels use the
// 4-neighbourhood also for 'A' and 'O'.
Plane1 morphReference(const Plane1 &s, char op)
{
    Plane1 d = s;
    const int w = s.width, h = s.height;
    const bool erode = op == 'a' || op == 'A';
    for (int y = 1; y < h - 1; ++y) {
        for (int x = 0; x < w; ++x) {
            const int i = y * w + x;
            const bool eight = (op == 'A' || op == 'O') && i >= w + 32 && i < (h - 1) * w - 32;
            bool r = erode;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    if (!eight && dx != 0 && dy != 0)
                        continue;
                    const bool v = x + dx >= 0 && x + dx < w && px(s, x + dx, y + dy);
                    r = erode ? r && v : r || v;
                }
            }
            setPx(d, x, y, r);
        }
    }
    return d;
}

TEST(PlaneOffset, StepsMatchTheNeighbourhoodRule)
{
    for (unsigned seed : {1u, 2u, 3u}) {
        for (int w : {32, 64, 96}) {
            for (int h : {1, 2, 3, 4, 9, 33}) {
                for (int percent : {10, 50, 90}) {
                    // Margin columns clear (rows 0 and h-1 may be set, to show they stay and feed row 1).
                    Plane1 s = randomPlane(w, h, seed * 1000 + unsigned(w + h + percent), percent);
                    for (int y = 0; y < h; ++y) {
                        setPx(s, 0, y, false);
                        setPx(s, w - 1, y, false);
                    }
                    for (char op : {'a', 'o', 'A', 'O'}) {
                        Plane1 d;
                        s.offset1(d, op);
                        ASSERT_TRUE(samePixels(d, morphReference(s, op)))
                            << "op " << op << " " << w << "x" << h << " seed " << seed << " fill " << percent;
                    }
                }
            }
        }
    }
}

TEST(PlaneOffset, GrowthTakesThePixelsBeyondTheEdgesAsClear)
{
    // Regions that touch the left and right columns: a row's end pixels must not grow into the rows next to it.
    for (unsigned seed : {4u, 5u}) {
        for (int w : {32, 64, 96}) {
            for (int h : {3, 4, 9, 33}) {
                for (int percent : {10, 50}) {
                    const Plane1 s = randomPlane(w, h, seed * 1000 + unsigned(w + h + percent), percent);
                    for (char op : {'o', 'O'}) {
                        Plane1 d;
                        s.offset1(d, op);
                        ASSERT_TRUE(samePixels(d, morphReference(s, op)))
                            << "op " << op << " " << w << "x" << h << " seed " << seed << " fill " << percent;
                    }
                }
            }
        }
    }
    // One pixel on the left edge grows along its column and to the right only.
    Plane1 s = blank(64, 8);
    setPx(s, 0, 4, true);
    Plane1 d;
    s.offsetN(d, 2, 'O', 'o');
    for (int y = 0; y < 8; ++y)
        EXPECT_FALSE(px(d, 63, y)) << y;
    EXPECT_TRUE(px(d, 0, 2) && px(d, 0, 6) && px(d, 2, 4));
}

TEST(PlaneOffset, GrowthIsAnOctagon)
{
    // A pixel grown by d steps of 'O', 'o', ... fills |dx| <= a, |dy| <= a, |dx| + |dy| <= b, where an 'O' step
    // adds 1 to a and 2 to b and an 'o' step adds 1 to both.
    const int w = 64, h = 64, cx = 30, cy = 31;
    Plane1 s = blank(w, h);
    setPx(s, cx, cy, true);
    int a = 0, b = 0;
    for (int d = 0; d <= 6; ++d) {
        Plane1 g;
        s.offset(g, d);
        int count = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const int dx = std::abs(x - cx), dy = std::abs(y - cy);
                ASSERT_EQ(px(g, x, y), dx <= a && dy <= a && dx + dy <= b) << "d " << d << " at " << x << ", " << y;
                count += px(g, x, y);
            }
        }
        if (d == 2) {
            EXPECT_EQ(count, 21);
        }
        a += 1;
        b += d % 2 == 0 ? 2 : 1;
    }
}

TEST(PlaneOffset, ShrinkRemovesPixelsWithAClearNeighbour)
{
    const Plane1 s = randomPlane(96, 48, 11, 85, 1);
    Plane1 d;
    s.offset(d, -1);
    for (int y = 1; y < 47; ++y) {
        for (int x = 1; x < 95; ++x) {
            bool all = true;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    all = all && px(s, x + dx, y + dy);
            // The first and last interior words use the 4-neighbourhood.
            const int i = y * 96 + x;
            if (i < 96 + 32 || i >= 47 * 96 - 32)
                continue;
            ASSERT_EQ(px(d, x, y), all) << x << ", " << y;
        }
    }
    // Shrinking by two steps is 'A' then 'a'.
    Plane1 two, byHand, tmp;
    s.offset(two, -2);
    s.offset1(tmp, 'A');
    tmp.offset1(byHand, 'a');
    EXPECT_TRUE(samePixels(two, byHand));
}

TEST(PlaneOffset, CountsAndOpSequences)
{
    const Plane1 s = randomPlane(64, 40, 12, 30, 4);
    Plane1 copy;
    s.offset(copy, 0);
    EXPECT_TRUE(samePixels(copy, s));
    s.offsetN(copy, -3, 'O', 'o');
    EXPECT_TRUE(samePixels(copy, s));

    // opEven 0 repeats opOdd; otherwise the ops alternate starting with opOdd.
    Plane1 n, step1, step2, step3;
    s.offset1(step1, 'o');
    step1.offset1(step2, 'o');
    step2.offset1(step3, 'o');
    s.offsetN(n, 3, 'o', 0);
    EXPECT_TRUE(samePixels(n, step3));
    s.offset1(step1, 'a');
    step1.offset1(step2, 'O');
    step2.offset1(step3, 'a');
    s.offsetN(n, 3, 'a', 'O');
    EXPECT_TRUE(samePixels(n, step3));
}

TEST(PlaneOffset, SourceMayBeTheDestination)
{
    const Plane1 s = randomPlane(64, 40, 13, 30, 4);
    Plane1 want;
    s.offset1(want, 'O');
    Plane1 p = s;
    p.offset1(p, 'O');
    EXPECT_TRUE(samePixels(p, want));
    s.offsetN(want, 3, 'O', 'o');
    p = s;
    p.offsetN(p, 3, 'O', 'o');
    EXPECT_TRUE(samePixels(p, want));
}

TEST(PlaneOffset, Errors)
{
    const Plane1 s = blank(64, 8);
    Plane1 d;
    EXPECT_EQ(thrown([&] { s.offset1(d, 'X'); }), "Plane1::offset1() invalid operation");
    EXPECT_EQ(d.width, 64); // resized before the operation check
    EXPECT_EQ(thrown([&] { s.offsetN(d, 2, 'o', 'x'); }), "Plane1::offset1() invalid operation");
    const Plane1 odd = blank(48, 8);
    EXPECT_EQ(thrown([&] { odd.offset1(d, 'o'); }), "Plane1::offset1 width must be aigned to 32");
    EXPECT_EQ(thrown([&] { odd.offset(d, -2); }), "Plane1::offset1 width must be aigned to 32");
}

TEST(PlaneInflate, GrowsByMarginOfTheFillByte)
{
    const Plane1 s = randomPlane(32, 64, 14);
    for (int fill : {0, 255}) {
        Plane1 p = s;
        p.inflate64(fill);
        ASSERT_EQ(p.width, 96);
        ASSERT_EQ(p.height, 128);
        for (int y = 0; y < p.height; ++y) {
            for (int x = 0; x < p.width; ++x) {
                const bool inside = x >= 32 && x < 64 && y >= 32 && y < 96;
                ASSERT_EQ(px(p, x, y), inside ? px(s, x - 32, y - 32) : fill != 0) << x << ", " << y;
            }
        }
    }
    Plane1 bad = blank(48, 32);
    EXPECT_EQ(thrown([&] { bad.inflate64(0); }), "Plane1::inflate64() size must be aligned to 32");
    bad = blank(32, 40);
    EXPECT_EQ(thrown([&] { bad.inflate64(0); }), "Plane1::inflate64() size must be aligned to 32");
    EXPECT_EQ(bad.width, 32);
}

// ---- Conversions ------------------------------------------------------------------------------------------

TEST(PlaneThreshold, BitIsPixelAtLeastThresholdXorInvert)
{
    const Plane8 src = randomPlane8(64, 48, 15, [](std::mt19937 &r) {
        static const uint8_t picks[] = {0, 1, 127, 128, 129, 159, 160, 255};
        return r() % 2 ? uint8_t(r()) : picks[r() % 8];
    });
    for (int threshold : {0, 1, 128, 160, 255}) {
        for (bool invert : {false, true}) {
            Plane1 p;
            p.fromPlane8(src, threshold, invert);
            ASSERT_EQ(p.width, 64);
            ASSERT_EQ(p.height, 48);
            for (int i = 0; i < 64 * 48; ++i)
                ASSERT_EQ(p.bit(i), (src.data[i] >= threshold) != invert) << threshold << " " << invert << " " << i;
        }
    }
}

TEST(PlaneThreshold, SameResultOnOneAndEightThreads)
{
    const Plane8 src = randomPlane8(2048, 1024, 16, [](std::mt19937 &r) { return uint8_t(r()); });
    const int before = omp_get_max_threads();
    Plane1 one, eight;
    omp_set_num_threads(1);
    one.fromPlane8(src, 128, false);
    omp_set_num_threads(8);
    eight.fromPlane8(src, 128, false);
    omp_set_num_threads(before);
    ASSERT_EQ(one.size, eight.size);
    EXPECT_EQ(std::memcmp(one.data, eight.data, size_t(one.size)), 0);
    for (int i = 0; i < 2048 * 1024; i += 997)
        ASSERT_EQ(eight.bit(i), src.data[i] >= 128);
}

TEST(PlaneExpand, SetBitsBecome255)
{
    // Pixel counts that are and are not multiples of 16.
    for (V2i s : {V2i(64, 32), V2i(24, 3), V2i(5, 5)}) {
        const Plane1 bits = randomPlane(s.x, s.y, 17);
        Plane8 p;
        p.fromPlane1(bits);
        ASSERT_EQ(p.width, s.x);
        ASSERT_EQ(p.height, s.y);
        for (int i = 0; i < s.x * s.y; ++i)
            ASSERT_EQ(p.data[i], bits.bit(i) ? 255 : 0) << i;
    }
}

TEST(PlaneImage, ToImageAndBack)
{
    // 13 pixels per row: rows do not start on a byte boundary in the plane.
    for (V2i s : {V2i(64, 16), V2i(13, 5)}) {
        const Plane1 bits = randomPlane(s.x, s.y, 18);
        const QImage img = bits.toImage();
        ASSERT_EQ(img.format(), QImage::Format_Indexed8);
        ASSERT_EQ(img.size(), QSize(s.x, s.y));
        for (int y = 0; y < s.y; ++y)
            for (int x = 0; x < s.x; ++x)
                ASSERT_EQ(img.pixel(x, y), px(bits, x, y) ? 0xffffffffu : 0xff000000u) << x << ", " << y;
        Plane8 back;
        back.fromImage(img);
        Plane8 want;
        want.fromPlane1(bits);
        EXPECT_TRUE(samePixels(back, want));
    }
}

TEST(PlaneImage, FromImageWeighsTheChannels)
{
    QImage img(3, 2, QImage::Format_RGB32);
    const QRgb colours[6] = {qRgb(255, 0, 0),     qRgb(0, 255, 0),  qRgb(0, 0, 255),
                             qRgb(255, 255, 255), qRgb(10, 20, 30), qRgb(0, 0, 0)};
    for (int i = 0; i < 6; ++i)
        img.setPixel(i % 3, i / 3, colours[i]);
    Plane8 p;
    p.fromImage(img);
    const uint8_t want[6] = {(11 * 255) >> 5, (16 * 255) >> 5, (5 * 255) >> 5, 255, (110 + 320 + 150) >> 5, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(p.data[i], want[i]) << i;
    // An indexed image goes through its colour table, an index past it reading as black.
    QImage ind(2, 1, QImage::Format_Indexed8);
    ind.setColorTable({qRgb(100, 200, 50)});
    ind.scanLine(0)[0] = 0;
    ind.scanLine(0)[1] = 7;
    p.fromImage(ind);
    EXPECT_EQ(p.data[0], (1100 + 3200 + 250) >> 5);
    EXPECT_EQ(p.data[1], 0);
}

TEST(PlaneTranspose, PixelXYIsSourceYX)
{
    const Plane8 src = randomPlane8(37, 21, 19, [](std::mt19937 &r) { return uint8_t(r()); });
    Plane8 t;
    t.copyFrom(src, true);
    ASSERT_EQ(t.width, 21);
    ASSERT_EQ(t.height, 37);
    for (int y = 0; y < 37; ++y)
        for (int x = 0; x < 21; ++x)
            ASSERT_EQ(t.data[y * 21 + x], src.data[x * 37 + y]);
    EXPECT_TRUE(samePixels(t.transposed(), src));
    Plane8 self = src;
    self.copyFrom(self, true);
    EXPECT_TRUE(samePixels(self, t));
    self.copyFrom(self, false);
    EXPECT_TRUE(samePixels(self, t));
    Plane8 plain;
    plain.copyFrom(src, false);
    EXPECT_TRUE(samePixels(plain, src));
}

// ---- Tile classes -----------------------------------------------------------------------------------------

TEST(PlaneTiles, ClassesPerTile)
{
    // 1, 6 and 10 tiles per row: all leftovers, no leftovers past one group, one group and two leftovers.
    for (int tw : {1, 6, 8, 10, 17}) {
        std::mt19937 rng{unsigned(tw)};
        const int w = 16 * tw, h = 48;
        Plane1 p = blank(w, h);
        std::vector<int> kinds;
        for (int ty = 0; ty < 3; ++ty) {
            for (int tx = 0; tx < tw; ++tx) {
                const int kind = int(rng() % 4); // empty, full, one pixel set, one pixel clear
                for (int y = 0; y < 16; ++y)
                    for (int x = 0; x < 16; ++x)
                        setPx(p, 16 * tx + x, 16 * ty + y, kind == 1 || kind == 3);
                const int ox = 16 * tx + int(rng() % 16), oy = 16 * ty + int(rng() % 16);
                if (kind >= 2)
                    setPx(p, ox, oy, kind == 2);
                kinds.push_back(kind);
            }
        }
        Plane8 out;
        p.tileClasses(out);
        ASSERT_EQ(out.width, tw);
        ASSERT_EQ(out.height, 3);
        for (int i = 0; i < 3 * tw; ++i)
            ASSERT_EQ(out.data[i], kinds[size_t(i)] == 0   ? 0
                                   : kinds[size_t(i)] == 1 ? 255
                                                           : 128)
                << "tiles " << tw << " tile " << i;
    }
}

TEST(PlaneTiles, SinglePixelMarksItsTileMixed)
{
    Plane1 p = blank(256, 64);
    setPx(p, 200, 40, true);
    Plane8 out;
    p.tileClasses(out);
    for (int ty = 0; ty < 4; ++ty)
        for (int tx = 0; tx < 16; ++tx)
            EXPECT_EQ(at(out, tx, ty), tx == 12 && ty == 2 ? 128 : 0);
}

// ---- Edge marking -----------------------------------------------------------------------------------------

// A pixel equal to value is marked when its left or right neighbour differs (left border: 0; right border:
// no neighbour), then on that result when its upper or lower neighbour differs (top border: 0).
Plane8 edgeReference(const Plane8 &src, int value, bool rows, bool cols)
{
    Plane8 p = src;
    const int w = p.width, h = p.height;
    auto pass = [&](bool alongRows) {
        const Plane8 s = p;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                if (s.data[y * w + x] != value)
                    continue;
                const int before =
                    alongRows ? (x > 0 ? s.data[y * w + x - 1] : 0) : (y > 0 ? s.data[(y - 1) * w + x] : 0);
                const bool hasAfter = alongRows ? x + 1 < w : y + 1 < h;
                const int after = hasAfter ? (alongRows ? s.data[y * w + x + 1] : s.data[(y + 1) * w + x]) : value;
                if (before != value || after != value)
                    p.data[y * w + x] = 128;
            }
        }
    };
    if (rows)
        pass(true);
    if (cols)
        pass(false);
    return p;
}

TEST(PlaneEdgeReduce, MarksChangesAlongRowsThenColumns)
{
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        const Plane8 src = randomPlane8(24, 17, seed, [](std::mt19937 &r) {
            static const uint8_t picks[] = {0, 0, 255, 255, 255, 128, 7};
            return picks[r() % 7];
        });
        for (int value : {255, 0, 128, 7}) {
            for (int mode = 1; mode < 4; ++mode) {
                Plane8 p = src;
                p.edgeReduce(value, mode & 1, mode & 2);
                ASSERT_TRUE(samePixels(p, edgeReference(src, value, mode & 1, mode & 2)))
                    << "seed " << seed << " value " << value << " mode " << mode;
            }
        }
    }
}

TEST(PlaneEdgeReduce, BordersAndRowStarts)
{
    // A block at the left border gets its left column marked; one at the right border keeps its right column.
    Plane8 p;
    p.resize(V2i(16, 8));
    std::memset(p.data, 0, 128);
    for (int y = 2; y < 5; ++y)
        for (int x : {0, 1, 2, 13, 14, 15})
            at(p, x, y) = 255;
    p.edgeReduce(255, true, true);
    for (int y = 2; y < 5; ++y) {
        EXPECT_EQ(at(p, 0, y), 128);
        EXPECT_EQ(at(p, 2, y), 128);
        EXPECT_EQ(at(p, 13, y), 128);
        EXPECT_EQ(at(p, 15, y), y == 3 ? 255 : 128) << y; // rows 2 and 4 are marked by the column pass
    }
    EXPECT_EQ(at(p, 1, 3), 255);
    EXPECT_EQ(at(p, 14, 3), 255);

    // With value 0 a row that starts with another value has nothing left of it to mark: the row before keeps
    // its last pixel, and nothing before the plane is written.
    Plane8 q;
    q.resize(V2i(16, 4));
    std::memset(q.data, 0, 64);
    at(q, 0, 0) = 255;
    at(q, 0, 2) = 255;
    at(q, 15, 1) = 77;
    const uint8_t before = q.data[-1];
    q.edgeReduce(0, true, true);
    EXPECT_EQ(at(q, 15, 1), 77);
    EXPECT_EQ(at(q, 1, 0), 128);
    EXPECT_EQ(at(q, 14, 1), 128);
    EXPECT_EQ(q.data[-1], before);
    EXPECT_EQ(at(q, 0, 1), 128); // below a 255 and above one
    EXPECT_EQ(at(q, 0, 3), 128);
}

} // namespace test_plane
