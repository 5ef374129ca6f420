#include "tests/support/simprocess.h"

#include "host/printerwire.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>

namespace testsupport {

QString simulatorProgram(const QString &name)
{
    const QString tools = qEnvironmentVariable("STRATEL_TOOLS_DIR", QCoreApplication::applicationDirPath());
    return QDir(tools).filePath(name);
}

QString startSimulator(QProcess &process)
{
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start();
    // A loaded machine can take seconds to start a process; a simulator that hangs still fails in half a minute.
    constexpr int startMs = 30000;
    QDeadlineTimer deadline(startMs);
    if (!process.waitForStarted(startMs))
        return QString();
    QByteArray out;
    while (!out.contains('\n') && process.state() == QProcess::Running && !deadline.hasExpired()) {
        process.waitForReadyRead(int(deadline.remainingTime()));
        out += process.readAllStandardOutput();
    }
    if (!out.startsWith(printerwire::SimReady) || !out.endsWith('\n'))
        return QString();
    return QString::fromLocal8Bit(out.mid(int(sizeof printerwire::SimReady) - 1).trimmed());
}

} // namespace testsupport
