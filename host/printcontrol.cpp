#include "host/printcontrol.h"

PrintControl::PrintControl(ComThread &link) : link(link) {}

PrintControl::PlayResult PrintControl::playPause()
{
    const LinkPress<PlayOutcome> press = link.playPause();
    if (press.outcome == PlayResult::Paused && press.lastQueued != 0 && owes() != owedlines::Owed::Stop)
        owe(owedlines::Owed::Park, press.before, press.lastQueued);
    // A print started while the panel waited to close keeps the panel: it would otherwise go between two lines. The
    // resume leaves the park behind: sent again after a reopen, it would move the head off the print.
    if (press.outcome == PlayResult::Started)
        owed = Owed();
    return press.outcome;
}

PrintControl::StopResult PrintControl::stop()
{
    const LinkPress<StopOutcome> press = link.stop();
    if (press.outcome != StopResult::NothingStarted)
        owe(owedlines::Owed::Stop, press.before, press.lastQueued);
    return press.outcome;
}

bool PrintControl::stopAndClose(bool jobInProgress)
{
    // The printer must not be left heating with the nozzle on the part: the park move and the stop notice go out
    // before the port closes.
    if (jobInProgress)
        stop();
    if (owes() == owedlines::Owed::Nothing)
        return true;
    if (!owed.closing)
        owed.closingSince.start();
    owed.closing = true;
    return false;
}

void PrintControl::owe(owedlines::Owed what, const LinkSnapshot &before, qint64 lastQueued)
{
    // The connection the lines went out on is the one before they were queued: a reopen between the two empties the
    // queue, and the lines would pass for taken on the new connection. Lines still owed from an earlier press keep
    // the connection they were owed on: a reopen since dropped them, and they go out again with the new ones.
    if (owed.what == owedlines::Owed::Nothing || taken(before))
        owed.connection = before.state == LinkState::Online ? before.connection : -1;
    // A stop takes over what a pause owed; the reopen tried for it counts for the stop too.
    owed.what = what;
    owed.askedAt.invalidate();
    owed.taken = false;
    // A link that is down drops its queue when it opens again: the lines go out on the next connection.
    if (before.state == LinkState::Online)
        owed.linesThrough = lastQueued;
}

void PrintControl::queueOwed()
{
    owed.linesThrough = owed.what == owedlines::Owed::Stop ? link.queueStopLines(true) : link.parkHead();
}

bool PrintControl::advance(const LinkSnapshot &seen)
{
    using owedlines::OwedStep;
    // An emergency stop has halted the printer: what is owed can no longer reach it, nor needs to.
    if (seen.emergencyStopped && owed.what != owedlines::Owed::Nothing) {
        const bool closing = owed.closing;
        owed = Owed();
        return closing;
    }
    if (owed.what == owedlines::Owed::Nothing)
        return false;
    switch (owedlines::nextOwedStep(view(seen), link.times())) {
    case OwedStep::Wait:
        break;
    case OwedStep::Taken: {
        const bool closing = owed.closing;
        owed = Owed();
        return closing;
    }
    case OwedStep::SendAgain:
        owed.connection = seen.connection;
        queueOwed();
        break;
    case OwedStep::Reopen:
        owed.reopenTried = true;
        link.reconnect();
        break;
    case OwedStep::GiveUp:
        // Nothing can reach the printer: the panel closes all the same, still owing (a quit names it).
        return true;
    case OwedStep::AskNow:
        owed.askedAt.start();
        link.askAgainNow();
        break;
    }
    return false;
}

owedlines::OwedView PrintControl::view(const LinkSnapshot &seen) const
{
    owedlines::OwedView v;
    v.owed = owed.what;
    v.online = seen.state == LinkState::Online;
    v.sameConnection = seen.connection == owed.connection;
    v.answered = seen.commandLinesAnswered >= owed.linesThrough;
    v.takenEarlier = owed.taken;
    v.error = seen.state == LinkState::Error;
    v.brokenByFaultLine = seen.brokenByFaultLine;
    v.reconnectPending = seen.reconnectPending;
    v.reopenTried = owed.reopenTried;
    v.closing = owed.closing;
    v.sinceClosingMs = owed.closing ? owed.closingSince.elapsed() : 0;
    v.sinceAskedMs = owed.askedAt.isValid() ? owed.askedAt.elapsed() : -1;
    v.activity = link.activity();
    return v;
}

bool PrintControl::taken(const LinkSnapshot &seen) const
{
    owed.taken = owedlines::owedTaken(view(seen));
    return owed.taken;
}

bool PrintControl::finishing(const LinkSnapshot &seen) const
{
    return link.isProgramAtEnd() && seen.programLineOwed;
}

bool PrintControl::positionLost(const LinkSnapshot &seen)
{
    return seen.restartedMidProgram && seen.programPosition != 0;
}

owedlines::Owed PrintControl::owes() const
{
    if (owed.what == owedlines::Owed::Nothing || taken(link.snapshot()))
        return owedlines::Owed::Nothing;
    return owed.what;
}
