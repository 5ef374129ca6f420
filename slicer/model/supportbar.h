#pragma once
// One support column: a square column between two ends, with the 16-triangle mesh that draws, picks and
// slices it.
#include "slicer/model/faces.h"

class SupportBar
{
public:
    // Plain colour, not highlighted, empty mesh; ends and diameter are assigned before use.
    SupportBar() = default;
    // The fields, then buildMesh.
    SupportBar(const V3f &a, const V3f &b, float diameter);

    // Rebuilds the mesh from the ends and the diameter: four sides, a flat pyramid under the lower end reaching
    // half a diameter below it and one over the upper end reaching surfaceGap above it (at most half a diameter),
    // wound counter-clockwise seen from outside; triangle 4k + 1 of side k has its horizontal edge at the top.
    // Also sets slope.
    void buildMesh();

    // How far off the surface it carries a column ends: the column's top reaches that surface and no further, so
    // that it prints nothing beside or above what it carries.
    static constexpr float surfaceGap = 0.1f;

    V3f a;              // end next to the supported surface
    V3f b;              // end the column rests on
    float diameter = 0; // side of the square cross-section
    float slope = 0;    // horizontal run per unit height from the lower to the upper end
    bool highlighted = false;
    quint32 colour = 0xC0FF30;
    Faces mesh;
};
