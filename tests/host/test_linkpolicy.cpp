// The link's decisions about the line in flight, as tables, without a printer.
#include "host/linkpolicy.h"

#include "common/gcodesim.h"

#include <gtest/gtest.h>

namespace test_linkpolicy {

using namespace linkpolicy;

TEST(LinkPolicy, WhatTheLineInFlightIs)
{
    const struct
    {
        QByteArray line;
        LineKind kind;
        qint64 dwellMs;
    } cases[] = {
        {"G1 X10 Y10 E1.5\n", LineKind::Ordinary, 0},
        {"M104 S200", LineKind::Ordinary, 0}, // sets the target and goes on
        {"M109 S200\n", LineKind::HeatUp, 0},
        {"m190 S60", LineKind::HeatUp, 0},
        {"M1090", LineKind::Ordinary, 0},
        {"M10", LineKind::Ordinary, 0},
        {"M1003", LineKind::Ordinary, 0},
        {"G28\n", LineKind::Homing, 0},
        {"G28X0Y0", LineKind::Homing, 0},
        {"G280", LineKind::Ordinary, 0},
        {"G29", LineKind::Probing, 0},
        {"G4 S20", LineKind::Dwell, 20000},
        {"g4p600", LineKind::Dwell, 600},
        {"G30", LineKind::Probing, 0},
        {"M116", LineKind::HeatUp, 0},
        {"M191 S40", LineKind::HeatUp, 0},
        {"M0", LineKind::UserWait, 0},
        {"M1 press the button", LineKind::UserWait, 0},
        {"M226 P1 S0", LineKind::UserWait, 0},
        {"M600", LineKind::UserWait, 0}, // filament change: the user puts the new filament in
        {"M400", LineKind::FinishMoves, 0},
        {"M303 E0 S200 C8", LineKind::HeaterTuning, 0},
        {"M4000", LineKind::Ordinary, 0},
        {"M117 M109", LineKind::Ordinary, 0},
        {"  ", LineKind::Ordinary, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const LineInFlight line = classifyLine(c.line);
        EXPECT_EQ(line.kind, c.kind);
        EXPECT_EQ(line.dwellMs, c.dwellMs);
    }
}

// When the link asks again after no word of the line (it went out, was asked about, or the printer said it was busy
// with it): an ordinary line after the silence limit, a dwell after its own time on top, a heat-up or homing only
// when far past what it may take, a wait for the user never.
TEST(LinkPolicy, WhenSilenceMeansALostAnswer)
{
    const LinkTimes times;
    const struct
    {
        QByteArray line;
        qint64 silentMs;
        bool ask;
    } cases[] = {
        {"G1 X1", 29999, false},
        {"G1 X1", 30000, true},
        {"G4 S20", 49999, false},
        {"G4 S20", 50000, true},
        {"M190 S60", 35000, false},
        {"M109 S200", 10 * 60 * 1000, false},
        {"M109 S200", 30 * 60 * 1000 + 30000, true},
        {"G28", 60000, false},
        {"G29", 10 * 60 * 1000, false},
        {"M0", 24 * 60 * 60 * 1000LL, false},
        {"M400", 60000, false},
        {"M303 E0 S200", 10 * 60 * 1000, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line.toStdString() + " silent " + std::to_string(c.silentMs));
        EXPECT_EQ(shouldAskAgain(classifyLine(c.line), c.silentMs, times), c.ask);
    }
}

// A heat-up whose firmware reported its temperatures is over once the reports have stopped: its lost answer is asked
// for then; a quiet heat-up (no report since the line went out) is not, nor any other line, nor right after a question.
TEST(LinkPolicy, AHeatUpIsOverOnceItsReportsStop)
{
    const LinkTimes times;
    const qint64 quiet = times.reportsStopMs;
    EXPECT_TRUE(heatUpReportsStopped(classifyLine("M109 S210"), true, quiet, quiet, times));
    EXPECT_TRUE(heatUpReportsStopped(classifyLine("M190 S60"), true, quiet + 1, quiet + 1, times));
    EXPECT_FALSE(heatUpReportsStopped(classifyLine("M109 S210"), true, quiet - 1, quiet, times));
    EXPECT_FALSE(heatUpReportsStopped(classifyLine("M109 S210"), false, quiet * 10, quiet * 10, times));
    EXPECT_FALSE(heatUpReportsStopped(classifyLine("M109 S210"), true, quiet, quiet - 1, times)) << "asked just now";
    EXPECT_FALSE(heatUpReportsStopped(classifyLine("G28"), true, quiet, quiet, times));
    EXPECT_FALSE(heatUpReportsStopped(classifyLine("G1 X1"), true, quiet, quiet, times));
}

// The axes homed as the lines go out: G28 homes what it names, every axis when it names none; the motors turned off
// lose them, unless M84 only sets the idle time.
TEST(LinkPolicy, WhatTheLinesHome)
{
    const uint8_t xyz = AxisX | AxisY | AxisZ;
    const struct
    {
        uint8_t before;
        QByteArray line;
        uint8_t after;
    } cases[] = {
        {0, "G28", xyz},
        {0, "G28\n", xyz},
        {0, "g28 X0 Y0", AxisX | AxisY},
        {0, "G28X0Y0", AxisX | AxisY},
        {AxisX | AxisY, "G28 Z0", xyz},
        {0, "G280", 0},
        {0, "G1 X10 Y10", 0},
        {0, "M109 S210", 0},
        {xyz, "G1 X10 Y10", xyz},
        {xyz, "M18", 0},
        {xyz, "M84", 0},
        {xyz, "M84 Z", AxisX | AxisY},
        {xyz, "M84 S600", xyz},
        {xyz, "M117 M84", xyz},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_EQ(homedAfter(c.before, c.line), c.after);
    }
}

// A printer is alive while bytes come or while a line slow by nature may still be under way (its own time, the
// silence limit as the margin of the moves ahead of it, and the question's answer); a quit waits for it then, from
// the window without end, from the session within what a logout allows, and gives a printer that shows no life a few
// seconds. A stop behind an ordinary line asks the printer once its answer is later than the printer has ever been,
// whatever else the printer says, and the quit waits while it asks and for its last question's answer.
TEST(LinkPolicy, WhatAQuitWaitsFor)
{
    const LinkTimes times;
    const LineInFlight ordinary = classifyLine("G1 X1"), heatUp = classifyLine("M109 S200"),
                       dwell = classifyLine("G4 S20"), user = classifyLine("M0");
    const struct
    {
        const char *name;
        LinkActivity activity; // owed, line, since sent, since a byte, since word of the line, slowest answer
        bool alive;
        bool stopAsks; // a stop waiting behind the line asks the printer at once
        qint64 sinceStopMs;
        bool windowWaits, sessionWaits;
    } cases[] = {
        {"answered, just stopped", {false, ordinary, 0, 100, 0, 0}, true, false, 0, true, true},
        {"heat-up answered, silent since", {false, heatUp, 60000, 60000, 60000, 0}, false, false, 60000, false, false},
        {"ordinary line, owed 1.9 s", {true, ordinary, 1900, 1900, 1900, 0}, true, false, 0, true, true},
        {"ordinary line, owed 2 s", {true, ordinary, 2000, 2000, 2000, 0}, true, true, 0, true, true},
        {"silent ordinary line, asked 5 s ago", {true, ordinary, 9000, 9000, 5000, 0}, false, true, 9000, true, true},
        // The stop asks again while the time for questions lasts; then the last question has its time for an answer.
        {"silent ordinary line, asked 7 s ago",
         {true, ordinary, 12000, 12000, 7000, 0},
         false,
         true,
         12000,
         true,
         true},
        {"silent ordinary line, asked 7 s ago, past the questions' time",
         {true, ordinary, 70000, 70000, 7000, 0},
         false,
         true,
         times.quitQuestionsMs,
         false,
         false},
        {"silent ordinary line, asked 5 s ago, past the questions' time",
         {true, ordinary, 70000, 70000, 5000, 0},
         false,
         true,
         times.quitQuestionsMs,
         true,
         true},
        // The printer answers every line 3 s late: that is no lost answer yet.
        {"ordinary line 4 s, answers 3 s late",
         {true, ordinary, 4000, 4000, 4000, 3000},
         true,
         false,
         6000,
         true,
         true},
        {"ordinary line 5 s, answers 3 s late",
         {true, ordinary, 5000, 5000, 5000, 3000},
         false,
         true,
         6000,
         true,
         true},
        // Temperature reports the firmware sends on its own are no answer, nor word of the line.
        {"lost answer, temperatures reported", {true, ordinary, 40000, 800, 40000, 0}, true, true, 10000, true, true},
        {"late answer, the printer busy with it", {true, ordinary, 40000, 800, 800, 0}, true, false, 10000, true, true},
        {"heat-up, reporting", {true, heatUp, 60000, 900, 60000, 0}, true, false, 60000, true, true},
        {"heat-up, silent", {true, heatUp, 60000, 60000, 60000, 0}, true, false, 60000, true, true},
        {"heat-up, silent, past a logout's time",
         {true, heatUp, 80000, 80000, 80000, 0},
         true,
         false,
         80000,
         true,
         false},
        {"heat-up, silent, past what it may take",
         {true, heatUp, 30 * 60000 + 20000, 30 * 60000 + 20000, 30 * 60000 + 20000, 0},
         true,
         false,
         60000,
         true,
         true},
        {"heat-up, past what it may take and the question's answer",
         {true, heatUp, 30 * 60000 + 35000, 30 * 60000 + 35000, 5000, 0},
         false,
         false,
         60000,
         false,
         false},
        {"dwell under way", {true, dwell, 15000, 15000, 15000, 0}, true, false, 10000, true, true},
        // The firmware dwells once the moves ahead are done: its answer comes later than the dwell's own time.
        {"dwell over, answer 20 ms late", {true, dwell, 20020, 20020, 20020, 0}, true, false, 19020, true, true},
        {"dwell over, its answer 30 s late", {true, dwell, 50000, 50000, 50000, 0}, true, false, 49000, true, true},
        {"dwell over, asked, silent", {true, dwell, 55000, 55000, 5000, 0}, false, false, 54000, false, false},
        {"wait for the user", {true, user, 3600000, 3600000, 3600000, 0}, true, false, 70000, true, true},
    };
    Ending byWindow, bySession;
    byWindow.ask(EndCause::Window, 0);
    bySession.ask(EndCause::Session, 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(printerAlive(c.activity, times), c.alive);
        EXPECT_EQ(stopAsksAtOnce(c.activity, times), c.stopAsks);
        EXPECT_EQ(quitWaits(byWindow, c.sinceStopMs, c.sinceStopMs, c.activity, times), c.windowWaits);
        EXPECT_EQ(quitWaits(bySession, c.sinceStopMs, c.sinceStopMs, c.activity, times), c.sessionWaits);
    }
    EXPECT_LT(times.sessionQuitMs, 90000) << "the session ends the program 90 s after asking";
}

// A reopen keeps the answer owed to the line in flight, unless the printer may have restarted: the answer counts
// whenever it comes. A reconnect reads on for an ordinary line's answer first, so that it is not lost meanwhile.
TEST(LinkPolicy, WhatAReopenKeeps)
{
    const LinkTimes times;
    const LineInFlight ordinary = classifyLine("G1 X1"), heatUp = classifyLine("M109 S200");
    const struct
    {
        LinkBreak cause;
        LineInFlight line;
        qint64 readOnMs; // before the port closes
        bool kept;       // over the reopen
    } breaks[] = {
        {LinkBreak::Reconnect, ordinary, 2000, true}, {LinkBreak::Reconnect, heatUp, 0, true},
        {LinkBreak::FaultLine, ordinary, 2000, true}, {LinkBreak::FaultLine, heatUp, 0, true},
        {LinkBreak::PortLost, ordinary, 0, false},    {LinkBreak::PortLost, heatUp, 0, false},
    };
    for (const auto &b : breaks) {
        SCOPED_TRACE(int(b.cause));
        EXPECT_EQ(readOnBeforeCloseMs(b.cause, b.line, times), b.readOnMs);
        EXPECT_EQ(keepsOwedLine(b.cause), b.kept);
    }
}

TEST(LinkPolicy, WhyAQuitWaits)
{
    EXPECT_EQ(quitWaitReason(LineKind::HeatUp), "waiting for the printer to finish its heat-up before it can stop");
    EXPECT_EQ(quitWaitReason(LineKind::UserWait),
              "waiting for the printer to finish its wait for the user before it can stop");
    EXPECT_EQ(quitWaitReason(LineKind::FinishMoves), "waiting for the printer to finish its moves before it can stop");
    EXPECT_EQ(quitWaitReason(LineKind::Ordinary), "");
}

} // namespace test_linkpolicy
