// Line masking: runs over a row mask with their gap tolerance, joins across vertices, the tile-assisted walk
// against the same walk testing every sample, and the inside/outside split with its refusal.
#include "slicer/geometry/linemasker.h"
#include "tests/geometry/planetestsupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>

namespace test_linemasker {

PolyLine path(std::initializer_list<V2f> pts, SegType type = Perimeter)
{
    PolyLine p;
    p.segType = type;
    for (const V2f &v : pts)
        p.addPoint(v);
    return p;
}

// Row 20 of a 64 x 64 mask with the given stretches of columns set.
Plane1 rowMask(std::initializer_list<std::pair<int, int>> stretches)
{
    return maskOf(64, 64, [&](int x, int y) {
        for (const auto &s : stretches)
            if (y == 20 && x >= s.first && x <= s.second)
                return true;
        return false;
    });
}

TEST(LineMasker, RowMaskWithGapTolerance)
{
    struct Case
    {
        const char *name;
        Plane1 mask;
        QVector<QVector<V2f>> pieces;
    };
    const Case cases[] = {
        {"one run", rowMask({{15, 24}}), {{V2f(15.5f, 20.5f), V2f(24.5f, 20.5f)}}},
        {"run within the tolerance", rowMask({{15, 17}}), {}},
        // The second run starts 2 pixels after the first piece's end: only its end is appended. It reaches
        // the segment's end, so it ends exactly there.
        {"gap bridged", rowMask({{15, 24}, {26, 40}}), {{V2f(15.5f, 20.5f), V2f(24.5f, 20.5f), V2f(30.5f, 20.5f)}}},
        {"gap too wide",
         rowMask({{15, 20}, {25, 40}}),
         {{V2f(15.5f, 20.5f), V2f(20.5f, 20.5f)}, {V2f(25.5f, 20.5f), V2f(30.5f, 20.5f)}}},
        {"empty mask", rowMask({}), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const LineMasker2 m{&c.mask, nullptr, 3.0f};
        const QList<PolyLine> out = m.maskPolyLine(path({V2f(10.5f, 20.5f), V2f(30.5f, 20.5f)}, InnerHair));
        ASSERT_EQ(out.size(), c.pieces.size());
        for (int i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].points, c.pieces[i]);
            EXPECT_EQ(out[i].segType, InnerHair);
            EXPECT_FALSE(out[i].closed);
            EXPECT_TRUE(out[i].w.isEmpty());
        }
    }
}

TEST(LineMasker, RunsAcrossVerticesAndShortSegments)
{
    const Plane1 full = maskOf(64, 64, [](int, int) { return true; });
    const LineMasker2 m{&full, nullptr, 3.0f};

    // A run continuing across a vertex is joined into one piece through the vertex.
    QList<PolyLine> out = m.maskPolyLine(path({V2f(10.5f, 20.5f), V2f(20.5f, 20.5f), V2f(20.5f, 30.5f)}));
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(out[0].points, (QVector<V2f>{V2f(10.5f, 20.5f), V2f(20.5f, 20.5f), V2f(20.5f, 30.5f)}));

    // A continuation within the tolerance is dropped: the piece ends at the vertex.
    out = m.maskPolyLine(path({V2f(10.5f, 20.5f), V2f(20.5f, 20.5f), V2f(20.5f, 22.5f)}));
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(out[0].points, (QVector<V2f>{V2f(10.5f, 20.5f), V2f(20.5f, 20.5f)}));

    // A segment shorter than half a pixel gives no sample at all.
    const LineMasker2 noGap{&full, nullptr, -1.0f};
    EXPECT_TRUE(noGap.maskPolyLine(path({V2f(10.5f, 20.5f), V2f(10.9f, 20.5f)})).isEmpty());
    EXPECT_EQ(noGap.maskPolyLine(path({V2f(10.5f, 20.5f), V2f(11.1f, 20.5f)})).size(), 1);

    // Paths reaching off the plane sample unset pixels there.
    out = m.maskPolyLine(path({V2f(-20.5f, 5.5f), V2f(90.5f, 5.5f)}));
    ASSERT_EQ(out.size(), 1);
    EXPECT_GE(out[0].points.first().x, 0.0f);
    EXPECT_LE(out[0].points.last().x, 64.0f);

    // maskPolyLines concatenates the pieces of the paths in order, without joining across paths.
    const QList<PolyLine> both =
        m.maskPolyLines({path({V2f(10.5f, 5.5f), V2f(30.5f, 5.5f)}), path({V2f(30.5f, 5.5f), V2f(50.5f, 5.5f)}, Loop)});
    ASSERT_EQ(both.size(), 2);
    EXPECT_EQ(both[0].segType, Perimeter);
    EXPECT_EQ(both[1].segType, Loop);
}

TEST(LineMasker, TiledWalkSamplesAlongTheMajorAxis)
{
    const Plane1 mask = rowMask({{15, 24}});
    Plane8 tiles;
    mask.tileClasses(tiles);
    QVector<Seg2f> runs;
    auto collect = [&runs](const V2f &s, const V2f &e) { runs.append(Seg2f(s, e)); };

    // Pixels 11..30 are sampled; a sample's point lies half a pixel before the sampled column, shifted by the
    // start's distance from its rounding. The run ends at its first outside sample.
    walkMaskTiled(mask, tiles, V2f(10.5f, 20.5f), V2f(30.5f, 20.5f), collect);
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].a, V2f(14.0f, 20.5f));
    EXPECT_EQ(runs[0].b, V2f(24.0f, 20.5f));

    // A segment running the other way is walked toward increasing x all the same.
    runs.clear();
    walkMaskTiled(mask, tiles, V2f(30.5f, 20.5f), V2f(10.5f, 20.5f), collect);
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].a, V2f(14.0f, 20.5f));

    // A run reaching the walk's end ends at its far end point.
    runs.clear();
    walkMaskTiled(mask, tiles, V2f(20.0f, 20.5f), V2f(22.0f, 20.5f), collect);
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].b, V2f(22.0f, 20.5f));
}

// Blobs over a wide empty margin and a noisy patch: many uniform tiles to skip and mixed ones to test.
Plane1 randomMask(unsigned seed)
{
    std::mt19937 rng(seed);
    QVector<QVector<int>> blobs;
    for (int i = 0; i < 12; ++i)
        blobs.append({int(rng() % 256), int(rng() % 192), int(5 + rng() % 40)});
    std::mt19937 noise(seed * 31);
    return maskOf(256, 192, [&](int x, int y) {
        if (x >= 180 && x < 220 && y >= 20 && y < 60)
            return noise() % 3 == 0;
        for (const auto &b : blobs)
            if ((x - b[0]) * (x - b[0]) + (y - b[1]) * (y - b[1]) <= b[2] * b[2])
                return true;
        return false;
    });
}

TEST(LineMasker, TileSkippingGivesTheSamePiecesAsTestingEverySample)
{
    for (unsigned seed = 1; seed <= 30; ++seed) {
        const Plane1 mask = randomMask(seed);
        Plane8 tiles;
        mask.tileClasses(tiles);
        Plane8 allMixed = tiles;
        std::memset(allMixed.data, 128, size_t(allMixed.size));
        const LineMasker2 skipping{&mask, &tiles, 3.0f};
        const LineMasker2 everySample{&mask, &allMixed, 3.0f};

        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> rx(0.0f, 255.9f), ry(0.0f, 191.9f);
        for (int k = 0; k < 40; ++k) {
            PolyLine p;
            p.segType = Perimeter;
            const int n = 2 + int(rng() % 5);
            for (int i = 0; i < n; ++i) {
                V2f v(rx(rng), ry(rng));
                if (i > 0 && rng() % 4 == 0) // axis-aligned and diagonal segments as well
                    v = rng() % 2 ? V2f(p.points.last().x, v.y) : V2f(v.x, p.points.last().y);
                p.addPoint(v);
            }
            const QList<PolyLine> a = skipping.maskPolyLine(p), b = everySample.maskPolyLine(p);
            ASSERT_EQ(a.size(), b.size()) << "seed " << seed << " path " << k;
            for (int i = 0; i < a.size(); ++i)
                ASSERT_EQ(a[i].points, b[i].points) << "seed " << seed << " path " << k;
        }
    }
}

TEST(LineMasker, SplitPolyLines)
{
    const Plane1 full = maskOf(64, 64, [](int, int) { return true; });
    const LineMasker2 all{&full, nullptr, 0};
    const PolyLine wholly = path({V2f(5.5f, 5.5f), V2f(30.5f, 5.5f), V2f(30.5f, 40.5f)}, Loop);
    QList<PolyLine> out = all.splitPolyLines(wholly, Travel);
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(out[0].segType, Loop);
    EXPECT_EQ(out[0].points, wholly.points);

    // A region of columns 20..40 on a path that crosses it: outside, inside, outside, cut at samples about
    // 3 pixels apart, consecutive pieces sharing their cut point.
    const Plane1 band = maskOf(64, 64, [](int x, int) { return x >= 20 && x <= 40; });
    const LineMasker2 m{&band, nullptr, 0};
    const PolyLine crossing = path({V2f(5.5f, 10.5f), V2f(33.5f, 10.5f), V2f(60.5f, 12.5f)}, Perimeter);
    out = m.splitPolyLines(crossing, SoftSupport);
    ASSERT_EQ(out.size(), 3);
    EXPECT_EQ(out[0].segType, SoftSupport);
    EXPECT_EQ(out[1].segType, Perimeter);
    EXPECT_EQ(out[2].segType, SoftSupport);
    EXPECT_EQ(out[0].points.first(), crossing.points.first());
    EXPECT_EQ(out[2].points.last(), crossing.points.last());
    EXPECT_EQ(out[0].points.last(), out[1].points.first());
    EXPECT_EQ(out[1].points.last(), out[2].points.first());
    const float in = out[1].points.first().x, outAgain = out[1].points.last().x;
    EXPECT_GE(in, 20.0f);
    EXPECT_LT(in, 23.2f);
    EXPECT_GE(outAgain, 41.0f);
    EXPECT_LT(outAgain, 44.2f);
    // The vertex inside the region stays in the inside piece.
    EXPECT_TRUE(out[1].points.contains(V2f(33.5f, 10.5f)));

    // No sample: one point, or segments all shorter than 1.5 pixels.
    for (const PolyLine &bad : {path({V2f(5.5f, 5.5f)}), path({V2f(5.5f, 5.5f), V2f(6.5f, 5.5f)})}) {
        try {
            all.splitPolyLines(bad, Travel);
            ADD_FAILURE() << "no exception";
        } catch (const char *e) {
            EXPECT_STREQ(e, "LineMasker2::splitPolyLines fatal error");
        }
    }
    EXPECT_TRUE(all.splitPolyLines(PolyLine(), Travel).isEmpty());
}

} // namespace test_linemasker
