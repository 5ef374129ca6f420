// Operations that reshape a whole path: smoothing, simplification, splitting of long segments, truncation
// and trimming of the ends.
#include "slicer/geometry/polyline.h"

#include "common/utils.h"

#include <cmath>

namespace {

// The 3-tap binomial kernel at i (1 <= i <= n - 2).
template<class T> T smooth3(const QVector<T> &v, int i)
{
    return (v[i - 1] + v[i] * 2.0f + v[i + 1]) * 0.25f;
}

// The 5-tap kernel at i (2 <= i <= n - 3), formed as the 3-tap kernel applied twice.
template<class T> T smooth5(const QVector<T> &v, int i)
{
    const T a = v[i - 2], b = v[i - 1], c = v[i], d = v[i + 1], e = v[i + 2];
    // Multiplied out, the weights of a to e are 1, 4, 6, 4 and 1 over 16. They add up to 1, so
    // equal values stay as they are.
    return ((a + b * 2.0f + c) + (b + c * 2.0f + d) * 2.0f + (c + d * 2.0f + e)) * 0.25f * 0.25f;
}

// New values are computed from the values before smoothing only.
template<class T> QVector<T> smoothValues(const QVector<T> &v, int k)
{
    QVector<T> r = v;
    const int n = v.size();
    if (n < 3)
        return r;
    if (k == 3) {
        for (int i = 1; i <= n - 2; ++i)
            r[i] = smooth3(v, i);
    } else if (k == 5) {
        // The values next to the ends have just one neighbour on the outer side, so they get the
        // 3-tap kernel. With n = 3 both lines write the same element and the loop below does not
        // run.
        r[1] = smooth3(v, 1);
        r[n - 2] = smooth3(v, n - 2);
        for (int i = 2; i <= n - 3; ++i)
            r[i] = smooth5(v, i);
    }
    return r;
}

} // namespace

PolyLine PolyLine::smoothed(int k) const
{
    if (closed)
        throw "PolyLine::smoothed() closed polygon smotthing not implemented.";
    if (k != 1 && k != 3 && k != 5)
        throw "PolyLine::smoothed() invalid parameter";
    // The copy keeps the hairs; the number of points does not change, so their attach vertices
    // stay valid.
    PolyLine r = *this;
    if (k == 1)
        return r;
    r.points = smoothValues(points, k);
    if (!w.isEmpty())
        r.w = smoothValues(w, k);
    return r;
}

PolyLine PolyLine::simplifiedOnce(float tolerance) const
{
    PolyLine r = sameKind();
    const bool widths = !w.isEmpty();
    for (int i = 0; i < points.size(); ++i) {
        if (widths)
            r.addPointWithWidth(points[i], w[i]);
        else
            r.addPoint(points[i]);
        r.dropCollinear(tolerance);
    }
    return r;
}

void PolyLine::simplify(float tolerance)
{
    if (points.size() < 4)
        return;
    for (;;) {
        const int c = points.size();
        *this = simplifiedOnce(tolerance);
        // Another pass needs a loss of about 5% or more, so the count falls each time and the loop
        // ends: from 100 points, a pass that leaves 96 is the last, one that leaves 90 is followed
        // by another.
        if (float(points.size()) / float(c) > 0.95f)
            return;
    }
}

PolyLine PolyLine::splitLongSegs(float maxLen) const
{
    if (!w.isEmpty())
        throw "PolyLine::splitLongSegs handling w[] is not implemented.";
    if (!hairs.isEmpty())
        throw "PolyLine::splitLongSegs handling hairs[] is not implemented.";
    if (closed)
        throw "PolyLine::splitLongSegs closed oikys not supported.";
    // Pieces of no length cannot be made: a length that is not positive leaves the path as it is.
    if (!(maxLen > 0))
        return *this;
    const float limit = 1.5f * maxLen;
    PolyLine r;
    bool started = false;
    for (int i = 0; i + 1 < points.size(); ++i) {
        const V2f a = points[i], b = points[i + 1];
        const float d = std::fabs(b.x - a.x) + std::fabs(b.y - a.y);
        const bool longSeg = d > limit;
        // The result is built only once a long segment turns up: the points up to a are copied
        // then, and each later b is appended. Without one the path is returned as a plain copy.
        if (!started) {
            if (!longSeg)
                continue;
            started = true;
            r = sameKind();
            r.retract = retract;
            r.points = points.mid(0, i + 1);
        }
        if (longSeg) {
            // As d is over 1.5 maxLen, m is at least 2. With maxLen 10, a segment of 24 gives 2
            // pieces of 12 and one of 26 gives 3.
            const int m = int(std::floor(d / maxLen + 0.5f));
            const float step = 1.0f / float(m);
            for (int j = 1; j < m; ++j)
                r.points.append(a + (b - a) * (float(j) * step));
        }
        r.points.append(b);
    }
    return started ? r : *this;
}

bool PolyLine::truncate(float maxLen, float *walked)
{
    if (closed)
        throw "PolyLine::truncate() invalid operation: closed polygon";
    const float L = maxLen > 0 ? maxLen : 0.0f;
    const int n = points.size();
    float acc = 0;
    int cut = -1;
    float t = 0;
    for (int i = 1; i < n; ++i) {
        const float s = (points[i] - points[i - 1]).length();
        // With points 10 apart and L = 12, the second segment is cut at t = 0.2. A path of exactly
        // length L counts as cut too, with t = 1. The 0.001 keeps a segment of no length from
        // dividing by zero.
        if (acc + s >= L) {
            cut = i;
            t = clamp((L - acc) / qMax(s, 0.001f), 0.0f, 1.0f);
            break;
        }
        acc += s;
    }
    if (walked)
        *walked = acc;
    if (cut < 0)
        return false;
    const bool widths = !w.isEmpty();
    // A cut right at a vertex ends the path there instead of adding a second point at the same
    // place; L = 0 leaves the first point only.
    if (t == 0) {
        points.resize(cut);
        if (widths)
            w.resize(cut);
    } else {
        points.resize(cut + 1);
        points[cut] = points[cut - 1] + (points[cut] - points[cut - 1]) * t;
        if (widths) {
            w.resize(cut + 1);
            w[cut] = w[cut - 1] + (w[cut] - w[cut - 1]) * t;
        }
    }
    return true;
}

bool truncateToLength(QList<PolyLine> &list, float maxLen, int start, float *total)
{
    int s = qMax(start, 0);
    if (s >= list.size()) {
        if (total)
            *total = 0;
        return false;
    }
    float remaining = maxLen;
    float sum = 0;
    bool cut = false;
    for (;;) {
        float len = 0;
        cut = list[s].truncate(remaining, &len);
        sum += len;
        ++s;
        if (cut)
            break;
        // An uncut path was shorter than remaining, so a positive budget stays positive for the
        // next path.
        remaining -= len;
        if (s >= list.size())
            break;
    }
    if (cut) {
        while (list.size() > s)
            list.removeLast();
    }
    if (total)
        *total = sum;
    return cut;
}

void PolyLine::trimEnds(float d)
{
    const int n = points.size();
    if (d == 0 || n < 2)
        return;
    // The factor is formed in double precision; an end segment of no length gives no direction to move in.
    auto moveEnd = [d](V2f &end, const V2f &next) {
        const V2f a = end - next;
        const float len = a.length();
        const double k = len == 0 ? 0.0 : (0.5 * double(d)) / double(len);
        end = V2f(float(end.x - a.x * k), float(end.y - a.y * k));
    };
    moveEnd(points[0], points[1]);
    // On a path of two points this call sees the first one already moved: from 0 and 10 with d =
    // 4, the first goes to 2, then the last to 8.
    moveEnd(points[n - 1], points[n - 2]);
}
