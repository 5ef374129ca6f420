#pragma once
// What the link decides about the line in flight, free of the port and the widgets: what the line is, how long
// its answer may take, when the printer counts as silent or as alive, what a reopen of the port keeps, and how
// long a quit waits for the stop of a print to reach the printer. Every time it uses lives in LinkTimes.
#include "common/ending.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace linkpolicy {

// What a line keeps the printer busy with before the firmware answers it.
enum class LineKind {
    Ordinary,     // answered as soon as the firmware has taken it (a move: once the planner has room)
    Dwell,        // G4: its own time
    HeatUp,       // M109, M190, M191, M116: until the heater has reached its target
    Homing,       // G28
    Probing,      // G29, G30
    UserWait,     // M0, M1, M226, M600: until someone presses the printer's button (or the pin changes)
    FinishMoves,  // M400: until the moves ahead of it are done
    HeaterTuning, // M303: until the heater's cycles are done, minutes
};

// The line whose answer is owed.
struct LineInFlight
{
    LineKind kind = LineKind::Ordinary;
    qint64 dwellMs = 0; // the dwell of a G4
};

// The line in flight as the link sees it at one moment; times in milliseconds.
// "Alive" and "answered" are apart: any byte shows the printer is there, but only an "ok" answers the line. A
// firmware that reports its temperatures on its own sends them whether the line's answer was lost or not, so they
// say nothing of the line; a busy line ("echo:busy: processing") does: the firmware is still at it.
struct LinkActivity
{
    bool owed = false;      // a line went out and its answer has not come
    LineInFlight line;      // that line, while owed
    qint64 sinceSentMs = 0; // since it went out
    qint64 sinceByteMs = 0; // since the printer's last byte (or, before any, since the port opened)
    // Since the link last had word of the line: it went out (or the port opened with it owed), the link asked
    // about it, or the printer said it was busy with it.
    qint64 sinceWordMs = 0;
    // The longest an ordinary line waited for its "ok" on this connection, without being asked about: how late
    // this printer may be without having lost anything (a full planner, a slow machine).
    qint64 slowestAnswerMs = 0;
};

// How the link was broken before the port opens again.
enum class LinkBreak {
    Reconnect, // the panel asked for a reopen (its button, a firmware step handing the port back)
    FaultLine, // the printer sent a fault line: it is still there and answers what it has taken
    PortLost,  // the device went away or a write failed: the printer may have restarted meanwhile
};

// Every time the link's decisions use, in milliseconds; -1 where there is no limit.
struct LinkTimes
{
    // An ordinary line's answer may take this long without word of it from the printer; then the link asks again.
    qint64 silenceLimitMs = 30000;
    // What a line slow by nature may take on top: a heat-up, homing, probing (a dwell takes its own time).
    qint64 heatUpMs = 30 * 60 * 1000;
    qint64 homingMs = 5 * 60 * 1000;
    qint64 probingMs = 15 * 60 * 1000;
    qint64 userWaitMs = -1;
    qint64 finishMovesMs = 5 * 60 * 1000;
    qint64 heaterTuningMs = 30 * 60 * 1000;
    // A reconnect reads on this long for the answer owed to an ordinary line before it closes the port: an answer
    // that came while the port is closed would be lost, and the line would wait out the silence limit.
    qint64 answerBeforeCloseMs = 2000;
    // The printer counts as alive while its last byte is at most this old (a heat-up's temperature reports come
    // every second or two).
    qint64 aliveAfterByteMs = 5000;
    // A quit gives a printer that is not alive this long to take its stop, and a question the link asked this long
    // for its answer.
    qint64 quitSilentPrinterMs = 5000;
    // How late, beyond the slowest answer this printer has given on the connection, an ordinary line's "ok" may be
    // before a stop waiting behind it asks about it (stopAsksAtOnce).
    qint64 stopAsksAfterMs = 2000;
    // A quit asks a printer whose answer its stop waits behind again and again, each question once the last has had
    // stopAsksAfterMs unanswered, for this long after the stop: a question lost as the answer was is asked again
    // while a logout's time allows.
    qint64 quitQuestionsMs = 30000;
    // A quit by the session waits at most this long from its asking (tests shorten it).
    qint64 sessionQuitMs = sessionEndMs;
    // A question about a line brings an answer of its own. From a printer that was only late with the line's, it
    // comes this long (beyond the slowest answer on the connection) after the line's at most; when it has not, the
    // line's own answer was lost and the question's answered the line.
    qint64 questionAnswerMs = 2000;
    // A heat-up whose firmware reported its temperatures while it heated is over once the reports have stopped this
    // long: its answer was lost.
    qint64 reportsStopMs = 10000;
};

// The kind of the command (as the link sends it, with or without its LF), and the dwell of a G4.
LineInFlight classifyLine(const QByteArray &command);
// A command that turns a heater off: M104, M109, M140 or M190 with S0, or M104 and M140 without a target. The
// heat bypass never drops it: a print would end with its heaters on.
bool turnsHeaterOff(const QByteArray &command);
// M108 (end a wait), M112 (emergency stop), M410 (stop the moves): a firmware with an emergency parser acts on them
// the moment they arrive, also while it is busy with a line, and answers them with no "ok". The link sends them at
// once, ahead of what is queued and of the answer owed.
bool isOutOfBand(const QByteArray &line);
// M112: the firmware halts at once and answers nothing more until it is reset.
bool isEmergencyStop(const QByteArray &line);
// M410: the firmware throws away the moves it has planned; where the head stops, no line tells.
bool isQuickStop(const QByteArray &line);
// A line the printer takes long to answer by its nature: a dwell, a heat-up, homing, probing, a wait for the user,
// the end of the moves ahead, heater tuning.
bool isSlowByNature(LineKind kind);
// How long the printer may keep the line's answer by the line's own nature; -1 for no limit.
qint64 answerAllowanceMs(const LineInFlight &line, const LinkTimes &times);

// How long after its last word of the line (LinkActivity::sinceWordMs) the link asks the printer about it: the silence
// limit, and a slow line's own time on top; -1 for never. A line slow by nature gets the silence limit as its margin
// too: the firmware starts a dwell (or a heat-up, homing) only once the moves queued before it are done, so its
// answer comes later than its own time by as long as those take.
qint64 asksAfterMs(const LineInFlight &line, const LinkTimes &times);
// Whether the answer owed has waited so long since the link's last word of the line that it must have been lost:
// the link asks again. Never while a slow line may still be under way. Bytes that are no word of the line (a
// temperature report) do not put the question off: the printer may send them after losing the answer.
bool shouldAskAgain(const LineInFlight &line, qint64 sinceWordMs, const LinkTimes &times);
// Whether the answer owed to a heat-up has been lost: the firmware reported its temperatures after the line went out
// (reportedSinceSent), and has been quiet for reportsStopMs since, with no word of the line in that time (the link's
// question is one): a firmware reports while it heats and stops once the heat-up is done and answered.
bool heatUpReportsStopped(const LineInFlight &line, bool reportedSinceSent, qint64 sinceByteMs, qint64 sinceWordMs,
                          const LinkTimes &times);
// The axes (AxisBit of common/gcodesim.h) homed once the command has gone out, from those homed before it: G28 homes
// the axes it names, every axis when it names none; M18 and M84 (the motors off) lose the axes they name, every axis
// when they name none (an M84 that only sets the idle time with S changes nothing).
uint8_t homedAfter(uint8_t homed, const QByteArray &command);
// Whether the printer shows signs of life: bytes came lately, or the line in flight is slow by nature and may still
// be under way: until the link asks about it and that question has had its time (quitSilentPrinterMs).
bool printerAlive(const LinkActivity &activity, const LinkTimes &times);

// How long the link goes on reading for the answer owed to the line in flight before it closes the port, so that the
// answer is not lost while the port is closed. A slow line's answer comes later, after the reopen.
qint64 readOnBeforeCloseMs(LinkBreak cause, const LineInFlight &line, const LinkTimes &times);
// Whether a line owed when the port closed is still owed after it opens again; otherwise the program goes on with
// that line once the port is open. A printer that did not restart has, as a rule, taken the line it was sent, however
// late its answer (a move's answer waits for room in the planner): its answer counts whenever it comes, and the
// silence rule (shouldAskAgain) settles a printer that stays silent, so the line is never carried out twice. Only a
// printer that may have restarted (its port lost) has forgotten the line: it goes out again.
bool keepsOwedLine(LinkBreak cause);

// Whether a stop waiting behind the ordinary line owed has the link ask the printer now (ComThread::askAgainNow).
// The link allows one line unacknowledged, and a question is a line: asked while the printer is merely late, its
// late "ok" and the question's answer would both come, the second taken for the park move's (and a strict firmware
// takes the question for a fault). So the question waits its turn: until the line has waited longer than this printer
// has ever taken to answer one on this connection, by stopAsksAfterMs on top, with no word of the line meanwhile
// (temperature reports are none). A lost answer still does not keep the park move and the stop notice from a printer
// that answers: the stop asks long before the silence limit, and the quit waits for that question's answer
// (quitWaits). A printer late for the first time by more than stopAsksAfterMs is asked while it may only be late: the
// link cannot tell that from a lost answer sooner than the silence limit, which is longer than a quit may wait.
bool stopAsksAtOnce(const LinkActivity &activity, const LinkTimes &times);

// Whether a closing panel's stop, `sinceStopMs` after it and `sinceAskedMs` after it last had the link ask (-1: never),
// has the link ask the printer about the ordinary line it waits behind now: once the answer is overdue
// (stopAsksAtOnce), again once the last question has had stopAsksAfterMs, for quitQuestionsMs after the stop.
bool stopAsksNow(const LinkActivity &activity, const LinkTimes &times, qint64 sinceStopMs, qint64 sinceAskedMs);

// Whether a quit that queued the stop of a print `sinceStopMs` ago still waits, at nowMs of the ending's clock, for
// this printer to take it: a printer that is alive is waited for until the session's bound, if the ending has one; so
// is one that owes an ordinary line while the stop still asks about it (stopAsksNow) and until its last question has
// had its time for an answer, and any printer for quitSilentPrinterMs after the stop.
bool quitWaits(const Ending &ending, qint64 nowMs, qint64 sinceStopMs, const LinkActivity &activity,
               const LinkTimes &times);
// Why a quit waits for this printer, for the window: "waiting for the printer to finish its heat-up before it
// can stop", and so on for the other slow lines; empty for an ordinary line.
QString quitWaitReason(LineKind kind);

} // namespace linkpolicy
