#pragma once
// Triangle meshes. A mesh is a flat list of single-precision triangles; once registered in a project's mesh
// cache it is shared by every object that uses it and never changed again.
#include "slicer/geometry/matrix.h"
#include "slicer/geometry/vecmath.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <vector>

class GLList;
class QDataStream;

// A triangle: three corners and the unit normal of their counter-clockwise order.
// A half-line for counting the triangles it passes through, so that the count's parity tells inside from
// outside: a half-line exactly through an edge or a corner shared by several triangles of a closed surface
// crosses only one of them (the picking test, rayTriangle, takes every triangle that touches the line). The
// corners are seen end-on along the half-line (sheared so that it becomes a point), in double precision, so a
// corner gets the same coordinates in every triangle that shares it.
class CrossingRay
{
public:
    CrossingRay(const V3f &origin, const V3f &dir);
    // Whether origin + t * dir, t >= 0, passes through the triangle (the origin itself counts).
    bool crosses(const V3f &a, const V3f &b, const V3f &c) const;

private:
    struct Corner
    {
        double x, y, t;
    };
    // Coordinate k of corner p on the plane across the ray; dz is its depth along the ray's main axis.
    double across(const V3f &p, int k, double s, double dz) const;

    V3f o;
    int kx = 0, ky = 1, kz = 2;
    double sx = 0, sy = 0, sz = 1;
    bool usable = false;
};

struct Face
{
    V3f a, b, c, n;

    Face() = default;
    // The normal is triangleNormal of the corners.
    Face(const V3f &a, const V3f &b, const V3f &c);

    // Corners through m (no division by w); the normal recomputed when withNormal, else (0,0,0).
    Face transformed(const M44f &m, bool withNormal) const;
    // Reverses the winding: b and c swapped, the normal negated.
    void flip();
};
Q_DECLARE_TYPEINFO(Face, Q_PRIMITIVE_TYPE);

// The nearest of the hits offered, by Manhattan distance from `from`; of equally near hits the first stays.
struct NearestHit
{
    explicit NearestHit(const V3f &from) : from(from) {}

    // True when p is nearer than every hit before it; p then becomes the nearest, with its index.
    bool offer(const V3f &p, int i)
    {
        const float d = manhattan(from, p);
        if (!(d < distance))
            return false;
        distance = d;
        index = i;
        point = p;
        return true;
    }
    bool found() const { return index >= 0; }

    V3f from;
    float distance = 1e30f;
    int index = -1; // -1 until a hit is taken
    V3f point;
};

class Faces
{
public:
    Faces() = default;
    // count zero triangles.
    explicit Faces(int count);

    // CRC-32 of the corners (normals excluded), 36 little-endian bytes a triangle; 0 for an empty mesh.
    quint32 computeHash() const;
    // Drops the triangles and their storage; hash and supportStyle stay.
    void clear();

    // FacesBox of the triangles: the all-zero box when none has an area.
    Box3f boundingBox() const;
    Box3f boundingBox(const M44f &m) const;
    // Keeps which triangles are surfaces (surfaceTriangles) for the boxes above, once the mesh will never change
    // again, as when the cache registers it: a fine mesh's thin triangles are then matched once, not at every box.
    // A copy, which may be changed, does not keep it.
    void keepSurface();
    // Adds the offset to every corner; an offset of exactly zero touches nothing.
    void translate(const V3f &offset);
    // Moves the mesh so that the box point chosen per axis by anchor (-1 min, 0 centre, +1 max) is the origin.
    void anchorToOrigin(const V3f &anchor);
    void flipAll();

    // The 12 triangles of an axis-aligned box, counter-clockwise seen from outside, with axis normals.
    static Faces box(const Box3f &b);

    // Nearest triangle along the half-line from `from` through `to`, by Manhattan distance of the hit point;
    // with backFaces only triangles facing away from the ray, else only those facing it. -1 when nothing is
    // hit (hit and normal then untouched); the normal is the triangle's stored one.
    int nearestHit(const V3f &from, const V3f &to, V3f &hit, V3f &normal, bool backFaces) const;
    // The same test over the triangles whose indices forEach(visit) hands to visit, in its order.
    template<class ForEach>
    NearestHit nearestHitAmong(const V3f &from, const V3f &to, bool backFaces, ForEach forEach) const;
    // Triangles other than skip (-1 none) that the half-line from `from` through `to` hits.
    int countCrossings(const V3f &from, const V3f &to, int skip) const;
    // Vote of up to 175 rays cast along the normals: true when most leave the mesh an even number of times.
    bool isOutward() const;
    // whole false: some corner lies inside all six planes; whole true: every corner does.
    bool inFrustum(const FrustumPlanes &planes, bool whole) const;

    // Mesh files (meshfile.cpp). importFile clears the mesh first, reads STL or OBJ by the suffix and turns an
    // inside-out result the right way out; errors are thrown and leave whatever was read so far. A corner that
    // is not a finite number refuses the whole mesh.
    void importFile(const QString &path);
    void importFile(const QByteArray &bytes, const QString &suffix);
    // Binary STL or OBJ by the suffix of the path; false when the file could not be written.
    bool exportFile(const QString &path) const;
    QByteArray exportData(const QString &suffix) const;

    // Triangles that go into a render list: all of a support mesh, at most the first 4,000,000 of another.
    int listTriangleCount() const;
    // What the render list holds for triangles first .. first + count - 1: three points a triangle (x, y, z each),
    // each with the triangle's normal, or with the uneven normals of the support shading when supportStyle is
    // set. Writes 9 * count floats to each of positions and normals.
    void listVertices(int first, int count, float *positions, float *normals) const;
    // Builds the render list from the triangles when it is empty, then draws it with the current GLState.
    // Nothing happens with alpha 0 or without a current GL context.
    void draw(GLList &list) const;
    // draw with a list of its own, thrown away afterwards (the mesh is uploaded on every call).
    void drawOnce() const;

    QVector<Face> faces;
    quint32 hash = 0;          // identity in the mesh cache; 0 until computed
    bool supportStyle = false; // drawn with the support shading

private:
    // Empty, or one flag a triangle; never copied.
    struct KeptSurface
    {
        KeptSurface() = default;
        KeptSurface(const KeptSurface &) {}
        KeptSurface &operator=(const KeptSurface &)
        {
            flags.clear();
            return *this;
        }
        std::vector<char> flags;
    };
    // Whether the flags kept are those of the triangles as they are.
    bool keptValid() const { return kept.flags.size() == size_t(faces.size()) && !faces.isEmpty(); }

    KeptSurface kept;
};

// Whether the triangle has no area: its corners on one point or on one line.
bool hasNoArea(const Face &f);

// Narrower than this (twice its area over its longest edge), a triangle covers nothing of the finest raster that the
// slicer draws.
constexpr float printableWidth = 0.01f; // mm

// Whether each triangle is a surface of the model: it has an area, and it is wide enough to print, or each of its
// corners meets a corner of another triangle (within the reach that a file rounds corners apart by), as the thin
// triangles of a fine mesh do. A stray triangle far away, one a float step across or a needle is none.
std::vector<char> surfaceTriangles(const QVector<Face> &faces);

// The box of the corners of the triangles that are surfaces of the model (surfaceTriangles): what is none counts
// in no size, placement or layer count.
class FacesBox
{
public:
    void add(const QVector<Face> &faces);
    // The triangles that surface says are surfaces.
    void add(const QVector<Face> &faces, const std::vector<char> &surface);
    // The corners through m.
    void add(const QVector<Face> &faces, const M44f &m);
    void add(const QVector<Face> &faces, const std::vector<char> &surface, const M44f &m);
    bool isEmpty() const { return empty; }
    // The all-zero box while empty.
    Box3f box() const { return empty ? Box3f() : b; }

private:
    void add(const V3f &p);
    // The corners through place of the triangles that are surfaces; addAll adds them by surfaceTriangles, where the
    // shortcut cannot tell.
    template<typename Place, typename AddAll> void addSurfaces(const QVector<Face> &faces, Place place, AddAll addAll);

    Box3f b;
    bool empty = true;
};

// The mesh of objects that have none yet; never registered, never freed.
extern const Faces emptyFaces;

// The mesh block of project files and snapshots: a signed 32-bit count, then nine floats a triangle (corners
// only) in the stream's byte order, single precision. Reading recomputes the normals. A negative count, one
// larger than the data that remains, or a short read throws a C string naming the damage, faces left empty.
void readMeshBlock(QDataStream &s, QVector<Face> &faces);
void writeMeshBlock(QDataStream &s, const QVector<Face> &faces);

template<class ForEach>
NearestHit Faces::nearestHitAmong(const V3f &from, const V3f &to, bool backFaces, ForEach forEach) const
{
    const V3f dir = to - from;
    NearestHit nearest(from);
    forEach([&](int i) {
        const Face &f = faces[i];
        if ((dot(dir, f.n) > 0) != backFaces)
            return;
        V3f p;
        if (rayTriangle(from, dir, f.a, f.b, f.c, p))
            nearest.offer(p, i);
    });
    return nearest;
}
