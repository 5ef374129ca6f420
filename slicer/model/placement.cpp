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

} // namespace

Placement placeLastInVolume(Project &project, const WorkArea &area)
{
    const int last = project.objects.size() - 1;
    if (last < 0)
        return Placement::Inside;
    project.arrangeLast();
    Obj &placed = project.objects[last];
    const Box3f own = placed.boundingBox();
    const float width = own.max.x - own.min.x, depth = own.max.z - own.min.z, height = own.max.y - own.min.y;
    if (!liesInVolume(Box3f(V3f(-width / 2, 0, -depth / 2), V3f(width / 2, height, depth / 2)), area))
        return Placement::LargerThanVolume;
    QVector<Box3f> others;
    for (int k = 0; k < last; ++k)
        others << project.objects[k].boundingBox();
    const auto freeAt = [&](const Box3f &box, float gap) {
        if (!liesInVolume(box, area))
            return false;
        for (const Box3f &o : others)
            if (!apart(box, o, gap))
                return false;
        return true;
    };
    if (freeAt(own, 0))
        return Placement::Inside;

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
        V3f best;
        for (const float x : xs) {
            for (const float z : zs) {
                const Box3f box(V3f(x, 0, z), V3f(x + width, height, z + depth));
                const V3f centre(x + width / 2, 0, z + depth / 2);
                const std::pair<float, float> score(std::max(std::fabs(centre.x), std::fabs(centre.z)),
                                                    std::fabs(centre.x) + std::fabs(centre.z));
                if (score < bestScore && freeAt(box, gap)) {
                    bestScore = score;
                    best = centre;
                }
            }
        }
        if (bestScore.first < INFINITY) {
            placed.moveBottomTo(best);
            return Placement::Inside;
        }
    }
    project.arrangeLast();
    return Placement::NoRoomBeside;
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
