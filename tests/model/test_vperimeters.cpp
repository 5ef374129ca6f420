/*
 * Compares the vector way of making perimeters, VOffseter(), with the raster way on a 20 mm cube.
 * The first three tests drive single layers of a Slicer and read the loops from perimeterFifo and
 * the remaining area from innerFifo, which both methods fill for a layer. The last test slices the
 * whole cube to G-code with each method and compares the outer perimeters block by block.
 * Positions are compared as bounds in millimetres, so the order and number of points in a loop
 * don't matter.
 */
#include "slicer/model/vperimeters.h"
#include "tests/model/gcodecheck.h"
#include "tests/model/slicetestsupport.h"
#include "tests/support/testsupport.h"

#include <QMap>
#include <gtest/gtest.h>

namespace test_vperimeters {

using namespace slicetest;

class VectorPerimeters : public OneThread
{
};

const float ew = 0.4f;

struct Cube : StageRun
{
    // The expected coordinates below rely on the outline running from 0 to 20 in x and y.
    Cube() { addMesh(project, boxMesh(0, 0, 0, 20, 20, 20)); }
};

// Joins the points of all given loops into one box, converting each with toMm() first because
// loops hold the slicer's own units.
Bounds loopBounds(const StageRun &run, const QList<PolyLine> &loops)
{
    Bounds b;
    for (const PolyLine &loop : loops)
        for (const V2f &p : loop.points)
            b.add(run.toMm(p));
    return b;
}

// Both methods on the same layers of one slicer: the same loops per shell, at the same place.
TEST_F(VectorPerimeters, MatchRasterLoopsAndInnerRegion)
{
    Cube run;
    Slicer &s = run.start();
    ASSERT_EQ(s.vShells, 2);
    // First, middle and last layer, so that both ends of the cube are covered too.
    for (int L : {0, s.layerCount / 2, s.layerCount - 1}) {
        run.perimeters(L);
        // Both raster results are copied, because VOffseter() below writes to the same layer of
        // the same fifos. With references the vector result would be compared with itself.
        const Slicer::PathSets raster = s.perimeterFifo.get(L);
        const Plane1 rasterInner = s.innerFifo.get(L);
        s.rasteriseLayer(L);
        s.VOffseter(L);
        const Slicer::PathSets &vector = s.perimeterFifo.get(L);
        ASSERT_EQ(vector.size(), raster.size()) << "layer " << L;
        for (int shell = 0; shell < vector.size(); ++shell) {
            ASSERT_EQ(vector[shell].size(), 1) << "layer " << L << " shell " << shell;
            const PolyLine &loop = vector[shell][0];
            EXPECT_EQ(loop.segType, shell == 0 ? Perimeter : Loop);
            EXPECT_TRUE(loop.closed);
            const Bounds a = loopBounds(run, raster[shell]), b = loopBounds(run, vector[shell]);
            // Each side may differ by half an extrusion width, 0.2 mm, since raster loops are only
            // as exact as their pixels.
            for (float d : {a.min.x - b.min.x, a.min.y - b.min.y, a.max.x - b.max.x, a.max.y - b.max.y})
                EXPECT_LE(std::fabs(d), 0.5f * ew) << "layer " << L << " shell " << shell;
            // Perimeter s runs (s + 0.5) widths inside the 20 mm outline.
            const float inset = ew * (float(shell) + 0.5f);
            // With a width of 0.4, shell 0 has its smallest x at 0.2 and its largest y at 19.8;
            // shell 1 has them at 0.6 and 19.4.
            EXPECT_NEAR(b.min.x, inset, 0.01f);
            EXPECT_NEAR(b.max.y, 20 - inset, 0.01f);
        }
        for (const QList<PolyLine> &pass : s.hairFifo.get(L))
            EXPECT_TRUE(pass.isEmpty());
        // The inner region begins half a width inside the last perimeter.
        int r0 = 0, r1 = 0, v0 = 0, v1 = 0;
        rowRun(rasterInner, s.raster.size.y / 2, &r0, &r1);
        rowRun(s.innerFifo.get(L), s.raster.size.y / 2, &v0, &v1);
        // Pixel to millimetres is index times scale plus origin. The second perimeter is centred
        // at 0.6 and reaches 0.2 further in, so the region starts at 0.8, which is 2 * ew; two
        // pixels of rounding are allowed.
        EXPECT_NEAR(float(v0) * s.raster.scale.x + s.raster.origin.x, 2 * ew, 2 * s.raster.scale.x);
        EXPECT_LE(std::abs(v0 - r0), 2);
        EXPECT_LE(std::abs(v1 - r1), 2);
    }
}

TEST_F(VectorPerimeters, EmptyLayerGivesNothing)
{
    Cube run;
    Slicer &s = run.start();
    // One past the last layer, so the cube has no outline there and both outputs must be empty.
    const int L = s.layerCount;
    s.rasteriseLayer(L);
    s.VOffseter(L);
    for (const QList<PolyLine> &loops : s.perimeterFifo.get(L))
        EXPECT_TRUE(loops.isEmpty());
    EXPECT_EQ(countBits(s.innerFifo.get(L)), 0);
}

// A shell offset that moves the material outward further than the raster frame's margin of one extrusion width:
// the loops lie outside the cube, and the inner region, 0.6 mm outside, is cut at the edge of the frame.
TEST_F(VectorPerimeters, InnerRegionGrownBeyondTheFrameIsCutAtItsEdge)
{
    Cube run;
    run.params.UseVectorOffseter = true;
    run.params.VShellCnt = 1;
    run.params.VShellOffset = 1;
    Slicer &s = run.start();
    const int L = s.layerCount / 2;
    s.rasteriseLayer(L);
    // Writing a region wider than the frame must not throw. The checks below read what this call
    // stores, so a failure ends the test here.
    ASSERT_EQ(testsupport::thrownText([&] { s.VOffseter(L); }, ""), "");
    const Bounds b = loopBounds(run, s.perimeterFifo.get(L)[0]);
    // The only perimeter would lie at 0.2; moved outward by 1 it lies at -0.8, and at 20.8 on the
    // other side.
    EXPECT_NEAR(b.min.x, -0.8f, 0.01f);
    EXPECT_NEAR(b.max.x, 20.8f, 0.01f);
    int v0 = 0, v1 = 0;
    rowRun(s.innerFifo.get(L), s.raster.size.y / 2, &v0, &v1);
    // The region would start at 0.4 - 1 = -0.6, but the frame starts only 0.4 outside the cube, so
    // the run begins at the first pixel.
    EXPECT_EQ(v0, 0);
    // v1 is the last pixel of the run, so its far edge is at v1 + 1.
    EXPECT_NEAR(float(v1 + 1) * s.raster.scale.x + s.raster.origin.x, 20.6f, 2 * s.raster.scale.x);
}

// Per layer block: the bounds of the extrusions of outer perimeters, machine mm.
QMap<int, Bounds> perimeterBounds(const QByteArray &gcode)
{
    const gcodecheck::Program p = gcodecheck::read(gcode);
    EXPECT_TRUE(p.errors.isEmpty()) << p.errors.join("\n").toStdString();
    QMap<int, Bounds> out;
    for (const gcodecheck::Extrusion &e : p.extrusions)
        if (e.type == "Perimeter") {
            // Both ends of the extrusion count. Indexing creates the entry, so a block without
            // outer perimeters gets no key, which the comparison of keys relies on.
            out[e.block].add(V2f(float(e.x0), float(e.y0)));
            out[e.block].add(V2f(float(e.x1), float(e.y1)));
        }
    return out;
}

// Slices a fresh cube on each call, so two results differ only through the method and the thread
// count.
QByteArray sliceCube(bool vector, int threads)
{
    setThreads(threads, QThread::NormalPriority);
    SliceRun run;
    addMesh(run.project, boxMesh(0, 0, 0, 20, 20, 20));
    run.params.UseVectorOffseter = vector;
    return run.slice();
}

TEST_F(VectorPerimeters, SlicedCubeMatchesRasterMethod)
{
    const QByteArray raster = sliceCube(false, 1);
    const QByteArray vector = sliceCube(true, 1);
    EXPECT_EQ(gcodecheck::read(vector).blocks.size(), gcodecheck::read(raster).blocks.size());
    const QMap<int, Bounds> a = perimeterBounds(raster), b = perimeterBounds(vector);
    // Two empty maps would pass every comparison below.
    ASSERT_FALSE(b.isEmpty());
    EXPECT_EQ(a.keys(), b.keys());
    for (int block : b.keys())
        for (float d : {a[block].min.x - b[block].min.x, a[block].min.y - b[block].min.y,
                        a[block].max.x - b[block].max.x, a[block].max.y - b[block].max.y})
            EXPECT_LE(std::fabs(d), 0.5f * ew) << "block " << block;

    // The thread count must not change a single byte of the output.
    EXPECT_EQ(sliceCube(true, 8), vector);
}

} // namespace test_vperimeters
