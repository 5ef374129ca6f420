#include "host/owedlines.h"

namespace owedlines {

bool owedTaken(const OwedView &view)
{
    return view.takenEarlier || (view.online && view.sameConnection && view.answered);
}

OwedStep nextOwedStep(const OwedView &view, const linkpolicy::LinkTimes &times)
{
    if (view.owed == Owed::Nothing)
        return OwedStep::Wait;
    if (owedTaken(view))
        return OwedStep::Taken;
    if (view.online && !view.sameConnection)
        return OwedStep::SendAgain;
    // Once: a printer that repeats its fault at every line would be reopened without end.
    if (view.brokenByFaultLine && !view.reconnectPending && !view.reopenTried)
        return OwedStep::Reopen;
    if (view.error && !view.reconnectPending)
        return view.closing ? OwedStep::GiveUp : OwedStep::Wait;
    // A question whose answer is lost too is asked again while the quit's time allows. A panel that stays open leaves a
    // late answer to the silence limit.
    if (view.closing && view.owed == Owed::Stop &&
        linkpolicy::stopAsksNow(view.activity, times, view.sinceClosingMs, view.sinceAskedMs))
        return OwedStep::AskNow;
    return OwedStep::Wait;
}

bool quitStarted(QuitState state)
{
    return state != QuitState::Running && state != QuitState::Asked;
}

int quitExitStatus(QuitState state)
{
    return state == QuitState::ClosedOwing ? 1 : 0;
}

bool quitShowsWhy(const linkpolicy::LinkActivity &activity, qint64 waitedMs)
{
    return (activity.owed && linkpolicy::isSlowByNature(activity.line.kind)) || waitedMs >= quitBoxAfterMs;
}

QString quitWaitLine(const linkpolicy::LinkActivity &activity)
{
    const QString reason = activity.owed ? linkpolicy::quitWaitReason(activity.line.kind) : QString();
    return reason.isEmpty() ? QStringLiteral("waiting for the printer to answer before it can stop") : reason;
}

bool quitWaitsForFlash(const Ending &ending, qint64 nowMs, qint64 boundMs)
{
    return !ending.isOverdue(nowMs, boundMs);
}

} // namespace owedlines
