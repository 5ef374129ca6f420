#pragma once
// The simulated printer (tools/printersim) as a process on a pseudo-terminal of its own, and a link
// opened on it; for the tests and the streaming benchmark.
#include "host/comthread.h"

#include <QByteArray>
#include <QMutexLocker>
#include <QProcess>
#include <QString>

#include <QStringList>
#include <functional>
#include <string>

class Printer;

class SimPrinter
{
public:
    enum Logging { LogLines, NoLog };
    // Started from STRATEL_TOOLS_DIR, else from this program's folder; the log goes to the temporary folder.
    explicit SimPrinter(Logging logging = LogLines, const QStringList &arguments = {});
    ~SimPrinter();

    QString path; // the terminal the host opens; empty when the simulator did not start
    // One control line on the simulator's standard input ("say ok\n", "mute", "drop").
    void command(const QByteArray &line);
    // The lines it received so far, in order, without their times.
    QList<QByteArray> loggedLines() const;
    // Waits until it has received n lines.
    bool waitForLines(int n, int timeoutMs = 30000) const;
    // Ends its input and returns its exit status (-1 when it crashed or hung).
    int finish();
    QProcess process;

private:
    QString logPath;
};

// A link whose command queue and printer simulation a test may look into.
struct LinkUnderTest : ComThread
{
    using ComThread::simulateSent;
    // Queues the lines as commands are queued.
    void queueLines(const QByteArray &lines)
    {
        QMutexLocker lock(&mutex);
        outgoing.queue(LineOrigin::Command, lines);
    }
    // Everything the link has to send, the way back of a resume in its place, taken.
    QByteArray takeQueued()
    {
        QMutexLocker lock(&mutex);
        const QList<QByteArray> lines = outgoing.queuedTexts();
        outgoing.dropQueued();
        return lines.isEmpty() ? QByteArray() : lines.join('\n') + '\n';
    }
};

// The panel's baud rate.
constexpr int linkBaudRate = 2500000;

// Asks the link for the port at the panel's baud rate and waits until it is Online.
bool openLink(ComThread &link, const QString &path);
// Who holds the lock the serial port takes on the path (its process id, program name and command line), for a
// test whose link could not open it; says so when there is no lock file.
QString portLockHolder(const QString &path);
// True while this process holds a descriptor on the path.
bool processHolds(const QString &path);
// What a printer got after the last line that starts with `from`, without the temperature polls, joined by " | ":
// a stop's lines.
std::string linesAfterLast(const QList<QByteArray> &lines, const QByteArray &from);
// Updates the panel as the main window's tick does, until the condition holds; false when it did not within timeoutMs.
bool updateUntil(Printer &printer, const std::function<bool()> &condition, int timeoutMs = 30000);
