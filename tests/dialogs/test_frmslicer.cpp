// The expert dialog's life with its host: the ways it closes, slicing with the real slicer while events run,
// a refused slice, the exclusion of skirt, brim and raft, and the two buttons that load built-in values.
#include "tests/common/logcapture.h"
#include "tests/common/waituntil.h"
#include "tests/dialogs/frmslicerfixture.h"
#include "tests/support/testsupport.h"

#include "slicer/model/rafttable.h"
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>

#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

namespace test_frmslicer {

using namespace frmslicertest;

void pressKey(QWidget *w, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
}

// A dialog that does not end by itself within a few seconds is ended with this result.
const int stuck = 99;

void endIfStuck(FrmSlicer &d)
{
    QTimer::singleShot(5000, &d, [&d] { d.done(stuck); });
}

// There is no Cancel: however the dialog closes, the window reads the edited values back.
TEST_F(FrmSlicerTest, EveryWayOutLeavesTheEditsForTheHost)
{
    const struct
    {
        const char *way;
        std::function<void(FrmSlicer &)> leave;
        bool toEasy;
    } ways[] = {
        {"close button", [](FrmSlicer &d) { d.close(); }, false},
        {"Escape", [](FrmSlicer &d) { pressKey(d.focusWidget() ? d.focusWidget() : &d, Qt::Key_Escape); }, false},
        {"Switch to Easy mode", [](FrmSlicer &d) { d.findChild<QPushButton *>("bBasicSettings")->click(); }, true},
    };
    for (const auto &c : ways) {
        SCOPED_TRACE(c.way);
        host.slicerParams = SlicerParams();
        FrmSlicer &d = open();
        QTimer::singleShot(0, &d, [&] {
            w<QDoubleSpinBox>("seLayerHeight")->setValue(0.3);
            w<QGroupBox>("gbRaftEnable")->setChecked(true);
            c.leave(d);
        });
        endIfStuck(d);
        EXPECT_EQ(d.exec(), QDialog::Rejected);
        d.readParams(&host.slicerParams);
        EXPECT_EQ(host.slicerParams.LayerHeight, 0.3f);
        EXPECT_TRUE(host.slicerParams.RaftEnable);
        EXPECT_EQ(d.switchToSimple, c.toEasy);
        EXPECT_FALSE(host.sliceRequested);
    }
}

// "Slice!" hands the widget values to the host and slices with the real slicer while the dialog repaints; the
// close button, Escape and reject() that arrive meanwhile are refused, and the dialog ends accepted afterwards.
TEST_F(FrmSlicerTest, SliceRunsWithEventsAndRefusesToClose)
{
    host.addCube();
    FrmSlicer &d = open();
    struct Attempt
    {
        bool duringSlice = false; // the dialog was disabled when it came
        bool stayed = false;
    } closing, escaping, rejecting;
    auto attempt = [&d](Attempt &a, const std::function<void()> &act) {
        QTimer::singleShot(0, &d, [&d, &a, act] {
            a.duringSlice = !d.isEnabled();
            act();
            a.stayed = d.isVisible();
        });
    };
    QStringList reports;
    host.afterReport = [&](int percent) {
        reports << QString("%1 visible %2 enabled %3").arg(percent).arg(d.isVisible()).arg(d.isEnabled());
    };
    QTimer::singleShot(0, &d, [&] {
        w<QDoubleSpinBox>("seLayerHeight")->setValue(0.3);
        // Queued now, these come in the progress report's round of events.
        attempt(closing, [&d] { d.close(); });
        attempt(escaping, [&d] { pressKey(&d, Qt::Key_Escape); });
        attempt(rejecting, [&d] { d.reject(); });
        w<QPushButton>("bSlice")->click();
    });
    endIfStuck(d);
    LogCapture quiet; // the slicer's timing table
    EXPECT_EQ(d.exec(), QDialog::Accepted);

    for (const Attempt *a : {&closing, &escaping, &rejecting}) {
        EXPECT_TRUE(a->duringSlice);
        EXPECT_TRUE(a->stayed);
    }
    ASSERT_FALSE(reports.isEmpty());
    EXPECT_EQ(reports.last(), "100 visible 1 enabled 0");
    EXPECT_TRUE(d.isEnabled());
    EXPECT_EQ(w<QProgressBar>("progressBar")->value(), 100);
    EXPECT_TRUE(host.sliceRequested);
    EXPECT_EQ(host.slicerParams.LayerHeight, 0.3f);
    // Sliced with the dialog's layer height, and left for the window to load.
    const int layers = host.gcode.count("; Layer #");
    EXPECT_EQ(layers, 67); // 0.2 mm, then (20 - 0.2) / 0.3 = 66 layers of 0.3 mm
    EXPECT_TRUE(host.shownGCode.isEmpty());
}

// A slice the slicer refuses: the refusal passes out unchanged to the application's report, and the dialog stays
// open and usable, not marked as sliced.
TEST_F(FrmSlicerTest, RefusedSliceLeavesTheDialogOpen)
{
    host.refusal = "FATAL ERROR: Already slicing.";
    FrmSlicer &d = open();
    d.show();
    w<QDoubleSpinBox>("seLayerHeight")->setValue(0.3);
    EXPECT_EQ(testsupport::thrownText([&] { w<QPushButton>("bSlice")->click(); }), "FATAL ERROR: Already slicing.");
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(d.isEnabled());
    EXPECT_NE(d.result(), QDialog::Accepted);
    EXPECT_FALSE(host.sliceRequested);
    EXPECT_EQ(host.slicerParams.LayerHeight, 0.3f) << "the host has the values it was asked to slice with";
    d.reject();
    EXPECT_FALSE(d.isVisible()) << "closes again once the slice is over";
}

// Checking skirt, brim or raft by hand unchecks the other two; values written into the form stay as they are.
TEST_F(FrmSlicerTest, SkirtBrimAndRaftExcludeEachOtherOnClicks)
{
    const struct
    {
        const char *written; // skirt, brim, raft: '1' checked
        const char *clicked; // nullptr: no click
        const char *shown;
    } cases[] = {
        {"110", nullptr, "110"},         {"111", nullptr, "111"},         {"110", "gbRaftEnable", "001"},
        {"000", "gbBrimEnable", "010"},  {"100", "gbSkirtEnable", "000"}, {"111", "gbBrimEnable", "101"},
        {"001", "gbSkirtEnable", "100"}, {"001", "gbBrimEnable", "010"},  {"101", "gbBrimEnable", "010"},
        {"011", "gbSkirtEnable", "100"},
    };
    const char *boxes[] = {"gbSkirtEnable", "gbBrimEnable", "gbRaftEnable"};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.written << " " << (c.clicked ? c.clicked : "no click"));
        SlicerParams p;
        p.SkirtEnable = c.written[0] == '1';
        p.BrimEnable = c.written[1] == '1';
        p.RaftEnable = c.written[2] == '1';
        dlg().writeParams(p);
        if (c.clicked)
            pressKey(w(c.clicked), Qt::Key_Space); // the title's check box, as the keyboard toggles it
        QString shown;
        for (const char *box : boxes)
            shown += w<QGroupBox>(box)->isChecked() ? '1' : '0';
        EXPECT_EQ(shown, c.shown);
    }
}

TEST_F(FrmSlicerTest, LoadDefaultsClearsTheSelection)
{
    seedPresets({{"Thick", paramsWith({{"LayerHeight", 0.3}})}, {"Wide", SlicerParams()}}, "Thick");
    host.slicerParams.ExtrusionWidth = 0.5f;
    open();
    ASSERT_EQ(w<QComboBox>("cbPreset")->currentText(), "Thick");

    testsupport::answerNextModal(QMessageBox::Discard); // the window's values, which no preset holds
    w<QPushButton>("bLoadDefaults")->click();
    EXPECT_EQ(dlg().currentParams().toJson().toStdString(), SlicerParams().toJson().toStdString());
    EXPECT_EQ(w<QComboBox>("cbPreset")->currentIndex(), -1);
    EXPECT_EQ(presetNames(), QStringList({"Thick", "Wide"}));
    for (const ParamWidget &p : findParamWidgets(&dlg()))
        EXPECT_EQ(p.widget->styleSheet(), "") << p.info->key;
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(tabColour(i), "#ffffff") << i;
    EXPECT_FALSE(w<QPushButton>("bLoadPreset")->isEnabled());
}

// Nothing polls. An open dialog whose preview has settled runs no timer; an edit marks its box at once and starts
// the preview's own steps, which end once the new slice has settled and blinked; a speed in focus keeps the head
// sweeping until the focus goes to a box without a moving picture.
TEST_F(FrmSlicerTest, AnIdleDialogRunsNoTimer)
{
    open();
    showActive();
    const auto running = [&] {
        QStringList names;
        for (const QTimer *t : dlg().findChildren<QTimer *>())
            if (t->isActive())
                names << t->objectName();
        return names;
    };
    const auto settles = [&] { return waitUntil([&] { return running().isEmpty(); }, 60000); };
    w("seInfillDensity")->setFocus();
    ASSERT_TRUE(settles()) << running().join(' ').toStdString();

    w<QDoubleSpinBox>("seInfillDensity")->setValue(33);
    EXPECT_EQ(w("seInfillDensity")->styleSheet(), "color:#CCFF00;");
    EXPECT_TRUE(w<QPushButton>("bLoadPreset")->isEnabled() || presetNames().isEmpty());
    EXPECT_FALSE(running().isEmpty()) << "the new slice waits for the value to settle";
    ASSERT_TRUE(settles()) << running().join(' ').toStdString();

    w("seDrawSpeed")->setFocus();
    EXPECT_FALSE(waitUntil([&] { return running().isEmpty(); }, 300)) << "the head sweeps";
    w("seVerticalSpeed")->setFocus();
    EXPECT_TRUE(settles()) << running().join(' ').toStdString();

    // An open list stands for its combo box: opening it shows that parameter's hint without a step of anyone's.
    auto *hint = w<QTextEdit>("eHint");
    const QString fallback = hint->toPlainText();
    auto *combo = w<QComboBox>("cbInfillType");
    combo->showPopup();
    EXPECT_TRUE(waitUntil([&] { return hint->toPlainText() != fallback; })) << fallback.toStdString();
    combo->hidePopup();
}

// Every edit reaches the window's record and settings as it is made, without the dialog closing: so does what a
// preset or a file brings. What ends the program without the dialog's knowing then takes nothing with it.
TEST_F(FrmSlicerTest, EditsReachTheWindowAsTheyAreMade)
{
    open();
    const int before = host.paramsChanges;
    w<QDoubleSpinBox>("seInfillDensity")->setValue(33);
    EXPECT_EQ(host.slicerParams.InfillDensity, 0.33f);
    EXPECT_GT(host.paramsChanges, before);
    w<QPlainTextEdit>("mGCodeFooter")->setPlainText("M84\n");
    EXPECT_EQ(host.slicerParams.GCodeFooter, "M84\n");
    dialog.reset();
    EXPECT_EQ(host.slicerParams.InfillDensity, 0.33f);
}

// The derived sizes show the record's counts and units whenever a record is shown, also where a size shown before
// still rounds up to the new count (0.45 mm beside 3 layers of 0.2 mm).
TEST_F(FrmSlicerTest, DerivedSizesFollowAShownRecord)
{
    seedPresets({{"Fine", paramsWith({{"LayerHeight", 0.15}})}, {"Plain", SlicerParams()}}, "Fine");
    host.slicerParams = paramsWith({{"LayerHeight", 0.15}});
    open();
    EXPECT_DOUBLE_EQ(w<QDoubleSpinBox>("seHShellThickness")->value(), 0.45);
    w<QComboBox>("cbPreset")->setCurrentText("Plain");
    EXPECT_DOUBLE_EQ(w<QDoubleSpinBox>("seHShellThickness")->value(), 0.6);
    w<QComboBox>("cbPreset")->setCurrentText("Fine");
    EXPECT_DOUBLE_EQ(w<QDoubleSpinBox>("seHShellThickness")->value(), 0.45);
    w<QPushButton>("bLoadDefaults")->click();
    EXPECT_DOUBLE_EQ(w<QDoubleSpinBox>("seHShellThickness")->value(), 0.6);
}

// The raft tab's help gives the header that the raft table is read by and an example row; the two read as a
// table that prints.
TEST_F(FrmSlicerTest, TheRaftHelpDescribesTheTableAsItIsRead)
{
    QTextDocument help;
    help.setHtml(w<QLabel>("label_36")->text());
    const QString text = help.toPlainText();
    const QRegularExpressionMatch header = QRegularExpression("header: \"([^\"]+)\"").match(text);
    const QRegularExpressionMatch example = QRegularExpression("Example: (\\S+)").match(text);
    ASSERT_TRUE(header.hasMatch()) << text.toStdString();
    ASSERT_TRUE(example.hasMatch()) << text.toStdString();
    EXPECT_EQ(header.captured(1), "Type;LayerHeight;FillDensity;Angle");
    const RaftTable table = readRaftTable((header.captured(1) + "\n" + example.captured(1) + "\n").toUtf8());
    EXPECT_EQ(table.fault, "");
    EXPECT_EQ(table.rows.size(), 1);
    for (const RaftColumn &c : raftColumns)
        EXPECT_TRUE(text.contains(QString("%1: %2").arg(QLatin1String(c.name), QLatin1String(c.meaning))))
            << c.name << "\n"
            << text.toStdString();
    EXPECT_TRUE(text.contains("LayerHeight: height of the raft layer, mm (0.03 to 3)")) << text.toStdString();
}

// The button sits in the raft box, so it works while the raft is on (off, the box greys it out).
TEST_F(FrmSlicerTest, LoadExampleTableChangesOnlyTheRaftTable)
{
    SlicerParams p;
    p.RaftConfig = "1;0.3;0.2;45\n";
    p.LayerHeight = 0.3f;
    p.RaftEnable = true;
    dlg().writeParams(p);
    w<QPushButton>("bLoadExampleRaftTable")->click();
    SlicerParams expected = p;
    expected.RaftConfig = SlicerParams().RaftConfig;
    EXPECT_EQ(dlg().currentParams().toJson().toStdString(), expected.toJson().toStdString());

    p.RaftEnable = false;
    dlg().writeParams(p);
    EXPECT_FALSE(w<QPushButton>("bLoadExampleRaftTable")->isEnabled());
}

} // namespace test_frmslicer
