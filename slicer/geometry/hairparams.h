#pragma once
// The thin-wall ("hair") detection record: the blur's run test reads the four bytes, the hair detector keeps
// the hairs whose widths lie between minWidth and maxWidth.
#include <QtGlobal>

struct HairParams
{
    quint8 onBias;  // added with saturation to a pixel before the blur's on-test (on at 128 and above)
    quint8 level2;  // threshold passes: the on-test's level per row of the window
    quint8 minRun;  // shortest run reported by the blur, in pixels
    quint8 maxRun;  // longest run reported by the blur, in pixels
    float minWidth; // narrowest hair kept, in pixels
    float maxWidth; // widest hair kept, in pixels
};

static_assert(sizeof(HairParams) == 12, "four bytes, then two floats");

// For the passes that move the outline by half an extrusion width.
constexpr HairParams hairParamsHalfWidth = {45, 75, 4, 10, 3.91f, 7.62f};
// For the passes that move it by a whole width.
constexpr HairParams hairParamsFullWidth = {45, 75, 6, 14, 7.22f, 9.99f};
