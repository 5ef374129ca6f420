#pragma once
// Path-level helpers for assembling a layer's tool path: the nearest path to go to next, travel moves
// routed around the region's outline and holes, and the insertion of attached hairs.
#include "slicer/geometry/pathindex.h"
#include "slicer/geometry/polyline.h"

#include <QHash>
#include <QList>
#include <QVector>
#include <memory>

// Where a travel segment crosses a polygon edge.
struct PathCrossing
{
    V2f point;
    const QVector<V2f> *polygon = nullptr;
    int edge = 0;       // the edge from vertex edge to vertex edge + 1; the last edge closes the polygon
    float distance = 0; // |dx| + |dy| from the segment's start to point
};

// The path to go to next from p and, in vertex, the vertex to start it at; -1 (vertex unchanged) for an
// empty list. The first candidate within 1.5 widths wins, else the nearest one.
int nearestPolyLine(const QList<PolyLine> &list, float width, const V2f &p, bool allowReverse, int &vertex);

// The outlines of a layer, each once, for the many sets of them that its travel moves are routed around: their
// bounding boxes, and their edges filed in a grid at the first question that needs it (when they have many
// edges). The caller keeps the polygons alive and unchanged while the record is used; one thread at a time uses
// it.
class TravelOutlines
{
public:
    explicit TravelOutlines(const QVector<const QVector<V2f> *> &polygons);

    // The number of a polygon given to the constructor; -1 for any other.
    int idOf(const QVector<V2f> *polygon) const { return ids.value(polygon, -1); }
    const Box2f &box(int id) const { return boxes[id]; }
    // The grid of the polygons' edges (EdgeGrid numbers the polygons as this record does); null when they have
    // too few edges for a grid to pay.
    const EdgeGrid *grid() const;

private:
    QVector<const QVector<V2f> *> polygons;
    QVector<Box2f> boxes;
    QHash<const QVector<V2f> *, int> ids;
    int edges = 0;
    mutable std::unique_ptr<EdgeGrid> edgeGrid;
};

// The outline and holes of a region for routing travel moves through it. Every answer is that of the plain
// tests over all edges; with a grid of the outlines (the caller's, or one of its own made at the first question
// when it answers many) a crossing test looks only at the edges near its segment. The caller keeps the polygons
// (and the outlines) alive and unchanged while the record is used; one thread at a time uses it.
class TravelObstacles
{
public:
    // indexed: the record will answer many questions, so a grid of its own may pay.
    TravelObstacles(const QVector<V2f> *boundary, const QVector<const QVector<V2f> *> &holes, bool indexed);
    // Through the grid of outlines, which holds every polygon named here (else as with a grid of its own).
    TravelObstacles(const QVector<V2f> *boundary, const QVector<const QVector<V2f> *> &holes,
                    const TravelOutlines &outlines);

    const QVector<V2f> *boundary() const { return outline; }
    // collectCrossings of from -> to with the boundary, then with each hole in order.
    QList<PathCrossing> crossings(const V2f &from, const V2f &to) const;
    // corridorCrossesAny(a, b, boundary, holes, halfWidth).
    bool corridorCrosses(const V2f &a, const V2f &b, float halfWidth) const;

private:
    // segmentCrossesPolygon of a-b with the polygons whose boxes meet reach.
    bool segmentCrossesAny(const V2f &a, const V2f &b, const Box2f &reach) const;
    // The grid, when there is one to use: made at the first call for a record with one of its own.
    const EdgeGrid *edgeGrid() const;
    // Numbers the polygons as the outlines do and notes which of them this record holds.
    void linkTo(const TravelOutlines &outlines);

    const QVector<V2f> *outline;
    QVector<const QVector<V2f> *> polygons; // the boundary first when given, then the holes
    QVector<Box2f> boxes;
    std::unique_ptr<TravelOutlines> own; // the outlines of a record with a grid of its own
    const TravelOutlines *outlines = nullptr;
    std::vector<int> polygonIds; // per polygon: its number in outlines (-1: none)
    std::vector<int> holder;     // per number in outlines: the first polygon here with it, or -1
};

// The travel move from -> to, walked around the boundary and the holes where it would cross them; retract
// is set when the move is not routed wholly inside the region.
PolyLine planTravelPath(const QVector<V2f> *boundary, const QVector<const QVector<V2f> *> &holes, const V2f &from,
                        const V2f &to, float width);
PolyLine planTravelPath(const TravelObstacles &obstacles, const V2f &from, const V2f &to, float width);

void collectCrossings(QList<PathCrossing> &out, const V2f &from, const V2f &to, const QVector<V2f> &polygon);
bool segmentCrossesPolygon(const V2f &a, const V2f &b, const QVector<V2f> *polygon);
// Tests the two side lines of the segment at halfWidth; a segment of zero length has no sides and counts
// as crossing.
bool corridorCrossesPolygon(const V2f &a, const V2f &b, const QVector<V2f> *polygon, float halfWidth);
bool corridorCrossesAny(const V2f &a, const V2f &b, const QVector<V2f> *boundary,
                        const QVector<const QVector<V2f> *> &polygons, float halfWidth);
// Every vertex moved by d along the sum of the left normals of its segments (y up); no mitre correction.
// A vertex without a direction (no segment of non-zero length, or normals that cancel) stays where it is.
QVector<V2f> offsetVertices(const QVector<V2f> &pts, float d);

// Appends path with its hairs inserted at their attach vertices; without hairs and with join, the points
// extend the list's last path instead.
void appendWithHairs(QList<PolyLine> &list, const PolyLine &path, bool join);
// Appends the vertices from .. to of path as a new path of the same kind, without widths or hairs.
void appendSubPath(QList<PolyLine> &list, const PolyLine &path, int from, int to);
