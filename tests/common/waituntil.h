#pragma once
// Runs the event loop until a condition holds or the wait is over.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <functional>

// Runs the event loop until the condition holds; returns false once what progress() counts has stood still for
// stallMs, or after limitMs in all. A wait on a long run of work this way tells a stop from a slow build
// (sanitizers, a loaded machine): the work's own count must keep moving, however long it takes. A condition
// that is costly to ask (it runs a program, say) is asked every pollMs.
inline bool waitWhileAdvancing(const std::function<bool()> &condition, const std::function<qint64()> &progress,
                               int stallMs = 5000, int limitMs = 120000, int pollMs = 1)
{
    qint64 last = progress();
    QElapsedTimer still, clock;
    still.start();
    clock.start();
    while (!condition()) {
        const qint64 now = progress();
        if (now != last) {
            last = now;
            still.start();
        }
        if (still.elapsed() > stallMs || clock.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(pollMs);
    }
    return true;
}

// Runs the event loop until the condition holds or the time is up; returns the condition. A condition that holds
// ends the wait at once, so the default time is what a machine loaded many times over may need (another process
// to answer, a window to show), not what the thing should take: a check that something does not happen names its
// own, short time.
inline bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 30000)
{
    return waitWhileAdvancing(
        condition, [] { return qint64(0); }, timeoutMs);
}
