// The transform panels of the main window: typed edits with real key events into the focused box, committed or
// cancelled, the panel buttons, and edits that meet a replaced or extended project.
#include "common/ipc.h"
#include "slicer/editor/paneltransform.h"
#include "slicer/model/placement.h"
#include "slicer/model/slicecheck.h"
#include "tests/common/waituntil.h"
#include "tests/editor/editorfixture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace test_transformpanels {

using namespace editortest;

const V3f boxSize(100, 10, 30);

class PanelEdits : public ::testing::Test
{
protected:
    void SetUp() override { w = openActiveWindow(); }
    void TearDown() override { w.reset(); }

    Ui::FrmMain *ui() const { return w->ui; }
    Obj &addBox(const QString &name)
    {
        w->addObj(writeBoxModel(name, boxSize));
        return w->project.objects.last();
    }
    // The mode's panel up, so that its boxes can take the focus.
    void showPanel(EditMode mode)
    {
        w->setEditMode(mode);
        w->tick(0.015f);
    }
    static void key(int k, Qt::KeyboardModifiers m = Qt::NoModifier, const QString &text = QString())
    {
        QWidget *target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        QKeyEvent press(QEvent::KeyPress, k, m, text);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, k, m, text);
        QApplication::sendEvent(target, &release);
    }
    // Replaces the focused box's text, one key at a time.
    static void type(const QString &text)
    {
        key(Qt::Key_A, Qt::ControlModifier);
        for (const QChar c : text)
            key(c == '.'   ? Qt::Key_Period
                : c == '-' ? Qt::Key_Minus
                           : Qt::Key_0 + (c.unicode() - '0'),
                Qt::NoModifier, c);
    }
    QStringList stepsAfter(int first) const
    {
        QStringList labels;
        for (int i = first; i < w->fileOps.undoList.size(); ++i)
            labels << w->fileOps.undoList[i].description;
        return labels;
    }
    std::unique_ptr<FrmMain> w;
};

V3f centre(const Box3f &b)
{
    return (b.min + b.max) * 0.5f;
}

void expectBoxNear(const Box3f &actual, const Box3f &expected)
{
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(actual.min[i], expected.min[i], 1e-4) << "axis " << i;
        EXPECT_NEAR(actual.max[i], expected.max[i], 1e-4) << "axis " << i;
    }
}

Box3f shifted(const Box3f &b, const V3f &d)
{
    return Box3f(b.min + d, b.max + d);
}

// A box of the given size standing on the bed under the bottom centre of b.
Box3f standing(const Box3f &b, const V3f &size)
{
    const V3f c = centre(b);
    return Box3f(V3f(c.x - size.x / 2, 0, c.z - size.z / 2), V3f(c.x + size.x / 2, size.y, c.z + size.z / 2));
}

TEST(PanelTransform, NeutralValuesAndTheOrderOfTheParts)
{
    const Box3f start(V3f(0, 0, 0), V3f(20, 10, 40)); // centre (10, 5, 20), bottom centre (10, 0, 20)
    const struct
    {
        const char *what;
        PanelValues v;
        V3f point, expected;
    } cases[] = {
        {"neutral", {}, V3f(3, 4, 5), V3f(3, 4, 5)},
        {"move", {V3f(1, 2, 3), V3f(), V3f(100, 100, 100)}, V3f(3, 4, 5), V3f(4, 6, 8)},
        // About the box's centre: the centre stays, a corner turns round it.
        {"rotate Y 90", {V3f(), V3f(0, 90, 0), V3f(100, 100, 100)}, V3f(10, 5, 20), V3f(10, 5, 20)},
        {"rotate Y 90 corner", {V3f(), V3f(0, 90, 0), V3f(100, 100, 100)}, V3f(20, 5, 20), V3f(10, 5, 10)},
        // About the bottom centre.
        {"scale", {V3f(), V3f(), V3f(200, 50, 100)}, V3f(20, 10, 40), V3f(30, 5, 40)},
        // The move comes first: the rotation still turns about the box as it stood.
        {"move then rotate", {V3f(10, 0, 0), V3f(0, 90, 0), V3f(100, 100, 100)}, V3f(10, 5, 20), V3f(10, 5, 10)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const V3f p = panelTransform(c.v, start).transformPoint(c.point);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(p[i], c.expected[i], 1e-4);
    }
    EXPECT_EQ(panelTransform({}, start), M44f::identity());
}

TEST(PanelTransform, MirrorKeepsTheCentreAndRefusesOtherAxes)
{
    const V3f c(5, 6, 7);
    for (unsigned axis : {0u, 1u, 2u}) {
        const M44f m = mirrorAbout(axis, c);
        V3f p = c;
        p[int(axis)] += 2;
        V3f expected = c;
        expected[int(axis)] -= 2;
        EXPECT_EQ(m.transformPoint(c), c);
        EXPECT_EQ(m.transformPoint(p), expected);
    }
    try {
        mirrorAbout(3, c);
        FAIL();
    } catch (const QString &text) {
        EXPECT_EQ(text, "FrmMain::mirror() invalid axisId 3");
    }
}

TEST_F(PanelEdits, TypedEdits)
{
    using Box = QDoubleSpinBox *Ui::FrmMain::*;
    const V3f half = boxSize * 0.5f;
    const float turned = 10 * std::sqrt(0.5f) + 30 * std::sqrt(0.5f); // the 10 x 30 section turned by 45 degrees
    const struct
    {
        const char *what;
        EditMode mode;
        Box box;
        bool uniform;
        QVector<QPair<QString, int>> stages; // typed text, then the key that ends it
        std::function<Box3f(const Box3f &)> expected;
        QStringList steps;
        bool focusStays;
    } cases[] = {
        // Auto drop is on: a typed vertical move is kept.
        {"row Z, Tab",
         EmMove,
         &Ui::FrmMain::seMoveY,
         false,
         {{"10", Qt::Key_Tab}},
         [](const Box3f &b) { return shifted(b, V3f(0, 10, 0)); },
         {"seMoveY"},
         false},
        {"row Z, Escape",
         EmMove,
         &Ui::FrmMain::seMoveY,
         false,
         {{"10", Qt::Key_Escape}},
         [](const Box3f &b) { return b; },
         {},
         false},
        {"row Z, Return, more, Tab",
         EmMove,
         &Ui::FrmMain::seMoveY,
         false,
         {{"10", Qt::Key_Return}, {"5", Qt::Key_Tab}},
         [](const Box3f &b) { return shifted(b, V3f(0, 15, 0)); },
         {"seMoveY", "seMoveY"},
         false},
        {"row Z, Return",
         EmMove,
         &Ui::FrmMain::seMoveY,
         false,
         {{"10", Qt::Key_Return}},
         [](const Box3f &b) { return shifted(b, V3f(0, 10, 0)); },
         {"seMoveY"},
         true},
        {"focus in and out",
         EmMove,
         &Ui::FrmMain::seMoveX,
         false,
         {{"", Qt::Key_Tab}},
         [](const Box3f &b) { return b; },
         {},
         false},
        {"uniform 50 % in row Y",
         EmScale,
         &Ui::FrmMain::seScaleZ,
         true,
         {{"50", Qt::Key_Tab}},
         [half](const Box3f &b) { return standing(b, half); },
         {"seScaleZ"},
         false},
        {"200 mm on 100 mm",
         EmScale,
         &Ui::FrmMain::seScaleXmm,
         false,
         {{"200", Qt::Key_Tab}},
         [](const Box3f &b) { return standing(b, V3f(200, 10, 30)); },
         {"seScaleXmm"},
         false},
        // Still 200 mm at the ticks after Return: the typed size is the new reference.
        {"200 mm, Return",
         EmScale,
         &Ui::FrmMain::seScaleXmm,
         false,
         {{"200", Qt::Key_Return}},
         [](const Box3f &b) { return standing(b, V3f(200, 10, 30)); },
         {"seScaleXmm"},
         true},
        {"45 degrees about X, dropped",
         EmRotate,
         &Ui::FrmMain::seRotX,
         false,
         {{"45", Qt::Key_Tab}},
         [turned](const Box3f &b) { return standing(b, V3f(100, turned, turned)); },
         {"seRotX"},
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        w->project.clear();
        w->fileOps.clearHistory();
        ui()->chUniformScale->setChecked(c.uniform);
        Obj &o = addBox("part.stl");
        const Box3f before = o.boundingBox();
        ASSERT_NEAR(before.min.y, 0, 1e-6);
        const int first = w->fileOps.undoList.size();
        showPanel(c.mode);
        QDoubleSpinBox *box = ui()->*c.box;
        box->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), box);
        for (const auto &stage : c.stages) {
            type(stage.first);
            w->tick(0.015f);
            key(stage.second);
            w->tick(0.015f);
            w->tick(0.015f);
        }
        expectBoxNear(w->project.objects[0].boundingBox(), c.expected(before));
        EXPECT_TRUE(w->project.objects[0].selected);
        EXPECT_EQ(stepsAfter(first), c.steps);
        EXPECT_EQ(box->value(), box == ui()->seScaleXmm ? double(w->project.objects[0].boundingBox().max.x -
                                                                 w->project.objects[0].boundingBox().min.x)
                                : box == ui()->seScaleZ ? 100.0
                                                        : 0.0);
        EXPECT_EQ(QApplication::focusWidget() == box, c.focusStays);
        if (c.stages.last().second == Qt::Key_Escape) {
            EXPECT_EQ(QApplication::focusWidget(), ui()->viewer);
        }
        ui()->viewer->setFocus();
    }
}

TEST_F(PanelEdits, ATabRightAfterTypingCommitsWhatWasTyped)
{
    Obj &o = addBox("part.stl");
    const Box3f before = o.boundingBox();
    showPanel(EmMove);
    ui()->seMoveX->setFocus(Qt::TabFocusReason);
    type("7");
    key(Qt::Key_Tab); // no tick between
    expectBoxNear(w->project.objects[0].boundingBox(), shifted(before, V3f(7, 0, 0)));
    EXPECT_EQ(w->fileOps.undoList.last().description, "seMoveX");
}

// The editor keeps objects within 600 mm of the origin; a typed move along X that passes the limit is cut short
// along X, and the object keeps its place in depth and height.
TEST_F(PanelEdits, AMoveCutShortAtTheLimitStaysOnItsAxis)
{
    Obj &o = addBox("part.stl");
    o.transform = o.transform * M44f::translation(0, 0, 50);
    const V3f start = o.transform.position();
    showPanel(EmMove);
    ui()->seMoveX->setFocus(Qt::TabFocusReason);
    type("900");
    w->tick(0.015f);
    key(Qt::Key_Tab);
    const V3f at = w->project.objects[0].transform.position();
    EXPECT_FLOAT_EQ(at.z, start.z);
    EXPECT_FLOAT_EQ(at.y, start.y);
    EXPECT_NEAR(at.length(), 600, 1e-3);
    EXPECT_GT(at.x, start.x);
}

TEST_F(PanelEdits, WithoutASelectionTheBoxesAreOff)
{
    addBox("part.stl");
    w->tick(0.015f);
    EXPECT_TRUE(ui()->seRotY->isEnabled());
    EXPECT_EQ(ui()->seScaleXmm->value(), 100.0);
    w->project.selectNone();
    w->tick(0.015f);
    EXPECT_FALSE(ui()->seRotY->isEnabled());
    EXPECT_FALSE(ui()->seScaleZmm->isEnabled());
}

// Objects that come or go while an edit is open must not meet its old drag start: the next typed value, or
// Escape, would put them at all-zero transforms and record that as a step.
TEST_F(PanelEdits, AnEditEndsWhenTheObjectsAreReplacedOrAdded)
{
    const struct
    {
        const char *what;
        std::function<void(FrmMain &)> action;
    } cases[] = {
        {"undo", [](FrmMain &m) { m.undo(); }},
        {"redo", [](FrmMain &m) { m.redo(); }},
        {"an added model", [](FrmMain &m) { m.openFile(writeBoxModel("added.stl", boxSize), true); }},
        {"an open message",
         [](FrmMain &m) {
             ASSERT_TRUE(ipc_startServer(appName()));
             ASSERT_TRUE(ipc_send(appName(), "open " + writeBoxModel("sent.stl", boxSize).toUtf8()));
             EXPECT_TRUE(waitUntil([&] { return m.project.objects.size() == 3; }));
             ipc_stopServer();
         }},
        {"an opened project",
         [](FrmMain &m) {
             testsupport::answerNextModal(QMessageBox::Discard);
             m.openFile(writeProject("other.stprj", {"p.stl", "q.stl"}), true);
             m.project.selectAll(); // it opens without a selection
         }},
        {"a drop",
         [](FrmMain &m) {
             Drag drag({writeBoxModel("dropped.stl", boxSize)});
             ASSERT_TRUE(drag.enter(&m));
             drag.drop(&m);
         }},
    };
    for (const int endKey : {Qt::Key_Tab, Qt::Key_Escape}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (endKey == Qt::Key_Tab ? ", Tab" : ", Escape"));
            w->project.clear();
            w->fileOps.clearHistory();
            addBox("a.stl");
            addBox("b.stl");
            if (QString(c.what) == "redo")
                w->undo();
            showPanel(EmMove);
            ui()->seMoveX->setFocus(Qt::TabFocusReason);
            type("5");
            w->tick(0.015f);
            c.action(*w);
            QApplication::setActiveWindow(w.get()); // back from a question the action may have asked
            w->tick(0.015f);
            QVector<Box3f> after;
            for (Obj &o : w->project.objects)
                after << o.boundingBox();
            const int steps = w->fileOps.undoList.size();
            // A question asked on the way took the focus: the user comes back to the box.
            if (QApplication::focusWidget() != ui()->seMoveX)
                ui()->seMoveX->setFocus(Qt::TabFocusReason);
            key(Qt::Key_A, Qt::ControlModifier);
            type("10");
            w->tick(0.015f);
            key(endKey);
            w->tick(0.015f);
            for (int i = 0; i < w->project.objects.size(); ++i) {
                Obj &o = w->project.objects[i];
                const float dx = endKey == Qt::Key_Tab && o.selected ? 10 : 0;
                expectBoxNear(o.boundingBox(), shifted(after[i], V3f(dx, 0, 0)));
            }
            const bool moved = endKey == Qt::Key_Tab && w->project.hasSelection();
            EXPECT_EQ(w->fileOps.undoList.size(), steps + (moved ? 1 : 0));
            ui()->viewer->setFocus();
        }
    }
}

TEST_F(PanelEdits, Buttons)
{
    Obj &a = addBox("a.stl");
    Obj &b = addBox("b.stl");
    a.transform = a.transform * M44f::translation(0, 20, 0);
    b.transform = b.transform * M44f::translation(0, -4, 0);
    w->project.selectAll();
    ui()->bDrop->click();
    EXPECT_NEAR(w->project.objects[0].boundingBox().min.y, 0, 1e-5);
    EXPECT_NEAR(w->project.objects[1].boundingBox().min.y, 0, 1e-5);
    EXPECT_EQ(w->fileOps.undoList.last().description, "drop");
    const int steps = w->fileOps.undoList.size();
    ui()->bDrop->click(); // nothing left to drop
    EXPECT_EQ(w->fileOps.undoList.size(), steps);

    // Each reset keeps what the other undoes.
    w->project.objects.removeLast();
    Obj &o = w->project.objects[0];
    const V3f at = o.transform.position();
    const M44f turnedAndDoubled = M44f::rotationY(0.5f) * M44f::scaling(2);
    o.transform = turnedAndDoubled * M44f::translation(at);
    ui()->bRotReset->click();
    expectBoxNear(Box3f(o.transform.axis(0), o.transform.axis(2)), Box3f(V3f(2, 0, 0), V3f(0, 0, 2)));
    EXPECT_EQ(w->fileOps.undoList.last().description, "rotReset");
    o.transform = turnedAndDoubled * M44f::translation(at);
    ui()->bScaleReset->click();
    expectBoxNear(Box3f(o.transform.axis(0), o.transform.axis(2)),
                  Box3f(M44f::rotationY(0.5f).axis(0), M44f::rotationY(0.5f).axis(2)));
    EXPECT_EQ(o.transform.position(), at);
    EXPECT_EQ(w->fileOps.undoList.last().description, "scaleReset");

    // Upside down about its own centre.
    o.transform = M44f::translation(at);
    const Box3f before = o.boundingBox();
    ui()->bMirrorY->click();
    expectBoxNear(o.boundingBox(), before);
    EXPECT_NEAR(o.transform.axis(1).y, -1, 1e-6);
    EXPECT_EQ(w->fileOps.undoList.last().description, "mirror");

    const int beforeBad = w->fileOps.undoList.size();
    EXPECT_THROW(w->transformPanels->mirror(3), QString);
    EXPECT_EQ(w->fileOps.undoList.size(), beforeBad);

    ASSERT_TRUE(w->project.supports.isEmpty());
    ui()->bClearSupport->click();
    EXPECT_EQ(w->fileOps.undoList.last().description, "Supports cleared");
}

// Realign on a crowded plate keeps inside the build volume every part that lay inside, says by name which lie
// outside, and Undo puts every part back where it stood.
TEST_F(PanelEdits, RealignKeepsThePartsInsideThatLayInside)
{
    const WorkArea area = w->workArea();
    // More parts than the plate holds, added as Add places them: the later ones beyond its edge.
    for (int i = 0; i < 24; ++i) {
        w->project.addObject(
            writeBoxModel(QString("part%1.stl").arg(i), V3f(float(20 + 13 * (i % 4)), 10, float(20 + 11 * (i % 3)))),
            false);
        placeLastInVolume(w->project, area);
    }
    w->recordUndoStep("added");
    QVector<M44f> before;
    QVector<int> inside;
    for (int i = 0; i < w->project.objects.size(); ++i) {
        before << w->project.objects[i].transform;
        if (liesInVolume(w->project.objects[i].boundingBox(), area))
            inside << i;
    }
    ASSERT_GT(inside.size(), 10);
    ASSERT_LT(inside.size(), 24);
    QString said;
    testsupport::answerNextModal(QMessageBox::Ok, [&](const QString &text) { said = text; });
    ui()->bRealign->click();
    EXPECT_TRUE(waitUntil([&] { return !said.isEmpty(); }));
    EXPECT_EQ(w->fileOps.undoList.last().description, "realignAll");
    for (int i = 0; i < w->project.objects.size(); ++i) {
        Obj &o = w->project.objects[i];
        if (liesInVolume(o.boundingBox(), area))
            continue;
        EXPECT_FALSE(inside.contains(i)) << o.displayName.toStdString() << " pushed out";
        EXPECT_NE(said.indexOf("\"" + o.displayName + "\""), -1) << said.toStdString();
    }
    w->undo();
    for (int i = 0; i < w->project.objects.size(); ++i)
        EXPECT_EQ(w->project.objects[i].transform, before[i]) << i;
}

// A reset gives a part back its own orientation or size where it stands: on the plate, under its own middle, not
// swung about its mesh's origin into the plate or above it.
TEST_F(PanelEdits, AResetLeavesThePartStandingWhereItStood)
{
    const float degree = float(3.14159265358979 / 180);
    const float turned = 10 * std::sqrt(0.5f) + 30 * std::sqrt(0.5f); // the 10 x 30 section turned by 45 degrees
    using Button = QPushButton *Ui::FrmMain::*;
    const struct
    {
        const char *what;
        M44f change; // applied to the placed part, which is then dropped
        Button reset;
        V3f size;                  // after the reset
        bool intoThePlate = false; // not dropped after the change: turned about its middle, it reaches under the plate
    } cases[] = {
        {"turned 30 degrees about X, rotation reset", M44f::rotationX(30 * degree), &Ui::FrmMain::bRotReset, boxSize},
        {"turned 30 degrees about X at 200 %, rotation reset", M44f::scaling(2) * M44f::rotationX(30 * degree),
         &Ui::FrmMain::bRotReset, boxSize * 2},
        {"on its side at 50 %, scale reset", M44f::scaling(0.5f) * M44f::rotationZ(90 * degree),
         &Ui::FrmMain::bScaleReset, V3f(10, 100, 30)},
        {"turned 45 degrees about X at 150 %, scale reset", M44f::scaling(1.5f) * M44f::rotationX(45 * degree),
         &Ui::FrmMain::bScaleReset, V3f(100, turned, turned)},
        {"turned 45 degrees about X into the plate, rotation reset", M44f::rotationX(45 * degree),
         &Ui::FrmMain::bRotReset, boxSize, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        w->project.clear();
        Obj &o = addBox("part.stl");
        o.transform = c.change * o.transform;
        if (!c.intoThePlate)
            o.transform.e[13] -= o.boundingBox().min.y;
        const Box3f before = o.boundingBox();
        (ui()->*c.reset)->click();
        const Box3f after = w->project.objects[0].boundingBox();
        const Box3f expected = standing(before, c.size);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(after.min[i], expected.min[i], 1e-3) << "axis " << i;
            EXPECT_NEAR(after.max[i], expected.max[i], 1e-3) << "axis " << i;
        }
    }
}

// A column drawn under a raised part goes with it when a typed move takes the part elsewhere; a turn that leaves
// nothing of the part over it removes it and says so, and Undo brings it back.
TEST_F(PanelEdits, AColumnGoesWithThePartItHolds)
{
    w->autoDrop = false;
    addBox("raised.stl");
    showPanel(EmMove);
    ui()->seMoveY->setFocus();
    type("10");
    key(Qt::Key_Tab);
    const Box3f raised = w->project.objects[0].boundingBox();
    ASSERT_NEAR(raised.min.y, 10, 1e-3);
    const V3f top(raised.min.x + 20, 9.9f, raised.min.z + 15);
    w->project.appendSupport(top, V3f(top.x, 0, top.z), 2);
    w->recordUndoStep("SupportBar create");

    ui()->seMoveX->setFocus();
    type(QString::number(double(raised.min.x + boxSize.x / 2 + 40)));
    key(Qt::Key_Tab);
    ASSERT_EQ(w->project.supports.size(), 1);
    EXPECT_NEAR(w->project.supports[0].a.x, top.x + 40, 1e-3);
    EXPECT_NEAR(w->project.supports[0].a.y, top.y, 1e-3);
    EXPECT_NEAR(w->project.supports[0].b.y, 0, 1e-3);

    QString said;
    testsupport::answerNextModal(QMessageBox::Ok, [&](const QString &text) { said = text; });
    showPanel(EmRotate);
    ui()->seRotX->setFocus();
    type("90");
    key(Qt::Key_Tab);
    EXPECT_TRUE(waitUntil([&] { return !said.isEmpty(); }));
    EXPECT_EQ(said, "1 support column(s) no longer stood under the part they held after this change and were "
                    "removed. Undo brings them back.");
    EXPECT_TRUE(w->project.supports.isEmpty());
    w->undo();
    ASSERT_EQ(w->project.supports.size(), 1);
    EXPECT_NEAR(w->project.supports[0].a.x, top.x + 40, 1e-3);
}

TEST_F(PanelEdits, SupportGenerationHoldsTheWindowAndGivesItBackHoweverItEnds)
{
    w->addObj(writeBoxModel("plate.stl", V3f(200, 10, 100)));
    Obj &o = w->project.objects[0];
    o.transform = o.transform * M44f::translation(0, 15, 0); // floating: something to hold up
    // Fine enough to take a while, so that the generation keeps the window alive in between.
    ui()->seSupportBarThickness->setValue(0.1);
    bool sawLocked = false;
    bool pageHeld = false; // a frame painted meanwhile would show the picture from before the generation
    const auto watch = [&] {
        const bool locked = w->isBusy() && !ui()->centralWidget->isEnabled() && !btnSys.enabled;
        sawLocked |= locked;
        pageHeld |= locked && ui()->viewer->holdPage;
    };
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, watch);
    probe.start(0);
    ui()->bGenSupport->click();
    probe.stop();
    EXPECT_TRUE(sawLocked);
    EXPECT_FALSE(pageHeld) << "the bars are to show as they come";
    EXPECT_FALSE(w->project.supports.isEmpty());
    EXPECT_EQ(w->fileOps.undoList.last().description, "Supports generated");
    EXPECT_FALSE(w->isBusy());
    EXPECT_TRUE(ui()->centralWidget->isEnabled() && btnSys.enabled);

    // Something that throws inside the generation's event processing ends the slot: the window is given back.
    struct Throwing : QObject
    {
        bool event(QEvent *) override { throw QString("out of memory"); }
    } thrower;
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    EXPECT_THROW(ui()->bGenSupport->click(), QString);
    EXPECT_FALSE(w->isBusy());
    EXPECT_TRUE(ui()->centralWidget->isEnabled() && btnSys.enabled);
}

} // namespace test_transformpanels
