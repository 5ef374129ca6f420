#include "slicer/geometry/pathindex.h"

#include "slicer/geometry/pathhelpers.h"

#include <cmath>
#include <limits>

namespace {

// Files items into the cells given by cellsOf(item, visit) in item order, so that each cell lists its items in
// that order: cellStart gets one entry per cell and a closing one, items the item numbers by cell.
template<class CellsOf>
void fileByCell(int itemCount, int cellCount, CellsOf cellsOf, std::vector<int> &cellStart, std::vector<int> &items)
{
    cellStart.assign(size_t(cellCount) + 1, 0);
    for (int i = 0; i < itemCount; ++i)
        cellsOf(i, [&](int c) {
            ++cellStart[size_t(c) + 1];
            return false;
        });
    for (int c = 0; c < cellCount; ++c)
        cellStart[size_t(c) + 1] += cellStart[size_t(c)];
    items.resize(size_t(cellStart.back()));
    std::vector<int> fill(cellStart.begin(), cellStart.end() - 1);
    for (int i = 0; i < itemCount; ++i)
        cellsOf(i, [&](int c) {
            items[size_t(fill[size_t(c)]++)] = i;
            return false;
        });
}

} // namespace

CellGrid::CellGrid(const Box2f &box, int items, double perCell, double minSize)
{
    const double w = double(box.max.x) - double(box.min.x);
    const double h = double(box.max.y) - double(box.min.y);
    if (!(w >= 0 && h >= 0) || !std::isfinite(w) || !std::isfinite(h))
        return;
    const double wanted = std::max(1.0, double(items) / perCell);
    size = std::max(minSize, std::sqrt(w * h / wanted));
    // A long thin box would get far more cells than items from the area alone.
    for (;;) {
        const double cx = std::floor(w / size) + 1, cy = std::floor(h / size) + 1;
        if (cx * cy <= 2 * wanted + 16) {
            nx = int(cx);
            ny = int(cy);
            break;
        }
        size *= 1.5;
    }
    x0 = box.min.x;
    y0 = box.min.y;
}

int CellGrid::column(double x) const
{
    return int(std::max<long long>(0, std::min<long long>(nx - 1, rawColumn(x))));
}

int CellGrid::row(double y) const
{
    return int(std::max<long long>(0, std::min<long long>(ny - 1, rawRow(y))));
}

EdgeGrid::EdgeGrid(const QVector<const QVector<V2f> *> &polygons)
{
    int edges = 0;
    bool any = false;
    Box2f box;
    for (int k = 0; k < polygons.size(); ++k) {
        firstEdge.push_back(edges);
        const QVector<V2f> *poly = polygons[k];
        if (!poly)
            continue;
        for (const V2f &p : *poly) {
            // Edges with a corner that is not a finite number are left to the plain tests.
            if (!isFinite(p))
                return;
            box = any ? Box2f(minV2f(box.min, p), maxV2f(box.max, p)) : Box2f(p, p);
            any = true;
        }
        edgePolygon.insert(edgePolygon.end(), size_t(poly->size()), k);
        edges += poly->size();
    }
    if (edges == 0)
        return;
    grid = CellGrid(box, edges, 2.0, 2.0);
    fileByCell(
        edges, grid.nx * grid.ny,
        [&](int id, auto visit) {
            const QVector<V2f> &poly = *polygons[edgePolygon[size_t(id)]];
            const int i = id - firstEdge[size_t(edgePolygon[size_t(id)])];
            const V2f &p = poly[i], &q = poly[i + 1 < poly.size() ? i + 1 : 0];
            forCellsAlong(p.x, p.y, q.x, q.y, visit);
        },
        cellStart, cellEdges);
}

void EdgeGrid::edgesAlong(const V2f &a, const V2f &b, std::vector<int> &ids) const
{
    ids.clear();
    forCellsAlong(a.x, a.y, b.x, b.y, [&](int c) {
        ids.insert(ids.end(), cellEdges.begin() + cellStart[size_t(c)], cellEdges.begin() + cellStart[size_t(c) + 1]);
        return false;
    });
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

NearestPathIndex::NearestPathIndex(const QList<PolyLine> &list, float width, bool allowReverse)
    : width(width), allowReverse(allowReverse), nearSq((1.5f * width) * (1.5f * width)),
      pathCandidates(size_t(list.size()), 0), taken(size_t(list.size()), 0)
{
    remaining.resize(size_t(list.size()));
    for (int i = 0; i < list.size(); ++i)
        remaining[size_t(i)] = i;

    // The candidates in the order in which nearestPolyLine tests them.
    std::vector<Candidate> scan;
    bool usable = true;
    Box2f box;
    auto add = [&](const V2f &p, int path, int vertex) {
        usable = usable && isFinite(p);
        box = scan.empty() ? Box2f(p, p) : Box2f(minV2f(box.min, p), maxV2f(box.max, p));
        scan.push_back({p, int(scan.size()), path, vertex});
        ++pathCandidates[size_t(path)];
    };
    for (int i = 0; i < list.size(); ++i) {
        const QVector<V2f> &pts = list[i].points;
        const int n = pts.size();
        if (n == 0)
            continue;
        if (list[i].closed) {
            for (int v = 0; v < n; ++v)
                add(pts[v], i, v);
        } else {
            add(pts[0], i, 0);
            // A one-point path's end is its start, which can never win a second time.
            if (allowReverse && n > 1)
                add(pts[n - 1], i, n - 1);
        }
    }
    live = int(scan.size());
    // Without a grid every question goes to the scan.
    if (!usable || scan.empty() || !(nearSq < 1e30f))
        return;
    grid = CellGrid(box, int(scan.size()), 2.0, 1.0);
    std::vector<int> byCell;
    fileByCell(
        int(scan.size()), grid.nx * grid.ny,
        [&](int i, auto visit) {
            visit(int(grid.rawRow(scan[size_t(i)].point.y) * grid.nx + grid.rawColumn(scan[size_t(i)].point.x)));
        },
        cellStart, byCell);
    candidates.reserve(scan.size());
    for (int i : byCell)
        candidates.push_back(scan[size_t(i)]);
    byOrder.resize(candidates.size());
    for (size_t k = 0; k < candidates.size(); ++k)
        byOrder[size_t(candidates[k].order)] = int(k);
    nextLive.resize(candidates.size() + 1);
    for (size_t r = 0; r < nextLive.size(); ++r)
        nextLive[r] = int(r);
}

int NearestPathIndex::liveFrom(int r) const
{
    const int n = int(byOrder.size());
    int live = r;
    while (live < n &&
           (nextLive[size_t(live)] != live || taken[size_t(candidates[size_t(byOrder[size_t(live)])].path)])) {
        if (nextLive[size_t(live)] == live)
            nextLive[size_t(live)] = live + 1;
        live = nextLive[size_t(live)];
    }
    // Every rank passed on the way now jumps straight there.
    while (r < live) {
        const int next = nextLive[size_t(r)];
        nextLive[size_t(r)] = live;
        r = next;
    }
    return live;
}

bool NearestPathIndex::worthwhile(const QList<PolyLine> &list)
{
    return list.size() >= 16;
}

void NearestPathIndex::remove(int i)
{
    const int path = remaining[size_t(i)];
    taken[size_t(path)] = 1;
    live -= pathCandidates[size_t(path)];
    remaining.erase(remaining.begin() + i);
}

int NearestPathIndex::nearest(const QList<PolyLine> &remainingPaths, const V2f &p, int &vertex) const
{
    // A few candidates are found faster by the scan, and a point off the grid's numbers only by it.
    if (grid.isEmpty() || live < 32 || !isFinite(p))
        return nearestPolyLine(remainingPaths, width, p, allowReverse, vertex);
    int c = firstNear(p);
    if (c < 0)
        c = nearestBeyond(p);
    if (c < 0)
        return -1;
    const Candidate &best = candidates[size_t(c)];
    vertex = best.vertex;
    return int(std::lower_bound(remaining.begin(), remaining.end(), best.path) - remaining.begin());
}

int NearestPathIndex::firstNear(const V2f &p) const
{
    // The live candidates in rank order first: when one of the first few lies within the distance, it is the
    // answer, since every live one before it was looked at. Paths crowded into a few cells (support columns
    // piled close together) are taken this way without going through the cells' many candidates each time.
    constexpr int firstFew = 8;
    const int n = int(byOrder.size());
    for (int r = liveFrom(0), k = 0; r < n && k < firstFew; r = liveFrom(r + 1), ++k) {
        const int c = byOrder[size_t(r)];
        if ((candidates[size_t(c)].point - p).lengthSq() <= nearSq)
            return c;
    }

    // Squared distances are rounded to float: a candidate they put within the distance lies at most a few
    // parts in ten million further out.
    const double r = std::sqrt(double(nearSq)) * (1 + 1e-6) + 1e-6;
    const long long r0 = std::max<long long>(grid.rawRow(p.y - r), 0);
    const long long r1 = std::min<long long>(grid.rawRow(p.y + r), grid.ny - 1);
    const long long c0 = std::max<long long>(grid.rawColumn(p.x - r), 0);
    const long long c1 = std::min<long long>(grid.rawColumn(p.x + r), grid.nx - 1);
    int best = -1;
    for (long long y = r0; y <= r1; ++y)
        for (long long x = c0; x <= c1; ++x) {
            const size_t cell = size_t(y * grid.nx + x);
            // A cell lists its candidates in scan order: its first one within the distance is its earliest.
            for (int k = cellStart[cell]; k < cellStart[cell + 1]; ++k) {
                const Candidate &q = candidates[size_t(k)];
                if (best >= 0 && q.order >= candidates[size_t(best)].order)
                    break;
                if (!taken[size_t(q.path)] && (q.point - p).lengthSq() <= nearSq) {
                    best = k;
                    break;
                }
            }
        }
    return best;
}

void NearestPathIndex::offerCell(int cell, const V2f &p, float &bestDistance, int &best) const
{
    for (int k = cellStart[size_t(cell)]; k < cellStart[size_t(cell) + 1]; ++k) {
        const Candidate &q = candidates[size_t(k)];
        if (taken[size_t(q.path)])
            continue;
        const float d = (q.point - p).lengthSq();
        if (d < bestDistance || (best >= 0 && d == bestDistance && q.order < candidates[size_t(best)].order)) {
            bestDistance = d;
            best = k;
        }
    }
}

int NearestPathIndex::nearestBeyond(const V2f &p) const
{
    // Rings of cells around p's cell, outwards, until no cell further out can hold a nearer candidate.
    const long long cx = grid.rawColumn(p.x), cy = grid.rawRow(p.y);
    const long long lastX = grid.nx - 1, lastY = grid.ny - 1;
    auto outside = [](long long v, long long last) { return v < 0 ? -v : (v > last ? v - last : 0); };
    const long long firstRing = std::max(outside(cx, lastX), outside(cy, lastY));
    const long long lastRing =
        std::max(std::max(std::abs(cx), std::abs(cx - lastX)), std::max(std::abs(cy), std::abs(cy - lastY)));
    float bestDistance = 1e30f;
    int best = -1;
    for (long long k = firstRing; k <= lastRing; ++k) {
        const long long x0 = std::max(cx - k, 0LL), x1 = std::min(cx + k, lastX);
        const long long y0 = std::max(cy - k + 1, 0LL), y1 = std::min(cy + k - 1, lastY);
        for (const long long y : {cy - k, cy + k}) {
            if (y >= 0 && y <= lastY)
                for (long long x = x0; x <= x1; ++x)
                    offerCell(int(y * grid.nx + x), p, bestDistance, best);
            if (k == 0)
                break;
        }
        if (k > 0)
            for (const long long x : {cx - k, cx + k})
                if (x >= 0 && x <= lastX)
                    for (long long y = y0; y <= y1; ++y)
                        offerCell(int(y * grid.nx + x), p, bestDistance, best);
        if (best >= 0) {
            // Every cell further out lies at least k cells from p's, less rounding.
            const double reach = std::max(0.0, double(k) * grid.size * (1 - 1e-9) - 1e-6);
            if (reach * reach > double(bestDistance) * (1 + 1e-5))
                break;
        }
    }
    return best;
}

WindingBands::WindingBands(const QVector<V2f> &points) : points(&points)
{
    const int n = points.size();
    // Small polygons are walked faster than filed.
    if (n < 32)
        return;
    for (const V2f &p : points)
        if (!isFinite(p))
            return;
    const Box2f box = pointsBox(points);
    y0 = box.min.y;
    y1 = box.max.y;
    bands = std::max(1, n / 2);
    height = (y1 - y0) / bands;
    if (!(height > 0)) {
        // Every edge is level: none counts.
        bands = 1;
        height = 1;
    }
    plain = false;
    // Edge i runs from vertex i - 1 (the last vertex for i = 0) to vertex i, as the full walk takes them; a level
    // edge never counts.
    fileByCell(
        n, bands,
        [&](int i, auto visit) {
            const V2f &a = points[i > 0 ? i - 1 : n - 1], &b = points[i];
            if (a.y == b.y)
                return;
            const int last = band(std::max(a.y, b.y));
            for (int k = band(std::min(a.y, b.y)); k <= last; ++k)
                visit(k);
        },
        bandStart, bandEdges);
}

int WindingBands::band(double y) const
{
    return int(std::max<long long>(0, std::min<long long>(bands - 1, CellGrid::cellNumber((y - y0) / height))));
}

int WindingBands::windingNumber(const V2f &q) const
{
    if (plain)
        return ::windingNumber(*points, q);
    // Only an edge that spans q's row counts, and no edge spans a row outside the polygon's box.
    if (!(q.y >= y0 && q.y <= y1))
        return 0;
    const QVector<V2f> &pts = *points;
    const int n = pts.size();
    const int k = band(q.y);
    int count = 0;
    for (int j = bandStart[size_t(k)]; j < bandStart[size_t(k) + 1]; ++j) {
        const int i = bandEdges[size_t(j)];
        count += windingStep(pts[i > 0 ? i - 1 : n - 1], pts[i], q);
    }
    return count;
}
