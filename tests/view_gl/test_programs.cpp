// The shader programs through their render list kinds: pixels probed against the programs' formulas.
#include "tests/view_gl/glfixture.h"

#include "slicer/render/shaders.h"
#include "slicer/view/gcodegeometry.h"

#include <QOpenGLShaderProgram>

#include <vector>

namespace test_programs {

using namespace gltest;

// Draws small scenes through each kind of render list and compares single pixels with the shader
// formulas worked out again in C++. The helpers at the top are those formulas; programCases()
// pairs a draw function with the pixels expected from it, and ProgramsDrawTheirFormulas resets the
// shared glState before each pair, so a draw function must set all the state it needs. The other
// tests cover the G-code vertex codes, the blend modes, the choice of program from the state,
// indexed strips and the reuse of compiled programs.
constexpr QRgb lightBlue = 0x3FBEF2;
// One colour all over makes the result independent of where the map is sampled, and three
// different channels expose a swap of red and blue.
constexpr QRgb mapColour = 0x204060; // the uniform reflection and texture map
// The Ground case fills this same name with white, so each case that uses the map sets its colour
// first.
const QString uniformMap = "uniform-map";

double channel(QRgb c, int k)
{
    return (k == 0 ? qRed(c) : k == 1 ? qGreen(c) : qBlue(c)) / 255.0;
}

// max(I . N, 0) for a surface point p with unit normal n and a light at l (world space: the view is rigid).
double diffuse(const V3f &p, const V3f &n, const V3f &l)
{
    // Points from the surface to the light and is not normalized, hence the division by its
    // length; n must already have length 1. For p at the origin, n = (0, 0, 1) and l = (3, 0, 4)
    // this gives 4 / 5 = 0.8.
    const V3f i = l - p;
    return std::max(0.0, double(dot(i, n)) / i.length());
}

// Phong: colour * d + white * d^20 / 2.
QRgb phong(QRgb c, double d)
{
    // The high power keeps the highlight narrow: 0.5 at d = 1, but only about 0.006 at d = 0.8.
    const double s = std::pow(d, 20) * 0.5;
    return rgbOf(channel(c, 0) * d + s, channel(c, 1) * d + s, channel(c, 2) * d + s);
}

// The reflection programs: the lit colour per channel, unclamped, then lit * w1 + map * w2.
QRgb reflected(const double lit[3], double w1, double w2)
{
    // The weights need not add up to 1: the callers pass 0.8 with 0.25 and 0.7 with 0.5.
    double out[3];
    for (int k = 0; k < 3; ++k)
        out[k] = lit[k] * w1 + channel(mapColour, k) * w2;
    return rgbOf(out[0], out[1], out[2]);
}

// PhongEnv: the overhang tint mixes the colour toward (2, 1, 0) as the picture shows it, by k.
QRgb phongEnv(QRgb c, double d, double k)
{
    // Red above 1 is intended and must not be cut before the weighting. For light blue at d = 0.6
    // and k = 0.85, red is (0.247 * 0.15 + 1.7) * 0.6 = 1.04, and 1.04 * 0.8 + 0.125 * 0.25 gives
    // about 0.87.
    const double tint[3] = {2, 1, 0};
    double lit[3];
    for (int i = 0; i < 3; ++i)
        lit[i] = (channel(c, i) * (1 - k) + tint[i] * k) * d + std::pow(d, 20) * 0.5;
    return reflected(lit, 0.8, 0.25);
}

// GCode: colour * (d / 2 + 0.2) + white * d^3 / 2.
double gcodeChannel(QRgb c, int k, double d)
{
    // A face turned away from the light keeps a fifth of its colour. At d = 1 the value is 0.7 of
    // the colour plus 0.5 and can pass 1, which is why the GCodeEnv case takes it per channel,
    // before any rounding to a QRgb.
    return channel(c, k) * (d * 0.5 + 0.2) + d * d * d * 0.5;
}

QRgb gcode(QRgb c, double d)
{
    return rgbOf(gcodeChannel(c, 0, d), gcodeChannel(c, 1, d), gcodeChannel(c, 2, d));
}

// Light, layer height, view and textures are left to the caller.
void setState(QRgb colour, float alpha, int blendMode)
{
    glState.color = colour;
    glState.alpha = alpha;
    glState.blendMode = blendMode;
}

// A clip-space rectangle of one colour as the picture shows it, at clip depth z, wound clockwise on screen.
void drawColor2D(float x0, float y0, float x1, float y1, float z, QRgb colour, float alpha = 1)
{
    // The frame buffer stores red and blue exchanged, and Color2D writes its colours unchanged.
    const float r = qBlue(colour) / 255.0f, g = qGreen(colour) / 255.0f, b = qRed(colour) / 255.0f;
    // Strip order: the two triangles share the edge from (x0, y1) to (x1, y0).
    const float positions[12] = {x0, y0, z, x0, y1, z, x1, y0, z, x1, y1, z};
    const float colours[16] = {r, g, b, alpha, r, g, b, alpha, r, g, b, alpha, r, g, b, alpha};
    GLList_Color2D list;
    list.setBuffer('v', GLBufferSpec{4, 3, positions});
    list.setBuffer('c', GLBufferSpec{4, 4, colours});
    // setBuffer() leaves the mode at 0, and a list in mode 0 draws nothing.
    list.mode = GL_TRIANGLE_STRIP;
    glState.drawList(list);
}

// G-code vertices (x, depth in the layer, code) of a rectangle in the layer plane, facing up.
void drawGCode(float x0, float x1, float code)
{
    // Two triangles sharing a diagonal. No vertex holds the layer's height; that comes from
    // glState.layerZ, which the caller sets first.
    const float v[18] = {x0, 1, code, x1, 1, code, x1, -1, code, x0, 1, code, x1, -1, code, x0, -1, code};
    GLList_GCode list;
    list.setBuffer('v', GLBufferSpec{6, 3, v});
    list.mode = GL_TRIANGLES;
    glState.drawList(list);
}

// The square [-1, 1]^2 at z = 0 facing the front view, with texture coordinates 0..1.
void drawTexturedQuad(GLList &list)
{
    // The edges x then y have a cross product along +z, so the normal looks at the front view.
    const Faces q = quad(V3f(-1, -1, 0), V3f(2, 0, 0), V3f(0, 2, 0));
    std::vector<float> positions(18), normals(18), uv;
    // Two faces of three corners with three floats each fill the 18 places of both arrays.
    q.listVertices(0, 2, positions.data(), normals.data());
    for (const Face &f : q.faces)
        for (const V3f &p : {f.a, f.b, f.c})
            uv.insert(uv.end(), {(p.x + 1) / 2, (p.y + 1) / 2});
    // The coordinates above were appended face by face in the order a, b, c, and must keep the
    // order of these positions, as the three buffers are matched by index.
    list.setBuffer('v', GLBufferSpec{6, 3, positions.data()});
    list.setBuffer('n', GLBufferSpec{6, 3, normals.data()});
    list.setBuffer('t', GLBufferSpec{6, 2, uv.data()});
    list.mode = GL_TRIANGLES;
    glState.drawList(list);
}

// A pixel counted from the top left and the colour wanted there. The tolerance is 0 where a
// program passes a colour through and 2 where lighting is computed.
struct Probe
{
    int x, y;
    QRgb want;
    int tolerance;
};

// The probes are worked out when the table is built; draw runs later, inside render().
struct ProgramCase
{
    const char *name;
    std::function<void()> draw;
    std::vector<Probe> probes;
};

// Equal channels let the Ground case mix with channel 0 alone.
const QRgb grey = 0x202020;

std::vector<ProgramCase> programCases()
{
    // Front view: the square at z = 0 lit from (3, 0, 4).
    const V3f frontLight(3, 0, 4);
    // Captures by reference, which is fine only because it is called while the table is being
    // built and not from a draw function.
    auto frontPhong = [&](int px, int py, QRgb c) {
        return phong(c, diffuse(V3f(pixelX(px), pixelY(py), 0), V3f(0, 0, 1), frontLight));
    };
    // Seen from below: the square at y = -0.5 faces down, lit from (0, -3.5, 4) (d = 0.6 at its centre).
    const V3f belowLight(0, -3.5f, 4);
    // The camera looks up along +y with z as its up direction, so picture columns are world x and
    // rows are world z.
    auto below = [] {
        glState.v = lookAt(V3f(0, -5, 0), V3f(), V3f(0, 0, 1));
        glState.p = orthographic(0.1f, 10);
    };
    auto belowD = [&](int px, int py) {
        return diffuse(V3f(pixelX(px), -0.5f, pixelY(py)), V3f(0, -1, 0), belowLight);
    };
    // The edges x then z have the cross product (0, -4, 0), so the face looks down at the camera.
    auto drawDownFace = [] { quad(V3f(-1, -0.5f, -1), V3f(2, 0, 0), V3f(0, 0, 2)).drawOnce(); };
    // The G-code top face at layer 0.2 lit from (0, 3, 0).
    const V3f topLight(0, 3, 0);
    // 0.2005 is the layer at 0.2 raised by the code 5. Seen from above, the top of the picture is
    // negative z, hence the minus sign. The light stands over the centre, so d is about 1 there.
    auto topD = [&](int px, int py) { return diffuse(V3f(pixelX(px), 0.2005f, -pixelY(py)), V3f(0, 1, 0), topLight); };
    // 0.707 * 15 is about 10.6, far above the limit, so the face has the full tint.
    const double tintK = 0.85; // clamp((cos 45 - 1 + 1) * 15, 0, 0.85)

    // The draw functions run after this function has returned, so they copy the lights and helpers
    // they use; a capture by reference there would dangle.
    return {
        {"Color2D: clip space as the picture counts, colours exact",
         [] { drawColor2D(-1, -1, 0, 0, 0, 0x123456); },
         {{8, 8, 0x123456, 0}, {8, 56, grey, 0}, {56, 8, grey, 0}}},
        {"Outside: the colour exactly, nothing inside the box",
         [] {
             topView();
             setState(lightBlue, 1, 1);
             // The box's edge must fall between pixel 46, about 0.45 from the centre along both
             // axes, and pixel 58, about 0.83 from it.
             glState.outsideMode = 1;
             glState.invWorkAreaSize = V3f(1, 1, 1);
             quad(V3f(-1, 0.5f, 1), V3f(2, 0, 0), V3f(0, 0, -2)).drawOnce();
         },
         {{32, 32, grey, 0}, {46, 46, grey, 0}, {58, 32, lightBlue, 0}, {32, 5, lightBlue, 0}}},
        {"OutsideCircular: nothing inside the disc",
         [] {
             topView();
             setState(lightBlue, 1, 1);
             // Pixel (46, 46) tells the disc from the box: it is inside the box above, but about
             // 0.64 from the centre on the diagonal and so outside the disc.
             glState.outsideMode = 2;
             glState.invWorkAreaSize = V3f(1, 1, 1);
             quad(V3f(-1, 0.5f, 1), V3f(2, 0, 0), V3f(0, 0, -2)).drawOnce();
         },
         {{32, 32, grey, 0}, {40, 32, grey, 0}, {46, 46, lightBlue, 0}, {58, 32, lightBlue, 0}}},
        {"Phong: diffuse and highlight at a known light",
         [=] {
             frontView();
             setState(lightBlue, 1, 1);
             glState.light = frontLight;
             quad(V3f(-1, -1, 0), V3f(2, 0, 0), V3f(0, 2, 0)).drawOnce();
         },
         {{32, 32, frontPhong(32, 32, lightBlue), 2}, {5, 50, frontPhong(5, 50, lightBlue), 2}}},
        {"PhongEnv: a face hanging down beyond 45 degrees is tinted, the map weighs a quarter",
         [=] {
             below();
             setState(lightBlue, 1, 1);
             glState.light = belowLight;
             glState.overhangAngle = 45;
             glState.envMap = true;
             glState.envTexture = uniformMap;
             uniformTexture(uniformMap, mapColour);
             drawDownFace();
         },
         {{32, 32, phongEnv(lightBlue, belowD(32, 32), tintK), 2},
          {10, 20, phongEnv(lightBlue, belowD(10, 20), tintK), 2}}},
        {"PhongEnv: no tint at angle 0",
         [=] {
             below();
             setState(lightBlue, 1, 1);
             glState.light = belowLight;
             // Angle 0 switches the tint off rather than tinting every face, so the expected k is
             // 0.
             glState.overhangAngle = 0;
             glState.envMap = true;
             glState.envTexture = uniformMap;
             uniformTexture(uniformMap, mapColour);
             drawDownFace();
         },
         {{32, 32, phongEnv(lightBlue, belowD(32, 32), 0), 2}}},
        {"GCodeEnv: the lit colour weighs 0.7, the map 0.5",
         [=] {
             topView();
             setState(lightBlue, 1, 1);
             glState.light = topLight;
             // Must agree with the height assumed in topD.
             glState.layerZ = 0.2f;
             glState.envMap = true;
             glState.envTexture = uniformMap;
             uniformTexture(uniformMap, mapColour);
             drawGCode(-1, 1, 5);
         },
         {{32, 32,
           [&] {
               // At d near 1 green comes to about 1.02 before the weighting; cutting it to 1 first
               // would shift the result beyond the tolerance.
               const double d = topD(32, 32);
               const double lit[3] = {gcodeChannel(lightBlue, 0, d), gcodeChannel(lightBlue, 1, d),
                                      gcodeChannel(lightBlue, 2, d)};
               return reflected(lit, 0.7, 0.5);
           }(),
           2}}},
        {"ColorUVTex: the texel's true colour",
         [] {
             frontView();
             setState(0xFFFFFF, 1, 1);
             uniformTexture(uniformMap, mapColour);
             glState.bindTexture(0, uniformMap, false, true);
             GLList_ColorUVTex list;
             drawTexturedQuad(list);
         },
         {{32, 32, mapColour, 0}, {3, 60, mapColour, 0}}},
        {"PhongTex: the lit colour times the texel",
         [=] {
             frontView();
             setState(0xFFFFFF, 1, 1);
             glState.light = frontLight;
             uniformTexture(uniformMap, mapColour);
             glState.bindTexture(0, uniformMap, false, false);
             GLList_PhongTex list;
             drawTexturedQuad(list);
         },
         {{32, 32,
           [&] {
               // The white surface is about 0.81 bright at the centre, so the texel's red of 32
               // becomes about 26.
               const QRgb lit = frontPhong(32, 32, 0xFFFFFF);
               return rgbOf(channel(lit, 0) * channel(mapColour, 0), channel(lit, 1) * channel(mapColour, 1),
                            channel(lit, 2) * channel(mapColour, 2));
           }(),
           2}}},
        {"Ground: fades out with the texture coordinate's distance",
         [=] {
             frontView();
             // Mode 2 lets the background through by alpha, which is why grey enters the expected
             // colour.
             setState(0xFFFFFF, 1, 2);
             glState.light = frontLight;
             // Without this scaling the fade over the small square would be slight; with it alpha
             // falls by 0.6 for each unit from the centre and is still about 0.15 in the corners.
             glState.t = M44f::scaling(10);
             uniformTexture(uniformMap, 0xFFFFFF);
             glState.bindTexture(0, uniformMap, false, false);
             GLList_Ground list;
             drawTexturedQuad(list);
         },
         {{5, 50,
           [&] {
               const V3f p(pixelX(5), pixelY(50), 0);
               const double d = diffuse(p, V3f(0, 0, 1), frontLight);
               // Pixel (5, 50) is about 1.01 from the centre, so alpha is 1 - 0.606 = 0.394.
               const double a = 1 - 10 * std::hypot(p.x, p.y) * 0.06;
               const double c = std::min(1.0, d * 0.5 + 0.4 + d * d * 0.1) * a + channel(grey, 0) * (1 - a);
               return rgbOf(c, c, c);
           }(),
           2}}},
    };
}

TEST_F(GLTest, ProgramsDrawTheirFormulas)
{
    for (const ProgramCase &c : programCases()) {
        // Modes, textures and matrices of the case before must not reach this one.
        glState.reset();
        const QImage img = render(c.draw, grey);
        for (const Probe &p : c.probes)
            EXPECT_TRUE(colourNear(img.pixel(p.x, p.y), p.want, p.tolerance)) << c.name << " at " << p.x << ", " << p.y;
    }
}

TEST_F(GLTest, GCodeCodesPlaceAndTurnTheNormal)
{
    // Three strips at layer 0.2: top faces (+5) on the left, sides (0) in the middle, bottoms (-5) on the right.
    auto draw = [] {
        setState(lightBlue, 1, 1);
        glState.light = V3f(0, 3, 0);
        glState.layerZ = 0.2f;
        // The strips leave gaps of 0.05 between them, so no probe can touch a neighbour.
        drawGCode(-1, -0.35f, 5);
        drawGCode(-0.3f, 0.3f, 0);
        drawGCode(0.35f, 1, -5);
    };
    topView();
    const QImage img = render(draw, grey);
    const V3f light(0, 3, 0);
    // Turns a pixel of the top view back into the world point at height y.
    auto point = [](int px, int py, float y) { return V3f(pixelX(px), y, -pixelY(py)); };
    EXPECT_TRUE(
        colourNear(img.pixel(10, 20), gcode(lightBlue, diffuse(point(10, 20, 0.2005f), V3f(0, 1, 0), light)), 2));
    // The side normal (sin 0, 0, cos 0) faces +z, toward the light for points at negative z.
    EXPECT_TRUE(colourNear(img.pixel(32, 16), gcode(lightBlue, diffuse(point(32, 16, 0.2f), V3f(0, 0, 1), light)), 2));
    // A bottom face looks away from the light above it, so d is 0 and a fifth of the colour is
    // left.
    EXPECT_TRUE(colourNear(img.pixel(54, 20), gcode(lightBlue, 0), 2));

    // Heights by depth: the camera 5 above the plate, depth 0 at distance 4.79 and 1 at 4.81.
    glState.p = orthographic(4.79f, 4.81f);
    // Both ways of reading the depth back must agree on the heights.
    for (bool singlePixel : {false, true}) {
        renderer->singlePixelDepth = singlePixel;
        const struct
        {
            int x;
            float height;
        } strips[] = {{10, 0.2005f}, {32, 0.2f}, {54, 0.1995f}};
        // The depth range is only 0.02 deep, so that the tiny offsets can be measured: the strips
        // should read 0.475, 0.5 and 0.525, steps of 0.025 against a tolerance of 0.002.
        for (const auto &s : strips)
            EXPECT_NEAR(depthAt(draw, QPoint(s.x, 32)), (5 - s.height - 4.79f) / 0.02f, 2e-3)
                << s.x << (singlePixel ? " single pixel" : " depth texture");
    }
}

TEST_F(GLTest, BlendModes)
{
    const QRgb background = 0x204060, colour = 0x408020;
    // a weighs the drawn colour and b what was there before.
    auto blended = [&](double a, double b) {
        return rgbOf(channel(colour, 0) * a + channel(background, 0) * b,
                     channel(colour, 1) * a + channel(background, 1) * b,
                     channel(colour, 2) * a + channel(background, 2) * b);
    };
    // 3: the colour added at alpha; 4: mixed at alpha; both with culling and depth test left off.
    for (int mode : {3, 4}) {
        bool cullOff = false, depthOff = false;
        const QImage img = render(
            [&] {
                // An opaque quad in front does not hide what these modes draw.
                glState.blendMode = 1;
                // Painted in the background colour, so the expected mix is the same over it as
                // over the cleared picture.
                drawColor2D(-1, -1, 1, 1, -0.9f, background);
                glState.alpha = 0.25f;
                glState.blendMode = mode;
                drawColor2D(-1, -1, 1, 1, 0, colour);
                // Read straight after the draw, while the state that the mode set is still in
                // place.
                cullOff = !gl()->glIsEnabled(GL_CULL_FACE);
                depthOff = !gl()->glIsEnabled(GL_DEPTH_TEST);
            },
            background);
        // For red, mode 3 gives 64 / 4 + 32 = 48 and mode 4 gives 64 / 4 + 32 * 0.75 = 40.
        EXPECT_TRUE(colourNear(img.pixel(32, 32), blended(0.25, mode == 3 ? 1 : 0.75), 1)) << mode;
        EXPECT_TRUE(cullOff && depthOff) << mode;
    }

    // 5: behind a nearer quad the list shows dimmed, elsewhere solid.
    const QRgb front = 0x800000;
    const QImage img = render(
        [&] {
            glState.blendMode = 1;
            drawColor2D(-1, -1, 0, 1, -0.5f, front); // left half, nearer
            // Applies to the covered half only: red there is (128 + 64) / 2 = 96, while the free
            // half must show the exact colour in spite of alpha 0.5.
            glState.alpha = 0.5f;
            glState.blendMode = 5;
            drawColor2D(-1, -1, 1, 1, 0, colour);
        },
        background);
    EXPECT_TRUE(
        colourNear(img.pixel(16, 32),
                   rgbOf((channel(front, 0) + channel(colour, 0)) / 2, (channel(front, 1) + channel(colour, 1)) / 2,
                         (channel(front, 2) + channel(colour, 2)) / 2),
                   1));
    EXPECT_TRUE(colourNear(img.pixel(48, 32), colour, 0));
}

// Counts its passes instead of drawing.
class CountingList : public GLList
{
public:
    // drawList() reaches a list through this virtual call, once for each pass.
    void drawPass() override { ++passes; }
    int passes = 0;
};

TEST_F(GLTest, BlendModesDrawOnceOrThriceOrNotAtAll)
{
    // Runs one past either end of the modes 0 to 5; those outside must draw nothing.
    for (int mode = -1; mode <= 6; ++mode) {
        // A new list for each mode starts the count at 0.
        CountingList list;
        glState.blendMode = mode;
        glState.drawList(list);
        EXPECT_EQ(list.passes, mode == 5 ? 3 : (mode < 0 || mode > 5) ? 0 : 1) << mode;
    }
}

TEST_F(GLTest, KindsDrawWithTheProgramTheStateChooses)
{
    // The rows fix the precedence: an outside mode wins over the depth pass and the map, and the
    // depth pass wins over the map.
    const struct
    {
        qint32 outsideMode;
        bool depthPass, envMap;
        const char *program;
    } cases[] = {{0, false, false, "Phong"},
                 {0, false, true, "PhongEnv"},
                 {0, true, true, "Phong_depth"},
                 {1, true, true, "Outside"},
                 {2, false, false, "OutsideCircular"}};
    const Faces q = quad(V3f(-1, -1, 0), V3f(2, 0, 0), V3f(0, 2, 0));
    frontView();
    glState.envTexture = "skydome.png";
    for (const auto &c : cases) {
        GLList_Phong list;
        glState.outsideMode = c.outsideMode;
        glState.depthPass = c.depthPass;
        glState.envMap = c.envMap;
        q.draw(list);
        // Comparing addresses works because getShaderProgram() returns the same object for the
        // same name.
        EXPECT_EQ(list.program, &getShaderProgram(c.program)) << c.program;
        // Only the reflection program binds the map.
        GLint bound = 0;
        gl()->glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(bound != 0, QString(c.program) == "PhongEnv") << c.program;
        // Unbinds the map, or the next row would find it still bound.
        gl()->glBindTexture(GL_TEXTURE_2D, 0);
    }
    glState.depthPass = false;
    GLList_GCode gcodeList;
    const float v[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    gcodeList.setBuffer('v', GLBufferSpec{3, 3, v});
    gcodeList.mode = GL_TRIANGLES;
    // outsideMode is still 2 from the last row of the table; a G-code list takes no notice of it.
    glState.envMap = true;
    glState.drawList(gcodeList);
    EXPECT_EQ(gcodeList.program, &getShaderProgram("GCodeEnv"));
    glState.depthPass = true;
    // The same list is drawn again: the program is chosen at each draw, not kept from the first.
    glState.drawList(gcodeList);
    EXPECT_EQ(gcodeList.program, &getShaderProgram("GCode_depth"));
}

TEST_F(GLTest, AnIndexedGCodeStripInPiecesDrawsThePictureOfItsPlainStrip)
{
    // A spiral of fine tubes over the plate: more distinct vertices than one piece of 16-bit indices names.
    QVector<V3f> points;
    // 24000 steps of 0.02 radians make about 76 turns while the radius shrinks from 0.95 to 0.05.
    for (int i = 0; i < 24000; ++i) {
        const float a = 0.02f * float(i), r = 0.95f - 0.9f * float(i) / 24000.0f;
        points.append(V3f(r * std::cos(a), r * std::sin(a), 0.00002f * float(i)));
    }
    QVector<V3f> strip;
    QVector<TubeNode> scratch;
    float thickness = 0;
    buildTube(strip, scratch, points, thickness);
    const IndexedStrip indexed = indexStrip(strip.constData(), strip.size());
    // 16-bit indices reach 65536 vertices at most. With a single piece, the base vertex of later
    // pieces would go untested.
    ASSERT_GE(indexed.pieces.size(), 2);

    topView();
    const auto picture = [&](bool withIndices) {
        return render(
            [&] {
                setState(lightBlue, 1, 1);
                glState.light = V3f(0, 3, 0);
                glState.layerZ = 0.2f;
                gl()->glEnable(GL_CULL_FACE); // as the G-code is drawn: a piece turned the wrong way loses its faces
                GLList_GCode list;
                if (withIndices) {
                    list.setBuffer('v', GLBufferSpec{indexed.vertices.size(), 3, &indexed.vertices.constData()->x});
                    // The vertices must be loaded first, since the pieces are checked against
                    // their number.
                    list.setIndexPieces(indexed.indices, indexed.pieces);
                } else {
                    list.setBuffer('v', GLBufferSpec{strip.size(), 3, &strip.constData()->x});
                }
                list.mode = GL_TRIANGLE_STRIP;
                glState.drawList(list);
                // Restored so that the second picture starts from the same state as the first.
                gl()->glDisable(GL_CULL_FACE);
            },
            grey, QSize(160, 160));
    };
    const QImage plain = picture(false), pieces = picture(true);
    int drawn = 0; // the spiral is there
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x)
            drawn += (plain.pixel(x, y) & 0xFFFFFF) != grey;
    // Two empty pictures would also be equal, so the comparison below means something only with
    // enough pixels drawn.
    EXPECT_GT(drawn, 2000);
    // No tolerance: both ways hand over the same triangles, so each pixel must match.
    EXPECT_TRUE(plain == pieces);
}

TEST_F(GLTest, ShaderProgramsAreCompiledOnce)
{
    // Kept as a reference, so the checks compare the identity of the program object and not its
    // contents.
    QOpenGLShaderProgram &phong = getShaderProgram("Phong");
    EXPECT_EQ(&getShaderProgram("Phong"), &phong);
    EXPECT_TRUE(phong.isLinked());
    EXPECT_NE(&getShaderProgram("PhongEnv"), &phong);
}

} // namespace test_programs
