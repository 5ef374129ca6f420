#pragma once
// The tool path record of the slicer: every path of a layer, from the raster stage to the G-code writer,
// is a PolyLine in layer-raster pixels (pixel (x, y) has its centre at the point (x, y), y grows down the rows).
#include "common/segtype.h"
#include "slicer/geometry/vecmath.h"

#include <QList>
#include <QVector>
#include <cstdint>

class PolyLine
{
public:
    QVector<V2f> points;
    SegType segType = Unknown;
    // Per-vertex extrusion width in pixels: empty (standard rate) or exactly one entry per point.
    QVector<float> w;
    // Thin-wall paths to be inserted into this path when the path list is assembled (appendWithHairs).
    QVector<PolyLine> hairs;
    // A polygon: the last point connects back to the first; the first point is not repeated.
    bool closed = false;
    // Asks the G-code writer for a retraction and lift at the next travel.
    bool retract = false;
    // The previous addPoint with a tolerance removed a point, so the next collinearity test is skipped.
    bool dropped = false;
    // A tag whose meaning depends on the path's role: on a hair, its parent's attach vertex times 2 plus
    // 1 when it runs in reverse; on a first-shell loop, 0 for an outer loop or the hole's 1-based number;
    // on a fill line, its continued mark.
    int32_t aux = 0;

    // An empty path of the same kind: segType, closed and aux of this one, no points, widths or hairs,
    // retract and dropped false.
    PolyLine sameKind() const;

    void addPoint(V2f p);
    // Appends p, then drops the middle of the last three points when they are collinear within tolerance.
    void addPoint(V2f p, float tolerance);
    void addPointWithWidth(V2f p, float width);
    void addSegment(const Seg2f &s);
    void appendPoints(const PolyLine &o);
    void appendFrom(const PolyLine &o, int start);
    // The tolerance is twice the area of the triangle of the last three points (square pixels).
    void dropCollinear(float tolerance);

    // Twice the signed area; positive for a polygon that runs counter-clockwise with y up.
    float signedArea2() const;
    bool isCCW() const;
    float length() const;
    float minVertexDistance(V2f p) const;
    // The winding number of q against the points taken as a closed polygon, whatever closed says.
    int windingNumber(V2f q) const;

    void translate(float dx, float dy);
    // Makes the closing segment explicit: a closed path becomes open with its first point appended.
    void openLoop();
    // Points start .. start + count - 1 as a path of the same kind; count < 0 means up to the end.
    PolyLine mid(int start, int count = -1) const;
    // Removes count points from start on, wrapping past the last point to the first.
    void removeRange(int start, int count);
    // The path starting at vertex start, forward or backward; hairs are re-indexed to the new vertices.
    PolyLine rotated(int start, bool reverse) const;
    PolyLine reversed() const;

    // Binomial smoothing with a kernel of 1, 3 or 5 taps; the end points stay.
    PolyLine smoothed(int k) const;
    // Repeats simplifiedOnce until a pass removes no more than 5% of the points.
    void simplify(float tolerance);
    PolyLine simplifiedOnce(float tolerance) const;
    // Cuts segments longer than 1.5 maxLen (Manhattan) into pieces of about maxLen.
    PolyLine splitLongSegs(float maxLen) const;
    // Cuts the path after maxLen of its length; walked receives the length up to the cut segment.
    bool truncate(float maxLen, float *walked = nullptr);
    // Moves both end points inward along their end segments by d / 2.
    void trimEnds(float d);

    // Restores the sharp corners that rasterising cut off, taking the points as a closed polygon.
    void repairCorners(float longLen, float shortLen, float tolerance);
};

float totalLength(const QList<PolyLine> &list, int first, int last);
float manhattanLength(const QVector<V2f> &pts);
int windingNumber(const QVector<V2f> &pts, V2f q);
// What the edge a -> b adds to the winding number of q: +1 or -1 when it crosses q's row at or left of q,
// upward or downward, else 0.
inline int windingStep(const V2f &a, const V2f &b, const V2f &q)
{
    if (a.x > q.x && b.x > q.x)
        return 0;
    if (b.y == a.y)
        return 0;
    const bool up = b.y > a.y;
    const bool spans = up ? (a.y < q.y && q.y <= b.y) : (b.y < q.y && q.y <= a.y);
    if (!spans)
        return 0;
    bool left = a.x < q.x && b.x < q.x;
    if (!left) {
        const float x = a.x + (q.y - a.y) / (b.y - a.y) * (b.x - a.x);
        left = x <= q.x;
    }
    return left ? (up ? 1 : -1) : 0;
}
// The box of the points; for no points a box that holds no point (min above max).
Box2f pointsBox(const QVector<V2f> &pts);
V2f lastPointOfList(const QList<PolyLine> &list);
QList<PolyLine> reversedOrder(const QList<PolyLine> &list);

// Truncates the paths from start on to maxLen of total length; paths after a cut one are removed.
bool truncateToLength(QList<PolyLine> &list, float maxLen, int start, float *total = nullptr);
