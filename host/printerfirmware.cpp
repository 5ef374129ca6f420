#include "host/printerfirmware.h"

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
QByteArray customFirmwareImage;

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

void PrinterFirmware::cancelDownload()
{
    if (!download)
        return;
    downloadCancelled = true;
    download->cancel();
}

void PrinterFirmware::fetchServerFirmware(const std::function<void(const QByteArray &)> &then)
{
    if (!firmwareImageCache.isEmpty()) {
        then(firmwareImageCache);
        return;
    }
    if (download)
        return;
    emit statusChanged("<b>Downloading latest FirmWare from " + firmwareServerDomain() + ".</b>");
    const QUrl url(firmwareServer() + "/Morvanta.firmware", QUrl::TolerantMode);
    downloadCancelled = false;
    download = new FileDownloader(url, this, downloadLimits.bodyBytes);
    download->limitTime(downloadLimits.totalMs);
    connect(download, &FileDownloader::downloadProgress, this, &PrinterFirmware::downloadProgress);
    connect(download, &FileDownloader::downloaded, this, [this, then] {
        FileDownloader *const ended = download;
        download = nullptr;
        ended->deleteLater();
        emit downloadingChanged(false);
        qDebug() << "firmware downloaded";
        if (ended->failed()) {
            const QString reason = ended->errorString();
            emit statusChanged("<b><font color=red>Failed to download latest FirmWare:</font></b> " +
                               reason.toHtmlEscaped());
            // A person who cancelled knows; anyone else is told why.
            if (!downloadCancelled)
                askOrTell(nullptr, QMessageBox::Critical, "Error", "Failed to download latest FirmWare\n\n" + reason,
                          QMessageBox::Ok);
            return;
        }
        const QByteArray body = ended->downloadedData();
        // An answer that is no firmware (a maintenance page, a cut download) is not kept: the next step asks again.
        if (FWUpdater(body).fileValid)
            firmwareImageCache = body;
        then(body);
    });
    emit downloadingChanged(true);
}

void PrinterFirmware::install()
{
    // A step that comes due while this panel flashes must not start a second job on the same port.
    if (flashing || download)
        return;
    // During an update the boards get the server's firmware, which the update was started with.
    const QByteArray loaded = fwUpdateState == FwUpdateState::None ? customFirmwareImage : QByteArray();
    if (!loaded.isEmpty())
        flash(loaded);
    else
        fetchServerFirmware([this](const QByteArray &image) { flash(image); });
}

void PrinterFirmware::flash(const QByteArray &image)
{
    if (flashing)
        return;
    const bool display = panel.portKind() == PrinterPort;
    const QString board = QString(display ? "LCD" : "Main") + " board";
    {
        // Checks the file and flashes only a valid one.
        FWUpdater job(display, panel.portName(), image);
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

void PrinterFirmware::refuseWhilePrinting()
{
    askOrTell(panel.messageParent(), QMessageBox::Information, "",
              "There's an ongoing print job. Stop it first If you want to update the FirmWare!", QMessageBox::Ok);
}

void PrinterFirmware::startUpdate()
{
    if (panel.jobInProgress()) {
        refuseWhilePrinting();
        return;
    }
    if (download)
        return;
    // The erase leaves the printer without a program until it is flashed: erase only with valid firmware in
    // hand, so a server that cannot be reached or sends something else leaves the printer as it was.
    fetchServerFirmware([this](const QByteArray &image) { eraseMainBoard(image); });
}

void PrinterFirmware::eraseMainBoard(const QByteArray &image)
{
    // A print may have started while the firmware came in.
    if (panel.jobInProgress()) {
        refuseWhilePrinting();
        return;
    }
    const FWUpdater check(image);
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
        customFirmwareImage = file;
        askOrTell(panel.messageParent(), QMessageBox::Information, "", "FirmWare loaded successfuly.", QMessageBox::Ok);
    } else {
        askOrTell(panel.messageParent(), QMessageBox::Critical, "", invalidFirmwareText(check), QMessageBox::Ok);
    }
}
