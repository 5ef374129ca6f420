// The mode panels' placement: a widget at an edge, the panel's horizontal alignment, when the panel steps
// aside, and the slide of the seven panels.
#include "slicer/editor/panelplacement.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

namespace test_panelplacement {

TEST(PanelPlacement, EdgeGeometry)
{
    const QSize area(1000, 600), widget(301, 101);
    const struct
    {
        char edge;
        float slide, offset;
        QRect expected;
    } cases[] = {
        {'b', 0, 0, QRect(349, 499, 301, 101)},         // flush, centred by halves rounded down
        {'b', 1, 0, QRect(349, 600, 301, 101)},         // a whole height below the edge
        {'b', 0.5f, -20.7f, QRect(329, 550, 301, 101)}, // 50.5 rounds up; the offset is truncated
        {'t', 0, 0, QRect(349, 0, 301, 101)},
        {'t', 0.5f, 10, QRect(359, -50, 301, 101)}, // -50.5 rounds toward +infinity
        {'l', 0, 0, QRect(0, 249, 301, 101)},
        {'l', 0.5f, 0.9f, QRect(-149, 249, 301, 101)}, // -150.5 rounds to -150; -149.1 truncates to -149
        {'r', 0, 0, QRect(699, 249, 301, 101)},
        {'r', 1, -1, QRect(999, 249, 301, 101)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(edgeGeometry(area, widget, c.edge, c.slide, c.offset), c.expected) << c.edge << " " << c.slide;
    EXPECT_EQ(testsupport::thrownText([&] { edgeGeometry(area, widget, 'x', 0, 0); }),
              "FrmMain::alignWidgetToEdge() Invalid edge parameter");
}

TEST(PanelPlacement, AlignmentOffset)
{
    EXPECT_EQ(panelAlignmentOffset(0, 1200, 500), 0);
    EXPECT_EQ(panelAlignmentOffset(1, 1200, 500), 350);
    EXPECT_EQ(panelAlignmentOffset(2, 1200, 500), 700);
    EXPECT_EQ(panelAlignmentOffset(1, 1200, 501), 349); // (1200 - 501) / 2 toward zero
    EXPECT_EQ(panelAlignmentOffset(7, 400, 500), -50);  // wider than the view, centred
}

TEST(PanelPlacement, KeepingClearOfTheBars)
{
    // A view 900 wide: a bar at the left edge over rows 100..299, one at the right edge over rows 400..599.
    const QVector<QRect> bars = {QRect(-3, 100, 72, 200), QRect(831, 400, 72, 200)};
    const struct
    {
        const char *name;
        QRect widget;
        int left;
    } cases[] = {
        {"beside no bar", QRect(20, 20, 200, 60), 20},
        {"over the left bar's rows", QRect(20, 90, 241, 121), 69},
        {"clear of it already", QRect(100, 200, 200, 50), 100},
        {"over the right bar's rows", QRect(700, 550, 180, 100), 651},
        {"between both bars' rows", QRect(0, 250, 700, 200), 69},
        {"pushed right and then left", QRect(300, 250, 700, 200), 131},
        {"wider than the room: kept", QRect(-10, 250, 800, 200), -10},
        {"touching a bar's last row", QRect(20, 299, 50, 10), 69},
        {"just below it", QRect(20, 300, 50, 10), 20},
    };
    for (const auto &c : cases)
        EXPECT_EQ(leftClearOfBars(c.widget, 900, bars), c.left) << c.name;

    // The current panel: at its alignment unless a bar shares its rows.
    PanelInputs in;
    in.view = QSize(900, 650);
    in.panel = QSize(800, 100);
    in.bars = bars;
    EXPECT_EQ(panelLeft(in), 31); // rows 550..649: the right bar ends the room at 831
    in.alignment = 0;
    EXPECT_EQ(panelLeft(in), 0);
    in.bars.clear();
    in.alignment = 2;
    EXPECT_EQ(panelLeft(in), 100);
}

TEST(PanelPlacement, WhenThePanelStepsAside)
{
    // A 1200 x 800 view with a 500 x 100 panel on the right (x 700..1200, y above 700).
    const struct
    {
        int overlay;
        bool left, autoHide;
        QPoint mouse;
        bool hidden;
    } cases[] = {
        {0, false, false, {900, 750}, false}, // no button held
        {0, true, false, {900, 750}, true},   // dragging in the footprint
        {0, true, false, {900, 700}, false},  // on its top edge: not below it
        {0, true, false, {699, 750}, false},  // left of it
        {0, true, false, {1200, 750}, true},  // its right edge counts
        {0, true, false, {100, 100}, false},  // dragging elsewhere
        {0, true, true, {100, 100}, true},    // auto-hide: anywhere
        {0, false, true, {900, 750}, false},  // auto-hide needs the button
        {1, false, false, {0, 0}, true},      // overlay levels hide everything
        {2, false, false, {0, 0}, true},
    };
    for (const auto &c : cases) {
        PanelInputs in;
        in.overlayLevel = c.overlay;
        in.leftButton = c.left;
        in.autoHide = c.autoHide;
        in.mouse = c.mouse;
        in.view = QSize(1200, 800);
        in.panel = QSize(500, 100);
        in.alignment = 2;
        EXPECT_EQ(panelsHidden(in), c.hidden) << c.mouse.x() << "," << c.mouse.y() << " overlay " << c.overlay;
    }
}

TEST(PanelPlacement, SwitchingPanelsSlidesBothInTenSteps)
{
    PanelSlide s;
    for (int i = 0; i < 10; ++i)
        s.step(1, false, 0.1f);
    EXPECT_FLOAT_EQ(s.panelProgress[1], 1);
    EXPECT_FLOAT_EQ(s.slide(1), 0); // in place
    for (int i = 0; i < 9; ++i) {
        s.step(2, false, 0.1f);
        // Both move during the same steps.
        EXPECT_GT(s.panelProgress[1], 0) << "step " << i;
        EXPECT_LT(s.panelProgress[2], 1) << "step " << i;
        if (i == 4) {
            // Half way: the leaving panel on the out-quad curve, the coming one on the in-quad curve.
            EXPECT_NEAR(s.slide(1), 1 - 0.25f, 1e-5); // OutQuad(0.5) = 0.75
            EXPECT_NEAR(s.slide(2), 0.25f, 1e-5);     // InQuad(0.5) = 0.25
        }
    }
    s.step(2, false, 0.1f);
    EXPECT_FLOAT_EQ(s.panelProgress[1], 0);
    EXPECT_FLOAT_EQ(s.panelProgress[2], 1);

    // Hidden, a slow tick covers the elapsed time and never passes the target.
    s.step(2, true, 0.35f);
    EXPECT_FLOAT_EQ(s.panelProgress[2], 0.65f);
    EXPECT_FLOAT_EQ(s.panelTarget[2], 0);
    s.step(2, true, 5);
    EXPECT_FLOAT_EQ(s.panelProgress[2], 0);
}

} // namespace test_panelplacement
