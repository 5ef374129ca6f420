// Repairs of open contours: bridging dangling ends, removing stripes at terminal joints, and the log lines of both.
#include "slicer/geometry/stripegraph.h"
#include "slicer/geometry/stripepoly.h"
#include "tests/common/logcapture.h"
#include "tests/geometry/stripefixtures.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <functional>
#include <memory>
#include <string>

namespace test_striperepair {

using namespace stripefixtures;

using testsupport::thrownText;

QStringList matching(const QStringList &lines, const QString &prefix)
{
    QStringList out;
    for (const QString &l : lines)
        if (l.startsWith(prefix))
            out << l;
    return out;
}

TEST(StripeBridge, OneGapGetsOneBridge)
{
    const Ring sq = square(0, 0, 10, true);
    QVector<Seg2f> segs = {Seg2f(sq[0], sq[1]), Seg2f(sq[1], sq[2]), Seg2f(sq[2], sq[3])};
    LogCapture log;
    StripeGraph g(segs, Box2f(0, 0, 10, 10));
    EXPECT_EQ(log.lines(), QStringList{"StripeGraph::sgRepair(): graph repaired using 1 segs"});
    EXPECT_EQ(faceSummary(g), (std::vector<std::string>{"-200:0", "200:1"}));
}

// Touching parts of a mesh cut at one layer: an edge runs one lattice step past the point where the outline goes on,
// and another part's edge does the same a few millimetres away, at the same two heights. Both gaps lie in one grid
// cell and have the same shape; each must still be bridged, or the cut at the overshoot leaves a joint of three ends
// that the terminal-joint repair cannot balance.
TEST(StripeBridge, TwoGapsOfTheSameShapeInOneCellAreBothBridged)
{
    const float e = 1.0f / 1024;
    // Two teeth on a base, material inside; the down edges of the teeth end at y = -e, the outline goes on at y = 0.
    const std::vector<Ring> chains = {
        {{0, 0}, {0, 1}, {1, 1}, {1, -e}},
        {{1, 0}, {2, 0}, {2, 1}, {3, 1}, {3, -e}},
        {{3, 0}, {4, 0}, {4, -2}, {0, -2}, {0, 0}},
    };
    QVector<Seg2f> segs;
    for (const Ring &c : chains)
        for (size_t i = 0; i + 1 < c.size(); ++i)
            segs.append(Seg2f(c[i], c[i + 1]));
    // Cells of about 3 mm: x = 1 and x = 3 fall into one.
    const Box2f box(-100, -100, 100, 100);
    LogCapture log;
    std::unique_ptr<StripeGraph> g;
    ASSERT_EQ(thrownText([&] { g = std::make_unique<StripeGraph>(segs, box); }, ""), "");
    EXPECT_EQ(matching(log.lines(), "StripeGraph::sgRepair()"),
              QStringList{"StripeGraph::sgRepair(): graph repaired using 2 segs"});
    EXPECT_TRUE(matching(log.lines(), "StripeGraph::repairJoints()").isEmpty());
    // The base and both teeth: 10 square millimetres of material.
    float material = 0;
    for (const auto &p : g->polys)
        if (p->winding == 1)
            material += p->area2 / 2;
    EXPECT_NEAR(material, 10, 0.01f);
}

TEST(StripeBridge, TwoDanglingEndsAreBridgedBothWays)
{
    // Two stripes leave (0,0): a point where two stripes start and none ends passes the cell screen as balanced.
    StripeGraph g;
    chainOnly(g, {Seg2f(0, 0, 10, 0), Seg2f(0, 0, 0, 10)}, Box2f(0, 0, 10, 10));
    LogCapture log;
    g.sgRepair();
    EXPECT_EQ(log.lines(), QStringList{"StripeGraph::sgRepair(): graph repaired using 2 segs"});
    ASSERT_EQ(g.stripes.size(), 4u);
    EXPECT_EQ(g.stripes[2]->pts, (std::vector<V2f>{{0, 10}, {10, 0}}));
    EXPECT_EQ(g.stripes[3]->pts, (std::vector<V2f>{{10, 0}, {0, 10}}));
}

TEST(StripeBridge, ALoneDanglingEndIsOnlyLogged)
{
    StripeGraph g;
    chainOnly(g, {Seg2f(0, 0, 10, 0)}, Box2f(0, 0, 10, 10));
    // Take the start out of the cells, so only the end dangles.
    g.removeFromStartCell(g.stripes[0].get());
    LogCapture log;
    g.sgRepair();
    EXPECT_EQ(log.lines(), QStringList{"StripeGraph::sgRepair(): Fatal error: odd number of bad segment endpoints. "
                                       "Cannot connect all."});
    EXPECT_EQ(g.stripes.size(), 1u);
}

TEST(StripeBridge, PointsBeyondTheDistanceBoundEndTheBridging)
{
    // The squared distance overflows: no pair is found, and the pairing stops instead of repeating.
    StripeGraph g;
    chainOnly(g, {Seg2f(0, 0, 1e20f, 0)}, Box2f(0, 0, 1e20f, 1));
    LogCapture log;
    g.sgRepair();
    EXPECT_EQ(log.lines(), QStringList{"StripeGraph::sgRepair(): Fatal error: odd number of bad segment endpoints. "
                                       "Cannot connect all."});
    EXPECT_EQ(g.stripes.size(), 1u);
}

// An open line touched from below by a triangle: the line is cut there into a chain of two stripes whose outer ends
// are terminal joints. Removing a stripe must take both its ends off their joints: the stripe is destroyed by the
// purge, and an end left at the middle joint would be read there when the ends are ordered and the faces traced (the
// sanitizer build reports that as a use after free).
TEST(StripeTerminal, ChainBetweenTerminalJointsIsRemovedWhole)
{
    QVector<Seg2f> segs = {Seg2f(0, 0, 10, 0)};
    appendLoop(segs, {{5, 0}, {6, -3}, {4, -3}});
    StripeGraph g;
    chainOnly(g, segs, boxOf(segs));
    LogCapture log;
    g.process(StripeGraph::Simplify | StripeGraph::RepairJoints);
    const QStringList lines = log.lines();
    ASSERT_EQ(lines.size(), 5) << lines.join("\n").toStdString();
    EXPECT_EQ(lines[0], "StripeGraph::repairJoints(). 0  Removing stripes at terminal joints. cnt= 2");
    EXPECT_EQ(lines[1], "removing terminal joint 0.000000000 0.000000000 1 1");
    EXPECT_TRUE(QRegularExpression("^0x[0-9a-f]+ false \\(5, 0\\) 1$").match(lines[2]).hasMatch())
        << lines[2].toStdString();
    EXPECT_EQ(lines[3], "removing terminal joint 10.000000000 0.000000000 -1 1");
    EXPECT_TRUE(QRegularExpression("^0x[0-9a-f]+ true \\(-5, 0\\) -1$").match(lines[4]).hasMatch())
        << lines[4].toStdString();

    // The triangle is all that is left.
    EXPECT_EQ(g.stripes.size(), 2u);
    for (const auto &cell : g.jointCells)
        for (const Joint *j : cell)
            for (const JointEnd &e : j->ends)
                EXPECT_FALSE(e.stripe->pts.empty());
    EXPECT_EQ(faceSummary(g), (std::vector<std::string>{"-6:0", "6:1"}));
}

TEST(StripeTerminal, CrossingOpenLinesVanish)
{
    StripeGraph g;
    chainOnly(g, {Seg2f(0, 0, 10, 0), Seg2f(5, -5, 5, 5)}, Box2f(0, -5, 10, 5));
    LogCapture log;
    g.process(StripeGraph::Simplify | StripeGraph::RepairJoints);
    EXPECT_EQ(matching(log.lines(), "removing terminal joint").size(), 4);
    EXPECT_TRUE(g.stripes.empty());
    EXPECT_EQ(g.jointCount(), 0);
    EXPECT_TRUE(g.polys.empty());
}

TEST(StripeTerminal, BalanceOtherThanOneFails)
{
    StripeGraph g;
    chainOnly(g, {Seg2f(0, 0, 10, 0), Seg2f(0, 0, 0, 10), Seg2f(0, 0, -10, -10)}, Box2f(-10, -10, 10, 10));
    LogCapture log;
    EXPECT_EQ(thrownText([&] { g.process(StripeGraph::Simplify | StripeGraph::RepairJoints); }),
              "StripeGraph::repairJoints(): Fatal error");
    EXPECT_EQ(log.count("StripeGraph::repairJoints()/pass 0  Fount a terminal joint with winding 3  dont know which "
                        "stripe to remove."),
              1);
}

TEST(StripeTerminal, TerminalJointThatKeepsEndsFailsOnTheSecondScan)
{
    // A stripe leaves the square's edge at (10,5): that joint has three ends and balance 1, and removing one end
    // leaves it standing.
    QVector<Seg2f> segs = loopSegs(square(0, 0, 10, true));
    segs.append(Seg2f(10, 5, 15, 5));
    StripeGraph g;
    chainOnly(g, segs, boxOf(segs));
    LogCapture log;
    EXPECT_EQ(thrownText([&] { g.process(StripeGraph::Simplify | StripeGraph::RepairJoints); }),
              "StripeGraph::repairJoints(): Maximum no of passes reached, and there are still terminal joints.");
    EXPECT_EQ(matching(log.lines(), "StripeGraph::repairJoints(). 0 ").size(), 1);
}

TEST(StripeTerminal, EvenUnbalancedJointsAreCounted)
{
    // Two stripes start at (0,0) and are bridged at their ends: (0,0) keeps balance 2.
    StripeGraph g;
    chainOnly(g, {Seg2f(0, 0, 10, 0), Seg2f(0, 0, 0, 10)}, Box2f(0, 0, 10, 10));
    g.sgRepair();
    LogCapture log;
    g.buildAllSpans();
    g.sortStripesByMinX();
    g.intersectAll();
    g.sortAllSplits();
    g.splitAndRegisterAll();
    g.purgeDeadStripes();
    try {
        g.repairJoints();
    } catch (const char *) {
    }
    EXPECT_EQ(log.count("StripeGraph::repairJoints()/pass 0  No. of joints with bad direction stripes =  1"), 1);
}

} // namespace test_striperepair
