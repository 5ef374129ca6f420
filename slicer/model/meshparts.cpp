#include "slicer/model/meshparts.h"

#include <QtGlobal>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numeric>
#include <utility>
#include <vector>

namespace {

const V3f &cornerOf(const Face &f, int i)
{
    return i == 0 ? f.a : i == 1 ? f.b : f.c;
}

bool cornerBefore(const V3f &p, const V3f &q)
{
    return p.x != q.x ? p.x < q.x : p.y != q.y ? p.y < q.y : p.z < q.z;
}

// One triangle's use of an edge, found among the others by a hash of the edge's corners taken in a fixed order,
// whichever way the triangle runs it.
struct EdgeUse
{
    quint64 hash;
    int face;
    qint8 edge;        // from corner edge to the next
    bool forward;      // the triangle runs the edge from its first corner in that order
    bool sameAsBefore; // the use before in the sorted order is of the same edge
};

// The corners of the edge in the fixed order, bit for bit.
std::array<quint32, 6> edgeKey(const QVector<Face> &faces, const EdgeUse &use)
{
    const V3f &p = cornerOf(faces[use.face], use.edge), &q = cornerOf(faces[use.face], (use.edge + 1) % 3);
    const V3f &lo = use.forward ? p : q, &hi = use.forward ? q : p;
    const float corners[6] = {lo.x, lo.y, lo.z, hi.x, hi.y, hi.z};
    std::array<quint32, 6> key;
    std::memcpy(key.data(), corners, sizeof corners);
    return key;
}

EdgeUse edgeUse(const QVector<Face> &faces, int face, int edge)
{
    EdgeUse use{0, face, qint8(edge), cornerBefore(cornerOf(faces[face], edge), cornerOf(faces[face], (edge + 1) % 3)),
                false};
    for (quint32 bits : edgeKey(faces, use))
        use.hash = (use.hash ^ bits) * 0x9E3779B97F4A7C15ull;
    return use;
}

// Each edge's uses together, found by the hash: dealt into buckets by its top bits, each bucket sorted by the hash and
// the triangle, and where hashes agree the corners tell the edges apart (sameAsBefore). The buckets are sorted side
// by side.
void sortByEdge(const QVector<Face> &faces, std::vector<EdgeUse> &uses)
{
    constexpr int bucketBits = 16;
    std::vector<size_t> start((size_t(1) << bucketBits) + 1, 0);
    for (const EdgeUse &u : uses)
        ++start[size_t(u.hash >> (64 - bucketBits)) + 1];
    std::partial_sum(start.begin(), start.end(), start.begin());
    std::vector<EdgeUse> dealt(uses.size());
    std::vector<size_t> next(start.begin(), start.end() - 1);
    for (const EdgeUse &u : uses)
        dealt[next[size_t(u.hash >> (64 - bucketBits))]++] = u;
    const int buckets = int(start.size() - 1);
#pragma omp parallel for schedule(dynamic, 256)
    for (int b = 0; b < buckets; ++b) {
        const auto first = dealt.begin() + long(start[size_t(b)]), last = dealt.begin() + long(start[size_t(b) + 1]);
        std::sort(first, last, [](const EdgeUse &p, const EdgeUse &q) {
            return p.hash != q.hash ? p.hash < q.hash : p.face != q.face ? p.face < q.face : p.edge < q.edge;
        });
        for (auto r = first; r != last;) {
            auto end = r + 1;
            while (end != last && end->hash == r->hash)
                ++end;
            r->sameAsBefore = false;
            if (end - r == 2) {
                (r + 1)->sameAsBefore = edgeKey(faces, *r) == edgeKey(faces, *(r + 1));
            } else if (end - r > 2) {
                std::stable_sort(
                    r, end, [&](const EdgeUse &p, const EdgeUse &q) { return edgeKey(faces, p) < edgeKey(faces, q); });
                for (auto u = r + 1; u != end; ++u)
                    u->sameAsBefore = edgeKey(faces, *u) == edgeKey(faces, *(u - 1));
            }
            r = end;
        }
    }
    uses.swap(dealt);
}

int findRoot(std::vector<int> &parent, int i)
{
    while (parent[i] != i)
        i = parent[i] = parent[parent[i]];
    return i;
}

void unite(std::vector<int> &parent, int a, int b)
{
    parent[size_t(findRoot(parent, a))] = findRoot(parent, b);
}

// Joins the two triangles of each edge, where no edge has more than two, by one table entry an edge: the sort of
// every use that an edge of more triangles needs costs several times as much, and most meshes have none. unbalanced
// gets a triangle of each edge that its uses do not run as often one way as the other (one use, or two the same
// way). The table keeps each edge's first use, marked once its second came; it has at least twice the slots of the
// edges it holds. False, with parent and unbalanced spoilt, where an edge has more than two triangles or the table
// would fill (a mesh of loose triangles).
bool pairByTable(const QVector<Face> &faces, std::vector<int> &parent, std::vector<int> &unbalanced)
{
    const size_t uses = size_t(faces.size()) * 3;
    size_t tableSize = 1024;
    while (tableSize < 4 * uses / 3)
        tableSize *= 2;
    constexpr quint64 empty = ~quint64(0), full = quint64(1) << 63, useBits = 0xFFFFFFFFu;
    std::vector<quint64> table(tableSize, empty); // full, 31 bits of the edge's hash, the first use
    size_t edges = 0;
    for (int i = 0; i < faces.size(); ++i)
        for (int e = 0; e < 3; ++e) {
            const EdgeUse use = edgeUse(faces, i, e);
            const quint64 tag = (use.hash >> 33) << 32;
            for (size_t slot = size_t(use.hash) & (tableSize - 1);; slot = (slot + 1) & (tableSize - 1)) {
                quint64 &entry = table[slot];
                if (entry == empty) {
                    if (2 * ++edges > tableSize)
                        return false;
                    entry = tag | quint64(3 * i + e);
                    break;
                }
                if ((entry & ~full & ~useBits) != tag)
                    continue;
                const quint32 first = quint32(entry);
                const EdgeUse other = edgeUse(faces, int(first / 3), int(first % 3));
                if (edgeKey(faces, use) != edgeKey(faces, other))
                    continue;
                if (entry & full)
                    return false;
                entry |= full;
                unite(parent, i, other.face);
                if (use.forward == other.forward)
                    unbalanced.push_back(i);
                break;
            }
        }
    for (quint64 entry : table)
        if (entry != empty && !(entry & full))
            unbalanced.push_back(int(quint32(entry) / 3));
    return true;
}

struct D3
{
    double x, y, z;
};

D3 toD3(const V3f &p)
{
    return {p.x, p.y, p.z};
}

D3 minus(const D3 &p, const D3 &q)
{
    return {p.x - q.x, p.y - q.y, p.z - q.z};
}

D3 crossD(const D3 &p, const D3 &q)
{
    return {p.y * q.z - p.z * q.y, p.z * q.x - p.x * q.z, p.x * q.y - p.y * q.x};
}

double dotD(const D3 &p, const D3 &q)
{
    return p.x * q.x + p.y * q.y + p.z * q.z;
}

// Joins the triangles of an edge that more than two of them share (bodies that meet along it, a fin on a wall, a
// shell given twice), each to the one that closes the same body with it. Seen along the edge, a triangle that
// runs the edge backward has its body on the side it turns towards, one that runs it forward on the side it turns
// from: going round the edge, each backward triangle pairs with the next forward one, nested like brackets, so that
// two cubes that share an edge stay two, and two copies of one shell stay shells.
void pairAroundEdge(const QVector<Face> &faces, const EdgeUse *uses, int count, std::vector<int> &parent)
{
    const EdgeUse &first = uses[0];
    const int lo = first.forward ? first.edge : (first.edge + 1) % 3,
              hi = first.forward ? (first.edge + 1) % 3 : first.edge;
    const D3 from = toD3(cornerOf(faces[first.face], lo)), to = toD3(cornerOf(faces[first.face], hi));
    const D3 axis = minus(to, from);
    const double length = std::sqrt(dotD(axis, axis));
    if (!(length > 0))
        return;
    const D3 a = {axis.x / length, axis.y / length, axis.z / length};
    D3 u = crossD(a, std::fabs(a.x) < 0.9 ? D3{1, 0, 0} : D3{0, 1, 0});
    const double ul = std::sqrt(dotD(u, u));
    u = {u.x / ul, u.y / ul, u.z / ul};
    const D3 v = crossD(a, u);
    struct Around
    {
        double angle;
        int use;
    };
    std::vector<Around> around;
    for (int i = 0; i < count; ++i) {
        const D3 d = minus(toD3(cornerOf(faces[uses[i].face], (uses[i].edge + 2) % 3)), from);
        around.push_back({std::atan2(dotD(d, v), dotD(d, u)), i});
    }
    std::stable_sort(around.begin(), around.end(), [](const Around &p, const Around &q) { return p.angle < q.angle; });
    // Two bodies that share a face meet at its edges with two triangles in one plane: the one that closes the body
    // on the near side comes first.
    for (size_t i = 0; i < around.size();) {
        size_t j = i + 1;
        while (j < around.size() && around[j].angle - around[j - 1].angle < 1e-9)
            ++j;
        std::stable_partition(around.begin() + long(i), around.begin() + long(j),
                              [&](const Around &p) { return uses[p.use].forward; });
        i = j;
    }
    std::vector<bool> paired(size_t(count), false);
    std::vector<int> open; // backward triangles waiting for their forward one
    for (int round = 0; round < 2; ++round)
        for (const Around &p : around) {
            const EdgeUse &use = uses[p.use];
            if (paired[size_t(p.use)])
                continue;
            if (!use.forward) {
                if (round == 0)
                    open.push_back(p.use);
            } else if (!open.empty()) {
                paired[size_t(p.use)] = paired[size_t(open.back())] = true;
                unite(parent, use.face, uses[open.back()].face);
                open.pop_back();
            }
        }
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

bool boxesMeet(const Box3f &p, const Box3f &q)
{
    return p.min.x <= q.max.x && q.min.x <= p.max.x && p.min.y <= q.max.y && q.min.y <= p.max.y && p.min.z <= q.max.z &&
           q.min.z <= p.max.z;
}

std::vector<Shell> shellsOf(const QVector<Face> &faces, const std::vector<int> &group, const std::vector<bool> &closed)
{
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
    return shells;
}

} // namespace

std::vector<int> edgeJoinedGroups(const QVector<Face> &faces, std::vector<bool> *closed)
{
    const int n = faces.size();
    std::vector<int> parent(static_cast<size_t>(n));
    std::iota(parent.begin(), parent.end(), 0);
    std::vector<int> unbalanced;
    std::vector<EdgeUse> uses;
    std::vector<std::pair<size_t, size_t>> runs; // the uses of each edge
    if (!pairByTable(faces, parent, unbalanced)) {
        std::iota(parent.begin(), parent.end(), 0);
        unbalanced.clear();
        uses.resize(size_t(n) * 3);
#pragma omp parallel for
        for (int i = 0; i < n; ++i)
            for (int e = 0; e < 3; ++e)
                uses[size_t(3 * i + e)] = edgeUse(faces, i, e);
        sortByEdge(faces, uses);
        for (size_t r = 0; r < uses.size();) {
            size_t end = r + 1;
            while (end < uses.size() && uses[end].sameAsBefore)
                ++end;
            runs.emplace_back(r, end);
            // Two triangles on an edge are joined whichever way they run it: a mesh wound both ways is still one
            // piece.
            if (end - r == 2)
                unite(parent, uses[r].face, uses[r + 1].face);
            else if (end - r > 2)
                pairAroundEdge(faces, &uses[r], int(end - r), parent);
            r = end;
        }
    }

    std::vector<int> group(static_cast<size_t>(n));
    std::vector<int> groupOf(static_cast<size_t>(n), -1); // by root triangle
    int groups = 0;
    for (int i = 0; i < n; ++i) {
        int &g = groupOf[size_t(findRoot(parent, i))];
        if (g < 0)
            g = groups++;
        group[size_t(i)] = g;
    }
    if (closed) {
        closed->assign(size_t(groups), true);
        for (int i : unbalanced)
            (*closed)[size_t(group[size_t(i)])] = false;
        std::vector<std::pair<int, int>> balance; // group, forward less backward uses of one edge
        for (const auto &run : runs) {
            balance.clear();
            for (size_t u = run.first; u < run.second; ++u) {
                const int g = group[size_t(uses[u].face)];
                auto found = std::find_if(balance.begin(), balance.end(),
                                          [&](const std::pair<int, int> &b) { return b.first == g; });
                if (found == balance.end())
                    found = balance.insert(balance.end(), {g, 0});
                found->second += uses[u].forward ? 1 : -1;
            }
            for (const auto &b : balance)
                if (b.second != 0)
                    (*closed)[size_t(b.first)] = false;
        }
    }
    return group;
}

QVector<QVector<Face>> meshParts(const QVector<Face> &faces)
{
    std::vector<bool> closed;
    const std::vector<int> group = edgeJoinedGroups(faces, &closed);
    if (closed.size() < 2)
        return {faces};
    const std::vector<Shell> shells = shellsOf(faces, group, closed);

    // A flat closed shell (a sheet with both sides) encloses nothing: rounding alone gives it a volume.
    const auto isBody = [](const Shell &shell) {
        const V3f size = shell.box.max - shell.box.min;
        const double boxVolume = double(size.x) * size.y * size.z;
        return shell.closed && shell.volume > 1e-6 * boxVolume && shell.volume > 0;
    };
    // Each shell's part, by the number of the shell that leads it.
    std::vector<int> partOf(shells.size(), -1);
    std::vector<int> bodies, loose;
    for (int s = 0; s < int(shells.size()); ++s)
        if (isBody(shells[size_t(s)]))
            bodies.push_back(s), partOf[size_t(s)] = s;
    for (int s = 0; s < int(shells.size()); ++s) {
        if (partOf[size_t(s)] >= 0)
            continue;
        for (int b : bodies)
            if (boxHolds(shells[size_t(b)].box, shells[size_t(s)].box) &&
                (partOf[size_t(s)] < 0 || shells[size_t(b)].volume < shells[size_t(partOf[size_t(s)])].volume))
                partOf[size_t(s)] = b;
        if (partOf[size_t(s)] < 0)
            loose.push_back(s);
    }
    // What no body holds (an open or inward-wound body, a mesh one triangle short, the pieces of a cracked one) is
    // judged as it lies: pieces whose boxes meet go together, so that the cracks of a body part nothing, and with
    // the largest body that one of them meets (a fang sunk into a head, open as it may be, rather than a leg it
    // passes).
    std::vector<int> cluster(shells.size());
    std::iota(cluster.begin(), cluster.end(), 0);
    std::sort(loose.begin(), loose.end(),
              [&](int p, int q) { return shells[size_t(p)].box.min.x < shells[size_t(q)].box.min.x; });
    std::vector<int> active;
    for (int s : loose) {
        const Box3f &box = shells[size_t(s)].box;
        active.erase(std::remove_if(active.begin(), active.end(),
                                    [&](int t) { return shells[size_t(t)].box.max.x < box.min.x; }),
                     active.end());
        for (int t : active)
            if (boxesMeet(shells[size_t(t)].box, box))
                unite(cluster, s, t);
        active.push_back(s);
    }
    std::vector<int> bodyMet(shells.size(), -1); // by cluster
    for (int s : loose) {
        int &met = bodyMet[size_t(findRoot(cluster, s))];
        for (int b : bodies)
            if (boxesMeet(shells[size_t(b)].box, shells[size_t(s)].box) &&
                (met < 0 || shells[size_t(b)].volume > shells[size_t(met)].volume))
                met = b;
    }
    for (int s : loose) {
        const int root = findRoot(cluster, s);
        partOf[size_t(s)] = bodyMet[size_t(root)] >= 0 ? bodyMet[size_t(root)] : root;
    }

    std::vector<int> partIndex(shells.size(), -1);
    QVector<QVector<Face>> parts;
    for (size_t s = 0; s < shells.size(); ++s) {
        int &index = partIndex[size_t(partOf[s])];
        if (index < 0) {
            index = parts.size();
            parts.append(QVector<Face>());
        }
        for (int i : shells[s].faces)
            parts[index].append(faces[i]);
    }
    if (parts.size() == 1)
        return {faces};
    return parts;
}
