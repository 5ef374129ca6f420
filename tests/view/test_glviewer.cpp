// The 3D view widget without drawing: edit modes, the preview highlight, the ground colour, the frame-rate
// switch in the settings and the G-code hover label.
#include "common/ini.h"
#include "common/utils.h"
#include "slicer/view/gcodecolor.h"
#include "slicer/view/overlay.h"
#include "tests/view/mousefixture.h"

#include <gtest/gtest.h>

namespace test_glviewer {

using mousetest::Viewer;

// Low over the front edge of the plate: its middle under the centre of the view, the sky in the top rows.
void aimLow(Viewer &v)
{
    v.aim(V3f(0, 40, 300), V3f(0, 0, 0));
}

QPoint overPlate(Viewer &v)
{
    return v.pixelOf(V3f(0, 0, 0));
}

const QPoint overSky(mousetest::viewW / 2, 2);

TEST(GlViewerModes, SetModeKeepsTheLastModesOfEachKind)
{
    const struct
    {
        EditMode set, mode, lastNonGCode, lastObject;
    } steps[] = {
        {EmRotate, EmRotate, EmRotate, EmRotate},    // an object mode counts for both
        {EmSupport, EmSupport, EmSupport, EmRotate}, // support: not an object mode
        {EmGCode, EmGCode, EmSupport, EmRotate},     // G-code: neither
        {EmGCode, EmGCode, EmSupport, EmRotate},     // the same mode again changes nothing
        {EmMove, EmMove, EmMove, EmMove},
        {EmMove, EmMove, EmMove, EmMove},
    };
    Viewer v;
    for (const auto &s : steps) {
        v.view.setMode(s.set);
        EXPECT_EQ(v.view.mode, s.mode) << s.set;
        EXPECT_EQ(v.view.lastNonGCodeMode, s.lastNonGCode) << s.set;
        EXPECT_EQ(v.view.lastObjectMode, s.lastObject) << s.set;
    }
}

TEST(GlViewerModes, LeavingTheGCodeModeAsksTheMainWindowForTheModeBefore)
{
    Viewer v;
    v.view.leaveGCodeMode(); // not in mode 6: nothing
    EXPECT_EQ(v.host.editModeAsked, -1);
    v.view.setMode(EmScale);
    v.view.setMode(EmSupport);
    v.view.setMode(EmGCode);
    v.view.leaveGCodeMode();
    EXPECT_EQ(v.host.editModeAsked, 5);
    EXPECT_EQ(v.view.mode, EmGCode); // the main window sets the mode
}

TEST(GlViewerModes, PreviewHighlightKinds)
{
    const quint32 none = 0xFFFFFFFF;
    Viewer v;
    for (int kind = -1; kind <= 15; ++kind) {
        bool enabled = true;
        quint32 a = none, b = none;
        if (kind >= 1 && kind <= 10)
            a = segTypeColors[kind];
        else if (kind == 12)
            a = 0xFFFFFF, b = 0xFF8000;
        else if (kind == 13)
            a = 0xFF0020, b = 0x102060;
        else if (kind == 14)
            a = 0x0070DD, b = 0xFD50C0;
        else if (kind != 0)
            enabled = false;
        previewHighlight = PreviewHighlight{!enabled, 1, 2}; // whatever was there before
        v.view.setPreviewHighlight(kind);
        EXPECT_EQ(previewHighlight.enabled, enabled) << kind;
        if (enabled) {
            EXPECT_EQ(previewHighlight.colourA, a) << kind;
            EXPECT_EQ(previewHighlight.colourB, b) << kind;
        }
    }
    previewHighlight = PreviewHighlight();
}

TEST(GlViewerModes, GroundColourByModeAndHighlight)
{
    const struct
    {
        EditMode mode;
        quint32 base;
    } cases[] = {
        {EmSelect, 0x008ABD}, {EmScale, 0x008ABD}, {EmDropPlane, 0x008ABD}, {EmSupport, 0xA700BF}, {EmGCode, 0x506070}};
    for (const auto &c : cases) {
        Viewer v;
        aimLow(v);
        // Whitened all the way by the plate under the mouse in the support mode, then shown in the case's mode.
        v.view.setMode(EmSupport);
        v.move(overPlate(v));
        v.view.animate(1.0f);
        v.view.setMode(c.mode);
        EXPECT_EQ(v.view.groundColor(), blendRgb(c.base, 0xFFFFFF, 63)) << c.mode; // whitened by 63/256
        v.move(overSky);
        v.view.animate(1.0f);
        EXPECT_EQ(v.view.groundColor(), c.base) << c.mode;
    }
    EXPECT_EQ(blendRgb(0x008ABD, 0xFFFFFF, 63), 0x3EA6CDu);
}

TEST(GlViewerModes, BedHighlightFollowsABedHitInTheSupportModeUnlessCtrlIsHeld)
{
    const quint32 base = 0xA700BF, white = blendRgb(base, 0xFFFFFF, 63);
    Viewer v;
    aimLow(v);
    v.view.setMode(EmSupport);
    v.move(overPlate(v));
    ASSERT_EQ(v.view.picking().bestHit.what, 'b');
    v.view.animate(1.0f);
    EXPECT_EQ(v.view.groundColor(), white);
    v.move(overPlate(v), Qt::NoButton, Qt::ControlModifier);
    ASSERT_EQ(v.view.picking().bestHit.what, 'b');
    v.view.animate(0.05f); // glides: still on its way
    EXPECT_NE(v.view.groundColor(), white);
    EXPECT_NE(v.view.groundColor(), base);
    EXPECT_TRUE(v.view.animating);
    v.view.animate(1.0f);
    EXPECT_EQ(v.view.groundColor(), base);
    v.view.animate(0.05f); // at rest
    EXPECT_FALSE(v.view.animating);
}

TEST(GlViewerModes, ShowFpsSurvivesARestart)
{
    for (const bool on : {true, false}) {
        {
            Viewer v;
            v.view.showFPS = on;
        }
        Viewer again;
        EXPECT_EQ(again.view.showFPS, on);
        EXPECT_EQ(Ini::getInt("showFPS", -1), on ? 1 : 0);
    }
}

TEST(GlViewerModes, HoverLabelLinesByWhatTheMoveDoes)
{
    const QString position = "X1.000 Y2.500 Z0.300 mm";
    const struct
    {
        V3f delta;
        float feed, extrusion;
        QString rest;
    } cases[] = {
        {V3f(0, 0, 0), 1800, -1.5f, "\ndE: -1.50 mm"},                               // retraction
        {V3f(0, 0, 0), 1800, 0.4f, "\ndE: 0.40 mm"},                                 // priming
        {V3f(0, 0, 0), 1800, 0, ""},                                                 // standing still
        {V3f(0, 2, 0), 1800, 0.1f, "\nLen: 2.000 mm\nF: 30.0 mm/s\nE: 0.050 mm/mm"}, // extruding
        {V3f(3, 0, 4), 6000, 0, "\nLen: 5.000 mm\nF: 100.0 mm/s"},                   // travel
        {V3f(3, 0, 4), 6000, -0.5f, "\nLen: 5.000 mm\nF: 100.0 mm/s"},               // wiping back
    };
    for (const auto &c : cases) {
        SelectedSegment s;
        s.position = V3f(1, 2.5f, 0.3f);
        s.delta = c.delta;
        s.feed = c.feed;
        s.extrusion = c.extrusion;
        s.valid = true;
        EXPECT_EQ(hoverLabelLines(s), position + c.rest);
    }
}

} // namespace test_glviewer
