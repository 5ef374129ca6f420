// Hair detection: thin walls, given as blur runs or blurred from a raster, become one hair path along the
// wall with widths across it; the sample grid, chaining, width correction and width window on their own;
// the developer switch.
#include "common/devswitch.h"
#include "slicer/geometry/blur.h"
#include "slicer/geometry/hairdetector.h"
#include "slicer/geometry/plane.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

namespace test_hairdetector {

constexpr int Size = 256;

quint32 runWord(int col, int len, int row)
{
    return quint32(col & 0xFF) << 24 | quint32(len & 0xFF) << 16 | quint32(row & 0xFFFF);
}

QVector<QVector<quint32>> noRuns()
{
    return QVector<QVector<quint32>>(Size / 16);
}

PolyLine widthPath(const QVector<V2f> &pts, const QVector<float> &widths)
{
    PolyLine p;
    for (int i = 0; i < pts.size(); ++i)
        p.addPointWithWidth(pts[i], widths[i]);
    return p;
}

// A wall of slope 1/2 whose runs down the columns are len pixels long, as the second blur pass reports them:
// across the wall it is len · 2/sqrt(5) thick.
QVector<QVector<quint32>> slantedWallRuns(int len)
{
    QVector<QVector<quint32>> runs = noRuns();
    for (int x = 40; x < 200; ++x) {
        const int centre = 60 + (x - 40 + 1) / 2;
        runs[x / 16].append(runWord(x % 16, len, centre + len / 2));
    }
    return runs;
}

TEST(HairDetector, SlantedWallFromRunsGivesOneHairWithItsWidth)
{
    struct Case
    {
        const char *name;
        const HairParams *params;
        int len; // run length of the slanted wall
    };
    const Case cases[] = {{"first set", &hairParamsHalfWidth, 6}, {"second set", &hairParamsFullWidth, 10}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const float thickness = float(c.len) * 2 / std::sqrt(5.0f);
        HairDetector hd(c.params, V2i(Size, Size));
        hd.hairDetect0(noRuns());
        const QList<PolyLine> hairs = hd.hairDetect1(slantedWallRuns(c.len), InnerHair);
        ASSERT_EQ(hairs.size(), 1);
        const PolyLine &h = hairs[0];
        EXPECT_EQ(h.segType, InnerHair);
        EXPECT_FALSE(h.closed);
        ASSERT_EQ(h.w.size(), h.points.size());
        EXPECT_LT(h.points.size(), 10); // simplified
        EXPECT_GT((h.points.last() - h.points.first()).length(), 170.0f);
        for (int i = 0; i < h.points.size(); ++i) {
            const V2f p = h.points[i];
            EXPECT_NEAR(p.y, 60 + 0.5f * (p.x - 40), 1.0f);
            EXPECT_GE(h.w[i], c.params->minWidth);
            EXPECT_LE(h.w[i], c.params->maxWidth);
            // An end sees the wall's direction over one step only.
            if (i > 0 && i + 1 < h.points.size()) {
                EXPECT_NEAR(h.w[i], thickness, 0.05f) << "point " << i;
            }
        }
        for (const QVector<HairSample> &cell : hd.cells)
            EXPECT_TRUE(cell.isEmpty());
    }

    // Without a first pass the second pass's runs still find their grid.
    HairDetector fresh(&hairParamsHalfWidth, V2i(Size, Size));
    EXPECT_EQ(fresh.hairDetect1(slantedWallRuns(6), InnerHair).size(), 1);
}

Plane8 filled(int w, int h, int v)
{
    Plane8 p;
    p.resize(V2i(w, h));
    std::memset(p.data, v, size_t(p.size));
    return p;
}

// The raster perimeter stage's first step: an averaging pass and a threshold pass of a 7-pixel box, the hair
// detector fed from both.
QList<PolyLine> hairsOfRaster(const Plane8 &layer, const HairParams &params, int threshold)
{
    Plane8 blurred, eroded, tilesA, tilesB = filled(Size / 16, Size / 16, 128);
    QVector<QVector<quint32>> runs;
    HairDetector hd(&params, V2i(Size, Size));
    blur2(7, 0, true, layer, blurred, tilesB, false, tilesA, &params, &runs);
    hd.hairDetect0(runs);
    tilesA.edgeReduce(255, true, true);
    tilesA.edgeReduce(0, true, false);
    blur2(7, threshold, true, blurred, eroded, tilesA, true, tilesB, &params, &runs);
    return hd.hairDetect1(runs, OuterHair);
}

TEST(HairDetector, ThinRasterWallBecomesOneHair)
{
    struct Case
    {
        const char *name;
        const HairParams *params;
        int threshold; // of the threshold pass for the set's distance
        bool vertical;
        int thickness;
        int hairs; // 0 when the wall's width lies outside the set's window
    };
    const Case cases[] = {
        {"first set, wall across the rows", &hairParamsHalfWidth, 182, true, 4, 1},
        {"first set, wall along the rows", &hairParamsHalfWidth, 182, false, 4, 1},
        {"second set, wall across the rows", &hairParamsFullWidth, 237, true, 6, 1},
        {"second set, wall along the rows", &hairParamsFullWidth, 237, false, 6, 1},
        {"first set, wall too thick", &hairParamsHalfWidth, 182, true, 6, 0},
        {"second set, wall too thin", &hairParamsFullWidth, 237, true, 4, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int t = c.thickness;
        Plane8 layer = filled(Size, Size, 0);
        for (int a = 40; a < 200; ++a)
            for (int b = 100; b < 100 + t; ++b)
                layer.data[c.vertical ? a * Size + b : b * Size + a] = 255;

        const QList<PolyLine> hairs = hairsOfRaster(layer, *c.params, c.threshold);
        ASSERT_EQ(hairs.size(), c.hairs);
        if (!c.hairs)
            continue;
        const PolyLine &h = hairs[0];
        const float centre = 100 + t / 2.0f;
        EXPECT_GT((h.points.last() - h.points.first()).length(), 150.0f);
        for (int i = 0; i < h.points.size(); ++i) {
            EXPECT_NEAR(c.vertical ? h.points[i].x : h.points[i].y, centre, 0.5f);
            // The widths are the blur's runs across the wall: the wall, or up to a pixel more on each side
            // where the on-test reaches into the blurred edge. The ends see the wall's blurred ends, so only the
            // points between them must lie in the set's window.
            EXPECT_GE(h.w[i], float(t));
            EXPECT_LE(h.w[i], float(t + 2));
            if (i == 0 || i + 1 == h.points.size())
                continue;
            EXPECT_GE(h.w[i], c.params->minWidth);
            EXPECT_LE(h.w[i], c.params->maxWidth);
        }
    }
}

TEST(HairDetector, RunWordsToSamples)
{
    HairDetector hd(&hairParamsHalfWidth, V2i(100, 70)); // a grid of 4 x 3 cells
    hd.initHairGrid(hd.size);
    EXPECT_EQ(hd.gridSize, V2i(4, 3));
    ASSERT_EQ(hd.cells.size(), 12);

    QVector<QVector<quint32>> runs(3);
    runs[2].append(runWord(3, 6, 50));   // band 2: x = 3 + 32.5, y = 50 - 3
    runs[0].append(runWord(-2, 4, -20)); // above the first row of cells: cell 0
    runs[1].append(runWord(5, 4, 5000)); // below the last: the last cell
    hd.addHairRuns(runs, false);
    ASSERT_EQ(hd.cells[4 * 1 + 1].size(), 1);
    EXPECT_EQ(hd.cells[5][0].pos, V2f(35.5f, 47.0f));
    EXPECT_EQ(hd.cells[5][0].width, 6.0f);
    ASSERT_EQ(hd.cells[0].size(), 1);
    EXPECT_EQ(hd.cells[0][0].pos, V2f(-1.5f, -22.0f));
    ASSERT_EQ(hd.cells[11].size(), 1);

    // Transposed runs (the first pass) have x and y exchanged; hairDetect0 starts a fresh grid.
    hd.hairDetect0(runs);
    ASSERT_EQ(hd.cells[5].size(), 1);
    EXPECT_EQ(hd.cells[5][0].pos, V2f(47.0f, 35.5f));
    ASSERT_EQ(hd.cells[0].size(), 1);
    EXPECT_EQ(hd.cells[0][0].pos, V2f(-22.0f, -1.5f));
}

TEST(HairDetector, SampleGridAndNearestSample)
{
    HairDetector hd(&hairParamsHalfWidth, V2i(128, 128));
    hd.initHairGrid(hd.size);
    // Within Chebyshev 0.9 in one cell: the first stays; the same across a cell border: both.
    hd.addHairSample(hd.cells[0], V2f(10.0f, 10.0f), 5);
    hd.addHairSample(hd.cells[0], V2f(10.9f, 9.2f), 6);
    ASSERT_EQ(hd.cells[0].size(), 1);
    EXPECT_EQ(hd.cells[0][0].width, 5.0f);
    hd.addHairSample(hd.cells[0], V2f(31.5f, 10.0f), 5);
    hd.addHairSample(hd.cells[1], V2f(32.3f, 10.0f), 5);
    EXPECT_EQ(hd.cells[0].size() + hd.cells[1].size(), 3);

    HairSample s;
    EXPECT_FALSE(hd.takeNearestHairSample(V2f(12.01f, 10.0f), 2.0f, s));
    ASSERT_TRUE(hd.takeNearestHairSample(V2f(12.0f, 11.0f), 2.0f, s));
    EXPECT_EQ(s.pos, V2f(10.0f, 10.0f));
    EXPECT_EQ(hd.cells[0].size(), 1);
    // The nearest of two across a cell border.
    ASSERT_TRUE(hd.takeNearestHairSample(V2f(32.2f, 10.2f), 2.0f, s));
    EXPECT_EQ(s.pos, V2f(32.3f, 10.0f));
}

TEST(HairDetector, ChainsOfThreeOrMore)
{
    HairDetector hd(&hairParamsHalfWidth, V2i(128, 128));
    hd.initHairGrid(hd.size);
    auto add = [&hd](V2f p) { hd.addHairSample(hd.cells[hd.gridSize.x * (int(p.y) >> 5) + (int(p.x) >> 5)], p, 5); };
    add(V2f(10, 10)); // a pair: dropped
    add(V2f(12, 10));
    for (int x = 20; x <= 40; x += 2) // a chain across a cell border, seeded in its middle
        add(V2f(float(x), 70));
    const QList<PolyLine> chains = hd.chainHairSamples(Loop, 2.0f);
    ASSERT_EQ(chains.size(), 1);
    EXPECT_EQ(chains[0].segType, Loop);
    ASSERT_EQ(chains[0].points.size(), 11);
    for (int i = 1; i < 11; ++i)
        EXPECT_EQ(std::fabs(chains[0].points[i].x - chains[0].points[i - 1].x), 2.0f);
    for (const QVector<HairSample> &cell : hd.cells)
        EXPECT_TRUE(cell.isEmpty());
}

TEST(HairDetector, WidthCorrectionAndWindow)
{
    QList<PolyLine> list{widthPath({V2f(0, 0), V2f(0, 5), V2f(0, 10)}, {6, 6, 6}),
                         widthPath({V2f(0, 0), V2f(5, 5), V2f(10, 10)}, {6, 6, 6}), widthPath({V2f(3, 3)}, {6}),
                         widthPath({V2f(3, 3), V2f(3, 3)}, {6, 6})};
    HairDetector::correctAllHairWidths(list);
    EXPECT_EQ(list[0].w, (QVector<float>{6, 6, 6}));
    for (float w : list[1].w) // the last path of a list is corrected too
        EXPECT_NEAR(w, 6 * 0.7071f, 1e-4f);
    EXPECT_EQ(list[2].w, QVector<float>{6}); // no direction: unchanged, not a NaN
    EXPECT_EQ(list[3].w, (QVector<float>{6, 6}));

    const PolyLine p = widthPath({V2f(0, 0), V2f(1, 0), V2f(2, 0), V2f(3, 0), V2f(4, 0)}, {3, 5, 5, 9, 9});
    QList<PolyLine> pieces = HairDetector::splitHairsByWidth({p}, 3.91f, 7.62f);
    ASSERT_EQ(pieces.size(), 1);
    EXPECT_EQ(pieces[0].points, p.points.mid(0, 4));
    EXPECT_EQ(pieces[0].w, (QVector<float>{3, 5, 5, 9}));

    // Two stretches in the window, and a path reaching the end inside it.
    const PolyLine q =
        widthPath({V2f(0, 0), V2f(1, 0), V2f(2, 0), V2f(3, 0), V2f(4, 0), V2f(5, 0)}, {5, 9, 9, 9, 5, 5});
    pieces = HairDetector::splitHairsByWidth({q, widthPath({V2f(0, 0)}, {5})}, 3.91f, 7.62f);
    ASSERT_EQ(pieces.size(), 2);
    EXPECT_EQ(pieces[0].points.size(), 2);
    EXPECT_EQ(pieces[1].points, q.points.mid(3));
}

TEST(HairDetector, DeveloperSwitchFile)
{
    const QString path = devSwitchPath(QStringLiteral("c:/hdConsts.dat"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile::remove(path);
    EXPECT_FALSE(hdConstsFileExists());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_TRUE(hdConstsFileExists());
    QFile::remove(path);
    EXPECT_FALSE(hdConstsFileExists());
}

} // namespace test_hairdetector
