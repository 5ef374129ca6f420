#pragma once
// Where a part lays its first lines over a small patch of the plate. A part prints nothing where it is narrower than
// a line or two: a bump, a lip or the point of a cone begins as a sliver, and its first lines lie some way over its
// lowest point, where what holds up that point may not reach them.
#include "slicer/geometry/vecmath.h"
#include "slicer/model/carries.h"

#include <functional>
#include <vector>

// The vertical lines of a patch, step apart in x and z from origin (x, z), nx by nz of them, each with the heights at
// which it lies inside a part as the slicer fills it: from, to pairs in ascending order.
struct InsideSpans
{
    V2f origin;
    float step = 0;
    int nx = 0, nz = 0;
    std::vector<std::vector<float>> spans; // line i, j at [j * nx + i]
};

// A group of first lines: the samples of a patch where a part prints at height y, joined to one another, with nothing
// that holds them up on the layer below.
struct FirstLines
{
    float y = 0;
    Box2f box; // in plan (x, z): the box of the samples where they print
    bool found = false;
};

// The lowest such group at a height lo + k * rise up to hi that lies wholly inside the patch and clear of its edge by
// more than reach (one nearer may go on to what holds it up outside), and that nothing holds up: neither the part,
// printing within reach of it a layer below, nor a support column, which held(x, z, y) says holds up first lines over
// x, z at height y (columnCarries). Not found when there is none.
FirstLines firstUnheldLines(const InsideSpans &patch, float lo, float hi, const LineRule &rule,
                            const std::function<bool(float x, float z, float y)> &held);
