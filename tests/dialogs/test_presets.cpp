// The preset row of the expert dialog: storing under a name, choosing, reloading, deleting, the selection kept
// between runs, and preset files. Name and file dialogs are answered as a user would.
#include "tests/dialogs/frmslicerfixture.h"
#include "tests/support/testsupport.h"

#include "common/files.h"

#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace test_presets {

using namespace frmslicertest;

using PresetTest = FrmSlicerTest;

struct NameAsked
{
    QString title, label, proposed;
};

// Answers the next name question with `name`, or cancels it for a null string; tells what was asked. `then` runs
// before the answer, to answer what it brings about.
void answerName(const QString &name, NameAsked *asked = nullptr, const std::function<void()> &then = {})
{
    testsupport::answerNextModal(name.isNull() ? QDialog::Rejected : QDialog::Accepted, [=](const QString &) {
        auto *input = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
        ASSERT_TRUE(input);
        if (asked)
            *asked = {input->windowTitle(), input->labelText(), input->textValue()};
        if (!name.isNull())
            input->setTextValue(name);
        if (then)
            then();
    });
}

// Picks the path in the dialog's next Import or Export file dialog, and tells the dialog's caption; a later one is
// cancelled. What comes after the file dialog (a question, a refusal) is a real box.
void chooseFile(FrmSlicer &dialog, const QString &path, QString *caption = nullptr)
{
    auto chosen = std::make_shared<QString>(path);
    const auto pick = [=](const QString &title, const QString &, const QString &filter, const QString &key) {
        EXPECT_EQ(filter, "Stratel slicer preset(*.stsp)");
        EXPECT_EQ(key, "slicer preset");
        if (caption)
            *caption = title;
        return std::exchange(*chosen, QString());
    };
    dialog.openDialog = pick;
    dialog.saveDialog = pick;
}

// Each store asks for a name (proposing the selection), keeps the widget values under it, sorts it into the list
// by code units (capitals before small letters, a blank name allowed) and selects it; nothing then differs.
TEST_F(PresetTest, StoringSortsAndSelects)
{
    const struct
    {
        QString name;
        float layerHeight;
        QStringList names;
    } steps[] = {
        {"b", 0.25f, {"b"}},
        {"B", 0.3f, {"B", "b"}},
        {"a", 0.15f, {"B", "a", "b"}},
        {"Ab", 0.1f, {"Ab", "B", "a", "b"}},
        {" ", 0.12f, {" ", "Ab", "B", "a", "b"}},
    };
    open();
    QString selected;
    for (const auto &s : steps) {
        SCOPED_TRACE(s.name.toStdString());
        w<QDoubleSpinBox>("seLayerHeight")->setValue(s.layerHeight);
        NameAsked asked;
        answerName(s.name, &asked);
        w<QPushButton>("bSavePreset")->click();
        EXPECT_EQ(asked.title, "Store Preset");
        EXPECT_EQ(asked.label, "Name:");
        EXPECT_EQ(asked.proposed, selected);
        EXPECT_EQ(presetNames(), s.names);
        EXPECT_EQ(w<QComboBox>("cbPreset")->currentText(), s.name);
        EXPECT_EQ(w("seLayerHeight")->styleSheet(), "");
        EXPECT_FALSE(w<QPushButton>("bLoadPreset")->isEnabled());
        selected = s.name;
    }
    // Each name holds its own values, and the settings have them all.
    w<QComboBox>("cbPreset")->setCurrentText("B");
    EXPECT_DOUBLE_EQ(w<QDoubleSpinBox>("seLayerHeight")->value(), 0.3);
    SlicerPresets stored;
    stored.fromJson(Ini::getString("Presets", "").toUtf8());
    EXPECT_EQ(stored.names(), steps[4].names);
}

TEST_F(PresetTest, StoringUnderTheSelectedNameReplacesIt)
{
    seedPresets({{"Fine", paramsWith({{"LayerHeight", 0.1}})}, {"Other", SlicerParams()}}, "Fine");
    open();
    w<QDoubleSpinBox>("seLayerHeight")->setValue(0.12);
    answerName("Fine"); // the proposal, taken as it is
    w<QPushButton>("bSavePreset")->click();
    EXPECT_EQ(presetNames(), QStringList({"Fine", "Other"}));
    w<QComboBox>("cbPreset")->setCurrentText("Other");
    w<QComboBox>("cbPreset")->setCurrentText("Fine");
    EXPECT_DOUBLE_EQ(w<QDoubleSpinBox>("seLayerHeight")->value(), 0.12);
}

TEST_F(PresetTest, CancelledOrEmptyNameStoresNothing)
{
    open();
    for (const QString &answer : {QString(), QString("")}) {
        answerName(answer);
        w<QPushButton>("bSavePreset")->click();
        EXPECT_EQ(presetNames(), QStringList());
    }
}

// Without presets the list is empty, "Load" and "Delete" change nothing, and the defaults are the reference.
TEST_F(PresetTest, NoPresets)
{
    host.slicerParams.LayerHeight = 0.3f;
    open();
    EXPECT_EQ(presetNames(), QStringList());
    w<QPushButton>("bLoadPreset")->click();
    w<QPushButton>("bDeletePreset")->click();
    EXPECT_EQ(dlg().currentParams().LayerHeight, 0.3f);
    EXPECT_EQ(w("seLayerHeight")->styleSheet(), "color:#CCFF00;");
    EXPECT_EQ(w("seExtrusionWidth")->styleSheet(), "");
}

// Deleting asks first, then leaves no selection; the widgets keep the preset's values, now compared with the
// defaults.
TEST_F(PresetTest, DeleteLeavesTheValuesAndNoSelection)
{
    seedPresets({{"A", paramsWith({{"LayerHeight", 0.3}})}, {"B", SlicerParams()}}, "B");
    open();
    w<QComboBox>("cbPreset")->setCurrentText("A");
    QString asked;
    testsupport::answerNextModal(QMessageBox::No, [&](const QString &text) { asked = text; });
    w<QPushButton>("bDeletePreset")->click();
    EXPECT_EQ(asked, "Delete preset \"A\"?");
    EXPECT_EQ(presetNames(), QStringList({"A", "B"})) << "No keeps it";
    testsupport::answerNextModal(QMessageBox::Yes);
    w<QPushButton>("bDeletePreset")->click();
    EXPECT_EQ(presetNames(), QStringList({"B"}));
    EXPECT_EQ(w<QComboBox>("cbPreset")->currentIndex(), -1);
    EXPECT_DOUBLE_EQ(w<QDoubleSpinBox>("seLayerHeight")->value(), 0.3);
    EXPECT_EQ(w("seLayerHeight")->styleSheet(), "color:#CCFF00;");
    SlicerPresets stored;
    stored.fromJson(Ini::getString("Presets", "").toUtf8());
    EXPECT_EQ(stored.names(), QStringList({"B"}));

    // No selection: nothing to delete.
    w<QPushButton>("bDeletePreset")->click();
    EXPECT_EQ(presetNames(), QStringList({"B"}));
}

// A preset stored before a setting existed shows that setting's default.
TEST_F(PresetTest, PresetLackingAKeyShowsItsDefault)
{
    Ini::setString("Presets", R"([{"Key": "Old", "Value": "{\"LayerHeight\": 0.1}"}, {"Key": "Z", "Value": "{}"}])");
    Ini::setString("FrmSlicer.cbPreset", "Z");
    host.slicerParams.ExtrusionWidth = 0.5f;
    open();
    EXPECT_DOUBLE_EQ(w<QDoubleSpinBox>("seExtrusionWidth")->value(), 0.5);
    testsupport::answerNextModal(QMessageBox::Discard); // the window's 0.5, which "Z" does not hold
    w<QComboBox>("cbPreset")->setCurrentText("Old");
    EXPECT_DOUBLE_EQ(w<QDoubleSpinBox>("seLayerHeight")->value(), 0.1);
    EXPECT_DOUBLE_EQ(w<QDoubleSpinBox>("seExtrusionWidth")->value(), 0.4);
}

// "Load" and "Import" over typed edits ask as a preset switch does: Cancel keeps the edits, Discard drops them for
// what is loaded, Save stores them in the selected preset first. A refused file asks nothing.
TEST_F(PresetTest, LoadAndImportAskBeforeEditsGo)
{
    const QString file = testsupport::writeTempFile("twenty.stsp", R"({"InfillDensity": 0.2})");
    const struct
    {
        const char *what;
        const char *button;
        int answer;
        double shown;   // InfillDensity in per cent, afterwards
        double storedA; // preset A's InfillDensity afterwards
    } cases[] = {
        {"Load cancelled", "bLoadPreset", QMessageBox::Cancel, 55, 0.33},
        {"Load discarding", "bLoadPreset", QMessageBox::Discard, 33, 0.33},
        {"Load saving", "bLoadPreset", QMessageBox::Save, 55, 0.55},
        {"Import cancelled", "bImportPreset", QMessageBox::Cancel, 55, 0.33},
        {"Import discarding", "bImportPreset", QMessageBox::Discard, 20, 0.33},
        {"Import saving", "bImportPreset", QMessageBox::Save, 20, 0.55},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        seedPresets({{"A", paramsWith({{"InfillDensity", 0.33}})}, {"B", SlicerParams()}}, "A");
        host.slicerParams = paramsWith({{"InfillDensity", 0.33}});
        open();
        w<QDoubleSpinBox>("seInfillDensity")->setValue(55);
        chooseFile(dlg(), file);
        QString asked;
        int buttons = 0, byDefault = 0;
        testsupport::answerNextModal(c.answer, [&](const QString &text) {
            asked = text;
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_TRUE(box);
            buttons = box->standardButtons();
            byDefault = box->standardButton(box->defaultButton());
        });
        w<QPushButton>(c.button)->click();
        EXPECT_EQ(asked, "The settings differ from preset \"A\".");
        EXPECT_EQ(buttons, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
        EXPECT_EQ(byDefault, QMessageBox::Save);
        EXPECT_DOUBLE_EQ(w<QDoubleSpinBox>("seInfillDensity")->value(), c.shown);
        EXPECT_FLOAT_EQ(host.slicerParams.InfillDensity, float(c.shown / 100));
        EXPECT_EQ(w<QComboBox>("cbPreset")->currentText(), "A");
        SlicerParams a;
        SlicerPresets stored;
        stored.fromJson(Ini::getString("Presets", "").toUtf8());
        ASSERT_TRUE(stored.loadPreset("A", a));
        EXPECT_FLOAT_EQ(a.InfillDensity, float(c.storedA));
    }

    // Without edits nothing is asked; nor when the file is refused.
    seedPresets({{"A", paramsWith({{"InfillDensity", 0.33}})}}, "A");
    host.slicerParams = paramsWith({{"InfillDensity", 0.33}});
    open();
    const QPointer<QObject> unasked = testsupport::answerNextModal(
        QMessageBox::Cancel, [](const QString &text) { ADD_FAILURE() << "asked " << text.toStdString(); });
    w<QPushButton>("bLoadPreset")->click();
    chooseFile(dlg(), file);
    w<QPushButton>("bImportPreset")->click();
    EXPECT_DOUBLE_EQ(w<QDoubleSpinBox>("seInfillDensity")->value(), 20);
    delete unasked;
    chooseFile(dlg(), testsupport::writeTempFile("prose.stsp", "not json"));
    QString told;
    testsupport::answerNextModal(QMessageBox::Ok, [&](const QString &text) { told = text; });
    w<QPushButton>("bImportPreset")->click();
    EXPECT_TRUE(told.contains("not valid JSON")) << told.toStdString();
    EXPECT_DOUBLE_EQ(w<QDoubleSpinBox>("seInfillDensity")->value(), 20);
}

// The next dialog selects the preset selected at the last close, but shows the window's parameters, marked
// where they differ from it.
TEST_F(PresetTest, ReopeningSelectsTheLastPreset)
{
    seedPresets({{"A", SlicerParams()}, {"Fine", paramsWith({{"LayerHeight", 0.1}})}, {"Gone", SlicerParams()}}, "");
    open();
    w<QComboBox>("cbPreset")->setCurrentText("Fine");
    host.slicerParams = SlicerParams(); // the window's record
    open();
    EXPECT_EQ(w<QComboBox>("cbPreset")->currentText(), "Fine");
    EXPECT_DOUBLE_EQ(w<QDoubleSpinBox>("seLayerHeight")->value(), 0.2);
    EXPECT_EQ(w("seLayerHeight")->styleSheet(), "color:#CCFF00;");
}

// Without a remembered choice (none, or a preset since deleted) the dialog names the first preset that holds the
// window's parameters, or none: a preset the person never chose is not named over settings that are not its own,
// and the first switch then offers to store them under a name, not in that preset.
TEST_F(PresetTest, WithoutARememberedChoiceOnlyAPresetHoldingTheSettingsIsNamed)
{
    const SlicerParams a = paramsWith({{"InfillDensity", 0.33}}), b = paramsWith({{"InfillDensity", 0.5}});
    const struct
    {
        QString remembered;
        SlicerParams window;
        QString named;
    } cases[] = {
        {"", paramsWith({{"InfillDensity", 0.55}}), ""},
        {"Gone", paramsWith({{"InfillDensity", 0.55}}), ""},
        {"", b, "B"},
        {"Gone", a, "A"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.remembered.toStdString() + " remembered, named " + c.named.toStdString());
        seedPresets({{"A", a}, {"B", b}}, c.remembered);
        host.slicerParams = c.window;
        open();
        EXPECT_EQ(w<QComboBox>("cbPreset")->currentText(), c.named);
        EXPECT_EQ(w("seInfillDensity")->styleSheet(), c.named.isEmpty() ? "color:#CCFF00;" : "");
    }

    // Named none, the settings differ from the defaults: the first switch asks to store them under a name. A
    // cancelled name stores nothing and keeps the edits, and A is as it was.
    seedPresets({{"A", a}, {"B", b}}, "Gone");
    host.slicerParams = paramsWith({{"InfillDensity", 0.55}});
    open();
    QString asked;
    testsupport::answerNextModal(QMessageBox::Save, [&](const QString &text) {
        asked = text;
        answerName(QString());
    });
    w<QComboBox>("cbPreset")->setCurrentText("A");
    EXPECT_EQ(asked, "No preset holds the settings.");
    EXPECT_EQ(w<QComboBox>("cbPreset")->currentText(), "");
    EXPECT_DOUBLE_EQ(w<QDoubleSpinBox>("seInfillDensity")->value(), 55);
    SlicerParams storedA;
    SlicerPresets stored;
    stored.fromJson(Ini::getString("Presets", "").toUtf8());
    ASSERT_TRUE(stored.loadPreset("A", storedA));
    EXPECT_FLOAT_EQ(storedA.InfillDensity, 0.33f);
}

// A preset file holds one parameter set: exported and imported again, the widgets are the same. The import fills
// the widgets only: the list and the selection stay, and what differs from the selection is marked.
TEST_F(PresetTest, ExportThenImportGivesTheSameWidgets)
{
    seedPresets({{"Fine", paramsWith({{"LayerHeight", 0.1}})}}, "Fine");
    SlicerParams sent;
    sent.LayerHeight = 0.3f;
    sent.InfillDensity = 0.25f;
    sent.GCodeHeader = "M104 S210\n";
    host.slicerParams = sent;
    open();
    const QString path = testsupport::tempRoot() + "/presets/thick.stsp";
    QString caption;
    chooseFile(dlg(), path, &caption);
    w<QPushButton>("bExportPreset")->click();
    EXPECT_EQ(caption, "Export preset");
    EXPECT_EQ(readFile(path), sent.toJson());

    dlg().writeParams(SlicerParams());
    chooseFile(dlg(), path, &caption);
    testsupport::answerNextModal(QMessageBox::Discard); // the defaults, which "Fine" does not hold
    w<QPushButton>("bImportPreset")->click();
    EXPECT_EQ(caption, "Import preset");
    EXPECT_EQ(dlg().currentParams().toJson().toStdString(), sent.toJson().toStdString());
    EXPECT_EQ(presetNames(), QStringList({"Fine"}));
    EXPECT_EQ(w<QComboBox>("cbPreset")->currentText(), "Fine");
    EXPECT_EQ(w("seLayerHeight")->styleSheet(), "color:#CCFF00;");
}

// A file that holds no parameter object is refused with a message; the widgets stay as they were (taking it for
// the defaults would hand those to the window when the dialog closes). So is a file that is no small regular
// file, at once: a FIFO would hold the window until someone writes to it, /dev/zero would fill the memory. A number
// no float holds is named with its line, as stratel-slice names it.
TEST_F(PresetTest, ImportRefusesWhatIsNoParameterSet)
{
    host.slicerParams.LayerHeight = 0.3f;
    open();
    const QByteArray before = dlg().currentParams().toJson();
    const testsupport::WaitingFifo fifo("waiting.stsp", SlicerParams().toJson());
    const struct
    {
        QString path;
        QString told; // the path stands for %1
    } cases[] = {
        {testsupport::writeTempFile("array.stsp", "[1, 2]"), "\"%1\": the parameters must be one JSON object"},
        // Where the text stops being JSON, as stratel-slice says it.
        {testsupport::writeTempFile("prose.stsp", "not json"),
         "\"%1\": not valid JSON at line 1 (offset 1): illegal value"},
        {testsupport::writeTempFile("empty.stsp", ""), "\"%1\": not valid JSON at line 1 (offset 0): illegal value"},
        {testsupport::writeTempFile("cut.stsp", "{\n    \"LayerHeight\": 0.1,\n    \"HeadTemp\": 2"),
         "\"%1\": not valid JSON at line 3 (offset 43): invalid termination by number"},
        {fifo.path, "\"%1\" is a FIFO, not a parameter file: only regular files can be read"},
        {testsupport::writeTempFile("large.stsp", SlicerParams().toJson() + QByteArray(maxParameterFileBytes, ' ')),
         "\"%1\" is too large to read: 5 MB, at most 4 MB"},
        {testsupport::writeTempFile("huge.stsp", "{\n    \"LayerHeight\": 1e300\n}\n"),
         "\"%1\": line 2: \"1e300\" does not fit a float"},
        // What the record would round or put its default in place of is named, as stratel-slice names it.
        {testsupport::writeTempFile("hot.stsp", R"({"LayerHeight": 0.1, "HeadTemp": 1e10})"),
         "\"%1\": HeadTemp out of range (1e+10)"},
        {testsupport::writeTempFile("fraction.stsp", R"({"LayerHeight": 0.1, "InfillType": 1.7})"),
         "\"%1\": InfillType wants a whole number (1.7)"},
        {testsupport::writeTempFile("thick.stsp", R"({"LayerHeight": 0.1, "InfillThickness": 1e308})"),
         "\"%1\": InfillThickness out of range (1e+308)"},
        // So is a value beyond what its box offers, which the box would show as its nearest end.
        {testsupport::writeTempFile("warm.stsp", R"({"LayerHeight": 0.1, "HeadTemp": 350})"),
         "\"%1\": HeadTemp out of range (350)"},
        {testsupport::writeTempFile("thin.stsp", R"({"LayerHeight": 0.005})"),
         "\"%1\": LayerHeight out of range (0.005)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        chooseFile(dlg(), c.path);
        QString message;
        testsupport::answerNextModal(QMessageBox::Ok, [&](const QString &text) { message = text; });
        w<QPushButton>("bImportPreset")->click();
        EXPECT_EQ(message, c.told.arg(c.path));
        EXPECT_EQ(dlg().currentParams().toJson(), before);
    }
}

// A stored preset holding a value the record would not take as stored is refused naming it when chosen: the
// widgets stay, the combo box names the preset they hold, and the refused preset is kept as it was (storing it
// again from the widgets would lose the value).
TEST_F(PresetTest, AStoredPresetWithAValueTheRecordCannotHoldIsRefusedAndKept)
{
    const QString stored = R"([{"Key": "Hot", "Value": "{\"LayerHeight\": 0.1, \"HShellCnt\": 2147483648}"},
                               {"Key": "Fine", "Value": "{\"LayerHeight\": 0.15}"}])";
    Ini::setString("Presets", stored);
    Ini::setString("FrmSlicer.cbPreset", "Fine");
    host.slicerParams.LayerHeight = 0.15f;
    open();
    QString message;
    testsupport::answerNextModal(QMessageBox::Ok, [&](const QString &text) { message = text; });
    w<QComboBox>("cbPreset")->setCurrentText("Hot");
    EXPECT_EQ(message, "Preset \"Hot\": HShellCnt out of range (2147483648)");
    EXPECT_DOUBLE_EQ(w<QDoubleSpinBox>("seLayerHeight")->value(), 0.15);
    EXPECT_EQ(w<QComboBox>("cbPreset")->currentText(), "Fine");
    EXPECT_EQ(w("seLayerHeight")->styleSheet(), "");
    dialog.reset();
    SlicerPresets kept;
    kept.fromJson(Ini::getString("Presets", "").toUtf8());
    EXPECT_EQ(kept.names(), QStringList({"Fine", "Hot"}));
    EXPECT_EQ(kept.presetFault("Hot"), "HShellCnt out of range (2147483648)");
}

// A preset file or stored preset may enable more than one first-layer extra; the group boxes show what it holds,
// and a message says which one prints.
TEST_F(PresetTest, LoadingSaysWhichOfSeveralFirstLayerExtrasPrints)
{
    Ini::setString("Presets", R"([{"Key": "Both", "Value": "{\"BrimEnable\": true}"}])");
    Ini::setString("FrmSlicer.cbPreset", "Both");
    open();
    const QString path = testsupport::writeTempFile("raft.stsp", R"({"RaftEnable": true})");
    chooseFile(dlg(), path);
    QString message;
    // The window's defaults, which "Both" does not hold, then what the file brings.
    const auto discardThenRead = [&] {
        testsupport::answerNextModal(QMessageBox::Discard, [&](const QString &) {
            testsupport::answerNextModal(QMessageBox::Ok, [&](const QString &text) { message = text; });
        });
    };
    discardThenRead();
    w<QPushButton>("bImportPreset")->click();
    EXPECT_EQ(message, "\"" + path + "\": RaftEnable and SkirtEnable are both set: only the skirt prints");
    EXPECT_TRUE(w<QGroupBox>("gbRaftEnable")->isChecked());
    EXPECT_TRUE(w<QGroupBox>("gbSkirtEnable")->isChecked());

    message.clear();
    discardThenRead();
    w<QPushButton>("bLoadPreset")->click();
    EXPECT_EQ(message, "Preset \"Both\": BrimEnable and SkirtEnable are both set: only the skirt prints");
    EXPECT_TRUE(w<QGroupBox>("gbBrimEnable")->isChecked());
}

// Values that the boxes show rounded (to their decimals, in per cent) are kept as the file gives them: an import
// exported again gives the same numbers, and a stored preset so loaded is no change. Typing into one box changes
// only its own value.
TEST_F(PresetTest, ValuesTheBoxesRoundAreKeptAsWritten)
{
    const QByteArray given = R"({"ExtrusionWidth": 0.4567, "InfillDensity": 0.105, "HShellAngle": 45.5,
                                 "SkirtOffset": 5.5, "DrawSpeed": 50.5, "PerimeterGap": 0.15, "MinLayerTime": 5.5})";
    SlicerParams expected;
    expected.fromJson(given);
    Ini::setString("Presets", QString::fromUtf8(R"([{"Key": "Gap", "Value": "{\"PerimeterGap\": 0.15}"}])"));
    Ini::setString("FrmSlicer.cbPreset", "Gap");
    open();
    chooseFile(dlg(), testsupport::writeTempFile("given.stsp", given));
    testsupport::answerNextModal(QMessageBox::Discard); // the defaults, which "Gap" does not hold
    w<QPushButton>("bImportPreset")->click();
    EXPECT_DOUBLE_EQ(w<QDoubleSpinBox>("sePerimeterGap")->value(), 0.2) << "shown rounded";
    const QString exported = testsupport::tempRoot() + "/exported.stsp";
    chooseFile(dlg(), exported);
    w<QPushButton>("bExportPreset")->click();
    EXPECT_EQ(readFile(exported).toStdString(), expected.toJson().toStdString());
    EXPECT_EQ(host.slicerParams.toJson().toStdString(), expected.toJson().toStdString());

    w<QDoubleSpinBox>("seExtrusionWidth")->setValue(0.5);
    expected.ExtrusionWidth = 0.5f;
    EXPECT_EQ(dlg().currentParams().toJson().toStdString(), expected.toJson().toStdString());

    ASSERT_EQ(w<QComboBox>("cbPreset")->currentText(), "Gap");
    testsupport::answerNextModal(QMessageBox::Discard);
    w<QPushButton>("bLoadPreset")->click();
    EXPECT_EQ(dlg().currentParams().PerimeterGap, 0.15f);
    EXPECT_EQ(w("sePerimeterGap")->styleSheet(), "");
    EXPECT_FALSE(w<QPushButton>("bLoadPreset")->isEnabled()) << "nothing differs from the preset";
}

// Choosing another preset while the record holds what the selected one does not asks first: Cancel keeps the
// edits and the selection, Discard drops them, Save stores them in the selected preset. Without edits nothing is
// asked. With no preset selected, Save asks for a name.
TEST_F(PresetTest, SwitchingPresetsAsksBeforeEditsGo)
{
    const struct
    {
        const char *what;
        int answer;
        QString selected;    // afterwards
        double shown;        // InfillDensity in per cent, afterwards
        double storedA;      // preset A's InfillDensity afterwards
        double shownBackInA; // on choosing A again
    } cases[] = {
        {"cancelled", QMessageBox::Cancel, "A", 55, 0.33, 55},
        {"discarded", QMessageBox::Discard, "B", 10, 0.33, 33},
        {"saved", QMessageBox::Save, "B", 10, 0.55, 55},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        seedPresets({{"A", paramsWith({{"InfillDensity", 0.33}})}, {"B", paramsWith({{"InfillDensity", 0.1}})}}, "A");
        host.slicerParams = paramsWith({{"InfillDensity", 0.33}});
        open();
        w<QDoubleSpinBox>("seInfillDensity")->setValue(55);
        QString asked;
        testsupport::answerNextModal(c.answer, [&](const QString &text) { asked = text; });
        w<QComboBox>("cbPreset")->setCurrentText("B");
        EXPECT_EQ(asked, "The settings differ from preset \"A\".");
        EXPECT_EQ(w<QComboBox>("cbPreset")->currentText(), c.selected);
        EXPECT_DOUBLE_EQ(w<QDoubleSpinBox>("seInfillDensity")->value(), c.shown);
        SlicerParams a;
        SlicerPresets stored;
        stored.fromJson(Ini::getString("Presets", "").toUtf8());
        ASSERT_TRUE(stored.loadPreset("A", a));
        EXPECT_FLOAT_EQ(a.InfillDensity, float(c.storedA));
        if (c.selected == "A")
            continue;
        // B as loaded holds no edit: no question.
        const QPointer<QObject> unasked = testsupport::answerNextModal(
            QMessageBox::Cancel, [](const QString &text) { ADD_FAILURE() << "asked " << text.toStdString(); });
        w<QComboBox>("cbPreset")->setCurrentText("A");
        EXPECT_DOUBLE_EQ(w<QDoubleSpinBox>("seInfillDensity")->value(), c.shownBackInA);
        delete unasked;
    }

    // No preset selected: Save stores under the name given.
    seedPresets({{"A", paramsWith({{"InfillDensity", 0.33}})}}, "");
    host.slicerParams = SlicerParams();
    open();
    w<QComboBox>("cbPreset")->setCurrentIndex(-1);
    w<QDoubleSpinBox>("seInfillDensity")->setValue(44);
    QString asked;
    testsupport::answerNextModal(QMessageBox::Save, [&](const QString &text) {
        asked = text;
        answerName("Mine");
    });
    w<QComboBox>("cbPreset")->setCurrentText("A");
    EXPECT_EQ(asked, "No preset holds the settings.");
    EXPECT_EQ(presetNames(), QStringList({"A", "Mine"}));
    EXPECT_EQ(w<QComboBox>("cbPreset")->currentText(), "A");
    w<QComboBox>("cbPreset")->setCurrentText("Mine");
    EXPECT_DOUBLE_EQ(w<QDoubleSpinBox>("seInfillDensity")->value(), 44);
}

// Load Defaults asks the same before edits go.
TEST_F(PresetTest, LoadDefaultsAsksBeforeEditsGo)
{
    host.slicerParams.LayerHeight = 0.3f;
    open();
    testsupport::answerNextModal(QMessageBox::Cancel);
    w<QPushButton>("bLoadDefaults")->click();
    EXPECT_EQ(dlg().currentParams().LayerHeight, 0.3f);
}

// Storing under the name of another preset replaces it only when the person agrees.
TEST_F(PresetTest, StoringOverAnotherPresetAsks)
{
    for (const int answer : {QMessageBox::No, QMessageBox::Yes}) {
        seedPresets({{"A", SlicerParams()}, {"B", paramsWith({{"LayerHeight", 0.1}})}}, "A");
        host.slicerParams = SlicerParams();
        open();
        w<QDoubleSpinBox>("seLayerHeight")->setValue(0.3);
        QString asked;
        answerName("B", nullptr,
                   [&] { testsupport::answerNextModal(answer, [&](const QString &text) { asked = text; }); });
        w<QPushButton>("bSavePreset")->click();
        EXPECT_EQ(asked, "Preset \"B\" exists already. Replace it?");
        SlicerParams b;
        SlicerPresets stored;
        stored.fromJson(Ini::getString("Presets", "").toUtf8());
        ASSERT_TRUE(stored.loadPreset("B", b));
        EXPECT_FLOAT_EQ(b.LayerHeight, answer == QMessageBox::Yes ? 0.3f : 0.1f);
        EXPECT_EQ(w<QComboBox>("cbPreset")->currentText(), answer == QMessageBox::Yes ? "B" : "A");
    }
}

// A file that cannot be written is said so, with the system's reason.
TEST_F(PresetTest, ExportReportsAFailedWrite)
{
    testsupport::writeTempFile("plain", "a file, not a folder");
    const QString path = testsupport::tempRoot() + "/plain/preset.stsp";
    open();
    chooseFile(dlg(), path);
    QString message;
    testsupport::answerNextModal(QMessageBox::Ok, [&](const QString &text) { message = text; });
    w<QPushButton>("bExportPreset")->click();
    EXPECT_TRUE(message.startsWith("Cannot write \"" + path + "\": ")) << message.toStdString();
    EXPECT_GT(message.size(), QString("Cannot write \"" + path + "\": ").size());
}

} // namespace test_presets
