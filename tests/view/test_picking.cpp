// What lies under the mouse in the 3D view: the ray, the ground point, objects, columns, the plate and the
// gizmo arrows, and the hover highlight, from real mouse events on the unshown widget.
#include "tests/view/mousefixture.h"

#include <QCursor>

#include <gtest/gtest.h>

namespace test_picking {

using meshtest::box;
using mousetest::Viewer;

// The pixel whose ray runs along the viewing direction: x = w / 2 and y' = h / 2.
const QPoint middle(mousetest::viewW / 2, mousetest::viewH / 2 - 1);

TEST(Picking, AfterLeavingTheCursorPointIsTheFarEndAndTheWheelIsIgnored)
{
    Viewer v;
    v.addBox(box(-10, 0, -10, 10, 20, 10));
    v.move(middle);
    EXPECT_TRUE(v.view.picking().mouseInside);
    v.view.cursor3D = V3f(1, 2, 3); // as a frame would have set it

    QCursor::setPos(v.view.mapToGlobal(QPoint(-40, 500)));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&v.view, &leave);
    ASSERT_EQ(v.view.mouse.current.x, -40);
    EXPECT_FALSE(v.view.picking().mouseInside);
    EXPECT_EQ(v.view.cursor3D, v.view.picking().rayEnd);
    const M44f &f = v.view.camera.frame;
    EXPECT_NEAR(dot(v.view.picking().rayEnd - f.position(), f.axis(2)), 1000, 1); // on the far plane

    const Camera before = v.view.camera;
    v.wheel(QPoint(-40, 500), 120);
    EXPECT_EQ(v.view.camera.frame, before.frame);
    EXPECT_EQ(v.view.camera.center, before.center);
}

TEST(Picking, GroundPointAndPlateHitsByViewpoint)
{
    const struct
    {
        V3f eye, target;
        bool groundHit, bedHit;
    } cases[] = {
        {{0, 0, 200}, {0, 0, -50}, false, false},    // level, at the plate's height: parallel to it
        {{0, 100, 100}, {20, 0, -30}, true, true},   // from above
        {{0, -100, 100}, {20, 0, -30}, true, false}, // from below: the plate has no underside
    };
    for (const auto &c : cases) {
        Viewer v;
        v.aim(c.eye, c.target);
        v.move(middle);
        if (c.groundHit) {
            EXPECT_NEAR(v.view.groundHit.y, 0, 1e-6);
            EXPECT_LT((v.view.groundHit - c.target).length(), 1.5f) << c.eye.y;
        } else {
            EXPECT_EQ(v.view.groundHit, V3f(0, 0, 0)) << c.eye.y;
        }
        EXPECT_EQ(v.view.picking().hitBed.index >= 0, c.bedHit) << c.eye.y;
        EXPECT_EQ(v.view.picking().bestHit.what, c.bedHit ? 'b' : 0) << c.eye.y;
        if (c.bedHit) {
            EXPECT_EQ(v.view.picking().hitBed.normal, V3f(0, 1, 0));
            EXPECT_NEAR(v.view.picking().hitBed.distance,
                        (v.view.picking().hitBed.point - v.view.picking().rayStart).length(), 1e-3);
        } else {
            EXPECT_EQ(v.view.picking().bestHit.point, v.view.picking().rayEnd); // nothing hit: the far end
        }
    }
}

TEST(Picking, PlateOutsideThePrintableAreaIsNotHit)
{
    Viewer v;
    v.aim(V3f(0, 100, 100), V3f(140, 0, 0)); // the default volume reaches x = 125
    v.move(middle);
    EXPECT_EQ(v.view.picking().hitBed.index, -1);
    EXPECT_NEAR(v.view.groundHit.x, 140, 1.5);
}

TEST(Picking, ColumnsCountOnlyInTheSupportModeAndTheHoverFollowsTheBestHit)
{
    Viewer v;
    v.addBox(box(-10, 0, -10, 10, 20, 10));
    v.project.appendSupport(V3f(0, 0, 30), V3f(0, 20, 30), 4); // between the eye and the box
    v.aim(V3f(0, 10, 200), V3f(0, 10, 0));
    const struct
    {
        EditMode mode;
        char best;
        bool objectLit, columnLit;
    } cases[] = {
        {EmSelect, 'o', true, false},
        {EmSupport, 's', false, true},
        {EmGCode, 'o', false, false},
    };
    for (const auto &c : cases) {
        v.view.setMode(c.mode);
        v.move(middle);
        EXPECT_EQ(v.view.picking().hitObjects.index, 0);
        EXPECT_EQ(v.view.picking().hitSupports.index, 0);
        EXPECT_LT(v.view.picking().hitSupports.distance, v.view.picking().hitObjects.distance);
        EXPECT_EQ(v.view.picking().bestHit.what, c.best) << c.mode;
        EXPECT_EQ(v.view.picking().bestHit.index, 0) << c.mode;
        EXPECT_EQ(v.project.objects[0].highlighted, c.objectLit) << c.mode;
        EXPECT_EQ(v.project.supports[0].highlighted, c.columnLit) << c.mode;
    }
    // Away from both: nothing stays lit.
    v.view.setMode(EmSupport);
    v.move(QPoint(5, 5));
    EXPECT_FALSE(v.project.objects[0].highlighted);
    EXPECT_FALSE(v.project.supports[0].highlighted);
}

TEST(Picking, TheArrowUnderTheMouseTakesItFromTheObject)
{
    Viewer v;
    v.addBox(box(-20, 0, -20, 20, 40, 20), true); // arrows of 20 from (0, 40, 0), width factor 1
    v.aim(V3f(0, 100, 100), V3f(0, 40, 0));
    v.view.setMode(EmMove);
    v.move(v.pixelOf(V3f(12, 40, 0)));
    EXPECT_EQ(v.view.picking().hoverAxis, 0);
    EXPECT_FLOAT_EQ(v.view.picking().gizmoSize, 20);
    EXPECT_EQ(v.view.picking().hitObjects.index, -1);
    EXPECT_EQ(v.view.picking().bestHit.index, 0); // the object behind stays the tools' hit
    EXPECT_FALSE(v.project.objects[0].highlighted);

    v.move(v.pixelOf(V3f(12, 40, 12))); // over the top, between the arrows
    EXPECT_EQ(v.view.picking().hoverAxis, -1);
    EXPECT_EQ(v.view.picking().hitObjects.index, 0);
    EXPECT_TRUE(v.project.objects[0].highlighted);

    v.view.setMode(EmSelect); // no gizmo in the plain select mode
    v.move(v.pixelOf(V3f(12, 40, 0)));
    EXPECT_EQ(v.view.picking().hoverAxis, -1);
    EXPECT_EQ(v.view.picking().hitObjects.index, 0);
}

TEST(Picking, OfArrowsInRangeTheOneNearestTheEyeWinsTiesKeepTheLowerAxis)
{
    // Arrows from (0, 40, 0) of length 20, caught within 2. Each ray goes through the object too.
    const struct
    {
        V3f from, to;
        int axis;
        bool tie; // no mouse ray is exactly this one
    } rays[] = {
        {{30, 25, 0}, {-10, 65, 0}, 0, false},        // across the x arrow, then the y arrow
        {{-10, 65, 0}, {30, 25, 0}, 1, false},        // the same line the other way
        {{1.5f, 80, 1.5f}, {1.5f, 0, 1.5f}, 0, true}, // down between the x and z arrows: a tie
        {{30, 37, 30}, {-30, 37, -30}, -1, false},    // 3 below the x and z arrows and the start of the y arrow
    };
    const M44f gizmo = M44f::translation(0, 40, 0);
    for (const auto &r : rays) {
        V3f onRay(7, 7, 7);
        EXPECT_EQ(GlViewer::gizmoAxisNearRay(gizmo, 20, 1, r.from, r.to, onRay), r.axis) << r.from.x << " " << r.from.z;
        if (r.axis >= 0) {
            const V3f o = gizmo.position();
            EXPECT_LE((onRay - closestPointOnSeg(onRay, o, o + axisVector(r.axis) * 20)).length(), 2);
        } else {
            EXPECT_EQ(onRay, V3f(7, 7, 7));
        }
        if (r.tie)
            continue;

        // The same through the mouse: the arrow takes the mouse from the object behind it.
        Viewer v;
        v.addBox(box(-20, 0, -20, 20, 40, 20), true);
        v.view.setMode(EmMove);
        v.aim(r.from, r.to);
        v.move(middle);
        const GlViewer::PickResult &p = v.view.picking();
        ASSERT_LT((normalize(p.rayEnd - p.rayStart) - normalize(r.to - r.from)).length(), 1e-5f);
        EXPECT_EQ(p.hoverAxis, r.axis) << r.from.x << " " << r.from.z;
        EXPECT_EQ(p.hitObjects.index, r.axis < 0 ? 0 : -1);
        EXPECT_EQ(p.bestHit.index, 0);
        EXPECT_EQ(v.project.objects[0].highlighted, r.axis < 0);
    }
}

TEST(Picking, DroppingLooksThroughTheSelectedObjects)
{
    Viewer v;
    v.addBox(box(-10, 0, -10, 10, 20, 10), true);
    v.addBox(box(-10, 0, -60, 10, 20, -40)); // behind it
    v.aim(V3f(0, 10, 200), V3f(0, 10, 0));
    v.move(middle);
    EXPECT_EQ(v.view.picking().hitObjects.index, 0);
    v.view.tool = TmDropPlane;
    v.move(middle + QPoint(1, 0));
    EXPECT_EQ(v.view.picking().hitObjects.index, 1);
    EXPECT_EQ(v.view.picking().hitObjects.what, 'o');
    EXPECT_NEAR(v.view.picking().hitObjects.point.z, -40, 1e-3);
}

TEST(Picking, HighlightsStayWhileAToolRuns)
{
    Viewer v;
    v.addBox(box(-10, 0, -10, 10, 20, 10));
    v.addBox(box(40, 0, -10, 60, 20, 10));
    v.aim(V3f(0, 10, 200), V3f(0, 10, 0));
    v.project.setHighlightedObject(1);
    v.view.tool = TmMove; // a tool that leaves the highlight alone (the rubber band sets its own)
    v.move(middle);
    EXPECT_EQ(v.view.picking().hitObjects.index, 0);
    EXPECT_FALSE(v.project.objects[0].highlighted);
    EXPECT_TRUE(v.project.objects[1].highlighted);
    v.view.tool = TmNone;
    v.move(middle + QPoint(1, 0));
    EXPECT_TRUE(v.project.objects[0].highlighted);
    EXPECT_FALSE(v.project.objects[1].highlighted);
}

} // namespace test_picking
