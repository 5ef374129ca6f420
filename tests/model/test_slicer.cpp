#include "slicer/model/slicefaces.h"
#include "slicer/model/slicer.h"
#include "slicer/model/sliceraster.h"
#include "tests/common/logcapture.h"
#include "tests/model/gcodecheck.h"
#include "tests/model/meshtestsupport.h"
#include "tests/model/slicetestsupport.h"

#include "slicer/geometry/parallel.h"

#include <QRegularExpression>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <random>

namespace test_slicer {

using namespace slicetest;
using meshtest::thrownText;

class SliceRaster : public OneThread
{
};

class Slicing : public OneThread
{
};

// A square pyramid: base 10 x 10 on y = 0, apex at height 1, so the half-width of a cut at height h is 5 (1 - h).
Faces pyramid()
{
    const V3f a(0, 0, 0), b(10, 0, 0), c(10, 0, 10), d(0, 0, 10), apex(5, 1, 5);
    Faces m;
    for (const auto &t :
         {std::array<V3f, 3>{a, b, apex}, {b, c, apex}, {c, d, apex}, {d, a, apex}, {a, c, b}, {a, d, c}})
        m.faces.append(Face(t[0], t[1], t[2]));
    return m;
}

float halfWidth(const Layer &layer)
{
    float h = 0;
    for (const Seg2f &s : layer.objectSegs)
        h = qMax(h, qMax(std::fabs(s.a.x - 5), std::fabs(s.b.x - 5)));
    return h;
}

// Each layer is cut through the middle of its thickness as printed: the first layer FirstLayerHeight thick, each
// further one LayerHeight on top of the one below. The record keeps that height.
TEST(SliceFaces, LayerCountsHeightsAndCutHeights)
{
    struct Case
    {
        float layerHeight, firstLayerHeight;
        QVector<float> z; // empty: the middles of the layers, as many as reach the apex
    };
    const Case cases[] = {
        {0.2f, 0.2f, {0.1f, 0.3f, 0.5f, 0.7f, 0.9f}},
        {0.2f, 0.4f, {0.2f, 0.5f, 0.7f, 0.9f}},
        {0.2f, 0.6f, {0.3f, 0.7f, 0.9f}},
        {0.2f, 1.0f, {0.5f}},
        {0.2f, 0.15f, {0.075f, 0.25f, 0.45f, 0.65f, 0.85f}}, // a cut above the apex leaves an empty layer, dropped
        {0.01f, 0.2f, {}},
        {0.3f, 0.05f, {0.025f, 0.2f, 0.5f, 0.8f}},
    };
    for (const Case &c : cases) {
        StageRun run;
        run.params.LayerHeight = c.layerHeight;
        run.params.FirstLayerHeight = c.firstLayerHeight;
        addMesh(run.project, pyramid());
        Slicer &s = run.start();
        const std::string what =
            "LayerHeight " + std::to_string(c.layerHeight) + " FirstLayerHeight " + std::to_string(c.firstLayerHeight);
        QVector<float> z = c.z;
        for (int k = 0; c.z.isEmpty(); ++k) {
            const double middle =
                k == 0 ? c.firstLayerHeight / 2.0 : c.firstLayerHeight + (k - 0.5) * double(c.layerHeight);
            if (middle >= 1)
                break;
            z.append(float(middle));
        }
        ASSERT_EQ(s.layerCount, z.size()) << what;
        for (int k = 0; k < s.layerCount; ++k) {
            const Layer &layer = run.project.layers[k];
            EXPECT_EQ(layer.index, k);
            EXPECT_EQ(layer.project, &run.project);
            EXPECT_NEAR(layer.z, z[k], 1e-5f) << what << " layer " << k;
            EXPECT_NEAR(halfWidth(layer), 5 * (1 - z[k]), 1e-4f) << what << " layer " << k;
        }
    }
}

TEST(SliceFaces, CubeSidesGiveTwoSegmentsPerLayerAndFlatTrianglesNone)
{
    StageRun run;
    addMesh(run.project, boxMesh(0, 0, 0, 10, 1, 10));
    // A horizontal triangle lying in the cut plane of layer 2.
    addMesh(run.project, meshtest::triangles({{2, 0.5f, 2, 4, 0.5f, 2, 2, 0.5f, 4}}));
    Slicer &s = run.start();
    ASSERT_EQ(s.layerCount, 5);
    for (const Layer &layer : run.project.layers) {
        EXPECT_EQ(layer.objectSegs.size(), 8) << "layer " << layer.index;
        EXPECT_TRUE(layer.supportSegs.isEmpty());
    }
    EXPECT_EQ(run.project.sliceArea.min, V2f(0, 0));
    EXPECT_EQ(run.project.sliceArea.max, V2f(10, 10));
    EXPECT_EQ(run.project.sliceLayerHeight, 0.2f);
}

TEST(SliceFaces, EmptyTopLayerIsDroppedAndEmptyMiddleLayerStays)
{
    StageRun top;
    addMesh(top.project, boxMesh(0, 0, 0, 10, 0.85f, 10)); // five layers, the fifth cut at 0.9 above the top
    EXPECT_EQ(top.start().layerCount, 4);

    StageRun gap;
    addMesh(gap.project, boxMesh(0, 0, 0, 10, 0.4f, 10));
    addMesh(gap.project, boxMesh(0, 0.6f, 0, 10, 1, 10));
    ASSERT_EQ(gap.start().layerCount, 5);
    EXPECT_TRUE(gap.project.layers[2].objectSegs.isEmpty());
    EXPECT_FALSE(gap.project.layers[4].objectSegs.isEmpty());

    StageRun empty;
    EXPECT_EQ(empty.start().layerCount, 0);
    EXPECT_EQ(empty.project.layers.size(), 0);
}

TEST(SliceFaces, SupportColumnsAreSortedAndThinOnesCutOnTwoSides)
{
    StageRun run;
    addMesh(run.project, boxMesh(20, 0, 0, 30, 1, 10));
    run.project.supports.append(SupportBar(V3f(8, 1, 0), V3f(8, 0, 0), 3));
    run.project.supports.append(SupportBar(V3f(2, 1, 0), V3f(2, 0, 0), 2));
    run.project.supportsValid = false;
    Slicer &s = run.start();
    EXPECT_EQ(s.minSupportDiameter, 2);
    ASSERT_EQ(run.project.supports.size(), 2);
    EXPECT_EQ(run.project.supports[0].a.x, 2) << "sorted by the first end's x";
    EXPECT_FALSE(run.project.supportsValid);
    // Layer 1 (0.3 mm) cuts only the columns' sides: two for the thin column, four for the thick one.
    const QVector<Seg2f> &segs = run.project.layers[1].supportSegs;
    ASSERT_EQ(segs.size(), 6);
    int thin = 0;
    for (const Seg2f &seg : segs) {
        thin += seg.a.x < 5;
        // A side of the square column: its segment is as long as the column is wide.
        EXPECT_NEAR(std::hypot(seg.b.x - seg.a.x, seg.b.y - seg.a.y), seg.a.x < 5 ? 2 : 3, 1e-5f);
    }
    EXPECT_EQ(thin, 2);
}

// A thin column prints its sides along z as well only where what lies just over it runs along one of them: a bar
// along z over it rests on its sides along x only where it crosses them.
TEST(SliceFaces, AThinColumnPrintsItsSidesAlongZUnderABarAlongZ)
{
    const struct
    {
        const char *what;
        Faces over;
        int sides;
    } cases[] = {
        {"a plate over the whole column", boxMesh(-10, 5, -10, 10, 6, 10), 2},
        {"a bar along z over a side along z", boxMesh(1.5f, 5, -10, 2.5f, 6, 10), 4},
        {"a bar along x over a side along x", boxMesh(-10, 5, 1.5f, 10, 6, 2.5f), 2},
        {"a bar along z over the middle, between the sides along z", boxMesh(-0.5f, 5, -10, 0.5f, 6, 10), 2},
        {"a bar along z over a side along z, out of reach", boxMesh(1.5f, 6, -10, 2.5f, 7, 10), 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        StageRun run;
        addMesh(run.project, c.over);
        run.project.supports.append(SupportBar(V3f(0, 5 - SupportBar::surfaceGap, 0), V3f(0, 0, 0), 4));
        run.project.supportsValid = false;
        run.start();
        EXPECT_EQ(run.project.layers[1].supportSegs.size(), c.sides);
    }
}

TEST(SliceFaces, AColumnRepeatedExactlyIsCutOnce)
{
    StageRun run;
    addMesh(run.project, boxMesh(20, 0, 0, 30, 1, 10));
    const SupportBar column(V3f(8, 1, 0), V3f(8, 0, 0), 3);
    run.project.supports << column << column << SupportBar(V3f(2, 1, 0), V3f(2, 0, 0), 2) << column;
    run.project.supportsValid = false;
    run.start();
    EXPECT_EQ(run.project.supports.size(), 4) << "the project keeps what it holds";
    // Four sides of the thick column once, two of the thin one.
    EXPECT_EQ(run.project.layers[1].supportSegs.size(), 6);
}

// A triangle that is no surface of the model, beside a cube, changes nothing of the print: one of no area (its
// corners on a line, however it runs), one a float step across far off, a needle a thousandth of a millimetre wide.
TEST(SliceFaces, AStrayTriangleTooSmallToPrintChangesNothing)
{
    const Faces cube = boxMesh(0, 0, 0, 20, 20, 20);
    const auto gcodeOf = [](const Faces &m) {
        SliceRun run;
        addMesh(run.project, m);
        return run.slice();
    };
    const QByteArray alone = gcodeOf(cube);
    const float step = 100 * std::numeric_limits<float>::epsilon();
    const struct
    {
        const char *name;
        Face stray;
    } cases[] = {
        {"on a slanted line", Face(V3f(30, 0, -30), V3f(40, 50, -40), V3f(50, 100, -50))},
        {"on an upright line", Face(V3f(30, 0, -30), V3f(30, 10, -30), V3f(30, 20, -30))},
        {"on a short level line", Face(V3f(30, 5, -30), V3f(30.25f, 5, -30), V3f(30.5f, 5, -30))},
        {"a float step across, high up",
         Face(V3f(100, 100, -100), V3f(100 + step, 100, -100), V3f(100, 100 + step, -100))},
        {"a needle", Face(V3f(30, 0, -30), V3f(30.001f, 0, -30), V3f(30, 100, -30))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Faces withStray = cube;
        withStray.faces.append(c.stray);
        EXPECT_TRUE(gcodeOf(withStray) == alone);
    }
}

TEST(SliceFaces, ParallelogramNeedsTwoCornersAtOneHeight)
{
    QVector<Layer> layers(10);
    LayerCutter cutter(layers, LayerHeights(0.2f, 0.2f));
    EXPECT_EQ(thrownText([&] { paralelogramProcess(cutter, V3f(0, 0, 0), V3f(1, 1, 0), V3f(0, 2, 1)); }),
              "FATAL error: paralelogramProcess() invalid input");
}

TEST_F(SliceRaster, RepairPolygonsJoinsOpenEnds)
{
    QVector<Seg2f> segs{Seg2f(0, 0, 1, 0), Seg2f(1.02f, 0, 2, 0)};
    repairPolygons(segs, 0.03f);
    ASSERT_EQ(segs.size(), 3);
    // The welded end is moved onto its vertex: the scan sees no gap there.
    EXPECT_EQ(segs[1].a, V2f(1, 0));
    EXPECT_EQ(segs[2].a, V2f(2, 0));
    EXPECT_EQ(segs[2].b, V2f(0, 0));

    QVector<Seg2f> closed{Seg2f(0, 0, 1, 0), Seg2f(1, 0, 0, 1), Seg2f(0, 1, 0, 0)};
    repairPolygons(closed, 0.03f);
    EXPECT_EQ(closed.size(), 3);

    // Ends that meet exactly stay where they are, those of a segment shorter than the tolerance too.
    const QVector<Seg2f> shortSide{Seg2f(0, 0, 1, 0), Seg2f(1, 0, 1.01f, 0), Seg2f(1.01f, 0, 0, 1), Seg2f(0, 1, 0, 0)};
    QVector<Seg2f> repaired = shortSide;
    repairPolygons(repaired, 0.03f);
    ASSERT_EQ(repaired.size(), shortSide.size());
    for (int i = 0; i < shortSide.size(); ++i) {
        EXPECT_EQ(repaired[i].a, shortSide[i].a) << i;
        EXPECT_EQ(repaired[i].b, shortSide[i].b) << i;
    }
}

// The repair as it reads: each corner is the first vertex within the tolerance; an end that no other segment meets
// exactly is moved onto its vertex (segments both of whose ends move summed between the same two vertices, those of
// one vertex dropped); a point where more segments arrive than leave, or the other way, joined to its vertex; and
// the nearest sink and source of all joined, one edge at a time, ties to the earlier vertices.
void repairByScanning(QVector<Seg2f> &segs, float tolerance)
{
    struct Vertex
    {
        V2f p;
        int degree;
    };
    QVector<Vertex> vertices;
    auto vertexOf = [&](const V2f &q) {
        for (int i = 0; i < vertices.size(); ++i)
            if (std::fabs(vertices[i].p.x - q.x) <= tolerance && std::fabs(vertices[i].p.y - q.y) <= tolerance)
                return i;
        vertices.append({q, 0});
        return vertices.size() - 1;
    };
    QVector<int> va, vb;
    QVector<V2f> points; // every end's point once, in the order the ends come
    QVector<int> pointVertex;
    for (const Seg2f &s : segs) {
        va.append(vertexOf(s.a));
        vertices[va.last()].degree -= 1;
        vb.append(vertexOf(s.b));
        vertices[vb.last()].degree += 1;
        for (const auto &[p, v] : {std::make_pair(s.a, va.last()), std::make_pair(s.b, vb.last())})
            if (!points.contains(p)) {
                points.append(p);
                pointVertex.append(v);
            }
    }
    const auto arriving = [&](const V2f &p) {
        return int(std::count_if(segs.begin(), segs.end(), [&](const Seg2f &s) { return s.b == p; }));
    };
    const auto leaving = [&](const V2f &p) {
        return int(std::count_if(segs.begin(), segs.end(), [&](const Seg2f &s) { return s.a == p; }));
    };
    const auto met = [&](const V2f &p) { return arriving(p) > 0 && leaving(p) > 0; };
    QVector<QPair<int, int>> runs; // vertices from, to
    QVector<int> counts, firsts, runOf(segs.size(), -1);
    for (int i = 0; i < segs.size(); ++i) {
        const int a = va[i], b = vb[i];
        if (met(segs[i].a) || met(segs[i].b) || a == b)
            continue;
        int r = runs.indexOf(qMakePair(a, b)), back = runs.indexOf(qMakePair(b, a));
        if (back >= 0) {
            --counts[back];
            r = back;
        } else {
            if (r < 0) {
                runs.append(qMakePair(a, b));
                counts.append(0);
                firsts.append(i);
                r = runs.size() - 1;
            }
            ++counts[r];
        }
        runOf[i] = r;
    }
    QVector<Seg2f> out;
    for (int i = 0; i < segs.size(); ++i) {
        const int r = runOf[i];
        if (r >= 0) {
            if (firsts[r] == i)
                for (int k = 0; k < std::abs(counts[r]); ++k) {
                    const V2f from = vertices[runs[r].first].p, to = vertices[runs[r].second].p;
                    out.append(counts[r] > 0 ? Seg2f(from, to) : Seg2f(to, from));
                }
            continue;
        }
        const Seg2f moved(met(segs[i].a) ? segs[i].a : vertices[va[i]].p,
                          met(segs[i].b) ? segs[i].b : vertices[vb[i]].p);
        if (!(moved.a == moved.b) || segs[i].a == segs[i].b)
            out.append(moved);
    }
    for (int k = 0; k < points.size(); ++k) {
        const V2f p = points[k], v = vertices[pointVertex[k]].p;
        const int surplus = arriving(p) - leaving(p);
        if (met(p) && !(v == p))
            for (int n = 0; n < std::abs(surplus); ++n)
                out.append(surplus > 0 ? Seg2f(p, v) : Seg2f(v, p));
    }
    segs = out;
    QVector<int> sinks, sources;
    for (int i = 0; i < vertices.size(); ++i) {
        if (vertices[i].degree > 0)
            sinks.append(i);
        else if (vertices[i].degree < 0)
            sources.append(i);
    }
    while (!sinks.isEmpty() && !sources.isEmpty()) {
        float best = 1e30f;
        int bestSink = 0, bestSource = 0;
        for (int i = 0; i < sinks.size(); ++i)
            for (int j = 0; j < sources.size(); ++j) {
                const V2f d = vertices[sources[j]].p - vertices[sinks[i]].p;
                const float d2 = d.x * d.x + d.y * d.y;
                if (d2 < best) {
                    best = d2;
                    bestSink = i;
                    bestSource = j;
                }
            }
        Vertex &sink = vertices[sinks[bestSink]];
        Vertex &source = vertices[sources[bestSource]];
        segs.append(Seg2f(sink.p, source.p));
        if (--sink.degree == 0)
            sinks.remove(bestSink);
        if (++source.degree == 0)
            sources.remove(bestSource);
    }
}

// Broken outlines: a polygon cut into pieces whose ends are moved apart, some pieces lost, doubled or reversed,
// with corners a tolerance apart or on the lattice of the tolerance, where a vertex's reach ends.
QVector<Seg2f> brokenOutline(std::mt19937 &rng, int corners, float move, float tolerance, bool onLattice)
{
    std::uniform_real_distribution<float> shift(-move, move), unit(0, 1);
    std::uniform_int_distribution<int> step(-3, 3);
    QVector<V2f> ring;
    for (int i = 0; i < corners; ++i) {
        const double a = 2 * M_PI * i / corners;
        ring.append(onLattice ? V2f(float(step(rng) + std::lround(10 * std::cos(a))) * tolerance,
                                    float(step(rng) + std::lround(10 * std::sin(a))) * tolerance)
                              : V2f(float(5 * std::cos(a)), float(5 * std::sin(a))));
    }
    QVector<Seg2f> segs;
    for (int i = 0; i < corners; ++i) {
        const float u = unit(rng);
        V2f a = ring[i], b = ring[(i + 1) % corners];
        if (u < 0.1f)
            continue;
        if (u < 0.6f) {
            a = a + V2f(shift(rng), shift(rng));
            b = b + V2f(shift(rng), shift(rng));
        }
        if (u > 0.95f)
            std::swap(a, b);
        segs.append(Seg2f(a, b));
        if (u > 0.9f)
            segs.append(Seg2f(a, b));
    }
    return segs;
}

TEST_F(SliceRaster, RepairPolygonsJoinsAsScanningEveryVertexDoes)
{
    struct Case
    {
        const char *what;
        int corners;
        float move;
        bool onLattice;
    };
    const float tolerance = 0.03f;
    const Case cases[] = {
        {"ends within the tolerance", 300, 0.01f, false},
        {"ends about the tolerance apart", 300, 0.04f, false},
        {"ends far apart", 200, 0.5f, false},
        {"corners on the tolerance's lattice", 200, 0.0f, true},
        {"corners near the lattice", 200, 0.001f, true},
    };
    std::mt19937 rng(3);
    for (const Case &c : cases)
        for (int round = 0; round < 10; ++round) {
            QVector<Seg2f> fast = brokenOutline(rng, c.corners, c.move, tolerance, c.onLattice), plain = fast;
            repairPolygons(fast, tolerance);
            repairByScanning(plain, tolerance);
            ASSERT_EQ(fast.size(), plain.size()) << c.what << ", round " << round;
            for (int k = 0; k < fast.size(); ++k) {
                ASSERT_EQ(fast[k].a, plain[k].a) << c.what << ", round " << round << ", edge " << k;
                ASSERT_EQ(fast[k].b, plain[k].b) << c.what << ", round " << round << ", edge " << k;
            }
        }
}

// A disc's outline as a file written face by face cuts it: runs shorter than the rounding of their ends, each
// with ends of its own. Repaired, it scans closed and fills the disc where its closed outline does, to within a
// subsample (a third of a pixel): neither open rows nor the crossings of a row piled into a few subsamples and
// shifted aside.
TEST_F(SliceRaster, RepairedOutlineOfRoundedRunsScansAsTheClosedOne)
{
    struct Case
    {
        int runs;
        float move; // mm, each end along each axis
    };
    const float radius = 2;
    const V2f centre(3.2f, 3.2f);
    const Box2f box(0, 0, 6.4f, 6.4f); // 48 x 48 pixels of 0.1333 mm
    const double pixel = 6.4 / 48;
    // The area and the middle of what the outline fills, in mm.
    struct Filled
    {
        double area, x, y;
    };
    const auto scan = [&](const QVector<Seg2f> &segs) {
        Plane8 grey;
        grey.resize(V2i(48, 48));
        Plane1 scratch;
        EXPECT_FALSE(grey.fromSegs3(segs, box, scratch, true, false)) << "a row left open";
        Filled f{0, 0, 0};
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x) {
                const double v = grey.data[y * 48 + x] / 255.0;
                f.area += v;
                f.x += v * (x + 0.5);
                f.y += v * (y + 0.5);
            }
        return Filled{f.area * pixel * pixel, f.x / f.area * pixel, f.y / f.area * pixel};
    };
    for (const Case &c : {Case{60, 0.012f}, Case{2000, 0.01f}}) {
        SCOPED_TRACE(testing::Message() << c.runs << " runs, ends moved by up to " << c.move);
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> shift(-c.move, c.move);
        const auto corner = [&](int i) {
            const double a = 2 * M_PI * i / c.runs;
            return centre + V2f(float(radius * std::cos(a)), float(radius * std::sin(a)));
        };
        QVector<Seg2f> closed, rounded;
        for (int i = 0; i < c.runs; ++i) {
            closed.append(Seg2f(corner(i), corner(i + 1)));
            rounded.append(Seg2f(corner(i) + V2f(shift(rng), shift(rng)), corner(i + 1) + V2f(shift(rng), shift(rng))));
        }
        repairPolygons(rounded, 0.03f);
        const Filled want = scan(closed), got = scan(rounded);
        EXPECT_NEAR(got.area, want.area, 0.01 * want.area);
        EXPECT_NEAR(got.x, want.x, pixel / 4);
        EXPECT_NEAR(got.y, want.y, pixel / 4);
    }
}

TEST_F(SliceRaster, ThresholdScaleFromWinsize)
{
    struct Case
    {
        float d, w;
        int window, threshold;
    };
    for (const Case &c : {Case{3.003f, 0.5f, 7, 237}, Case{1.5015f, 1.0f, 7, 182}, Case{0, 1, 3, 128}}) {
        BlurThreshold r;
        ThresholdScaleFromWinsize(r, c.d, c.w);
        EXPECT_EQ(r.window, c.window) << c.d;
        EXPECT_EQ(r.threshold, c.threshold) << c.d;
    }
    BlurThreshold r;
    EXPECT_EQ(thrownText([&] { ThresholdScaleFromWinsize(r, 10, 1); }),
              "FATAL ERROR: ThresholdScaleFromWinsize() Threshold out of range (255)");
    EXPECT_EQ(thrownText([&] { ThresholdScaleFromWinsize(r, std::numeric_limits<float>::quiet_NaN(), 1); }),
              "FATAL ERROR: ThresholdScaleFromWinsize() Threshold out of range (0)");
}

// The first perimeter pass moves an outline from 7.5 pixels outward to 10.5 inward (VShellOffset 1 to -1). Steps
// that one blur can make: each level strictly between 0 and 255, the inside left at full level (window x (255 -
// level) >= 127), and between steps the outside left empty (window x level >= 128); together they reach the
// distance to within their levels' rounding.
TEST_F(SliceRaster, BlurStepsReachEveryOffsetOfTheFirstPass)
{
    for (float d = -7.75f; d <= 11; d += 0.25f) {
        const QVector<BlurThreshold> steps = blurSteps(d, 1);
        ASSERT_FALSE(steps.isEmpty()) << d;
        double reached = 0;
        for (const BlurThreshold &b : steps) {
            EXPECT_GT(b.threshold, 0) << d;
            EXPECT_LT(b.threshold, 255) << d;
            EXPECT_GE(b.window * (255 - b.threshold), 127) << d;
            if (steps.size() > 1) {
                EXPECT_GE(b.window * b.threshold, 128) << d;
            }
            reached += double(b.threshold) * b.window / 255 - b.window / 2.0;
        }
        EXPECT_NEAR(reached, d, 0.03 * steps.size()) << d;
        if (steps.size() == 1) {
            BlurThreshold one;
            ThresholdScaleFromWinsize(one, d, 1);
            EXPECT_EQ(steps[0].window, one.window) << d;
            EXPECT_EQ(steps[0].threshold, one.threshold) << d;
        }
    }
    EXPECT_EQ(blurSteps(1.5015f, 1).size(), 1) << "the default first pass is one blur";
}

TEST_F(SliceRaster, FillRuleAndOrientation)
{
    struct Case
    {
        int alg;
        bool inward;
        bool solid;
    };
    for (const Case &c : {Case{0, false, true}, Case{1, false, true}, Case{2, false, true}, Case{0, true, true},
                          Case{1, true, false}, Case{2, true, true}}) {
        StageRun run;
        run.params.PolyFillerAlg = c.alg;
        addMesh(run.project, boxMesh(0, 0, 0, 10, 1, 10, c.inward));
        Slicer &s = run.start();
        s.rasteriseLayer(2);
        const Plane1 &outside = s.layerFifo.get(2);
        const int solid = outside.width * outside.height - countBits(outside);
        const float expected = 100 / (s.raster.scale.x * s.raster.scale.y);
        if (c.solid)
            EXPECT_NEAR(float(solid), expected, 0.05f * expected) << c.alg << " " << c.inward;
        else
            EXPECT_EQ(solid, 0) << c.alg << " " << c.inward;
    }
}

TEST_F(SliceRaster, RasterFrame)
{
    StageRun run;
    addMesh(run.project, boxMesh(-5, 0, 1, 15, 1, 11));
    Slicer &s = run.start();
    EXPECT_EQ(s.raster.box.min, V2f(-5.4f, 0.6f));
    EXPECT_EQ(s.raster.size, V2i(160, 96)); // ceil(20.8 / 0.1332) = 157, ceil(10.8 / 0.1332) = 82
    // The box covers the whole raster: pixels keep their size along both axes.
    EXPECT_NEAR(s.raster.box.max.x, -5.4f + 160 * s.raster.pixelSize, 1e-4f);
    EXPECT_NEAR(s.raster.box.max.y, 0.6f + 96 * s.raster.pixelSize, 1e-4f);
    EXPECT_NEAR(s.raster.scale.x, s.raster.pixelSize, 1e-6f);
    EXPECT_NEAR(s.raster.scale.y, s.raster.pixelSize, 1e-6f);
    EXPECT_EQ(s.raster.origin, s.raster.box.min);
    EXPECT_EQ(s.work8[0].width, 160);
}

// A scene of several islands, one with a hole, a thin wall and a cylinder.
void addScene(Project &p)
{
    addMesh(p, boxMesh(0, 0, 0, 8, 1.2f, 8));
    addMesh(p, tubeMesh(20, 4, 10, 4, 0, 1.6f));
    addMesh(p, boxMesh(30, 0, 0, 40, 1, 0.5f));
    addMesh(p, cylinderMesh(50, 4, 3, 0, 1.4f));
}

int layerBlocks(const QByteArray &gcode)
{
    return gcode.count("; Layer #");
}

TEST_F(Slicing, GCodeOfAWholeSlice)
{
    SliceRun run;
    addScene(run.project);
    const QByteArray gcode = run.slice();
    ASSERT_EQ(run.project.layers.size(), 8);
    EXPECT_TRUE(gcode.startsWith("; GCode generated by Stratel\r\nG28 X0 Y0\r\nG28 Z0\r\n"));
    EXPECT_TRUE(gcode.endsWith("\r\n"));
    EXPECT_TRUE(gcode.contains("\r\n;Stratel_Settings="));
    EXPECT_EQ(layerBlocks(gcode), 8);
    for (int k = 0; k < 8; ++k)
        EXPECT_TRUE(gcode.contains(QString("; Layer #%1\r\n").arg(k).toUtf8())) << k;
    for (const char *type : {";segType:Perimeter\r\n", ";segType:Loop\r\n", ";segType:OuterHair\r\n"})
        EXPECT_TRUE(gcode.contains(type)) << type;
    // The records keep their segments; the work lists are gone.
    for (const Layer &layer : run.project.layers) {
        EXPECT_FALSE(layer.objectSegs.isEmpty());
        EXPECT_TRUE(layer.paths.isEmpty());
        EXPECT_TRUE(layer.islands.isEmpty());
        EXPECT_TRUE(layer.gcode.isEmpty());
    }
    ASSERT_FALSE(run.percents.isEmpty());
    EXPECT_EQ(run.percents.last(), 100);
    EXPECT_EQ(run.chunks, gcode) << "the chunks together are the result";
}

// What the printer receives: a part that narrows at 2 mm is wide on every layer printed up to 2 mm and narrow on
// every layer above, whatever the height of the first layer.
TEST_F(Slicing, AStepIsPrintedAtItsHeightWhateverTheFirstLayer)
{
    struct Case
    {
        float layerHeight, firstLayerHeight; // 2 mm is a layer boundary in each
    };
    for (const Case &c :
         {Case{0.2f, 0.2f}, Case{0.2f, 0.4f}, Case{0.2f, 0.6f}, Case{0.2f, 1.0f}, Case{0.1f, 0.5f}, Case{0.1f, 0.3f}}) {
        SliceRun run;
        run.params.LayerHeight = c.layerHeight;
        run.params.FirstLayerHeight = c.firstLayerHeight;
        // No layer prints taller than its lines are wide.
        run.params.ExtrusionWidth = std::max(0.4f, c.firstLayerHeight);
        run.params.SkirtEnable = false;
        addMesh(run.project, boxMesh(0, 0, 0, 10, 2, 10));
        addMesh(run.project, boxMesh(3, 2, 3, 7, 3, 7));
        const gcodecheck::Program p = gcodecheck::read(run.slice());
        ASSERT_TRUE(p.errors.isEmpty()) << p.errors.join('\n').toStdString();
        QVector<double> minX(p.blocks.size(), 1e30), maxX(p.blocks.size(), -1e30);
        for (const gcodecheck::Extrusion &e : p.extrusions)
            if (e.type == "Perimeter") {
                minX[e.block] = std::min({minX[e.block], e.x0, e.x1});
                maxX[e.block] = std::max({maxX[e.block], e.x0, e.x1});
            }
        int wide = 0, narrow = 0;
        for (int b = 0; b < p.blocks.size(); ++b) {
            const double z = p.blocks[b].z;
            const double width = maxX[b] - minX[b];
            ASSERT_GT(width, 3) << "layer at Z " << z << " has no perimeter";
            const bool below = z <= 2.0005;
            (below ? wide : narrow) += 1;
            EXPECT_EQ(width > 6, below) << "FirstLayerHeight " << c.firstLayerHeight << " LayerHeight " << c.layerHeight
                                        << ": the layer printed at Z " << z << " is " << width << " mm wide";
        }
        EXPECT_EQ(wide, 1 + int(std::lround((2 - c.firstLayerHeight) / c.layerHeight))) << c.firstLayerHeight;
        EXPECT_EQ(narrow, int(std::lround(1 / c.layerHeight))) << c.firstLayerHeight;
    }
}

// A part raised off the plate prints from the plate up, the scene's lowest point being where the print starts, and
// the program says so; on columns from the plate it stands where it stands and nothing is said.
TEST_F(Slicing, ARaisedPartComesDownToThePlateAndSaysSoUnlessColumnsHoldItUp)
{
    const std::string note = "; the slice starts at Z 5 mm, the lowest point of the objects and supports: everything "
                             "prints 5 mm lower than it stands in the scene, from the plate up\r\n";
    for (const bool columns : {false, true}) {
        SCOPED_TRACE(columns ? "on columns" : "alone");
        SliceRun run;
        run.params.SkirtEnable = false;
        addMesh(run.project, boxMesh(0, 5, 0, 10, 15, 10));
        if (columns)
            run.project.generateSupports({3, 45, run.params.ExtrusionWidth}, [] {});
        const QByteArray gcode = run.slice();
        EXPECT_EQ(gcode.contains(QByteArray::fromStdString(note)), !columns);
        const gcodecheck::Program p = gcodecheck::read(gcode);
        double lowest = 1e30, highest = -1e30;
        for (const gcodecheck::Extrusion &e : p.extrusions)
            if (e.type == "Perimeter") {
                lowest = std::min(lowest, e.z);
                highest = std::max(highest, e.z);
            }
        EXPECT_NEAR(lowest, columns ? 5.2 : 0.2, 1e-3);
        EXPECT_NEAR(highest, columns ? 15 : 10, 1e-3);
    }
}

TEST_F(Slicing, ProgressPercentAndTimer)
{
    StageRun run;
    addMesh(run.project, boxMesh(0, 0, 0, 4, 0.6f, 4));
    Slicer &s = run.start();
    ASSERT_EQ(s.layerCount, 3);
    QByteArray pending = "G1 X1\r\n";
    s.reportProgress(-1, pending, true);
    s.progressTimer.restart();
    s.reportProgress(0, pending, false); // within 200 ms of the last report
    EXPECT_TRUE(run.percents.isEmpty());
    s.reportProgress(0, pending, true);
    EXPECT_TRUE(pending.isEmpty());
    s.reportProgress(1, pending, true);
    s.reportProgress(2, pending, true);
    EXPECT_EQ(run.percents, (QList<int>{33, 67, 100}));
    EXPECT_EQ(run.chunks, "G1 X1\r\n");
}

TEST_F(Slicing, EmptySceneGivesNoLayersAndOneReport)
{
    SliceRun run;
    EXPECT_TRUE(run.slice().isEmpty());
    EXPECT_EQ(run.percents, QList<int>{100});
    EXPECT_TRUE(run.chunks.isEmpty());
}

// The count column of the batch timer in the report that ends a slice.
// The run count of a timer in the report that ends a slice; -1 when the report does not list it.
int timerCount(const QStringList &log, const QString &name)
{
    for (const QString &entry : log)
        for (const QString &line : entry.split("\r\n"))
            if (line.endsWith(" " + name))
                return line.simplified().split(' ').at(2).toInt();
    return -1;
}

int batchCount(const QStringList &log)
{
    return timerCount(log, "LineFill_OptToolPath_MakeGCode");
}

TEST_F(Slicing, BatchesOfTheBatchSize)
{
    struct Case
    {
        int batchSize, batches;
    };
    for (const Case &c : {Case{4, 3}, Case{1, 10}, Case{8, 2}, Case{10, 1}, Case{16, 1}}) {
        SliceRun run;
        addMesh(run.project, boxMesh(0, 0, 0, 4, 2, 4));
        ScheduleOptions options;
        options.batchSize = c.batchSize;
        Slicer slicer(&run.project, &run.params, &run.area, run.collector(), options);
        LogCapture log;
        slicer.slice();
        ASSERT_EQ(slicer.layerCount, 10);
        EXPECT_EQ(batchCount(log.lines()), c.batches) << c.batchSize;
    }
}

// What the printer receives from a cylinder of fine sides that a file writes face by face, each face's corners rounded
// on their own as the decimals of an export keep them: the cylinder of the mesh that shares its corners, with no
// hair and nothing printed outside the wall. Corners rounded by less than half a face's width are welded, so no
// outline is left open on any layer; those rounded by more than a face is wide are joined on each layer.
TEST_F(Slicing, ACylinderWrittenFaceByFacePrintsAsTheMeshThatSharesItsCorners)
{
    struct Case
    {
        int sides;
        float rounding; // mm, along each axis
        bool welded;
    };
    const float radius = 10;
    for (const Case &c : {Case{1000, 1e-3f, true}, Case{250, 1e-2f, true}, Case{4000, 1e-2f, false}}) {
        SCOPED_TRACE(testing::Message() << c.sides << " sides, corners rounded by up to " << c.rounding);
        const Faces shared = cylinderMesh(0, 0, radius, 0, 3, c.sides);
        Faces soup;
        soup.faces = meshtest::jittered(shared.faces, c.rounding, 7);
        const char *const what[2] = {"shared corners", "face by face"};
        gcodecheck::Program printed[2];
        for (int m = 0; m < 2; ++m) {
            StageRun run;
            addMesh(run.project, m == 0 ? shared : soup);
            Slicer &s = run.start();
            Plane8 grey;
            Plane1 scratch;
            grey.resize(s.raster.size);
            int open = 0;
            for (int L = 0; L < s.layerCount; ++L)
                open += s.scanLayer(L, true, grey, scratch);
            if (m == 0 || c.welded) {
                EXPECT_EQ(open, 0) << what[m] << ": layers with a row that an outline leaves open";
            }
            LogCapture quiet;
            printed[m] = gcodecheck::read(s.slice());
            ASSERT_TRUE(printed[m].errors.isEmpty()) << printed[m].errors.join("\n").toStdString();
        }
        ASSERT_EQ(printed[1].blocks.size(), printed[0].blocks.size());
        // The axis where the mesh that shares its corners prints it (the skirt around it aside); a line's middle lies
        // half a width inside the wall.
        double x0 = 1e30, x1 = -1e30, y0 = 1e30, y1 = -1e30;
        for (const gcodecheck::Extrusion &e : printed[0].extrusions) {
            if (e.type == "Skirt")
                continue;
            x0 = std::min({x0, e.x0, e.x1}), x1 = std::max({x1, e.x0, e.x1});
            y0 = std::min({y0, e.y0, e.y1}), y1 = std::max({y1, e.y0, e.y1});
        }
        const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
        EXPECT_NEAR(x1 - x0, 2 * radius - 0.4, 0.1);
        for (int m = 0; m < 2; ++m) {
            int outside = 0, hairs = 0;
            for (const gcodecheck::Extrusion &e : printed[m].extrusions) {
                if (e.type == "Skirt")
                    continue;
                outside += std::hypot(e.x0 - cx, e.y0 - cy) > radius || std::hypot(e.x1 - cx, e.y1 - cy) > radius;
                hairs += e.type == "OuterHair";
            }
            EXPECT_EQ(outside, 0) << what[m];
            EXPECT_EQ(hairs, 0) << what[m];
        }
        EXPECT_NEAR(printed[1].filament, printed[0].filament, 0.001 * printed[0].filament);
    }
}

class SlicerThreads : public ::testing::Test
{
protected:
    void TearDown() override { setThreads(QThread::idealThreadCount(), QThread::NormalPriority); }
};

TEST_F(SlicerThreads, SameResultWithOneAndEightThreads)
{
    // Layers that start where the previous one ended are ordered on the slicing thread; layers with a start
    // point of their own are ordered and written on the worker threads.
    for (int startPos : {0, 2}) {
        QByteArray results[2];
        for (int t = 0; t < 2; ++t)
            results[t] = sliceOnThreads(t == 0 ? 1 : 8, [&](SliceRun &run) {
                run.params.AlternatingLoopDir = true;
                run.params.LayerStartPos = startPos;
                addScene(run.project);
            });
        EXPECT_EQ(layerBlocks(results[0]), 8);
        EXPECT_TRUE(results[0] == results[1]) << "LayerStartPos " << startPos;
    }
}

// A box without its +x side: the outline of every layer through it is open and gets repaired.
Faces openBox(float x0, float y0, float z0, float x1, float y1, float z1)
{
    Faces m;
    for (const Face &f : boxMesh(x0, y0, z0, x1, y1, z1).faces)
        if (!(f.n.x > 0.5f))
            m.faces.append(f);
    return m;
}

TEST_F(SlicerThreads, RastersMadeAheadGiveWhatTheLayerLoopMakes)
{
    // With several threads the rasters and perimeters of later layers are made ahead, several at once, and
    // each batch is ordered in the next batch's loop, while the ring buffers move on. The cases: both perimeter
    // methods; support columns (their ordering reads the outside masks of the layers around); batch sizes that
    // match the thread count and ones that do not; and 25 open layers under closed ones, after which every
    // layer is repaired before it is scanned, including closed layers made ahead before the count was known.
    struct Case
    {
        const char *what;
        bool open, vector, supports;
        int batch, hShells, repairs;
    };
    const Case cases[] = {
        {"closed", false, false, false, 0, 3, -1},           {"vector perimeters", false, true, false, 0, 3, -1},
        {"supports, batch 3", false, false, true, 3, 5, -1}, {"open below closed", true, false, false, 0, 3, 40},
        {"open, batch 1", true, false, false, 1, 1, 40},
    };
    for (const Case &c : cases) {
        QByteArray results[2];
        for (int t = 0; t < 2; ++t) {
            setThreads(t == 0 ? 1 : 8, QThread::NormalPriority);
            SliceRun run;
            run.params.UseVectorOffseter = c.vector;
            run.params.HShellCnt = c.hShells;
            if (c.open) {
                Faces m = openBox(0, 0, 0, 6, 5, 6);
                m.faces += boxMesh(0, 5, 0, 6, 8, 6).faces;
                addMesh(run.project, m);
            } else {
                addScene(run.project);
            }
            if (c.supports) {
                addMesh(run.project, boxMesh(60, 2, 0, 70, 3, 10)); // a slab held up by nothing
                run.project.generateSupports({2, 45, 0.4f}, [] {});
                ASSERT_FALSE(run.project.supports.isEmpty());
            }
            ScheduleOptions options;
            options.batchSize = c.batch;
            Slicer slicer(&run.project, &run.params, &run.area, run.collector(), options);
            LogCapture log;
            results[t] = slicer.slice();
            EXPECT_EQ(timerCount(log.lines(), "repairPolygons"), c.repairs) << c.what << ", threads " << t;
        }
        EXPECT_GT(layerBlocks(results[0]), 0) << c.what;
        EXPECT_EQ(results[0].contains(";segType:Support"), c.supports) << c.what;
        EXPECT_TRUE(results[0] == results[1]) << c.what;
    }
}

TEST_F(SlicerThreads, RasterStageFailureIsThatOfTheLowestLayer)
{
    // A first perimeter pushed further inward than any number of blur steps reaches (a record that the checks
    // of a slice refuse) fails every layer in the raster stage, the first one (below the scene) before all
    // others, on one thread or eight.
    std::string texts[2];
    for (int t = 0; t < 2; ++t) {
        setThreads(t == 0 ? 1 : 8, QThread::NormalPriority);
        StageRun run;
        run.params.VShellOffset = -1e6f;
        addScene(run.project);
        Slicer &s = run.start();
        texts[t] = thrownText([&] {
            for (int L = -s.hShells; L < s.layerCount + s.hShells; ++L)
                s.layerRasterStage(L);
        });
    }
    EXPECT_EQ(texts[0].rfind("FATAL ERROR: ThresholdScaleFromWinsize() Threshold out of range", 0), 0u) << texts[0];
    EXPECT_EQ(texts[1], texts[0]);
}

TEST_F(SlicerThreads, ExceptionOfAWorkerIsRethrownOnTheSlicingThread)
{
    setThreads(8, QThread::NormalPriority);
    StageRun run;
    addMesh(run.project, boxMesh(0, 0, 0, 4, 2, 4));
    run.params.HShellCnt = 1; // the shell planes of a layer then need the inner regions of it and the next
    Slicer &s = run.start(holdingAll());
    ASSERT_EQ(s.layerCount, 10);
    // The layer loop's own pre-roll for one shell layer, up to the shell planes of layer 2.
    for (int i = -2; i < 3; ++i) {
        run.perimeters(i + 1);
        s.shellPlanes(i);
    }
    // Layers 3 .. 7 have no shell planes: every one of them fails, on whatever thread it runs.
    EXPECT_EQ(thrownText([&] { s.paralellLayerProcessing(8, 0); }), "FIFO.get(): Item not found ID:3");
    EXPECT_EQ(run.project.layers[0].islands.size(), 1) << "the other layers of the batch were processed";
}

TEST_F(Slicing, SecondSliceFromTheProgressCallbackIsRefused)
{
    SliceRun reference;
    addScene(reference.project);
    const QByteArray expected = reference.slice();

    SliceRun outer;
    addScene(outer.project);
    SliceRun inner;
    addMesh(inner.project, boxMesh(0, 0, 0, 4, 1, 4));
    QStringList refusals;
    LogCapture log;
    const QByteArray result = sliceProject(&outer.project, &outer.params, &outer.area, [&](int, QByteArray) {
        refusals << QString::fromStdString(thrownText([&] { inner.slice(); }));
    });
    ASSERT_FALSE(refusals.isEmpty());
    for (const QString &r : refusals)
        EXPECT_EQ(r, "FATAL ERROR: Already slicing.");
    EXPECT_TRUE(result == expected);
    // The refused slicer leaves the running slice's timings alone.
    EXPECT_TRUE(log.lines().join("").contains(" SliceFaces\r\n"));
    EXPECT_EQ(layerBlocks(inner.slice()), 5) << "accepted once the first slice has ended";
}

} // namespace test_slicer
