#pragma once
// The faces of a processed stripe graph: the walk of each face over the stripe ends at the joints, its signed area,
// its holes and its winding number, and the face as a point list for the callers.
#include "slicer/geometry/stripegraph.h"

#include <QString>

constexpr int UNKNOWN_WINDING = -999999;

struct StripePoly
{
    std::vector<JointEnd *> parts; // the walk; each points into a joint's ends, which no longer change
    Box2f box;                     // union of the parts' stripe boxes
    float area2 = 0;               // twice the signed area of the walk
    int winding = UNKNOWN_WINDING;
    bool negative = false; // area2 < 0 and not attached as a hole
    bool topLevel = true;  // false once attached to another face as a hole
    std::vector<StripePoly *> holes;

    // Traces the face that starts with end e, turning at every joint to the end before the arrival end, until the
    // turn leads back to e. maxParts bounds the walk: one that has not closed after that many parts cannot be a face.
    void build(JointEnd *e, size_t maxParts);
    // Even-odd test of the point against the face's point list; a horizontal edge at the point's height never counts.
    bool containsPoint(const V2f &pt) const;
    // The winding number across a stripe whose neighbour face is known, or UNKNOWN_WINDING when the neighbours
    // disagree, none is known, or a stripe touches an unbalanced joint.
    int windingFromNeighbours() const;
    // The face as points: each stripe without the point where the next part starts; close repeats the first point.
    void toPolygon(QVector<V2f> &out, bool close) const;
    QVector<V2f> toPolygon(bool close = false) const;
    // Union of the parts' stripe boxes; the zero box without parts.
    Box2f partsBox() const;
};

// Union of partsBox over the faces; (0,0)-(0,0) for none.
Box2f polysBox(const QVector<StripePoly *> &faces);

// Twice the signed area of an open point run: the sum of cross(p[i-1], p[i]), summed in double precision so that
// the sign of a small face far from the origin survives.
double shoelaceSum(const std::vector<V2f> &pts);

// A point as the debug log shows it: "(x, y)".
QString pointText(const V2f &p);
