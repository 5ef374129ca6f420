/*
 * Runs a simulator as a child process and gives tests its terminal path, its logged steps and its
 * flash dump. The constructor fixes the file names before the start, and the readers open those
 * files afresh on each call, so a test can look while the simulator still runs. RawTerminal
 * instead leaves the device's part to the test, and SkipPaces sends the polling waits through
 * awaitReply.
 */
#include "tests/fwtool/simdevice.h"

#include "tests/common/waituntil.h"
#include "tests/support/simprocess.h"
#include "tools/sambasim/simterminal.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <fcntl.h>
#include <unistd.h>

SimDevice::SimDevice(const QString &program, const QStringList &arguments)
{
    // The process id keeps test processes apart and the counter keeps devices within one process
    // apart, so no two running devices share a log.
    static std::atomic<int> serial{0};
    const QString stem =
        QDir::temp().filePath(QString("%1-%2-%3").arg(program).arg(QCoreApplication::applicationPid()).arg(serial++));
    logPath = stem + ".steps";
    dumpPath = stem + ".flash";
    process.setProgram(testsupport::simulatorProgram(program));
    if (program == "printersim") {
        printerLogPath = stem + ".lines";
        process.setArguments(QStringList{"--log", printerLogPath, "--samba-log", logPath, "--samba-dump", dumpPath} +
                             arguments);
    } else {
        process.setArguments(QStringList{"--log", logPath, "--dump", dumpPath} + arguments);
    }
    path = testsupport::startSimulator(process);
}

SimDevice::~SimDevice()
{
    // End of input lets the simulator finish by itself; it is killed only if it still runs after 5
    // seconds.
    process.closeWriteChannel();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

static QList<QPair<double, QByteArray>> timedLines(const QString &path)
{
    QFile f(path);
    QList<QPair<double, QByteArray>> lines;
    if (!f.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray &row : f.readAll().split('\n')) {
        const int tab = row.indexOf('\t');
        // Skips rows without a time, among them the empty piece after the last newline.
        // "0.25\tabc" gives 0.25 and "abc".
        if (tab > 0)
            lines.append({row.left(tab).toDouble(), row.mid(tab + 1)});
    }
    return lines;
}

QList<QByteArray> SimDevice::steps(bool printer) const
{
    QList<QByteArray> out;
    for (const auto &line : timedLines(printer ? printerLogPath : logPath))
        out.append(line.second);
    return out;
}

double SimDevice::timeOf(const QByteArray &prefix, bool printer) const
{
    for (const auto &line : timedLines(printer ? printerLogPath : logPath))
        if (line.second.startsWith(prefix))
            return line.first;
    return -1;
}

QByteArray SimDevice::dump() const
{
    QFile f(dumpPath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

RawTerminal::RawTerminal()
{
    RawPty pty;
    if (!openRawPty(pty))
        return;
    master = pty.master;
    slave = pty.slave;
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    path = QString::fromStdString(pty.path);
}

RawTerminal::~RawTerminal()
{
    if (slave >= 0)
        ::close(slave);
    if (master >= 0)
        ::close(master);
}

QByteArray RawTerminal::takeWritten()
{
    QByteArray written;
    char chunk[4096];
    // The master is non-blocking, so an empty queue makes read return -1 and ends the loop.
    for (ssize_t n; (n = ::read(master, chunk, sizeof chunk)) > 0;)
        written.append(chunk, int(n));
    return written;
}

void awaitReply(int ms)
{
    QAbstractEventDispatcher *events = QAbstractEventDispatcher::instance();
    if (!events) {
        QThread::msleep(ulong(ms));
        return;
    }
    QTimer end;
    end.setSingleShot(true);
    // Without this timer, WaitForMoreEvents could block forever on a silent device.
    end.start(ms);
    events->processEvents(QEventLoop::WaitForMoreEvents);
}

void SkipPaces::sleep(int ms, FwWait kind)
{
    if (kind == FwWait::Poll)
        awaitReply(ms);
}

QByteArray testImage(int size, int seed)
{
    QByteArray image(size, '\0');
    uint32_t state = uint32_t(seed) * 2654435761u;
    for (char &c : image) {
        state = state * 1103515245u + 12345u;
        // The generator's lowest 8 bits repeat every 256 steps, which would make all 256-byte
        // blocks alike; bits 16 to 23 repeat far later.
        c = char(state >> 16);
    }
    return image;
}
