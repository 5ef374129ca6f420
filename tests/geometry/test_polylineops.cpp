// Smoothing, simplification, splitting of long segments, truncation and trimming of whole paths.
#include "slicer/geometry/polyline.h"
#include "tests/geometry/pathfixtures.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace test_polylineops {

using namespace pathfixtures;

using testsupport::thrownText;

// Checks operations that reshape a whole path: smoothing, removal of collinear points, splitting,
// cutting to a length and moving the ends. Table cases start from short paths whose results can be
// worked out by hand, and this helper adds a width per point so that interpolation and removal
// show in both arrays. It stores the widths as given, so the caller must pass as many as there are
// points. Other cases pin down which fields survive an operation and which error text wins when
// several refusals apply.
PolyLine withWidths(std::initializer_list<V2f> pts, std::initializer_list<float> ws)
{
    PolyLine p = makePath(pts);
    p.w = QVector<float>(ws);
    return p;
}

TEST(PolyLineSmooth, Kernels)
{
    const PolyLine corner = makePath({V2f(0, 0), V2f(4, 0), V2f(4, 4)});
    const PolyLine spike = makePath({V2f(0, 0), V2f(1, 0), V2f(2, 16), V2f(3, 0), V2f(4, 0)});
    struct Case
    {
        PolyLine in;
        int k;
        XY expected;
    };
    // The 3-tap kernel weighs 1, 2, 1 over 4, so the corner (4, 0) moves to (12 / 4, 4 / 4) = (3,
    // 1). The 5-tap one weighs 1, 4, 6, 4, 1 over 16, which turns the spike's 16 into 6. End
    // points stay fixed, and k = 1 changes nothing.
    const Case cases[] = {
        {corner, 1, {{0, 0}, {4, 0}, {4, 4}}},
        {corner, 3, {{0, 0}, {3, 1}, {4, 4}}},
        {corner, 5, {{0, 0}, {3, 1}, {4, 4}}},
        // Points 1 and 3 take the 3-tap kernel, point 2 the 5-tap one; all from the unsmoothed values.
        {spike, 5, {{0, 0}, {1, 4}, {2, 6}, {3, 4}, {4, 0}}},
        {spike, 3, {{0, 0}, {1, 4}, {2, 8}, {3, 4}, {4, 0}}},
        {makePath({V2f(0, 0), V2f(8, 8)}), 5, {{0, 0}, {8, 8}}},
    };
    for (const Case &t : cases)
        EXPECT_EQ(xy(t.in.smoothed(t.k)), t.expected) << "k = " << t.k;
}

TEST(PolyLineSmooth, WidthsAndFieldsFollow)
{
    PolyLine p = withWidths({V2f(0, 0), V2f(4, 0), V2f(4, 4)}, {2, 6, 2});
    p.segType = OuterHair;
    p.retract = true;
    p.aux = 5;
    p.hairs.append(makePath({V2f(1, 1)}));
    const PolyLine s = p.smoothed(3);
    // Widths go through the same kernel as the points: (2 + 2 * 6 + 2) / 4 = 4.
    EXPECT_EQ(widths(s), (std::vector<float>{2, 4, 2}));
    EXPECT_EQ(s.segType, OuterHair);
    EXPECT_TRUE(s.retract);
    EXPECT_EQ(s.aux, 5);
    EXPECT_EQ(s.hairs.size(), 1);
}

TEST(PolyLineSmooth, Refusals)
{
    const char *closedMsg = "PolyLine::smoothed() closed polygon smotthing not implemented.";
    const char *paramMsg = "PolyLine::smoothed() invalid parameter";
    const PolyLine closed = makePath({V2f(0, 0), V2f(4, 0), V2f(4, 4)}, true);
    const PolyLine open = makePath({V2f(0, 0), V2f(4, 0), V2f(4, 4)});
    EXPECT_EQ(thrownText([&] { closed.smoothed(1); }), closedMsg);
    // Both refusals apply here, and the closed check must win. It also comes before the k = 1
    // case, which would otherwise have nothing to do.
    EXPECT_EQ(thrownText([&] { closed.smoothed(2); }), closedMsg);
    EXPECT_EQ(thrownText([&] { open.smoothed(2); }), paramMsg);
    EXPECT_EQ(thrownText([&] { open.smoothed(0); }), paramMsg);
}

TEST(PolyLineSimplify, PassesOverAStraightRun)
{
    // No tolerance is passed, so all ten points are stored and the passes below do the removing.
    PolyLine run;
    for (int i = 0; i < 10; ++i)
        run.addPoint(V2f(float(i), 0));

    // Each pass removes at most every second point of a straight run.
    std::vector<int> counts;
    PolyLine p = run;
    for (int pass = 0; pass < 5; ++pass) {
        p = p.simplifiedOnce(0.1f);
        counts.push_back(p.points.size());
    }
    // The first pass leaves 0, 2, 4, 6, 8, 9, the second 0, 4, 8, 9, the third 0, 8, 9 and the
    // fourth 0, 9. Two points are the end, so a fifth pass changes nothing.
    EXPECT_EQ(counts, (std::vector<int>{6, 4, 3, 2, 2}));

    // One call must reach the same end state that took four single passes above.
    run.simplify(0.1f);
    EXPECT_EQ(xy(run), (XY{{0, 0}, {9, 0}}));
}

TEST(PolyLineSimplify, FieldsAndShortPaths)
{
    PolyLine three = makePath({V2f(0, 0), V2f(1, 0), V2f(2, 0)});
    three.retract = true;
    three.simplify(0.1f);
    // A path of three points is returned untouched although its middle point is collinear. This
    // limit concerns the input only: the longer run above does shrink to two points.
    EXPECT_EQ(three.points.size(), 3);
    EXPECT_TRUE(three.retract);

    PolyLine p = withWidths({V2f(0, 0), V2f(1, 0), V2f(2, 0), V2f(3, 0), V2f(3, 5)}, {1, 2, 3, 4, 5});
    p.segType = Perimeter;
    p.closed = true;
    p.aux = 2;
    p.retract = true;
    p.hairs.append(makePath({V2f(1, 1)}));
    // Needs two passes. The first removes x = 1 and skips the test for 3, leaving 0, 2, 3 and the
    // bend; the second removes 2. Widths 2 and 3 go with their points.
    p.simplify(0.1f);
    EXPECT_EQ(xy(p), (XY{{0, 0}, {3, 0}, {3, 5}}));
    EXPECT_EQ(widths(p), (std::vector<float>{1, 4, 5}));
    EXPECT_EQ(p.segType, Perimeter);
    EXPECT_TRUE(p.closed);
    EXPECT_EQ(p.aux, 2);
    // Simplifying builds a new path that takes over type, closed flag and aux, but not retract or
    // hairs. The three-point path above kept its retract flag because it was not rebuilt.
    EXPECT_FALSE(p.retract);
    EXPECT_TRUE(p.hairs.isEmpty());
}

TEST(PolyLineSplit, LongSegmentsAreCutIntoEqualPieces)
{
    const float third = 25.0f / 3.0f;
    struct Case
    {
        PolyLine in;
        XY expected;
    };
    // A segment of 40 gives floor(40 / 20 + 0.5) = 2 pieces, while one of 30 stays whole, so the
    // argument is a target and not a strict upper limit. Short segments beside a long one are left
    // as they are.
    const Case cases[] = {
        {makePath({V2f(0, 0), V2f(40, 0)}), {{0, 0}, {20, 0}, {40, 0}}},
        {makePath({V2f(0, 0), V2f(30, 0)}), {{0, 0}, {30, 0}}},
        // Manhattan length 50: floor(2.5 + 0.5) = 3 pieces.
        {makePath({V2f(0, 0), V2f(25, 25)}), {{0, 0}, {third, third}, {2 * third, 2 * third}, {25, 25}}},
        {makePath({V2f(0, 0), V2f(10, 0), V2f(50, 0), V2f(55, 0)}), {{0, 0}, {10, 0}, {30, 0}, {50, 0}, {55, 0}}},
        {makePath({V2f(0, 0)}), {{0, 0}}},
    };
    for (const Case &t : cases) {
        const XY got = xy(t.in.splitLongSegs(20));
        // Stops the test before the loop indexes past the end of the shorter list.
        ASSERT_EQ(got.size(), t.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            // Cut points at thirds are not exact in float, so these are compared with a small
            // tolerance.
            EXPECT_FLOAT_EQ(got[i].first, t.expected[i].first);
            EXPECT_FLOAT_EQ(got[i].second, t.expected[i].second);
        }
    }

    PolyLine p = makePath({V2f(0, 0), V2f(100, 0)});
    p.segType = Travel;
    p.retract = true;
    p.aux = 3;
    const PolyLine s = p.splitLongSegs(20);
    // 100 / 20 gives five pieces, hence six points.
    EXPECT_EQ(s.points.size(), 6);
    EXPECT_EQ(s.segType, Travel);
    EXPECT_TRUE(s.retract);
    EXPECT_EQ(s.aux, 3);
}

TEST(PolyLineSplit, Refusals)
{
    // Both this path and the hairy one are also closed, so the expected texts show that widths and
    // hairs are checked before the closed flag.
    PolyLine widthsAndClosed = withWidths({V2f(0, 0), V2f(40, 0)}, {1, 1});
    widthsAndClosed.closed = true;
    PolyLine hairy = makePath({V2f(0, 0), V2f(40, 0)}, true);
    hairy.hairs.append(makePath({V2f(1, 1)}));
    const PolyLine closed = makePath({V2f(0, 0), V2f(40, 0)}, true);
    EXPECT_EQ(thrownText([&] { widthsAndClosed.splitLongSegs(20); }),
              "PolyLine::splitLongSegs handling w[] is not implemented.");
    EXPECT_EQ(thrownText([&] { hairy.splitLongSegs(20); }),
              "PolyLine::splitLongSegs handling hairs[] is not implemented.");
    EXPECT_EQ(thrownText([&] { closed.splitLongSegs(20); }), "PolyLine::splitLongSegs closed oikys not supported.");
}

TEST(PolyLineSplit, NoPiecesOfNoLength)
{
    const PolyLine p = makePath({V2f(0, 0), V2f(40, 0)});
    // A piece length of zero or less can't be divided by, so the path comes back unchanged.
    EXPECT_EQ(xy(p.splitLongSegs(0)), xy(p));
    EXPECT_EQ(xy(p.splitLongSegs(-5)), xy(p));
}

TEST(PolyLineTruncate, CutsAfterTheGivenLength)
{
    struct Case
    {
        float maxLen;
        bool cut;
        float walked;
        XY left;
        std::vector<float> widths;
    };
    // A limit of 5 uses the first segment of 4 and a quarter of the next, so the cut lands at (4,
    // 1) with width 3 + 0.25 * 2 = 3.5. The walked length leaves out the segment holding the cut,
    // so it is 4 here. A limit equal to the full length 8 still counts as a cut, and a negative
    // one acts like 0 and keeps the first point.
    const Case cases[] = {
        {5, true, 4, {{0, 0}, {4, 0}, {4, 1}}, {1, 3, 3.5f}},
        {4, true, 0, {{0, 0}, {4, 0}}, {1, 3}},
        {10, false, 8, {{0, 0}, {4, 0}, {4, 4}}, {1, 3, 5}},
        {8, true, 4, {{0, 0}, {4, 0}, {4, 4}}, {1, 3, 5}},
        {0, true, 0, {{0, 0}}, {1}},
        {-3, true, 0, {{0, 0}}, {1}},
    };
    for (const Case &t : cases) {
        PolyLine p = withWidths({V2f(0, 0), V2f(4, 0), V2f(4, 4)}, {1, 3, 5});
        // Starts at a value no case expects, so a call that fails to write the result is noticed.
        float walked = -1;
        EXPECT_EQ(p.truncate(t.maxLen, &walked), t.cut) << "truncate(" << t.maxLen << ")";
        EXPECT_EQ(walked, t.walked) << "truncate(" << t.maxLen << ")";
        EXPECT_EQ(xy(p), t.left) << "truncate(" << t.maxLen << ")";
        EXPECT_EQ(widths(p), t.widths) << "truncate(" << t.maxLen << ")";
    }

    PolyLine single = makePath({V2f(3, 3)});
    float walked = -1;
    // With no segment to walk there is nothing to cut, even though the limit is positive, and the
    // output is still set to 0.
    EXPECT_FALSE(single.truncate(1, &walked));
    EXPECT_EQ(walked, 0.0f);

    PolyLine closed = makePath({V2f(0, 0), V2f(4, 0), V2f(4, 4)}, true);
    EXPECT_EQ(thrownText([&] { closed.truncate(5); }), "PolyLine::truncate() invalid operation: closed polygon");
}

TEST(PolyLineTruncate, ListToLength)
{
    auto threeTens = [] {
        return QList<PolyLine>{makePath({V2f(0, 0), V2f(10, 0)}), makePath({V2f(0, 1), V2f(10, 1)}),
                               makePath({V2f(0, 2), V2f(10, 2)})};
    };
    struct Case
    {
        float maxLen;
        int start;
        bool cut;
        float total;
        std::vector<int> counts; // points left per path
    };
    // Paths before start are neither measured nor changed: from 1, a limit of 15 takes path 1
    // whole and cuts path 2 halfway. A start beyond the list does nothing and reports 0.
    const Case cases[] = {
        // total counts the whole paths walked before the cut segment.
        {15, 0, true, 10, {2, 2}},
        {100, 0, false, 30, {2, 2, 2}},
        {15, 1, true, 10, {2, 2, 2}},
        // A cut at the very end of a path still removes the paths after it.
        {20, 0, true, 10, {2, 2}},
        {5, 7, false, 0, {2, 2, 2}},
    };
    for (const Case &t : cases) {
        QList<PolyLine> list = threeTens();
        float total = -1;
        EXPECT_EQ(truncateToLength(list, t.maxLen, t.start, &total), t.cut) << t.maxLen << " from " << t.start;
        EXPECT_EQ(total, t.total) << t.maxLen << " from " << t.start;
        std::vector<int> counts;
        for (const PolyLine &p : list)
            counts.push_back(p.points.size());
        EXPECT_EQ(counts, t.counts) << t.maxLen << " from " << t.start;
    }
    QList<PolyLine> list = threeTens();
    truncateToLength(list, 15, 0);
    // The point counts above can't show where the cut fell. Here 15 - 10 leaves 5 along the second
    // path.
    EXPECT_EQ(xy(list[1]), (XY{{0, 1}, {5, 1}}));

    // The first path uses up 10 of the 15, so the cut falls on the closed path and its refusal
    // must reach the caller.
    QList<PolyLine> withClosed{makePath({V2f(0, 0), V2f(10, 0)}), makePath({V2f(0, 0), V2f(10, 0)}, true)};
    EXPECT_EQ(thrownText([&] { truncateToLength(withClosed, 15, 0); }),
              "PolyLine::truncate() invalid operation: closed polygon");
}

TEST(PolyLineTrim, EndsMoveAlongTheirSegments)
{
    struct Case
    {
        PolyLine in;
        float d;
        XY expected;
    };
    // The amount is shared between the ends: 2 moves each by 1, and a negative amount lengthens
    // the path. An end whose segment has zero length has no direction to move in, so it stays
    // while the other end still moves. A single point is left alone.
    const Case cases[] = {
        {makePath({V2f(0, 0), V2f(10, 0)}), 2, {{1, 0}, {9, 0}}},
        {makePath({V2f(0, 0), V2f(10, 0)}), -2, {{-1, 0}, {11, 0}}},
        {makePath({V2f(0, 0), V2f(10, 0), V2f(10, 10)}), 4, {{2, 0}, {10, 0}, {10, 8}}},
        {makePath({V2f(0, 0), V2f(0, 0), V2f(10, 0)}), 2, {{0, 0}, {0, 0}, {9, 0}}},
        {makePath({V2f(0, 0), V2f(10, 0)}), 0, {{0, 0}, {10, 0}}},
        {makePath({V2f(5, 5)}), 2, {{5, 5}}},
        // Closed or not, only the two stored ends move.
        {makePath({V2f(0, 0), V2f(0, 10), V2f(10, 10)}, true), 2, {{0, 1}, {0, 10}, {9, 10}}},
    };
    for (const Case &t : cases) {
        PolyLine p = t.in;
        p.trimEnds(t.d);
        EXPECT_EQ(xy(p), t.expected) << "trimEnds(" << t.d << ")";
    }
}

} // namespace test_polylineops
