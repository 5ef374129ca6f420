#pragma once
// The summary of a loaded program for the user: print time, the clock time a print started now would end,
// filament length, share of travel and the filament cost per priced material.
#include <QString>
#include <QTime>

struct PrintTotals
{
    float seconds = 0;      // estimated print time
    float filamentMm = 0;   // net E advance, retractions subtracted
    float printLength = 0;  // X/Y length of the moves that extrude
    float travelLength = 0; // X/Y length of all other moves
};

// A time of day as a twelve-hour clock reads it: "12:05 am", "1:41 pm", "10:02 am".
QString clockText(const QTime &time);

// "Time: .. Finish: .. Length: .. m Travel: ..%" on one line, or one item per line (CR LF) followed by one
// line per usable entry of prices ("name=price per metre; ..."). The finish time is now plus the print time,
// wrapping past midnight, by clockText.
QString printStatsText(const PrintTotals &totals, bool singleLine, const QString &prices, const QTime &now);
