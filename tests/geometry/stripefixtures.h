#pragma once
// Shapes and comparisons for the stripe graph tests. Loops are given as points; their segments run from each point to
// the next and back to the first. The graph takes the material to lie on the right of every segment, so a clockwise
// loop (y up) bounds material and a counter-clockwise one bounds a hole.
#include "slicer/geometry/stripegraph.h"
#include "slicer/geometry/stripepoly.h"

#include <QVector>
#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace stripefixtures {

using Ring = std::vector<V2f>;

inline void appendLoop(QVector<Seg2f> &segs, const Ring &pts)
{
    for (size_t i = 0; i < pts.size(); ++i)
        segs.append(Seg2f(pts[i], pts[(i + 1) % pts.size()]));
}

inline QVector<Seg2f> loopSegs(const Ring &pts)
{
    QVector<Seg2f> segs;
    appendLoop(segs, pts);
    return segs;
}

// Axis-aligned square; clockwise (material inside) or counter-clockwise (material outside).
inline Ring square(float x0, float y0, float side, bool clockwise)
{
    Ring r = {{x0, y0}, {x0, y0 + side}, {x0 + side, y0 + side}, {x0 + side, y0}};
    if (!clockwise)
        std::reverse(r.begin(), r.end());
    return r;
}

inline Box2f boxOf(const QVector<Seg2f> &segs)
{
    Box2f b;
    for (int i = 0; i < segs.size(); ++i) {
        const Seg2f &s = segs[i];
        const Box2f sb(minV2f(s.a, s.b), maxV2f(s.a, s.b));
        b = i == 0 ? sb : Box2f(minV2f(b.min, sb.min), maxV2f(b.max, sb.max));
    }
    return b;
}

// The ring started at its least point (x, then y), direction kept, as text for readable failures.
inline std::string canonical(const QVector<V2f> &ring)
{
    if (ring.isEmpty())
        return "[]";
    int start = 0;
    for (int i = 1; i < ring.size(); ++i)
        if (lessXY(ring[i], ring[start]))
            start = i;
    std::string s = "[";
    for (int k = 0; k < ring.size(); ++k) {
        const V2f &p = ring[(start + k) % ring.size()];
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s(%g,%g)", k ? " " : "", double(p.x), double(p.y));
        s += buf;
    }
    return s + "]";
}

inline std::string canonical(const Ring &ring)
{
    return canonical(QVector<V2f>(ring.begin(), ring.end()));
}

// The offset result as groups "outer | hole | hole", holes sorted, groups sorted: a canonical order for comparing.
inline std::vector<std::string> resultGroups(const StripeGraph &g)
{
    std::vector<std::vector<std::string>> groups;
    for (const StripePoly *p : g.result) {
        const std::string ring = canonical(p->toPolygon(false));
        if (p->topLevel || groups.empty())
            groups.push_back({ring});
        else
            groups.back().push_back(ring);
    }
    std::vector<std::string> out;
    for (auto &g2 : groups) {
        std::sort(g2.begin() + 1, g2.end());
        std::string s = g2[0];
        for (size_t i = 1; i < g2.size(); ++i)
            s += " | " + g2[i];
        out.push_back(s);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Faces as "area2:winding", sorted.
inline std::vector<std::string> faceSummary(const StripeGraph &g)
{
    std::vector<std::string> out;
    for (const auto &p : g.polys)
        out.push_back(std::to_string(int(std::lround(p->area2))) + ":" + std::to_string(p->winding));
    std::sort(out.begin(), out.end());
    return out;
}

// A star-shaped polygon around c: n vertices at radii in [r0, r1], angles evenly spaced with a little jitter;
// clockwise, so it bounds material.
inline Ring starPolygon(std::mt19937 &rng, V2f c, int n, float r0, float r1)
{
    std::uniform_real_distribution<float> radius(r0, r1), jitter(-0.3f, 0.3f);
    Ring r;
    for (int i = 0; i < n; ++i) {
        const float a = -6.2831853f * (float(i) + jitter(rng)) / float(n);
        const float rad = radius(rng);
        r.push_back(snapPoint(c + V2f(std::cos(a), std::sin(a)) * rad));
    }
    return r;
}

// Runs the construction steps one by one on g, so a test can stop before or change a step.
inline void chainOnly(StripeGraph &g, QVector<Seg2f> segs, const Box2f &box)
{
    g.setGridBox(box);
    std::stable_sort(segs.begin(), segs.end(), [](const Seg2f &a, const Seg2f &b) { return a.a.x < b.a.x; });
    g.chainSegments(segs);
    g.purgeDeadStripes();
    g.flattenPrepended();
}

} // namespace stripefixtures
