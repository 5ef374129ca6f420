#pragma once
// Adding paths to a layer's tool path: every stage hands its paths over through appendToolPaths, which takes
// them nearest first from the head position and does on the way what each path's role needs (seams on
// loops, joined fill lines, supports clipped back from the model, travel routed around holes, hairs
// inserted where they attach). All coordinates are raster pixels.
#include "slicer/geometry/plane.h"
#include "slicer/geometry/polyline.h"
#include "slicer/geometry/vecmath.h"

#include <QList>
#include <QVector>

// Moves paths from `in` (taken ones are removed) to the end of `out`, nearest start first, and keeps
// `position` at the head. Returns true when `in` still holds paths.
//  width        line width w in pixels
//  joinFactor   a path of the kind of out's last path (not Perimeter or Loop) starting within
//               joinFactor * w (Manhattan) of the head continues that path
//  perimeterGap closed loops are opened at the chosen vertex and shortened by perimeterGap * w (the seam)
//  allowReverse an open path may be entered at its last point
//  single       take one path only
//  keepMask     clip every path to its set pixels; softMask then marks the parts not over its set pixels
//               SoftSupport (keepTiles: tile classes of keepMask, or null)
//  boundary, obstacles  the island's outline and holes for routing travel moves; travel is routed only when
//               obstacles is given
//  takenAux     receives the aux of the last path taken (-1 when none)
//  nearFactor   travel routing keeps nearFactor * w clear of the outlines
bool appendToolPaths(float width, float joinFactor, float perimeterGap, QList<PolyLine> &out, QList<PolyLine> &in,
                     bool allowReverse, V2f &position, bool single, const Plane1 *keepMask = nullptr,
                     const Plane8 *keepTiles = nullptr, const Plane1 *softMask = nullptr,
                     const PolyLine *boundary = nullptr, const QVector<PolyLine *> *obstacles = nullptr,
                     int *takenAux = nullptr, float nearFactor = 1.5f);

// Moves every path of the list by (dx, dy).
void translateAll(QList<PolyLine> &paths, float dx, float dy);
