#include "slicer/model/perimeters.h"
#include "tests/model/slicetestsupport.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

namespace test_perimeters {

using namespace slicetest;
using testsupport::thrownText;

class Perimeters : public OneThread
{
};

// A 20 mm square block, 2 mm high, at extrusion width 0.4: a pixel is 0.1332 mm.
struct Block : StageRun
{
    explicit Block(float x0 = 0, float z0 = 0, float side = 20)
    {
        addMesh(project, boxMesh(x0, 0, z0, x0 + side, 2, z0 + side));
    }
};

float pixelMm(const Slicer &s)
{
    return s.raster.scale.x;
}

TEST_F(Perimeters, SquareGivesLoopsAtTheirDistances)
{
    Block run;
    Slicer &s = run.start();
    const int L = 4;
    run.perimeters(L);
    const Slicer::PathSets &loops = s.perimeterFifo.get(L);
    ASSERT_EQ(loops.size(), 2);
    const SegType types[2] = {Perimeter, Loop};
    for (int shell = 0; shell < 2; ++shell) {
        ASSERT_EQ(loops[shell].size(), 1) << "shell " << shell;
        const PolyLine &loop = loops[shell][0];
        EXPECT_EQ(loop.segType, types[shell]);
        EXPECT_TRUE(loop.closed);
        EXPECT_TRUE(loop.isCCW());
        Bounds b;
        for (const V2f &p : loop.points)
            b.add(run.toMm(p));
        // Perimeter s runs (s + 0.5) extrusion widths inside the outline.
        const float inset = 0.4f * (float(shell) + 0.5f);
        for (float v : {b.min.x, b.min.y})
            EXPECT_NEAR(v, inset, pixelMm(s)) << "shell " << shell;
        for (float v : {b.max.x, b.max.y})
            EXPECT_NEAR(v, 20 - inset, pixelMm(s)) << "shell " << shell;
    }

    // The inner region starts half a width inside the last perimeter: 0.8 mm inside the outline.
    const Plane1 &inner = s.innerFifo.get(L);
    int first = 0, last = 0;
    rowRun(inner, s.raster.size.y / 2, &first, &last);
    EXPECT_NEAR(float(first) * s.raster.scale.x + s.raster.origin.x, 0.8f, pixelMm(s));
    EXPECT_NEAR(float(last + 1) * s.raster.scale.x + s.raster.origin.x, 19.2f, pixelMm(s));
}

// Every offset of the first perimeter that the setting offers, at narrow, normal and wide lines: the raster method
// moves the first perimeter by VShellOffset x (pixels per width)^2 pixels, so 1 puts it three widths further out
// (outside the block) and -1 three further in. The loops lie at their distances from the outline, one width apart,
// and the inner region starts half a width inside the last of them.
TEST_F(Perimeters, EveryFirstPerimeterOffsetOfTheRangeMovesTheLoops)
{
    for (float offset : {-1.0f, -0.8f, -0.65f, -0.3f, 0.0f, 0.3f, 0.34f, 0.6f, 1.0f})
        for (float width : {0.2f, 0.4f, 0.8f})
            for (int shells : {1, 2}) {
                Block run;
                run.params.ExtrusionWidth = width;
                run.params.VShellOffset = offset;
                run.params.VShellCnt = shells;
                Slicer &s = run.start();
                const std::string what = "VShellOffset " + std::to_string(offset) + " ExtrusionWidth " +
                                         std::to_string(width) + " VShellCnt " + std::to_string(shells);
                const int L = 4;
                ASSERT_EQ(thrownText([&] { run.perimeters(L); }), "no exception") << what;
                const float p = s.raster.pixelsPerLine;
                const float first = (0.5f * p - offset * p * p) * pixelMm(s); // mm inside the outline
                const Slicer::PathSets &loops = s.perimeterFifo.get(L);
                ASSERT_EQ(loops.size(), shells) << what;
                for (int shell = 0; shell < shells; ++shell) {
                    ASSERT_EQ(loops[shell].size(), 1) << what << " shell " << shell;
                    Bounds b;
                    for (const V2f &q : loops[shell][0].points)
                        b.add(run.toMm(q));
                    const float inset = first + float(shell) * width;
                    for (float v : {b.min.x, b.min.y})
                        EXPECT_NEAR(v, inset, pixelMm(s)) << what << " shell " << shell;
                    for (float v : {b.max.x, b.max.y})
                        EXPECT_NEAR(v, 20 - inset, pixelMm(s)) << what << " shell " << shell;
                }
                const Plane1 &inner = s.innerFifo.get(L);
                int begin = 0, end = 0;
                rowRun(inner, int((10 - s.raster.origin.y) / pixelMm(s)), &begin, &end);
                const float innerInset = first + (float(shells) - 0.5f) * width;
                EXPECT_NEAR(float(begin) * s.raster.scale.x + s.raster.origin.x, innerInset, pixelMm(s)) << what;
                EXPECT_NEAR(float(end + 1) * s.raster.scale.x + s.raster.origin.x, 20 - innerInset, pixelMm(s)) << what;
            }
}

TEST_F(Perimeters, LayersOutsideTheSceneAreEmpty)
{
    Block run;
    Slicer &s = run.start();
    for (int L : {-3, -1, s.layerCount, s.layerCount + 2}) {
        run.perimeters(L);
        const Slicer::PathSets &loops = s.perimeterFifo.get(L);
        ASSERT_EQ(loops.size(), 2);
        EXPECT_TRUE(loops[0].isEmpty());
        EXPECT_TRUE(loops[1].isEmpty());
        EXPECT_EQ(countBits(s.innerFifo.get(L)), 0);
        const Plane1 &outside = s.layerFifo.get(L);
        EXPECT_EQ(countBits(outside), outside.width * outside.height);
    }
}

// A wall 0.5 mm thick: too thin for a perimeter loop, so it comes out as a hair along its middle.
TEST_F(Perimeters, ThinWallGivesHairPaths)
{
    StageRun run;
    addMesh(run.project, boxMesh(0, 0, 0, 10, 1, 0.5f));
    Slicer &s = run.start();
    run.perimeters(2);
    ASSERT_TRUE(s.hairFifo.contains(2));
    const Slicer::PathSets &hairs = s.hairFifo.get(2);
    ASSERT_EQ(hairs.size(), 3) << "outer hairs, and the inner hairs of both later passes";
    ASSERT_FALSE(hairs[0].isEmpty());
    EXPECT_TRUE(hairs[1].isEmpty());
    float length = 0;
    for (const PolyLine &h : hairs[0]) {
        EXPECT_EQ(h.segType, OuterHair);
        EXPECT_FALSE(h.closed);
        for (const V2f &point : h.points) {
            const V2f p = run.toMm(point);
            EXPECT_GT(p.x, -0.2f);
            EXPECT_LT(p.x, 10.2f);
            EXPECT_NEAR(p.y, 0.25f, pixelMm(s));
        }
        length += h.length() * pixelMm(s);
    }
    EXPECT_GT(length, 8) << "the hair runs along most of the wall";
    EXPECT_TRUE(s.perimeterFifo.get(2)[0].isEmpty());
}

TEST_F(Perimeters, NoHairEntriesWithHairsOff)
{
    StageRun run;
    run.params.OuterHair = false;
    run.params.InnerHair = false;
    addMesh(run.project, boxMesh(0, 0, 0, 10, 1, 0.5f));
    Slicer &s = run.start();
    run.perimeters(2);
    EXPECT_FALSE(s.hairFifo.contains(2));
    EXPECT_TRUE(s.perimeterFifo.contains(2));
}

TEST_F(Perimeters, RepairCornersChangesOnlyTheFirstPerimeter)
{
    Block plain, repaired;
    repaired.params.RepairCorners = true;
    plain.start();
    repaired.start();
    plain.perimeters(3);
    repaired.perimeters(3);
    const Slicer::PathSets &a = plain.slicer->perimeterFifo.get(3);
    const Slicer::PathSets &b = repaired.slicer->perimeterFifo.get(3);
    ASSERT_EQ(a.size(), 2);
    ASSERT_EQ(b.size(), 2);
    EXPECT_NE(a[0][0].points, b[0][0].points);
    EXPECT_EQ(a[1][0].points, b[1][0].points);
}

TEST_F(Perimeters, LoopFillOverlapGrowsOrShrinksTheInnerRegion)
{
    const int overlaps[] = {2, -1};
    Block reference;
    reference.start();
    reference.perimeters(3);
    const int y = reference.slicer->raster.size.y / 2;
    int first0 = 0, last0 = 0;
    rowRun(reference.slicer->innerFifo.get(3), y, &first0, &last0);
    for (int overlap : overlaps) {
        Block run;
        run.params.LoopFillOverlap = overlap;
        run.start();
        run.perimeters(3);
        int first = 0, last = 0;
        rowRun(run.slicer->innerFifo.get(3), y, &first, &last);
        EXPECT_EQ(first, first0 - overlap) << overlap;
        EXPECT_EQ(last, last0 + overlap) << overlap;
    }
}

// A first shell moved outward with the largest fill overlap grows the inner region past the one width of raster
// around the block: it ends at the raster's edge, every row of it one run (a row's end never spills into the
// row next to it), and the whole slice goes through.
TEST_F(Perimeters, FillOverlapOfAnOutwardShellStopsAtTheRasterEdge)
{
    struct Case
    {
        float shellOffset;
        bool skirt;
    };
    for (const Case &c : {Case{0.3f, true}, Case{0.33f, false}}) {
        Block run;
        run.params.VShellCnt = 1;
        run.params.VShellOffset = c.shellOffset;
        run.params.LoopFillOverlap = 5;
        run.params.SkirtEnable = c.skirt;
        run.start();
        run.perimeters(3);
        const Plane1 &inner = run.slicer->innerFifo.get(3);
        int first = 0, last = 0;
        rowRun(inner, inner.height / 2, &first, &last);
        EXPECT_EQ(first, 0) << c.shellOffset;
        for (int y = 0; y < inner.height; ++y) {
            const int n = rowRun(inner, y, &first, &last);
            ASSERT_TRUE(n == 0 || n == last - first + 1) << c.shellOffset << " row " << y;
        }

        const QByteArray gcode = run.slice();
        EXPECT_EQ(gcode.count("; Layer #"), 10) << c.shellOffset;
    }
}

TEST_F(Perimeters, RepairLoopCornersTouchesEveryLoop)
{
    // A square with its corners cut off, as the raster leaves them.
    PolyLine cut;
    cut.closed = true;
    for (V2f p : {V2f(2, 0), V2f(28, 0), V2f(30, 2), V2f(30, 28), V2f(28, 30), V2f(2, 30), V2f(0, 28), V2f(0, 2)})
        cut.addPoint(p);
    QList<PolyLine> loops{cut, cut};
    repairLoopCorners(loops, 5.0f, 6.0f, 0.03f);
    PolyLine expected = cut;
    expected.repairCorners(5.0f, 6.0f, 0.03f);
    ASSERT_NE(expected.points, cut.points);
    EXPECT_EQ(loops[0].points, expected.points);
    EXPECT_EQ(loops[1].points, expected.points);
}

} // namespace test_perimeters
