#include "slicer/model/slicer.h"
#include "tests/model/gcodecheck.h"
#include "tests/model/meshtestsupport.h"
#include "tests/model/slicetestsupport.h"

#include <QRegularExpression>
#include <cmath>
#include <gtest/gtest.h>

namespace test_brimskirtraft {

using namespace slicetest;
using meshtest::thrownText;

class SkirtBrimRaft : public OneThread
{
};

// Layer 0 of a scene made ready for the first-layer extras, which are then built.
struct FirstLayer : StageRun
{
    Slicer &build()
    {
        Slicer &s = start();
        s.rasteriseLayer(0);
        s.BrimSkirtRaft(0);
        return s;
    }
    const QList<PolyLine> &paths() const { return project.layers[0].paths; }

    // Every path point of layer 0 in millimetres, in print order.
    QVector<V2f> pointsMm() const
    {
        QVector<V2f> pts;
        for (const PolyLine &path : paths())
            for (const V2f &p : path.points)
                pts.append(toMm(p));
        return pts;
    }
    float lengthMm() const { return totalLength(paths(), 0, paths().size() - 1) * slicer->raster.pixelSize; }
};

// Distance from p to the rectangle [x0, x1] x [z0, z1] (0 inside).
float boxDistance(V2f p, float x0, float z0, float x1, float z1)
{
    const float dx = qMax(qMax(x0 - p.x, p.x - x1), 0.0f);
    const float dz = qMax(qMax(z0 - p.y, p.y - z1), 0.0f);
    return std::hypot(dx, dz);
}

// The angle the points go around c, counting the travel between paths as well.
double windAngle(const QVector<V2f> &pts, V2f c)
{
    double angle = 0;
    for (int i = 1; i < pts.size(); ++i) {
        const double a0 = std::atan2(pts[i - 1].y - c.y, pts[i - 1].x - c.x);
        const double a1 = std::atan2(pts[i].y - c.y, pts[i].x - c.x);
        double d = a1 - a0;
        while (d > M_PI)
            d -= 2 * M_PI;
        while (d < -M_PI)
            d += 2 * M_PI;
        angle += d;
    }
    return std::fabs(angle);
}

// How many times the points go around c.
float turns(const QVector<V2f> &pts, V2f c)
{
    return float(windAngle(pts, c) / (2 * M_PI));
}

// Where the points cross the ray from c along +x, in print order: the x of each loop's right side.
QVector<float> rayCrossings(const QVector<V2f> &pts, V2f c)
{
    QVector<float> xs;
    for (int i = 1; i < pts.size(); ++i) {
        const V2f a = pts[i - 1], b = pts[i];
        if ((a.y < c.y) == (b.y < c.y))
            continue;
        const float x = a.x + (b.x - a.x) * (c.y - a.y) / (b.y - a.y);
        if (x > c.x)
            xs.append(x);
    }
    return xs;
}

bool allOfType(const QList<PolyLine> &paths, SegType type)
{
    for (const PolyLine &p : paths)
        if (p.segType != type)
            return false;
    return true;
}

TEST_F(SkirtBrimRaft, SkirtLoopsFollowMinimumLengthAndCount)
{
    struct Case
    {
        int minCount;
        float minLength; // mm
        float turnsLo, turnsHi;
        float lengthMm; // the total, cut to the minimum length; 0 when whole loops decide
    };
    // Around a 20 mm cube the loops are about 110 mm long and 0.4 mm apart.
    const Case cases[] = {
        {0, 50, 0.3f, 0.6f, 50},       // one loop, cut
        {0, 300, 2.4f, 2.9f, 300},     // two whole loops and most of a third
        {1, 0, 0.97f, 1.01f, 0},       // exactly one loop
        {3, 10, 2.97f, 3.01f, 0},      // three whole loops although longer than the minimum
        {0, 100000, 19.9f, 20.05f, 0}, // at most 20 loops for the length
        {30, 10, 29.97f, 30.05f, 0},   // all the loops of the count
    };
    for (const Case &c : cases) {
        FirstLayer run;
        run.params.SkirtMinCount = c.minCount;
        run.params.SkirtMinLength = c.minLength;
        addMesh(run.project, boxMesh(0, 0, 0, 20, 20, 20));
        run.build();
        ASSERT_FALSE(run.paths().isEmpty());
        EXPECT_TRUE(allOfType(run.paths(), Skirt));
        const QVector<V2f> pts = run.pointsMm();
        const float t = turns(pts, V2f(10, 10));
        EXPECT_GE(t, c.turnsLo) << c.minCount << " " << c.minLength;
        EXPECT_LE(t, c.turnsHi) << c.minCount << " " << c.minLength;
        if (c.lengthMm > 0) {
            EXPECT_NEAR(run.lengthMm(), c.lengthMm, 0.01f * c.lengthMm);
        }
        // The first loop keeps twice the skirt offset (5 widths, 15 pixels) from the cube: less at the
        // corners, which the growth bevels.
        float nearest = 1e30f;
        for (const V2f &p : pts)
            nearest = qMin(nearest, boxDistance(p, 0, 0, 20, 20));
        EXPECT_GT(nearest, 3.2f);
        EXPECT_LT(nearest, 4.2f);
        EXPECT_EQ(run.slicer->headPos, lastPointOfList(run.paths())) << "the head is where the skirt ends";
    }
}

TEST_F(SkirtBrimRaft, SkirtSurroundsSupportColumns)
{
    FirstLayer run;
    addMesh(run.project, boxMesh(0, 0, 0, 20, 5, 20));
    run.project.supports.append(SupportBar(V3f(-15, 5, 10), V3f(-15, 0, 10), 3));
    run.project.supports.append(SupportBar(V3f(40, 5, 10), V3f(40, 0, 10), 2));
    run.params.SkirtMinCount = 1;
    run.params.SkirtMinLength = 0;
    run.build();
    Bounds b;
    for (const V2f &p : run.pointsMm())
        b.add(p);
    // One skirt offset (2 mm) beyond the columns' sides, two beyond the cube's.
    EXPECT_NEAR(b.min.x, -15 - 1.5f - 2, 0.5f);
    EXPECT_NEAR(b.max.x, 40 + 1 + 2, 0.5f);
    EXPECT_NEAR(b.min.y, -4, 0.6f);
    EXPECT_NEAR(b.max.y, 24, 0.6f);
}

TEST_F(SkirtBrimRaft, BrimHasItsLoopCountOutermostFirst)
{
    struct Case
    {
        int count;
        float turns;
    };
    // Every count the settings offer prints.
    for (const Case &c : {Case{4, 4}, Case{1, 1}, Case{21, 21}, Case{100, 100}}) {
        FirstLayer run;
        run.params.SkirtEnable = false;
        run.params.BrimEnable = true;
        run.params.BrimCount = c.count;
        addMesh(run.project, boxMesh(0, 0, 0, 20, 20, 20));
        run.build();
        ASSERT_FALSE(run.paths().isEmpty());
        EXPECT_TRUE(allOfType(run.paths(), Skirt));
        const QVector<V2f> pts = run.pointsMm();
        EXPECT_NEAR(turns(pts, V2f(10, 10)), c.turns, 0.1f) << c.count;
        // Printed from the outside in: each loop lies one line (0.4 mm) nearer to the cube than the one
        // before, and the last one touches it.
        const QVector<float> xs = rayCrossings(pts, V2f(10, 10));
        ASSERT_EQ(xs.size(), int(c.turns)) << c.count;
        for (int j = 1; j < xs.size(); ++j)
            EXPECT_NEAR(xs[j - 1] - xs[j], 0.4f, 0.05f) << c.count << " loop " << j;
        EXPECT_NEAR(xs.last(), 20.27f, 0.1f) << c.count;
        EXPECT_EQ(run.slicer->headPos, lastPointOfList(run.paths()));
    }
}

TEST_F(SkirtBrimRaft, BrimWithoutLoopsPrintsOneMillimetre)
{
    FirstLayer run;
    run.params.SkirtEnable = false;
    run.params.BrimEnable = true;
    run.params.BrimCount = 0;
    addMesh(run.project, boxMesh(0, 0, 0, 20, 20, 20));
    run.build();
    EXPECT_NEAR(run.lengthMm(), 1.0f, 0.01f);
}

TEST_F(SkirtBrimRaft, OnlyTheFirstEnabledExtraIsBuilt)
{
    struct Case
    {
        bool skirt, brim, raft;
        const char *built; // "skirt", "brim", "raft" or ""
    };
    const Case cases[] = {{true, true, true, "skirt"},  {true, false, true, "skirt"}, {false, true, true, "brim"},
                          {true, true, false, "skirt"}, {false, false, true, "raft"}, {true, false, false, "skirt"},
                          {false, false, false, ""}};
    for (const Case &c : cases) {
        FirstLayer run;
        run.params.SkirtEnable = c.skirt;
        run.params.BrimEnable = c.brim;
        run.params.RaftEnable = c.raft;
        addMesh(run.project, boxMesh(0, 0, 0, 20, 20, 20));
        Slicer &s = run.build();
        const QString built = c.built;
        EXPECT_EQ(s.raftGCode.isEmpty(), built != "raft") << c.built;
        EXPECT_FLOAT_EQ(s.zOffset, built == "raft" ? 1.0f : 0.0f) << c.built;
        EXPECT_EQ(run.paths().isEmpty(), built != "skirt" && built != "brim") << c.built;
        if (!run.paths().isEmpty()) {
            float nearest = 1e30f;
            for (const V2f &p : run.pointsMm())
                nearest = qMin(nearest, boxDistance(p, 0, 0, 20, 20));
            EXPECT_EQ(nearest > 2, built == "skirt") << c.built;
        }
    }
}

class SkirtThreads : public ::testing::Test
{
protected:
    void TearDown() override { setThreads(QThread::idealThreadCount(), QThread::NormalPriority); }
};

TEST_F(SkirtThreads, SameLoopsWithOneAndEightThreads)
{
    // A scene whose grown footprint has straight edges on the borders of full and empty tiles, which the
    // outline tracer's threads would otherwise both claim. Several runs, as a race shows only now and then.
    auto skirt = [](int threads) {
        setThreads(threads, QThread::NormalPriority);
        FirstLayer run;
        addMesh(run.project, boxMesh(0, 0, 0, 8, 1.2f, 8));
        addMesh(run.project, tubeMesh(20, 4, 10, 4, 0, 1.6f));
        addMesh(run.project, boxMesh(30, 0, 0, 40, 1, 0.5f));
        addMesh(run.project, cylinderMesh(50, 4, 3, 0, 1.4f));
        run.build();
        return run.pointsMm();
    };
    const QVector<V2f> reference = skirt(1);
    ASSERT_FALSE(reference.isEmpty());
    for (int n = 0; n < 6; ++n)
        ASSERT_EQ(skirt(8), reference) << "run " << n;
}

TEST_F(SkirtBrimRaft, LargeSkirtOffsetKeepsItsLoopsInsideTheFrame)
{
    // Twenty loops at the largest offset the settings offer: they reach 2 x 60 + 19 x 3 pixels beyond the
    // object, more than the frame of the smaller offsets holds.
    FirstLayer run;
    run.params.SkirtOffset = 20;
    run.params.SkirtMinLength = 100000;
    addMesh(run.project, boxMesh(0, 0, 0, 5, 5, 5));
    run.build();
    const QVector<V2f> pts = run.pointsMm();
    EXPECT_NEAR(turns(pts, V2f(2.5f, 2.5f)), 20, 0.05f);
    float nearest = 1e30f, farthest = 0;
    for (const V2f &p : pts) {
        nearest = qMin(nearest, boxDistance(p, 0, 0, 5, 5));
        farthest = qMax(farthest, boxDistance(p, 0, 0, 5, 5));
    }
    EXPECT_GT(nearest, 13.5f);
    EXPECT_LT(farthest, 16.5f + 19 * 0.4f);
}

TEST_F(SkirtBrimRaft, SkirtAndRaftOffsetsOutOfRangeAreRefused)
{
    struct Case
    {
        bool raft;
        float offset;
        const char *message;
    };
    const Case cases[] = {{false, -1, "SkirtOffset out of range (-1)"},
                          {false, 1e6f, "SkirtOffset out of range (1e+06)"},
                          {false, std::nanf(""), "SkirtOffset out of range (nan)"},
                          {true, 500, "RaftOffset out of range (500)"}};
    for (const Case &c : cases) {
        FirstLayer run;
        run.params.SkirtEnable = !c.raft;
        run.params.RaftEnable = c.raft;
        (c.raft ? run.params.RaftOffset : run.params.SkirtOffset) = c.offset;
        addMesh(run.project, boxMesh(0, 0, 0, 5, 5, 5));
        EXPECT_EQ(thrownText([&] { run.build(); }), std::string("FATAL ERROR: Slicer::BrimSkirtRaft() ") + c.message);
    }
}

// The Z of every G0 line with a Z in the text.
QVector<double> zLines(const QByteArray &text)
{
    QVector<double> z;
    const QRegularExpression re("^G0 F\\d+ Z(-?[0-9.]+)\r$", QRegularExpression::MultilineOption);
    for (auto it = re.globalMatch(QString::fromUtf8(text)); it.hasNext();)
        z.append(it.next().captured(1).toDouble());
    return z;
}

TEST_F(SkirtBrimRaft, RaftTableRowsAndLift)
{
    struct Case
    {
        const char *table;
        float lift;
        QVector<double> layerZ; // the Z of each raft layer written
    };
    const Case cases[] = {
        // The default table: two triangle grids, two line layers.
        {nullptr, 1.0f, {0.4, 0.8, 0.9, 1.0}},
        // Blank lines are left out; the ends of the ranges print; a row of type 0 above the last printing row is an
        // empty gap between raft and objects.
        {"Type ; LayerHeight ; FillDensity ; Angle\n"
         "2 ; 0.3 ; 0.5 ; 90\n"
         "\n"
         "1.0 ; 0.03 ; 1 ; -360\n"
         "3 ; 0.2 ; 0.3333 ; 0\n"
         "0 ; 0.5 ; 0.1 ; 0\n",
         1.03f,
         {0.3, 0.33, 0.53}},
        // Columns in another order, cells left out.
        {"LayerHeight;Type\n0.25;1\n", 0.25f, {0.25}},
        {"Type;LayerHeight;FillDensity;Angle\n1;0.25;;\n", 0.25f, {0.25}},
    };
    for (const Case &c : cases) {
        FirstLayer run;
        run.params.SkirtEnable = false;
        run.params.RaftEnable = true;
        if (c.table)
            run.params.RaftConfig = c.table;
        addMesh(run.project, boxMesh(0, 0, 0, 20, 20, 20));
        Slicer &s = run.build();
        EXPECT_NEAR(s.zOffset, c.lift, 1e-5f);
        EXPECT_TRUE(run.paths().isEmpty());
        EXPECT_EQ(s.raftGCode.count("; Layer #0\r\n"), c.layerZ.size());
        EXPECT_EQ(zLines(s.raftGCode), c.layerZ);
        EXPECT_EQ(s.raftGCode.count(";segType:"), s.raftGCode.count(";segType:Raft"));
    }
}

// A raft row that cannot print is refused with its row number (counted from 1 after the header line, blank lines
// included), as other parameters outside their range are: left out, it would leave the objects on less raft than
// asked for, or on none. Only when the raft is the extra that prints.
TEST_F(SkirtBrimRaft, RaftRowsThatCannotPrintAreRefusedByRowNumber)
{
    const char *header = "Type ; LayerHeight ; FillDensity ; Angle\n";
    const struct
    {
        const char *rows; // below the header, unless it has its own
        const char *refusal;
    } cases[] = {
        {"1 ;  ; 0.3 ; 20\n", "row 1: LayerHeight is empty"},
        {" ; 0.2 ; 0.3 ; 20\n", "row 1: Type is empty"},
        {"1 ; 0.2 ; 0.3 ; 20\nx ; y ; 0.3 ; 20\n", "row 2: Type \"x\" is not a number"},
        {"1 ; nan ; 0.3 ; 0\n", "row 1: LayerHeight \"nan\" is not a finite number"},
        {"1 ; 0 ; 0.3 ; 0\n", "row 1: LayerHeight \"0\" out of range (0.03 to 3)"},
        {"1 ; -0.2 ; 0.3 ; 0\n", "row 1: LayerHeight \"-0.2\" out of range (0.03 to 3)"},
        {"1 ; 50 ; 0.3 ; 0\n", "row 1: LayerHeight \"50\" out of range (0.03 to 3)"},
        {"1 ; 0.02 ; 0.3 ; 0\n", "row 1: LayerHeight \"0.02\" out of range (0.03 to 3)"},
        {"4 ; 0.3 ; 0.1 ; 0\n", "row 1: Type \"4\" out of range (0 to 3)"},
        {"1.5 ; 0.3 ; 0.1 ; 0\n", "row 1: Type \"1.5\" is not a whole number"},
        {"1 ; 0.2 ; 1e400 ; 0\n", "row 1: FillDensity \"1e400\" does not fit a float"},
        {"1 ; 0.2 ; 0 ; 0\n", "row 1: FillDensity \"0\" out of range (0.001 to 1)"},
        {"1 ; 0.2 ; 0.5 ; inf\n", "row 1: Angle \"inf\" is not a finite number"},
        {"1 ; 0.2 ; 0.5 ; 1e12\n", "row 1: Angle \"1e12\" out of range (-360 to 360)"},
        // Each family of a grid is spaced for the whole density: just past the limit is refused with its figure.
        {"3 ; 0.4 ; 1 ; 45\n", "row 1: FillDensity 1 with Type 3 lays 3 times a solid layer (at most 0.333)"},
        {"1 ; 0.2 ; 0.3 ; 0\n\n2 ; 0.2 ; 0.51 ; 0\n",
         "row 3: FillDensity 0.51 with Type 2 lays 1.02 times a solid layer (at most 0.5)"},
        {"3 ; 0.2 ; 0.34 ; 0\n", "row 1: FillDensity 0.34 with Type 3 lays 1.02 times a solid layer (at most 0.333)"},
        // A gap under a printing row leaves that raft layer over nothing, the lowest one included.
        {"0 ; 0.4 ; 0.1 ; 45\n1 ; 0.2 ; 0.3 ; 0\n",
         "row 1: Type 0 leaves a gap of 0.4 mm under row 2, whose raft layer would print over nothing (a gap belongs "
         "above the last row that prints)"},
        {"0 ; 0.4 ; 0.1 ; 45\n1 ; 0.2 ; 0.3 ; 0\n2 ; 0.2 ; 0.3 ; 0\n",
         "row 1: Type 0 leaves a gap of 0.4 mm under row 2, whose raft layer would print over nothing (a gap belongs "
         "above the last row that prints)"},
        {"1 ; 0.2 ; 0.3 ; 0\n0 ; 0.4 ; 0.1 ; 0\n\n3 ; 0.3 ; 0.1 ; 0\n0 ; 1 ; 0.1 ; 0\n",
         "row 2: Type 0 leaves a gap of 0.4 mm under row 4, whose raft layer would print over nothing (a gap belongs "
         "above the last row that prints)"},
        // A cell too many or too few shifts the cells after it.
        {"1 ; 0.2 ; 0.3\n", "row 1: 3 cells where the header names 4"},
        {"1 ; 0.2 ; 0.3 ; 0\n1 ; 0.2 ; 0.3 ; 0 ; 5\n", "row 2: 5 cells where the header names 4"},
        {"1 ; 0.2 ; 0.3 ; 0 ;\n", "row 1: 5 cells where the header names 4"},
        {"0 ; 0.5 ; 0.1 ; 0\n\n", "has no row that prints (Type 1, 2 or 3)"},
        {"", "has no row that prints (Type 1, 2 or 3)"},
        {"@Type;Height\n1;0.2\n", "has no column LayerHeight"},
        {"@", "has no column Type"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rows);
        const QByteArray table = c.rows[0] == '@' ? QByteArray(c.rows + 1) : header + QByteArray(c.rows);
        for (bool raft : {true, false}) {
            FirstLayer run;
            run.params.RaftEnable = raft;
            run.params.SkirtEnable = !raft;
            run.params.RaftConfig = table;
            addMesh(run.project, boxMesh(0, 0, 0, 20, 20, 20));
            if (raft) {
                EXPECT_EQ(thrownText([&] { run.build(); }), std::string("RaftConfig ") + c.refusal);
            } else {
                EXPECT_EQ(thrownText([&] { run.build(); }), "no exception") << "the skirt prints, the table is unused";
                EXPECT_FALSE(run.paths().isEmpty());
            }
        }
    }
}

TEST_F(SkirtBrimRaft, RaftCoversTheFootprintWithItsMargin)
{
    SliceRun run;
    run.params.SkirtEnable = false;
    run.params.RaftEnable = true;
    addMesh(run.project, boxMesh(0, 0, 0, 20, 2, 20));
    const gcodecheck::Program p = gcodecheck::read(run.slice());
    ASSERT_TRUE(p.errors.isEmpty()) << p.errors.join("\n").toStdString();
    // Four raft layers, then the object layers lifted by the raft's 1 mm.
    ASSERT_GE(p.blocks.size(), 5);
    const QVector<double> z = gcodecheck::extrudingHeights(p);
    ASSERT_EQ(z.size(), 4 + 10);
    EXPECT_EQ(z.mid(0, 5), (QVector<double>{0.4, 0.8, 0.9, 1.0, 1.2}));
    EXPECT_NEAR(z.last(), 1.0 + 2.0, 1e-6);
    // The raft reaches the objects' outline widened by one line and the margin of 10 widths: 4.4 mm. The
    // machine origin is the bed's corner, 100 mm from the centre.
    Bounds raft, rest;
    for (const gcodecheck::Extrusion &m : p.extrusions) {
        Bounds &b = p.blocks[m.block].number == 0 && m.z < 1.01 ? raft : rest;
        b.add(V2f(float(m.x1) - 100, float(m.y1) - 100));
        EXPECT_EQ(m.type == "Raft", &b == &raft) << m.type.toStdString();
    }
    EXPECT_NEAR(raft.min.x, -4.4f, 0.5f);
    EXPECT_NEAR(raft.max.x, 24.4f, 0.5f);
    EXPECT_NEAR(raft.min.y, -4.4f, 0.5f);
    EXPECT_NEAR(raft.max.y, 24.4f, 0.5f);
    EXPECT_GT(rest.min.x, -0.1f);
    EXPECT_LT(rest.max.x, 20.1f);
}

TEST_F(SkirtBrimRaft, RaftCoversSupportColumns)
{
    // Columns count by their outlines' winding: a thick column cut on four sides and a thin one on two.
    FirstLayer run;
    run.params.SkirtEnable = false;
    run.params.RaftEnable = true;
    addMesh(run.project, boxMesh(0, 0, 0, 20, 5, 20));
    run.project.supports.append(SupportBar(V3f(-15, 5, 10), V3f(-15, 0, 10), 3));
    run.project.supports.append(SupportBar(V3f(40, 5, 10), V3f(40, 0, 10), 2));
    Slicer &s = run.build();
    Bounds b;
    for (const gcodecheck::Extrusion &m : gcodecheck::read(s.raftGCode).extrusions)
        b.add(V2f(float(m.x1) - 100, float(m.y1) - 100));
    // The columns' sides grown by the margin of 10 widths (4 mm).
    EXPECT_NEAR(b.min.x, -15 - 1.5f - 4, 0.5f);
    EXPECT_NEAR(b.max.x, 40 + 1 + 4, 0.5f);
}

} // namespace test_brimskirtraft
