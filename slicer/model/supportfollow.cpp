#include "slicer/model/supportfollow.h"

#include "slicer/model/project.h"

#include <algorithm>
#include <cmath>

namespace {

// A column's foot this close to the plate stands on it.
constexpr float onPlate = 1e-3f;
// The shortest column worth keeping, as placing one by hand asks.
constexpr float shortestColumn = 1.0f;

// How far above and below a column's upper end the surface it holds may lie: its top reaches into a tip it carries.
float holdReach(const SupportBar &bar)
{
    return std::max(1.0f, bar.diameter);
}

bool isTranslation(const M44f &m)
{
    const M44f i = M44f::identity();
    for (int k = 0; k < 12; ++k)
        if (std::fabs(m.e[k] - i.e[k]) > 1e-4f)
            return false;
    return true;
}

Obj *objectOf(Project &project, quint64 uid)
{
    for (Obj &o : project.objects)
        if (o.uid == uid)
            return &o;
    return nullptr;
}

// The foot of an upright column under x, z from the height from down: what lies below, else the plate.
V3f footBelow(Project &project, float x, float from, float z)
{
    V3f hit, normal;
    if (project.rayIntersect('o', V3f(x, from, z), V3f(x, -1, z), hit, normal) >= 0)
        return hit;
    return V3f(x, 0, z);
}

// Finds what the column's foot rests on: the object it is sunk into or whose surface lies just under it, else none
// (the plate, or nothing at all).
void anchorFoot(Project &project, SupportBar &bar)
{
    const V3f foot = bar.foot();
    bar.standsOn = 0;
    bar.standsAt = M44f::identity();
    bar.standsKnown = true;
    if (foot.y <= onPlate)
        return;
    const V3f above(0, SupportBar::surfaceGap, 0), below(0, holdReach(bar), 0);
    for (const Obj &o : project.objects) {
        V3f hit, normal;
        // The ray runs on past its end: a hit further down is no footing.
        if ((o.rayIntersect('o', foot + above, foot - below, hit, normal) && hit.y >= foot.y - below.y) ||
            o.contains(foot)) {
            bar.standsOn = o.uid;
            bar.standsAt = o.transform;
            return;
        }
    }
}

// Whether the object the column's foot rested on has moved, turned or gone since.
bool footingChanged(Project &project, const SupportBar &bar)
{
    if (bar.standsOn == 0)
        return false;
    const Obj *object = objectOf(project, bar.standsOn);
    return !object || object->transform != bar.standsAt;
}

// Stands an upright column again on what lies below its top now; false for a leaning one, which cannot stand
// anywhere else, or where too little of it would be left.
bool standAgain(Project &project, SupportBar &bar)
{
    V3f &upper = bar.top();
    V3f &lower = bar.foot();
    if (!(upper.x == lower.x && upper.z == lower.z))
        return false;
    lower = footBelow(project, upper.x, upper.y - SupportBar::surfaceGap, upper.z);
    if (!(upper.y - lower.y >= shortestColumn))
        return false;
    bar.buildMesh();
    return true;
}

// Carries the column with its object from the transform it stood under to the object's transform now; false when it
// no longer stands under the object.
bool carry(Project &project, const Obj &object, SupportBar &bar)
{
    // The old placement undone, then the new one applied (a * b applies a first).
    const M44f delta = bar.holdsAt.inverted() * object.transform;
    V3f &upper = bar.top();
    V3f &lower = bar.foot();
    const bool upright = upper.x == lower.x && upper.z == lower.z;
    if (isTranslation(delta)) {
        const V3f shift = delta.position();
        const bool footOnPlate = lower.y <= onPlate;
        upper += shift;
        if (footOnPlate || !upright)
            lower += shift;
        else
            lower = footBelow(project, upper.x, upper.y - SupportBar::surfaceGap, upper.z);
        if (footOnPlate || lower.y < 0)
            lower.y = 0;
    } else {
        // Turned, scaled or mirrored: the point of the object it held must still face down over it.
        const V3f top = delta.transformPoint(upper);
        const float reach = holdReach(bar);
        V3f hit, normal;
        if (!object.rayIntersect('o', top - V3f(0, reach, 0), top + V3f(0, reach, 0), hit, normal) || !(normal.y < 0))
            return false;
        upper = top;
        lower = footBelow(project, top.x, std::min(top.y, hit.y - SupportBar::surfaceGap), top.z);
    }
    if (!(upper.y - lower.y >= shortestColumn))
        return false;
    bar.holdsAt = object.transform;
    bar.buildMesh();
    return true;
}

} // namespace

void anchorSupport(Project &project, SupportBar &bar)
{
    bar.holds = 0;
    const V3f top = bar.top();
    const float side = bar.diameter / 2;
    const float reach = holdReach(bar);
    QVector<Obj *> near;
    for (Obj &o : project.objects) {
        const Box3f box = o.boundingBox();
        if (top.x >= box.min.x - side && top.x <= box.max.x + side && top.z >= box.min.z - side &&
            top.z <= box.max.z + side && top.y >= box.min.y - reach && top.y <= box.max.y + reach)
            near << &o;
    }
    Obj *holder = near.size() == 1 ? near.first() : nullptr;
    // Where boxes overlap, the object whose surface lies nearest over the end, or that the end is sunk into.
    float best = 1e30f;
    for (Obj *o : near) {
        if (near.size() == 1)
            break;
        V3f hit, normal;
        float distance = 1e30f;
        if (o->contains(top))
            distance = 0;
        else if (o->rayIntersect('o', top - V3f(0, reach, 0), top + V3f(0, reach, 0), hit, normal))
            distance = std::fabs(hit.y - top.y);
        if (distance < best) {
            best = distance;
            holder = o;
        }
    }
    if (holder) {
        bar.holds = holder->uid;
        bar.holdsAt = holder->transform;
    }
    anchorFoot(project, bar);
}

void anchorSupports(Project &project)
{
    for (SupportBar &bar : project.supports)
        anchorSupport(project, bar);
}

FollowResult followSupports(Project &project)
{
    FollowResult result;
    QList<SupportBar> kept;
    kept.reserve(project.supports.size());
    bool anchorsLearnt = false;
    for (SupportBar bar : project.supports) {
        const bool wasKnown = bar.standsKnown;
        // Columns placed without an anchor of their foot (a column rebuilt risen into a tip) learn it now.
        if (!bar.standsKnown)
            anchorFoot(project, bar);
        bool carried = false;
        if (bar.holds != 0) {
            const Obj *object = objectOf(project, bar.holds);
            if (!object) {
                ++result.orphaned;
                continue;
            }
            if (object->transform != bar.holdsAt) {
                if (!carry(project, *object, bar)) {
                    ++result.dropped;
                    continue;
                }
                carried = true;
            }
        }
        // A foot that stood on an object that has moved or gone, or that a leaning column's move took off it, stands
        // on nothing: the column would print nothing and leave what it held over nothing.
        const bool footMoved = bar.standsOn != 0 && (footingChanged(project, bar) || carried);
        if (footMoved) {
            const V3f stoodAt = bar.foot();
            anchorFoot(project, bar);
            if (bar.standsOn == 0 && bar.foot().y > onPlate) {
                if (!standAgain(project, bar)) {
                    ++result.dropped;
                    continue;
                }
                anchorFoot(project, bar);
            }
            carried = carried || bar.foot() != stoodAt;
        } else if (carried) {
            anchorFoot(project, bar);
        }
        if (carried)
            ++result.moved;
        anchorsLearnt = anchorsLearnt || footMoved || bar.standsKnown != wasKnown;
        kept.append(bar);
    }
    if (result.moved + result.dropped + result.orphaned > 0) {
        project.supports = kept;
        project.supportsValid = false;
    } else if (anchorsLearnt) {
        project.supports = kept; // the same columns, knowing their footing
    }
    return result;
}
