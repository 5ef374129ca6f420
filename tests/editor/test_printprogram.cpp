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
#include <gtest/gtest.h>

using testsupport::ProgramUser;
using testsupport::titleLiteral;

namespace {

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

class PrintProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs the X server that ./test.sh starts";
        // A small part, so that the print is short.
        ASSERT_TRUE(QFile::copy(editortest::writeBoxModel("bracket.stl", V3f(8, 8, 2)), user.path("bracket.stl")));
        user.seed("Stratel", {{"askForCheckUpdates", 0}});
    }
    // Starts the slicer with the part, slices it under "ctrl+shift+l" and prints it under "ctrl+p".
    std::unique_ptr<QProcess> sliceAndPrint(const QString &program)
    {
        auto stratel = user.start(program, {"bracket.stl"});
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
    ProgramUser user;
};

} // namespace

TEST_F(PrintProgram, WithNoHostRunningTheSlicerStartsTheOneBesideItWithTheTemporaryFile)
{
    // The slicer's own copy beside a stand-in host that writes down where it started and with what.
    QDir().mkpath(user.path("bin"));
    const QString bin = QFileInfo(user.path("bin")).canonicalFilePath();
    ASSERT_TRUE(QFile::copy(testsupport::simulatorProgram("Stratel"), bin + "/Stratel"));
    ASSERT_TRUE(writeFile(bin + "/Vantor",
                          "#!/bin/sh\n{ pwd; echo \"$#\"; printf '%s\\n' \"$@\"; } >\"$0.tmp\" && mv \"$0.tmp\" "
                          "\"$0.args\"\n"));
    ASSERT_TRUE(QFile::setPermissions(bin + "/Vantor", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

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
    const auto logged = [&] {
        QList<QByteArray> lines;
        for (const QByteArray &row : readFile(simLog).split('\n'))
            lines << row.mid(row.indexOf('\t') + 1);
        return lines;
    };

    // The host as "./run.sh vantor --sim" starts it: the simulator's terminal as a port added by hand.
    user.seed("Vantor", {{"nonPylmarPortNames", pty}, {"firmwareServer", refusedHttpUrl(QString())}});
    auto vantor = user.start("Vantor");
    const QStringList hostWindows = testsupport::windowsOf(*vantor, "^Vantor 1\\.00 beta #1004  $", true);
    ASSERT_EQ(hostWindows.size(), 1);
    // Below and right of the slicer's window, which opens at the top-left corner as every window does here.
    testsupport::moveWindow(hostWindows[0], 940, 860);
    ASSERT_TRUE(waitUntil([&] { return logged().contains("M105"); }, 10000)) << "online";

    auto stratel = sliceAndPrint("Stratel");
    QByteArray hostLog;
    ASSERT_TRUE(waitForLog(*vantor, hostLog, ("loading " + tempFile() + " on " + pty).toUtf8()))
        << hostLog.toStdString();
    const QList<QByteArray> program = moves(readFile(tempFile()).split('\n'));
    ASSERT_FALSE(program.isEmpty());

    // Play: the second button of the panel's bottom row. The print opens with "M110 S1".
    testsupport::clickAt(hostWindows[0], 52, 118);
    ASSERT_TRUE(waitUntil([&] { return logged().contains("M110 S1"); }, 20000)) << "Play did not start the print";
    EXPECT_TRUE(waitUntil([&] { return moves(logged()).size() >= program.size(); }, 60000));
    EXPECT_EQ(moves(logged()), program);
    stop(*stratel);
    stop(*vantor);
    sim.closeWriteChannel();
    sim.waitForFinished();
}
