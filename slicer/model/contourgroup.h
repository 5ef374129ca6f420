#pragma once
// Perimeter loops grouped by island: an outer loop of the first shell, its holes, and the loops of the
// deeper shells that lie inside it, all running one way, so that a layer can be printed island by island.
#include "slicer/geometry/pathindex.h"
#include "slicer/geometry/polyline.h"

#include <QList>
#include <QVector>
#include <vector>

struct ContourGroup
{
    PolyLine *outer = nullptr;       // the island's outer loop, in the layer's loop lists; not owned
    QVector<PolyLine *> holes;       // loops of the first shell inside outer, in the order found; not owned
    QVector<QList<PolyLine>> shells; // copies: [0] outer then the holes, [s] the loops of shell s in the island

    // p is inside g's outer loop and outside all its holes.
    static bool contains(const ContourGroup &g, V2f p);
};

// Groups the loops of one layer (loops[s] holds the loops of shell s; grown to at least one list). Outer
// loops are the counter-clockwise loops of shell 0; an island inside another's hole is grouped first. Sets
// aux on the loops of shell 0: 0 for an outer loop, the 1-based hole number for a hole. Every copied loop
// runs counter-clockwise when flip is set, clockwise otherwise. Clockwise loops inside no outer loop are
// left out. The groups point into loops and stay valid while its lists are not changed.
QList<ContourGroup> groupContours(QVector<QList<PolyLine>> &loops, int V, bool flip);

// The island whose outer loop has the vertex nearest to p (the first of equal ones); -1 when there is none.
int nearestIsland(const QList<ContourGroup> &islands, V2f p);

// ContourGroup::contains for many points of one island: a point outside the box of the outline is outside,
// and the outline's and the holes' edges are filed in bands. The group's loops stay alive and unchanged while
// it is used.
class IslandContains
{
public:
    explicit IslandContains(const ContourGroup &g);
    bool operator()(const V2f &p) const;

private:
    bool hasOuter;
    Box2f box;
    std::vector<WindingBands> loops; // the outline, then the holes
};
