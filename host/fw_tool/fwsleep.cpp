/*
 * Routes pauses through a replaceable sleeper and sums the time spent per kind in atomics, so that
 * several threads can sleep and count at once.
 */
#include "host/fw_tool/fwsleep.h"

#include <QThread>
#include <atomic>
#include <chrono>

namespace {

void realSleep(int ms, FwWait)
{
    QThread::msleep(ulong(ms));
}

std::atomic<FwSleeper> g_sleeper{realSleep};
std::atomic<int64_t> g_paceNs{0};
std::atomic<int64_t> g_pollNs{0};

} // namespace

void fwSleep(int ms, FwWait kind)
{
    if (ms <= 0)
        return;
    // The measured time is counted, not ms: a sleeper that returns at once adds next to nothing.
    const auto start = std::chrono::steady_clock::now();
    g_sleeper.load()(ms, kind);
    const int64_t ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    (kind == FwWait::Pace ? g_paceNs : g_pollNs) += ns;
}

FwSleeper setFwSleeper(FwSleeper sleeper)
{
    return g_sleeper.exchange(sleeper ? sleeper : realSleep);
}

FwSleepTotals fwSleepTotals()
{
    return {g_paceNs.load(), g_pollNs.load()};
}

void resetFwSleepTotals()
{
    g_paceNs = 0;
    g_pollNs = 0;
}
