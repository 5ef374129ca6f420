// The 3D view widget without drawing: edit modes, the preview highlight, the ground colour, the frame-rate
// switch in the settings and the G-code hover label.
#include "common/ini.h"
#include "common/utils.h"
#include "slicer/view/gcodecolor.h"
#include "slicer/view/glviewer.h"
#include "slicer/view/plainhost.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

struct Viewer
{
    Viewer()
    {
        view.frmMain = &host;
        view.project = &project;
    }
    PlainViewHost host;
    Project project;
    GlViewer view;
};

} // namespace

TEST(GlViewerModes, SetModeKeepsTheLastModesOfEachKind)
{
    const struct
    {
        int set, mode, lastNonGCode, lastObject;
    } steps[] = {
        {2, 2, 2, 2}, // an object mode counts for both
        {5, 5, 5, 2}, // support: not an object mode
        {6, 6, 5, 2}, // G-code: neither
        {6, 6, 5, 2}, // the same mode again changes nothing
        {1, 1, 1, 1}, {1, 1, 1, 1},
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
    v.view.setMode(3);
    v.view.setMode(5);
    v.view.setMode(6);
    v.view.leaveGCodeMode();
    EXPECT_EQ(v.host.editModeAsked, 5);
    EXPECT_EQ(v.view.mode, 6); // the main window sets the mode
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
        int mode;
        quint32 base;
    } cases[] = {{0, 0x008ABD}, {3, 0x008ABD}, {4, 0x008ABD}, {5, 0xA700BF}, {6, 0x506070}};
    Viewer v;
    for (const auto &c : cases) {
        v.view.setMode(c.mode);
        v.view.bedHighlight = 0;
        EXPECT_EQ(v.view.groundColor(), c.base) << c.mode;
        v.view.bedHighlight = 1; // whitened by 63/256
        EXPECT_EQ(v.view.groundColor(), blendRgb(c.base, 0xFFFFFF, 63)) << c.mode;
    }
    EXPECT_EQ(blendRgb(0x008ABD, 0xFFFFFF, 63), 0x3EA6CDu);
}

TEST(GlViewerModes, BedHighlightFollowsABedHitInTheSupportModeUnlessCtrlIsHeld)
{
    Viewer v;
    v.view.setMode(5);
    v.view.bestHit.what = 'b';
    v.view.animate(1.0f);
    EXPECT_EQ(v.view.bedHighlight, 1.0f);
    v.view.mouse.setState(0, Qt::ControlModifier, 0, 0, 0);
    v.view.animate(0.05f); // glides: still on its way
    EXPECT_GT(v.view.bedHighlight, 0.0f);
    EXPECT_LT(v.view.bedHighlight, 1.0f);
    EXPECT_TRUE(v.view.animating);
    v.view.animate(1.0f);
    EXPECT_EQ(v.view.bedHighlight, 0.0f);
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
