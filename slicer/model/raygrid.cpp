/*
 * Sorts the triangles' bounding boxes into a uniform grid once, then answers each half-line by
 * walking through the cells it passes. The constructor sets aside triangles with corners that are
 * not finite, picks the cell counts and packs the lists of all cells into one array, with the
 * start of each list in another. candidates clips the half-line to the grid, gathers the lists
 * cell by cell and removes repeats; it writes only to the vector it is given.
 */
#include "slicer/model/raygrid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

constexpr int maxCells = 256; // along one axis, so that a cell number fits a byte

bool finiteCorners(const Face &f)
{
    return isFinite(f.a) && isFinite(f.b) && isFinite(f.c);
}

} // namespace

RayGrid::RayGrid(const QVector<Face> &faces) : count(faces.size())
{
    std::vector<Box3f> boxes(size_t(faces.size()));
    std::vector<char> finite(size_t(faces.size()), 0);
    Box3f all;
    int finiteCount = 0;
    for (int i = 0; i < faces.size(); ++i) {
        const Face &f = faces[i];
        if (!finiteCorners(f)) {
            everywhere.push_back(i);
            continue;
        }
        finite[size_t(i)] = 1;
        boxes[size_t(i)] = Box3f(minV3f(f.a, minV3f(f.b, f.c)), maxV3f(f.a, maxV3f(f.b, f.c)));
        // The first finite box starts the union, so whatever a default box holds does not enter
        // it.
        all = finiteCount == 0 ? boxes[size_t(i)]
                               : Box3f(minV3f(all.min, boxes[size_t(i)].min), maxV3f(all.max, boxes[size_t(i)].max));
        ++finiteCount;
    }
    // The cell counts stay 0, which tells candidates that there is no grid to walk.
    if (finiteCount == 0)
        return;
    double maxAbs = 0;
    for (int a = 0; a < 3; ++a)
        maxAbs = std::max({maxAbs, std::fabs(double(all.min[a])), std::fabs(double(all.max[a]))});
    // The crossing test works in double on the float corners, and the walk in double: both err by far less.
    const double margin = 1e-5 * (maxAbs + 1);
    double extent[3];
    for (int a = 0; a < 3; ++a) {
        // Two margins here against one around each triangle keep the widened boxes inside the
        // grid, and give even a flat mesh a thickness, so that no division below is by zero.
        lo[a] = double(all.min[a]) - 2 * margin;
        hi[a] = double(all.max[a]) + 2 * margin;
        extent[a] = hi[a] - lo[a];
    }
    // About one triangle a cell, but fewer cells while large triangles would be listed in too many of them.
    const double cell = std::cbrt(extent[0] * extent[1] * extent[2] / finiteCount);
    for (int a = 0; a < 3; ++a)
        n[a] = int(std::clamp(std::ceil(extent[a] / cell), 1.0, double(maxCells)));
    // Of each finite triangle, the first and last cell along each axis that its widened box touches.
    std::vector<std::array<quint8, 6>> ranges(boxes.size());
    for (;;) {
        // cellOf reads both n and side, so side must follow every halving of n before the ranges
        // are taken again.
        for (int a = 0; a < 3; ++a)
            side[a] = extent[a] / n[a];
        qint64 listed = 0;
#pragma omp parallel for reduction(+ : listed) if (faces.size() > 20000)
        for (int i = 0; i < faces.size(); ++i) {
            if (!finite[size_t(i)])
                continue;
            // Each pass of the loop writes only its own triangle's entry, so the threads share
            // nothing but the summed count.
            std::array<quint8, 6> &r = ranges[size_t(i)];
            for (int a = 0; a < 3; ++a) {
                r[size_t(a)] = quint8(cellOf(double(boxes[size_t(i)].min[a]) - margin, a));
                r[size_t(a + 3)] = quint8(cellOf(double(boxes[size_t(i)].max[a]) + margin, a));
            }
            listed += qint64(r[3] - r[0] + 1) * (r[4] - r[1] + 1) * (r[5] - r[2] + 1);
        }
        const qint64 cellCount = qint64(n[0]) * n[1] * n[2];
        // 1000 triangles in 1000 cells may take up to 9000 entries; beyond that every axis is
        // halved, at the latest down to a single cell.
        if (listed <= 8 * qint64(finiteCount) + cellCount || cellCount == 1)
            break;
        for (int a = 0; a < 3; ++a)
            n[a] = std::max(1, n[a] / 2);
    }
    // Counting sort by cell, triangles in ascending order within each cell.
    auto forEachCell = [&](int i, auto fn) {
        // Filled for finite triangles only, so callers test finite first. The cell number, x
        // running fastest, must match the one computed in candidates.
        const std::array<quint8, 6> &r = ranges[size_t(i)];
        for (int z = r[2]; z <= r[5]; ++z)
            for (int y = r[1]; y <= r[4]; ++y)
                for (int x = r[0]; x <= r[3]; ++x)
                    fn((size_t(z) * size_t(n[1]) + size_t(y)) * size_t(n[0]) + size_t(x));
    };
    first.assign(size_t(n[0]) * n[1] * n[2] + 1, 0);
    // Counts go one place up, so that the running sum turns them into starts: counts of 2, 0 and 3
    // become 0, 2, 2, 5, and the last entry closes the last cell.
    for (int i = 0; i < faces.size(); ++i)
        if (finite[size_t(i)])
            forEachCell(i, [&](size_t c) { ++first[c + 1]; });
    for (size_t c = 1; c < first.size(); ++c)
        first[c] += first[c - 1];
    items.resize(size_t(first.back()));
    // A moving copy of the starts; first itself must stay as it is for the lookups.
    std::vector<int> fill(first.begin(), first.end() - 1);
    for (int i = 0; i < faces.size(); ++i)
        if (finite[size_t(i)])
            forEachCell(i, [&](size_t c) { items[size_t(fill[c]++)] = i; });
}

int RayGrid::cellOf(double v, int axis) const
{
    const double c = std::floor((v - lo[axis]) / side[axis]);
    // Compared as a double before the conversion, so that a value far outside the grid lands in an
    // end cell instead of overflowing an int.
    return c < 0 ? 0 : c >= n[axis] ? n[axis] - 1 : int(c);
}

void RayGrid::candidates(const V3f &origin, const V3f &dir, std::vector<int> &out) const
{
    out.clear();
    if (!isFinite(origin) || !isFinite(dir) || dir == V3f()) {
        for (int i = 0; i < count; ++i)
            out.push_back(i);
        return;
    }
    out.assign(everywhere.begin(), everywhere.end());
    if (n[0] == 0)
        return;
    const double o[3] = {origin.x, origin.y, origin.z}, d[3] = {dir.x, dir.y, dir.z};
    constexpr double inf = std::numeric_limits<double>::infinity();
    // The part of the half-line within the grid's box.
    double tIn = 0, tOut = inf;
    for (int a = 0; a < 3; ++a) {
        // Parallel to this pair of walls: the origin lies between them for the whole way or the
        // grid is missed, and then only the triangles in everywhere remain.
        if (d[a] == 0) {
            if (o[a] < lo[a] || o[a] > hi[a])
                return;
            continue;
        }
        double t0 = (lo[a] - o[a]) / d[a], t1 = (hi[a] - o[a]) / d[a];
        if (t0 > t1)
            std::swap(t0, t1);
        tIn = std::max(tIn, t0);
        tOut = std::min(tOut, t1);
    }
    if (tIn > tOut)
        return;
    // From cell to cell along the half-line, crossing one cell wall at a time.
    int c[3], step[3];
    double tNext[3], tDelta[3];
    for (int a = 0; a < 3; ++a) {
        // Rounding may put the entry point just outside the box; cellOf pulls it back in.
        c[a] = cellOf(o[a] + tIn * d[a], a);
        step[a] = d[a] > 0 ? 1 : d[a] < 0 ? -1 : 0;
        if (step[a] == 0) {
            tNext[a] = inf;
            tDelta[a] = inf;
            continue;
        }
        // The wall ahead is the cell's upper one going up and its lower one going down: from 12 in
        // the cell 10 to 20, it is 20 or 10.
        const double wall = lo[a] + (c[a] + (step[a] > 0 ? 1 : 0)) * side[a];
        tNext[a] = (wall - o[a]) / d[a];
        tDelta[a] = side[a] / std::fabs(d[a]);
    }
    for (;;) {
        const size_t cell = (size_t(c[2]) * size_t(n[1]) + size_t(c[1])) * size_t(n[0]) + size_t(c[0]);
        out.insert(out.end(), items.begin() + first[cell], items.begin() + first[cell + 1]);
        // The nearest wall is crossed first. An axis without movement has an infinite distance and
        // is not chosen, as the direction is not zero.
        const int a = tNext[0] <= tNext[1] ? (tNext[0] <= tNext[2] ? 0 : 2) : (tNext[1] <= tNext[2] ? 1 : 2);
        if (tNext[a] > tOut)
            break;
        c[a] += step[a];
        // At the far wall tNext may equal tOut or round below it, so the index needs its own
        // check.
        if (c[a] < 0 || c[a] >= n[a])
            break;
        tNext[a] += tDelta[a];
    }
    // A triangle is listed in several cells and the lists are ascending only within a cell, so the
    // whole is sorted before repeats can be dropped.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}
