// Drawing and removing support columns by hand in the support mode of the 3D view, from real mouse events on
// the unshown widget, with a real project history behind it.
#include "tests/view/mousefixture.h"

#include <gtest/gtest.h>

namespace test_supporttool {

using meshtest::box;

// The view in the support mode over a project whose every change goes through a real FileOps.
struct SupportViewer : mousetest::EditViewer
{
    SupportViewer() { view.setMode(EmSupport); }
};

bool near(const V3f &a, const V3f &b, float tolerance = 1e-3f)
{
    return (a - b).length() <= tolerance;
}

TEST(SupportTool, PlainClickOnATopFaceStoresThePreviewedColumn)
{
    SupportViewer v;
    const GlViewer::SupportPreview &preview = v.view.supportPreviewState();
    const GlViewer::PickResult &picked = v.view.picking();
    v.addBox(box(-10, 0, -10, 10, 10, 10));
    v.addBox(box(-10, 30, -10, 10, 40, 10)); // above it, with a gap
    v.aim(V3f(0, 25, 100), V3f(0, 10, 5));   // below the upper box, down onto the lower top
    v.host.barThickness = 2;
    const QPoint at = v.pixelOf(V3f(0, 10, 5));

    v.move(at);
    ASSERT_EQ(picked.bestHit.what, 'o');
    ASSERT_TRUE(preview.supportPreviewValid);
    const SupportBar shown = preview.supportPreview;
    EXPECT_FLOAT_EQ(shown.slope, 0);
    EXPECT_NEAR(std::fabs(shown.a.y - shown.b.y), 20, 0.2f); // the gap between the boxes
    EXPECT_FALSE(preview.supportPreviewForbidden);

    v.press(at);
    EXPECT_EQ(v.view.tool, TmSupportBar);
    EXPECT_EQ(preview.supportGuideA, picked.bestHit.point); // an upward face: the guide runs up only
    v.release(at);
    ASSERT_EQ(v.project.supports.size(), 1);
    const SupportBar &stored = v.project.supports[0];
    EXPECT_EQ(stored.a, shown.a);
    EXPECT_EQ(stored.b, shown.b);
    EXPECT_FLOAT_EQ(stored.diameter, 2);
    EXPECT_FALSE(v.project.supportsValid);
    EXPECT_EQ(v.lastUndo(), "SupportBar create");
    EXPECT_EQ(v.view.tool, TmNone);
    EXPECT_FALSE(preview.supportPreviewValid);
    EXPECT_EQ(v.cursor(), Qt::ArrowCursor);
}

TEST(SupportTool, ShiftDragUpFromThePlateFollowsTheGuideAndTheThicknessOfThePanel)
{
    SupportViewer v;
    const GlViewer::SupportPreview &preview = v.view.supportPreviewState();
    const GlViewer::PickResult &picked = v.view.picking();
    v.aim(V3f(0, 40, 150), V3f(0, 0, 0));
    const QPoint at = v.pixelOf(V3f(0, 0, 0));
    v.move(at, Qt::NoButton, Qt::ShiftModifier);
    ASSERT_EQ(picked.bestHit.what, 'b');
    const V3f start = picked.bestHit.point;
    v.press(at, Qt::ShiftModifier);
    ASSERT_EQ(v.view.tool, TmSupportBar);

    float lastTop = start.y;
    for (int up : {20, 40}) {
        v.move(at - QPoint(0, up), Qt::LeftButton, Qt::ShiftModifier);
        const SupportBar &bar = preview.supportPreview;
        V3f onGuide, onRay;
        closestPointsSegSeg(preview.supportGuideA, preview.supportGuideB, picked.rayStart, picked.rayEnd, onGuide,
                            onRay);
        EXPECT_EQ(bar.a, start);
        EXPECT_TRUE(near(bar.b, onGuide)) << up;
        EXPECT_NEAR(bar.b.x, start.x, 1e-4f);
        EXPECT_NEAR(bar.b.z, start.z, 1e-4f);
        EXPECT_GT(bar.b.y, lastTop + 1) << up;
        lastTop = bar.b.y;
        EXPECT_EQ(v.cursor(), Qt::SizeVerCursor);
        EXPECT_FALSE(preview.supportPreviewForbidden);
        v.host.barThickness = 3; // changed on the panel while drawing
    }
    v.release(at - QPoint(0, 40), Qt::ShiftModifier);
    ASSERT_EQ(v.project.supports.size(), 1);
    EXPECT_EQ(v.project.supports[0].a, start);
    EXPECT_NEAR(v.project.supports[0].b.y, lastTop, 1e-4f);
    EXPECT_FLOAT_EQ(v.project.supports[0].diameter, 3);
    EXPECT_FLOAT_EQ(v.project.supports[0].slope, 0);
    EXPECT_EQ(v.lastUndo(), "SupportBar create");
}

TEST(SupportTool, BarsTooSlantedOrWithoutLengthAreRefusedWithTheWarning)
{
    // Each case presses on the plate where nothing stands above (the preview has no length) and lets go at
    // `to`; nothing is stored and the release ends the drawing.
    const struct
    {
        const char *what;
        V3f to;          // world point the mouse ends over; the far sky without one
        bool hasTarget;  // to lies on a surface
        bool zeroLength; // the bar ends where it starts
    } cases[] = {
        {"far to the side onto a top", {0, 10, 0}, true, false},
        {"a click where no column fits", {60, 0, 0}, true, true},
        {"into empty space", {}, false, true},
    };
    for (const auto &c : cases) {
        SupportViewer v;
        const GlViewer::SupportPreview &preview = v.view.supportPreviewState();
        const GlViewer::PickResult &picked = v.view.picking();
        v.addBox(box(-10, 0, -10, 10, 10, 10));
        v.aim(V3f(30, 60, 120), V3f(30, 0, 0));
        const QPoint from = v.pixelOf(V3f(60, 0, 0));
        const QPoint to = c.hasTarget ? v.pixelOf(c.to) : QPoint(from.x(), 0); // the top row looks above the plate
        v.move(from);
        ASSERT_EQ(picked.bestHit.what, 'b') << c.what;
        v.press(from);
        ASSERT_EQ(v.view.tool, TmSupportBar) << c.what;
        v.move(to, Qt::LeftButton);
        EXPECT_EQ(picked.bestHit.what != 0, c.hasTarget) << c.what;
        const SupportBar &bar = preview.supportPreview;
        EXPECT_EQ(bar.a == bar.b, c.zeroLength) << c.what;
        EXPECT_TRUE(preview.supportPreviewForbidden) << c.what;
        EXPECT_EQ(v.cursor(), Qt::ForbiddenCursor) << c.what;
        v.release(to);
        EXPECT_TRUE(v.project.supports.isEmpty()) << c.what;
        EXPECT_TRUE(v.ops.undoList.isEmpty()) << c.what;
        EXPECT_EQ(v.view.tool, TmNone) << c.what;
        EXPECT_EQ(v.cursor(), Qt::ArrowCursor) << c.what;
    }
}

TEST(SupportTool, CtrlClickRemovesExactlyThatBarAsOneUndoStep)
{
    SupportViewer v;
    const GlViewer::PickResult &picked = v.view.picking();
    for (float x : {-30.0f, 0.0f, 30.0f})
        v.project.appendSupport(V3f(x, 0, 0), V3f(x, 20, 0), 4);
    v.aim(V3f(0, 10, 150), V3f(0, 10, 0));
    v.startHistory();

    // Ctrl over the plate: nothing to remove.
    const QPoint plate = v.pixelOf(V3f(15, 0, 20));
    v.move(plate, Qt::NoButton, Qt::ControlModifier);
    ASSERT_EQ(picked.bestHit.what, 'b');
    EXPECT_EQ(v.cursor(), Qt::ArrowCursor);
    v.press(plate, Qt::ControlModifier);
    v.release(plate, Qt::ControlModifier);
    EXPECT_EQ(v.project.supports.size(), 3);
    EXPECT_TRUE(v.ops.undoList.isEmpty());

    const QPoint bar = v.pixelOf(V3f(0, 10, 2));
    v.move(bar, Qt::NoButton, Qt::ControlModifier);
    ASSERT_EQ(picked.bestHit.what, 's');
    ASSERT_EQ(picked.bestHit.index, 1);
    EXPECT_EQ(v.cursor(), Qt::PointingHandCursor);
    v.press(bar, Qt::ControlModifier);
    EXPECT_EQ(v.view.tool, TmNone);
    v.release(bar, Qt::ControlModifier);
    ASSERT_EQ(v.project.supports.size(), 2);
    EXPECT_EQ(v.project.supports[0].a.x, -30);
    EXPECT_EQ(v.project.supports[1].a.x, 30);
    ASSERT_EQ(v.ops.undoList.size(), 1);
    EXPECT_EQ(v.lastUndo(), "SupportBar remove");

    v.ops.undo();
    EXPECT_EQ(v.project.supports.size(), 3);
    EXPECT_TRUE(v.errors.isEmpty());
}

TEST(SupportTool, ABarLeftUnfinishedByAModeChangeEndsWithoutAColumnOrUndoStep)
{
    SupportViewer v;
    v.addBox(box(-10, 0, -10, 10, 10, 10));
    v.aim(V3f(0, 60, 100), V3f(0, 10, 0));
    v.startHistory();
    const QPoint at = v.pixelOf(V3f(0, 10, 0));
    v.move(at);
    v.press(at);
    ASSERT_EQ(v.view.tool, TmSupportBar);

    v.view.setMode(EmSelect); // switched by key while the button is held
    v.release(at);
    EXPECT_EQ(v.view.tool, TmNone);
    EXPECT_TRUE(v.project.supports.isEmpty());
    EXPECT_TRUE(v.ops.undoList.isEmpty());
}

} // namespace test_supporttool
