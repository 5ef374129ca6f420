#include "slicer/geometry/endpairing.h"

#include "slicer/geometry/pathindex.h"

#include <algorithm>
#include <cmath>
#include <queue>

namespace {

bool finiteEnd(const V2f &p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// The ends of `to` still open, filed in square cells, about one to a cell.
class OpenEndGrid
{
public:
    explicit OpenEndGrid(const std::vector<OpenEnd> &to) : to(to)
    {
        Box2f box;
        int filed = 0;
        for (const OpenEnd &e : to)
            if (e.count > 0 && finiteEnd(e.at)) {
                box = filed ? Box2f(minV2f(box.min, e.at), maxV2f(box.max, e.at)) : Box2f(e.at, e.at);
                ++filed;
            }
        if (!filed)
            return;
        grid = CellGrid(box, filed, 1, 1e-9);
        cells.resize(size_t(grid.nx) * size_t(grid.ny));
        for (int j = 0; j < int(to.size()); ++j)
            if (to[size_t(j)].count > 0 && finiteEnd(to[size_t(j)].at))
                cells[cellOf(to[size_t(j)].at)].push_back(j);
        open = filed;
    }

    void close(int j)
    {
        std::vector<int> &cell = cells[cellOf(to[size_t(j)].at)];
        const auto at = std::find(cell.begin(), cell.end(), j);
        if (at == cell.end())
            return;
        *at = cell.back();
        cell.pop_back();
        --open;
    }

    // The open end of `to` nearest p, the lower index of equally near ones, whose join is shorter than limit;
    // -1 when there is none. Rings of cells are searched outward until no cell further out can hold a nearer
    // end: a cell r rings out lies at least r - 1 cells' sides away.
    int nearest(const V2f &p, float limit, float &lengthSq) const
    {
        if (open == 0 || !finiteEnd(p))
            return -1;
        const int cx = grid.column(p.x), cy = grid.row(p.y);
        const int rings = std::max(std::max(cx, grid.nx - 1 - cx), std::max(cy, grid.ny - 1 - cy));
        float best = limit;
        int found = -1;
        const auto visit = [&](int x, int y) {
            for (int j : cells[size_t(y) * size_t(grid.nx) + size_t(x)]) {
                const float d = joinLengthSq(p, to[size_t(j)].at);
                if (d < best || (d == best && found >= 0 && j < found)) {
                    best = d;
                    found = j;
                }
            }
        };
        for (int r = 0; r <= rings; ++r) {
            const int x0 = cx - r, x1 = cx + r, y0 = cy - r, y1 = cy + r;
            for (int y = std::max(0, y0); y <= std::min(grid.ny - 1, y1); ++y) {
                if (y == y0 || y == y1) {
                    for (int x = std::max(0, x0); x <= std::min(grid.nx - 1, x1); ++x)
                        visit(x, y);
                    continue;
                }
                if (x0 >= 0)
                    visit(x0, y);
                if (x1 < grid.nx)
                    visit(x1, y);
            }
            // Half a cell of slack and a little more than the rounding of a float length keep a nearer end
            // just past a cell border from being missed.
            if (found >= 0 && (double(r) - 0.5) * grid.size > std::sqrt(double(best)) * (1 + 1e-5))
                break;
        }
        lengthSq = best;
        return found;
    }

private:
    size_t cellOf(const V2f &p) const { return size_t(grid.row(p.y)) * size_t(grid.nx) + size_t(grid.column(p.x)); }

    const std::vector<OpenEnd> &to;
    CellGrid grid;
    std::vector<std::vector<int>> cells;
    int open = 0;
};

struct JoinCandidate
{
    float lengthSq;
    int from, to;

    // The priority queue yields its greatest: the shortest join, then the lower indices.
    bool operator<(const JoinCandidate &o) const
    {
        if (lengthSq != o.lengthSq)
            return lengthSq > o.lengthSq;
        return from != o.from ? from > o.from : to > o.to;
    }
};

} // namespace

std::vector<EndPair> pairNearestEnds(const std::vector<OpenEnd> &from, const std::vector<OpenEnd> &to, float limit)
{
    std::vector<int> fromLeft, toLeft;
    for (const OpenEnd &e : from)
        fromLeft.push_back(std::max(0, e.count));
    for (const OpenEnd &e : to)
        toLeft.push_back(std::max(0, e.count));
    OpenEndGrid grid(to);
    // Each end of `from` still open has one candidate: its nearest open end of `to` when it was found. Ends of
    // `to` only close, so a candidate whose end is still open is still the nearest, and the least candidate
    // whose end is open is the shortest join of all.
    std::priority_queue<JoinCandidate> candidates;
    const auto propose = [&](int i) {
        float lengthSq = 0;
        const int j = grid.nearest(from[size_t(i)].at, limit, lengthSq);
        if (j >= 0)
            candidates.push({lengthSq, i, j});
    };
    for (int i = 0; i < int(from.size()); ++i)
        if (fromLeft[size_t(i)] > 0)
            propose(i);
    std::vector<EndPair> pairs;
    while (!candidates.empty()) {
        const JoinCandidate c = candidates.top();
        candidates.pop();
        int &f = fromLeft[size_t(c.from)], &t = toLeft[size_t(c.to)];
        if (t > 0) {
            const int n = std::min(f, t);
            pairs.push_back({c.from, c.to, n});
            f -= n;
            t -= n;
            if (t == 0)
                grid.close(c.to);
        }
        if (f > 0)
            propose(c.from);
    }
    for (size_t i = 0, j = 0; i < from.size() && j < to.size();) {
        if (fromLeft[i] == 0) {
            ++i;
        } else if (toLeft[j] == 0) {
            ++j;
        } else {
            const int n = std::min(fromLeft[i], toLeft[j]);
            pairs.push_back({int(i), int(j), n});
            fromLeft[i] -= n;
            toLeft[j] -= n;
        }
    }
    return pairs;
}
