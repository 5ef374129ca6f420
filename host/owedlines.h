#pragma once
// What a printer panel owes its printer, and what a quit does about it, free of the port and the widgets. A person's
// Stop owes the printer the park move, the stop notice and the heaters off, a Pause the park move: lines that must
// reach the printer whatever happens to the link meanwhile. A reopen of the port empties the link's queue (what a
// person typed goes with it), so the panel keeps what it owes itself, queues it again on the next connection, and
// forgets it only once the printer has acknowledged every line of it on the connection it went out on. A quit waits on
// that and on nothing else.
#include "common/ending.h"
#include "host/linkpolicy.h"

#include <QString>
#include <QtGlobal>

namespace owedlines {

// What the printer must still get.
enum class Owed {
    Nothing,
    Park, // a pause's park move
    Stop, // a stop's park move and stop notice ("M110 S2")
};

// The link and the owed lines as the panel sees them at one look.
struct OwedView
{
    Owed owed = Owed::Nothing;
    bool online = false;
    // The link's connection is the one the owed lines were queued on (false while they wait for the next one).
    bool sameConnection = false;
    // The printer has answered every owed line (and what was queued before them): lines queued after them, such as
    // the panel's temperature poll, do not keep them untaken.
    bool answered = false;
    // Taken at an earlier look: what the link does later (polls, a lost port) changes nothing.
    bool takenEarlier = false;
    bool error = false; // the link is in Error
    bool brokenByFaultLine = false;
    bool reconnectPending = false;
    bool reopenTried = false;  // the link was reopened once for these lines after a fault line
    bool closing = false;      // the panel closes once they are taken (its close button, or the program's quit)
    qint64 sinceClosingMs = 0; // since the panel began to close
    qint64 sinceAskedMs = -1;  // since the printer was last asked about the line they wait behind; -1: never
    linkpolicy::LinkActivity activity;
};

// What the panel does about its owed lines at this look.
enum class OwedStep {
    Wait,      // they wait where they are: in the queue, behind the line in flight, or for the next connection
    Taken,     // the printer acknowledged every line of them on the connection they went out on: forget them
    SendAgain, // the link opened again since they were queued (the reopen dropped them): queue them again
    Reopen,    // the printer sent a fault line: it is still there and a reopen reaches it; once
    AskNow, // a closing panel's stop waits behind an ordinary line the printer has been silent about: ask it, and ask
            // again while the quit's time allows (linkpolicy::stopAsksNow)
    GiveUp, // a closing panel whose link is down with nothing to reopen it: it closes, still owing
};

// Whether the printer has taken what is owed: every line of it acknowledged on the connection it went out on, now or
// at an earlier look. The one rule for it: nextOwedStep's Taken, and what the panel says it still owes.
bool owedTaken(const OwedView &view);
OwedStep nextOwedStep(const OwedView &view, const linkpolicy::LinkTimes &times);

// How the program's quit stands. A quit the session asked for has no questions; one from the window has asked them.
enum class QuitState {
    Running,     // no quit asked
    Asked,       // the session asked: the tick closes the window, asking nothing, once no dialog or menu is open
    Waiting,     // the prints under way were stopped: the tick tries the close again until the printers took what they
                 // are owed or are not worth waiting for
    AtOnce,      // the person would not wait ("Quit now"): the window closes, leaving what is owed unsent
    Closed,      // the window closed with every owed line taken
    ClosedOwing, // the window closed with a printer still owed its lines, each such printer named in the log
};

// Whether the quit has stopped the prints (the questions are past, or nobody could be asked).
bool quitStarted(QuitState state);
// The program's exit status once the window has closed this way; 0 while it has not.
int quitExitStatus(QuitState state);

// Whether the window says why its quit waits (a box with a way to quit at once): at once for a slow line, after
// quitBoxAfterMs for any other, so that a quit that ends within a moment shows nothing.
constexpr qint64 quitBoxAfterMs = 1000;
bool quitShowsWhy(const linkpolicy::LinkActivity &activity, qint64 waitedMs);
// The line for one printer in that box: the slow line's reason, else that the printer has not answered yet.
QString quitWaitLine(const linkpolicy::LinkActivity &activity);

// Whether a quit waits for a firmware flash under way: a flash is never cut short by the window (the window refuses
// to close), and ends on its own time-outs (a read the boot loader does not answer throws "Timeout" within seconds);
// a session's quit waits for it until the session's bound, and then ends all the same, the board as the flash left
// it.
bool quitWaitsForFlash(const Ending &ending, qint64 nowMs, qint64 boundMs);

} // namespace owedlines
