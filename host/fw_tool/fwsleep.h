#pragma once
// The one sleep of the flashing path. The boot loader and the applet are driven by fixed pauses rather than
// by replies, so every wait goes through here: tests shorten the pauses, benchmarks measure them.
#include <cstdint>

enum class FwWait {
    Pace, // a fixed pause the device needs before or after a step
    Poll, // a pause between two looks for a reply that has not come yet
};

// Sleeps ms milliseconds through the current sleeper and adds the time it took to the totals of its kind.
void fwSleep(int ms, FwWait kind);

// Replaces the sleeper (nullptr restores the real one) and returns the one before. Set it while no flashing
// job runs.
using FwSleeper = void (*)(int ms, FwWait kind);
FwSleeper setFwSleeper(FwSleeper sleeper);

// Nanoseconds spent in fwSleep per kind since the last reset, over all threads.
struct FwSleepTotals
{
    int64_t paceNs = 0;
    int64_t pollNs = 0;
};
FwSleepTotals fwSleepTotals();
void resetFwSleepTotals();
