/*
 * Checks how groupContours sorts a layer's loops, one list per shell, into islands, and how
 * nearestIsland picks one of them for a point. The first list decides the islands:
 * counter-clockwise loops start them, clockwise loops become their holes. Loops of the later lists
 * join the island they lie in. A group's outer and holes point into the caller's lists, which must
 * therefore outlive it unchanged, while its shells hold copies turned to one direction.
 */
#include "slicer/model/contourgroup.h"
#include "tests/model/slicetestsupport.h"

#include <gtest/gtest.h>

namespace test_contourgroup {

// A closed square, counter-clockwise with y up unless cw.
PolyLine square(float x0, float y0, float x1, float y1, bool cw = false)
{
    PolyLine p;
    p.closed = true;
    p.segType = Perimeter;
    // For 0, 0, 10, 10 this order gives a signed area of +100, an outer loop; reversed it gives
    // -100, a hole. Unreversed, the first point is the corner (x0, y0), which later tests rely on.
    p.points = {V2f(x0, y0), V2f(x1, y0), V2f(x1, y1), V2f(x0, y1)};
    return cw ? p.reversed() : p;
}

TEST(ContourGroup, SingleLoopTakesTheChosenDirection)
{
    for (bool flip : {false, true}) {
        QVector<QList<PolyLine>> loops{{square(0, 0, 10, 10)}};
        const QList<ContourGroup> groups = groupContours(loops, 2, flip);
        ASSERT_EQ(groups.size(), 1);
        const ContourGroup &g = groups[0];
        EXPECT_EQ(g.outer, &loops[0][0]);
        EXPECT_TRUE(g.holes.isEmpty());
        ASSERT_EQ(g.shells.size(), 2);
        ASSERT_EQ(g.shells[0].size(), 1);
        EXPECT_TRUE(g.shells[1].isEmpty());
        EXPECT_EQ(g.shells[0][0].isCCW(), flip);
        EXPECT_EQ(g.shells[0][0].points.size(), 4);
        EXPECT_TRUE(loops[0][0].isCCW()) << "the layer's own loop is not turned";
        EXPECT_EQ(loops.size(), 2) << "grown to one list per shell";
    }
}

TEST(ContourGroup, RingGetsItsHoleAndShellsInside)
{
    for (bool flip : {false, true}) {
        // The second list winds opposite to the first, outside and around the hole, so the
        // direction check below fails if loops are copied as they come.
        QVector<QList<PolyLine>> loops{{square(0, 0, 30, 30), square(10, 10, 20, 20, true)},
                                       {square(2, 2, 28, 28, true), square(8, 8, 22, 22)},
                                       {square(4, 4, 26, 26)}};
        // A leftover value, which the grouping has to overwrite: 0 is expected afterwards.
        loops[0][0].aux = 7;
        const QList<ContourGroup> groups = groupContours(loops, 3, flip);
        ASSERT_EQ(groups.size(), 1);
        const ContourGroup &g = groups[0];
        ASSERT_EQ(g.holes.size(), 1);
        EXPECT_EQ(g.holes[0], &loops[0][1]);
        EXPECT_EQ(loops[0][0].aux, 0);
        EXPECT_EQ(loops[0][1].aux, 1);
        ASSERT_EQ(g.shells.size(), 3);
        EXPECT_EQ(g.shells[0].size(), 2);
        EXPECT_EQ(g.shells[1].size(), 2);
        EXPECT_EQ(g.shells[2].size(), 1);
        for (const QList<PolyLine> &shell : g.shells)
            for (const PolyLine &loop : shell)
                EXPECT_EQ(loop.isCCW(), flip);
        EXPECT_TRUE(ContourGroup::contains(g, V2f(5, 5)));
        EXPECT_FALSE(ContourGroup::contains(g, V2f(15, 15))) << "inside the hole";
        EXPECT_FALSE(ContourGroup::contains(g, V2f(35, 5)));
    }
}

TEST(ContourGroup, IslandInAHoleIsGroupedFirst)
{
    // Four squares nested in each other: outer, hole, island, hole of the island. In the second
    // list (12, 12) lies inside both outer squares, so the smaller island must claim its loops
    // before the larger one; (2, 2) lies in the larger one only.
    QVector<QList<PolyLine>> loops{
        {square(0, 0, 40, 40), square(5, 5, 35, 35, true), square(10, 10, 30, 30), square(15, 15, 25, 25, true)},
        {square(12, 12, 28, 28), square(2, 2, 38, 38)}};
    const QList<ContourGroup> groups = groupContours(loops, 2, true);
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups[0].outer, &loops[0][2]);
    ASSERT_EQ(groups[0].holes.size(), 1);
    EXPECT_EQ(groups[0].holes[0], &loops[0][3]);
    EXPECT_EQ(groups[1].outer, &loops[0][0]);
    ASSERT_EQ(groups[1].holes.size(), 1);
    EXPECT_EQ(groups[1].holes[0], &loops[0][1]);
    ASSERT_EQ(groups[0].shells[1].size(), 1);
    // With flip true these counter-clockwise loops need no turning, so the first point is still
    // the corner given above and tells which loop arrived.
    EXPECT_EQ(groups[0].shells[1][0].points.first(), V2f(12, 12));
    ASSERT_EQ(groups[1].shells[1].size(), 1);
    EXPECT_EQ(groups[1].shells[1][0].points.first().x, 2);
}

TEST(ContourGroup, EdgeCases)
{
    QVector<QList<PolyLine>> none;
    EXPECT_TRUE(groupContours(none, 2, false).isEmpty());
    EXPECT_EQ(none.size(), 1) << "an empty list of lists grows to one entry";

    QVector<QList<PolyLine>> stray{{square(0, 0, 10, 10, true)}};
    EXPECT_TRUE(groupContours(stray, 2, false).isEmpty()) << "a hole inside no outer loop belongs to no group";

    QVector<QList<PolyLine>> one{{square(0, 0, 10, 10)}, {square(2, 2, 8, 8)}};
    const QList<ContourGroup> groups = groupContours(one, 1, false);
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups[0].shells.size(), 1) << "with V = 1 only the first shell is grouped";

    QVector<QList<PolyLine>> empty{{PolyLine(), square(0, 0, 10, 10)}};
    // One of these two groups has an outer loop with no points, so code that reads the first point
    // of outer has to allow for that.
    EXPECT_EQ(groupContours(empty, 1, false).size(), 2) << "a loop without points is outer by its zero area";
}

TEST(ContourGroup, CrossingLoopsEndAsOuterLoopsInListOrder)
{
    // Each square holds the other's first point, so neither is innermost.
    QVector<QList<PolyLine>> loops{{square(0, 0, 10, 10), square(-5, -5, 5, 5).rotated(2, false)}};
    ASSERT_TRUE(loops[0][1].isCCW());
    // The rotated loop starts at (5, 5), inside the first square, whose own start (0, 0) lies
    // inside the second. Unrotated it would start at (-5, -5), outside the first square, and the
    // loops would no longer hold each other.
    ASSERT_NE(loops[0][0].windingNumber(loops[0][1].points.first()), 0);
    ASSERT_NE(loops[0][1].windingNumber(loops[0][0].points.first()), 0);
    const QList<ContourGroup> groups = groupContours(loops, 2, false);
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups[0].outer, &loops[0][0]);
    EXPECT_EQ(groups[1].outer, &loops[0][1]);
}

TEST(ContourGroup, NearestIsland)
{
    EXPECT_EQ(nearestIsland({}, V2f(0, 0)), -1);
    QVector<QList<PolyLine>> loops{{square(0, 0, 10, 10), square(20, 0, 30, 10), square(40, 0, 50, 10)}};
    const QList<ContourGroup> groups = groupContours(loops, 1, false);
    ASSERT_EQ(groups.size(), 3);
    const int byOuter[3] = {2, 1, 0}; // groups are formed from the last candidate down
    ASSERT_EQ(groups[byOuter[1]].outer, &loops[0][1]);
    EXPECT_EQ(nearestIsland(groups, V2f(24, 4)), byOuter[1]);
    // The corners (10, 0) and (20, 0) are both 5 away. Their groups have the indexes 2 and 1, and
    // the lower index wins.
    EXPECT_EQ(nearestIsland(groups, V2f(15, 0)), 1) << "equally near to two islands: the first in the list";
}

class SlicedContourGroup : public slicetest::OneThread
{
};

// Loops of real layers: two blocks side by side and a tube.
TEST_F(SlicedContourGroup, IslandsOfASlicedLayer)
{
    slicetest::StageRun run;
    slicetest::addMesh(run.project, slicetest::boxMesh(0, 0, 0, 6, 1, 6));
    slicetest::addMesh(run.project, slicetest::boxMesh(10, 0, 0, 16, 1, 6));
    slicetest::addMesh(run.project, slicetest::tubeMesh(30, 3, 12, 4, 0, 1));
    Slicer &s = run.start();
    run.perimeters(2);
    // A reference, so the group pointers lead into the fifo's own lists and not into a copy.
    QVector<QList<PolyLine>> &loops = s.perimeterFifo.get(2);
    const QList<ContourGroup> groups = groupContours(loops, 2, false);
    ASSERT_EQ(groups.size(), 3);
    int withHole = 0;
    for (const ContourGroup &g : groups) {
        // An x position in millimetres, not a width: the blocks end at x = 16, so a value above 23
        // can only come from the tube.
        const float width = run.toMm(g.outer->points.first()).x;
        if (!g.holes.isEmpty()) {
            ++withHole;
            EXPECT_EQ(g.holes.size(), 1);
            EXPECT_GT(width, 23);
            EXPECT_EQ(g.shells[0].size(), 2);
            EXPECT_EQ(g.shells[1].size(), 2) << "the tube's second perimeter runs around the hole too";
        } else {
            EXPECT_EQ(g.shells[0].size(), 1);
            EXPECT_EQ(g.shells[1].size(), 1);
        }
        for (const QList<PolyLine> &shell : g.shells)
            for (const PolyLine &loop : shell)
                EXPECT_FALSE(loop.isCCW());
    }
    EXPECT_EQ(withHole, 1);
}

} // namespace test_contourgroup
