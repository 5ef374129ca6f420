/*
 * Checks the order in which a layer's loops, hairs, fills and supports are printed. Some tests put
 * hand-made squares, hairs or bit planes into the slicer's ring buffers and call a single ordering
 * step. Others slice small meshes: prepare() runs the earlier stages, then orderAll() turns their
 * results into the paths of each layer. The ordering steps take their input from the ring buffers
 * and the Layer, append to the layer's paths, and move a head position passed by reference, so
 * each step begins where the one before it ended. The last test compares whole G-code between one
 * and eight threads.
 */
#include "common/utils.h"
#include "slicer/model/contourgroup.h"
#include "tests/geometry/pathfixtures.h"
#include "tests/model/meshtestsupport.h"
#include "tests/model/slicetestsupport.h"

#include <cmath>
#include <gtest/gtest.h>

namespace test_ordering {

using namespace slicetest;
using meshtest::thrownText;
using pathfixtures::path;

class Ordering : public OneThread
{
};

// A closed square, counter-clockwise with y up unless cw.
PolyLine square(float x0, float y0, float x1, float y1, SegType type = Perimeter, bool cw = false)
{
    // Vertex 0 is (x0, y0), 1 is (x1, y0), 2 is (x1, y1) and 3 is (x0, y1). The hair test's
    // expected aux values count on this numbering.
    PolyLine p = path(type, {V2f(x0, y0), V2f(x1, y0), V2f(x1, y1), V2f(x0, y1)}, true);
    return cw ? p.reversed() : p;
}

Plane1 plane(int w, int h, bool set)
{
    Plane1 p(w, h);
    // Fills whole bytes of eight pixels each, so spare bits after the last pixel, if there are
    // any, take the same value.
    std::fill(p.data, p.data + p.size, set ? 0xFF : 0x00);
    return p;
}

// Clears the pixels from x0 to x1 and y0 to y1, both ends included. Nothing is clamped, so the
// rectangle must lie inside the plane.
void clearRect(Plane1 &p, int x0, int y0, int x1, int y1)
{
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            // Rows follow each other without padding and the lowest bit of a byte comes first: at
            // width 128, pixel (40, 1) is i = 168, which is bit 0 of byte 21.
            const int i = y * p.width + x;
            p.data[i >> 3] &= uint8_t(~(1u << (i & 7)));
        }
}

// A slicer with its derived fields and small ring buffers, for driving the ordering on hand-made loops.
struct Bench : SliceRun
{
    // Built on the addresses of project, params and area. As a member of the derived struct it is
    // destroyed before the members of SliceRun.
    std::unique_ptr<Slicer> slicer;

    // Runs init(), so parameters that it derives fields from, such as VShellCnt in the tests
    // below, are set before this call. The returned reference is valid until the next start() or
    // the end of the Bench.
    Slicer &start(int layerCount)
    {
        slicer.reset(new Slicer(&project, &params, &area, collector()));
        slicer->init();
        // Set after init() so that the given count stands, whatever init() made of a project
        // without meshes.
        slicer->layerCount = layerCount;
        for (FIFO<Slicer::PathSets> *f : {&slicer->perimeterFifo, &slicer->hairFifo})
            f->setCapacity(4);
        slicer->layerFifo.setCapacity(4);
        return *slicer;
    }
};

// The bounding box of a path's points.
Bounds boundsOf(const PolyLine &p)
{
    Bounds b;
    for (const V2f &q : p.points)
        b.add(q);
    return b;
}

// The pointers lead into the given list, so they are valid only while that list lives and is not
// changed.
QList<const PolyLine *> withoutTravel(const QList<PolyLine> &paths)
{
    QList<const PolyLine *> r;
    for (const PolyLine &p : paths)
        if (p.segType != Travel)
            r.append(&p);
    return r;
}

TEST_F(Ordering, HairsAttachToTheNearestLoopVertexWithinEightWidths)
{
    Bench b;
    b.params.VShellCnt = 2;
    Slicer &s = b.start(1);
    const float p = s.raster.pixelsPerLine; // 8p is about 24 pixels
    Slicer::PathSets &loops = s.perimeterFifo.put(0);
    loops = {{square(0, 0, 100, 100)}, {square(3, 3, 97, 97, Loop)}};
    Slicer::PathSets &hairs = s.hairFifo.put(0);
    // One list for the outer hairs and one for the inner hairs of each of the two passes, hence
    // VShellCnt + 1.
    hairs = Slicer::PathSets(3);
    struct Case
    {
        int list;
        V2f a, b;
        int loopList; // -1: stays
        // Vertex index * 2, plus 1 if the hair joins with its last end: vertex 1 reached by the
        // last end gives 3.
        int aux;
    };
    // The expected results fit distances measured as |dx| + |dy|. In the third case the ends are 2
    // + 4 = 6 and 3 + 2 = 5 from their vertices, so the last end wins; in the fourth both are 5
    // and the first end is kept. The point (-12, -12) is 24 from (0, 0), just within the limit,
    // but 30 from (3, 3) on perimeter 2.
    const Case cases[] = {
        {0, V2f(10, -5), V2f(10, -30), 0, 0 * 2 + 0},    // first end 15 from vertex 0
        {0, V2f(60, -40), V2f(95, -3), 0, 1 * 2 + 1},    // only the last end is near: vertex 1, reversed
        {0, V2f(2, -4), V2f(97, -2), 0, 1 * 2 + 1},      // both near, the last end nearer
        {0, V2f(2, -3), V2f(97, -2), 0, 0 * 2 + 0},      // both equally near: the first end
        {0, V2f(50, 50), V2f(50, 40), -1, 0},            // far from every vertex
        {0, V2f(0, 8 * p + 0.5f), V2f(0, 60), -1, 0},    // just beyond eight widths
        {1, V2f(10, 6), V2f(30, 30), 1, 0 * 2 + 0},      // inner hair of pass 1 goes to perimeter 2 first
        {1, V2f(-12, -12), V2f(-30, -30), 0, 0 * 2 + 0}, // and to perimeter 1 in the second sweep
        {2, V2f(95, 95), V2f(80, 80), 1, 2 * 2 + 0},     // inner hair of pass 2 goes to perimeter 2
        {2, V2f(-12, 112), V2f(-20, 130), -1, 0},        // near perimeter 1 only: not its pass
    };
    for (const Case &c : cases)
        hairs[c.list].append(path(c.list ? InnerHair : OuterHair, {c.a, c.b}));
    // Works on the ring buffer entries that loops and hairs refer to, so the result can be read
    // through those two references.
    s.attachHairs(0);

    QList<PolyLine> remaining;
    for (const QList<PolyLine> &h : hairs)
        remaining += h;
    for (const Case &c : cases) {
        // Compares the ends in their given order even for a hair joined by its last end: attaching
        // records the reversal in aux and leaves the points as they were.
        auto sameHair = [&](const PolyLine &h) { return h.points.first() == c.a && h.points.last() == c.b; };
        bool found = false;
        if (c.loopList < 0) {
            for (const PolyLine &h : remaining)
                found |= sameHair(h);
            EXPECT_TRUE(found) << c.a.x << "," << c.a.y << " stays";
            continue;
        }
        for (const PolyLine &h : loops[c.loopList][0].hairs)
            if (sameHair(h)) {
                found = true;
                EXPECT_EQ(h.aux, c.aux) << c.a.x << "," << c.a.y;
            }
        EXPECT_TRUE(found) << c.a.x << "," << c.a.y << " on loop list " << c.loopList;
    }
    // Exactly the three cases with loopList -1. A hair that was attached but also left in its old
    // list would raise this count.
    EXPECT_EQ(remaining.size(), 3);

    // A layer without hair entries is left alone.
    s.perimeterFifo.put(1) = {{square(0, 0, 10, 10)}};
    ASSERT_NO_THROW(s.attachHairs(1));
    EXPECT_TRUE(s.perimeterFifo.get(1)[0][0].hairs.isEmpty());
}

TEST_F(Ordering, StartPoints)
{
    Bench b;
    Slicer &s = b.start(1);
    // At about 3 pixels per line, W and D are about 60000 pixels, so the tolerance of 1e-3 below
    // allows about 60 pixels.
    const float W = 200 * s.raster.pixelsPerLine * 100, D = 200 * s.raster.pixelsPerLine * 100;
    s.headPos = V2f(7, 8);
    struct Case
    {
        int mode, k;
        V2f expected;
    };
    // A point on the ellipse with half axes W and D, at an angle in radians.
    auto turn = [&](double a) { return V2f(float(W * std::cos(a)), float(D * std::sin(a))); };
    const double deg = M_PI / 180;
    // Mode 6 turns by 166 degrees per layer: layer 1000 gives 166000 % 360 = 40 degrees. Mode 1
    // takes a pseudo-random number modulo 10000 as radians: for layer 3 that is 808654879 % 10000
    // = 4879. Modes 0 and -1 return the head position unchanged.
    const Case cases[] = {
        {2, 5, V2f(0, -D)},
        {3, 5, V2f(0, D)},
        {4, 5, V2f(W, 0)},
        {5, 5, V2f(-W, 0)},
        {6, 0, V2f(W, 0)},
        {6, 1, turn(166 * deg)}, // about (-0.970, 0.242)
        {6, 2, turn(332 * deg)}, // about (0.883, -0.469)
        {6, 1000, turn((166000 % 360) * deg)},
        {1, 0, turn(1.0)},                            // lcgNext(0) = 1
        {1, 3, turn((6u * 134775813u + 1u) % 10000)}, // lcgNext(6)
        {0, 3, V2f(7, 8)},
        {-1, 3, V2f(7, 8)},
    };
    for (const Case &c : cases) {
        // startPoint() reads the mode at each call, so one slicer serves for all the cases.
        b.params.LayerStartPos = c.mode;
        const V2f p = s.startPoint(c.k);
        EXPECT_NEAR(p.x, c.expected.x, 1e-3f * W) << c.mode << " layer " << c.k;
        EXPECT_NEAR(p.y, c.expected.y, 1e-3f * D) << c.mode << " layer " << c.k;
    }
    b.params.LayerStartPos = 7;
    // The 7 at the end of the message is the rejected mode.
    EXPECT_EQ(thrownText([&] { s.startPoint(0); }),
              "FATAL ERROR: invalid sp.LayerStartPos while paralellLayerProcessing7");
}

// Two square islands side by side, a fill line in each and one in neither, and a loose hair far away.
struct TwoIslands
{
    Bench b;
    Layer layer;

    Slicer &start(int layerCount, int index)
    {
        b.params.VShellCnt = 1;
        Slicer &s = b.start(layerCount);
        layer.index = index;
        Slicer::PathSets &loops = s.perimeterFifo.put(index);
        loops = {{square(0, 0, 30, 30), square(60, 0, 90, 30)}};
        layer.islands = groupContours(loops, 1, false);
        layer.fills = {path(Infill, {V2f(10, 10), V2f(20, 10)}), path(Infill, {V2f(70, 10), V2f(80, 10)}),
                       path(Infill, {V2f(40, 40), V2f(50, 40)})};
        // With one shell there are two lists: no outer hairs, and one inner hair that is too far
        // from both squares to belong to either.
        s.hairFifo.put(index) = {{}, {path(InnerHair, {V2f(200, 200), V2f(210, 200)})}};
        return s;
    }
};

TEST_F(Ordering, NearestIslandFirstWithItsFillsThenLooseHairs)
{
    TwoIslands t;
    // Layer 1 of 3 is not the last one, so no move home may follow its paths.
    Slicer &s = t.start(3, 1);
    // The right square's corners at x = 90 are 10 away in x, the left one's nearest corners at x =
    // 30 are 70 away, so the right island comes first.
    V2f pos(100, 15);
    s.processIslands_and_RemainingHairs(t.layer, pos);
    const QList<const PolyLine *> paths = withoutTravel(t.layer.paths);
    ASSERT_EQ(paths.size(), 5);
    const SegType types[] = {Perimeter, Infill, Perimeter, Infill, InnerHair};
    // Covers only the four island paths. The right island begins at x = 60 and the left one ends
    // at x = 30, so the smallest x of a path tells them apart.
    const bool right[] = {true, true, false, false};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(paths[i]->segType, types[i]) << i;
        if (i < 4) {
            EXPECT_EQ(boundsOf(*paths[i]).min.x >= 60, right[i]) << i;
        }
    }
    EXPECT_FALSE(paths[0]->closed) << "loops are opened at their seam";
    EXPECT_FALSE(paths[0]->retract);
    EXPECT_TRUE(paths[1]->retract) << "the last path of an island";
    EXPECT_TRUE(paths[3]->retract);
    EXPECT_TRUE(paths[4]->retract) << "loose hairs";
    ASSERT_EQ(t.layer.fills.size(), 1) << "a fill in no island is not printed";
    EXPECT_EQ(t.layer.fills[0].points.first(), V2f(40, 40));
    EXPECT_TRUE(t.layer.islands.isEmpty());
    EXPECT_TRUE(s.hairFifo.get(1)[1].isEmpty()) << "the loose hairs were taken";
    EXPECT_NE(t.layer.paths.last().segType, Travel) << "only the last layer goes home";
    // The hair is entered at its nearer end (200, 200), so the head is left at the other one.
    EXPECT_EQ(pos, V2f(210, 200));
}

TEST_F(Ordering, LastLayerEndsWithTheMoveHome)
{
    TwoIslands t;
    // The same scene with two layers makes layer 1 the last, which is what brings in the move
    // home.
    Slicer &s = t.start(2, 1);
    V2f pos(100, 15);
    s.processIslands_and_RemainingHairs(t.layer, pos);
    const PolyLine &last = t.layer.paths.last();
    EXPECT_EQ(last.segType, Travel);
    EXPECT_EQ(last.points, (QVector<V2f>{V2f(1, 1), V2f(0, 0)}));
    EXPECT_TRUE(last.retract);
    EXPECT_EQ(pos, V2f(0, 0));
}

TEST_F(Ordering, IslandsWithoutPoints)
{
    Bench b;
    Slicer &s = b.start(1);
    PolyLine empty;
    ContourGroup g;
    // The group holds only a pointer to its outline, so the polyline must outlive the use of g.
    g.outer = &empty;
    Layer layer;
    layer.islands = {g, g};
    V2f pos(0, 0);
    // Without a vertex to measure to, no nearest island can be chosen. The 2 in the message
    // matches the two islands given.
    EXPECT_EQ(thrownText([&] { s.processIslands_and_RemainingHairs(layer, pos); }),
              "FATAL ERROR: processIslands_and_RemainingHairs() islandIdx<0 2");

    // A loop without points can never be taken: the sweeps end anyway.
    PolyLine outer = square(0, 0, 30, 30);
    g.outer = &outer;
    // The first shell can be printed, the second holds only the loop without points. One path
    // comes out, and the island must still be removed from the list.
    g.shells = {{outer}, {empty}};
    layer.islands = {g};
    s.processIslands_and_RemainingHairs(layer, pos);
    EXPECT_EQ(withoutTravel(layer.paths).size(), 1);
    EXPECT_TRUE(layer.islands.isEmpty());
}

TEST_F(Ordering, RingPrintsOneLoopPerShellPerSweepInnermostFirst)
{
    struct Case
    {
        V2f start;
        bool holeFirst;
    };
    // The first start lies outside the ring, nearest to its outer wall; the second lies in the
    // middle of the hole, so the hole's loops are printed first.
    for (const Case &c : {Case{V2f(100, 30), false}, Case{V2f(30, 30), true}}) {
        Bench b;
        b.params.VShellCnt = 2;
        Slicer &s = b.start(3);
        Layer layer;
        Slicer::PathSets &loops = s.perimeterFifo.put(0);
        // The second shell lies 3 pixels inside the solid on both walls: the outer square shrinks
        // from 0..60 to 3..57, while the hole's grows from 20..40 to 17..43.
        loops = {{square(0, 0, 60, 60), square(20, 20, 40, 40, Perimeter, true)},
                 {square(3, 3, 57, 57, Loop), square(17, 17, 43, 43, Loop, true)}};
        layer.islands = groupContours(loops, 2, false);
        V2f pos = c.start;
        s.processIslands_and_RemainingHairs(layer, pos);
        const QList<const PolyLine *> paths = withoutTravel(layer.paths);
        ASSERT_EQ(paths.size(), 4);
        // Which wall each path belongs to: the hole's loops lie within 17 .. 43.
        QList<bool> hole;
        QList<SegType> types;
        for (const PolyLine *p : paths) {
            // The outer wall's loops begin at x = 0 or 3 and the hole's at 17 or 20, so 10
            // separates them.
            hole.append(boundsOf(*p).min.x > 10);
            types.append(p->segType);
        }
        EXPECT_EQ(types, (QList<SegType>{Loop, Perimeter, Loop, Perimeter}));
        const QList<bool> expected =
            c.holeFirst ? QList<bool>{true, true, false, false} : QList<bool>{false, false, true, true};
        EXPECT_EQ(hole, expected) << c.start.x;
        // Once in the ring, travel is not routed through the hole (its ends lie on the loops it joins).
        const QVector<V2f> holeOutline = square(20, 20, 40, 40).points;
        // Skips the first path, because the way from the start point to the ring may begin inside
        // the hole, as in the second case. In later travels only the points between the two ends
        // are tested.
        for (int i = 1; i < layer.paths.size(); ++i) {
            const QVector<V2f> &pts = layer.paths[i].points;
            if (layer.paths[i].segType != Travel)
                continue;
            for (int j = 1; j + 1 < pts.size(); ++j)
                EXPECT_EQ(windingNumber(holeOutline, pts[j]), 0) << pts[j].x << "," << pts[j].y;
        }
    }
}

TEST_F(Ordering, SupportsAreClippedFromTheModelAndSoftNextToItsNeighbours)
{
    Bench b;
    Slicer &s = b.start(3);
    s.minSupportDiameter = 10 * s.raster.scale.x; // w = 10 * 0.6 = 6 pixels
    // Outside masks: layer 1 solid over x 40..59, layer 2 over 80..99, layer 0 empty.
    s.layerFifo.put(0) = plane(128, 32, true);
    // A set bit means outside the model, so clearing a rectangle makes that part solid.
    s.layerFifo.put(1) = plane(128, 32, true);
    clearRect(s.layerFifo.get(1), 40, 0, 59, 31);
    s.layerFifo.put(2) = plane(128, 32, true);
    clearRect(s.layerFifo.get(2), 80, 0, 99, 31);
    const int bits[3] = {countBits(s.layerFifo.get(0)), countBits(s.layerFifo.get(1)), countBits(s.layerFifo.get(2))};

    Layer layer;
    layer.index = 1;
    layer.supports = {path(Support, {V2f(10.5f, 10.5f), V2f(120.5f, 10.5f)})};
    // Starts next to the left end of the support, so it is printed from left to right and the x
    // values below can be read in that order.
    V2f pos(0, 10);
    s.routeSupports(layer, pos);
    QList<SegType> types;
    for (const PolyLine &p : layer.paths)
        types.append(p.segType);
    // The solid part of this layer cuts the line in two, ending at 40 - 4 = 36 and going on at 60
    // + 4 = 64. The second piece is split again around x 80 to 99, where the layer above is solid,
    // and its middle part becomes SoftSupport.
    ASSERT_EQ(types, (QList<SegType>{Support, Support, SoftSupport, Support}));
    // Kept about 1.33 widths (4 pixel steps) away from the solid part.
    EXPECT_NEAR(layer.paths[0].points.last().x, 36, 1);
    EXPECT_NEAR(layer.paths[1].points.first().x, 64, 1);
    EXPECT_NEAR(layer.paths[2].points.first().x, 80, 3);
    EXPECT_NEAR(layer.paths[3].points.last().x, 120.5f, 1e-4f);
    EXPECT_TRUE(layer.supports.isEmpty());
    EXPECT_EQ(pos, layer.paths.last().points.last());
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(countBits(s.layerFifo.get(k)), bits[k]) << "stored masks are only read";

    Layer bare;
    bare.index = 1;
    pos = V2f(3, 4);
    s.routeSupports(bare, pos);
    EXPECT_TRUE(bare.paths.isEmpty());
    EXPECT_EQ(pos, V2f(3, 4));
}

// Runs every stage before the ordering for all layers, keeping every layer's ring-buffer items.
Slicer &prepare(StageRun &run)
{
    Slicer &s = run.start(holdingAll());
    // perimeters() runs hShells layers ahead of shellPlanes(). With hShells = 3, shellPlanes(0) is
    // called once layers -3 to 3 have their perimeters. Layers beyond both ends of the project are
    // included for this reason.
    for (int i = -2 * s.hShells; i < s.layerCount; ++i) {
        run.perimeters(i + s.hShells);
        s.shellPlanes(i);
        // The loop begins at negative numbers, which have no entry in project.layers.
        if (i >= 0 && run.params.HShellType == 1)
            s.concentricShells(run.project.layers[i]);
    }
    return s;
}

// Orders every layer the way the slicer does, keeping the paths.
void orderAll(StageRun &run)
{
    Slicer &s = *run.slicer;
    s.paralellLayerProcessing(s.layerCount, 0);
    // With a custom start the layers are already ordered by the call above, and ordering them
    // again would work on input that has been used up.
    if (s.customStart)
        return;
    // Otherwise each layer starts where the one before it left headPos, so the layers must go one
    // by one in ascending order, with supports before islands.
    for (Layer &layer : run.project.layers) {
        s.routeSupports(layer, s.headPos);
        s.processIslands_and_RemainingHairs(layer, s.headPos);
    }
}

TEST_F(Ordering, StartDirectionPicksTheFirstIslandOnEveryLayer)
{
    // The right block reaches further toward small y (north), the left one further toward large y (south).
    struct Case
    {
        int startPos;
        bool rightFirst;
    };
    for (const Case &c : {Case{2, true}, Case{3, false}}) {
        StageRun run;
        run.params.LayerStartPos = c.startPos;
        addMesh(run.project, boxMesh(0, 0, 0, 6, 1, 6));
        addMesh(run.project, boxMesh(10, 0, -3, 16, 1, 3));
        Slicer &s = prepare(run);
        orderAll(run);
        // x = 8 mm, halfway across the gap between the blocks (6 to 10 mm), converted to pixels.
        const float middle = (8 - s.raster.origin.x) / s.raster.scale.x;
        for (const Layer &layer : run.project.layers) {
            const QList<const PolyLine *> paths = withoutTravel(layer.paths);
            ASSERT_FALSE(paths.isEmpty());
            EXPECT_EQ(paths[0]->segType, Loop);
            EXPECT_EQ(boundsOf(*paths[0]).min.x > middle, c.rightFirst) << "layer " << layer.index;
            EXPECT_FALSE(layer.gcode.isEmpty()) << "written on the worker threads";
        }
    }
}

TEST_F(Ordering, AlternatingLoopDirectionTurnsOddLayers)
{
    for (bool alternate : {false, true}) {
        StageRun run;
        run.params.AlternatingLoopDir = alternate;
        addMesh(run.project, boxMesh(0, 0, 0, 6, 1, 6));
        prepare(run);
        orderAll(run);
        for (const Layer &layer : run.project.layers) {
            int loops = 0;
            for (const PolyLine &p : layer.paths) {
                if (p.segType != Perimeter && p.segType != Loop)
                    continue;
                ++loops;
                const bool ccw = p.signedArea2() > 0;
                // Loops are expected clockwise, with a negative area, except on odd layers when
                // alternating is on.
                EXPECT_EQ(ccw, alternate && layer.index % 2 == 1) << "layer " << layer.index;
            }
            // Without this, a layer that has no loops would pass the check above unnoticed.
            EXPECT_GE(loops, 2);
        }
    }
}

TEST_F(Ordering, ThinFinPrintsAsAHairOfItsPerimeter)
{
    // A block with a fin too thin for a loop: the fin's hair starts at the block's outline and is printed
    // as part of the first perimeter, not apart with the loose hairs.
    StageRun run;
    addMesh(run.project, boxMesh(0, 0, 0, 8, 1, 8));
    // The fin is 0.5 mm thick and begins 0.1 mm inside the block, so the two meshes overlap and
    // form one outline.
    addMesh(run.project, boxMesh(7.9f, 0, 3.8f, 13, 1, 4.3f));
    prepare(run);
    orderAll(run);
    const Layer &layer = run.project.layers[2];
    int hairs = 0;
    for (int i = 0; i < layer.paths.size(); ++i) {
        const PolyLine &p = layer.paths[i];
        if (p.segType != OuterHair)
            continue;
        ++hairs;
        // These two assertions also keep the accesses to i - 1 and i + 1 within the list.
        ASSERT_GT(i, 0);
        ASSERT_LT(i + 1, layer.paths.size());
        EXPECT_EQ(layer.paths[i - 1].segType, Perimeter);
        EXPECT_EQ(layer.paths[i + 1].segType, Perimeter);
        // The perimeter is cut at the vertex that carries the hair. Both parts share that point,
        // and no travel lies between them and the hair.
        EXPECT_EQ(layer.paths[i - 1].points.last(), layer.paths[i + 1].points.first());
    }
    EXPECT_EQ(hairs, 1);
}

// A scene with islands, a hole, a thin wall, a fin and support columns.
void addBusyScene(Project &p)
{
    addMesh(p, boxMesh(0, 0, 0, 8, 1.2f, 8));
    addMesh(p, boxMesh(7.9f, 0, 3.8f, 13, 1.2f, 4.3f));
    addMesh(p, tubeMesh(24, 4, 10, 4, 0, 1.6f));
    addMesh(p, boxMesh(32, 0, 0, 40, 1, 0.5f));
    addMesh(p, cylinderMesh(50, 4, 3, 0, 1.4f));
    p.appendSupport(V3f(45, 1.4f, 4), V3f(45, 0, 4), 1.2f);
    p.appendSupport(V3f(4, 1.2f, 12), V3f(4, 0, 12), 1.5f);
}

class OrderingThreads : public ::testing::Test
{
protected:
    // The thread settings outlast a test, so they are put back here, which also happens after a
    // failed assertion.
    void TearDown() override { setThreads(QThread::idealThreadCount(), QThread::NormalPriority); }
};

TEST_F(OrderingThreads, SameGCodeWithOneAndEightThreads)
{
    // Mode 0 starts a layer at the current head position, while 1 and 6 compute the start from the
    // layer number, so both ways of ordering are compared.
    for (int startPos : {0, 1, 6}) {
        QByteArray results[2];
        for (int t = 0; t < 2; ++t)
            results[t] = sliceOnThreads(t == 0 ? 1 : 8, [&](SliceRun &run) {
                run.params.LayerStartPos = startPos;
                run.params.AlternatingLoopDir = true;
                run.params.SkirtEnable = false;
                addBusyScene(run.project);
            });
        // Makes sure that the scene really yields hairs. One result is enough, as the comparison
        // below covers the other.
        EXPECT_TRUE(results[0].contains(";segType:OuterHair\r\n"));
        const QList<QByteArray> a = results[0].split('\n'), b = results[1].split('\n');
        int line = 0;
        // Finds the first differing line, counted from 0. If one output is the beginning of the
        // other, line equals the shorter size and value() returns an empty array for it.
        while (line < a.size() && line < b.size() && a[line] == b[line])
            ++line;
        // EXPECT_TRUE on the comparison keeps a failure from printing both G-code texts in full,
        // as EXPECT_EQ would.
        EXPECT_TRUE(results[0] == results[1])
            << "LayerStartPos " << startPos << ", first difference in line " << line << ": "
            << a.value(line).toStdString() << " / " << b.value(line).toStdString();
    }
}

} // namespace test_ordering
