#pragma once
// What holds up the first lines of a part over a support column: the rule that support generation follows where it
// looks for a part's first lines over nothing and raises columns under them.
#include "slicer/geometry/vecmath.h"

class SupportBar;

// How the slicer lays lines: where a part prints, and what holds a line up.
struct LineRule
{
    float lineWidth = 0.4f; // a part prints where it reaches a line's width to either side, along x and along z
    float reach = 0.4f;     // a line rests on a line of the layer below that lies within this of it in plan
    float layer = 0.2f;     // the height of a layer
    float rise = 0.1f;      // the step between the heights that are tried
};

// The rule of a print in lines of that width and layers of that height: a line rests on what lies within a line's
// width of it on the layer below, and heights are tried a layer apart.
LineRule lineRule(float lineWidth, float layerHeight);

// Whether the column holds up a part's first lines at height y over the plan point p (x, z): it prints the layer under
// them, a layer lower (its flat top reaches that layer, give or take the program's rounding, and its foot lies under
// it), and one of the sides that it prints there (those along x, which every column prints; a leaning column's square
// moved along its axis) runs within reach of p. A part over the middle of a wide column, between its sides, rests on
// nothing that it prints.
bool columnCarries(const SupportBar &bar, const V2f &p, float y, const LineRule &rule);
