// The bodies of one mesh that are each judged on their own: which shells and pieces go together, whatever the
// mesh's defects.
#include "slicer/model/meshparts.h"
#include "tests/model/slicetestsupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace test_meshparts {

using slicetest::boxMesh;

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

std::vector<int> partSizes(const Faces &mesh)
{
    std::vector<int> sizes;
    for (const QVector<Face> &part : meshParts(mesh.faces))
        sizes.push_back(part.size());
    return sizes;
}

TEST(MeshParts, EachBodyIsAPartWithWhatItsBoxHolds)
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
        {"a box standing on a box's top", joined({box, boxMesh(0, 10, 0, 10, 20, 10)}), {12, 12}},
        {"an open piece outside every box", joined({box, loose}), {12, 1}},
        {"an open piece sunk into a box", joined({box, meshtest::triangles({{8, 2, 2, 14, 2, 2, 11, 8, 4}})}), {13}},
        // Both boxes hold the triangle: it goes to the smaller.
        {"a piece inside two boxes",
         joined({boxMesh(0, 0, 0, 40, 40, 40), boxMesh(30, 0, 0, 50, 20, 20), loose}),
         {12, 13}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(partSizes(c.mesh), c.sizes);
    }
    // A mesh of one part comes back as it was given.
    EXPECT_EQ(meshParts(box.faces).first().constData(), box.faces.constData());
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

} // namespace test_meshparts
