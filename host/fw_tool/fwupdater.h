#pragma once
// One firmware check, or one flashing of one board as a job on the global thread pool. The panel polls the
// status text and the progress while the job runs and reads the outcome when it has ended.
#include "host/fw_tool/worker.h"

#include <QByteArray>
#include <QFuture>
#include <QMutex>
#include <QString>

class FWUpdater
{
public:
    // Check only: fileValid tells whether the file is a firmware container whose images fit the boards'
    // flash; nothing starts. For a file that is not, the status text says why.
    explicit FWUpdater(const QByteArray &file);
    // Checks the file and, when it is valid, flashes the display board (display) or the main board through
    // the port; an invalid file sets the status to the reason (a bad checksum reads "Crc error loading
    // firmware") and starts nothing.
    FWUpdater(bool display, const QString &portName, const QByteArray &file);
    // Waits for a running job: the worker's port lives on its thread.
    ~FWUpdater();

    bool isRunning() const;
    QString statusText() const;
    int progressMaximum() const;
    int progressValue() const;

    // The status callback of the boot-loader client, called on the job's thread. "NULL" keeps the text, -1
    // keeps a number.
    void onStatus(const QString &text, int maximum, int value);
    void setStatusText(const QString &text);

    QByteArray flashApplet;
    QByteArray mainImage;
    QByteArray displayImage;

    // Whether the job flashed the board; asked once isRunning() is false (it waits for the job's end, which is
    // what makes the job's outcome visible to the caller's thread).
    bool succeeded() const;
    bool fileValid = false;

private:
    bool checkFirmware();
    void runJob();

    QByteArray rawFile;
    bool flashed = false; // written by the job
    mWORKER worker;
    QFuture<void> future;

    mutable QMutex statusLock; // the job writes status and progress while the panel reads them
    char statusBuffer[256] = {};
    int maximum = 1;
    int value = 0;
};
