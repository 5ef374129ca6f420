// Stripe graph construction (chaining, cells, snapping), faces and winding numbers.
#include "slicer/geometry/stripegraph.h"
#include "slicer/geometry/stripepoly.h"
#include "tests/geometry/stripefixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace test_stripegraph {

using namespace stripefixtures;

TEST(StripeGraphBuild, EmptyInputGivesNothing)
{
    QVector<Seg2f> segs;
    StripeGraph g(segs, Box2f());
    EXPECT_TRUE(g.stripes.empty());
    EXPECT_EQ(g.jointCount(), 0);
    EXPECT_TRUE(g.polys.empty());
    EXPECT_TRUE(g.result.isEmpty());
    auto off = g.offsetGraph(-1);
    EXPECT_TRUE(off->result.isEmpty());
    EXPECT_TRUE(off->polys.empty());
}

TEST(StripeGraphBuild, SquareInAnyOrderIsOneClosedStripe)
{
    const QVector<Seg2f> base = loopSegs(square(0, 0, 10, true));
    std::vector<int> order = {0, 1, 2, 3};
    do {
        QVector<Seg2f> segs;
        for (int i : order)
            segs.append(base[i]);
        // A segment whose ends snap to one lattice point is ignored wherever it stands.
        segs.insert(order[0], Seg2f(3, 3, 3.0001f, 3));
        StripeGraph g(segs, Box2f(0, 0, 10, 10));
        ASSERT_EQ(g.stripes.size(), 1u);
        const Stripe &s = *g.stripes[0];
        EXPECT_EQ(s.pts.size(), 5u);
        EXPECT_EQ(s.start, s.end);
        EXPECT_EQ(s.pts.front(), s.pts.back());
        EXPECT_EQ(g.jointCount(), 1);
        EXPECT_EQ(g.polys.size(), 2u);
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST(StripeGraphBuild, JoinedChainFreesItsRecordForReuse)
{
    StripeGraph g;
    g.setGridBox(Box2f(0, 0, 30, 30));
    g.chainSegments({Seg2f(0, 0, 1, 0), Seg2f(5, 0, 6, 0)});
    ASSERT_EQ(g.stripes.size(), 2u);
    const Stripe *absorbed = g.stripes[1].get();
    g.chainSegments({Seg2f(1, 0, 5, 0)});
    ASSERT_EQ(g.freeStripes.size(), 1u);
    EXPECT_EQ(g.freeStripes[0], absorbed);
    EXPECT_TRUE(absorbed->pts.empty());
    EXPECT_EQ(absorbed->start, Stripe::deadPoint);
    const Stripe *joined = g.stripes[0].get();
    EXPECT_EQ(joined->pts, (std::vector<V2f>{{0, 0}, {1, 0}, {5, 0}, {6, 0}}));

    g.chainSegments({Seg2f(20, 20, 21, 20)});
    EXPECT_TRUE(g.freeStripes.empty());
    EXPECT_EQ(g.stripes.size(), 2u);
    EXPECT_EQ(absorbed->pts, (std::vector<V2f>{{20, 20}, {21, 20}}));
    EXPECT_EQ(g.findStripeStartingAt(V2f(20, 20)), absorbed);
}

TEST(StripeGraphBuild, ClosingSegmentUnfilesTheStripe)
{
    StripeGraph g;
    g.setGridBox(Box2f(0, 0, 10, 10));
    // Prepending: the second segment ends where the first starts.
    g.chainSegments({Seg2f(5, 5, 9, 5), Seg2f(5, 9, 5, 5), Seg2f(9, 5, 5, 9)});
    ASSERT_EQ(g.stripes.size(), 1u);
    Stripe &s = *g.stripes[0];
    s.flattenPrepended();
    EXPECT_EQ(s.pts, (std::vector<V2f>{{5, 9}, {5, 5}, {9, 5}, {5, 9}}));
    EXPECT_EQ(g.findStripeEndingAt(V2f(5, 9)), nullptr);
    EXPECT_EQ(g.findStripeStartingAt(V2f(5, 9)), nullptr);
    g.chainSegments({Seg2f(5, 9, 1, 1)});
    EXPECT_EQ(g.stripes.size(), 2u);
}

TEST(StripeGraphBuild, SnappingDecidesWhichEndsMeet)
{
    struct Case
    {
        float gapEnd; // where the first segment ends; the second starts at 5
        size_t stripes;
    };
    // 5 + 0.0004 snaps to 5; 5 + 0.0008 snaps to the next lattice point, 2^-10 away.
    for (const Case &c : {Case{5.0004f, 1}, Case{5.0008f, 2}}) {
        StripeGraph g;
        g.setGridBox(Box2f(0, 0, 10, 10));
        g.chainSegments({Seg2f(0, 0, c.gapEnd, 0), Seg2f(5, 0, 8, 3)});
        EXPECT_EQ(g.stripes.size(), c.stripes) << c.gapEnd;
    }
}

// A point outside the grid box falls into a border cell: lookups and joints still work, and nothing indexes past the
// grid (the sanitizer build checks the memory side).
TEST(StripeGraphBuild, PointsOutsideTheGridBoxAreClamped)
{
    QVector<Seg2f> segs = loopSegs(square(100, -50, 10, true));
    appendLoop(segs, square(-1e6f, 1e6f, 10, true));
    StripeGraph g(segs, Box2f(0, 0, 10, 10));
    EXPECT_EQ(g.cellIndex(V2f(100, -50)), 63);
    EXPECT_EQ(g.cellIndex(V2f(-1e30f, 1e30f)), 63 * 64);
    EXPECT_EQ(g.cellIndex(V2f(NAN, NAN)), 0);
    EXPECT_EQ(faceSummary(g), (std::vector<std::string>{"-200:0", "-200:0", "200:1", "200:1"}));
}

TEST(StripeGraphBuild, NonFiniteSegmentsAreRefused)
{
    QVector<Seg2f> segs = loopSegs(square(0, 0, 10, true));
    segs.append(Seg2f(NAN, 1, 2, 2));
    segs.append(Seg2f(1, 1, INFINITY, 2));
    StripeGraph g(segs, Box2f(0, 0, 10, 10));
    EXPECT_EQ(g.stripes.size(), 1u);
    EXPECT_EQ(faceSummary(g), (std::vector<std::string>{"-200:0", "200:1"}));
}

// ---- Faces and winding numbers

TEST(StripeGraphFaces, SquareInBothOrientations)
{
    for (bool clockwise : {true, false}) {
        QVector<Seg2f> segs = loopSegs(square(0, 0, 10, clockwise));
        StripeGraph g(segs, Box2f(0, 0, 10, 10));
        ASSERT_EQ(g.polys.size(), 2u);
        // Material on the right: inside a clockwise loop, outside a counter-clockwise one.
        EXPECT_EQ(faceSummary(g), (std::vector<std::string>{"-200:0", clockwise ? "200:1" : "200:-1"}));
        for (const auto &p : g.polys) {
            EXPECT_TRUE(p->topLevel);
            EXPECT_EQ(p->negative, p->area2 < 0);
            EXPECT_EQ(p->toPolygon(false).size(), 4);
            EXPECT_EQ(p->toPolygon(true).size(), 5);
        }
    }
}

TEST(StripeGraphFaces, SquareWithHole)
{
    QVector<Seg2f> segs = loopSegs(square(0, 0, 10, true));
    appendLoop(segs, square(3, 3, 4, false));
    StripeGraph g(segs, Box2f(0, 0, 10, 10));
    ASSERT_EQ(g.polys.size(), 4u);
    const StripePoly *material = nullptr;
    for (const auto &p : g.polys)
        if (p->winding == 1)
            material = p.get();
    ASSERT_NE(material, nullptr);
    EXPECT_FLOAT_EQ(material->area2, 200);
    ASSERT_EQ(material->holes.size(), 1u);
    const StripePoly *hole = material->holes[0];
    EXPECT_FLOAT_EQ(hole->area2, -32);
    EXPECT_FALSE(hole->topLevel);
    EXPECT_FALSE(hole->negative);
    EXPECT_EQ(hole->winding, 0);
    // The hole's inside and the outside of everything are empty.
    EXPECT_EQ(faceSummary(g), (std::vector<std::string>{"-200:0", "-32:0", "200:1", "32:0"}));
}

TEST(StripeGraphFaces, OverlappingSquaresMakeALensOfWindingTwo)
{
    QVector<Seg2f> segs = loopSegs(square(0, 0, 10, true));
    appendLoop(segs, square(5, 5, 10, true));
    StripeGraph g(segs, Box2f(0, 0, 15, 15));
    // Outside, the two parts covered once, the lens covered twice.
    EXPECT_EQ(faceSummary(g), (std::vector<std::string>{"-350:0", "150:1", "150:1", "50:2"}));
    // The two crossings, and the start of each square's stripe.
    EXPECT_EQ(g.jointCount(), 4);
}

TEST(StripeGraphFaces, ContainsPointCountsCrossingsToTheLeft)
{
    QVector<Seg2f> segs = loopSegs({{0, 0}, {0, 10}, {5, 10}, {5, 5}, {10, 5}, {10, 0}});
    StripeGraph g(segs, Box2f(0, 0, 10, 10));
    const StripePoly *inside = nullptr;
    for (const auto &p : g.polys)
        if (p->winding == 1)
            inside = p.get();
    ASSERT_NE(inside, nullptr);
    struct Case
    {
        V2f pt;
        bool in;
    };
    const Case cases[] = {
        {{2, 2}, true},
        {{7, 7}, false},
        {{7, 2}, true},
        {{-1, 2}, false},
        {{12, 2}, false},
        // On the horizontal edge at y = 5 the edge itself never counts; the vertical edges at x = 0 and 10 do.
        {{7, 5}, true},
        {{2, 10}, true},
        {{2, 0}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(inside->containsPoint(c.pt), c.in) << c.pt.x << "," << c.pt.y;
}

TEST(StripeGraphFaces, PolysBoxOfNoFacesIsZero)
{
    const Box2f b = polysBox({});
    EXPECT_EQ(b.min, V2f(0, 0));
    EXPECT_EQ(b.max, V2f(0, 0));
}

} // namespace test_stripegraph
