#pragma once
// Which moves of a G-code program are drawn together as one run, and the colour of each run, by colour mode:
// 1 segment type, 2 sequence of runs, 3 feed rate, 4 extrusion per length, 5 direction. Colours are 0xRRGGBB
// keys, except the hue palettes, which are packed 0xBBGGRR.
#include "common/gcodesim.h"

#include <QVector>
#include <cstdint>

class HeatPal;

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

// Decides move by move whether a move continues the open run. A run never mixes extruding and other moves,
// Z values or segment types, never holds a move of 0.01 or less in X and in Y, and in modes 3 to 5 ends
// where the colour changes.
class RunSplitter
{
public:
    explicit RunSplitter(int mode) : mode(mode) {}

    // Whether the move r0 -> r1 joins the open run. The first accepted move after newRun fixes the run's
    // colour with the current runIndex and counts the run.
    bool accept(const GCodeRecord &r0, const GCodeRecord &r1);
    // The colour of one move under the mode; the travel colour for every move that does not extrude.
    uint32_t colorOf(const GCodeRecord &r0, const GCodeRecord &r1) const;

    int mode;
    bool newRun = true;
    bool noExtrusion = false;
    uint32_t color = 0;
    int runIndex = 0;
};
