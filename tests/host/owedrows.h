#pragma once
// What a panel owes its printer after a person's Stop or Pause when the printer is slow or the link breaks: the step
// the panel takes at the look that decides, whether each quit waits, and what the printer then gets. One table for the
// policy's test, which checks the steps and the waits, and the window's, which drives the troubles against the
// simulated printer and checks what it got.
#include "host/owedlines.h"

#include <vector>

namespace owedrows {

// The link as the panel sees it at the look that decides.
enum class Trouble {
    SlowLine,       // the owed lines wait behind a quiet heat-up
    OkLate,         // behind a move whose "ok" is late
    Reconnect,      // the link opened again, the late "ok" still owed: the reopen dropped the owed lines
    FaultLine,      // the printer's fault line broke the link before they went out
    LostPort,       // the port went away: nothing can reach the printer
    UnaskedReports, // a lost "ok" long ago, the printer reporting temperatures unasked meanwhile
    DownAgain,      // the link opened again since they were queued and is down once more, its reopen on the way
};

struct OwedRow
{
    owedlines::Owed press; // Stop or Park (a Pause)
    Trouble trouble;
    owedlines::OwedStep staysOpen, quitting;
    bool windowWaits, sessionWaits; // the quit's stop 6 s ago
    // What the printer gets after the last program line (without the temperature polls), the panel left open and
    // quitting (a quit stops a paused print); null where the window's test does not drive the trouble.
    const char *log, *quitLog;
};

inline const std::vector<OwedRow> &owedRows()
{
    using owedlines::Owed;
    using owedlines::OwedStep;
    static const char *const park = "G90 | G0 X0 Y0 F5000";
    static const char *const stop = "G90 | G0 X0 Y0 F5000 | M110 S2 | M104 S0 | M140 S0";
    static const std::vector<OwedRow> rows = {
        // The stop goes out once the heat-up is done.
        {Owed::Stop, Trouble::SlowLine, OwedStep::Wait, OwedStep::Wait, true, true, stop, stop},
        {Owed::Park, Trouble::SlowLine, OwedStep::Wait, OwedStep::Wait, true, true, park, stop},
        // A stop the quit waits for asks the printer at once (the link's question waits its turn behind the late
        // answer); a panel left open leaves a late answer to the silence limit.
        {Owed::Stop, Trouble::OkLate, OwedStep::Wait, OwedStep::AskNow, true, true, stop, stop},
        {Owed::Park, Trouble::OkLate, OwedStep::Wait, OwedStep::AskNow, true, true, park, stop},
        // On the reopened port, once the late "ok" is in.
        {Owed::Stop, Trouble::Reconnect, OwedStep::SendAgain, OwedStep::SendAgain, true, true, stop, stop},
        {Owed::Park, Trouble::Reconnect, OwedStep::SendAgain, OwedStep::SendAgain, true, true, park, stop},
        // On the port opened once again.
        {Owed::Stop, Trouble::FaultLine, OwedStep::Reopen, OwedStep::Reopen, true, true, stop, stop},
        {Owed::Park, Trouble::FaultLine, OwedStep::Reopen, OwedStep::Reopen, true, true, park, stop},
        // Left open, the panel keeps what it owes for the next connection; a quit names the printer, status 1.
        {Owed::Stop, Trouble::LostPort, OwedStep::Wait, OwedStep::GiveUp, false, false, "", ""},
        {Owed::Park, Trouble::LostPort, OwedStep::Wait, OwedStep::GiveUp, false, false, "", ""},
        // Reports are bytes, not the answer: a panel left open leaves the lost answer to the link, which asks after
        // its silence limit whatever the printer reports; a quit asks at once.
        {Owed::Stop, Trouble::UnaskedReports, OwedStep::Wait, OwedStep::AskNow, true, true, nullptr, nullptr},
        {Owed::Park, Trouble::UnaskedReports, OwedStep::Wait, OwedStep::AskNow, true, true, nullptr, nullptr},
        // Queued now they would be dropped by the reopen: they wait for the port to be open.
        {Owed::Stop, Trouble::DownAgain, OwedStep::Wait, OwedStep::Wait, true, true, nullptr, nullptr},
        {Owed::Park, Trouble::DownAgain, OwedStep::Wait, OwedStep::Wait, true, true, nullptr, nullptr},
    };
    return rows;
}

// The row of the press and the trouble; null when there is none.
inline const OwedRow *owedRow(owedlines::Owed press, Trouble trouble)
{
    for (const OwedRow &row : owedRows())
        if (row.press == press && row.trouble == trouble)
            return &row;
    return nullptr;
}

} // namespace owedrows
