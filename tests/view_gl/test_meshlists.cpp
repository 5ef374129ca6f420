// Render lists of meshes in the renderer's context: building once, sharing buffers between copies, refusals.
#include "tests/view_gl/glfixture.h"

#include "slicer/model/obj.h"
#include "slicer/model/project.h"
#include "slicer/view/shapes.h"
#include "tests/model/meshtestsupport.h"

namespace test_meshlists {

using namespace gltest;

// Builds render lists from small meshes, copies, clears and replaces them, and asks OpenGL whether
// the buffers behind them still exist. A buffer lives as long as one list holds it, so the tests
// keep the buffer ids and ask again after each holder goes. Wrong sizes and ranges must come back
// as exact messages. The last two tests draw shapes and a large mesh and probe pixels of the
// picture.
bool isBuffer(unsigned id)
{
    return id != 0 && gl()->glIsBuffer(id);
}

TEST_F(GLTest, DrawBuildsOnceAndCopiesShareBuffers)
{
    const Faces c = meshtest::cube(meshtest::box(0, 0, 0, 1, 1, 1));
    GLList_Phong list;
    // At alpha 0 nothing would show, so draw() leaves the list unbuilt with its mode at 0.
    glState.alpha = 0;
    c.draw(list);
    EXPECT_EQ(list.mode, 0);

    glState.alpha = 1;
    c.draw(list);
    EXPECT_EQ(list.mode, GL_TRIANGLES);
    // Six sides of two triangles with three vertices each, none shared: 6 * 2 * 3 = 36.
    EXPECT_EQ(list.vertexCount, 36);
    const unsigned v = list.bufferId(GLList::V), n = list.bufferId(GLList::N);
    EXPECT_TRUE(isBuffer(v));
    EXPECT_TRUE(isBuffer(n));
    c.draw(list);
    EXPECT_EQ(list.bufferId(GLList::V), v); // nothing uploaded again

    {
        GLList_Phong copy = list;
        EXPECT_EQ(copy.bufferId(GLList::V), v);
        copy.clear();
        EXPECT_EQ(copy.mode, 0);
    }
    {
        // Its destructor runs at the closing brace and must give up only its own hold.
        const GLList_Phong temporary = list;
    }
    // Neither the cleared copy nor the destroyed one took the buffers away.
    EXPECT_TRUE(isBuffer(v));
    EXPECT_TRUE(isBuffer(n));
    EXPECT_EQ(list.mode, GL_TRIANGLES);

    // Replacing a buffer in one holder leaves the others with the old one.
    GLList_Phong copy = list;
    // 36 tuples again, because a buffer whose count differs from the list's others is refused.
    const float data[36 * 3] = {};
    copy.setBuffer('v', GLBufferSpec{36, 3, data});
    EXPECT_NE(copy.bufferId(GLList::V), v);
    EXPECT_EQ(copy.bufferId(GLList::N), n);
    EXPECT_TRUE(isBuffer(v));

    // The copy replaced its positions, so this drops the last hold on v, while n stays with the
    // copy.
    list.clear();
    EXPECT_TRUE(isBuffer(n)); // still held by the copy
    copy.clear();
    EXPECT_FALSE(gl()->glIsBuffer(n));
    EXPECT_FALSE(gl()->glIsBuffer(v));
}

TEST_F(GLTest, TemporaryObjectCopiesKeepTheOriginalDrawable)
{
    Project p;
    p.objects.append(Obj(&p.cache));
    Obj &o = p.objects.last();
    Faces mesh = meshtest::cube(meshtest::box(0, 0, 0, 1, 1, 1));
    o.mesh = p.cache.add(mesh);
    o.meshChanged();
    o.mesh->draw(o.meshList.get());
    const unsigned v = o.meshList.get().bufferId(GLList::V);
    ASSERT_TRUE(isBuffer(v));
    {
        QList<Obj> snapshot = p.objects;
        // QList shares its elements until one side changes; detaching forces real Obj copies,
        // which clear() then destroys.
        snapshot.detach();
        snapshot.clear();
    }
    const Obj copy = o;
    Q_UNUSED(copy);
    EXPECT_TRUE(isBuffer(v));
    // Empties only the list of o itself.
    o.meshChanged();
    EXPECT_EQ(o.meshList.get().mode, 0);
    EXPECT_TRUE(isBuffer(v)); // `copy` still holds it
}

TEST_F(GLTest, ListRefusals)
{
    float twelve[12 * 3] = {}, nine[9 * 3] = {};
    GLList_Phong list;
    list.setBuffer('v', GLBufferSpec{12, 3, twelve});
    list.setBuffer('n', GLBufferSpec{12, 3, twelve});
    const unsigned n = list.bufferId(GLList::N);
    // The positions already fix 12 vertices, so 9 normals cannot join them and the old normals
    // stay.
    EXPECT_EQ(testsupport::thrownText([&] {
                  list.setBuffer('n', GLBufferSpec{9, 3, nine});
              }),
              "GLList::setBuffer() Inconsistent buffer sizes: 12 != 9");
    EXPECT_EQ(list.bufferId(GLList::N), n);
    EXPECT_EQ(list.vertexCount, 12);

    // Starts inside the 12 tuples but ends at 13.
    EXPECT_EQ(testsupport::thrownText([&] {
                  list.updateBuffer('n', 10, GLBufferSpec{3, 3, nine});
              }),
              "GLList::updateBuffer() tuples 10..13 outside the buffer");
    // No texture coordinates were ever set, so even a range from 0 lies outside.
    EXPECT_EQ(testsupport::thrownText([&] {
                  list.updateBuffer('t', 0, GLBufferSpec{3, 2, nine});
              }),
              "GLList::updateBuffer() tuples 0..3 outside the buffer");

    // Unbuilt lists draw nothing, whatever they hold.
    glState.blendMode = 1;
    EXPECT_EQ(testsupport::thrownText([&] { glState.drawList(list); }), "no exception");

    // Index buffers load but do not draw.
    list.setBuffer('i', GLBufferSpec{6, 1, nine});
    // The 6 indices are counted apart and need not match the 12 vertices.
    EXPECT_EQ(list.vertexCount, 12);
    EXPECT_EQ(list.indexCount, 6);
    // With a mode set the list counts as built, so the draw now gets as far as the refusal.
    list.mode = GL_TRIANGLES;
    EXPECT_EQ(testsupport::thrownText([&] { glState.drawList(list); }),
              "Fatal Error: GLList::drawPass() index buffer not yet implemented.");

    // 16-bit indices in pieces: each piece within the indices and from a vertex the list has.
    const QVector<quint16> six(6, 0);
    // A piece is base vertex, first index and index count: 4 + 3 = 7 passes the 6 indices.
    EXPECT_EQ(testsupport::thrownText([&] {
                  list.setIndexPieces(six, {GLIndexPiece{0, 4, 3}});
              }),
              "GLList::setIndexPieces() indices 4..7 from vertex 0 outside the 6 indices and 12 vertices");
    // The 12 vertices are numbered 0 to 11, so no piece can start from 12.
    EXPECT_EQ(testsupport::thrownText([&] {
                  list.setIndexPieces(six, {GLIndexPiece{12, 0, 6}});
              }),
              "GLList::setIndexPieces() indices 0..6 from vertex 12 outside the 6 indices and 12 vertices");
}

TEST_F(GLTest, ShapesReachThePicture)
{
    frontView();
    const QImage img = render(
        [] {
            glState.color = 0xFFFFFF;
            glState.blendMode = 1;
            glState.light = V3f(0, 0, 10);
            drawArrow(V3f(-0.8f, 0, 0), V3f(0.8f, 0, 0), 0.1f);
            drawTorus(V3f(0, 0.6f, 0), V3f(0, 0, 1), 0.25f, 0.05f, false);
            drawBox(Box3f(V3f(-0.9f, -0.9f, -0.1f), V3f(-0.6f, -0.6f, 0.1f)));
            drawTube(V3f(0.7f, -0.9f, 0), V3f(0.7f, -0.5f, 0), 0.1f, 0.1f);
        },
        0x000000);
    auto lit = [&](float x, float y) {
        // -1..1 maps to 64 pixels with rows counted from the top: (0.25, 0.6) is pixel (40, 12).
        const QRgb c = img.pixel(int((x + 1) * 32), int((1 - y) * 32));
        return qRed(c) > 0x80;
    };
    EXPECT_TRUE(lit(0, 0));        // shaft
    EXPECT_TRUE(lit(0.4f, 0.15f)); // head, wider than the shaft
    EXPECT_FALSE(lit(0, 0.2f));
    EXPECT_TRUE(lit(0.25f, 0.6f)); // ring
    EXPECT_FALSE(lit(0, 0.6f));    // its hole
    EXPECT_TRUE(lit(-0.75f, -0.75f));
    EXPECT_TRUE(lit(0.7f, -0.7f));
}

TEST_F(GLTest, LargeMeshesArriveWhole)
{
    // 80 x 40 cells of two triangles, uploaded in several pieces, tile the square seen from the front.
    Faces grid;
    for (int i = 0; i < 80; ++i)
        for (int j = 0; j < 40; ++j)
            grid.faces += quad(V3f(-1 + i * 0.025f, -1 + j * 0.05f, 0), V3f(0.025f, 0, 0), V3f(0, 0.05f, 0)).faces;
    // 80 * 40 * 2 = 6400 triangles against 6144.
    ASSERT_GT(grid.faces.size(), 3 * 2048);
    frontView();
    GLList_Phong list;
    const QImage img = render(
        [&] {
            glState.color = 0xFFFFFF;
            glState.blendMode = 1;
            glState.light = V3f(0, 0, 10);
            grid.draw(list);
        },
        0x000000);
    EXPECT_EQ(list.vertexCount, 3 * grid.faces.size());
    // A lost piece would show as a dark gap; the assert stops at the first one.
    for (int y = 0; y < 64; y += 3)
        for (int x = 0; x < 64; x += 3)
            ASSERT_GT(qRed(img.pixel(x, y)), 0x80) << x << ", " << y;
}

} // namespace test_meshlists
