#pragma once
// Adding paths to a layer's tool path: every stage hands its paths over through appendToolPaths, which takes
// them nearest first from the head position and does on the way what each path's role needs (seams on
// loops, joined fill lines, supports clipped back from the model, travel routed around holes, hairs
// inserted where they attach). All coordinates are raster pixels.
#include "slicer/geometry/pathhelpers.h"
#include "slicer/geometry/plane.h"
#include "slicer/geometry/polyline.h"
#include "slicer/geometry/vecmath.h"

#include <QList>
#include <QVector>

#include <cmath>

// How appendToolPaths takes paths; the defaults take every path, entered at its first point, joining none
// and clipping and routing nothing.
struct ToolPathOptions
{
    float width = 0;           // line width w in pixels
    float joinFactor = 0;      // a path of the kind of out's last path (not Perimeter or Loop) starting within
                               // joinFactor * w (Manhattan) of the head continues that path
    float perimeterGap = 0;    // closed loops are opened at the chosen vertex and shortened by perimeterGap * w
                               // (the seam)
    bool allowReverse = false; // an open path may be entered at its last point
    bool single = false;       // take one path only
    // Clip every path to the set pixels of keepMask; softMask then marks the parts not over its set pixels
    // SoftSupport. keepTiles: tile classes of keepMask, or null.
    const Plane1 *keepMask = nullptr;
    const Plane8 *keepTiles = nullptr;
    const Plane1 *softMask = nullptr;
    // The width of one clipped line in pixels (0: width). The clip bridges gaps in keepMask shorter than half of
    // it, and a kept piece continues the previous path only when it starts within it of that path's end: a width
    // that orders whole columns would print across the clearance cut out around a thin part.
    float keepLineWidth = 0;
    // With keepMask: a kept piece that runs over none of the set pixels of anchorMask, and does not continue the
    // path before it, is dropped.
    const Plane1 *anchorMask = nullptr;
    // The island's outline and holes for routing travel moves; travel is routed only when obstacles is given.
    const PolyLine *boundary = nullptr;
    const QVector<PolyLine *> *obstacles = nullptr;
    // Every outline that boundary and obstacles name, prepared once by a caller that routes travel among them in
    // many calls; without it a call that takes many paths prepares its own.
    const TravelOutlines *outlines = nullptr;
    float nearFactor = 1.5f; // travel routing keeps nearFactor * w clear of the outlines
    int *takenAux = nullptr; // receives the aux of the last path taken (-1 when none)
};

// Moves paths from `in` (taken ones are removed) to the end of `out`, nearest start first, and keeps
// `position` at the head. Returns true when `in` still holds paths.
bool appendToolPaths(QList<PolyLine> &out, QList<PolyLine> &in, V2f &position, const ToolPathOptions &options);

// Calls visit at the points of the path a pixel apart at most along each segment (the closing one of a closed path
// too), until it returns true; whether it did.
template<class Visit> bool alongPath(const PolyLine &path, const Visit &visit)
{
    const int n = path.points.size();
    for (int i = 0; i < n; ++i) {
        const V2f a = path.points[i];
        if (visit(a))
            return true;
        if (i + 1 == n && !path.closed)
            break;
        const V2f d = path.points[(i + 1) % n] - a;
        const float length = std::fabs(d.x) + std::fabs(d.y);
        const int steps = std::isfinite(length) ? int(std::ceil(length)) : 0;
        for (int s = 1; s < steps; ++s)
            if (visit(a + d * (float(s) / float(steps))))
                return true;
    }
    return false;
}

// Moves every path of the list by (dx, dy).
void translateAll(QList<PolyLine> &paths, float dx, float dy);
