#include "tests/support/simprocess.h"

#include "host/printerwire.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>

namespace testsupport {

QString simulatorProgram(const QString &name)
{
    const QString tools = qEnvironmentVariable("STRATEL_TOOLS_DIR", QCoreApplication::applicationDirPath());
    return QDir(tools).filePath(name);
}

// A name in the test's temporary folder for the terminal the simulator keeps open: a link to the simulator's own
// descriptor of it, which goes dead when the simulator ends. Pseudo-terminal numbers are given out again as soon
// as they are free, so /dev/pts/N kept past the simulator's end (in a program's settings, in the name of the lock
// a serial port takes) would meet the printer of whichever test has that number now.
static QString terminalOfItsOwn(const QProcess &process, const QString &terminal)
{
    static std::atomic<int> serial{0};
    const QString descriptors = QString("/proc/%1/fd").arg(process.processId());
    for (const QFileInfo &fd : QDir(descriptors).entryInfoList(QDir::Files | QDir::System)) {
        if (fd.symLinkTarget() != terminal)
            continue;
        const QString name =
            QDir::temp().filePath(QString("%1-%2.tty").arg(QFileInfo(process.program()).fileName()).arg(serial++));
        return QFile::link(fd.filePath(), name) ? name : QString();
    }
    return QString();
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
    return terminalOfItsOwn(process, QString::fromLocal8Bit(out.mid(int(sizeof printerwire::SimReady) - 1).trimmed()));
}

QString portLockFileName(const QString &path)
{
    QString name = path.startsWith("/dev/") ? path.mid(5) : path;
    return "LCK.." + name.replace('/', '_');
}

} // namespace testsupport
