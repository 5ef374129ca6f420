#include "slicer/model/meshparts.h"

#include "slicer/model/meshkeys.h"

#include <QtGlobal>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace {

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
    const CornerBits lo = cornerBits(use.forward ? p : q), hi = cornerBits(use.forward ? q : p);
    return {lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]};
}

EdgeUse edgeUse(const QVector<Face> &faces, int face, int edge)
{
    EdgeUse use{0, face, qint8(edge), cornerBefore(cornerOf(faces[face], edge), cornerOf(faces[face], (edge + 1) % 3)),
                false};
    for (quint32 bits : edgeKey(faces, use))
        use.hash = mixBits(use.hash, bits);
    return use;
}

// Each edge's uses together, found by the hash: sorted by the hash and the triangle, and where hashes agree the
// corners tell the edges apart (sameAsBefore).
void sortByEdge(const QVector<Face> &faces, std::vector<EdgeUse> &uses)
{
    // About eight uses a bucket, for a few triangles as for many.
    int bucketBits = 1;
    while (bucketBits < 16 && (size_t(8) << bucketBits) < uses.size())
        ++bucketBits;
    sortInBuckets(
        uses, bucketBits, [](const EdgeUse &u) { return u.hash; },
        [](const EdgeUse &p, const EdgeUse &q) {
            return p.hash != q.hash ? p.hash < q.hash : p.face != q.face ? p.face < q.face : p.edge < q.edge;
        },
        [&](std::vector<EdgeUse>::iterator first, std::vector<EdgeUse>::iterator last) {
            for (auto r = first; r != last;) {
                auto end = r + 1;
                while (end != last && end->hash == r->hash)
                    ++end;
                r->sameAsBefore = false;
                if (end - r == 2) {
                    (r + 1)->sameAsBefore = edgeKey(faces, *r) == edgeKey(faces, *(r + 1));
                } else if (end - r > 2) {
                    std::stable_sort(r, end, [&](const EdgeUse &p, const EdgeUse &q) {
                        return edgeKey(faces, p) < edgeKey(faces, q);
                    });
                    for (auto u = r + 1; u != end; ++u)
                        u->sameAsBefore = edgeKey(faces, *u) == edgeKey(faces, *(u - 1));
                }
                r = end;
            }
        });
}

// Joins the two triangles of each edge, where no edge has more than two, by one table entry an edge: the sort of
// every use that an edge of more triangles needs costs several times as much, and most meshes have none. unbalanced
// gets a triangle of each edge that its uses do not run as often one way as the other (one use, or two the same
// way). The table keeps each edge's first use, marked once its second came; it has at least twice the slots of the
// edges it holds, and doubles when they come to half of them (a mesh of loose triangles, whose every use is an edge
// of its own). False, with joined and unbalanced spoilt, where an edge has more than two triangles.
bool pairByTable(const QVector<Face> &faces, UnionFind &joined, std::vector<int> &unbalanced)
{
    const size_t uses = size_t(faces.size()) * 3;
    size_t tableSize = 1024;
    while (tableSize < 4 * uses / 3)
        tableSize *= 2;
    constexpr quint64 empty = ~quint64(0), full = quint64(1) << 63, useBits = 0xFFFFFFFFu;
    std::vector<quint64> table(tableSize, empty); // full, 31 bits of the edge's hash, the first use
    const auto tagOf = [](quint64 hash) { return (hash >> 33) << 32; };
    size_t edges = 0;
    for (int i = 0; i < faces.size(); ++i)
        for (int e = 0; e < 3; ++e) {
            const EdgeUse use = edgeUse(faces, i, e);
            const quint64 tag = tagOf(use.hash);
            for (size_t slot = size_t(use.hash) & (tableSize - 1);; slot = (slot + 1) & (tableSize - 1)) {
                quint64 &entry = table[slot];
                if (entry == empty) {
                    entry = tag | quint64(3 * i + e);
                    if (2 * ++edges > tableSize) {
                        std::vector<quint64> old(tableSize * 2, empty);
                        old.swap(table);
                        tableSize *= 2;
                        for (quint64 moved : old)
                            if (moved != empty) {
                                const quint32 u = quint32(moved);
                                size_t to = size_t(edgeUse(faces, int(u / 3), int(u % 3)).hash) & (tableSize - 1);
                                while (table[to] != empty)
                                    to = (to + 1) & (tableSize - 1);
                                table[to] = moved;
                            }
                    }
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
                joined.unite(i, other.face);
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
void pairAroundEdge(const QVector<Face> &faces, const EdgeUse *uses, int count, UnionFind &joined)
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
                joined.unite(use.face, uses[open.back()].face);
                open.pop_back();
            }
        }
}

// The triangles of a shell: a run of the mesh's triangles ordered by shell.
struct FaceRun
{
    const int *first, *last;
    const int *begin() const { return first; }
    const int *end() const { return last; }
    size_t size() const { return size_t(last - first); }
};

struct Shell
{
    FaceRun faces;
    Box3f box;
    double volume = 0; // enclosed, by the winding; only meaningful for a closed shell
    bool closed = true;
};

// The shells of the groups; order gets the triangles ordered by group, which the shells' runs point into.
std::vector<Shell> shellsOf(const QVector<Face> &faces, const std::vector<int> &group, const std::vector<bool> &closed,
                            std::vector<int> &order)
{
    std::vector<int> start(closed.size() + 1, 0);
    for (int g : group)
        ++start[size_t(g) + 1];
    std::partial_sum(start.begin(), start.end(), start.begin());
    order.resize(group.size());
    std::vector<int> next(start.begin(), start.end() - 1);
    for (int i = 0; i < faces.size(); ++i)
        order[size_t(next[size_t(group[size_t(i)])]++)] = i;
    std::vector<Shell> shells(closed.size());
    for (size_t g = 0; g < closed.size(); ++g) {
        Shell &s = shells[g];
        s.faces = {order.data() + start[g], order.data() + start[g + 1]};
        s.closed = closed[g];
        s.box = Box3f(faces[*s.faces.first].a, faces[*s.faces.first].a);
        // Measured from the shell's first corner, which keeps the sum small for a mesh far from the origin.
        const V3f &o = faces[*s.faces.first].a;
        for (int i : s.faces) {
            const Face &f = faces[i];
            growBox(s.box, f);
            const V3f a = f.a - o, b = f.b - o, c = f.c - o;
            s.volume += (double(a.x) * (double(b.y) * c.z - double(b.z) * c.y) -
                         double(a.y) * (double(b.x) * c.z - double(b.z) * c.x) +
                         double(a.z) * (double(b.x) * c.y - double(b.y) * c.x)) /
                        6;
        }
    }
    return shells;
}

// Whether the shell is closed and bounds a volume, either way round: a flat closed shell (a sheet with both sides)
// bounds nothing, rounding alone gives it a volume.
bool boundsVolume(const Shell &shell)
{
    const V3f size = shell.box.max - shell.box.min;
    const double boxVolume = double(size.x) * size.y * size.z;
    return shell.closed && std::fabs(shell.volume) > 1e-6 * boxVolume && shell.volume != 0;
}

// Corners nearer than this are one corner: where a file writes each triangle's corners on its own and they do not
// meet to the bit, or a crack runs through a body, the pieces are joined across it.
constexpr float touchReach = 0.01f; // mm

// The corners of the loose pieces, for the question which pieces they touch: each corner is filed in a cubic cell
// unless it lies within touchReach of one filed before, whose piece it then joins. The filed corners lie more than
// touchReach apart, so that a cell holds a few however many triangles meet at a corner (the fan of a disc's many
// triangles, whose middle corners a file rounds apart).
class NearCorners
{
public:
    // Files p, or joins shell to the shells of the filed corners within reach.
    void file(const V3f &p, int shell, UnionFind &pieces)
    {
        bool met = false;
        near(p, [&](int other) {
            pieces.unite(shell, other);
            met = true;
        });
        if (met)
            return;
        if (2 * (cells + 1) > table.size())
            grow();
        Slot &slot = slotOf(cellHash(cellOf(p.x), cellOf(p.y), cellOf(p.z)));
        if (slot.head < 0)
            ++cells;
        filed.push_back({p, shell, slot.head});
        slot.head = int(filed.size() - 1);
        if (filed.size() == 1)
            box = Box3f(p, p);
        growBox(box, p);
    }

    // Calls visit with the shell of each filed corner within touchReach of p.
    template<typename Visit> void near(const V3f &p, const Visit &visit) const
    {
        if (filed.empty() || p.x < box.min.x - touchReach || p.y < box.min.y - touchReach ||
            p.z < box.min.z - touchReach || p.x > box.max.x + touchReach || p.y > box.max.y + touchReach ||
            p.z > box.max.z + touchReach)
            return;
        for (qint64 x = cellOf(p.x - touchReach); x <= cellOf(p.x + touchReach); ++x)
            for (qint64 y = cellOf(p.y - touchReach); y <= cellOf(p.y + touchReach); ++y)
                for (qint64 z = cellOf(p.z - touchReach); z <= cellOf(p.z + touchReach); ++z) {
                    const quint64 hash = cellHash(x, y, z);
                    for (size_t i = size_t(hash) & (table.size() - 1); table[i].head >= 0;
                         i = (i + 1) & (table.size() - 1))
                        if (table[i].hash == hash) {
                            for (int c = table[i].head; c >= 0; c = filed[size_t(c)].next)
                                if ((filed[size_t(c)].p - p).lengthSq() <= touchReach * touchReach)
                                    visit(filed[size_t(c)].shell);
                            break;
                        }
                }
    }

private:
    struct Corner
    {
        V3f p;
        int shell, next; // the corner filed before in the same cell, -1 for none
    };
    struct Slot
    {
        quint64 hash;
        int head; // -1: free
    };

    static constexpr float cell = 8 * touchReach;
    static qint64 cellOf(float v) { return qint64(std::floor(v / cell)); }
    // A mix that no two cells share: 21 bits of each number, then steps that lose no bit.
    static quint64 cellHash(qint64 x, qint64 y, qint64 z)
    {
        const quint64 key = (quint64(x) & 0x1FFFFF) << 42 | (quint64(y) & 0x1FFFFF) << 21 | (quint64(z) & 0x1FFFFF);
        return (key ^ key >> 29) * 0x9E3779B97F4A7C15ull;
    }

    Slot &slotOf(quint64 hash)
    {
        size_t i = size_t(hash) & (table.size() - 1);
        while (table[i].head >= 0 && table[i].hash != hash)
            i = (i + 1) & (table.size() - 1);
        table[i].hash = hash;
        return table[i];
    }

    void grow()
    {
        std::vector<Slot> old(std::max<size_t>(1024, 2 * table.size()), Slot{0, -1});
        old.swap(table);
        for (const Slot &s : old)
            if (s.head >= 0)
                slotOf(s.hash).head = s.head;
    }

    std::vector<Corner> filed;
    std::vector<Slot> table;
    size_t cells = 0;
    Box3f box;
};

// A body's triangles, with those of the closed shells that its box holds (its inner walls), filed by their extent in
// the plan, for the question whether a point lies inside it as the slicer fills it: the triangles that the upward
// half-line from the point passes through do not cancel, those that face up against those that face down. So a
// point in a hollow carved by an inner wall is not inside.
class BodyInside
{
public:
    BodyInside(const QVector<Face> &faces, const std::vector<Shell> &shells, int body, const std::vector<int> &walls)
        : faces(faces), box(shells[size_t(body)].box)
    {
        std::vector<int> held{body};
        for (int w : walls)
            if (boxHolds(box, shells[size_t(w)].box))
                held.push_back(w);
        side = std::max(1, std::min(1024, int(std::sqrt(double(shells[size_t(body)].faces.size()) / 2))));
        std::vector<quint32> count(size_t(side) * size_t(side) + 1, 0);
        const auto visitCells = [&](const Face &f, const auto &visit) {
            const V3f lo = minV3f(f.a, minV3f(f.b, f.c)), hi = maxV3f(f.a, maxV3f(f.b, f.c));
            for (int x = cellOf(lo.x, 0); x <= cellOf(hi.x, 0); ++x)
                for (int z = cellOf(lo.z, 2); z <= cellOf(hi.z, 2); ++z)
                    visit(size_t(x) * size_t(side) + size_t(z));
        };
        for (int s : held)
            for (int f : shells[size_t(s)].faces)
                visitCells(faces[f], [&](size_t c) { ++count[c + 1]; });
        std::partial_sum(count.begin(), count.end(), count.begin());
        start = count;
        filed.resize(count.back());
        for (int s : held)
            for (int f : shells[size_t(s)].faces)
                visitCells(faces[f], [&](size_t c) { filed[count[c]++] = {f, s}; });
    }

    // Whether p lies inside the body by more than touchReach: p and the points touchReach from it along each axis
    // all do, so that a corner on the body's surface (a piece standing against its side) is not inside. The
    // shells that own says are the piece's own count for nothing: an inner wall is not inside itself.
    template<typename Own> bool holdsDeeply(const V3f &p, const Own &own) const
    {
        const float r = touchReach;
        for (const V3f &q : {p, p + V3f(r, 0, 0), p - V3f(r, 0, 0), p + V3f(0, r, 0), p - V3f(0, r, 0),
                             p + V3f(0, 0, r), p - V3f(0, 0, r)})
            if (!holds(q, own))
                return false;
        return true;
    }

private:
    template<typename Own> bool holds(const V3f &p, const Own &own) const
    {
        if (p.x < box.min.x || p.y < box.min.y || p.z < box.min.z || p.x > box.max.x || p.y > box.max.y ||
            p.z > box.max.z)
            return false;
        const CrossingRay up(p, V3f(0, 1, 0));
        const size_t c = size_t(cellOf(p.x, 0)) * size_t(side) + size_t(cellOf(p.z, 2));
        int winding = 0;
        for (quint32 i = start[c]; i < start[c + 1]; ++i) {
            const Face &f = faces[filed[i].face];
            if (!own(filed[i].shell) && up.crosses(f.a, f.b, f.c))
                winding += dot(cross(f.b - f.a, f.c - f.a), V3f(0, 1, 0)) > 0 ? 1 : -1;
        }
        return winding != 0;
    }

    int cellOf(float v, int axis) const
    {
        const float lo = box.min[axis], extent = box.max[axis] - lo;
        const float at = extent > 0 ? (v - lo) / extent * float(side) : 0.0f;
        return at <= 0 ? 0 : at >= float(side - 1) ? side - 1 : int(at);
    }

    struct Filed
    {
        int face, shell;
    };

    const QVector<Face> &faces;
    Box3f box;
    int side = 1;
    std::vector<quint32> start;
    std::vector<Filed> filed;
};

} // namespace

std::vector<int> edgeJoinedGroups(const QVector<Face> &faces, std::vector<bool> *closed)
{
    const int n = faces.size();
    UnionFind joined(static_cast<size_t>(n));
    std::vector<int> unbalanced;
    std::vector<EdgeUse> uses;
    std::vector<std::pair<size_t, size_t>> runs; // the uses of each edge
    if (!pairByTable(faces, joined, unbalanced)) {
        joined = UnionFind(static_cast<size_t>(n));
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
                joined.unite(uses[r].face, uses[r + 1].face);
            else if (end - r > 2)
                pairAroundEdge(faces, &uses[r], int(end - r), joined);
            r = end;
        }
    }

    std::vector<int> group(static_cast<size_t>(n));
    std::vector<int> groupOf(static_cast<size_t>(n), -1); // by root triangle
    int groups = 0;
    for (int i = 0; i < n; ++i) {
        int &g = groupOf[size_t(joined.find(i))];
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
    std::vector<int> order;
    const std::vector<Shell> shells = shellsOf(faces, group, closed, order);

    // Each shell's part, by the number of the shell that leads it.
    std::vector<int> partOf(shells.size(), -1);
    std::vector<int> bodies, loose;
    for (int s = 0; s < int(shells.size()); ++s) {
        const Shell &shell = shells[size_t(s)];
        if (boundsVolume(shell) && shell.volume > 0) {
            bodies.push_back(s), partOf[size_t(s)] = s;
        } else {
            loose.push_back(s);
        }
    }
    // What no closed body is (an open or inward-wound body, a body one triangle short, the pieces of a cracked one,
    // an inner wall) is judged as it lies: pieces whose corners meet go together, so that the cracks of a body part
    // nothing, and open pieces whose boxes meet (below); and they go with a body that they touch, or that holds a
    // corner or the middle of a triangle of them within, so that an inner wall or a fang sunk into a head rests on it.
    // A piece that only lies within a body's box, or against its side, is judged alone: it may float in a hollow of the
    // body or hang beside it.
    std::vector<std::pair<int, int>> touches; // loose shell, body
    UnionFind pieces(shells.size());
    NearCorners corners;
    for (int s : loose)
        for (int f : shells[size_t(s)].faces)
            for (int k = 0; k < 3; ++k)
                corners.file(cornerOf(faces[f], k), s, pieces);
    for (int b : bodies)
        for (int f : shells[size_t(b)].faces)
            for (int k = 0; k < 3; ++k)
                corners.near(cornerOf(faces[f], k), [&](int s) {
                    if (touches.empty() || touches.back() != std::make_pair(s, b))
                        touches.emplace_back(s, b);
                });
    // Open pieces whose boxes meet go together too: where no closed body is, an open body and the spikes or fins
    // sunk into it (whose corners meet none of its own) are one part, as are pieces cracked apart by more than the
    // reach. The sweep runs over the groups that the corners made, few where a file's corners only fail to meet to
    // the bit.
    {
        std::vector<int> roots;
        std::vector<Box3f> boxOf(shells.size());
        std::vector<bool> open(shells.size(), false), boxed(shells.size(), false);
        for (int s : loose) {
            const int root = pieces.find(s);
            if (!open[size_t(root)] && !shells[size_t(s)].closed) {
                open[size_t(root)] = true;
                roots.push_back(root);
            }
        }
        for (int s : loose) {
            const int root = pieces.find(s);
            const Box3f &box = shells[size_t(s)].box;
            if (open[size_t(root)])
                boxOf[size_t(root)] = boxed[size_t(root)] ? Box3f(minV3f(boxOf[size_t(root)].min, box.min),
                                                                  maxV3f(boxOf[size_t(root)].max, box.max))
                                                          : box;
            boxed[size_t(root)] = true;
        }
        std::sort(roots.begin(), roots.end(),
                  [&](int p, int q) { return boxOf[size_t(p)].min.x < boxOf[size_t(q)].min.x; });
        std::vector<int> active;
        for (int r : roots) {
            const Box3f &box = boxOf[size_t(r)];
            active.erase(
                std::remove_if(active.begin(), active.end(), [&](int t) { return boxOf[size_t(t)].max.x < box.min.x; }),
                active.end());
            for (int t : active)
                if (boxesMeet(boxOf[size_t(t)], box))
                    pieces.unite(r, t);
            active.push_back(r);
        }
    }
    struct Cluster
    {
        int root;
        Box3f box;
        std::vector<int> shells, bodies;
    };
    std::vector<Cluster> clusters;
    std::vector<int> clusterOf(shells.size(), -1); // by the root shell
    for (int s : loose) {
        const int root = pieces.find(s);
        if (clusterOf[size_t(root)] < 0) {
            clusterOf[size_t(root)] = int(clusters.size());
            clusters.push_back({root, shells[size_t(s)].box, {}, {}});
        }
        Cluster &c = clusters[size_t(clusterOf[size_t(root)])];
        c.box = Box3f(minV3f(c.box.min, shells[size_t(s)].box.min), maxV3f(c.box.max, shells[size_t(s)].box.max));
        c.shells.push_back(s);
    }
    for (const auto &t : touches)
        clusters[size_t(clusterOf[size_t(pieces.find(t.first))])].bodies.push_back(t.second);
    std::vector<int> walls; // closed shells that are no body: wound inward
    for (int s : loose)
        if (shells[size_t(s)].closed)
            walls.push_back(s);
    std::vector<std::unique_ptr<BodyInside>> inside(shells.size());
    for (Cluster &c : clusters) {
        std::sort(c.bodies.begin(), c.bodies.end());
        c.bodies.erase(std::unique(c.bodies.begin(), c.bodies.end()), c.bodies.end());
        for (int b : bodies) {
            const Box3f &bodyBox = shells[size_t(b)].box;
            if (!boxesMeet(bodyBox, c.box) || std::binary_search(c.bodies.begin(), c.bodies.end(), b))
                continue;
            bool held = false;
            for (size_t k = 0; k < c.shells.size() && !held; ++k)
                for (int f : shells[size_t(c.shells[k])].faces) {
                    // The corners, and the middle: a wall whose corners all lie on the body's surface (where it
                    // meets the body's top and bottom) may still lie within it.
                    const Face &face = faces[f];
                    for (int i = 0; i < 4 && !held; ++i) {
                        const V3f p = i < 3 ? cornerOf(face, i) : (face.a + face.b + face.c) * (1.0f / 3);
                        if (!boxHolds(bodyBox, Box3f(p, p)))
                            continue;
                        if (!inside[size_t(b)])
                            inside[size_t(b)].reset(new BodyInside(faces, shells, b, walls));
                        held = inside[size_t(b)]->holdsDeeply(p, [&](int s) { return pieces.find(s) == c.root; });
                    }
                    if (held)
                        break;
                }
            if (held)
                c.bodies.push_back(b);
        }
        // Of the bodies whose boxes hold the piece (an inner wall, a piece where two bodies overlap) the smallest;
        // else the largest it meets (a fang sunk into a head rather than a leg it touches).
        int chosen = -1;
        bool chosenHolds = false;
        for (int b : c.bodies) {
            const Shell &body = shells[size_t(b)];
            const bool holds = boxHolds(body.box, c.box);
            if (chosen < 0 || (holds && !chosenHolds) ||
                (holds == chosenHolds &&
                 (holds ? body.volume < shells[size_t(chosen)].volume : body.volume > shells[size_t(chosen)].volume)))
                chosen = b, chosenHolds = holds;
        }
        for (int s : c.shells)
            partOf[size_t(s)] = chosen >= 0 ? chosen : c.root;
    }

    std::vector<int> partIndex(shells.size(), -1);
    std::vector<int> partSize;
    for (size_t s = 0; s < shells.size(); ++s) {
        int &index = partIndex[size_t(partOf[s])];
        if (index < 0) {
            index = int(partSize.size());
            partSize.push_back(0);
        }
        partSize[size_t(index)] += int(shells[s].faces.size());
    }
    if (partSize.size() == 1)
        return {faces};
    QVector<QVector<Face>> parts(int(partSize.size()));
    for (size_t p = 0; p < partSize.size(); ++p)
        parts[int(p)].reserve(partSize[p]);
    for (size_t s = 0; s < shells.size(); ++s) {
        QVector<Face> &part = parts[partIndex[size_t(partOf[s])]];
        for (int i : shells[s].faces)
            part.append(faces[i]);
    }
    return parts;
}

bool windingCancels(const QVector<Face> &part)
{
    std::vector<bool> closed;
    const std::vector<int> group = edgeJoinedGroups(part, &closed);
    double net = 0, bounded = 0;
    std::vector<int> order;
    for (const Shell &shell : shellsOf(part, group, closed, order))
        if (boundsVolume(shell)) {
            net += shell.volume;
            bounded += std::fabs(shell.volume);
        }
    return bounded > 0 && std::fabs(net) <= 1e-3 * bounded;
}
