#include "slicer/model/faces.h"

#include "common/crc32.h"
#include "common/perf.h"
#include "slicer/model/meshkeys.h"
#include "slicer/model/nearpoints.h"
#include "slicer/model/raygrid.h"

#include <QDataStream>
#include <QIODevice>
#include <QVarLengthArray>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

static_assert(sizeof(Face) == 48, "Face must be twelve packed floats");

namespace {

// The same corners, whichever comes first and whichever way round (triangles with a repeated corner are never
// crossed, so sets suffice).
bool sameCorners(const Face &f, const Face &g)
{
    auto within = [](const Face &p, const Face &q) {
        auto has = [&q](const V3f &v) { return v == q.a || v == q.b || v == q.c; };
        return has(p.a) && has(p.b) && has(p.c);
    };
    return within(f, g) && within(g, f);
}

// Triangles that the ray crosses and that take accepts; take is asked once for each crossed one, in order.
template<typename Take> int countCrossed(const QVector<Face> &faces, const CrossingRay &ray, Take take)
{
    int count = 0;
    for (int i = 0; i < faces.size(); ++i)
        if (ray.crosses(faces[i].a, faces[i].b, faces[i].c) && take(i))
            ++count;
    return count;
}

// countCrossed over the triangles listed, which hold every one that the ray crosses, in ascending order.
template<typename Take>
int countCrossedAmong(const QVector<Face> &faces, const std::vector<int> &listed, const CrossingRay &ray, Take take)
{
    int count = 0;
    for (int i : listed)
        if (ray.crosses(faces[i].a, faces[i].b, faces[i].c) && take(i))
            ++count;
    return count;
}

} // namespace

const Faces emptyFaces;

CrossingRay::CrossingRay(const V3f &origin, const V3f &dir) : o(origin)
{
    const float ax = std::fabs(dir.x), ay = std::fabs(dir.y), az = std::fabs(dir.z);
    kz = ax > ay ? (ax > az ? 0 : 2) : (ay > az ? 1 : 2);
    kx = (kz + 1) % 3;
    ky = (kx + 1) % 3;
    if (dir[kz] < 0)
        std::swap(kx, ky); // keeps the turning sense of the corners
    sx = double(dir[kx]) / double(dir[kz]);
    sy = double(dir[ky]) / double(dir[kz]);
    sz = 1.0 / double(dir[kz]);
    usable = dir[kz] != 0 && std::isfinite(sx) && std::isfinite(sy);
}

double CrossingRay::across(const V3f &p, int k, double s, double dz) const
{
    return double(p[k]) - double(o[k]) - s * dz;
}

bool CrossingRay::crosses(const V3f &A, const V3f &B, const V3f &C) const
{
    if (!usable)
        return false;
    const double dza = double(A[kz]) - double(o[kz]), dzb = double(B[kz]) - double(o[kz]),
                 dzc = double(C[kz]) - double(o[kz]);
    const double ax = across(A, kx, sx, dza), bx = across(B, kx, sx, dzb), cx = across(C, kx, sx, dzc);
    // Most triangles lie wholly to one side of the ray: the first coordinate alone rules them out.
    if ((ax > 0 && bx > 0 && cx > 0) || (ax < 0 && bx < 0 && cx < 0))
        return false;
    const Corner a{ax, across(A, ky, sy, dza), sz * dza}, b{bx, across(B, ky, sy, dzb), sz * dzb},
        c{cx, across(C, ky, sy, dzc), sz * dzc};
    // Above 0 when the ray's point lies left of the edge.
    double eAB = a.x * b.y - a.y * b.x;
    double eBC = b.x * c.y - b.y * c.x;
    double eCA = c.x * a.y - c.y * a.x;
    const double area2 = eAB + eBC + eCA;
    if (!(area2 != 0))
        return false; // seen edge-on, or not a number
    const bool ccw = area2 > 0;
    if (!ccw) {
        eAB = -eAB;
        eBC = -eBC;
        eCA = -eCA;
    }
    // A point on an edge belongs to the triangle in which the edge, in counter-clockwise order, runs downward,
    // or leftward when level: of two triangles that share the edge, exactly one.
    auto owns = [ccw](const Corner &p0, const Corner &q0) {
        const Corner &p = ccw ? p0 : q0, &q = ccw ? q0 : p0;
        return q.y < p.y || (q.y == p.y && q.x < p.x);
    };
    auto inside = [&](double e, const Corner &p, const Corner &q) { return e > 0 || (e == 0 && owns(p, q)); };
    if (!inside(eAB, a, b) || !inside(eBC, b, c) || !inside(eCA, c, a))
        return false;
    // The depth of the crossing, the corners weighted by the opposite edges; the origin itself counts.
    return eBC * a.t + eCA * b.t + eAB * c.t >= 0; // the edges are counter-clockwise: a positive sum of weights
}

Face::Face(const V3f &a, const V3f &b, const V3f &c) : a(a), b(b), c(c), n(triangleNormal(a, b, c)) {}

Face Face::transformed(const M44f &m, bool withNormal) const
{
    Face f;
    f.a = m.transformPoint(a);
    f.b = m.transformPoint(b);
    f.c = m.transformPoint(c);
    if (withNormal)
        f.n = triangleNormal(f.a, f.b, f.c);
    return f;
}

void Face::flip()
{
    std::swap(b, c);
    n = -n;
}

Faces::Faces(int count) : faces(count) {}

quint32 Faces::computeHash() const
{
    quint32 crc = 0;
    for (const Face &f : faces) {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        crc = crc32Update(crc, &f.a, 36);
#else
        quint32 le[9];
        const float *src = &f.a.x;
        for (int i = 0; i < 9; ++i) {
            quint32 bits;
            std::memcpy(&bits, src + i, 4);
            le[i] = qToLittleEndian(bits);
        }
        crc = crc32Update(crc, le, 36);
#endif
    }
    return crc;
}

void Faces::clear()
{
    faces = QVector<Face>();
    kept.flags.clear();
}

bool hasNoArea(const Face &f)
{
    // In double the products of float differences lose nothing that matters here: corners on one point or on
    // one axis-aligned line give exactly zero.
    const double ux = double(f.b.x) - f.a.x, uy = double(f.b.y) - f.a.y, uz = double(f.b.z) - f.a.z;
    const double vx = double(f.c.x) - f.a.x, vy = double(f.c.y) - f.a.y, vz = double(f.c.z) - f.a.z;
    return uy * vz - uz * vy == 0 && uz * vx - ux * vz == 0 && ux * vy - uy * vx == 0;
}

void FacesBox::add(const V3f &p)
{
    if (empty) {
        b = Box3f(p, p);
        empty = false;
        return;
    }
    b.min = minV3f(b.min, p);
    b.max = maxV3f(b.max, p);
}

namespace {

// Whether every corner of triangle i is alike to the bit to a corner of one of the few triangles listed next to it,
// as the triangles of a strip or a fan are written.
bool metNextTo(const QVector<Face> &faces, int i)
{
    constexpr int nearby = 4;
    const CornerBits own[3] = {cornerBits(faces[i].a), cornerBits(faces[i].b), cornerBits(faces[i].c)};
    bool met[3] = {false, false, false};
    for (int d = 1; d <= nearby; ++d)
        for (int j : {i - d, i + d}) {
            if (j < 0 || j >= faces.size())
                continue;
            for (int l = 0; l < 3; ++l) {
                const CornerBits bits = cornerBits(cornerOf(faces[j], l));
                for (int k = 0; k < 3; ++k)
                    met[k] = met[k] || bits == own[k];
            }
            if (met[0] && met[1] && met[2])
                return true;
        }
    return false;
}

// Above this many triangles, the tests of each triangle on its own run on several threads.
constexpr int largeMesh = 20000;

// The cells of a grid in space that some point given has within reach, as one bit a cell in a table that cells may
// share: a place whose cell's bit is clear has none of the points within reach.
class NearMarks
{
public:
    NearMarks(const std::vector<V3f> &points, float reach) : perSide(1 / (4.0 * reach))
    {
        while (bits.size() < 64 * points.size() && bits.size() < (size_t(1) << 24))
            bits.resize(bits.size() * 2);
        // A little more than the reach, so that no rounding of a distance leaves a cell out.
        const double wide = 1.25 * reach;
        for (const V3f &p : points) {
            if (!isFinite(p))
                continue;
            const qint64 x0 = cell(p.x - wide), x1 = cell(p.x + wide), y0 = cell(p.y - wide), y1 = cell(p.y + wide),
                         z0 = cell(p.z - wide), z1 = cell(p.z + wide);
            for (qint64 x = x0; x <= x1; ++x)
                for (qint64 y = y0; y <= y1; ++y)
                    for (qint64 z = z0; z <= z1; ++z)
                        bits[bitOf(x, y, z)] = true;
        }
    }

    bool mayBeNear(const V3f &p) const { return isFinite(p) && bits[bitOf(cell(p.x), cell(p.y), cell(p.z))]; }

private:
    // Any numbering that grows with v serves, as long as marking and asking share it.
    qint64 cell(double v) const { return qint64(std::floor(std::clamp(v * perSide, -1e15, 1e15))); }
    size_t bitOf(qint64 x, qint64 y, qint64 z) const { return size_t(cellKey(x, y, z) >> 40) & (bits.size() - 1); }

    double perSide;
    std::vector<bool> bits = std::vector<bool>(size_t(1) << 12);
};

// Drops from thin the triangles whose every corner is alike to the bit to a corner of another triangle: first those
// met by triangles listed next to them, which in a mesh that shares its corners are nearly all, then the rest by
// the bits of every corner.
void dropMetByBits(const QVector<Face> &faces, std::vector<int> &thin)
{
    thin.erase(std::remove_if(thin.begin(), thin.end(), [&](int i) { return metNextTo(faces, i); }), thin.end());
    if (thin.empty())
        return;
    const Buffer<int> alike = firstAlike(faces);
    std::vector<int> firstTriangle(alike.size(), -1);
    std::vector<char> shared(alike.size(), 0); // by the first corner alike
    for (size_t c = 0; c < alike.size(); ++c) {
        const int triangle = int(c / 3), first = alike[c];
        if (firstTriangle[size_t(first)] < 0)
            firstTriangle[size_t(first)] = triangle;
        else if (firstTriangle[size_t(first)] != triangle)
            shared[size_t(first)] = 1;
    }
    const auto metByBits = [&](int i, int k) { return shared[size_t(alike[size_t(3 * i + k)])] != 0; };
    thin.erase(std::remove_if(thin.begin(), thin.end(),
                              [&](int i) { return metByBits(i, 0) && metByBits(i, 1) && metByBits(i, 2); }),
               thin.end());
}

// What each triangle is by its own corners: 0 no area, 1 a surface, 2 thin (a surface only where its corners meet
// others). Each triangle on its own, so on several threads.
enum TriangleKind : char { noArea = 0, wide = 1, thinKind = 2 };

std::vector<char> triangleKinds(const QVector<Face> &faces)
{
    std::vector<char> kinds(size_t(faces.size()), wide);
#pragma omp parallel for if (faces.size() > largeMesh)
    for (int i = 0; i < faces.size(); ++i) {
        const Face &f = faces[i];
        if (hasNoArea(f)) {
            kinds[size_t(i)] = noArea;
            continue;
        }
        const double area2 = double(cross(f.b - f.a, f.c - f.a).length());
        const double longest = std::max({(f.b - f.a).length(), (f.c - f.b).length(), (f.a - f.c).length()});
        if (!(area2 >= printableWidth * longest))
            kinds[size_t(i)] = thinKind;
    }
    return kinds;
}

} // namespace

std::vector<char> surfaceTriangles(const QVector<Face> &faces)
{
    PerfScope timer("SurfaceTriangles");
    std::vector<char> surface = triangleKinds(faces);
    std::vector<int> thin;
    for (int i = 0; i < faces.size(); ++i)
        if (surface[size_t(i)] == 2) {
            surface[size_t(i)] = 1;
            thin.push_back(i);
        }
    if (thin.empty())
        return surface;
    // A corner alike to the bit to a corner of another triangle meets it, as in a mesh that shares its corners:
    // where most of a fine mesh is thin, that is found for all at once by their bits.
    if (thin.size() > size_t(faces.size()) / 4)
        dropMetByBits(faces, thin);
    if (thin.empty())
        return surface;
    // The thin triangles' corners are filed as points, each at the first filed within reach of it or as a point
    // of its own (so that a cell holds a few points however many triangles meet there, as at a fan's middle),
    // noting the first triangle at each point and whether another meets it; then every other triangle's corners
    // tell the points that they meet.
    // The points lie in cells four times the reach across, which a corner finds in one to eight lookups, but the
    // point a corner takes is the one that a search of cells of the reach would meet first: the cells in order of
    // x, y and z, the newest point first within a cell.
    NearPoints points(4 * cornerReach, 3 * thin.size());
    std::vector<int> firstAt; // of each point: the first triangle
    std::vector<char> metAt;  // of each point: whether another triangle meets it
    std::vector<int> pointOf; // of each thin triangle's corner
    std::vector<V3f> at;      // of each point: where it lies
    Box3f box(faces[thin.front()].a, faces[thin.front()].a);
    const auto cellOf = [](float v) { return CellGrid::cellNumber(double(v) / double(cornerReach)); };
    std::vector<std::array<qint64, 3>> cellAt; // of each point: its cell of the reach
    const auto nearestPoint = [&](const V3f &p) {
        const qint64 from[3] = {cellOf(p.x - cornerReach), cellOf(p.y - cornerReach), cellOf(p.z - cornerReach)};
        const qint64 to[3] = {cellOf(p.x + cornerReach), cellOf(p.y + cornerReach), cellOf(p.z + cornerReach)};
        int found = -1;
        points.forEachWithin(p, cornerReach, [&](int point, const V3f &) {
            const std::array<qint64, 3> &cell = cellAt[size_t(point)];
            for (int k = 0; k < 3; ++k)
                if (cell[size_t(k)] < from[k] || cell[size_t(k)] > to[k])
                    return true;
            if (found < 0 || cell < cellAt[size_t(found)] || (cell == cellAt[size_t(found)] && point > found))
                found = point;
            return true;
        });
        return found;
    };
    for (int i : thin)
        for (const V3f *p : {&faces[i].a, &faces[i].b, &faces[i].c}) {
            int point = nearestPoint(*p);
            if (point < 0) {
                point = int(firstAt.size());
                firstAt.push_back(i);
                metAt.push_back(0);
                at.push_back(*p);
                cellAt.push_back({cellOf(p->x), cellOf(p->y), cellOf(p->z)});
                points.add(*p, point);
                box = Box3f(minV3f(box.min, *p), maxV3f(box.max, *p));
            } else if (firstAt[size_t(point)] != i) {
                metAt[size_t(point)] = 1;
            }
            pointOf.push_back(point);
        }
    const V3f grow(2 * cornerReach, 2 * cornerReach, 2 * cornerReach);
    box = Box3f(box.min - grow, box.max + grow);
    std::vector<char> isThin(surface.size(), 0);
    for (int i : thin)
        isThin[size_t(i)] = 1;
    // Most corners of a fine mesh lie far from every point: one look at the marks tells them.
    const NearMarks marks(at, cornerReach);
    // The corners that may meet a point (one bit each), found on several threads; the few then look for the points.
    std::vector<char> mayMeet(surface.size(), 0);
#pragma omp parallel for if (faces.size() > largeMesh)
    for (int i = 0; i < faces.size(); ++i) {
        if (!surface[size_t(i)] || isThin[size_t(i)])
            continue;
        for (int k = 0; k < 3; ++k) {
            const V3f &p = cornerOf(faces[i], k);
            if (p.x >= box.min.x && p.y >= box.min.y && p.z >= box.min.z && p.x <= box.max.x && p.y <= box.max.y &&
                p.z <= box.max.z && marks.mayBeNear(p))
                mayMeet[size_t(i)] |= char(1 << k);
        }
    }
    for (int i = 0; i < faces.size(); ++i)
        for (int k = 0; k < 3; ++k)
            if (mayMeet[size_t(i)] & (1 << k))
                points.forEachWithin(cornerOf(faces[i], k), cornerReach, [&](int point, const V3f &) {
                    metAt[size_t(point)] = 1;
                    return true;
                });
    for (size_t t = 0; t < thin.size(); ++t)
        if (!metAt[size_t(pointOf[3 * t])] || !metAt[size_t(pointOf[3 * t + 1])] || !metAt[size_t(pointOf[3 * t + 2])])
            surface[size_t(thin[t])] = 0;
    return surface;
}

void FacesBox::add(const QVector<Face> &faces)
{
    addSurfaces(
        faces, [](const V3f &p) { return p; }, [&] { add(faces, surfaceTriangles(faces)); });
}

void FacesBox::add(const QVector<Face> &faces, const std::vector<char> &surface)
{
    for (int i = 0; i < faces.size(); ++i) {
        if (!surface[size_t(i)])
            continue;
        add(faces[i].a);
        add(faces[i].b);
        add(faces[i].c);
    }
}

void FacesBox::add(const QVector<Face> &faces, const M44f &m)
{
    addSurfaces(
        faces, [&](const V3f &p) { return m.transformPoint(p); }, [&] { add(faces, surfaceTriangles(faces), m); });
}

template<typename Place, typename AddAll>
void FacesBox::addSurfaces(const QVector<Face> &faces, Place place, AddAll addAll)
{
    // Whether a thin triangle is a surface asks where its corners meet others, which costs several passes over the
    // mesh; but where the thin triangles lie within the box of the wide ones (as in nearly every mesh), that
    // changes nothing of the box, and one pass tells it.
    const std::vector<char> kinds = triangleKinds(faces);
    bool anyWide = false;
    Box3f w;
    for (int i = 0; i < faces.size(); ++i)
        if (kinds[size_t(i)] == wide) {
            const V3f corners[3] = {place(faces[i].a), place(faces[i].b), place(faces[i].c)};
            for (const V3f &p : corners) {
                // The order of the corners counts where one is not finite: left to the whole test.
                if (!isFinite(p)) {
                    addAll();
                    return;
                }
                if (!anyWide) {
                    w = Box3f(p, p);
                    anyWide = true;
                }
                w.min = minV3f(w.min, p);
                w.max = maxV3f(w.max, p);
            }
        }
    const auto within = [&](const V3f &p) {
        return p.x >= w.min.x && p.y >= w.min.y && p.z >= w.min.z && p.x <= w.max.x && p.y <= w.max.y && p.z <= w.max.z;
    };
    for (int i = 0; i < faces.size(); ++i)
        if (kinds[size_t(i)] == thinKind &&
            (!anyWide || !within(place(faces[i].a)) || !within(place(faces[i].b)) || !within(place(faces[i].c)))) {
            addAll();
            return;
        }
    if (!anyWide)
        return;
    if (empty) {
        b = w;
        empty = false;
        return;
    }
    // Corner by corner as the whole test would add them: of a zero and a minus zero the first stays.
    for (int i = 0; i < faces.size(); ++i)
        if (kinds[size_t(i)] == wide) {
            add(place(faces[i].a));
            add(place(faces[i].b));
            add(place(faces[i].c));
        }
}

void FacesBox::add(const QVector<Face> &faces, const std::vector<char> &surface, const M44f &m)
{
    for (int i = 0; i < faces.size(); ++i) {
        if (!surface[size_t(i)])
            continue;
        const Face &f = faces[i];
        add(m.transformPoint(f.a));
        add(m.transformPoint(f.b));
        add(m.transformPoint(f.c));
    }
}

void Faces::keepSurface()
{
    kept.flags = surfaceTriangles(faces);
}

Box3f Faces::boundingBox() const
{
    FacesBox box;
    if (keptValid())
        box.add(faces, kept.flags);
    else
        box.add(faces);
    return box.box();
}

Box3f Faces::boundingBox(const M44f &m) const
{
    FacesBox box;
    if (keptValid())
        box.add(faces, kept.flags, m);
    else
        box.add(faces, m);
    return box.box();
}

void Faces::translate(const V3f &offset)
{
    if (offset == V3f())
        return;
    kept.flags.clear();
    for (Face &f : faces) {
        f.a += offset;
        f.b += offset;
        f.c += offset;
    }
}

void Faces::anchorToOrigin(const V3f &anchor)
{
    const Box3f b = boundingBox();
    const V3f centre = (b.min + b.max) * 0.5f;
    const V3f half = (b.max - b.min) * 0.5f;
    translate(-(centre + V3f(anchor.x * half.x, anchor.y * half.y, anchor.z * half.z)));
}

void Faces::flipAll()
{
    kept.flags.clear();
    for (Face &f : faces)
        f.flip();
}

Faces Faces::box(const Box3f &b)
{
    const float x0 = b.min.x, y0 = b.min.y, z0 = b.min.z;
    const float x1 = b.max.x, y1 = b.max.y, z1 = b.max.z;
    struct Row
    {
        V3f a, b, c, n;
    };
    const Row rows[12] = {
        {{x1, y1, z0}, {x0, y1, z0}, {x1, y1, z1}, {0, 1, 0}},  {{x1, y1, z1}, {x0, y1, z0}, {x0, y1, z1}, {0, 1, 0}},
        {{x0, y0, z0}, {x1, y0, z0}, {x0, y0, z1}, {0, -1, 0}}, {{x0, y0, z1}, {x1, y0, z0}, {x1, y0, z1}, {0, -1, 0}},
        {{x1, y0, z0}, {x1, y1, z0}, {x1, y0, z1}, {1, 0, 0}},  {{x1, y0, z1}, {x1, y1, z0}, {x1, y1, z1}, {1, 0, 0}},
        {{x0, y1, z0}, {x0, y0, z0}, {x0, y1, z1}, {-1, 0, 0}}, {{x0, y1, z1}, {x0, y0, z0}, {x0, y0, z1}, {-1, 0, 0}},
        {{x0, y0, z1}, {x1, y0, z1}, {x0, y1, z1}, {0, 0, 1}},  {{x0, y1, z1}, {x1, y0, z1}, {x1, y1, z1}, {0, 0, 1}},
        {{x1, y0, z0}, {x0, y0, z0}, {x1, y1, z0}, {0, 0, -1}}, {{x1, y1, z0}, {x0, y0, z0}, {x0, y1, z0}, {0, 0, -1}},
    };
    Faces m;
    m.faces.reserve(12);
    for (const Row &r : rows) {
        Face f;
        f.a = r.a;
        f.b = r.b;
        f.c = r.c;
        f.n = r.n;
        m.faces.append(f);
    }
    return m;
}

int Faces::nearestHit(const V3f &from, const V3f &to, V3f &hit, V3f &normal, bool backFaces) const
{
    const NearestHit nearest = nearestHitAmong(from, to, backFaces, [this](auto visit) {
        for (int i = 0; i < faces.size(); ++i)
            visit(i);
    });
    if (nearest.found()) {
        hit = nearest.point;
        normal = faces[nearest.index].n;
    }
    return nearest.index;
}

int Faces::countCrossings(const V3f &from, const V3f &to, int skip) const
{
    // The count decides inside or outside by its parity: a half-line through an edge or a corner shared by
    // several triangles must count it once, not once per triangle as the picking test would.
    return countCrossed(faces, CrossingRay(from, to - from), [skip](int i) { return i != skip; });
}

bool Faces::isOutward() const
{
    if (faces.isEmpty())
        return true;
    const int samplesPerPass[2] = {150, 25};
    int even = 0, odd = 0;
    // Each ray is tested against the triangles of the cells it passes through, not against all of them.
    const RayGrid grid(faces);
    for (int k : samplesPerPass) {
        even = 0;
        odd = 0;
        const int stride = faces.size() / k;
        // The counts are whole numbers, so the split over threads cannot change the result.
#pragma omp parallel for reduction(+ : even, odd) schedule(dynamic, 1) if (faces.size() > 20000)
        for (int s = 0; s < k; ++s) {
            const int i = s * stride;
            const Face &f = faces[i];
            const V3f g = (f.a + f.b + f.c) * 0.3333333f;
            // A body written twice (or once each way) has a copy of every triangle. The ray starts on the
            // sample's copies, which say nothing about the side it leaves by, and passes a wall through both of
            // its copies: counted as they are, they turn such a body inside out. Each wall counts once.
            const V3f to = g + f.n;
            QVarLengthArray<int, 16> walls;
            std::vector<int> listed;
            grid.candidates(g, to - g, listed);
            const int crossings = countCrossedAmong(faces, listed, CrossingRay(g, to - g), [&](int j) {
                auto copyOf = [&](int k) { return sameCorners(faces[j], faces[k]); };
                if (j == i || copyOf(i) || std::any_of(walls.begin(), walls.end(), copyOf))
                    return false;
                walls.append(j);
                return true;
            });
            if (crossings % 2 == 0)
                ++even;
            else
                ++odd;
        }
        if (odd == 0)
            break;
    }
    return even > odd;
}

bool Faces::inFrustum(const FrustumPlanes &planes, bool whole) const
{
    for (const Face &f : faces) {
        for (const V3f *p : {&f.a, &f.b, &f.c}) {
            const bool inside = planes.contains(*p);
            if (!whole && inside)
                return true;
            if (whole && !inside)
                return false;
        }
    }
    return whole;
}

void readMeshBlock(QDataStream &s, QVector<Face> &faces)
{
    faces.clear();
    qint32 count = 0;
    s >> count;
    const qint64 remaining = s.device() ? s.device()->bytesAvailable() : 0;
    if (s.status() != QDataStream::Ok)
        throw "Project::loadFromStr() Damaged file: data ends early.";
    if (count < 0)
        throw "Project::loadFromStr() Damaged file: a mesh has a negative number of triangles.";
    // A count the bytes left cannot hold: most often a file cut short, as a full disk leaves it.
    if (qint64(count) * 36 > remaining)
        throw "Project::loadFromStr() Damaged file: it ends inside a mesh (cut short, or its triangle count is "
              "wrong).";
    QByteArray raw(count * 36, Qt::Uninitialized);
    if (s.readRawData(raw.data(), raw.size()) != raw.size())
        throw "Project::loadFromStr() Damaged file: data ends early.";
    const bool little = s.byteOrder() == QDataStream::LittleEndian;
    const uchar *p = reinterpret_cast<const uchar *>(raw.constData());
    auto next = [&p, little]() {
        const quint32 bits = little ? qFromLittleEndian<quint32>(p) : qFromBigEndian<quint32>(p);
        p += 4;
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    };
    faces.resize(count);
    for (Face &f : faces) {
        for (V3f *corner : {&f.a, &f.b, &f.c}) {
            corner->x = next();
            corner->y = next();
            corner->z = next();
        }
        f.n = triangleNormal(f.a, f.b, f.c);
    }
}

void writeMeshBlock(QDataStream &s, const QVector<Face> &faces)
{
    s << qint32(faces.size());
    const bool little = s.byteOrder() == QDataStream::LittleEndian;
    // In chunks, so that a large mesh needs no second copy of itself.
    constexpr int chunk = 65536;
    QByteArray raw(qMin(faces.size(), chunk) * 36, Qt::Uninitialized);
    for (int first = 0; first < faces.size(); first += chunk) {
        const int n = qMin(chunk, faces.size() - first);
        uchar *p = reinterpret_cast<uchar *>(raw.data());
        for (int i = first; i < first + n; ++i) {
            const Face &f = faces[i];
            for (const V3f *corner : {&f.a, &f.b, &f.c}) {
                for (float v : {corner->x, corner->y, corner->z}) {
                    quint32 bits;
                    std::memcpy(&bits, &v, 4);
                    little ? qToLittleEndian(bits, p) : qToBigEndian(bits, p);
                    p += 4;
                }
            }
        }
        s.writeRawData(raw.constData(), n * 36);
    }
}
