// The easy dialog with its host: the parameters a slice gets from the three choices, the choices kept in the host's
// own record and shown from it, the project's columns replaced or cleared only when asked, the ways it closes and
// what it keeps of the choices, and failures.
#include "tests/common/logcapture.h"
#include "tests/dialogs/frmslicerfixture.h"
#include "tests/support/testsupport.h"

#include "slicer/dialogs/frmslicersimple.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

namespace test_frmslicersimple {

using namespace frmslicertest;

const QStringList persisted = {"rbHigh", "rbMedium", "rbLow", "rbPLA", "rbABS", "chSupport"};

// Everything a record holds, the factors of every type and the height range included.
std::string wholeRecord(const SlicerParams &p)
{
    std::string s = p.toJson().toStdString();
    for (int i = 0; i < SlicerParams::FactorCount; ++i)
        s += " " + std::to_string(p.FFactor[i]) + "/" + std::to_string(p.EFactor[i]);
    return s + " " + std::to_string(p.SliceHeightMin) + ".." + std::to_string(p.SliceHeightMax);
}

// A record of the user's own, far from the defaults, as the expert dialog may have left it.
SlicerParams ownRecord()
{
    SlicerParams p = paramsWith({{"LayerHeight", 0.15},
                                 {"FirstLayerHeight", 0.25},
                                 {"InfillDensity", 0.5},
                                 {"HeadTemp", 205},
                                 {"BedTempEnabled", 0},
                                 {"SkirtEnable", 0}});
    p.FFactor[0] = 3;
    p.SliceHeightMin = 2;
    p.SliceHeightMax = 12;
    return p;
}

// The plain host that notes the record each slice starts with and can fail the support step.
class EasyHost : public TestHost
{
public:
    Project &currentProject() override
    {
        if (!supportFailure.isEmpty())
            throw supportFailure;
        return TestHost::currentProject();
    }
    void sliceNow(const SliceProgress &progress, bool noLoad) override
    {
        slicedWith << slicerParams;
        TestHost::sliceNow(progress, noLoad);
    }

    void addMesh(Faces mesh, const V3f &position = V3f(0, 0, 0))
    {
        project.objects.append(Obj(&project.cache));
        Obj &o = project.objects.last();
        o.mesh = project.cache.add(mesh);
        o.name = "part";
        o.transform = M44f::translation(position);
        o.meshChanged();
    }

    QString supportFailure; // thrown where the dialog reaches for the project to generate supports
    QList<SlicerParams> slicedWith;
};

class FrmSlicerSimpleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // No choices of an earlier test: a value that is no number counts as none stored.
        for (const QString &name : persisted)
            Ini::setString("FrmSlicerSimple." + name, QString());
        host.slicerParams = ownRecord();
        host.addCube();
    }
    void TearDown() override { dialog.reset(); }

    // A new dialog as the window makes it; the last one goes first, storing its choices.
    FrmSlicerSimple &open()
    {
        dialog.reset();
        dialog = std::make_unique<FrmSlicerSimple>();
        dialog->frmMain = &host;
        return *dialog;
    }
    template<class W = QAbstractButton> W *w(const QString &name)
    {
        W *found = dialog->findChild<W *>(name);
        EXPECT_TRUE(found) << name.toStdString();
        return found;
    }
    // The names of the checked choices, in form order.
    QStringList checkedChoices()
    {
        QStringList names;
        for (const QString &name : persisted)
            if (w(name)->isChecked())
                names << name;
        return names;
    }
    void slice()
    {
        LogCapture quiet; // the slicer's timing table
        w("bSlice")->click();
    }

    EasyHost host;
    std::unique_ptr<FrmSlicerSimple> dialog;
};

void pressEscape(QWidget *w)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

// The slice gets the defaults with the layer heights of the quality and the temperatures of the material, whatever
// the host's record held; afterwards the host's own record holds the choices too, and nothing else of the slice, so
// that the next slice (the background one too) prints what was chosen; it is stored at once. The G-code waits for
// the window. The first layer waits for the bed at the chosen temperature.
TEST_F(FrmSlicerSimpleTest, SlicesWithTheChoicesAndKeepsThemInTheRecord)
{
    const struct
    {
        const char *clicked[2]; // nothing clicked: the form's choices
        float layerHeight;
        int headTemp;
        int bedTemp;
    } cases[] = {
        {{}, 0.2f, 220, 60},
        {{"rbHigh", "rbABS"}, 0.1f, 230, 110},
        {{"rbLow", "rbPLA"}, 0.3f, 220, 60},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.clicked[0] ? c.clicked[0] : "no choice"));
        host.slicedWith.clear();
        host.sliceRequested = false;
        host.slicerParams = ownRecord();
        host.paramsChanges = 0;
        FrmSlicerSimple &d = open();
        d.show();
        if (!c.clicked[0]) {
            EXPECT_EQ(checkedChoices(), QStringList({"rbMedium", "rbPLA"}));
        }
        for (const char *name : c.clicked)
            if (name)
                w(name)->click();
        slice();

        const auto withChoices = [&](SlicerParams p) {
            p.LayerHeight = c.layerHeight;
            p.FirstLayerHeight = c.layerHeight;
            p.HeadTempEnabled = true;
            p.HeadTemp = c.headTemp;
            p.BedTempEnabled = true;
            p.BedTemp = c.bedTemp;
            return p;
        };
        ASSERT_EQ(host.slicedWith.size(), 1);
        EXPECT_EQ(wholeRecord(host.slicedWith[0]), wholeRecord(withChoices(SlicerParams())));
        EXPECT_EQ(wholeRecord(host.slicerParams), wholeRecord(withChoices(ownRecord())));
        EXPECT_EQ(host.paramsChanges, 1);
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_FALSE(d.isVisible());
        EXPECT_TRUE(d.isEnabled());
        EXPECT_EQ(w<QProgressBar>("progressBar")->value(), 100);
        EXPECT_TRUE(host.sliceRequested);
        EXPECT_GT(host.gcode.count("; Layer #"), 0);
        // The printer waits for the chosen bed temperature before the first layer.
        const QByteArray header = host.gcode.left(host.gcode.indexOf("; Layer #"));
        const int lastWait = header.lastIndexOf("M190 S");
        ASSERT_GE(lastWait, 0);
        EXPECT_EQ(header.mid(lastWait + 6).split(' ').value(0).toInt(), c.bedTemp);
        EXPECT_TRUE(host.shownGCode.isEmpty());
        EXPECT_TRUE(host.undoSteps.isEmpty());
    }
}

// On opening, the quality and the material show what the host's record holds where it holds one of them, whatever
// was chosen last; where it holds none, the last choice.
TEST_F(FrmSlicerSimpleTest, OpensShowingTheChoicesTheRecordHolds)
{
    const struct
    {
        const char *what;
        SlicerParams record;
        QStringList shown;
    } cases[] = {
        {"0.1 mm at PLA's temperatures", paramsWith({{"LayerHeight", 0.1}}), {"rbHigh", "rbPLA"}},
        {"0.3 mm at ABS's",
         paramsWith({{"LayerHeight", 0.3}, {"HeadTemp", 230}, {"BedTemp", 110}}),
         {"rbLow", "rbABS"}},
        {"neither", ownRecord(), {"rbMedium", "rbABS"}},
        {"PLA's temperatures with the bed off",
         paramsWith({{"LayerHeight", 0.2}, {"BedTempEnabled", 0}}),
         {"rbMedium", "rbABS"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        open();
        w("rbMedium")->click();
        w("rbABS")->click();
        host.slicerParams = c.record;
        FrmSlicerSimple &d = open();
        d.show();
        EXPECT_EQ(checkedChoices(), c.shown);
        EXPECT_EQ(wholeRecord(host.slicerParams), wholeRecord(c.record)) << "opening changes nothing";
    }
}

// Columns the project already holds neither vanish nor print unasked. Ticked, "Generate support" asks before it
// replaces them; unticked, the dialog says they will print and offers to clear them. Replacing and clearing are an
// undo step each; Cancel leaves the dialog open with nothing done.
TEST_F(FrmSlicerSimpleTest, ColumnsInTheProjectAreReplacedOrClearedOnlyWhenAsked)
{
    const QString replace = "The project holds 1 support column; Generate support replaces it.";
    const QString clear = "The project holds 1 support column, which will print. Clear it before slicing?";
    const struct
    {
        const char *what;
        bool generate;
        int answer;
        QString asked;
        bool sliced;
        const char *columns; // afterwards: "by hand", "generated", "none"
        QStringList undoSteps;
    } cases[] = {
        {"generate, replace", true, QMessageBox::Yes, replace, true, "generated", {"Supports generated"}},
        {"generate, cancel", true, QMessageBox::Cancel, replace, false, "by hand", {}},
        {"no supports, clear", false, QMessageBox::Yes, clear, true, "none", {"Supports cleared"}},
        {"no supports, print them", false, QMessageBox::No, clear, true, "by hand", {}},
        {"no supports, cancel", false, QMessageBox::Cancel, clear, false, "by hand", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        host.project.clear();
        host.undoSteps.clear();
        host.slicedWith.clear();
        host.addMesh(meshgen::cube(), V3f(0, 8, 0)); // floating: its whole bottom overhangs
        ASSERT_TRUE(host.project.addSupport(V3f(30, 5, 30), V3f(0, -1, 0), 2));
        const SupportBar byHand = host.project.supports[0];
        FrmSlicerSimple &d = open();
        d.show();
        w<QCheckBox>("chSupport")->setChecked(c.generate);
        QStringList asked;
        testsupport::answerNextModal(c.answer, [&](const QString &text) { asked << text; });
        slice();
        EXPECT_EQ(asked, QStringList({c.asked}));
        EXPECT_EQ(host.slicedWith.size(), c.sliced ? 1 : 0);
        EXPECT_EQ(d.isVisible(), !c.sliced);
        EXPECT_EQ(host.undoSteps, c.undoSteps);
        const QList<SupportBar> &supports = host.project.supports;
        if (QByteArray(c.columns) == "by hand") {
            ASSERT_EQ(supports.size(), 1);
            EXPECT_EQ(supports[0].a, byHand.a);
        } else if (QByteArray(c.columns) == "none") {
            EXPECT_TRUE(supports.isEmpty());
        } else {
            EXPECT_GT(supports.size(), 20);
            for (const SupportBar &s : supports) {
                EXPECT_NE(s.a, byHand.a);
                EXPECT_NEAR(s.a.y, 8, 0.2) << "just under the cube's bottom";
            }
        }
        if (c.sliced) {
            EXPECT_EQ(host.gcode.contains(";segType:Support"), !supports.isEmpty());
        }
    }
}

// While the slice runs the dialog is disabled and keeps open against the close button, Escape and reject(); it
// closes by itself when the slice is over.
TEST_F(FrmSlicerSimpleTest, RefusesToCloseDuringTheSlice)
{
    FrmSlicerSimple &d = open();
    d.show();
    QStringList duringSlice;
    bool tried = false;
    host.afterReport = [&](int) {
        if (tried)
            return;
        tried = true;
        d.close();
        pressEscape(&d);
        d.reject();
        duringSlice << QString("visible %1 enabled %2").arg(d.isVisible()).arg(d.isEnabled());
    };
    slice();
    EXPECT_EQ(duringSlice, QStringList({"visible 1 enabled 0"}));
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_FALSE(d.isVisible());
}

// Every way out but "Slice!" slices nothing and touches neither project nor record; the choices come back in the
// next dialog, and only the switch asks for the expert dialog.
TEST_F(FrmSlicerSimpleTest, EndsWithoutSlicingAndKeepsTheChoices)
{
    const struct
    {
        const char *way;
        std::function<void(FrmSlicerSimple &)> leave;
        bool toExpert;
    } ways[] = {
        {"Switch to Expert mode", [](FrmSlicerSimple &d) { d.findChild<QPushButton *>("bSwitchToExpert")->click(); },
         true},
        {"close button", [](FrmSlicerSimple &d) { d.close(); }, false},
        {"Escape", [](FrmSlicerSimple &d) { pressEscape(&d); }, false},
    };
    const QStringList choices[] = {{"rbLow", "rbABS", "chSupport"}, {"rbHigh", "rbPLA"}, {"rbMedium", "rbABS"}};
    int i = 0;
    for (const auto &c : ways) {
        SCOPED_TRACE(c.way);
        FrmSlicerSimple &d = open();
        d.show();
        w("chSupport")->setChecked(false);
        for (const QString &name : choices[i])
            w(name)->click();
        c.leave(d);
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(d.result(), QDialog::Rejected);
        EXPECT_EQ(d.switchToExpert, c.toExpert);
        open();
        EXPECT_EQ(checkedChoices(), choices[i]);
        ++i;
    }
    EXPECT_TRUE(host.slicedWith.isEmpty());
    EXPECT_FALSE(host.sliceRequested);
    EXPECT_TRUE(host.undoSteps.isEmpty());
    EXPECT_EQ(wholeRecord(host.slicerParams), wholeRecord(ownRecord()));
}

// A failing support step or slice passes its exception on and leaves the dialog open and usable, the host's record
// as it was, nothing marked as sliced; a second "Slice!" then goes through and keeps the choices in the record.
TEST_F(FrmSlicerSimpleTest, FailuresLeaveItOpenWithTheRecordUnchanged)
{
    const struct
    {
        const char *failing;
        bool supportStep;
        const char *text;
        QStringList undoSteps; // the supports were generated before the slice failed
    } cases[] = {
        {"support generation", true, "out of memory", {}},
        {"slice", false, "FATAL ERROR: Already slicing.", {"Supports generated"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.failing);
        QString &failure = c.supportStep ? host.supportFailure : host.refusal;
        failure = c.text;
        host.undoSteps.clear();
        host.sliceRequested = false;
        FrmSlicerSimple &d = open();
        d.show();
        w("rbHigh")->click();
        w("chSupport")->setChecked(true);
        EXPECT_EQ(testsupport::thrownText([&] { slice(); }), c.text);
        EXPECT_TRUE(d.isVisible());
        EXPECT_TRUE(d.isEnabled());
        EXPECT_NE(d.result(), QDialog::Accepted);
        EXPECT_FALSE(host.sliceRequested);
        EXPECT_EQ(wholeRecord(host.slicerParams), wholeRecord(ownRecord()));
        EXPECT_EQ(host.undoSteps, c.undoSteps);

        failure.clear();
        slice();
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_TRUE(host.sliceRequested);
        SlicerParams chosen = ownRecord();
        chosen.LayerHeight = chosen.FirstLayerHeight = 0.1f;
        chosen.HeadTemp = 220;
        chosen.BedTempEnabled = true;
        EXPECT_EQ(wholeRecord(host.slicerParams), wholeRecord(chosen));
        host.slicerParams = ownRecord();
    }
}

// The form opens at its own size with the programs' font, which its contents fit, and says nothing about it.
TEST_F(FrmSlicerSimpleTest, OpensAtItsSizeWithoutComplaint)
{
    QStringList messages;
    QPointer<QObject> watcher =
        testsupport::answerNextModal(QMessageBox::Ok, [&](const QString &text) { messages << text; });
    FrmSlicerSimple &d = open();
    delete watcher;
    EXPECT_EQ(messages, QStringList());
    d.show();
    QApplication::processEvents();
    EXPECT_EQ(d.size(), QSize(240, 406));
    EXPECT_LE(d.minimumSizeHint().height(), 406);
    EXPECT_EQ(d.windowTitle(), "Slice");
}

} // namespace test_frmslicersimple
