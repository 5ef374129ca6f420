#pragma once
// The document of the slicer: the mesh cache, the ordered objects, the support columns and what the last
// slice left behind, with the scene operations of the editor and the project file.
#include "common/perf.h"
#include "slicer/model/facescache.h"
#include "slicer/model/layer.h"
#include "slicer/model/meshparts.h"
#include "slicer/model/obj.h"
#include "slicer/model/supportbar.h"
#include "slicer/model/supportoptions.h"

#include <QByteArray>
#include <QList>
#include <QVector>
#include <functional>
#include <future>
#include <memory>

// Result of Project::rayHit.
struct RayHit
{
    int index = -1;
    V3f point;
    V3f normal = V3f(1, 0, 0);
    char what = 0; // 'o' object, 's' support column, 'b' build plate (the view's picking), 0 none
    float distance = 1e30f;
};

class Project
{
public:
    Project() = default;
    Project(const Project &) = delete;
    Project &operator=(const Project &) = delete;
    // Objects and supports go before the cache that their meshes live in (member order).
    ~Project() = default;

    // ---- Document
    // Empties objects and supports. The mesh cache and the slice results stay.
    void clear();
    // Reads a mesh file into a new last object named after the file, scaling meshes that look modelled in
    // inches (largest extent below 4) or tenths of a millimetre (above 400). With select it becomes the only
    // selected object. The importer's errors are thrown and leave the list as it was.
    Obj *addObject(const QString &path, bool select);
    // The same; the import's warnings (importMesh) go to warnings, and importScaleWarning when the mesh is scaled.
    Obj *addObject(const QString &path, bool select, QStringList &warnings);
    // Display names: unique names plain, repeated ones numbered (1), (2), ... in list order.
    void updateNames();
    // The first object whose display name equals name without regard to case, or null.
    Obj *findObject(const QString &name);
    // CRC-32 over display names (UTF-8) and the selected and hidden bytes, in list order.
    quint32 fingerprint() const;
    int triangleCount() const;
    // World triangles of all objects, or of the selected ones, in object order; hidden objects included.
    Faces collectTriangles(bool withNormals, bool selectedOnly) const;

    // ---- Selection
    void selectAll();
    void selectNone();
    bool hasSelection() const;
    QVector<Obj *> selectedObjects();
    Box3f selectedBoundingBox();
    // Selects exactly the objects listed in savedSelection that still exist.
    void restoreSelection();
    // The hover highlight: only object (column) i is highlighted, none for -1.
    void setHighlightedObject(int i);
    void setHighlightedSupport(int i);
    void deleteSelected();
    // Union of the world boxes of the unselected (0), selected (1) or all objects; all-zero boxes skipped.
    Box3f boundingBox(int mode);

    // ---- Editing
    // Every object's drag start := its transform; loaded and added objects start with theirs.
    void storeDragStart();
    // Every object's transform := its drag start.
    void restoreDragStart();
    // Every selected object: transform = dragStart * m, translation at most 600 mm long.
    void applyDragTransform(const M44f &m);
    bool dragMoved() const;
    // Appends a copy of object i and returns its index.
    int duplicateObject(int i, bool renumber);
    // Copy-drag: every moved selected object goes back to its drag start, deselected, and a selected copy
    // stays where it was dragged.
    void cloneDragged();
    void centerAll();
    void centerSelected();
    // Whether object j's world box overlaps or touches that of another object with index 0 .. n.
    bool overlapsAny(int j, int n);
    void arrangeAll();
    void arrangeLast();
    void arrangeSelected();

    // ---- Picking
    // what 's' the support columns, 'o' all objects, 'p' selected, 'q' unselected, 'a' object boxes. Returns
    // the index hit nearest (Manhattan distance from `from`) or -1.
    int rayIntersect(char what, const V3f &from, const V3f &to, V3f &hit, V3f &normal);
    RayHit rayHit(char what, const V3f &from, const V3f &to);
    // First object in list order that contains the point, hidden ones included; -1 when none.
    int objectAt(const V3f &p) const;

    // ---- Supports
    // Joins the column meshes into supportMesh (16 triangles a column, in list order) when they changed.
    void rebuildSupportGeometry();
    float minSupportDiameter() const;

    // ---- Support placement and generation (supports.cpp)
    // The column for a surface point: from 0.1 mm off the surface down to the object below or the bed when
    // the surface faces down, up to the object above when it faces up. False for a horizontal normal, a start
    // inside an object, nothing above, or a column shorter than 0.1 mm.
    bool makeSupportBar(const V3f &point, const V3f &normal, float diameter, SupportBar &bar);
    // makeSupportBar, appended unless it is shorter than 1 mm or an end lies within 1 mm of an end of another
    // column (Manhattan distances). Refusals are silent.
    bool addSupport(const V3f &point, const V3f &normal, float diameter);
    // The first column in list order with an end nearer to p than tolerance (Manhattan distance); -1 when none.
    int findSupportEnd(const V3f &p, float tolerance) const;
    void appendSupport(const V3f &a, const V3f &b, float diameter);
    // Removes column i when it exists; the joined geometry is rebuilt either way.
    void removeSupport(int i);
    // Replaces all columns by generated ones of diameter spacing under every triangle whose normal's y is below
    // cos(angle) - 1 (angle in degrees: 0 every downward-facing triangle, 90 none). Samples on a grid of pitch
    // spacing make columns on the centres of the even cells, placed as by addSupport; a column with nothing
    // above it (beside the edge of an overhang) is left out. Where the printed sides run under a thin overhang
    // and how far a column rises to a part's first lines follow the print's line width and layer height. A column
    // whose square would pass an edge of the plate moves in until it lies on it, and stands there if it still
    // carries something. progress, when set, is called now and then while it runs and must leave the objects alone.
    void generateSupports(const SupportOptions &options, const std::function<void()> &progress);
    // The places in the scene where a part of an object begins in mid-air (the low points of its surface, from which
    // generation stands a column wherever one can) that no column holds up and that rest on nothing just under
    // them: each an end of a hook or the bottom of a dip whose first layer has no column under it. Asked of the
    // columns as they stand: placed, generated, removed or read from a file alike.
    QVector<V3f> unheldLowPoints() const;
    // The places where a part of an object begins that rest on nothing just under them, whatever columns stand
    // there: what is printed under each decides whether it is held up.
    QVector<V3f> lowPointsOverNothing() const;

    // ---- Drawing (projectdraw.cpp), with the current GL state and a current context; without one only the
    // state changes happen. blendMode and alpha apply to every mesh drawn.
    // what: 'o' all objects, 'p' the selected, 'q' the unselected, 'a' the boxes of all objects (translucent),
    // 's' the support columns. Hidden objects are left out. Another code throws
    // "Project::draw() invalid 'what' parameter" when an object is about to be drawn.
    void draw(char what, int blendMode, float alpha);
    // The objects that are not hidden and whose world box leaves [-w/2, w/2] x [0, h] x [-d/2, d/2] (size = w, h,
    // d), in the outside style that colours only what lies beyond the volume, with the caller's colour and alpha.
    void drawOutOfVolume(const V3f &size, bool circular);
    // Indices of the objects in drawing order: list order, or nearest to the camera first in blend mode 5 (the
    // camera at the translation of the inverse of the view matrix).
    QVector<int> drawOrder(int blendMode, const M44f &view) const;

    // ---- Animation
    // One frame of easing of display transforms and colours toward their targets; true while anything moves.
    bool animate(float dt, bool plainObjects, bool warnSupports, bool noHighlight);

    // ---- Slicing (slicefaces.cpp)
    // Makes the layer records between the larger of zMin and the scene's bottom and the smaller of zMax and
    // its top: the first layer firstLayerHeight thick, the others layerHeight; each layer is cut through the
    // middle of its thickness (LayerHeights::cutHeight). Support columns thinner than thinDiameter and not
    // steeper than maxSlope are cut on their two sides along x only, unless what they hold up lies along their
    // sides along z (columnsWithAllSides); the support list is sorted by the x of each
    // column's first end. An empty last layer is dropped. A scene that needs more than maxSliceLayers is refused
    // (QString).
    void SliceFaces(float zMin, float zMax, float layerHeight, float firstLayerHeight, float thinDiameter,
                    float maxSlope);

    // ---- Project file (projectfile.cpp)
    // The file form stores each mesh once, inline at its first use; the undo form (byHash) refers to every
    // mesh by hash and is valid only while the cache holds those meshes.
    QByteArray saveToStr(bool byHash) const;
    // Replaces objects and supports by those of the bytes; the cache is extended, never cleared. Damaged or
    // foreign data is refused with a C string and leaves the project as it was.
    void loadFromStr(const QByteArray &data, bool byHash);

    FacesCache cache;
    QList<Obj> objects;
    bool twoSided = false;
    Box3f sliceBox;
    Box2f sliceArea;
    float sliceBottom = 0;
    float sliceLayerHeight = 0;
    QVector<Layer> layers;
    // The bodies of each object's mesh (meshParts), which the check after the slice judges one by one: where
    // partsWhileCutting is set, the cut, once it has welded an object's corners, finds them with that weld on a thread
    // of their own while the layers are made.
    bool partsWhileCutting = false;
    struct CutParts
    {
        QVector<QVector<Face>> parts;
        // Of the mesh's triangles, which are surfaces, where the cut asked that of this object's triangles alone (one
        // object, no corner moved); else empty.
        std::vector<char> surface;
        QMap<QString, PerfData> timing; // of the work done on the thread of its own
    };
    // The parts of object i, whose triangles are faces: those the last cut found, where it found them of faces (waiting
    // for them if need be), else found now.
    CutParts takeCutParts(int i, const QVector<Face> &faces);
    bool showDragOrigin = false;
    QVector<int> savedSelection;
    QList<SupportBar> supports;
    Faces supportMesh;
    bool supportsValid = false;
    PhongList supportList;

private:
    // What the cut took of each object: its triangles, and their parts, found with the cut's weld on a thread of
    // their own (none where partsWhileCutting was not set); taken once.
    struct CutRecord
    {
        std::shared_ptr<const QVector<Face>> faces;
        std::shared_future<CutParts> parts;
    };
    std::vector<CutRecord> cutRecords; // by object
    std::vector<char> cutSurface;      // see CutParts::surface

    void arrange(bool selectedOnly, bool onlyLast);
    void moveAll(bool selectedOnly, const Box3f &box);
};
