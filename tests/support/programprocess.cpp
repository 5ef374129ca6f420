#include "tests/support/programprocess.h"

#include "common/files.h"
#include "tests/common/waituntil.h"
#include "tests/support/simprocess.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QMap>
#include <QSettings>
#include <gtest/gtest.h>
#include <signal.h>

namespace testsupport {

ProgramUser::ProgramUser() : home(tempRoot() + "/user-XXXXXX")
{
    for (const char *sub : {"config", "data", "runtime", "tmp"})
        QDir(home.path()).mkpath(sub);
    QFile::setPermissions(home.filePath("runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void ProgramUser::seed(const QString &program, const QJsonObject &ini)
{
    QSettings settings(home.filePath("config/Orvanti/" + program + ".conf"), QSettings::IniFormat);
    settings.setValue("iniData", QJsonDocument(ini).toJson());
}

OwnDisplay::OwnDisplay(const QString &numberFile)
{
    // Not the number of an earlier server.
    QFile::remove(numberFile);
    server.start("sh",
                 {"-c", "exec Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>\"$0\" 2>/dev/null",
                  numberFile});
    const qint64 pid = server.processId();
    EXPECT_TRUE(
        waitWhileAdvancing([&] { return readFile(numberFile).endsWith('\n'); }, [pid] { return cpuTicks(pid); }));
    name = ":" + QString::fromLatin1(readFile(numberFile).trimmed());
}

void OwnDisplay::end()
{
    // The id of a server that has gone is 0, which would name the test's whole process group.
    if (server.state() == QProcess::NotRunning || server.processId() <= 0)
        return;
    ::kill(pid_t(server.processId()), SIGTERM);
    server.waitForFinished();
}

std::unique_ptr<QProcess> ProgramUser::start(const QString &program, const QStringList &arguments,
                                             const std::function<void(QProcessEnvironment &)> &adjust)
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
    env.insert("TMPDIR", home.filePath("tmp"));
    if (adjust)
        adjust(env);
    process->setProcessEnvironment(env);
    process->setWorkingDirectory(home.path());
    process->start(simulatorProgram(program), arguments);
    EXPECT_TRUE(process->waitForStarted(10000));
    return process;
}

namespace {

// Runs xdotool; false when it ended on an X error.
bool xdotool(const QStringList &args, QString *out = nullptr)
{
    QProcess run;
    run.start("xdotool", args);
    run.waitForFinished(5000);
    const bool clean = run.exitStatus() == QProcess::NormalExit && !run.readAllStandardError().contains("X Error");
    if (out)
        *out = QString::fromUtf8(run.readAllStandardOutput());
    return clean;
}

} // namespace

QStringList windowsOf(const QProcess &process, const QString &titlePattern, bool wait)
{
    return windowsOf(process.processId(), titlePattern, wait);
}

qint64 cpuTicks(qint64 pid)
{
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // After the command name in parentheses (which may hold both): state, then 10 fields up to utime and stime.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
}

QStringList windowsOf(qint64 pid, const QString &titlePattern, bool wait)
{
    const QStringList args = {"search", "--all", "--pid", QString::number(pid), "--name", titlePattern};
    QStringList found;
    waitWhileAdvancing(
        [&] {
            QString out;
            const bool clean = xdotool(args, &out);
            found = out.split('\n', Qt::SkipEmptyParts);
            return clean && (!wait || !found.isEmpty());
        },
        [pid] { return cpuTicks(pid); }, 15000, 120000, 100);
    return found;
}

QString windowTitle(const QString &window)
{
    QString out;
    xdotool({"getwindowname", window}, &out);
    return out.trimmed();
}

QRect windowGeometry(const QString &window)
{
    QString out;
    xdotool({"getwindowgeometry", "--shell", window}, &out);
    QMap<QString, int> values;
    for (const QString &line : out.split('\n', Qt::SkipEmptyParts))
        values.insert(line.section('=', 0, 0), line.section('=', 1).toInt());
    return QRect(values.value("X"), values.value("Y"), values.value("WIDTH"), values.value("HEIGHT"));
}

QRect displayArea()
{
    QString out;
    xdotool({"getdisplaygeometry"}, &out);
    const QStringList size = out.split(' ', Qt::SkipEmptyParts);
    return QRect(0, 0, size.value(0).toInt(), size.value(1).toInt());
}

void pressKeys(const QString &window, const QString &keys)
{
    xdotool({"windowfocus", "--sync", window});
    xdotool({"key", "--clearmodifiers", keys});
}

void typeKeys(const QString &keys)
{
    xdotool({"key", "--clearmodifiers", keys});
}

void moveWindow(const QString &window, int x, int y)
{
    xdotool({"windowmove", "--sync", window, QString::number(x), QString::number(y)});
}

void clickAt(const QString &window, int x, int y, const QString &heldKey)
{
    // The display is shared: other tests' windows may lie over this one.
    xdotool({"windowraise", window});
    xdotool({"mousemove", "--window", window, QString::number(x), QString::number(y)});
    if (!heldKey.isEmpty())
        xdotool({"keydown", heldKey});
    xdotool({"click", "1"});
    if (!heldKey.isEmpty())
        xdotool({"keyup", heldKey});
}

QString titleLiteral(const QString &text)
{
    // xdotool matches POSIX extended expressions.
    static const QString special = QStringLiteral(".[]()*+?{}|^$\\");
    QString out;
    for (const QChar c : text) {
        if (special.contains(c))
            out += '\\';
        out += c;
    }
    return out;
}

} // namespace testsupport
