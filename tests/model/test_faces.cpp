/*
 * Exercises triangle meshes and what is built on them: the corner hash and the cache keyed by it,
 * bounding boxes, moving and anchoring, ray hits, the outward vote, frustum tests and the binary
 * mesh block. Small meshes come from helpers such as triangles() and cube(), and results are
 * compared with values worked out by hand. Several tests lean on each other's rules: the cache
 * shares meshes because the hash sees corners alone, and the outward vote relies on crossing
 * counts with the right parity. Each test builds its own data, so they can run in any order.
 */
#include "slicer/model/faces.h"
#include "slicer/model/facescache.h"
#include "tests/model/meshtestsupport.h"

#include "common/crc32.h"

#include <QBuffer>
#include <QDataStream>
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include <cstring>

namespace test_faces {

using namespace meshtest;

// Compares representations, not values: operator== on floats treats -0.0 and 0.0 as equal, while
// memcmp tells them apart.
bool sameBits(const V3f &a, const V3f &b)
{
    return std::memcmp(&a, &b, sizeof(V3f)) == 0;
}

TEST(Face, NormalTransformAndFlip)
{
    Face f(V3f(0, 0, 0), V3f(1, 0, 0), V3f(0, 1, 0));
    EXPECT_EQ(f.n, V3f(0, 0, 1));

    // In a matrix product the left factor acts first: corner a at the origin is moved to (1, 2, 3)
    // and then doubled to (2, 4, 6). The other order would give (1, 2, 3).
    const Face moved = f.transformed(M44f::translation(1, 2, 3) * M44f::scaling(2), true);
    EXPECT_EQ(moved.a, V3f(2, 4, 6));
    EXPECT_EQ(moved.b, V3f(4, 4, 6));
    EXPECT_EQ(moved.n, V3f(0, 0, 1));
    // With false as the second argument no normal is worked out, and the result carries a zero
    // one.
    EXPECT_EQ(f.transformed(M44f::identity(), false).n, V3f());

    // Flipping swaps b and c, which reverses the winding, and the normal has to turn with it.
    f.flip();
    EXPECT_EQ(f.b, V3f(0, 1, 0));
    EXPECT_EQ(f.c, V3f(1, 0, 0));
    EXPECT_EQ(f.n, V3f(0, 0, -1));
}

TEST(Faces, HashIsCrcOfCornersOnly)
{
    Faces m = triangles({{1, 2, 3, 4, 5, 6, 7, 8, 9}, {-1, 0.5f, 0, 2, 2, 2, 3, 1, 0}});
    QByteArray bytes;
    // The three corners lie next to each other from a onwards, 3 x 3 floats of 4 bytes, so 36
    // bytes cover them and leave the normal out. Reordering or padding the fields of Face would
    // change every hash.
    for (const Face &f : m.faces)
        bytes.append(reinterpret_cast<const char *>(&f.a), 36);
    EXPECT_EQ(m.computeHash(), crc32(bytes.constData(), bytes.size()));

    // Normals and the support flag may differ without changing the hash, but a corner moved by
    // 0.0001 must change it.
    Faces other = m;
    other.faces[0].n = V3f(5, 5, 5);
    other.supportStyle = true;
    EXPECT_EQ(other.computeHash(), m.computeHash());
    other.faces[1].c.z = 0.0001f;
    EXPECT_NE(other.computeHash(), m.computeHash());
    EXPECT_EQ(Faces().computeHash(), 0u);
}

TEST(FacesCache, SharesEqualMeshesAndOwnsThem)
{
    FacesCache cache;
    Faces a = cube(box(0, 0, 0, 1, 1, 1));
    // Differs from a in its normals and support flag alone, so its hash is the same and the cache
    // must treat it as the same mesh.
    Faces sameCorners = a;
    for (Face &f : sameCorners.faces)
        f.n = V3f();
    sameCorners.supportStyle = true;
    Faces different = cube(box(0, 0, 0, 2, 1, 1));

    // add() writes the hash back into its argument and returns a pointer to the cache's own copy,
    // never to the caller's mesh.
    const Faces *pa = cache.add(a);
    EXPECT_NE(a.hash, 0u);
    EXPECT_EQ(pa->hash, a.hash);
    EXPECT_NE(pa, &a);
    EXPECT_EQ(cache.add(sameCorners), pa);
    EXPECT_FALSE(pa->supportStyle); // the first registration wins
    const Faces *pd = cache.add(different);
    EXPECT_NE(pd, pa);
    EXPECT_EQ(cache.size(), 2);
    EXPECT_EQ(cache.get(a.hash), pa);

    // Zero is a real key, the hash of a mesh without triangles, and no marker for "none": looking
    // it up throws until an empty mesh has been added, and then finds that mesh.
    EXPECT_EQ(thrownText([&] { cache.get(0); }), "FacesCache: FATAL error, hash not found.");
    Faces empty;
    const Faces *pe = cache.add(empty);
    EXPECT_EQ(cache.get(0), pe);

    cache.clear();
    EXPECT_EQ(cache.size(), 0);
    EXPECT_FALSE(cache.contains(a.hash));
}

TEST(Faces, BoundingBoxes)
{
    // Without triangles there is nothing to transform, so the result stays the default box instead
    // of one moved to (5, 5, 5).
    EXPECT_EQ(Faces().boundingBox(), Box3f());
    EXPECT_EQ(Faces().boundingBox(M44f::translation(5, 5, 5)), Box3f());

    const Faces m = triangles({{1, 2, 3, -4, 5, 0, 2, -1, 7}, {0, 0, 0, 1, 1, 1, 3, 3, 2}});
    EXPECT_EQ(m.boundingBox(), box(-4, -1, 0, 3, 5, 7));
    // Doubled first, then shifted along x: the range -4 to 3 becomes -8 to 6 and then -7 to 7.
    EXPECT_EQ(m.boundingBox(M44f::scaling(2) * M44f::translation(1, 0, 0)), box(-7, -2, 0, 7, 10, 14));
    // Starts at the first corner, not at the origin.
    EXPECT_EQ(triangles({{5, 5, 5, 6, 6, 6, 7, 5, 5}}).boundingBox(), box(5, 5, 5, 7, 6, 6));
}

// A triangle without area, or too thin to print and meeting no other, is no surface: a stray one far off must not
// make the model larger, before or after its transform; a sliver wide enough to print still counts, and so do the
// thin triangles of a fine mesh, whose corners meet.
TEST(Faces, TrianglesWithoutAreaCountInNoBox)
{
    const Face real(V3f(0, 0, 0), V3f(20, 0, 0), V3f(0, 20, 20));
    // The needle is 0.001 wide and is dropped, although one of its corners lies on a corner of the
    // real triangle; the sliver is 0.05 wide and stretches the box to x = 90. In the far-off case
    // the corners are one float step apart, about 0.000015 at that size, so the area is not
    // exactly zero.
    const struct
    {
        const char *what;
        Face extra;
        Box3f expected;
    } cases[] = {
        {"one point far off", Face(V3f(300, 300, 300), V3f(300, 300, 300), V3f(300, 300, 300)),
         box(0, 0, 0, 20, 20, 20)},
        {"on one line", Face(V3f(-50, 1, 1), V3f(100, 1, 1), V3f(25, 1, 1)), box(0, 0, 0, 20, 20, 20)},
        {"on one slanted line", Face(V3f(100, 100, 100), V3f(200, 200, 200), V3f(300, 300, 300)),
         box(0, 0, 0, 20, 20, 20)},
        {"two corners on one point", Face(V3f(0, 0, 0), V3f(90, 0, 0), V3f(90, 0, 0)), box(0, 0, 0, 20, 20, 20)},
        {"a needle", Face(V3f(0, 0, 0), V3f(90, 0, 0), V3f(90, 0.001f, 0)), box(0, 0, 0, 20, 20, 20)},
        {"a float step across far off", Face(V3f(240, 190, 190), V3f(240.00002f, 190, 190), V3f(240, 190.00002f, 190)),
         box(0, 0, 0, 20, 20, 20)},
        {"a sliver wide enough to print", Face(V3f(0, 0, 0), V3f(90, 0, 0), V3f(90, 0.05f, 0)),
         box(0, 0, 0, 90, 20, 20)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Faces m;
        // The extra triangle goes first, so a box that simply started from the first corner in the
        // list would fail.
        m.faces << c.extra << real;
        EXPECT_EQ(m.boundingBox(), c.expected);
        // The overload with a matrix must leave out the same triangles, so its box is the plain
        // one shifted.
        const Box3f moved = m.boundingBox(M44f::translation(1, 2, 3));
        EXPECT_EQ(moved, Box3f(c.expected.min + V3f(1, 2, 3), c.expected.max + V3f(1, 2, 3)));
    }
    EXPECT_TRUE(hasNoArea(Face(V3f(1, 2, 3), V3f(1, 2, 3), V3f(1, 2, 3))));
    EXPECT_FALSE(hasNoArea(Face(V3f(0, 0, 0), V3f(1, 0, 0), V3f(0, 1, 0))));
    // A mesh made up of nothing but a degenerate triangle has the same box as an empty mesh.
    EXPECT_EQ(triangles({{7, 7, 7, 7, 7, 7, 7, 7, 7}}).boundingBox(), Box3f());

    // A fan of slivers round a point, each a hundredth of a degree: their corners meet each other's.
    Faces fan;
    // Makes 36 pairs, ten degrees apart, and the two triangles of a pair share an edge. Each is
    // about 50 x 2π / 36000 = 0.0087 wide at the rim, thinner than the sliver above that counts by
    // its width.
    for (int i = 0; i < 36000; i += 1000)
        for (int k = i; k < i + 2; ++k) {
            const auto rim = [](int j) {
                const double a = 2 * M_PI * j / 36000;
                return V3f(float(50 * std::cos(a)), 0, float(50 * std::sin(a)));
            };
            fan.faces << Face(V3f(0, 0, 0), rim(k + 1), rim(k));
        }
    // The rim point for j = 0 is (50, 0, 0), so the maximum is reached only if the thin triangles
    // count.
    EXPECT_EQ(fan.boundingBox().max.x, 50);
    // Beside a wide triangle they reach beyond, they still count.
    fan.faces << real;
    EXPECT_EQ(fan.boundingBox().max.x, 50);
    EXPECT_EQ(fan.boundingBox(M44f::translation(1, 2, 3)).max.x, 51);

    // Gathers a box over several lists of triangles. A list without area leaves it empty, and
    // later lists widen it: the last one takes the minimum x from 0 to -5.
    FacesBox both;
    EXPECT_TRUE(both.isEmpty());
    both.add(triangles({{7, 7, 7, 7, 7, 7, 7, 7, 7}}).faces);
    EXPECT_TRUE(both.isEmpty());
    both.add(QVector<Face>{real});
    both.add(triangles({{-5, 1, 1, -5, 2, 1, -5, 1, 2}}).faces);
    EXPECT_EQ(both.box(), box(-5, 0, 0, 20, 20, 20));
}

TEST(Faces, TranslateByZeroKeepsBitsAndAnchorPlacesTheBox)
{
    // Adding 0.0 to -0.0 gives +0.0, so a zero move done by plain addition would change the bits.
    // The hash is taken over those bytes, so the mesh would then get another hash without having
    // moved.
    Faces m = triangles({{-0.0f, 1, 2, 3, -0.0f, 5, 6, 7, 8}});
    const Faces before = m;
    m.translate(V3f());
    EXPECT_TRUE(sameBits(m.faces[0].a, before.faces[0].a));
    EXPECT_TRUE(sameBits(m.faces[0].b, before.faces[0].b));

    m.translate(V3f(1, 1, 1));
    EXPECT_EQ(m.faces[0].c, V3f(7, 8, 9));
    EXPECT_TRUE(sameBits(m.faces[0].n, before.faces[0].n));

    // Each anchor component picks the point of the box that lands on the origin along its axis: -1
    // the minimum, 0 the middle, 1 the maximum. The box measures 4 x 4 x 6, so (0, -1, 0) centres
    // x and z and stands it on y = 0.
    struct Case
    {
        V3f anchor;
        Box3f expected;
    };
    const Case cases[] = {
        {V3f(0, -1, 0), box(-2, 0, -3, 2, 4, 3)},
        {V3f(0, 0, 0), box(-2, -2, -3, 2, 2, 3)},
        {V3f(1, 1, 1), box(-4, -4, -6, 0, 0, 0)},
        {V3f(-1, -1, -1), box(0, 0, 0, 4, 4, 6)},
    };
    for (const Case &c : cases) {
        Faces b = cube(box(10, 20, 30, 14, 24, 36));
        b.anchorToOrigin(c.anchor);
        EXPECT_EQ(b.boundingBox(), c.expected) << c.anchor.x << " " << c.anchor.y << " " << c.anchor.z;
    }
}

TEST(Faces, BoxMeshIsOutwardWithStoredAxisNormals)
{
    const Faces b = Faces::box(box(-1, 0, -2, 1, 3, 2));
    ASSERT_EQ(b.faces.size(), 12);
    for (int i = 0; i < 12; ++i) {
        const Face &f = b.faces[i];
        // The stored normals must equal the computed ones exactly, so a triangle whose winding
        // disagrees with its normal fails here.
        EXPECT_EQ(f.n, triangleNormal(f.a, f.b, f.c)) << "triangle " << i;
    }
    // Pins the order of the triangles and their corners, not just the shape.
    EXPECT_EQ(b.faces[0].a, V3f(1, 3, -2));
    EXPECT_EQ(b.faces[11].n, V3f(0, 0, -1));
    EXPECT_EQ(b.boundingBox(), box(-1, 0, -2, 1, 3, 2));
    EXPECT_TRUE(b.isOutward());
}

TEST(Faces, NearestHitPicksTheFacingTriangleNearest)
{
    const Faces c = cube(box(-1, -1, -1, 1, 1, 1));
    // The two points give a ray's start and direction, not a segment: from y = 5 towards y = 4 it
    // still hits the top at y = 1. With backFaces set, only triangles facing away from the start
    // count, so the same ray passes the top (triangle 1) and reports the bottom (triangle 3) with
    // its outward normal.
    struct Case
    {
        const char *name;
        V3f from, to;
        bool backFaces;
        int face; // -1: no hit
        V3f point, normal;
    };
    const Case cases[] = {
        {"from above", V3f(0.2f, 5, 0.3f), V3f(0.2f, 4, 0.3f), false, 1, V3f(0.2f, 1, 0.3f), V3f(0, 1, 0)},
        {"beyond the end point", V3f(0.2f, 5, 0.3f), V3f(0.2f, 4.9f, 0.3f), false, 1, V3f(0.2f, 1, 0.3f), V3f(0, 1, 0)},
        {"back faces from above: the bottom", V3f(0.2f, 5, 0.3f), V3f(0.2f, 4, 0.3f), true, 3, V3f(0.2f, -1, 0.3f),
         V3f(0, -1, 0)},
        {"inside, back faces: the far side", V3f(0.2f, 0, 0.3f), V3f(0.2f, 1, 0.3f), true, 1, V3f(0.2f, 1, 0.3f),
         V3f(0, 1, 0)},
        {"inside, front faces: nothing faces the ray", V3f(0.2f, 0, 0.3f), V3f(0.2f, 1, 0.3f), false, -1, V3f(), V3f()},
        {"pointing away", V3f(0.2f, 5, 0.3f), V3f(0.2f, 6, 0.3f), false, -1, V3f(), V3f()},
        {"beside the cube", V3f(3, 5, 0), V3f(3, 4, 0), false, -1, V3f(), V3f()},
    };
    for (const Case &k : cases) {
        // Values no case expects, which show that a miss leaves both outputs untouched.
        V3f point(9, 9, 9), normal(9, 9, 9);
        const int i = c.nearestHit(k.from, k.to, point, normal, k.backFaces);
        EXPECT_EQ(i, k.face) << k.name;
        if (k.face < 0) {
            EXPECT_EQ(point, V3f(9, 9, 9)) << k.name;
            EXPECT_EQ(normal, V3f(9, 9, 9)) << k.name;
        } else {
            EXPECT_NEAR(point.x, k.point.x, 1e-6) << k.name;
            EXPECT_NEAR(point.y, k.point.y, 1e-6) << k.name;
            EXPECT_NEAR(point.z, k.point.z, 1e-6) << k.name;
            EXPECT_EQ(normal, k.normal) << k.name;
        }
    }
    // Equal distances: the lower index wins.
    const Faces twice = triangles({{-1, 0, -1, 0, 0, 1, 1, 0, -1}, {-1, 0, -1, 0, 0, 1, 1, 0, -1}});
    V3f p, n;
    EXPECT_EQ(twice.nearestHit(V3f(0, 3, 0), V3f(0, 2, 0), p, n, false), 0);
}

TEST(Faces, CountCrossingsSkipsOneTriangle)
{
    const Faces c = cube(box(-1, -1, -1, 1, 1, 1));
    // Unlike nearestHit(), this counts triangles facing either way, so a ray through the cube
    // gives 2. The last argument is the index of a triangle to leave out, with -1 for none;
    // leaving out the top gives 1.
    EXPECT_EQ(c.countCrossings(V3f(0.2f, 5, 0.3f), V3f(0.2f, 4, 0.3f), -1), 2);
    EXPECT_EQ(c.countCrossings(V3f(0.2f, 5, 0.3f), V3f(0.2f, 4, 0.3f), 1), 1);
    EXPECT_EQ(c.countCrossings(V3f(0.2f, 0, 0.3f), V3f(0.2f, 1, 0.3f), -1), 1);
    EXPECT_EQ(c.countCrossings(V3f(0.2f, 5, 0.3f), V3f(0.2f, 6, 0.3f), -1), 0);
}

TEST(Faces, CrossingsThroughSharedEdgesAndCornersCountOnce)
{
    // An octahedron: four triangles meet at each corner, two at each edge.
    const V3f px(1, 0, 0), nx(-1, 0, 0), py(0, 1, 0), ny(0, -1, 0), pz(0, 0, 1), nz(0, 0, -1);
    Faces octa;
    for (const auto &t : {std::array<V3f, 3>{px, py, pz},
                          {pz, py, nx},
                          {nx, py, nz},
                          {nz, py, px},
                          {px, pz, ny},
                          {pz, nx, ny},
                          {nx, nz, ny},
                          {nz, px, ny}})
        octa.faces.append(Face(t[0], t[1], t[2]));
    // Counting per triangle would give 4 at a corner and 2 on an edge, an even number where the
    // ray passes the surface once. A ray that only touches a corner from outside, as at x = 1,
    // passes no surface and counts 0.
    const struct
    {
        V3f from, to;
        int crossings;
        const char *what;
    } cases[] = {
        {V3f(0, -5, 0), V3f(0, -4, 0), 2, "through the bottom and the top corner"},
        {V3f(0, -5, 0.5f), V3f(0, -4, 0.5f), 2, "through an edge below and one above"},
        {V3f(0.25f, -5, 0.25f), V3f(0.25f, -4, 0.25f), 2, "through two faces"},
        {V3f(0, 0, 0), V3f(0, 1, 0), 1, "from the middle out through the top corner"},
        {V3f(0.5f, 0, 0), V3f(0.5f, 0, 1), 1, "from inside out through an edge"},
        {V3f(1, -5, 0), V3f(1, -4, 0), 0, "grazing the side corner"},
        {V3f(3, -5, 0), V3f(3, -4, 0), 0, "beside it"},
        {V3f(-5, -5, -5), V3f(-4, -4, -4), 2, "slanted, through the middle"},
    };
    for (const auto &c : cases) {
        // Parity is checked apart from the count because it decides whether a point lies inside.
        EXPECT_EQ(octa.countCrossings(c.from, c.to, -1) % 2, c.crossings % 2) << c.what;
        EXPECT_EQ(octa.countCrossings(c.from, c.to, -1), c.crossings) << c.what;
    }
}

TEST(Faces, OrientationVote)
{
    // A mesh without triangles counts as outward, so nothing would be flipped for it.
    EXPECT_TRUE(Faces().isOutward());
    EXPECT_TRUE(cube(box(0, 0, 0, 10, 20, 30)).isOutward());
    EXPECT_FALSE(cube(box(0, 0, 0, 10, 20, 30), true).isOutward());
    Faces flipped = cube(box(0, 0, 0, 10, 20, 30), true);
    flipped.flipAll();
    EXPECT_TRUE(flipped.isOutward());

    // A body written twice (exporters and merged files do that) or once each way: every sample's ray starts on
    // the sample's copy, which must not count as a crossing, or an outward body is turned inside out.
    const Faces outward = cube(box(0, 0, 0, 10, 20, 30)), inward = cube(box(0, 0, 0, 10, 20, 30), true);
    Faces rotated = outward; // the copy's corners start elsewhere
    for (Face &f : rotated.faces)
        f = Face(f.b, f.c, f.a);
    const struct
    {
        const char *what;
        Faces copy;
        bool outward;
    } copies[] = {{"outward twice", outward, true},
                  {"outward twice, corners rotated", rotated, true},
                  {"inward twice", inward, false}};
    for (const auto &c : copies) {
        // The copies follow the originals, so every triangle has a twin in the same place. The
        // rotated copy keeps its winding but starts at another corner, so twins cannot be
        // recognised by comparing a with a, b with b and c with c.
        Faces twice = c.outward ? outward : inward;
        twice.faces += c.copy.faces;
        EXPECT_EQ(twice.isOutward(), c.outward) << c.what;
    }

    // Triangle 0 faces up with nothing above it; every other triangle faces down onto it (an odd count).
    // Below 150 triangles all 150 samples fall on triangle 0, so the vote says outward.
    for (int count : {100, 150}) {
        Faces m = triangles({{-1000, 0, -1000, 0, 0, 1000, 1000, 0, -1000}});
        for (int i = 1; i < count; ++i) {
            // The small triangles stand in a row 4 apart at y = 10, each 2 wide, so they do not
            // overlap. A ray going down from one meets only the big triangle at y = 0: one
            // crossing, which speaks for inward.
            const float x = -300 + 4.0f * float(i);
            m.faces.append(Face(V3f(x - 1, 10, -1), V3f(x + 1, 10, -1), V3f(x, 10, 1)));
        }
        EXPECT_EQ(m.isOutward(), count < 150) << count << " triangles";
    }
}

TEST(Faces, InFrustumAnyOrEveryCorner)
{
    // The flag asks for every corner when true and for at least one when false. The partly visible
    // triangle has only its corner at the origin inside. For an empty mesh "at least one" fails,
    // while "every" holds because no corner breaks it.
    const FrustumPlanes clipCube(M44f::identity()); // -1 < x, y, z < 1
    const Faces inside = triangles({{0, 0, 0, 0.5f, 0, 0, 0, 0.5f, 0}});
    const Faces partly = triangles({{0, 0, 0, 5, 0, 0, 0, 5, 0}});
    const Faces outside = triangles({{3, 3, 3, 5, 3, 3, 3, 5, 3}});
    EXPECT_TRUE(inside.inFrustum(clipCube, false));
    EXPECT_TRUE(inside.inFrustum(clipCube, true));
    EXPECT_TRUE(partly.inFrustum(clipCube, false));
    EXPECT_FALSE(partly.inFrustum(clipCube, true));
    EXPECT_FALSE(outside.inFrustum(clipCube, false));
    EXPECT_FALSE(outside.inFrustum(clipCube, true));
    EXPECT_FALSE(Faces().inFrustum(clipCube, false));
    EXPECT_TRUE(Faces().inFrustum(clipCube, true));
}

// Sets the project file's number format and returns the same stream, so it can wrap an argument.
// QDataStream otherwise writes floats as 8-byte doubles, which would double the 36 bytes per
// triangle.
QDataStream &projectStream(QDataStream &s)
{
    s.setByteOrder(QDataStream::LittleEndian);
    s.setFloatingPointPrecision(QDataStream::SinglePrecision);
    return s;
}

TEST(MeshBlock, CountAndCornersInStreamOrderNormalsRecomputed)
{
    // The 10 matters: with 9 the three corners of the first triangle would lie on one line and it
    // would have no proper normal to compare.
    const Faces m = triangles({{1, 2, 3, 4, 5, 6, 7, 8, 10}, {0, 0, 0, 1, 0, 0, 0, 0, 1}});
    QByteArray bytes;
    {
        QDataStream s(&bytes, QIODevice::WriteOnly);
        writeMeshBlock(projectStream(s), m.faces);
    }
    // A 4-byte count, then nine floats per triangle; normals take no space and are worked out
    // again on reading.
    ASSERT_EQ(bytes.size(), 4 + 2 * 36);
    EXPECT_EQ(bytes.left(4), QByteArray("\x02\x00\x00\x00", 4));
    float f;
    // Skips the count and eight floats to reach the ninth, c.z of the first triangle.
    std::memcpy(&f, bytes.constData() + 4 + 8 * 4, 4);
    EXPECT_EQ(f, 10.0f);

    QVector<Face> back;
    QDataStream in(bytes);
    readMeshBlock(projectStream(in), back);
    ASSERT_EQ(back.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(back[i].c, m.faces[i].c);
        EXPECT_EQ(back[i].n, m.faces[i].n);
    }

    // Big-endian streams keep their own byte order.
    QByteArray be;
    {
        // Big-endian is QDataStream's default, so only the float precision needs setting here and
        // on reading.
        QDataStream s(&be, QIODevice::WriteOnly);
        s.setFloatingPointPrecision(QDataStream::SinglePrecision);
        writeMeshBlock(s, m.faces);
    }
    EXPECT_EQ(be.left(4), QByteArray("\x00\x00\x00\x02", 4));
    QDataStream beIn(be);
    beIn.setFloatingPointPrecision(QDataStream::SinglePrecision);
    readMeshBlock(beIn, back);
    EXPECT_EQ(back[0].c, V3f(7, 8, 10));
}

TEST(MeshBlock, RefusesCountsTheDataCannotHold)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
        const char *error;
    };
    const char *endsInside = "Project::loadFromStr() Damaged file: it ends inside a mesh (cut short, or its "
                             "triangle count is wrong).";
    // The count has to be checked against the bytes left before room is made for it: the huge case
    // announces 2147483647 triangles, over 77 GB, with 100 bytes behind it. Two triangles need 72
    // bytes, so 71 is the closest miss.
    const Case cases[] = {
        {"negative", QByteArray("\xff\xff\xff\xff", 4),
         "Project::loadFromStr() Damaged file: a mesh has a negative number of triangles."},
        {"huge", QByteArray("\xff\xff\xff\x7f", 4) + QByteArray(100, '\0'), endsInside},
        {"one triangle short", QByteArray("\x02\x00\x00\x00", 4) + QByteArray(71, '\0'), endsInside},
        {"count cut off", QByteArray("\x02\x00", 2), "Project::loadFromStr() Damaged file: data ends early."},
    };
    for (const Case &c : cases) {
        // Starts with three triangles to show that a refused block leaves the list empty, not with
        // its old contents.
        QVector<Face> faces(3);
        QDataStream in(c.bytes);
        EXPECT_EQ(thrownText([&] { readMeshBlock(projectStream(in), faces); }), c.error) << c.name;
        EXPECT_TRUE(faces.isEmpty()) << c.name;
    }
}

} // namespace test_faces
