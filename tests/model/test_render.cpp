// Render lists and the render state. Building and sharing GL buffers needs a GL context; those tests skip
// where none can be made (no display).
#include "slicer/model/faces.h"
#include "slicer/model/obj.h"
#include "slicer/model/project.h"
#include "slicer/view/render/gllist.h"
#include "slicer/view/render/glstate.h"
#include "tests/model/meshtestsupport.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <gtest/gtest.h>

#include <memory>

using namespace meshtest;

// Checks the GL state's matrix stacks and the life of the GL buffers behind render lists. The
// first tests need no GL context: they cover state defaults, matrix restore and the errors raised
// before GL is touched. The fixture tests make an offscreen context current, draw meshes into
// lists and ask GL which buffer ids still exist. Copies of a list share its buffers, so a buffer
// may go only when its last holder is cleared, destroyed or given a replacement.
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
    // This second push saves the translation, so the first pop must bring it back from under the
    // zero matrix, and the next one the identity.
    s.pushMatrix('m');
    s.m = M44f::zero();
    s.popMatrix('m');
    EXPECT_EQ(s.m, M44f::translation(1, 2, 3));
    s.popMatrix('m');
    EXPECT_EQ(s.m, M44f::identity());
    // Popping 'm' restores only m; v was set between the pushes and keeps its value.
    EXPECT_EQ(s.v, M44f::scaling(2));
    // With m and p both identity, the product comes down to v alone.
    EXPECT_EQ(s.mvp(), M44f::scaling(2));

    for (char id : {'v', 'p', 't'}) {
        s.pushMatrix(id);
        s.popMatrix(id);
    }
    EXPECT_EQ(thrownText([&] { s.pushMatrix('x'); }), "pushMatrix() invalid mId");
    EXPECT_EQ(thrownText([&] { s.popMatrix('x'); }), "pushMatrix() invalid mId");
    EXPECT_EQ(thrownText([&] { s.popMatrix('m'); }), "pushMatrix() invalid mId"); // nothing pushed
    EXPECT_EQ(s.m, M44f::identity());
}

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
    // A nonzero count fixes the size that further buffers must match, so three vertices against
    // five must throw.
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
    EXPECT_EQ(list.mode, 0);
    EXPECT_FALSE(list.hasBuffer(GLList::V));
}

namespace {

// A current offscreen context for one test, or nothing when the platform cannot make one.
class GLContextTest : public ::testing::Test
{
protected:
    // GTEST_SKIP returns from here, so after a skip gl stays null and savedAlpha keeps its initial
    // 1. TearDown still runs then.
    void SetUp() override
    {
        surface = std::make_unique<QOffscreenSurface>();
        surface->create();
        context = std::make_unique<QOpenGLContext>();
        if (!surface->isValid() || !context->create() || !context->makeCurrent(surface.get()))
            GTEST_SKIP() << "no GL context here";
        gl = context->functions();
        savedAlpha = glState.alpha;
    }
    void TearDown() override
    {
        // glState outlives the test, so an alpha changed here would otherwise leak into later
        // tests.
        glState.alpha = savedAlpha;
        if (context && QOpenGLContext::currentContext() == context.get())
            context->doneCurrent();
    }

    bool isBuffer(unsigned id) { return id != 0 && gl->glIsBuffer(id); }

    // Declared before the context, so it is destroyed after it.
    std::unique_ptr<QOffscreenSurface> surface;
    std::unique_ptr<QOpenGLContext> context;
    // Belongs to the context and is valid only while that exists.
    QOpenGLFunctions *gl = nullptr;
    float savedAlpha = 1;
};

} // namespace

TEST_F(GLContextTest, DrawBuildsOnceAndCopiesShareBuffers)
{
    const Faces c = cube(box(0, 0, 0, 1, 1, 1));
    GLList_Phong list;
    // A context is current now, so zero alpha alone must stop the build.
    glState.alpha = 0;
    c.draw(list);
    EXPECT_EQ(list.mode, 0);

    glState.alpha = 1;
    c.draw(list);
    EXPECT_EQ(list.mode, GL_TRIANGLES);
    // Six sides of two triangles with three corners each: 6 x 2 x 3 = 36, with no corners shared.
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
        const GLList_Phong temporary = list;
    }
    // Neither the cleared copy nor the destroyed one took the buffers away.
    EXPECT_TRUE(isBuffer(v));
    EXPECT_TRUE(isBuffer(n));
    EXPECT_EQ(list.mode, GL_TRIANGLES);

    // Replacing a buffer in one holder leaves the others with the old one.
    GLList_Phong copy = list;
    const float data[36 * 3] = {};
    // The count has to be the 36 that the copy already holds. `list` keeps the old buffer alive,
    // so GL cannot hand out the same id again.
    copy.setBuffer('v', GLBufferSpec{36, 3, data});
    EXPECT_NE(copy.bufferId(GLList::V), v);
    EXPECT_EQ(copy.bufferId(GLList::N), n);
    EXPECT_TRUE(isBuffer(v));

    // `list` was the last holder of v, since the copy replaced its own, but n is still shared.
    list.clear();
    EXPECT_TRUE(isBuffer(n)); // still held by the copy
    copy.clear();
    EXPECT_FALSE(gl->glIsBuffer(n));
    EXPECT_FALSE(gl->glIsBuffer(v));
}

TEST_F(GLContextTest, TemporaryObjectCopiesKeepTheOriginalDrawable)
{
    Project p;
    p.objects.append(Obj(&p.cache));
    Obj &o = p.objects.last();
    Faces mesh = cube(box(0, 0, 0, 1, 1, 1));
    o.mesh = p.cache.add(mesh);
    o.meshChanged();
    o.mesh->draw(o.meshList);
    const unsigned v = o.meshList.bufferId(GLList::V);
    ASSERT_TRUE(isBuffer(v));
    {
        QList<Obj> snapshot = p.objects;
        // Both lists share one storage until this forces real copies of the objects. Detaching the
        // snapshot leaves the storage of p.objects in place, so the reference `o` stays valid.
        snapshot.detach();
        snapshot.clear();
    }
    const Obj copy = o;
    Q_UNUSED(copy);
    EXPECT_TRUE(isBuffer(v));
    o.meshChanged();
    EXPECT_EQ(o.meshList.mode, 0);
    EXPECT_TRUE(isBuffer(v)); // `copy` still holds it
}

TEST_F(GLContextTest, SupportMeshesGetJitteredNormals)
{
    // Reading a buffer back needs desktop GL.
    using GetBufferSubData = void (*)(GLenum, GLintptr, GLsizeiptr, void *);
    // QOpenGLFunctions offers only the OpenGL ES 2 subset, which lacks this call, so it is looked
    // up by name.
    const auto read = reinterpret_cast<GetBufferSubData>(context->getProcAddress("glGetBufferSubData"));
    if (context->isOpenGLES() || !read)
        GTEST_SKIP() << "buffers cannot be read back here";

    const SupportBar bar(V3f(0, 10, 0), V3f(0, 0, 0), 2);
    GLList_Phong list;
    bar.mesh.draw(list);
    // Fatal on a mismatch, because the reads below copy exactly 48 x 3 floats.
    ASSERT_EQ(list.vertexCount, 48);
    float normals[48 * 3];
    gl->glBindBuffer(GL_ARRAY_BUFFER, list.bufferId(GLList::N));
    read(GL_ARRAY_BUFFER, 0, sizeof(normals), normals);
    // Triangle 9: pattern 1 (z - d, z - d, z + d) with d = -0.14 because bit 3 is set.
    const V3f n = bar.mesh.faces[9].n;
    // A triangle takes 3 corners x 3 components = 9 floats, so triangle 9 starts at float 81.
    const float *t9 = normals + 9 * 9;
    const V3f expected[3] = {n + V3f(0, 0, 0.14f), n + V3f(0, 0, 0.14f), n + V3f(0, 0, -0.14f)};
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(V3f(t9[3 * k], t9[3 * k + 1], t9[3 * k + 2]), expected[k]) << k;
    // Triangle 4: pattern 4 on x with d = +0.14.
    const V3f n4 = bar.mesh.faces[4].n;
    // Triangle 4 starts at float 4 x 9 = 36; bit 3 of 4 is clear, hence the positive offset. Only
    // its first corner is checked.
    EXPECT_EQ(V3f(normals[36], normals[37], normals[38]), n4 + V3f(0.14f, 0, 0));

    // A plain mesh keeps the face normal at every corner.
    Faces plain = bar.mesh;
    plain.supportStyle = false;
    // A fresh list is needed: one that is already built would not be uploaded again.
    GLList_Phong plainList;
    plain.draw(plainList);
    gl->glBindBuffer(GL_ARRAY_BUFFER, plainList.bufferId(GLList::N));
    read(GL_ARRAY_BUFFER, 0, sizeof(normals), normals);
    // Float 81 is the first corner of triangle 9 again, which carried +0.14 on z in the support
    // style.
    EXPECT_EQ(V3f(normals[81], normals[82], normals[83]), n);
}
