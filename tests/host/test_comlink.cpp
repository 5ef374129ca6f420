// The link on a real pseudo-terminal at 2,500,000 baud, with the simulated printer as a process.
#include "common/ending.h"
#include "host/comthread.h"
#include "host/printerwire.h"
#include "tests/common/waituntil.h"
#include "tests/host/simprinter.h"
#include "tests/support/testsupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSerialPort>
#include <cstring>
#include <gtest/gtest.h>

#include <memory>

namespace test_comlink {

// Collects received text until it holds `expected` (or the time is up) and returns all of it.
QByteArray receivedUntil(ComThread &link, const QByteArray &expected)
{
    QByteArray got;
    waitUntil([&] {
        got += link.takeReceived();
        return got.contains(expected);
    });
    return got;
}

// Lets the link run a number of passes, for checks that something does not happen.
void letPassesRun()
{
    waitUntil([] { return false; }, 60);
}

// The program has halted and the printer has acknowledged every line, as one snapshot shows the link.
bool drained(const ComThread &link)
{
    const LinkSnapshot now = link.snapshot();
    return now.runState == RunState::Halted && now.linesOwed == 0;
}

QByteArray manyLines(int n)
{
    QByteArray program;
    for (int i = 0; i < n; ++i)
        program += "G1 X" + QByteArray::number(i % 100) + " E" + QByteArray::number(i) + "\n";
    return program;
}

class ComLink : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(sim.path.isEmpty()) << "printersim did not start";
        ASSERT_TRUE(openLink(link, sim.path)) << link.snapshot().statusText().toStdString();
    }

    SimPrinter sim;
    LinkUnderTest link;
};

TEST(ComLinkOpen, OfflineToOnlineAndBack)
{
    SimPrinter sim;
    ComThread link;
    EXPECT_EQ(link.snapshot().statusText(), "Offline");
    EXPECT_EQ(link.portName(), "");
    ASSERT_TRUE(openLink(link, sim.path));
    EXPECT_EQ(link.snapshot().statusText(), "Online");
    EXPECT_EQ(link.portName(), sim.path);
    EXPECT_TRUE(processHolds(sim.path));

    link.requestPort(sim.path, linkBaudRate, false);
    ASSERT_TRUE(waitUntil([&] { return link.snapshot().state == LinkState::Offline; }));
    EXPECT_TRUE(waitUntil([&] { return !processHolds(sim.path); }));
    EXPECT_EQ(link.snapshot().statusText(), "Offline");

    // The printer survives the host closing and reopening its terminal.
    ASSERT_TRUE(openLink(link, sim.path));
    link.sendCommand("M105");
    EXPECT_EQ(receivedUntil(link, "B:"), "M105\nok T:0 B:0\n");
    EXPECT_EQ(sim.finish(), 0);
}

TEST(PrinterSim, AnswersAsTheFirmwareDoes)
{
    SimPrinter sim(SimPrinter::LogLines, {"--fw", "7"});
    ComThread link;
    ASSERT_TRUE(openLink(link, sim.path));
    link.sendCommand("M104 S215.4\nM140 S60\nM105\nM1003\nM117 a\x11"
                     "b\x13"
                     "c");
    EXPECT_EQ(receivedUntil(link, "c\nok\n"), "M104 S215.4\nok\nM140 S60\nok\nM105\nok T:215 B:60\nM1003\n"
                                              "Morvanta version: 1.2.7\nok\nM117 a\x11"
                                              "b\x13"
                                              "c\nok\n");
    // Flow-control bytes are no data to the printer.
    EXPECT_EQ(sim.loggedLines().last(), "M117 abc");
    EXPECT_EQ(sim.finish(), 0);
}

TEST(PrinterSim, ExitsWhenALineComesBeforeTheAcknowledgement)
{
    SimPrinter sim;
    ComThread link;
    link.setSilenceLimit(300);
    ASSERT_TRUE(openLink(link, sim.path));
    // The link asks again after a silence; a printer that has answered nothing still owes its answer.
    sim.command("mute");
    link.sendCommand("G1 X1");
    EXPECT_TRUE(waitUntil([&] { return sim.process.state() == QProcess::NotRunning; }));
    EXPECT_EQ(sim.finish(), printerwire::SimUnackedExit);
}

TEST(ComLinkOpen, BadPathGivesThePortsError)
{
    const QString path = testsupport::tempRoot() + "/no-such-terminal";
    QSerialPort probe;
    probe.setPortName(path);
    ASSERT_FALSE(probe.open(QIODevice::ReadWrite));

    ComThread link;
    link.requestPort(path, linkBaudRate, true);
    ASSERT_TRUE(waitUntil([&] { return link.snapshot().state == LinkState::Error; }));
    EXPECT_EQ(link.snapshot().statusText(), "Error: " + probe.errorString());
    EXPECT_EQ(link.snapshot().error, probe.errorString());
    link.requestPort(path, linkBaudRate, false);
    EXPECT_TRUE(waitUntil([&] { return link.snapshot().statusText() == "Offline"; }));
    EXPECT_EQ(link.snapshot().error, "");
}

TEST_F(ComLink, SameSettingsKeepThePortReconnectDropsTheQueue)
{
    sim.command("mute");
    link.sendCommand("G1 X1\nG1 X2\nG1 X3");
    ASSERT_TRUE(sim.waitForLines(1));
    ASSERT_TRUE(waitUntil([&] { return link.snapshot().statusText() == "Online, busy"; }));

    // A reopen would forget the outstanding line.
    openLink(link, sim.path);
    letPassesRun();
    EXPECT_EQ(link.snapshot().linesOwed, 1);

    // The reconnect drops the queue; the printer, still there, still owes the answer to the line it took.
    const int connection = link.snapshot().connection;
    link.reconnect();
    ASSERT_TRUE(waitUntil([&] { return link.snapshot().connection > connection; }));
    EXPECT_EQ(link.snapshot().linesOwed, 1);
    EXPECT_EQ(link.snapshot().statusText(), "Online, busy");
    EXPECT_EQ(link.takeQueued(), "");
    EXPECT_EQ(link.takeReceived(), "");
    letPassesRun();
    EXPECT_EQ(sim.loggedLines(), QList<QByteArray>{"G1 X1"});
}

TEST_F(ComLink, QueuedCommandGoesBeforeTheNextProgramLine)
{
    sim.command("mute");
    link.setProgram("G1 X1\nG1 X2\n");
    link.startStreaming();
    ASSERT_TRUE(sim.waitForLines(1));
    link.sendCommand("G28");
    letPassesRun();
    EXPECT_EQ(sim.loggedLines().size(), 1); // nothing before the acknowledgement
    for (int n = 2; n <= 3; ++n) {
        sim.command("say ok\\n");
        ASSERT_TRUE(sim.waitForLines(n));
    }
    sim.command("say ok\\n");
    ASSERT_TRUE(waitUntil([&] { return drained(link); }));
    EXPECT_EQ(sim.loggedLines(), (QList<QByteArray>{"G1 X1", "G28", "G1 X2"}));
    EXPECT_EQ(link.snapshot().programLinesConsumed, 2);
    EXPECT_TRUE(link.isProgramAtEnd());
    EXPECT_EQ(sim.finish(), 0);
}

TEST_F(ComLink, ProgramGoesOnPastANulByte)
{
    const char text[] = "G1 X1\n\0G1 X2\nG1 X3\0\nG1 X4\n";
    const QByteArray program(text, int(sizeof(text) - 1));
    link.setProgram(program);
    link.startStreaming();
    ASSERT_TRUE(waitUntil([&] { return drained(link); }));
    // The simulator may answer a line before its log shows it.
    ASSERT_TRUE(sim.waitForLines(4));
    EXPECT_EQ(sim.loggedLines(), (QList<QByteArray>{"G1 X1", "G1 X2", "G1 X3", "G1 X4"}));
    EXPECT_EQ(link.snapshot().programLinesConsumed, 4);
    EXPECT_TRUE(link.isProgramAtEnd());
    EXPECT_EQ(sim.finish(), 0);
}

TEST_F(ComLink, OnlyATextChannelOkAcknowledges)
{
    sim.command("mute");
    link.sendCommand("G1 X1\nG1 X2\nG1 X3");
    ASSERT_TRUE(sim.waitForLines(1));

    sim.command("say ok\\n@ok\\n#");
    ASSERT_TRUE(sim.waitForLines(2));
    EXPECT_EQ(receivedUntil(link, "G1 X2\n"), "G1 X1\nok\nG1 X2\n");

    // A printer that ends its lines with CR LF acknowledges all the same.
    sim.command("say ok\\r\\n");
    ASSERT_TRUE(sim.waitForLines(3));
    EXPECT_EQ(receivedUntil(link, "G1 X3\n"), "ok\r\nG1 X3\n");
    EXPECT_EQ(sim.finish(), 0);
}

TEST_F(ComLink, StartMidReadHaltsTheProgramWhereItStands)
{
    sim.command("mute");
    link.setProgram("G1 X1\nG1 X2\nG1 X3\n");
    link.startStreaming();
    ASSERT_TRUE(sim.waitForLines(1));
    const int position = link.snapshot().programPosition;
    ASSERT_GT(position, 0);

    // The fault line after "start" belongs to the discarded rest of the read.
    sim.command("say ok\\nstart\\nError:x\\n");
    ASSERT_TRUE(waitUntil([&] { return link.snapshot().runState == RunState::Halted; }));
    letPassesRun();
    EXPECT_EQ(link.snapshot().statusText(), "Online");
    EXPECT_EQ(link.snapshot().programPosition, position);
    EXPECT_EQ(link.snapshot().programLinesConsumed, 1);
    EXPECT_EQ(sim.loggedLines().size(), 1);
}

// A printer that restarts while a line is out never answers it: the wait up to its start is not its slowest answer,
// which would put a stop's question off by as long.
TEST_F(ComLink, ARestartIsNoAnswer)
{
    sim.command("mute");
    link.sendCommand("G1 X1");
    ASSERT_TRUE(sim.waitForLines(1));
    waitUntil([] { return false; }, 1500);
    sim.command("say start\\n");
    ASSERT_TRUE(waitUntil([&] { return link.snapshot().linesOwed == 0; }));
    EXPECT_LT(link.activity().slowestAnswerMs, 1000);
}

TEST_F(ComLink, ErrorReplyIsAHardwareError)
{
    sim.command("say Error:x\\n");
    ASSERT_TRUE(waitUntil([&] { return link.snapshot().state == LinkState::Error; }));
    EXPECT_EQ(link.snapshot().statusText(), "Error: Hardware Error: \"Error:x\"");
    EXPECT_TRUE(waitUntil([&] { return !processHolds(sim.path); }));
}

TEST_F(ComLink, ReconnectOpensAfterAnErrorOrAClose)
{
    link.markDisconnected();
    EXPECT_EQ(link.snapshot().statusText(), "Error: Disconnected");
    EXPECT_TRUE(waitUntil([&] { return !processHolds(sim.path); }));
    link.reconnect();
    EXPECT_TRUE(waitUntil([&] { return link.snapshot().state == LinkState::Online; }));

    link.requestPort(sim.path, linkBaudRate, false);
    ASSERT_TRUE(waitUntil([&] { return link.snapshot().state == LinkState::Offline && !processHolds(sim.path); }));
    link.reconnect();
    EXPECT_TRUE(waitUntil([&] { return link.snapshot().state == LinkState::Online; }));
    link.sendCommand("M105");
    EXPECT_EQ(receivedUntil(link, "B:"), "M105\nok T:0 B:0\n");
}

// A look at the link while it takes up a reconnect after an error sees the request pending or the link on its way
// back, never an error that nothing will reopen: the panel would give up on the printer then (a quit would end
// without its stop). The window between the two lasted microseconds; many reconnects give it many chances.
TEST_F(ComLink, AReconnectAfterAnErrorNeverLooksGivenUp)
{
    int givenUp = 0;
    for (int round = 0; round < 300 && !givenUp; ++round) {
        link.markDisconnected();
        ASSERT_EQ(link.snapshot().state, LinkState::Error);
        link.reconnect();
        // Looked at without a pause, as often as the link lets a look in.
        QElapsedTimer clock;
        clock.start();
        LinkSnapshot now = link.snapshot();
        for (; now.state != LinkState::Online && clock.elapsed() < 30000; now = link.snapshot())
            givenUp += now.state == LinkState::Error && !now.reconnectPending;
        ASSERT_EQ(now.state, LinkState::Online) << now.statusText().toStdString();
    }
    EXPECT_EQ(givenUp, 0);
}

// Every program line reaches the printer once, in order: the park move comes between two of them, and the
// return move goes back to where the last line before the pause left the head.
TEST_F(ComLink, PauseParksAndTheResumeGoesOnWhereItStopped)
{
    link.pauseStreaming();
    link.sendCommand("M117 idle");
    ASSERT_TRUE(sim.waitForLines(1));
    link.setParkPosition(5, 7, 3000);
    QList<QByteArray> programLines;
    QByteArray program;
    for (int i = 1; i <= 3000; ++i) {
        // The extruder's places are not whole: the resume must put the extruder back where the program left it.
        programLines.append("G1 X" + QByteArray::number(i) + " Y" + QByteArray::number(i % 7) + " E" +
                            QByteArray::number(i * 0.375, 'f', 3) + " F1200");
        program += programLines.last() + '\n';
    }
    link.setProgram(program);
    link.startStreaming();
    ASSERT_TRUE(waitUntil([&] { return link.snapshot().programLinesConsumed > 200; }));
    link.pauseStreaming();
    EXPECT_EQ(link.snapshot().runState, RunState::Halted);
    link.sendCommand("M117 paused");
    ASSERT_TRUE(waitUntil([&] { return sim.loggedLines().contains("M117 paused"); }));
    const QList<QByteArray> paused = sim.loggedLines();
    ASSERT_GE(paused.size(), 5);
    EXPECT_EQ(paused.first(), "M117 idle") << "a halted link has nothing to park";
    EXPECT_EQ(paused.mid(paused.size() - 3), (QList<QByteArray>{"G90", "G0 X5 Y7 F3000", "M117 paused"}));
    const QByteArray last = paused[paused.size() - 4];
    const int k = programLines.indexOf(last);
    ASSERT_GT(k, 0) << last.toStdString();
    EXPECT_EQ(paused.mid(1, k + 1), programLines.mid(0, k + 1));

    link.startStreaming();
    ASSERT_TRUE(waitWhileAdvancing([&] { return drained(link); },
                                   [&] { return qint64(link.snapshot().programLinesConsumed); }));
    const QList<QByteArray> back{"G90",
                                 "G0 X" + QByteArray::number(k + 1) + " Y" + QByteArray::number((k + 1) % 7) + " F3000",
                                 "G1 F1200", "G92 E" + QByteArray::number((k + 1) * 0.375, 'f', 3)};
    ASSERT_TRUE(sim.waitForLines(paused.size() + back.size() + programLines.size() - k - 1));
    const QList<QByteArray> resumed = sim.loggedLines().mid(paused.size());
    EXPECT_EQ(resumed.mid(0, back.size()), back);
    EXPECT_EQ(resumed.mid(back.size()), programLines.mid(k + 1));
    EXPECT_TRUE(link.isProgramAtEnd());
    EXPECT_EQ(sim.finish(), 0);
}

TEST_F(ComLink, BypassFlagsSkipTheProgramsCommands)
{
    const QByteArray program = "M104 S200\nM106 S255\nG1 X1\nM140 S60\nM107\nM1040\n";
    const struct
    {
        bool heat, fan;
        QList<QByteArray> sent;
    } cases[] = {
        {false, false, {"M104 S200", "M106 S255", "G1 X1", "M140 S60", "M107", "M1040"}},
        {true, false, {"M106 S255", "G1 X1", "M107", "M1040"}},
        {false, true, {"M104 S200", "G1 X1", "M140 S60", "M1040"}},
        {true, true, {"G1 X1", "M1040"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "heat " << c.heat << ", fan " << c.fan);
        link.setBypassHeatCommands(c.heat);
        link.setBypassFanCommands(c.fan);
        EXPECT_EQ(link.bypassHeatCommands(), c.heat);
        EXPECT_EQ(link.bypassFanCommands(), c.fan);
        const int before = sim.loggedLines().size();
        link.setProgram(program);
        link.startStreaming();
        ASSERT_TRUE(waitUntil([&] { return drained(link); }));
        ASSERT_TRUE(sim.waitForLines(before + c.sent.size()));
        EXPECT_EQ(sim.loggedLines().mid(before), c.sent);
        EXPECT_EQ(link.snapshot().programLinesConsumed, 6) << "skipped lines count all the same";
    }
}

TEST(ComLinkDrop, LostPrinterEndsTheLinkAndHaltsTheProgram)
{
    for (const bool streaming : {false, true}) {
        SCOPED_TRACE(streaming ? "streaming" : "idle");
        SimPrinter sim;
        LinkUnderTest link;
        ASSERT_TRUE(openLink(link, sim.path));
        if (streaming) {
            link.setProgram(manyLines(200000));
            link.startStreaming();
            ASSERT_TRUE(waitUntil([&] { return link.snapshot().programLinesConsumed > 50; }));
            link.captureResumeState();
        }
        sim.command("drop");
        ASSERT_TRUE(waitUntil([&] { return link.snapshot().state == LinkState::Error; }));
        // What happened, not what a system call last left behind.
        const QString status = link.snapshot().statusText();
        EXPECT_TRUE(status == "Error: " + QString(lostPortText) ||
                    (status.startsWith("Error: Write error. ") && status.size() > 20))
            << status.toStdString();
        EXPECT_TRUE(waitUntil([&] { return link.snapshot().runState == RunState::Halted && !processHolds(sim.path); }));
        const int position = link.snapshot().programPosition;
        letPassesRun();
        EXPECT_EQ(link.snapshot().programPosition, position);
        EXPECT_EQ(link.isProgramAtStart(), !streaming);
        // The resume capture is gone: restoring queues nothing.
        link.takeQueued();
        link.restoreResumeState();
        EXPECT_EQ(link.takeQueued(), "");
    }
}

// A printer on a path of its own, as a by-id link to its terminal: one that restarted comes back on a new terminal
// behind the same path.
struct PrinterOnItsOwnPath
{
    // A new printer behind the path; false when it did not start.
    bool replace()
    {
        sim = std::make_unique<SimPrinter>();
        QFile::remove(port);
        return !sim->path.isEmpty() && QFile::link(sim->path, port);
    }

    const QString port = testsupport::tempRoot() + "/usb-printer-if00";
    std::unique_ptr<SimPrinter> sim;
};

// The printer dies with a line unacknowledged and comes back on the same path (a by-id link to its new
// terminal): after the reopen the program goes on with that line, so every line reaches the printer.
TEST(ComLinkDrop, TheLineThePrinterDidNotAcknowledgeIsSentAfterTheReopen)
{
    PrinterOnItsOwnPath printer;
    std::unique_ptr<SimPrinter> &sim = printer.sim;
    ASSERT_TRUE(printer.replace());
    ComThread link;
    ASSERT_TRUE(openLink(link, printer.port));
    QList<QByteArray> programLines;
    for (const QByteArray &line : manyLines(400).split('\n'))
        if (!line.isEmpty())
            programLines << line;
    link.setProgram(manyLines(400));
    link.startStreaming();
    ASSERT_TRUE(waitUntil([&] { return link.snapshot().programLinesConsumed > 50; }));
    sim->command("mute");
    ASSERT_TRUE(waitUntil([&] {
        const int logged = int(sim->loggedLines().size());
        letPassesRun();
        return link.snapshot().linesOwed == 1 && sim->loggedLines().size() == logged;
    }));
    const QList<QByteArray> first = sim->loggedLines();
    ASSERT_EQ(first, programLines.mid(0, first.size()));
    sim->process.kill();
    sim->process.waitForFinished();
    ASSERT_TRUE(waitUntil([&] { return link.snapshot().state == LinkState::Error; }));
    EXPECT_EQ(link.snapshot().programLinesConsumed, first.size() - 1)
        << "the unacknowledged line is not counted as passed";

    ASSERT_TRUE(printer.replace());
    link.reconnect();
    ASSERT_TRUE(waitUntil([&] { return link.snapshot().state == LinkState::Online; }));
    link.startStreaming();
    ASSERT_TRUE(waitUntil([&] { return drained(link); }));
    EXPECT_EQ(sim->loggedLines(), programLines.mid(first.size() - 1));
    EXPECT_EQ(link.snapshot().programLinesConsumed, programLines.size());
    EXPECT_EQ(sim->finish(), 0);
}

TEST(ComLinkLifetime, DestructorWaitsForTheThreadAndClosesThePort)
{
    SimPrinter sim;
    auto link = std::make_unique<ComThread>();
    ASSERT_TRUE(openLink(*link, sim.path));
    link.reset();
    // The thread closes the port as it leaves.
    EXPECT_FALSE(processHolds(sim.path));
}

TEST_F(ComLink, StreamsTheSampleProgramAsThePrinterMustSeeIt)
{
    QFile programFile(testsupport::dataDir() + "linkprogram.gcode");
    QFile sentFile(testsupport::dataDir() + "linkprogram.sent");
    ASSERT_TRUE(programFile.open(QIODevice::ReadOnly) && sentFile.open(QIODevice::ReadOnly));
    const QByteArray program = programFile.readAll();
    ASSERT_FALSE(program.endsWith('\n'));
    QList<QByteArray> expected = sentFile.readAll().split('\n');
    expected.removeAll(QByteArray());

    link.setBypassHeatCommands(true);
    link.setProgram(program);
    link.startStreaming();
    ASSERT_TRUE(waitUntil([&] { return drained(link); }));
    ASSERT_TRUE(sim.waitForLines(expected.size()));
    EXPECT_EQ(sim.loggedLines(), expected);
    EXPECT_EQ(link.snapshot().programLinesConsumed, program.count('\n'));
    EXPECT_TRUE(link.isProgramAtEnd());
    EXPECT_EQ(sim.finish(), 0);
}

TEST(ComLinkLifetime, DestructorEndsAWriteThePrinterHolds)
{
    SimPrinter sim;
    auto link = std::make_unique<ComThread>();
    ASSERT_TRUE(openLink(*link, sim.path));
    // XOFF stops the terminal's output until the printer sends any byte again.
    sim.command("say \\x13");
    waitUntil([] { return false; }, 200);
    link->sendCommand("M117 " + QString(1 << 20, 'x'));
    ASSERT_TRUE(waitUntil([&] { return link->snapshot().linesOwed == 1; }));
    letPassesRun();
    ASSERT_EQ(sim.loggedLines().size(), 0) << "the terminal did not hold the line";
    link.reset();
    EXPECT_FALSE(processHolds(sim.path));
}

// A program whose lines the printer's log shows one for one.
QList<QByteArray> programLines(int n)
{
    QList<QByteArray> lines;
    for (int i = 0; i < n; ++i)
        lines.append("G1 X" + QByteArray::number(i));
    return lines;
}

QByteArray joined(const QList<QByteArray> &lines)
{
    QByteArray program;
    for (const QByteArray &line : lines)
        program += line + '\n';
    return program;
}

// The panel's reconnect (and the port's hand-back after a firmware step) keeps the answer owed to the line in flight:
// a printer that did not restart has taken the line, and its answer counts however late it comes (a move's answer
// waits for room in the planner), so the line is carried out once. An answer lost on the way is settled as after any
// silence: the link asks the printer again, and the program goes on after the line.
TEST(ComLinkReconnect, ALineThePrinterTookGoesOutOnce)
{
    const struct
    {
        const char *fault;
        int reconnectAfterMs; // after the line went out
        QList<QByteArray> sent;
    } cases[] = {
        {"delay 300", 0, {"G1 X1", "G1 X2", "G1 X3"}},
        {"delay 3000", 300, {"G1 X1", "G1 X2", "G1 X3"}}, // the answer comes after the port is back
        {"lose 1", 0, {"G1 X1", printerwire::SilenceQuery, "G1 X2", "G1 X3"}},
    };
    const QList<QByteArray> program = {"G1 X1", "G1 X2", "G1 X3"};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fault);
        SimPrinter sim;
        ComThread link;
        link.setSilenceLimit(1500);
        ASSERT_TRUE(openLink(link, sim.path));
        sim.command(c.fault);
        link.setProgram(joined(program));
        link.startStreaming();
        ASSERT_TRUE(sim.waitForLines(1));
        waitUntil([] { return false; }, c.reconnectAfterMs);
        ASSERT_EQ(link.snapshot().linesOwed, 1);

        link.reconnect();
        sim.command("delay 0"); // for the lines after the first
        ASSERT_TRUE(waitUntil([&] { return link.isProgramAtEnd() && link.snapshot().linesOwed == 0; }));
        ASSERT_TRUE(sim.waitForLines(c.sent.size()));
        EXPECT_EQ(sim.loggedLines(), c.sent);
        EXPECT_EQ(link.snapshot().programLinesConsumed, 3);
        // printersim ends with status 3 when a line comes while the answer to the one before is owed.
        EXPECT_EQ(sim.finish(), 0);
    }
}

// A fault line ends the link; after the reconnect the program goes on behind the line in flight, whether its "ok"
// came before the fault line or behind it, in the same read or the next, or never: the printer is still there and
// has taken it.
TEST(ComLinkFault, OnlyTheLineThePrinterDidNotAcknowledgeGoesOutAgain)
{
    const struct
    {
        const char *name;
        QList<QByteArray> faults; // given before the program starts: they hit the answer to its first line
        QByteArray reply;         // said in one write once the first line has come, in place of its lost answer
        QList<QByteArray> sent;
    } cases[] = {
        {"fault line, then ok", {"lose 1"}, "Error:x\\nok\\n", {"G1 X1", "G1 X2", "G1 X3"}},
        {"ok, then fault line", {"lose 1"}, "ok\\nError:x\\n", {"G1 X1", "G1 X2", "G1 X3"}},
        {"fault line, then ok in a write of its own", {"noise Error:x\\n", "gap 5"}, "", {"G1 X1", "G1 X2", "G1 X3"}},
        {"fault line, then ok 300 ms later", {"noise Error:x\\n", "gap 300"}, "", {"G1 X1", "G1 X2", "G1 X3"}},
        // The printer took the line: asked after the silence, it answers, and the program goes on.
        {"fault line without ok", {"lose 1"}, "Error:x\\n", {"G1 X1", printerwire::SilenceQuery, "G1 X2", "G1 X3"}},
    };
    const QList<QByteArray> program = {"G1 X1", "G1 X2", "G1 X3"};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SimPrinter sim;
        ComThread link;
        link.setSilenceLimit(1000);
        ASSERT_TRUE(openLink(link, sim.path));
        for (const QByteArray &fault : c.faults)
            sim.command(fault);
        link.setProgram(joined(program));
        link.startStreaming();
        ASSERT_TRUE(sim.waitForLines(1));
        if (!c.reply.isEmpty())
            sim.command("say " + c.reply);
        ASSERT_TRUE(waitUntil([&] { return link.snapshot().state == LinkState::Error; }));
        EXPECT_EQ(link.snapshot().statusText(), "Error: Hardware Error: \"Error:x\"");
        EXPECT_TRUE(waitUntil([&] { return link.snapshot().runState == RunState::Halted; }));

        link.reconnect();
        ASSERT_TRUE(waitUntil([&] { return link.snapshot().state == LinkState::Online; }));
        link.startStreaming();
        ASSERT_TRUE(waitUntil([&] { return link.isProgramAtEnd() && link.snapshot().linesOwed == 0; }));
        ASSERT_TRUE(sim.waitForLines(c.sent.size()));
        EXPECT_EQ(sim.loggedLines(), c.sent);
        EXPECT_EQ(link.snapshot().programLinesConsumed, 3);
        EXPECT_EQ(sim.finish(), 0);
    }
}

// A reply that is lost or garbled on the way leaves its line waiting: after a silence the link asks the printer
// again, and the answer releases the line. The print goes on, and no program line is sent twice.
TEST(ComLinkSilence, ALostOrGarbledReplyDoesNotStopThePrint)
{
    const struct
    {
        const char *name;
        QStringList simArguments;
        QByteArray fault; // before the program starts: hits the answer to its first line
        int queries;      // times the link has to ask again
    } cases[] = {
        {"stray frame byte", {}, "noise @", 1}, {"noise before ok", {}, "noise zz", 1},
        {"reply lost", {}, "lose 1", 1},        {"query's reply lost too", {}, "lose 2", 2},
        {"CR LF line ends", {"--crlf"}, "", 0}, {"NULs before ok, as at a reopen", {}, "noise \\x00\\x00", 0},
    };
    const QList<QByteArray> program = programLines(40);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SimPrinter sim(SimPrinter::LogLines, c.simArguments);
        ComThread link;
        // Short, and still long enough for the printer's answer to the question on a loaded machine: else the link
        // asks once more.
        link.setSilenceLimit(1500);
        ASSERT_TRUE(openLink(link, sim.path));
        if (!c.fault.isEmpty())
            sim.command(c.fault);
        link.setProgram(joined(program));
        link.startStreaming();
        if (c.queries > 1) {
            // While the printer stays silent after being asked, the status says so.
            EXPECT_TRUE(waitUntil([&] { return link.snapshot().statusText() == "Online, busy, no reply"; }));
        }
        ASSERT_TRUE(waitUntil([&] { return drained(link); }));
        EXPECT_EQ(link.snapshot().statusText(), "Online");
        EXPECT_TRUE(link.isProgramAtEnd());
        QList<QByteArray> expected = program;
        for (int i = 0; i < c.queries; ++i)
            expected.insert(1, printerwire::SilenceQuery);
        ASSERT_TRUE(sim.waitForLines(expected.size()));
        EXPECT_EQ(sim.loggedLines(), expected);
        EXPECT_EQ(sim.finish(), 0);
    }
}

// What the printer says while a line waits for its answer: a firmware that reports its temperatures on its own sends
// them whether the answer was lost or not, so they do not put the question off, and the print goes on after it; its
// word that it is still at the line ("echo:busy: processing") does, and the late answer counts.
TEST(ComLinkSilence, OnlyWordOfTheLineHoldsTheQuestionOff)
{
    const struct
    {
        const char *name;
        QByteArray fault; // given once the first line is answered: hits the second line's answer
        QByteArray said;  // what the printer says every 200 ms meanwhile
        QList<QByteArray> sent;
    } cases[] = {
        {"temperature reports after a lost answer",
         "lose 1",
         "say T:200 B:60\\n",
         {"G1 X1", "G1 X2", printerwire::SilenceQuery, "G1 X3"}},
        {"busy while the answer is late", "delay 3000", "say echo:busy: processing\\n", {"G1 X1", "G1 X2", "G1 X3"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SimPrinter sim;
        ComThread link;
        // Many report periods long, so that a loaded machine's pauses do not pass for silence.
        link.setSilenceLimit(1500);
        ASSERT_TRUE(openLink(link, sim.path));
        link.sendCommand("G1 X1");
        ASSERT_TRUE(waitUntil([&] { return sim.loggedLines().size() == 1 && link.snapshot().linesOwed == 0; }));
        sim.command(c.fault);
        link.setProgram("G1 X2\nG1 X3\n");
        link.startStreaming();
        QElapsedTimer waited;
        waited.start();
        while (!(link.isProgramAtEnd() && drained(link)) && !waited.hasExpired(15000)) {
            sim.command(c.said);
            waitUntil([] { return false; }, 200);
        }
        ASSERT_TRUE(link.isProgramAtEnd() && drained(link)) << "the print stalled while the printer talked";
        ASSERT_TRUE(sim.waitForLines(c.sent.size()));
        EXPECT_EQ(sim.loggedLines(), c.sent);
        EXPECT_EQ(sim.finish(), 0) << "a line came while the printer still owed the answer to the one before";
    }
}

// A stop behind a line whose answer has not come asks the printer about it, as the panel does for a quit that cannot
// wait out the silence limit: only once the answer is later than this printer has ever been, never while it may
// merely be late (a second line on the wire, which printersim ends on with status 3).
TEST(ComLinkStop, AStopAsksOnlyWhenTheAnswerIsOverdue)
{
    const struct
    {
        const char *name;
        QByteArray delay; // from the start: how late every answer is
        QByteArray fault; // given once the first line is answered
        QList<QByteArray> sent;
    } cases[] = {
        {"every answer 3 s late", "delay 3000", "", {"G1 X1", "G1 X2", "G90", "G0 X0 Y0 F5000"}},
        {"the answer lost",
         "delay 15",
         "lose 1",
         {"G1 X1", "G1 X2", printerwire::SilenceQuery, "G90", "G0 X0 Y0 F5000"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SimPrinter sim;
        ComThread link;
        link.setSilenceLimit(10 * 60 * 1000);
        ASSERT_TRUE(openLink(link, sim.path));
        sim.command(c.delay);
        link.sendCommand("G1 X1");
        ASSERT_TRUE(waitUntil([&] { return sim.loggedLines().size() == 1 && link.snapshot().linesOwed == 0; }));
        if (!c.fault.isEmpty())
            sim.command(c.fault);
        link.setProgram("G1 X2\nG1 X3\n");
        link.startStreaming();
        ASSERT_TRUE(sim.waitForLines(2));
        link.pauseStreaming(); // the stop: parks the head
        bool asked = false;
        ASSERT_TRUE(waitUntil([&] {
            if (!asked && linkpolicy::stopAsksAtOnce(link.activity(), link.times())) {
                asked = true;
                link.askAgainNow();
            }
            return !link.snapshot().commandsOutstanding;
        })) << "the park move did not reach the printer";
        ASSERT_TRUE(sim.waitForLines(c.sent.size()));
        EXPECT_EQ(sim.loggedLines(), c.sent);
        EXPECT_EQ(sim.finish(), 0) << "a line came while the printer still owed the answer to the one before";
    }
}

// The slowest answer a stop's question waits behind is this printer's on this connection, and only to a line the link
// did not ask about: the answer to its own question comes after the silence limit, and one from before a reopen may
// have come from a printer that has since restarted. Either would put every later stop's question off by as long.
TEST(ComLinkStop, TheSlowestAnswerIsThisConnectionsOwn)
{
    SimPrinter sim;
    ComThread link;
    const int silenceLimitMs = 3000;
    link.setSilenceLimit(silenceLimitMs);
    ASSERT_TRUE(openLink(link, sim.path));
    sim.command("lose 1");
    link.sendCommand("G1 X1");
    ASSERT_TRUE(waitUntil([&] { return sim.loggedLines().size() == 2 && link.snapshot().linesOwed == 0; }));
    EXPECT_EQ(sim.loggedLines(), (QList<QByteArray>{"G1 X1", printerwire::SilenceQuery}));
    EXPECT_LT(link.activity().slowestAnswerMs, silenceLimitMs) << "the answer to the link's question counted";

    sim.command("delay 1500");
    link.sendCommand("G1 X2");
    ASSERT_TRUE(waitUntil([&] { return sim.loggedLines().size() == 3 && link.snapshot().linesOwed == 0; }));
    EXPECT_GE(link.activity().slowestAnswerMs, 1500);

    sim.command("delay 0");
    const int connection = link.snapshot().connection;
    link.reconnect();
    ASSERT_TRUE(waitUntil([&] { return link.snapshot().connection > connection; }));
    EXPECT_EQ(link.activity().slowestAnswerMs, 0) << "kept across the reopen";
    link.sendCommand("G1 X3");
    ASSERT_TRUE(waitUntil([&] { return sim.loggedLines().size() == 4 && link.snapshot().linesOwed == 0; }));
    EXPECT_LT(link.activity().slowestAnswerMs, 1500);

    // A line owed over a reconnect: its answer comes after the reopen, which reads on 2 s for it first. On this
    // connection it waited only since the opening.
    sim.command("delay 2500");
    link.sendCommand("G1 X4");
    ASSERT_TRUE(sim.waitForLines(5));
    link.reconnect();
    ASSERT_TRUE(waitUntil([&] { return link.snapshot().connection > connection + 1; }));
    ASSERT_TRUE(waitUntil([&] { return link.snapshot().linesOwed == 0; }));
    EXPECT_LT(link.activity().slowestAnswerMs, 2000) << "counted from before the reopen";
    EXPECT_EQ(sim.finish(), 0);
}

// A lost answer while the printer reports its temperatures unasked, as the quit and the stop see the link: the
// printer is alive (its bytes come), but the reports are no word of the line, so the stop's question comes due all
// the same, and its answer lets the park move out.
TEST(ComLinkStop, UnaskedReportsShowThePrinterAliveAndSayNothingOfTheLine)
{
    SimPrinter sim;
    ComThread link;
    link.setSilenceLimit(10 * 60 * 1000);
    ASSERT_TRUE(openLink(link, sim.path));
    link.sendCommand("G1 X1");
    ASSERT_TRUE(waitUntil([&] { return sim.loggedLines().size() == 1 && link.snapshot().linesOwed == 0; }));
    sim.command("lose 1");
    link.sendCommand("G1 X2");
    ASSERT_TRUE(sim.waitForLines(2));
    const linkpolicy::LinkTimes times = link.times();
    linkpolicy::LinkActivity seen;
    bool due = false;
    QElapsedTimer reporting;
    reporting.start();
    while (!due && !reporting.hasExpired(20000)) {
        sim.command("say T:200 B:60\\n");
        waitUntil([] { return false; }, 200);
        seen = link.activity();
        due = linkpolicy::stopAsksAtOnce(seen, times);
    }
    ASSERT_TRUE(due) << "the reports put the stop's question off";
    EXPECT_TRUE(seen.owed);
    EXPECT_EQ(seen.line.kind, linkpolicy::LineKind::Ordinary);
    EXPECT_GE(seen.sinceWordMs, times.stopAsksAfterMs);
    // Bytes came since the line went out: the printer is alive.
    EXPECT_LT(seen.sinceByteMs, seen.sinceWordMs) << "the reports did not count as signs of life";
    EXPECT_TRUE(linkpolicy::printerAlive(seen, times));
    EXPECT_GE(seen.sinceSentMs, seen.sinceWordMs);

    link.sendCommand("G90\nG0 X0 Y0 F5000");
    link.askAgainNow();
    ASSERT_TRUE(waitUntil([&] { return !link.snapshot().commandsOutstanding; }));
    ASSERT_TRUE(sim.waitForLines(5));
    EXPECT_EQ(sim.loggedLines(),
              (QList<QByteArray>{"G1 X1", "G1 X2", printerwire::SilenceQuery, "G90", "G0 X0 Y0 F5000"}));
    EXPECT_EQ(sim.finish(), 0);
}

// A quit waits for a dwell that ends on time with its answer a little late (the firmware dwells once the moves ahead
// are done), and the stop's lines follow it; a quit gives up only on a printer that shows no life.
TEST(ComLinkStop, AQuitWaitsForADwellThatEndsOnTime)
{
    SimPrinter sim;
    ComThread link;
    linkpolicy::LinkTimes times;
    // A printer that shows no life is given little, so that only the dwell's own allowance keeps the quit waiting.
    times.aliveAfterByteMs = 300;
    times.quitSilentPrinterMs = 300;
    link.setTimes(times);
    ASSERT_TRUE(openLink(link, sim.path));
    sim.command("delay 20");
    link.sendCommand("G4 P1500");
    ASSERT_TRUE(sim.waitForLines(1));
    QElapsedTimer sinceStop;
    sinceStop.start();
    link.sendCommand("G90\nG0 X0 Y0 F5000\nM110 S2");
    Ending quit;
    quit.ask(EndCause::Window, 0);
    bool gaveUp = false;
    ASSERT_TRUE(waitUntil([&] {
        gaveUp = !linkpolicy::quitWaits(quit, sinceStop.elapsed(), sinceStop.elapsed(), link.activity(), link.times());
        return gaveUp || !link.snapshot().commandsOutstanding;
    }));
    EXPECT_FALSE(gaveUp) << "the quit gave up " << sinceStop.elapsed() << " ms after the stop";
    ASSERT_TRUE(sim.waitForLines(4));
    EXPECT_EQ(sim.loggedLines(), (QList<QByteArray>{"G4 P1500", "G90", "G0 X0 Y0 F5000", "M110 S2"}));
    EXPECT_EQ(sim.finish(), 0);
}

// Lines the printer answers only once they are done: a heat-up, reporting temperatures or saying nothing at all as
// firmwares differ, and a wait for the user. The link asks nothing meanwhile (a query while the answer is owed would
// be taken for the next line's, or make printersim end with status 3), and the line after goes out once the answer
// has come.
TEST(ComLinkSilence, ALineSlowByNatureIsNoSilence)
{
    const struct
    {
        const char *name;
        QByteArray setup; // given to printersim first
        QByteArray line;
        bool userGoesOn; // the test presses the printer's button once the line has waited past the silence limit
    } cases[] = {
        {"heat-up reporting", "heat 1.5", "M190 S60", false},
        {"heat-up quiet", "heat 1.5 quiet", "M109 S200", false},
        {"wait for the user", "", "M0", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SimPrinter sim;
        ComThread link;
        link.setSilenceLimit(300);
        ASSERT_TRUE(openLink(link, sim.path));
        if (!c.setup.isEmpty())
            sim.command(c.setup);
        const QList<QByteArray> program = {"G1 X1", c.line, "G1 X2"};
        link.setProgram(joined(program));
        link.startStreaming();
        ASSERT_TRUE(sim.waitForLines(2));
        if (c.userGoesOn) {
            EXPECT_FALSE(sim.waitForLines(3, 1000)) << "asked while the user had not pressed the button";
            sim.command("go");
        }
        ASSERT_TRUE(waitUntil([&] { return drained(link); }));
        ASSERT_TRUE(sim.waitForLines(program.size()));
        EXPECT_EQ(sim.loggedLines(), program);
        // Answered, the slow line no longer counts as under way: a quit does not wait for it.
        EXPECT_FALSE(link.activity().owed);
        EXPECT_EQ(sim.finish(), 0) << "a line came while the printer still owed the answer to the one before";
    }
}

// More lines firmwares answer only once what they order is done: the moves ahead, a filament change, heater tuning,
// a heat-up of the chamber or of every heater, probing one point, a wait for a pin. The link asks nothing meanwhile.
TEST(ComLinkSilence, LinesAnsweredWhenDoneAreNoSilence)
{
    for (const QByteArray line : {"M400", "M600", "M303 E0 S200 C8", "M191 S40", "M116", "G30", "M226 P1 S0"}) {
        SCOPED_TRACE(line.toStdString());
        SimPrinter sim;
        ComThread link;
        link.setSilenceLimit(300);
        ASSERT_TRUE(openLink(link, sim.path));
        sim.command("delay 1000");
        link.sendCommand(line);
        ASSERT_TRUE(sim.waitForLines(1));
        ASSERT_TRUE(waitUntil([&] { return link.snapshot().linesOwed == 0; }));
        EXPECT_EQ(sim.loggedLines(), QList<QByteArray>{line});
        EXPECT_EQ(sim.finish(), 0) << "asked while the printer still owed the answer";
    }
}

// A reconnect while the printer heats up or waits for its user: the answer comes long after the reopen, and counts;
// the line is carried out once.
TEST(ComLinkReconnect, ALineSlowByNatureIsNotSentAgain)
{
    const struct
    {
        const char *name;
        QByteArray setup;
        QByteArray line;
        bool userGoesOn;
    } cases[] = {
        {"heat-up", "heat 3", "M109 S200", false},
        {"wait for the user", "", "M1", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SimPrinter sim;
        ComThread link;
        ASSERT_TRUE(openLink(link, sim.path));
        if (!c.setup.isEmpty())
            sim.command(c.setup);
        const QList<QByteArray> program = {c.line, "G1 X1", "G1 X2"};
        link.setProgram(joined(program));
        link.startStreaming();
        ASSERT_TRUE(sim.waitForLines(1));
        const int connection = link.snapshot().connection;
        link.reconnect();
        ASSERT_TRUE(waitUntil([&] { return link.snapshot().connection > connection; }));
        if (c.userGoesOn) {
            // Longer than a lost answer is waited for after a reopen.
            EXPECT_FALSE(sim.waitForLines(2, 2500)) << "sent again while the user had not pressed the button";
            sim.command("go");
        }
        ASSERT_TRUE(waitUntil([&] { return link.isProgramAtEnd() && link.snapshot().linesOwed == 0; }, 10000));
        ASSERT_TRUE(sim.waitForLines(program.size()));
        EXPECT_EQ(sim.loggedLines(), program);
        EXPECT_EQ(link.snapshot().programLinesConsumed, 3);
        EXPECT_EQ(sim.finish(), 0);
    }
}

// The port is lost during a heat-up and comes back (a by-id link to the printer's new terminal): a printer that may
// have restarted has forgotten the heat-up, which goes out again, and the program goes on after it.
TEST(ComLinkDrop, AHeatUpLostWithThePortGoesOutAgain)
{
    PrinterOnItsOwnPath printer;
    std::unique_ptr<SimPrinter> &sim = printer.sim;
    ASSERT_TRUE(printer.replace());
    ComThread link;
    ASSERT_TRUE(openLink(link, printer.port));
    sim->command("heat 30 quiet");
    const QList<QByteArray> program = {"M109 S200", "G1 X1"};
    link.setProgram(joined(program));
    link.startStreaming();
    ASSERT_TRUE(sim->waitForLines(1));
    sim->command(printerwire::SimDrop);
    ASSERT_TRUE(waitUntil([&] { return link.snapshot().state == LinkState::Error; }));

    ASSERT_TRUE(printer.replace());
    link.reconnect();
    ASSERT_TRUE(waitUntil([&] { return link.snapshot().state == LinkState::Online; }));
    link.startStreaming();
    ASSERT_TRUE(waitUntil([&] { return link.isProgramAtEnd() && link.snapshot().linesOwed == 0; }));
    ASSERT_TRUE(sim->waitForLines(program.size()));
    EXPECT_EQ(sim->loggedLines(), program);
    EXPECT_EQ(sim->finish(), 0);
}

// A printer that dwells says nothing until the dwell is over. Asking it meanwhile would have its late "ok" and
// the query's answer acknowledge the next line early: the link waits the dwell on top of the silence limit, and
// still asks once that has passed too.
TEST(ComLinkSilence, ADwellLongerThanTheSilenceLimitIsNoSilence)
{
    const struct
    {
        QByteArray dwell;
        QByteArray fault; // given before the dwell goes out
        int queries;
    } cases[] = {
        {"G4 P600", "", 0},
        {"G4 S1", "", 0},
        {"g4s0.6", "", 0},
        {"G4 P600", "lose 1", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dwell.toStdString() + " " + c.fault.toStdString());
        SimPrinter sim;
        ComThread link;
        link.setSilenceLimit(300);
        ASSERT_TRUE(openLink(link, sim.path));
        const QList<QByteArray> program = {"G1 X1", c.dwell, "G1 X2", "G1 X3"};
        link.setProgram(joined(program.mid(0, 1)));
        link.startStreaming();
        ASSERT_TRUE(waitUntil([&] { return drained(link); }));
        if (!c.fault.isEmpty())
            sim.command(c.fault);
        link.setProgram(joined(program.mid(1)));
        link.startStreaming();
        ASSERT_TRUE(waitUntil([&] { return drained(link); }));
        QList<QByteArray> expected = program;
        for (int i = 0; i < c.queries; ++i)
            expected.insert(2, printerwire::SilenceQuery);
        ASSERT_TRUE(sim.waitForLines(expected.size()));
        EXPECT_EQ(sim.loggedLines(), expected);
        EXPECT_EQ(sim.finish(), 0) << "a line came while the printer still owed the answer to the one before";
    }
}

// A line answered later than the silence limit, by a firmware that holds what comes meanwhile in its command buffer
// and answers each line in order: the link's question brings an answer of its own behind the late one, and the link
// takes neither for the next line's. The question is the only line the printer ever held; the print goes on with one
// line owed at a time, every line once and in order. Also when the question's answer is lost with the line's.
TEST(ComLinkSilence, ALateAnswerAndItsQuestionsAnswerAreTwo)
{
    for (const bool lost : {false, true}) {
        SCOPED_TRACE(lost ? "the line's answer lost" : "the line's answer late");
        SimPrinter sim;
        ComThread link;
        link.setSilenceLimit(1000);
        ASSERT_TRUE(openLink(link, sim.path));
        sim.command("buffer 4");
        sim.command("delay 100");
        const QList<QByteArray> program = programLines(30);
        link.setProgram(joined(program));
        link.startStreaming();
        ASSERT_TRUE(sim.waitForLines(5));
        sim.command(lost ? "lose 1" : "delay 1800");
        const int late = int(sim.loggedLines().size());
        ASSERT_TRUE(sim.waitForLines(late + 2));
        if (!lost)
            sim.command("delay 100");
        ASSERT_TRUE(waitUntil([&] { return link.isProgramAtEnd() && drained(link); }));
        QList<QByteArray> sent = sim.loggedLines();
        EXPECT_EQ(sent.count(printerwire::SilenceQuery), 1) << sent.join(" | ").toStdString();
        sent.removeAll(printerwire::SilenceQuery);
        EXPECT_EQ(sent, program);
        EXPECT_EQ(sim.finish(), 0);
        QList<QByteArray> held;
        for (const QByteArray &line : sim.process.readAllStandardOutput().split('\n'))
            if (line.startsWith(printerwire::SimHeld))
                held << line.mid(int(strlen(printerwire::SimHeld)) + 1);
        EXPECT_EQ(held, lost ? QList<QByteArray>{} : QList<QByteArray>{printerwire::SilenceQuery})
            << "lines went out while the printer still owed an answer: " << held.join(" | ").toStdString();
    }
}

// A heat-up whose answer is lost: the firmware reported its temperatures while it heated and stops once it is done;
// the link asks for the answer once the reports have stopped, not after the heat-up's own long allowance.
TEST(ComLinkSilence, AHeatUpsLostAnswerIsAskedForOnceTheReportsStop)
{
    SimPrinter sim;
    ComThread link;
    linkpolicy::LinkTimes times;
    times.reportsStopMs = 1500;
    link.setTimes(times);
    ASSERT_TRUE(openLink(link, sim.path));
    sim.command("heat 2");
    sim.command("lose 1");
    link.setProgram("M109 S200\nG1 X1\nG1 X2\n");
    link.startStreaming();
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(waitUntil([&] { return link.isProgramAtEnd() && drained(link); }, 20000))
        << "the print is still at the heat-up";
    EXPECT_LT(clock.elapsed(), 15000);
    EXPECT_EQ(sim.loggedLines(), (QList<QByteArray>{"M109 S200", printerwire::SilenceQuery, "G1 X1", "G1 X2"}));
    EXPECT_EQ(sim.finish(), 0);
}

} // namespace test_comlink
