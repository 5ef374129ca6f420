/*
 * Edits and measures paths held as a vertex list with an optional parallel list of widths. The
 * width list is either empty or has one entry per point, so removals and copies treat both at the
 * same index. A closed path does not repeat its first point: length adds the implied last edge,
 * and openLoop makes it explicit. The area and winding sums treat the points as a ring whatever
 * the closed flag says.
 */
#include "slicer/geometry/polyline.h"

#include "common/utils.h"

#include <cmath>

PolyLine PolyLine::sameKind() const
{
    PolyLine r;
    r.segType = segType;
    r.closed = closed;
    r.aux = aux;
    return r;
}

void PolyLine::addPoint(V2f p)
{
    points.append(p);
}

// The point tested is the one before p, since only now are both its neighbours known.
void PolyLine::addPoint(V2f p, float tolerance)
{
    points.append(p);
    dropCollinear(tolerance);
}

void PolyLine::addPointWithWidth(V2f p, float width)
{
    points.append(p);
    w.append(width);
}

void PolyLine::addSegment(const Seg2f &s)
{
    points.append(s.a);
    points.append(s.b);
}

void PolyLine::appendPoints(const PolyLine &o)
{
    points += o.points;
    if (!o.w.isEmpty())
        w += o.w;
}

void PolyLine::appendFrom(const PolyLine &o, int start)
{
    const int n = o.points.size();
    for (int i = qMax(start, 0); i < n; ++i) {
        points.append(o.points[i]);
        if (!o.w.isEmpty())
            w.append(o.w[i]);
    }
}

void PolyLine::dropCollinear(float tolerance)
{
    // After a removal the next test is skipped, so a straight run added point by point keeps every second
    // point; simplify repeats the pass for that reason.
    const bool wasDropped = dropped;
    dropped = false;
    if (wasDropped)
        return;
    const int n = points.size();
    if (n < 3)
        return;
    const V2f u = points[n - 2] - points[n - 3];
    const V2f v = points[n - 2] - points[n - 1];
    // The cross product is not divided by a length, so tolerance bounds twice the triangle's area,
    // not a distance: (0,0), (5,0.1), (10,0) gives 1, and a tolerance of 1.5 drops the middle
    // point.
    const float c = float(cross2D(v, u));
    if (std::fabs(c) < tolerance) {
        points.remove(n - 2);
        if (!w.isEmpty())
            w.remove(n - 2);
        dropped = true;
    }
}

float PolyLine::signedArea2() const
{
    const int n = points.size();
    if (n < 3)
        return 0;
    float sum = 0;
    V2f prev = points[n - 1];
    for (const V2f &cur : points) {
        // Trapezoid sum, positive for counter-clockwise with y up: the unit square gives 2, twice
        // its area.
        sum += (prev.x - cur.x) * (cur.y + prev.y);
        prev = cur;
    }
    return sum;
}

// Zero area counts as counter-clockwise, so a path with fewer than three points returns true.
bool PolyLine::isCCW() const
{
    return signedArea2() >= 0;
}

float PolyLine::length() const
{
    const int n = points.size();
    if (n < 2)
        return 0;
    float sum = 0;
    for (int i = 1; i < n; ++i)
        sum += (points[i] - points[i - 1]).length();
    if (closed)
        sum += (points[0] - points[n - 1]).length();
    return sum;
}

float PolyLine::minVertexDistance(V2f p) const
{
    // Distances are to vertices, not edges; a path without points returns this start value.
    float best = 1e30f;
    for (const V2f &q : points)
        best = qMin(best, (q - p).length());
    return best;
}

int PolyLine::windingNumber(V2f q) const
{
    return ::windingNumber(points, q);
}

void PolyLine::translate(float dx, float dy)
{
    const V2f d(dx, dy);
    for (V2f &p : points)
        p += d;
}

void PolyLine::openLoop()
{
    if (points.isEmpty() || !closed)
        return;
    closed = false;
    points.append(V2f(points[0]));
    // The repeated point keeps its width too, or the widths would fall out of step with the points.
    if (!w.isEmpty())
        w.append(float(w[0]));
}

PolyLine PolyLine::mid(int start, int count) const
{
    PolyLine r = sameKind();
    const int n = points.size();
    const int s = qBound(0, start, n);
    // The 64-bit sum keeps a huge count from overflowing. Unlike removeRange, this stops at the
    // end: 5 points, start 3, count 4 gives points 3 and 4.
    const int e = count < 0 ? n : int(qMin<qint64>(n, qint64(s) + count));
    for (int i = s; i < e; ++i) {
        r.points.append(points[i]);
        if (!w.isEmpty())
            r.w.append(w[i]);
    }
    return r;
}

void PolyLine::removeRange(int start, int count)
{
    const int n = points.size();
    if (count <= 0 || n == 0)
        return;
    // More than every point cannot be removed; clamping keeps a bad count from reaching past the vectors.
    count = qMin(count, n);
    const int s = wrapMod(start, n);
    const bool widths = !w.isEmpty();
    if (s + count <= n) {
        points.remove(s, count);
        if (widths)
            w.remove(s, count);
    } else {
        // The range wraps: with 5 points, start 3 and count 4, head is 2, so points 3 and 4 go,
        // then 0 and 1, leaving point 2. The tail goes first because removing the head would shift
        // s.
        const int head = s + count - n;
        points.remove(s, n - s);
        points.remove(0, head);
        if (widths) {
            w.remove(s, n - s);
            w.remove(0, head);
        }
    }
}

PolyLine PolyLine::rotated(int start, bool reverse) const
{
    PolyLine r = sameKind();
    r.retract = retract;
    r.hairs = hairs;
    const int n = points.size();
    // An empty path has no vertex to start at (reversed() of it asks for vertex -1): it stays empty.
    if (n == 0)
        return r;
    start = wrapMod(start, n);
    const bool widths = !w.isEmpty();
    r.points.reserve(n);
    if (widths)
        r.w.reserve(n);
    for (int k = 0; k < n; ++k) {
        const int i = reverse ? wrapMod(start - k, n) : (start + k) % n;
        r.points.append(points[i]);
        if (widths)
            r.w.append(w[i]);
    }
    for (PolyLine &h : r.hairs) {
        // A hair's aux is a vertex index times two plus a low bit, and the index must follow its
        // vertex: with 5 points, start 2, forward, aux 9 means vertex 4, which moves to 2, giving
        // aux 5.
        const int i = h.aux / 2;
        const int v = reverse ? wrapMod(n - i + start, n) : wrapMod(n + i - start, n);
        h.aux = v * 2 + h.aux % 2;
    }
    return r;
}

PolyLine PolyLine::reversed() const
{
    return rotated(points.size() - 1, true);
}

float totalLength(const QList<PolyLine> &list, int first, int last)
{
    first = qMax(first, 0);
    last = qMin(last, list.size() - 1);
    float sum = 0;
    for (int i = first; i <= last; ++i)
        sum += list[i].length();
    return sum;
}

float manhattanLength(const QVector<V2f> &pts)
{
    float sum = 0;
    for (int i = 1; i < pts.size(); ++i)
        sum += manhattan(pts[i], pts[i - 1]);
    return sum;
}

int windingNumber(const QVector<V2f> &pts, V2f q)
{
    const int n = pts.size();
    if (n < 3)
        return 0;
    int count = 0;
    V2f prev = pts[n - 1];
    for (const V2f &cur : pts) {
        count += windingStep(prev, cur, q);
        prev = cur;
    }
    return count;
}

Box2f pointsBox(const QVector<V2f> &pts)
{
    if (pts.isEmpty())
        return Box2f(1, 1, 0, 0);
    Box2f box(pts.first(), pts.first());
    for (const V2f &p : pts) {
        box.min = minV2f(box.min, p);
        box.max = maxV2f(box.max, p);
    }
    return box;
}

V2f lastPointOfList(const QList<PolyLine> &list)
{
    // Earlier paths are not searched: an empty last path gives the origin too.
    if (list.isEmpty() || list.last().points.isEmpty())
        return V2f(0, 0);
    return list.last().points.last();
}

// Only the order of the list changes; each path keeps its own direction.
QList<PolyLine> reversedOrder(const QList<PolyLine> &list)
{
    QList<PolyLine> r;
    r.reserve(list.size());
    for (int i = list.size() - 1; i >= 0; --i)
        r.append(list[i]);
    return r;
}
