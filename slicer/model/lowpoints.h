#pragma once
// Where a body begins in mid-air: the lowest points of its surface, each the bottom of a part of the body that its
// lower layers do not reach (the tip of a hook, the bottom of a dip in a bar's underside), whatever the slope of the
// surface around it. Supports must stand under each such point, or its first layer prints over nothing.
#include "slicer/model/faces.h"
#include "slicer/model/xzgrid.h"

#include <QVector>

#include <vector>

struct LowPoint
{
    V3f at;          // the lowest point: the middle of the bottom where that is an edge or a flat
    V3f corner;      // the lowest corner of the surface there
    Box3f bottom;    // the box of the surface from there up to the depth asked for
    float halfDepth; // half the width of that surface across z, about its middle
    float middleZ;
};

// The low points of the mesh (triangles with their normals, in the grid's frame, the grid built over them): each
// lowest corner of a face that faces down, however steeply (the tip of a wedge or a cone whose sides are too steep
// to need support still begins in mid-air), from which the surface rises for at least depth on every side, followed
// across the faces that meet it within cornerReach, as corners meet everywhere (an exporter that computes each face on
// its own writes a shared corner a little differently for each), where the mesh lies above that surface. A surface that
// sinks below the corner on the way up to that depth joins a lower part, which has a low point of its own. Lowest
// first, one for each region so reached however many corners its bottom has (a flat underside), at the middle of its
// bottom.
std::vector<LowPoint> lowPoints(const QVector<Face> &faces, const XzGrid &grid, float depth);
