// The panel's firmware slots: installing firmware into the board behind its port, starting the update
// sequence of a printer, and loading a firmware file.
#include "common/filedownloader.h"
#include "common/files.h"
#include "common/widgetstate.h"
#include "host/fw_tool/fwupdater.h"
#include "host/fw_tool/guardcommands.h"
#include "host/fwserver.h"
#include "host/hostutils.h"
#include "host/printer.h"
#include "ui_frameprinter.h"

#include <QCoreApplication>
#include <QDebug>
#include <QThread>
#include <QTimer>

QByteArray firmwareImageCache;

namespace {

constexpr int firmwareStepDelayMs = 300; // the new port settles before the job opens it
constexpr int jobPollMs = 15;

} // namespace

void Printer::advanceFirmwareUpdate()
{
    if (kind == UpdateModePort && fwUpdateState == 1) {
        fwUpdateState = 2;
        QTimer::singleShot(firmwareStepDelayMs, this, &Printer::bInstallFW);
    }
    if (kind == PrinterPort && fwUpdateState == 2) {
        fwUpdateState = 3;
        QTimer::singleShot(firmwareStepDelayMs, this, &Printer::bInstallFW);
    }
}

bool Printer::fetchFirmware()
{
    if (firmwareImageCache.isEmpty()) {
        ui->l_fw->setText("<b>Downloading latest FirmWare from " + firmwareServerDomain() + ".</b>");
        ui->l_fw->repaint();
        firmwareImageCache = downloadSync(firmwareServer() + "/Morvanta.firmware");
        qDebug() << "firmware downloaded";
    }
    if (firmwareImageCache.isEmpty()) {
        askOrTell(nullptr, QMessageBox::Critical, "Error", "Failed to download latest FirmWare", QMessageBox::Ok);
        return false;
    }
    return true;
}

void Printer::bInstallFW()
{
    // A step that comes due while this panel flashes must not start a second job on the same port.
    if (isFlashing())
        return;
    if (!fetchFirmware())
        return;
    const bool display = kind == PrinterPort;
    const QString board = QString(display ? "LCD" : "Main") + " board";
    {
        // Checks the file and flashes only a valid one.
        FWUpdater job(display, portName(), firmwareImageCache);
        ui->bInstallFW->setEnabled(false);
        const auto showProgress = [&] {
            ui->pb_fw->setMaximum(job.progressMaximum());
            ui->pb_fw->setValue(job.progressValue());
        };
        do {
            ui->l_fw->setText("<b>Updating " + board + " :</b> " + job.statusText());
            showProgress();
            QCoreApplication::processEvents();
            QThread::msleep(jobPollMs);
        } while (job.isRunning());
        // The job's last steps come after the last look inside the loop.
        showProgress();

        if (!job.succeeded) {
            ui->l_fw->setText("<b><font color=red>Error updating " + board + " :</font></b> " + job.statusText());
        } else {
            if (display) {
                fwUpdateState = 0;
                layoutChanged = true;
                // The printer runs its new firmware: the link takes the port back and meets it as a printer
                // just connected, which asks for its version.
                link.reconnect();
                wasOnline = false;
            } else {
                fwUpdateState = 2;
            }
            ui->l_fw->setText("<b><font color=lime>" + board + " updated successfully.</font></b>");
        }
    }
    ui->bInstallFW->setEnabled(true);
}

void Printer::bResetPylmarFirmWare()
{
    if (jobInProgress()) {
        askOrTell(frame, QMessageBox::Information, "",
                  "There's an ongoing print job. Stop it first If you want to update the FirmWare!", QMessageBox::Ok);
        return;
    }
    // The erase leaves the printer without a program until it is flashed: erase only with valid firmware in
    // hand, so a server that cannot be reached or sends something else leaves the printer as it was.
    if (!fetchFirmware())
        return;
    if (!FWUpdater(firmwareImageCache).fileValid) {
        askOrTell(frame, QMessageBox::Critical, "", "This is not a valid Pylmar FirmWare.", QMessageBox::Ok);
        return;
    }
    sendCommand(fwguard::MainErase);
    fwUpdateState = 1;
}

void Printer::bLoadCustomFirmware()
{
    const QString path = openFileDialog(ui->frMain, "Specify Pylmar FirmWare file", "", "*.firmware", "pyfw");
    if (path.isEmpty())
        return;
    const QByteArray file = readFile(path, true);
    if (FWUpdater(file).fileValid) {
        firmwareImageCache = file;
        askOrTell(frame, QMessageBox::Information, "", "FirmWare loaded successfuly.", QMessageBox::Ok);
    } else {
        askOrTell(frame, QMessageBox::Critical, "", "This is not a valid Pylmar FirmWare.", QMessageBox::Ok);
    }
}
