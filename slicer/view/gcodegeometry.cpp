#include "slicer/view/gcodegeometry.h"

#include "slicer/view/sectionplanes.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float halfTurn = 3.1415927f; // radians
constexpr float twoPi = 6.2831855f;
// Ridge codes are the half-height times 10000, and the ridges stand 0.66 half-widths above and below.
constexpr float ridgeCode = 6600.0005f;

// The angle a with (sin a, cos a) along v.
inline float angleOf(const V2f &v)
{
    return fastAtan2(v.x, v.y);
}

inline float wrapAngle(float a)
{
    return a <= halfTurn ? a : a - twoPi;
}

// The four vertices of one cross-section, by phase: top ridge, right side, bottom ridge, left side.
struct Section
{
    V3f v[4];

    Section() = default;
    Section(const V2f &p, const V2f &offset, float rightAngle, float leftAngle, float h)
    {
        v[0] = V3f(p.x, p.y, h);
        v[1] = V3f(p.x + offset.x, p.y + offset.y, rightAngle);
        v[2] = V3f(p.x, p.y, -h);
        v[3] = V3f(p.x - offset.x, p.y - offset.y, leftAngle);
    }
    // A tip: one vertex for every phase.
    explicit Section(const V3f &tip) { v[0] = v[1] = v[2] = v[3] = tip; }
};

// One half-width beyond the end point `end`, away from `inner`.
Section tip(const V3f &end, const V3f &inner, float w)
{
    const V2f t = normalize(V2f(inner.x - end.x, inner.y - end.y)) * w;
    return Section(V3f(end.x - t.x, end.y - t.y, angleOf(-t)));
}

// An end point: square to its only move (from -> to).
Section endSection(const V3f &at, const V3f &from, const V3f &to, float w, float h)
{
    const V2f d(to.x - from.x, to.y - from.y);
    return Section(V2f(at.x, at.y), perpCW(normalize(d)) * w, angleOf(perpCW(d)), angleOf(perpCCW(d)), h);
}

} // namespace

float fastAtan2(float y, float x)
{
    const float ay = std::fabs(y) + 1e-10f;
    float r, base;
    if (x >= 0) {
        r = (x - ay) / (x + ay);
        base = 0.7853982f;
    } else {
        r = (x + ay) / (ay - x);
        base = 2.3561945f;
    }
    const float angle = base + (0.1963f * r * r - 0.9817f) * r;
    return y < 0 ? -angle : angle;
}

V2f miterOffset(const V2f &a, const V2f &b, float w)
{
    if (std::fabs(a.x - b.x) + std::fabs(a.y - b.y) < 0.001f)
        return perpCW(a) * w;
    if (std::fabs(a.x + b.x) + std::fabs(a.y + b.y) < 0.001f)
        return V2f();
    const float x = a.x * b.x + a.y * b.y;
    // About arccos(x) / 2.
    const float hta = std::clamp(((-0.6981317f * x) * x - 0.8726646f) * x * 0.5f + 0.7853981f, -1.56f, 1.56f);
    if (a.x * b.y - a.y * b.x == 0)
        return V2f();
    return perpCW(normalize(a + b)) * w / std::cos(hta);
}

void buildTube(QVector<V3f> &out, QVector<TubeNode> &scratch, const QVector<V3f> &p, float &thickness, qint64 limit)
{
    const int n = p.size();
    if (n < 2)
        return;
    // The least the tube takes, before any work on a tube that cannot fit.
    if (out.size() + 8 * (qint64(n) + 2) > limit)
        throw TubeListFull();
    if (scratch.size() < n + 2)
        scratch.resize(n + 2);
    TubeNode *node = scratch.data();

    // Only the first move tells travel from extrusion.
    const bool travel = p[1].z <= p[0].z;
    float epl = travel ? 0.002f : 0.0f;
    float width = 0, lastEpl = 0;
    V2f prevDir;
    int sharp = 0; // interior points drawn with two cross-sections
    for (int i = 0; i < n; ++i) {
        const V3f &prev = p[std::max(i - 1, 0)], &cur = p[i], &next = p[std::min(i + 1, n - 1)];
        const V2f d(next.x - cur.x, next.y - cur.y);
        V2f dir;
        if (i < n - 1) {
            dir = normalize(d);
            if (!travel)
                epl = (next.z - cur.z) / d.length();
        }
        // The width follows only changes of the extrusion rate of 0.002 or more.
        if (std::fabs(lastEpl - epl) >= 0.002f) {
            lastEpl = epl;
            width = std::sqrt(epl) * 1.42f;
            thickness = std::max(thickness, width);
        }
        TubeNode &nd = node[i + 1];
        nd.width = width;
        const float turn = std::fabs(dir.x - prevDir.x) + std::fabs(dir.y - prevDir.y);
        nd.smooth = i > 0 && i < n - 1 && turn < 0.7f;
        const V2f cp(cur.x, cur.y), pp(prev.x, prev.y);
        if (nd.smooth) {
            nd.offset = miterOffset(prevDir, dir, width);
            nd.angle = angleOf(perpCW(V2f(next.x, next.y) - pp));
        } else if (i > 0) {
            nd.offset = perpCW(prevDir) * width;
            nd.angle = angleOf(perpCW(cp - pp));
            sharp += i < n - 1;
        } else {
            nd.offset = V2f();
            nd.angle = 0;
        }
        prevDir = dir;
    }
    node[0].width = node[1].width;
    node[n + 1].width = node[n].width;

    // The cross-sections that every face band walks through. Each band runs tip, points, tip with every vertex
    // pair in phase order (q + 1, q); tips are doubled so that bands and polylines join by degenerate triangles.
    const Section startTip = tip(p[0], p[1], node[0].width);
    const Section endTip = tip(p[n - 1], p[n - 2], node[n + 1].width);
    const Section first = endSection(p[0], p[0], p[1], node[1].width, node[1].width * ridgeCode);
    const Section last = endSection(p[n - 1], p[n - 2], p[n - 1], node[n].width, node[n].width * ridgeCode);

    const qint64 count = 8 * (qint64(n) + 2) + 8 * qint64(sharp);
    const int base = out.size();
    if (base + count > limit)
        throw TubeListFull();
    out.resize(base + int(count));
    V3f *o = out.data() + base;
    const auto interior = [&](int k, const TubeNode &shape, float h) {
        return Section(V2f(p[k].x, p[k].y), shape.offset, shape.angle, wrapAngle(shape.angle + halfTurn), h);
    };
    for (int q = 0; q < 4; ++q) {
        const int a = (q + 1) & 3;
        const auto put = [&](const Section &s) {
            *o++ = s.v[a];
            *o++ = s.v[q];
        };
        put(startTip);
        put(first);
        for (int k = 1; k < n - 1; ++k) {
            const TubeNode &nd = node[k + 1];
            const float h = nd.width * ridgeCode;
            put(interior(k, nd, h));
            if (!nd.smooth)
                put(interior(k, node[k + 2], h)); // square to the next move
        }
        put(last);
        put(endTip);
    }
}

void TubePath::addSegment(const V2f &a, const V2f &b, float e)
{
    if (manhattan(a, b) < 0.01f)
        return;
    if (!points.isEmpty()) {
        const V3f &l = points.last();
        const float gap = std::fabs(l.x - a.x) + std::fabs(l.y - a.y);
        if (gap < 0.02f) {
            points.append(V3f(b.x, b.y, l.z + e));
            return;
        }
        if (!(gap > 0.04f))
            return;
        flush();
    }
    points.append(V3f(a.x, a.y, 0));
    points.append(V3f(b.x, b.y, e));
}

void TubePath::flush()
{
    if (points.size() >= 2)
        buildTube(out, scratch, points, thickness, limit);
    points.clear();
}

void buildRangeVertices(const GCodeRecord *records, QVector<V3f> &out, TubeScratch &scratch, const Box2f &r, int first,
                        int last, float &thickness, qint64 limit)
{
    const GCodeRecord *rec = records;
    if (isZero(r)) {
        QVector<V3f> &p = scratch.points;
        p.resize(last - first + 1);
        V3f *to = p.data();
        for (int k = first; k <= last; ++k)
            *to++ = V3f(rec[k].x, rec[k].y, rec[k].e);
        buildTube(out, scratch.nodes, p, thickness, limit);
        return;
    }
    TubePath path(out, scratch.nodes, limit);
    path.points.reserve(last - first + 1);
    for (int k = first; k < last; ++k) {
        const V2f a(rec[k].x, rec[k].y), b(rec[k + 1].x, rec[k + 1].y);
        const float e = rec[k + 1].e - rec[k].e;
        V2f ca = a, cb = b;
        if (!r.clipSegment(ca, cb)) {
            path.addSegment(a, b, e);
            continue;
        }
        // The piece inside the rectangle is left out; the outside pieces keep their share of the extrusion.
        const float len = (b - a).length();
        if (ca != a)
            path.addSegment(a, ca, e * (ca - a).length() / len);
        if (cb != b)
            path.addSegment(cb, b, e * (b - cb).length() / len);
    }
    path.flush();
    thickness = std::max(thickness, path.thickness);
}

void appendPartVertices(const GCodeRecord *records, const QVector<RecordRange> &ranges, int from, const Box2f &r,
                        float &thickness, QVector<V3f> &out, qint64 limit)
{
    // 8 vertices per point and 16 for the tips of each polyline, more only at sharp turns.
    qint64 room = out.size();
    for (int i = from; i < ranges.size(); ++i)
        room += 9 * qint64(ranges[i].last - ranges[i].first + 1) + 16;
    if (room > out.capacity())
        out.reserve(int(std::min(room, limit)));
    TubeScratch scratch;
    for (int i = from; i < ranges.size(); ++i)
        buildRangeVertices(records, out, scratch, r, ranges[i].first, ranges[i].last, thickness, limit);
}

QVector<V3f> buildPartVertices(const GCodeRecord *records, const QVector<RecordRange> &ranges, const Box2f &r,
                               float &thickness, qint64 limit)
{
    QVector<V3f> out;
    appendPartVertices(records, ranges, 0, r, thickness, out, limit);
    return out;
}
