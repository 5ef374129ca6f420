// The path record: appending with collinear-point removal, measures, winding numbers and the editing copies.
#include "slicer/geometry/polyline.h"
#include "tests/geometry/pathfixtures.h"

#include <gtest/gtest.h>

namespace test_polyline {

using namespace pathfixtures;

// Checks a path record by building small paths, running one operation and comparing the resulting
// points, widths and fields with values worked out by hand. Points and widths sit in parallel
// arrays, so many cases give each point a recognisable width and check that both arrays were
// edited alike. Append cases depend on call order, because a removal leaves the dropped flag set
// for the next append. The four shared points are the unit square's corners in counter-clockwise
// order, which fixes the signs expected of area and winding.
const V2f a(0, 0), b(1, 0), c(1, 1), d(0, 1);

// Feeds points at x = 0, 1, 2 and so on through the tolerance-testing append, so removal happens
// while the path grows and not in a later pass.
PolyLine straightRun(int count, float tolerance)
{
    PolyLine p;
    for (int i = 0; i < count; ++i)
        p.addPoint(V2f(float(i), 0), tolerance);
    return p;
}

// With tolerance 0.1, adding x = 2 removes 1 and sets the flag; adding 3 skips the test and clears
// it; adding 4 removes 3. Six points therefore end as 0, 2, 4, 5, where the 5 fell on a skipped
// turn.
TEST(PolyLineAppend, CollinearPointsAddedOneByOneKeepEverySecond)
{
    struct Case
    {
        int count;
        float tolerance;
        XY expected;
    };
    const Case cases[] = {
        {6, 0.1f, {{0, 0}, {2, 0}, {4, 0}, {5, 0}}},
        {10, 0.1f, {{0, 0}, {2, 0}, {4, 0}, {6, 0}, {8, 0}, {9, 0}}},
        // |c| < 0 never holds.
        {4, 0.0f, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
    };
    for (const Case &t : cases)
        EXPECT_EQ(xy(straightRun(t.count, t.tolerance)), t.expected) << t.count << " points, tolerance " << t.tolerance;
}

TEST(PolyLineAppend, ToleranceIsTwiceTheTriangleArea)
{
    PolyLine p;
    p.addPoint(V2f(0, 0), 1.0f);
    p.addPoint(V2f(1, 0), 1.0f);
    p.addPoint(V2f(2, 0.9f), 1.0f); // twice the area 0.9: below the tolerance
    EXPECT_EQ(xy(p), (XY{{0, 0}, {2, 0.9f}}));
    EXPECT_TRUE(p.dropped);
    // Tested against (0, 0) and (2, 0.9), this point would give |2 * 0.9 - 0.9 * 3| = 0.9 and
    // remove the middle one, so a count of three proves that the flag suppressed the test.
    p.addPoint(V2f(3, 0.9f), 1.0f); // the test after a removal is skipped
    EXPECT_EQ(p.points.size(), 3);
    EXPECT_FALSE(p.dropped);
    // The flag is clear again, so the test runs: (2, 0.9), (3, 0.9), (3, 5) give 1 * 4.1 = 4.1,
    // well above 1.
    p.addPoint(V2f(3, 5), 1.0f); // a real bend stays
    EXPECT_EQ(p.points.size(), 4);
}

TEST(PolyLineAppend, DroppedPointTakesItsWidth)
{
    PolyLine p;
    p.addPointWithWidth(V2f(0, 0), 1);
    p.addPointWithWidth(V2f(1, 0), 2);
    p.addPointWithWidth(V2f(2, 0), 3);
    // The three appends with widths remove nothing themselves; this separate call does. The middle
    // point goes with its width 2, and the end point must keep its own 3.
    p.dropCollinear(0.1f);
    EXPECT_EQ(xy(p), (XY{{0, 0}, {2, 0}}));
    EXPECT_EQ(widths(p), (std::vector<float>{1, 3}));
}

TEST(PolyLineAppend, AppendCopiesWidthsOnlyWhenTheSourceHasThem)
{
    PolyLine src;
    src.addPointWithWidth(V2f(5, 5), 2);
    src.addPointWithWidth(V2f(6, 5), 3);
    src.addPointWithWidth(V2f(7, 5), 4);

    PolyLine p;
    p.addPointWithWidth(V2f(0, 0), 1);
    // The second argument is the index of the first source point to copy, so (5, 5) and its width
    // 2 are left out.
    p.appendFrom(src, 1);
    EXPECT_EQ(xy(p), (XY{{0, 0}, {6, 5}, {7, 5}}));
    EXPECT_EQ(widths(p), (std::vector<float>{1, 3, 4}));

    PolyLine q;
    q.addSegment(Seg2f(1, 2, 3, 4));
    q.appendPoints(makePath({V2f(5, 6)}));
    EXPECT_EQ(xy(q), (XY{{1, 2}, {3, 4}, {5, 6}}));
    // An empty width array marks a path without widths, and appending plain points must not start
    // filling it.
    EXPECT_TRUE(q.w.isEmpty());
}

TEST(PolyLineMeasure, SignedAreaAndOrientation)
{
    // The value is twice the enclosed area, so the unit square gives 2, positive for
    // counter-clockwise order.
    EXPECT_EQ(makePath({a, b, c, d}).signedArea2(), 2.0f);
    EXPECT_EQ(makePath({d, c, b, a}).signedArea2(), -2.0f);
    EXPECT_TRUE(makePath({a, b, c, d}).isCCW());
    EXPECT_FALSE(makePath({d, c, b, a}).isCCW());
    EXPECT_EQ(makePath({a, b}).signedArea2(), 0.0f);
    // Zero area counts as counter-clockwise, so a caller can't use isCCW() to tell an empty path
    // from a real loop.
    EXPECT_TRUE(PolyLine().isCCW());
}

TEST(PolyLineMeasure, Lengths)
{
    EXPECT_EQ(makePath({V2f(0, 0), V2f(3, 0), V2f(3, 4)}).length(), 7.0f);
    // Closing adds the edge from (3, 4) back to the origin: 3 + 4 + 5 = 12.
    EXPECT_EQ(makePath({V2f(0, 0), V2f(3, 0), V2f(3, 4)}, true).length(), 12.0f);
    EXPECT_EQ(makePath({V2f(3, 4)}, true).length(), 0.0f);

    const QList<PolyLine> list{makePath({a, b}), makePath({a, V2f(0, 2)}), makePath({a, V2f(3, 0)})};
    // The bounds are inclusive indices and are clamped to the list, so -5 to 1000 sums 1 + 2 + 3.
    // A start above the end gives 0.
    EXPECT_EQ(totalLength(list, -5, 1000), 6.0f);
    EXPECT_EQ(totalLength(list, 1, 1), 2.0f);
    EXPECT_EQ(totalLength(list, 2, 1), 0.0f);
    EXPECT_EQ(totalLength(QList<PolyLine>(), 0, 5), 0.0f);

    EXPECT_EQ(manhattanLength({V2f(0, 0), V2f(3, -4), V2f(2, -4)}), 8.0f);
    EXPECT_EQ(manhattanLength({V2f(7, 7)}), 0.0f);

    // With no vertices the result stays at the large start value 1e30, not 0, so an empty path
    // never looks like the nearest one.
    EXPECT_EQ(PolyLine().minVertexDistance(V2f(1, 1)), 1e30f);
    EXPECT_EQ(makePath({V2f(10, 0), V2f(3, 4)}).minVertexDistance(V2f(0, 0)), 5.0f);
}

TEST(PolyLineMeasure, WindingNumber)
{
    const QVector<V2f> ccw{a, b, c, d}, cw{d, c, b, a};
    struct Case
    {
        QVector<V2f> polygon;
        V2f q;
        int expected;
    };
    // The sign is opposite to that of signedArea2(): a counter-clockwise square winds -1 round its
    // centre. Two points enclose nothing, so even a query on their edge gives 0.
    const Case cases[] = {
        {ccw, V2f(0.5f, 0.5f), -1}, {cw, V2f(0.5f, 0.5f), 1}, {ccw, V2f(2, 0.5f), 0},
        {ccw, V2f(-1, 0.5f), 0},    {ccw, V2f(0.5f, 2), 0},   {{a, b}, V2f(0.5f, 0), 0},
    };
    for (const Case &t : cases)
        EXPECT_EQ(windingNumber(t.polygon, t.q), t.expected) << t.q.x << "," << t.q.y;

    // The member takes the points as a polygon whether the path is closed or not.
    EXPECT_EQ(makePath({a, b, c, d}, false).windingNumber(V2f(0.5f, 0.5f)), -1);
}

TEST(PolyLineList, LastPointAndReversedOrder)
{
    EXPECT_EQ(xy({lastPointOfList({})}), (XY{{0, 0}}));
    // Only the last path is looked at. When it is empty the result is the origin, with no search
    // back to the point d of the path before it.
    EXPECT_EQ(xy({lastPointOfList({makePath({c, d}), PolyLine()})}), (XY{{0, 0}}));
    EXPECT_EQ(xy({lastPointOfList({makePath({a}), makePath({c, d})})}), (XY{{0, 1}}));

    // Only the order of the paths is turned; the points inside each keep theirs, as the two-point
    // path shows by still running from a to b.
    const QList<PolyLine> r = reversedOrder({makePath({a, b}), makePath({c}), makePath({d})});
    ASSERT_EQ(r.size(), 3);
    EXPECT_EQ(xy(r[0]), (XY{{0, 1}}));
    EXPECT_EQ(xy(r[1]), (XY{{1, 1}}));
    EXPECT_EQ(xy(r[2]), (XY{{0, 0}, {1, 0}}));
}

TEST(PolyLineEdit, TranslateAndOpenLoop)
{
    PolyLine t = makePath({a, b});
    t.translate(2, -1);
    EXPECT_EQ(xy(t), (XY{{2, -1}, {3, -1}}));

    PolyLine tri = makePath({a, b, c}, true);
    // Opening a loop appends a copy of its first point and clears the flag, so the closing edge
    // becomes a stored segment and the shape is unchanged.
    tri.openLoop();
    EXPECT_FALSE(tri.closed);
    EXPECT_EQ(xy(tri), (XY{{0, 0}, {1, 0}, {1, 1}, {0, 0}}));

    PolyLine open = makePath({a, b, c});
    open.openLoop();
    EXPECT_EQ(open.points.size(), 3);

    PolyLine empty;
    // There is no first point to copy, so the call leaves the path alone, including its closed
    // flag.
    empty.closed = true;
    empty.openLoop();
    EXPECT_TRUE(empty.closed);
    EXPECT_TRUE(empty.points.isEmpty());
}

TEST(PolyLineEdit, OpenLoopKeepsWidthsInStep)
{
    PolyLine p;
    p.addPointWithWidth(a, 1);
    p.addPointWithWidth(b, 2);
    p.addPointWithWidth(c, 3);
    p.closed = true;
    p.openLoop();
    EXPECT_EQ(p.points.size(), 4);
    // The repeated first point brings its width 1 along; without it the arrays would differ in
    // length.
    EXPECT_EQ(widths(p), (std::vector<float>{1, 2, 3, 1}));
}

TEST(PolyLineEdit, MidIsAPathOfTheSameKind)
{
    PolyLine p;
    for (int i = 0; i < 5; ++i)
        p.addPointWithWidth(V2f(float(i), 0), float(10 + i));
    // Each field gets a value that the checks below can tell apart as copied or reset in the
    // extracted piece.
    p.segType = Loop;
    p.closed = true;
    p.retract = true;
    p.dropped = true;
    p.aux = 4;
    p.hairs.append(makePath({a, b}));

    struct Case
    {
        int start, count;
        std::vector<float> expectedWidths;
    };
    // A count of -1, or one past the end, means everything from start on: index 3 of five points
    // yields widths 13 and 14. A start equal to the size gives an empty path.
    const Case cases[] = {{1, 2, {11, 12}}, {3, -1, {13, 14}}, {3, 10, {13, 14}}, {0, 0, {}}, {5, 2, {}}};
    for (const Case &t : cases) {
        const PolyLine m = p.mid(t.start, t.count);
        EXPECT_EQ(widths(m), t.expectedWidths) << t.start << "," << t.count;
        ASSERT_EQ(m.points.size(), int(t.expectedWidths.size()));
        // Guards the index, since two of the cases expect no points.
        if (!m.points.isEmpty()) {
            EXPECT_EQ(m.points[0].x, float(t.start));
        }
        EXPECT_EQ(m.segType, Loop);
        EXPECT_TRUE(m.closed);
        EXPECT_EQ(m.aux, 4);
        EXPECT_FALSE(m.retract);
        EXPECT_FALSE(m.dropped);
        EXPECT_TRUE(m.hairs.isEmpty());
    }
}

TEST(PolyLineEdit, RemoveRangeWrapsPastTheEnd)
{
    struct Case
    {
        int start, count;
        std::vector<float> left; // x of the points left, which are also their widths
    };
    // Start is taken modulo the size, so -1 means the last point and 7 means index 2. The range
    // then wraps: start 3, count 3 removes 3, 4 and 0. Zero or negative counts remove nothing.
    const Case cases[] = {
        {3, 3, {1, 2}},
        {-1, 1, {0, 1, 2, 3}},
        {1, 2, {0, 3, 4}},
        {0, 0, {0, 1, 2, 3, 4}},
        {2, -1, {0, 1, 2, 3, 4}},
        {7, 1, {0, 1, 3, 4}},
        {4, 5, {}},
        {2, 9, {}}, // a count above n removes everything
    };
    for (const Case &t : cases) {
        PolyLine p;
        for (int i = 0; i < 5; ++i)
            p.addPointWithWidth(V2f(float(i), 0), float(i));
        p.removeRange(t.start, t.count);
        std::vector<float> xs;
        for (const V2f &q : p.points)
            xs.push_back(q.x);
        EXPECT_EQ(xs, t.left) << "removeRange(" << t.start << ", " << t.count << ")";
        EXPECT_EQ(widths(p), t.left);
    }
    // An empty path has no size to take start modulo of, so it needs a case of its own.
    PolyLine empty;
    empty.removeRange(0, 3);
    EXPECT_TRUE(empty.points.isEmpty());
}

TEST(PolyLineEdit, RotationAndReversal)
{
    PolyLine p;
    const V2f pts[] = {a, b, c, d};
    for (int i = 0; i < 4; ++i)
        p.addPointWithWidth(pts[i], float(i));
    p.segType = Perimeter;
    p.closed = true;
    p.retract = true;
    p.aux = 9;

    struct Case
    {
        PolyLine r;
        XY points;
        std::vector<float> widths;
    };
    // The chosen vertex comes first in both directions. From 2, forward gives c, d, a, b and
    // reverse gives c, b, a, d. A plain reversal equals a reverse rotation starting at the last
    // vertex.
    const Case cases[] = {
        {p.rotated(2, false), {{1, 1}, {0, 1}, {0, 0}, {1, 0}}, {2, 3, 0, 1}},
        {p.rotated(2, true), {{1, 1}, {1, 0}, {0, 0}, {0, 1}}, {2, 1, 0, 3}},
        {p.reversed(), {{0, 1}, {1, 1}, {1, 0}, {0, 0}}, {3, 2, 1, 0}},
        {p.rotated(0, false), {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {0, 1, 2, 3}},
    };
    for (const Case &t : cases) {
        EXPECT_EQ(xy(t.r), t.points);
        EXPECT_EQ(widths(t.r), t.widths);
        EXPECT_EQ(t.r.segType, Perimeter);
        EXPECT_TRUE(t.r.closed);
        // The retract flag survives rotation and reversal, whereas mid() resets it.
        EXPECT_TRUE(t.r.retract);
        EXPECT_EQ(t.r.aux, 9);
    }
}

TEST(PolyLineEdit, RotationReindexesHairs)
{
    PolyLine p = makePath({a, b, c, d}, true);
    PolyLine hair = makePath({V2f(5, 5), V2f(6, 6)});
    hair.aux = 3; // vertex 1, reversed
    p.hairs.append(hair);
    hair.aux = 0; // vertex 0, forward
    p.hairs.append(hair);

    struct Case
    {
        int start;
        bool reverse;
        int aux0, aux1;
    };
    // A hair's aux is twice its vertex index plus a direction bit. Forward, the index becomes (v -
    // start) mod 4; in reverse, (start - v) mod 4; the bit is unchanged. Start 2 forward sends
    // vertex 1 to 3, so aux 3 becomes 3 * 2 + 1 = 7.
    const Case cases[] = {{2, true, 3, 4}, {2, false, 7, 4}, {1, false, 1, 6}, {3, true, 5, 6}};
    for (const Case &t : cases) {
        const PolyLine r = p.rotated(t.start, t.reverse);
        ASSERT_EQ(r.hairs.size(), 2);
        EXPECT_EQ(r.hairs[0].aux, t.aux0) << t.start << (t.reverse ? " reverse" : " forward");
        EXPECT_EQ(r.hairs[1].aux, t.aux1) << t.start << (t.reverse ? " reverse" : " forward");
        // The re-indexed vertex holds the point the hair was attached to.
        EXPECT_EQ(xy({r.points[r.hairs[0].aux / 2]}), (XY{{1, 0}}));
    }
    // The hairs themselves are not turned.
    EXPECT_EQ(xy(p.rotated(2, true).hairs[0]), (XY{{5, 5}, {6, 6}}));
}

// Reversal starts from the last vertex, which an empty path lacks; the type must still carry over.
TEST(PolyLineEdit, ReversedEmptyPathStaysEmpty)
{
    PolyLine p;
    p.segType = Skirt;
    const PolyLine r = p.reversed();
    EXPECT_TRUE(r.points.isEmpty());
    EXPECT_EQ(r.segType, Skirt);
}

} // namespace test_polyline
