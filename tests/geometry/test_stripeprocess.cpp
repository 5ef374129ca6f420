// The processing pass: simplification, the crossing search (vector batches against the scalar arithmetic), cutting,
// joints and their end order, folding of coincident stripes.
#include "slicer/geometry/stripegraph.h"
#include "slicer/geometry/stripepoly.h"
#include "tests/geometry/stripefixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace test_stripeprocess {

using namespace stripefixtures;

std::vector<Joint *> joints(const StripeGraph &g)
{
    std::vector<Joint *> out;
    for (const auto &cell : g.jointCells)
        out.insert(out.end(), cell.begin(), cell.end());
    return out;
}

Joint *jointAt(const StripeGraph &g, V2f p)
{
    for (Joint *j : joints(g))
        if (j->pos == p)
            return j;
    return nullptr;
}

// Every live stripe's consecutive points differ, and it is registered at the joints of its two ends.
void expectSoundStripes(const StripeGraph &g)
{
    for (const auto &s : g.stripes) {
        if (s->fwdCount == 0)
            continue;
        ASSERT_GE(s->pts.size(), 2u);
        for (size_t i = 1; i < s->pts.size(); ++i)
            EXPECT_NE(s->pts[i - 1], s->pts[i]);
        ASSERT_NE(s->startJoint, nullptr);
        ASSERT_NE(s->endJoint, nullptr);
        EXPECT_EQ(s->startJoint->pos, s->pts.front());
        EXPECT_EQ(s->endJoint->pos, s->pts.back());
    }
}

// Processes the chained segments with the given flags, without bridging gaps unless asked.
void processSegments(StripeGraph &g, const QVector<Seg2f> &segs, int flags)
{
    chainOnly(g, segs, boxOf(segs));
    g.process(flags);
}

TEST(StripeSimplify, DropsNearlyCollinearPointsButNeverTheEnds)
{
    Stripe s;
    s.pts = {{0, 0}, {1, 0}, {2, 0.0001f}, {3, 0}, {3, 3}, {3, 6}, {0, 6}};
    s.start = s.pts.front();
    s.end = s.pts.back();
    s.simplify(stripeLattice);
    EXPECT_EQ(s.pts, (std::vector<V2f>{{0, 0}, {3, 0}, {3, 6}, {0, 6}}));

    // A closed stripe keeps at least three points.
    Stripe c;
    c.pts = {{0, 0}, {1, 0}, {2, 0}, {0, 0}};
    c.start = c.end = V2f(0, 0);
    c.simplify(stripeLattice);
    EXPECT_EQ(c.pts.size(), 3u);
}

TEST(StripeSpans, RunsOfFourSegmentsWithFlags)
{
    Stripe s;
    for (int i = 0; i < 11; ++i)
        s.pts.push_back(V2f(float(10 - i), float(i % 2)));
    s.buildSpans();
    ASSERT_EQ(s.spans.size(), 3u);
    // Sorted by min x: the last span (points 8..10, two segments) comes first.
    EXPECT_EQ(s.spans[0].first, 8);
    EXPECT_EQ(s.spans[0].last, 10);
    EXPECT_EQ(s.spans[0].flags, StripeSpan::LastSpan | StripeSpan::EndSpan);
    EXPECT_EQ(s.spans[1].flags, StripeSpan::Full);
    EXPECT_EQ(s.spans[2].flags, StripeSpan::Full | StripeSpan::FirstSpan | StripeSpan::EndSpan);
    EXPECT_EQ(s.bbox.min, V2f(0, 0));
    EXPECT_EQ(s.bbox.max, V2f(10, 1));
}

TEST(StripeProcess, TwoCrossingStripesAreCutInTwoEach)
{
    StripeGraph g;
    processSegments(g, {Seg2f(0, 0, 10, 10), Seg2f(0, 10, 10, 0)}, StripeGraph::Simplify);
    EXPECT_EQ(g.stripes.size(), 4u);
    Joint *x = jointAt(g, V2f(5, 5));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->ends.size(), 4u);
    EXPECT_EQ(x->balance, 0);
    expectSoundStripes(g);
}

TEST(StripeProcess, TJunctionCutsAtTheVertexWithoutEmptyPieces)
{
    StripeGraph g;
    g.setGridBox(Box2f(0, 0, 10, 5));
    g.chainSegments({Seg2f(0, 0, 5, 0), Seg2f(5, 0, 10, 3), Seg2f(5, 5, 5, 0)});
    g.simplifyAll(stripeLattice);
    g.buildAllSpans();
    g.sortStripesByMinX();
    g.intersectAll();
    const Stripe *bent = g.findStripeStartingAt(V2f(0, 0));
    ASSERT_NE(bent, nullptr);
    ASSERT_FALSE(bent->splits.empty());
    for (const SplitPoint &sp : bent->splits) {
        EXPECT_EQ(sp.pt, V2f(5, 0));
        EXPECT_EQ(sp.key, 1.0); // the vertex index exactly
    }
    g.sortAllSplits();
    g.splitAndRegisterAll();
    g.purgeDeadStripes();
    EXPECT_EQ(g.stripes.size(), 3u);
    expectSoundStripes(g);
    EXPECT_EQ(jointAt(g, V2f(5, 0))->ends.size(), 3u);
}

TEST(StripeProcess, CollinearOverlapSplitsBothStripesAtTheOverlapEnds)
{
    StripeGraph g;
    g.setGridBox(Box2f(0, -1, 14, 1));
    g.chainSegments({Seg2f(0, 0, 10, 0), Seg2f(4, 0, 14, 0)});
    g.buildAllSpans();
    g.sortStripesByMinX();
    g.intersectAll();
    const Stripe *a = g.findStripeStartingAt(V2f(0, 0));
    const Stripe *b = g.findStripeStartingAt(V2f(4, 0));
    ASSERT_EQ(a->splits.size(), 1u);
    EXPECT_EQ(a->splits[0].pt, V2f(4, 0));
    EXPECT_EQ(a->splits[0].key, double(0.4f));
    ASSERT_EQ(b->splits.size(), 1u);
    EXPECT_EQ(b->splits[0].pt, V2f(10, 0));
    EXPECT_EQ(b->splits[0].key, double(0.6f));

    // The two pieces over the overlap fold into one that counts twice.
    g.sortAllSplits();
    g.splitAndRegisterAll();
    g.purgeDeadStripes();
    g.orderJoints();
    int counted = 0, folded = 0;
    for (const auto &s : g.stripes) {
        if (s->fwdCount == 0)
            ++folded;
        if (s->fwdCount == 2)
            ++counted;
    }
    EXPECT_EQ(counted, 1);
    EXPECT_EQ(folded, 1);
}

TEST(StripeProcess, FigureEightIsCutAtItsCrossing)
{
    QVector<Seg2f> segs = loopSegs({{0, 0}, {10, 10}, {10, 0}, {0, 10}});
    StripeGraph g(segs, Box2f(0, 0, 10, 10));
    Joint *x = jointAt(g, V2f(5, 5));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->ends.size(), 4u);
    EXPECT_EQ(x->balance, 0);
    expectSoundStripes(g);
    // The two lobes run opposite ways round: one holds material, the other is covered -1 times. The outside is one
    // face, although its walk passes the crossing twice.
    EXPECT_EQ(faceSummary(g), (std::vector<std::string>{"-100:0", "50:-1", "50:1"}));
}

TEST(StripeProcess, OppositeSingleSegmentsFoldIntoOneStripe)
{
    // Two triangles sharing the edge (0,0)-(10,0), each run so that the material is inside.
    QVector<Seg2f> segs = loopSegs({{0, 0}, {5, 5}, {10, 0}});
    appendLoop(segs, {{10, 0}, {5, -5}, {0, 0}});
    StripeGraph g(segs, Box2f(0, -5, 10, 5));
    const Stripe *shared = nullptr;
    int folded = 0;
    for (const auto &s : g.stripes) {
        if (s->fwdCount == 0)
            ++folded;
        else if (s->backCount != 0)
            shared = s.get();
    }
    EXPECT_EQ(folded, 1);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->fwdCount, 1);
    EXPECT_EQ(shared->backCount, 1);
    EXPECT_EQ(shared->pts.size(), 2u);
    // Both triangles are material; the shared edge separates two faces of the same winding.
    EXPECT_EQ(faceSummary(g), (std::vector<std::string>{"-100:0", "50:1", "50:1"}));
}

TEST(StripeProcess, SelfOnlyLeavesCrossingsBetweenStripes)
{
    QVector<Seg2f> segs = loopSegs({{0, 0}, {10, 10}, {10, 0}, {0, 10}});
    appendLoop(segs, square(2, -2, 6, true));
    StripeGraph g;
    processSegments(g, segs, StripeGraph::Simplify | StripeGraph::SelfOnly);
    // The figure eight is cut twice at its centre (three pieces); the square crosses it but stays whole.
    EXPECT_EQ(g.stripes.size(), 4u);
    EXPECT_NE(jointAt(g, V2f(5, 5)), nullptr);
    EXPECT_EQ(jointAt(g, V2f(2, 2)), nullptr);
}

TEST(StripeProcess, NeighbouringSegmentsAreNeverPaired)
{
    // A closed zigzag whose neighbouring segments share points, including the first and last at the start.
    Ring zig;
    for (int i = 0; i < 9; ++i)
        zig.push_back(V2f(float(i), float(i % 2)));
    zig.push_back(V2f(8, -3));
    zig.push_back(V2f(0, -3));
    QVector<Seg2f> segs = loopSegs(zig);
    StripeGraph g;
    chainOnly(g, segs, boxOf(segs));
    g.buildAllSpans();
    g.selfIntersectAll();
    ASSERT_EQ(g.stripes.size(), 1u);
    EXPECT_TRUE(g.stripes[0]->splits.empty());
}

TEST(StripeJoint, ThreeOrFourEndsEndInCounterClockwiseOrder)
{
    const std::vector<V2f> dirs4 = {{1, 0}, {1, 2}, {-1, 1}, {0, -1}};
    const std::vector<V2f> dirs3 = {{1, 0}, {-1, 1}, {-1, -1}};
    for (const auto &dirs : {dirs3, dirs4}) {
        std::vector<int> order(dirs.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = int(i);
        do {
            Joint j;
            for (int i : order)
                j.ends.push_back({dirs[size_t(i)], nullptr, false, false});
            j.sortEnds();
            for (size_t i = 0; i < j.ends.size(); ++i) {
                const V2f a = j.ends[i].dir, b = j.ends[(i + 1) % j.ends.size()].dir;
                EXPECT_GT(cross2D(a, b), 0) << "from " << a.x << "," << a.y << " to " << b.x << "," << b.y;
            }
        } while (std::next_permutation(order.begin(), order.end()));
    }
}

TEST(StripeJoint, FiveOrMoreEndsAreSortedByAngle)
{
    // An order that the two exchange passes leave out of turn; the ends of a loop touching itself at a crossing.
    Joint j;
    for (const V2f &d : {V2f(0, 1), V2f(0, -1), V2f(1, 0), V2f(1, 1), V2f(-1, 0), V2f(3, -1)})
        j.ends.push_back({d, nullptr, false, false});
    j.sortEnds();
    std::vector<V2f> order;
    for (const JointEnd &e : j.ends)
        order.push_back(e.dir);
    EXPECT_EQ(order, (std::vector<V2f>{{1, 0}, {1, 1}, {0, 1}, {-1, 0}, {0, -1}, {3, -1}}));
}

// A loop that crosses itself and runs on round an inner square: the region between the outline and the square is one
// face (its walk passes the crossing twice), the square is covered twice.
TEST(StripeProcess, LoopWithAnInnerTurnTracesWholeFaces)
{
    const Ring loop = {{0, 0}, {0, 10}, {10, 10}, {10, 3}, {3, 3}, {3, 6}, {6, 6}, {6, 0}};
    for (size_t shift = 0; shift < loop.size(); ++shift) {
        Ring r(loop.begin() + ptrdiff_t(shift), loop.end());
        r.insert(r.end(), loop.begin(), loop.begin() + ptrdiff_t(shift));
        QVector<Seg2f> segs = loopSegs(r);
        StripeGraph g(segs, Box2f(0, 0, 10, 10));
        EXPECT_EQ(faceSummary(g), (std::vector<std::string>{"-176:0", "158:1", "18:2"})) << "shift " << shift;
    }
}

TEST(StripeProcess, CrossingsAtOneKeyOnDifferentPointsStayConnected)
{
    // Two crossings recorded at the same key that snapped to neighbouring lattice points: the piece between them is
    // kept, so every joint of the closed stripe stays balanced.
    StripeGraph g;
    g.setGridBox(Box2f(0, 0, 10, 10));
    g.chainSegments(loopSegs(square(0, 0, 10, true)));
    g.flattenPrepended();
    g.buildAllSpans();
    Stripe *s = g.stripes[0].get();
    const double key = 1.5;
    const V2f a = s->pts[1] + (s->pts[2] - s->pts[1]) * 0.5f;
    s->splits = {{a, key}, {a + V2f(stripeLattice, 0), key}};
    g.splitAndRegisterAll();
    g.purgeDeadStripes();
    EXPECT_EQ(g.stripes.size(), 3u);
    for (Joint *j : joints(g))
        EXPECT_EQ(j->balance, 0) << j->pos.x << "," << j->pos.y;
}

// ---- The vector batches against the scalar arithmetic

// Random polylines and polygons on a coarse lattice (many shared points, touching and collinear segments) and on a
// fine one (general crossings).
QVector<Seg2f> randomSoup(unsigned seed, float step)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> coord(0, 40);
    QVector<Seg2f> segs;
    for (int k = 0; k < 12; ++k) {
        V2f p(float(coord(rng)) * step, float(coord(rng)) * step);
        const int n = 3 + int(rng() % 30);
        Ring ring;
        for (int i = 0; i < n; ++i) {
            ring.push_back(p);
            p = snapPoint(p + V2f(float(coord(rng) - 20) * step * 0.2f, float(coord(rng) - 20) * step * 0.2f));
        }
        if (k % 2)
            appendLoop(segs, ring);
        else
            for (size_t i = 1; i < ring.size(); ++i)
                segs.append(Seg2f(ring[i - 1], ring[i]));
    }
    return segs;
}

std::vector<std::string> sortedSplits(const StripeGraph &g)
{
    std::vector<std::string> out;
    for (const auto &s : g.stripes) {
        std::vector<SplitPoint> sp = s->splits;
        std::sort(sp.begin(), sp.end(), [](const SplitPoint &a, const SplitPoint &b) {
            return a.key < b.key || (a.key == b.key && lessXY(a.pt, b.pt));
        });
        std::string line = canonical(s->pts) + ":";
        for (const SplitPoint &p : sp)
            line += " " + std::to_string(p.key) + "@" + std::to_string(p.pt.x) + "," + std::to_string(p.pt.y);
        out.push_back(line);
    }
    return out;
}

std::vector<std::string> faceRings(const StripeGraph &g)
{
    std::vector<std::string> out;
    for (const auto &p : g.polys)
        out.push_back(canonical(p->toPolygon(false)) + " w" + std::to_string(p->winding));
    std::sort(out.begin(), out.end());
    return out;
}

TEST(StripeProcess, VectorBatchesAndScalarPairsFindTheSameSplits)
{
    int totalSplits = 0;
    for (unsigned seed = 1; seed <= 30; ++seed) {
        for (float step : {1.0f, 0.37f}) {
            const QVector<Seg2f> segs = randomSoup(seed, step);
            StripeGraph batched, scalar;
            scalar.simdPairs = false;
            for (StripeGraph *g : {&batched, &scalar}) {
                chainOnly(*g, segs, boxOf(segs));
                g->simplifyAll(stripeLattice);
                g->buildAllSpans();
                g->sortStripesByMinX();
                g->intersectAll();
            }
            const auto a = sortedSplits(batched), b = sortedSplits(scalar);
            ASSERT_EQ(a, b) << "seed " << seed << " step " << step;
            for (const auto &s : batched.stripes)
                totalSplits += int(s->splits.size());

            // And the whole pass ends in the same faces.
            StripeGraph fullBatched, fullScalar;
            fullScalar.simdPairs = false;
            processSegments(fullBatched, segs, StripeGraph::Simplify);
            processSegments(fullScalar, segs, StripeGraph::Simplify);
            EXPECT_EQ(faceRings(fullBatched), faceRings(fullScalar)) << "seed " << seed << " step " << step;
        }
    }
    EXPECT_GT(totalSplits, 1000); // the soups do cross
}

} // namespace test_stripeprocess
