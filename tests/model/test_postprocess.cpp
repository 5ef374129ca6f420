#include "slicer/model/postprocess.h"
#include "tests/geometry/pathfixtures.h"

#include <cmath>
#include <gtest/gtest.h>

namespace test_postprocess {

using pathfixtures::path;

// A counter-clockwise square (y up) starting at its lower left corner.
PolyLine square(float x0, float y0, float side, SegType type = Perimeter)
{
    return path(type, {V2f(x0, y0), V2f(x0 + side, y0), V2f(x0 + side, y0 + side), V2f(x0, y0 + side)}, true);
}

// A plane of w x h pixels, every bit set or every bit clear.
Plane1 plane(int w, int h, bool set)
{
    Plane1 p(w, h);
    std::fill(p.data, p.data + p.size, set ? 0xFF : 0x00);
    return p;
}

void setRect(Plane1 &p, int x0, int y0, int x1, int y1, bool set)
{
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const int i = y * p.width + x;
            if (set)
                p.data[i >> 3] |= uint8_t(1u << (i & 7));
            else
                p.data[i >> 3] &= uint8_t(~(1u << (i & 7)));
        }
}

void expectNear(const V2f &a, const V2f &b, float tol = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, tol) << "(" << a.x << ", " << a.y << ") vs (" << b.x << ", " << b.y << ")";
    EXPECT_NEAR(a.y, b.y, tol) << "(" << a.x << ", " << a.y << ") vs (" << b.x << ", " << b.y << ")";
}

// Lines of width w that join within joinFactor widths.
ToolPathOptions lines(float w, float joinFactor)
{
    ToolPathOptions o;
    o.width = w;
    o.joinFactor = joinFactor;
    return o;
}

TEST(AppendToolPaths, EmptyInputAndSingle)
{
    QList<PolyLine> out{path(Infill, {V2f(0, 0), V2f(1, 0)})}, in;
    V2f pos(5, 5);
    int aux = 7;
    ToolPathOptions o = lines(3, 2.5f);
    o.allowReverse = true;
    o.takenAux = &aux;
    EXPECT_FALSE(appendToolPaths(out, in, pos, o));
    EXPECT_EQ(out.size(), 1);
    expectNear(pos, V2f(5, 5));
    EXPECT_EQ(aux, -1);

    // Three paths far apart; the nearest one to the head is taken, and only it.
    in = {path(Infill, {V2f(100, 0), V2f(110, 0)}), path(Infill, {V2f(0, 100), V2f(0, 110)}),
          path(Infill, {V2f(10, 10), V2f(20, 10)})};
    in[0].aux = 1;
    in[1].aux = 2;
    in[2].aux = 3;
    out.clear();
    o.single = true;
    EXPECT_TRUE(appendToolPaths(out, in, pos, o));
    ASSERT_EQ(out.size(), 1);
    expectNear(out[0].points.first(), V2f(10, 10));
    EXPECT_EQ(in.size(), 2);
    EXPECT_EQ(aux, 3);
    expectNear(pos, V2f(20, 10));
}

TEST(AppendToolPaths, LoopIsOpenedAtTheNearestVertexWithASeamGap)
{
    // Side 30, w = 3, gap 0.1: the loop is cut 0.3 pixels short, half at each end.
    QList<PolyLine> out, in{square(0, 0, 30)};
    V2f pos(32, 29);
    ToolPathOptions o = lines(3, 0);
    o.perimeterGap = 0.1f;
    o.single = true;
    appendToolPaths(out, in, pos, o);
    ASSERT_EQ(out.size(), 1);
    const PolyLine &p = out[0];
    EXPECT_FALSE(p.closed);
    ASSERT_EQ(p.points.size(), 5);
    // Entered at (30, 30), around once, stopping 0.15 short of where it began.
    expectNear(p.points[0], V2f(29.85f, 30));
    expectNear(p.points[1], V2f(0, 30));
    expectNear(p.points[2], V2f(0, 0));
    expectNear(p.points[3], V2f(30, 0));
    expectNear(p.points[4], V2f(30, 29.85f));
    EXPECT_TRUE(in.isEmpty());
}

TEST(AppendToolPaths, JoinsLinesOfOneKindWithinTheJoinDistance)
{
    struct Case
    {
        SegType first, second;
        float gap; // Manhattan distance from the first line's end to the second's start
        int paths;
    };
    // w = 3, joinFactor 2.5: joined within 7.5; loops and perimeters never.
    const Case cases[] = {{Infill, Infill, 4, 1}, {Infill, Infill, 8, 2},       {Infill, HShell, 1, 2},
                          {Loop, Loop, 0, 2},     {Perimeter, Perimeter, 0, 2}, {HShell, HShell, 7.5f, 1}};
    for (const Case &c : cases) {
        QList<PolyLine> out, in{path(c.first, {V2f(0, 0), V2f(20, 0)})};
        V2f pos(0, 0);
        ToolPathOptions o = lines(3, 2.5f);
        o.allowReverse = true;
        appendToolPaths(out, in, pos, o);
        pos = V2f(20, 0); // as after an open path; the step past a loop's end is tested on its own
        in = {path(c.second, {V2f(20 + c.gap / 2, c.gap / 2), V2f(40, 5)})};
        appendToolPaths(out, in, pos, o);
        EXPECT_EQ(out.size(), c.paths) << c.first << " " << c.second << " " << c.gap;
        if (c.paths == 1) {
            EXPECT_EQ(out[0].points.size(), 4);
        }
    }
}

TEST(AppendToolPaths, OpenPathIsEnteredAtItsNearerEndWhenAllowed)
{
    for (bool allowReverse : {false, true}) {
        QList<PolyLine> out, in{path(Infill, {V2f(0, 0), V2f(50, 0), V2f(50, 50)})};
        V2f pos(52, 52);
        ToolPathOptions o = lines(3, 2.5f);
        o.allowReverse = allowReverse;
        appendToolPaths(out, in, pos, o);
        ASSERT_EQ(out.size(), 1);
        expectNear(out[0].points.first(), allowReverse ? V2f(50, 50) : V2f(0, 0));
        expectNear(pos, allowReverse ? V2f(0, 0) : V2f(50, 50));
    }
}

TEST(AppendToolPaths, NextPathIsChosenFromPastTheEndOfALoop)
{
    // A perimeter ending at (10, 10) heading +x, w = 3: the next choice is made from (14.5, 13), where the
    // second candidate is nearer than the first, which lies next to the seam.
    QList<PolyLine> out;
    QList<PolyLine> in{path(Perimeter, {V2f(0, 10), V2f(10, 10)})};
    V2f pos(0, 10);
    appendToolPaths(out, in, pos, lines(3, 0));
    expectNear(pos, V2f(14.5f, 13));

    in = {path(Infill, {V2f(9, 10), V2f(9, 0)}), path(Infill, {V2f(20, 13), V2f(30, 13)})};
    ToolPathOptions one = lines(3, 2.5f);
    one.single = true;
    appendToolPaths(out, in, pos, one);
    expectNear(out.last().points.first(), V2f(20, 13));

    // A loop whose last segment has no length gives no direction: the head stays at its end.
    out.clear();
    in = {path(Loop, {V2f(0, 0), V2f(10, 0), V2f(10, 0)})};
    pos = V2f(0, 0);
    appendToolPaths(out, in, pos, lines(3, 0));
    expectNear(pos, V2f(10, 0));
}

TEST(AppendToolPaths, HairsAreInsertedWhereTheyAttach)
{
    PolyLine loop = square(0, 0, 30, Loop);
    PolyLine hair = path(InnerHair, {V2f(30, 30), V2f(40, 40)});
    hair.aux = 2 * 2; // vertex 2, entered at its first point
    loop.hairs.append(hair);
    QList<PolyLine> out, in{loop};
    V2f pos(-1, -1);
    ToolPathOptions o = lines(3, 0);
    o.single = true;
    appendToolPaths(out, in, pos, o);
    ASSERT_EQ(out.size(), 3);
    EXPECT_EQ(out[0].segType, Loop);
    expectNear(out[0].points.last(), V2f(30, 30));
    EXPECT_EQ(out[1].segType, InnerHair);
    expectNear(out[1].points.first(), V2f(30, 30));
    EXPECT_EQ(out[2].segType, Loop);
    expectNear(out[2].points.first(), V2f(30, 30));
    expectNear(out[2].points.last(), V2f(0, 0));
}

TEST(AppendToolPaths, TravelIsRoutedAroundObstaclesOnlyWhenGiven)
{
    const PolyLine outline = square(0, 0, 100);
    PolyLine hole = square(30, 30, 40);
    const QVector<PolyLine *> holes{&hole};
    for (bool withObstacles : {false, true}) {
        QList<PolyLine> out, in{path(Infill, {V2f(90, 50), V2f(95, 50)})};
        V2f pos(10, 50);
        ToolPathOptions o = lines(3, 2.5f);
        o.boundary = &outline;
        o.obstacles = withObstacles ? &holes : nullptr;
        appendToolPaths(out, in, pos, o);
        if (!withObstacles) {
            ASSERT_EQ(out.size(), 1);
            continue;
        }
        ASSERT_EQ(out.size(), 2);
        const PolyLine &travel = out[0];
        EXPECT_EQ(travel.segType, Travel);
        EXPECT_FALSE(travel.retract) << "routed wholly inside the region";
        ASSERT_GT(travel.points.size(), 2);
        expectNear(travel.points.first(), V2f(10, 50));
        expectNear(travel.points.last(), V2f(90, 50));
        for (const V2f &p : travel.points)
            EXPECT_EQ(hole.windingNumber(p), 0) << p.x << " " << p.y;
        EXPECT_EQ(out[1].segType, Infill);
    }

    // A short hop is left to the G-code writer.
    QList<PolyLine> out, in{path(Infill, {V2f(12, 50), V2f(20, 50)})};
    V2f pos(10, 50);
    ToolPathOptions o = lines(3, 0);
    o.boundary = &outline;
    o.obstacles = &holes;
    appendToolPaths(out, in, pos, o);
    EXPECT_EQ(out.size(), 1);
}

TEST(AppendToolPaths, SupportIsClippedToTheKeepMaskAndSoftenedNextToTheModel)
{
    // Keep clear over x 40..59 (the model); soft clear over x 80..99 (solid in a neighbouring layer).
    Plane1 keep = plane(128, 32, true), soft = plane(128, 32, true);
    setRect(keep, 40, 0, 59, 31, false);
    setRect(soft, 80, 0, 99, 31, false);
    QList<PolyLine> out, in{path(Support, {V2f(10.5f, 10.5f), V2f(120.5f, 10.5f)})};
    V2f pos(0, 10);
    ToolPathOptions o = lines(6, 2.5f);
    o.allowReverse = true;
    o.keepMask = &keep;
    appendToolPaths(out, in, pos, o);
    ASSERT_EQ(out.size(), 2);
    for (const PolyLine &p : out)
        EXPECT_EQ(p.segType, Support);
    EXPECT_LT(out[0].points.last().x, 40);
    EXPECT_GE(out[1].points.first().x, 60);
    expectNear(pos, V2f(120.5f, 10.5f));

    out.clear();
    in = {path(Support, {V2f(10.5f, 10.5f), V2f(120.5f, 10.5f)})};
    pos = V2f(0, 10);
    o.softMask = &soft;
    appendToolPaths(out, in, pos, o);
    QList<SegType> types;
    for (const PolyLine &p : out)
        types.append(p.segType);
    EXPECT_EQ(types, (QList<SegType>{Support, Support, SoftSupport, Support}));
    EXPECT_NEAR(out[2].points.first().x, 80, 3);
    EXPECT_NEAR(out[2].points.last().x, 100, 3);
}

TEST(AppendToolPaths, SupportIsNotPrintedAcrossAGapNarrowerThanAColumn)
{
    // The keep mask is clear over x 60..64, the clearance around a thin part; the paths are ordered by a width of
    // 20 pixels (a column) and printed in lines 4 wide. Neither a path across the gap nor the link to a path that
    // starts just past it may bridge it.
    const struct
    {
        const char *what;
        QList<PolyLine> before;
        PolyLine next;
    } cases[] = {{"a path across the gap", {}, path(Support, {V2f(10.5f, 10.5f), V2f(120.5f, 10.5f)})},
                 {"a link from the gap's edge",
                  {path(Support, {V2f(30.5f, 10.5f), V2f(59.5f, 10.5f)})},
                  path(Support, {V2f(65.5f, 10.5f), V2f(120.5f, 10.5f)})}};
    Plane1 keep = plane(128, 32, true);
    setRect(keep, 60, 0, 64, 31, false);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QList<PolyLine> out = c.before, in{c.next};
        V2f pos = out.isEmpty() ? V2f(0, 10) : out.last().points.last();
        ToolPathOptions o = lines(20, 2.5f);
        o.allowReverse = true;
        o.keepMask = &keep;
        o.keepLineWidth = 4;
        appendToolPaths(out, in, pos, o);
        for (const PolyLine &p : out)
            for (int i = 0; i + 1 < p.points.size(); ++i) {
                const float x0 = std::min(p.points[i].x, p.points[i + 1].x);
                const float x1 = std::max(p.points[i].x, p.points[i + 1].x);
                EXPECT_FALSE(x0 < 65 && x1 >= 60) << "segment from x " << x0 << " to " << x1;
            }
        expectNear(pos, V2f(120.5f, 10.5f));
    }
}

TEST(AppendToolPaths, SupportPiecesJoinOnlyPiecesOfTheirKind)
{
    // The previous path ended as soft support; a support starting next to it over open ground stays
    // support instead of running on as part of the soft path.
    for (bool softThere : {false, true}) {
        Plane1 keep = plane(128, 32, true), soft = plane(128, 32, !softThere);
        setRect(soft, 0, 0, 113, 31, false);
        QList<PolyLine> out{path(SoftSupport, {V2f(70.5f, 10.5f), V2f(112.5f, 10.5f)})};
        QList<PolyLine> in{path(Support, {V2f(114.5f, 10.5f), V2f(125.5f, 10.5f)})};
        V2f pos(112.5f, 10.5f);
        ToolPathOptions o = lines(6, 2.5f);
        o.allowReverse = true;
        o.keepMask = &keep;
        o.softMask = &soft;
        appendToolPaths(out, in, pos, o);
        if (softThere) {
            ASSERT_EQ(out.size(), 1) << "a soft piece continues the soft path";
            EXPECT_EQ(out[0].points.size(), 4);
        } else {
            ASSERT_EQ(out.size(), 2);
            EXPECT_EQ(out[1].segType, Support);
            expectNear(out[1].points.first(), V2f(114.5f, 10.5f));
        }
        expectNear(pos, V2f(125.5f, 10.5f));
    }
}

TEST(AppendToolPaths, ShortSupportPieceIsKeptWhole)
{
    // A piece too short for the soft splitter to sample (thin support columns) keeps the slice going: it is
    // labelled by the pixel under its start.
    Plane1 keep = plane(64, 32, true);
    for (bool softHere : {false, true}) {
        Plane1 soft = plane(64, 32, !softHere);
        QList<PolyLine> out, in{path(Support, {V2f(10.2f, 10.5f), V2f(11.4f, 10.5f)})};
        V2f pos(10, 10);
        ToolPathOptions o = lines(1, 2.5f);
        o.allowReverse = true;
        o.keepMask = &keep;
        o.softMask = &soft;
        ASSERT_NO_THROW(appendToolPaths(out, in, pos, o));
        ASSERT_EQ(out.size(), 1);
        EXPECT_EQ(out[0].segType, softHere ? SoftSupport : Support);
    }
}

TEST(TranslateAll, MovesEveryPath)
{
    QList<PolyLine> paths{path(Skirt, {V2f(1, 2), V2f(3, 4)}), path(Raft, {V2f(-1, 0)})};
    translateAll(paths, 10, -1);
    expectNear(paths[0].points[0], V2f(11, 1));
    expectNear(paths[0].points[1], V2f(13, 3));
    expectNear(paths[1].points[0], V2f(9, -1));
    QList<PolyLine> none;
    translateAll(none, 1, 1);
    EXPECT_TRUE(none.isEmpty());
}

} // namespace test_postprocess
