/*
 * Keeps the scene's objects and support bars, and does the loading, naming, selecting, dragging,
 * arranging and picking on them. An object's transform is its real place: dragStart is the place a
 * drag is measured from, and display follows transform frame by frame in animate. A drag therefore
 * needs storeDragStart first, then applyDragTransform any number of times, and at the end
 * restoreDragStart to cancel or cloneDragged to leave a copy. The bars' triangles are merged into
 * one mesh on demand and reused while supportsValid holds.
 */
#include "slicer/model/project.h"

#include "common/crc32.h"
#include "common/perf.h"
#include "common/utils.h"

#include <QFileInfo>
#include <QHash>

namespace {

constexpr float maxTranslation = 600; // the editor never moves an object further from the origin

// Such a box stands for an object without extent; counting it would stretch the scene's box to the
// origin.
bool isZeroBox(const Box3f &b)
{
    return b.min == V3f() && b.max == V3f();
}

// Closed intervals: touching boxes overlap.
bool boxesOverlap(const Box3f &a, const Box3f &b)
{
    return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y && a.min.z <= b.max.z &&
           b.min.z <= a.max.z;
}

} // namespace

void Project::clear()
{
    objects.clear();
    supports.clear();
    supportsValid = false;
}

Obj *Project::addObject(const QString &path, bool select)
{
    QStringList warnings;
    return addObject(path, select, warnings);
}

Obj *Project::addObject(const QString &path, bool select, QStringList &warnings)
{
    // The object is loaded in its place in the list, and a failed load takes it out again, so the
    // other objects and their names are unaffected when the exception reaches the caller.
    objects.append(Obj(&cache));
    Obj &o = objects.last();
    try {
        warnings = o.loadMesh(path);
    } catch (...) {
        objects.removeLast();
        throw;
    }
    o.name = QFileInfo(path).completeBaseName();
    updateNames();
    // The guess is the object's transform, so that the Scale panel's Reset gives the mesh back its own size.
    const float scale = importScale(o.localBox);
    if (scale != 1) {
        o.transform = M44f::scaling(scale);
        warnings << importScaleWarning(o.localBox);
    }
    // Both copies must include the import scale: otherwise the first frames would show the object
    // changing size, and restoreDragStart would undo the scale.
    o.display = o.transform;
    o.dragStart = o.transform;
    if (select) {
        selectNone();
        o.selected = true;
    }
    return &o;
}

void Project::updateNames()
{
    // Objects that share a name are told apart by their place among its holders: "cube(1)", "cube(2)". Counted
    // by name first, so a project of many copies is named in one pass.
    QHash<QString, int> holders, seen;
    for (const Obj &o : objects)
        ++holders[o.name];
    for (Obj &o : objects)
        o.displayName = holders.value(o.name) == 1 ? o.name : QString("%1(%2)").arg(o.name).arg(++seen[o.name]);
}

// The checksum runs on from object to object, so their order counts as well as display name,
// selection and hidden flag. Moving an object does not change it, and an empty project gives 0.
quint32 Project::fingerprint() const
{
    quint32 crc = 0;
    for (const Obj &o : objects) {
        crc = crc32UpdateBytes(crc, o.displayName.toUtf8());
        const char flags[2] = {char(o.selected), char(o.hidden)};
        crc = crc32Update(crc, flags, 2);
    }
    return crc;
}

int Project::triangleCount() const
{
    int n = 0;
    for (const Obj &o : objects)
        n += o.mesh->faces.size();
    return n;
}

Faces Project::collectTriangles(bool withNormals, bool selectedOnly) const
{
    // Counted first with the same condition as the loop below, so the list is allocated once.
    int n = 0;
    for (const Obj &o : objects)
        if (o.selected || !selectedOnly)
            n += o.mesh->faces.size();
    Faces out;
    out.faces.reserve(n);
    for (const Obj &o : objects)
        if (o.selected || !selectedOnly)
            o.appendTransformedTriangles(out.faces, withNormals);
    return out;
}

void Project::selectAll()
{
    for (Obj &o : objects)
        o.selected = true;
}

void Project::selectNone()
{
    for (Obj &o : objects)
        o.selected = false;
}

bool Project::hasSelection() const
{
    for (const Obj &o : objects)
        if (o.selected)
            return true;
    return false;
}

// The pointers lead into objects, so use them before objects are added or removed.
QVector<Obj *> Project::selectedObjects()
{
    QVector<Obj *> out;
    for (Obj &o : objects)
        if (o.selected)
            out.append(&o);
    return out;
}

Box3f Project::selectedBoundingBox()
{
    return boundingBox(1);
}

void Project::restoreSelection()
{
    selectNone();
    // The selection is saved as indices, and the list may have become shorter since; those past
    // its end are skipped.
    for (int i : savedSelection)
        if (i >= 0 && i < objects.size())
            objects[i].selected = true;
}

void Project::setHighlightedObject(int i)
{
    // An index that matches no object, such as -1, removes the highlight from all of them.
    for (int k = 0; k < objects.size(); ++k)
        objects[k].highlighted = k == i;
}

void Project::setHighlightedSupport(int i)
{
    for (int k = 0; k < supports.size(); ++k)
        supports[k].highlighted = k == i;
}

void Project::deleteSelected()
{
    // Runs from the end, so a removal does not shift the objects still to be visited.
    for (int i = objects.size() - 1; i >= 0; --i)
        if (objects[i].selected)
            objects.removeAt(i);
}

// Mode 0 takes the unselected objects, 1 the selected ones and other values, such as 2, all of
// them. With nothing to measure the result is a default Box3f.
Box3f Project::boundingBox(int mode)
{
    Box3f result;
    bool any = false;
    for (Obj &o : objects) {
        if ((mode == 0 && o.selected) || (mode == 1 && !o.selected))
            continue;
        const Box3f b = o.boundingBox();
        if (isZeroBox(b))
            continue;
        if (!any) {
            result = b;
            any = true;
        } else {
            result.min = minV3f(result.min, b.min);
            result.max = maxV3f(result.max, b.max);
        }
    }
    return result;
}

void Project::storeDragStart()
{
    for (Obj &o : objects)
        o.dragStart = o.transform;
}

void Project::applyDragTransform(const M44f &m)
{
    for (Obj &o : objects) {
        if (!o.selected)
            continue;
        // Computed from dragStart, not from the current transform: m is the whole drag so far, and
        // repeated calls do not add up.
        o.transform = o.dragStart * m;
        o.clampMoveFrom(o.dragStart.position(), maxTranslation);
    }
}

void Project::restoreDragStart()
{
    for (Obj &o : objects)
        o.transform = o.dragStart;
}

bool Project::dragMoved() const
{
    for (const Obj &o : objects)
        if (o.selected && o.transform != o.dragStart)
            return true;
    return false;
}

Obj *Project::findObject(const QString &name)
{
    for (Obj &o : objects)
        if (equalsIgnoreCase(o.displayName, name))
            return &o;
    return nullptr;
}

int Project::duplicateObject(int i, bool renumber)
{
    objects.append(Obj(&cache));
    objects.last().copyFrom(objects[i]);
    if (renumber)
        updateNames();
    return objects.size() - 1;
}

void Project::cloneDragged()
{
    // Copies are appended behind the starting index, so this downward loop never meets them and
    // clones each dragged object once.
    for (int i = objects.size() - 1; i >= 0; --i) {
        if (!objects[i].selected || objects[i].transform == objects[i].dragStart)
            continue;
        // The copy must be made before the original is put back, while the original still has its
        // dragged place. Numbering waits until the end, so the names are worked out once for all
        // copies.
        duplicateObject(i, false);
        Obj &dragged = objects[i];
        dragged.selected = false;
        dragged.transform = dragged.dragStart;
        // Setting display too makes the original jump back at once instead of gliding there.
        dragged.display = dragged.dragStart;
    }
    updateNames();
}

void Project::moveAll(bool selectedOnly, const Box3f &box)
{
    // A box from x 10 to 50 gives an offset of -30. Y stays 0, so heights above the bed are kept.
    const V3f offset(-(box.min.x + box.max.x) / 2, 0, -(box.min.z + box.max.z) / 2);
    if (offset == V3f())
        return;
    for (Obj &o : objects) {
        if (selectedOnly && !o.selected)
            continue;
        o.transform.e[12] += offset.x;
        o.transform.e[14] += offset.z;
    }
}

void Project::centerAll()
{
    moveAll(false, boundingBox(2));
}

void Project::centerSelected()
{
    moveAll(true, boundingBox(1));
}

// Checks object j against objects 0 to n inclusive, selected or not, leaving out j itself.
bool Project::overlapsAny(int j, int n)
{
    const Box3f box = objects[j].boundingBox();
    const int end = qMin(n + 1, objects.size());
    for (int k = 0; k < end; ++k)
        if (k != j && boxesOverlap(box, objects[k].boundingBox()))
            return true;
    return false;
}

// Places objects in list order. The first goes to the origin; each later one tries eight spots
// around every earlier object, four beside it and four at its corners, and takes the free one
// nearest the origin.
void Project::arrange(bool selectedOnly, bool onlyLast)
{
    bool placedBefore = false; // for the selection: whether an earlier selected object was placed
    for (int i = onlyLast ? objects.size() - 1 : 0; i < objects.size(); ++i) {
        if (i < 0 || (selectedOnly && !objects[i].selected))
            continue;
        const bool hasEarlier = selectedOnly ? placedBefore : i > 0;
        placedBefore = true;
        if (!hasEarlier) {
            objects[i].moveBottomTo(V3f());
            continue;
        }
        const Box3f own = objects[i].boundingBox();
        // Half the object's width plus a 10 mm gap. For two objects 20 wide, wi is 20 and hx 30:
        // with one spanning -10 to 10, the other spans 20 to 40.
        const float wi = (own.max.x - own.min.x) / 2 + 10;
        const float di = (own.max.z - own.min.z) / 2 + 10;
        QVector<V2f> candidates;
        for (int j = 0; j < i; ++j) {
            if (selectedOnly && !objects[j].selected)
                continue;
            const Box3f b = objects[j].boundingBox();
            const float cx = (b.min.x + b.max.x) / 2, cz = (b.min.z + b.max.z) / 2;
            const float hx = (b.max.x - b.min.x) / 2 + wi, hz = (b.max.z - b.min.z) / 2 + di;
            candidates << V2f(cx + hx, cz) << V2f(cx - hx, cz) << V2f(cx, cz + hz) << V2f(cx, cz - hz)
                       << V2f(cx + hx, cz + hz) << V2f(cx - hx, cz + hz) << V2f(cx + hx, cz - hz)
                       << V2f(cx - hx, cz - hz);
        }
        float bestScore = 1e30f;
        V2f best(0, 0);
        for (const V2f &c : candidates) {
            // The object is really moved to each candidate, because overlapsAny measures its
            // current box; the move after the loop then sets it on the best one.
            objects[i].moveBottomTo(V3f(c.x, 0, c.y));
            if (overlapsAny(i, i - 1))
                continue;
            // The larger coordinate counts, which favours a square layout. Spots (30, 0) and (30,
            // 30) both score 30, and the strict comparison keeps the earlier one, here the spot
            // straight beside.
            const float score = qMax(std::fabs(c.x), std::fabs(c.y));
            if (score < bestScore) {
                bestScore = score;
                best = c;
            }
        }
        objects[i].moveBottomTo(V3f(best.x, 0, best.y));
    }
}

void Project::arrangeAll()
{
    arrange(false, false);
    // The arrangement grows around the first object at the origin, so the group as a whole may lie
    // off centre until this shift.
    centerAll();
}

void Project::arrangeLast()
{
    PerfScope timer("ArrangeObjects");
    // Not centred afterwards, so the objects already in the scene stay where they are.
    arrange(false, true);
}

void Project::arrangeSelected()
{
    arrange(true, false);
    centerSelected();
}

int Project::rayIntersect(char what, const V3f &from, const V3f &to, V3f &hit, V3f &normal)
{
    if (what == 's') {
        rebuildSupportGeometry();
        const int i = supportMesh.nearestHit(from, to, hit, normal, false);
        // Each bar contributes 16 triangles in list order, so face 35 belongs to bar 2.
        return i < 0 ? -1 : i / 16;
    }
    NearestHit nearest(from);
    for (int i = 0; i < objects.size(); ++i) {
        V3f p, n;
        // The normal is taken over only when the hit is accepted as nearest, so it stays matched
        // to the point.
        if (objects[i].rayIntersect(what, from, to, p, n) && nearest.offer(p, i))
            normal = n;
    }
    if (nearest.found())
        hit = nearest.point;
    return nearest.index;
}

RayHit Project::rayHit(char what, const V3f &from, const V3f &to)
{
    RayHit r;
    V3f p, n;
    const int i = rayIntersect(what, from, to, p, n);
    if (i < 0)
        return r;
    r.index = i;
    r.point = p;
    r.normal = n;
    // The kinds 'p' and 'q' also pick objects, and are reported as 'o'.
    r.what = (what == 'p' || what == 'q') ? 'o' : what;
    r.distance = (p - from).length();
    return r;
}

int Project::objectAt(const V3f &p) const
{
    for (int i = 0; i < objects.size(); ++i)
        if (objects[i].contains(p))
            return i;
    return -1;
}

void Project::rebuildSupportGeometry()
{
    // Code that changes the bars must reset supportsValid, as clear does, or the old mesh goes on
    // being picked.
    if (supportsValid)
        return;
    supportList.clear();
    supportMesh.clear();
    supportMesh.supportStyle = true;
    supportMesh.faces.reserve(16 * supports.size());
    for (const SupportBar &b : supports)
        supportMesh.faces += b.mesh.faces;
    supportsValid = true;
}

float Project::minSupportDiameter() const
{
    if (supports.isEmpty())
        return 0;
    float d = supports.first().diameter;
    for (const SupportBar &b : supports)
        d = qMin(d, b.diameter);
    return d;
}

// Advances the shown matrices and colours by one time step and returns whether something was still
// moving, so the caller can tell if another frame is needed. The transforms themselves do not
// change.
bool Project::animate(float dt, bool plainObjects, bool warnSupports, bool noHighlight)
{
    const float matrixRate = smoothingFactor(dt, 0.45f, 0.25f);
    const float colourRate = smoothingFactor(dt, 0.2f, 0.25f);
    const unsigned stateColours[4] = {0xCCCCCC, 0x3FBEF2, 0xDDFFFF, blendRgb(0x3FBEF2, 0xDDFFFF, 128)};
    bool moving = false;
    for (Obj &o : objects) {
        // Mirrored transforms must not be straightened on the way, so the axes are not re-orthogonalised.
        moving |= approach(o.display, o.transform, matrixRate, 0.005f, false);
        const int s = o.selected && !plainObjects ? 1 : 0;
        const int h = o.highlighted && !noHighlight ? 1 : 0;
        // The index combines both states: 0 plain, 1 selected, 2 highlighted, 3 both, which is the
        // blend. The |= still runs the call when moving is already true, so no object misses its
        // step.
        moving |= approachColor(o.colour, stateColours[s + 2 * h], colourRate, 18);
    }
    for (SupportBar &b : supports) {
        const unsigned target = !b.highlighted ? 0xC0FF30 : (warnSupports ? 0xFF6040 : 0xDDFFFF);
        moving |= approachColor(b.colour, target, colourRate, 18);
    }
    return moving;
}
