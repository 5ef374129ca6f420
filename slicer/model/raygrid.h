#pragma once
// Triangles sorted into the cells of a box grid, for the half-lines that a mesh's orientation vote casts in any
// direction: a half-line meets the triangles of the cells it passes through, a few hundred of a large mesh's
// triangles where a test of every triangle would take them all.
#include "slicer/geometry/vecmath.h"
#include "slicer/model/faces.h"

#include <vector>

class RayGrid
{
public:
    // A triangle is listed in every cell that its box, widened by a margin that covers the rounding of the crossing
    // test and of the walk from cell to cell, touches. One with a corner that is not finite is a candidate for
    // every half-line.
    explicit RayGrid(const QVector<Face> &faces);

    // Puts into candidates, in ascending order and each once, the triangles that the half-line origin + t * dir,
    // t >= 0, may cross (CrossingRay): every triangle that it crosses and some near it. Every triangle when the
    // origin or the direction is not finite, or the direction is zero.
    void candidates(const V3f &origin, const V3f &dir, std::vector<int> &out) const;

private:
    int cellOf(double v, int axis) const;

    int count = 0;
    int n[3] = {0, 0, 0}; // cells along each axis; none when no triangle is finite
    double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0}, side[3] = {1, 1, 1};
    std::vector<int> first; // cell c lists items[first[c]] .. items[first[c + 1] - 1]
    std::vector<int> items;
    std::vector<int> everywhere;
};
