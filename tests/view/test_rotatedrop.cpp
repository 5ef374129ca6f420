// Rotating objects freely and about a gizmo arrow, and laying a clicked face onto the plate or onto another
// object, from real mouse events on the unshown view with a real project history behind it.
#include "tests/view/mousefixture.h"

#include <gtest/gtest.h>

namespace test_rotatedrop {

using meshtest::box;

const float pi = 3.14159265f;

float degrees(float radians)
{
    return radians * 180 / pi;
}

// The turn about the vertical of a transform that rotates about y only.
float turnAboutY(const M44f &t)
{
    return std::atan2(t.e[2], t.e[0]);
}

bool near(const V3f &a, const V3f &b, float tolerance = 1e-3f)
{
    return (a - b).length() <= tolerance;
}

struct RotateViewer : mousetest::EditViewer
{
    RotateViewer() { view.setMode(EmRotate); }
};

TEST(RotateTool, FreeRotationSnapsByTheSettingAndShiftInvertsIt)
{
    struct Case
    {
        bool snap;
        float step;
        Qt::KeyboardModifiers mods;
        float degrees;
    };
    // A drag of 190 pixels across the vertical turns 1.9 radians (108.86 degrees) before snapping.
    const Case cases[] = {
        {true, 15, Qt::NoModifier, 105},     {true, 15, Qt::ShiftModifier, 108.875f}, // 0.0625 steps
        {false, 15, Qt::ShiftModifier, 105}, {false, 15, Qt::NoModifier, 108.875f},
        {true, 0, Qt::NoModifier, 108.86f}, // the finest step is 0.01
        {true, 500, Qt::NoModifier, 180},   // the coarsest 180
    };
    for (const Case &c : cases) {
        RotateViewer v;
        v.addBox(box(-10, 0, -10, 10, 10, 10), true);
        v.aim(V3f(0, 5, 200), V3f(0, 5, 0));
        v.host.angleSnap = c.snap;
        v.host.angleSnapStep = c.step;
        v.startHistory();
        const QPoint at = v.pixelOf(V3f(-6, 8, 10)); // on the front, clear of the gizmo
        const QPoint to = at - QPoint(190, 0);

        v.move(at, Qt::NoButton, c.mods);
        v.press(at, c.mods);
        ASSERT_EQ(v.view.tool, TmRotate);
        v.move(to, Qt::LeftButton, c.mods);
        EXPECT_EQ(v.cursor(), Qt::ClosedHandCursor);
        const M44f t = v.project.objects[0].transform;
        EXPECT_NEAR(std::fabs(degrees(turnAboutY(t))), c.degrees, 1e-3f) << c.step << " " << c.mods;
        EXPECT_NEAR(std::remainder(v.host.rotateValues.y + degrees(turnAboutY(t)), 360.0f), 0, 1e-3f); // 180 = -180
        EXPECT_EQ(v.host.rotateValues.x, 0);
        EXPECT_EQ(v.host.rotateValues.z, 0);
        // About the centre of the box: the vertical through it stays.
        EXPECT_TRUE(near(t.transformPoint(V3f(0, 0, 0)), V3f(0, 0, 0)));

        v.release(to, c.mods);
        EXPECT_EQ(v.lastUndo(), "Rotate");
        EXPECT_EQ(v.host.rotateValues, V3f());
    }
}

TEST(RotateTool, AutoDropRestsTheRotatedSelectionOnThePlate)
{
    struct Case
    {
        float lift;
        bool autoDrop;
        float bottom;
    };
    // 30 degrees about x turn the 20 x 10 section's lowest corner 9.33 below the centre.
    const Case cases[] = {
        {0, true, 0},
        {20, true, 0},
        {0, false, -4.330f},
        {20, false, 15.670f},
    };
    for (const Case &c : cases) {
        RotateViewer v;
        v.addBox(box(-10, c.lift, -10, 10, c.lift + 10, 10), true);
        v.aim(V3f(0, c.lift + 5, 200), V3f(0, c.lift + 5, 0));
        v.host.autoDrop = c.autoDrop;
        const QPoint at = v.pixelOf(V3f(-6, c.lift + 8, 10));
        v.drag(Qt::LeftButton, at, 0, -45, Qt::NoModifier); // 0.45 radians about x, snapped to 30 degrees
        const M44f &t = v.project.objects[0].transform;
        EXPECT_TRUE(near(t.transformVector(V3f(1, 0, 0)), V3f(1, 0, 0), 1e-5f)) << c.lift << " " << c.autoDrop;
        const Box3f b = v.project.selectedBoundingBox();
        EXPECT_NEAR(b.min.y, c.bottom, 1e-3f) << c.lift << " " << c.autoDrop;
        EXPECT_NEAR(b.max.y - b.min.y, 10 * std::cos(pi / 6) + 20 * std::sin(pi / 6), 1e-3f);
    }
}

TEST(RotateTool, AltTurnsAboutTheAxisAlongTheViewByTheVerticalDrag)
{
    RotateViewer v;
    v.addBox(box(-10, 0, -10, 10, 10, 10), true);
    v.aim(V3f(0, 5, 200), V3f(0, 5, 0));
    const QPoint at = v.pixelOf(V3f(-6, 8, 10));
    v.move(at, Qt::NoButton, Qt::AltModifier);
    v.press(at, Qt::AltModifier);
    v.move(at + QPoint(10, -45), Qt::LeftButton, Qt::AltModifier); // 0.45 radians, snapped to 30 degrees
    EXPECT_EQ(v.cursor(), Qt::SizeVerCursor);
    const M44f &t = v.project.objects[0].transform;
    EXPECT_NEAR(degrees(std::atan2(std::fabs(t.e[1]), t.e[0])), 30, 1e-3f);
    EXPECT_NEAR(std::fabs(v.host.rotateValues.z), 30, 1e-3f);
    EXPECT_EQ(v.host.rotateValues.x, 0);
    EXPECT_EQ(v.host.rotateValues.y, 0);
}

TEST(RotateTool, AnArrowTurnsTheSelectionAboutItselfBySnapSteps)
{
    float turned[2] = {};
    for (int side : {0, 1}) {
        RotateViewer v;
        v.addBox(box(-20, 0, -20, 20, 40, 20), true); // the gizmo at (0, 20, 0), arrows of 20
        v.aim(V3f(0, 60, 100), V3f(0, 20, 0));
        v.startHistory();
        const QPoint at = v.pixelOf(V3f(0, 32, 0));
        v.move(at);
        ASSERT_EQ(v.view.picking().hoverAxis, 1);
        EXPECT_EQ(v.cursor(), Qt::OpenHandCursor);
        v.press(at);
        ASSERT_EQ(v.view.tool, TmRotateAxis);
        const QPoint to = at + QPoint(side == 0 ? 40 : -40, 0);
        v.move(to, Qt::LeftButton);

        const M44f t = v.project.objects[0].transform;
        turned[side] = degrees(turnAboutY(t));
        EXPECT_NE(turned[side], 0);
        EXPECT_NEAR(std::remainder(turned[side], 15.0f), 0, 1e-3f);
        EXPECT_NEAR(v.host.rotateValues.y, -turned[side], 1e-3f);
        EXPECT_TRUE(near(t.transformPoint(V3f(0, 20, 0)), V3f(0, 20, 0)));
        v.release(to);
        EXPECT_EQ(v.lastUndo(), "Rotate");
        EXPECT_EQ(v.view.tool, TmNone);
    }
    EXPECT_FLOAT_EQ(turned[0], -turned[1]);
}

// The view turns a rotate drag's axis along the view when orbited during the drag: the axis has no screen
// direction then, and the rotation must stay a number.
TEST(RotateTool, AnOrbitDuringTheDragLeavesFiniteTransforms)
{
    RotateViewer v;
    v.addBox(box(-10, 0, -10, 10, 10, 10), true);
    v.aim(V3f(0, 40, 150), V3f(0, 5, 0));
    v.startHistory();
    const QPoint at = v.pixelOf(V3f(-6, 8, 10));
    v.move(at);
    v.press(at);
    v.move(at + QPoint(30, 0), Qt::LeftButton);
    ASSERT_NE(v.project.objects[0].transform, M44f::identity());
    ASSERT_EQ(v.host.rotateValues.x, 0); // about y
    ASSERT_EQ(v.host.rotateValues.z, 0);

    const QPoint orbitFrom = at + QPoint(30, 0);
    v.mouse(QEvent::MouseButtonPress, orbitFrom, Qt::RightButton, Qt::LeftButton | Qt::RightButton, Qt::NoModifier);
    for (int dy = 20; dy <= 200; dy += 20)
        v.move(orbitFrom + QPoint(0, dy), Qt::LeftButton | Qt::RightButton);
    const QPoint end = orbitFrom + QPoint(0, 200);
    v.move(end + QPoint(1, 0), Qt::LeftButton | Qt::RightButton); // one more change under the new view
    ASSERT_EQ(viewAxisIndexXYZ(glState.v, -1), 1);                // the drag axis now points at the eye
    EXPECT_EQ(v.host.rotateValues.x, 0);                          // still about y
    EXPECT_EQ(v.host.rotateValues.z, 0);
    EXPECT_TRUE(std::isfinite(v.host.rotateValues.y));
    EXPECT_TRUE(isFinite(v.project.objects[0].transform));

    v.mouse(QEvent::MouseButtonRelease, end, Qt::RightButton, Qt::LeftButton, Qt::NoModifier);
    v.release(end);
    EXPECT_TRUE(isFinite(v.project.objects[0].transform));
    EXPECT_EQ(v.project.objects[0].transform, M44f::identity());
    EXPECT_TRUE(v.ops.undoList.isEmpty()); // back where it started: nothing to undo
}

// Box A of 20 x 10 x 20 at the origin, its +x face seen by the camera; box B of 20 x 20 x 20 beside it in z.
struct DropViewer : mousetest::EditViewer
{
    DropViewer()
    {
        view.setMode(EmDropPlane);
        addBox(box(-10, 0, -10, 10, 10, 10));
        addBox(box(-10, 0, 40, 10, 20, 60));
        aim(V3f(120, 60, 25), V3f(10, 8, 25));
        startHistory();
    }
    const M44f &a() const { return project.objects[0].transform; }
    // To the middle of A's +x face and press there.
    QPoint pressFace(Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        const QPoint at = pixelOf(faceCentre);
        move(at, Qt::NoButton, mods);
        clicked = view.picking().hitObjects;
        press(at, mods);
        return at;
    }

    const V3f faceCentre = V3f(10, 5, 0); // of A's +x face
    RayHit clicked;                       // the point and normal that pressFace pressed on
};

TEST(DropPlane, AClickLaysTheFaceOnThePlate)
{
    DropViewer v;
    const QPoint at = v.pressFace();
    ASSERT_EQ(v.view.tool, TmDropPlane);
    ASSERT_TRUE(near(v.clicked.normal, V3f(1, 0, 0)));
    v.release(at);

    // The face looks down, the clicked point straight below where it was.
    const V3f p = v.clicked.point;
    EXPECT_TRUE(near(v.a().transformVector(V3f(1, 0, 0)), V3f(0, -1, 0)));
    EXPECT_TRUE(near(v.a().transformPoint(p), V3f(p.x, 0, p.z)));
    const Box3f b = v.project.objects[0].boundingBox();
    EXPECT_NEAR(b.min.y, 0, 1e-3f);
    EXPECT_NEAR(b.max.y, 20, 1e-3f);
    EXPECT_EQ(v.lastUndo(), "DropPlane");
    EXPECT_EQ(v.project.objects[1].transform, M44f::identity());
}

TEST(DropPlane, ADragOntoAnotherObjectLaysTheFacesTogether)
{
    struct Case
    {
        const char *name;
        V3f point; // on B
        V3f normal;
    };
    const Case cases[] = {
        {"top", V3f(0, 20, 50), V3f(0, 1, 0)},
        {"side facing the same way", V3f(10, 10, 50), V3f(1, 0, 0)},
    };
    for (const Case &c : cases) {
        DropViewer v;
        v.pressFace();
        const QPoint to = v.pixelOf(c.point);
        v.move(to, Qt::LeftButton);
        // Under the mouse, past the dropped selection: B's face.
        const RayHit onto = v.view.picking().bestHit;
        ASSERT_EQ(onto.what, 'o') << c.name;
        ASSERT_EQ(onto.index, 1) << c.name;
        EXPECT_TRUE(near(onto.normal, c.normal)) << c.name;
        EXPECT_EQ(v.cursor(), Qt::PointingHandCursor);
        v.release(to);

        const V3f target = onto.point;
        EXPECT_TRUE(near(v.a().transformPoint(v.clicked.point), target)) << c.name;
        EXPECT_TRUE(near(v.a().transformVector(V3f(1, 0, 0)), -c.normal)) << c.name;
        // A rests outside B: its centre 10 in front of the surface.
        EXPECT_NEAR(dot(v.a().transformPoint(V3f(0, 5, 0)) - target, c.normal), 10, 1e-3f) << c.name;
        EXPECT_EQ(v.lastUndo(), "DropPlane");
    }
}

TEST(DropPlane, AltSpinsAboutThePlateNormalInSnapSteps)
{
    DropViewer plain;
    const QPoint at = plain.pressFace();
    plain.release(at);
    const V3f unspun = plain.a().transformVector(V3f(0, 0, 1)); // lies in the face, so on the plate

    const struct
    {
        int dx;
        float degrees;
    } cases[] = {{5, 0}, {20, 15}, {45, 30}, {-45, 30}};
    for (const auto &c : cases) {
        DropViewer v;
        v.pressFace(Qt::AltModifier);
        v.move(at + QPoint(c.dx, 0), Qt::LeftButton, Qt::AltModifier);
        EXPECT_EQ(v.cursor(), Qt::SizeHorCursor);
        const V3f spun = v.a().transformVector(V3f(0, 0, 1));
        EXPECT_NEAR(spun.y, 0, 1e-4f);
        EXPECT_NEAR(degrees(std::atan2(cross(spun, unspun).length(), dot(spun, unspun))), c.degrees, 1e-2f) << c.dx;
        EXPECT_NEAR(v.project.objects[0].boundingBox().min.y, 0, 1e-3f);
        v.release(at + QPoint(c.dx, 0), Qt::AltModifier);
        EXPECT_EQ(v.lastUndo(), "DropPlane");
    }
}

TEST(DropPlane, ANewClickForgetsThePreviousTarget)
{
    DropViewer v;
    v.pressFace();
    v.move(v.pixelOf(V3f(0, 20, 50)), Qt::LeftButton);
    v.release(v.pixelOf(V3f(0, 20, 50)));
    ASSERT_NEAR(v.project.objects[0].boundingBox().min.y, 20, 1e-3f); // on top of B

    const Box3f onB = v.project.objects[0].boundingBox();
    const QPoint again = v.pixelOf((onB.min + onB.max) * 0.5f);
    v.move(again);
    ASSERT_EQ(v.view.picking().hitObjects.index, 0);
    v.press(again);
    v.release(again);
    EXPECT_NEAR(v.project.objects[0].boundingBox().min.y, 0, 1e-3f); // on the plate
    EXPECT_EQ(v.ops.undoList.size(), 2);
}

} // namespace test_rotatedrop
