// Textures of the render state's cache, and files beside the program that replace built-in resources.
#include "tests/view_gl/glfixture.h"

#include "slicer/render/shaders.h"
#include "slicer/render/texture.h"

#include <algorithm>

namespace test_textures {

using namespace gltest;

// GL answers for the texture bound on the active unit, so this must follow directly after the bind
// whose state is being checked.
GLint textureParameter(GLenum name)
{
    GLint value = 0;
    gl()->glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
    return value;
}

// GL reports the active unit as an enum counted from GL_TEXTURE0, so GL_TEXTURE7 comes back as 7,
// the slot number given to bindTexture.
GLint activeUnit()
{
    GLint unit = 0;
    gl()->glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    return unit - GL_TEXTURE0;
}

TEST_F(GLTest, TexturesLoadOnceAndTakeTheirFlagsAtEveryBind)
{
    // The cache only grows, so an earlier test of this process may have left the record behind, unloaded.
    auto recordsNamed = [](const QString &name) {
        return std::count_if(glState.textures.begin(), glState.textures.end(),
                             [&](const Texture &t) { return t.name == name; });
    };
    // Counting by name rather than by cache size proves that a record left by an earlier test is
    // reused, whatever other textures are cached.
    glState.bindTexture(0, "mmGrid.png", true, false);
    EXPECT_EQ(recordsNamed("mmGrid.png"), 1);
    const size_t cached = glState.textures.size();
    Texture &grid = glState.findTexture("mmGrid.png");
    const unsigned id = grid.id;
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(grid.mipmapped);
    EXPECT_EQ(textureParameter(GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(textureParameter(GL_TEXTURE_WRAP_S), GL_REPEAT);
    // Anisotropic filtering is an optional extension. Without it both queries would fail and leave
    // the zeros, and the check for more than 1 would break.
    if (renderer->glContext()->hasExtension("GL_EXT_texture_filter_anisotropic")) {
        GLfloat largest = 0, set = 0;
        gl()->glGetFloatv(0x84FF, &largest);
        gl()->glGetTexParameterfv(GL_TEXTURE_2D, 0x84FE, &set);
        EXPECT_EQ(set, largest);
        EXPECT_GT(set, 1);
    }

    // Both flags are swapped for a texture already loaded. The unchanged id and cache size show
    // that filter and wrap mode are set anew on the same GL texture, without a second load.
    glState.bindTexture(0, "mmGrid.png", false, true);
    EXPECT_EQ(grid.id, id);
    EXPECT_EQ(glState.textures.size(), cached);
    EXPECT_EQ(textureParameter(GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(textureParameter(GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
    EXPECT_TRUE(grid.mipmapped); // the mipmaps stay

    glState.bindTexture(7, "mmGrid.png", false, false);
    EXPECT_EQ(activeUnit(), 7);
    // Slots run from 0 to 7, so 8 and -1 are the nearest values outside at either end.
    for (int slot : {8, -1}) {
        EXPECT_EQ(testsupport::thrownText([&] { glState.bindTexture(slot, "mmGrid.png", false, false); }),
                  "Texture::bind() slot out of range");
        EXPECT_EQ(testsupport::thrownText([&] { unBindTex(slot); }), "unBindTex() slot out of range");
    }
    // The last accepted bind chose unit 7, so reading 0 afterwards shows that unBindTex also makes
    // its slot the active unit.
    unBindTex(0);
    EXPECT_EQ(activeUnit(), 0);
}

TEST_F(GLTest, AMissingImageIsTriedAgainAtTheNextBind)
{
    // The second round gets the same error only if the first failure did not leave the record
    // looking loaded; id 0 marks it as still to be loaded.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(testsupport::thrownText([] { glState.bindTexture(0, "nowhere.png", true, false); }),
                  "Texture::bind() file not found nowhere.png");
        EXPECT_EQ(glState.findTexture("nowhere.png").id, 0u);
    }
}

TEST_F(GLTest, TexturesHoldTheImagesTrueColours)
{
    // Row 1, column 32 of the heat palette is 0xE64B13; sampled at the texel's centre it comes back exactly.
    const float u = 32.5f / 64, v = 1.5f / 9;
    const QImage img = render([&] {
        frontView();
        glState.color = 0xFFFFFF;
        glState.blendMode = 1;
        glState.bindTexture(0, "heatPalette.png", false, true);
        const Faces q = quad(V3f(-1, -1, 0), V3f(2, 0, 0), V3f(0, 2, 0));
        // Two triangles of three corners with three floats each make 18; the texture coordinates
        // need 6 * 2 = 12.
        std::vector<float> positions(18), normals(18);
        q.listVertices(0, 2, positions.data(), normals.data());
        // All six corners share one coordinate, so the whole square samples a single texel and
        // interpolation cannot blend in a neighbour.
        const std::vector<float> uv = {u, v, u, v, u, v, u, v, u, v, u, v};
        GLList_ColorUVTex list;
        list.setBuffer('v', GLBufferSpec{6, 3, positions.data()});
        list.setBuffer('t', GLBufferSpec{6, 2, uv.data()});
        list.mode = GL_TRIANGLES;
        glState.drawList(list);
    });
    EXPECT_EQ(img.pixel(32, 32), 0xFFE64B13);
}

TEST_F(GLTest, TexturesAndProgramsGoWithTheirContext)
{
    glState.bindTexture(0, "logo.png", true, true);
    Texture &logo = glState.findTexture("logo.png");
    ASSERT_NE(logo.id, 0u);
    getShaderProgram("Phong");
    // Destroying the renderer ends its GL context, and ids from it mean nothing in the next one.
    // The record itself stays in glState, which is why the logo reference can still be read.
    renderer.reset();
    EXPECT_EQ(logo.id, 0u);
    EXPECT_FALSE(logo.mipmapped);

    // A new renderer loads and compiles them again in its own context.
    renderer = std::make_unique<GLRenderer>();
    const QImage img = render([] {
        frontView();
        glState.blendMode = 1;
        glState.bindTexture(0, "logo.png", true, true);
        glState.light = V3f(0, 0, 5);
        quad(V3f(-1, -1, 0), V3f(2, 0, 0), V3f(0, 2, 0)).drawOnce();
    });
    EXPECT_NE(logo.id, 0u);
    EXPECT_TRUE(colourNear(img.pixel(32, 32), 0xFFFFFF, 0));
}

// Runs only in the child process that ShaderFiles starts with a broken Phong.fsh; in an ordinary
// run it skips itself.
TEST(GLChild, BrokenPhongBesideTheProgram)
{
    if (qgetenv(childSwitch) != "brokenshader")
        GTEST_SKIP() << "run by ShaderFiles.ABrokenSourceBesideTheProgramIsReported";
    GLRenderer r;
    glState.reset();
    int thrown = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const QImage img = r.renderJob(
            40, 30,
            [&] {
                // thrownText catches this first exception, so the job goes on to the draw, whose
                // own exception leaves the lambda and becomes the error picture compared below.
                thrown += testsupport::thrownText([] { getShaderProgram("Phong"); }) ==
                          "getShaderProgram() shader error. Phong";
                getShaderProgram("Color2D"); // the other programs are unaffected
                quad(V3f(-1, -1, 0), V3f(2, 0, 0), V3f(0, 2, 0)).drawOnce();
            },
            0, 0, nullptr);
        EXPECT_EQ(img, errorPicture(QSize(40, 30), "EXCEPTION:\r\ngetShaderProgram() shader error. Phong"));
    }
    EXPECT_EQ(thrown, 2); // nothing cached after the failure
}

TEST(ShaderFiles, ABrokenSourceBesideTheProgramIsReported)
{
    // The broken source is given to a separate process, so the shaders of the other tests here
    // stay intact.
    const ChildResult r = runChild("GLChild.BrokenPhongBesideTheProgram", "brokenshader", {},
                                   {{"Phong.fsh", "void main() { gl_FragColor = undeclared; }\n"}});
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
    // A skipped test also exits with 0, so the exit code alone would not prove that the child test
    // ran.
    EXPECT_TRUE(r.output.contains("[  PASSED  ] 1 test")) << r.output.toStdString();
}

} // namespace test_textures
