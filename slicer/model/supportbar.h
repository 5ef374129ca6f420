#pragma once
// One support column: a square column between two ends, with the 16-triangle mesh that draws, picks and
// slices it.
#include "slicer/model/faces.h"

#include <array>

// A point of a column's end and how far beyond the end the surface there may lie: what the generator asks of the
// columns it places and what the slicer's check of what stands asks of the columns it is given, so that the two
// cannot disagree.
struct ColumnEndSample
{
    float side = 0, across = 0; // offset from the end's middle, mm, across the column's axis
    float reach = 0;            // mm beyond the end, along the axis
};

class SupportBar
{
public:
    // Plain colour, not highlighted, empty mesh; ends and diameter are assigned before use.
    SupportBar() = default;
    // The fields, then buildMesh.
    SupportBar(const V3f &a, const V3f &b, float diameter);

    // Rebuilds the mesh from the ends and the diameter: four sides that reach surfaceGap over the upper end (at
    // most half a diameter) and a flat top there, and a flat pyramid under the lower end reaching half a diameter
    // below it, wound counter-clockwise seen from outside; triangle 4k + 1 of side k has its horizontal edge at the
    // top, triangle 4k + 2 is of the pyramid and 4k + 3 of the top. Also sets slope.
    void buildMesh();

    // How far off the surface it carries a column ends: the column's top reaches that surface and no further, so
    // that it prints nothing beside or above what it carries.
    static constexpr float surfaceGap = 0.1f;

    // The points of the upper end that may carry: the middle and the points a quarter of the diameter out, each up
    // to half a diameter (and a little) beyond the end. A sliver under a corner of the top carries nothing that the
    // printed column holds up.
    using HeadSamples = std::array<ColumnEndSample, 5>;
    static HeadSamples headSamples(float diameter);
    // The points of the lower end that must all stand on something: the middle and, just inside the square, its
    // corners and the middles of its sides, each as deep as the pointed foot reaches there (and a little). A
    // column whose foot hangs over a part's edge would print the outer part of its foot over nothing, growing
    // outward a layer's height each layer.
    using FootSamples = std::array<ColumnEndSample, 9>;
    static FootSamples footSamples(float diameter);

    // The upper end (a, where both lie level) and the lower end, as the mesh takes them.
    const V3f &top() const { return a.y >= b.y ? a : b; }
    const V3f &foot() const { return a.y >= b.y ? b : a; }
    V3f &top() { return a.y >= b.y ? a : b; }
    V3f &foot() { return a.y >= b.y ? b : a; }
    // The point of the axis at height y, held to the ends: the top above it, the foot below it.
    V3f axisAt(float y) const;

    V3f a;              // end next to the supported surface
    V3f b;              // end the column rests on
    float diameter = 0; // side of the square cross-section
    float slope = 0;    // horizontal run per unit height from the lower to the upper end
    bool highlighted = false;
    quint32 colour = 0xC0FF30;
    Faces mesh;
    // The object the column holds up (its uid; 0: none found when the column was placed) and that object's
    // transform when the column last stood under it: the column moves and turns with that object (supportfollow.h).
    quint64 holds = 0;
    M44f holdsAt = M44f::identity();
    // The object the column's foot rests on (0: the plate, or nothing found), with that object's transform then, once
    // known (standsKnown): a column whose footing moves or goes stands again on what lies below, or is removed.
    quint64 standsOn = 0;
    M44f standsAt = M44f::identity();
    bool standsKnown = false;
};
