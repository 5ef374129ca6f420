// The render state's pure parts: heat palette, program choice and uniform values.
#include "slicer/render/glstate.h"
#include "slicer/render/heatpal.h"
#include "slicer/render/uniforms.h"
#include "tests/support/testsupport.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace test_renderstate {

// A palette whose entry tells where it was read: red is the column, green the row.
QImage indexImage(int width, int height)
{
    // A coordinate survives as a colour channel up to 255, since qRgb keeps the low eight bits;
    // the images built here stay at 64 by 10 or less.
    QImage img(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            img.setPixel(x, y, qRgb(x, y, 0));
    return img;
}

// The expected columns agree with scaling by 64, cutting to a whole number and stepping down to an
// even one: 0.999 gives 63.936, then 63, then 62, and 1/64 gives 1, then 0. Values outside the
// range land on the end columns 0 and 62, and NaN, which compares false with both bounds, has to
// come out as 0.
TEST(HeatPal, ValuesMapToEvenColumns)
{
    HeatPal pal;
    pal.load(indexImage(64, 9));
    // With indexImage() green is the image row, so a lookup that ignored this field would show a
    // green other than 3.
    pal.row = 3;
    const struct
    {
        float v;
        int column;
    } cases[] = {{-1.0f, 0},
                 {0.0f, 0},
                 {1.0f / 64, 0},
                 {2.0f / 64, 2},
                 {0.5f, 32},
                 {0.999f, 62},
                 {5.0f, 62},
                 {std::numeric_limits<float>::quiet_NaN(), 0},
                 {std::numeric_limits<float>::infinity(), 62},
                 {-std::numeric_limits<float>::infinity(), 0}};
    for (const auto &c : cases) {
        const QRgb e = pal.entry(c.v);
        EXPECT_EQ(qRed(e), c.column) << c.v;
        EXPECT_EQ(qGreen(e), 3) << c.v;
    }
}

// No image is loaded here, so the colours come from the palette's own nine rows.
TEST(HeatPal, BuiltInRowsMeetTheirAnchors)
{
    const QRgb anchors[9][5] = {
        {0x010201, 0x424041, 0x848484, 0xBFBFBF, 0xF7F7F7}, {0x010015, 0x94009D, 0xE64B13, 0xFEB200, 0xFDF7CC},
        {0x010002, 0x006B4D, 0x90FD1C, 0xFE2549, 0xFEE3FE}, {0x0031DB, 0x38DFCC, 0xB1EE4D, 0xFB6B07, 0x8C1400},
        {0x000001, 0x2F6667, 0xA6C03D, 0xFFBC00, 0xFF1200}, {0x000003, 0x004AFD, 0x00FE76, 0xC5FC00, 0xFE2401},
        {0x030003, 0x1800FE, 0x019D35, 0xFDBC00, 0xFDCCCC}, {0x000000, 0x474747, 0xA4A4A4, 0xF1C5C6, 0xFC1B1C},
        {0xFFFFFF, 0xBDBDBD, 0x7A7A7A, 0x3F3F3F, 0x080808}};
    // The last anchor sits at 62, the highest column a value reaches. Dividing by 64 is exact in
    // binary floating point, so 62 / 64 = 0.96875 does not slip to a lower column.
    const int columns[5] = {0, 16, 32, 48, 62};
    HeatPal pal;
    for (int row = 0; row < 9; ++row) {
        pal.row = row;
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(pal.entry(columns[k] / 64.0f), 0xFF000000u | anchors[row][k]) << row << " " << columns[k];
        // Halfway between two anchors the ramp is halfway too.
        const QRgb mid = pal.table[row * 64 + 8];
        // In row 0 the greens 0x02 and 0x40 are 2 and 64, so 33 is expected at column 8 and 32 to
        // 34 pass; the tolerance absorbs the rounding of the ramp.
        const int expectedGreen = (qGreen(anchors[row][0]) + qGreen(anchors[row][1])) / 2;
        EXPECT_NEAR(qGreen(mid), expectedGreen, 1) << row;
    }
}

TEST(HeatPal, AnImageOfAnotherSizeIsRefusedOnce)
{
    HeatPal pal;
    EXPECT_EQ(testsupport::thrownText([&] { pal.load(indexImage(64, 10)); }), "HeatPal: incompatible image");
    // A refused image still counts as loaded. The 0 read next has alpha 0, while the built-in
    // entries checked above are opaque, so it also shows that the built-in rows did not step in.
    EXPECT_TRUE(pal.loaded);
    EXPECT_EQ(pal.entry(0.5f), 0u); // no second attempt, the table stays empty
}

// For Phong a nonzero outsideMode wins over the depth pass, and the depth pass wins over the
// environment map; mode 1 gives Outside, while 2 and -3 give OutsideCircular. GCode keeps to its
// own programs even with outsideMode 1.
TEST(RenderState, ProgramChoice)
{
    const struct
    {
        GLKind kind;
        qint32 outsideMode;
        bool depthPass, envMap;
        const char *program;
    } cases[] = {
        {GLKind::Phong, 0, false, false, "Phong"},           {GLKind::Phong, 0, false, true, "PhongEnv"},
        {GLKind::Phong, 0, true, true, "Phong_depth"},       {GLKind::Phong, 1, true, true, "Outside"},
        {GLKind::Phong, 2, false, false, "OutsideCircular"}, {GLKind::Phong, -3, false, false, "OutsideCircular"},
        {GLKind::GCode, 0, false, false, "GCode"},           {GLKind::GCode, 0, false, true, "GCodeEnv"},
        {GLKind::GCode, 1, true, true, "GCode_depth"},       {GLKind::Ground, 1, true, true, "Ground"},
        {GLKind::PhongTex, 0, true, true, "PhongTex"},       {GLKind::ColorUVTex, 0, false, false, "ColorUVTex"},
        {GLKind::Color2D, 0, false, false, "Color2D"},       {GLKind::DepthFill, 0, true, false, "DepthFill"},
    };
    for (const auto &c : cases) {
        // A fresh state for each case keeps one case's flags from reaching the next.
        GLState s;
        s.outsideMode = c.outsideMode;
        s.depthPass = c.depthPass;
        s.envMap = c.envMap;
        EXPECT_EQ(glProgramName(s, c.kind), c.program) << int(c.kind) << " " << c.outsideMode;
    }
    EXPECT_TRUE(usesEnvMap("PhongEnv"));
    EXPECT_TRUE(usesEnvMap("GCodeEnv"));
    // The question is put to the program's name, not to the state: a depth program says no even if
    // envMap was set when it was chosen.
    EXPECT_FALSE(usesEnvMap("Phong_depth"));
}

TEST(RenderState, ColourAndOverhangUniforms)
{
    GLState s;
    s.color = 0x3FBEF2;
    s.alpha = 0.5f;
    // The low byte of the packed colour is red and the high byte blue: 0x3FBEF2 becomes red 0xF2,
    // green 0xBE, blue 0x3F.
    const QVector4D exchanged(0xF2 / 255.0f, 0xBE / 255.0f, 0x3F / 255.0f, 0.5f);
    EXPECT_EQ(glUniforms(s, GLKind::Phong).color, exchanged);
    // G-code tracks are always opaque in colour; the blend mode makes them translucent.
    EXPECT_EQ(glUniforms(s, GLKind::GCode).color, QVector4D(exchanged.toVector3D(), 1.0f));

    // A positive angle gives its cosine minus 1: 45 degrees is 0.7071 - 1 = -0.2929. Zero and
    // below give -100, which the y of a unit normal cannot reach.
    const struct
    {
        float angle, steepNormalY;
    } overhang[] = {{0, -100.0f}, {-10, -100.0f}, {45, -0.29289322f}, {90, -1.0f}};
    for (const auto &c : overhang) {
        s.overhangAngle = c.angle;
        EXPECT_NEAR(glUniforms(s, GLKind::Phong).steepNormalY, c.steepNormalY, 1e-6) << c.angle;
    }
}

TEST(RenderState, EyeSpaceValuesCarryANegatedY)
{
    GLState s;
    s.m = M44f::translation(1, 0, 0);
    s.v = M44f::rotationY(0.5f) * M44f::translation(0, -2, -10); // camera at (0, 2, 10) after turning the world
    s.p.frustum(-1, 1, -1, 1, 1, 100);
    s.light = V3f(3, 4, 5);
    s.layerZ = 0.25f;
    s.invWorkAreaSize = V3f(0.75f, 0.5f, 0.1f);
    const GLUniforms u = glUniforms(s, GLKind::Phong);

    const V3f p(0.5f, 1.5f, -2.0f);
    const V3f clip = s.mvp().project(p);
    // QMatrix4x4::map divides by w as well, so the comparison is made after the perspective
    // division.
    const QVector3D flipped = u.mvp.map(QVector3D(p.x, p.y, p.z));
    EXPECT_NEAR(flipped.x(), clip.x, 1e-5);
    EXPECT_NEAR(flipped.y(), -clip.y, 1e-5);
    EXPECT_NEAR(flipped.z(), clip.z, 1e-5);

    const V3f eye = (s.m * s.v).transformPoint(p);
    const QVector3D mv = u.mv.map(QVector3D(p.x, p.y, p.z));
    EXPECT_NEAR(mv.y(), -eye.y, 1e-5);
    // The light passes through the view matrix alone, without the model matrix: it is given in
    // world coordinates.
    const V3f light = s.v.transformPoint(s.light);
    EXPECT_NEAR((u.ecLightPos - QVector3D(light.x, -light.y, light.z)).length(), 0, 1e-5);
    const V3f camera = s.v.inverted().position();
    EXPECT_NEAR((u.wcCamPos - QVector3D(camera.x, -camera.y, camera.z)).length(), 0, 1e-5);
    // A turn about Y leaves the height alone, so the camera stays at 2. At height 0 the check of
    // the negated y above would prove nothing.
    EXPECT_NEAR(camera.y, 2, 1e-5);
    // The depth sampling's coordinate travels in layerZ and invWorkAreaSize.x.
    EXPECT_EQ(u.texCoord, QVector2D(0.25f, 0.75f));
}

} // namespace test_renderstate
