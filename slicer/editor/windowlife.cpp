#include "slicer/editor/windowlife.h"

#include "common/exceptiontext.h"
#include "common/files.h"
#include "common/ini.h"
#include "common/qmyapp.h"
#include "common/utils.h"
#include "common/widgets.h"
#include "slicer/editor/frmoptions.h"
#include "slicer/editor/frmupdater.h"
#include "slicer/model/fileops.h"
#include "slicer/model/project.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDebug>
#include <QMessageBox>
#include <QTimer>

namespace {

const char updaterLeftover[] = "Stratel_updater";

} // namespace

WindowLife::WindowLife(const WindowLifeParts &parts) : parts(parts), keptWork(parts.fileOps) {}

bool WindowLife::openStart(const QString &startFile, const std::function<void(const QString &)> &openNamed)
{
    firstStart = Ini::getInt("askForCheckUpdates", 1) != 0 && !KeptWork::exists();
    fileNamed = !startFile.isEmpty();
    if (fileNamed) {
        // A model the importer refuses is reported; the window starts with what it has.
        try {
            openNamed(startFile);
        } catch (...) {
            handleException(exceptionText());
        }
        parts.fileOps.clearHistory();
        return true;
    }
    const QString last = Ini::getString("lastProject", QString());
    if (!last.isEmpty()) {
        // A last project that is now a folder, a FIFO or unreadable is reported; the window starts empty.
        try {
            if (fileExists(last))
                parts.fileOps.open(last, true);
        } catch (...) {
            handleException(exceptionText());
        }
        return false;
    }
    keptWork.restore();
    return false;
}

void WindowLife::firstTick()
{
    sayIfSettingsCannotBeStored();
    sayIfKeptWorkWaits();
    if (!firstStart || fileNamed)
        return;
    // A first start without a file shows the welcome project, its objects falling in one after the other.
    if (!parts.fileOps.open(":/res/welcome.stprj", true))
        return;
    parts.fileOps.fileName.clear();
    for (int i = 0; i < parts.project.objects.size(); ++i) {
        Obj &o = parts.project.objects[i];
        o.display = o.transform;
        o.display.e[13] += 300.0f * float(i);
    }
}

void WindowLife::sayIfSettingsCannotBeStored()
{
    if (settingsProblemSaid || Ini::problem().isEmpty())
        return;
    settingsProblemSaid = true;
    // After the tick: the box runs an event loop of its own.
    QTimer::singleShot(0, parts.window, [] { messageBox(Ini::problem()); });
}

void WindowLife::sayIfKeptWorkWaits()
{
    QStringList lines;
    for (const QString &file : keptWork.waiting())
        lines << QString("Work kept unsaved when Stratel ended waits in \"%1\".").arg(file);
    if (lines.isEmpty())
        return;
    const QString text = lines.join("\n");
    qInfo().noquote() << text;
    // After the tick: the box runs an event loop of its own.
    messageBoxLater(parts.window, text);
}

void WindowLife::delayedStartup()
{
    removeFile(appDir() + updaterLeftover);
    removeFile(tempDir() + updaterLeftover);
    if (firstStart) {
        QMessageBox box;
        box.setText("Looks like Stratel started for the first time.");
        box.setInformativeText("Do you want automatic updates on application startup?");
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        parts.options.setCheckForUpdatesOnStartup(box.exec() == QMessageBox::Yes);
        Ini::setInt("askForCheckUpdates", 0);
    }
    if (parts.options.checkForUpdatesOnStartup())
        parts.updater.check(false);
}

void WindowLife::flushSettings()
{
    iniStore();
    sayIfSettingsCannotBeStored();
}

bool WindowLife::mayClose()
{
    const bool hadChanges = parts.fileOps.savedCnt != 0;
    if (!parts.fileOps.canCloseApp())
        return refuseClose();
    // Discard leaves the changes counted (Save would have cleared them). Untitled work is kept for the user's
    // sake: where no place can hold it, closeWithoutKeeping decides.
    const bool discarded = hadChanges && parts.fileOps.savedCnt != 0;
    const KeptWork::Outcome kept = keep(EndCause::Window);
    if (!kept.kept && !closeWithoutKeeping(kept, discarded))
        return refuseClose();
    // Without the page the user would not learn where the update is: the program stays.
    if (!parts.updater.openDownloadPage())
        return refuseClose();
    return true;
}

bool WindowLife::refuseClose()
{
    // The window stays, and a downloaded update goes: the tick would otherwise close the window again.
    parts.updater.discardUpdate();
    return false;
}

bool WindowLife::closeWithoutKeeping(const KeptWork::Outcome &kept, bool discarded)
{
    const QString reasons = kept.failures.join("\n");
    if (parts.project.objects.isEmpty() && parts.project.supports.isEmpty()) {
        qInfo().noquote() << "Nothing to keep:" << reasons;
        return true;
    }
    const QString text = "The untitled project cannot be kept for the next start.\n" + reasons;
    if (discarded) {
        messageBox(text);
        return true;
    }
    QMessageBox box(QMessageBox::Warning, QString(), text, QMessageBox::Close | QMessageBox::Cancel, parts.window);
    box.setInformativeText("Close without keeping it?");
    box.button(QMessageBox::Close)->setText("Close &without it");
    box.setDefaultButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Close;
}

bool WindowLife::keepSession()
{
    return keepUnasked(EndCause::Session).kept;
}

void WindowLife::endForSession()
{
    // A second signal while the first ends the program changes nothing.
    if (ending)
        return;
    ending = true;
    QApplication::exit(keepSession() ? 0 : 1);
}

void WindowLife::keepWithoutDisplay()
{
    // The program ends right after this, and the application object that would write the settings store does
    // not go away.
    keepUnasked(EndCause::DisplayLost);
    keptWork.releaseClaim();
    iniStore();
}

KeptWork::Outcome WindowLife::keepUnasked(EndCause ending)
{
    // Nobody waits on a box when nobody was asked (and without a display nothing could show one): what goes wrong
    // is said in the log.
    const auto report = parts.fileOps.reportError;
    parts.fileOps.reportError = [](const QString &text) { qWarning().noquote() << text; };
    const KeptWork::Outcome kept = keep(ending);
    parts.fileOps.reportError = report;
    if (!kept.kept)
        qWarning().noquote() << "Nothing could keep the project:" << kept.failures.join("; ");
    return kept;
}

KeptWork::Outcome WindowLife::keep(EndCause ending)
{
    parts.storeSettings(ending);
    return keptWork.keep(ending);
}
