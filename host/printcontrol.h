#pragma once
// What a printer panel's print buttons do to its link, and what the panel owes its printer: the one place where the
// owed lines (owedlines) change. Each press is one locked step of the link (ComThread::playPause, ComThread::stop),
// which tells the ids of the lines it queued; the panel owes the printer those. A press acts only on a link that is
// Online: a link that is down has halted the program and drops its queue when it opens again, so a resume's way back
// queued then would be lost with it, and the paused place too. A Stop is kept instead: the park, the stop notice and
// the heaters off are owed, and go out on the next connection.
#include "host/comthread.h"
#include "host/owedlines.h"

#include <QElapsedTimer>

class PrintControl
{
public:
    explicit PrintControl(ComThread &link);

    // Paused: the park it queued is owed. Started: nothing is owed any more.
    using PlayResult = PlayOutcome;
    // Play/Pause on a loaded program (ComThread::playPause). A finished program starts again from its first line, with
    // its start notice, once the printer has answered every line sent (the last lines of a print are often a long
    // cool-down wait).
    PlayResult playPause();
    // Stopped: its lines are queued and owed. Kept: its lines are owed and go out on the next connection.
    using StopResult = StopOutcome;
    // Stop (ComThread::stop): halts and rewinds the program; a started one owes the printer the stop's lines, behind
    // the park move when it was running past its start (a paused one has had its park).
    StopResult stop();
    // Stops a print under way as Stop does; then whether the panel may close at once, else it closes once what is owed
    // is taken or cannot reach the printer (advance).
    bool stopAndClose(bool jobInProgress);
    // Carries what is owed on (owedlines::nextOwedStep); whether a closing panel may close now.
    bool advance(const LinkSnapshot &seen);
    // What the printer must still get; Nothing once it has acknowledged every line of it on the connection it went out
    // on, also when the link is down since.
    owedlines::Owed owes() const;
    // The printer restarted during the program (its "start"): where its head is, is unknown, and the program may only
    // start again from its first line.
    static bool positionLost(const LinkSnapshot &seen);
    // Every line of the program went out and the printer has not answered the last of them yet.
    bool finishing(const LinkSnapshot &seen) const;

private:
    // Owes what (a stop takes over a pause): the lines up to lastQueued, which the press queued on the link as it was
    // before it acted; a link that was down gets them on its next connection.
    void owe(owedlines::Owed what, const LinkSnapshot &before, qint64 lastQueued);
    // Queues what is owed again on the link's connection: the park move, and a stop's lines.
    void queueOwed();
    owedlines::OwedView view(const LinkSnapshot &seen) const;
    bool taken(const LinkSnapshot &seen) const;

    ComThread &link;
    // What the panel owes the printer, queued on the link's connection `connection` (-1: none yet); a reopen drops
    // what was queued, and it goes out again on the next.
    struct Owed
    {
        owedlines::Owed what = owedlines::Owed::Nothing;
        int connection = -1;
        qint64 linesThrough = 0;    // the id of its last line (LinkSnapshot::commandLinesQueued)
        bool closing = false;       // the panel closes once the printer has taken it
        bool reopenTried = false;   // the link reopened once to reach a printer that sent a fault line
        QElapsedTimer closingSince; // the panel began to close
        QElapsedTimer askedAt;      // the link last asked at once for an answer the stop waits behind; invalid: never
        // The printer acknowledged every line of it: what the link does later (polls, a lost port) leaves it taken.
        bool taken = false;
    };
    // Mutable for the latch of `taken`, which any look may be the first to see.
    mutable Owed owed;
};
