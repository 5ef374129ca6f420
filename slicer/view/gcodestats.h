#pragma once
// The summary of a loaded program for the user: print time, the clock time a print started now would end,
// filament length, share of travel and the filament cost per priced material.
#include <QString>
#include <QTime>

class GCodeModel;

struct PrintTotals
{
    float seconds = 0;      // estimated print time
    float filamentMm = 0;   // net E advance, retractions subtracted
    float printLength = 0;  // X/Y length of the moves that extrude
    float travelLength = 0; // X/Y length of all other moves
};

// A time of day as a twelve-hour clock reads it: "12:05 am", "1:41 pm", "10:02 am".
QString clockText(const QTime &time);

// The most characters of a material's name the statistics show; a longer one ends in an ellipsis.
constexpr int maxFilamentNameChars = 24;
// "Time: .. Finish: .. Length: .. m Travel: ..%" on one line, or one item per line (CR LF) followed by one
// line per usable entry of prices ("name=price per metre; ..."), its name cut to maxFilamentNameChars. The finish
// time is now plus the print time, wrapping past midnight, by clockText.
QString printStatsText(const PrintTotals &totals, bool singleLine, const QString &prices, const QTime &now);

// The figures the window shows of its program, taken from the model at one moment: the view's statistics box and
// the G-code panel's line both show these, so that they agree on time, finish clock and length, also while the
// program grows chunk by chunk.
class ProgramStats
{
public:
    // Takes the model's totals, and now for the finish clock; true when the figures shown change. A model without
    // records has none.
    bool take(const GCodeModel &model, const QTime &now);
    // printStatsText of what was taken; empty without figures.
    QString text(bool singleLine, const QString &prices) const;

private:
    bool any = false;
    PrintTotals totals;
    QTime now;
};
