#include "tests/support/simprocess.h"

#include "host/printerwire.h"
#include "tests/common/waituntil.h"

#include <QCoreApplication>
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
    if (!process.waitForStarted(10000))
        return QString();
    QByteArray out;
    waitUntil([&] {
        out += process.readAllStandardOutput();
        return out.contains('\n') || process.state() != QProcess::Running;
    });
    if (!out.startsWith(printerwire::SimReady) || !out.endsWith('\n'))
        return QString();
    return QString::fromLocal8Bit(out.mid(int(sizeof printerwire::SimReady) - 1).trimmed());
}

} // namespace testsupport
