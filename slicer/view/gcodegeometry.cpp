#include "slicer/view/gcodegeometry.h"

#include "slicer/view/sectionplanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr float halfTurn = 3.1415927f; // radians
constexpr float twoPi = 6.2831855f;
// Ridge codes are the half-height times 10000, and the ridges stand 0.66 half-widths above and below.
constexpr float ridgeCode = 6600.0005f;
// The vertices a piece of an indexed strip may name.
constexpr int maxPieceVertices = 65536;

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

// Vertices are told apart by their bits: two that are equal as numbers but not in bits (0 and -0) stay two, so
// the indexed strip draws exactly the vertices of the strip.
quint32 vertexHash(const V3f &v)
{
    quint32 b[3];
    std::memcpy(b, &v, sizeof b);
    quint32 h = b[0] * 0x9E3779B1u ^ b[1] * 0x85EBCA77u ^ b[2] * 0xC2B2AE3Du;
    return h ^ (h >> 15);
}

bool sameBits(const V3f &a, const V3f &b)
{
    return std::memcmp(&a, &b, sizeof(V3f)) == 0;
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

MovePoints::MovePoints(const ProgramMoves &moves, int first) : moves(moves)
{
    if (moves.arcs)
        arcAt = size_t(std::lower_bound(moves.arcs->begin(), moves.arcs->end(), first,
                                        [](const ArcEnd &a, int record) { return a.record < record; }) -
                       moves.arcs->begin());
}

void MovePoints::append(int k, QVector<V3f> &out)
{
    const GCodeRecord &from = moves.records[k - 1], &to = moves.records[k];
    const ArcEnds *arcs = moves.arcs;
    while (arcs && arcAt < arcs->size() && (*arcs)[arcAt].record < k)
        ++arcAt;
    if (arcs && arcAt < arcs->size() && (*arcs)[arcAt].record == k) {
        const GCodeArc &arc = (*arcs)[arcAt].arc;
        const V2f centre(arc.centreX, arc.centreY);
        const V2f a = V2f(from.x, from.y) - centre, b = V2f(to.x, to.y) - centre;
        const float ra = a.length(), rb = b.length();
        const float r = std::max(ra, rb), sweep = std::fabs(arc.sweep);
        // The angle of a chord that strays arcTolerance from its circle; pieces no shorter than 0.05 mm.
        const float step = r > arcTolerance ? 2 * std::acos(1 - arcTolerance / r) : sweep;
        const int byAngle = int(std::ceil(sweep / std::max(step, 1e-4f)));
        const int byLength = int(sweep * r / 0.05f);
        const int n = std::clamp(std::min(byAngle, byLength), 1, 720);
        const float start = std::atan2(a.y, a.x);
        for (int i = 1; i < n; ++i) {
            const float t = float(i) / float(n);
            const float angle = start + arc.sweep * t, radius = ra + (rb - ra) * t;
            out.append(V3f(centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle),
                           from.e + (to.e - from.e) * t));
        }
    }
    out.append(V3f(to.x, to.y, to.e));
}

void buildRangeVertices(const ProgramMoves &moves, QVector<V3f> &out, TubeScratch &scratch, const Box2f &r, int first,
                        int last, float &thickness, qint64 limit)
{
    const GCodeRecord *rec = moves.records;
    MovePoints walk(moves, first + 1);
    QVector<V3f> &p = scratch.points;
    p.clear();
    p.append(V3f(rec[first].x, rec[first].y, rec[first].e));
    for (int k = first + 1; k <= last; ++k)
        walk.append(k, p);
    if (isZero(r)) {
        buildTube(out, scratch.nodes, p, thickness, limit);
        return;
    }
    TubePath path(out, scratch.nodes, limit);
    path.points.reserve(p.size());
    for (int k = 0; k + 1 < p.size(); ++k) {
        const V2f a(p[k].x, p[k].y), b(p[k + 1].x, p[k + 1].y);
        const float e = p[k + 1].z - p[k].z;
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

void appendPartVertices(const ProgramMoves &moves, const QVector<RecordRange> &ranges, int from, const Box2f &r,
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
        buildRangeVertices(moves, out, scratch, r, ranges[i].first, ranges[i].last, thickness, limit);
}

QVector<V3f> buildPartVertices(const ProgramMoves &moves, const QVector<RecordRange> &ranges, const Box2f &r,
                               float &thickness, qint64 limit)
{
    QVector<V3f> out;
    appendPartVertices(moves, ranges, 0, r, thickness, out, limit);
    return out;
}

void IndexedStrip::append(const V3f *strip, int count)
{
    if (count <= 0)
        return;
    if (pieces.isEmpty())
        pieces.append(GLIndexPiece{vertices.size(), indices.size(), 0});
    // Open addressing, the table at most half full.
    int tableSize = 16;
    while (tableSize < 2 * std::min(count + 3, maxPieceVertices))
        tableSize *= 2;
    std::vector<int> table(size_t(tableSize), -1);
    const quint32 mask = quint32(tableSize - 1);
    // Places that a full piece hands on to the next.
    QVector<V3f> carried;
    int t = 0;
    for (;;) {
        std::fill(table.begin(), table.end(), -1);
        GLIndexPiece &piece = pieces.last();
        // False when the piece names as many vertices as it can and v is not one of them.
        const auto place = [&](const V3f &v) {
            quint32 s = vertexHash(v) & mask;
            while (table[s] >= 0 && !sameBits(vertices[piece.vertexBase + table[s]], v))
                s = (s + 1) & mask;
            if (table[s] < 0) {
                if (vertices.size() - piece.vertexBase == maxPieceVertices)
                    return false;
                table[s] = vertices.size() - piece.vertexBase;
                vertices.append(v);
            }
            indices.append(quint16(table[s]));
            return true;
        };
        for (const V3f &v : carried)
            place(v);
        while (t < count && place(strip[t]))
            ++t;
        const int at = indices.size() - piece.firstIndex; // the piece's place of strip[t]
        if (t == count) {
            piece.indexCount = at;
            places += count;
            return;
        }
        // The piece ends on an odd place, pieces starting on even ones; the next takes up from the place before.
        const int end = at - 1 - (at & 1);
        carried.clear();
        for (int k = end - 1; k < at; ++k)
            carried.append(vertices[piece.vertexBase + indices[piece.firstIndex + k]]);
        piece.indexCount = end + 1;
        indices.resize(piece.firstIndex + piece.indexCount);
        pieces.append(GLIndexPiece{vertices.size(), indices.size(), 0});
    }
}

QVector<V3f> IndexedStrip::strip() const
{
    QVector<V3f> out;
    out.reserve(places);
    for (int i = 0; i < pieces.size(); ++i) {
        const GLIndexPiece &p = pieces[i];
        for (int k = i == 0 ? 0 : 2; k < p.indexCount; ++k)
            out.append(vertices[p.vertexBase + indices[p.firstIndex + k]]);
    }
    return out;
}

IndexedStrip indexStrip(const V3f *strip, int count)
{
    IndexedStrip out;
    out.append(strip, count);
    return out;
}
