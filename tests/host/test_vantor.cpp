// The host program as a process on the test display: one instance per user, files handed over by a second
// start, recovery after a crash.
#include "tests/common/waituntil.h"
#include "tests/host/simprinter.h"
#include "tests/support/httpserver.h"
#include "tests/support/programprocess.h"
#include "tests/support/testsupport.h"

#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <algorithm>
#include <climits>
#include <gtest/gtest.h>
#include <memory>

namespace test_vantor {

using testsupport::ProgramUser;

const char *const titlePattern = "^Vantor 1\\.00 beta #1004  $";

// Settings as the program keeps them, so that no first start differs from a later one. The firmware server is
// one on this machine that refuses at once.
void seed(ProgramUser &user, QJsonObject ini)
{
    ini.insert("firmwareServer", refusedHttpUrl(QString()));
    user.seed("Vantor", ini);
}

QStringList windowsOf(const QProcess &process, bool wait, const char *title = titlePattern)
{
    return testsupport::windowsOf(process, title, wait);
}

// Writes the file into the user's home and hands it to the running host by a second start; true once the host
// has loaded it on the port.
bool handOver(ProgramUser &user, QProcess &host, const QString &name, const QByteArray &bytes, const QString &port)
{
    QFile gcode(user.path(name));
    if (!gcode.open(QIODevice::WriteOnly) || gcode.write(bytes) != bytes.size())
        return false;
    gcode.close();
    auto sender = user.start("Vantor", {name});
    EXPECT_TRUE(sender->waitForFinished(30000));
    EXPECT_EQ(sender->exitCode(), 0);
    const QByteArray expected = "loading " + gcode.fileName().toUtf8() + " on " + port.toUtf8();
    QByteArray log;
    return waitUntil([&] {
        log += host.readAllStandardError();
        return log.contains(expected);
    });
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

TEST_F(VantorProgram, SecondStartWithoutArgumentLeavesOneWindowCtrlAOpensTheAddDialog)
{
    ProgramUser user;
    seed(user, {});
    auto first = user.start("Vantor");
    EXPECT_EQ(windowsOf(*first, true).size(), 1);
    auto second = user.start("Vantor");
    ASSERT_TRUE(second->waitForFinished(30000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    const QStringList windows = windowsOf(*first, false);
    ASSERT_EQ(windows.size(), 1);
    EXPECT_EQ(first->state(), QProcess::Running);

    testsupport::pressKeys(windows[0], "ctrl+a");
    const QStringList dialogs = windowsOf(*first, true, "^Add a printer$");
    ASSERT_EQ(dialogs.size(), 1);
    testsupport::pressKeys(dialogs[0], "Escape");
    EXPECT_TRUE(waitUntil([&] { return windowsOf(*first, false, "^Add a printer$").isEmpty(); }));
    first->kill();
    first->waitForFinished();
}

TEST_F(VantorProgram, HandAddedPortOpensAndTakesAFileFromASecondStart)
{
    SimPrinter sim;
    ASSERT_FALSE(sim.path.isEmpty());
    ProgramUser user;
    seed(user, {{"nonPylmarPortNames", sim.path}});
    auto first = user.start("Vantor");
    EXPECT_EQ(windowsOf(*first, true).size(), 1);
    EXPECT_TRUE(waitUntil([&] { return sim.loggedLines().contains("M105"); }, 10000)) << "polled for temperatures";
    EXPECT_TRUE(handOver(user, *first, "cube.gcode", "G28\nG1 X10 Y10\n", sim.path));
    EXPECT_EQ(windowsOf(*first, false).size(), 1);
    first->kill();
    first->waitForFinished();
}

// Two free printers: each handed file asks which printer takes it, one question after the other.
TEST_F(VantorProgram, ASecondHandOffWaitsUntilTheFirstChooserHasClosed)
{
    SimPrinter first, second;
    ASSERT_FALSE(first.path.isEmpty());
    ASSERT_FALSE(second.path.isEmpty());
    ProgramUser user;
    seed(user, {{"nonPylmarPortNames", first.path + '\t' + second.path}});
    for (const char *name : {"a.gcode", "b.gcode"}) {
        QFile gcode(user.path(name));
        ASSERT_TRUE(gcode.open(QIODevice::WriteOnly));
        gcode.write("G28\n");
    }
    auto host = user.start("Vantor");
    ASSERT_EQ(windowsOf(*host, true).size(), 1);
    ASSERT_TRUE(
        waitUntil([&] { return first.loggedLines().contains("M105") && second.loggedLines().contains("M105"); }, 10000))
        << "both printers online";
    auto firstSender = user.start("Vantor", {"a.gcode"});
    EXPECT_TRUE(firstSender->waitForFinished(30000));
    const char *const chooser = "^Add a printer$";
    const QStringList asked = windowsOf(*host, true, chooser);
    ASSERT_EQ(asked.size(), 1) << "both printers were free";

    auto sender = user.start("Vantor", {"b.gcode"});
    EXPECT_TRUE(sender->waitForFinished(30000));
    EXPECT_EQ(sender->exitCode(), 0);
    waitUntil([] { return false; }, 1000); // ten ticks of the host
    EXPECT_EQ(windowsOf(*host, false, chooser), asked) << "the second file waits";

    testsupport::pressKeys(asked[0], "Escape");
    QStringList askedAgain;
    EXPECT_TRUE(waitUntil([&] {
        askedAgain = windowsOf(*host, false, chooser);
        return askedAgain.size() == 1 && askedAgain != asked;
    })) << "the second file's question follows";
    if (askedAgain.size() == 1)
        testsupport::pressKeys(askedAgain[0], "Escape");
    EXPECT_TRUE(waitUntil([&] { return windowsOf(*host, false, chooser).isEmpty(); }));
    EXPECT_EQ(host->state(), QProcess::Running);
    host->kill();
    host->waitForFinished();
}

// A file handed over by a second start while two printers are free: the host goes on polling its printers while
// the user chooses (its tick keeps the panels and the keep-awake going).
TEST_F(VantorProgram, PrintersArePolledWhileTheChooserWaits)
{
    SimPrinter first, second;
    ASSERT_FALSE(first.path.isEmpty());
    ASSERT_FALSE(second.path.isEmpty());
    ProgramUser user;
    seed(user, {{"nonPylmarPortNames", first.path + '\t' + second.path}});
    QFile gcode(user.path("a.gcode"));
    ASSERT_TRUE(gcode.open(QIODevice::WriteOnly));
    gcode.write("G28\n");
    gcode.close();
    auto host = user.start("Vantor");
    ASSERT_EQ(windowsOf(*host, true).size(), 1);
    ASSERT_TRUE(
        waitUntil([&] { return first.loggedLines().contains("M105") && second.loggedLines().contains("M105"); }, 10000))
        << "both printers online";

    auto sender = user.start("Vantor", {"a.gcode"});
    EXPECT_TRUE(sender->waitForFinished(30000));
    const QStringList asked = windowsOf(*host, true, "^Add a printer$");
    ASSERT_EQ(asked.size(), 1);
    const int polls = first.loggedLines().count("M105");
    EXPECT_TRUE(waitUntil([&] { return first.loggedLines().count("M105") > polls; }, 12000))
        << "the temperature poll goes on every 5 s";
    testsupport::pressKeys(asked[0], "Escape");
    EXPECT_TRUE(waitUntil([&] { return windowsOf(*host, false, "^Add a printer$").isEmpty(); }));
    host->kill();
    host->waitForFinished();
}

// Play on a finished print prints it again from its first line.
TEST_F(VantorProgram, PlayAfterAFinishedPrintPrintsItAgain)
{
    SimPrinter sim;
    ASSERT_FALSE(sim.path.isEmpty());
    ProgramUser user;
    seed(user, {{"nonPylmarPortNames", sim.path}});
    auto host = user.start("Vantor");
    const QStringList windows = windowsOf(*host, true);
    ASSERT_EQ(windows.size(), 1);
    ASSERT_TRUE(waitUntil([&] { return sim.loggedLines().contains("M105"); }, 10000)) << "online";
    ASSERT_TRUE(handOver(user, *host, "part.gcode", "G28\nG1 X10 Y10 F3000\nG1 X20 Y10\nG1 X20 Y20\n", sim.path));

    const QList<QByteArray> print{"M110 S1", "G28", "G1 X10 Y10 F3000", "G1 X20 Y10", "G1 X20 Y20"};
    // How many times the printer got each line of the print.
    const auto printsDone = [&] {
        const QList<QByteArray> lines = sim.loggedLines();
        int done = INT_MAX;
        for (const QByteArray &line : print)
            done = std::min(done, int(lines.count(line)));
        return done;
    };
    // Play: the second button of the panel's bottom row.
    testsupport::clickAt(windows[0], 52, 118);
    ASSERT_TRUE(waitUntil([&] { return printsDone() == 1; }, 20000)) << "Play did not print the file";
    waitUntil([] { return false; }, 1000); // the panel shows "Finished"
    testsupport::clickAt(windows[0], 52, 118);
    EXPECT_TRUE(waitUntil([&] { return printsDone() == 2; }, 20000)) << sim.loggedLines().join(' ').toStdString();
    EXPECT_EQ(sim.loggedLines().count("M110 S1"), 2);
    host->kill();
    host->waitForFinished();
}

TEST_F(VantorProgram, StartsAgainAfterBeingKilled)
{
    ProgramUser user;
    seed(user, {});
    auto first = user.start("Vantor");
    ASSERT_EQ(windowsOf(*first, true).size(), 1);
    first->kill(); // SIGKILL: the local socket stays behind
    first->waitForFinished();
    auto again = user.start("Vantor");
    EXPECT_EQ(windowsOf(*again, true).size(), 1);
    EXPECT_EQ(again->state(), QProcess::Running);
    again->kill();
    again->waitForFinished();
}

TEST_F(VantorProgram, StoredGeometryBeyondTheScreenIsHeldToIt)
{
    ProgramUser user;
    seed(user, {{"FrmMain_Vantor.PosX", 90000},
                {"FrmMain_Vantor.PosY", 90000},
                {"FrmMain_Vantor.Width", 100000},
                {"FrmMain_Vantor.Height", 100000}});
    auto program = user.start("Vantor");
    const QStringList windows = windowsOf(*program, true);
    ASSERT_EQ(windows.size(), 1);
    const QRect shown = testsupport::windowGeometry(windows[0]);
    EXPECT_FALSE(shown.isEmpty());
    EXPECT_TRUE(testsupport::displayArea().contains(shown))
        << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height();
    program->kill();
    program->waitForFinished();
}

} // namespace test_vantor
