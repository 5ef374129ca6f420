// Stripe graph records, the cell grids, chaining of segments into stripes, and the list upkeep.
#include "slicer/geometry/stripegraph.h"
#include "slicer/geometry/stripepoly.h"

#include <algorithm>

// Chains loose directed segments into polylines by matching exact, lattice-snapped end points,
// which are looked up through a 64 by 64 grid of cells. buildFromSegments fixes the grid, sorts
// and chains the segments, drops the freed records, joins each stripe's two point lists and hands
// the graph to process. While chaining, an open stripe must lie in the cells of its current start
// and end, so a cell entry is moved or removed before the end point it was filed under changes. A
// stripe merged into another stays in the list as a dead record until it is reused or purged.
const V2f Stripe::deadPoint(-999999.0f, -999998.0f);

void Stripe::flattenPrepended()
{
    if (pre.empty())
        return;
    // The prepended points are stored newest last, so they are read backward: pts {b, c} with pre
    // {a, z} becomes z, a, b, c.
    std::vector<V2f> joined(pre.rbegin(), pre.rend());
    joined.insert(joined.end(), pts.begin(), pts.end());
    pts.swap(joined);
    pre.clear();
}

void Stripe::kill()
{
    // The lists keep their capacity for the record's next use.
    pts.clear();
    pre.clear();
    splits.clear();
    spans.clear();
    start = end = deadPoint;
    startJoint = endJoint = nullptr;
    rightPoly = leftPoly = nullptr;
    fwdCount = 1;
    backCount = 0;
    bbox = Box2f();
    fromPositive = false;
    spanWidth = 0;
    loop = 0;
    cutStart = cutEnd = false;
}

StripeGraph::StripeGraph() : jointCells(cellCount) {}

void StripeGraph::allocateEndCells()
{
    // Both tables are sized together, so testing one is enough.
    if (startCells.empty()) {
        startCells.resize(cellCount);
        endCells.resize(cellCount);
    }
}

StripeGraph::StripeGraph(QVector<Seg2f> &segs, const Box2f &box) : StripeGraph()
{
    buildFromSegments(segs, box);
}

StripeGraph::StripeGraph(const QVector<StripePoly *> &faces, float d) : StripeGraph()
{
    buildFromPolys(faces, d);
}

StripeGraph::~StripeGraph() = default;

void StripeGraph::buildFromSegments(QVector<Seg2f> &segs, const Box2f &box)
{
    setGridBox(box);
    // A stable sort: segments that start at the same x keep the caller's order, so a graph is the same on every run.
    if (!segs.isEmpty())
        std::stable_sort(segs.begin(), segs.end(), [](const Seg2f &a, const Seg2f &b) { return a.a.x < b.a.x; });
    chainSegments(segs);
    // Chaining must be over, since this destroys dead records it could still reuse. The flattening
    // then has to precede process, because until then pts alone may lack the front of a stripe.
    purgeDeadStripes();
    flattenPrepended();
    process(Simplify | BridgeGaps | RepairJoints);
}

void StripeGraph::chainSegments(const QVector<Seg2f> &segs)
{
    for (const Seg2f &seg : segs) {
        // An end that is not a number or infinite matches no point and lies in no cell: such a segment is refused.
        if (!std::isfinite(seg.a.x) || !std::isfinite(seg.a.y) || !std::isfinite(seg.b.x) || !std::isfinite(seg.b.y))
            continue;
        // Snapping can bring both ends onto one lattice point, and such a segment has no direction
        // left to chain.
        const V2f a = snapPoint(seg.a), b = snapPoint(seg.b);
        if (a == b)
            continue;
        Stripe *s = findStripeEndingAt(a);
        Stripe *t = findStripeStartingAt(b);
        if (s && !t) {
            // The old cell is computed from s->end, so this call comes before the assignment.
            moveEndCell(s, b);
            s->pts.push_back(b);
            s->end = b;
        } else if (s && t && s != t) {
            // The segment joins two chains: t is appended to s and its record freed.
            removeFromStartCell(t);
            removeFromEndCell(t);
            moveEndCell(s, t->end);
            // The points of t already begin with b, so b is not added separately: s = p, a and t =
            // b, q give p, a, b, q.
            s->pts.insert(s->pts.end(), t->pre.rbegin(), t->pre.rend());
            s->pts.insert(s->pts.end(), t->pts.begin(), t->pts.end());
            s->end = t->end;
            freeStripe(t);
        } else if (s) {
            // The segment closes the chain; a closed stripe is no longer filed, so nothing attaches to it later.
            removeFromStartCell(s);
            removeFromEndCell(s);
            // The start is taken from s->start, not pts.front(), because earlier points may still
            // wait in pre.
            s->pts.push_back(s->start);
            s->end = s->start;
        } else if (t) {
            moveStartCell(t, a);
            // Appending here avoids shifting all of pts for each point added at the front.
            t->pre.push_back(a);
            t->start = a;
        } else {
            Stripe *n;
            if (!freeStripes.empty()) {
                // A reused record keeps its old place in stripes, so it must not be appended
                // again.
                n = freeStripes.back();
                freeStripes.pop_back();
            } else {
                n = appendStripe();
            }
            n->pts = {a, b};
            n->start = a;
            n->end = b;
            addToCells(n);
        }
    }
}

void StripeGraph::setGridBox(const Box2f &box)
{
    gridBox = box;
    cellOrigin = box.min - V2f(stripeLattice, stripeLattice);
    const V2f extent = box.max + V2f(stripeLattice, stripeLattice) - cellOrigin;
    // The factor 63.999 keeps the far edge in the last cell: an offset equal to the extent scales
    // to 63.999 and truncates to 63. The margin on both sides keeps a box of zero width at the
    // origin from dividing by zero.
    cellScale = V2f(63.999f / extent.x, 63.999f / extent.y);
    // Cell indices depend on the origin and scale just set, so old entries are worthless and every
    // stripe with points is filed anew.
    clearCells();
    for (const auto &s : stripes) {
        if (s->pts.empty()) {
            freeStripes.push_back(s.get());
        } else {
            allocateEndCells();
            endCells[cellIndex(s->end)].push_back(s.get());
            startCells[cellIndex(s->start)].push_back(s.get());
        }
    }
}

void StripeGraph::clearCells()
{
    for (auto &c : startCells)
        c.clear();
    for (auto &c : endCells)
        c.clear();
    freeStripes.clear();
}

namespace {

// Column or row from the scaled offset, truncated toward zero, clamped to the grid (not a number gives 0).
inline int gridCoord(float v)
{
    if (!(v > 0))
        return 0;
    // The clamp comes before the conversion, as converting a float beyond the int range is
    // undefined.
    if (v >= float(StripeGraph::gridSide - 1))
        return StripeGraph::gridSide - 1;
    return int(v);
}

// Removes the last occurrence of s from the cell.
inline void eraseFromCell(std::vector<Stripe *> &cell, const Stripe *s)
{
    for (size_t i = cell.size(); i-- > 0;) {
        if (cell[i] == s) {
            // Erasing, rather than swapping with the last entry, keeps the order of the rest,
            // which decides the stripe a lookup finds first.
            cell.erase(cell.begin() + ptrdiff_t(i));
            return;
        }
    }
}

} // namespace

int StripeGraph::cellIndex(const V2f &p) const
{
    const int col = gridCoord((p.x - cellOrigin.x) * cellScale.x);
    const int row = gridCoord((p.y - cellOrigin.y) * cellScale.y);
    // Cells are numbered row by row: column 3 of row 2 is 2 * 64 + 3 = 131.
    return row * gridSide + col;
}

Stripe *StripeGraph::findStripeEndingAt(const V2f &p) const
{
    if (endCells.empty())
        return nullptr;
    // The cell only narrows the search; the exact comparison decides, and among several stripes
    // ending at p the first in the cell wins.
    for (Stripe *s : endCells[cellIndex(p)])
        if (s->end == p)
            return s;
    return nullptr;
}

Stripe *StripeGraph::findStripeStartingAt(const V2f &p) const
{
    if (startCells.empty())
        return nullptr;
    for (Stripe *s : startCells[cellIndex(p)])
        if (s->start == p)
            return s;
    return nullptr;
}

void StripeGraph::addToCells(Stripe *s)
{
    addToStartCell(s);
    allocateEndCells();
    endCells[cellIndex(s->end)].push_back(s);
}

void StripeGraph::addToStartCell(Stripe *s)
{
    allocateEndCells();
    startCells[cellIndex(s->start)].push_back(s);
}

void StripeGraph::removeFromStartCell(Stripe *s)
{
    if (startCells.empty())
        return;
    eraseFromCell(startCells[cellIndex(s->start)], s);
}

void StripeGraph::removeFromEndCell(Stripe *s)
{
    if (endCells.empty())
        return;
    eraseFromCell(endCells[cellIndex(s->end)], s);
}

void StripeGraph::moveStartCell(Stripe *s, const V2f &p)
{
    if (startCells.empty())
        return;
    const int from = cellIndex(s->start), to = cellIndex(p);
    // Within one cell the entry stays valid and keeps its place; the caller updates the point
    // itself.
    if (from == to)
        return;
    eraseFromCell(startCells[from], s);
    startCells[to].push_back(s);
}

void StripeGraph::moveEndCell(Stripe *s, const V2f &p)
{
    if (endCells.empty())
        return;
    const int from = cellIndex(s->end), to = cellIndex(p);
    if (from == to)
        return;
    eraseFromCell(endCells[from], s);
    endCells[to].push_back(s);
}

void StripeGraph::purgeDeadStripes()
{
    if (freeStripes.empty())
        return;
    for (size_t i = 0; i < stripes.size();) {
        if (stripes[i]->pts.empty()) {
            // The last record fills the gap and is still unchecked, so i stays put. The list order
            // can change: A, dead, C, D becomes A, D, C.
            std::swap(stripes[i], stripes.back());
            stripes.pop_back();
        } else {
            ++i;
        }
    }
    // The records these pointers referred to have just been destroyed.
    freeStripes.clear();
}

void StripeGraph::flattenPrepended()
{
    for (const auto &s : stripes)
        s->flattenPrepended();
}

Stripe *StripeGraph::appendStripe()
{
    stripes.push_back(std::make_unique<Stripe>());
    return stripes.back().get();
}

void StripeGraph::freeStripe(Stripe *s)
{
    // This overwrites start and end, so a filed stripe must leave its cells first, or its entries
    // could no longer be located.
    s->kill();
    freeStripes.push_back(s);
}
