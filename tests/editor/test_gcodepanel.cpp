// The G-code panel: its layer and line controls on a loaded program, the clip row's ranges, section planes and
// hover marker, the colouring, and the angle-snap setting that the rotate and drop-plane panels share.
#include "slicer/editor/gcodepanel.h"
#include "slicer/editor/gcodepanelcontroller.h"
#include "tests/common/waituntil.h"
#include "tests/editor/editorfixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QWindow>
#include <gtest/gtest.h>

#include <functional>

namespace test_gcodepanel {

using namespace editortest;

// Checks that the G-code controls, the model and the window's drawing state agree after a program
// is loaded or a control is moved. The fixture gives a test its own main window, and load() puts a
// program into that window's model and sets the panel up from it. Some results appear as soon as a
// control changes, such as the line range after a layer change. Others, such as the line cursor,
// the clip ranges and the second angle-snap panel, follow at the next tick(), so the tests tick
// before they read them. The range and section-plane arithmetic and the controller are also tested
// without a window.
class GCodePanel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both settings are stored before the window is opened, since opening it is what reads
        // them.
        seedLaterStart();
        // The size of a first start: a window that an earlier one closed would have stored its size, and the
        // window made from it would be held to the screen, smaller than the tests make it, while they point at
        // its controls.
        Ini::setInt("FrmMain.Width", 0);
        w = openWindow();
    }
    // Replaces the program as a whole: the old one is dropped, the text read and marked complete,
    // and then the panel takes its ranges from the finished model. Setting the panel up earlier
    // would give it the ranges of an unfinished program. Empty text is allowed and leaves the
    // layer and line controls disabled.
    void load(const QByteArray &text)
    {
        w->gcodeModel.reset(Box3f());
        w->gcodeModel.loadText(text, nullptr, 1 << 20);
        w->gcodeModel.setComplete();
        w->gcodePanel->initGCodePanel();
    }
    // A window on screen, active, in the G-code mode with its panel up.
    void showInGCodeMode()
    {
        w->resize(1000, 800);
        w->show();
        QApplication::setActiveWindow(w.get());
        ASSERT_TRUE(waitUntil([&] { return w->windowHandle()->isExposed(); }));
        w->setEditMode(EmGCode);
        // Sixty ticks of 0.015 s pass 0.9 s of program time, after which the clip row must be
        // visible.
        for (int i = 0; i < 60; ++i)
            w->tick(0.015f);
        ASSERT_TRUE(w->ui->slClipZ->isVisible());
    }
    Ui::FrmMain *ui() const { return w->ui; }
    std::unique_ptr<FrmMain> w;
};

// The state of a spin box and the slider paired with it, read together so that one expected range
// can be held against both.
struct Controls
{
    ControlRange spin, slider;
};

Controls layerControls(const Ui::FrmMain *ui)
{
    // The values stand in ControlRange's order: minimum, maximum, value, enabled. The expected
    // ranges in the tests are written in the same order.
    return {{ui->seGCodeLayer->minimum(), ui->seGCodeLayer->maximum(), ui->seGCodeLayer->value(),
             ui->seGCodeLayer->isEnabled()},
            {ui->slGCodeLayer->minimum(), ui->slGCodeLayer->maximum(), ui->slGCodeLayer->value(),
             ui->slGCodeLayer->isEnabled()}};
}

Controls lineControls(const Ui::FrmMain *ui)
{
    return {{ui->seGCodeLine->minimum(), ui->seGCodeLine->maximum(), ui->seGCodeLine->value(),
             ui->seGCodeLine->isEnabled()},
            {ui->slGCodeLine->minimum(), ui->slGCodeLine->maximum(), ui->slGCodeLine->value(),
             ui->slGCodeLine->isEnabled()}};
}

// Comparing both with the same range also proves that the box and the slider agree with each
// other.
void expectControls(const Controls &c, const ControlRange &r)
{
    EXPECT_EQ(c.spin, r);
    EXPECT_EQ(c.slider, r);
}

TEST_F(GCodePanel, LoadedProgramShowsItsLastLayerCompletely)
{
    load(towerProgram(120));
    ASSERT_EQ(w->gcodeModel.layerCount(), 120);
    // Layers count from 0, so 120 layers give the range 0 to 119, with the last one selected.
    expectControls(layerControls(ui()), {0, 119, 119, true});
    const GCodeLayer &top = w->gcodeModel.layer(119);
    // The layers' line ranges must not overlap here, or the line controls could show the wrong
    // layer's lines and still pass.
    ASSERT_LT(w->gcodeModel.layer(118).lastLine, top.firstLine);
    // Line values are numbers within the whole program, not counted from the layer's start.
    expectControls(lineControls(ui()), {top.firstLine, top.lastLine, top.lastLine, true});
    EXPECT_EQ(w->currentGCodeLine(), top.lastLine);
    EXPECT_FALSE(ui()->lGCodeStats->text().isEmpty());

    // Either layer control moves the other and the line range.
    ui()->slGCodeLayer->setValue(10);
    EXPECT_EQ(ui()->seGCodeLayer->value(), 10);
    EXPECT_EQ(w->currentGCodeLayer(), 10);
    const GCodeLayer &tenth = w->gcodeModel.layer(10);
    expectControls(lineControls(ui()), {tenth.firstLine, tenth.lastLine, tenth.lastLine, true});
    ui()->slGCodeAdditionalLayers->setValue(50);
    // The slider's 50 stands for 60 layers, so its value is not a plain layer count. The result,
    // -50, is not held at 0, so whoever uses the first visible layer must expect a negative one.
    EXPECT_EQ(w->firstVisibleGCodeLayer(), 10 - 60);

    // A line below the layer's last sets the cursor at the next tick; only a layer change clears it.
    ui()->slGCodeLine->setValue(tenth.firstLine);
    EXPECT_EQ(ui()->seGCodeLine->value(), tenth.firstLine);
    int first = 0, current = 0;
    // With the line at the layer's start, the range is that single line: first and current are
    // equal.
    EXPECT_TRUE(w->gcodeLineRange(first, current));
    EXPECT_EQ(first, tenth.firstLine);
    EXPECT_EQ(current, tenth.firstLine);
    w->tick(0.015f);
    EXPECT_TRUE(w->lineCursor);
    ui()->seGCodeLine->setValue(tenth.lastLine);
    w->tick(0.015f);
    EXPECT_TRUE(w->lineCursor);
    ui()->seGCodeLayer->setValue(11);
    EXPECT_FALSE(w->lineCursor);

    load(QByteArray());
    expectControls(layerControls(ui()), {0, 0, 0, false});
    expectControls(lineControls(ui()), {0, 0, 0, false});
    // Without a program the current line is -1, as 0 would be a real line. The range call returns
    // false and still sets both outputs, to 0 and -1, which is an empty range.
    EXPECT_EQ(w->currentGCodeLine(), -1);
    EXPECT_FALSE(w->gcodeLineRange(first, current));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(current, -1);
    EXPECT_TRUE(ui()->lGCodeStats->text().isEmpty());
}

TEST_F(GCodePanel, ColouringChoosesTheModelsColourMode)
{
    load(towerProgram(3));
    // The entry is found by its text because its place in the list is not the mode's number: in
    // the controller test below, index 3 gives the same ColorMode(4).
    ui()->cbGCodeColoring->setCurrentIndex(ui()->cbGCodeColoring->findText("Extrusion"));
    EXPECT_EQ(w->gcodeModel.colorMode(), ColorMode(4));
    EXPECT_EQ(w->gcodeColoring(), ColorMode(4));
}

TEST(ClipRow, SliderRangesAroundThePlateAndUpFromIt)
{
    // Width and depth are halved and rounded up, then used on both sides of 0: 201 / 2 = 100.5
    // gives -101 to 101. Height runs up from 0, and 180.5 gives 181. Rounding down would leave the
    // plate's edge out of the slider's reach. An area of size 0 gives ranges of 0 to 0.
    const struct
    {
        float width, height, depth;
        int x0, x1, y0, y1, z1;
    } cases[] = {
        {200, 180, 150, -100, 100, -75, 75, 180},
        {201, 180.5f, 151, -101, 101, -76, 76, 181},
        {0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        WorkArea a;
        a.width = c.width;
        a.height = c.height;
        a.depth = c.depth;
        ControlRange r[3];
        clipRanges(a, r);
        SCOPED_TRACE(c.width);
        EXPECT_EQ(r[0].minimum, c.x0);
        EXPECT_EQ(r[0].maximum, c.x1);
        EXPECT_EQ(r[1].minimum, c.y0);
        EXPECT_EQ(r[1].maximum, c.y1);
        EXPECT_EQ(r[2].minimum, 0);
        EXPECT_EQ(r[2].maximum, c.z1);
    }
}

TEST(ClipRow, SectionPlanesInTheMachinesFrame)
{
    WorkArea a;
    a.width = 200;
    a.height = 180;
    a.depth = 150;
    // With the origin 30 in from the left edge, that edge lies at -30, the middle at 70 and the
    // right edge at 170.
    a.originX = 30;
    a.originZ = 150;
    // The direction decides the sign of the x side: "left" gives 1 here, while the window test
    // below, with dirX 1, gets -1 for it.
    a.dirX = -1;
    a.dirZ = 1;
    // An empty control has the range 0 to 0 and counts as standing at its minimum, which is why
    // unused axes expect -30, 150 and 0. The y slider runs against the machine's axis: 75 gives 0
    // and -75 gives 150.
    const struct
    {
        const char *what;
        ClipControl x, y, z;
        float pos[3];
        int side[3];
    } cases[] = {
        {"left at its minimum", {1, -100, -100, 100}, {}, {}, {-30, 150, 0}, {1, 0, 0}},
        {"right at its maximum", {2, 100, -100, 100}, {}, {}, {170, 150, 0}, {-1, 0, 0}},
        {"x off", {0, 0, -100, 100}, {}, {}, {70, 150, 0}, {0, 0, 0}},
        {"front at the back", {}, {1, 75, -75, 75}, {}, {-30, 0, 0}, {0, 1, 0}},
        {"back at the front", {}, {2, -75, -75, 75}, {}, {-30, 150, 0}, {0, -1, 0}},
        {"top at 40", {}, {}, {1, 40, 0, 180}, {-30, 150, 40}, {0, 0, -1}},
        {"bottom at 40", {}, {}, {2, 40, 0, 180}, {-30, 150, 40}, {0, 0, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const ClipControl controls[3] = {c.x, c.y, c.z};
        const SectionPlanes s = sectionPlanesFrom(true, controls, a);
        EXPECT_TRUE(s.enabled);
        // All three axes are checked in each case, since an axis that is off has side 0 but still
        // gets a position.
        for (int i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(s.pos[i], c.pos[i]) << i;
            EXPECT_EQ(s.side[i], c.side[i]) << i;
        }
    }
    const ClipControl off[3] = {};
    EXPECT_FALSE(sectionPlanesFrom(false, off, a).enabled);
}

TEST_F(GCodePanel, ClipRowFollowsTheWorkAreaAndGivesTheWindowsSectionPlanes)
{
    w->workAreaOverride = WorkArea{200, 180, 150, 0, 150, 1, 1};
    w->tick(0.015f);
    EXPECT_EQ(ui()->slClipX->minimum(), -100);
    EXPECT_EQ(ui()->slClipX->maximum(), 100);
    EXPECT_EQ(ui()->slClipY->minimum(), -75);
    EXPECT_EQ(ui()->slClipY->maximum(), 75);
    EXPECT_EQ(ui()->slClipZ->maximum(), 180);

    ui()->chClipping->setChecked(true);
    ui()->cbClipSideX->setCurrentIndex(ui()->cbClipSideX->findText("Left"));
    // The sliders' ends are read after the tick, when they already have the new area's ranges.
    ui()->slClipX->setValue(ui()->slClipX->minimum());
    ui()->slClipY->setValue(ui()->slClipY->maximum());
    // The planes are computed from the controls as they stand, so no tick is needed. The left edge
    // lies at the origin, 0, and y at its maximum gives 150 - 150 = 0. Y has a position but side
    // 0, so it does not cut.
    const SectionPlanes s = w->sectionPlanes();
    EXPECT_TRUE(s.enabled);
    EXPECT_FLOAT_EQ(s.pos[0], 0);
    EXPECT_EQ(s.side[0], -1);
    EXPECT_FLOAT_EQ(s.pos[1], 0);
    EXPECT_EQ(s.side[1], 0);

    w->workAreaOverride.width = 201;
    w->tick(0.015f);
    EXPECT_EQ(ui()->slClipX->minimum(), -101);
    EXPECT_EQ(ui()->slClipX->maximum(), 101);
}

TEST_F(GCodePanel, HoveredOrFocusedClipControlMarksItsPlane)
{
    // The window must really be on screen, because the under-mouse mark comes from the window
    // system's events.
    showInGCodeMode();
    const WorkArea a = w->workArea();
    // The platform's pointer moves: the window system's events mark the widget under it.
    const auto pointAt = [&](QWidget *widget) {
        QCursor::setPos(widget->mapToGlobal(widget->rect().center()));
        QApplication::processEvents();
    };
    ui()->slClipZ->setValue(40);
    pointAt(ui()->slClipZ);
    ASSERT_TRUE(ui()->slClipZ->underMouse());
    w->tick(0.015f);
    // The axis is numbered in the scene, where height is y: the Z slider marks axis 1, and -1
    // means no plane.
    EXPECT_EQ(w->gcodePanel->clipHoverAxis, 1);
    // The marker is a box without thickness at height 40, covering the plate. It is centred on the
    // plate, unlike the section planes, which count from the machine's origin.
    EXPECT_EQ(w->clipHoverBox, Box3f(V3f(-a.width / 2, 40, -a.depth / 2), V3f(a.width / 2, 40, a.depth / 2)));
    EXPECT_FALSE(w->gcodePanel->updateClipHoverBox()) << "no change since the tick";

    pointAt(ui()->viewer);
    w->tick(0.015f);
    EXPECT_EQ(w->gcodePanel->clipHoverAxis, -1);
    EXPECT_EQ(w->clipHoverBox, Box3f());
    // A box that missed its leave event (its popup closed over it) keeps the under-mouse mark: the pointer decides.
    ui()->cbClipSideX->setAttribute(Qt::WA_UnderMouse, true);
    w->tick(0.015f);
    EXPECT_EQ(w->gcodePanel->clipHoverAxis, -1);
    ui()->cbClipSideX->setAttribute(Qt::WA_UnderMouse, false);

    // The focus marks the plane only while it cuts: clipping on and a side chosen.
    ui()->slClipZ->setFocus();
    ASSERT_TRUE(ui()->slClipZ->hasFocus());
    const struct
    {
        bool clipping;
        const char *side;
        bool marked;
    } focused[] = {{false, "Z off", false}, {true, "Z off", false}, {false, "Top", false}, {true, "Top", true}};
    // The pointer still rests on the viewer, so the focus alone decides here. Setting the box and
    // the list from code leaves the focus on the slider, which the check after the loop confirms.
    for (const auto &c : focused) {
        ui()->chClipping->setChecked(c.clipping);
        ui()->cbClipSideZ->setCurrentIndex(ui()->cbClipSideZ->findText(c.side));
        w->gcodePanel->updateClipHoverBox();
        EXPECT_EQ(w->gcodePanel->clipHoverAxis, c.marked ? 1 : -1) << c.clipping << " " << c.side;
        EXPECT_EQ(w->clipHoverBox.min.y, c.marked ? 40 : 0) << c.clipping << " " << c.side;
    }
    ASSERT_TRUE(ui()->slClipZ->hasFocus());

    // Pointing wins over the focus.
    ui()->slClipX->setValue(-20);
    // The Z slider still has the focus with clipping on and "Top" chosen, so its plane would be
    // marked if pointing did not come first. The side list marks the plane at its slider's value,
    // -20.
    pointAt(ui()->cbClipSideX);
    w->gcodePanel->updateClipHoverBox();
    EXPECT_EQ(w->gcodePanel->clipHoverAxis, 0);
    EXPECT_EQ(w->clipHoverBox, Box3f(V3f(-20, 0, -a.depth / 2), V3f(-20, a.height, a.depth / 2)));
}

// The controller on widgets of its own, apart from the window: each control the view draws by asks for a
// repaint, and the layer and line controls move each other.
TEST(GCodePanelController, ControlsAskTheViewToRepaintAndKeepInStep)
{
    QSpinBox seLayer, seLine;
    QSlider slLayer, slAdditional, slLine, slClip[3];
    QComboBox cbColoring, cbSide[3];
    QCheckBox chTravel, chLegend, chClipping;
    QLabel lStats;
    cbColoring.addItems({"Type", "Sequence", "FeedRate", "Extrusion", "Direction"});
    for (QComboBox &c : cbSide)
        c.addItems({"off", "one side", "other side"});
    slAdditional.setMaximum(100);
    // The widgets, model and flags are declared before the controller, so they are destroyed after
    // it and its pointers and references stay valid.
    GCodePanelWidgets widgets;
    widgets.seGCodeLayer = &seLayer;
    widgets.slGCodeLayer = &slLayer;
    widgets.slGCodeAdditionalLayers = &slAdditional;
    widgets.seGCodeLine = &seLine;
    widgets.slGCodeLine = &slLine;
    widgets.cbGCodeColoring = &cbColoring;
    widgets.chShowTravel = &chTravel;
    widgets.chShowLegend = &chLegend;
    widgets.lGCodeStats = &lStats;
    widgets.chClipping = &chClipping;
    widgets.cbClipSideX = &cbSide[0];
    widgets.cbClipSideY = &cbSide[1];
    widgets.cbClipSideZ = &cbSide[2];
    widgets.slClipX = &slClip[0];
    widgets.slClipY = &slClip[1];
    widgets.slClipZ = &slClip[2];
    GCodeModel model;
    model.loadText(towerProgram(20), nullptr, 1 << 20);
    model.setComplete();
    bool lineCursor = true;
    Box3f hoverBox;
    ProgramStats stats;
    GCodePanelController panel(
        widgets, model, stats, [] { return WorkArea{200, 180, 150, 0, 150, 1, 1}; }, lineCursor, hoverBox);
    panel.initGCodePanel();
    ASSERT_EQ(panel.currentGCodeLayer(), 19);
    int repaints = 0;
    QObject::connect(&panel, &GCodePanelController::viewChanged, [&] { ++repaints; });

    // The order matters, as the checks after the loop rely on the final state. Each new value must
    // also differ from the present one, because Qt's controls send no change signal for an equal
    // value: the layer goes from 19 to 5 and then to 7.
    const struct
    {
        const char *what;
        std::function<void()> change;
    } changes[] = {
        {"layer box", [&] { seLayer.setValue(5); }},
        {"layer slider", [&] { slLayer.setValue(7); }},
        {"line slider", [&] { slLine.setValue(slLine.minimum()); }},
        {"additional layers", [&] { slAdditional.setValue(40); }},
        {"colouring", [&] { cbColoring.setCurrentIndex(3); }},
        {"travel", [&] { chTravel.click(); }},
        {"legend", [&] { chLegend.click(); }},
        {"clipping", [&] { chClipping.click(); }},
        // The view's statistics box shows the figures that the panel takes.
        {"the program grown",
         [&] {
             model.appendText("G1 X30 Y30 E500\n");
             panel.updateGCodeStats();
         }},
    };
    for (const auto &c : changes) {
        SCOPED_TRACE(c.what);
        repaints = 0;
        c.change();
        // One change may ask more than once, as a layer change moves other controls too, so the
        // exact count is left open.
        EXPECT_GT(repaints, 0);
    }
    EXPECT_EQ(seLayer.value(), 7);
    EXPECT_FALSE(lineCursor) << "a change of layer clears the line cursor";
    // The line slider was moved to its minimum while layer 7 was shown, which is that layer's
    // first line.
    EXPECT_EQ(seLine.value(), model.layer(7).firstLine);
    EXPECT_EQ(model.colorMode(), ColorMode(4));
    EXPECT_TRUE(panel.showTravel());
    EXPECT_TRUE(panel.sectionPlanes().enabled);
    // Moving the line slider did not set the cursor by itself. This call does, because the line is
    // below the layer's last.
    panel.updateLineCursor();
    EXPECT_TRUE(lineCursor);

    // The target is one past the layer's first line, so stopping at the start of layer 12 would
    // not pass.
    panel.goToLine(model.layer(12).firstLine + 1);
    EXPECT_EQ(panel.currentGCodeLayer(), 12);
    EXPECT_EQ(panel.currentGCodeLine(), model.layer(12).firstLine + 1);
}

// A change in either panel reaches the window's setting at once and the other panel at the next
// tick. The step is sent from the second panel to the first and the switch from the first to the
// second, so both directions are covered.
TEST_F(GCodePanel, AngleSnapIsOneSettingOfBothPanels)
{
    ui()->seAngleSnap_2->setValue(5);
    EXPECT_EQ(w->angleSnapStep, 5.0f);
    w->tick(0.015f);
    EXPECT_EQ(ui()->seAngleSnap_1->value(), 5);
    ui()->chAngleSnap_1->setChecked(false);
    EXPECT_FALSE(w->angleSnap);
    w->tick(0.015f);
    EXPECT_FALSE(ui()->chAngleSnap_2->isChecked());
}

} // namespace test_gcodepanel
