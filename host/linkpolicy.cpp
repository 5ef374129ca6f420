/*
 * Judges the one line whose answer the link still owes itself, from plain values the caller passes
 * in; nothing is kept between calls. classifyLine turns a command into a kind, the kind picks a
 * time allowance, and asksAfterMs adds that to the silence limit. shouldAskAgain and printerAlive
 * compare the sum with the time elapsed. The stop and quit rules build on these: stopAsksNow
 * repeats the test of stopAsksAtOnce, and quitWaits joins printerAlive with the same overdue time.
 * A sum of -1 means no limit, so its sign is tested before it is compared.
 */
#include "host/linkpolicy.h"

#include "common/gcodereader.h"
#include "common/gcodesim.h"
#include "host/linkprotocol.h"

#include <algorithm>
#include <iterator>

namespace linkpolicy {

namespace {

// A row matches on letter and number together. A command without a row counts as Ordinary, so one
// that the firmware answers late needs a row here, or the link asks about it after the silence
// limit alone.
struct Code
{
    char letter;
    int number;
    LineKind kind;
};

// Commands the firmware answers only once what they order is done.
const Code slowCodes[] = {
    {'G', 4, LineKind::Dwell},         {'M', 109, LineKind::HeatUp},       {'M', 190, LineKind::HeatUp},
    {'M', 191, LineKind::HeatUp},      {'M', 116, LineKind::HeatUp},       {'G', 28, LineKind::Homing},
    {'G', 29, LineKind::Probing},      {'G', 30, LineKind::Probing},       {'M', 0, LineKind::UserWait},
    {'M', 1, LineKind::UserWait},      {'M', 226, LineKind::UserWait},     {'M', 600, LineKind::UserWait},
    {'M', 400, LineKind::FinishMoves}, {'M', 303, LineKind::HeaterTuning},
};

// Adds without passing a limit: -1 (no limit) stays -1.
qint64 plus(qint64 a, qint64 b)
{
    return a < 0 || b < 0 ? -1 : a + b;
}

// The command's first word as the firmware reads it.
CommandWord wordOf(const QByteArray &text)
{
    return commandWord(text.constData(), text.constEnd());
}

bool isCode(const CommandWord &code, char letter, std::initializer_list<int> numbers)
{
    return code.letter == letter && std::find(numbers.begin(), numbers.end(), code.number) != numbers.end();
}

} // namespace

LineInFlight classifyLine(const QByteArray &command)
{
    const QByteArray text = command.trimmed();
    const CommandWord code = wordOf(text);
    const auto found = std::find_if(std::begin(slowCodes), std::end(slowCodes),
                                    [&](const Code &c) { return c.letter == code.letter && c.number == code.number; });
    if (found == std::end(slowCodes))
        return {};
    // Only a dwell carries its time in the command: "G4 S2" gives 2000 ms. The other kinds take
    // theirs from LinkTimes later.
    return {found->kind, found->kind == LineKind::Dwell ? dwellMillis(text) : 0};
}

bool turnsHeaterOff(const QByteArray &command)
{
    const QByteArray text = command.trimmed();
    const CommandWord code = wordOf(text);
    if (!isCode(code, 'M', {104, 109, 140, 190}))
        return false;
    GCodeParser words;
    const char *cursor = text.constData();
    words.parseCommand(&cursor);
    const int s = 'S' - 'A', r = 'R' - 'A';
    // S is looked at before R and settles the matter alone: "M109 S0 R200" counts as off, "M109
    // S200 R0" does not.
    if (words.has[s])
        return words.param[s] == 0;
    // R: the target to heat or cool to, and wait for (M109 R0: off, and wait until cool).
    if (words.has[r])
        return words.param[r] == 0;
    // M104 and M140 without a target switch the heater off; M109 and M190 without one wait for the target set.
    return isCode(code, 'M', {104, 140}) && !words.has[r];
}

bool isOutOfBand(const QByteArray &line)
{
    return isCode(wordOf(line.trimmed()), 'M', {108, 112, 410});
}

bool isEmergencyStop(const QByteArray &line)
{
    return isCode(wordOf(line.trimmed()), 'M', {112});
}

bool isQuickStop(const QByteArray &line)
{
    return isCode(wordOf(line.trimmed()), 'M', {410});
}

bool isSlowByNature(LineKind kind)
{
    return kind != LineKind::Ordinary;
}

qint64 answerAllowanceMs(const LineInFlight &line, const LinkTimes &times)
{
    switch (line.kind) {
    case LineKind::Ordinary:
        return 0;
    case LineKind::Dwell:
        return line.dwellMs;
    case LineKind::HeatUp:
        return times.heatUpMs;
    case LineKind::Homing:
        return times.homingMs;
    case LineKind::Probing:
        return times.probingMs;
    case LineKind::UserWait:
        return times.userWaitMs;
    case LineKind::FinishMoves:
        return times.finishMovesMs;
    case LineKind::HeaterTuning:
        return times.heaterTuningMs;
    }
    // A kind without a case above ends here and is treated like an ordinary line, with no time of
    // its own.
    return 0;
}

qint64 asksAfterMs(const LineInFlight &line, const LinkTimes &times)
{
    // With the default times, homing gives 30000 + 300000 = 330000 ms and "G4 S10" gives 40000 ms;
    // a wait for the user stays at -1.
    return plus(times.silenceLimitMs, answerAllowanceMs(line, times));
}

bool shouldAskAgain(const LineInFlight &line, qint64 sinceWordMs, const LinkTimes &times)
{
    const qint64 limit = asksAfterMs(line, times);
    // Without the sign test, a limit of -1 would count as already passed and a wait for the user
    // would be asked about at once.
    return limit >= 0 && sinceWordMs >= limit;
}

namespace {

// When a stop waiting behind the ordinary line owed asks about it, counted from the link's last word of the line.
qint64 stopAsksAfterWordMs(const LinkActivity &activity, const LinkTimes &times)
{
    return activity.slowestAnswerMs + times.stopAsksAfterMs;
}

bool owesOrdinaryLine(const LinkActivity &activity)
{
    return activity.owed && !isSlowByNature(activity.line.kind);
}

} // namespace

bool stopAsksAtOnce(const LinkActivity &activity, const LinkTimes &times)
{
    return owesOrdinaryLine(activity) && activity.sinceWordMs >= stopAsksAfterWordMs(activity, times);
}

bool stopAsksNow(const LinkActivity &activity, const LinkTimes &times, qint64 sinceStopMs, qint64 sinceAskedMs)
{
    // A negative sinceAskedMs lets the first question through. As a question also restarts
    // sinceWordMs, a printer whose slowest answer took 3000 ms is asked again after 5000 ms, not
    // after 2000.
    return stopAsksAtOnce(activity, times) && sinceStopMs < times.quitQuestionsMs &&
           (sinceAskedMs < 0 || sinceAskedMs >= times.stopAsksAfterMs);
}

bool heatUpReportsStopped(const LineInFlight &line, bool reportedSinceSent, qint64 sinceByteMs, qint64 sinceWordMs,
                          const LinkTimes &times)
{
    // A firmware that sends no reports while heating fails reportedSinceSent; its heat-up is left
    // to the much longer limit of asksAfterMs.
    return line.kind == LineKind::HeatUp && reportedSinceSent && sinceByteMs >= times.reportsStopMs &&
           sinceWordMs >= times.reportsStopMs;
}

uint8_t homedAfter(uint8_t homed, const QByteArray &command)
{
    const QByteArray text = command.trimmed();
    const CommandWord code = wordOf(text);
    const bool homing = isCode(code, 'G', {28});
    if (!homing && !isCode(code, 'M', {18, 84}))
        return homed;
    GCodeParser words;
    const char *cursor = text.constData();
    try {
        words.parseCommand(&cursor);
    } catch (...) {
        // When the parameters cannot be read, the result leans towards not homed: a G28 adds no
        // axis, and a motors-off command loses all of them.
        return homing ? homed : 0;
    }
    const auto named = [&words](char letter) { return words.has[letter - 'A']; };
    uint8_t axes = (named('X') ? AxisX : 0) | (named('Y') ? AxisY : 0) | (named('Z') ? AxisZ : 0);
    if (!axes) {
        // S matters only when no axis is named: "M84 S60" keeps everything homed, while "M84 X
        // S60" still loses X.
        if (!homing && named('S'))
            return homed;
        axes = AxisX | AxisY | AxisZ;
    }
    // With X, Y and Z homed, "M84 X" leaves Y and Z; a following "G28 X" brings X back without
    // touching the others.
    return homing ? uint8_t(homed | axes) : uint8_t(homed & ~axes);
}

bool printerAlive(const LinkActivity &activity, const LinkTimes &times)
{
    if (activity.sinceByteMs < times.aliveAfterByteMs)
        return true;
    // Past this point the printer has been quiet too long, and only a slow line still explains the
    // silence.
    if (!activity.owed || !isSlowByNature(activity.line.kind))
        return false;
    const qint64 asked = asksAfterMs(activity.line, times);
    // Counted from the sending, not from the last word, so questions do not stretch it. A silent
    // heat-up counts as alive for 1800000 + 30000 + 5000 ms by default.
    return asked < 0 || activity.sinceSentMs < asked + times.quitSilentPrinterMs;
}

qint64 readOnBeforeCloseMs(LinkBreak cause, const LineInFlight &line, const LinkTimes &times)
{
    // After a lost port there is nothing to read on for, and keepsOwedLine has the line sent again
    // anyway.
    return cause == LinkBreak::PortLost || isSlowByNature(line.kind) ? 0 : times.answerBeforeCloseMs;
}

bool keepsOwedLine(LinkBreak cause)
{
    return cause != LinkBreak::PortLost;
}

bool quitWaits(const Ending &ending, qint64 nowMs, qint64 sinceStopMs, const LinkActivity &activity,
               const LinkTimes &times)
{
    // Tested first, so that the session's bound ends the wait even for a printer that is alive or
    // has a question open.
    if (ending.isOverdue(nowMs, times.sessionQuitMs))
        return false;
    // The second half covers a question asked just before quitQuestionsMs ran out: with a slowest
    // answer of 3000 ms, the wait goes on until 3000 + 2000 + 5000 = 10000 ms after the last word.
    const bool questionDue = owesOrdinaryLine(activity) &&
                             (sinceStopMs < times.quitQuestionsMs ||
                              activity.sinceWordMs < stopAsksAfterWordMs(activity, times) + times.quitSilentPrinterMs);
    return sinceStopMs < times.quitSilentPrinterMs || printerAlive(activity, times) || questionDue;
}

QString quitWaitReason(LineKind kind)
{
    // Each slow kind needs a case of its own below; without one this stays null and the sentence
    // names nothing to wait for.
    const char *what = nullptr;
    switch (kind) {
    case LineKind::Ordinary:
        return QString();
    case LineKind::Dwell:
        what = "dwell";
        break;
    case LineKind::HeatUp:
        what = "heat-up";
        break;
    case LineKind::Homing:
        what = "homing";
        break;
    case LineKind::Probing:
        what = "probing";
        break;
    case LineKind::UserWait:
        what = "wait for the user";
        break;
    case LineKind::FinishMoves:
        what = "moves";
        break;
    case LineKind::HeaterTuning:
        what = "heater tuning";
        break;
    }
    return QStringLiteral("waiting for the printer to finish its %1 before it can stop").arg(what);
}

} // namespace linkpolicy
