// The bodies of one mesh that are each judged on their own: which shells and pieces go together, whatever the
// mesh's defects.
#include "slicer/model/meshgen.h"
#include "slicer/model/meshparts.h"
#include "slicer/model/project.h"
#include "tests/model/slicetestsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace test_meshparts {

using slicetest::boxMesh;
using slicetest::cylinderMesh;

Faces joined(std::initializer_list<Faces> bodies)
{
    Faces all;
    for (const Faces &b : bodies)
        all.faces += b.faces;
    return all;
}

// The mesh without the triangles that keep says no to.
Faces without(Faces m, const std::function<bool(const Face &)> &keep)
{
    Faces kept;
    for (const Face &f : m.faces)
        if (keep(f))
            kept.faces.append(f);
    return kept;
}

// The mesh with every triangle turned to face the other way.
Faces inward(Faces m)
{
    for (Face &f : m.faces)
        f = Face(f.a, f.c, f.b);
    return m;
}

// The mesh with its k-th triangle turned to face the other way.
Faces oneTurned(Faces m, int k)
{
    const Face f = m.faces[k];
    m.faces[k] = Face(f.a, f.c, f.b);
    return m;
}

// The same triangles, each listed from its second corner.
Faces fromSecondCorner(Faces m)
{
    for (Face &f : m.faces)
        f = Face(f.b, f.c, f.a);
    return m;
}

// The triangles of two meshes of one size taken in turn: a0, b0, a1, b1, ...
Faces interleaved(const Faces &a, const Faces &b)
{
    Faces m;
    for (int i = 0; i < a.faces.size(); ++i)
        m.faces << a.faces[i] << b.faces[i];
    return m;
}

// A square rod side mm thick and length long, from `from` along the diagonal (1, 1, 1): a body whose volume is a
// small share of its box's.
Faces diagonalRod(const V3f &from, float side, float length)
{
    const V3f axis = normalize(V3f(1, 1, 1)), u = normalize(cross(axis, V3f(0, 1, 0))), v = cross(u, axis);
    Faces m;
    for (const Face &f : boxMesh(0, -side / 2, -side / 2, length, side / 2, side / 2).faces) {
        const auto place = [&](const V3f &p) { return from + axis * p.x + v * p.y + u * p.z; };
        m.faces.append(Face(place(f.a), place(f.b), place(f.c)));
    }
    return m;
}

std::vector<int> partSizes(const Faces &mesh)
{
    std::vector<int> sizes;
    for (const QVector<Face> &part : meshParts(mesh.faces))
        sizes.push_back(part.size());
    return sizes;
}

TEST(MeshParts, EachBodyIsAPartWithWhatItTouchesOrHolds)
{
    const Faces box = boxMesh(0, 0, 0, 10, 10, 10);
    const Faces beside = boxMesh(15, 5, 0, 25, 10, 10); // 5 mm up
    const auto top = [](float y) { return [y](const Face &f) { return !(f.a.y == y && f.b.y == y && f.c.y == y); }; };
    // The box's top, its corners drawn in by a thousandth: it meets the sides at no edge.
    Faces cracked = without(box, top(10));
    for (const Face &f : boxMesh(0, 0, 0, 10, 10, 10).faces)
        if (!top(10)(f)) {
            const auto in = [](const V3f &p) {
                return V3f(p.x == 0 ? 0.001f : 9.999f, p.y, p.z == 0 ? 0.001f : 9.999f);
            };
            cracked.faces.append(Face(in(f.a), in(f.b), in(f.c)));
        }
    Faces oneShort = box;
    oneShort.faces.removeFirst();
    const Faces loose = meshtest::triangles({{33, 2, 2, 37, 2, 2, 35, 8, 4}});
    const struct
    {
        const char *name;
        Faces mesh;
        std::vector<int> sizes; // the triangles of each part, in the order of their first ones
    } cases[] = {
        {"a box", box, {12}},
        {"a hollow box: the inner wall goes with it", joined({box, boxMesh(2, 2, 2, 8, 8, 8, true)}), {24}},
        {"a box cracked along its top", cracked, {12}},
        {"a shell given twice", joined({box, box}), {24}},
        {"a box and a box floating beside it", joined({box, beside}), {12, 12}},
        {"a box and an open box beside it", joined({box, without(beside, top(10))}), {12, 10}},
        {"a box and a box wound inward beside it", joined({box, boxMesh(15, 5, 0, 25, 10, 10, true)}), {12, 12}},
        {"a box one triangle short and a box beside it", joined({oneShort, beside}), {11, 12}},
        {"two cubes that share a corner", joined({box, boxMesh(10, 10, 10, 20, 20, 20)}), {12, 12}},
        {"two cubes that share an edge", joined({box, boxMesh(10, 10, 0, 20, 20, 10)}), {12, 12}},
        {"an open piece outside every box", joined({box, loose}), {12, 1}},
        {"an open piece sunk into a box", joined({box, meshtest::triangles({{8, 2, 2, 14, 2, 2, 11, 8, 4}})}), {13}},
        // Both boxes hold the triangle: it goes to the smaller.
        {"a piece inside two boxes",
         joined({boxMesh(0, 0, 0, 40, 40, 40), boxMesh(30, 0, 0, 50, 20, 20), loose}),
         {12, 13}},
        // Sunk into both: it goes with the larger, not the first.
        {"an open piece sunk into two boxes",
         joined({boxMesh(20, 0, 0, 25, 5, 5), box, meshtest::triangles({{8, 2, 2, 22, 2, 2, 15, 3, 3}})}),
         {12, 13}},
        {"two cubes that share an edge, their triangles taken in turn",
         interleaved(box, boxMesh(10, 10, 0, 20, 20, 10)),
         {12, 12}},
        {"a shell given twice, the copy from other corners", joined({box, fromSecondCorner(box)}), {24}},
        {"a shell given twice, once wound inward", joined({box, inward(box)}), {24}},
        // A thin rod is a body however small its volume is beside its box's: it rises from the box on its own.
        {"a thin diagonal rod sunk into a box", joined({box, diagonalRod(V3f(5, 5, 5), 0.2f, 60)}), {12, 12}},
        {"a closed sheet sunk into a box", joined({box, boxMesh(5, 5, 2, 30, 5, 8)}), {24}},
        // A crossbar through a post rests on it whichever way it is wound, or with a triangle missing.
        {"a crossbar wound inward through a post",
         joined({boxMesh(0, 0, 0, 10, 40, 10), boxMesh(-15, 25, 3, 25, 29, 7, true)}),
         {24}},
        {"a crossbar a triangle short through a post",
         joined({boxMesh(0, 0, 0, 10, 40, 10), without(boxMesh(-15, 25, 3, 25, 29, 7), top(29))}),
         {22}},
        // No closed body: the spike's corners meet none of the box's, but it is sunk into it.
        {"an open box and an open spike sunk into its top",
         joined({oneShort, meshtest::triangles({{4, 9, 4, 5, 14, 5, 6, 9, 4},
                                                {6, 9, 4, 5, 14, 5, 6, 9, 6},
                                                {6, 9, 6, 5, 14, 5, 4, 9, 6},
                                                {4, 9, 6, 5, 14, 5, 4, 9, 4}})}),
         {15}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(partSizes(c.mesh), c.sizes);
    }
    // A mesh of one part comes back as it was given.
    EXPECT_EQ(meshParts(box.faces).first().constData(), box.faces.constData());
}

// The mesh with each triangle's corners moved apart by up to reach along each axis (a ten-thousandth of a
// millimetre unless said), as a file that writes each triangle on its own rounds them.
Faces soup(Faces m, float reach = 1e-4f)
{
    unsigned state = 1;
    const auto jitter = [&] {
        state = state * 1103515245u + 12345u;
        return (float((state >> 8) % 2001) - 1000) * 1e-3f * reach;
    };
    for (Face &f : m.faces) {
        const auto moved = [&](const V3f &p) { return p + V3f(jitter(), jitter(), jitter()); };
        f = Face(moved(f.a), moved(f.b), moved(f.c));
    }
    return m;
}

// A body that floats is a part of its own whatever its defects, however near the rest of the mesh it lies: within
// another body's box (under the arm of an L, in a cup) or against its side. It goes with a body only where it
// touches it or lies within it.
TEST(MeshParts, APieceInABodysBoxOrAgainstItsSideIsAPartOfItsOwn)
{
    const Faces l = joined({boxMesh(0, 0, 0, 5, 30, 20), boxMesh(0, 25, 0, 30, 30, 20)});
    const Faces under = boxMesh(15, 8, 5, 22, 15, 12);
    Faces oneShort = under;
    oneShort.faces.removeFirst();
    const Faces cup = joined({boxMesh(30, 0, -20, 70, 2, 20), slicetest::tubeMesh(50, 0, 40, 36, 2, 35)});
    const Faces tower = boxMesh(0, 0, 0, 10, 40, 10);
    const Faces beside = without(boxMesh(10, 20, 0, 20, 30, 10),
                                 [](const Face &f) { return !(f.a.y == 30 && f.b.y == 30 && f.c.y == 30); });
    const struct
    {
        const char *name;
        Faces rest, floating;
    } cases[] = {
        {"a box under the arm of an L", l, under},
        {"a box one triangle short under the arm of an L", l, oneShort},
        {"a box wound inward under the arm of an L", l, inward(under)},
        {"a box with one triangle inward under the arm of an L", l, oneTurned(under, 3)},
        {"a soup of a box under the arm of an L", l, soup(under)},
        {"a ball wound inward in a cup", cup, inward(cylinderMesh(50, 0, 6, 12, 24))},
        {"an open box against a tower's side", tower, beside},
        {"a box wound inward against a tower's side", tower, inward(boxMesh(10, 20, 0, 20, 30, 10))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> sizes = partSizes(c.rest);
        sizes.push_back(c.floating.faces.size());
        EXPECT_EQ(partSizes(joined({c.rest, c.floating})), sizes);
    }
}

// Bodies come out the same whether the file shares their corners to the bit or writes every triangle on its own,
// rounded apart by a float step up to a hundredth of a millimetre: a body that floats under an arm, in a cup or
// beside a tower stays a part of its own.
TEST(MeshParts, BodiesAreTheSameWhetherCornersMeetExactlyOrNearly)
{
    const Faces l = joined({boxMesh(0, 0, 0, 5, 30, 20), boxMesh(0, 25, 0, 30, 30, 20)});
    const struct
    {
        const char *name;
        Faces mesh;
    } scenes[] = {
        {"a box under the arm of an L", joined({l, boxMesh(15, 8, 5, 22, 15, 12)})},
        {"a puck in a cup", joined({boxMesh(30, 0, -20, 70, 2, 20), slicetest::tubeMesh(50, 0, 40, 36, 2, 35),
                                    cylinderMesh(50, 0, 6, 6, 18)})},
        {"a shelf half a millimetre off a tower's side",
         joined({boxMesh(0, 0, 0, 10, 40, 10), boxMesh(10.5f, 20, 0, 20, 30, 10)})},
    };
    for (const auto &scene : scenes) {
        const std::vector<int> sizes = partSizes(scene.mesh);
        ASSERT_GE(sizes.size(), 2u) << scene.name;
        for (float reach : {1e-6f, 1e-5f, 1e-3f, 1e-2f}) {
            SCOPED_TRACE(std::string(scene.name) + ", corners apart by " + std::to_string(reach));
            EXPECT_EQ(partSizes(soup(scene.mesh, reach)), sizes);
        }
    }
}

// Closed bodies that meet face to face are the one solid they make, however little of the one lies against the
// other and whether the file shares their corners or rounds them apart: an L or a T written as boxes, a box on a
// box. Bodies that only share an edge or a corner, or stand apart, stay apart.
TEST(MeshParts, BodiesThatMeetFaceToFaceAreOnePart)
{
    const Faces post = boxMesh(0, 0, 0, 10, 40, 10);
    const Faces l = joined({post, boxMesh(10, 30, 0, 30, 40, 10)});
    const Faces t = joined({post, boxMesh(10, 30, 0, 30, 40, 10), boxMesh(-20, 30, 0, 0, 40, 10)});
    const Faces edge = joined({boxMesh(0, 0, 0, 10, 10, 10), boxMesh(10, 10, 0, 20, 20, 10)});
    const struct
    {
        const char *name;
        Faces mesh;
        std::vector<int> sizes;
    } cases[] = {
        {"an L of a post and an arm that share the post's side", l, {24}},
        {"a T of a post and two arms", t, {36}},
        {"a T of a post and a bar wider than its top", joined({post, boxMesh(-10, 40, 0, 20, 50, 10)}), {24}},
        {"a box standing on a box's top", joined({boxMesh(0, 0, 0, 10, 10, 10), boxMesh(2, 10, 2, 8, 20, 8)}), {24}},
        {"an arm whose side meets the post over a strip 0.1 mm wide",
         joined({post, boxMesh(10, 39.9f, 0, 30, 50, 10)}),
         {24}},
        {"an arm 0.02 mm off the post's side", joined({post, boxMesh(10.02f, 30, 0, 30, 40, 10)}), {24}},
        {"an arm half a millimetre off the post's side", joined({post, boxMesh(10.5f, 30, 0, 30, 40, 10)}), {12, 12}},
        {"two cubes that share an edge, their faces there in one plane", edge, {12, 12}},
    };
    for (const auto &c : cases)
        for (float reach : {0.0f, 1e-4f, 1e-2f}) {
            SCOPED_TRACE(std::string(c.name) + ", corners apart by " + std::to_string(reach));
            EXPECT_EQ(partSizes(reach > 0 ? soup(c.mesh, reach) : c.mesh), c.sizes);
        }
}

// A body written face by face whose corners lie nearer each other than its edges let the cut weld them (a cylinder
// of 6,000 sides whose corners are moved a hundredth of a millimetre, more than half its shortest edge) is one part
// all the same, not a part for each of its faces; and a cylinder so written beside it stays a part of its own.
TEST(MeshParts, AFineBodyWrittenFaceByFaceIsOnePart)
{
    const Faces fine = soup(cylinderMesh(0, 0, 15, 0, 40, 6000), 1e-2f);
    EXPECT_EQ(partSizes(fine), std::vector<int>({fine.faces.size()}));
    const Faces beside = soup(cylinderMesh(40, 0, 15, 5, 40, 6000), 1e-2f);
    EXPECT_EQ(partSizes(joined({fine, beside})), std::vector<int>({fine.faces.size(), beside.faces.size()}));
}

// An open piece goes with an open body only where they touch or one passes through the other: not where it only
// lies in the other's box or against its side. Scanned and exported meshes are often open.
TEST(MeshParts, AnOpenPieceGoesWithAnOpenBodyOnlyWhereItTouches)
{
    const auto oneShort = [](Faces m) {
        m.faces.removeFirst();
        return m;
    };
    const Faces l = joined({boxMesh(0, 0, 0, 5, 30, 20), boxMesh(0, 25, 0, 30, 30, 20)});
    Faces ball = cylinderMesh(0, 0, 8, 0, 16);
    ball.faces.removeLast();
    const struct
    {
        const char *name;
        Faces mesh;
        std::vector<int> sizes;
    } cases[] = {
        {"an open box under the arm of an open L",
         joined({oneShort(l), oneShort(boxMesh(15, 8, 5, 22, 15, 12))}),
         {23, 11}},
        {"an open shelf against an open tower's side",
         joined({oneShort(boxMesh(0, 0, 0, 10, 40, 10)), oneShort(boxMesh(10, 20, 0, 20, 30, 10))}),
         {11, 11}},
        {"an open speck in an open drum's box, beside the drum",
         joined({ball, oneShort(boxMesh(6, 12, 6, 8, 14, 8))}),
         {ball.faces.size(), 11}},
        {"an open speck sunk into an open drum",
         joined({ball, oneShort(boxMesh(2, 12, 2, 4, 17, 4))}),
         {ball.faces.size() + 11}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(partSizes(c.mesh), c.sizes);
    }
}

// An open piece sunk into a body's side no deeper than the rounding of the corners, or standing that far off it,
// only lies against it: it floats beside the body.
TEST(MeshParts, AnOpenPieceWithinTheRoundingOfABodysSideLiesAgainstIt)
{
    const Faces tower = boxMesh(0, 0, 0, 10, 40, 10);
    const auto openBox = [&](float x0) {
        return without(boxMesh(x0, 20, 0, 20, 30, 10),
                       [](const Face &f) { return !(f.a.y == 30 && f.b.y == 30 && f.c.y == 30); });
    };
    for (float x0 : {9.97f, 10.03f}) {
        SCOPED_TRACE(x0);
        EXPECT_EQ(partSizes(joined({tower, openBox(x0)})), std::vector<int>({12, 10}));
    }
    // Sunk in by a millimetre, it rests on the body.
    EXPECT_EQ(partSizes(joined({tower, openBox(9)})), std::vector<int>({22}));
}

// The corners that the cut welds: within the reach of both, which is a share of the shortest edge of each one's
// triangles. The two faces of a thin plate whose faces are fine grids stay apart, although their corners lie nearer
// than their own edges; a coarse box's corner near a tiny box's is not moved onto it beyond the tiny box's reach,
// whichever is listed first, but is within it.
TEST(MeshParts, CornersWeldOnlyWithinTheReachOfBoth)
{
    // A plate 0.03 mm thick whose top and bottom are grids of 0.05 mm squares: only the rims join them.
    Faces plate;
    const int n = 8;
    const float step = 0.05f, thick = 0.03f;
    const auto at = [&](int i, int k, float y) { return V3f(float(i) * step, y, float(k) * step); };
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < n; ++k) {
            plate.faces << Face(at(i, k, thick), at(i, k + 1, thick), at(i + 1, k + 1, thick))
                        << Face(at(i, k, thick), at(i + 1, k + 1, thick), at(i + 1, k, thick))
                        << Face(at(i, k, 0), at(i + 1, k + 1, 0), at(i, k + 1, 0))
                        << Face(at(i, k, 0), at(i + 1, k, 0), at(i + 1, k + 1, 0));
        }
    for (int i = 0; i < n; ++i)
        for (const auto &edge :
             {std::make_pair(at(i, 0, 0), at(i + 1, 0, 0)), std::make_pair(at(n, i, 0), at(n, i + 1, 0)),
              std::make_pair(at(i + 1, n, 0), at(i, n, 0)), std::make_pair(at(0, i + 1, 0), at(0, i, 0))}) {
            const V3f up(0, thick, 0);
            plate.faces << Face(edge.first, edge.second, edge.second + up)
                        << Face(edge.first, edge.second + up, edge.first + up);
        }
    const QVector<Face> plateWelded = weldedFaces(plate.faces);
    for (int i = 0; i < plate.faces.size(); ++i)
        ASSERT_TRUE(plateWelded[i].a == plate.faces[i].a && plateWelded[i].b == plate.faces[i].b &&
                    plateWelded[i].c == plate.faces[i].c)
            << "triangle " << i;

    const Faces tiny = boxMesh(10, 10, 10, 10.04f, 10.04f, 10.04f);
    const V3f tinyCorner(10, 10, 10);
    for (float gap : {0.02f, 0.005f}) {
        const Faces coarse = boxMesh(0, 0, 0, 10 - gap, 10 - gap, 10 - gap);
        for (bool tinyFirst : {true, false}) {
            SCOPED_TRACE(std::to_string(gap) + (tinyFirst ? ", the tiny box first" : ", the coarse box first"));
            const QVector<Face> welded =
                weldedFaces((tinyFirst ? joined({tiny, coarse}) : joined({coarse, tiny})).faces);
            const auto has = [&](const V3f &p) {
                return std::any_of(welded.begin(), welded.end(),
                                   [&](const Face &f) { return f.a == p || f.b == p || f.c == p; });
            };
            if (gap > 0.01f)
                EXPECT_TRUE(has(V3f(10 - gap, 10 - gap, 10 - gap)) && has(tinyCorner));
            else
                EXPECT_NE(has(V3f(10 - gap, 10 - gap, 10 - gap)), has(tinyCorner));
        }
    }
}

// Loose triangles inside a box are the box's, a few or so many that the mesh is mostly loose triangles (whose edges
// are found by a sort rather than a table).
TEST(MeshParts, LooseTrianglesInABoxAreTheBoxsHoweverMany)
{
    for (int count : {10, 400}) {
        SCOPED_TRACE(count);
        Faces mesh = joined({boxMesh(0, 0, 0, 10, 10, 10), boxMesh(15, 5, 0, 25, 10, 10)});
        for (int k = 0; k < count; ++k) {
            const float x = 1 + 0.02f * float(k);
            mesh.faces.append(Face(V3f(x, 2, 2), V3f(x + 0.01f, 2, 3), V3f(x, 3, 2)));
        }
        EXPECT_EQ(partSizes(mesh), std::vector<int>({12 + count, 12}));
    }
}

// Two bodies that meet along an edge are two closed groups: each of the four triangles on that edge is joined to
// the one of its own body.
TEST(MeshParts, TrianglesOnAnEdgeOfTwoBodiesArePairedByBody)
{
    const Faces two = joined({boxMesh(0, 0, 0, 10, 10, 10), boxMesh(10, 10, 0, 20, 20, 10)});
    std::vector<bool> closed;
    const std::vector<int> group = edgeJoinedGroups(two.faces, &closed);
    EXPECT_EQ(closed, std::vector<bool>({true, true}));
    for (int i = 0; i < two.faces.size(); ++i)
        EXPECT_EQ(group[size_t(i)], i < 12 ? 0 : 1) << i;
}

// Each edge that a group's own triangles run as often one way as the other closes it, whether the edges are paired
// through the table (no edge of more than two triangles) or sorted (two cubes on one edge).
TEST(MeshParts, AGroupIsClosedWhereItsEdgesRunBothWays)
{
    const Faces box = boxMesh(0, 0, 0, 10, 10, 10), other = boxMesh(10, 10, 0, 20, 20, 10);
    Faces oneShort = box;
    oneShort.faces.removeLast();
    const struct
    {
        const char *name;
        Faces mesh;
        std::vector<bool> closed;
    } cases[] = {
        {"a box", box, {true}},
        {"a box one triangle short", oneShort, {false}},
        {"a box with one triangle inward", oneTurned(box, 4), {false}},
        {"a box wound inward", inward(box), {true}},
        {"two cubes on an edge", joined({box, other}), {true, true}},
        {"two cubes on an edge, one with a triangle inward", joined({box, oneTurned(other, 4)}), {true, false}},
        {"two cubes on an edge, one a triangle short", joined({oneShort, other}), {false, true}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<bool> closed;
        edgeJoinedGroups(c.mesh.faces, &closed);
        EXPECT_EQ(closed, c.closed);
    }
}

// A shell given twice, once wound inward, bounds a volume that the winding cancels; a hollow box, a shell given
// twice the same way, or an open box do not.
TEST(MeshParts, AShellGivenTwiceOnceInwardCancels)
{
    const Faces box = boxMesh(0, 0, 0, 10, 10, 10);
    Faces open = box;
    open.faces.removeLast();
    EXPECT_TRUE(windingCancels(joined({box, inward(box)}).faces));
    EXPECT_TRUE(windingCancels(joined({inward(fromSecondCorner(box)), box}).faces));
    // The copy written apart, its corners rounded off the first's.
    for (float reach : {1e-5f, 1e-3f, 1e-2f}) {
        SCOPED_TRACE(reach);
        EXPECT_TRUE(windingCancels(joined({box, inward(soup(box, reach))}).faces));
        EXPECT_TRUE(windingCancels(soup(joined({inward(box), box}), reach).faces));
    }
    EXPECT_FALSE(windingCancels(joined({box, boxMesh(2, 2, 2, 8, 8, 8, true)}).faces));
    EXPECT_FALSE(windingCancels(joined({box, box}).faces));
    EXPECT_FALSE(windingCancels(open.faces));
    EXPECT_FALSE(windingCancels(box.faces));
}

// The slicer cuts a triangle that repeats an earlier one once, whichever corner the copy is listed from: a shell
// given twice prints as the shell, byte for byte.
TEST(MeshParts, AShellGivenTwiceFromOtherCornersPrintsAsTheShell)
{
    const Faces ball = meshgen::sphere(2000);
    const auto gcodeOf = [](const Faces &m) {
        slicetest::SliceRun run;
        slicetest::addMesh(run.project, m);
        return run.slice();
    };
    const QByteArray once = gcodeOf(ball);
    EXPECT_TRUE(gcodeOf(joined({ball, fromSecondCorner(ball)})) == once);
    EXPECT_TRUE(gcodeOf(joined({fromSecondCorner(fromSecondCorner(ball)), ball, ball})) == once);
}

// A fine mesh written face by face is cut as the mesh that shares its corners: the corners of a cylinder 10 mm
// across of 720 sides, each moved up to a hundredth of a millimetre on its own (more than a quarter of its shortest
// edge), weld into a closed mesh again, so that no layer's outline has a crack, which would leave a row filled from
// there to the raster's edge.
TEST(MeshParts, AFineCylinderWrittenFaceByFaceWeldsClosed)
{
    for (int sides : {360, 720}) {
        SCOPED_TRACE(sides);
        std::vector<bool> closed;
        edgeJoinedGroups(weldedFaces(soup(cylinderMesh(0, 0, 10, 0, 20, sides), 1e-2f).faces), &closed);
        EXPECT_EQ(closed, std::vector<bool>({true}));
    }
}

// The check after the slice judges the bodies that the cut found with its welds, but only of the mesh the cut took:
// once the object has moved, its mesh is judged anew.
TEST(MeshParts, TheCutsPartsServeOnlyTheMeshTheyWereFoundFor)
{
    const Faces mesh =
        soup(joined({boxMesh(0, 0, 0, 5, 30, 20), boxMesh(0, 25, 0, 30, 30, 20), boxMesh(15, 8, 5, 22, 15, 12)}));
    Project p;
    Obj &o = slicetest::addMesh(p, mesh);
    p.partsWhileCutting = true;
    p.SliceFaces(-1e9f, 1e9f, 0.2f, 0.2f, 0, 0);
    const auto sizesOf = [](const QVector<QVector<Face>> &parts) {
        std::vector<int> sizes;
        for (const QVector<Face> &part : parts)
            sizes.push_back(part.size());
        return sizes;
    };
    const auto xSum = [](const QVector<QVector<Face>> &parts) {
        double sum = 0;
        for (const QVector<Face> &part : parts)
            for (const Face &f : part)
                sum += double(f.a.x) + f.b.x + f.c.x;
        return sum;
    };
    EXPECT_EQ(sizesOf(p.takeCutParts(0, o.transformedTriangles(false).faces).parts), partSizes(mesh));
    // Taken once: asked again, they are found anew.
    EXPECT_EQ(sizesOf(p.takeCutParts(0, o.transformedTriangles(false).faces).parts), partSizes(mesh));

    p.SliceFaces(-1e9f, 1e9f, 0.2f, 0.2f, 0, 0);
    o.transform = M44f::translation(7, 0, 0) * o.transform;
    const QVector<Face> moved = o.transformedTriangles(false).faces;
    const QVector<QVector<Face>> parts = p.takeCutParts(0, moved).parts;
    EXPECT_EQ(sizesOf(parts), partSizes(mesh));
    EXPECT_EQ(xSum(parts), xSum(meshParts(moved)));
}

} // namespace test_meshparts
