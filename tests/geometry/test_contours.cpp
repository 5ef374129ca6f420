// Contour detection: outlines of discs, rings, pixels and touching squares, regions on the plane's border,
// the tile components and their order, and the independence of the result from the thread count.
#include "slicer/geometry/contours.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cstring>
#include <functional>
#include <random>

namespace test_contours {

Plane8 image(int w, int h, const std::function<bool(int, int)> &inside)
{
    Plane8 p;
    p.resize(V2i(w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.data[y * w + x] = inside(x, y) ? 255 : 0;
    return p;
}

// Tile classes as the slicer hands them over: a tile is mixed when its pixels or the pixels around it (outside
// the plane counting as 0) lie on both sides of 128, so every edge of the image lies in a mixed tile.
Plane8 tilesOf(const Plane8 &src)
{
    Plane8 t;
    t.resize(V2i(src.width / 16, src.height / 16));
    for (int ty = 0; ty < t.height; ++ty) {
        for (int tx = 0; tx < t.width; ++tx) {
            bool anyIn = false, anyOut = false;
            for (int y = 16 * ty - 1; y <= 16 * ty + 16; ++y) {
                for (int x = 16 * tx - 1; x <= 16 * tx + 16; ++x) {
                    const bool in =
                        x >= 0 && y >= 0 && x < src.width && y < src.height && src.data[y * src.width + x] >= 128;
                    (in ? anyIn : anyOut) = true;
                }
            }
            t.data[ty * t.width + tx] = anyIn && anyOut ? 128 : (anyIn ? 255 : 0);
        }
    }
    return t;
}

QList<PolyLine> detect(const Plane8 &src, Plane1 *markOut = nullptr)
{
    QList<PolyLine> out;
    Plane1 mark;
    contourDetect3(out, src, tilesOf(src), mark, Loop, 0.1f);
    if (markOut)
        *markOut = mark;
    return out;
}

Box2f bounds(const PolyLine &p)
{
    Box2f b(p.points[0], p.points[0]);
    for (const V2f &v : p.points) {
        b.min = minV2f(b.min, v);
        b.max = maxV2f(b.max, v);
    }
    return b;
}

auto disc(float cx, float cy, float r)
{
    return [=](int x, int y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; };
}

TEST(ContourDetect, DiscGivesOneOutlineWithPositiveArea)
{
    const Plane8 src = image(96, 64, disc(40, 30, 20));
    const Plane8 tiles = tilesOf(src);
    const Plane8 tilesBefore = tiles;
    QList<PolyLine> out;
    out.append(PolyLine()); // replaced, not appended to
    Plane1 mark;
    contourDetect3(out, src, tiles, mark, Perimeter, 0.1f);

    ASSERT_EQ(out.size(), 1);
    const PolyLine &p = out[0];
    EXPECT_EQ(p.segType, Perimeter);
    EXPECT_TRUE(p.closed);
    EXPECT_TRUE(p.w.isEmpty());
    const float area = p.signedArea2() / 2;
    EXPECT_NEAR(area, 3.14159f * 20 * 20, 0.04f * 3.14159f * 20 * 20);
    const Box2f b = bounds(p);
    EXPECT_NEAR(b.min.x, 20, 1.0f);
    EXPECT_NEAR(b.max.x, 60, 1.0f);
    EXPECT_NEAR(b.min.y, 10, 1.0f);
    EXPECT_NEAR(b.max.y, 50, 1.0f);

    EXPECT_EQ(mark.width, 96);
    EXPECT_EQ(mark.height, 64);
    EXPECT_EQ(0, std::memcmp(tiles.data, tilesBefore.data, size_t(tiles.width * tiles.height)));
}

TEST(ContourDetect, RingGivesOuterOutlineAndHole)
{
    const auto outer = disc(48, 48, 30), inner = disc(48, 48, 14);
    const Plane8 src = image(96, 96, [&](int x, int y) { return outer(x, y) && !inner(x, y); });
    const QList<PolyLine> out = detect(src);
    ASSERT_EQ(out.size(), 2);
    int positive = 0, negative = 0;
    for (const PolyLine &p : out) {
        EXPECT_TRUE(p.closed);
        const float area = p.signedArea2() / 2;
        if (area > 0) {
            ++positive;
            EXPECT_NEAR(area, 3.14159f * 30 * 30, 0.04f * 3.14159f * 30 * 30);
        } else {
            ++negative;
            EXPECT_NEAR(-area, 3.14159f * 14 * 14, 0.06f * 3.14159f * 14 * 14);
        }
    }
    EXPECT_EQ(positive, 1);
    EXPECT_EQ(negative, 1);
}

TEST(ContourDetect, NothingForSinglePixelOrUniformPlane)
{
    EXPECT_TRUE(detect(image(64, 64, [](int x, int y) { return x == 20 && y == 30; })).isEmpty());

    // No mixed tile at all: the list is emptied and the mark plane cleared.
    const Plane8 empty = image(64, 64, [](int, int) { return false; });
    QList<PolyLine> out;
    out.append(PolyLine());
    Plane1 mark(64, 64);
    std::memset(mark.data, 0xFF, size_t(mark.size));
    contourDetect3(out, empty, tilesOf(empty), mark, Loop, 0.1f);
    EXPECT_TRUE(out.isEmpty());
    for (int i = 0; i < 64 * 64; ++i)
        ASSERT_EQ(mark.bit(i), 0);
}

TEST(ContourDetect, SquaresTouchingAtACornerStayApart)
{
    const Plane8 src = image(64, 64, [](int x, int y) {
        return (x >= 20 && x < 24 && y >= 20 && y < 24) || (x >= 24 && x < 28 && y >= 24 && y < 28);
    });
    const QList<PolyLine> out = detect(src);
    ASSERT_EQ(out.size(), 2);
    // The first outline traced is closed; the second reaches the shared corner cell, already marked, and ends.
    EXPECT_TRUE(out[0].closed);
    EXPECT_FALSE(out[1].closed);
    const Box2f a = bounds(out[0]), b = bounds(out[1]);
    EXPECT_GE(a.min.x, 19.0f);
    EXPECT_LE(a.max.x, 24.0f);
    EXPECT_GE(b.min.x, 23.0f);
    EXPECT_LE(b.max.x, 28.0f);
}

// Regions that touch the plane's first or last row or column run their outline through cells outside the
// plane; those cells are marked beside the plane, never in memory outside it.
TEST(ContourDetect, RegionsOnThePlaneBorder)
{
    struct Case
    {
        const char *name;
        std::function<bool(int, int)> inside;
        float area; // expected area of the single outline
    };
    const Case cases[] = {
        {"whole plane", [](int, int) { return true; }, 64.0f * 48},
        {"top-left corner", [](int x, int y) { return x < 20 && y < 10; }, 20.0f * 10},
        {"bottom-right corner", [](int x, int y) { return x >= 40 && y >= 30; }, 24.0f * 18},
        {"top row strip", [](int x, int y) { return y < 2 && x > 5 && x < 50; }, 44.0f * 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<PolyLine> out = detect(image(64, 48, c.inside));
        ASSERT_EQ(out.size(), 1);
        EXPECT_TRUE(out[0].closed);
        EXPECT_NEAR(out[0].signedArea2() / 2, c.area, 0.02f * c.area + 4);
    }
}

TEST(ContourDetect, TraceContourGuardsItsInputs)
{
    const Plane8 src = image(32, 32, [](int x, int y) { return x < 8 && y < 8; });
    Plane1 small(16, 16);
    EXPECT_THROW(traceContour(src, small, 7, 3, true, 0.1f), const char *);

    Plane1 mark(32, 32);
    std::memset(mark.data, 0, size_t(mark.size));
    // Edges far outside the plane carry no crossing: empty, nothing written.
    EXPECT_TRUE(traceContour(src, mark, -50, 3, true, 0.1f).points.isEmpty());
    EXPECT_TRUE(traceContour(src, mark, 3, 500, false, 0.1f).points.isEmpty());
    for (int i = 0; i < 32 * 32; ++i)
        ASSERT_EQ(mark.bit(i), 0);

    // A lone trace of a corner region keeps its own border marks and closes.
    const PolyLine p = traceContour(src, mark, 7, 3, true, 0.1f);
    EXPECT_TRUE(p.closed);
    EXPECT_NEAR(p.signedArea2() / 2, 64.0f, 4.0f);
    // Traced again from the same edge: its cells are marked, so nothing is found.
    EXPECT_TRUE(traceContour(src, mark, 7, 3, true, 0.1f).points.isEmpty());

    Plane8 badTiles;
    badTiles.resize(V2i(1, 1));
    QList<PolyLine> out;
    EXPECT_THROW(contourDetect3(out, src, badTiles, mark, Loop, 0.1f), const char *);
}

// 192 small squares, each in its own tile with empty tiles between: more components than labels.
TEST(ContourDetect, MoreThan127Components)
{
    const int cols = 16, rows = 12;
    const Plane8 src = image(32 * cols, 32 * rows, [](int x, int y) {
        const int lx = x % 32, ly = y % 32;
        return lx >= 5 && lx < 11 && ly >= 5 && ly < 11;
    });
    const QList<PolyLine> out = detect(src);
    ASSERT_EQ(out.size(), cols * rows);

    // Component c (in scan order) lands in entry c mod 127; entries are traced in order.
    QVector<int> expected;
    for (int entry = 0; entry < 127; ++entry)
        for (int c = entry; c < cols * rows; c += 127)
            expected.append(c);
    for (int i = 0; i < out.size(); ++i) {
        const Box2f b = bounds(out[i]);
        const int c = int(b.min.y / 32) * cols + int(b.min.x / 32);
        EXPECT_EQ(c, expected[i]) << "outline " << i;
        EXPECT_TRUE(out[i].closed);
        EXPECT_NEAR(out[i].signedArea2() / 2, 36.0f, 3.0f);
    }
}

TEST(ContourDetect, SameResultForOneAndEightThreads)
{
    // Blobs of many sizes, some touching each other and the border.
    std::mt19937 rng(7);
    QVector<QVector<float>> blobs;
    for (int i = 0; i < 60; ++i)
        blobs.append({float(rng() % 320), float(rng() % 256), float(2 + rng() % 30)});
    const Plane8 src = image(320, 256, [&](int x, int y) {
        int n = 0;
        for (const auto &b : blobs)
            n += (x - b[0]) * (x - b[0]) + (y - b[1]) * (y - b[1]) <= b[2] * b[2];
        return n % 2 == 1;
    });

    const int saved = omp_get_max_threads();
    omp_set_num_threads(1);
    Plane1 mark1, mark8;
    const QList<PolyLine> one = detect(src, &mark1);
    omp_set_num_threads(8);
    const QList<PolyLine> eight = detect(src, &mark8);
    omp_set_num_threads(saved);

    ASSERT_GT(one.size(), 10);
    ASSERT_EQ(one.size(), eight.size());
    for (int i = 0; i < one.size(); ++i) {
        ASSERT_EQ(one[i].points, eight[i].points) << "outline " << i;
        EXPECT_EQ(one[i].closed, eight[i].closed);
    }
    EXPECT_EQ(0, std::memcmp(mark1.data, mark8.data, size_t(mark1.size)));
}

// The fill as a plain recursive scan-line fill: the labels and tile order the explicit stack must keep.
void referenceFill(QVector<QVector<int>> &comps, Plane8 &t, int x, int y, int label)
{
    int left = x, right = x;
    while (left > 0 && t.data[y * t.width + left - 1] == 128)
        --left;
    while (right < t.width - 1 && t.data[y * t.width + right + 1] == 128)
        ++right;
    if (comps.size() < label)
        comps.resize(label);
    for (int c = left; c <= right; ++c) {
        t.data[y * t.width + c] = uint8_t(label);
        comps[label - 1].append((y << 16) + c);
    }
    const int lo = left > 0 ? left - 1 : left, hi = right < t.width - 1 ? right + 1 : right;
    for (int row : {y - 1, y + 1}) {
        if (row < 0 || row >= t.height)
            continue;
        for (int c = lo; c <= hi; ++c)
            if (t.data[row * t.width + c] == 128)
                referenceFill(comps, t, c, row, label);
    }
}

TEST(TileComponents, LabelsAndOrderOfTheScanLineFill)
{
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 rng(seed);
        Plane8 t;
        t.resize(V2i(40, 30));
        const uint8_t classes[] = {0, 128, 128, 255};
        for (int i = 0; i < 40 * 30; ++i)
            t.data[i] = classes[rng() % 4];
        Plane8 ref = t;

        const QVector<QVector<int>> comps = tileComponents(t);
        QVector<QVector<int>> expected;
        int label = 1;
        for (int y = 0; y < ref.height; ++y) {
            for (int x = 0; x < ref.width; ++x) {
                uint8_t &v = ref.data[y * ref.width + x];
                if (v == 128) {
                    referenceFill(expected, ref, x, y, label);
                    label = label == 127 ? 1 : label + 1;
                }
                if (v == 255)
                    v = 0;
            }
        }
        ASSERT_EQ(comps, expected) << "seed " << seed;
        ASSERT_EQ(0, std::memcmp(t.data, ref.data, size_t(t.width * t.height))) << "seed " << seed;
    }
}

TEST(TileComponents, LargeComponentNeedsNoDeepRecursion)
{
    // A checkerboard of mixed tiles is one 8-connected component of single-tile spans: a recursive fill
    // would nest about once per tile.
    const int n = 1024;
    Plane8 t;
    t.resize(V2i(n, n));
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            t.data[y * n + x] = (x + y) % 2 ? 0 : 128;
    const QVector<QVector<int>> comps = tileComponents(t);
    ASSERT_EQ(comps.size(), 1);
    EXPECT_EQ(comps[0].size(), n * n / 2);
    EXPECT_EQ(comps[0][0], 0);
    EXPECT_EQ(t.data[(n - 1) * n + n - 1], 1);
}

} // namespace test_contours
