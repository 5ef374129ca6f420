// The host program as a process on the test display: one instance per user, files handed over by a second
// start, recovery after a crash.
#include "tests/common/waituntil.h"
#include "tests/host/simprinter.h"
#include "tests/support/httpserver.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>

namespace {

const char *const titlePattern = "^Vantor 1\\.00 beta #1004  $";

// The folders of one user: every instance started here shares them, as programs of one login do.
class VantorUser
{
public:
    VantorUser() : home(testsupport::tempRoot() + "/vantor-XXXXXX")
    {
        for (const char *sub : {"config", "data", "runtime", "tmp"})
            QDir(home.path()).mkpath(sub);
        QFile::setPermissions(home.filePath("runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // Settings as the program keeps them, so that no first start differs from a later one. The firmware server
    // is one on this machine that refuses at once.
    void seed(QJsonObject ini)
    {
        ini.insert("firmwareServer", refusedHttpUrl(QString()));
        QSettings settings(home.filePath("config/Orvanti/Vantor.conf"), QSettings::IniFormat);
        settings.setValue("iniData", QJsonDocument(ini).toJson());
    }

    std::unique_ptr<QProcess> start(const QStringList &arguments = {})
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_QPA_PLATFORM");
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
        env.insert("TMPDIR", home.filePath("tmp"));
        process->setProcessEnvironment(env);
        process->setWorkingDirectory(home.path());
        const QString tools = qEnvironmentVariable("STRATEL_TOOLS_DIR", QCoreApplication::applicationDirPath());
        process->start(QDir(tools).filePath("Vantor"), arguments);
        EXPECT_TRUE(process->waitForStarted(10000));
        return process;
    }

    QTemporaryDir home;
};

// The windows of that process whose title matches: xdotool's window ids. A search can die on an X error when
// another client's window goes while it looks (the display is shared by all tests): it is then repeated, and
// with wait it is repeated until some window matches.
QStringList windowsOf(const QProcess &process, bool wait, const char *title = titlePattern)
{
    QElapsedTimer clock;
    clock.start();
    const QStringList args = {"search", "--all", "--pid", QString::number(process.processId()), "--name", title};
    for (;;) {
        QProcess search;
        search.start("xdotool", args);
        search.waitForFinished(5000);
        const bool clean =
            search.exitStatus() == QProcess::NormalExit && !search.readAllStandardError().contains("X Error");
        const QStringList found = QString::fromLatin1(search.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        if ((clean && (!wait || !found.isEmpty())) || clock.elapsed() > 15000)
            return found;
        QThread::msleep(100);
    }
}

// Real key presses into the window.
void pressKeys(const QString &window, const QString &keys)
{
    QProcess::execute("xdotool", {"windowfocus", "--sync", window});
    QProcess::execute("xdotool", {"key", "--clearmodifiers", keys});
}

class VantorProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs the X server that ./test.sh starts";
    }
};

} // namespace

TEST_F(VantorProgram, SecondStartWithoutArgumentLeavesOneWindowCtrlAOpensTheAddDialog)
{
    VantorUser user;
    user.seed({});
    auto first = user.start();
    EXPECT_EQ(windowsOf(*first, true).size(), 1);
    auto second = user.start();
    ASSERT_TRUE(second->waitForFinished(30000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    const QStringList windows = windowsOf(*first, false);
    ASSERT_EQ(windows.size(), 1);
    EXPECT_EQ(first->state(), QProcess::Running);

    pressKeys(windows[0], "ctrl+a");
    const QStringList dialogs = windowsOf(*first, true, "^Add a printer$");
    ASSERT_EQ(dialogs.size(), 1);
    pressKeys(dialogs[0], "Escape");
    EXPECT_TRUE(waitUntil([&] { return windowsOf(*first, false, "^Add a printer$").isEmpty(); }));
    first->kill();
    first->waitForFinished();
}

TEST_F(VantorProgram, HandAddedPortOpensAndTakesAFileFromASecondStart)
{
    SimPrinter sim;
    ASSERT_FALSE(sim.path.isEmpty());
    VantorUser user;
    user.seed({{"nonPylmarPortNames", sim.path}});
    auto first = user.start();
    EXPECT_EQ(windowsOf(*first, true).size(), 1);
    EXPECT_TRUE(waitUntil([&] { return sim.loggedLines().contains("M105"); }, 10000)) << "polled for temperatures";

    QFile gcode(user.home.filePath("cube.gcode"));
    ASSERT_TRUE(gcode.open(QIODevice::WriteOnly));
    gcode.write("G28\nG1 X10 Y10\n");
    gcode.close();
    auto second = user.start({"cube.gcode"});
    ASSERT_TRUE(second->waitForFinished(30000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(windowsOf(*first, false).size(), 1);
    const QByteArray expected = "loading " + gcode.fileName().toUtf8() + " on " + sim.path.toUtf8();
    QByteArray log;
    EXPECT_TRUE(waitUntil([&] {
        log += first->readAllStandardError();
        return log.contains(expected);
    }));
    first->kill();
    first->waitForFinished();
}

TEST_F(VantorProgram, StartsAgainAfterBeingKilled)
{
    VantorUser user;
    user.seed({});
    auto first = user.start();
    ASSERT_EQ(windowsOf(*first, true).size(), 1);
    first->kill(); // SIGKILL: the local socket stays behind
    first->waitForFinished();
    auto again = user.start();
    EXPECT_EQ(windowsOf(*again, true).size(), 1);
    EXPECT_EQ(again->state(), QProcess::Running);
    again->kill();
    again->waitForFinished();
}
