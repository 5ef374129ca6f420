#pragma once
// A simulated device (sambasim or printersim) as a process on a pseudo-terminal of its own, with its step log
// and its flash dump in the temporary folder; and a sleeper that skips the boot loader's fixed pauses.
#include "host/fw_tool/fwsleep.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

class SimDevice
{
public:
    // program is "sambasim" or "printersim"; the log and dump options are added for it.
    SimDevice(const QString &program, const QStringList &arguments = {});
    ~SimDevice();

    QString path; // the terminal; empty when the simulator did not start
    QString logPath;
    QString dumpPath;

    // The logged steps in order, without their times; for printersim, the printer's lines when printer is
    // set, else its display boot loader's steps.
    QList<QByteArray> steps(bool printer = false) const;
    // The time in seconds of the first logged line that starts with the prefix; -1 when there is none.
    double timeOf(const QByteArray &prefix, bool printer = false) const;
    QByteArray dump() const;
    QProcess process;

private:
    QString printerLogPath;
};

// A pseudo-terminal in raw mode for a test that plays the device itself: the host opens path, the test reads
// what it wrote at the master side (never waiting) and may fill the slave side's queue. Closed when it goes.
class RawTerminal
{
public:
    RawTerminal();
    ~RawTerminal();
    RawTerminal(const RawTerminal &) = delete;
    RawTerminal &operator=(const RawTerminal &) = delete;

    // What the host wrote since the last call.
    QByteArray takeWritten();

    QString path; // empty when no terminal could be had
    int master = -1;
    int slave = -1;
};

// A look for a reply that ends as soon as the calling thread has something to do, as when the device's answer
// reaches its port, and lasts the whole ms only while nothing comes: a device that answers is not waited for,
// one that falls silent times out after as many looks as ever.
void awaitReply(int ms);

// Keeps the pauses out of a test while its polls stay real (awaitReply): a device that falls silent still
// times out.
class SkipPaces
{
public:
    SkipPaces() : before(setFwSleeper(sleep)) {}
    ~SkipPaces() { setFwSleeper(before); }

private:
    static void sleep(int ms, FwWait kind);
    FwSleeper before;
};

// A test image whose bytes differ from block to block and region to region.
QByteArray testImage(int size, int seed = 1);
