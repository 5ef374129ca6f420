#pragma once
// Path-level helpers for assembling a layer's tool path: the nearest path to go to next, travel moves
// routed around the region's outline and holes, and the insertion of attached hairs.
#include "slicer/geometry/polyline.h"

#include <QList>
#include <QVector>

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

// The travel move from -> to, walked around the boundary and the holes where it would cross them; retract
// is set when the move is not routed wholly inside the region.
PolyLine planTravelPath(const QVector<V2f> *boundary, const QVector<const QVector<V2f> *> &holes, const V2f &from,
                        const V2f &to, float width);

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
