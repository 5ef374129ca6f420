#pragma once
// The build volume as the options dialog sets it. The world origin is the bed centre; the machine origin
// lies at (originX, originZ) from the bed corner at x = -width/2, z = -depth/2, its axes along dirX and dirZ.
#include "slicer/geometry/matrix.h"

struct WorkArea
{
    float width = 0;  // X extent
    float height = 0; // Y extent (up)
    float depth = 0;  // Z extent
    float originX = 0;
    float originZ = 0;
    float dirX = 0; // +1 or -1
    float dirZ = 0; // +1 or -1

    // Machine coordinates (x, height, y) to world coordinates: the axes mirrored where they run negative,
    // then moved to the machine origin.
    M44f machineMatrix() const;
};

// The build volume the options dialog starts with: 250 x 200 x 200 mm, the machine origin at the front left
// corner, X from left to right and Y from front to back.
WorkArea defaultWorkArea();
