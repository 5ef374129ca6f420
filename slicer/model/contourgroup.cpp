#include "slicer/model/contourgroup.h"

namespace {

bool hasPoints(const PolyLine *p)
{
    return !p->points.isEmpty();
}

// Makes the group of outer: claims its holes from holeList, copies the loops of the deeper shells that lie
// in the island and turns every copy to the chosen direction.
ContourGroup formGroup(PolyLine *outer, QVector<PolyLine *> &holeList, QVector<QList<PolyLine>> &loops, int V,
                       bool flip)
{
    ContourGroup g;
    g.outer = outer;
    outer->aux = 0;
    for (int h = holeList.size() - 1; h >= 0; --h) {
        PolyLine *hole = holeList[h];
        if (hasPoints(hole) && outer->windingNumber(hole->points.first()) != 0) {
            g.holes.append(hole);
            hole->aux = g.holes.size();
            holeList.remove(h);
        }
    }
    const int shellCount = qMax(V, 1);
    g.shells.resize(shellCount);
    for (int s = shellCount - 1; s >= 1; --s) {
        if (loops.size() < s + 1)
            loops.resize(s + 1);
        for (const PolyLine &q : loops.at(s))
            if (!q.points.isEmpty() && ContourGroup::contains(g, q.points.first()))
                g.shells[s].append(q);
    }
    g.shells[0].append(*outer);
    for (const PolyLine *hole : g.holes)
        g.shells[0].append(*hole);
    for (QList<PolyLine> &shell : g.shells)
        for (PolyLine &loop : shell)
            if (loop.isCCW() != flip)
                loop = loop.reversed();
    return g;
}

} // namespace

bool ContourGroup::contains(const ContourGroup &g, V2f p)
{
    if (!g.outer || g.outer->windingNumber(p) == 0)
        return false;
    for (const PolyLine *hole : g.holes)
        if (hole->windingNumber(p) != 0)
            return false;
    return true;
}

IslandContains::IslandContains(const ContourGroup &g)
    : hasOuter(g.outer), box(g.outer ? pointsBox(g.outer->points) : Box2f(1, 1, 0, 0))
{
    if (!g.outer)
        return;
    loops.reserve(size_t(g.holes.size()) + 1);
    loops.emplace_back(g.outer->points);
    for (const PolyLine *hole : g.holes)
        loops.emplace_back(hole->points);
}

bool IslandContains::operator()(const V2f &p) const
{
    // Outside the box of the outline no edge of it spans the point's row, or all of them lie left of the point
    // and cancel out: the winding number is 0.
    if (!hasOuter || box.outcode(p) != 0 || loops[0].windingNumber(p) == 0)
        return false;
    for (size_t h = 1; h < loops.size(); ++h)
        if (loops[h].windingNumber(p) != 0)
            return false;
    return true;
}

QList<ContourGroup> groupContours(QVector<QList<PolyLine>> &loops, int V, bool flip)
{
    if (loops.isEmpty())
        loops.resize(1);
    // Pointers into the first shell's list: its elements live on the heap, so they survive the growth of
    // the list of lists below.
    QList<PolyLine> &shell0 = loops[0];
    QVector<PolyLine *> candidates, holeList;
    for (PolyLine &loop : shell0)
        (loop.isCCW() ? candidates : holeList).append(&loop);

    QList<ContourGroup> groups;
    while (!candidates.isEmpty()) {
        bool formed = false;
        for (int i = candidates.size() - 1; i >= 0; --i) {
            // A candidate that encloses another island waits until that island has claimed its holes.
            bool enclosesOther = false;
            for (int j = candidates.size() - 1; j >= 0 && !enclosesOther; --j)
                enclosesOther = j != i && hasPoints(candidates[j]) &&
                                candidates[i]->windingNumber(candidates[j]->points.first()) != 0;
            if (enclosesOther)
                continue;
            groups.append(formGroup(candidates[i], holeList, loops, V, flip));
            candidates.remove(i);
            formed = true;
        }
        // Crossing loops enclose each other's first points, so no candidate is innermost: they become outer
        // loops in list order, or the sweeps would never end.
        if (!formed) {
            for (PolyLine *outer : candidates)
                groups.append(formGroup(outer, holeList, loops, V, flip));
            candidates.clear();
        }
    }
    return groups;
}

int nearestIsland(const QList<ContourGroup> &islands, V2f p)
{
    float best = 1e30f;
    int result = -1;
    for (int i = 0; i < islands.size(); ++i) {
        if (!islands[i].outer)
            continue;
        const float d = islands[i].outer->minVertexDistance(p);
        if (d < best) {
            best = d;
            result = i;
        }
    }
    return result;
}
