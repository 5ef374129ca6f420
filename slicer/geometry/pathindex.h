#pragma once
// Grids over a layer's paths for the searches of the ordering, which would otherwise scan whole lists for every
// path they take: the start candidates of the paths still to take, and the edges of the outlines that travel
// moves go around. Each answers exactly what the scan over the whole list answers, so the tool path does not
// change; only the work does.
#include "slicer/geometry/polyline.h"

#include <QList>
#include <QVector>
#include <algorithm>
#include <cmath>
#include <vector>

// Square cells over a box, numbered row by row; cells are looked up in double precision so that no point
// near a cell border is filed on the wrong side by more than a rounding error.
struct CellGrid
{
    double x0 = 0, y0 = 0; // corner of cell (0, 0)
    double size = 1;       // side of a cell
    int nx = 0, ny = 0;

    CellGrid() = default;
    // About `items` / `perCell` cells over the box, none smaller than minSize.
    CellGrid(const Box2f &box, int items, double perCell, double minSize);

    bool isEmpty() const { return nx <= 0 || ny <= 0; }
    // Column and row of a coordinate, clamped to the grid.
    int column(double x) const;
    int row(double y) const;
    // Column and row, unclamped (may lie outside the grid).
    long long rawColumn(double x) const { return cellNumber((x - x0) / size); }
    long long rawRow(double y) const { return cellNumber((y - y0) / size); }

    // Cells are numbered with 64-bit integers: a coordinate far outside the grid must not overflow.
    static long long cellNumber(double v)
    {
        constexpr double limit = 1e15;
        return (long long)std::floor(std::max(-limit, std::min(limit, v)));
    }
};

// The edges of closed polygons (each entry of the list on its own, even when an entry repeats) filed in the
// cells that pass within half a pixel of them. Crossings found by intersectSegs2D lie within a small fraction
// of a pixel of both segments, so every edge that can cross a segment is among the edges filed along it.
class EdgeGrid
{
public:
    EdgeGrid() = default;
    // The caller keeps the polygons alive and unchanged while the grid is used; null entries have no edges.
    explicit EdgeGrid(const QVector<const QVector<V2f> *> &polygons);

    bool isEmpty() const { return grid.isEmpty(); }
    // The ids of the edges filed along a-b, ascending (polygon order, then edge order), each once. An edge's id
    // is the count of edges of the polygons before it plus its index in its polygon.
    void edgesAlong(const V2f &a, const V2f &b, std::vector<int> &ids) const;
    // Calls visit(id) for the edges filed along a-b, some perhaps more than once, until visit returns true;
    // true when it did.
    template<class Visit> bool anyAlong(const V2f &a, const V2f &b, Visit visit) const;

    int polygonOf(int id) const { return edgePolygon[size_t(id)]; }
    // The ids of the edges of polygon k are firstEdgeOf(k) .. firstEdgeOf(k + 1) - 1.
    int firstEdgeOf(int k) const { return k < int(firstEdge.size()) ? firstEdge[size_t(k)] : int(edgePolygon.size()); }
    int edgeIndexOf(int id) const { return id - firstEdge[size_t(edgePolygon[size_t(id)])]; }

private:
    // Calls cell(index) for every cell within half a pixel of the segment a-b, row by row, until it returns true.
    template<class Cell> void forCellsAlong(double ax, double ay, double bx, double by, Cell cell) const;

    CellGrid grid;
    std::vector<int> firstEdge;   // per polygon: id of its first edge
    std::vector<int> edgePolygon; // per edge: its polygon
    std::vector<int> cellStart;   // per cell: start of its ids in cellEdges; one more entry closes the last
    std::vector<int> cellEdges;
};

// The start candidates of a list's paths (every vertex of a closed path; the first and, when the path may be
// entered from its end, the last vertex of an open one) filed in a grid, for taking the paths one after the
// other: nearest() answers what nearestPolyLine answers for the paths not taken yet, in their list order,
// ties and the early stop within 1.5 widths included.
class NearestPathIndex
{
public:
    NearestPathIndex(const QList<PolyLine> &list, float width, bool allowReverse);

    // nearestPolyLine(remaining, width, p, allowReverse, vertex), where remaining is the list given to the
    // constructor less the paths removed since; it is passed for the answers the grid cannot give better.
    int nearest(const QList<PolyLine> &remaining, const V2f &p, int &vertex) const;
    // The path at index i of the remaining paths has been taken out of the list.
    void remove(int i);

    // Whether an index pays for itself over scans of the list: enough candidates and paths to take.
    static bool worthwhile(const QList<PolyLine> &list);

private:
    struct Candidate
    {
        V2f point;
        int order;  // rank in the scan of nearestPolyLine
        int path;   // index in the list given to the constructor
        int vertex; // vertex to start the path at
    };

    // The candidate with the lowest order within the early-stop distance of p; -1 when none.
    int firstNear(const V2f &p) const;
    // The nearest candidate (the lowest order of equally near ones) nearer than the scan's starting bound.
    int nearestBeyond(const V2f &p) const;
    // Offers the live candidates of a cell to the nearest search.
    void offerCell(int cell, const V2f &p, float &bestDistance, int &best) const;

    float width;
    bool allowReverse;
    float nearSq;
    int live = 0;                    // candidates of the paths not taken
    std::vector<int> pathCandidates; // per path of the original list
    CellGrid grid;
    std::vector<int> cellStart; // per cell: start of its candidates; one more entry closes the last
    std::vector<Candidate> candidates;
    std::vector<char> taken;    // per path of the original list
    std::vector<int> remaining; // original indices of the paths not taken, ascending
    std::vector<int> byOrder;   // per rank: the candidate's index in `candidates`
    // Per rank: a rank at or before the next live candidate's (the ranks of taken paths are skipped once and then
    // jumped over). Paths are never put back, so the jumps only grow.
    mutable std::vector<int> nextLive;

    // The rank of the first live candidate at or after rank r; the candidate count when none.
    int liveFrom(int r) const;
};

// The edges of one closed polygon filed in horizontal bands by the rows they span, for the winding numbers of
// many points: windingNumber(q) answers what ::windingNumber(points, q) answers, adding up only the edges that
// reach q's band. The caller keeps the points alive and unchanged.
class WindingBands
{
public:
    explicit WindingBands(const QVector<V2f> &points);
    int windingNumber(const V2f &q) const;

private:
    int band(double y) const;

    const QVector<V2f> *points;
    bool plain = true; // no bands: every question goes to ::windingNumber
    double y0 = 0, y1 = 0, height = 1;
    int bands = 0;
    std::vector<int> bandStart, bandEdges;
};

template<class Cell> void EdgeGrid::forCellsAlong(double ax, double ay, double bx, double by, Cell cell) const
{
    constexpr double margin = 0.5;
    const double ylo = std::min(ay, by) - margin, yhi = std::max(ay, by) + margin;
    const long long r0 = std::max<long long>(grid.rawRow(ylo), 0);
    const long long r1 = std::min<long long>(grid.rawRow(yhi), grid.ny - 1);
    for (long long r = r0; r <= r1; ++r) {
        // The part of the segment within margin of the row's band, as a range of x.
        const double bandLo = grid.y0 + double(r) * grid.size - margin;
        const double bandHi = bandLo + grid.size + 2 * margin;
        double xlo, xhi;
        if (ay == by) {
            xlo = std::min(ax, bx);
            xhi = std::max(ax, bx);
        } else {
            double t0 = (bandLo - ay) / (by - ay), t1 = (bandHi - ay) / (by - ay);
            if (t0 > t1)
                std::swap(t0, t1);
            t0 = std::max(t0, 0.0);
            t1 = std::min(t1, 1.0);
            if (t0 > t1)
                continue;
            const double xa = ax + (bx - ax) * t0, xb = ax + (bx - ax) * t1;
            xlo = std::min(xa, xb);
            xhi = std::max(xa, xb);
        }
        const long long c0 = std::max<long long>(grid.rawColumn(xlo - margin), 0);
        const long long c1 = std::min<long long>(grid.rawColumn(xhi + margin), grid.nx - 1);
        for (long long c = c0; c <= c1; ++c)
            if (cell(int(r * grid.nx + c)))
                return;
    }
}

template<class Visit> bool EdgeGrid::anyAlong(const V2f &a, const V2f &b, Visit visit) const
{
    bool found = false;
    forCellsAlong(a.x, a.y, b.x, b.y, [&](int c) {
        for (int k = cellStart[size_t(c)]; k < cellStart[size_t(c) + 1] && !found; ++k)
            found = visit(cellEdges[size_t(k)]);
        return found;
    });
    return found;
}
