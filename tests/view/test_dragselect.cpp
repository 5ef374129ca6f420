// The rubber band of the 3D view: a left drag from empty space highlights the objects wholly inside the band
// and selects them on release by the modifiers held, from real mouse events on the unshown widget.
#include "tests/view/mousefixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace test_dragselect {

using meshtest::box;
using mousetest::EditViewer;

const Box3f leftBox = box(-70, 0, -10, -40, 20, 10);
const Box3f centreBox = box(-15, 0, -10, 15, 20, 10);
const Box3f rightBox = box(40, 0, -10, 70, 20, 10);

// Above and in front of the plate, all three boxes in sight.
void aimAtPlate(EditViewer &v)
{
    v.aim(V3f(0, 150, 200), V3f(0, 10, 0));
}

// The pixel rectangle around everything b shows, widened by margin pixels on each side.
QRect bandAround(EditViewer &v, const Box3f &b, int margin = 6)
{
    int x0 = mousetest::viewW, y0 = mousetest::viewH, x1 = 0, y1 = 0;
    for (int i = 0; i < 8; ++i) {
        const QPoint p =
            v.pixelOf(V3f(i & 1 ? b.max.x : b.min.x, i & 2 ? b.max.y : b.min.y, i & 4 ? b.max.z : b.min.z));
        x0 = std::min(x0, p.x()), y0 = std::min(y0, p.y());
        x1 = std::max(x1, p.x()), y1 = std::max(y1, p.y());
    }
    return QRect(QPoint(x0 - margin, y0 - margin), QPoint(x1 + margin, y1 + margin));
}

// Press at from, drag to to and leave the button held.
void startBand(EditViewer &v, QPoint from, QPoint to, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    v.move(from, Qt::NoButton, mods);
    v.press(from, mods);
    v.move(to, Qt::LeftButton, mods);
}

TEST(DragSelect, PlainBandSelectsTheObjectWhollyInsideAlone)
{
    const struct
    {
        EditMode mode;
        bool fromBottomRight; // the band may be drawn in any direction
    } cases[] = {{EmSelect, false}, {EmMove, true}, {EmScale, false}};
    for (const auto &c : cases) {
        EditViewer v;
        aimAtPlate(v);
        Obj &a = v.addBox(leftBox);
        Obj &b = v.addBox(centreBox, true);
        v.view.setMode(c.mode);
        v.startHistory();
        // On the front face, away from the gizmo's arrows at the top and bottom centre.
        const QPoint onB = v.pixelOf(V3f(-10, 10, 10));
        v.move(onB);
        const V3f rayStart = v.view.picking().rayStart, rayEnd = v.view.picking().rayEnd;

        const QRect band = bandAround(v, leftBox);
        const QPoint from = c.fromBottomRight ? band.bottomRight() : band.topLeft();
        const QPoint to = c.fromBottomRight ? band.topLeft() : band.bottomRight();
        startBand(v, from, to);
        ASSERT_EQ(v.view.tool, TmDragSelect) << c.mode;
        EXPECT_TRUE(a.highlighted) << c.mode;
        EXPECT_FALSE(b.highlighted) << c.mode;
        EXPECT_FALSE(a.selected) << "selected only on release";
        EXPECT_TRUE(b.selected) << c.mode;
        EXPECT_EQ(b.transform, M44f::identity()) << "the band moves nothing";

        v.release(to);
        EXPECT_EQ(v.view.tool, TmNone) << c.mode;
        EXPECT_TRUE(a.selected) << c.mode;
        EXPECT_FALSE(b.selected) << c.mode;
        EXPECT_FALSE(a.highlighted) << "back to the hover, which finds nothing at the band's corner";
        EXPECT_TRUE(v.ops.undoList.isEmpty()) << c.mode;

        // The band's own frustum does not leak into picking.
        v.move(onB);
        EXPECT_EQ(v.view.picking().hitObjects.index, 1) << c.mode;
        EXPECT_EQ(v.view.picking().rayStart, rayStart) << c.mode;
        EXPECT_EQ(v.view.picking().rayEnd, rayEnd) << c.mode;
        EXPECT_TRUE(b.highlighted) << c.mode;
    }
}

TEST(DragSelect, PartialOrEmptyPlainBandsDeselectEverything)
{
    enum Band { PartlyOverLeft, EmptySky, ClickWithoutMove };
    for (const Band kind : {PartlyOverLeft, EmptySky, ClickWithoutMove}) {
        EditViewer v;
        aimAtPlate(v);
        Obj &a = v.addBox(leftBox, true);
        Obj &b = v.addBox(centreBox, true);
        QRect band = bandAround(v, leftBox);
        if (kind == PartlyOverLeft)
            band.setRight(v.pixelOf((leftBox.min + leftBox.max) * 0.5f).x());
        else if (kind == EmptySky)
            band = QRect(10, 5, 80, 30);
        const QPoint to = kind == ClickWithoutMove ? band.topLeft() : band.bottomRight();

        startBand(v, band.topLeft(), to);
        ASSERT_EQ(v.view.tool, TmDragSelect) << kind;
        EXPECT_FALSE(a.highlighted) << kind;
        EXPECT_FALSE(b.highlighted) << kind;
        v.release(to);
        EXPECT_EQ(v.view.tool, TmNone) << kind;
        EXPECT_FALSE(a.selected) << kind;
        EXPECT_FALSE(b.selected) << kind;
    }
}

TEST(DragSelect, ModifiersOnReleaseCombineTheBandWithTheSelection)
{
    const struct
    {
        Qt::KeyboardModifiers mods;
        bool left, centre, right; // selected afterwards; before: left and right
    } cases[] = {
        {Qt::NoModifier, true, true, false},      {Qt::ShiftModifier, true, true, true},
        {Qt::ControlModifier, false, true, true}, {Qt::ShiftModifier | Qt::ControlModifier, true, false, true},
        {Qt::AltModifier, true, false, true},     {Qt::ShiftModifier | Qt::AltModifier, true, false, true},
    };
    for (const auto &c : cases) {
        EditViewer v;
        aimAtPlate(v);
        Obj &l = v.addBox(leftBox, true);
        Obj &m = v.addBox(centreBox);
        Obj &r = v.addBox(rightBox, true);
        const QRect band = bandAround(v, leftBox).united(bandAround(v, centreBox));
        startBand(v, band.topLeft(), band.bottomRight(), c.mods);
        EXPECT_TRUE(l.highlighted && m.highlighted && !r.highlighted) << int(c.mods);
        v.release(band.bottomRight(), c.mods);
        EXPECT_EQ(v.view.tool, TmNone) << int(c.mods);
        EXPECT_EQ(l.selected, c.left) << int(c.mods);
        EXPECT_EQ(m.selected, c.centre) << int(c.mods);
        EXPECT_EQ(r.selected, c.right) << int(c.mods);
    }
}

TEST(DragSelect, ReachesObjectsBeyondTheViewsFarPlane)
{
    EditViewer v;
    v.aim(V3f(0, 300, 850), V3f(0, 0, -500));
    const Box3f far = box(-20, 0, -520, 20, 30, -480); // about 1400 from the eye, past the far plane of 1000
    Obj &o = v.addBox(far);
    const QRect band = bandAround(v, far);

    startBand(v, band.topLeft(), band.bottomRight());
    EXPECT_TRUE(o.highlighted);
    v.release(band.bottomRight());
    EXPECT_TRUE(o.selected);
}

} // namespace test_dragselect
