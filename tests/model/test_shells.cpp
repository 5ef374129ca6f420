#include "slicer/model/meshgen.h"
#include "slicer/model/shells.h"
#include "tests/model/gcodecheck.h"
#include "tests/model/meshtestsupport.h"
#include "tests/model/slicetestsupport.h"

#include <QMap>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace test_shells {

using namespace slicetest;
using meshtest::thrownText;

class Shells : public OneThread
{
};

// The raster, perimeter and shell stages of the layer loop over the whole scene.
struct ShellRun : StageRun
{
    // Ring buffers that keep every layer, so that the tests can look at all of them afterwards.
    Slicer &startHoldingAll() { return start(holdingAll()); }
    // As the layer loop runs them: perimeters N layers ahead of the shell division.
    void shellStages()
    {
        Slicer &s = *slicer;
        const int N = s.hShells;
        for (int i = -2 * N; i < s.layerCount; ++i) {
            perimeters(i + N);
            s.shellPlanes(i);
            if (i >= 0 && params.HShellType == 1)
                s.concentricShells(project.layers[i]);
        }
    }
    Layer &layer(int k) { return project.layers[k]; }
};

int bitBytes(const Plane1 &p)
{
    return p.width * p.height / 8;
}

bool samePlane(const Plane1 &a, const Plane1 &b)
{
    return a.width == b.width && a.height == b.height && std::equal(a.data, a.data + bitBytes(a), b.data);
}

// A pixel near p is set. The fills end a line at the first pixel outside the region, which lies up to two
// pixels beyond the last inside one along a slanted line.
bool nearSet(const Plane1 &plane, V2f p, int reach = 2)
{
    const int cx = int(std::lround(p.x)), cy = int(std::lround(p.y));
    for (int y = cy - reach; y <= cy + reach; ++y)
        for (int x = cx - reach; x <= cx + reach; ++x)
            if (x >= 0 && y >= 0 && x < plane.width && y < plane.height && plane.bit(y * plane.width + x))
                return true;
    return false;
}

QList<PolyLine> ofType(const QList<PolyLine> &paths, SegType type)
{
    QList<PolyLine> out;
    for (const PolyLine &p : paths)
        if (p.segType == type)
            out.append(p);
    return out;
}

// The fills keep every stretch of a line as two consecutive points: points 2m and 2m + 1 of each path.
std::vector<Seg2f> stretches(const QList<PolyLine> &paths, float minLength)
{
    std::vector<Seg2f> out;
    for (const PolyLine &p : paths)
        for (int m = 0; m + 1 < p.points.size(); m += 2) {
            const Seg2f s(p.points[m], p.points[m + 1]);
            if (std::hypot(s.b.x - s.a.x, s.b.y - s.a.y) >= minLength)
                out.push_back(s);
        }
    return out;
}

// Direction of a line in degrees, 0 .. 180.
double lineAngle(const Seg2f &s)
{
    double a = std::atan2(double(s.b.y - s.a.y), double(s.b.x - s.a.x)) * 180 / M_PI;
    a = std::fmod(a, 180.0);
    return a < 0 ? a + 180 : a;
}

double angleDistance(double a, double b)
{
    const double d = std::fabs(std::fmod(a - b, 180.0));
    return std::min(d, 180 - d);
}

// Positions across their direction (deg) of the lines that the stretches lie on, in increasing order. A
// stretch's ends sit on pixel boundaries along the walk, up to half a pixel off the line (so two lines may
// seem up to 0.71 pixels nearer or farther apart at 45 degrees); ends within a pixel of each other are taken
// as one line at their mean position.
std::vector<double> lineOffsets(const std::vector<Seg2f> &list, double deg)
{
    const double r = deg * M_PI / 180;
    std::vector<double> all;
    for (const Seg2f &s : list)
        if (angleDistance(lineAngle(s), deg) < 0.5)
            for (const V2f &q : {s.a, s.b})
                all.push_back(-double(q.x) * std::sin(r) + double(q.y) * std::cos(r));
    std::sort(all.begin(), all.end());
    std::vector<double> lines;
    int n = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        if (i > 0 && all[i] - all[i - 1] > 1.0) {
            lines.back() /= n;
            n = 0;
        }
        if (n == 0)
            lines.push_back(0);
        lines.back() += all[i];
        ++n;
    }
    if (n > 0)
        lines.back() /= n;
    return lines;
}

// Base 10 x 10 mm, 7 layers; a narrower part 4 x 4 mm on its middle, 5 layers more.
void addStep(Project &p)
{
    addMesh(p, boxMesh(0, 0, 0, 10, 1.4f, 10));
    addMesh(p, boxMesh(3, 1.4f, 3, 7, 2.4f, 7));
}

TEST_F(Shells, CubeIsSolidInItsBottomAndTopLayersAndSparseBetween)
{
    ShellRun run;
    addMesh(run.project, boxMesh(0, 0, 0, 10, 2, 10));
    run.params.HShellCnt = 3;
    Slicer &s = run.startHoldingAll();
    ASSERT_EQ(s.layerCount, 10);
    run.shellStages();
    for (int i = 0; i < s.layerCount; ++i) {
        const Plane1 &inside = s.innerFifo.get(i);
        ASSERT_GT(countBits(inside), 1000);
        const bool solid = i < 3 || i >= 7;
        const Plane1 &whole = solid ? s.shellFifo.get(i) : s.infillFifo.get(i);
        const Plane1 &none = solid ? s.infillFifo.get(i) : s.shellFifo.get(i);
        EXPECT_TRUE(samePlane(whole, inside)) << "layer " << i;
        EXPECT_EQ(countBits(none), 0) << "layer " << i;
    }
}

// The division against one worked out layer by layer from the inner regions, with the ring buffers at the
// sizes the layer loop gives them: the running pairs and runs must not lose a plane they still need.
TEST_F(Shells, DivisionMatchesTheNeighbouringLayersForEveryShellCount)
{
    for (int N : {1, 2, 3, 4, 5}) {
        ShellRun run;
        addStep(run.project);
        run.params.HShellCnt = N;
        Slicer &s = run.start();
        ASSERT_EQ(s.layerCount, 12);
        QMap<int, Plane1> inner;
        for (int i = -2 * N; i < s.layerCount; ++i) {
            run.perimeters(i + N);
            inner[i + N] = s.innerFifo.get(i + N);
            s.shellPlanes(i);
            if (i < 0)
                continue;
            const Plane1 &A = inner[i];
            Plane1 solid = A, sparse = A;
            for (int b = 0; b < bitBytes(A); ++b) {
                uint8_t all = 0xFF;
                for (int j = i - N; j <= i + N; ++j)
                    if (j != i)
                        all &= inner[j].data[b];
                solid.data[b] = A.data[b] & ~all;
                sparse.data[b] = A.data[b] & all;
            }
            EXPECT_TRUE(samePlane(s.shellFifo.get(i), solid)) << "N " << N << " layer " << i;
            EXPECT_TRUE(samePlane(s.infillFifo.get(i), sparse)) << "N " << N << " layer " << i;

            // Below the step: under the narrow part the top layers of the base stay sparse, around it they
            // are top surface.
            if (i >= N && i < 7 && i + N >= 7) {
                const V2i centre(s.raster.size.x / 2, s.raster.size.y / 2);
                const int pixMm = int(1 / s.raster.scale.x);
                const int mid = centre.y * A.width + centre.x;
                const int rim = centre.y * A.width + centre.x - 4 * pixMm; // 1 mm inside the base's edge
                EXPECT_TRUE(s.infillFifo.get(i).bit(mid)) << "N " << N << " layer " << i;
                EXPECT_TRUE(s.shellFifo.get(i).bit(rim)) << "N " << N << " layer " << i;
            }
        }
    }
}

TEST_F(Shells, ZeroShellCountFailsAtTheFirstLayer)
{
    ShellRun run;
    addMesh(run.project, boxMesh(0, 0, 0, 4, 1, 4));
    run.params.HShellCnt = 0;
    Slicer &s = run.start();
    run.perimeters(0);
    EXPECT_EQ(thrownText([&] { s.shellPlanes(0); }), "FIFO.get(): Item not found ID:0");
}

TEST_F(Shells, InfillFollowsTypeDensityAngleAndThickness)
{
    struct Case
    {
        int type;
        float density, angle, angleInc;
        int thickness;
        int layer;
        std::vector<double> angles; // the directions of the line families on that layer
    };
    const Case cases[] = {
        {1, 0.25f, 0, 0, 1, 5, {0}},           // parallel lines
        {1, 0.2f, 30, 45, 1, 5, {75}},         // 30 + 5 x 45 = 255
        {1, 0.25f, 22.7f, 0, 1, 4, {22}},      // whole degrees
        {2, 0.25f, 0, 0, 1, 5, {0, 90}},       // square grid
        {3, 0.2f, 10, 0, 1, 3, {10, 70, 130}}, // triangle grid
        {1, 0.25f, 0, 0, 2, 5, {0}},           // each line doubled
        {0, 0.25f, 0, 0, 1, 5, {}},            // no infill pattern
        {1, 0, 0, 0, 1, 5, {}},                // no infill at 0 %
    };
    for (const Case &c : cases) {
        ShellRun run;
        addMesh(run.project, boxMesh(0, 0, 0, 10, 2, 10));
        run.params.InfillType = c.type;
        run.params.InfillDensity = c.density;
        run.params.InfillAngle = c.angle;
        run.params.InfillAngleInc = c.angleInc;
        run.params.InfillThickness = c.thickness;
        Slicer &s = run.startHoldingAll();
        run.shellStages();
        Layer &layer = run.layer(c.layer);
        s.fillLayer(layer);
        const QList<PolyLine> infill = ofType(layer.fills, Infill);
        const std::string what = "type " + std::to_string(c.type) + " density " + std::to_string(c.density) +
                                 " angle " + std::to_string(c.angle);
        EXPECT_EQ(ofType(layer.fills, HShell).size(), 0) << what << ": a sparse layer has no shell lines";
        if (c.angles.empty()) {
            EXPECT_TRUE(infill.isEmpty()) << what;
            continue;
        }
        ASSERT_FALSE(infill.isEmpty()) << what;

        const Plane1 &region = s.infillFifo.get(c.layer);
        for (const PolyLine &p : infill)
            for (const V2f &q : p.points)
                ASSERT_TRUE(nearSet(region, q)) << what << ": (" << q.x << ", " << q.y << ") outside";

        const std::vector<Seg2f> lines = stretches(infill, 10);
        int matched = 0;
        for (const Seg2f &l : lines) {
            double best = 180;
            for (double a : c.angles)
                best = std::min(best, angleDistance(lineAngle(l), a));
            EXPECT_LT(best, 0.05) << what << ": a line at " << lineAngle(l);
            matched += best < 0.05;
        }
        EXPECT_GE(matched, 4) << what;

        const double spacing = s.raster.pixelsPerLine / c.density;
        for (double a : c.angles) {
            const std::vector<double> offsets = lineOffsets(lines, a);
            ASSERT_GE(offsets.size(), 4u) << what << " family " << a;
            for (size_t n = 1; n < offsets.size(); ++n) {
                const double gap = offsets[n] - offsets[n - 1];
                if (c.thickness == 1) {
                    EXPECT_NEAR(gap, spacing, 0.75) << what << " family " << a;
                } else {
                    // Each line doubled into two sub-lines one extrusion width apart.
                    const double sub = s.raster.pixelsPerLine * run.params.EFactor[Infill];
                    EXPECT_TRUE(std::fabs(gap - sub) < 0.75 || std::fabs(gap - (spacing - sub)) < 0.75)
                        << what << " gap " << gap;
                }
            }
        }
    }
}

// What the nozzle lays: no infill type, density or thickness puts more plastic into a layer than a solid layer
// holds, and a grid whose lines fit prints its density (its families' lines together, each walked thickness times,
// cover that fraction of the region).
TEST_F(Shells, InfillLaysNoMoreThanASolidLayer)
{
    for (int type : {1, 2, 3})
        for (float density : {0.1f, 0.3f, 0.5f, 0.6f, 1.0f})
            for (int thickness : {1, 2, 5, 10, 20}) {
                SliceRun run;
                run.params.SkirtEnable = false;
                run.params.InfillType = type;
                run.params.InfillDensity = density;
                run.params.InfillThickness = thickness;
                addMesh(run.project, boxMesh(0, 0, 0, 20, 2, 20));
                const gcodecheck::Program p = gcodecheck::read(run.slice());
                ASSERT_TRUE(p.errors.isEmpty()) << p.errors.join('\n').toStdString();
                // Layer 1 is solid, layer 5 sparse (three shell layers at the bottom and the top of ten).
                const int solid = 1, sparse = 5;
                ASSERT_GT(p.blocks.size(), sparse);
                QMap<QString, double> solidBy, sparseBy;
                for (const gcodecheck::Extrusion &e : p.extrusions) {
                    if (e.block == solid)
                        solidBy[e.type] += e.e;
                    if (e.block == sparse)
                        sparseBy[e.type] += e.e;
                }
                const std::string what = "type " + std::to_string(type) + " density " + std::to_string(density) +
                                         " thickness " + std::to_string(thickness);
                EXPECT_LE(p.blocks[sparse].filament, p.blocks[solid].filament * 1.02)
                    << what << ": the sparse layer takes " << p.blocks[sparse].filament << " mm of filament, a solid "
                    << p.blocks[solid].filament;
                // Lines of two widths fit the 19 mm region many times over; thicker ones cover it unevenly, as far
                // as their crossings go, and the pass above is all they promise.
                if (thickness > 2)
                    continue;
                const double fraction = std::min(1.0, double(type * thickness) * double(density));
                const double infill = sparseBy.value("Infill") / solidBy.value("HShell");
                // A few lines more or less across the region at low densities.
                EXPECT_GT(infill, 0.85 * fraction) << what;
                EXPECT_LT(infill, 1.1 * fraction) << what;
            }
}

// Thick lines on a part whose layers change size: the sphere's layers hold from a few millimetres to 40 mm of
// region, and none lays more than the same layer filled solid.
TEST_F(Shells, ThickInfillOnASphereLaysNoLayerMoreThanSolid)
{
    const auto filamentByLayer = [](int type, float density, int thickness) {
        SliceRun run;
        run.params.SkirtEnable = false;
        run.params.InfillType = type;
        run.params.InfillDensity = density;
        run.params.InfillThickness = thickness;
        addMesh(run.project, meshgen::sphere(4000));
        const gcodecheck::Program p = gcodecheck::read(run.slice());
        EXPECT_TRUE(p.errors.isEmpty()) << p.errors.join('\n').toStdString();
        QVector<double> filament;
        for (const gcodecheck::Block &b : p.blocks)
            filament.append(b.filament);
        return filament;
    };
    const QVector<double> solid = filamentByLayer(1, 1.0f, 1);
    for (const int thickness : {5, 20}) {
        const QVector<double> thick = filamentByLayer(3, 0.1f, thickness);
        ASSERT_EQ(thick.size(), solid.size());
        int over = 0;
        double worst = 0;
        for (int k = 0; k < solid.size(); ++k) {
            const double ratio = thick[k] / solid[k];
            over += ratio > 1.02;
            worst = std::max(worst, ratio);
        }
        EXPECT_EQ(over, 0) << "thickness " << thickness << ": the worst layer lays " << worst << " times solid";
    }
}

TEST_F(Shells, ShellLinesTurnFromLayerToLayer)
{
    struct Case
    {
        float angle, angleInc;
        QVector<double> perLayer; // expected direction on layers 0, 1, 2 and the top layers 7, 8, 9
    };
    const Case cases[] = {
        {45, 90, {45, 135, 45, 135, 45, 135}}, // 45, 135, 225, ... 675, 765, 855
        {22.7f, 0, {22, 22, 22, 22, 22, 22}},
        {-22.7f, 0, {158, 158, 158, 158, 158, 158}},
        {0, 30.5f, {0, 30, 61, 33, 64, 94}}, // whole degrees of 0, 30.5, 61, 213.5, 244, 274.5
    };
    for (const Case &c : cases) {
        ShellRun run;
        addMesh(run.project, boxMesh(0, 0, 0, 10, 2, 10));
        run.params.HShellAngle = c.angle;
        run.params.HShellAngleInc = c.angleInc;
        Slicer &s = run.startHoldingAll();
        run.shellStages();
        const int layers[] = {0, 1, 2, 7, 8, 9};
        for (int n = 0; n < 6; ++n) {
            const int k = layers[n];
            Layer &layer = run.layer(k);
            s.fillLayer(layer);
            const QList<PolyLine> shell = ofType(layer.fills, HShell);
            ASSERT_FALSE(shell.isEmpty()) << "layer " << k;
            for (const PolyLine &p : shell)
                for (const V2f &q : p.points)
                    ASSERT_TRUE(nearSet(s.shellFifo.get(k), q)) << "layer " << k;
            const std::vector<Seg2f> lines = stretches(shell, 10);
            ASSERT_GT(lines.size(), 10u) << "layer " << k;
            for (const Seg2f &l : lines)
                EXPECT_LT(angleDistance(lineAngle(l), c.perLayer[n]), 0.05)
                    << "angle " << c.angle << " layer " << k << ": " << lineAngle(l);
            // Solid: the lines lie one extrusion width apart.
            const std::vector<double> offsets = lineOffsets(lines, c.perLayer[n]);
            for (size_t m = 1; m < offsets.size(); ++m)
                EXPECT_NEAR(offsets[m] - offsets[m - 1], s.raster.pixelsPerLine, 0.75) << "layer " << k;
        }
        // A sparse layer gets no shell lines.
        Layer &middle = run.layer(5);
        s.fillLayer(middle);
        EXPECT_TRUE(ofType(middle.fills, HShell).isEmpty());
    }
}

TEST(ShellAngles, WholeDegreesTruncateTowardZero)
{
    EXPECT_EQ(wholeDegrees(22.7f), 22);
    EXPECT_EQ(wholeDegrees(-22.7f), -22);
    EXPECT_EQ(wholeDegrees(359.99f), 359);
    EXPECT_EQ(wholeDegrees(3e9f), int(std::fmod(3e9f, 360.0f)));
    EXPECT_EQ(wholeDegrees(-3e9f), int(std::fmod(-3e9f, 360.0f)));
    EXPECT_EQ(wholeDegrees(std::numeric_limits<float>::infinity()), 0);
}

TEST_F(Shells, ConcentricShellsRingTheSolidRegionOneWidthApart)
{
    ShellRun run;
    addMesh(run.project, boxMesh(0, 0, 0, 10, 2, 10));
    run.params.HShellType = 1;
    Slicer &s = run.startHoldingAll();
    run.shellStages();
    const float p = s.raster.pixelsPerLine;
    for (int k : {1, 8}) {
        Layer &layer = run.layer(k);
        const Plane1 &solid = s.shellFifo.get(k);
        Bounds region;
        for (int y = 0; y < solid.height; ++y)
            for (int x = 0; x < solid.width; ++x)
                if (solid.bit(y * solid.width + x))
                    region.add(V2f(float(x), float(y)));
        const QList<PolyLine> loops = layer.fills;
        ASSERT_GE(loops.size(), 8) << "layer " << k;
        std::vector<float> insets;
        for (const PolyLine &loop : loops) {
            EXPECT_EQ(loop.segType, HShell);
            EXPECT_TRUE(loop.closed);
            Bounds b;
            for (const V2f &q : loop.points) {
                b.add(q);
                EXPECT_TRUE(solid.bit(int(std::lround(q.y)) * solid.width + int(std::lround(q.x))));
            }
            insets.push_back(b.min.x - region.min.x);
            // Square rings: the same inset on all four sides.
            EXPECT_NEAR(region.max.x - b.max.x, insets.back(), 1.0f);
            EXPECT_NEAR(b.min.y - region.min.y, insets.back(), 1.0f);
            EXPECT_NEAR(region.max.y - b.max.y, insets.back(), 1.0f);
        }
        // The first ring half a width inside the region's outline, each further one a width further in, until
        // the region is used up.
        std::sort(insets.begin(), insets.end());
        EXPECT_NEAR(insets[0], 0.5f * p - 0.5f, 0.6f) << "layer " << k;
        for (size_t n = 1; n < insets.size(); ++n)
            EXPECT_NEAR(insets[n] - insets[n - 1], p, 0.7f) << "layer " << k << " ring " << n;
        const float halfSide = 0.5f * (region.max.x - region.min.x);
        EXPECT_GT(insets.back(), halfSide - 2 * p) << "layer " << k;

        // fillLayer adds no parallel shell lines to concentric shells.
        s.fillLayer(layer);
        for (const PolyLine &path : ofType(layer.fills, HShell))
            EXPECT_TRUE(path.closed);
    }
    EXPECT_TRUE(run.layer(5).fills.isEmpty()) << "a sparse layer has no concentric shells";
}

// A 2.2 mm wide bar: the inside left by two perimeters is 1.5 extrusion widths wide, so the first ring takes
// it up but for thin leftovers, which the first layer prints as plain lines.
TEST_F(Shells, ConcentricLeftoversBecomeShellLinesOnTheFirstLayerOnly)
{
    ShellRun run;
    addMesh(run.project, boxMesh(0, 0, 0, 12, 1, 2.2f));
    run.params.HShellType = 1;
    Slicer &s = run.startHoldingAll();
    run.shellStages();
    int open[2] = {0, 0};
    for (int k : {0, 1}) {
        for (const PolyLine &path : run.layer(k).fills) {
            EXPECT_EQ(path.segType, HShell);
            if (path.closed)
                continue;
            ++open[k];
            EXPECT_TRUE(path.w.isEmpty()) << "printed at the normal width";
            for (const V2f &q : path.points)
                EXPECT_TRUE(nearSet(s.shellFifo.get(k), q));
        }
    }
    EXPECT_GT(open[0], 0);
    EXPECT_EQ(open[1], 0);
}

TEST_F(Shells, FillsStayInsideTheInnerRegion)
{
    for (int type : {0, 1}) {
        ShellRun run;
        addMesh(run.project, tubeMesh(10, 10, 16, 6, 0, 2));
        addMesh(run.project, boxMesh(20, 0, 0, 24, 1.2f, 30));
        run.params.HShellType = type;
        run.params.HShellCnt = 2;
        run.params.InfillDensity = 0.3f;
        run.params.InfillAngleInc = 17;
        Slicer &s = run.startHoldingAll();
        run.shellStages();
        int counts[2] = {0, 0};
        for (int k = 0; k < s.layerCount; ++k) {
            Layer &layer = run.layer(k);
            s.fillLayer(layer);
            const Plane1 &inside = s.innerFifo.get(k);
            for (const PolyLine &path : layer.fills) {
                ASSERT_TRUE(path.segType == HShell || path.segType == Infill);
                counts[path.segType == Infill]++;
                for (const V2f &q : path.points)
                    ASSERT_TRUE(nearSet(inside, q))
                        << "type " << type << " layer " << k << " (" << q.x << ", " << q.y << ")";
            }
        }
        EXPECT_GT(counts[0], 0) << type;
        EXPECT_GT(counts[1], 0) << type;
    }
}

TEST_F(Shells, FillLayerTakesTheHairsOfTheLastPass)
{
    ShellRun run;
    addMesh(run.project, boxMesh(0, 0, 0, 10, 1, 10));
    run.params.InfillType = 0;
    Slicer &s = run.startHoldingAll();
    run.shellStages();
    const int V = s.vShells;
    PolyLine hair;
    hair.segType = InnerHair;
    hair.addPoint(V2f(5, 5));
    hair.addPoint(V2f(9, 5));

    Slicer::PathSets &passes = s.hairFifo.get(4);
    passes = Slicer::PathSets(V + 1);
    passes[V - 1] = {hair};
    passes[V] = {hair, hair};
    s.fillLayer(run.layer(4));
    EXPECT_EQ(ofType(run.layer(4).fills, InnerHair).size(), 2);
    EXPECT_TRUE(s.hairFifo.get(4)[V].isEmpty()) << "taken out";
    EXPECT_EQ(s.hairFifo.get(4)[V - 1].size(), 1) << "the other passes belong to the perimeters";

    // A shorter list of lists grows to the last pass.
    s.hairFifo.get(3) = Slicer::PathSets(1);
    s.fillLayer(run.layer(3));
    EXPECT_EQ(s.hairFifo.get(3).size(), V + 1);
    EXPECT_TRUE(ofType(run.layer(3).fills, InnerHair).isEmpty());
}

Seg2f seg(float ax, float ay, float bx, float by)
{
    return Seg2f(V2f(ax, ay), V2f(bx, by));
}

TEST(ChainSupports, JoinsCutsThatStartNearAPathsEnd)
{
    struct Case
    {
        QVector<Seg2f> segs;
        int paths;
        V2f first, last; // of the first path
    };
    const Case cases[] = {
        {{seg(0, 0, 1, 0), seg(1.2f, 0, 2, 0)}, 1, V2f(0, 0), V2f(2, 0)},
        // 0.2 + 2 x 0.3 = 0.8 is not below 0.5.
        {{seg(0, 0, 1, 0), seg(1.2f, 0.3f, 2, 0)}, 2, V2f(0, 0), V2f(1, 0)},
        // Reversed and out of order: oriented and sorted first.
        {{seg(2, 0, 1.2f, 0), seg(1, 0, 0, 0)}, 1, V2f(0, 0), V2f(2, 0)},
        // A vertical cut always starts a path of its own.
        {{seg(0, 0, 1, 0), seg(1.1f, 1, 1.1f, 0)}, 2, V2f(0, 0), V2f(1, 0)},
    };
    for (const Case &c : cases) {
        Layer layer;
        layer.supportSegs = c.segs;
        const QList<PolyLine> paths = chainSupportSegments(layer, 0.5f, V2f(1, 1), V2f(0, 0));
        ASSERT_EQ(paths.size(), c.paths);
        for (const PolyLine &p : paths) {
            EXPECT_EQ(p.segType, Support);
            EXPECT_FALSE(p.closed);
        }
        EXPECT_EQ(paths[0].points.first(), c.first);
        EXPECT_EQ(paths[0].points.last(), c.last);
    }
}

// Two columns' sides 0.7 mm apart under a thin bar, joined into one path: the path folds back at the join and
// keeps both sides whole, however little the three points of the fold enclose. Points on the way on are still
// dropped as lying in line.
TEST(ChainSupports, SidesSideBySideKeepTheirFold)
{
    Layer layer;
    layer.supportSegs = {seg(0, 0, 10, 0), seg(0, 0.7f, 10, 0.7f), seg(10.5f, 0.7f, 20, 0.7f)};
    const QList<PolyLine> paths = chainSupportSegments(layer, 19, V2f(1, 1), V2f(0, 0));
    ASSERT_EQ(paths.size(), 1);
    // (10, 0.7) lies in line between its neighbours; after a drop the next point is not tested.
    EXPECT_EQ(paths[0].points, (QVector<V2f>{V2f(0, 0), V2f(10, 0), V2f(0, 0.7f), V2f(10.5f, 0.7f), V2f(20, 0.7f)}));
}

TEST(ChainSupports, SortsTheCutsInPlaceAndMapsThemToPixels)
{
    Layer layer;
    layer.supportSegs = {seg(5, 2, 4, 2), seg(3, 3, 3, 1), seg(1, 1, 2, 1)};
    // 10 pixels per mm from (1, 1): the join distance of 0.1 mm is 1 pixel.
    const QList<PolyLine> paths = chainSupportSegments(layer, 0.1f, V2f(10, 10), V2f(1, 1));
    const QVector<Seg2f> sorted = {seg(1, 1, 2, 1), seg(3, 1, 3, 3), seg(4, 2, 5, 2)};
    ASSERT_EQ(layer.supportSegs.size(), 3);
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(layer.supportSegs[n].a, sorted[n].a) << n;
        EXPECT_EQ(layer.supportSegs[n].b, sorted[n].b) << n << ": the cuts stay in millimetres";
    }
    ASSERT_EQ(paths.size(), 3);
    EXPECT_EQ(paths[0].points, (QVector<V2f>{V2f(0, 0), V2f(10, 0)}));
    EXPECT_EQ(paths[1].points, (QVector<V2f>{V2f(20, 0), V2f(20, 20)}));
    EXPECT_EQ(paths[2].points, (QVector<V2f>{V2f(30, 10), V2f(40, 10)}));
}

TEST_F(Shells, SupportPathsOfAColumnAreRepeatable)
{
    StageRun run;
    addMesh(run.project, boxMesh(20, 0, 0, 30, 1, 10));
    run.project.supports.append(SupportBar(V3f(8, 1, 5), V3f(8, 0, 5), 2));
    run.project.supportsValid = false;
    Slicer &s = run.start();
    Layer &layer = run.project.layers[2];
    ASSERT_FALSE(layer.supportSegs.isEmpty());
    s.supportPaths(layer);
    const QList<PolyLine> first = layer.supports;
    ASSERT_FALSE(first.isEmpty());
    for (const PolyLine &p : first)
        for (const V2f &q : p.points) {
            const V2f mm = run.toMm(q);
            EXPECT_NEAR(mm.x, 8, 1.01f);
            EXPECT_NEAR(mm.y, 5, 1.01f);
        }
    s.supportPaths(layer);
    ASSERT_EQ(layer.supports.size(), first.size());
    for (int n = 0; n < first.size(); ++n)
        EXPECT_EQ(layer.supports[n].points, first[n].points);
}

QByteArray describe(const QList<PolyLine> &paths)
{
    QByteArray out;
    for (const PolyLine &p : paths) {
        out += QByteArray::number(int(p.segType)) + (p.closed ? "c" : "o") + QByteArray::number(p.points.size());
        out.append(reinterpret_cast<const char *>(p.points.constData()), int(p.points.size() * sizeof(V2f)));
        out.append(reinterpret_cast<const char *>(p.w.constData()), int(p.w.size() * sizeof(float)));
    }
    return out;
}

class ShellThreads : public ::testing::Test
{
protected:
    void TearDown() override { setThreads(QThread::idealThreadCount(), QThread::NormalPriority); }
};

void addThreadScene(Project &p)
{
    addMesh(p, tubeMesh(10, 10, 16, 6, 0, 2));
    addMesh(p, boxMesh(20, 0, 0, 24, 1.2f, 30));
    addMesh(p, boxMesh(30, 0, 0, 32.2f, 1, 12));
    p.supports.append(SupportBar(V3f(40, 1, 5), V3f(40, 0, 5), 2));
    p.supportsValid = false;
}

TEST_F(ShellThreads, SameFillsAndGCodeWithOneAndEightThreads)
{
    for (int type : {0, 1}) {
        QByteArray fills[2], gcode[2];
        const int threads[2] = {1, 8};
        for (int t = 0; t < 2; ++t) {
            setThreads(threads[t], QThread::NormalPriority);
            ShellRun run;
            addThreadScene(run.project);
            run.params.HShellType = type;
            run.params.InfillThickness = 2;
            run.params.InfillAngleInc = 17;
            Slicer &s = run.startHoldingAll();
            run.shellStages();
            s.paralellLayerProcessing(s.layerCount, 0);
            for (const Layer &layer : run.project.layers)
                fills[t] += describe(layer.fills) + "|" + describe(layer.supports) + "\n";

            SliceRun whole;
            addThreadScene(whole.project);
            whole.params.HShellType = type;
            gcode[t] = whole.slice();
        }
        EXPECT_GT(fills[0].size(), 10000) << type;
        EXPECT_TRUE(fills[0] == fills[1]) << "HShellType " << type;
        EXPECT_TRUE(gcode[0] == gcode[1]) << "HShellType " << type;
    }
}

} // namespace test_shells
