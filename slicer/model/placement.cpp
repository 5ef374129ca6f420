#include "slicer/model/placement.h"

#include "slicer/model/project.h"
#include "slicer/model/slicecheck.h"

#include <QVector>

#include <cmath>
#include <utility>

namespace {

// Boxes closer than this count as touching, not overlapping: the moves that put them there round in float.
const float touchTolerance = 0.001f;

// The footprints (X and Z) of the two boxes keep at least gap apart.
bool apart(const Box3f &a, const Box3f &b, float gap)
{
    const float g = gap - touchTolerance;
    return a.max.x + g <= b.min.x || b.max.x + g <= a.min.x || a.max.z + g <= b.min.z || b.max.z + g <= a.min.z;
}

// Lower edges of a footprint of the size along one axis: against the bed's lower edge, against its upper edge,
// gap beyond either side of every other object, and in line with its centre.
QVector<float> edgePositions(float bedHalf, float size, const QVector<float> &mins, const QVector<float> &maxs,
                             float gap)
{
    QVector<float> positions{-bedHalf, bedHalf - size};
    for (int k = 0; k < mins.size(); ++k)
        positions << maxs[k] + gap << mins[k] - gap - size << (mins[k] + maxs[k] - size) / 2;
    return positions;
}

// Whether the box lies inside the volume, gap from the others.
bool liesFree(const Box3f &box, const QVector<Box3f> &others, const WorkArea &area, float gap = 0)
{
    if (!liesInVolume(box, area))
        return false;
    for (const Box3f &o : others)
        if (!apart(box, o, gap))
            return false;
    return true;
}

// The free place inside the volume nearest the bed centre for a footprint of the box's size, 10 mm from the others
// where the room allows and touching them where it does not: its bottom centre, or false when there is none.
bool freePlace(const Box3f &own, const QVector<Box3f> &others, const WorkArea &area, V3f *bottomCentre)
{
    const float width = own.max.x - own.min.x, depth = own.max.z - own.min.z, height = own.max.y - own.min.y;
    // A free footprint can always slide towards lower X and Z until it meets the bed's edge or another object's
    // gap: trying those edges finds a place whenever one exists.
    QVector<float> minX, maxX, minZ, maxZ;
    for (const Box3f &o : others) {
        minX << o.min.x;
        maxX << o.max.x;
        minZ << o.min.z;
        maxZ << o.max.z;
    }
    for (const float gap : {10.0f, 0.0f}) {
        const QVector<float> xs = edgePositions(area.width / 2, width, minX, maxX, gap);
        const QVector<float> zs = edgePositions(area.depth / 2, depth, minZ, maxZ, gap);
        // Nearest the bed centre as the arrangement measures it (the larger coordinate), then the closer in line.
        std::pair<float, float> bestScore(INFINITY, INFINITY);
        for (const float x : xs) {
            for (const float z : zs) {
                const Box3f box(V3f(x, 0, z), V3f(x + width, height, z + depth));
                const V3f centre(x + width / 2, 0, z + depth / 2);
                const std::pair<float, float> score(std::max(std::fabs(centre.x), std::fabs(centre.z)),
                                                    std::fabs(centre.x) + std::fabs(centre.z));
                if (score < bestScore && liesFree(box, others, area, gap)) {
                    bestScore = score;
                    *bottomCentre = centre;
                }
            }
        }
        if (bestScore.first < INFINITY)
            return true;
    }
    return false;
}

// Whether a box of this size, standing on the bed, fits the volume at all.
bool fitsAlone(const Box3f &own, const WorkArea &area)
{
    const float width = own.max.x - own.min.x, depth = own.max.z - own.min.z, height = own.max.y - own.min.y;
    return liesInVolume(Box3f(V3f(-width / 2, 0, -depth / 2), V3f(width / 2, height, depth / 2)), area);
}

QString quotedNames(const Project &project, const QVector<int> &indices)
{
    QStringList names;
    for (const int i : indices)
        names << "\"" + project.objects[i].displayName + "\"";
    return names.join(", ");
}

} // namespace

Placement placeLastInVolume(Project &project, const WorkArea &area)
{
    const int last = project.objects.size() - 1;
    if (last < 0)
        return Placement::Inside;
    project.arrangeLast();
    Obj &placed = project.objects[last];
    const Box3f own = placed.boundingBox();
    if (!fitsAlone(own, area))
        return Placement::LargerThanVolume;
    QVector<Box3f> others;
    for (int k = 0; k < last; ++k)
        others << project.objects[k].boundingBox();
    if (liesFree(own, others, area))
        return Placement::Inside;
    V3f centre;
    if (freePlace(own, others, area, &centre)) {
        placed.moveBottomTo(centre);
        return Placement::Inside;
    }
    project.arrangeLast();
    return Placement::NoRoomBeside;
}

QString realignInVolume(Project &project, const WorkArea &area)
{
    const int n = project.objects.size();
    QVector<M44f> before;
    QVector<bool> wasInside;
    for (Obj &o : project.objects) {
        before << o.transform;
        wasInside << liesInVolume(o.boundingBox(), area);
    }
    project.arrangeAll();

    // The arrangement's places stand where they lie inside the volume: those of the objects that lay inside first,
    // then those of the others while they keep clear of them. An object that lay inside and was pushed out goes to
    // the free place nearest the centre.
    QVector<Box3f> placed;
    QVector<int> unplaced;
    for (int i = 0; i < n; ++i) {
        const Box3f box = project.objects[i].boundingBox();
        if (wasInside[i] && liesInVolume(box, area))
            placed << box;
    }
    for (int i = 0; i < n; ++i) {
        Obj &o = project.objects[i];
        V3f centre;
        if (!wasInside[i] || liesInVolume(o.boundingBox(), area))
            continue;
        if (freePlace(o.boundingBox(), placed, area, &centre)) {
            o.moveBottomTo(centre);
            placed << o.boundingBox();
        } else {
            unplaced << i;
        }
    }
    if (!unplaced.isEmpty()) {
        // Not all fit arranged anew: they keep the places that held them all.
        placed.clear();
        for (int i = 0; i < n; ++i) {
            if (wasInside[i]) {
                project.objects[i].transform = before[i];
                placed << project.objects[i].boundingBox();
            }
        }
    }

    // The objects that lay outside: inside where there is room, else in a row beyond the volume's right side.
    QVector<int> outside;
    float beyond = area.width / 2;
    for (const Box3f &b : placed)
        beyond = std::max(beyond, b.max.x);
    for (int i = 0; i < n; ++i) {
        if (wasInside[i])
            continue;
        Obj &o = project.objects[i];
        const Box3f box = o.boundingBox();
        V3f centre;
        const bool stays = liesFree(box, placed, area);
        if (stays || (fitsAlone(box, area) && freePlace(box, placed, area, &centre))) {
            if (!stays)
                o.moveBottomTo(centre);
            placed << o.boundingBox();
            continue;
        }
        outside << i;
        beyond += 10;
        o.moveBottomTo(V3f(beyond + (box.max.x - box.min.x) / 2, 0, 0));
        beyond = o.boundingBox().max.x;
    }

    QStringList said;
    if (!unplaced.isEmpty())
        said << "Realign finds no place inside the build volume for " + quotedNames(project, unplaced) +
                    " beside the other objects: the objects that were inside stay where they were.";
    if (!outside.isEmpty())
        said << quotedNames(project, outside) + (outside.size() == 1 ? " does" : " do") +
                    " not fit inside the build volume beside the other objects.";
    return said.join("\n");
}

QString placementMessage(Placement placement, const QString &name, const Box3f &box, const WorkArea &area)
{
    switch (placement) {
    case Placement::Inside:
        break;
    case Placement::NoRoomBeside:
        return "\"" + name + "\" does not fit inside the build volume beside the other objects.";
    case Placement::LargerThanVolume:
        return QString("\"%1\" is larger than the build volume: it measures %2, the build volume %3.")
            .arg(name, sizeText(box.max.x - box.min.x, box.max.z - box.min.z, box.max.y - box.min.y),
                 sizeText(area.width, area.depth, area.height));
    }
    return QString();
}
