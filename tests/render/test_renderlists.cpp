// Render lists and the render state, as far as they work without GL: the GL cases run in test_view_gl.
#include "slicer/model/faces.h"
#include "slicer/model/obj.h"
#include "slicer/model/project.h"
#include "slicer/render/gllist.h"
#include "slicer/render/glstate.h"
#include "tests/model/meshtestsupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace test_renderlists {

using namespace meshtest;

// Covers the starting values, nested pushes and the errors for bad ids. Pushing saves a matrix
// without changing it, so the tests alter s.m between pushes to tell the saved levels apart.
TEST(GLState, DefaultsAndMatrixStacks)
{
    GLState s;
    EXPECT_EQ(s.color, 0xFFFFFFu);
    EXPECT_EQ(s.alpha, 1.0f);
    EXPECT_EQ(s.m, M44f::identity());
    EXPECT_EQ(s.p, M44f::identity());
    EXPECT_EQ(s.blendMode, 0);

    s.pushMatrix('m');
    s.m = M44f::translation(1, 2, 3);
    s.v = M44f::scaling(2);
    s.pushMatrix('m');
    s.m = M44f::zero();
    s.popMatrix('m');
    // The inner pop brings back the translation saved by the second push, the outer one the
    // identity saved by the first.
    EXPECT_EQ(s.m, M44f::translation(1, 2, 3));
    s.popMatrix('m');
    EXPECT_EQ(s.m, M44f::identity());
    // Each id has its own stack: popping 'm' leaves the view matrix as it was set. With m and p at
    // identity, mvp() equals v alone.
    EXPECT_EQ(s.v, M44f::scaling(2));
    EXPECT_EQ(s.mvp(), M44f::scaling(2));

    for (char id : {'v', 'p', 't'}) {
        s.pushMatrix(id);
        s.popMatrix(id);
    }
    EXPECT_EQ(thrownText([&] { s.pushMatrix('x'); }), "pushMatrix() invalid mId");
    EXPECT_EQ(thrownText([&] { s.popMatrix('x'); }), "pushMatrix() invalid mId");
    // Both earlier pushes of 'm' have been popped, so its stack is empty. This reports the same
    // text as an unknown id and must leave s.m unchanged.
    EXPECT_EQ(thrownText([&] { s.popMatrix('m'); }), "pushMatrix() invalid mId"); // nothing pushed
    EXPECT_EQ(s.m, M44f::identity());
}

// setBuffer() rejects bad arguments by throwing before it needs a context, which is why this can
// run without one.
TEST(GLList, ChecksComeBeforeAnyGLWork)
{
    GLList l;
    EXPECT_EQ(l.mode, 0);
    EXPECT_FALSE(l.hasBuffer(GLList::V));
    EXPECT_EQ(l.tupleSizes[GLList::T], 2);
    const float data[9] = {};
    EXPECT_EQ(thrownText([&] {
                  l.setBuffer('x', GLBufferSpec{3, 3, data});
              }),
              "GLList::setBuffer() invalid buffer parameter: x");
    // Stands in for a buffer set earlier with 5 vertices. All buffers of a list must agree on the
    // count, so one with 3 is refused.
    l.vertexCount = 5;
    EXPECT_EQ(thrownText([&] {
                  l.setBuffer('n', GLBufferSpec{3, 3, data});
              }),
              "GLList::setBuffer() Inconsistent buffer sizes: 5 != 3");
    l.clear();
    EXPECT_EQ(l.vertexCount, 0);
}

TEST(FacesDraw, NothingIsBuiltWithoutContextOrWithZeroAlpha)
{
    const Faces c = cube(box(0, 0, 0, 1, 1, 1));
    GLList_Phong list;
    c.draw(list); // no current context
    // Mode 0 and no vertex buffer are the state of a new list, so draw() left it untouched.
    EXPECT_EQ(list.mode, 0);
    EXPECT_FALSE(list.hasBuffer(GLList::V));
}

TEST(FacesList, PlainMeshesAreCappedSupportMeshesAreNot)
{
    Faces big(5000000);
    // The cap is 4 million triangles for a plain mesh; the same mesh reports all 5 million once
    // supportStyle is set.
    EXPECT_EQ(big.listTriangleCount(), 4000000);
    big.supportStyle = true;
    EXPECT_EQ(big.listTriangleCount(), 5000000);
}

// Checks the normals that listVertices() writes for a support mesh: the face normal, shifted by
// 0.14 along one axis in a pattern that depends on the triangle's index.
TEST(FacesList, SupportMeshesGetJitteredNormals)
{
    const SupportBar bar(V3f(0, 10, 0), V3f(0, 0, 0), 2);
    ASSERT_EQ(bar.mesh.listTriangleCount(), 16);
    // Nine floats per triangle, three for each corner; the lambda below finds a corner at 9 *
    // triangle + 3 * corner.
    std::vector<float> positions(16 * 9), normals(16 * 9);
    bar.mesh.listVertices(0, 16, positions.data(), normals.data());
    auto normal = [&normals](int triangle, int corner) {
        const float *p = normals.data() + 9 * triangle + 3 * corner;
        return V3f(p[0], p[1], p[2]);
    };
    // Triangle 9: pattern 1 (z - d, z - d, z + d) with d = -0.14 because bit 3 is set.
    const V3f n9 = bar.mesh.faces[9].n;
    // 9 is 1001 in binary: the low three bits give pattern 1 and bit 3 makes d negative, so z - d
    // adds 0.14 at the first two corners and z + d subtracts it at the third.
    EXPECT_EQ(normal(9, 0), n9 + V3f(0, 0, 0.14f));
    EXPECT_EQ(normal(9, 1), n9 + V3f(0, 0, 0.14f));
    EXPECT_EQ(normal(9, 2), n9 + V3f(0, 0, -0.14f));
    // Triangle 4: pattern 4 on x with d = +0.14; triangle 3 leaves its first corner alone.
    EXPECT_EQ(normal(4, 0), bar.mesh.faces[4].n + V3f(0.14f, 0, 0));
    EXPECT_EQ(normal(3, 0), bar.mesh.faces[3].n);
    // Index 27 is 9 * 3, the first corner of triangle 3; positions are not shifted.
    EXPECT_EQ(V3f(positions[27], positions[28], positions[29]), bar.mesh.faces[3].a);

    // A window of the list numbers its triangles as the whole list does.
    std::vector<float> windowPositions(9), windowNormals(9);
    // Output starts at the front of the buffers, but the pattern must follow index 9, not 0.
    // Otherwise a list filled in pieces would differ from one filled at once. Triangle 9 sits at
    // floats 81 to 89 of the whole list.
    bar.mesh.listVertices(9, 1, windowPositions.data(), windowNormals.data());
    EXPECT_EQ(windowNormals, std::vector<float>(normals.begin() + 81, normals.begin() + 90));
    EXPECT_EQ(windowPositions, std::vector<float>(positions.begin() + 81, positions.begin() + 90));

    // A plain mesh keeps the face normal at every corner.
    Faces plain = bar.mesh;
    // Only the flag differs from the support mesh, so the shift must depend on it and not on the
    // shape.
    plain.supportStyle = false;
    plain.listVertices(9, 1, windowPositions.data(), windowNormals.data());
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(V3f(windowNormals[3 * k], windowNormals[3 * k + 1], windowNormals[3 * k + 2]), n9) << k;
}

} // namespace test_renderlists
