// What a panel owes its printer and what a quit does about it, as tables, without a printer.
#include "host/owedlines.h"

#include <gtest/gtest.h>

namespace test_owedlines {

using namespace owedlines;
using linkpolicy::classifyLine;
using linkpolicy::LinkActivity;
using linkpolicy::LinkTimes;

// The link as the panel sees it at the look that decides, in each kind of trouble.
enum class Trouble { SlowLine, OkLate, Reconnect, FaultLine, LostPort, UnaskedReports };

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
    }
    return v;
}

// {Stop, Pause} x each trouble x {stays open, window quit, SIGTERM}: what the panel does at the look, whether each quit
// waits for the printer, and what the printer's log holds after the trouble. A quit stops a paused print: it owes the
// printer the stop then. The quit has stopped the prints 6 s ago (past the patience for a silent printer).
TEST(OwedPolicy, WhatThePanelDoesAndWhatThePrinterGets)
{
    const LinkTimes times;
    const qint64 sinceStopMs = 6000;
    const struct
    {
        Owed press;
        Trouble trouble;
        OwedStep staysOpen, quitting;
        bool windowWaits, sessionWaits;
        const char *log; // the printer's, after the trouble; the quit's when it differs from the panel left open
    } rows[] = {
        {Owed::Stop, Trouble::SlowLine, OwedStep::Wait, OwedStep::Wait, true, true,
         "M109 S200 | G90 | G0 X0 Y0 | M110 S2, once the heat-up is done"},
        {Owed::Park, Trouble::SlowLine, OwedStep::Wait, OwedStep::Wait, true, true,
         "M109 S200 | G90 | G0 X0 Y0; quitting: M110 S2 after"},
        // A stop the quit waits for asks the printer at once (the link's question waits its turn behind the late
        // answer); a panel left open leaves a late answer to the silence limit.
        {Owed::Stop, Trouble::OkLate, OwedStep::Wait, OwedStep::AskNow, true, true,
         "G1 X5 | G90 | G0 X0 Y0 | M110 S2, once the late ok is in"},
        {Owed::Park, Trouble::OkLate, OwedStep::Wait, OwedStep::AskNow, true, true,
         "G1 X5 | G90 | G0 X0 Y0; quitting: M110 S2 after"},
        {Owed::Stop, Trouble::Reconnect, OwedStep::SendAgain, OwedStep::SendAgain, true, true,
         "G1 X5 | G90 | G0 X0 Y0 | M110 S2 on the reopened port, once the late ok is in"},
        {Owed::Park, Trouble::Reconnect, OwedStep::SendAgain, OwedStep::SendAgain, true, true,
         "G1 X5 | G90 | G0 X0 Y0 on the reopened port; quitting: M110 S2 after"},
        {Owed::Stop, Trouble::FaultLine, OwedStep::Reopen, OwedStep::Reopen, true, true,
         "G90 | G0 X0 Y0 | M110 S2 on the port opened once again"},
        {Owed::Park, Trouble::FaultLine, OwedStep::Reopen, OwedStep::Reopen, true, true,
         "G90 | G0 X0 Y0 on the port opened once again; quitting: M110 S2 after"},
        // Left open, the panel keeps what it owes for the next connection; a quit names the printer, status 1.
        {Owed::Stop, Trouble::LostPort, OwedStep::Wait, OwedStep::GiveUp, false, false, "nothing"},
        {Owed::Park, Trouble::LostPort, OwedStep::Wait, OwedStep::GiveUp, false, false, "nothing"},
        // Reports are bytes, not the answer: a panel left open leaves the lost answer to the link, which asks after
        // its silence limit whatever the printer reports; a quit asks at once.
        {Owed::Stop, Trouble::UnaskedReports, OwedStep::Wait, OwedStep::AskNow, true, true,
         "G1 X5 | M105 | G90 | G0 X0 Y0 | M110 S2 once the link asks"},
        {Owed::Park, Trouble::UnaskedReports, OwedStep::Wait, OwedStep::AskNow, true, true,
         "G1 X5 | M105 | G90 | G0 X0 Y0 once the link asks; quitting: M110 S2 after"},
    };
    Ending byWindow, bySession;
    byWindow.ask(EndCause::Window, 0);
    bySession.ask(EndCause::Session, 0);
    for (const auto &r : rows) {
        SCOPED_TRACE(std::string(r.press == Owed::Stop ? "Stop, " : "Pause, ") + r.log);
        OwedView view = seenIn(r.trouble);
        view.owed = r.press;
        EXPECT_EQ(nextOwedStep(view, times), r.staysOpen) << "stays open";
        view.owed = Owed::Stop; // the quit stops a paused print
        view.closing = true;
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

    OwedView fault = seenIn(Trouble::FaultLine);
    fault.owed = Owed::Stop;
    fault.reconnectPending = true;
    EXPECT_EQ(nextOwedStep(fault, times), OwedStep::Wait) << "the reopen is on its way";
    fault.reconnectPending = false;
    fault.reopenTried = true;
    EXPECT_EQ(nextOwedStep(fault, times), OwedStep::Wait) << "faulted again, left open";
    fault.closing = true;
    EXPECT_EQ(nextOwedStep(fault, times), OwedStep::GiveUp) << "faulted again, closing";

    OwedView late = seenIn(Trouble::OkLate);
    late.owed = Owed::Stop;
    late.closing = true;
    late.askedAgain = true;
    EXPECT_EQ(nextOwedStep(late, times), OwedStep::Wait) << "asked once already";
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

} // namespace test_owedlines
