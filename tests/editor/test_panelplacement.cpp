// The mode panels' placement: a widget at an edge, the panel's horizontal alignment, when the panel steps
// aside, and the slide of the seven panels.
#include "slicer/panelplacement.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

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
