// Choosing the next path, routing travel moves around outlines and holes, and inserting hairs.
#include "slicer/geometry/pathhelpers.h"
#include "tests/geometry/pathfixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace test_pathhelpers {

using namespace pathfixtures;

const float r2 = std::sqrt(2.0f);

// Counter-clockwise (y up) axis-aligned rectangle.
QVector<V2f> rect(float x0, float y0, float x1, float y1)
{
    return {V2f(x0, y0), V2f(x1, y0), V2f(x1, y1), V2f(x0, y1)};
}

bool allFinite(const PolyLine &p)
{
    for (const V2f &q : p.points) {
        if (!std::isfinite(q.x) || !std::isfinite(q.y))
            return false;
    }
    return true;
}

// True when no segment of the path crosses the polygon.
bool staysClear(const PolyLine &p, const QVector<V2f> &polygon)
{
    for (int i = 0; i + 1 < p.points.size(); ++i) {
        if (segmentCrossesPolygon(p.points[i], p.points[i + 1], &polygon))
            return false;
    }
    return true;
}

void expectNear(const XY &got, const XY &expected, const char *what)
{
    ASSERT_EQ(got.size(), expected.size()) << what << ": " << testing::PrintToString(got);
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].first, expected[i].first, 1e-3f) << what << ", point " << i;
        EXPECT_NEAR(got[i].second, expected[i].second, 1e-3f) << what << ", point " << i;
    }
}

TEST(NearestPolyLine, Choice)
{
    const PolyLine near = makePath({V2f(2.9f, 0), V2f(50, 50)});
    const PolyLine atP = makePath({V2f(0, 0), V2f(60, 60)});
    const PolyLine far5 = makePath({V2f(5, 0), V2f(80, 0)});
    const PolyLine far4 = makePath({V2f(0, 4), V2f(80, 0)});
    const PolyLine endNear = makePath({V2f(40, 0), V2f(0, 3.5f)});
    const PolyLine loop = makePath({V2f(40, 0), V2f(30, 30), V2f(3, 3), V2f(0, 40)}, true);

    struct Case
    {
        const char *what;
        QList<PolyLine> list;
        bool allowReverse;
        int path, vertex;
    };
    const Case cases[] = {
        {"within 1.5 widths wins outright", {near, atP}, false, 0, 0},
        {"else the nearest", {far5, far4}, false, 1, 0},
        {"the earliest of equal distances", {far4, far4}, false, 0, 0},
        {"empty paths are skipped", {PolyLine(), far5}, false, 1, 0},
        {"the last vertex with reversal", {far5, endNear}, true, 1, 1},
        {"never the last vertex without", {far5, endNear}, false, 0, 0},
        {"any vertex of a closed path", {far5, loop}, false, 1, 2},
    };
    for (const Case &t : cases) {
        int vertex = -7;
        EXPECT_EQ(nearestPolyLine(t.list, 2, V2f(0, 0), t.allowReverse, vertex), t.path) << t.what;
        EXPECT_EQ(vertex, t.vertex) << t.what;
    }

    int vertex = 42;
    EXPECT_EQ(nearestPolyLine({}, 2, V2f(0, 0), true, vertex), -1);
    EXPECT_EQ(vertex, 42);
}

TEST(PathCrossings, SegmentsAndCorridors)
{
    const QVector<V2f> square = rect(0, 0, 10, 10);

    QList<PathCrossing> out;
    collectCrossings(out, V2f(-5, 5), V2f(15, 5), square);
    ASSERT_EQ(out.size(), 2);
    EXPECT_EQ(out[0].edge, 1);
    EXPECT_EQ(out[0].distance, 20.0f - 5.0f);
    EXPECT_EQ(out[1].edge, 3);
    EXPECT_EQ(out[1].distance, 5.0f);
    EXPECT_EQ(out[1].polygon, &square);

    // Through a vertex the segment meets two edges at one point: one crossing.
    out.clear();
    collectCrossings(out, V2f(-5, -5), V2f(5, 5), square);
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(xy({out[0].point}), (XY{{0, 0}}));

    EXPECT_TRUE(segmentCrossesPolygon(V2f(-5, 5), V2f(5, 5), &square));
    EXPECT_TRUE(segmentCrossesPolygon(V2f(-5, 5), V2f(0, 5), &square)); // ends count
    EXPECT_FALSE(segmentCrossesPolygon(V2f(2, 2), V2f(8, 8), &square));
    EXPECT_FALSE(segmentCrossesPolygon(V2f(-5, 5), V2f(5, 5), nullptr));
    const QVector<V2f> none;
    EXPECT_FALSE(segmentCrossesPolygon(V2f(-5, 5), V2f(5, 5), &none));

    // A segment passing 0.5 below the square: its corridor touches it at half width 1, not at 0.25.
    EXPECT_TRUE(corridorCrossesPolygon(V2f(-5, -0.5f), V2f(15, -0.5f), &square, 1));
    EXPECT_FALSE(corridorCrossesPolygon(V2f(-5, -0.5f), V2f(15, -0.5f), &square, 0.25f));
    // A sliver between the two side lines: the centre line is not tested.
    const QVector<V2f> sliver = rect(4, -0.1f, 6, 0.1f);
    EXPECT_FALSE(corridorCrossesPolygon(V2f(0, 0), V2f(10, 0), &sliver, 1));
    // A segment of no length has no sides to test: it is never taken as free.
    EXPECT_TRUE(corridorCrossesPolygon(V2f(-5, -5), V2f(-5, -5), &square, 1));
    EXPECT_FALSE(corridorCrossesPolygon(V2f(-5, -5), V2f(-5, -5), nullptr, 1));

    // Axis-parallel segments and edges have flat bounding boxes: touching still counts.
    const struct
    {
        V2f a, b;
        int crossings;
    } touching[] = {
        {V2f(5, -5), V2f(5, 0), 1},    // ends on the bottom edge
        {V2f(5, -5), V2f(5, 15), 2},   // straight through, upward
        {V2f(5, 15), V2f(15, 5), 1},   // through the corner (10, 10) only
        {V2f(10, -5), V2f(10, 15), 2}, // along the right edge: meets the edges at its ends
        {V2f(10.5f, -5), V2f(10.5f, 15), 0},
    };
    for (const auto &c : touching) {
        out.clear();
        collectCrossings(out, c.a, c.b, square);
        EXPECT_EQ(out.size(), c.crossings) << testing::PrintToString(xy({c.a, c.b}));
        EXPECT_EQ(segmentCrossesPolygon(c.a, c.b, &square), c.crossings > 0) << testing::PrintToString(xy({c.a, c.b}));
    }

    EXPECT_TRUE(corridorCrossesAny(V2f(-5, -0.5f), V2f(15, -0.5f), &square, {}, 1));
    EXPECT_TRUE(corridorCrossesAny(V2f(-5, -0.5f), V2f(15, -0.5f), nullptr, {&sliver, &square}, 1));
    EXPECT_FALSE(corridorCrossesAny(V2f(-5, -0.5f), V2f(15, -0.5f), nullptr, {&sliver}, 1));
}

TEST(PathOffset, VerticesMoveAlongTheirBisectors)
{
    const float s = 1 / r2;
    struct Case
    {
        const char *what;
        QVector<V2f> in;
        float d;
        XY expected;
    };
    const Case cases[] = {
        {"left of travel", {V2f(0, 0), V2f(10, 0), V2f(10, 10)}, 1, {{0, 1}, {10 - s, s}, {9, 10}}},
        {"right of travel", {V2f(0, 0), V2f(10, 0), V2f(10, 10)}, -1, {{0, -1}, {10 + s, -s}, {11, 10}}},
        // A segment of no length has no direction; its ends move with their other segments.
        {"repeated point", {V2f(0, 0), V2f(0, 0), V2f(10, 0)}, 1, {{0, 0}, {0, 1}, {10, 1}}},
        // The normals at the turning point cancel: it has no direction and stays.
        {"doubled back", {V2f(0, 0), V2f(10, 0), V2f(0, 0)}, 1, {{0, 1}, {10, 0}, {0, -1}}},
        {"single point", {V2f(3, 3)}, 1, {{3, 3}}},
    };
    for (const Case &t : cases)
        expectNear(xy(offsetVertices(t.in, t.d)), t.expected, t.what);
}

TEST(TravelPath, ShortOrFreeMovesAreStraight)
{
    const QVector<V2f> region = rect(0, 0, 100, 100);
    const QVector<V2f> hole = rect(40, 40, 60, 60);

    // Manhattan 2.9 widths: no routing at all, even straight through a hole.
    PolyLine t = planTravelPath(&region, {&hole}, V2f(38.55f, 50), V2f(44.35f, 50), 2);
    EXPECT_EQ(xy(t), (XY{{38.55f, 50}, {44.35f, 50}}));
    EXPECT_FALSE(t.retract);
    EXPECT_EQ(t.segType, Travel);

    // Nothing crossed: split into pieces, then thinned back to the straight move.
    t = planTravelPath(&region, {&hole}, V2f(10, 10), V2f(90, 20), 2);
    EXPECT_EQ(xy(t), (XY{{10, 10}, {90, 20}}));
    EXPECT_FALSE(t.retract);
    EXPECT_FALSE(t.closed);
}

TEST(TravelPath, LeavingTheRegionOnceRetracts)
{
    const QVector<V2f> region = rect(0, 0, 100, 100);
    const PolyLine t = planTravelPath(&region, {}, V2f(50, 50), V2f(150, 50), 2);
    // The unpaired crossing keeps the direct line (split where thinning cannot pass the outline).
    ASSERT_GE(t.points.size(), 2);
    EXPECT_EQ(xy({t.points.first()}), (XY{{50, 50}}));
    EXPECT_EQ(xy({t.points.last()}), (XY{{150, 50}}));
    for (const V2f &q : t.points)
        EXPECT_EQ(q.y, 50.0f);
    EXPECT_TRUE(t.retract);
}

TEST(TravelPath, AroundASquareHole)
{
    const QVector<V2f> region = rect(-10, -10, 110, 110);
    const QVector<V2f> hole = rect(40, 40, 60, 60);
    const PolyLine t = planTravelPath(&region, {&hole}, V2f(0, 50), V2f(100, 50), 2);
    // Both halves of the outline are 40 long (Manhattan): the backward one, over the top, is taken. Its
    // corners are pushed out by one width along their bisectors; thinning drops what the corridor allows.
    expectNear(xy(t), {{0, 50}, {40 - r2, 60 + r2}, {60 + r2, 60 + r2}, {100, 50}}, "around the hole");
    EXPECT_FALSE(t.retract);
    EXPECT_TRUE(staysClear(t, hole));
    EXPECT_TRUE(staysClear(t, region));
}

TEST(TravelPath, PlateWithManyHoles)
{
    // A plate with a 10 x 10 grid of holes: moves across it are walked around every hole in their way, each
    // thinned only as far as the corridor clears the holes near it.
    const QVector<V2f> plate = rect(0, 0, 200, 200);
    std::vector<QVector<V2f>> holes;
    QVector<const QVector<V2f> *> holeList;
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j)
            holes.push_back(rect(12 + 18 * i, 12 + 18 * j, 20 + 18 * i, 20 + 18 * j));
    for (const QVector<V2f> &h : holes)
        holeList.append(&h);
    const std::pair<V2f, V2f> moves[] = {{V2f(5, 16), V2f(195, 16)},
                                         {V2f(16, 5), V2f(16, 195)},
                                         {V2f(5, 9), V2f(195, 187)},
                                         {V2f(100, 3), V2f(110, 197)}};
    for (const auto &m : moves) {
        const PolyLine t = planTravelPath(&plate, holeList, m.first, m.second, 1);
        const std::string what = testing::PrintToString(xy({m.first, m.second}));
        EXPECT_FALSE(t.retract) << what;
        EXPECT_GT(t.points.size(), 2) << what;
        EXPECT_TRUE(staysClear(t, plate)) << what;
        for (const QVector<V2f> &h : holes)
            EXPECT_TRUE(staysClear(t, h)) << what << " crosses the hole at " << h[0].x << ", " << h[0].y;
        // Every shortcut that thinning took was tested against the holes beside it, not only those on it.
        for (int i = 0; i + 1 < t.points.size(); ++i)
            EXPECT_FALSE(corridorCrossesAny(t.points[i], t.points[i + 1], nullptr, holeList, 0.5f))
                << what << ", segment " << i;
    }
}

TEST(TravelPath, InsideTheBoundary)
{
    // A U-shaped region: a travel from one arm to the other leaves and re-enters it, and is walked around
    // the notch on the inside.
    const QVector<V2f> region{V2f(0, 0),   V2f(60, 0),  V2f(60, 60), V2f(40, 60),
                              V2f(40, 20), V2f(20, 20), V2f(20, 60), V2f(0, 60)};
    const PolyLine t = planTravelPath(&region, {}, V2f(10, 50), V2f(50, 50), 2);
    EXPECT_FALSE(t.retract);
    EXPECT_TRUE(staysClear(t, region)) << testing::PrintToString(xy(t));
    EXPECT_EQ(xy({t.points.first()}), (XY{{10, 50}}));
    EXPECT_EQ(xy({t.points.last()}), (XY{{50, 50}}));
    ASSERT_GT(t.points.size(), 2);
    for (int i = 1; i + 1 < t.points.size(); ++i)
        EXPECT_LT(t.points[i].y, 20.0f) << "point " << i << " passes below the notch";
}

TEST(TravelPath, DetourAtMostSevenTimesTheDirectMove)
{
    struct Case
    {
        float wallHalfLength;
        bool routed;
    };
    // A thin wall across a move of 10: around a wall of 20 the detour is about 32, around one of 400 far
    // more than 70.
    const Case cases[] = {{10, true}, {200, false}};
    for (const Case &c : cases) {
        const QVector<V2f> wall = rect(-c.wallHalfLength, -1, c.wallHalfLength, 1);
        const PolyLine t = planTravelPath(nullptr, {&wall}, V2f(0, -5), V2f(0, 5), 2);
        if (c.routed) {
            EXPECT_GT(t.points.size(), 2) << c.wallHalfLength;
            EXPECT_FALSE(t.retract) << c.wallHalfLength;
            EXPECT_TRUE(staysClear(t, wall)) << c.wallHalfLength;
        } else {
            EXPECT_EQ(xy(t), (XY{{0, -5}, {0, 5}})) << c.wallHalfLength;
            EXPECT_TRUE(t.retract) << c.wallHalfLength;
        }
    }
}

TEST(TravelPath, ZeroLengthSegments)
{
    // A hole whose outline repeats a vertex: the zero-length edge has no direction and adds none, and the
    // route around the hole is still made.
    const QVector<V2f> repeated{V2f(40, 40), V2f(60, 40), V2f(60, 60), V2f(50, 60), V2f(50, 60), V2f(40, 60)};
    PolyLine t = planTravelPath(nullptr, {&repeated}, V2f(0, 50), V2f(100, 50), 2);
    EXPECT_TRUE(allFinite(t)) << testing::PrintToString(xy(t));
    EXPECT_FALSE(t.retract);
    EXPECT_TRUE(staysClear(t, repeated));

    // Spikes on both sides of the hole: either walk goes up a spike and back down, and the turning point has
    // no direction to be pushed in. The detour fails: the straight move with a retraction.
    const QVector<V2f> spiked{V2f(40, 40), V2f(50, 40), V2f(50, 30), V2f(50, 40), V2f(60, 40),
                              V2f(60, 60), V2f(50, 60), V2f(50, 70), V2f(50, 60), V2f(40, 60)};
    t = planTravelPath(nullptr, {&spiked}, V2f(0, 50), V2f(100, 50), 2);
    EXPECT_EQ(xy(t), (XY{{0, 50}, {100, 50}}));
    EXPECT_TRUE(t.retract);
}

PolyLine hair(float x, int aux)
{
    PolyLine h = makePath({V2f(x, 10), V2f(x, 20)});
    h.segType = InnerHair;
    h.aux = aux;
    return h;
}

TEST(AppendWithHairs, HairsGoInAtTheirVertices)
{
    PolyLine p = makePath({V2f(0, 0), V2f(1, 0), V2f(2, 0), V2f(3, 0), V2f(4, 0)});
    p.segType = Perimeter;
    p.retract = true;
    p.aux = 1;
    p.w = QVector<float>(5, 3.0f);
    // Stored out of order; two hairs share vertex 3 (reversed) and keep their stored order.
    p.hairs = {hair(30, 7), hair(10, 2), hair(31, 7)};

    QList<PolyLine> list{makePath({V2f(-9, -9)})};
    appendWithHairs(list, p, false);
    ASSERT_EQ(list.size(), 7);
    EXPECT_EQ(xy(list[1]), (XY{{0, 0}, {1, 0}}));
    EXPECT_EQ(xy(list[2]), (XY{{10, 10}, {10, 20}}));
    EXPECT_EQ(xy(list[3]), (XY{{1, 0}, {2, 0}, {3, 0}}));
    EXPECT_EQ(xy(list[4]), (XY{{30, 20}, {30, 10}}));
    EXPECT_EQ(xy(list[5]), (XY{{31, 20}, {31, 10}}));
    EXPECT_EQ(xy(list[6]), (XY{{3, 0}, {4, 0}}));
    for (int i : {1, 3, 6}) {
        EXPECT_EQ(list[i].segType, Perimeter);
        EXPECT_TRUE(list[i].retract);
        EXPECT_EQ(list[i].aux, 1);
        EXPECT_TRUE(list[i].w.isEmpty());
        EXPECT_TRUE(list[i].hairs.isEmpty());
    }
    EXPECT_EQ(list[2].segType, InnerHair);
}

TEST(AppendWithHairs, EndsAndStaleVertices)
{
    PolyLine p = makePath({V2f(0, 0), V2f(1, 0), V2f(2, 0)});
    // A hair at the first vertex gives no empty piece before it; one attached past the end (a stale index)
    // closes the path's last piece at its last vertex.
    p.hairs = {hair(10, 0), hair(20, 14)};
    QList<PolyLine> list;
    appendWithHairs(list, p, false);
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(xy(list[0]), (XY{{10, 10}, {10, 20}}));
    EXPECT_EQ(xy(list[1]), (XY{{0, 0}, {1, 0}, {2, 0}}));
    EXPECT_EQ(xy(list[2]), (XY{{20, 10}, {20, 20}}));

    appendSubPath(list, p, 2, 2);
    appendSubPath(list, p, 2, 1);
    EXPECT_EQ(list.size(), 3);
}

TEST(AppendWithHairs, JoinExtendsTheLastPath)
{
    PolyLine first;
    first.addPointWithWidth(V2f(0, 0), 1);
    PolyLine next;
    next.addPointWithWidth(V2f(1, 0), 2);
    next.addPointWithWidth(V2f(2, 0), 3);

    QList<PolyLine> list{first};
    appendWithHairs(list, next, true);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(xy(list[0]), (XY{{0, 0}, {1, 0}, {2, 0}}));
    EXPECT_EQ(widths(list[0]), (std::vector<float>{1, 2, 3}));

    appendWithHairs(list, next, false);
    EXPECT_EQ(list.size(), 2);

    // Nothing to join to: the path starts the list.
    QList<PolyLine> empty;
    appendWithHairs(empty, next, true);
    ASSERT_EQ(empty.size(), 1);
    EXPECT_EQ(xy(empty[0]), xy(next));
}

} // namespace test_pathhelpers
