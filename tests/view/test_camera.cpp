// The view camera: its default placement, the stored JSON form, the matrices it writes and its easing.
#include "slicer/view/camera.h"

#include "slicer/render/glstate.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace test_camera {

std::string text(const V3f &v)
{
    // std::to_string prints six decimals, so two vectors that differ by less than that look alike
    // in a failure message.
    return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
}

void expectNear(const V3f &got, const V3f &want, float tol, const char *what)
{
    // The tolerance bounds the length of the difference, not each component. A NaN component fails
    // too, because the comparison is then false.
    EXPECT_LE((got - want).length(), tol) << what << ": " << text(got) << " want " << text(want);
}

void expectSame(const M44f &got, const M44f &want, float tol)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(got.e[i], want.e[i], tol) << "element " << i;
}

// Some other view than the default: turned, moved and looking elsewhere.
Camera otherView()
{
    // Only frame, center and fovy change here. shownFrame and light keep their constructed values,
    // so a test that needs them to match the frame first passes the camera through fromJson.
    Camera c;
    c.frame = c.frame * M44f::rotationY(0.7f) * M44f::translation(12.5f, -4.25f, 30.125f);
    c.center = V3f(1.5f, -2.25f, 3.75f);
    c.fovy = 42.5f;
    return c;
}

// Horizontal and vertical half-extents of the view volume at the near plane, from the frustum matrix.
float halfWidth(const M44f &p)
{
    // In a frustum matrix this element is the near distance over the half-width. The constant
    // cancels in a width to height ratio, but a check of an absolute extent depends on it.
    return 0.8f / p.e[0];
}

float halfHeight(const M44f &p)
{
    return 0.8f / p.e[5];
}

TEST(Camera, DefaultLooksDownOntoTheBedCentre)
{
    Camera c;
    // With the frame wiped, the expected values below can only come from reset, not from the
    // constructor.
    c.frame = M44f::zero();
    c.reset(true);
    const struct
    {
        const char *name;
        // The direction points 30 degrees below the horizontal: sin 30 = 0.5 and cos 30 = 0.8660.
        // The wanted numbers are rounded, hence the tolerance of 0.01.
        V3f got, want;
    } cases[] = {
        {"axis 0", c.frame.axis(0), V3f(-1, 0, 0)},
        {"up", c.frame.axis(1), V3f(0, 0.8660f, -0.5f)},
        {"viewing direction", c.frame.axis(2), V3f(0, -0.5f, -0.8660f)},
        {"eye", c.frame.position(), V3f(0, 160.98f, 218.83f)},
        {"light at the eye", c.light, c.frame.position()},
        {"center", c.center, V3f(0, 0, 0)},
    };
    for (const auto &k : cases)
        expectNear(k.got, k.want, 0.01f, k.name);
    EXPECT_EQ(c.fovy, 60);
    EXPECT_EQ(c.shownFrame, c.frame);
    // Axis 0 = up x viewing direction.
    expectNear(cross(c.frame.axis(1), c.frame.axis(2)), c.frame.axis(0), 1e-5f, "handedness");
}

TEST(Camera, JsonRoundTripKeepsFrameCentreAndFieldOfView)
{
    const Camera stored = otherView();
    const QByteArray json = stored.toJson();

    const QJsonObject o = QJsonDocument::fromJson(json).object();
    // 16 frame elements, 3 centre coordinates and fovy make 20 keys.
    EXPECT_EQ(o.size(), 20);
    for (const QString &key : {QString("eye0"), QString("eye15"), QString("center2"), QString("fovy")})
        EXPECT_TRUE(o.value(key).isDouble()) << key.toStdString();
    EXPECT_TRUE(json.contains("\n    \"")) << "indented text";

    Camera c;
    // Made different from the stored frame, so the equality below shows that loading also snaps
    // the displayed frame.
    c.shownFrame = M44f::identity();
    c.fromJson(json);
    // Exact comparison works because a float widens to a double without loss and Qt writes enough
    // digits to read the same double back.
    EXPECT_EQ(c.frame, stored.frame);
    EXPECT_EQ(c.center, stored.center);
    EXPECT_EQ(c.fovy, stored.fovy);
    EXPECT_EQ(c.shownFrame, c.frame);
    EXPECT_EQ(c.light, c.frame.position());
}

TEST(Camera, UnreadableJsonGivesTheDefaultSnapped)
{
    Camera def;
    def.reset(true);
    // The array parses as JSON but has no object at its root, so it must end in the default just
    // as text that fails to parse does.
    for (const char *json : {"", "not json", "[1, 2, 3]", "{\"eye0\": "}) {
        SCOPED_TRACE(json);
        Camera c = otherView();
        c.shownFrame = M44f::identity();
        c.fromJson(json);
        EXPECT_EQ(c.frame, def.frame);
        EXPECT_EQ(c.shownFrame, def.frame);
        EXPECT_EQ(c.light, def.frame.position());
        EXPECT_EQ(c.center, def.center);
        EXPECT_EQ(c.fovy, 60);
    }
}

TEST(Camera, IncompleteOrOutOfRangeJsonGivesTheDefault)
{
    Camera def;
    const QJsonObject full = QJsonDocument::fromJson(otherView().toJson()).object();
    const auto edited = [&](const char *key, const QJsonValue &v) {
        // Edits a copy, so each case differs from the full document by its own defect alone.
        QJsonObject o = full;
        if (v.isUndefined())
            o.remove(key);
        else
            o[key] = v;
        return QJsonDocument(o).toJson();
    };
    // One bad key rejects the whole document, and the good keys beside it are not applied either.
    // 1e39 is a valid JSON number and fits a double, but exceeds the largest float, about 3.4e38.
    const struct
    {
        const char *what;
        QByteArray json;
    } cases[] = {
        {"no fovy", edited("fovy", QJsonValue::Undefined)},
        {"no eye12", edited("eye12", QJsonValue::Undefined)},
        {"a centre as text", edited("center1", "5")},
        {"null", edited("eye0", QJsonValue::Null)},
        {"beyond float", edited("eye13", 1e39)},
        {"only one key", "{\"center1\": 5}"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        Camera c = otherView();
        c.fromJson(k.json);
        EXPECT_EQ(c.frame, def.frame);
        EXPECT_EQ(c.shownFrame, def.frame);
        EXPECT_EQ(c.center, def.center);
        EXPECT_EQ(c.fovy, 60);
    }
}

TEST(Camera, ApplyWritesTheViewOfTheFrame)
{
    Camera c = otherView();
    // The two frames must differ, or the test could not tell apply from applyShown. The light is
    // likewise put away from the eye, to show that apply passes it on unchanged.
    c.shownFrame = Camera().frame;
    c.light = V3f(7, 8, 9);
    glState.m = M44f::translation(1, 2, 3);

    c.apply(400, 300, 1000, false);
    // The eye's coordinates are large beside the unit axes and lose more to float rounding, so
    // this tolerance is wider than the two below.
    expectNear(glState.v.transformPoint(c.frame.position()), V3f(0, 0, 0), 1e-3f, "eye to the origin");
    expectNear(glState.v.transformVector(c.frame.axis(2)), V3f(0, 0, -1), 1e-5f, "looking down -z");
    expectNear(glState.v.transformVector(c.frame.axis(1)), V3f(0, 1, 0), 1e-5f, "up is up");
    EXPECT_EQ(glState.light, V3f(7, 8, 9));
    EXPECT_EQ(glState.m, M44f::identity());

    c.applyShown(400, 300, 1000, false);
    expectNear(glState.v.transformPoint(c.shownFrame.position()), V3f(0, 0, 0), 1e-3f, "shown eye to the origin");
    EXPECT_NE(c.frame, c.shownFrame);
}

TEST(Camera, AspectRatioOfTheFrustum)
{
    const struct
    {
        int w, h;
        float ratio; // horizontal over vertical half-extent
    } cases[] = {
        {400, 300, 4.0f / 3.0f},
        {300, 400, 3.0f / 4.0f},
        {500, 500, 1.0f},
        {400, 0, 400.0f}, // a height of 0 counts as 1
    };
    const Camera c;
    for (const auto &k : cases) {
        SCOPED_TRACE(std::to_string(k.w) + " x " + std::to_string(k.h));
        c.apply(k.w, k.h, 1000, false);
        // The tolerance is relative, since the ratios run from 0.75 to 400. The vertical extent
        // stays fixed by fovy, so only the width follows the window's shape.
        EXPECT_NEAR(halfWidth(glState.p) / halfHeight(glState.p), k.ratio, k.ratio * 1e-5f);
        // The frustum spans ±tan(fovy / 2) at the near plane itself.
        EXPECT_NEAR(halfHeight(glState.p), std::tan(30 * 3.1415927f / 180), 1e-6f);
    }
}

TEST(Camera, TiledFrustum)
{
    const Camera c;
    const struct
    {
        int w, h;
    } sizes[] = {{400, 300}, {1280, 800}, {1, 1}};
    for (const auto &s : sizes) {
        SCOPED_TRACE(std::to_string(s.w) + " x " + std::to_string(s.h));
        c.apply(s.w, s.h, 2000, false);
        const M44f whole = glState.p;
        // A tile that covers the whole window must give the same frustum as no tile.
        c.apply(s.w, s.h, 2000, true, 0, 0, s.w, s.h);
        expectSame(glState.p, whole, 1e-6f);
    }

    // The top-left quarter of the window (window y down): the point seen at its centre, pixel (100, 75) of
    // 400 x 300, lands in the middle of the tile's frustum.
    c.apply(400, 300, 2000, false);
    const M44f whole = glState.p;
    // Pixel (100, 75) becomes x = 0.25 * 2 - 1 = -0.5 and y = 1 - 0.25 * 2 = 0.5. The depth is
    // arbitrary, as every point on that line of sight projects to the same x and y.
    const V3f ndc(100.0f / 400 * 2 - 1, 1 - 75.0f / 300 * 2, 0.5f);
    const V3f eyePoint = whole.inverted().project(ndc);
    // If the tile's y were counted from the bottom, it would span -1 to 0 in the whole view, and
    // the point at 0.5 would land at y = 2 instead of 0.
    c.apply(400, 300, 2000, true, 0, 0, 200, 150);
    const V3f tiled = glState.p.project(eyePoint);
    EXPECT_NEAR(tiled.x, 0, 1e-4f);
    EXPECT_NEAR(tiled.y, 0, 1e-4f);
}

TEST(Camera, GlidesToTheDefaultAfterResetWithoutSnap)
{
    Camera c = otherView();
    // Loading its own JSON snaps shownFrame and light to the other view, which gives the glide a
    // start away from the default.
    c.fromJson(c.toJson());
    const M44f startShown = c.shownFrame;
    const V3f startLight = c.light;
    c.reset(false);
    EXPECT_EQ(c.shownFrame, startShown);
    EXPECT_EQ(c.light, startLight);
    EXPECT_NE(c.frame, startShown);

    int steps = 0;
    // approach returns true while the view is still moving. The cap of 100 ends the loop if it
    // never settles, and the check below then fails.
    while (c.approach(1.0f / 30) && steps < 100)
        ++steps;
    EXPECT_LT(steps, 30) << "still moving after a second at 30 frames per second";
    // Exact equality means the easing finally lands on the target instead of only drawing nearer
    // to it.
    EXPECT_EQ(c.shownFrame, c.frame);
    EXPECT_EQ(c.light, c.frame.position());
    EXPECT_FALSE(c.approach(1.0f / 30));
}

TEST(Camera, LongStepSnaps)
{
    // One call with either step must arrive exactly, so a long gap between frames leaves no glide
    // to finish.
    for (float dt : {0.2f, 1.0f}) {
        SCOPED_TRACE(dt);
        Camera c = otherView();
        c.fromJson(c.toJson());
        c.reset(false);
        c.approach(dt);
        EXPECT_EQ(c.shownFrame, c.frame);
        EXPECT_EQ(c.light, c.frame.position());
    }
}

} // namespace test_camera
