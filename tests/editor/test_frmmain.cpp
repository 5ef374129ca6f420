// The slicer's main window, one at a time: its form, edit modes and workspaces, panels, overlay toolbar, title,
// the project's document requests, export, drag and drop, and the messages of other processes.
#include "common/ipc.h"
#include "common/widgetstate.h"
#include "slicer/editor/frmoptions.h"
#include "tests/common/waituntil.h"
#include "tests/editor/editorfixture.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QScopeGuard>
#include <QToolTip>
#include <QUrl>
#include <QWindow>
#include <gtest/gtest.h>

#include <iterator>

namespace test_frmmain {

using namespace editortest;

// Gives each test a window of its own on cleared settings. It is built but not shown, so tests
// that need real sizes, paint events or a point over the bed call show() themselves. Some tests
// also replace the window by w.reset() and openWindow().
class MainWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Has to come before openWindow(): a window starts with what the settings store holds, and
        // the store outlives the windows of earlier tests in the same process.
        seedLaterStart();
        w = openWindow();
    }
    void TearDown() override
    {
        // Runs after every test, also those that started no server. The server stops first, while
        // the window that its messages act on still exists.
        ipc_stopServer();
        w.reset();
    }
    // Goes through w on each call, so it follows a window replaced within a test. Pointers taken
    // from it earlier belong to the old window and end with it.
    Ui::FrmMain *ui() const { return w->ui; }
    GlViewer *view() const { return w->ui->viewer; }
    std::unique_ptr<FrmMain> w;
};

// The first button of that caption on the page.
Btn *button(int page, const QString &caption)
{
    // The page is part of the search because captions repeat: "Save" stands on pages 0 and 2,
    // "GCode" on pages 1 and 2. Callers use the result at once, so the caption must exist on the
    // page they name.
    for (BtnGrp *g : btnSys)
        if (g->page == page)
            if (Btn *b = g->find(caption))
                return b;
    return nullptr;
}

bool isEnabled(const Btn *b)
{
    // A button with no isEnabled function of its own counts as enabled. The function is tested
    // first because it can be called only when it is set.
    return !b->isEnabled || b->isEnabled();
}

// Counts the paint events that reach a widget by watching it from outside, so the widget needs no
// change. Set count to 0 before each step to measure that step alone.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *w) { w->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *e) override
    {
        count += e->type() == QEvent::Paint;
        // Returning false passes the event on, so the widget still paints itself while it is being
        // counted.
        return false;
    }
    int count = 0;
};

// ---- The form

TEST_F(MainWindow, FormValuesOfAFirstStart)
{
    const struct
    {
        const char *name;
        double minimum, maximum, step;
        int decimals;       // -1: not a QDoubleSpinBox
        const char *suffix; // nullptr: a slider
        double value;
    } numbers[] = {
        {"seMoveX", -1000, 1000, 1, 1, "mm", 0},
        {"seMoveY", -1000, 1000, 1, 1, "mm", 0},
        {"seMoveZ", -10001, 1000, 1, 1, "mm", 0}, // the row labelled "Y"
        {"seRotX", -1000, 1000, 1, 1, "°", 0},
        {"seRotY", -1000, 1000, 1, 1, "°", 0},
        {"seRotZ", -10001, 1000, 1, 1, "°", 0},
        {"seAngleSnap_1", 0.01, 90, 1, 2, "°", 15},
        {"seAngleSnap_2", 0.01, 90, 1, 2, "°", 15},
        {"seScaleXmm", 0.01, 2000, 1, 2, "mm", 0.1},
        {"seScaleYmm", 0.01, 2000, 1, 2, "mm", 0.1},
        {"seScaleZmm", 0.01, 2000, 1, 2, "mm", 0.1},
        {"seScaleX", 0.1, 10000, 1, 1, "%", 100},
        {"seScaleY", 0.1, 10000, 1, 1, "%", 100},
        {"seScaleZ", 0.1, 10000, 1, 1, "%", 100},
        {"seSupportBarThickness", 0.1, 50, 0.1, 1, "mm", 1.8},
        {"seMinSteepness", 45, 90, 1, 0, "°", 75},
        {"seSupportBarScale", 1, 10, 1, -1, "", 1},
        {"seGCodeLayer", 0, 0, 1, -1, "", 0},
        {"seGCodeLine", 0, 0, 1, -1, "", 0},
        {"slGCodeLayer", 0, 0, 1, -1, nullptr, 0},
        {"slGCodeLine", 0, 0, 1, -1, nullptr, 0},
        {"slGCodeAdditionalLayers", 0, 100, 1, -1, nullptr, 100},
        // The clip sliders span the options' 250 x 200 x 200 build volume.
        {"slClipX", -125, 125, 1, -1, nullptr, 0},
        {"slClipY", -100, 100, 1, -1, nullptr, 0},
        {"slClipZ", 0, 200, 1, -1, nullptr, 0},
    };
    for (const auto &n : numbers) {
        SCOPED_TRACE(n.name);
        const QWidget *x = w->findChild<QWidget *>(n.name);
        ASSERT_NE(x, nullptr);
        // The values are read as named Qt properties, so one loop serves double spin boxes,
        // integer spin boxes and sliders. "decimals" and "suffix" do not exist on all of them,
        // hence the -1 and nullptr marks that skip those two checks.
        EXPECT_DOUBLE_EQ(x->property("minimum").toDouble(), n.minimum);
        EXPECT_DOUBLE_EQ(x->property("maximum").toDouble(), n.maximum);
        EXPECT_DOUBLE_EQ(x->property("singleStep").toDouble(), n.step);
        EXPECT_DOUBLE_EQ(x->property("value").toDouble(), n.value);
        if (n.decimals >= 0) {
            EXPECT_EQ(x->property("decimals").toInt(), n.decimals);
        }
        if (n.suffix) {
            EXPECT_EQ(x->property("suffix").toString(), QString::fromUtf8(n.suffix));
        }
    }
    // Whole degrees only, inside 45..90.
    ui()->seMinSteepness->setValue(30.4);
    // 30.4 lies below the minimum and is raised to 45. 60.4 lies within the range and loses its
    // fraction, because the box keeps 0 decimals.
    EXPECT_EQ(ui()->seMinSteepness->value(), 45);
    ui()->seMinSteepness->setValue(60.4);
    EXPECT_EQ(ui()->seMinSteepness->value(), 60);

    const struct
    {
        const char *name;
        bool checked;
    } checks[] = {{"chAngleSnap_1", true}, {"chAngleSnap_2", true}, {"chUniformScale", true},
                  {"chShowTravel", false}, {"chShowLegend", true},  {"chClipping", false}};
    for (const auto &c : checks)
        EXPECT_EQ(w->findChild<QWidget *>(c.name)->property("checked").toBool(), c.checked) << c.name;

    const struct
    {
        const char *name;
        QStringList items;
    } combos[] = {{"cbGCodeColoring", {"Type", "Sequence", "FeedRate", "Extrusion", "Direction"}},
                  {"cbClipSideX", {"X off", "Left", "Right"}},
                  {"cbClipSideY", {"Y off", "Front", "Back"}},
                  {"cbClipSideZ", {"Z off", "Top", "Bottom"}}};
    for (const auto &c : combos) {
        const auto *box = w->findChild<QComboBox *>(c.name);
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        EXPECT_EQ(items, c.items) << c.name;
        EXPECT_EQ(box->currentIndex(), 0) << c.name;
    }

    EXPECT_EQ(w->objectName(), "FrmMain");
    // The form's texts are compared letter by letter, spelling included, so a change to these
    // labels in the form has to be made here too.
    EXPECT_EQ(ui()->bClearSupport->text(), "Clear all the suppotrs");
    EXPECT_TRUE(ui()->label_14->text().contains("<span style=\" font-weight:600;\">CTLR</span> to delete bars."));
    EXPECT_EQ(ui()->label_5->text(), "Y"); // the move panel's second row edits the scene's depth
    // The panel buttons that the overlay buttons stand for, and the key-frame panel, start hidden.
    for (QWidget *hidden : {static_cast<QWidget *>(ui()->bLoadGCode), static_cast<QWidget *>(ui()->bSaveGCode),
                            static_cast<QWidget *>(ui()->bClearGCode), static_cast<QWidget *>(ui()->bPrintGCode),
                            static_cast<QWidget *>(ui()->bClipRedraw), ui()->pKeyFrames})
        EXPECT_TRUE(hidden->isHidden()) << hidden->objectName().toStdString();
    // Without mouse tracking Qt reports mouse moves only while a button is held. WheelFocus lets
    // the view take the keyboard focus by Tab, by a click and by the wheel.
    EXPECT_TRUE(view()->hasMouseTracking());
    EXPECT_EQ(view()->focusPolicy(), Qt::WheelFocus);
}

// ---- Edit modes and workspaces

TEST_F(MainWindow, EditModesClampAndSelectTheFirstButtonOfTheirCaption)
{
    // The numbers -1 and 7 lie outside the modes and are clamped to the first and the last. The
    // page says where the lit button stands, which need not be the workspace reached: "Support"
    // stands on page 0 and leads to workspace 1, "GCode" stands on page 1 and leads to workspace
    // 2.
    const struct
    {
        int asked, mode, workspace, page;
        const char *button;
    } cases[] = {
        {-1, EmSelect, 0, 0, "Select"},  {7, EmGCode, 2, 1, "GCode"}, // the mode button, not the page-2 toggle
        {5, EmSupport, 1, 0, "Support"}, {3, EmScale, 0, 0, "Scale"}, {4, EmDropPlane, 0, 0, "Drop plane"},
    };
    for (const auto &c : cases) {
        w->setEditMode(c.asked);
        EXPECT_EQ(view()->mode, c.mode) << c.asked;
        EXPECT_EQ(workspace, c.workspace) << c.asked;
        // Read with no tick in between: the mode's button is lit by the time setEditMode()
        // returns, while the look of the toggles follows at the next tick.
        EXPECT_TRUE(button(c.page, c.button)->selected) << c.asked;
    }
    EXPECT_FALSE(button(2, "GCode")->selected);

    // Scale becomes the object mode that workspace 0 has to return to. Asking for -4 is clamped to
    // 0 and gives Scale, and after the visit to Support 0 gives Scale again. Asking for 5 is
    // clamped to 2, the G-code.
    w->setEditMode(EmScale);
    const struct
    {
        int asked, mode;
    } workspaces[] = {{5, EmGCode}, {-4, EmScale}, {1, EmSupport}, {0, EmScale}, {2, EmGCode}};
    for (const auto &c : workspaces) {
        w->setWorkspace(c.asked);
        EXPECT_EQ(view()->mode, c.mode) << c.asked;
    }
}

TEST_F(MainWindow, TheViewRepaintsAtOnceOnlyWhenTheWorkspaceChanges)
{
    w->show();
    // A window that is not yet exposed on the screen gets no paint events, and the counts below
    // would stay 0 whatever the view did.
    ASSERT_TRUE(waitUntil([&] { return w->windowHandle() && w->windowHandle()->isExposed(); }));
    // Fixes the starting workspace at 0 before the counter exists, so a paint caused by this
    // change is not counted.
    w->setEditMode(EmMove);
    PaintCounter paints(view());
    // "previous" is the workspace that is left. Move to Rotate stays in workspace 0 and paints
    // nothing; Rotate to Support leaves 0, Support to GCode leaves 1, GCode to Select leaves 2,
    // with one paint each. Asking for Support twice paints once.
    const struct
    {
        int mode, paints, previous;
    } steps[] = {{EmRotate, 0, 0}, {EmSupport, 1, 0}, {EmSupport, 0, 0}, {EmGCode, 1, 1}, {EmSelect, 1, 2}};
    for (const auto &s : steps) {
        paints.count = 0;
        // -1 is no workspace, so finding it afterwards proves that the step did not touch the
        // value.
        view()->previousWorkspace = -1;
        w->setEditMode(s.mode);
        // No events are processed between setEditMode() and this check, so only a paint made
        // inside the call is counted. A paint merely queued for later would give 0.
        EXPECT_EQ(paints.count, s.paints) << s.mode;
        EXPECT_EQ(view()->previousWorkspace, s.paints ? s.previous : -1) << s.mode;
    }
}

TEST_F(MainWindow, TheWorkspaceSlidesAndJumpsAfterAStall)
{
    w->setEditMode(EmSelect);
    // Settles the position at workspace 0, so that the slide below starts from a known place.
    w->tick(0.015f);
    w->setEditMode(EmGCode);
    // Changing the mode sets only the goal of the slide; the position itself moves in tick().
    EXPECT_EQ(workspacePosition, 0);
    // A normal step of 15 ms covers part of the way from 0 to 2: the position has left 0 but has
    // not yet reached 1.
    w->tick(0.015f);
    EXPECT_GT(workspacePosition, 0);
    EXPECT_LT(workspacePosition, 1);
    w->tick(0.25f); // a stalled GUI: the slide ends at once
    EXPECT_EQ(workspacePosition, 2);
}

// ---- Panels

TEST_F(MainWindow, ThePanelOfTheModeSlidesUpAtItsAlignment)
{
    w->resize(1300, 900);
    w->show();
    QCoreApplication::processEvents();
    // The expected places below take the width from the view and the height from the central
    // widget, which fits only while both have the same size.
    ASSERT_EQ(view()->size(), ui()->centralWidget->size());
    auto *alignment = w->frmOptions->findChild<QComboBox *>("cbEditorPanelAlignment");
    ASSERT_NE(alignment, nullptr);
    // The options keep the alignment for the next window of the process: it goes back to the one found.
    const auto putBack =
        qScopeGuard([alignment, found = alignment->currentIndex()] { alignment->setCurrentIndex(found); });
    // Taken after the events of show() have been processed, when the layout has its real size.
    // Both numbers hold until the window is resized near the end of the test.
    const int VW = view()->width(), CH = ui()->centralWidget->height();

    w->setEditMode(EmMove);
    // Ten steps bring a slide to its end. They are called directly, with no events processed
    // between them, so the test knows how far the panel has come.
    for (int i = 0; i < 10; ++i)
        w->animatePanels();
    QWidget *move = ui()->pMove;
    const int W = move->width();
    for (int a : {0, 1, 2}) {
        alignment->setCurrentIndex(a);
        w->animatePanels();
        // Index 0 is left, 1 centred and 2 right. In a view 1300 wide, a panel 300 wide would
        // stand at 0, 500 and 1000. One step after the change is enough: a new alignment is taken
        // at once, not by a slide.
        const int left = a == 0 ? 0 : a == 2 ? VW - W : (VW - W) / 2;
        EXPECT_EQ(move->geometry(), QRect(left, CH - move->height(), W, move->height())) << a;
    }

    // Move to Rotate: both slide during the same ten steps.
    w->setEditMode(EmRotate);
    QWidget *rotate = ui()->pRotate;
    for (int i = 0; i < 5; ++i)
        w->animatePanels();
    EXPECT_TRUE(move->isVisible());
    EXPECT_TRUE(rotate->isVisible());
    // A panel rests with its top at CH minus its height and is out of sight with its top at CH.
    // Halfway through the change the top of the leaving panel lies between the two, and the
    // arriving one has not yet reached its rest.
    EXPECT_GT(move->y(), CH - move->height());
    EXPECT_LT(move->y(), CH);
    EXPECT_GT(rotate->y(), CH - rotate->height());
    for (int i = 0; i < 5; ++i)
        w->animatePanels();
    // A panel that has slid out is hidden, not just moved below the edge.
    EXPECT_FALSE(move->isVisible());
    EXPECT_EQ(rotate->y(), CH - rotate->height());
    for (QWidget *p : {ui()->pSelect, ui()->pScale, ui()->pDropPlane, ui()->pSupport, ui()->pGCode})
        EXPECT_FALSE(p->isVisible()) << p->objectName().toStdString();

    // An overlay level hides every panel; level 0 brings the current one back.
    view()->overlayLevel = 1;
    for (int i = 0; i < 10; ++i)
        w->animatePanels();
    EXPECT_FALSE(rotate->isVisible());
    view()->overlayLevel = 0;
    for (int i = 0; i < 10; ++i)
        w->animatePanels();
    EXPECT_TRUE(rotate->isVisible());

    // A resize keeps the view as large as the central widget and the panel at its bottom edge at once.
    w->resize(1000, 700);
    QCoreApplication::processEvents();
    // The test makes no animation step after the resize, so the new sizes and places must not
    // depend on ten more steps.
    EXPECT_EQ(view()->size(), ui()->centralWidget->size());
    // QRect::bottom() is y + height - 1, so a panel that touches the lower edge of a widget 700
    // high ends at 699.
    EXPECT_EQ(rotate->geometry().bottom(), ui()->centralWidget->height() - 1);
}

// ---- The overlay toolbar

TEST_F(MainWindow, ToolbarBarsInTheirOrder)
{
    struct Button
    {
        QString caption;
        int icon;
        uint32_t colour;
    };
    // Bars and buttons are compared by index, so their order is part of the check: a bar added to
    // the toolbar needs its row at the same place here.
    const struct
    {
        int page;
        char edge;
        float position;
        bool radio;
        QList<Button> buttons;
    } bars[] = {
        {0,
         'l',
         0,
         false,
         {{"New Proj", 20, 0x3C5D9F},
          {"Open", 19, 0x61BB00},
          {"Save", 18, 0xBC2300},
          {"SaveAs", 21, 0xBFAE00},
          {"Export", 52, 0xCE6F00}}},
        {0, 't', -5, false, {{"Undo", 16, 0xA82020}, {"Redo", 17, 0xBD9F00}}},
        {0, 't', -2.5f, false, {{"Add", 5, 0x50A520}, {"Remove", 6, 0x00BD6F}}},
        {0,
         't',
         1.5f,
         true,
         {{"Select", 1, 0x0046BA},
          {"Move", 2, 0x006FBC},
          {"Rotate", 3, 0x008ABD},
          {"Scale", 4, 0x008EBD},
          {"Drop plane", 53, 0x0090B0}}},
        {0, 't', 5, true, {{"Auto drop", 22, 0x8200BE}}},
        {0, 'r', 0, false, {{"Support", 34, 0xA700BF}, {"Slice...", 39, 0xBE0093}}},
        {0, 'r', 3.5f, false, {{"Options", 54, 0xAE843F}}},
        {1, 't', -5, false, {{"Undo", 16, 0xA82020}, {"Redo", 17, 0xBD9F00}}},
        {1, 'l', 0, false, {{"Objects", 38, 0x006FBC}}},
        {1, 'r', 0, false, {{"GCode", 35, 0xBE0093}, {"Slice...", 39, 0xBE0093}}},
        {1, 'r', 3.5f, false, {{"Options", 54, 0xAE843F}}},
        {2, 'l', 0, false, {{"Support", 37, 0xA700BF}, {"Objects", 38, 0x006FBC}}},
        {2, 't', -0.54f, true, {{"GCode", 55, 0x8200BE}}},
        {2, 't', 0.54f, true, {{"Stats", 64, 0x8200BE}}},
        {2,
         'r',
         0,
         false,
         {{"Slice...", 23, 0xBE0093},
          {"Clear", 50, 0x3C5D9F},
          {"Load", 49, 0x61BB00},
          {"Save", 48, 0xBC2300},
          {"Print", 51, 0xBFAE00}}},
        {2, 'r', 3.5f, false, {{"Options", 54, 0xAE843F}}},
    };
    // An ASSERT, not an EXPECT: the loop reads both lists by one index, and with different lengths
    // it would run past the end of one of them.
    ASSERT_EQ(btnSys.size(), int(std::size(bars)));
    for (int g = 0; g < btnSys.size(); ++g) {
        const BtnGrp *got = btnSys[g];
        const auto &want = bars[g];
        SCOPED_TRACE(g);
        EXPECT_EQ(got->page, want.page);
        EXPECT_EQ(got->edge, want.edge);
        EXPECT_EQ(got->position, want.position);
        EXPECT_EQ(got->radio, want.radio);
        // Stops here for the same reason as above: the inner loop uses the index of one button
        // list in the other.
        ASSERT_EQ(got->size(), want.buttons.size());
        for (int i = 0; i < got->size(); ++i) {
            EXPECT_EQ(got->at(i)->caption, want.buttons[i].caption);
            EXPECT_EQ(got->at(i)->icon, want.buttons[i].icon) << i;
            EXPECT_EQ(got->at(i)->color, want.buttons[i].colour) << i;
        }
    }
    // A window that goes takes its bars with it.
    w.reset();
    // btnSys is global and outlives the window, so the window has to take its own bars out. The
    // second reset() in TearDown() then finds an empty pointer and does nothing.
    EXPECT_TRUE(btnSys.isEmpty());
}

TEST_F(MainWindow, ToolbarButtonsFollowTheDocument)
{
    const QString box = writeBoxModel("box.stl");
    // A new, unchanged document: nothing to start anew, undo, remove or export; saving is offered.
    EXPECT_FALSE(isEnabled(button(0, "New Proj")));
    EXPECT_TRUE(isEnabled(button(0, "Save")));
    for (const char *caption : {"Undo", "Redo", "Remove", "Export"})
        EXPECT_FALSE(isEnabled(button(0, caption))) << caption;
    EXPECT_FALSE(isEnabled(button(1, "Undo")));

    // Adding is enough to offer Remove: the test selects nothing itself. The same step also makes
    // the document a changed one, so "New Proj" has something to leave behind.
    w->addObj(box);
    for (const char *caption : {"New Proj", "Undo", "Remove", "Export"})
        EXPECT_TRUE(isEnabled(button(0, caption))) << caption;
    EXPECT_TRUE(isEnabled(button(1, "Undo")));
    EXPECT_FALSE(isEnabled(button(0, "Redo")));

    button(0, "Remove")->click();
    EXPECT_TRUE(w->project.objects.isEmpty());
    EXPECT_EQ(w->fileOps.undoList.last().description, "remove");
    EXPECT_FALSE(isEnabled(button(0, "Remove")));
    // The Undo of page 1 takes back what was removed from page 0: both pages work on one history.
    button(1, "Undo")->click();
    EXPECT_EQ(w->project.objects.size(), 1);
    EXPECT_TRUE(isEnabled(button(0, "Redo")));

    // An opened project is saved only once it changed.
    const QString project = writeProject("p.stprj", {"a.stl"});
    // The document counts as changed at this point, yet no answer to a question is prepared:
    // open() is called with false as its second argument.
    ASSERT_TRUE(w->fileOps.open(project, false));
    EXPECT_FALSE(isEnabled(button(0, "Save")));
    // chg() records an undo step and marks the project changed although nothing has moved, which
    // is all that Save looks at here.
    w->fileOps.chg("Move");
    EXPECT_TRUE(isEnabled(button(0, "Save")));

    // The toggle's look follows its setting at the next tick; twice leaves both as they were.
    const bool before = w->autoDrop;
    button(0, "Auto drop")->click();
    EXPECT_EQ(w->autoDrop, !before);
    w->tick(0.015f);
    EXPECT_EQ(button(0, "Auto drop")->selected, !before);
    button(0, "Auto drop")->click();
    w->tick(0.015f);
    EXPECT_EQ(w->autoDrop, before);
    EXPECT_EQ(button(0, "Auto drop")->selected, before);
    for (const char *caption : {"GCode", "Stats"}) {
        Btn *toggle = button(2, caption);
        const bool was = toggle->selected;
        toggle->click();
        w->tick(0.015f);
        EXPECT_EQ(toggle->selected, !was) << caption;
    }
    // The two settings end with opposite values after one click each, so each button drives a
    // setting of its own.
    EXPECT_EQ(w->viewGCode, true);
    EXPECT_EQ(w->viewStats, false);

    // "Objects" returns to the object mode used last.
    button(0, "Rotate")->click();
    button(0, "Support")->click();
    EXPECT_EQ(view()->mode, EmSupport);
    button(1, "Objects")->click();
    EXPECT_EQ(view()->mode, EmRotate);
    button(1, "GCode")->click();
    EXPECT_EQ(view()->mode, EmGCode);
    button(2, "Support")->click();
    EXPECT_EQ(view()->mode, EmSupport);
}

TEST_F(MainWindow, ToolbarTooltipsSayWhatAndWhichKey)
{
    // A tooltip is the command's text followed by its key in brackets. Where the command has no
    // key, as with "SaveAs" and "Stats", the text stands alone.
    const struct
    {
        int page;
        const char *caption;
        const char *toolTip;
    } cases[] = {
        {0, "Undo", "Undo (Ctrl+Z)"},
        {1, "Redo", "Redo (Ctrl+Y)"},
        // One key, two commands by page: each button names the key of its own.
        {0, "Save", "Save the project (Ctrl+S)"},
        {2, "Save", "Save the G-code (Ctrl+S)"},
        {2, "Clear", "Clear the G-code (Ctrl+N)"},
        // "4" presses the button; Ctrl+P is the key of its command.
        {2, "Print", "Print (Ctrl+P)"},
        {1, "Objects", "Edit objects (1)"},
        {0, "Add", "Add a model (Ins)"},
        {0, "SaveAs", "Save the project under a new name"},
        {2, "Stats", "Show the statistics"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(button(c.page, c.caption)->toolTip, c.toolTip) << c.page << " " << c.caption;

    // The mouse resting on a button of the page in view shows its tooltip; on the bare view it goes.
    w->show();
    // Sends the tooltip event straight to the view, so the test neither moves the real mouse nor
    // waits until Qt takes it as resting. The event needs the point twice: in the view's
    // coordinates to find the button, and in the screen's to place the tip.
    const auto rest = [this](const QPoint &pos) {
        QHelpEvent event(QEvent::ToolTip, pos, view()->mapToGlobal(pos));
        QCoreApplication::sendEvent(view(), &event);
    };
    w->setEditMode(EmMove);
    QCoreApplication::processEvents();
    // The bars stand where the view's last paint placed them.
    btnSys.width = view()->width();
    btnSys.height = view()->height();
    rest(button(0, "Undo")->cell().center());
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), "Undo (Ctrl+Z)");
    rest(view()->rect().center());
    // Qt takes a tooltip away after a short delay, not at once, so the test waits for it.
    EXPECT_TRUE(waitUntil([] { return !QToolTip::isVisible(); }));
}

TEST_F(MainWindow, UndoLetsTheObjectsGlideBack)
{
    w->addObj(writeBoxModel("a.stl"));
    w->addObj(writeBoxModel("b.stl"));
    // The reference serves only until the change is recorded. The lines after it read objects[0]
    // anew, because an undo restores the objects from a snapshot.
    Obj &a = w->project.objects[0];
    const M44f placed = a.transform;
    a.transform = a.transform * M44f::translation(50, 0, 0);
    w->fileOps.chg("Move");
    const M44f moved = w->project.objects[0].transform;

    w->undo();
    // transform is where the object is, display is where it is drawn. The undo sets the first at
    // once and leaves the second where it was; no tick has run yet to bring them together.
    EXPECT_EQ(w->project.objects[0].transform, placed);
    EXPECT_EQ(w->project.objects[0].display, moved); // shown where it stood, easing to its place

    // The history holds add a, add b and the move. The first undo took back the move, so this one
    // takes back the adding of b.
    w->undo(); // b goes
    EXPECT_EQ(w->project.objects.size(), 1);
    w->redo(); // b comes back, shown as the snapshot places it
    ASSERT_EQ(w->project.objects.size(), 2);
    // An object that comes back has no earlier shown place to glide from, so both matrices must be
    // equal at once.
    EXPECT_EQ(w->project.objects[1].display, w->project.objects[1].transform);
}

// ---- Title

TEST_F(MainWindow, TitleForms)
{
    // The base ends in two spaces and each title adds one more before "Project" or "GCode". The
    // text carries the program's version, so it changes with it.
    const QString base = "Stratel 1.08 beta #10237  ";
    EXPECT_EQ(FrmMain::titleBase(), base);
    // The title is written by tick(), so every change in this test is followed by one before the
    // title is read.
    w->tick(0.015f);
    EXPECT_EQ(w->windowTitle(), base + " Project:[]");

    const QString project = writeProject("p.stprj", {"a.stl"});
    ASSERT_TRUE(w->fileOps.open(project, false));
    w->tick(0.015f);
    EXPECT_EQ(w->windowTitle(), base + " Project:[" + project + "]");
    w->fileOps.chg("Move");
    w->tick(0.015f);
    EXPECT_EQ(w->windowTitle(), base + " Project:[" + project + "]*");

    w->setEditMode(EmGCode);
    w->tick(0.015f);
    EXPECT_EQ(w->windowTitle(), base + " GCode:[Empty GCode ]");
    // In the G-code workspace the title repeats this label's text, and the star follows from the
    // text too: a name that begins with "Unsaved GCode" gets one, a plain path does not.
    ui()->lGCodeFileName->setText("Unsaved GCode: " + project);
    w->tick(0.015f);
    EXPECT_EQ(w->windowTitle(), base + " GCode:[Unsaved GCode: " + project + "]*");
    ui()->lGCodeFileName->setText("/g/part.gcode");
    w->tick(0.015f);
    EXPECT_EQ(w->windowTitle(), base + " GCode:[/g/part.gcode]");
}

// ---- The project document

TEST_F(MainWindow, DocumentRequests)
{
    w->addObj(writeBoxModel("a.stl"));
    // The window and fileOps exchange documents through this buffer: TakeSnapshot and SaveDocument
    // fill it, RestoreSnapshot and LoadDocument read it. It is cleared before each filling, so
    // what is found there comes from that request alone.
    QByteArray &buffer = w->fileOps.buffer;

    buffer.clear();
    w->on_fileOp(TakeSnapshot);
    const QByteArray snapshot = buffer;
    buffer.clear();
    w->on_fileOp(SaveDocument);
    const QByteArray file = buffer;
    EXPECT_FALSE(snapshot.isEmpty());
    EXPECT_GT(file.size(), snapshot.size()); // the file carries its meshes, the snapshot their hashes

    // An undo needs no mesh file: the cache keeps the meshes of the whole history.
    const QString b = writeBoxModel("b.stl", V3f(5, 5, 5));
    w->addObj(b);
    ASSERT_TRUE(QFile::remove(b));
    // Counted while b is still in the project. The undo removes the object but must leave this
    // number alone, since a later redo needs the mesh and its file is gone.
    const int cached = w->project.cache.size();
    w->undo();
    EXPECT_EQ(w->project.objects.size(), 1);
    EXPECT_EQ(w->project.cache.size(), cached);
    // Has to stand before the empty load below: the snapshot names its meshes by hash and finds
    // them in the cache, which that load clears.
    buffer = snapshot;
    w->on_fileOp(RestoreSnapshot);
    EXPECT_EQ(w->project.objects.size(), 1);

    // A new document: nothing left, not even the cached meshes.
    buffer.clear();
    // An empty buffer is a valid document to load and means a new project.
    w->on_fileOp(LoadDocument);
    EXPECT_TRUE(w->project.objects.isEmpty());
    EXPECT_EQ(w->project.cache.size(), 0);
    // Loads although the cache is now empty, because the saved file brings its own meshes.
    buffer = file;
    w->on_fileOp(LoadDocument);
    EXPECT_EQ(w->project.objects.size(), 1);
}

TEST_F(MainWindow, SavedProjectOpensAsItWasSaved)
{
    w->addObj(writeBoxModel("a.stl"));
    w->addObj(writeBoxModel("a.stl"));
    w->addObj(writeBoxModel("c.obj", V3f(8, 12, 4)));
    Project &p = w->project;
    // Each object gets a different change (turned, hidden, selected), so a state that is lost or
    // lands on the wrong object shows in the comparison below.
    p.objects[0].transform = p.objects[0].transform * M44f::rotationY(0.5f);
    p.objects[1].hidden = true;
    p.objects[2].selected = true;
    const QString path = testsupport::tempRoot() + "/saved.stprj";
    ASSERT_TRUE(w->fileOps.save(path));

    // A second window with a project and a mesh cache of its own reads the file, so nothing it
    // shows can come from the first window's memory.
    auto other = openWindow();
    ASSERT_TRUE(other->fileOps.open(path, false));
    const Project &q = other->project;
    ASSERT_EQ(q.objects.size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(q.objects[i].name, p.objects[i].name);
        EXPECT_EQ(q.objects[i].displayName, p.objects[i].displayName);
        EXPECT_EQ(q.objects[i].selected, p.objects[i].selected);
        EXPECT_EQ(q.objects[i].hidden, p.objects[i].hidden);
        EXPECT_EQ(q.objects[i].transform, p.objects[i].transform);
        EXPECT_EQ(q.objects[i].mesh->faces.size(), p.objects[i].mesh->faces.size());
    }
    // Both models were written as a.stl, so the second object got a number to tell them apart, and
    // the file must keep it.
    EXPECT_EQ(q.objects[1].displayName, "a(2)");
}

// ---- Export

TEST_F(MainWindow, ExportCaptionsAndNames)
{
    QString seen;
    // Prepared before exportModel(), which does not return until its message box is closed. The
    // text is kept for the check after it.
    testsupport::answerNextModal(QMessageBox::Ok, [&](const QString &text) { seen = text; });
    w->exportModel();
    EXPECT_EQ(seen, "Nothing to export.");

    // Gives the project the file name that the export proposals below are built from.
    ASSERT_TRUE(w->fileOps.save(testsupport::tempRoot() + "/work/bracket.stprj"));
    w->addObj(writeBoxModel("cube.stl"));
    w->addObj(writeBoxModel("cube.stl"));
    w->addObj(writeBoxModel("cube.stl"));
    Project &p = w->project;
    // The proposal takes its folder from here and only its name from the project or the object.
    // The result ends in a slash, as the names are appended to it directly.
    const QString folder = dialogFolder("model");
    // One selected object is proposed under its own display name: index 1 is the second cube,
    // "cube(2)". With several selected, or none, the proposal is the project's name without its
    // suffix.
    const struct
    {
        QList<int> selected;
        QString caption, proposal;
    } cases[] = {
        {{1}, "Export object: cube(2)", "cube(2)"},
        {{0, 2}, "Export selected objects", "bracket"},
        {{}, "Export scene", "bracket"},
    };
    for (const auto &c : cases) {
        p.selectNone();
        for (int i : c.selected)
            p.objects[i].selected = true;
        QString caption, proposed;
        testsupport::onNextFileDialog([&](QFileDialog *d) {
            caption = d->windowTitle();
            proposed = editortest::proposedFile(d);
            // Cancelled, so nothing is written and the next case starts from the same project.
            d->reject();
        });
        w->exportModel();
        EXPECT_EQ(caption, c.caption);
        EXPECT_EQ(proposed, folder + c.proposal);
    }
}

TEST_F(MainWindow, ExportWritesTheSelectionInWorldPlaceOrSaysWhyNot)
{
    w->addObj(writeBoxModel("a.stl"));
    w->addObj(writeBoxModel("b.stl"));
    w->project.selectNone();
    w->project.objects[1].selected = true;
    QString seen;
    const auto exportTo = [&](const QString &path) {
        QPointer<QObject> answer;
        testsupport::onNextFileDialog([&, path](QFileDialog *d) {
            d->findChild<QLineEdit *>("fileNameEdit")->setText(path);
            // QFileDialog makes accept() protected, while it is public in its base class QDialog;
            // the cast is what lets the test press OK.
            static_cast<QDialog *>(d)->accept();
            // The file dialog is gone: what follows is the export's own message, if any.
            answer = testsupport::answerNextModal(QMessageBox::Ok, [&](const QString &text) { seen = text; });
        });
        w->exportModel();
        // An answer that was used has deleted itself, and the QPointer is then null, which delete
        // ignores. An unused one must go here, or it would answer the next dialog of the test,
        // which may be another file dialog.
        delete answer;
    };
    const QString out = testsupport::tempRoot() + "/out/b.stl";
    exportTo(out);
    Faces written;
    written.importFile(out);
    // A box has six sides of two triangles, 12 in all. With the unselected a.stl in the file there
    // would be 24.
    EXPECT_EQ(written.faces.size(), 12);
    // The file holds the object where it stands on the plate, not the mesh as it was read, so it
    // comes in again at the same place.
    EXPECT_EQ(written.boundingBox(), w->project.objects[1].boundingBox());
    EXPECT_EQ(seen, "");

    // A disk that fills up: the reason is shown, and no part of a file is left.
    const QString full = testsupport::tempRoot() + "/out/full.stl";
    // A binary STL of a box takes 84 + 12 * 50 = 684 bytes, so a limit of 100 stops the writing
    // after it has begun.
    testsupport::withFileSizeLimit(100, [&] { exportTo(full); });
    EXPECT_EQ(seen.toStdString(), ("Cannot write \"" + full + "\": File too large").toStdString());
    EXPECT_FALSE(QFile::exists(full));
}

// ---- Drag and drop

TEST_F(MainWindow, DraggedModelsComeInAsPreviewAndGoWhenTheDragLeaves)
{
    w->show();
    QCoreApplication::processEvents();
    w->addObj(writeBoxModel("kept.stl"));
    // Kept to show that the models of a drag make no room for themselves by moving what already
    // stands there.
    const M44f keptAt = w->project.objects[0].transform;
    // Starts away from the objects, so that the check for workspace 0 below proves that the drag
    // itself switches there.
    w->setEditMode(EmSupport);

    Drag drag({writeBoxModel("PART.STL"), writeBoxModel("Part.Obj"), testsupport::writeTempFile("notes.txt", "x")});
    ASSERT_TRUE(drag.enter(w.get()));
    // The waiting files are the two models in drag order, joined by "|". The upper-case suffixes
    // count, and the text file is left out.
    EXPECT_EQ(w->drop->pending(), testsupport::tempRoot() + "/PART.STL|" + testsupport::tempRoot() + "/Part.Obj");
    EXPECT_EQ(workspace, 0);
    ASSERT_EQ(w->project.objects.size(), 3);
    EXPECT_FALSE(w->project.objects[0].selected);
    // The incoming models are selected and the object that was there is not, so the two can be
    // told apart.
    EXPECT_TRUE(w->project.objects[1].selected && w->project.objects[2].selected);
    // Centred together on the plate under the mouse, shown there at once.
    const Box3f box = w->project.boundingBox(1);
    const V3f g = view()->groundHit;
    EXPECT_NEAR((box.min.x + box.max.x) / 2, g.x, 1e-3);
    EXPECT_NEAR((box.min.z + box.max.z) / 2, g.z, 1e-3);
    // y is the height: the lowest point of the models lies on the plate.
    EXPECT_NEAR(box.min.y, 0, 1e-4);
    EXPECT_EQ(w->project.objects[1].display, w->project.objects[1].transform);

    // Moving: they follow and glide there.
    const V3f before = w->project.objects[1].transform.position();
    drag.move(w.get(), QPoint(300, 450));
    EXPECT_NE(w->project.objects[1].transform.position(), before);
    EXPECT_NE(w->project.objects[1].display, w->project.objects[1].transform);

    drag.leave(w.get());
    ASSERT_EQ(w->project.objects.size(), 1);
    EXPECT_FALSE(w->project.hasSelection());
    EXPECT_EQ(w->project.objects[0].transform, keptAt);
    // The one step is the adding of "kept". A preview that comes and goes leaves no trace in the
    // history.
    EXPECT_EQ(w->fileOps.undoList.size(), 1);
}

TEST_F(MainWindow, DroppedModelsAreOneUndoStep)
{
    w->show();
    QCoreApplication::processEvents();
    Drag drag({writeBoxModel("bracket.stl"), writeBoxModel("b.stl"), writeBoxModel("c.obj")});
    ASSERT_TRUE(drag.enter(w.get()));
    drag.drop(w.get());
    EXPECT_EQ(w->project.objects.size(), 3);
    ASSERT_EQ(w->fileOps.undoList.size(), 1);
    // A drop of three files is named after the first, without its suffix; a model opened by
    // openFile() keeps the suffix in its step, as in "add(Box.STL)".
    EXPECT_EQ(w->fileOps.undoList.last().description, "add(bracket)");
    w->undo();
    EXPECT_TRUE(w->project.objects.isEmpty());
}

TEST_F(MainWindow, WhatADragCarries)
{
    // Two boxes, where the model file holds one: the number of objects after the drop then tells
    // which of the two files was opened.
    const QString project = writeProject("dropped.stprj", {"x.stl", "y.stl"});
    const QString model = writeBoxModel("m.stl");
    const QString missing = testsupport::tempRoot() + "/missing.stl";
    const QString gcode = testsupport::writeTempFile("print.GCO", "G1 X1\n");
    const struct
    {
        QStringList files;
        bool accepted;
        int objectsAfterDrop;
        bool projectOpened;
    } cases[] = {
        {{project, model}, true, 2, true},  // a project first opens alone
        {{model, project}, true, 1, false}, // a model first: only the models
        {{missing}, false, 0, false},       // missing files are left out
        {{testsupport::writeTempFile("a.txt", "x")}, false, 0, false},
        {{gcode, model}, true, 0, false}, // a G-code file first is shown alone
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.files.join(",").toStdString());
        // The old window goes before the new one is built. With the assignment alone both would
        // exist for a moment, sharing the global btnSys.
        w.reset();
        w = openWindow();
        Drag drag(c.files);
        EXPECT_EQ(drag.enter(w.get()), c.accepted);
        if (c.accepted)
            drag.drop(w.get());
        // A refused drag gets no drop, as on a real desktop, and must leave the new window's
        // project empty.
        EXPECT_EQ(w->project.objects.size(), c.objectsAfterDrop);
        EXPECT_EQ(w->fileOps.fileName, c.projectOpened ? project : QString());
    }

    // No drag while a modal dialog is open.
    QDialog modal;
    // With the modal flag set, show() blocks the other windows but returns at once, so the test
    // can go on and send its drag.
    modal.setModal(true);
    modal.show();
    ASSERT_EQ(QApplication::activeModalWidget(), &modal);
    EXPECT_FALSE(Drag({model}).enter(w.get()));
    EXPECT_EQ(w->drop->pending(), "");
    // The window is still that of the last case, which showed a G-code file and added no object.
    EXPECT_TRUE(w->project.objects.isEmpty());
}

TEST_F(MainWindow, ADropWithAModelThatCannotBeReadBringsNothing)
{
    w->addObj(writeBoxModel("kept.stl"));
    const int undoSteps = w->fileOps.undoList.size();
    // A binary STL starts with 80 bytes of header and a 4-byte triangle count, low byte first.
    // Each triangle takes 50 bytes more, so a file of 84 bytes holds none.
    QByteArray bad(84, '\0');
    bad[80] = char(200); // 200 triangles announced, none there
    // The bad file stands between two good ones: the model already read before it has to go again,
    // and the one after it must not come in.
    Drag drag({writeBoxModel("good.stl"), testsupport::writeTempFile("bad.stl", bad), writeBoxModel("later.stl")});
    EXPECT_FALSE(drag.enter(w.get()));
    EXPECT_EQ(w->drop->pending(), "");
    ASSERT_EQ(w->project.objects.size(), 1);
    EXPECT_EQ(w->project.objects[0].name, "kept");
    EXPECT_FALSE(w->project.hasSelection());

    // Said once the drag is over; the drop that may still come changes nothing.
    QString seen;
    testsupport::answerNextModal(QMessageBox::Ok, [&](const QString &text) { seen = text; });
    // Sent although the drag was refused, to show that a late drop finds nothing waiting.
    drag.drop(w.get());
    // The message appears later from the event loop, not inside drop(), so the test has to wait
    // for it.
    EXPECT_TRUE(waitUntil([&] { return !seen.isEmpty(); }));
    EXPECT_EQ(seen, "\"" + testsupport::tempRoot() +
                        "/bad.stl\": STL loader: Corrupt BinarySTL, triangleCnt > filesize (the header counts 200 "
                        "triangles, the file's 84 bytes hold 0)");
    EXPECT_EQ(w->project.objects.size(), 1);
    EXPECT_EQ(w->fileOps.undoList.size(), undoSteps);
}

// ---- Messages of other processes

TEST_F(MainWindow, MessagesToTheWindowsOwnServer)
{
    ASSERT_TRUE(ipc_startServer(appName()));
    // Maximised before it is minimised, so that coming back as maximised can be told from coming
    // back at the normal size.
    w->showMaximized();
    w->tick(0.015f);
    w->showMinimized();
    ASSERT_TRUE(w->isMinimized());

    // Anything else than the three forms is dropped: the window stays minimised and the project as it was.
    for (const QByteArray &m : {QByteArray("focu"), QByteArray("open"), QByteArray("xfocus"), QByteArray("focus "),
                                QByteArray("showlines 3\t/a.gcode"), QByteArray("OPEN /a.stl")})
        ASSERT_TRUE(ipc_send(appName(), m));
    // Sending succeeds for these messages too; it says only that they were delivered. The full 500
    // ms pass here, which gives a message wrongly taken the time to show its effect.
    EXPECT_FALSE(waitUntil([&] { return !w->isMinimized(); }, 500));
    EXPECT_TRUE(w->project.objects.isEmpty());

    // "focus" restores the window as it was before it was minimised.
    ASSERT_TRUE(ipc_send(appName(), "focus"));
    EXPECT_TRUE(waitUntil([&] { return !w->isMinimized(); }));
    EXPECT_TRUE(w->isMaximized());

    // "open " with a model: added beside the others, back in the last object mode; the camera stays.
    w->setEditMode(EmRotate);
    w->setEditMode(EmGCode);
    // Moves the camera away from the default view, since otherwise a camera that stayed and one
    // that was reset would look the same.
    view()->camera.frame = view()->camera.frame * M44f::translation(0, 0, 40);
    const M44f cameraBefore = view()->camera.frame;
    ASSERT_TRUE(ipc_send(appName(), "open " + writeBoxModel("sent.stl").toUtf8()));
    EXPECT_TRUE(waitUntil([&] { return w->project.objects.size() == 1; }));
    EXPECT_EQ(view()->mode, EmRotate);
    EXPECT_EQ(view()->camera.frame, cameraBefore);

    // A project: the camera glides back to the default view.
    testsupport::answerNextModal(QMessageBox::Discard); // the changed document
    ASSERT_TRUE(ipc_send(appName(), "open " + writeProject("sent.stprj", {"p.stl", "q.stl"}).toUtf8()));
    EXPECT_TRUE(waitUntil([&] { return w->project.objects.size() == 2; }));
    EXPECT_EQ(view()->camera.frame, Camera().frame);
    // frame is the goal of the camera and shownFrame what is drawn. They still differ, so the view
    // is gliding and has not jumped.
    EXPECT_NE(view()->camera.shownFrame, view()->camera.frame);

    // A missing file is named in a message.
    const QString missing = testsupport::tempRoot() + "/gone.stl";
    QString seen;
    testsupport::answerNextModal(QMessageBox::Ok, [&](const QString &text) { seen = text; });
    ASSERT_TRUE(ipc_send(appName(), "open " + missing.toUtf8()));
    EXPECT_TRUE(waitUntil([&] { return !seen.isEmpty(); }));
    EXPECT_EQ(seen, "File not found: \"" + missing + "\"");
    EXPECT_EQ(w->project.objects.size(), 2);
}

TEST_F(MainWindow, OpenFileByType)
{
    QString seen;
    // Empties seen and prepares one answer, so each check reads the text of its own box and not
    // one left from the check before.
    const auto answer = [&] {
        seen.clear();
        testsupport::answerNextModal(QMessageBox::Ok, [&](const QString &text) { seen = text; });
    };
    const QString missing = testsupport::tempRoot() + "/none.stprj";
    // No answer is prepared for this call: with false as the second argument the failure is told
    // by the return value alone.
    EXPECT_FALSE(w->openFile(missing, false)); // silent
    answer();
    EXPECT_FALSE(w->openFile(missing, true));
    EXPECT_EQ(seen, "File not found: \"" + missing + "\"");
    // A loop of links leads to no file either, and is said as what it is.
    const QString loop = testsupport::tempRoot() + "/loop.stl";
    // Each link names the other as its target: loop.stl leads to round.stl and round.stl back to
    // loop.stl. The targets have no folder and are therefore looked up beside the links.
    ASSERT_TRUE(QFile::link("round.stl", loop) && QFile::link("loop.stl", testsupport::tempRoot() + "/round.stl"));
    answer();
    EXPECT_FALSE(w->openFile(loop, true));
    EXPECT_EQ(seen, "\"" + loop + "\" is a loop of symbolic links that leads to no file");

    const QString text = testsupport::writeTempFile("readme.txt", "x");
    answer();
    EXPECT_FALSE(w->openFile(text, true));
    EXPECT_EQ(seen, "Unsupported type of file: \"" + text + "\"");

    EXPECT_TRUE(w->openFile(writeBoxModel("Box.STL"), true));
    ASSERT_EQ(w->project.objects.size(), 1);
    EXPECT_EQ(w->fileOps.undoList.last().description, "add(Box.STL)");
    EXPECT_TRUE(w->project.objects[0].selected);

    const QString project = writeProject("two.stprj", {"a.stl", "b.stl"});
    testsupport::answerNextModal(QMessageBox::Discard); // the changed document
    EXPECT_TRUE(w->openFile(project, true));
    // Two objects, not three: the project replaces the box that was there, while a model would
    // have been added to it.
    EXPECT_EQ(w->project.objects.size(), 2);
    EXPECT_EQ(w->fileOps.fileName, project);
}

// A model for which the build volume has no room still comes in, as one undo step, and the window says whether it
// is larger than the volume or only finds no room beside the others. The default volume is 250 x 200 x 200 mm.
TEST_F(MainWindow, AnAddedModelWithoutRoomIsSaid)
{
    // The boxes are given as width, height, depth, but the message says width, depth, height:
    // V3f(300, 10, 20) is reported as 300 x 20 x 10. A box exactly as large as the volume fits
    // without a word, one 0.5 mm deeper does not. In the last case 240 + 30 exceeds 250 and 190 +
    // 30 exceeds 200, so neither side has room for the second box.
    const struct
    {
        const char *name;
        V3f already; // the box on the plate before, none when zero
        V3f added;   // width, height, depth
        QString says;
    } cases[] = {
        {"wider than the volume, on an empty plate", V3f(), V3f(300, 10, 20),
         "\"added.stl\" is larger than the build volume: it measures 300 x 20 x 10 mm, the build volume 250 x 200 x "
         "200 mm."},
        {"deeper than the volume, on an empty plate", V3f(), V3f(20, 10, 200.5f),
         "\"added.stl\" is larger than the build volume: it measures 20 x 200.5 x 10 mm, the build volume 250 x "
         "200 x 200 mm."},
        {"taller than the volume, beside another", V3f(20, 20, 20), V3f(20, 210, 20),
         "\"added.stl\" is larger than the build volume: it measures 20 x 20 x 210 mm, the build volume 250 x 200 x "
         "200 mm."},
        {"as large as the volume, on an empty plate", V3f(), V3f(250, 200, 200), ""},
        {"fits alone but not beside another", V3f(240, 10, 190), V3f(30, 30, 30),
         "\"added.stl\" does not fit inside the build volume beside the other objects."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        w.reset();
        w = openWindow();
        QStringList seen;
        const QPointer<QObject> answer =
            testsupport::answerNextModal(QMessageBox::Ok, [&](const QString &text) { seen << text; });
        if (c.already != V3f())
            w->addObj(writeBoxModel("already.stl", c.already));
        // The box that is there first must fit silently, or its message would use up the answer
        // meant for the second one.
        EXPECT_TRUE(seen.isEmpty());
        w->addObj(writeBoxModel("added.stl", c.added));
        EXPECT_EQ(seen.join('\n').toStdString(), c.says.toStdString());
        EXPECT_EQ(w->project.objects.size(), c.already != V3f() ? 2 : 1);
        EXPECT_EQ(w->fileOps.undoList.last().description, "add(added.stl)");
        delete answer; // still waiting where nothing was said
    }
}

// A damaged model is said as stratel-slice says it, from the same reader: a file that gives no model is refused in a
// box and changes nothing (no object, no row in the list, the project unchanged); one read with a warning comes in,
// by Add or by a drop, and the warning is shown.
TEST_F(MainWindow, DamagedModelsAreSaidAsTheSliceCommandSaysThem)
{
    w->setEditMode(EmSelect);
    w->addObj(writeBoxModel("kept.stl"));
    // Empties the history, so any undo step left by a refused file shows in the isEmpty() check.
    // The tick then writes the title that the later ones are compared with.
    w->fileOps.clearHistory();
    w->tick(0.015f);
    const QString title = w->windowTitle();
    const auto rows = [&] { return ui()->objListView->model()->rowCount(); };
    ASSERT_EQ(rows(), 1);
    QString seen;
    const auto answer = [&] {
        seen.clear();
        testsupport::answerNextModal(QMessageBox::Ok, [&](const QString &text) { seen = text; });
    };

    // Three points and no face: the file can be read but gives no triangle. The next one has a
    // face, but 1e400 is beyond the largest float, about 3.4e38.
    const QString points = testsupport::writeTempFile("points.obj", "v 0 0 0\nv 10 0 0\nv 0 10 0\n");
    const QString huge = testsupport::writeTempFile("huge.obj", "v 0 0 0\nv 10 0 0\nv 0 10 1e400\nf 1 2 3\n");
    const struct
    {
        QString path;
        QString says;
    } refused[] = {
        {points, "\"" + points + "\": no triangles in the file"},
        {huge, "\"" + huge + "\": OBJ loader: line 3: \"1e400\" does not fit a float"},
    };
    for (const auto &c : refused) {
        answer();
        EXPECT_FALSE(w->openFile(c.path, true));
        EXPECT_EQ(seen, c.says);
        // The title is brought up to date by the tick, so a project wrongly marked as changed
        // would show only after it.
        w->tick(0.015f);
        EXPECT_EQ(w->project.objects.size(), 1);
        EXPECT_EQ(rows(), 1);
        EXPECT_EQ(w->windowTitle(), title);
        EXPECT_TRUE(w->fileOps.undoList.isEmpty());
    }

    // Twelve records, but the header counts three.
    QByteArray bytes = Faces::box(Box3f(V3f(0, 0, 0), V3f(20, 10, 30))).exportData(".stl");
    // Byte 80 is the low byte of the triangle count. The count was 12 and its other three bytes
    // are 0, so this alone makes it 3, while the file keeps its 84 + 12 * 50 = 684 bytes.
    bytes[80] = 3;
    const QString shortCount = testsupport::writeTempFile("short.stl", bytes);
    const QString warning =
        "\"" + shortCount + "\": the binary STL header counts 3 triangles but the file's 684 bytes hold 12; 3 are read";
    answer();
    // A warning is no refusal: the call returns true and the model comes in with the three
    // triangles that the header counts.
    EXPECT_TRUE(w->openFile(shortCount, true));
    EXPECT_EQ(seen, warning);
    w->tick(0.015f);
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(w->project.objects.last().mesh->faces.size(), 3);

    answer();
    Drag drag({shortCount});
    ASSERT_TRUE(drag.enter(w.get()));
    drag.drop(w.get());
    // After a drop the warning comes later, from the event loop, while openFile() above had shown
    // it before it returned.
    EXPECT_TRUE(waitUntil([&] { return !seen.isEmpty(); }));
    EXPECT_EQ(seen, warning);
    EXPECT_EQ(w->project.objects.size(), 3);
}

// A model scaled on its way in says so, with the factor and the size it had; the scale is the object's, so the Scale
// panel's Reset gives the mesh back its own size, and Undo takes the Reset back.
TEST_F(MainWindow, AModelScaledOnImportSaysSoAndResetTakesItBack)
{
    w->setEditMode(EmSelect);
    // The largest side, 3 mm, is under the limit of 4, so the model is scaled: 3, 2 and 1 mm times
    // 25.4 give 76.2, 50.8 and 25.4. The message names width, depth and height, so the last two
    // numbers of V3f(3, 1, 2) change places.
    const QString bead = writeBoxModel("bead.stl", V3f(3, 1, 2));
    QString seen;
    testsupport::answerNextModal(QMessageBox::Ok, [&](const QString &text) { seen = text; });
    ASSERT_TRUE(w->openFile(bead, true));
    EXPECT_EQ(seen, "\"" + bead +
                        "\": the model measures 3 x 2 x 1 mm, under 4 mm on its largest side: taken as modelled in "
                        "inches, it is scaled by 25.4 to 76.2 x 50.8 x 25.4 mm (Reset in the Scale panel gives it "
                        "back its own size)");
    Obj &o = w->project.objects.last();
    const auto size = [&] {
        const Box3f b = o.boundingBox();
        return b.max - b.min;
    };
    EXPECT_EQ(size(), V3f(3, 1, 2) * 25.4f);
    ui()->bScaleReset->click();
    EXPECT_EQ(size(), V3f(3, 1, 2));
    // Shrinking must not leave the object floating or sunk: after the Reset it still stands on the
    // plate.
    EXPECT_EQ(o.boundingBox().min.y, 0);
    w->undo();
    // The height is 1 * 25.4 mm again, so the Reset was an undo step of its own, apart from the
    // adding. The object is read anew here, as the undo may have replaced the one that o refers
    // to.
    EXPECT_EQ(w->project.objects.last().boundingBox().max.y - w->project.objects.last().boundingBox().min.y, 25.4f);
}

TEST_F(MainWindow, ABusyWindowRefusesDropsAndKeepsMessagesForLater)
{
    ASSERT_TRUE(ipc_startServer(appName()));
    const QString model = writeBoxModel("later.stl");
    {
        // Guards may be nested. When the inner one ends, the window has to stay busy until the
        // outer one goes too, which a plain on/off flag cleared by the inner guard would not give.
        const BusyGuard outer = w->holdBusy();
        {
            const BusyGuard inner = w->holdBusy();
        }
        EXPECT_TRUE(w->isBusy());
        EXPECT_FALSE(Drag({model}).enter(w.get()));
        EXPECT_TRUE(w->project.objects.isEmpty());
        ASSERT_TRUE(ipc_send(appName(), "open " + model.toUtf8()));
        // The message has been delivered but must wait: for 500 ms nothing may come in while the
        // outer guard is held.
        EXPECT_FALSE(waitUntil([&] { return !w->project.objects.isEmpty(); }, 500));
    }
    EXPECT_FALSE(w->isBusy());
    // The test sends nothing again: the model that now appears comes from the message kept during
    // the busy time.
    EXPECT_TRUE(waitUntil([&] { return w->project.objects.size() == 1; }));
}

} // namespace test_frmmain
