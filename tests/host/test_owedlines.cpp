// What a panel owes its printer and what a quit does about it: as tables of the policy, and as a table of presses on a
// panel whose link is down, through the real panel and the simulated printer on a pseudo-terminal.
#include "host/owedlines.h"

#include "host/hostresources.h"
#include "host/printer.h"
#include "tests/common/waituntil.h"
#include "tests/host/loadprogram.h"
#include "tests/host/owedrows.h"
#include "tests/host/simprinter.h"
#include "tests/support/testsupport.h"
#include "ui_frameprinter.h"

#include <QFile>
#include <QLabel>
#include <gtest/gtest.h>
#include <memory>

namespace test_owedlines {

using namespace owedlines;
using linkpolicy::classifyLine;
using linkpolicy::LinkActivity;
using linkpolicy::LinkTimes;

using owedrows::Trouble;

// The link as the panel sees it at the look that decides, in each kind of trouble.
OwedView seenIn(Trouble trouble)
{
    OwedView v;
    v.online = true;
    v.sameConnection = true;
    switch (trouble) {
    case Trouble::SlowLine: // the owed lines wait behind a quiet heat-up
        v.activity = {true, classifyLine("M109 S200"), 10000, 10000, 10000};
        break;
    case Trouble::OkLate: // behind a move whose "ok" is 2.5 s late
        v.activity = {true, classifyLine("G1 X5"), 2500, 2500, 2500};
        break;
    case Trouble::Reconnect: // the link opened again, the late "ok" still owed: the reopen dropped the owed lines
        v.sameConnection = false;
        v.activity = {true, classifyLine("G1 X5"), 500, 500, 500};
        break;
    case Trouble::FaultLine: // the printer's fault line broke the link before they went out
        v.online = false;
        v.error = true;
        v.brokenByFaultLine = true;
        v.activity = {false, classifyLine("G1 X5"), 300, 300, 300};
        break;
    case Trouble::LostPort: // the port went away: nothing can reach the printer
        v.online = false;
        v.error = true;
        v.activity = {false, classifyLine("G1 X5"), 6000, 6000, 6000};
        break;
    case Trouble::UnaskedReports: // a lost "ok" 40 s ago, the printer reporting temperatures unasked meanwhile
        v.activity = {true, classifyLine("G1 X5"), 40000, 800, 40000};
        break;
    case Trouble::DownAgain: // reopened since the owed lines were queued, down again, the reopen asked for
        v.online = false;
        v.error = true;
        v.sameConnection = false;
        v.reconnectPending = true;
        v.activity = {false, classifyLine("G1 X5"), 300, 300, 300};
        break;
    }
    return v;
}

// {Stop, Pause} x each trouble x {stays open, window quit, SIGTERM}: what the panel does at the look, and whether each
// quit waits for the printer (the window's test drives the troubles and checks what the printer gets). A quit stops a
// paused print: it owes the printer the stop then. The quit has stopped the prints 6 s ago (past the patience for a
// silent printer).
TEST(OwedPolicy, WhatThePanelDoesAndWhatThePrinterGets)
{
    const LinkTimes times;
    const qint64 sinceStopMs = 6000;
    Ending byWindow, bySession;
    byWindow.ask(EndCause::Window, 0);
    bySession.ask(EndCause::Session, 0);
    for (const owedrows::OwedRow &r : owedrows::owedRows()) {
        SCOPED_TRACE(std::string(r.press == Owed::Stop ? "Stop, trouble " : "Pause, trouble ") +
                     std::to_string(int(r.trouble)));
        OwedView view = seenIn(r.trouble);
        view.owed = r.press;
        EXPECT_EQ(nextOwedStep(view, times), r.staysOpen) << "stays open";
        view.owed = Owed::Stop; // the quit stops a paused print
        view.closing = true;
        view.sinceClosingMs = sinceStopMs;
        EXPECT_EQ(nextOwedStep(view, times), r.quitting) << "quitting";
        EXPECT_EQ(linkpolicy::quitWaits(byWindow, sinceStopMs, sinceStopMs, view.activity, times), r.windowWaits);
        EXPECT_EQ(linkpolicy::quitWaits(bySession, sinceStopMs, sinceStopMs, view.activity, times), r.sessionWaits);
    }
}

// The steps' order and their once-only rules: taken wins; a fault line reopens once, and a printer that faults again
// is given up by a closing panel and kept owed by one left open; a reopen asked for and not yet made is waited for;
// the stop asks at once only once.
TEST(OwedPolicy, OnceOnlyAndWhatWins)
{
    const LinkTimes times;
    OwedView taken = seenIn(Trouble::OkLate);
    taken.owed = Owed::Stop;
    taken.answered = true;
    EXPECT_EQ(nextOwedStep(taken, times), OwedStep::Taken);
    taken.owed = Owed::Nothing;
    EXPECT_EQ(nextOwedStep(taken, times), OwedStep::Wait) << "nothing owed";

    // The owed lines answered with the temperature poll queued behind them (a printer whose every answer is later
    // than the poll's period always has one there), or taken at an earlier look and the port lost since.
    OwedView polled = seenIn(Trouble::OkLate);
    polled.owed = Owed::Stop;
    polled.answered = true;
    polled.closing = true;
    EXPECT_EQ(nextOwedStep(polled, times), OwedStep::Taken) << "a poll behind them";
    OwedView gone = seenIn(Trouble::LostPort);
    gone.owed = Owed::Stop;
    gone.closing = true;
    EXPECT_FALSE(owedTaken(gone));
    gone.takenEarlier = true;
    EXPECT_TRUE(owedTaken(gone));
    EXPECT_EQ(nextOwedStep(gone, times), OwedStep::Taken) << "taken before the port went";

    OwedView fault = seenIn(Trouble::FaultLine);
    fault.owed = Owed::Stop;
    fault.reconnectPending = true;
    EXPECT_EQ(nextOwedStep(fault, times), OwedStep::Wait) << "the reopen is on its way";
    fault.reconnectPending = false;
    fault.reopenTried = true;
    EXPECT_EQ(nextOwedStep(fault, times), OwedStep::Wait) << "faulted again, left open";
    fault.closing = true;
    EXPECT_EQ(nextOwedStep(fault, times), OwedStep::GiveUp) << "faulted again, closing";

    // A question whose answer is lost as well is asked again once it has had its time, while the quit's time for
    // questions lasts; the answer owed 2.5 s, no word of it since the last question.
    const struct
    {
        qint64 sinceClosingMs, sinceAskedMs;
        OwedStep step;
    } questions[] = {
        {3000, -1, OwedStep::AskNow},
        {3000, times.stopAsksAfterMs - 1, OwedStep::Wait},
        {6000, times.stopAsksAfterMs, OwedStep::AskNow},
        {times.quitQuestionsMs - 1, times.stopAsksAfterMs, OwedStep::AskNow},
        {times.quitQuestionsMs, times.stopAsksAfterMs, OwedStep::Wait},
    };
    for (const auto &q : questions) {
        OwedView late = seenIn(Trouble::OkLate);
        late.owed = Owed::Stop;
        late.closing = true;
        late.sinceClosingMs = q.sinceClosingMs;
        late.sinceAskedMs = q.sinceAskedMs;
        EXPECT_EQ(nextOwedStep(late, times), q.step) << q.sinceClosingMs << " ms closing, asked " << q.sinceAskedMs;
    }
}

TEST(OwedPolicy, QuitStatesAndWhatTheWindowSays)
{
    const struct
    {
        QuitState state;
        bool started;
        int status;
    } states[] = {
        {QuitState::Running, false, 0}, {QuitState::Asked, false, 0}, {QuitState::Waiting, true, 0},
        {QuitState::AtOnce, true, 0},   {QuitState::Closed, true, 0}, {QuitState::ClosedOwing, true, 1},
    };
    for (const auto &s : states) {
        EXPECT_EQ(quitStarted(s.state), s.started) << int(s.state);
        EXPECT_EQ(quitExitStatus(s.state), s.status) << int(s.state);
    }
    const LinkActivity heating{true, classifyLine("M109 S200"), 100, 100}, busy{true, classifyLine("G1 X5"), 100, 100};
    EXPECT_TRUE(quitShowsWhy(heating, 0)) << "a slow line at once";
    EXPECT_FALSE(quitShowsWhy(busy, quitBoxAfterMs - 1));
    EXPECT_TRUE(quitShowsWhy(busy, quitBoxAfterMs)) << "any line once the quit has waited a moment";
    EXPECT_EQ(quitWaitLine(heating), "waiting for the printer to finish its heat-up before it can stop");
    EXPECT_EQ(quitWaitLine(busy), "waiting for the printer to answer before it can stop");

    Ending byWindow, bySession;
    byWindow.ask(EndCause::Window, 0);
    bySession.ask(EndCause::Session, 1000);
    EXPECT_TRUE(quitWaitsForFlash(byWindow, 10 * 60 * 1000, sessionEndMs)) << "the window never cuts a flash off";
    EXPECT_TRUE(quitWaitsForFlash(bySession, 1000 + sessionEndMs - 1, sessionEndMs));
    EXPECT_FALSE(quitWaitsForFlash(bySession, 1000 + sessionEndMs, sessionEndMs));
}

// A press on a panel whose link is down: Play on a paused print, Play/Pause or Stop on a running one, after the
// printer's fault line, its port lost and the printer back on the same path (a by-id link to a new terminal), or its
// port lost for good; then Reconnect and Play, or the panel's quit (the program's quit closes it so, and ends with
// status 1 when it still owes its printer something). Play and Pause do nothing but say so: the paused place is
// returned to after the reconnect. Stop is kept: the park and the stop notice go out once the printer is there again.
enum class Press { Play, Pause, Stop };
enum class Down { FaultLine, LostAndBack, LostForGood };
enum class Then { ReconnectAndPlay, Quit };

struct PressCase
{
    Press press;
    Down down;
    Then then;
    // What the printer on the path gets after the trouble, without the temperature polls; {k} is the place of the
    // last program line it got before (G1 X{k}), {k+1} the next, {e} the extruder's place there. From the press on
    // the printer of "lost and back" is the new one.
    const char *log;
    int status;       // the quit's exit status; -1 for a panel left open
    const char *note; // what the status line says after the press
};

std::string pressCaseName(const PressCase &c)
{
    const char *const presses[] = {"Play", "Pause", "Stop"};
    const char *const downs[] = {"FaultLine", "LostAndBack", "LostForGood"};
    const char *const thens[] = {"ReconnectAndPlay", "Quit"};
    return std::string(presses[int(c.press)]) + downs[int(c.down)] + thens[int(c.then)];
}

void PrintTo(const PressCase &c, std::ostream *os)
{
    *os << pressCaseName(c);
}

// "M83" and moves that extrude 0.1 mm each.
QByteArray relativeProgram()
{
    QByteArray program = "M83\n";
    for (int i = 1; i <= 400; ++i)
        program += "G1 X" + QByteArray::number(i) + " Y10 E0.1 F1500\n";
    return program;
}

class PressWhileDown : public ::testing::TestWithParam<PressCase>
{
protected:
    // A new printer behind the path; false when it did not start.
    bool replacePrinter()
    {
        sim = std::make_unique<SimPrinter>();
        QFile::remove(port);
        return !sim->path.isEmpty() && QFile::link(sim->path, port);
    }
    bool updateUntil(const std::function<bool()> &condition, int timeoutMs = 30000)
    {
        return ::updateUntil(*printer, condition, timeoutMs);
    }
    // The place of the last program line the printer got (G1 X{k}).
    int lastProgramLine() const
    {
        const QList<QByteArray> lines = sim->loggedLines();
        for (int i = int(lines.size()) - 1; i >= 0; --i)
            if (lines[i].startsWith("G1 X"))
                return lines[i].mid(4, lines[i].indexOf(' ', 4) - 4).toInt();
        return 0;
    }
    // Starts a printer on the path and the relative program on it, and lets it print a few lines.
    void startPrinting()
    {
        initHostResources();
        ASSERT_TRUE(replacePrinter());
        printer = std::make_unique<Printer>(OtherPort, port, "usb-1-2");
        printer->attachUi(new FramePrinter);
        printer->devicePresent = true;
        ASSERT_TRUE(waitUntil([&] { return printer->isOnline(); }));
        loadProgram(*printer, relativeProgram());
        sim->command("delay 15");
        printer->bPlayPause();
        ASSERT_TRUE(updateUntil([&] { return printer->link.snapshot().programLinesConsumed >= 5; }));
    }
    QList<QByteArray> sentSince(int from) const
    {
        QList<QByteArray> lines = sim->loggedLines().mid(from);
        lines.removeAll("M105");
        return lines;
    }

    const QString port = testsupport::tempRoot() + "/usb-owed-printer-if00";
    std::unique_ptr<SimPrinter> sim;
    std::unique_ptr<Printer> printer;
};

TEST_P(PressWhileDown, ChangesNothingOwedOrResumed)
{
    const PressCase c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startPrinting());
    if (c.press == Press::Play) {
        printer->bPlayPause();
        ASSERT_TRUE(updateUntil([&] { return printer->owes() == owedlines::Owed::Nothing; }));
    }

    int k = 0, mark = 0;
    if (c.down == Down::FaultLine) {
        sim->command("say Error:Heating failed, system stopped! Heater_ID: 0\\n");
        ASSERT_TRUE(updateUntil([&] { return printer->link.snapshot().brokenByFaultLine; }));
        // Lines the link sent before it read the fault line reach the printer all the same, later on a busy machine.
        const int consumed = printer->link.snapshot().programLinesConsumed; // the first is M83
        ASSERT_TRUE(updateUntil([&] { return lastProgramLine() >= consumed - 1; }));
        k = lastProgramLine();
        mark = int(sim->loggedLines().size());
    } else {
        // The line in flight stays unanswered: the link sends it again on the next connection.
        sim->command("mute");
        updateUntil([] { return false; }, 300);
        k = lastProgramLine();
        sim->command("drop");
        ASSERT_TRUE(updateUntil([&] { return printer->link.snapshot().state == LinkState::Error; }));
        if (c.down == Down::LostAndBack)
            ASSERT_TRUE(replacePrinter());
        else
            sim.reset(); // its log as it was
    }
    const owedlines::Owed owedBefore = printer->owes();
    if (c.press == Press::Stop)
        printer->bStop();
    else
        printer->bPlayPause();
    EXPECT_TRUE(printer->ui->lState->text().contains(c.note)) << printer->ui->lState->text().toStdString();
    EXPECT_EQ(printer->owes(), c.press == Press::Stop ? owedlines::Owed::Stop : owedBefore);
    updateUntil([] { return false; }, 300); // a person's moment before the next click

    const bool reaches = c.down != Down::LostForGood;
    int status = -1;
    if (c.then == Then::ReconnectAndPlay) {
        printer->bReconnect();
        if (reaches) {
            ASSERT_TRUE(updateUntil([&] {
                const LinkSnapshot now = printer->link.snapshot();
                return now.state == LinkState::Online && !now.reconnectPending && !now.commandsOutstanding &&
                       printer->owes() == owedlines::Owed::Nothing;
            }));
        } else {
            updateUntil([] { return false; }, 500);
        }
        printer->bPlayPause();
        if (reaches) {
            ASSERT_TRUE(updateUntil([&] { return sentSince(mark).size() >= QByteArray(c.log).count('|') + 1; }));
        } else {
            updateUntil([] { return false; }, 500);
        }
    } else {
        printer->stopAndClose();
        ASSERT_TRUE(updateUntil([&] { return printer->closeRequested; }));
        status =
            owedlines::quitExitStatus(printer->owes() == owedlines::Owed::Nothing ? owedlines::QuitState::Closed
                                                                                  : owedlines::QuitState::ClosedOwing);
    }
    EXPECT_EQ(status, c.status);
    QByteArray wanted = c.log;
    wanted.replace("{k+1}", QByteArray::number(k + 1))
        .replace("{k}", QByteArray::number(k))
        .replace("{e}", QByteArray::number(0.1 * k, 'f', 3));
    const QList<QByteArray> sent = sim ? sentSince(mark) : QList<QByteArray>();
    EXPECT_EQ(sent.mid(0, int(wanted.count('|')) + (wanted.isEmpty() ? 0 : 1)).join(" | ").toStdString(),
              wanted.toStdString());
    if (c.then == Then::Quit && sim) {
        EXPECT_EQ(sent.join(" | ").toStdString(), wanted.toStdString()) << "nothing after the quit's lines";
    }
}

const char *const refused = "Play did nothing";
const char *const kept = "Stopped: the park";
const char *const returnToThePlace = "G90 | G0 X{k} Y10 F5000 | G1 F1500 | G92 E{e} | M83 | G1 X{k+1} Y10 E0.1 F1500";
const char *const stopLines = "G90 | G0 X0 Y0 F5000 | M110 S2 | M104 S0 | M140 S0";

// Play pressed while the link still looked Online, the link going down before the resume was queued: the link
// halts the program, and the paused place stays for the next Play.
class StartWhileDown : public PressWhileDown
{
};

TEST_F(StartWhileDown, KeepsThePausedPlace)
{
    ASSERT_NO_FATAL_FAILURE(startPrinting());
    printer->bPlayPause(); // pause
    ASSERT_TRUE(updateUntil([&] { return printer->owes() == owedlines::Owed::Nothing; }));
    sim->command("say Error:Heating failed, system stopped! Heater_ID: 0\\n");
    ASSERT_TRUE(updateUntil([&] { return printer->link.snapshot().brokenByFaultLine; }));
    const int k = lastProgramLine(), mark = int(sim->loggedLines().size());
    printer->link.startStreaming(); // the second half of a Play that met the link going down
    ASSERT_TRUE(updateUntil([&] { return printer->link.snapshot().runState == RunState::Halted; }));
    printer->bReconnect();
    ASSERT_TRUE(updateUntil([&] {
        const LinkSnapshot now = printer->link.snapshot();
        return now.state == LinkState::Online && !now.reconnectPending && !now.commandsOutstanding;
    }));
    printer->bPlayPause();
    QByteArray wanted = returnToThePlace;
    wanted.replace("{k+1}", QByteArray::number(k + 1))
        .replace("{k}", QByteArray::number(k))
        .replace("{e}", QByteArray::number(0.1 * k, 'f', 3));
    ASSERT_TRUE(updateUntil([&] { return sentSince(mark).size() >= wanted.count('|') + 1; }));
    EXPECT_EQ(sentSince(mark).mid(0, int(wanted.count('|')) + 1).join(" | ").toStdString(), wanted.toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PressWhileDown,
    ::testing::Values(
        // A paused print: the reconnect keeps the resume, and Play returns to the paused place first.
        PressCase{Press::Play, Down::FaultLine, Then::ReconnectAndPlay, returnToThePlace, -1, refused},
        PressCase{Press::Play, Down::LostAndBack, Then::ReconnectAndPlay, returnToThePlace, -1, refused},
        PressCase{Press::Play, Down::LostForGood, Then::ReconnectAndPlay, "", -1, refused},
        // The quit stops the paused print: the printer that sent its fault line is reached by one reopen; a port
        // lost is not reopened by a quit, so the printer is named.
        PressCase{Press::Play, Down::FaultLine, Then::Quit, stopLines, 0, refused},
        PressCase{Press::Play, Down::LostAndBack, Then::Quit, "", 1, refused},
        PressCase{Press::Play, Down::LostForGood, Then::Quit, "", 1, refused},
        // A running print the link halted where it went down (no park, nothing to return to): it goes on with the
        // line after the one answered, or sends again the one the lost port left unanswered.
        PressCase{Press::Pause, Down::FaultLine, Then::ReconnectAndPlay, "G1 X{k+1} Y10 E0.1 F1500", -1, refused},
        PressCase{Press::Pause, Down::LostAndBack, Then::ReconnectAndPlay, "G1 X{k} Y10 E0.1 F1500", -1, refused},
        PressCase{Press::Pause, Down::LostForGood, Then::ReconnectAndPlay, "", -1, refused},
        PressCase{Press::Pause, Down::FaultLine, Then::Quit, stopLines, 0, refused},
        PressCase{Press::Pause, Down::LostAndBack, Then::Quit, "", 1, refused},
        PressCase{Press::Pause, Down::LostForGood, Then::Quit, "", 1, refused},
        // Stop is kept: after a fault line the panel reopens the link once for it; after a lost port it waits for
        // the reconnect. Play then prints from the first line.
        PressCase{Press::Stop, Down::FaultLine, Then::ReconnectAndPlay,
                  "G90 | G0 X0 Y0 F5000 | M110 S2 | M104 S0 | M140 S0 | M110 S1 | M83 | G1 X1 Y10 E0.1 F1500", -1,
                  kept},
        PressCase{Press::Stop, Down::LostAndBack, Then::ReconnectAndPlay,
                  "G90 | G0 X0 Y0 F5000 | M110 S2 | M104 S0 | M140 S0 | M110 S1 | M83 | G1 X1 Y10 E0.1 F1500", -1,
                  kept},
        PressCase{Press::Stop, Down::LostForGood, Then::ReconnectAndPlay, "", -1, kept},
        PressCase{Press::Stop, Down::FaultLine, Then::Quit, stopLines, 0, kept},
        PressCase{Press::Stop, Down::LostAndBack, Then::Quit, "", 1, kept},
        PressCase{Press::Stop, Down::LostForGood, Then::Quit, "", 1, kept}),
    [](const ::testing::TestParamInfo<PressCase> &info) { return pressCaseName(info.param); });

} // namespace test_owedlines
