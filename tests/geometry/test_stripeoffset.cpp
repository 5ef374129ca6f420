// Offsetting the material of a stripe graph: corner geometry, whole offsets of simple shapes, and random polygons
// checked against their distance from the source.
#include "slicer/geometry/stripegraph.h"
#include "slicer/geometry/stripepoly.h"
#include "slicer/geometry/striperegion.h"
#include "tests/geometry/stripefixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace test_stripeoffset {

using namespace stripefixtures;

std::unique_ptr<StripeGraph> offsetOf(QVector<Seg2f> segs, float d)
{
    const Box2f box = boxOf(segs);
    StripeGraph g(segs, box);
    return g.offsetGraph(d);
}

std::string sq(float x0, float y0, float side)
{
    // A result face walks its loop backward (the material is on the loop's right): counter-clockwise for an outline.
    return canonical(Ring{{x0, y0}, {x0 + side, y0}, {x0 + side, y0 + side}, {x0, y0 + side}});
}

std::string hole(float x0, float y0, float side)
{
    return canonical(Ring{{x0, y0}, {x0, y0 + side}, {x0 + side, y0 + side}, {x0 + side, y0}});
}

// Feeds an open run of points and returns what the walker wrote, without finishing the loop.
std::vector<V2f> corners(const std::vector<V2f> &pts, float d)
{
    Stripe s;
    OffsetWalker w;
    w.stripe = w.target = &s;
    w.box = Box2f(-100, -100, 100, 100);
    w.distance = d;
    for (const V2f &p : pts)
        w.add(p);
    return s.pts;
}

TEST(StripeOffsetCorner, TurnKinds)
{
    const V2f s02 = snapPoint(V2f(0.2f, 0.2f));
    struct Case
    {
        const char *name;
        std::vector<V2f> pts;
        float d;
        std::vector<V2f> out;
    };
    const Case cases[] = {
        // |d| = 0.2 at a right angle: |s| = 0.04 < 0.1 and c = 0, so the corner turns back with three points.
        {"small right angle",
         {{0, 0}, {10, 0}, {10, 10}},
         0.2f,
         {{10, s02.y}, snapPoint(V2f(9.9f, 0.1f)), {10 - s02.x, 0}}},
        {"small right angle inward",
         {{0, 0}, {10, 0}, {10, 10}},
         -0.2f,
         {{10, -s02.y}, snapPoint(V2f(10.1f, -0.1f)), {10 + s02.x, 0}}},
        // A left turn gets the miter point, a right turn the two offset ends.
        {"left turn", {{0, 0}, {10, 0}, {10, 10}}, -1, {{11, -1}}},
        {"right turn", {{0, 0}, {10, 0}, {10, -10}}, -1, {{10, -1}, {9, 0}}},
        {"straight", {{0, 0}, {10, 0}, {20, 0}}, -1, {{10, -1}}},
        {"turning back", {{0, 0}, {10, 0}, {0, 0}}, -1, {{10, -1}, {11, 0}, {10, 1}}},
        // A repeated point has no direction and is skipped.
        {"repeat", {{0, 0}, {10, 0}, {10, 0}, {20, 0}}, -1, {{10, -1}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(corners(c.pts, c.d), c.out) << c.name;
}

TEST(StripeOffsetCorner, PointsAreClampedIntoTheBox)
{
    // A very sharp left turn has a long miter; it ends on the box.
    const std::vector<V2f> out = corners({{-50, 0}, {0, 0}, {-50, 1}}, -5);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].x, 100);
}

struct OffsetCase
{
    const char *name;
    std::vector<Ring> loops;
    float d;
    std::vector<std::string> groups;
};

TEST(StripeOffset, SimpleShapes)
{
    const float c2 = snapCoord(0.2f), c98 = snapCoord(9.8f);
    const OffsetCase cases[] = {
        {"square inward", {square(0, 0, 10, true)}, -1, {sq(1, 1, 8)}},
        {"square with hole",
         {square(0, 0, 10, true), square(3, 3, 4, false)},
         -1,
         {sq(1, 1, 8) + " | " + hole(2, 2, 6)}},
        {"square outward",
         {square(0, 0, 10, true)},
         1,
         {canonical(Ring{{-1, 0}, {0, -1}, {10, -1}, {11, 0}, {11, 10}, {10, 11}, {0, 11}, {-1, 10}})}},
        {"unchanged", {square(0, 0, 10, true), square(3, 3, 4, false)}, 0, {sq(0, 0, 10) + " | " + hole(3, 3, 4)}},
        {"small corners",
         {square(0, 0, 10, true)},
         -0.2f,
         {canonical(Ring{{c2, c2}, {c98, c2}, {c98, c98}, {c2, c98}})}},
        // Where the grown parts overlap the material counts twice, which is no result face.
        {"two parts grow together",
         {square(0, 0, 10, true), square(11, 0, 10, true)},
         1,
         {canonical(Ring{{-1, 0},
                         {0, -1},
                         {10, -1},
                         {10.5f, -0.5f},
                         {10, 0},
                         {10, 10},
                         {10.5f, 10.5f},
                         {10, 11},
                         {0, 11},
                         {-1, 10}}),
          canonical(Ring{{10.5f, -0.5f},
                         {11, -1},
                         {21, -1},
                         {22, 0},
                         {22, 10},
                         {21, 11},
                         {11, 11},
                         {10.5f, 10.5f},
                         {11, 10},
                         {11, 0}})}},
        {"everything gone", {square(0, 0, 10, true)}, -6, {}},
    };
    for (const OffsetCase &c : cases) {
        QVector<Seg2f> segs;
        for (const Ring &r : c.loops)
            appendLoop(segs, r);
        auto g = offsetOf(segs, c.d);
        EXPECT_EQ(resultGroups(*g), c.groups) << c.name;
    }
}

TEST(StripeOffset, SourceGraphIsOnlyRead)
{
    QVector<Seg2f> segs = loopSegs(square(0, 0, 10, true));
    StripeGraph g(segs, Box2f(0, 0, 10, 10));
    const auto before = faceSummary(g);
    auto a = g.offsetGraph(-1);
    auto b = g.offsetGraph(-1);
    EXPECT_EQ(faceSummary(g), before);
    EXPECT_EQ(resultGroups(*a), resultGroups(*b));
}

// A spike out of the square and back is simplified into a repeated point: the offset still sees only real edges.
TEST(StripeOffset, RepeatedPointsGiveFiniteOffsets)
{
    QVector<Seg2f> segs = loopSegs({{0, 0}, {0, 10}, {10, 10}, {10, 5}, {14, 5}, {10, 5}, {10, 0}});
    auto g = offsetOf(segs, -1);
    for (const StripePoly *p : g->result)
        for (const V2f &v : p->toPolygon(false))
            EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
    EXPECT_EQ(resultGroups(*g), std::vector<std::string>{sq(1, 1, 8)});
}

// What the slicer sees: the offset's faces as point lists, each outline followed by its holes.
TEST(StripeOffset, RegionGivesTheResultPolygons)
{
    QVector<Seg2f> segs = loopSegs(square(0, 0, 10, true));
    appendLoop(segs, square(3, 3, 4, false));
    const StripeRegion region(segs, Box2f(0, 0, 10, 10));
    EXPECT_TRUE(region.resultPolygons(false).isEmpty()) << "only an offset has result faces";

    const StripeRegion offset = region.offsetGraph(-1);
    const QVector<QVector<V2f>> open = offset.resultPolygons(false), closed = offset.resultPolygons(true);
    ASSERT_EQ(open.size(), 2);
    EXPECT_EQ(canonical(open[0]), sq(1, 1, 8));
    EXPECT_EQ(canonical(open[1]), hole(2, 2, 6));
    ASSERT_EQ(closed.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(closed[i].mid(0, open[i].size()), open[i]);
        EXPECT_EQ(closed[i].size(), open[i].size() + 1);
        EXPECT_EQ(closed[i].back(), closed[i].front());
    }
}

// ---- Random polygons

// Distance from p to segment a-b, and where the nearest point lies along it (0 at a, 1 at b).
double segDistance(V2f p, V2f a, V2f b, double *along = nullptr)
{
    const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((double(p.x) - a.x) * dx + (double(p.y) - a.y) * dy) / len2 : 0;
    t = std::max(0.0, std::min(1.0, t));
    if (along)
        *along = t;
    const double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
    return std::sqrt(ex * ex + ey * ey);
}

double lineDistance(V2f p, V2f a, V2f b)
{
    const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
    return std::fabs(dx * (double(p.y) - a.y) - dy * (double(p.x) - a.x)) / std::sqrt(dx * dx + dy * dy);
}

// Whether p lies where an offset by |d| may put a vertex: |d| from the nearest boundary point, or, when that point
// is a source vertex, |d| from the lines of both its edges (the miter of a corner, which reaches further than |d|).
bool atOffsetDistance(V2f p, const std::vector<Ring> &rings, double d, double tolerance, double *nearest)
{
    double best = 1e30, along = 0;
    const Ring *ring = nullptr;
    size_t edge = 0;
    for (const Ring &r : rings) {
        for (size_t i = 0; i < r.size(); ++i) {
            double t;
            const double dist = segDistance(p, r[i], r[(i + 1) % r.size()], &t);
            if (dist < best)
                best = dist, along = t, ring = &r, edge = i;
        }
    }
    *nearest = best;
    if (std::fabs(best - d) <= tolerance)
        return true;
    if (best < d - tolerance || (along > 0 && along < 1))
        return false;
    const Ring &r = *ring;
    const size_t n = r.size(), v = along >= 1 ? (edge + 1) % n : edge;
    const V2f prev = r[(v + n - 1) % n], at = r[v], next = r[(v + 1) % n];
    return std::fabs(lineDistance(p, prev, at) - d) <= tolerance &&
           std::fabs(lineDistance(p, at, next) - d) <= tolerance;
}

bool insideRings(V2f p, const std::vector<Ring> &rings)
{
    bool in = false;
    for (const Ring &r : rings) {
        for (size_t i = 0, j = r.size() - 1; i < r.size(); j = i++) {
            if ((r[i].y > p.y) != (r[j].y > p.y) &&
                p.x < (r[j].x - r[i].x) * (p.y - r[i].y) / (r[j].y - r[i].y) + r[i].x)
                in = !in;
        }
    }
    return in;
}

// Star-shaped outlines with star-shaped holes, offset by d and by -d: every result vertex lies |d| from the source
// boundary within one tolerance (lattice snapping and float rounding), or is the miter point of a corner, and lies on
// the side the offset moves to.
TEST(StripeOffset, RandomPolygonsStayAtTheOffsetDistance)
{
    const double tolerance = 0.003;
    int vertices = 0;
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 rng(seed);
        std::vector<Ring> rings = {starPolygon(rng, V2f(0, 0), 30 + int(seed), 90, 100)};
        if (seed % 2) {
            Ring h = starPolygon(rng, V2f(10, -5), 12, 25, 30);
            std::reverse(h.begin(), h.end());
            rings.push_back(h);
        }
        QVector<Seg2f> segs;
        for (const Ring &r : rings)
            appendLoop(segs, r);
        for (float d : {-2.5f, 2.5f}) {
            auto g = offsetOf(segs, d);
            ASSERT_FALSE(g->result.isEmpty()) << "seed " << seed << " d " << d;
            for (const StripePoly *p : g->result) {
                for (const V2f &v : p->toPolygon(false)) {
                    ++vertices;
                    double dist;
                    EXPECT_TRUE(atOffsetDistance(v, rings, std::fabs(d), tolerance, &dist))
                        << "seed " << seed << " d " << d << " at " << v.x << "," << v.y << " distance " << dist;
                    EXPECT_EQ(insideRings(v, rings), d < 0) << "seed " << seed << " d " << d;
                }
            }
        }
    }
    EXPECT_GT(vertices, 1000);
}

// Finely jagged outlines (radius 97 to 100, up to a thousand vertices) with small holes fold over at nearly every
// vertex when offset, and snapped crossing points then make segments cross without a joint unless they are cut again.
// The areas to meet were computed by an independent polygon library (mitred offset of the same lattice polygons).
TEST(StripeOffset, JaggedOutlinesMatchReferenceAreas)
{
    struct Case
    {
        unsigned seed;
        float d;
        double area;
    };
    const Case cases[] = {
        {3, -2.5f, 26390.99},   {3, -4, 24080.21},      {3, -8, 17332.70},     {33, -2.5f, 27695.84},
        {33, -4, 25873.88},     {33, -8, 20703.57},     {41, -2.5f, 26956.93}, {41, -4, 25080.29},
        {41, -8, 19757.36},     {176, -2.5f, 28022.91}, {176, -4, 26519.64},   {176, -8, 22208.17},
        {240, -2.5f, 26354.14}, {240, -4, 23983.30},    {240, -8, 16959.19},   {283, -2.5f, 27036.30},
        {283, -4, 25469.10},    {283, -8, 21314.06},
    };
    for (const Case &c : cases) {
        std::mt19937 rng(c.seed);
        const int n = 20 + int(rng() % 1000);
        QVector<Seg2f> segs = loopSegs(starPolygon(rng, V2f(0, 0), n, 97, 100));
        const int holes = int(rng() % 4);
        for (int k = 0; k < holes; ++k) {
            const int m = 8 + int(rng() % 20);
            Ring h = starPolygon(rng, V2f(-30.0f + 30 * float(k), -5), m, 8, 12);
            std::reverse(h.begin(), h.end());
            appendLoop(segs, h);
        }
        auto g = offsetOf(segs, c.d);
        double area = 0;
        for (const StripePoly *p : g->result) {
            const QVector<V2f> pts = p->toPolygon(true);
            for (int i = 1; i < pts.size(); ++i)
                area += cross2D(pts[i - 1], pts[i]) / 2;
        }
        EXPECT_NEAR(area, c.area, 0.05) << "seed " << c.seed << " d " << c.d;
    }
}

} // namespace test_stripeoffset
