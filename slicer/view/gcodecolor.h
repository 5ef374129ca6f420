#pragma once
// Which moves of a G-code program are drawn together as one run, and the colour of each run, by colour mode.
// Colours are 0xRRGGBB keys, except the hue palettes, which are packed 0xBBGGRR.
#include "common/gcodesim.h"

#include <QVector>

#include <algorithm>
#include <cmath>
#include <cstdint>

class HeatPal;

// What a colour tells, with the numbers of the G-code panel's choices. Any other value colours white.
enum class ColorMode {
    Type = 1,      // segment type
    Sequence = 2,  // the order of the runs
    FeedRate = 3,  // heat palette over the feed rate
    Extrusion = 4, // heat palette over the extrusion per length
    Direction = 5, // hue of the direction in the bed plane
};

// Every move that does not extrude, in every mode; drawn only when travel is shown.
constexpr uint32_t travelColor = 0xCCFF00;

// One colour per SegType.
extern const uint32_t segTypeColors[12];

// n hues from 10 degrees on, ceil(360 / n) degrees apart, at full saturation and value, each channel scaled to
// at most 159 (so no entry is white or the travel colour) and packed with red in the lowest byte.
QVector<uint32_t> makeHuePalette(int n);
// The 8 hues of the sequence mode and the 24 of the direction mode, made once.
const QVector<uint32_t> &runPalette();
const QVector<uint32_t> &directionPalette();

// The heat palette of the feed-rate and extrusion modes, shared by every G-code model; the model sets its row
// before it cuts runs. Used on the GUI thread only.
HeatPal &gcodeHeatPal();

// E advance over the 3D length of the move r0 -> r1; 0 for a move of 0.0001 or shorter.
float extrusionPerLength(const GCodeRecord &r0, const GCodeRecord &r1);
// The place of the move r0 -> r1 on the heat palette of the feed-rate mode, or else of the extrusion mode: 0 for
// the first colour, 1 for the last; the palette takes what lies outside as the nearer end.
float heatPlace(ColorMode mode, const GCodeRecord &r0, const GCodeRecord &r1);

// Whether the move r0 -> r1 goes far enough in the bed plane to be drawn: more than 0.01 in X or in Y, or round
// an arc (a whole circle ends where it began).
inline bool movesAlong(const GCodeRecord &r0, const GCodeRecord &r1)
{
    return std::fabs(r1.x - r0.x) > 0.01f || std::fabs(r1.y - r0.y) > 0.01f || r1.arcEnd;
}

// Decides move by move whether a move continues the open run. A run never mixes extruding and other moves or
// segment types, never holds a move of 0.01 or less in X and in Y, keeps one Z unless it extrudes (a spiral vase
// climbs as it prints), and in the feed-rate, extrusion and direction modes ends where the colour changes.
class RunSplitter
{
public:
    explicit RunSplitter(ColorMode mode) : mode(mode) {}

    // Whether the move r0 -> r1 joins the open run. The first accepted move after newRun fixes the run's
    // colour with the current runIndex and counts the run.
    bool accept(const GCodeRecord &r0, const GCodeRecord &r1);
    // The colour of one move under the mode; the travel colour for every move that does not extrude.
    uint32_t colorOf(const GCodeRecord &r0, const GCodeRecord &r1) const;

    ColorMode mode;
    bool newRun = true;
    bool noExtrusion = false;
    uint32_t color = 0;
    int runIndex = 0;
};

// Whether the run counter starts again at 0 with the first run at a new height, as a model counts while it loads,
// or runs on, as a layer counts when it regroups its span.
enum class RunCount { Continuous, PerHeight };

// Cuts records first..last into runs, in order: a run opens at a record and takes the moves k -> k+1 (k < last)
// that splitter accepts; the next run opens where it ended, or at the next record when it took no move. Each run
// of one move or more goes to file(i, k) while splitter.color holds its colour.
template<class File>
void cutRuns(RunSplitter &splitter, const GCodeRecord *records, int first, int last, RunCount count, File &&file)
{
    bool filed = false;
    float runZ = 0;
    for (int i = first; i < last;) {
        // The restart comes before the run's colour is fixed and is undone when no run opens here.
        const bool restart = count == RunCount::PerHeight && (!filed || records[i].z != runZ);
        const int runIndex = splitter.runIndex;
        if (restart)
            splitter.runIndex = 0;
        splitter.newRun = true;
        int k = i;
        while (k < last && splitter.accept(records[k], records[k + 1]))
            ++k;
        if (k > i) {
            filed = true;
            runZ = records[i].z;
            file(i, k);
        } else if (restart) {
            splitter.runIndex = runIndex;
        }
        i = std::max(k, i + 1);
    }
}
