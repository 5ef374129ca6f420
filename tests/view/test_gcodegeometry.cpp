// Tube geometry of G-code runs: vertex order and count, widths, joints, cuts and the polyline gap rules.
#include "slicer/view/gcodegeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace test_gcodegeometry {

constexpr float pi = 3.14159265f;

QVector<V3f> tube(const QVector<V3f> &points, float *thickness = nullptr)
{
    QVector<V3f> out;
    QVector<TubeNode> scratch;
    float t = 0;
    buildTube(out, scratch, points, t);
    if (thickness)
        *thickness = t;
    return out;
}

GCodeRecord record(float x, float y, float e)
{
    GCodeRecord r;
    r.x = x;
    r.y = y;
    r.e = e;
    return r;
}

void expectVertex(const V3f &got, float x, float y, float code, int index)
{
    EXPECT_NEAR(got.x, x, 1e-5) << "vertex " << index;
    EXPECT_NEAR(got.y, y, 1e-5) << "vertex " << index;
    EXPECT_NEAR(got.z, code, 1e-3) << "vertex " << index;
}

float sideOffset(const V3f &v, const V2f &p)
{
    return (V2f(v.x, v.y) - p).length();
}

TEST(TubeGeometry, StraightPairInFaceOrder)
{
    // 1 mm of filament over 10 mm: half-width sqrt(0.1) * 1.42.
    float thickness = 0;
    const QVector<V3f> v = tube({{0, 0, 0}, {10, 0, 1}}, &thickness);
    const float w = std::sqrt(0.1f) * 1.42f, h = w * 6600.0005f;
    EXPECT_FLOAT_EQ(thickness, w);
    ASSERT_EQ(v.size(), 32);
    // Per point the phases top ridge, right side (normal -y), bottom ridge, left side (normal +y); the tips
    // one half-width beyond the ends with normals along the path.
    const struct
    {
        float dx, dy, code;
    } start[4] = {{0, 0, h}, {0, -w, pi}, {0, 0, -h}, {0, w, 0}};
    int i = 0;
    for (int q = 0; q < 4; ++q) {
        const int a = (q + 1) % 4;
        for (int twice = 0; twice < 2; ++twice, ++i)
            expectVertex(v[i], -w, 0, -pi / 2, i);
        for (float x : {0.0f, 10.0f})
            for (int phase : {a, q}) {
                expectVertex(v[i], x + start[phase].dx, start[phase].dy, start[phase].code, i);
                ++i;
            }
        for (int twice = 0; twice < 2; ++twice, ++i)
            expectVertex(v[i], 10 + w, 0, pi / 2, i);
    }
}

TEST(TubeGeometry, WidthFollowsTheExtrusionRate)
{
    const struct
    {
        const char *name;
        float e;
        float halfWidth, ridge;
    } cases[] = {
        {"0.0335 mm per mm", 0.335f, 0.26f, 0.17f},
        {"travel", 0, 0.0635f, 0.0419f},
        {"under 0.002 per mm", 0.015f, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        float thickness = 0;
        const QVector<V3f> v = tube({{0, 0, 0}, {10, 0, c.e}}, &thickness);
        EXPECT_NEAR(thickness, c.halfWidth, 0.001f);
        EXPECT_NEAR(v[3].z * 0.0001f, c.ridge, 0.002f); // the first point's top ridge
    }
}

TEST(TubeGeometry, GentleTurnIsMitredSharpTurnsGetTwoSections)
{
    const struct
    {
        float degrees;
        int vertices;
        float offsetIn, offsetOut; // side offsets of the corner's sections, in half-widths
    } cases[] = {
        {30, 40, 1.0166f, 1.0166f}, // one mitred section: w / cos(0.1808)
        {45, 48, 1, 1},             // square to the incoming move, then square to the outgoing one
        {90, 48, 1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.degrees);
        const float a = c.degrees * pi / 180;
        const V2f corner(10, 0), end(10 + 10 * std::cos(a), 10 * std::sin(a));
        const QVector<V3f> v = tube({{0, 0, 0}, {corner.x, corner.y, 1}, {end.x, end.y, 2}});
        ASSERT_EQ(v.size(), c.vertices);
        const float w = std::sqrt(0.1f) * 1.42f;
        // Face 0: two start tips, the first point's pair, then the corner's phase 1 (right side) and phase 0.
        EXPECT_NEAR(sideOffset(v[4], corner), c.offsetIn * w, 1e-4f);
        EXPECT_FLOAT_EQ(v[5].z, w * 6600.0005f);
        if (c.vertices == 48) {
            EXPECT_NEAR(v[4].x, corner.x, 1e-5f); // right of the +x move
            EXPECT_NEAR(v[4].y, -w, 1e-5f);
            EXPECT_NEAR(v[6].x, corner.x + std::sin(a) * w, 1e-5f); // right of the outgoing move
            EXPECT_NEAR(v[6].y, -std::cos(a) * w, 1e-5f);
            EXPECT_NEAR(sideOffset(v[6], corner), c.offsetOut * w, 1e-4f);
        }
    }
}

TEST(TubeGeometry, TurningBackHasNoSideOffset)
{
    EXPECT_EQ(miterOffset(V2f(1, 0), V2f(-1, 0), 0.5f), V2f());
    EXPECT_EQ(miterOffset(V2f(0, 1), V2f(0, 1), 0.5f), V2f(0.5f, 0));
}

TEST(TubeGeometry, CutRectangleSplitsMovesWithTheirShareOfExtrusion)
{
    // 10 mm extruding 10 mm of filament through a 2 mm wide cut: two 4 mm pieces with 4 mm each.
    const std::vector<GCodeRecord> records = {record(0, 0, 0), record(10, 0, 10)};
    QVector<V3f> out;
    TubeScratch scratch;
    float thickness = 0;
    buildRangeVertices(records.data(), out, scratch, Box2f(4, -1, 6, 1), 0, 1, thickness);
    ASSERT_EQ(out.size(), 64); // two tubes
    const float w = 1.42f;     // 1 mm of filament per mm in both pieces
    EXPECT_FLOAT_EQ(thickness, w);
    float lowMax = -1e9f, highMin = 1e9f;
    for (int i = 0; i < 32; ++i)
        lowMax = std::max(lowMax, out[i].x);
    for (int i = 32; i < 64; ++i)
        highMin = std::min(highMin, out[i].x);
    EXPECT_FLOAT_EQ(lowMax, 4 + w);
    EXPECT_FLOAT_EQ(highMin, 6 - w);

    // A move wholly inside the cut leaves nothing; the zero rectangle cuts nothing.
    out.clear();
    buildRangeVertices(records.data(), out, scratch, Box2f(-1, -1, 11, 1), 0, 1, thickness);
    EXPECT_TRUE(out.isEmpty());
    buildRangeVertices(records.data(), out, scratch, Box2f(), 0, 1, thickness);
    EXPECT_EQ(out.size(), 32);
}

TEST(TubeGeometry, GapRulesOfACutPath)
{
    const struct
    {
        const char *name;
        float gap; // |dx| + |dy| from the end of the first move to the start of the second
        int vertices;
    } cases[] = {
        {"continues", 0.015f, 48}, // one tube through three points, sharp in the middle
        {"dropped", 0.03f, 32},
        {"new tube", 0.05f, 64},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QVector<V3f> out;
        QVector<TubeNode> scratch;
        TubePath path(out, scratch);
        path.addSegment(V2f(0, 0), V2f(10, 0), 1);
        path.addSegment(V2f(10 + c.gap / 2, c.gap / 2), V2f(10, 10), 1);
        path.addSegment(V2f(5, 5), V2f(5.005f, 5.004f), 1); // too short for anything
        path.flush();
        EXPECT_EQ(out.size(), c.vertices);
        EXPECT_TRUE(path.points.isEmpty());
    }
}

TEST(TubeGeometry, FastAtan2StaysWithinItsErrorBound)
{
    double worst = 0;
    for (int i = -18000; i <= 18000; ++i) {
        const double a = i * M_PI / 18000;
        const float y = float(std::sin(a)), x = float(std::cos(a));
        const double error = std::fabs(double(fastAtan2(y, x)) - std::atan2(double(y), double(x)));
        worst = std::max(worst, std::min(error, 2 * M_PI - error));
    }
    // The polynomial itself: no better and no worse than its known error.
    EXPECT_LT(worst, 0.0103);
    EXPECT_GT(worst, 0.0095);
    EXPECT_NEAR(fastAtan2(1, 0), pi / 2, 1e-4);
    EXPECT_NEAR(fastAtan2(-1, -1), -3 * pi / 4, 1e-4);
}

TEST(TubeGeometry, ATubePastTheListsLimitIsRefusedAndLeavesTheListAsItWas)
{
    const QVector<V3f> straight = {{0, 0, 0}, {10, 0, 1}};            // 32 vertices
    const QVector<V3f> corner = {{0, 0, 0}, {10, 0, 1}, {10, 10, 2}}; // 48: a sharp turn takes two sections
    const struct
    {
        const char *name;
        const QVector<V3f> &points;
        qint64 limit;
        bool fits;
    } cases[] = {
        {"straight, exactly", straight, 40, true},
        {"straight, one short", straight, 39, false},
        {"corner, exactly", corner, 56, true},
        {"corner, one short of its second section", corner, 55, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QVector<V3f> out(8, V3f(1, 2, 3)); // a list that holds vertices already
        QVector<TubeNode> scratch;
        float thickness = 0;
        bool refused = false;
        try {
            buildTube(out, scratch, c.points, thickness, c.limit);
        } catch (const TubeListFull &) {
            refused = true;
        }
        EXPECT_EQ(refused, !c.fits);
        EXPECT_EQ(out.size(), c.fits ? c.limit : 8);
    }
}

// The strip an indexed strip draws: its pieces' vertices joined, each piece after the first without the two places
// it repeats. Checks that every piece starts on an even place of the strip and names vertices it has.
QVector<V3f> drawnStrip(const IndexedStrip &s)
{
    QVector<V3f> out;
    int place = 0;
    for (int i = 0; i < s.pieces.size(); ++i) {
        const GLIndexPiece &p = s.pieces[i];
        EXPECT_EQ(place % 2, 0) << "piece " << i;
        for (int k = i == 0 ? 0 : 2; k < p.indexCount; ++k) {
            const int v = p.vertexBase + s.indices[p.firstIndex + k];
            EXPECT_LT(v, s.vertices.size());
            out.append(s.vertices.value(v));
        }
        place += p.indexCount - 2;
    }
    return out;
}

TEST(TubeGeometry, AnIndexedStripDrawsTheSameStripWithEachVertexOnce)
{
    QVector<V3f> many, signedZeros = {{0, 0, 0}, {-0.0f, 0, 0}, {0, 0, 0}, {-0.0f, 0, 0}};
    for (int i = 0; i < 150000; ++i)
        many.append(V3f(float(i), float(i % 3), 0));
    QVector<V3f> repeats; // one vertex in four new, the rest seen a few places before
    for (int i = 0; i < 300000; ++i)
        repeats.append(V3f(float(i / 4), i % 4 == 0 ? 1.0f : float(i % 7), 0));
    const struct
    {
        const char *name;
        QVector<V3f> strip;
        int vertices, pieces;
    } cases[] = {
        // Tips once, the ends four each, the sharp turn's two sections share their ridges.
        {"a tube with a sharp turn", tube({{0, 0, 0}, {10, 0, 1}, {10, 10, 2}}), 2 + 4 + 4 + 4 + 2, 1},
        {"0 and -0 are two vertices", signedZeros, 2, 1},
        {"more vertices than 16 bits name", many, 150000 + 2 * 2, 3},
        {"repeated vertices across pieces", repeats, -1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const IndexedStrip s = indexStrip(c.strip.constData(), c.strip.size());
        // The same strip appended in three parts of odd and even lengths: the one strip again.
        const IndexedStrip grown = [&] {
            IndexedStrip g;
            const int third = c.strip.size() / 3 + 1;
            for (int from = 0; from < c.strip.size(); from += third)
                g.append(c.strip.constData() + from, std::min(third, c.strip.size() - from));
            return g;
        }();
        for (const IndexedStrip *built : {&s, &grown}) {
            const QVector<V3f> drawn = drawnStrip(*built);
            ASSERT_EQ(drawn.size(), c.strip.size());
            EXPECT_EQ(std::memcmp(drawn.constData(), c.strip.constData(), size_t(drawn.size()) * sizeof(V3f)), 0);
            EXPECT_TRUE(built->strip() == drawn);
            EXPECT_EQ(built->size(), c.strip.size());
        }
        if (c.vertices >= 0) {
            EXPECT_EQ(s.vertices.size(), c.vertices);
            EXPECT_EQ(s.pieces.size(), c.pieces);
        }
    }
    EXPECT_TRUE(indexStrip(nullptr, 0).pieces.isEmpty());
}

} // namespace test_gcodegeometry
