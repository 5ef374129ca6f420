/*
 * Runs the printer simulator as a child process and lets a test steer it and see what it received.
 * Control lines go in through its standard input; received lines come back through a log file,
 * read afresh at each look. The free functions open a link on the simulator's terminal, report who
 * holds the port when that fails, and drive a panel until a condition holds.
 */
#include "tests/host/simprinter.h"

#include "host/printer.h"
#include "host/printerwire.h"
#include "tests/common/waituntil.h"
#include "tests/support/simprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <iostream>

SimPrinter::SimPrinter(Logging logging, const QStringList &arguments)
{
    // Together with the process id this gives each logging simulator a file of its own, also when
    // one test starts several.
    static std::atomic<int> serial{0};
    process.setProgram(testsupport::simulatorProgram("printersim"));
    if (logging == LogLines) {
        logPath = QDir::temp().filePath(
            QString("printersim-%1-%2.log").arg(QCoreApplication::applicationPid()).arg(serial++));
        process.setArguments({"--log", logPath});
    }
    // Appended, since setting the caller's arguments alone would drop the log option.
    process.setArguments(process.arguments() + arguments);
    path = testsupport::startSimulator(process);
}

SimPrinter::~SimPrinter()
{
    finish();
}

void SimPrinter::command(const QByteArray &line)
{
    process.write(line + "\n");
    process.waitForBytesWritten(5000);
}

QList<QByteArray> SimPrinter::loggedLines() const
{
    QFile f(logPath);
    QList<QByteArray> lines;
    if (!f.open(QIODevice::ReadOnly))
        return lines;
    // A row is a time, a tab and the line: "12\tG28" gives "G28". Without a tab indexOf is -1, so
    // the whole row is kept.
    for (const QByteArray &row : f.readAll().split('\n'))
        if (!row.isEmpty())
            lines.append(row.mid(row.indexOf('\t') + 1));
    return lines;
}

bool SimPrinter::waitForLines(int n, int timeoutMs) const
{
    return waitUntil([&] { return loggedLines().size() >= n; }, timeoutMs);
}

int SimPrinter::finish()
{
    if (process.state() == QProcess::NotRunning)
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // The end of its input asks the simulator to exit; one still running after 5 s is killed and
    // counts as hung.
    process.closeWriteChannel();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

bool openLink(ComThread &link, const QString &path)
{
    link.requestPort(path, linkBaudRate, true);
    if (waitUntil([&] { return link.snapshot().state == LinkState::Online; }))
        return true;
    std::cerr << "the link did not open " << path.toStdString() << ": " << link.snapshot().error.toStdString()
              << "; the port's lock: " << portLockHolder(path).toStdString() << '\n';
    return false;
}

QString portLockHolder(const QString &path)
{
    QFile lock("/var/lock/" + testsupport::portLockFileName(path));
    if (!lock.open(QIODevice::ReadOnly))
        return "no lock file " + lock.fileName();
    // The first line is read as the process id, the second as the program name; value() yields an
    // empty field where a line is absent.
    const QList<QByteArray> fields = lock.readAll().split('\n');
    const QByteArray pid = fields.value(0);
    QFile command("/proc/" + pid + "/cmdline");
    const QByteArray line = command.open(QIODevice::ReadOnly) ? command.readAll().replace('\0', ' ') : "gone";
    return QString("%1 holds it as %2, running: %3")
        .arg(lock.fileName(), QString(pid + " " + fields.value(1)), QString::fromLocal8Bit(line));
}

bool processHolds(const QString &path)
{
    // Descriptors link to the real terminal, so a by-id link must be resolved before comparing.
    const QString target = QFileInfo(path).canonicalFilePath();
    for (const QFileInfo &fd : QDir("/proc/self/fd").entryInfoList(QDir::Files | QDir::System))
        if (fd.symLinkTarget() == target)
            return true;
    return false;
}

std::string linesAfterLast(const QList<QByteArray> &lines, const QByteArray &from)
{
    // Without a match this ends at -1, and mid(0) keeps every line.
    int last = int(lines.size()) - 1;
    while (last >= 0 && !lines[last].startsWith(from))
        --last;
    QList<QByteArray> after = lines.mid(last + 1);
    after.removeAll("M105");
    return after.join(" | ").toStdString();
}

bool updateUntil(Printer &printer, const std::function<bool()> &condition, int timeoutMs)
{
    return waitUntil(
        [&] {
            // The panel is updated before each check, so the condition sees its newest state.
            printer.update();
            return condition();
        },
        timeoutMs);
}
