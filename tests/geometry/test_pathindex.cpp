// The grids of the ordering must give the answers of the full scans they stand in for, ties and early stops
// included: each case here puts both to the same questions.
#include "slicer/geometry/pathhelpers.h"
#include "slicer/geometry/pathindex.h"
#include "tests/geometry/pathfixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace test_pathindex {

using pathfixtures::path;

// Points on a coarse lattice, so that many candidates lie at exactly the same distance from a question.
V2f latticePoint(std::mt19937 &rng, int cells, float pitch)
{
    std::uniform_int_distribution<int> c(0, cells);
    return V2f(float(c(rng)) * pitch, float(c(rng)) * pitch);
}

// Fill-like open lines, closed loops, one-point and empty paths, in a mixed order.
QList<PolyLine> mixedPaths(std::mt19937 &rng, int count, int cells, float pitch)
{
    QList<PolyLine> list;
    std::uniform_int_distribution<int> kind(0, 9);
    for (int i = 0; i < count; ++i) {
        const int k = kind(rng);
        if (k == 0) {
            list.append(PolyLine());
        } else if (k == 1) {
            list.append(path(Infill, {latticePoint(rng, cells, pitch)}));
        } else if (k <= 3) {
            const V2f c = latticePoint(rng, cells, pitch);
            list.append(path(Perimeter, {c, c + V2f(pitch, 0), c + V2f(pitch, pitch), c + V2f(0, pitch)}, true));
        } else {
            list.append(path(Infill, {latticePoint(rng, cells, pitch), latticePoint(rng, cells, pitch)}));
        }
    }
    return list;
}

TEST(NearestPathIndex, AnswersAsTheScanWhilePathsAreTaken)
{
    struct Case
    {
        const char *name;
        int paths, cells;
        float pitch, width;
        bool allowReverse;
        bool fromLastEnd; // the next question is asked from the end of the path taken, as the ordering does
    };
    const Case cases[] = {
        {"dense lattice, near stops", 400, 20, 3.0f, 3.0f, true, true},
        {"dense lattice, entered at the start only", 400, 20, 3.0f, 3.0f, false, true},
        {"sparse, nearest beyond the stop distance", 300, 200, 5.0f, 1.0f, true, false},
        {"ties everywhere", 200, 4, 10.0f, 0.5f, true, false},
        {"no stop distance", 120, 30, 2.0f, 0.0f, true, true},
        {"crowded far inside the stop distance", 400, 3, 0.05f, 2.0f, true, true},
    };
    for (const Case &c : cases) {
        std::mt19937 rng(7);
        QList<PolyLine> list = mixedPaths(rng, c.paths, c.cells, c.pitch);
        NearestPathIndex index(list, c.width, c.allowReverse);
        std::uniform_real_distribution<float> coord(-50, float(c.cells) * c.pitch + 50);
        std::uniform_int_distribution<int> farAway(0, 19);
        V2f p(0, 0);
        int step = 0;
        while (!list.isEmpty()) {
            if (!c.fromLastEnd || step % 7 == 0)
                p = farAway(rng) == 0 ? V2f(-1e5f, 3e4f) : V2f(coord(rng), coord(rng));
            int v1 = -5, v2 = -5;
            const int got = index.nearest(list, p, v1);
            const int want = nearestPolyLine(list, c.width, p, c.allowReverse, v2);
            ASSERT_EQ(got, want) << c.name << ", step " << step << " from " << p.x << ", " << p.y;
            ASSERT_EQ(v1, v2) << c.name << ", step " << step;
            // A path without candidates is never chosen: take one out now and then all the same.
            const int take = want >= 0 ? want : 0;
            if (want >= 0 && !list[take].points.isEmpty())
                p = list[take].points.last();
            list.removeAt(take);
            index.remove(take);
            ++step;
        }
    }
}

// A boundary of many short edges (a wavy ring) and star-shaped holes inside it.
QVector<V2f> wavyRing(V2f centre, float radius, float wave, int n, bool clockwise)
{
    QVector<V2f> r;
    for (int i = 0; i < n; ++i) {
        const float a = 2 * float(M_PI) * float(i) / float(n) * (clockwise ? -1.0f : 1.0f);
        const float rr = radius + wave * std::sin(7 * a);
        r.append(V2f(centre.x + rr * std::cos(a), centre.y + rr * std::sin(a)));
    }
    return r;
}

TEST(TravelObstacles, AnswersAsThePlainTests)
{
    const QVector<V2f> boundary = wavyRing(V2f(100, 100), 90, 6, 400, false);
    QVector<QVector<V2f>> holeStore;
    for (int k = 0; k < 6; ++k)
        holeStore.append(wavyRing(V2f(60 + 16 * float(k), 80 + 9 * float(k % 3)), 7, 2, 40, true));
    // Axis-aligned square holes whose edges travels can run along and whose corners they can pass through.
    holeStore.append({V2f(40, 140), V2f(40, 150), V2f(50, 150), V2f(50, 140)});
    holeStore.append({V2f(50, 140), V2f(50, 150), V2f(60, 150), V2f(60, 140)});
    QVector<const QVector<V2f> *> holes;
    for (const QVector<V2f> &h : holeStore)
        holes.append(&h);
    // The same polygon twice, as the first loop of an island is routed around every outline including its own.
    QVector<const QVector<V2f> *> withRepeat = holes;
    withRepeat.append(&boundary);
    withRepeat.append(nullptr);

    // The outlines of a whole layer: more polygons than any one record names.
    const QVector<V2f> elsewhere = wavyRing(V2f(150, 60), 12, 3, 60, false);
    QVector<const QVector<V2f> *> layer = holes;
    layer.prepend(&elsewhere);
    layer.append(&boundary);
    const TravelOutlines outlines(layer);

    std::mt19937 rng(3);
    std::uniform_real_distribution<float> coord(-10, 210);
    std::uniform_int_distribution<int> lattice(8, 32);
    for (const QVector<const QVector<V2f> *> *holeList : {&holes, &withRepeat}) {
        const TravelObstacles own(&boundary, *holeList, true);
        const TravelObstacles shared(&boundary, *holeList, outlines);
        const TravelObstacles plain(&boundary, *holeList, false);
        for (const TravelObstacles *indexedPtr : {&own, &shared}) {
            const TravelObstacles &indexed = *indexedPtr;
            for (int q = 0; q < 1500; ++q) {
                V2f a(coord(rng), coord(rng)), b(coord(rng), coord(rng));
                if (q % 5 == 0) {
                    // On the lattice of the square holes: along their edges and through their corners.
                    a = V2f(5.0f * float(lattice(rng)), 5.0f * float(lattice(rng)));
                    b = q % 10 == 0 ? V2f(a.x, 5.0f * float(lattice(rng))) : V2f(5.0f * float(lattice(rng)), a.y);
                }
                if (q % 97 == 0)
                    b = a;

                QList<PathCrossing> want;
                collectCrossings(want, a, b, boundary);
                for (const QVector<V2f> *h : *holeList)
                    if (h)
                        collectCrossings(want, a, b, *h);
                const QList<PathCrossing> got = indexed.crossings(a, b);
                ASSERT_EQ(got.size(), want.size()) << "question " << q;
                for (int i = 0; i < got.size(); ++i) {
                    ASSERT_EQ(got[i].polygon, want[i].polygon) << "question " << q << ", crossing " << i;
                    ASSERT_EQ(got[i].edge, want[i].edge) << "question " << q << ", crossing " << i;
                    ASSERT_EQ(got[i].point, want[i].point) << "question " << q << ", crossing " << i;
                    ASSERT_EQ(got[i].distance, want[i].distance) << "question " << q << ", crossing " << i;
                }
                for (const float halfWidth : {0.5f, 2.0f}) {
                    ASSERT_EQ(indexed.corridorCrosses(a, b, halfWidth),
                              corridorCrossesAny(a, b, &boundary, *holeList, halfWidth))
                        << "question " << q << ", half width " << halfWidth;
                }
                const PolyLine viaGrid = planTravelPath(indexed, a, b, 3);
                const PolyLine viaScan = planTravelPath(plain, a, b, 3);
                ASSERT_EQ(viaGrid.points, viaScan.points) << "question " << q;
                ASSERT_EQ(viaGrid.retract, viaScan.retract) << "question " << q;
            }
        }
    }
}

TEST(WindingBands, CountAsTheWalkAroundThePolygon)
{
    // A wavy ring of many edges, one with level and repeated stretches on the pixel lattice, and a small one
    // that is walked in full.
    QVector<V2f> lattice;
    for (int i = 0; i <= 40; ++i)
        lattice.append(V2f(float(i), float((i / 5) % 2 ? 10 : 0)));
    lattice.append(V2f(40, 30));
    lattice.append(V2f(40, 30));
    lattice.append(V2f(0, 30));
    const QVector<QVector<V2f>> polygons = {wavyRing(V2f(50, 50), 40, 8, 300, false),
                                            wavyRing(V2f(50, 50), 40, 8, 300, true), lattice,
                                            wavyRing(V2f(10, 10), 5, 1, 12, false)};
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> coord(-10, 110);
    std::uniform_int_distribution<int> pixel(-2, 45);
    for (const QVector<V2f> &polygon : polygons) {
        const WindingBands bands(polygon);
        for (int q = 0; q < 3000; ++q) {
            const V2f p = q % 2 ? V2f(coord(rng), coord(rng)) : V2f(float(pixel(rng)), float(pixel(rng)));
            ASSERT_EQ(bands.windingNumber(p), windingNumber(polygon, p)) << p.x << ", " << p.y;
        }
    }
}

} // namespace test_pathindex
