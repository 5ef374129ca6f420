#include "host/printerfirmware.h"

#include "common/filedownloader.h"
#include "host/fw_tool/firmwarefile.h"
#include "host/fw_tool/fwupdater.h"
#include "host/fw_tool/guardcommands.h"
#include "host/fwserver.h"
#include "host/hostutils.h"

#include <QCoreApplication>
#include <QDebug>
#include <QThread>
#include <QTimer>

QByteArray firmwareImageCache;

namespace {

constexpr int firmwareStepDelayMs = 300; // the new port settles before the job opens it
constexpr int jobPollMs = 15;

// The refusal, and below it the check that failed, as fwcheck names it.
QString invalidFirmwareText(const FWUpdater &check)
{
    return "This is not a valid Pylmar FirmWare.\n\n" + check.statusText();
}

} // namespace

PrinterFirmware::PrinterFirmware(Panel &panel) : panel(panel) {}

bool PrinterFirmware::isFirmwareMode() const
{
    return panel.portKind() == UpdateModePort || fwUpdateState != FwUpdateState::None;
}

void PrinterFirmware::advance()
{
    const PortKind kind = panel.portKind();
    if (kind == UpdateModePort && fwUpdateState == FwUpdateState::AwaitingBootLoader) {
        fwUpdateState = FwUpdateState::MainBoard;
        QTimer::singleShot(firmwareStepDelayMs, this, &PrinterFirmware::install);
    }
    if (kind == PrinterPort && fwUpdateState == FwUpdateState::MainBoard) {
        fwUpdateState = FwUpdateState::DisplayBoard;
        QTimer::singleShot(firmwareStepDelayMs, this, &PrinterFirmware::install);
    }
}

bool PrinterFirmware::fetchFirmware()
{
    if (firmwareImageCache.isEmpty()) {
        emit statusChanged("<b>Downloading latest FirmWare from " + firmwareServerDomain() + ".</b>");
        firmwareImageCache = downloadSync(firmwareServer() + "/Morvanta.firmware");
        qDebug() << "firmware downloaded";
    }
    if (firmwareImageCache.isEmpty()) {
        askOrTell(nullptr, QMessageBox::Critical, "Error", "Failed to download latest FirmWare", QMessageBox::Ok);
        return false;
    }
    return true;
}

void PrinterFirmware::install()
{
    // A step that comes due while this panel flashes must not start a second job on the same port.
    if (flashing)
        return;
    if (!fetchFirmware())
        return;
    const bool display = panel.portKind() == PrinterPort;
    const QString board = QString(display ? "LCD" : "Main") + " board";
    {
        // Checks the file and flashes only a valid one.
        FWUpdater job(display, panel.portName(), firmwareImageCache);
        flashing = true;
        emit flashingChanged(true);
        do {
            emit statusChanged("<b>Updating " + board + " :</b> " + job.statusText());
            emit progressChanged(job.progressValue(), job.progressMaximum());
            QCoreApplication::processEvents();
            QThread::msleep(jobPollMs);
        } while (job.isRunning());
        // The job's last steps come after the last look inside the loop.
        emit progressChanged(job.progressValue(), job.progressMaximum());

        if (!job.succeeded()) {
            emit statusChanged("<b><font color=red>Error updating " + board + " :</font></b> " + job.statusText());
        } else {
            if (display) {
                fwUpdateState = FwUpdateState::None;
                emit displayBoardUpdated();
            } else {
                fwUpdateState = FwUpdateState::MainBoard;
            }
            emit statusChanged("<b><font color=lime>" + board + " updated successfully.</font></b>");
        }
    }
    flashing = false;
    emit flashingChanged(false);
}

void PrinterFirmware::startUpdate()
{
    if (panel.jobInProgress()) {
        askOrTell(panel.messageParent(), QMessageBox::Information, "",
                  "There's an ongoing print job. Stop it first If you want to update the FirmWare!", QMessageBox::Ok);
        return;
    }
    // The erase leaves the printer without a program until it is flashed: erase only with valid firmware in
    // hand, so a server that cannot be reached or sends something else leaves the printer as it was.
    if (!fetchFirmware())
        return;
    const FWUpdater check(firmwareImageCache);
    if (!check.fileValid) {
        askOrTell(panel.messageParent(), QMessageBox::Critical, "", invalidFirmwareText(check), QMessageBox::Ok);
        return;
    }
    panel.sendCommand(fwguard::MainErase);
    fwUpdateState = FwUpdateState::AwaitingBootLoader;
}

void PrinterFirmware::loadFile(const QString &path)
{
    QByteArray file;
    try {
        file = readFirmwareFile(path);
    } catch (const QString &reason) {
        askOrTell(panel.messageParent(), QMessageBox::Critical, "", reason, QMessageBox::Ok);
        return;
    }
    const FWUpdater check(file);
    if (check.fileValid) {
        firmwareImageCache = file;
        askOrTell(panel.messageParent(), QMessageBox::Information, "", "FirmWare loaded successfuly.", QMessageBox::Ok);
    } else {
        askOrTell(panel.messageParent(), QMessageBox::Critical, "", invalidFirmwareText(check), QMessageBox::Ok);
    }
}
