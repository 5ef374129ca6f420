/*
 * Places, measures, culls and picks one mesh through its transform, whose translation sits in
 * elements 12 to 14. The mesh itself is only read here once it is in the cache; moves change the
 * transform alone. Whatever is derived from the mesh is reset by meshChanged(), which must follow
 * every change of the mesh pointer, while the world box is kept with the matrix it was measured
 * under and refreshed on demand. Visibility, picking and containment work in the mesh's local
 * space, so no vertex has to be transformed for them.
 */
#include "slicer/model/obj.h"

#include "common/perf.h"
#include "slicer/model/facescache.h"
#include "slicer/model/meshfile.h"
#include "slicer/model/slicecheck.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

quint64 nextUid()
{
    // Atomic, so objects constructed on different threads still get distinct numbers; the first is
    // 1, which leaves 0 free.
    static std::atomic<quint64> last{0};
    return ++last;
}

// The matrix without its translation, for the move-only shortcut of the world box.
M44f withoutTranslation(const M44f &m)
{
    M44f r = m;
    r.e[12] = r.e[13] = r.e[14] = 0;
    r.e[15] = 1;
    return r;
}

bool boxCornersInside(const FrustumPlanes &planes, const Box3f &b)
{
    for (int i = 0; i < 8; ++i) {
        // The three bits of i pick the corner: i = 5 (binary 101) takes max x, min y and max z.
        const V3f corner(i & 1 ? b.max.x : b.min.x, i & 2 ? b.max.y : b.min.y, i & 4 ? b.max.z : b.min.z);
        if (!planes.contains(corner))
            return false;
    }
    return true;
}

} // namespace

float importScale(const Box3f &localBox)
{
    const V3f size = localBox.max - localBox.min;
    const float extent = qMax(size.x, qMax(size.y, size.z));
    // Both limits are strict, so sides of exactly 4 or 400 keep their size; a largest side of 3
    // becomes 76.2, one of 500 becomes 50.
    if (extent < 4)
        return 25.4f; // modelled in inches
    if (extent > 400)
        return 0.1f; // modelled in tenths of a millimetre
    return 1;
}

QString importScaleWarning(const Box3f &localBox)
{
    const float scale = importScale(localBox);
    if (scale == 1)
        return QString();
    // Width, depth and height as the printer names them: the program's X, Z and Y.
    const V3f size = localBox.max - localBox.min, scaled = size * scale;
    return QString("the model measures %1, %2: taken as modelled in %3, it is scaled by %4 to %5")
        .arg(sizeText(size.x, size.z, size.y),
             scale > 1 ? QString("under 4 mm on its largest side") : QString("over 400 mm on its largest side"),
             scale > 1 ? QString("inches") : QString("tenths of a millimetre"), QString::number(double(scale)),
             sizeText(scaled.x, scaled.z, scaled.y));
}

Obj::Obj(FacesCache *cache) : cache(cache), uid(nextUid()) {}

// The uid and the cache stay this object's own, and the mesh is shared by pointer. The display
// name is a placeholder until Prj::updateNames runs.
void Obj::copyFrom(const Obj &other)
{
    mesh = other.mesh;
    name = other.name;
    selected = other.selected;
    hidden = other.hidden;
    transform = other.transform;
    dragStart = other.dragStart;
    display = other.display;
    highlighted = other.highlighted;
    colour = other.colour;
    displayName = "<must call Prj::updateNames>";
    meshChanged();
}

QStringList Obj::loadMesh(const QString &path)
{
    MeshImport loaded = importMesh(path);
    {
        PerfScope timer("PlaceMesh");
        // Done before registering, because the object holds the cached mesh through a const
        // pointer and can't shift it later.
        loaded.mesh.anchorToOrigin(V3f(0, -1, 0));
    }
    mesh = cache->add(loaded.mesh);
    PerfScope timer("PlaceMesh");
    meshChanged();
    return loaded.warnings;
}

void Obj::meshChanged()
{
    localBox = mesh->boundingBox();
    boxMesh = Faces::box(localBox);
    meshList.clear();
    boxList.clear();
    // No transform with a nonzero rotation or scale part matches an all-zero matrix, so the next
    // boundingBox() measures the mesh again.
    worldBoxMatrix = M44f::zero();
}

Box3f Obj::boundingBox()
{
    if (transform == worldBoxMatrix)
        return worldBox;
    // A pure move adds the same shift to every vertex: a box from 0 to 10 in x cached at
    // translation 5 becomes 3 to 13 at translation 8, without a pass over the mesh.
    if (withoutTranslation(transform) == withoutTranslation(worldBoxMatrix)) {
        const V3f shift = transform.position() - worldBoxMatrix.position();
        worldBox.min += shift;
        worldBox.max += shift;
    } else {
        worldBox = mesh->boundingBox(transform);
    }
    worldBoxMatrix = transform;
    return worldBox;
}

void Obj::moveBottomTo(const V3f &p)
{
    const Box3f box = boundingBox();
    // Centred in x and z but resting on the lowest y: a box from 10 to 30 in x with p.x = 0 gives
    // d.x = -20.
    const V3f d(p.x - (box.min.x + box.max.x) / 2, p.y - box.min.y, p.z - (box.min.z + box.max.z) / 2);
    if (d == V3f())
        return;
    transform.e[12] += d.x;
    transform.e[13] += d.y;
    transform.e[14] += d.z;
    // The limit applies to the translation, so the bottom centre can end up short of p.
    clampTranslation(600);
}

void Obj::clampTranslation(float maximum)
{
    const V3f t = transform.position();
    const float length = t.length();
    if (length <= maximum)
        return;
    // Length exceeds the maximum here, so with a limit of zero or more it can't be a division by
    // zero. With a limit of 600, (600, 0, 800) has length 1000 and becomes (360, 0, 480).
    const V3f clamped = t * (maximum / length);
    transform.e[12] = clamped.x;
    transform.e[13] = clamped.y;
    transform.e[14] = clamped.z;
    transform.e[15] = 1;
}

void Obj::clampMoveFrom(const V3f &from, float maximum)
{
    const V3f t = transform.position();
    if (t.length() <= maximum)
        return;
    if (from.length() > maximum) {
        clampTranslation(maximum);
        return;
    }
    // The s in [0, 1] where from + s d meets the sphere of the limit: a·s² + 2b·s + c = 0 with c <= 0, so the
    // larger root lies in [0, 1].
    const V3f d = t - from;
    // Never zero here: t lies outside the sphere and from does not, so they differ.
    const double a = double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z;
    const double b = double(from.x) * d.x + double(from.y) * d.y + double(from.z) * d.z;
    const double c =
        double(from.x) * from.x + double(from.y) * from.y + double(from.z) * from.z - double(maximum) * maximum;
    // With a limit of 600, a move from (0, 360, 0) to (1000, 360, 0) has a = 1000000, b = 0 and c
    // = -230400, so s = 0.48 and it stops at (480, 360, 0). The max and the clamp absorb rounding.
    const double s = std::clamp((-b + std::sqrt(std::max(b * b - a * c, 0.0))) / a, 0.0, 1.0);
    transform.e[12] = float(from.x + s * d.x);
    transform.e[13] = float(from.y + s * d.y);
    transform.e[14] = float(from.z + s * d.z);
    transform.e[15] = 1;
}

bool Obj::isVisible(const M44f &viewProjection, bool whole) const
{
    // With the transform included, the planes are in local coordinates and test the box and mesh
    // as stored.
    const FrustumPlanes planes(transform * viewProjection);
    if (!planes.intersects(localBox))
        return false;
    // The frustum is convex: a box with every corner inside holds the whole mesh inside.
    if (whole && boxCornersInside(planes, localBox))
        return true;
    return mesh->inFrustum(planes, whole);
}

// The cheap box test comes first, and the mesh is searched only after a hit. When the result is
// false, hit and normal are left untouched.
bool Obj::rayIntersect(char what, const V3f &from, const V3f &to, V3f &hit, V3f &normal) const
{
    if ((what == 'p' && !selected) || (what == 'q' && selected))
        return false;
    const M44f inverse = transform.inverted();
    const V3f localFrom = inverse.project(from);
    const V3f localTo = inverse.project(to);
    V3f point, n;
    // The far side of the box, so that a ray starting inside the box still counts.
    const int boxIndex = boxMesh.nearestHit(localFrom, localTo, point, n, true);
    if (boxIndex < 0)
        return false;
    if (what == 'a') {
        // A normal mapped as a vector already points outward under a mirroring transform.
        normal = normalize(transform.transformVector(n));
    } else if (what == 'o' || what == 'p' || what == 'q') {
        const int i = mesh->nearestHit(localFrom, localTo, point, n, false);
        if (i < 0)
            return false;
        const Face &f = mesh->faces[i];
        // Mirrored corners wind the other way, so their normal is turned back.
        normal =
            triangleNormal(transform.transformPoint(f.a), transform.transformPoint(f.b), transform.transformPoint(f.c));
        if (transform.det() < 0)
            normal = -normal;
    } else {
        throw "Obj::rayIntersect() invalid 'what' parameter";
    }
    hit = transform.transformPoint(point);
    return true;
}

bool Obj::contains(const V3f &p) const
{
    const V3f local = transform.inverted().project(p);
    if (local.x < localBox.min.x || local.x > localBox.max.x || local.y < localBox.min.y || local.y > localBox.max.y ||
        local.z < localBox.min.z || local.z > localBox.max.z)
        return false;
    // The box test above spares far points this walk over the mesh. Up is the local y axis, which
    // may point elsewhere in the world; parity holds for any direction through a closed mesh.
    return mesh->countCrossings(local, local + V3f(0, 1, 0), -1) % 2 == 1;
}

Faces Obj::transformedTriangles(bool withNormals) const
{
    Faces out;
    out.faces.reserve(mesh->faces.size());
    appendTransformedTriangles(out.faces, withNormals);
    return out;
}

void Obj::appendTransformedTriangles(QVector<Face> &out, bool withNormals) const
{
    // A negative determinant means the transform mirrors, which reverses the winding of every
    // triangle alike, so one test serves them all.
    const bool mirrored = transform.det() < 0;
    for (const Face &f : mesh->faces) {
        Face t = f.transformed(transform, withNormals);
        if (mirrored)
            t.flip();
        out.append(t);
    }
}
