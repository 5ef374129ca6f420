// Selecting, moving and scaling objects with the left button in the edit modes of the 3D view, by real mouse
// events on the unshown widget, with every finished change going through a real project history.
#include "tests/view/mousefixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace test_movescale {

using meshtest::box;

// Two boxes 40 high side by side, seen from the front and above; A is selected. A's gizmo arrows are 20 long
// and caught within 2 of the ray.
struct ToolViewer : mousetest::EditViewer
{
    explicit ToolViewer(EditMode mode)
    {
        addBox(box(-20, 0, -20, 20, 40, 20), true);
        addBox(box(40, 0, -20, 80, 40, 20));
        aim(V3f(20, 100, 150), V3f(20, 20, 0));
        view.setMode(mode);
        startHistory();
    }
    Obj &a() { return project.objects[0]; }
    Obj &b() { return project.objects[1]; }

    // Points on the front faces, away from the arrows.
    QPoint onA() { return pixelOf(V3f(-10, 20, 20)); }
    QPoint onB() { return pixelOf(V3f(60, 20, 20)); }

    // Left press at `at`, moves through `path` with the button held, release at the last point.
    void dragLeft(QPoint at, std::initializer_list<QPoint> path, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        move(at, Qt::NoButton, mods);
        press(at, mods);
        for (const QPoint &p : path) {
            move(p, Qt::LeftButton, mods);
            at = p;
        }
        release(at, mods);
    }
};

bool near(const V3f &a, const V3f &b, float tolerance)
{
    return (a - b).length() <= tolerance;
}

V3f diagonal(const M44f &m)
{
    return V3f(m.e[0], m.e[5], m.e[10]);
}

// Pixel rounding of the mouse moves a plane crossing at about 180 mm from the eye by up to half a millimetre.
const float pixelMm = 0.6f;

TEST(MoveTool, ClicksSelectByTheModifiersAndOnlyAPlainOrAltPressStartsADrag)
{
    const Qt::KeyboardModifiers none = Qt::NoModifier, shift = Qt::ShiftModifier, ctrl = Qt::ControlModifier;
    // Every case presses on one object, drags 20 pixels to the right and lets go; A starts selected.
    const struct
    {
        const char *what;
        EditMode mode;
        Qt::KeyboardModifiers mods;
        bool onB;
        bool aSelected, bSelected; // after the press
        ToolMode tool;             // after the press
        int moved;                 // object index that the drag moved, -1 none
    } cases[] = {
        {"plain on B", EmMove, none, true, false, true, TmMove, 1},
        {"Shift adds B", EmMove, shift, true, true, true, TmNone, -1},
        {"Shift on the selected A drags", EmMove, shift, false, true, false, TmMove, 0},
        {"Ctrl toggles A off", EmMove, ctrl, false, false, false, TmNone, -1},
        {"Ctrl toggles B on", EmMove, ctrl, true, true, true, TmNone, -1},
        {"Ctrl+Shift on B", EmMove, ctrl | shift, true, true, false, TmNone, -1},
        {"Ctrl+Shift on A", EmMove, ctrl | shift, false, true, false, TmNone, -1},
        {"select mode only selects", EmSelect, none, true, false, true, TmNone, -1},
        {"select mode Shift adds", EmSelect, shift, true, true, true, TmNone, -1},
    };
    for (const auto &c : cases) {
        ToolViewer v(c.mode);
        const QPoint at = c.onB ? v.onB() : v.onA();
        v.move(at, Qt::NoButton, c.mods);
        v.press(at, c.mods);
        EXPECT_EQ(v.a().selected, c.aSelected) << c.what;
        EXPECT_EQ(v.b().selected, c.bSelected) << c.what;
        EXPECT_EQ(v.view.tool, c.tool) << c.what;
        v.move(at + QPoint(20, 0), Qt::LeftButton, c.mods);
        v.release(at + QPoint(20, 0), c.mods);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(v.project.objects[i].transform != M44f::identity(), i == c.moved) << c.what << " " << i;
        EXPECT_EQ(v.lastUndo(), c.moved >= 0 ? "Move" : "") << c.what;
        EXPECT_EQ(v.view.tool, TmNone) << c.what;
    }
}

TEST(MoveTool, APressThatSelectsNeedsThreePixelsASelectedObjectOne)
{
    const struct
    {
        bool onB; // B is not selected: the press selects it
        int dx;
        bool moves;
    } cases[] = {{true, 2, false}, {true, 3, true}, {false, 1, true}};
    for (const auto &c : cases) {
        ToolViewer v(EmMove);
        const QPoint at = c.onB ? v.onB() : v.onA();
        Obj &o = c.onB ? v.b() : v.a();
        v.move(at);
        v.press(at);
        v.move(at + QPoint(c.dx, 0), Qt::LeftButton);
        EXPECT_EQ(o.transform != M44f::identity(), c.moves) << c.onB << " " << c.dx;
        EXPECT_EQ(v.host.moveValues != V3f(), c.moves) << c.onB << " " << c.dx;
        v.release(at + QPoint(c.dx, 0));
        EXPECT_EQ(v.lastUndo(), c.moves ? "Move" : "") << c.onB << " " << c.dx;
        EXPECT_EQ(v.ops.undoList.size(), c.moves ? 1 : 0);
    }
}

TEST(MoveTool, FreeMoveFollowsTheMouseOnThePlateOrInThePlaneFacingTheViewer)
{
    const struct
    {
        bool autoDrop;
        V3f by; // where the pressed point is dragged to, relative to it
    } cases[] = {
        {true, {25, 0, -15}}, // slides on the plate's plane through the pressed point
        {false, {10, 15, 0}}, // seen most along z: the plane z = const, so it can be lifted
    };
    for (const auto &c : cases) {
        ToolViewer v(EmMove);
        v.host.autoDrop = c.autoDrop;
        v.move(v.onA());
        const V3f pressed = v.view.picking().hitObjects.point; // where the press grabs A
        v.press(v.onA());
        ASSERT_EQ(v.view.tool, TmMove);
        v.move(v.pixelOf(pressed + c.by), Qt::LeftButton);
        const V3f moved = v.a().transform.position();
        EXPECT_TRUE(near(moved, c.by, pixelMm)) << c.autoDrop << " " << moved.x << " " << moved.y << " " << moved.z;
        EXPECT_EQ(v.host.moveValues, moved);
        EXPECT_EQ(v.cursor(), Qt::ClosedHandCursor);
        EXPECT_EQ(diagonal(v.a().transform), V3f(1, 1, 1));
        v.release(v.pixelOf(pressed + c.by));
        EXPECT_EQ(v.lastUndo(), "Move");
        EXPECT_EQ(v.host.moveValues, V3f()); // the panels are reset at the end
        EXPECT_EQ(v.b().transform, M44f::identity());
    }
}

TEST(MoveTool, AMoveBackToItsStartRecordsNothing)
{
    ToolViewer v(EmMove);
    v.dragLeft(v.onA(), {v.onA() + QPoint(30, -10), v.onA() + QPoint(-5, 20), v.onA()});
    EXPECT_EQ(v.a().transform, M44f::identity());
    EXPECT_TRUE(v.ops.undoList.isEmpty());
}

TEST(MoveTool, ARayThatMissesThePlaneKeepsTheLastPlace)
{
    ToolViewer v(EmMove);
    v.move(v.onA());
    const V3f pressed = v.view.picking().hitObjects.point;
    v.press(v.onA());
    const QPoint to = v.pixelOf(pressed + V3f(20, 0, -10));
    v.move(to, Qt::LeftButton);
    const M44f placed = v.a().transform;
    ASSERT_NE(placed, M44f::identity());
    // The top row looks above the horizon: its ray never comes down to the plate's plane through the press.
    v.move(QPoint(to.x() + 30, 0), Qt::LeftButton);
    EXPECT_EQ(v.a().transform, placed);
    v.release(QPoint(to.x() + 30, 0));
    EXPECT_EQ(v.a().transform, placed);
    EXPECT_EQ(v.lastUndo(), "Move");
}

TEST(MoveTool, ShiftLocksTheMoveToTheDominantAxisOnceTheDragLeavesTheSmallSquare)
{
    ToolViewer v(EmMove);
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    v.move(v.onA(), Qt::NoButton, shift);
    const V3f pressed = v.view.picking().hitObjects.point;
    v.press(v.onA(), shift);

    v.move(v.onA() + QPoint(3, 0), Qt::LeftButton, shift); // extent 3: still small, no axis yet
    EXPECT_EQ(v.a().transform, M44f::identity());

    v.move(v.pixelOf(pressed + V3f(25, 0, 8)), Qt::LeftButton, shift); // locked to x
    V3f moved = v.a().transform.position();
    EXPECT_NEAR(moved.x, 25, pixelMm);
    EXPECT_EQ(moved.y, 0);
    EXPECT_EQ(moved.z, 0);

    v.move(v.pixelOf(pressed + V3f(5, 0, 30)), Qt::LeftButton, shift); // now mostly along z: the axis stays
    moved = v.a().transform.position();
    EXPECT_NEAR(moved.x, 5, pixelMm);
    EXPECT_EQ(moved.z, 0);

    v.release(v.pixelOf(pressed + V3f(5, 0, 30)), shift);
    EXPECT_EQ(v.lastUndo(), "Move");
}

TEST(MoveTool, AltDragLeavesSelectedCopiesAndPutsTheOriginalsBackAsOneStep)
{
    ToolViewer v(EmMove);
    v.b().selected = true; // both go
    const Qt::KeyboardModifiers alt = Qt::AltModifier;
    v.dragLeft(v.onA(), {v.onA() + QPoint(10, 0), v.onA() + QPoint(40, 10)}, alt);

    ASSERT_EQ(v.project.objects.size(), 4);
    const M44f copiedTo = v.project.objects[2].transform;
    EXPECT_GT(copiedTo.position().length(), 5);
    for (int i = 0; i < 2; ++i) {
        const Obj &original = v.project.objects[i];
        EXPECT_EQ(original.transform, M44f::identity()) << i;
        EXPECT_FALSE(original.selected) << i;
        int copies = 0;
        for (int j = 2; j < 4; ++j) {
            const Obj &copy = v.project.objects[j];
            if (copy.mesh != original.mesh)
                continue;
            ++copies;
            EXPECT_TRUE(copy.selected) << i;
            EXPECT_EQ(copy.transform, copiedTo) << i; // moved together
        }
        EXPECT_EQ(copies, 1) << i;
    }
    EXPECT_EQ(v.ops.undoList.size(), 1);
    EXPECT_EQ(v.lastUndo(), "Clone");
}

TEST(MoveTool, AnArrowMovesAlongItsAxisAndAMoveUpStaysInTheAir)
{
    // A's arrows start at its top centre (0, 40, 0).
    const struct
    {
        int axis;
        V3f on, by;
    } cases[] = {{1, {0, 52, 0}, {0, 15, 0}}, {0, {14, 40, 0}, {12, 0, 0}}};
    for (const auto &c : cases) {
        ToolViewer v(EmMove);
        ASSERT_TRUE(v.host.autoDrop);
        v.move(v.pixelOf(c.on));
        ASSERT_EQ(v.view.picking().hoverAxis, c.axis);
        EXPECT_EQ(v.cursor(), Qt::OpenHandCursor);
        v.press(v.pixelOf(c.on));
        EXPECT_EQ(v.view.tool, TmMoveAxis);
        v.move(v.pixelOf(c.on + c.by), Qt::LeftButton);
        const V3f moved = v.a().transform.position();
        EXPECT_TRUE(near(moved, c.by, pixelMm)) << c.axis << " " << moved.x << " " << moved.y << " " << moved.z;
        for (int i = 0; i < 3; ++i) {
            if (i != c.axis) {
                EXPECT_EQ(moved[i], 0) << c.axis;
            }
        }
        EXPECT_EQ(v.host.moveValues, moved);
        EXPECT_EQ(v.cursor(), Qt::ClosedHandCursor);
        v.release(v.pixelOf(c.on + c.by));
        EXPECT_EQ(v.a().transform.position(), moved); // not dropped back onto the plate
        EXPECT_EQ(v.lastUndo(), "Move");
    }
}

TEST(MoveTool, TheCursorShowsWhatAPressWouldGrab)
{
    const struct
    {
        const char *what;
        EditMode mode;
        V3f over; // the far sky without one
        bool sky;
        Qt::CursorShape cursor;
    } cases[] = {
        {"object to move", EmMove, {60, 20, 20}, false, Qt::OpenHandCursor},
        {"object to scale", EmScale, {60, 20, 20}, false, Qt::OpenHandCursor},
        {"object to select", EmSelect, {60, 20, 20}, false, Qt::PointingHandCursor},
        {"arrow", EmMove, {0, 52, 0}, false, Qt::OpenHandCursor},
        {"empty space", EmMove, {}, true, Qt::ArrowCursor},
    };
    for (const auto &c : cases) {
        ToolViewer v(c.mode);
        v.move(v.pixelOf(V3f(60, 20, 20))); // something else first
        v.move(c.sky ? QPoint(mousetest::viewW / 2, 2) : v.pixelOf(c.over));
        EXPECT_EQ(v.cursor(), c.cursor) << c.what;
    }
}

TEST(ScaleTool, FreeScaleIsUniformByTheVerticalDragOrWithShiftAlongOneAxisWithinItsLimits)
{
    const Qt::KeyboardModifiers none = Qt::NoModifier, shift = Qt::ShiftModifier;
    const float uniform100 = 100 * std::pow(1.001f, 100.0f); // 110.5 %
    const struct
    {
        const char *what;
        int dx, dy;
        Qt::KeyboardModifiers mods;
        V3f percent;
        Qt::CursorShape cursor;
    } cases[] = {
        {"inside the small square", 2, -2, none, {100, 100, 100}, Qt::ClosedHandCursor},
        {"100 px up", 0, -100, none, {uniform100, uniform100, uniform100}, Qt::SizeVerCursor},
        {"far up", 0, -3000, none, {1000, 1000, 1000}, Qt::SizeVerCursor},
        {"far down", 0, 3000, none, {10, 10, 10}, Qt::SizeVerCursor},
        {"Shift 60 px right", 60, 0, shift, {160, 100, 100}, Qt::ClosedHandCursor},
        {"Shift far right", 2000, 0, shift, {1000, 100, 100}, Qt::ClosedHandCursor},
        {"Shift far left", -2000, 0, shift, {10, 100, 100}, Qt::ClosedHandCursor},
    };
    for (const auto &c : cases) {
        ToolViewer v(EmScale);
        v.host.autoDrop = false; // would hide a wrong anchor by putting the bottom back on the plate
        v.move(v.onA(), Qt::NoButton, c.mods);
        v.press(v.onA(), c.mods);
        ASSERT_EQ(v.view.tool, TmScale);
        v.move(v.onA() + QPoint(c.dx, c.dy), Qt::LeftButton, c.mods);
        const V3f &p = v.host.scaleValues;
        EXPECT_TRUE(near(p, c.percent, 0.05f)) << c.what << " " << p.x << " " << p.y << " " << p.z;
        EXPECT_EQ(v.cursor(), c.cursor) << c.what;
        // About the bottom centre (0, 0, 0), which stays on the plate.
        const M44f &m = v.a().transform;
        EXPECT_TRUE(near(diagonal(m), c.percent * 0.01f, 1e-3f)) << c.what;
        EXPECT_TRUE(near(m.position(), V3f(), 1e-3f)) << c.what;
        v.release(v.onA() + QPoint(c.dx, c.dy), c.mods);
        EXPECT_EQ(v.lastUndo(), c.percent == V3f(100, 100, 100) ? "" : "Scale") << c.what;
        EXPECT_EQ(v.host.scaleValues, V3f(100, 100, 100)) << c.what;
    }
}

TEST(ScaleTool, AnArrowScalesAlongItsAxisAboutTheGizmoWithin10PercentAnd10Times)
{
    // In the scale mode A's arrows start at its bottom centre (0, 0, 0); pressed on the x arrow at x = 14.
    const struct
    {
        float toX;
        float percent; // 0: by the distance dragged, relative to the eye's distance
    } cases[] = {{34, 0}, {4, 0}, {900, 1000}, {-900, 10}};
    for (const auto &c : cases) {
        ToolViewer v(EmScale);
        const QPoint at = v.pixelOf(V3f(14, 0, 0));
        v.move(at);
        ASSERT_EQ(v.view.picking().hoverAxis, 0);
        float widthFactor = 0;
        const float gizmo = v.view.gizmoArrowSize(widthFactor); // the arrows' length as drawn
        // The press grabs the point of the ray nearest to the arrow.
        const V3f grabbed = v.view.picking().hitObjects.point;
        const V3f pressed = closestPointOnSeg(grabbed, V3f(-1000, 0, 0), V3f(1000, 0, 0));
        v.press(at);
        ASSERT_EQ(v.view.tool, TmScaleAxis);
        v.move(v.pixelOf(V3f(c.toX, 0, 0)), Qt::LeftButton);
        const float expected =
            c.percent != 0 ? c.percent : 100 * std::exp((c.toX - pressed.x) * 2 / v.view.picking().rayStart.length());
        const V3f &p = v.host.scaleValues;
        EXPECT_NEAR(p.x, expected, 1.0f) << c.toX;
        EXPECT_EQ(p.y, 100);
        EXPECT_EQ(p.z, 100);
        EXPECT_NEAR(v.a().transform.e[0], p.x / 100, 1e-4f) << c.toX;
        EXPECT_EQ(v.a().transform.position(), V3f());         // about the gizmo's origin
        EXPECT_EQ(v.view.gizmoArrowSize(widthFactor), gizmo); // the arrows keep their length while scaling
        v.release(v.pixelOf(V3f(c.toX, 0, 0)));
        EXPECT_EQ(v.lastUndo(), "Scale");
    }
}

} // namespace test_movescale
