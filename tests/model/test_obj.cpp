/*
 * Checks one placed mesh object: loading, its cached world box, moving, ray hits, containment,
 * visibility and copying. An object holds a pointer to a mesh kept in a cache plus a transform,
 * and its queries answer in world coordinates. Most tests build a small cube mesh through
 * addMeshObject, set the transform by hand and compare with boxes worked out from the corners.
 * Writing to the mesh pointer directly leaves the derived boxes stale until meshChanged is called.
 */
#include "slicer/model/obj.h"
#include "slicer/model/project.h"
#include "tests/model/meshtestsupport.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

namespace test_obj {

using namespace meshtest;

// An object of project p whose mesh is registered in p's cache.
Obj &addMeshObject(Project &p, Faces mesh, const QString &name = "part")
{
    // The object is built on the same cache that takes its mesh. meshChanged comes after the mesh
    // is set, because the boxes are derived from it. The returned reference is to the element
    // inside p.objects, so it serves only while that element stays there.
    p.objects.append(Obj(&p.cache));
    Obj &o = p.objects.last();
    o.mesh = p.cache.add(mesh);
    o.name = name;
    o.meshChanged();
    return o;
}

// Compares by component within 1e-4, since hit points are computed in floats and coordinates near
// 100 are already about 0.00001 apart.
void expectNear(const V3f &a, const V3f &b, const char *what)
{
    EXPECT_NEAR(a.x, b.x, 1e-4) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4) << what;
}

TEST(Obj, NewObjectAndLoadMesh)
{
    // An object needs no project, only the cache its meshes go to.
    FacesCache cache;
    Obj o(&cache);
    // A new object points at the shared empty mesh rather than at null, so its triangles can be
    // read before anything is loaded.
    EXPECT_EQ(o.mesh, &emptyFaces);
    EXPECT_EQ(o.transform, M44f::identity());
    EXPECT_TRUE(o.display.isZero());
    EXPECT_EQ(o.colour, 0xFFFFFFFFu);
    EXPECT_EQ(o.meshList.get().mode, 0);

    const QString path =
        testsupport::writeTempFile("obj/block.stl", cube(box(10, 20, 30, 14, 26, 38)).exportData(".stl"));
    o.loadMesh(path);
    EXPECT_EQ(cache.size(), 1);
    EXPECT_EQ(o.mesh->faces.size(), 12);
    // The sizes 4, 6 and 8 come back on x, y and z, so the axis turn on reading an STL is undone
    // by the one on writing it.
    EXPECT_EQ(o.localBox, box(-2, 0, -4, 2, 6, 4)); // bottom centre at the origin
    EXPECT_EQ(o.boxMesh.faces.size(), 12);
    EXPECT_EQ(o.boxMesh.boundingBox(), o.localBox);

    const Faces *before = o.mesh;
    // A failed load must leave the object as it was: same mesh pointer, nothing added to the
    // cache.
    EXPECT_NE(thrownText([&] { o.loadMesh(testsupport::tempRoot() + "/obj/none.stl"); }), "no exception");
    EXPECT_EQ(o.mesh, before);
    EXPECT_EQ(cache.size(), 1);
}

TEST(Obj, WorldBoxFollowsMovesWithoutWalkingTriangles)
{
    Project p;
    Obj &o = addMeshObject(p, cube(box(-1, 0, -1, 1, 2, 1)));
    EXPECT_EQ(o.boundingBox(), box(-1, 0, -1, 1, 2, 1));

    // Swap the mesh behind the object's back: a pure move still shifts the cached box ...
    Faces bigger = cube(box(-5, 0, -5, 5, 10, 5));
    o.mesh = p.cache.add(bigger);
    o.transform = M44f::translation(10, 0, 0);
    EXPECT_EQ(o.boundingBox(), box(9, 0, -1, 11, 2, 1));
    // ... while scaling recomputes it from the triangles.
    o.transform = M44f::scaling(2) * M44f::translation(10, 0, 0);
    // The left factor applies first: x from -5 to 5 doubles to -10 to 10, then moves to 0 to 20.
    // The other order would give 10 to 30.
    EXPECT_EQ(o.boundingBox(), box(0, 0, -10, 20, 20, 10));
    // A mesh change makes the next call recompute.
    o.meshChanged();
    o.transform = M44f::translation(10, 0, 0);
    EXPECT_EQ(o.boundingBox(), box(5, 0, -5, 15, 10, 5));
}

TEST(Obj, MoveBottomToAndTheTranslationLimit)
{
    Project p;
    Obj &o = addMeshObject(p, cube(box(0, 5, 0, 4, 9, 2)));
    // The bottom centre is (2, 5, 1), so the move is (8, -4, -4) and x 0 to 4 becomes 8 to 12.
    o.moveBottomTo(V3f(10, 1, -3));
    EXPECT_EQ(o.boundingBox(), box(8, 1, -4, 12, 5, -2));

    // The move asked for is nearly 1000 long, and moveBottomTo cuts it to 600.
    o.moveBottomTo(V3f(1000, 0, 0));
    EXPECT_NEAR(o.transform.position().length(), 600, 1e-3);

    o.transform = M44f::translation(0, 300, 400);
    o.transform.e[15] = 2;
    // The offset has length 500 in the ratio 3:4, so cut to 100 it is (0, 60, 80). The clamp also
    // sets the last matrix element back to 1.
    o.clampTranslation(100);
    EXPECT_EQ(o.transform.position(), V3f(0, 60, 80));
    EXPECT_EQ(o.transform.e[15], 1);
    // A limit above the present length changes nothing: the clamp shortens but does not stretch.
    o.clampTranslation(200);
    EXPECT_EQ(o.transform.position(), V3f(0, 60, 80));
}

TEST(Obj, RayIntersectByCode)
{
    Project p;
    // Two small cubes at opposite corners: the local box spans both, with room between them.
    Faces twoCubes = cube(box(0, 0, 0, 2, 2, 2));
    twoCubes.faces += cube(box(8, 8, 8, 10, 10, 10)).faces;
    Obj &o = addMeshObject(p, twoCubes);
    o.transform = M44f::translation(100, 0, 0);

    struct Case
    {
        const char *name;
        char what;
        bool selected;
        // The second point gives the direction, not an end: a ray from y = 50 to y = 40 still hits
        // at y = 2.
        V3f from, to;
        bool hit;
        V3f point, normal;
    };
    const Case cases[] = {
        {"mesh from above", 'o', false, V3f(101, 50, 1), V3f(101, 40, 1), true, V3f(101, 2, 1), V3f(0, 1, 0)},
        {"box: its far side", 'a', false, V3f(105, 50, 5), V3f(105, 40, 5), true, V3f(105, 0, 5), V3f(0, -1, 0)},
        {"box hit, mesh missed", 'o', false, V3f(105, 50, 5), V3f(105, 40, 5), false, V3f(), V3f()},
        {"start inside the box", 'o', false, V3f(105, 9, 9.5f), V3f(106, 9, 9.5f), true, V3f(108, 9, 9.5f),
         V3f(-1, 0, 0)},
        {"selected only, not selected", 'p', false, V3f(101, 50, 1), V3f(101, 40, 1), false, V3f(), V3f()},
        {"selected only, selected", 'p', true, V3f(101, 50, 1), V3f(101, 40, 1), true, V3f(101, 2, 1), V3f(0, 1, 0)},
        {"unselected only, selected", 'q', true, V3f(101, 50, 1), V3f(101, 40, 1), false, V3f(), V3f()},
        {"unselected only, not selected", 'q', false, V3f(101, 50, 1), V3f(101, 40, 1), true, V3f(101, 2, 1),
         V3f(0, 1, 0)},
        {"missing everything", 'o', false, V3f(0, 50, 0), V3f(0, 40, 0), false, V3f(), V3f()},
    };
    for (const Case &c : cases) {
        o.selected = c.selected;
        // No case expects 7, so a hit that failed to write its point or normal would show.
        V3f point(7, 7, 7), normal(7, 7, 7);
        EXPECT_EQ(o.rayIntersect(c.what, c.from, c.to, point, normal), c.hit) << c.name;
        if (!c.hit)
            continue;
        expectNear(point, c.point, c.name);
        expectNear(normal, c.normal, c.name);
    }
    V3f point, normal;
    EXPECT_EQ(thrownText([&] { o.rayIntersect('x', V3f(101, 50, 1), V3f(101, 40, 1), point, normal); }),
              "Obj::rayIntersect() invalid 'what' parameter");
    EXPECT_FALSE(o.rayIntersect('x', V3f(0, 50, 0), V3f(0, 40, 0), point, normal)); // the box is missed first
}

TEST(Obj, MirroredObjectsKeepOutwardNormals)
{
    Project p;
    Obj &o = addMeshObject(p, cube(box(1, 0, 0, 3, 2, 2)));
    o.transform = M44f::mirrorX();
    ASSERT_LT(o.transform.det(), 0);

    // Mirroring reverses the winding, so the corner order has to be turned back; otherwise normals
    // computed from the corners would point inward.
    const Faces world = o.transformedTriangles(true);
    EXPECT_EQ(world.hash, 0u);
    EXPECT_TRUE(world.isOutward());
    EXPECT_EQ(world.boundingBox(), box(-3, 0, 0, -1, 2, 2));
    for (const Face &f : world.faces)
        EXPECT_EQ(f.n, triangleNormal(f.a, f.b, f.c));

    V3f point, normal;
    ASSERT_TRUE(o.rayIntersect('o', V3f(-2, 10, 1), V3f(-2, 9, 1), point, normal));
    expectNear(normal, V3f(0, 1, 0), "mesh");
    ASSERT_TRUE(o.rayIntersect('o', V3f(-10, 1, 1), V3f(-9, 1, 1), point, normal));
    expectNear(point, V3f(-3, 1, 1), "side");
    expectNear(normal, V3f(-1, 0, 0), "side");
    ASSERT_TRUE(o.rayIntersect('a', V3f(-10, 1, 1), V3f(-9, 1, 1), point, normal));
    expectNear(normal, V3f(1, 0, 0), "box far side");
    // Without the flag the normals are left at zero, so a caller that needs them must pass true.
    EXPECT_EQ(o.transformedTriangles(false).faces[0].n, V3f());
}

TEST(Obj, ContainsAndVisibility)
{
    Project p;
    Faces twoCubes = cube(box(0, 0, 0, 2, 2, 2));
    twoCubes.faces += cube(box(8, 8, 8, 10, 10, 10)).faces;
    Obj &o = addMeshObject(p, twoCubes);
    o.transform = M44f::translation(0, 0, 100);
    // With x at 1 and z at 1.5 within the cube, a ray straight up misses both diagonals of the top
    // face.
    EXPECT_TRUE(o.contains(V3f(1, 1, 101.5f)));
    EXPECT_TRUE(o.contains(V3f(9, 9, 109.5f)));
    // Straight up from the middle the ray leaves through the diagonal that the top face's two triangles
    // share: one crossing, not two.
    EXPECT_TRUE(o.contains(V3f(1, 1, 101)));
    EXPECT_TRUE(o.contains(V3f(9, 9, 109)));
    EXPECT_FALSE(o.contains(V3f(5, 5, 105))); // inside the box, outside the mesh
    // This point lies in the first cube before the move by 100, so it shows that contains takes
    // world coordinates.
    EXPECT_FALSE(o.contains(V3f(1, 1, 1)));

    // The identity view-projection is the clip cube -1 < x, y, z < 1.
    o.transform = M44f::scaling(0.05f);
    EXPECT_TRUE(o.isVisible(M44f::identity(), true));
    // The box runs from 0 to 10, so it lands on -0.5 to 1 along each axis. It reaches the clip
    // cube's limit, which passes with false but not with true.
    o.transform = M44f::scaling(0.15f) * M44f::translation(-0.5f, -0.5f, -0.5f);
    EXPECT_TRUE(o.isVisible(M44f::identity(), false));
    EXPECT_FALSE(o.isVisible(M44f::identity(), true));
    o.transform = M44f::translation(50, 0, 0);
    EXPECT_FALSE(o.isVisible(M44f::identity(), false));
}

TEST(Obj, CopyFromTakesStateButNotRenderLists)
{
    Project p;
    Obj &a = addMeshObject(p, cube(box(0, 0, 0, 1, 1, 1)), "a");
    a.selected = a.hidden = a.highlighted = true;
    a.transform = M44f::translation(1, 2, 3);
    a.dragStart = M44f::scaling(2);
    a.display = M44f::translation(0, 2, 0);
    a.colour = 0x123456;
    a.displayName = "a(1)";
    // Both objects use one cache, so the copy can share the mesh pointer instead of adding the
    // mesh again.
    Obj b(&p.cache);
    b.copyFrom(a);
    EXPECT_EQ(b.mesh, a.mesh);
    EXPECT_EQ(b.name, "a");
    EXPECT_TRUE(b.selected && b.hidden && b.highlighted);
    EXPECT_EQ(b.transform, a.transform);
    EXPECT_EQ(b.dragStart, a.dragStart);
    EXPECT_EQ(b.display, a.display);
    EXPECT_EQ(b.colour, 0x123456u);
    // The display name is not carried over: the copy holds this placeholder until the names are
    // updated.
    EXPECT_EQ(b.displayName, "<must call Prj::updateNames>");
    EXPECT_EQ(b.localBox, a.localBox);
    EXPECT_EQ(b.boundingBox(), box(1, 2, 3, 2, 3, 4));
}

} // namespace test_obj
