// Single scene elements drawn for real: the bed of the depth pass, platform shapes, the sky dome, the print head,
// and the G-code in the machine frame with its winding and line cursor.
#include "tests/view_gl/glfixture.h"

#include "slicer/view/gcodemodel.h"
#include "slicer/view/sceneelements.h"
#include "slicer/view/shapes.h"

#include <climits>

namespace test_sceneelements {

using namespace gltest;

constexpr QRgb background = 0x202020;

// Above the plate looking down at [-110, 110] of x and z: pixel (px, py) of 64 x 64 shows x = 110 pixelX(px)
// and z = -110 pixelY(py).
void plateFromAbove()
{
    glState.v = lookAt(V3f(0, 500, 0), V3f(), V3f(0, 0, -1));
    QMatrix4x4 q;
    q.ortho(-110, 110, -110, 110, 1, 1000);
    glState.p = fromQt(q);
    glState.light = V3f(0, 400, 100);
}

QPoint plateToPixel(float x, float z)
{
    return QPoint(int((x / 110 + 1) * 32), int((1 - (-z) / 110) * 32));
}

// Perimeters around [-0.8, 0.8]^2 on each of `layers` layers and a zig-zag of infill inside.
QByteArray squareProgram(int layers)
{
    QByteArray t = "G90\nG92 E0\n";
    float e = 0;
    const auto move = [&](float x, float y, bool extrude) {
        t += extrude ? "G1" : "G0";
        t += " X" + QByteArray::number(x, 'f', 3) + " Y" + QByteArray::number(y, 'f', 3);
        if (extrude)
            t += " E" + QByteArray::number(e += 0.05f, 'f', 4);
        t += '\n';
    };
    for (int l = 0; l < layers; ++l) {
        t += "G1 Z" + QByteArray::number(0.2 + 0.2 * l, 'f', 3) + " F1200\n";
        move(-0.8f, -0.8f, false);
        t += ";segType:Perimeter\n";
        for (const V2f &p : {V2f(0.8f, -0.8f), V2f(0.8f, 0.8f), V2f(-0.8f, 0.8f), V2f(-0.8f, -0.8f)})
            move(p.x, p.y, true);
        t += ";segType:Infill\n";
        move(-0.6f, -0.6f, false);
        for (int i = 0; i < 5; ++i)
            move(i % 2 ? -0.6f : 0.6f, -0.6f + 0.3f * i, true);
    }
    return t;
}

// A 2 x 2 mm volume with the machine origin at its corner, so that G-code (x, y) lands on scene (x, z) when
// both directions are positive.
WorkArea smallArea(float dirX, float dirZ)
{
    WorkArea w;
    w.width = 2;
    w.depth = 2;
    w.height = 2;
    w.originX = 1;
    w.originZ = 1;
    w.dirX = dirX;
    w.dirZ = dirZ;
    return w;
}

double meanBrightness(const QImage &img)
{
    double sum = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            sum += qGray(img.pixel(x, y));
    return sum / (img.width() * img.height());
}

GLint frontFace()
{
    GLint face = 0;
    gl()->glGetIntegerv(GL_FRONT_FACE, &face);
    return face;
}

class SceneElementsGL : public GLTest
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        model.reset(Box3f());
        model.appendText(squareProgram(3));
        model.setComplete();
        ASSERT_EQ(model.layerCount(), 3);
    }

    QImage drawModel(const WorkArea &area, GLint *faceAfter = nullptr)
    {
        topView();
        glState.light = V3f(0, 3, 0);
        return render(
            [&] {
                drawGCode(model, 0, 2, 0, -1, area, Box3f(), false, true, nullptr);
                if (faceAfter)
                    *faceAfter = frontFace();
            },
            background);
    }

    GCodeModel model;
};

TEST_F(SceneElementsGL, GCodeIsLitFromOutsideWhateverTheMachineDirections)
{
    GLint face = 0;
    const QImage plain = drawModel(smallArea(1, 1), &face);
    EXPECT_EQ(face, GL_CW);
    const double brightness = meanBrightness(plain);
    ASSERT_GT(brightness, qGray(background) + 10) << "the program shows";

    // A direction of 0 mirrors nothing: the very same picture, drawn with the same winding.
    EXPECT_EQ(drawModel(smallArea(1, 0), &face), plain);
    EXPECT_EQ(face, GL_CW);

    // Mirrored frames show the program turned over, lit as brightly, and leave the winding as they found it.
    for (const V2f &dirs : {V2f(-1, 1), V2f(1, -1), V2f(-1, -1), V2f(-1, 0)}) {
        const QImage mirrored = drawModel(smallArea(dirs.x, dirs.y), &face);
        EXPECT_NEAR(meanBrightness(mirrored) / brightness, 1.0, 0.05) << dirs.x << " " << dirs.y;
        EXPECT_EQ(face, GL_CW) << dirs.x << " " << dirs.y;
    }
    EXPECT_EQ(drawModel(smallArea(-1, 1)), plain.mirrored(true, false));
}

TEST_F(SceneElementsGL, LineCursorDrawsTheLowerLayersGreyAndTheCurrentOneUpToTheLine)
{
    topView();
    glState.light = V3f(0, 3, 0);
    const auto vertices = [&](const std::function<void(int *)> &draw) {
        int n = 0;
        render([&] { draw(&n); }, background);
        return n;
    };
    const int lowerTwo = vertices([&](int *n) { model.drawLayers(0, 1, true, 0x505050, false, n); });
    const GCodeLayer &top = model.layer(2);
    const int wholeTop = vertices([&](int *n) { model.layer(2).drawLineRange(0, INT_MAX, false, Box3f(), n); });
    ASSERT_GT(lowerTwo, 0);
    ASSERT_GT(wholeTop, 0);

    // Past the layers every layer counts as a lower one, drawn grey in full, and no range is drawn.
    const int allGrey = vertices([&](int *n) { model.drawLayers(0, 2, true, 0x505050, false, n); });
    const struct
    {
        const char *name;
        int lastLayer, line;
        int want;
    } cases[] = {
        {"at the end of the top layer", 2, top.lastLine, lowerTwo + wholeTop},
        {"before the top layer's first move", 2, top.firstLine - 1, lowerTwo},
        {"past the layers", 3, top.lastLine, allGrey},
        {"far past the layers", 40, top.lastLine, allGrey},
        {"below the first layer", -1, 5, 0},
    };
    for (const auto &c : cases) {
        int count = -1;
        bool more = true;
        render(
            [&] { more = drawGCode(model, 0, c.lastLayer, 0, c.line, smallArea(1, 1), Box3f(), false, true, &count); },
            background);
        EXPECT_FALSE(more) << c.name;
        EXPECT_EQ(count, c.want) << c.name;
    }

    // A model cleared while the cursor stays where it was draws nothing at all.
    model.reset(Box3f());
    int count = -1;
    const QImage img = render(
        [&] { EXPECT_FALSE(drawGCode(model, 0, 2, 0, top.lastLine, smallArea(1, 1), Box3f(), false, false, &count)); },
        background);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(img.pixel(32, 32) & 0xFFFFFF, background);
}

TEST_F(GLTest, CircularPlatformLeavesTheCornersOfItsBoxEmpty)
{
    const Box3f box(V3f(-100, 0, -50), V3f(100, 150, 50));
    const QPoint centre = plateToPixel(20, 20), corner = plateToPixel(90, 40), outside = plateToPixel(0, 80);
    for (bool circular : {false, true}) {
        plateFromAbove();
        const QImage img = render([&] { drawPlatform(box, 0x3060C0, circular); }, 0);
        SCOPED_TRACE(circular ? "circular" : "rectangular");
        const auto groundHue = [](QRgb c) { return qBlue(c) > qRed(c) + 40; };
        EXPECT_TRUE(groundHue(img.pixel(centre)));
        EXPECT_EQ(img.pixel(outside) & 0xFFFFFF, 0u);
        if (circular)
            EXPECT_LT(qGray(img.pixel(corner)), 8);
        else
            EXPECT_TRUE(groundHue(img.pixel(corner)));

        // The bed of the depth pass has the same shape; that pass draws it opaque white.
        glState.depthPass = true;
        glState.color = 0xFFFFFF;
        glState.alpha = 1;
        glState.blendMode = 1;
        const auto bedDepth = [&](QPoint at) { return depthAt([&] { drawBedForDepth(box, circular); }, at); };
        const float atCentre = bedDepth(centre);
        EXPECT_LT(atCentre, 1.0f);
        EXPECT_EQ(bedDepth(corner), circular ? 1.0f : atCentre);
        glState.depthPass = false;
    }
}

TEST_F(GLTest, SkyDomeFillsTheViewSkyAboveGroundBelow)
{
    glState.v = lookAt(V3f(0, 0, 0), V3f(0, 0, -1), V3f(0, 1, 0));
    glState.p = M44f::identity();
    glState.p.frustum(-0.1f, 0.1f, -0.1f, 0.1f, 0.1f, 10000);
    glState.envTexture = "skydome.png";
    GLboolean depthWrites = GL_FALSE;
    const QImage img = render(
        [&] {
            drawSkyDome(6000);
            gl()->glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
        },
        0xFF00FF);
    EXPECT_EQ(depthWrites, GL_TRUE);
    // 37 degrees up the sky is blue; below the horizon the panorama's bottom row shows everywhere alike.
    const QRgb sky = img.pixel(32, 8), ground = img.pixel(32, 56);
    EXPECT_GT(qBlue(sky), qRed(sky) + 40);
    EXPECT_LT(qBlue(ground) - qRed(ground), qBlue(sky) - qRed(sky));
    EXPECT_TRUE(colourNear(img.pixel(2, 60), ground, 3));
    EXPECT_TRUE(colourNear(img.pixel(62, 40), ground, 3));
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            ASSERT_FALSE(colourNear(img.pixel(x, y), 0xFF00FF, 40)) << x << " " << y;
}

// A vertical mirror keeps the height of what it reflects, so wherever it stands in front of the camera each of
// its pixels must show the sky the dome shows at that pixel. The map is a ramp over the rows, the same at every
// azimuth; the mirrors are black and unlit, so only the map's share remains.
TEST_F(GLTest, MirrorsShowTheSkyAtTheHeightTheDomeShowsIt)
{
    const QString ramp = "row-ramp";
    Texture &map = glState.findTexture(ramp);
    map.release();
    QImage img(4, 256, QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, qRgb(y, y, y));
    gl()->glGenTextures(1, &map.id);
    gl()->glBindTexture(GL_TEXTURE_2D, map.id);
    gl()->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, img.width(), img.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                       img.constBits());

    // Looking level along -z, 45 degrees up and down: the horizon runs through the middle of the picture.
    glState.v = lookAt(V3f(0, 0, 0), V3f(0, 0, -1), V3f(0, 1, 0));
    glState.p = M44f::identity();
    glState.p.frustum(-0.1f, 0.1f, -0.1f, 0.1f, 0.1f, 10000);
    glState.envTexture = ramp;
    const QImage sky = render([] { drawSkyDome(6000); });

    // The G-code mirror is the top face of a track square, stood up by the machine's axis order (x, z, y).
    M44f standUp = M44f::identity();
    standUp.e[5] = standUp.e[10] = 0;
    standUp.e[6] = standUp.e[9] = 1;
    const float top = 5; // the code of a vertex on a track's top face
    const float track[18] = {-2, -2, top, 2, -2, top, 2, 2, top, -2, -2, top, 2, 2, top, -2, 2, top};
    const struct
    {
        const char *program;
        double weight;
        std::function<void()> draw;
    } mirrors[] = {
        {"PhongEnv", 0.25, [] { quad(V3f(-2, -2, -1), V3f(4, 0, 0), V3f(0, 4, 0)).drawOnce(); }},
        {"GCodeEnv", 0.5,
         [&] {
             glState.m = standUp;
             glState.layerZ = -1;
             GLList_GCode list;
             list.setBuffer('v', GLBufferSpec{6, 3, track});
             list.mode = GL_TRIANGLES;
             glState.drawList(list);
         }},
    };
    glState.envMap = true;
    glState.light = V3f(0, 0, -100); // behind the mirrors: no diffuse light and no highlight
    glState.color = 0x000000;
    glState.alpha = 1;
    glState.blendMode = 0;
    for (const auto &m : mirrors) {
        const QImage mirror = render([&] {
            gl()->glDisable(GL_CULL_FACE);
            m.draw();
        });
        for (int y = 2; y < 64; y += 4)
            for (int x : {4, 32, 60}) {
                const int want = qGreen(sky.pixel(x, y));
                EXPECT_NEAR(qGreen(mirror.pixel(x, y)), want * m.weight, 3)
                    << m.program << " at " << x << " " << y << ", sky " << want;
            }
    }
    map.release();
}

TEST_F(GLTest, PrintHeadIsOpaqueInPreviewsAndTranslucentInTheView)
{
    glState.v = lookAt(V3f(0, 20, 100), V3f(0, 20, 0), V3f(0, 1, 0));
    QMatrix4x4 q;
    q.ortho(-30, 30, -30, 30, 1, 1000);
    glState.p = fromQt(q);
    glState.light = V3f(0, 50, 200);
    const auto head = [&](float alpha) {
        return render(
            [&] {
                drawPrintHead(V3f(0, 0, 0), alpha);
                resetSceneState();
            },
            0);
    };
    const QImage opaque = head(1.0f), translucent = head(0.5f);
    ASSERT_FALSE(headMesh.faces.isEmpty());
    const Box3f bounds = headMesh.boundingBox();
    EXPECT_NEAR(bounds.min.y, 0, 1e-4f); // the nozzle tip at the bottom centre
    EXPECT_NEAR(bounds.min.x + bounds.max.x, 0, 1e-3f);

    // The body, about 30 mm above the tip: copper or gold, dimmer when translucent.
    const QPoint body(32, 32 - int(10 / 30.0 * 32));
    const QRgb c = opaque.pixel(body), t = translucent.pixel(body);
    EXPECT_GT(qRed(c), qBlue(c) + 40);
    EXPECT_GT(qGray(c), qGray(t) + 20);
    // Below the tip nothing is drawn.
    EXPECT_EQ(opaque.pixel(32, 58) & 0xFFFFFF, 0u);
}

TEST_F(GLTest, SceneStateResetLeavesTestsAndBlendingOff)
{
    render([&] {
        gl()->glEnable(GL_BLEND);
        resetSceneState();
        GLboolean writes = GL_FALSE;
        gl()->glGetBooleanv(GL_DEPTH_WRITEMASK, &writes);
        EXPECT_FALSE(gl()->glIsEnabled(GL_CULL_FACE));
        EXPECT_FALSE(gl()->glIsEnabled(GL_BLEND));
        EXPECT_FALSE(gl()->glIsEnabled(GL_DEPTH_TEST));
        EXPECT_EQ(writes, GL_TRUE);
    });
}

// ---- The sky, grid, platform and shade lists, kept across frames

struct StaticScene
{
    const char *name;
    Box3f box;
    bool circular;
    float gridSize;
    int skyRadius;
};

// From in front of the volume and above it: the sky, the grid to its edge, the outline, the bed with its logo,
// the walls from inside and the shade, in the colour pass's order.
void drawStaticScene(const StaticScene &s)
{
    const auto camera = [](float farPlane) {
        glState.v = lookAt(V3f(0, 250, 400), V3f(0, 40, 0), V3f(0, 1, 0));
        glState.p = M44f::identity();
        glState.p.frustum(-0.058f, 0.058f, -0.036f, 0.036f, 0.1f, farPlane);
        glState.light = V3f(0, 400, 300);
    };
    glState.envTexture = "skydome.png";
    camera(10000);
    drawSkyDome(s.skyRadius);
    gl()->glClear(GL_DEPTH_BUFFER_BIT);
    drawGrid(s.gridSize, 0xFFFFFF);
    camera(3000);
    drawPlatform(s.box, 0x505050, s.circular);
    drawPlatformShade(s.box, 0x505050, s.circular);
    resetSceneState();
}

TEST_F(GLTest, KeptSceneListsFollowTheBoxShapeAndSizes)
{
    const Box3f wide(V3f(-100, 0, -100), V3f(100, 150, 100)), narrow(V3f(-60, 0, -30), V3f(60, 80, 30));
    // Each case changes one thing against the one before; a sky beyond the far plane leaves the corners unpainted.
    const StaticScene cases[] = {
        {"wide rectangular", wide, false, 6000, 6000},
        {"wide circular", wide, true, 6000, 6000},
        {"narrow circular", narrow, true, 6000, 6000},
        {"narrow rectangular", narrow, false, 6000, 6000},
        {"small grid", narrow, false, 150, 6000},
        {"far sky", narrow, false, 150, 20000},
        {"wide rectangular again", wide, false, 6000, 6000},
    };
    const QSize size(128, 80);
    QImage previous;
    for (const StaticScene &s : cases) {
        SCOPED_TRACE(s.name);
        // Drawn over the lists of the case before, then again over its own, then from nothing.
        const QImage changed = render([&] { drawStaticScene(s); }, 0, size);
        const QImage kept = render([&] { drawStaticScene(s); }, 0, size);
        const QImage fresh = render(
            [&] {
                releaseSceneLists();
                drawStaticScene(s);
            },
            0, size);
        EXPECT_NE(fresh, previous); // the change shows
        EXPECT_EQ(changed, fresh);
        EXPECT_EQ(kept, fresh);
        previous = fresh;
    }
}

TEST_F(GLTest, KeptSceneListsGoWithTheirRenderer)
{
    const StaticScene scene{"circular", Box3f(V3f(-100, 0, -50), V3f(100, 150, 50)), true, 6000, 6000};
    const QSize size(128, 80);
    const QImage first = render([&] { drawStaticScene(scene); }, 0, size);
    // The next renderer's context may even come at the same address; its frame must upload the lists anew.
    renderer = std::make_unique<GLRenderer>();
    renderer->makeCurrent();
    EXPECT_EQ(render([&] { drawStaticScene(scene); }, 0, size), first);
}

} // namespace test_sceneelements
