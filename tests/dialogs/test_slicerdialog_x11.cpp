// The expert dialog under real X input: stratel-slicerdialog on the display that ./test.sh starts, driven with
// xdotool's mouse clicks and key presses, at the widgets where the program reports them. The parts that a widget
// draws itself (a tab's title, a group box's check box) are read off the same dialog built here, at the same size
// and with the same font, within the widget the program reports.
#include "tests/common/waituntil.h"
#include "tests/dialogs/frmslicerfixture.h"
#include "tests/dialogs/twopresets.h"
#include "tests/support/programprocess.h"
#include "tests/support/testsupport.h"

#include "common/files.h"
#include "slicer/model/presets.h"

#include <QDir>
#include <QGroupBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QStyle>
#include <QStyleOptionGroupBox>

#include <functional>
#include <optional>

namespace test_slicerdialog_x11 {

using namespace frmslicertest;

// Points within the dialog's widgets, in the widget's coordinates, from a twin of the dialog laid out as the
// program's.
class DialogMap
{
public:
    // In the programs' font, which the test main has set as the program does.
    DialogMap()
    {
        twin = std::make_unique<FrmSlicer>();
        twin->resize(1024, 670);
        twin->show();
        QApplication::processEvents();
    }

    // In the tab bar.
    QPoint tabTitle(int tab) { return twin->findChild<QTabWidget *>("tabWidget")->tabBar()->tabRect(tab).center(); }
    QPoint groupCheckBox(const char *name, int tab)
    {
        twin->findChild<QTabWidget *>("tabWidget")->setCurrentIndex(tab);
        QApplication::processEvents();
        auto *box = twin->findChild<QGroupBox *>(name);
        QStyleOptionGroupBox option;
        option.initFrom(box);
        option.text = box->title();
        option.lineWidth = 1;
        option.textAlignment = box->alignment();
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxCheckBox | QStyle::SC_GroupBoxLabel;
        return box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxCheckBox, box).center();
    }

    std::unique_ptr<FrmSlicer> twin;
};

class SlicerDialogProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs the X server that ./test.sh starts";
    }
    void TearDown() override
    {
        if (program && program->state() != QProcess::NotRunning) {
            program->kill();
            program->waitForFinished();
        }
    }

    // Starts the program with the parameters and returns its window, moved to the bottom right of the screen,
    // away from the windows of other tests that open at the top left.
    QString start(const SlicerParams &params)
    {
        const QString file = user.path("start.stsp");
        EXPECT_TRUE(writeFile(file, params.toJson()));
        program = user.start("stratel-slicerdialog", {"--states", file});
        const QString window = testsupport::windowsOf(*program, "^Slice$", true).value(0);
        if (window.isEmpty())
            return window;
        testsupport::moveWindow(window, 256, 354);
        // The first state says that the dialog has started and runs its loop: a slow start (a sanitized build on
        // a loaded machine) could otherwise meet the first click before it takes input.
        if (!waitOnDialog([&] { return tabNow >= 0; }))
            ADD_FAILURE() << "the dialog never said its state; "
                          << testsupport::displayEvidence(window, "slicerdialog-state");
        return window;
    }
    // Real key presses into the window, and the dialog's word that it took each.
    bool keys(const QStringList &keys)
    {
        const int keysBefore = keysTaken;
        for (const QString &k : keys)
            if (!testsupport::pressKeys(window, k))
                return false;
        if (waitOnDialog([&] { return keysTaken >= keysBefore + keys.size(); }))
            return true;
        ADD_FAILURE() << "the dialog took " << keysTaken - keysBefore << " of the keys " << keys.join(' ').toStdString()
                      << "; " << testsupport::displayEvidence(window, "slicerdialog-keys");
        return false;
    }
    // A real click at the widget (at that point of it, its centre when none is given), and the dialog's word that
    // the press reached it: a click that another widget took, or none, fails naming what the display showed.
    bool click(const QString &name, const std::optional<QPoint> &inside = std::nullopt)
    {
        const QRect aimed = testsupport::widgetRect(window, name);
        const int pressesBefore = presses.size();
        if (!(inside ? testsupport::clickInWidget(window, name, *inside) : testsupport::clickWidget(window, name)))
            return false;
        const bool pressed = waitOnDialog([&] { return presses.size() > pressesBefore; });
        const QString took = pressed ? presses.at(pressesBefore) : QString();
        const QString path = took.section(' ', 0, 0);
        if (pressed && (path == name || path.startsWith(name + '/') || path.endsWith('/' + name) ||
                        path.contains('/' + name + '/')))
            return true;
        ADD_FAILURE() << "the click at \"" << name.toStdString() << "\" (laid out at " << aimed.x() << "," << aimed.y()
                      << " " << aimed.width() << "x" << aimed.height() << " when clicked, at "
                      << testsupport::widgetRect(window, name).x() << "," << testsupport::widgetRect(window, name).y()
                      << " now) " << (pressed ? "was taken by " + took.toStdString() : std::string("reached no widget"))
                      << "; the dialog reports " << focusedNow.toStdString() << " focused on tab " << tabNow << "; "
                      << testsupport::displayEvidence(window, "slicerdialog-click");
        return false;
    }
    // Whether the state the dialog reports after the click or key it took last has that widget focused, another than
    // that focused, or that tab shown.
    bool reportedWith(const QString &focus)
    {
        return reportedAfterInput([&](const QString &focused, int) { return focused == focus; });
    }
    bool reportedAwayFrom(const QString &focus)
    {
        return reportedAfterInput([&](const QString &focused, int) { return focused != focus; });
    }
    bool reportedOnTab(int tab)
    {
        return reportedAfterInput([&](const QString &, int shown) { return shown == tab; });
    }
    // Waits while the program runs and works: where a parameter is first previewed (its sample sliced and drawn
    // in software GL) one update of its preview takes up to two seconds of processor time, which a machine loaded many
    // times over stretches to a minute and more, and that is no fault. The program fails when it has used no
    // processor time for 20 s, or has not come there in five minutes.
    bool waitOnDialog(const std::function<bool()> &condition)
    {
        const qint64 pid = program->processId();
        waitWhileAdvancing(
            [&] {
                readReports();
                return condition() || program->state() == QProcess::NotRunning;
            },
            [pid] { return testsupport::cpuTicks(pid); }, 20000, 300000);
        readReports();
        return condition();
    }

    testsupport::ProgramUser user;
    std::unique_ptr<QProcess> program;
    QString window;

private:
    // The dialog reports its state after each input it took, and otherwise a change only: the state it last
    // reported is the state it is in, and the first report after an input is what that input brought about.
    bool reportedAfterInput(const std::function<bool(const QString &focused, int tab)> &wanted)
    {
        const bool seen = waitOnDialog([&] { return inputsBeforeState == inputs; });
        if (seen && wanted(focusedNow, tabNow))
            return true;
        ADD_FAILURE() << (seen ? "after its last input the dialog reported " : "the dialog last reported ")
                      << focusedNow.toStdString() << " focused on tab " << tabNow << "; "
                      << testsupport::displayEvidence(window, "slicerdialog-state");
        return false;
    }
    void readReports()
    {
        reported += program->readAllStandardError();
        for (int end; (end = reported.indexOf('\n')) >= 0; reported.remove(0, end + 1)) {
            const QList<QByteArray> words = reported.left(end).split(' ');
            if (words.size() == 3 && words[0] == "state") {
                focusedNow = QString::fromUtf8(words[1]);
                tabNow = words[2].toInt();
                inputsBeforeState = inputs;
            } else if (words.size() == 4 && words[0] == "press") {
                presses.append(QString::fromUtf8(reported.mid(6, end - 6)));
                ++inputs;
            } else if (words.size() == 2 && words[0] == "key") {
                ++keysTaken;
                ++inputs;
            }
        }
    }

    QByteArray reported; // the program's standard error not yet read as whole lines
    QString focusedNow;  // as the dialog last reported; tabNow is -1 before its first report
    int tabNow = -1;
    QStringList presses;        // "PATH X Y" of each press the dialog took, in order
    int keysTaken = 0;          // key presses the dialog took
    int inputs = 0;             // presses and keys the dialog took
    int inputsBeforeState = -1; // of those, how many came before the state it last reported; -1 before its first
};

// Typed values, a wall size passed through by Tab, a click on the raft's check box and Return, which slices: the
// record that the window reads back holds what was typed and clicked, and the loop count of the wall stays.
TEST_F(SlicerDialogProgram, EditedClickedAndSlicedWithRealInput)
{
    SlicerParams params;
    params.ExtrusionWidth = 0.35f;
    params.VShellCnt = 3; // shown as 1.050 mm, which divides to a hair above 3
    params.SkirtEnable = true;
    params.BrimEnable = true;
    DialogMap map;
    window = start(params);
    ASSERT_FALSE(window.isEmpty());
    EXPECT_EQ(testsupport::windowGeometry(window).size(), QSize(1024, 670));

    ASSERT_TRUE(click("seLayerHeight"));
    ASSERT_TRUE(reportedWith("seLayerHeight"));
    ASSERT_TRUE(keys({"ctrl+a", "0", "period", "3", "Tab"}));
    ASSERT_TRUE(reportedAwayFrom("seLayerHeight"));
    ASSERT_TRUE(click("seVShellThickness"));
    ASSERT_TRUE(reportedWith("seVShellThickness"));
    ASSERT_TRUE(keys({"Tab"}));
    ASSERT_TRUE(reportedAwayFrom("seVShellThickness"));
    ASSERT_TRUE(click("tabWidget/qt_tabwidget_tabbar", map.tabTitle(1)));
    ASSERT_TRUE(reportedOnTab(1));
    ASSERT_TRUE(click("gbRaftEnable", map.groupCheckBox("gbRaftEnable", 1)));
    ASSERT_TRUE(reportedWith("gbRaftEnable"));
    ASSERT_TRUE(keys({"Return"}));

    ASSERT_TRUE(waitOnDialog([&] { return program->state() == QProcess::NotRunning; }));
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program->exitCode(), 0) << program->readAllStandardError().toStdString();
    const QByteArray out = program->readAllStandardOutput();
    const int sliced = out.lastIndexOf("sliced ");
    ASSERT_GE(sliced, 0) << out.toStdString();
    EXPECT_GT(out.mid(sliced + 7).trimmed().split(' ').value(0).toInt(), 0);
    const QJsonObject record = QJsonDocument::fromJson(out.left(sliced)).object();
    EXPECT_FLOAT_EQ(float(record.value("LayerHeight").toDouble()), 0.3f);
    EXPECT_FLOAT_EQ(float(record.value("ExtrusionWidth").toDouble()), 0.35f);
    EXPECT_EQ(record.value("VShellCnt").toInt(), 3);
    EXPECT_TRUE(record.value("RaftEnable").toBool());
    EXPECT_FALSE(record.value("SkirtEnable").toBool());
    EXPECT_FALSE(record.value("BrimEnable").toBool());
}

// What the dialog leaves in the record when it ends, as the program prints it.
SlicerParams printedRecord(QProcess &program)
{
    const QByteArray out = program.readAllStandardOutput();
    const int sliced = out.lastIndexOf("sliced ");
    SlicerParams record;
    record.fromJson(sliced >= 0 ? out.left(sliced) : out);
    return record;
}

// Presets A and B stored, A chosen and its infill density edited: choosing B asks first. Cancel keeps the edit and
// A (so choosing B asks again), Save stores the edit in A and shows B, and A then shows the edit, unasked. Each
// preset is chosen from the combo box's list with real keys.
TEST_F(SlicerDialogProgram, SwitchingPresetsAsksBeforeEditsGo)
{
    auto [a, b, presets] = twoPresets();
    user.seed("stratel-slicerdialog", {{"Presets", QString::fromUtf8(presets.toJson())}, {"FrmSlicer.cbPreset", "A"}});
    window = start(a);
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(click("seInfillDensity"));
    ASSERT_TRUE(reportedWith("seInfillDensity"));
    ASSERT_TRUE(keys({"ctrl+a", "5", "5", "Tab"}));
    ASSERT_TRUE(reportedAwayFrom("seInfillDensity"));
    // The list opens at the chosen preset; the key moves to the one next to it, and Return takes it (the list
    // closes on it, before the dialog could say that it took it).
    auto choose = [&](const char *key) {
        return click("cbPreset") && keys({key}) && testsupport::pressKeys(window, "Return");
    };
    auto answerQuestion = [&](const char *key) {
        const QStringList boxes = testsupport::windowsOf(*program, "^$", true);
        if (boxes.size() != 1) {
            ADD_FAILURE() << "no question, or more than one: " << boxes.size();
            return false;
        }
        return testsupport::pressKeys(boxes[0], key) &&
               waitOnDialog([&] { return testsupport::windowsOf(*program, "^$", false).isEmpty(); });
    };
    ASSERT_TRUE(choose("Down"));
    ASSERT_TRUE(answerQuestion("Escape"));
    ASSERT_TRUE(choose("Down"));
    ASSERT_TRUE(answerQuestion("Return")); // Save, the default
    ASSERT_TRUE(choose("Up"));
    waitUntil([] { return false; }, 1000);
    EXPECT_TRUE(testsupport::windowsOf(*program, "^$", false).isEmpty()) << "B holds no edit: nothing to ask";
    ASSERT_TRUE(keys({"Escape"}));
    ASSERT_TRUE(waitOnDialog([&] { return program->state() == QProcess::NotRunning; }));
    EXPECT_EQ(printedRecord(*program).InfillDensity, 0.55f);
    const QSettings settings(user.path("config/Orvanti/stratel-slicerdialog.conf"), QSettings::IniFormat);
    const QJsonObject ini = QJsonDocument::fromJson(settings.value("iniData").toByteArray()).object();
    presets.fromJson(ini.value("Presets").toString().toUtf8());
    ASSERT_TRUE(presets.loadPreset("A", a));
    EXPECT_EQ(a.InfillDensity, 0.55f);
}

// Presets A and B stored, none chosen before, the settings neither's: choosing one from the list asks first, and
// Return there (Save, the default) asks for a name rather than storing the settings in a preset nobody chose.
TEST_F(SlicerDialogProgram, WithoutAChoiceTheFirstSwitchOffersNoPresetToOverwrite)
{
    auto [a, b, presets] = twoPresets();
    SlicerParams mine;
    mine.InfillDensity = 0.55f;
    user.seed("stratel-slicerdialog", {{"Presets", QString::fromUtf8(presets.toJson())}});
    window = start(mine);
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(click("cbPreset") && keys({"Down"}) && testsupport::pressKeys(window, "Return"));
    const QStringList boxes = testsupport::windowsOf(*program, "^$", true);
    ASSERT_EQ(boxes.size(), 1) << "the settings hold what no preset does";
    ASSERT_TRUE(testsupport::pressKeys(boxes[0], "Return"));
    const QStringList named = testsupport::windowsOf(*program, "^Store Preset$", true);
    ASSERT_EQ(named.size(), 1) << "Save asks for a name";
    ASSERT_TRUE(testsupport::pressKeys(named[0], "Escape"));
    ASSERT_TRUE(waitOnDialog([&] { return testsupport::windowsOf(*program, "^Store Preset$", false).isEmpty(); }));
    ASSERT_TRUE(keys({"Escape"}));
    ASSERT_TRUE(waitOnDialog([&] { return program->state() == QProcess::NotRunning; }));
    EXPECT_EQ(printedRecord(*program).InfillDensity, 0.55f) << "the edit kept";
    const QSettings settings(user.path("config/Orvanti/stratel-slicerdialog.conf"), QSettings::IniFormat);
    const QJsonObject ini = QJsonDocument::fromJson(settings.value("iniData").toByteArray()).object();
    presets.fromJson(ini.value("Presets").toString().toUtf8());
    ASSERT_TRUE(presets.loadPreset("A", a));
    ASSERT_TRUE(presets.loadPreset("B", b));
    EXPECT_EQ(a.InfillDensity, 0.33f);
    EXPECT_EQ(b.InfillDensity, 0.1f);
}

// Values that the boxes show rounded leave the dialog as they came. A value beyond what a box offers is said in a
// box over the dialog, and the record holds what the box shows.
TEST_F(SlicerDialogProgram, WhatTheBoxesCannotShowIsKeptOrSaid)
{
    const QByteArray given = R"({"ExtrusionWidth": 0.4567, "InfillDensity": 0.105, "HShellAngle": 45.5,
                                 "SkirtOffset": 5.5, "DrawSpeed": 50.5, "PerimeterGap": 0.15, "MinLayerTime": 5.5,
                                 "HeadTemp": 350})";
    SlicerParams params;
    params.fromJson(given);
    window = start(params);
    ASSERT_FALSE(window.isEmpty());
    const QStringList boxes = testsupport::windowsOf(*program, "^$", true);
    ASSERT_EQ(boxes.size(), 1) << "HeadTemp said";
    ASSERT_TRUE(testsupport::pressKeys(boxes[0], "Return"));
    ASSERT_TRUE(waitOnDialog([&] { return testsupport::windowsOf(*program, "^$", false).isEmpty(); }));
    ASSERT_TRUE(keys({"Escape"}));
    ASSERT_TRUE(waitOnDialog([&] { return program->state() == QProcess::NotRunning; }));
    params.HeadTemp = 300;
    EXPECT_EQ(printedRecord(*program).toJson().toStdString(), params.toJson().toStdString());
}

} // namespace test_slicerdialog_x11
