// The slicer dialogs as the main window runs them: the one used last opens, a switch opens the other, the expert
// dialog's values are kept however it closes, and a program a dialog sliced is shown once the dialogs are gone.
#include "slicer/dialogs/frmslicer.h"
#include "slicer/dialogs/frmslicersimple.h"
#include "tests/common/logcapture.h"
#include "tests/editor/editorfixture.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace test_windowslicerdialogs {

using namespace editortest;

// Plays its steps on the modal dialogs as they open, one step for each, and notes their classes. A dialog left
// without a step is rejected, so that a test never hangs on it.
class DialogScript : public QObject
{
public:
    using Step = std::function<void(QDialog *)>;

    explicit DialogScript(QList<Step> script) : steps(std::move(script))
    {
        connect(&timer, &QTimer::timeout, this, [this] {
            auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!d || d == current)
                return;
            current = d;
            seen << d->metaObject()->className();
            if (steps.isEmpty())
                d->reject();
            else
                steps.takeFirst()(d);
        });
        timer.start(10);
    }

    QStringList seen;

private:
    QList<Step> steps;
    QTimer timer;
    QPointer<QDialog> current; // the next dialog may take the address of the last
};

template<class W = QAbstractButton> W *child(QDialog *d, const char *name)
{
    W *w = d->findChild<W *>(name);
    EXPECT_TRUE(w) << name;
    return w;
}

DialogScript::Step clickOn(const char *button)
{
    return [button](QDialog *d) { child(d, button)->click(); };
}

const DialogScript::Step closeButton = [](QDialog *d) { d->close(); };

class WindowSlicerDialogs : public ::testing::Test
{
public:
    void SetUp() override
    {
        seedLaterStart();
        Ini::setInt("frmSlicerIsSimple", 1);
        w = openWindow();
        w->addObj(writeBoxModel("cube.stl"));
    }
    // The dialogs as "Slice..." runs them, driven by the steps; the classes of those that opened.
    QStringList runDialogs(QList<DialogScript::Step> steps)
    {
        DialogScript script(std::move(steps));
        LogCapture quiet; // the slicer's timing table
        w->showFrmSlicer();
        return script.seen;
    }
    // A program loaded from a file, to see whether closing a dialog replaces it.
    void showEarlierProgram()
    {
        const QString path = testsupport::writeTempFile("earlier.gcode", "G1 Z0.2\nG1 X10 Y10 E1\n");
        w->loadGCode(readFile(path, true), path);
    }

    std::unique_ptr<FrmMain> w;
};

// Each switch shows the other dialog once; the dialog shown last is the one that opens next time, in this window
// and in the next.
TEST_F(WindowSlicerDialogs, TheDialogUsedLastOpensNext)
{
    const struct
    {
        QList<DialogScript::Step> steps;
        QStringList seen;
    } runs[] = {
        {{clickOn("bSwitchToExpert"), closeButton}, {"FrmSlicerSimple", "FrmSlicer"}},
        {{closeButton}, {"FrmSlicer"}},
        {{clickOn("bBasicSettings"), clickOn("bSwitchToExpert"), clickOn("bBasicSettings"), closeButton},
         {"FrmSlicer", "FrmSlicerSimple", "FrmSlicer", "FrmSlicerSimple"}},
        {{closeButton}, {"FrmSlicerSimple"}},
        {{clickOn("bSwitchToExpert"), closeButton}, {"FrmSlicerSimple", "FrmSlicer"}},
    };
    int i = 0;
    for (const auto &r : runs) {
        SCOPED_TRACE(i++);
        EXPECT_EQ(runDialogs(r.steps), r.seen);
    }
    EXPECT_FALSE(w->frmSlicerIsSimple);
    testsupport::answerNextModal(QMessageBox::Discard); // the changed document
    w->close();
    w = openWindow();
    EXPECT_EQ(runDialogs({closeButton}), QStringList({"FrmSlicer"}));
}

// The expert dialog has no Cancel: the values edited in it stay however it closes, a switch included. Closing
// without slicing leaves the program on show as it was.
TEST_F(WindowSlicerDialogs, ClosedDialogsKeepTheEditsAndLoadNothing)
{
    showEarlierProgram();
    const QByteArray earlier = w->program->text();
    const QString label = w->ui->lGCodeFileName->text();
    auto editThen = [](const DialogScript::Step &leave) {
        return [leave](QDialog *d) {
            child<QDoubleSpinBox>(d, "seLayerHeight")->setValue(0.3);
            child<QDoubleSpinBox>(d, "seExtrusionWidth")->setValue(0.5);
            leave(d);
        };
    };
    const DialogScript::Step escape = [](QDialog *d) { d->reject(); };
    const QList<DialogScript::Step> leaves[] = {
        {editThen(closeButton)}, {editThen(escape)}, {editThen(clickOn("bBasicSettings")), escape}};
    for (const auto &steps : leaves) {
        w->frmSlicerIsSimple = false;
        w->slicerParams = SlicerParams();
        runDialogs(steps);
        EXPECT_EQ(w->slicerParams.LayerHeight, 0.3f);
        EXPECT_EQ(w->slicerParams.ExtrusionWidth, 0.5f);
        EXPECT_EQ(w->program->text(), earlier);
        EXPECT_EQ(w->gcodeModel.text(), earlier);
        EXPECT_EQ(w->ui->lGCodeFileName->text(), label);
    }
}

// What either dialog sliced comes into the G-code view once the dialogs have closed, as an unsaved program of the
// project; the window's parameters keep what was chosen in either, and the rest of their own.
TEST_F(WindowSlicerDialogs, ADialogSliceIsShownAfterTheDialogsClose)
{
    showEarlierProgram();
    w->slicerParams.InfillDensity = 0.5f;
    const struct
    {
        const char *dialog;
        bool simple;
        DialogScript::Step slice;
        float layerHeight; // of the record after the slice
    } cases[] = {
        {"easy", true,
         [](QDialog *d) {
             child(d, "rbHigh")->click();
             child(d, "bSlice")->click();
         },
         0.1f},
        {"expert", false,
         [](QDialog *d) {
             child<QDoubleSpinBox>(d, "seLayerHeight")->setValue(0.3);
             child(d, "bSlice")->click();
         },
         0.3f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dialog);
        w->frmSlicerIsSimple = c.simple;
        QString labelWhileOpen;
        const QByteArray earlier = w->program->text();
        runDialogs({[&](QDialog *d) {
            c.slice(d);
            // The dialog has accepted; the window has not shown the new program yet.
            labelWhileOpen = w->ui->lGCodeFileName->text() + (w->gcodeModel.text() == earlier ? " as before" : "");
        }});
        EXPECT_NE(labelWhileOpen.indexOf("earlier.gcode as before"), -1) << labelWhileOpen.toStdString();
        EXPECT_TRUE(w->program->text().contains(";segType:"));
        EXPECT_EQ(w->gcodeModel.text(), w->program->text());
        EXPECT_EQ(w->ui->lGCodeFileName->text(), "Unsaved GCode: ");
        EXPECT_EQ(w->ui->viewer->mode, EmGCode);
        EXPECT_FALSE(w->sliceRequested);
        EXPECT_EQ(w->slicerParams.LayerHeight, c.layerHeight);
        EXPECT_EQ(w->slicerParams.InfillDensity, 0.5f);
        showEarlierProgram();
    }
}

// "Generate support" in the easy dialog replaces the columns placed by hand once the person agrees; the window
// records it as an undo step, so the project shows as changed and undo brings them back.
TEST_F(WindowSlicerDialogs, GeneratedSupportsCanBeUndone)
{
    Obj &box = w->project.objects.first();
    const Box3f placed = box.boundingBox();
    box.moveBottomTo(V3f((placed.min.x + placed.max.x) / 2, 8, (placed.min.z + placed.max.z) / 2)); // floating
    ASSERT_TRUE(w->project.addSupport(V3f(30, 5, 30), V3f(0, -1, 0), 2));
    const V3f byHand = w->project.supports[0].a;
    w->fileOps.chg("SupportBar create");
    const int steps = w->fileOps.undoList.size();
    QStringList asked;
    runDialogs({[&](QDialog *d) {
        child<QCheckBox>(d, "chSupport")->setChecked(true);
        // The script's own timer waits under the dialog's slot, which the question runs inside.
        testsupport::answerNextModal(QMessageBox::Yes, [&](const QString &text) { asked << text; });
        child(d, "bSlice")->click();
    }});
    EXPECT_EQ(asked, QStringList({"The project holds 1 support column; Generate support replaces it."}));
    ASSERT_EQ(w->fileOps.undoList.size(), steps + 1);
    EXPECT_EQ(w->fileOps.undoList.last().description, "Supports generated");
    EXPECT_GT(w->project.supports.size(), 1);
    EXPECT_NE(w->fileOps.savedCnt, 0);
    w->undo();
    ASSERT_EQ(w->project.supports.size(), 1);
    EXPECT_EQ(w->project.supports[0].a, byHand);
}

// What the easy dialog chose last is what every slice prints: the background slice prints the chosen layers and
// temperatures with the window's other settings, the expert dialog shows them, and the settings keep them.
TEST_F(WindowSlicerDialogs, TheEasyChoicesReachEverySlice)
{
    w->slicerParams.InfillDensity = 0.5f;
    runDialogs({[](QDialog *d) {
        child(d, "rbHigh")->click();
        child(d, "rbABS")->click();
        child(d, "bSlice")->click();
    }});
    const int layers = w->program->text().count("; Layer #");
    {
        LogCapture quiet;
        w->sliceBackground();
    }
    const QByteArray background = w->program->text();
    EXPECT_EQ(background.count("; Layer #"), layers) << "0.1 mm layers";
    const QByteArray header = background.left(background.indexOf("; Layer #"));
    for (const char *line : {"M140 S110 ", "M109 S230 ", "M190 S110 "})
        EXPECT_TRUE(header.contains(line)) << line;
    EXPECT_FALSE(header.contains("M109 S220 "));
    SlicerParams stored;
    stored.fromJson(Ini::getString("slicerParams", QString()).toUtf8());
    EXPECT_EQ(stored.toJson(), w->slicerParams.toJson());
    EXPECT_EQ(stored.InfillDensity, 0.5f);

    w->frmSlicerIsSimple = false;
    QStringList shown;
    runDialogs({[&](QDialog *d) {
        shown << child<QDoubleSpinBox>(d, "seLayerHeight")->text() << child<QSpinBox>(d, "seHeadTemp")->text()
              << child<QSpinBox>(d, "seBedTemp")->text();
        d->reject();
    }});
    EXPECT_EQ(shown, QStringList({"0.100 mm", "230 °C", "110 °C"}));
}

} // namespace test_windowslicerdialogs
