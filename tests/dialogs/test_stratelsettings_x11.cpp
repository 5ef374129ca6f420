// The expert settings dialog inside the slicer program, ended by a signal: the program, its dialog opened with
// Ctrl+L and typed into with real X input, then SIGTERM while the dialog (and a box or file dialog over it) is open.
#include "tests/common/waituntil.h"
#include "tests/dialogs/twopresets.h"
#include "tests/support/programprocess.h"
#include "tests/support/testsupport.h"

#include "common/files.h"
#include "slicer/model/presets.h"
#include "slicer/model/slicerparams.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <functional>
#include <signal.h>

namespace test_stratelsettings_x11 {

using testsupport::ProgramUser;

// The slicer parameters that the user's settings file holds.
SlicerParams storedParams(const ProgramUser &user)
{
    const QSettings settings(user.path("config/Orvanti/Stratel.conf"), QSettings::IniFormat);
    const QJsonObject ini = QJsonDocument::fromJson(settings.value("iniData").toByteArray()).object();
    SlicerParams params;
    params.fromJson(ini.value("slicerParams").toString().toUtf8());
    return params;
}

// Types the text into whichever window has the keyboard, as a person types it.
bool typeText(const QString &text)
{
    QProcess xdotool;
    xdotool.start("xdotool", {"type", "--clearmodifiers", "--delay", "20", text});
    return xdotool.waitForFinished(-1) && xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

class StratelSettingsProgram : public ::testing::Test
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

    // Waits while the program works; false once it has used no processor time for 20 s (it writes its settings
    // on a disk other runs may keep busy).
    bool waitOnProgram(const std::function<bool()> &condition)
    {
        const qint64 pid = program->processId();
        return waitWhileAdvancing(
            condition, [pid] { return testsupport::cpuTicks(pid); }, 20000);
    }
    QStringList windows(const QString &title, bool wait = true)
    {
        return testsupport::windowsOf(*program, title, wait);
    }
    // Types the number into the box (all of its text replaced) and leaves it with Tab.
    bool typeInto(const QString &dialog, const QString &box, const QString &number)
    {
        if (!testsupport::clickWidget(dialog, box) || !testsupport::pressKeys(dialog, "ctrl+a"))
            return false;
        for (const QChar c : number)
            if (!testsupport::pressKeys(dialog, c == '.' ? QString("period") : QString(c)))
                return false;
        return testsupport::pressKeys(dialog, "Tab");
    }
    // Clicks "Import" and names the file in its file dialog; the file dialog, "" when none opened.
    QString openImport(const QString &dialog)
    {
        if (!testsupport::clickWidget(dialog, "bImportPreset"))
            return QString();
        return windows("^Import preset$").value(0);
    }
    bool importFile(const QString &dialog, const QString &path)
    {
        const QString files = openImport(dialog);
        return !files.isEmpty() && testsupport::pressKeys(files, "ctrl+a") && typeText(path) &&
               testsupport::pressKeys(files, "Return");
    }

    // Presets A (33 %) and B (10 %) stored and A remembered, the window's settings A's: the program started and
    // its expert dialog opened with Ctrl+L. The dialog's window, "" when it did not open.
    QString openOverPresets()
    {
        const auto [a, b, presets] = twoPresets();
        user.seed("Stratel", {{"askForCheckUpdates", 0},
                              {"frmSlicerIsSimple", 0},
                              {"Presets", QString::fromUtf8(presets.toJson())},
                              {"FrmSlicer.cbPreset", "A"},
                              {"slicerParams", QString::fromUtf8(a.toJson())}});
        program = user.start("Stratel");
        const QString window = windows("^Stratel ").value(0);
        if (window.isEmpty() || !testsupport::pressKeys(window, "ctrl+l"))
            return QString();
        return windows("^Slice$").value(0);
    }
    // The one question box over the dialog; "" (and a failure naming what asked nothing) when there is none.
    QString question(const char *what)
    {
        const QStringList boxes = windows("^$");
        if (boxes.size() != 1)
            ADD_FAILURE() << what << ": no question";
        return boxes.value(0);
    }
    // Waits until no box is open.
    bool boxClosed()
    {
        return waitOnProgram([&] { return windows("^$", false).isEmpty(); });
    }

    ProgramUser user;
    std::unique_ptr<QProcess> program;
};

// Edits in the open expert dialog survive a signal, also with a refusal box or the import's file dialog open over
// it and after an import: the program ends with status 0 and its settings hold what was typed and imported.
TEST_F(StratelSettingsProgram, ASignalKeepsTheDialogsEdits)
{
    const QString imported = user.path("imported.stsp");
    ASSERT_TRUE(writeFile(imported, R"({"LayerHeight": 0.15, "PerimeterGap": 0.15})"));
    const QString broken = user.path("broken.stsp");
    ASSERT_TRUE(writeFile(broken, "{\"LayerHeight\": 0.15,"));
    enum class Open { Nothing, FileDialog, RefusalBox };
    const struct
    {
        const char *what;
        bool importFirst;
        Open open; // when the signal comes
    } cases[] = {
        {"an edit, nothing over the dialog", false, Open::Nothing},
        {"an edit, the import's file dialog open", false, Open::FileDialog},
        {"an edit, a refusal box open", false, Open::RefusalBox},
        {"an import, an edit, the import's file dialog open", true, Open::FileDialog},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SlicerParams start;
        start.InfillDensity = 0.1f;
        user.seed(
            "Stratel",
            {{"askForCheckUpdates", 0}, {"frmSlicerIsSimple", 0}, {"slicerParams", QString::fromUtf8(start.toJson())}});
        program = user.start("Stratel");
        const QString window = windows("^Stratel ").value(0);
        ASSERT_FALSE(window.isEmpty());
        ASSERT_TRUE(testsupport::pressKeys(window, "ctrl+l"));
        const QString dialog = windows("^Slice$").value(0);
        ASSERT_FALSE(dialog.isEmpty());
        if (c.importFirst) {
            ASSERT_TRUE(importFile(dialog, imported));
            ASSERT_TRUE(waitOnProgram([&] { return windows("^Import preset$", false).isEmpty(); }));
        }
        ASSERT_TRUE(typeInto(dialog, "seInfillDensity", "33"));
        switch (c.open) {
        case Open::Nothing:
            // The settings file, written every few seconds, says that the program has taken the keys.
            EXPECT_TRUE(waitOnProgram([&] { return storedParams(user).InfillDensity == 0.33f; }));
            break;
        case Open::FileDialog:
            ASSERT_FALSE(openImport(dialog).isEmpty());
            break;
        case Open::RefusalBox:
            ASSERT_TRUE(importFile(dialog, broken));
            ASSERT_EQ(windows("^$").size(), 1) << "the refusal";
            break;
        }
        ::kill(pid_t(program->processId()), SIGTERM);
        ASSERT_TRUE(waitOnProgram([&] { return program->state() == QProcess::NotRunning; }));
        EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program->exitCode(), 0) << program->readAllStandardError().constData();
        const SlicerParams kept = storedParams(user);
        EXPECT_EQ(kept.InfillDensity, 0.33f);
        EXPECT_EQ(kept.LayerHeight, c.importFirst ? 0.15f : 0.2f);
        EXPECT_EQ(kept.PerimeterGap, c.importFirst ? 0.15f : 0.1f) << "as the file gives it, not as its box shows it";
    }
}

// The stored presets as the settings file holds them.
SlicerPresets storedPresets(const ProgramUser &user)
{
    const QSettings settings(user.path("config/Orvanti/Stratel.conf"), QSettings::IniFormat);
    const QJsonObject ini = QJsonDocument::fromJson(settings.value("iniData").toByteArray()).object();
    SlicerPresets presets;
    presets.fromJson(ini.value("Presets").toString().toUtf8());
    return presets;
}

// Presets A (33 %) and B stored, A shown and 55 typed: Delete asks before a preset goes, and Escape and No keep it;
// the typed value stays.
TEST_F(StratelSettingsProgram, DeleteAsksFirst)
{
    const QString dialog = openOverPresets();
    ASSERT_FALSE(dialog.isEmpty());
    ASSERT_TRUE(typeInto(dialog, "seInfillDensity", "55"));
    ASSERT_TRUE(waitOnProgram([&] { return storedParams(user).InfillDensity == 0.55f; }));
    const auto answer = [&](const char *what, const QString &key) {
        const QString box = question(what);
        return !box.isEmpty() && testsupport::pressKeys(box, key) && boxClosed();
    };

    for (const char *key : {"Escape", "n"}) {
        ASSERT_TRUE(testsupport::clickWidget(dialog, "bDeletePreset"));
        ASSERT_TRUE(answer("Delete", key));
    }
    ASSERT_TRUE(testsupport::clickWidget(dialog, "bDeletePreset"));
    ASSERT_TRUE(answer("Delete", "y"));
    EXPECT_TRUE(waitOnProgram([&] { return !storedPresets(user).contains("A"); })) << "Yes deletes";
    EXPECT_TRUE(storedPresets(user).contains("B"));
    EXPECT_EQ(storedParams(user).InfillDensity, 0.55f) << "the typed value";
}

// Presets A (33 %) and B stored, A shown, 55 typed: Load and Import ask before the typed value goes, as a preset
// switch does. Escape keeps the typed value; Discard shows what is loaded.
TEST_F(StratelSettingsProgram, LoadAndImportAskBeforeTypedEditsGo)
{
    const QString twenty = user.path("twenty.stsp");
    ASSERT_TRUE(writeFile(twenty, R"({"InfillDensity": 0.2})"));
    const QString dialog = openOverPresets();
    ASSERT_FALSE(dialog.isEmpty());
    const struct
    {
        const char *what;
        std::function<bool()> press; // Load, or Import with the file chosen
        float loaded;
    } cases[] = {
        {"Load", [&] { return testsupport::clickWidget(dialog, "bLoadPreset"); }, 0.33f},
        {"Import", [&] { return importFile(dialog, twenty); }, 0.2f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(typeInto(dialog, "seInfillDensity", "55"));
        ASSERT_TRUE(waitOnProgram([&] { return storedParams(user).InfillDensity == 0.55f; }));
        ASSERT_TRUE(c.press());
        QString box = question(c.what);
        ASSERT_FALSE(box.isEmpty());
        ASSERT_TRUE(testsupport::pressKeys(box, "Escape"));
        ASSERT_TRUE(boxClosed());
        ASSERT_TRUE(c.press());
        box = question(c.what);
        ASSERT_FALSE(box.isEmpty());
        ASSERT_TRUE(testsupport::clickWidget(box, "bDiscard"));
        ASSERT_TRUE(boxClosed());
        EXPECT_TRUE(waitOnProgram([&] { return storedParams(user).InfillDensity == c.loaded; }))
            << "Discard shows what is loaded";
        SlicerParams storedA;
        ASSERT_TRUE(storedPresets(user).loadPreset("A", storedA));
        EXPECT_EQ(storedA.InfillDensity, 0.33f) << "Discard stores nothing";
    }
}

} // namespace test_stratelsettings_x11
