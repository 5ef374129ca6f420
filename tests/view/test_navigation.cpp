// Moving the camera of the 3D view with the right and middle button and the wheel, by real mouse events on the
// unshown widget.
#include "tests/view/mousefixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace test_navigation {

using mousetest::eyeOf;
using mousetest::Viewer;

const QPoint middle(mousetest::viewW / 2, mousetest::viewH / 2);

float angleBetween(const V3f &a, const V3f &b)
{
    return std::acos(std::clamp(dot(normalize(a), normalize(b)), -1.0f, 1.0f));
}

V3f flat(const V3f &v)
{
    return V3f(v.x, 0, v.z);
}

TEST(Navigation, OtherModifiersMoveNothing)
{
    for (Qt::KeyboardModifiers mods :
         {Qt::KeyboardModifiers(Qt::AltModifier), Qt::KeyboardModifiers(Qt::ShiftModifier | Qt::ControlModifier),
          Qt::KeyboardModifiers(Qt::ShiftModifier | Qt::AltModifier)}) {
        Viewer v;
        v.aim(V3f(10, 60, 105), V3f(10, 0, 5));
        const Camera before = v.view.camera;
        v.drag(Qt::RightButton, middle, 60, 40, mods);
        v.drag(Qt::MiddleButton, middle, 60, 40, mods);
        EXPECT_EQ(v.view.camera.frame, before.frame) << int(mods);
        EXPECT_EQ(v.view.camera.center, before.center) << int(mods);
    }
}

TEST(Navigation, OrbitTurnsAboutTheCentreAtTheSameDistance)
{
    const struct
    {
        Qt::MouseButton button;
        int dx, dy;
        float angle; // radians between the eye offsets before and after
    } cases[] = {
        {Qt::RightButton, 100, 0, 0.4f},
        {Qt::RightButton, -100, 0, 0.4f},
        {Qt::MiddleButton, 100, 0, 0.4f},
        {Qt::RightButton, 0, 50, 0.2f}, // a tilt about the camera's own horizontal axis
    };
    for (const auto &c : cases) {
        Viewer v;
        const V3f center(10, 0, 5);
        v.aim(V3f(10, 60, 105), center);
        const V3f before = eyeOf(v.view) - center;
        v.drag(c.button, middle, c.dx, c.dy, Qt::NoModifier);
        const V3f after = eyeOf(v.view) - center;
        EXPECT_EQ(v.view.camera.center, center);
        EXPECT_NEAR(after.length(), before.length(), 1e-3) << c.dx << " " << c.dy;
        if (c.dy == 0) {
            // About the vertical: height kept, the level part of the offset turned.
            EXPECT_NEAR(after.y, before.y, 1e-3);
            EXPECT_NEAR(angleBetween(flat(before), flat(after)), c.angle, 1e-4) << c.dx;
        } else {
            EXPECT_NEAR(angleBetween(before, after), c.angle, 1e-4) << c.dy;
        }
        // Still looking at the centre, with a unit frame.
        EXPECT_NEAR(dot(v.view.camera.frame.axis(2), normalize(after)), -1, 1e-5);
        EXPECT_NEAR(v.view.camera.frame.axis(0).length(), 1, 1e-5);
    }
}

TEST(Navigation, CtrlTurnsInPlace)
{
    Viewer v;
    v.aim(V3f(10, 60, 105), V3f(10, 0, 5));
    const V3f eye = eyeOf(v.view);
    const V3f look = v.view.camera.frame.axis(2);
    v.drag(Qt::RightButton, middle, 100, 30, Qt::ControlModifier);
    EXPECT_EQ(eyeOf(v.view), eye);
    EXPECT_EQ(v.view.camera.center, V3f(10, 0, 5));
    EXPECT_GT(angleBetween(look, v.view.camera.frame.axis(2)), 0.3f);
}

TEST(Navigation, ShiftPansEyeAndCentreByTheDistance)
{
    const struct
    {
        float distance;
        int dx, dy;
        float moved;
    } cases[] = {
        {100, 10, 0, 3}, {100, 0, 10, 3}, {167, 10, 0, 5}, {400, -10, 0, 5}, {20, 10, 0, 0.6f},
    };
    for (const auto &c : cases) {
        Viewer v;
        v.aim(V3f(0, 20, c.distance), V3f(0, 20, 0));
        const M44f before = v.view.camera.frame;
        v.drag(Qt::RightButton, middle, c.dx, c.dy, Qt::ShiftModifier);
        const V3f m = eyeOf(v.view) - before.position();
        EXPECT_NEAR(m.length(), c.moved, 0.02f) << c.distance;
        EXPECT_NEAR((v.view.camera.center - V3f(0, 20, 0) - m).length(), 0, 1e-4);
        // Along the camera's left or up axis, with the mouse.
        const V3f along = c.dx != 0 ? before.axis(0) * float(c.dx) : before.axis(1) * float(c.dy);
        EXPECT_NEAR(angleBetween(m, along), 0, 1e-3) << c.distance;
        EXPECT_EQ(v.view.camera.frame.axis(2), before.axis(2));
    }
}

TEST(Navigation, WheelZoomsTowardThePointUnderTheMouse)
{
    const struct
    {
        float depth;   // under the mouse in the last frame
        float towards; // distance of the point under the mouse
        int delta;
        float moved; // signed, toward the point
        bool centreMoves;
    } cases[] = {
        {1, 999, 120, 16, false}, // background: the far end; the step is capped
        {0.5f, 40, 120, 12, true},  {0.5f, 40, -120, -12, true},
        {0.5f, 100, 240, 16, true}, {0.5f, 0, 120, 0, true}, // the point is the eye itself: nowhere to go, and no NaN
    };
    for (const auto &c : cases) {
        Viewer v;
        v.aim(V3f(0, 50, 200), V3f(0, 0, 0));
        v.move(QPoint(120, 80));
        const V3f eye = eyeOf(v.view);
        const V3f dir = normalize(v.view.picking().rayEnd - v.view.picking().rayStart);
        // What the frame leaves for the scene point under the mouse.
        v.view.cursor3D = eye + dir * c.towards;
        v.view.depthAtMouse = c.depth;
        v.wheel(QPoint(120, 80), c.delta);
        const V3f m = eyeOf(v.view) - eye;
        EXPECT_NEAR(dot(m, dir), c.moved, 1e-3) << c.towards << " " << c.delta;
        EXPECT_NEAR(m.length(), std::fabs(c.moved), 1e-3);
        EXPECT_EQ(v.view.camera.center, c.centreMoves ? v.view.cursor3D : V3f(0, 0, 0));
        EXPECT_EQ(v.view.camera.frame.axis(2), normalize(V3f(0, -50, -200)));
    }
}

TEST(Navigation, TheEyeStaysWithin1000OfTheOrigin)
{
    Viewer v;
    v.aim(V3f(0, 0, 990), V3f(0, 0, 0));
    v.move(middle);
    v.view.cursor3D = V3f(0, 0, 0);
    v.view.depthAtMouse = 0.5f;
    for (int i = 0; i < 3; ++i)
        v.wheel(middle, -120);
    EXPECT_NEAR(eyeOf(v.view).length(), 1000, 1e-2);
    EXPECT_NEAR(eyeOf(v.view).x, 0, 1e-3);

    // An orbit or a pan cannot take it beyond either.
    v.drag(Qt::RightButton, middle, 0, 10, Qt::ShiftModifier);
    EXPECT_LE(eyeOf(v.view).length(), 1000.01f);
}

} // namespace test_navigation
