#pragma once
// A grid of triangles over the XZ plane, for the questions that vertical lines ask of a mesh: what the support
// columns meet, where they are placed, where the slice check asks of their ends, and which bodies of a mesh hold
// or cross the others; and the one test of whether a point lies inside a mesh as the slicer fills it.
#include "slicer/geometry/vecmath.h"
#include "slicer/model/faces.h"

#include <QtGlobal>

#include <cmath>
#include <vector>

// Triangles sorted into the cells of a grid on the XZ plane, for lines that run straight up or down. A triangle
// is listed in every cell that its XZ box, widened by a margin, touches; the margin covers the rounding of the
// ray test and of the transforms, so a line's cell lists every triangle that the ray test can report for a ray
// along it. The ray test reports a hit on a triangle with a corner that is not finite whatever the ray, so
// such triangles are candidates everywhere.
class XzGrid
{
public:
    // corners(i, p) puts the three corners of triangle i, in the grid's frame, into p[0..2].
    template<class Corners> void build(int n, float marginFactor, Corners corners);
    // Every one of n triangles a candidate everywhere.
    void listEverywhere(int n)
    {
        count = n;
        everywhere.resize(n);
        for (int i = 0; i < n; ++i)
            everywhere[i] = i;
    }
    // Calls fn with the candidates for the vertical line through (x, z), in ascending order; with every triangle
    // when the line is not finite.
    template<class Fn> void forEach(float x, float z, Fn fn) const;
    // Calls fn with the candidates for the vertical lines through the XZ box (x0, z0) - (x1, z1): a triangle that
    // spans several of its cells once for each; every triangle when the box is not finite.
    template<class Fn> void forEachInBox(float x0, float z0, float x1, float z1, Fn fn) const;

private:
    static int clampCell(float f, int n) { return f < 0 ? 0 : f >= float(n) ? n - 1 : int(f); }
    int cellX(float x) const { return clampCell(std::floor((x - x0) * invCell), nx); }
    int cellZ(float z) const { return clampCell(std::floor((z - z0) * invCell), nz); }

    int count = 0;
    int nx = 0, nz = 0; // no cells when no triangle is finite
    float x0 = 0, z0 = 0, x1 = 0, z1 = 0, invCell = 0;
    std::vector<int> first; // cell c lists items[first[c]] .. items[first[c + 1] - 1]
    std::vector<int> items;
    std::vector<int> everywhere;
};

template<class Corners> inline void XzGrid::build(int n, float marginFactor, Corners corners)
{
    count = n;
    // Widened XZ boxes (min x, min z, max x, max z); a NaN min x marks a triangle that is not finite.
    std::vector<Box2f> boxes(n);
    Box2f all(V2f(1e30f, 1e30f), V2f(-1e30f, -1e30f));
    int finiteCount = 0;
    for (int i = 0; i < n; ++i) {
        V3f p[3];
        corners(i, p);
        if (!isFinite(p[0]) || !isFinite(p[1]) || !isFinite(p[2])) {
            everywhere.push_back(i);
            boxes[i].min.x = NAN;
            continue;
        }
        boxes[i] = Box2f(V2f(qMin(p[0].x, qMin(p[1].x, p[2].x)), qMin(p[0].z, qMin(p[1].z, p[2].z))),
                         V2f(qMax(p[0].x, qMax(p[1].x, p[2].x)), qMax(p[0].z, qMax(p[1].z, p[2].z))));
        all.min = minV2f(all.min, boxes[i].min);
        all.max = maxV2f(all.max, boxes[i].max);
        ++finiteCount;
    }
    if (finiteCount == 0)
        return;
    const float maxAbs =
        qMax(qMax(std::fabs(all.min.x), std::fabs(all.max.x)), qMax(std::fabs(all.min.y), std::fabs(all.max.y)));
    const float margin = marginFactor * (maxAbs + 1);
    for (Box2f &b : boxes) {
        b.min -= V2f(margin, margin);
        b.max += V2f(margin, margin);
    }
    x0 = all.min.x - margin;
    z0 = all.min.y - margin;
    x1 = all.max.x + margin;
    z1 = all.max.y + margin;
    const double w = double(x1) - x0, d = double(z1) - z0;
    // About one triangle a cell, but coarser while large triangles would be listed in too many cells.
    double cell = qMax(qMax(std::sqrt(w * d / finiteCount), qMax(w, d) / 1024), 1e-30);
    for (;;) {
        invCell = float(1 / cell);
        nx = int(qMin(1024.0, w / cell + 1));
        nz = int(qMin(1024.0, d / cell + 1));
        qint64 listed = 0;
        for (const Box2f &b : boxes)
            if (!std::isnan(b.min.x))
                listed += qint64(cellX(b.max.x) - cellX(b.min.x) + 1) * (cellZ(b.max.y) - cellZ(b.min.y) + 1);
        if (listed <= 8 * qint64(finiteCount) + qint64(nx) * nz || (nx == 1 && nz == 1))
            break;
        cell *= 2;
    }
    // Counting sort by cell, triangles in ascending order within each cell.
    first.assign(size_t(nx) * nz + 1, 0);
    for (const Box2f &b : boxes)
        if (!std::isnan(b.min.x))
            for (int cz = cellZ(b.min.y); cz <= cellZ(b.max.y); ++cz)
                for (int cx = cellX(b.min.x); cx <= cellX(b.max.x); ++cx)
                    ++first[size_t(cz) * nx + cx + 1];
    for (size_t c = 1; c < first.size(); ++c)
        first[c] += first[c - 1];
    items.resize(first.back());
    std::vector<int> fill(first.begin(), first.end() - 1);
    for (int i = 0; i < n; ++i) {
        const Box2f &b = boxes[i];
        if (!std::isnan(b.min.x))
            for (int cz = cellZ(b.min.y); cz <= cellZ(b.max.y); ++cz)
                for (int cx = cellX(b.min.x); cx <= cellX(b.max.x); ++cx)
                    items[fill[size_t(cz) * nx + cx]++] = i;
    }
}

template<class Fn> inline void XzGrid::forEach(float x, float z, Fn fn) const
{
    if (!std::isfinite(x) || !std::isfinite(z)) {
        for (int i = 0; i < count; ++i)
            fn(i);
        return;
    }
    const int *cell = nullptr, *cellEnd = nullptr;
    // Every widened box lies within x0 .. x1 and z0 .. z1.
    if (nx > 0 && x >= x0 && x <= x1 && z >= z0 && z <= z1) {
        const size_t c = size_t(cellZ(z)) * nx + cellX(x);
        cell = items.data() + first[c];
        cellEnd = items.data() + first[c + 1];
    }
    auto other = everywhere.begin();
    while (cell != cellEnd || other != everywhere.end()) {
        if (other == everywhere.end() || (cell != cellEnd && *cell < *other))
            fn(*cell++);
        else
            fn(*other++);
    }
}

template<class Fn> inline void XzGrid::forEachInBox(float x0, float z0, float x1, float z1, Fn fn) const
{
    if (!std::isfinite(x0) || !std::isfinite(z0) || !std::isfinite(x1) || !std::isfinite(z1)) {
        for (int i = 0; i < count; ++i)
            fn(i);
        return;
    }
    for (int i : everywhere)
        fn(i);
    if (nx == 0 || x1 < x0 || z1 < z0 || x1 < this->x0 || x0 > this->x1 || z1 < this->z0 || z0 > this->z1)
        return;
    for (int cz = cellZ(z0); cz <= cellZ(z1); ++cz)
        for (int cx = cellX(x0); cx <= cellX(x1); ++cx) {
            const size_t c = size_t(cz) * nx + cx;
            for (int k = first[c]; k < first[c + 1]; ++k)
                fn(items[size_t(k)]);
        }
}

// Whether p lies inside the triangles as the slicer fills them: the crossings of the half-line straight up from p,
// each counted by the way its triangle faces (up one way, down the other, an upright one not at all: the half-line
// runs along it), do not cancel. A shell given twice is inside, not out. corners(i, q) puts the corners of
// triangle i into q[0..2]; forEachCandidate(visit) offers the triangles that the half-line may cross.
template<class Corners, class Candidates>
bool insideByWinding(const V3f &p, Corners corners, Candidates forEachCandidate)
{
    const CrossingRay up(p, V3f(0, 1, 0));
    int winding = 0;
    forEachCandidate([&](int i) {
        V3f q[3];
        corners(i, q);
        if (up.crosses(q[0], q[1], q[2])) {
            const float facing = cross(q[1] - q[0], q[2] - q[0]).y;
            winding += facing > 0 ? 1 : facing < 0 ? -1 : 0;
        }
    });
    return winding != 0;
}
