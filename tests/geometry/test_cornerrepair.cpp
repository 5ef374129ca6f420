// Corner repair of outlines traced from a raster: cut corners between long edges become sharp again.
#include "slicer/geometry/polyline.h"
#include "tests/geometry/pathfixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace test_cornerrepair {

using namespace pathfixtures;

const float pi = 3.14159265f;

// The slicer's settings for its layer outlines.
const float longLen = 5.0f, shortLen = 6.0f, tolerance = 0.03f;

// True when the polygon holds exactly the expected points, in order from any start, each within 1e-3.
bool samePolygon(const QVector<V2f> &got, const QVector<V2f> &expected)
{
    const int n = expected.size();
    if (got.size() != n)
        return false;
    for (int s = 0; s < n; ++s) {
        bool all = true;
        for (int k = 0; k < n && all; ++k)
            all = (got[(s + k) % n] - expected[k]).length() < 1e-3f;
        if (all)
            return true;
    }
    return false;
}

// A square of side 40 with each corner cut by one segment of length 3, starting at point `start`.
PolyLine cutSquare(int start, bool clockwise)
{
    const float c = 3.0f / std::sqrt(2.0f);
    QVector<V2f> pts{V2f(c, 0),       V2f(40 - c, 0), V2f(40, c),     V2f(40, 40 - c),
                     V2f(40 - c, 40), V2f(c, 40),     V2f(0, 40 - c), V2f(0, c)};
    if (clockwise)
        std::reverse(pts.begin(), pts.end());
    PolyLine p;
    for (int k = 0; k < pts.size(); ++k)
        p.addPointWithWidth(pts[(start + k) % pts.size()], float(k));
    p.closed = true;
    return p;
}

// A square of side 60 whose corner at the origin is rounded off by `cuts` chords of a quarter circle of
// radius 5; the other corners are sharp.
PolyLine roundedCorner(int cuts)
{
    PolyLine p;
    p.addPoint(V2f(5, 0));
    p.addPoint(V2f(60, 0));
    p.addPoint(V2f(60, 60));
    p.addPoint(V2f(0, 60));
    for (int j = 0; j < cuts; ++j) {
        const float a = pi + 0.5f * pi * float(j) / float(cuts);
        p.addPoint(V2f(5 + 5 * std::cos(a), 5 + 5 * std::sin(a)));
    }
    p.closed = true;
    return p;
}

// Two long edges meeting at the origin with a turn of `bend` radians, the corner cut by a segment of length
// 2 that turns by half of it; closed far away by sharp corners.
PolyLine bentEdge(float bend)
{
    const V2f cutEnd(2 * std::cos(bend / 2), 2 * std::sin(bend / 2));
    const V2f far = cutEnd + V2f(std::cos(bend), std::sin(bend)) * 40;
    return makePath({V2f(-40, 0), V2f(0, 0), cutEnd, far, V2f(far.x, -30), V2f(-40, -30)}, true);
}

TEST(CornerRepair, CutSquareBecomesSharp)
{
    const QVector<V2f> square{V2f(0, 0), V2f(40, 0), V2f(40, 40), V2f(0, 40)};
    QVector<V2f> squareCW = square;
    std::reverse(squareCW.begin(), squareCW.end());
    for (bool clockwise : {false, true}) {
        for (int start = 0; start < 8; ++start) {
            PolyLine p = cutSquare(start, clockwise);
            p.repairCorners(longLen, shortLen, tolerance);
            EXPECT_TRUE(samePolygon(p.points, clockwise ? squareCW : square))
                << "start " << start << (clockwise ? " clockwise" : "") << ": " << testing::PrintToString(xy(p));
            EXPECT_EQ(p.w.size(), p.points.size());
        }
    }
}

TEST(CornerRepair, FewerThanFivePointsStay)
{
    PolyLine p = makePath({V2f(0, 0), V2f(40, 0), V2f(41, 1), V2f(41, 40)}, true);
    p.repairCorners(longLen, shortLen, tolerance);
    EXPECT_EQ(p.points.size(), 4);
}

TEST(CornerRepair, AtMostTenShortEdgesInACut)
{
    const QVector<V2f> square{V2f(0, 0), V2f(60, 0), V2f(60, 60), V2f(0, 60)};
    PolyLine ten = roundedCorner(10);
    ten.repairCorners(longLen, shortLen, tolerance);
    EXPECT_TRUE(samePolygon(ten.points, square)) << testing::PrintToString(xy(ten));

    PolyLine eleven = roundedCorner(11);
    const QVector<V2f> before = eleven.points;
    eleven.repairCorners(longLen, shortLen, tolerance);
    EXPECT_EQ(eleven.points, before);
}

TEST(CornerRepair, CutConditions)
{
    struct Case
    {
        const char *what;
        float bend;
        float longLen, shortLen;
        bool repaired;
    };
    const Case cases[] = {
        {"turn of 30 degrees", pi / 6, longLen, shortLen, true},
        {"shallow turn of 10 degrees", pi / 18, longLen, shortLen, false},
        // With long edges from 10 on, a cut segment of 2 is short; with short ones only up to 1.5 it is not.
        {"short cut", pi / 2, 10, 3, true},
        {"cut longer than shortLen", pi / 2, 10, 1.5f, false},
    };
    for (const Case &t : cases) {
        const PolyLine in = bentEdge(t.bend);
        PolyLine p = in;
        p.repairCorners(t.longLen, t.shortLen, tolerance);
        if (!t.repaired) {
            EXPECT_EQ(p.points, in.points) << t.what;
            continue;
        }
        // The cut's start moves to where the two long edges meet; the cut's end goes.
        ASSERT_EQ(p.points.size(), in.points.size() - 1) << t.what;
        EXPECT_NEAR(p.points[1].x, 1 / std::cos(t.bend / 2), 1e-4f) << t.what;
        EXPECT_NEAR(p.points[1].y, 0, 1e-4f) << t.what;
        EXPECT_EQ(p.points[2], in.points[3]) << t.what;
    }
}

TEST(CornerRepair, StraightPairOfShortEdgesStartsTheSecondLongEdge)
{
    const float c = 3.0f / std::sqrt(2.0f);
    // After the cut, two short edges of 3 continue each other: together longer than longLen.
    PolyLine straight = makePath(
        {V2f(0, 0), V2f(40 - c, 0), V2f(40, c), V2f(40, c + 3), V2f(40, c + 6), V2f(40, 40), V2f(0, 40)}, true);
    straight.repairCorners(longLen, shortLen, tolerance);
    EXPECT_EQ(xy(straight), (XY{{0, 0}, {40, 0}, {40, c + 3}, {40, c + 6}, {40, 40}, {0, 40}}));

    // The same with the second of them turning back the other way: an S-shape, which is left alone.
    PolyLine sShape = makePath(
        {V2f(0, 0), V2f(40 - c, 0), V2f(40, c), V2f(40, c + 3), V2f(41, c + 6), V2f(41, 40), V2f(0, 40)}, true);
    const QVector<V2f> before = sShape.points;
    sShape.repairCorners(longLen, shortLen, tolerance);
    EXPECT_EQ(sShape.points, before);
}

TEST(CornerRepair, RepeatedPointHasNoDirection)
{
    PolyLine p = cutSquare(0, false);
    p.points.insert(2, p.points[2]);
    p.w.insert(2, 0);
    p.repairCorners(longLen, shortLen, tolerance);
    for (const V2f &q : p.points)
        EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y));
    // The three corners without the repeated point are still repaired.
    EXPECT_EQ(p.points.size(), 6);
}

} // namespace test_cornerrepair
