#pragma once
// One placed model of a project: a shared mesh from the project's cache, a name, flags and a transform, plus
// what the editor needs to draw and pick it smoothly (eased display transform and colour, local box, box mesh,
// cached world box, render lists).
#include "slicer/model/faces.h"
#include "slicer/model/phonglist.h"

#include <QString>
#include <QStringList>

class FacesCache;

// The scale a newly added mesh of this local box is taken at: 25.4 when its largest side is under 4 (modelled in
// inches), 0.1 when it is over 400 (in tenths of a millimetre), else 1.
float importScale(const Box3f &localBox);
// What the user is told of that guess, with the size the mesh had, the factor and the size it is given; empty
// when the mesh keeps its size.
QString importScaleWarning(const Box3f &localBox);

class Obj
{
public:
    // cache: where the object's meshes are registered, the project's.
    explicit Obj(FacesCache *cache);

    // Takes mesh, name, flags, transforms and colour of another object (render lists rebuilt on first draw).
    void copyFrom(const Obj &other);
    // Imports a mesh file (importMesh), puts its bottom centre at the origin and registers it in the cache;
    // returns the import's warnings. An import error is thrown and leaves the object unchanged.
    QStringList loadMesh(const QString &path);
    // Local box, box mesh and render lists follow the mesh; the world box is recomputed next time.
    void meshChanged();

    // World box under transform; a move without rotation or scaling shifts the cached box.
    Box3f boundingBox();
    // Moves the object so that the bottom centre of its world box is p, at most 600 mm from the origin.
    void moveBottomTo(const V3f &p);
    // Scales the translation down to the given length when it is longer.
    void clampTranslation(float maximum);
    // The same limit for a move from the translation from: the move is cut short along its own direction, so a
    // move along X never shifts the object in Y or Z. From a translation already past the limit, as above.
    void clampMoveFrom(const V3f &from, float maximum);
    // Whether the mesh lies in the frustum of viewProjection: some corner, or with whole every corner.
    bool isVisible(const M44f &viewProjection, bool whole) const;
    // Picking: what 'a' the box, 'o' the mesh, 'p' the mesh when selected, 'q' the mesh when not selected.
    // Throws "Obj::rayIntersect() invalid 'what' parameter" for another code (once the box is hit).
    bool rayIntersect(char what, const V3f &from, const V3f &to, V3f &hit, V3f &normal) const;
    // Whether a world point lies inside the closed mesh (odd number of crossings straight up).
    bool contains(const V3f &p) const;
    // The triangles in world coordinates; a mirroring transform flips them so that they stay outward.
    Faces transformedTriangles(bool withNormals) const;
    // The same, appended to out.
    void appendTransformedTriangles(QVector<Face> &out, bool withNormals) const;

    FacesCache *cache;
    // The object's identity while the program runs (not saved; a copy made by copyFrom is another object): what a
    // support column holds up.
    quint64 uid;
    const Faces *mesh = &emptyFaces;
    QString name;
    bool selected = false;
    bool hidden = false;
    M44f transform = M44f::identity();
    M44f dragStart;
    M44f display; // all zero: jumps to transform at the first animation step
    QString displayName;
    Box3f localBox;
    Faces boxMesh;
    bool highlighted = false;
    quint32 colour = 0xFFFFFFFF;
    PhongList meshList;
    PhongList boxList;
    Box3f worldBox;
    M44f worldBoxMatrix; // the transform worldBox belongs to; all zero when it must be recomputed
};
