// Printing from the slicer program: a slice under real keys goes to the host, which a second program started
// beside the slicer plays to the simulated printer, or which the slicer starts when none runs.
#include "tests/common/waituntil.h"
#include "tests/editor/editorfixture.h"
#include "tests/support/httpserver.h"
#include "tests/support/programprocess.h"
#include "tests/support/simprocess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <signal.h>

namespace test_printprogram {

using testsupport::ProgramUser;
using testsupport::titleLiteral;

// The window title once the background slice of an untitled project stands in the G-code page.
const QString slicedTitle = "^" + titleLiteral("Stratel 1.08 beta #10237   GCode:[Unsaved GCode: ]*") + "$";

// Reads the process's standard error until it holds the text.
bool waitForLog(QProcess &process, QByteArray &log, const QByteArray &text, int timeoutMs = 30000)
{
    return waitUntil(
        [&] {
            log += process.readAllStandardError();
            return log.contains(text);
        },
        timeoutMs);
}

void stop(QProcess &process)
{
    process.kill();
    process.waitForFinished();
}

// The moves of a program in the order a printer gets them, blanks and comments left out.
QList<QByteArray> moves(const QList<QByteArray> &lines)
{
    QList<QByteArray> out;
    for (QByteArray line : lines) {
        const int comment = line.indexOf(';');
        if (comment >= 0)
            line.truncate(comment);
        line = line.simplified().replace(" ", ""); // the slicer ends its lines with CR LF
        if (line.startsWith("G0") || line.startsWith("G1"))
            out << line;
    }
    return out;
}

// What the simulated printer was sent, line by line, without the log's time stamps.
QList<QByteArray> simLogLines(const QString &log)
{
    QList<QByteArray> lines;
    for (const QByteArray &row : readFile(log).split('\n'))
        lines << row.mid(row.indexOf('\t') + 1);
    return lines;
}

// The host's window once the simulated printer is online, moved below and right of the slicer's window, which
// opens at the top-left corner as every window does here; "" when either does not come.
QString hostWindowOnline(qint64 host, const QString &simLog)
{
    const QStringList windows = testsupport::windowsOf(host, "^Vantor 1\\.00 beta #1004  $", true);
    EXPECT_EQ(windows.size(), 1);
    if (windows.size() != 1)
        return QString();
    testsupport::moveWindow(windows[0], 940, 860);
    const bool online = waitUntil([&] { return simLogLines(simLog).contains("M105"); }, 10000);
    EXPECT_TRUE(online) << "the host did not poll the printer";
    return online ? windows[0] : QString();
}

class PrintProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs the X server that ./test.sh starts";
        // A small part, so that the print is short.
        ASSERT_TRUE(QFile::copy(editortest::writeBoxModel("bracket.stl", V3f(8, 8, 2)), user.path("bracket.stl")));
        // The slicer is driven by its keys alone: a small window does.
        user.seed("Stratel", editortest::withSmallWindow({{"askForCheckUpdates", 0}}));
    }
    // Starts the slicer with the part, slices it under "ctrl+shift+l" and prints it under "ctrl+p".
    std::unique_ptr<QProcess> sliceAndPrint(const QString &program,
                                            const std::function<void(QProcessEnvironment &)> &adjust = {})
    {
        auto stratel = user.start(program, {"bracket.stl"}, adjust);
        const QStringList windows = testsupport::windowsOf(*stratel, "^Stratel", true);
        EXPECT_EQ(windows.size(), 1);
        if (windows.size() != 1)
            return stratel;
        testsupport::pressKeys(windows[0], "ctrl+shift+l");
        QByteArray log;
        EXPECT_TRUE(waitForLog(*stratel, log, "bkg slicer 2")) << log.toStdString();
        EXPECT_EQ(testsupport::windowsOf(*stratel, slicedTitle, true).size(), 1);
        testsupport::pressKeys(windows[0], "ctrl+p");
        return stratel;
    }
    QString tempFile() const { return user.path("data/Stratel/temp_bracket.gco"); }
    // Play, the second button of the panel's bottom row: the print opens with "M110 S1", every move of the
    // handed slice reaches the printer in order, and the slice's last command ends what the printer got.
    void playToTheEnd(const QString &hostWindow, const QString &simLog)
    {
        const QList<QByteArray> sliced = readFile(tempFile()).split('\n');
        const QList<QByteArray> program = moves(sliced);
        ASSERT_FALSE(program.isEmpty());
        ASSERT_TRUE(testsupport::clickWidget(hostWindow, "bPlayPause"));
        ASSERT_TRUE(waitUntil([&] { return simLogLines(simLog).contains("M110 S1"); }, 20000))
            << "Play did not start the print";
        EXPECT_TRUE(waitUntil([&] { return moves(simLogLines(simLog)).size() >= program.size(); }, 60000));
        EXPECT_EQ(moves(simLogLines(simLog)), program);
        QByteArray last;
        for (const QByteArray &line : sliced) {
            const int comment = line.indexOf(';');
            const QByteArray command = (comment < 0 ? line : line.left(comment)).trimmed();
            if (!command.isEmpty())
                last = command;
        }
        // Then only the temperature polls follow.
        QList<QByteArray> sent;
        EXPECT_TRUE(waitUntil([&] {
            sent = simLogLines(simLog);
            sent.removeAll("M105");
            sent.removeAll("");
            return !sent.isEmpty() && sent.last() == last;
        })) << last.toStdString()
            << " then " << sent.mid(sent.lastIndexOf(last)).join(", ").toStdString();
    }
    // The slicer's own copy beside a stand-in host that writes down where it started and with what; the folder.
    QString slicerBesideAStandInHost()
    {
        QDir().mkpath(user.path("bin"));
        const QString bin = QFileInfo(user.path("bin")).canonicalFilePath();
        EXPECT_TRUE(QFile::copy(testsupport::simulatorProgram("Stratel"), bin + "/Stratel"));
        EXPECT_TRUE(writeFile(bin + "/Vantor",
                              "#!/bin/sh\n{ pwd; echo \"$#\"; printf '%s\\n' \"$@\"; } >\"$0.tmp\" && mv \"$0.tmp\" "
                              "\"$0.args\"\n"));
        EXPECT_TRUE(QFile::setPermissions(bin + "/Vantor", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        return bin;
    }
    ProgramUser user;
};

TEST_F(PrintProgram, WithNoHostRunningTheSlicerStartsTheOneBesideItWithTheTemporaryFile)
{
    const QString bin = slicerBesideAStandInHost();
    auto stratel = sliceAndPrint(bin + "/Stratel");
    ASSERT_TRUE(waitUntil([&] { return fileExists(bin + "/Vantor.args"); }, 10000));
    EXPECT_EQ(readFile(bin + "/Vantor.args"), (bin + "\n1\n" + tempFile() + "\n").toUtf8());
    EXPECT_FALSE(readFile(tempFile()).isEmpty());
    stop(*stratel);
}

TEST_F(PrintProgram, TheHostPlaysTheSliceToTheSimulatedPrinter)
{
    QProcess sim;
    const QString simLog = user.path("printersim.log");
    sim.setProgram(testsupport::simulatorProgram("printersim"));
    sim.setArguments({"--log", simLog});
    const QString pty = testsupport::startSimulator(sim);
    ASSERT_FALSE(pty.isEmpty());

    // The host with the simulator's terminal as a port added by hand.
    user.seed("Vantor", {{"nonPylmarPortNames", pty}, {"firmwareServer", refusedHttpUrl(QString())}});
    auto vantor = user.start("Vantor");
    const QString hostWindow = hostWindowOnline(vantor->processId(), simLog);
    ASSERT_FALSE(hostWindow.isEmpty());

    auto stratel = sliceAndPrint("Stratel");
    QByteArray hostLog;
    ASSERT_TRUE(waitForLog(*vantor, hostLog, ("loading " + tempFile() + " on " + pty).toUtf8()))
        << hostLog.toStdString();
    playToTheEnd(hostWindow, simLog);
    stop(*stratel);
    stop(*vantor);
    sim.closeWriteChannel();
    sim.waitForFinished();
}

// The simulated printer's set-up that "./run.sh vantor --sim" runs, for a user whose session has no runtime folder
// (the programs' local servers then live in the temporary folder): Print in the slicer the user starts reaches the
// host of the set-up, which plays the slice to its end.
TEST_F(PrintProgram, TheSimulatedPrinterSetUpTakesThePrintOfTheUsersSlicer)
{
    const auto noRuntimeFolder = [](QProcessEnvironment &env) { env.remove("XDG_RUNTIME_DIR"); };
    const QString tools = QFileInfo(testsupport::simulatorProgram("Stratel")).absolutePath();
    auto setUp = user.start("/bin/bash", {testsupport::dataDir() + "../../scripts/simhost.sh", tools}, noRuntimeFolder);
    QByteArray said;
    ASSERT_TRUE(waitUntil(
        [&] {
            said += setUp->readAllStandardOutput();
            return said.contains("\n") || setUp->state() != QProcess::Running;
        },
        30000));
    const QRegularExpressionMatch m =
        QRegularExpression("on (\\S+); the printer's log is (\\S+)\\.\n").match(QString::fromUtf8(said));
    ASSERT_TRUE(m.hasMatch()) << said.toStdString() << setUp->readAllStandardError().toStdString();
    const QString pty = m.captured(1), simLog = m.captured(2);
    QProcess findHost;
    findHost.start("pgrep", {"-P", QString::number(setUp->processId()), "-x", "Vantor"});
    findHost.waitForFinished(5000);
    const qint64 host = findHost.readAllStandardOutput().trimmed().toLongLong();
    ASSERT_GT(host, 0);
    const QString hostWindow = hostWindowOnline(host, simLog);
    ASSERT_FALSE(hostWindow.isEmpty());

    // Beside the slicer a stand-in for the host, which the slicer would start if it did not reach the running one.
    const QString bin = slicerBesideAStandInHost();
    auto stratel = sliceAndPrint(bin + "/Stratel", noRuntimeFolder);
    QByteArray hostLog;
    EXPECT_TRUE(waitForLog(*setUp, hostLog, ("loading " + tempFile() + " on " + pty).toUtf8(), 20000))
        << hostLog.toStdString();
    EXPECT_FALSE(fileExists(bin + "/Vantor.args")) << "the slicer started a host of its own";
    playToTheEnd(hostWindow, simLog);
    stop(*stratel);
    setUp->terminate();
    EXPECT_TRUE(setUp->waitForFinished(10000));
    EXPECT_TRUE(waitUntil([&] { return ::kill(pid_t(host), 0) != 0; })) << "the host ends with the set-up";
}

} // namespace test_printprogram
