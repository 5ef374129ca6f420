#include "tests/host/simprinter.h"

#include "host/printerwire.h"
#include "tests/common/waituntil.h"
#include "tests/support/simprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>

SimPrinter::SimPrinter(Logging logging, const QStringList &arguments)
{
    static std::atomic<int> serial{0};
    process.setProgram(testsupport::simulatorProgram("printersim"));
    if (logging == LogLines) {
        logPath = QDir::temp().filePath(
            QString("printersim-%1-%2.log").arg(QCoreApplication::applicationPid()).arg(serial++));
        process.setArguments({"--log", logPath});
    }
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
    return waitUntil([&] { return link.snapshot().state == LinkState::Online; });
}

bool processHolds(const QString &path)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    for (const QFileInfo &fd : QDir("/proc/self/fd").entryInfoList(QDir::Files | QDir::System))
        if (fd.symLinkTarget() == target)
            return true;
    return false;
}
