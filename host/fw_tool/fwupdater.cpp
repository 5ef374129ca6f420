/*
 * Checks a firmware container and, when given a port, flashes one board from a pool thread while
 * its progress can be read. Both constructors unpack and check the file first; a fault becomes the
 * status text and no job starts. The worker reports through onStatus, which shares text, maximum
 * and value with the getters under statusLock.
 */
#include "host/fw_tool/fwupdater.h"

#include "host/fw_tool/firmware.h"
#include "host/fw_tool/flashapplet.h"

#include <QDebug>
#include <QMutexLocker>
#include <QtConcurrent/QtConcurrentRun>
#include <cstring>

FWUpdater::FWUpdater(const QByteArray &file) : rawFile(file)
{
    fileValid = checkFirmware();
}

FWUpdater::FWUpdater(bool display, const QString &portName, const QByteArray &file) : rawFile(file)
{
    fileValid = checkFirmware();
    if (!fileValid)
        return;
    // The worker needs its data and its port before the pool thread calls Run() on it.
    worker.setData(flashApplet, mainImage, displayImage,
                   [this](const QString &text, int max, int val) { onStatus(text, max, val); });
    worker.start(display ? mWORKER::DisplayErase : mWORKER::FlashMain, portName, display);
    future = QtConcurrent::run([this] { runJob(); });
}

FWUpdater::~FWUpdater()
{
    // The job uses this object's worker, callback and status, so they must outlive it.
    future.waitForFinished();
}

bool FWUpdater::checkFirmware()
{
    flashApplet = loadFlashApplet();
    QString fault = readFirmware(rawFile, &mainImage, &displayImage);
    if (!fault.isEmpty()) {
        setStatusText(fault);
        return false;
    }
    // The boot-loader client would refuse such an image too, but the main board's would only be found out
    // after the printer erased its own program on the way into its boot loader.
    fault = imageSizeFault("the main board's image", mainImage.size());
    if (fault.isEmpty())
        fault = imageSizeFault("the LCD board's image", displayImage.size());
    if (fault.isEmpty())
        return true;
    setStatusText(flashFailureText("Check firmware", fault, SAM_BA::BoardState::Unchanged));
    return false;
}

void FWUpdater::runJob()
{
    try {
        flashed = worker.Run() == 0;
    } catch (const char *text) {
        // The boot-loader client has already named the step, the reason and what the board holds.
        qDebug() << "flashing failed:" << text;
    }
}

bool FWUpdater::isRunning() const
{
    return future.isRunning();
}

bool FWUpdater::succeeded() const
{
    // waitForFinished is not called on the const member but on a copy, which shares the job's
    // state; once it returns, runJob no longer writes flashed.
    QFuture<void> job = future;
    job.waitForFinished();
    return flashed;
}

QString FWUpdater::statusText() const
{
    QMutexLocker lock(&statusLock);
    return QString::fromLatin1(statusBuffer);
}

int FWUpdater::progressMaximum() const
{
    QMutexLocker lock(&statusLock);
    return maximum;
}

int FWUpdater::progressValue() const
{
    QMutexLocker lock(&statusLock);
    return value;
}

void FWUpdater::onStatus(const QString &text, int max, int val)
{
    // The text "NULL" and the number -1 mean no change: ("NULL", -1, 40) only moves the value to
    // 40.
    if (text != "NULL")
        setStatusText(text);
    // Locked only here because setStatusText takes statusLock itself.
    QMutexLocker lock(&statusLock);
    if (max != -1)
        maximum = max;
    if (val != -1)
        value = val;
}

void FWUpdater::setStatusText(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    QMutexLocker lock(&statusLock);
    // A longer text is cut to leave one byte for the closing NUL.
    const size_t n = std::min(size_t(utf8.size()), sizeof statusBuffer - 1);
    std::memcpy(statusBuffer, utf8.constData(), n);
    statusBuffer[n] = '\0';
}
