#include "slicer/model/meshparts.h"

#include "slicer/model/meshkeys.h"
#include "slicer/model/nearpoints.h"
#include "slicer/model/xzgrid.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <utility>
#include <vector>

namespace {

constexpr float weldReach = cornerReach;
// A corner is one with another no further than this share of the shortest edge of either's triangle, so that the
// corners of a fine mesh (a cylinder of many sides, whose rim corners lie a few thousandths apart) stay apart. The
// copies of one corner that a file writes face by face lie up to twice their rounding from the first of them: half
// the edge welds them where the rounding is up to a quarter of it, while corners an edge apart stay apart.
constexpr float weldShare = 0.5f;
// A piece reaches into a body, or through another piece, where it passes this far to both sides of the surface: a
// piece that only lies against a body's side, or meets it within the rounding of its corners, does not.
constexpr float deepReach = 2 * weldReach; // mm

// One triangle's use of an edge.
struct EdgeUse
{
    int face;
    qint8 edge;   // from corner edge to the next
    bool forward; // the triangle runs the edge from its first corner in the corner order
};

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
        double angle, radius; // of the third corner about the edge
        int use;
    };
    std::vector<Around> around;
    for (int i = 0; i < count; ++i) {
        const D3 d = minus(toD3(cornerOf(faces[uses[i].face], (uses[i].edge + 2) % 3)), from);
        around.push_back({std::atan2(dotD(d, v), dotD(d, u)), std::hypot(dotD(d, v), dotD(d, u)), i});
    }
    std::stable_sort(around.begin(), around.end(), [](const Around &p, const Around &q) { return p.angle < q.angle; });
    // Two bodies that share a face meet at its edges with two triangles in one plane, or as near to it as the
    // welding of the corners leaves them: the one that closes the body on the near side comes first.
    const auto together = [](const Around &p, const Around &q, double turn) {
        return (q.angle + turn - p.angle) * std::min(p.radius, q.radius) < weldReach;
    };
    // Such a run across the half-turn where the angles start again is taken whole: the circle starts after a gap.
    if (around.size() > 1 && together(around.back(), around.front(), 2 * M_PI)) {
        size_t gap = 1;
        while (gap < around.size() && together(around[gap - 1], around[gap], 0))
            ++gap;
        if (gap < around.size()) {
            std::rotate(around.begin(), around.begin() + long(gap), around.end());
            for (size_t i = around.size() - gap; i < around.size(); ++i)
                around[i].angle += 2 * M_PI;
        }
    }
    for (size_t i = 0; i < around.size();) {
        size_t j = i + 1;
        while (j < around.size() && together(around[j - 1], around[j], 0))
            ++j;
        // In the order of the uses, whichever way the rounding tilts the triangles of the run.
        std::sort(around.begin() + long(i), around.begin() + long(j),
                  [](const Around &p, const Around &q) { return p.use < q.use; });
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

float chebyshev(const V3f &p, const V3f &q)
{
    return std::max(std::fabs(p.x - q.x), std::max(std::fabs(p.y - q.y), std::fabs(p.z - q.z)));
}

// The mesh's corners welded: for each corner (3 i + k of triangle i) the number of the point that stands for it,
// the nearest filed within reach of it (of two as near, the one filed first, whatever the cells). at gets the place of
// each such point. Corners alike to the bit are one point before any reach is asked: a mesh that shares its corners has
// about a sixth as many points as corners. moved: whether any corner stands at another's point than its own bits.
Buffer<int> weldCornersInto(const QVector<Face> &faces, std::vector<V3f> &at, bool &moved)
{
    const int corners = 3 * faces.size();
    const auto corner = [&](int c) -> const V3f & { return cornerOf(faces[c / 3], c % 3); };
    // The points, numbered in the order of their first corners: one buffer serves as each corner's first alike, then
    // its point, then its weld, so that a first call maps in no more memory than it must.
    Buffer<int> weldOf = firstAlike(faces);
    std::vector<int> points; // the first corner of each
    for (int c = 0; c < corners; ++c) {
        int &to = weldOf[size_t(c)];
        if (to == c) {
            to = int(points.size());
            points.push_back(c);
        } else {
            to = weldOf[size_t(to)];
        }
    }
    // A point's reach: the least of its triangles'.
    std::vector<float> reachOf(points.size(), weldReach);
    for (int i = 0; i < faces.size(); ++i) {
        const Face &f = faces[i];
        const float shortest = std::min(chebyshev(f.a, f.b), std::min(chebyshev(f.b, f.c), chebyshev(f.c, f.a)));
        for (int k = 0; k < 3; ++k) {
            float &reach = reachOf[size_t(weldOf[size_t(3 * i + k)])];
            reach = std::min(reach, weldShare * shortest);
        }
    }
    std::vector<int> weldOfPoint(points.size());
    std::vector<float> filedReach;
    moved = false;
    // Cells twice the largest reach: a reach's cube then meets at most eight of them, and mostly fewer.
    NearPoints filed(2 * weldReach, points.size());
    at.reserve(points.size());
    filedReach.reserve(points.size());
    constexpr size_t ahead = 8; // points whose cells are asked for before they are looked in
    for (size_t k = 0; k < points.size(); ++k) {
        if (k + ahead < points.size())
            filed.prefetchWithin(corner(points[k + ahead]), reachOf[k + ahead]);
        const V3f &p = corner(points[k]);
        const float reach = reachOf[k];
        int nearest = -1;
        float distance = 0;
        filed.forEachWithin(p, reach, [&](int id, const V3f &q) {
            const float d = chebyshev(p, q);
            if (d <= filedReach[size_t(id)] && (nearest < 0 || d < distance || (d == distance && id < nearest))) {
                nearest = id;
                distance = d;
            }
            return true;
        });
        if (nearest < 0) {
            nearest = int(at.size());
            at.push_back(p);
            filedReach.push_back(reach);
            filed.add(p, nearest);
        } else {
            moved = true;
        }
        weldOfPoint[k] = nearest;
    }
    for (int &w : weldOf)
        w = weldOfPoint[size_t(w)];
    return weldOf;
}

// Whether the segment p-q passes through the triangle from more than deepReach on one side of its plane to more
// than that on the other, more than deepReach within its edges: a segment that runs along a body's side and meets
// its top and bottom at their rims passes by it.
bool piercesTriangle(const V3f &p, const V3f &q, const Face &f)
{
    const D3 a = toD3(f.a), n = crossD(minus(toD3(f.b), a), minus(toD3(f.c), a));
    const double length = std::sqrt(dotD(n, n));
    if (!(length > 0))
        return false;
    const double dp = dotD(minus(toD3(p), a), n) / length, dq = dotD(minus(toD3(q), a), n) / length;
    if (!((dp < -deepReach && dq > deepReach) || (dp > deepReach && dq < -deepReach)))
        return false;
    const double t = dp / (dp - dq);
    const D3 x = {p.x + t * (double(q.x) - p.x), p.y + t * (double(q.y) - p.y), p.z + t * (double(q.z) - p.z)};
    const D3 corners[3] = {a, toD3(f.b), toD3(f.c)};
    for (int e = 0; e < 3; ++e) {
        const D3 edge = minus(corners[(e + 1) % 3], corners[e]);
        if (dotD(crossD(edge, minus(x, corners[e])), n) <= deepReach * length * std::sqrt(dotD(edge, edge)))
            return false;
    }
    return true;
}

// Triangles of the mesh filed over the XZ plane, for the questions which of them an edge pierces and whether a
// point lies within them.
class FiledFaces
{
public:
    FiledFaces(const QVector<Face> &faces, std::vector<int> listed) : faces(faces), listed(std::move(listed))
    {
        grid.build(int(this->listed.size()), 1e-4f, [&](int i, V3f *p) {
            const Face &f = faces[this->listed[size_t(i)]];
            p[0] = f.a;
            p[1] = f.b;
            p[2] = f.c;
        });
    }

    // Calls visit with each filed triangle (its number in the mesh) that the segment p-q pierces, until it returns
    // false.
    template<typename Visit> void forEachPierced(const V3f &p, const V3f &q, const Visit &visit) const
    {
        bool going = true;
        grid.forEachInBox(std::min(p.x, q.x), std::min(p.z, q.z), std::max(p.x, q.x), std::max(p.z, q.z), [&](int i) {
            const int face = listed[size_t(i)];
            if (going && piercesTriangle(p, q, faces[face]))
                going = visit(face);
        });
    }

    // Whether p lies within the filed triangles that counts says count, as the slicer fills them.
    template<typename Counts> bool holds(const V3f &p, const Counts &counts) const
    {
        return insideByWinding(
            p,
            [&](int i, V3f *c) {
                const Face &f = faces[listed[size_t(i)]];
                c[0] = f.a;
                c[1] = f.b;
                c[2] = f.c;
            },
            [&](const auto &visit) {
                grid.forEach(p.x, p.z, [&](int i) {
                    if (counts(listed[size_t(i)]))
                        visit(i);
                });
            });
    }

private:
    const QVector<Face> &faces;
    std::vector<int> listed;
    XzGrid grid;
};

// edgeJoinedGroups where pointOf numbers the corners (3 i + k) by their points, below points: two corners are the
// same where their numbers are. Each use of an edge is listed under the point of the edge's first corner in the
// corner order, in the order of the triangles; a point has a few edges, told apart by the other corner's number. A
// pass over the points then finds every edge's uses with no table of the edges, nor any corner compared.
std::vector<int> joinAtEdges(const QVector<Face> &faces, const int *pointOf, size_t points, std::vector<bool> *closed)
{
    const int n = faces.size();
    const size_t uses = size_t(n) * 3;
    struct Listed
    {
        int to;      // the point of the edge's other corner
        quint32 use; // 3 i + edge, the top bit set where triangle i runs the edge forward
    };
    constexpr quint32 forwardBit = 1u << 31;
    // The edge's points, first in the corner order first; its use with forwardBit where the triangle runs it so.
    const auto endsOf = [&](size_t u, int &from, int &to) {
        const int i = int(u / 3), e = int(u % 3);
        const int p = pointOf[u], q = pointOf[size_t(3 * i + (e + 1) % 3)];
        const bool forward = cornerBefore(cornerOf(faces[i], e), cornerOf(faces[i], (e + 1) % 3));
        from = forward ? p : q;
        to = forward ? q : p;
        return quint32(u) | (forward ? forwardBit : 0);
    };
    std::vector<int> start(points + 1, 0);
    for (size_t u = 0; u < uses; ++u) {
        int from, to;
        endsOf(u, from, to);
        ++start[size_t(from) + 1];
    }
    std::partial_sum(start.begin(), start.end(), start.begin());
    Buffer<Listed> listed(uses);
    {
        std::vector<int> next(start.begin(), start.end() - 1);
        for (size_t u = 0; u < uses; ++u) {
            int from, to;
            const quint32 use = endsOf(u, from, to);
            listed[size_t(next[size_t(from)]++)] = {to, use};
        }
    }
    const auto useOf = [&](const Listed &l) {
        return EdgeUse{int((l.use & ~forwardBit) / 3), qint8((l.use & ~forwardBit) % 3), (l.use & forwardBit) != 0};
    };

    UnionFind joined(static_cast<size_t>(n));
    std::vector<int> unbalanced; // a triangle of each edge whose uses do not run it as often one way as the other
    std::vector<EdgeUse> many;   // the uses of the edges of more than two triangles, edge after edge
    std::vector<size_t> manyEnd; // where each such edge's uses end in many
    for (size_t v = 0; v < points; ++v) {
        Listed *first = listed.data() + start[v], *last = listed.data() + start[v + 1];
        // By the other corner, each edge's uses still in the order of the triangles. A point has a few edges, but
        // the middle of a fan may have thousands, listed in any order.
        const auto byOther = [](const Listed &p, const Listed &q) { return p.to < q.to; };
        if (last - first > 32) {
            std::stable_sort(first, last, byOther);
        } else {
            for (Listed *l = first + 1; l < last; ++l)
                for (Listed *k = l; k > first && byOther(*k, *(k - 1)); --k)
                    std::swap(*k, *(k - 1));
        }
        for (Listed *r = first; r != last;) {
            Listed *end = r + 1;
            while (end != last && end->to == r->to)
                ++end;
            const EdgeUse a = useOf(*r);
            if (end - r == 1) {
                unbalanced.push_back(a.face);
            } else if (end - r == 2) {
                // Two triangles on an edge are joined whichever way they run it: a mesh wound both ways is still
                // one piece.
                const EdgeUse b = useOf(*(r + 1));
                joined.unite(a.face, b.face);
                if (a.forward == b.forward)
                    unbalanced.push_back(b.face);
            } else {
                const size_t from = many.size();
                for (Listed *l = r; l != end; ++l)
                    many.push_back(useOf(*l));
                manyEnd.push_back(many.size());
                pairAroundEdge(faces, many.data() + from, int(end - r), joined);
            }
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
        for (size_t e = 0, from = 0; e < manyEnd.size(); from = manyEnd[e++]) {
            balance.clear();
            for (size_t u = from; u < manyEnd[e]; ++u) {
                const int g = group[size_t(many[u].face)];
                auto found = std::find_if(balance.begin(), balance.end(),
                                          [&](const std::pair<int, int> &b) { return b.first == g; });
                if (found == balance.end())
                    found = balance.insert(balance.end(), {g, 0});
                found->second += many[u].forward ? 1 : -1;
            }
            for (const auto &b : balance)
                if (b.second != 0)
                    (*closed)[size_t(b.first)] = false;
        }
    }
    return group;
}

// A triangle's plane in double precision: its unit normal, its offset along it, and the triangle's area.
struct FacePlane
{
    D3 normal{0, 0, 0};
    double offset = 0, area = 0;
};

FacePlane planeOf(const Face &f)
{
    const D3 a = toD3(f.a), n = crossD(minus(toD3(f.b), a), minus(toD3(f.c), a));
    const double length = std::sqrt(dotD(n, n));
    if (!(length > 0))
        return {};
    const D3 unit = {n.x / length, n.y / length, n.z / length};
    return {unit, dotD(unit, a), length / 2};
}

// The area that triangles f and g share where g lies in f's plane, within weldReach, and faces the other way: g
// clipped to f in f's plane; box grows by the corners of that piece. Nothing where g stands off the plane or faces
// the same way.
double sharedAreaFacingAway(const Face &f, const FacePlane &pf, const Face &g, Box3f &box)
{
    const V3f *gc[3] = {&g.a, &g.b, &g.c};
    for (const V3f *c : gc)
        if (std::fabs(dotD(pf.normal, toD3(*c)) - pf.offset) > weldReach)
            return 0;
    const D3 origin = toD3(f.a), along = minus(toD3(f.b), origin);
    const double alongLength = std::sqrt(dotD(along, along));
    const D3 u = {along.x / alongLength, along.y / alongLength, along.z / alongLength}, v = crossD(pf.normal, u);
    struct P2
    {
        double x, y;
    };
    const auto flat = [&](const V3f &p) {
        const D3 d = minus(toD3(p), origin);
        return P2{dotD(d, u), dotD(d, v)};
    };
    const P2 fc[3] = {flat(f.a), flat(f.b), flat(f.c)}; // counter-clockwise in (u, v)
    std::vector<P2> poly = {flat(g.a), flat(g.b), flat(g.c)};
    const auto area = [](const std::vector<P2> &p) {
        double sum = 0;
        for (size_t i = 0; i < p.size(); ++i)
            sum += p[i].x * p[(i + 1) % p.size()].y - p[(i + 1) % p.size()].x * p[i].y;
        return sum / 2;
    };
    // g faces away from f where it runs clockwise in f's frame.
    if (!(area(poly) < 0))
        return 0;
    for (int e = 0; e < 3 && !poly.empty(); ++e) {
        const P2 p = fc[e], q = fc[(e + 1) % 3];
        const auto side = [&](const P2 &r) { return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x); };
        std::vector<P2> kept;
        for (size_t i = 0; i < poly.size(); ++i) {
            const P2 &r = poly[i], &s = poly[(i + 1) % poly.size()];
            const double sr = side(r), ss = side(s);
            if (sr >= 0)
                kept.push_back(r);
            if ((sr >= 0) != (ss >= 0)) {
                const double t = sr / (sr - ss);
                kept.push_back({r.x + t * (s.x - r.x), r.y + t * (s.y - r.y)});
            }
        }
        poly = std::move(kept);
    }
    if (poly.size() < 3)
        return 0;
    for (const P2 &r : poly)
        growBox(box, V3f(float(origin.x + r.x * u.x + r.y * v.x), float(origin.y + r.x * u.y + r.y * v.y),
                         float(origin.z + r.x * u.z + r.y * v.z)));
    return std::fabs(area(poly));
}

// Whether two closed bodies meet face to face: triangles of the one lie in the planes of triangles of the other,
// facing away from them, over more than a sliver (what two bodies that only share an edge, rounded apart, share is
// a strip no wider than the rounding). Bodies that a file writes as boxes set side by side or stacked are so one
// solid, as the slicer fills them.
bool meetFaceToFace(const QVector<Face> &faces, const Shell &p, const Shell &q)
{
    const V3f grow(weldReach, weldReach, weldReach);
    const Box3f region(maxV3f(p.box.min, q.box.min) - grow, minV3f(p.box.max, q.box.max) + grow);
    if (!(region.min.x <= region.max.x && region.min.y <= region.max.y && region.min.z <= region.max.z))
        return false;
    const auto boxOf = [&](int i) {
        Box3f b(faces[i].a, faces[i].a);
        growBox(b, faces[i]);
        return b;
    };
    const auto near = [&](const Shell &s) {
        std::vector<int> listed;
        for (int i : s.faces)
            if (boxesMeet(boxOf(i), region))
                listed.push_back(i);
        return listed;
    };
    const std::vector<int> mine = near(p), theirs = near(q);
    if (mine.empty() || theirs.empty())
        return false;
    std::vector<FacePlane> planes(theirs.size());
    for (size_t k = 0; k < theirs.size(); ++k)
        planes[k] = planeOf(faces[theirs[k]]);
    // Theirs in cubic cells over the region, about one a cell along its longest side.
    const V3f size = region.max - region.min;
    const float side = std::max({size.x, size.y, size.z, 1e-6f}) / std::min(64.0f, float(theirs.size()));
    const auto cellOf = [&](float v, float from, int n) {
        return std::max(0, std::min(n - 1, int((v - from) / side)));
    };
    const int nx = int(size.x / side) + 1, ny = int(size.y / side) + 1, nz = int(size.z / side) + 1;
    std::vector<std::vector<int>> cells(size_t(nx) * ny * nz);
    const auto forEachCell = [&](const Box3f &b, const auto &visit) {
        for (int z = cellOf(b.min.z, region.min.z, nz); z <= cellOf(b.max.z, region.min.z, nz); ++z)
            for (int y = cellOf(b.min.y, region.min.y, ny); y <= cellOf(b.max.y, region.min.y, ny); ++y)
                for (int x = cellOf(b.min.x, region.min.x, nx); x <= cellOf(b.max.x, region.min.x, nx); ++x)
                    visit(cells[(size_t(z) * ny + y) * nx + x]);
    };
    for (size_t k = 0; k < theirs.size(); ++k)
        forEachCell(boxOf(theirs[k]), [&](std::vector<int> &cell) { cell.push_back(int(k)); });
    std::vector<int> seen(theirs.size(), -1);
    double shared = 0;
    Box3f contact(V3f(1e30f, 1e30f, 1e30f), V3f(-1e30f, -1e30f, -1e30f)); // of the pieces shared
    bool any = false;
    for (int i : mine) {
        const FacePlane own = planeOf(faces[i]);
        Box3f box = boxOf(i);
        box.min -= grow;
        box.max += grow;
        forEachCell(box, [&](const std::vector<int> &cell) {
            for (int k : cell) {
                if (seen[size_t(k)] == i)
                    continue;
                seen[size_t(k)] = i;
                const int j = theirs[size_t(k)];
                // Measured in the plane of the larger: the smaller's rounding tilts its own more.
                const double area = own.area >= planes[size_t(k)].area
                                        ? sharedAreaFacingAway(faces[i], own, faces[j], contact)
                                        : sharedAreaFacingAway(faces[j], planes[size_t(k)], faces[i], contact);
                if (area > 0) {
                    shared += area;
                    any = true;
                }
            }
        });
    }
    return any && shared > weldReach * (contact.max - contact.min).length();
}

// Each triangle of faces with its corners moved onto their welds.
QVector<Face> facesAtWelds(const QVector<Face> &faces, const Buffer<int> &weldOf, const std::vector<V3f> &at)
{
    QVector<Face> welded;
    welded.reserve(faces.size());
    for (int i = 0; i < faces.size(); ++i)
        welded.append(Face(at[size_t(weldOf[size_t(3 * i)])], at[size_t(weldOf[size_t(3 * i + 1)])],
                           at[size_t(weldOf[size_t(3 * i + 2)])]));
    return welded;
}

} // namespace

std::vector<int> edgeJoinedGroups(const QVector<Face> &faces, std::vector<bool> *closed)
{
    const Buffer<int> alike = firstAlike(faces);
    return joinAtEdges(faces, alike.data(), alike.size(), closed);
}

CornerWeld weldCorners(const QVector<Face> &faces)
{
    CornerWeld weld;
    weld.weldOf = weldCornersInto(faces, weld.at, weld.moved);
    return weld;
}

std::vector<int> weldedEdgeGroups(const QVector<Face> &faces)
{
    const CornerWeld weld = weldCorners(faces);
    if (!weld.moved)
        return joinAtEdges(faces, weld.weldOf.data(), weld.at.size(), nullptr);
    // Each edge listed from the first of its welded ends: corners rounded apart may stand in either order.
    return joinAtEdges(facesAtWelds(faces, weld.weldOf, weld.at), weld.weldOf.data(), weld.at.size(), nullptr);
}

QVector<Face> weldedFaces(const QVector<Face> &faces, const CornerWeld &weld)
{
    return weld.moved ? facesAtWelds(faces, weld.weldOf, weld.at) : faces;
}

QVector<Face> weldedFaces(const QVector<Face> &faces)
{
    return weldedFaces(faces, weldCorners(faces));
}

namespace {

// The mesh as its corners meet: each corner moved onto the one that stands for it (weldCorners), so that the
// bodies come out the same whether a file shares their corners or rounds them apart; its triangles joined at their
// edges. A triangle that the welding leaves without area (two corners made one) runs no edge: it goes with a group
// that has one of its corners, or is a piece alone, after the others.
struct WeldedMesh
{
    QVector<Face> faces;
    std::vector<int> origin; // the mesh's triangle of each
    std::vector<int> group;
    std::vector<bool> closed;   // of each group
    const bool moved;           // whether the welding moved any corner
    const std::vector<V3f> &at; // of each welded corner
    const Buffer<int> &weldOf;  // of each corner of the mesh (3 i + k)

    // weld is weldCorners(mesh), and must outlive the welded mesh.
    WeldedMesh(const QVector<Face> &mesh, const CornerWeld &weld) : moved(weld.moved), at(weld.at), weldOf(weld.weldOf)
    {
        std::vector<int> flat;
        for (int i = 0; i < mesh.size(); ++i) {
            const int w0 = weldOf[size_t(3 * i)], w1 = weldOf[size_t(3 * i + 1)], w2 = weldOf[size_t(3 * i + 2)];
            if (w0 == w1 || w1 == w2 || w2 == w0 || hasNoArea(mesh[i]))
                flat.push_back(i);
        }
        // Where the welding moves no corner and flattens no triangle, the welded mesh is the mesh, shared.
        if (!moved && flat.empty()) {
            faces = mesh;
            origin.resize(size_t(mesh.size()));
            std::iota(origin.begin(), origin.end(), 0);
        } else {
            faces.reserve(mesh.size());
            for (int i = 0, next = 0; i < mesh.size(); ++i)
                if (next < int(flat.size()) && flat[size_t(next)] == i)
                    ++next;
                else
                    add(i);
        }
        // The edges by the numbers of the welded corners: two are the same point where their numbers are.
        if (faces.constData() == mesh.constData()) {
            group = joinAtEdges(faces, weldOf.data(), at.size(), &closed);
        } else {
            Buffer<int> pointOf(size_t(faces.size()) * 3);
            for (int w = 0; w < faces.size(); ++w)
                for (int k = 0; k < 3; ++k)
                    pointOf[size_t(3 * w + k)] = int(weldOfCorner(w, k));
            group = joinAtEdges(faces, pointOf.data(), at.size(), &closed);
        }
        if (flat.empty())
            return;
        std::vector<int> groupOfWeld(at.size(), -1);
        for (int w = 0; w < faces.size(); ++w)
            for (int k = 0; k < 3; ++k) {
                int &g = groupOfWeld[weldOfCorner(w, k)];
                if (g < 0)
                    g = group[size_t(w)];
            }
        for (int i : flat) {
            int g = -1;
            for (int k = 0; k < 3 && g < 0; ++k)
                g = groupOfWeld[size_t(weldOf[size_t(3 * i + k)])];
            if (g < 0) {
                g = int(closed.size());
                closed.push_back(false);
            }
            add(i);
            group.push_back(g);
            for (int k = 0; k < 3; ++k)
                if (groupOfWeld[weldOfCorner(faces.size() - 1, k)] < 0)
                    groupOfWeld[weldOfCorner(faces.size() - 1, k)] = g;
        }
    }

    // The welded corner k of welded triangle w.
    size_t weldOfCorner(int w, int k) const { return size_t(weldOf[size_t(3 * origin[size_t(w)] + k)]); }

private:
    void add(int i)
    {
        Face f;
        f.a = at[size_t(weldOf[size_t(3 * i)])];
        f.b = at[size_t(weldOf[size_t(3 * i + 1)])];
        f.c = at[size_t(weldOf[size_t(3 * i + 2)])];
        faces.append(f);
        origin.push_back(i);
    }
};

} // namespace

QVector<QVector<Face>> meshParts(const QVector<Face> &faces)
{
    return meshParts(faces, weldCorners(faces));
}

QVector<QVector<Face>> meshParts(const QVector<Face> &faces, const CornerWeld &weld)
{
    const WeldedMesh mesh(faces, weld);
    const QVector<Face> &welded = mesh.faces;
    const std::vector<int> &group = mesh.group;
    const std::vector<bool> &closed = mesh.closed;
    if (closed.size() < 2)
        return {faces};
    std::vector<int> order;
    const std::vector<Shell> shells = shellsOf(welded, group, closed, order);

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
    // Bodies that meet face to face are the one solid they make: each goes with the first of them.
    UnionFind solids(shells.size());
    for (size_t i = 0; i < bodies.size(); ++i)
        for (size_t j = i + 1; j < bodies.size(); ++j) {
            const Shell &p = shells[size_t(bodies[i])], &q = shells[size_t(bodies[j])];
            if (solids.find(bodies[i]) != solids.find(bodies[j]) && meetFaceToFace(welded, p, q))
                solids.unite(bodies[j], bodies[i]);
        }
    for (int b : bodies)
        partOf[size_t(b)] = solids.find(b);
    // What no closed body is (an open or inward-wound body, a body one triangle short, the pieces of a cracked one,
    // an inner wall) is judged as it lies: pieces go together where they touch (a corner in common) or one pierces
    // another, so that the cracks of a body part nothing and a spike sunk into an open body is the body's; and they
    // go with a body that they touch or pierce, or that holds a corner or the middle of a triangle of them within,
    // so that an inner wall or a fang sunk into a head rests on it. A piece that only lies within another's box, or
    // against its side, is judged alone: it may float in a hollow of the body or hang beside it.
    std::vector<std::pair<int, int>> touches; // loose shell, body
    UnionFind pieces(shells.size());
    std::vector<int> looseOfWeld(mesh.at.size(), -1);
    for (int s : loose)
        for (int f : shells[size_t(s)].faces)
            for (int k = 0; k < 3; ++k) {
                int &owner = looseOfWeld[mesh.weldOfCorner(f, k)];
                if (owner < 0)
                    owner = s;
                else
                    pieces.unite(s, owner);
            }
    for (int b : bodies)
        for (int f : shells[size_t(b)].faces)
            for (int k = 0; k < 3; ++k) {
                const int s = looseOfWeld[mesh.weldOfCorner(f, k)];
                if (s >= 0 && (touches.empty() || touches.back() != std::make_pair(s, b)))
                    touches.emplace_back(s, b);
            }
    // Pieces whose corners lie within weldReach of each other go together too, whatever their edges: the faces of a
    // body that a file writes each on its own, where the corners lie too near each other for the cut to weld them (a
    // cylinder of thousands of sides), are that body. Pieces that are one already need no more joining.
    const auto onePiece = [&] {
        return std::all_of(loose.begin(), loose.end(),
                           [&](int s) { return pieces.find(s) == pieces.find(loose.front()); });
    };
    if (!onePiece()) {
        NearPoints filed(2 * weldReach, mesh.at.size());
        for (size_t w = 0; w < mesh.at.size(); ++w) {
            if (looseOfWeld[w] < 0)
                continue;
            int near = -1;
            filed.forEachWithin(mesh.at[w], weldReach, [&](int id, const V3f &) {
                near = id;
                return false;
            });
            if (near >= 0)
                pieces.unite(looseOfWeld[w], looseOfWeld[size_t(near)]);
            else
                filed.add(mesh.at[w], int(w));
        }
    }
    // The loose triangles filed once a body asks of them.
    std::unique_ptr<FiledFaces> looseFiledOnce;
    const auto looseFiled = [&]() -> const FiledFaces & {
        if (!looseFiledOnce) {
            std::vector<int> looseFaces;
            for (int s : loose)
                looseFaces.insert(looseFaces.end(), shells[size_t(s)].faces.begin(), shells[size_t(s)].faces.end());
            looseFiledOnce.reset(new FiledFaces(welded, std::move(looseFaces)));
        }
        return *looseFiledOnce;
    };
    // Pieces that pass through each other: asked only where the boxes of two pieces (as joined so far) meet, of the
    // triangles of each that reach into both, so that a body written face by face asks nothing of itself.
    {
        struct Gathered
        {
            Box3f box;
            std::vector<int> faces;
        };
        std::vector<Gathered> gathered;
        std::vector<int> gatheredOf(shells.size(), -1); // by root shell
        for (int s : loose) {
            int &g = gatheredOf[size_t(pieces.find(s))];
            if (g < 0) {
                g = int(gathered.size());
                gathered.push_back({shells[size_t(s)].box, {}});
            }
            Gathered &into = gathered[size_t(g)];
            into.box =
                Box3f(minV3f(into.box.min, shells[size_t(s)].box.min), maxV3f(into.box.max, shells[size_t(s)].box.max));
            into.faces.insert(into.faces.end(), shells[size_t(s)].faces.begin(), shells[size_t(s)].faces.end());
        }
        std::vector<int> byX(gathered.size());
        std::iota(byX.begin(), byX.end(), 0);
        std::sort(byX.begin(), byX.end(),
                  [&](int p, int q) { return gathered[size_t(p)].box.min.x < gathered[size_t(q)].box.min.x; });
        const auto within = [&](const Gathered &g, const Box3f &region) {
            std::vector<int> listed;
            for (int f : g.faces) {
                Box3f box(welded[f].a, welded[f].a);
                growBox(box, welded[f]);
                if (boxesMeet(box, region))
                    listed.push_back(f);
            }
            return listed;
        };
        // Whether an edge of one of froms' triangles pierces one of intos'.
        const auto pierces = [&](const std::vector<int> &froms, const std::vector<int> &intos) {
            bool met = false;
            const FiledFaces into(welded, intos);
            for (size_t i = 0; i < froms.size() && !met; ++i)
                for (int k = 0; k < 3 && !met; ++k)
                    into.forEachPierced(cornerOf(welded[froms[i]], k), cornerOf(welded[froms[i]], (k + 1) % 3),
                                        [&](int) { return !(met = true); });
            return met;
        };
        for (size_t i = 0; i < byX.size(); ++i) {
            const Gathered &p = gathered[size_t(byX[i])];
            for (size_t j = i + 1; j < byX.size() && gathered[size_t(byX[j])].box.min.x <= p.box.max.x; ++j) {
                const Gathered &q = gathered[size_t(byX[j])];
                const int rp = group[size_t(p.faces.front())], rq = group[size_t(q.faces.front())];
                if (!boxesMeet(p.box, q.box) || pieces.find(rp) == pieces.find(rq))
                    continue;
                const Box3f region(maxV3f(p.box.min, q.box.min), minV3f(p.box.max, q.box.max));
                const std::vector<int> fromP = within(p, region), fromQ = within(q, region);
                if (!fromP.empty() && !fromQ.empty() && (pierces(fromP, fromQ) || pierces(fromQ, fromP)))
                    pieces.unite(rp, rq);
            }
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
    // A body's triangles, with those of the walls that its box holds (its inner walls, which carve hollows out of
    // it), filed once a piece asks of it.
    std::vector<std::unique_ptr<FiledFaces>> filedBody(shells.size());
    const auto bodyFiled = [&](int b) -> const FiledFaces & {
        if (!filedBody[size_t(b)]) {
            std::vector<int> listed(shells[size_t(b)].faces.begin(), shells[size_t(b)].faces.end());
            for (int w : walls)
                if (boxHolds(shells[size_t(b)].box, shells[size_t(w)].box))
                    listed.insert(listed.end(), shells[size_t(w)].faces.begin(), shells[size_t(w)].faces.end());
            filedBody[size_t(b)].reset(new FiledFaces(welded, std::move(listed)));
        }
        return *filedBody[size_t(b)];
    };
    for (Cluster &c : clusters) {
        std::sort(c.bodies.begin(), c.bodies.end());
        c.bodies.erase(std::unique(c.bodies.begin(), c.bodies.end()), c.bodies.end());
        const auto ownPiece = [&](int f) { return pieces.find(group[size_t(f)]) == c.root; };
        for (int b : bodies) {
            const Box3f &bodyBox = shells[size_t(b)].box;
            if (!boxesMeet(bodyBox, c.box) || std::binary_search(c.bodies.begin(), c.bodies.end(), b))
                continue;
            const FiledFaces &body = bodyFiled(b);
            // Within the body by more than deepReach: the point and the points that far from it along each axis,
            // so that a corner on the body's surface (a piece standing against its side) is not inside. The
            // piece's own shells count for nothing: an inner wall is not inside itself.
            const auto deeplyWithin = [&](const V3f &p) {
                const float r = deepReach;
                for (const V3f &q : {p, p + V3f(r, 0, 0), p - V3f(r, 0, 0), p + V3f(0, r, 0), p - V3f(0, r, 0),
                                     p + V3f(0, 0, r), p - V3f(0, 0, r)})
                    if (!boxHolds(bodyBox, Box3f(q, q)) || !body.holds(q, [&](int f) { return !ownPiece(f); }))
                        return false;
                return true;
            };
            bool met = false;
            for (size_t k = 0; k < c.shells.size() && !met; ++k)
                for (int f : shells[size_t(c.shells[k])].faces) {
                    // The corners, and the middle: a wall whose corners all lie on the body's surface (where it
                    // meets the body's top and bottom) may still lie within it. And the edges, which a crossbar
                    // passes through the body with, whichever way it is wound.
                    const Face &face = welded[f];
                    for (int i = 0; i < 4 && !met; ++i)
                        met = deeplyWithin(i < 3 ? cornerOf(face, i) : (face.a + face.b + face.c) * (1.0f / 3));
                    for (int i = 0; i < 3 && !met; ++i)
                        body.forEachPierced(cornerOf(face, i), cornerOf(face, (i + 1) % 3), [&](int other) {
                            met = group[size_t(other)] == b;
                            return !met;
                        });
                    if (met)
                        break;
                }
            // The body's edges through the piece: a post through an open plate.
            for (int f : shells[size_t(b)].faces) {
                if (met)
                    break;
                Box3f faceBox(welded[f].a, welded[f].a);
                growBox(faceBox, welded[f]);
                if (!boxesMeet(faceBox, c.box))
                    continue;
                for (int i = 0; i < 3 && !met; ++i)
                    looseFiled().forEachPierced(cornerOf(welded[f], i), cornerOf(welded[f], (i + 1) % 3),
                                                [&](int other) {
                                                    met = ownPiece(other);
                                                    return !met;
                                                });
            }
            if (met)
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
            partOf[size_t(s)] = chosen >= 0 ? partOf[size_t(chosen)] : c.root;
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
            part.append(faces[mesh.origin[size_t(i)]]);
    }
    return parts;
}

bool windingCancels(const QVector<Face> &part)
{
    const CornerWeld weld = weldCorners(part);
    const WeldedMesh mesh(part, weld);
    double net = 0, bounded = 0;
    std::vector<int> order;
    for (const Shell &shell : shellsOf(mesh.faces, mesh.group, mesh.closed, order))
        if (boundsVolume(shell)) {
            net += shell.volume;
            bounded += std::fabs(shell.volume);
        }
    return bounded > 0 && std::fabs(net) <= 1e-3 * bounded;
}
