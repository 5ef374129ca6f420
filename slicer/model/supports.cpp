// Support columns placed by hand or generated under overhangs.
#include "common/perf.h"
#include "slicer/model/carries.h"
#include "slicer/model/firstlines.h"
#include "slicer/model/lowpoints.h"
#include "slicer/model/meshkeys.h"
#include "slicer/model/meshparts.h"
#include "slicer/model/nearpoints.h"
#include "slicer/model/project.h"
#include "slicer/model/slicerparams.h"
#include "slicer/model/supportfollow.h"
#include "slicer/model/workarea.h"
#include "slicer/model/xzgrid.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

namespace {

// The column starts this far off the supported surface, and its top reaches that surface.
constexpr float startGap = SupportBar::surfaceGap;
constexpr float endTolerance = 1.0f;  // ends nearer than this to another column's end crowd it
constexpr float minimumLength = 1.0f; // shorter columns (Manhattan length) are not worth printing
constexpr float thinOverhang = 3.0f;  // mm: an overhang no wider than this on average is a bar or a lip
constexpr float maxLean = 1.0f;       // horizontal run per unit height of a leaning column's foot at most
// How far up from its lowest point a part of a body must rest on a column: the first layers that print there.
constexpr float lowPointDepth = 0.5f;
// How far at most a column rises into a sharp tip: a point whose sides spread 1 mm in 8 is two lines wide 3 mm up.
constexpr float tipRise = 5.0f;
// A thin overhang runs along x when its way is no further than this (the cosine of 22.5 degrees) from it: the sides
// along x then follow it. One that runs along z or across the diagonal rests on what crosses it.
constexpr float alongAxis = 0.924f;
// Along an overhang across the diagonal, columns beside it stand this far apart: a side that crosses it holds up
// about a line's width over the diagonal of each of its first layer's lines, and one such crossing every two
// millimetres holds up half of it or more.
constexpr float diagonalStep = 2.0f;
// The widest column that stands beside a thin bar along z or across the diagonal.
constexpr float barColumnWidth = 4.0f;

// Whether the local point lies inside the object's mesh as the slicer fills it (insideByWinding).
// forEachCandidate(visit) offers the indices of the faces that the half-line straight up may cross.
template<class Candidates> bool insideMesh(const QVector<Face> &faces, const V3f &local, Candidates forEachCandidate)
{
    return insideByWinding(
        local,
        [&](int i, V3f *p) {
            p[0] = faces[i].a;
            p[1] = faces[i].b;
            p[2] = faces[i].c;
        },
        forEachCandidate);
}

bool outsideBox(const V3f &p, const Box3f &box)
{
    return p.x < box.min.x || p.x > box.max.x || p.y < box.min.y || p.y > box.max.y || p.z < box.min.z ||
           p.z > box.max.z;
}

// The scene as hand placement sees it: the project's own queries, each a pass over every triangle or column.
struct ProjectScene
{
    Project &project;

    int objectAt(const V3f &p) const
    {
        for (int k = 0; k < project.objects.size(); ++k) {
            const Obj &o = project.objects[k];
            const V3f local = o.transform.inverted().project(p);
            const QVector<Face> &faces = o.mesh->faces;
            if (!outsideBox(local, o.localBox) && insideMesh(faces, local, [&](auto visit) {
                    for (int i = 0; i < faces.size(); ++i)
                        visit(i);
                }))
                return k;
        }
        return -1;
    }
    bool rayHit(const V3f &from, const V3f &to, V3f &hit) const
    {
        V3f normal;
        return project.rayIntersect('o', from, to, hit, normal) >= 0;
    }
    bool nearEnd(const V3f &p, const SupportBar *partner = nullptr) const
    {
        for (const SupportBar &bar : project.supports)
            if (!(partner && bar.a == partner->a && bar.b == partner->b) &&
                (manhattan(bar.a, p) < endTolerance || manhattan(bar.b, p) < endTolerance))
                return true;
        return false;
    }
    // A column placed by hand stands under the surface that was picked.
    bool carriesSomething(const V3f &, float) const { return true; }
    V3f keptInside(const V3f &p, float) const { return p; }
    void added(const V3f &, const V3f &) {}
};

// Column ends filed by place. Ends that are not finite are never near anything.
class EndIndex
{
public:
    void add(const V3f &p) { ends.add(p, 0); }
    // Takes back one end that add was given.
    void remove(const V3f &p) { ends.remove(p, 0); }
    // Whether an end other than the two of partner (a column's own) lies nearer than the crowding distance.
    bool near(const V3f &p, const SupportBar *partner) const
    {
        return !ends.forEachWithin(p, endTolerance, [&](int, const V3f &q) {
            return !(manhattan(q, p) < endTolerance && !(partner && (q == partner->a || q == partner->b)));
        });
    }

private:
    NearPoints ends{endTolerance};
};

// Largest row sum of the 3x3 block: with that of the inverse it bounds how much the transform magnifies rounding.
float normOf(const M44f &m)
{
    float n = 0;
    for (int r = 0; r < 3; ++r)
        n = qMax(n, std::fabs(m.e[r]) + std::fabs(m.e[4 + r]) + std::fabs(m.e[8 + r]));
    return n;
}

// The scene as generation sees it: the same answers as ProjectScene for vertical rays, from grids over each
// object's triangles and an index of the column ends. The objects must not change while it is in use.
class GridScene
{
public:
    // lineWidth, layerHeight: the lines that the print lays, the columns' sides among them; plateWidth and
    // plateDepth: the plan of the build volume about the bed's centre, which every column's square keeps within.
    GridScene(const Project &project, float lineWidth, float layerHeight = 0.2f,
              float plateWidth = std::numeric_limits<float>::infinity(),
              float plateDepth = std::numeric_limits<float>::infinity())
        : lineWidth(lineWidth), layerHeight(layerHeight), plateWidth(plateWidth), plateDepth(plateDepth)
    {
        entries.resize(project.objects.size());
        for (int k = 0; k < project.objects.size(); ++k) {
            ObjectGrids &entry = entries[k];
            const Obj &o = project.objects[k];
            entry.obj = &o;
            entry.inverse = o.transform.inverted();
            entry.world = o.transformedTriangles(true);
            entry.box = entry.world.boundingBox();
            const QVector<Face> &local = o.mesh->faces;
            entry.local.build(local.size(), 1e-4f, [&](int i, V3f *p) {
                p[0] = local[i].a;
                p[1] = local[i].b;
                p[2] = local[i].c;
            });
            // For a tilted object, world corners stand in for the rays that are tested in the object's frame; the
            // wider margin covers the rounding of the transform and of the ray's direction over its length. A
            // projective transform has no such stand-in (no finite margin), and every triangle stays a candidate.
            const M44f &t = o.transform;
            const float condition = normOf(t) * normOf(entry.inverse);
            const bool affine = t.e[3] == 0 && t.e[7] == 0 && t.e[11] == 0 && t.e[15] == 1;
            entry.worldMargin = affine ? 1e-3f * qMax(1.0f, condition) : std::numeric_limits<float>::infinity();
            buildWorldGrid(entry.worldGrid, entry.world.faces, entry.worldMargin);
        }
    }

    const Faces &worldTriangles(int k) const { return entries[k].world; }
    const XzGrid &worldGrid(int k) const { return entries[k].worldGrid; }
    // The low points of object k, its corners welded as the slicer cuts them: a file that writes each face with
    // corners of its own would give each of them, a hair from the next, as a low point of its own, and following
    // each takes a pass over the faces about it.
    std::vector<LowPoint> lowPointsOf(int k, float depth) const
    {
        const ObjectGrids &entry = entries[k];
        const QVector<Face> welded = weldedFaces(entry.world.faces);
        if (welded.constData() == entry.world.faces.constData())
            return lowPoints(welded, entry.worldGrid, depth);
        XzGrid grid;
        buildWorldGrid(grid, welded, entry.worldMargin);
        return lowPoints(welded, grid, depth);
    }

    // ProjectScene::objectAt from the grids.
    int objectAt(const V3f &p) const
    {
        for (int k = 0; k < int(entries.size()); ++k) {
            const ObjectGrids &entry = entries[k];
            const Obj &o = *entry.obj;
            const V3f local = entry.inverse.project(p);
            // Straight up in the object's frame, so the local grid holds every triangle it can cross.
            if (!outsideBox(local, o.localBox) &&
                insideMesh(o.mesh->faces, local, [&](auto visit) { entry.local.forEach(local.x, local.z, visit); }))
                return k;
        }
        return -1;
    }

    // Project::rayIntersect with 'o' for a ray straight up or down from `from`: Obj::rayIntersect of each
    // object, the nearest hit by Manhattan distance.
    bool rayHit(const V3f &from, const V3f &to, V3f &hit) const
    {
        NearestHit best(from);
        for (int k = 0; k < int(entries.size()); ++k) {
            const ObjectGrids &entry = entries[k];
            const Obj &o = *entry.obj;
            const V3f localFrom = entry.inverse.project(from);
            const V3f localTo = entry.inverse.project(to);
            V3f boxPoint, boxNormal;
            if (o.boxMesh.nearestHit(localFrom, localTo, boxPoint, boxNormal, true) < 0)
                continue;
            // Faces::nearestHit over the candidates, in the same order, so ties go the same way. Unless the
            // object is tilted the ray runs straight up or down in its own frame as well, and the local grid
            // holds its candidates without the transform's rounding.
            const V3f dir = localTo - localFrom;
            const bool upright = dir.x == 0 && dir.z == 0;
            const XzGrid &grid = upright ? entry.local : entry.worldGrid;
            const NearestHit nearest = o.mesh->nearestHitAmong(localFrom, localTo, false, [&](auto visit) {
                grid.forEach(upright ? localFrom.x : from.x, upright ? localFrom.z : from.z, visit);
            });
            if (nearest.found())
                best.offer(o.transform.transformPoint(nearest.point), k);
        }
        if (best.found())
            hit = best.point;
        return best.found();
    }

    bool nearEnd(const V3f &p, const SupportBar *partner = nullptr) const { return ends.near(p, partner); }
    // The heights between lo and hi at which the vertical line through (x, z) lies inside a part, as objectAt
    // counts it: from, to pairs in ascending order, into spans.
    void insideSpans(float x, float z, float lo, float hi, std::vector<float> &spans) const
    {
        spans.clear();
        std::vector<std::pair<float, int>> crossings; // height, how the face there turns the count
        std::vector<std::pair<float, float>> inside;
        const CrossingRay ray(V3f(x, lo - 1, z), V3f(0, 1, 0));
        for (const ObjectGrids &entry : entries) {
            const QVector<Face> &faces = entry.world.faces;
            crossings.clear();
            entry.worldGrid.forEach(x, z, [&](int i) {
                const Face &f = faces[i];
                const V3f n = cross(f.b - f.a, f.c - f.a);
                if (n.y != 0 && ray.crosses(f.a, f.b, f.c))
                    crossings.emplace_back(f.a.y - (n.x * (x - f.a.x) + n.z * (z - f.a.z)) / n.y, n.y > 0 ? 1 : -1);
            });
            // From the top down: a point lies inside while the faces above it do not cancel.
            std::sort(crossings.begin(), crossings.end(),
                      [](const auto &l, const auto &r) { return l.first > r.first; });
            int winding = 0;
            float above = std::numeric_limits<float>::infinity();
            for (const auto &[y, turn] : crossings) {
                if (winding != 0)
                    inside.emplace_back(y, above);
                winding += turn;
                above = y;
            }
            if (winding != 0)
                inside.emplace_back(-std::numeric_limits<float>::infinity(), above);
        }
        std::sort(inside.begin(), inside.end());
        for (const auto &[from, to] : inside) {
            const float a = qMax(from, lo), b = qMin(to, hi);
            if (!(a <= b))
                continue;
            if (!spans.empty() && a <= spans.back())
                spans.back() = qMax(spans.back(), b);
            else {
                spans.push_back(a);
                spans.push_back(b);
            }
        }
    }
    // Whether a surface lies straight above p, no further than reach.
    bool surfaceOver(const V3f &p, float reach) const
    {
        V3f hit;
        return rayHit(p, p + V3f(0, 1, 0), hit) && hit.y - p.y <= reach;
    }
    // Whether the column with top end a carries something: a surface lies over one of SupportBar::headSamples,
    // where the slicer's check of what stands looks for it too. A sample on the very edge of an overhang hits it, but
    // the point that it shares with its neighbour can lie beside it; a column there whose top meets the overhang only
    // under a corner or a sliver of its side prints nothing that the overhang rests on.
    bool carriesSomething(const V3f &a, float diameter) const
    {
        const SupportBar::HeadSamples samples = SupportBar::headSamples(diameter);
        return std::any_of(samples.begin(), samples.end(), [&](const ColumnEndSample &s) {
            return surfaceOver(a + V3f(s.side, 0, s.across), s.reach);
        });
    }
    // How much of the length of the column with top end a holds up what lies over it along one of the sides that
    // the slicer prints (columns of one diameter print the two sides that run along x, half a diameter to either
    // side of the centre): the most of either side, in thirds of the diameter, over which the surface lies over the
    // whole width of the printed line. A side that only runs along the edge of what lies over it holds up no more
    // than that edge: a bar over it prints its first layer over nothing but for the line at its edge.
    float sideUnder(const V3f &a, float diameter) const
    {
        const float h = 0.49f * diameter, q = 0.25f * diameter;
        const float far = std::numeric_limits<float>::infinity();
        int most = 0;
        for (float dz : {-h, h}) {
            int under = 0;
            for (float dx : {-q, 0.0f, q})
                under += surfaceOver(a + V3f(dx, 0, dz - 0.5f * lineWidth), far) &&
                         surfaceOver(a + V3f(dx, 0, dz), far) &&
                         surfaceOver(a + V3f(dx, 0, dz + 0.5f * lineWidth), far);
            most = qMax(most, under);
        }
        return float(most) * diameter / 3;
    }
    // The middle of a column of that diameter at p, moved in as far as its square passes an edge of the plate, where
    // the plate is wider than the column.
    V3f keptInside(const V3f &p, float diameter) const
    {
        const auto within = [&](float v, float size) {
            const float room = 0.5f * (size - diameter);
            return room >= 0 ? qBound(-room, v, room) : v;
        };
        return V3f(within(p.x, plateWidth), p.y, within(p.z, plateDepth));
    }
    // The point of the overhang over the middle of a grid column of that diameter at p (a point of it), moved in as
    // far as the column's square passes the plan of the parts over it (those whose box holds its square), where they
    // are two columns wide or wider: the column then adds nothing to what the skirt, the brim or the raft goes around,
    // nor to what must fit on the plate. Across a narrower part it stays where it is: its printed sides run under the
    // part's first lines there, and moved in they would leave them for its edges.
    V3f keptUnder(const V3f &p, float diameter) const
    {
        bool under = false;
        Box3f plan;
        for (const ObjectGrids &entry : entries) {
            const Box3f &b = entry.box;
            const V3f reach(0.5f * diameter, 1e-3f, 0.5f * diameter);
            if (outsideBox(p, Box3f(b.min - reach, b.max + reach)))
                continue;
            plan = under ? Box3f(V3f(qMin(plan.min.x, b.min.x), 0, qMin(plan.min.z, b.min.z)),
                                 V3f(qMax(plan.max.x, b.max.x), 0, qMax(plan.max.z, b.max.z)))
                         : b;
            under = true;
        }
        if (!under)
            return p;
        // A column that passes the plan by no more than the mesh's precision stays: a corner a hair off moves none.
        const float half = 0.5f * diameter, play = cornerReach;
        const auto in = [&](float v, float lo, float hi) {
            if (hi - lo < 2 * diameter || (v - half >= lo - play && v + half <= hi + play))
                return v;
            return qBound(lo + half, v, hi - half);
        };
        V3f q(in(p.x, plan.min.x, plan.max.x), p.y, in(p.z, plan.min.z, plan.max.z));
        // Under an underside that slopes up from p, the point of it over the new place.
        const float moved = std::fabs(q.x - p.x) + std::fabs(q.z - p.z);
        V3f hit;
        if (moved > 0 && rayHit(q - V3f(0, startGap, 0), q + V3f(0, 1, 0), hit) && hit.y - q.y <= moved)
            q.y = hit.y;
        return q;
    }
    void added(const V3f &a, const V3f &b)
    {
        ends.add(a);
        ends.add(b);
    }
    void removed(const V3f &a, const V3f &b)
    {
        ends.remove(a);
        ends.remove(b);
    }

    const float lineWidth, layerHeight;
    float firstLayerHeight = 0.2f;

private:
    static void buildWorldGrid(XzGrid &grid, const QVector<Face> &world, float margin)
    {
        if (!std::isfinite(margin)) {
            grid.listEverywhere(world.size());
            return;
        }
        grid.build(world.size(), margin, [&](int i, V3f *p) {
            p[0] = world[i].a;
            p[1] = world[i].b;
            p[2] = world[i].c;
        });
    }

    struct ObjectGrids
    {
        const Obj *obj = nullptr;
        M44f inverse;              // as the object's own queries compute it
        Faces world;               // Obj::transformedTriangles with normals
        Box3f box;                 // of world
        XzGrid local;              // mesh triangles: the inside test runs straight up in the object's frame
        XzGrid worldGrid;          // world triangles: the column rays run straight up or down in the world, which is
                                   // not straight in a tilted object's frame
        float worldMargin = 1e-3f; // the rounding that worldGrid allows for; infinite where it lists every triangle
    };
    std::vector<ObjectGrids> entries;
    EndIndex ends; // generation starts without columns, so this holds every column's ends
    float plateWidth, plateDepth;
};

// The ends of the column of that diameter for one surface point, moved in where it would pass an edge of the plate;
// false when the point cannot carry one.
template<class Scene>
bool columnEnds(const Scene &scene, const V3f &point, const V3f &normal, float diameter, V3f &start, V3f &end)
{
    if (normal.y == 0)
        return false;
    // A downward-facing surface gets a column below it, an upward-facing one above it.
    const float direction = normal.y > 0 ? 1.0f : -1.0f;
    start = scene.keptInside(point, diameter) + V3f(0, startGap * direction, 0);
    if (scene.objectAt(start) >= 0)
        return false;
    V3f hit;
    if (scene.rayHit(start, start + V3f(0, direction, 0), hit))
        end = hit;
    else if (direction > 0)
        return false;
    else
        end = V3f(start.x, 0, start.z);
    return !(std::fabs(start.y - end.y) < startGap);
}

// Whether the column from top end a to foot end b stands wholly on what is under its foot: at every point of
// SupportBar::footSamples the plate, a surface within the sample's reach below, or a part that the foot is sunk
// into.
template<class Scene> bool footStands(const Scene &scene, const V3f &a, const V3f &b, float diameter)
{
    const V3f &foot = a.y < b.y ? a : b;
    for (const ColumnEndSample &s : SupportBar::footSamples(diameter)) {
        const V3f p = foot + V3f(s.side, 0, s.across);
        if (p.y - s.reach <= 0)
            continue;
        const V3f above = p + V3f(0, startGap, 0);
        V3f hit;
        if (scene.objectAt(above) >= 0 ||
            (scene.rayHit(above, above - V3f(0, 1, 0), hit) && above.y - hit.y <= s.reach + startGap))
            continue;
        return false;
    }
    return true;
}

// Where an overhang lies across the printed sides of the columns at a point of it, along `across` (horizontal, of
// unit length: along z for the sides along x): the point of its faces halfway between where it ends on either side
// of that point, looking no further than reach either way, and half the width between those ends. The point itself,
// and no width, when the middle lies over a gap of the overhang.
struct Across
{
    V3f middle;
    float halfWidth = 0;
};

Across acrossOverhang(const QVector<Face> &overhangs, const std::vector<int> &group, const V3f &point, float reach,
                      const V3f &across)
{
    const V3f low = point - across * reach, high = point + across * reach;
    std::vector<const Face *> near;
    for (int d : group) {
        const Face &f = overhangs[d];
        if (qMin(f.a.x, qMin(f.b.x, f.c.x)) <= qMax(low.x, high.x) &&
            qMax(f.a.x, qMax(f.b.x, f.c.x)) >= qMin(low.x, high.x) &&
            qMin(f.a.z, qMin(f.b.z, f.c.z)) <= qMax(low.z, high.z) &&
            qMax(f.a.z, qMax(f.b.z, f.c.z)) >= qMin(low.z, high.z))
            near.push_back(&f);
    }
    // As the samples find the overhang: straight up from just over the plate.
    const auto over = [&](float offset, V3f &hit) {
        const V3f at = point + across * offset;
        return std::any_of(near.begin(), near.end(), [&](const Face *f) {
            return rayTriangle(V3f(at.x, startGap, at.z), V3f(0, 1, 0), f->c, f->b, f->a, hit);
        });
    };
    // Out in coarse steps, then halving the last one: where the overhang ends on that side, to a hundredth of a
    // millimetre.
    V3f hit;
    const auto extent = [&](float sign) {
        constexpr float step = 0.25f;
        float inside = 0, outside = step;
        while (outside <= reach && over(sign * outside, hit)) {
            inside = outside;
            outside += step;
        }
        outside = qMin(outside, reach);
        while (outside - inside > 0.01f) {
            const float middle = 0.5f * (inside + outside);
            (over(sign * middle, hit) ? inside : outside) = middle;
        }
        return inside;
    };
    const float up = extent(1), down = extent(-1);
    const float middle = 0.5f * (up - down);
    if (!over(middle, hit))
        return Across{point, 0};
    return Across{hit, 0.5f * (up + down)};
}

// A column that carries nothing by itself may stand beside another, its partner, so that one of its printed sides
// runs under what the partner's sides pass by (see generateSupports); it may come nearer to the partner's ends than
// columns otherwise do.
template<class Scene>
bool addColumn(Project &project, Scene &scene, const V3f &point, const V3f &normal, float diameter,
               const SupportBar *partner = nullptr)
{
    V3f a, b;
    if (!columnEnds(scene, point, normal, diameter, a, b))
        return false;
    if (scene.nearEnd(a, partner) || scene.nearEnd(b, partner))
        return false;
    if (manhattan(a, b) < minimumLength)
        return false;
    if (!partner && !scene.carriesSomething(a, diameter))
        return false;
    if (!footStands(scene, a, b, diameter))
        return false;
    project.appendSupport(a, b, diameter);
    scene.added(a, b);
    return true;
}

// A column under the lowest corner of a part that begins in mid-air, where addColumn would not stand one: the
// columns about a dip or a hook stand all around under it, and a foot beside theirs is no duplicate of one, as long
// as its top keeps clear of theirs; and the corner is a point of the part's surface, which the column's top meets
// however the samples of its head fall beside a sharp tip.
template<class Scene> bool addLowPointColumn(Project &project, Scene &scene, const V3f &corner, float diameter)
{
    // A corner on a part's upright side (a lip along a flat back) lies on that side as the mesh's precision has it,
    // and just under it may count as inside the part: a hair off the side, whichever way is open, the column's top is
    // in the clear.
    constexpr float offSide = 0.05f;
    const bool onSide = scene.objectAt(corner - V3f(0, startGap, 0)) >= 0;
    for (const V3f &shift :
         {V3f(0, 0, 0), V3f(offSide, 0, 0), V3f(-offSide, 0, 0), V3f(0, 0, offSide), V3f(0, 0, -offSide)}) {
        if (!onSide && shift != V3f(0, 0, 0))
            break;
        V3f a, b;
        if (!columnEnds(scene, corner + shift, V3f(0, -1, 0), diameter, a, b) || scene.nearEnd(a) ||
            manhattan(a, b) < minimumLength || !footStands(scene, a, b, diameter))
            continue;
        project.appendSupport(a, b, diameter);
        scene.added(a, b);
        return true;
    }
    return false;
}

// Whether a leaning column from top end a to foot runs clear of every part: its square, just over the foot and a
// quarter, half and three quarters of the way up, holds no point inside one. The slicer keeps a column's paths off
// a part it passes through; a column leaning out of a wall would print the side that comes out over nothing.
template<class Scene> bool leansClear(const Scene &scene, const V3f &a, const V3f &foot, float diameter)
{
    for (float t : {0.0f, 0.25f, 0.5f, 0.75f}) {
        const V3f middle = foot + (a - foot) * t + V3f(0, t == 0 ? startGap : 0, 0);
        for (const ColumnEndSample &s : SupportBar::footSamples(diameter))
            if (scene.objectAt(middle + V3f(s.side, 0, s.across)) >= 0)
                return false;
    }
    return true;
}

// A column beside a thin overhang, whose printed side runs under it where the column that carries the overhang
// (partner, if any) prints none: standing with its middle at top (a point of the overhang's underside moved aside),
// or, when it cannot stand there wholly on what is under it, with its foot leaning back along lean (horizontal: the
// way and the most), by as little as lets it stand and no more than its height. A column as wide as the spacing
// beside a bar over a part less than two columns wide would otherwise hang over the part's edge.
template<class Scene>
bool addLeaningColumn(Project &project, Scene &scene, const V3f &top, const V3f &normal, float diameter,
                      const V3f &lean, const SupportBar *partner)
{
    V3f a, b;
    if (!columnEnds(scene, top, normal, diameter, a, b) || scene.nearEnd(a, partner))
        return false;
    constexpr float leanStep = 0.25f;
    const float most = lean.length();
    const V3f way = most > 0 ? V3f(lean.x / most, lean.y / most, lean.z / most) : V3f(0, 0, 0);
    for (float shift = 0; shift <= most + 1e-4f; shift += leanStep) {
        V3f start, foot;
        if (!columnEnds(scene, top + way * shift, normal, diameter, start, foot) || foot.y >= a.y ||
            shift > maxLean * (a.y - foot.y))
            continue;
        if (scene.nearEnd(foot, partner) || manhattan(a, foot) < minimumLength ||
            !footStands(scene, a, foot, diameter) || (shift > 0 && !leansClear(scene, a, foot, diameter)))
            continue;
        project.appendSupport(a, foot, diameter);
        scene.added(a, foot);
        return true;
    }
    return false;
}

// Columns beside the column partner (if any) that carries a thin overhang, so that printed sides run under the
// overhang's first layer along it: one under its middle when its edges lie within reach of that (a bar up to about
// three lines wide), else one under each edge, a little in from it, standing outside that edge or, where it cannot,
// over the overhang. `way` runs across the overhang, as `across` was measured (along z for the sides along x, along x
// for those along z). Upright where they can stand, leaning where they cannot. Whether any was added.
template<class Scene>
bool addSidesUnder(Project &project, Scene &scene, const Across &across, const V3f &way, const V3f &normal,
                   float spacing, const SupportBar *partner)
{
    // A bar's outer lines run a line's half width in from its edges; a side holds up a line that runs within
    // twice that of it, less what the raster may shift either by.
    const float middleReach = 1.25f * scene.lineWidth, edgeInset = scene.lineWidth;
    const float half = 0.5f * spacing, e = across.halfWidth - edgeInset;
    const V3f &m = across.middle;
    // A column of either side whose side runs along the overhang offset across it from the middle, upright first.
    const auto sideAt = [&](float offset, std::initializer_list<float> sides) {
        for (float lean : {0.0f, half + std::fabs(offset)})
            for (float away : sides)
                if (addLeaningColumn(project, scene, m + way * (offset + away * half), normal, spacing,
                                     way * (-away * lean), partner))
                    return true;
        return false;
    };
    if (across.halfWidth > middleReach) {
        const bool low = sideAt(-e, {-1.0f}) || sideAt(-e, {1.0f}), high = sideAt(e, {1.0f}) || sideAt(e, {-1.0f});
        if (low || high)
            return true;
    }
    // Under the middle: a bar up to about three lines wide, or one with no room for a column beside each edge.
    return sideAt(0, {-1.0f, 1.0f});
}

// How high a column under a sharp tip rises into it: for as long as the part over `surface` stays narrower than two
// lines about the vertical there, never out of the part again, nor by more than tipRise. A sharp tip prints nothing
// until it is a line or two wide, and the slicer prints a column where the part prints nothing, so the tip's first
// printed layer rests on the column. A blunt bottom, two lines wide at once, gives the surface's own height.
template<class Scene> float tipTop(const Scene &scene, const V3f &surface)
{
    const float w = scene.lineWidth;
    constexpr float step = 0.05f;
    float reached = surface.y;
    for (int n = 1; float(n) * step <= tipRise; ++n) {
        const float h = surface.y + float(n) * step;
        // A probe exactly on a crack between faces a rounding apart (a corner that the exporter computed twice, at
        // sin 0 and at sin 2 pi) falls through it: one a hair aside is asked too.
        const auto inside = [&](float dx, float dz) {
            constexpr float hair = 1e-3f;
            return scene.objectAt(V3f(surface.x + dx, h, surface.z + dz)) >= 0 ||
                   scene.objectAt(V3f(surface.x + dx + hair, h, surface.z + dz + hair)) >= 0;
        };
        if (!inside(0, 0) || (inside(w, 0) && inside(-w, 0) && inside(0, w) && inside(0, -w)))
            break;
        reached = h;
    }
    return reached;
}

// The column with its top at height top, over the same foot.
template<class Scene> void raiseTop(Scene &scene, SupportBar &bar, float top)
{
    V3f head = bar.top();
    const V3f foot = bar.foot();
    scene.removed(bar.a, bar.b);
    head.y = top - startGap;
    SupportBar raised(head, foot, bar.diameter);
    // It holds what it held.
    raised.holds = bar.holds;
    raised.holdsAt = bar.holdsAt;
    bar = raised;
    scene.added(bar.a, bar.b);
}

// A column under a point that stands on the plate (a cone on its tip), which prints nothing there until it is a line
// or two wide: from the plate to the point, to be risen into it (carryTip). False where the part there is more than a
// point (its surface to the low point's depth spreads over two lines or more: the rim of a ball open at its bottom
// prints where it stands), where it lies higher, or where an end would crowd another column's.
template<class Scene> bool addPlateTipColumn(Project &project, Scene &scene, const LowPoint &low, float diameter)
{
    const V3f &tip = low.corner;
    const float point = 2 * scene.lineWidth;
    const V3f a(tip.x, tip.y - startGap, tip.z), b(tip.x, 0, tip.z);
    if (!(low.bottom.max.x - low.bottom.min.x < point && low.bottom.max.z - low.bottom.min.z < point) ||
        !(tip.y <= startGap) || !(tip.y >= 0) || scene.nearEnd(a) || scene.nearEnd(b))
        return false;
    project.appendSupport(a, b, diameter);
    scene.added(a, b);
    return true;
}

// Whether a printed side of the column (those along x, which every column prints) passes through the part at
// height y.
template<class Scene> bool sideThrough(const Scene &scene, const SupportBar &bar, float y)
{
    const V3f &head = bar.top();
    const float h = 0.5f * bar.diameter;
    for (float dz : {-h, h})
        for (float dx = -h; dx <= h; dx += 0.5f * scene.lineWidth)
            if (scene.objectAt(V3f(head.x + dx, y, head.z + dz)) >= 0)
                return true;
    return false;
}

// The column under a low point (supports[c]) rises into a sharp tip there; where none of its printed sides passes
// through the tip (a cone's point under a column as wide as the spacing), a column beside it, risen as far, prints a
// side that does. Whether it rose.
template<class Scene> bool carryTip(Project &project, Scene &scene, int c, float spacing)
{
    const SupportBar column = project.supports[c];
    const V3f &head = column.top();
    const V3f surface = head + V3f(0, startGap, 0);
    const float top = tipTop(scene, surface);
    if (!(top > surface.y))
        return false;
    raiseTop(scene, project.supports[c], top);
    if (sideThrough(scene, project.supports[c], top))
        return true;
    const SupportBar partner = project.supports[c];
    // Beside a tip on the plate a column no higher than the tip's point would be no column: it is made as high as it
    // rises, and at least as long as a column is, then brought down to the tip's height like the rest.
    const V3f beside =
        surface.y <= startGap ? V3f(surface.x, std::max(top, minimumLength + startGap), surface.z) : surface;
    if (addSidesUnder(project, scene, Across{beside, 0}, V3f(0, 0, 1), V3f(0, -1, 0), spacing, &partner))
        raiseTop(scene, project.supports.last(), top);
    return true;
}

// Where a part begins over the column supports[c] and prints its first lines out of reach of every column's printed
// sides (a bump or a lip that is a sliver over the column's top and prints between its sides), columns beside it whose
// printed sides run under those lines, risen to them: the slicer prints a column where the part prints nothing. A
// column risen into a tip from the surface at height `from` is asked from there: the part begins over it below its
// head, and may print its first lines between its sides long before they pass through it (the rounded end of a rib).
template<class Scene>
void carryFirstLines(Project &project, Scene &scene, int c, float spacing,
                     float from = std::numeric_limits<float>::infinity())
{
    const SupportBar column = project.supports[c];
    const float w = scene.lineWidth;
    if (!(w > 0))
        return;
    const LineRule rule = lineRule(w, scene.layerHeight);
    const V3f &head = column.top();
    const float footY = column.foot().y, surface = head.y + startGap;
    const float half = 0.5f * column.diameter + 2 * rule.reach + w;
    InsideSpans patch;
    // Half a line apart, however wide the column: a strand that the slicer prints as a single line or a loop no
    // wider is under two lines across, and falls between samples a line apart.
    patch.step = 0.5f * w;
    patch.nx = patch.nz = int(2 * half / patch.step) + 1;
    // A column too wide to sample so is left as it stands.
    if (qint64(patch.nx) * patch.nz > (1 << 18))
        return;
    patch.origin = V2f(head.x - half, head.z - half);
    // From a little under the head: an underside that slopes down across the column's square begins lower.
    float lo = qMax(footY + rule.layer,
                    qMin(from - rule.layer, surface - qMin(0.5f * column.diameter, lowPointDepth + rule.layer)));
    const float hi = surface + tipRise;
    // Under a tip the part's first lines grow fast from layer to layer: they are asked where the slicer cuts the
    // layers, half a layer under the first one's top and a layer apart from there.
    if (std::isfinite(from)) {
        const float cut = scene.firstLayerHeight - 0.5f * rule.layer;
        lo = cut + std::floor((lo - cut) / rule.rise) * rule.rise;
    }
    patch.spans.resize(size_t(patch.nx) * size_t(patch.nz));
    for (int j = 0; j < patch.nz; ++j)
        for (int i = 0; i < patch.nx; ++i)
            scene.insideSpans(patch.origin.x + float(i) * patch.step, patch.origin.y + float(j) * patch.step, lo, hi,
                              patch.spans[size_t(j) * size_t(patch.nx) + size_t(i)]);
    // The columns whose printed sides (along x) can come within reach of the patch.
    std::vector<int> near;
    for (int b = 0; b < project.supports.size(); ++b) {
        const SupportBar &bar = project.supports[b];
        const float h = 0.5f * bar.diameter + rule.reach;
        const auto within = [&](const V3f &end) {
            return std::fabs(end.x - head.x) <= half + h && std::fabs(end.z - head.z) <= half + h;
        };
        if (within(bar.a) || within(bar.b))
            near.push_back(b);
    }
    const FirstLines first = firstUnheldLines(patch, lo, hi, rule, [&](float x, float z, float y) {
        return std::any_of(near.begin(), near.end(),
                           [&](int b) { return columnCarries(project.supports[b], V2f(x, z), y, rule); });
    });
    if (!first.found)
        return;
    const float top = first.y + rule.rise;
    const float midX = 0.5f * (first.box.min.x + first.box.max.x), midZ = 0.5f * (first.box.min.y + first.box.max.y);
    const int before = project.supports.size();
    const Across across{V3f(midX, first.y - rule.layer, midZ), 0.5f * (first.box.max.y - first.box.min.y) + w};
    if (addSidesUnder(project, scene, across, V3f(0, 0, 1), V3f(0, -1, 0), spacing, &column))
        for (int b = before; b < project.supports.size(); ++b)
            raiseTop(scene, project.supports[b], top);
}

// Whether the point of a part's underside rests on what lies just under it, the plate or a part, within the play of
// a column's gap and the mesh's precision: the layer under it then prints what it stands on.
template<class Scene> bool restsOnSomething(const Scene &scene, const V3f &p)
{
    const float play = startGap + cornerReach;
    const V3f under = p - V3f(0, play, 0);
    V3f hit;
    return under.y <= 0 || scene.objectAt(under) >= 0 ||
           (scene.rayHit(p - V3f(0, 1e-3f, 0), under, hit) && hit.y >= under.y);
}

// Whether a printed side of the column runs under the first lines of the part of a body that begins at the low
// point: under a point of its bottom, a layer over the low point (columnCarries).
bool sidesRunUnder(const SupportBar &bar, const LowPoint &low, const LineRule &rule)
{
    const Box3f &b = low.bottom;
    const float y = low.at.y + rule.layer;
    for (float x : {b.min.x, 0.5f * (b.min.x + b.max.x), b.max.x})
        for (float z : {b.min.z, low.middleZ, b.max.z})
            if (columnCarries(bar, V2f(x, z), y, rule))
                return true;
    return false;
}

// Whether the whole of a face rests on a part under it (the underside of a post on a bar, written as a body of its
// own): that part prints the layer under the face, and a column under it would stand beside that part, under
// nothing. Tried at its middle and a little in from each corner, where a face along the part's edge is still over it.
template<class Scene> bool restsOnPart(const Scene &scene, const Face &f)
{
    const V3f middle = (f.a + f.b + f.c) * (1.0f / 3);
    constexpr float in = 0.05f;
    const V3f points[] = {middle, f.a + (middle - f.a) * in, f.b + (middle - f.b) * in, f.c + (middle - f.c) * in};
    return std::all_of(std::begin(points), std::end(points),
                       [&](const V3f &p) { return p.y > 0 && scene.objectAt(p - V3f(0, startGap, 0)) >= 0; });
}

// Whether the column holds up the first layers of the part of a body that begins at the low point: a point of its
// head that may carry lies under the surface there, and that surface no higher than the low point's depth.
template<class Scene> bool holdsUp(const Scene &scene, const SupportBar &bar, const LowPoint &low)
{
    const V3f &top = bar.top();
    const float half = 0.5f * bar.diameter;
    if (top.x + half < low.bottom.min.x || top.x - half > low.bottom.max.x || top.z + half < low.bottom.min.z ||
        top.z - half > low.bottom.max.z || top.y > low.bottom.max.y || top.y + half + startGap < low.at.y)
        return false;
    const SupportBar::HeadSamples samples = SupportBar::headSamples(bar.diameter);
    return std::any_of(samples.begin(), samples.end(), [&](const ColumnEndSample &s) {
        const V3f p = top + V3f(s.side, 0, s.across);
        V3f hit;
        return p.x >= low.bottom.min.x && p.x <= low.bottom.max.x && p.z >= low.bottom.min.z &&
               p.z <= low.bottom.max.z && scene.rayHit(p, p + V3f(0, 1, 0), hit) && hit.y - p.y <= s.reach &&
               hit.y <= low.bottom.max.y;
    });
}

// The overhangs of a mesh: runs of overhanging faces joined at their edges (corners within the mesh's precision
// meet: a file that writes each face on its own makes no more overhangs than one that shares its corners), where
// runs that lie in one place (a body given more than once, or its copies a hair apart: their boxes alike within
// `alike`) are one overhang, which the same columns carry. Each must get a column.
struct Overhangs
{
    std::vector<int> of;     // for each face, its overhang
    std::vector<Box3f> box;  // of each overhang
    std::vector<float> area; // of each overhang in plan: the least of its runs', not their sum
};

Overhangs overhangsOf(const QVector<Face> &faces, float alike)
{
    const std::vector<int> run = weldedEdgeGroups(faces);
    const size_t runs = faces.isEmpty() ? 0 : size_t(*std::max_element(run.begin(), run.end())) + 1;
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<Box3f> box(runs, Box3f(V3f(inf, inf, inf), V3f(-inf, -inf, -inf)));
    std::vector<float> area(runs, 0);
    for (int d = 0; d < faces.size(); ++d) {
        const Face &f = faces[d];
        Box3f &b = box[size_t(run[size_t(d)])];
        b.min = minV3f(b.min, minV3f(f.a, minV3f(f.b, f.c)));
        b.max = maxV3f(b.max, maxV3f(f.a, maxV3f(f.b, f.c)));
        area[size_t(run[size_t(d)])] += 0.5f * std::fabs(cross(f.b - f.a, f.c - f.a).y);
    }
    // Runs in order of their boxes' least x: a run's like lies within `alike` after it.
    std::vector<int> order(runs);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int l, int r) { return box[size_t(l)].min.x < box[size_t(r)].min.x; });
    const auto near = [&](const V3f &p, const V3f &q) {
        return std::fabs(p.x - q.x) <= alike && std::fabs(p.y - q.y) <= alike && std::fabs(p.z - q.z) <= alike;
    };
    UnionFind same(runs);
    for (size_t i = 0; i < runs; ++i) {
        const Box3f &b = box[size_t(order[i])];
        for (size_t j = i + 1; j < runs && box[size_t(order[j])].min.x - b.min.x <= alike; ++j)
            if (near(b.min, box[size_t(order[j])].min) && near(b.max, box[size_t(order[j])].max))
                same.unite(order[i], order[j]);
    }
    // Numbered in the order of the runs' first faces, as the runs themselves are.
    Overhangs o;
    std::vector<int> number(runs, -1);
    for (size_t r = 0; r < runs; ++r) {
        int &n = number[size_t(same.find(int(r)))];
        if (n < 0) {
            n = int(o.box.size());
            o.box.push_back(box[r]);
            o.area.push_back(area[r]);
        }
        Box3f &b = o.box[size_t(n)];
        b.min = minV3f(b.min, box[r].min);
        b.max = maxV3f(b.max, box[r].max);
        o.area[size_t(n)] = qMin(o.area[size_t(n)], area[r]);
    }
    o.of.resize(run.size());
    for (size_t d = 0; d < run.size(); ++d)
        o.of[d] = number[size_t(same.find(run[d]))];
    return o;
}

// How an overhang runs in plan: the main axis of its area (along, horizontal, of unit length) through the area's
// centre, where along it the overhang begins and ends from that centre, and its width: the area over that length.
struct Run
{
    V3f centre, along;
    float from = 0, to = 0, width = 0;
};

Run runOf(const QVector<Face> &faces, const std::vector<int> &group)
{
    // The area's first and second moments in plan: a triangle's are its area times those of its corners' mean, and
    // (the sum of its corners' squares and nine times its centre's) over twelve.
    double area = 0, sx = 0, sz = 0, sxx = 0, sxz = 0, szz = 0;
    for (int d : group) {
        const Face &f = faces[d];
        const double a = 0.5 * std::fabs(double(cross(f.b - f.a, f.c - f.a).y));
        const double gx = (double(f.a.x) + f.b.x + f.c.x) / 3, gz = (double(f.a.z) + f.b.z + f.c.z) / 3;
        area += a;
        sx += a * gx;
        sz += a * gz;
        sxx += a / 12 * (double(f.a.x) * f.a.x + double(f.b.x) * f.b.x + double(f.c.x) * f.c.x + 9 * gx * gx);
        sxz += a / 12 * (double(f.a.x) * f.a.z + double(f.b.x) * f.b.z + double(f.c.x) * f.c.z + 9 * gx * gz);
        szz += a / 12 * (double(f.a.z) * f.a.z + double(f.b.z) * f.b.z + double(f.c.z) * f.c.z + 9 * gz * gz);
    }
    Run r;
    if (!(area > 0) || !std::isfinite(area))
        return r;
    const double cx = sx / area, cz = sz / area;
    const double vxx = sxx / area - cx * cx, vxz = sxz / area - cx * cz, vzz = szz / area - cz * cz;
    const double turn = 0.5 * std::atan2(2 * vxz, vxx - vzz);
    r.centre = V3f(float(cx), 0, float(cz));
    r.along = V3f(float(std::cos(turn)), 0, float(std::sin(turn)));
    r.from = std::numeric_limits<float>::infinity();
    r.to = -r.from;
    for (int d : group)
        for (const V3f &p : {faces[d].a, faces[d].b, faces[d].c}) {
            const float t = (p.x - r.centre.x) * r.along.x + (p.z - r.centre.z) * r.along.z;
            r.from = qMin(r.from, t);
            r.to = qMax(r.to, t);
        }
    r.width = r.to > r.from ? float(area) / (r.to - r.from) : 0;
    return r;
}

} // namespace

bool Project::makeSupportBar(const V3f &point, const V3f &normal, float diameter, SupportBar &bar)
{
    V3f a, b;
    if (!columnEnds(ProjectScene{*this}, point, normal, diameter, a, b))
        return false;
    bar = SupportBar(a, b, diameter);
    return true;
}

bool Project::addSupport(const V3f &point, const V3f &normal, float diameter)
{
    ProjectScene scene{*this};
    return addColumn(*this, scene, point, normal, diameter);
}

int Project::findSupportEnd(const V3f &p, float tolerance) const
{
    for (int i = 0; i < supports.size(); ++i)
        if (manhattan(supports[i].a, p) < tolerance || manhattan(supports[i].b, p) < tolerance)
            return i;
    return -1;
}

void Project::appendSupport(const V3f &a, const V3f &b, float diameter)
{
    supports.append(SupportBar(a, b, diameter));
    anchorSupport(*this, supports.last());
    supportsValid = false;
}

void Project::removeSupport(int i)
{
    if (i >= 0 && i < supports.size())
        supports.removeAt(i);
    supportsValid = false;
}

SupportOptions supportOptions(float spacing, float angle, const SlicerParams &params, const WorkArea &area)
{
    SupportOptions o;
    o.spacing = spacing;
    o.angle = angle;
    o.lineWidth = params.ExtrusionWidth;
    o.layerHeight = params.LayerHeight;
    o.firstLayerHeight = params.FirstLayerHeight;
    o.plateWidth = area.width;
    o.plateDepth = area.depth;
    return o;
}

namespace {

// One run of generation: the scene it asks, the columns it adds to the project, and the progress it reports.
class SupportGenerator
{
public:
    SupportGenerator(Project &project, const SupportOptions &options, const std::function<void()> &progress)
        : project(project),
          scene(project, options.lineWidth, options.layerHeight, options.plateWidth, options.plateDepth),
          spacing(options.spacing), lineWidth(options.lineWidth),
          threshold(float(std::cos(double(options.angle * 0.017453292f))) - 1.0f), progress(progress)
    {
        scene.firstLayerHeight = options.firstLayerHeight;
        timer.start();
    }

    // The columns of object k, pass by pass.
    void addObject(int k)
    {
        ObjectOverhangs o = overhangsOfObject(k);
        gridPass(o);
        thinOverhangPass(o);
        barPass(o);
        // An angle of 90 degrees asks for no supports at all.
        if (threshold > -1)
            lowPointPass(k);
    }

    // Last, over every column: columns beside it whose sides run under a part's first lines over its top.
    void firstLinesPass()
    {
        const int columns = project.supports.size();
        for (int c = 0; c < columns; ++c) {
            carryFirstLines(project, scene, c, spacing,
                            size_t(c) < risenFrom.size() ? risenFrom[size_t(c)]
                                                         : std::numeric_limits<float>::infinity());
            if (timer.elapsed() > 200)
                report();
        }
    }

private:
    // The faces of an object that need support, their overhangs and how far each is carried.
    struct ObjectOverhangs
    {
        QVector<Face> faces;
        std::vector<int> of; // for each face, its overhang
        std::vector<std::vector<int>> members;
        std::vector<Run> runs;
        std::vector<float> toCarry, from, to;
        std::vector<bool> crossing, carried;
    };

    void report()
    {
        timer.restart();
        if (progress)
            progress();
    }

    ObjectOverhangs overhangsOfObject(int k) const;
    // Calls place(i, j, hit) at each sample (i + shift, j + shift) * pitch of the grid that lies on the face, until
    // budget samples have been tried.
    template<class Place> void onGrid(const Face &f, float pitch, float shift, int &budget, const Place &place);
    void gridPass(ObjectOverhangs &o);
    void thinOverhangPass(const ObjectOverhangs &o);
    void barPass(const ObjectOverhangs &o);
    void lowPointPass(int k);

    Project &project;
    GridScene scene;
    const float spacing, lineWidth, threshold;
    const std::function<void()> &progress;
    QElapsedTimer timer;
    qint64 hits = 0;
    // For each column risen into a tip, the height of the surface it met before it rose; infinity for the rest.
    std::vector<float> risenFrom;
    const V3f xAxis{1, 0, 0}, zAxis{0, 0, 1};
};

SupportGenerator::ObjectOverhangs SupportGenerator::overhangsOfObject(int k) const
{
    ObjectOverhangs o;
    for (const Face &f : scene.worldTriangles(k).faces)
        if (f.n.y < threshold && !restsOnPart(scene, f))
            o.faces.append(f);
    // Copies of an overhang nearer than a tenth of a line print as one.
    const Overhangs grouped = overhangsOf(o.faces, 0.1f * lineWidth);
    o.of = grouped.of;
    const size_t groups = grouped.box.size();
    // An overhang is carried once the printed sides of its columns run under it along half its length in x or
    // more, the way they run under a wide one. A thin one (a bar, a lip: at most thinOverhang wide on average
    // across x) is not carried by a grid side that happens to run under it somewhere across its width: its
    // first layer's lines lie within a few tenths of its edges, so it gets columns placed for it below.
    o.toCarry.assign(groups, 0);
    o.from.resize(groups);
    o.to.resize(groups);
    for (size_t g = 0; g < groups; ++g) {
        o.from[g] = grouped.box[g].min.x;
        o.to[g] = grouped.box[g].max.x;
        o.toCarry[g] = grouped.area[g] <= thinOverhang * (o.to[g] - o.from[g]) ? std::numeric_limits<float>::infinity()
                                                                               : 0.5f * (o.to[g] - o.from[g]);
    }
    // A thin overhang that runs along z or across the diagonal (crossing) rests on the sides along x only where
    // they cross it, however many of them pass under it somewhere: it gets the columns of a thin one that carry
    // it, and columns along it of its own (barPass).
    o.members.resize(groups);
    for (int d = 0; d < o.faces.size(); ++d)
        o.members[size_t(o.of[size_t(d)])].push_back(d);
    o.runs.resize(groups);
    o.crossing.resize(groups);
    for (size_t g = 0; g < groups; ++g) {
        o.runs[g] = runOf(o.faces, o.members[g]);
        const Run &r = o.runs[g];
        o.crossing[g] = r.width > 0 && r.width <= thinOverhang && r.to - r.from > 2 * thinOverhang &&
                        std::fabs(r.along.x) < alongAxis;
        if (o.crossing[g])
            o.toCarry[g] = std::numeric_limits<float>::infinity();
    }
    o.carried.assign(groups, false);
    return o;
}

template<class Place>
void SupportGenerator::onGrid(const Face &f, float pitch, float shift, int &budget, const Place &place)
{
    const float r = 1 / pitch;
    const float i0 = std::floor(qMin(f.a.x, qMin(f.b.x, f.c.x)) * r);
    const float i1 = std::ceil(qMax(f.a.x, qMax(f.b.x, f.c.x)) * r);
    const float j0 = std::floor(qMin(f.a.z, qMin(f.b.z, f.c.z)) * r);
    const float j1 = std::ceil(qMax(f.a.z, qMax(f.b.z, f.c.z)) * r);
    // Sample numbers must fit an int; this also skips corners that are not finite.
    const float limit = 1 << 30;
    if (!(i0 >= -limit && i1 <= limit && j0 >= -limit && j1 <= limit))
        return;
    for (int i = int(i0); i <= int(i1); ++i) {
        for (int j = int(j0); j <= int(j1); ++j) {
            if (budget-- <= 0)
                return;
            V3f hit;
            if (!rayTriangle(V3f((float(i) + shift) * pitch, startGap, (float(j) + shift) * pitch), V3f(0, 1, 0), f.c,
                             f.b, f.a, hit))
                continue;
            place(i, j, hit);
            ++hits;
            // The caller keeps its window alive here; an empty callback only means nobody listens.
            if (hits % 32 == 0 && timer.elapsed() > 200)
                report();
        }
    }
}

// The grid: a column at the centre of each even cell where a sample meets an overhang.
void SupportGenerator::gridPass(ObjectOverhangs &o)
{
    for (int d = 0; d < o.faces.size(); ++d) {
        const Face &f = o.faces[d];
        int unlimited = std::numeric_limits<int>::max();
        onGrid(f, spacing, 0, unlimited, [&](int i, int j, const V3f &hit) {
            // Two neighbouring samples share the centre of the even cell, so the columns stand on a grid of
            // pitch 2 * spacing while the height comes from the sample itself.
            const V3f point((float(i & ~1) + 0.5f) * spacing, hit.y, (float(j & ~1) + 0.5f) * spacing);
            const size_t g = size_t(o.of[size_t(d)]);
            // A column that carries something where it stands is moved in under the part; one in a cell beyond the
            // part's edge, which carries nothing there, is none.
            const V3f start = scene.keptInside(point, spacing) - V3f(0, startGap, 0);
            if (!scene.carriesSomething(start, spacing))
                return;
            if (addColumn(project, scene, scene.keptUnder(point, spacing), f.n, spacing) && !o.carried[g]) {
                o.toCarry[g] -= scene.sideUnder(project.supports.last().a, spacing);
                o.carried[g] = o.toCarry[g] <= 0;
            }
        });
    }
}

// An overhang that the grid passes by (no wider than the spacing, or whose columns would stand beside it or in
// what lies under its other half, or hold it between their printed sides) gets columns at samples of its own, on
// the first of grids ever finer down to a twentieth of a millimetre that has a sample where a column stands,
// sampled at the middles of their cells: a model's edges lie on whole millimetres more often than not, and a
// column on an edge carries only half of itself. Along the overhang they stand at least a column apart, so that
// their sides run under as much of its length as fits. A column centred on a sample of an overhang narrower than
// the spacing can hold it between its printed sides, so columns beside it print sides under it, at the middle of
// the overhang across the sides or a little in from each edge (addSidesUnder). The budget bounds the search under
// an overhang that cannot carry a column (one that hovers less than a column's length over what lies under it).
void SupportGenerator::thinOverhangPass(const ObjectOverhangs &o)
{
    std::vector<std::vector<int>> facesOf(o.carried.size());
    for (int d = 0; d < o.faces.size(); ++d)
        if (!o.carried[size_t(o.of[size_t(d)])])
            facesOf[size_t(o.of[size_t(d)])].push_back(d);
    for (size_t g = 0; g < o.carried.size(); ++g) {
        int budget = 4096;
        std::vector<V3f> placed;
        for (float pitch = spacing; !facesOf[g].empty() && placed.empty() && pitch >= 0.05f && budget > 0; pitch /= 2) {
            // Along x from one end of the overhang, so that as many columns as its length holds stand under it.
            std::vector<std::pair<V3f, V3f>> samples; // point, normal
            for (int d : facesOf[g])
                onGrid(o.faces[d], pitch, 0.5f, budget,
                       [&](int, int, const V3f &sample) { samples.emplace_back(sample, o.faces[d].n); });
            // The first from half a column in from the end, so that the whole of its printed side runs under
            // the overhang; then the rest in order.
            const float first = o.from[g] + 0.5f * spacing;
            std::stable_sort(samples.begin(), samples.end(), [&](const auto &l, const auto &r) {
                const bool lIn = l.first.x >= first, rIn = r.first.x >= first;
                return lIn != rIn ? lIn : l.first.x < r.first.x;
            });
            for (const auto &[sample, n] : samples) {
                // Across the middle of the overhang first, at the nearest of the places along x that keep the
                // columns' sides whole under it from its end on, then at the sample's own x; where none stands,
                // or no partner stands beside it, at the sample itself.
                const float pitch2 = 2 * spacing, x0 = first;
                const V3f lattice(x0 + pitch2 * std::round((sample.x - x0) / pitch2), sample.y, sample.z);
                for (const Across &across :
                     {acrossOverhang(o.faces, facesOf[g], lattice, spacing, zAxis),
                      acrossOverhang(o.faces, facesOf[g], sample, spacing, zAxis), Across{sample, 0}}) {
                    const V3f &hit = across.middle;
                    const bool crowded = std::any_of(placed.begin(), placed.end(), [&](const V3f &q) {
                        return std::fabs(q.x - hit.x) < spacing && std::fabs(q.z - hit.z) < 2 * spacing;
                    });
                    if (crowded || !addColumn(project, scene, hit, n, spacing))
                        continue;
                    const SupportBar partner = project.supports.last();
                    if (scene.sideUnder(partner.a, spacing) == 0 &&
                        !addSidesUnder(project, scene, across, zAxis, n, spacing, &partner) && hit != sample) {
                        project.supports.removeLast();
                        scene.removed(partner.a, partner.b);
                        continue;
                    }
                    placed.push_back(hit);
                    break;
                }
            }
        }
    }
}

// A thin bar along z: columns beside it whose sides along z (which the slicer prints under such an overhang) run
// under it end to end, a column long each, from half a column in from its end; across the diagonal, columns beside
// it whose sides along x cross its middle, diagonalStep apart from its middle out. Those that cannot stand there
// lean their feet back toward it.
void SupportGenerator::barPass(const ObjectOverhangs &o)
{
    for (size_t g = 0; g < o.crossing.size(); ++g) {
        if (!o.crossing[g])
            continue;
        const Run &r = o.runs[g];
        // Only a side of each crosses or runs under the bar: columns as wide as the pitch would stand mostly
        // beside it, to the plate.
        const float width = std::min(spacing, barColumnWidth);
        if (std::fabs(r.along.z) >= alongAxis) {
            for (float t = r.from + 0.5f * width; t - 0.5f * width < r.to; t += width) {
                const Across a = acrossOverhang(o.faces, o.members[g], r.centre + r.along * t, width, xAxis);
                if (a.halfWidth > 0)
                    addSidesUnder(project, scene, a, xAxis, V3f(0, -1, 0), width, nullptr);
            }
            continue;
        }
        const float middle = 0.5f * (r.from + r.to);
        const int beside = int((r.to - middle) / diagonalStep);
        for (int n = -beside; n <= beside; ++n) {
            const Across a = acrossOverhang(o.faces, o.members[g],
                                            r.centre + r.along * (middle + float(n) * diagonalStep), width, zAxis);
            if (a.halfWidth > 0)
                addSidesUnder(project, scene, Across{a.middle, 0}, zAxis, V3f(0, -1, 0), width, nullptr);
        }
    }
}

// Where a part of the body begins in mid-air (the bottom of a dip in an underside whose columns stand beside it,
// the round end of a hook, the tip of a wedge or a cone too steep to be an overhang), a column of its own stands
// unless one already holds up the first layers there. A column narrower than the part gets columns beside it whose
// printed sides run under it, as a thin overhang's does.
void SupportGenerator::lowPointPass(int k)
{
    for (const LowPoint &low : scene.lowPointsOf(k, lowPointDepth)) {
        if (std::any_of(project.supports.begin(), project.supports.end(),
                        [&](const SupportBar &bar) { return holdsUp(scene, bar, low); }))
            continue;
        const V3f down(0, -1, 0);
        // At the middle of the bottom, or where that lies off the surface (the bottom of a ring) at its corner.
        // Over a part too near for a column, or where no column's foot stands, none is: the slice says where
        // nothing prints under it (unheldLowPoints).
        if (!addColumn(project, scene, low.at, down, spacing) &&
            !addColumn(project, scene, low.corner, down, spacing) &&
            !addLowPointColumn(project, scene, low.corner, spacing) && !addPlateTipColumn(project, scene, low, spacing))
            continue;
        const int column = project.supports.size() - 1;
        const SupportBar partner = project.supports.last();
        // A column wider than the part prints its sides beside the part's first lines: columns beside it run a side
        // under them, risen to the part's depth so that they print on the layer under those lines however high the
        // part prints them. Where they cannot stand, the slice says where nothing prints under the part.
        if (!sidesRunUnder(partner, low, lineRule(lineWidth, scene.layerHeight))) {
            const int before = project.supports.size();
            if (addSidesUnder(project, scene, Across{V3f(low.at.x, low.at.y, low.middleZ), low.halfDepth}, zAxis, down,
                              spacing, &partner))
                for (int b = before; b < project.supports.size(); ++b)
                    raiseTop(scene, project.supports[b], low.bottom.max.y);
        }
        const float from = partner.top().y + startGap;
        if (carryTip(project, scene, column, spacing)) {
            risenFrom.resize(qMax(risenFrom.size(), size_t(column) + 1), std::numeric_limits<float>::infinity());
            risenFrom[size_t(column)] = from;
        }
    }
}

} // namespace

void Project::generateSupports(const SupportOptions &options, const std::function<void()> &progress)
{
    PerfScope step(supportGenerationStep);
    supports.clear();
    supportsValid = false;
    // Without a positive pitch there is no sample grid (and the sample loops would never end).
    if (!(options.spacing > 0) || !std::isfinite(options.spacing))
        return;
    SupportGenerator generator(*this, options, progress);
    for (int k = 0; k < objects.size(); ++k)
        generator.addObject(k);
    generator.firstLinesPass();
}

namespace {

// The low points of the objects that rest on nothing just under them and that no column that held(scene, bar, low)
// accepts holds up.
template<class Held> QVector<V3f> lowPointsOpen(const Project &project, const Held &held)
{
    QVector<V3f> open;
    // Only where the columns' heads and the surfaces meet is asked, nothing of the lines printed beside them.
    const GridScene scene(project, 0);
    for (int k = 0; k < project.objects.size(); ++k)
        for (const LowPoint &low : scene.lowPointsOf(k, lowPointDepth))
            if (std::none_of(project.supports.begin(), project.supports.end(),
                             [&](const SupportBar &bar) { return held(scene, bar, low); }) &&
                !restsOnSomething(scene, low.at))
                open.append(low.at);
    return open;
}

} // namespace

QVector<V3f> Project::unheldLowPoints() const
{
    return lowPointsOpen(*this, [](const GridScene &scene, const SupportBar &bar, const LowPoint &low) {
        return holdsUp(scene, bar, low);
    });
}

QVector<V3f> Project::lowPointsOverNothing() const
{
    return lowPointsOpen(*this, [](const GridScene &, const SupportBar &, const LowPoint &) { return false; });
}
