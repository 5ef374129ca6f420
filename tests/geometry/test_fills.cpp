// Line and grid fills of squares and of squares with a hole: the stretches stay inside the region, keep their
// spacing and angle, and are linked (zigzag, greedy chaining) as the fills promise.
#include "slicer/geometry/fills.h"
#include "tests/geometry/planetestsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>

namespace test_fills {

auto square(int x0, int y0, int x1, int y1)
{
    return [=](int x, int y) { return x >= x0 && x <= x1 && y >= y0 && y <= y1; };
}

// A 96 x 96 plane with the square 16..79 set, less the hole 40..55 when asked.
Plane1 region(bool hole)
{
    const auto outer = square(16, 16, 79, 79), inner = square(40, 40, 55, 55);
    return maskOf(96, 96, [=](int x, int y) { return outer(x, y) && !(hole && inner(x, y)); });
}

bool setNear(const Plane1 &m, const V2f &q, int reach)
{
    const int cx = int(std::floor(q.x)), cy = int(std::floor(q.y));
    for (int y = cy - reach; y <= cy + reach; ++y)
        for (int x = cx - reach; x <= cx + reach; ++x)
            if (x >= 0 && y >= 0 && x < m.width && y < m.height && m.bit(y * m.width + x))
                return true;
    return false;
}

// Every path is a chain of stretches: points 2i and 2i + 1 are the ends of one.
QVector<Seg2f> stretchesOf(const QList<PolyLine> &paths)
{
    QVector<Seg2f> s;
    for (const PolyLine &p : paths) {
        EXPECT_EQ(p.points.size() % 2, 0);
        for (int i = 0; i + 1 < p.points.size(); i += 2)
            s.append(Seg2f(p.points[i], p.points[i + 1]));
    }
    return s;
}

// Each stretch runs over set pixels (an end is the first sample outside, and the walk records its samples
// up to a pixel early) and along one of the angles;
// offsets receives the offsets of the stretches across their direction, per angle.
void checkStretches(const Plane1 &mask, const QVector<Seg2f> &stretches, const QVector<float> &anglesDeg,
                    QVector<std::set<int>> &offsets)
{
    offsets = QVector<std::set<int>>(anglesDeg.size());
    for (const Seg2f &s : stretches) {
        const V2f d = s.b - s.a;
        const float len = d.length();
        for (float t = 0; t <= len; t += 0.5f)
            ASSERT_TRUE(setNear(mask, s.a + d * (len > 0 ? t / len : 0), 2))
                << "stretch (" << s.a.x << ", " << s.a.y << ")-(" << s.b.x << ", " << s.b.y << ")";
        if (len < 8)
            continue;
        int family = -1;
        for (int f = 0; f < anglesDeg.size(); ++f) {
            const float a = anglesDeg[f] * float(M_PI) / 180;
            const V2f u(std::cos(a), std::sin(a));
            if (std::fabs(float(cross2D(u, d))) / len < 0.02f)
                family = f;
        }
        ASSERT_GE(family, 0) << "direction (" << d.x << ", " << d.y << ")";
        const float a = anglesDeg[family] * float(M_PI) / 180;
        // Tenths of a pixel across the lines.
        offsets[family].insert(int(std::lround(10 * float(dot2D(perpCCW(V2f(std::cos(a), std::sin(a))), s.a)))));
    }
}

// Consecutive line offsets (in tenths of a pixel) lie `spacing` apart, give or take the sampling's rounding.
void expectSpacing(const std::set<int> &offsets, float spacing)
{
    ASSERT_GT(offsets.size(), 3u);
    int prev = *offsets.begin();
    for (auto it = std::next(offsets.begin()); it != offsets.end(); ++it) {
        EXPECT_NEAR(float(*it - prev) / 10, spacing, 0.6f);
        prev = *it;
    }
}

// Links between consecutive stretches of one path are shorter than the limit (L1).
void expectLinksBelow(const QList<PolyLine> &paths, float limit)
{
    for (const PolyLine &p : paths)
        for (int i = 1; i + 1 < p.points.size(); i += 2)
            EXPECT_LT(std::fabs(p.points[i + 1].x - p.points[i].x) + std::fabs(p.points[i + 1].y - p.points[i].y),
                      limit);
}

TEST(LineFill, SquareGivesOneZigzag)
{
    const Plane1 mask = region(false);
    QList<PolyLine> out;
    lineFill(out, mask, HShell, 2.0f, 0, 3.0f, 6.0f);
    ASSERT_EQ(out.size(), 1);
    const PolyLine &p = out[0];
    EXPECT_EQ(p.segType, HShell);
    EXPECT_FALSE(p.closed);
    EXPECT_TRUE(p.w.isEmpty());
    const QVector<Seg2f> s = stretchesOf(out);
    EXPECT_EQ(s.size(), 32); // rows 16..79 every 2 pixels
    for (int i = 1; i < s.size(); ++i)
        EXPECT_NE(s[i].b.x > s[i].a.x, s[i - 1].b.x > s[i - 1].a.x) << "every second line runs back";
    QVector<std::set<int>> offsets;
    checkStretches(mask, s, {0}, offsets);
    expectSpacing(offsets[0], 2.0f);
    expectLinksBelow(out, 6.0f);
}

TEST(LineFill, SpacingAboveJoinDistanceKeepsStretchesApart)
{
    const Plane1 mask = region(false);
    QList<PolyLine> out;
    lineFill(out, mask, HShell, 4.0f, 0, 3.0f, 3.0f);
    EXPECT_EQ(out.size(), 16);
    for (const PolyLine &p : out)
        EXPECT_EQ(p.points.size(), 2);
}

TEST(LineFill, SquareWithHoleAtAnAngle)
{
    const Plane1 mask = region(true);
    QList<PolyLine> out;
    lineFill(out, mask, HShell, 3.0f, 30, 2.0f, 8.0f);
    ASSERT_GT(out.size(), 1); // the hole splits the zigzag
    const QVector<Seg2f> s = stretchesOf(out);
    QVector<std::set<int>> offsets;
    checkStretches(mask, s, {30}, offsets);
    expectSpacing(offsets[0], 3.0f);
    expectLinksBelow(out, 8.0f);
    for (const PolyLine &p : out)
        EXPECT_TRUE(p.aux == 0 || p.aux == 1);
}

TEST(LineFill, EmptyLineBreaksTheZigzag)
{
    // Two blocks 6 rows apart: at least one line between them finds nothing, so the paths stop there even
    // though the join distance would bridge the gap.
    const auto a = square(16, 16, 79, 30), b = square(16, 37, 79, 60);
    const Plane1 mask = maskOf(96, 96, [=](int x, int y) { return a(x, y) || b(x, y); });
    QList<PolyLine> out;
    lineFill(out, mask, HShell, 2.0f, 0, 2.0f, 20.0f);
    ASSERT_EQ(out.size(), 2);
    for (const PolyLine &p : out) {
        const bool inA = p.points[0].y < 33;
        for (const V2f &v : p.points)
            EXPECT_EQ(v.y < 33, inA);
    }
}

TEST(LineFill, MinExtentDropsOnlyShortStretches)
{
    // A strip 2 rows high: across it the stretches are short in both directions, along it they are long.
    const Plane1 mask = maskOf(96, 96, square(20, 40, 70, 41));
    QList<PolyLine> across, along;
    lineFill(across, mask, HShell, 2.0f, 90, 3.0f, 1.0f);
    lineFill(along, mask, HShell, 1.0f, 0, 3.0f, 1.0f);
    EXPECT_TRUE(across.isEmpty());
    EXPECT_FALSE(along.isEmpty());
}

TEST(Fills, EmptyMaskGivesNothing)
{
    const Plane1 mask = maskOf(64, 64, [](int, int) { return false; });
    QList<PolyLine> out;
    lineFill(out, mask, HShell, 2.0f, 15, 1.0f, 4.0f);
    gridFill(out, 4.0f, mask, Infill, 2.0f, 15, 3, 1.0f, 1, 1.0f);
    EXPECT_TRUE(out.isEmpty());
}

TEST(Fills, RefuseWhatTheyCannotWalk)
{
    const Plane1 mask = region(false);
    const Plane1 odd = maskOf(40, 40, [](int, int) { return true; }); // not whole tiles
    QList<PolyLine> out;
    EXPECT_THROW(lineFill(out, mask, HShell, 0.0f, 0, 1.0f, 4.0f), const char *);
    EXPECT_THROW(gridFill(out, 4.0f, mask, Infill, -1.0f, 0, 1, 1.0f, 1, 1.0f), const char *);
    EXPECT_THROW(lineFill(out, odd, HShell, 2.0f, 0, 1.0f, 4.0f), const char *);
    EXPECT_THROW(gridFill(out, 4.0f, odd, Infill, 2.0f, 0, 1, 1.0f, 1, 1.0f), const char *);
    EXPECT_TRUE(out.isEmpty());
}

TEST(GridFill, FamilyCounts)
{
    const Plane1 mask = region(false);
    QList<PolyLine> out{PolyLine()};
    gridFill(out, 4.0f, mask, Infill, 6.0f, 0, 0, 2.0f, 1, 1.0f);
    EXPECT_EQ(out.size(), 1); // families 0 adds nothing

    // The angle table has entries for up to four families.
    for (int families : {5, 6, -1}) {
        try {
            gridFill(out, 4.0f, mask, Infill, 6.0f, 0, families, 2.0f, 1, 1.0f);
            ADD_FAILURE() << "families " << families << " accepted";
        } catch (const char *e) {
            EXPECT_STREQ(e, "gridFill() invalid number of line families (0 to 4)");
        }
    }
    EXPECT_EQ(out.size(), 1);

    struct Case
    {
        int families;
        QVector<float> angles;
    };
    const Case cases[] = {{1, {10}}, {2, {10, 100}}, {3, {10, 70, 130}}, {4, {10, 55, 100, 145}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.families);
        for (bool hole : {false, true}) {
            const Plane1 m = region(hole);
            QList<PolyLine> paths;
            gridFill(paths, 4.0f, m, Infill, 6.0f, 10, c.families, 2.0f, 1, 1.0f);
            ASSERT_FALSE(paths.isEmpty());
            for (const PolyLine &p : paths)
                EXPECT_EQ(p.segType, Infill);
            QVector<std::set<int>> offsets;
            checkStretches(m, stretchesOf(paths), c.angles, offsets);
            for (const std::set<int> &o : offsets)
                expectSpacing(o, 6.0f);
            expectLinksBelow(paths, 3.5f * 4.0f);
        }
    }
}

TEST(GridFill, ChainsGreedilyFromTheTopLeft)
{
    // Horizontal lines 3 pixels apart in a square: starting at the end nearest (-999, -999), each next
    // stretch is the one whose end lies nearest the chain's end, so the chain zigzags down the square.
    const Plane1 mask = region(false);
    QList<PolyLine> out;
    gridFill(out, 2.0f, mask, Infill, 3.0f, 0, 1, 2.0f, 1, 1.0f);
    ASSERT_EQ(out.size(), 1);
    const QVector<Seg2f> s = stretchesOf(out);
    ASSERT_GT(s.size(), 15);
    EXPECT_LT(s[0].a.x, s[0].b.x);
    EXPECT_LT(s[0].a.y, 20.0f);
    for (int i = 1; i < s.size(); ++i) {
        EXPECT_NEAR(s[i].a.y - s[i - 1].a.y, 3.0f, 0.6f);
        EXPECT_NE(s[i].b.x > s[i].a.x, s[i - 1].b.x > s[i - 1].a.x);
    }
}

TEST(GridFill, ThickLinesAreWalkedAsShiftedSubLines)
{
    const Plane1 mask = region(false);
    QList<PolyLine> out;
    gridFill(out, 2.0f, mask, Infill, 12.0f, 0, 1, 2.0f, 3, 2.0f);
    std::set<int> rows;
    for (const Seg2f &s : stretchesOf(out))
        rows.insert(int(std::lround(s.a.y * 10)));
    ASSERT_GE(rows.size(), 9u);
    // Groups of three sub-lines 2 pixels apart, the groups 12 pixels apart.
    const std::vector<int> r(rows.begin(), rows.end());
    for (size_t i = 0; i + 2 < r.size(); i += 3) {
        EXPECT_NEAR(r[i + 1] - r[i], 20, 1);
        EXPECT_NEAR(r[i + 2] - r[i + 1], 20, 1);
        if (i + 3 < r.size()) {
            EXPECT_NEAR(r[i + 3] - r[i], 120, 1);
        }
    }
}

} // namespace test_fills
