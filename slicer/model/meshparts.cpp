#include "slicer/model/meshparts.h"

#include <QtGlobal>

#include <cstring>
#include <numeric>
#include <unordered_map>
#include <vector>

namespace {

// An edge between two corners, the same whichever way a triangle runs it: the corners in a fixed order.
struct EdgeKey
{
    float c[6];
    bool operator==(const EdgeKey &o) const { return std::memcmp(c, o.c, sizeof c) == 0; }
};

struct EdgeHash
{
    size_t operator()(const EdgeKey &k) const
    {
        quint32 bits[6];
        std::memcpy(bits, k.c, sizeof bits);
        size_t h = 0;
        for (quint32 b : bits)
            h = h * 1000003u ^ b;
        return h;
    }
};

bool cornerBefore(const V3f &p, const V3f &q)
{
    return p.x != q.x ? p.x < q.x : p.y != q.y ? p.y < q.y : p.z < q.z;
}

// The triangles that use an edge, and how many run it each way.
struct EdgeUse
{
    int face = -1;
    int forward = 0, backward = 0;
};

int findRoot(std::vector<int> &parent, int i)
{
    while (parent[i] != i)
        i = parent[i] = parent[parent[i]];
    return i;
}

struct Shell
{
    std::vector<int> faces;
    Box3f box;
    double volume = 0; // enclosed, by the winding; only meaningful for a closed shell
    bool closed = true;
};

bool boxHolds(const Box3f &outer, const Box3f &inner)
{
    return outer.min.x <= inner.min.x && outer.min.y <= inner.min.y && outer.min.z <= inner.min.z &&
           outer.max.x >= inner.max.x && outer.max.y >= inner.max.y && outer.max.z >= inner.max.z;
}

struct CornerHash
{
    size_t operator()(const V3f &p) const
    {
        quint32 bits[3];
        std::memcpy(bits, &p, sizeof bits);
        return size_t(bits[0]) * 73856093u ^ size_t(bits[1]) * 19349663u ^ size_t(bits[2]) * 83492791u;
    }
};

// Whether every triangle is joined to every other through corners they share.
bool joinedAtCorners(const QVector<Face> &faces)
{
    std::unordered_map<V3f, int, CornerHash> firstFace; // by corner
    firstFace.reserve(size_t(faces.size()));
    std::vector<int> parent(static_cast<size_t>(faces.size()));
    std::iota(parent.begin(), parent.end(), 0);
    int groups = faces.size();
    for (int i = 0; i < faces.size(); ++i)
        for (const V3f *p : {&faces[i].a, &faces[i].b, &faces[i].c}) {
            const auto found = firstFace.emplace(*p, i);
            if (found.second)
                continue;
            const int a = findRoot(parent, i), b = findRoot(parent, found.first->second);
            if (a != b) {
                parent[size_t(a)] = b;
                --groups;
            }
        }
    return groups <= 1;
}

} // namespace

std::vector<int> edgeJoinedGroups(const QVector<Face> &faces, std::vector<bool> *closed)
{
    const int n = faces.size();
    std::vector<int> parent(static_cast<size_t>(n));
    std::iota(parent.begin(), parent.end(), 0);
    std::unordered_map<EdgeKey, EdgeUse, EdgeHash> edges;
    edges.reserve(size_t(n) * 2);
    for (int i = 0; i < n; ++i) {
        const V3f *corners[3] = {&faces[i].a, &faces[i].b, &faces[i].c};
        for (int e = 0; e < 3; ++e) {
            const V3f &p = *corners[e], &q = *corners[(e + 1) % 3];
            const bool forward = cornerBefore(p, q);
            const V3f &lo = forward ? p : q, &hi = forward ? q : p;
            EdgeUse &use = edges[EdgeKey{{lo.x, lo.y, lo.z, hi.x, hi.y, hi.z}}];
            ++(forward ? use.forward : use.backward);
            if (use.face < 0)
                use.face = i;
            else
                parent[size_t(findRoot(parent, i))] = findRoot(parent, use.face);
        }
    }
    std::vector<int> group(static_cast<size_t>(n));
    std::unordered_map<int, int> groupOf; // root triangle to group
    for (int i = 0; i < n; ++i)
        group[size_t(i)] = groupOf.emplace(findRoot(parent, i), int(groupOf.size())).first->second;
    if (closed) {
        closed->assign(groupOf.size(), true);
        for (const auto &e : edges)
            if (e.second.forward != e.second.backward)
                (*closed)[size_t(group[size_t(e.second.face)])] = false;
    }
    return group;
}

QVector<QVector<Face>> meshParts(const QVector<Face> &faces)
{
    // Most meshes are one piece: found by their corners alone, a table entry a corner, where the edges would cost
    // three entries a triangle.
    if (joinedAtCorners(faces))
        return {faces};
    std::vector<bool> closed;
    const std::vector<int> group = edgeJoinedGroups(faces, &closed);
    std::vector<Shell> shells(closed.size());
    for (int i = 0; i < faces.size(); ++i) {
        Shell &s = shells[size_t(group[size_t(i)])];
        const Face &f = faces[i];
        if (s.faces.empty())
            s.box = Box3f(f.a, f.a);
        s.faces.push_back(i);
        s.box =
            Box3f(minV3f(s.box.min, minV3f(f.a, minV3f(f.b, f.c))), maxV3f(s.box.max, maxV3f(f.a, maxV3f(f.b, f.c))));
        // Measured from the shell's first corner, which keeps the sum small for a mesh far from the origin.
        const V3f &o = faces[s.faces.front()].a;
        const V3f a = f.a - o, b = f.b - o, c = f.c - o;
        s.volume += (double(a.x) * (double(b.y) * c.z - double(b.z) * c.y) -
                     double(a.y) * (double(b.x) * c.z - double(b.z) * c.x) +
                     double(a.z) * (double(b.x) * c.y - double(b.y) * c.x)) /
                    6;
    }
    for (size_t g = 0; g < closed.size(); ++g)
        shells[g].closed = closed[g];

    // A flat closed shell (a sheet with both sides) encloses nothing: rounding alone gives it a volume.
    std::vector<int> bodies, rest;
    for (int s = 0; s < int(shells.size()); ++s) {
        const Shell &shell = shells[size_t(s)];
        const V3f size = shell.box.max - shell.box.min;
        const double boxVolume = double(size.x) * size.y * size.z;
        (shell.closed && shell.volume > 1e-6 * boxVolume && shell.volume > 0 ? bodies : rest).push_back(s);
    }
    if (bodies.size() < 2)
        return {faces};

    std::vector<std::vector<int>> members(bodies.size());
    for (size_t b = 0; b < bodies.size(); ++b)
        members[b].push_back(bodies[b]);
    const auto volumeOf = [&](size_t b) { return shells[size_t(bodies[b])].volume; };
    size_t largest = 0;
    for (size_t b = 1; b < bodies.size(); ++b)
        if (volumeOf(b) > volumeOf(largest))
            largest = b;
    for (int s : rest) {
        size_t owner = largest;
        bool held = false;
        for (size_t b = 0; b < bodies.size(); ++b)
            if (boxHolds(shells[size_t(bodies[b])].box, shells[size_t(s)].box) &&
                (!held || volumeOf(b) < volumeOf(owner))) {
                owner = b;
                held = true;
            }
        members[owner].push_back(s);
    }

    QVector<QVector<Face>> parts;
    for (const std::vector<int> &m : members) {
        QVector<Face> part;
        for (int s : m)
            for (int i : shells[size_t(s)].faces)
                part.append(faces[i]);
        parts.append(part);
    }
    return parts;
}
