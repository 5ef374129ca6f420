#include "slicer/model/lowpoints.h"
#include "slicer/model/meshgen.h"
#include "slicer/model/meshparts.h"
#include "slicer/model/nearpoints.h"
#include "slicer/model/project.h"
#include "slicer/model/slicecheck.h"
#include "tests/model/gcodecheck.h"
#include "tests/model/meshtestsupport.h"
#include "tests/model/slicetestsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace test_supports {

using namespace meshtest;

const V3f down(0, -1, 0), up(0, 1, 0);

Obj &addMesh(Project &p, Faces mesh, const M44f &transform = M44f::identity())
{
    p.objects.append(Obj(&p.cache));
    Obj &o = p.objects.last();
    o.mesh = p.cache.add(mesh);
    o.name = QString("mesh%1").arg(p.objects.size());
    o.meshChanged();
    o.transform = transform;
    p.updateNames();
    return o;
}

// A 60 x 60 x 5 mm slab at 30 mm on a post of 8 x 8 mm, as one mesh of two touching boxes. The diagonals of
// their horizontal faces pass by the sample grids of the tests: the inside test counts a ray through an edge
// shared by two triangles twice.
Faces tShape()
{
    Faces m = cube(box(-4, 0, -3.5f, 4, 30, 4.5f));
    m.faces += cube(box(-30, 30, -29, 30, 35, 31)).faces;
    return m;
}

// Radii 30 and 10 mm, lying on y = 0, wound outward.
Faces torus(int tube)
{
    const int around = 2 * tube;
    auto at = [&](int i, int j) {
        const double u = 2 * M_PI * (i % around) / around, v = 2 * M_PI * (j % tube) / tube;
        const double d = 30 + 10 * std::cos(v);
        return V3f(float(d * std::cos(u)), float(10 + 10 * std::sin(v)), float(-d * std::sin(u)));
    };
    Faces m;
    for (int i = 0; i < around; ++i)
        for (int j = 0; j < tube; ++j) {
            m.faces.append(Face(at(i, j), at(i + 1, j), at(i + 1, j + 1)));
            m.faces.append(Face(at(i, j), at(i + 1, j + 1), at(i, j + 1)));
        }
    return m;
}

std::set<std::pair<float, float>> footprints(const Project &p)
{
    std::set<std::pair<float, float>> xz;
    for (const SupportBar &b : p.supports)
        xz.insert({b.a.x, b.a.z});
    return xz;
}

// Whether a surface lies straight above q, no further than reach.
bool surfaceOver(Project &p, const V3f &q, float reach)
{
    V3f hit, normal;
    return p.rayIntersect('o', q, q + up, hit, normal) >= 0 && hit.y - q.y <= reach;
}

// Whether the column with top end a carries something: a surface lies above its centre or a point halfway out to
// its sides, at most half a diameter (and 0.2 mm) up.
bool carriesSomething(Project &p, const V3f &a, float diameter)
{
    const float q = 0.25f * diameter;
    for (const V3f &c : {a, a + V3f(q, 0, 0), a + V3f(-q, 0, 0), a + V3f(0, 0, q), a + V3f(0, 0, -q)})
        if (surfaceOver(p, c, 0.5f * diameter + 0.2f))
            return true;
    return false;
}

// Whether a surface lies above the sides along x that a column of the generated diameter prints.
bool sidesCarry(Project &p, const V3f &a, float diameter)
{
    const float h = 0.49f * diameter, q = 0.25f * diameter;
    for (float dz : {-h, h})
        for (float dx : {-q, 0.0f, q})
            if (surfaceOver(p, a + V3f(dx, 0, dz), INFINITY))
                return true;
    return false;
}

// How much of the column's length holds up what lies over one of its printed sides: the most of either side, in
// thirds of the diameter, over which a surface lies over the whole printed line (0.2 mm to either side).
float sideUnder(Project &p, const V3f &a, float diameter)
{
    const float h = 0.49f * diameter, q = 0.25f * diameter;
    int most = 0;
    for (float dz : {-h, h}) {
        int under = 0;
        for (float dx : {-q, 0.0f, q})
            under += surfaceOver(p, a + V3f(dx, 0, dz - 0.2f), INFINITY) &&
                     surfaceOver(p, a + V3f(dx, 0, dz), INFINITY) &&
                     surfaceOver(p, a + V3f(dx, 0, dz + 0.2f), INFINITY);
        most = std::max(most, under);
    }
    return float(most) * diameter / 3;
}

// The point of the faces halfway across them along z at the x of point, where they end on either side of it (no
// further than reach, found to a hundredth of a millimetre by halving steps of 0.25 mm), and half the width between
// those ends; point and no width where the middle lies over none of them.
std::pair<V3f, float> acrossMiddle(const std::vector<Face> &faces, const V3f &point, float reach)
{
    V3f hit;
    const auto over = [&](float z) {
        for (const Face &f : faces)
            if (rayTriangle(V3f(point.x, 0.1f, z), up, f.c, f.b, f.a, hit))
                return true;
        return false;
    };
    const auto extent = [&](float sign) {
        float inside = 0, outside = 0.25f;
        while (outside <= reach && over(point.z + sign * outside)) {
            inside = outside;
            outside += 0.25f;
        }
        outside = std::min(outside, reach);
        while (outside - inside > 0.01f) {
            const float middle = 0.5f * (inside + outside);
            (over(point.z + sign * middle) ? inside : outside) = middle;
        }
        return inside;
    };
    const float upward = extent(1), downward = extent(-1);
    const float middle = point.z + 0.5f * (upward - downward);
    return over(middle) ? std::pair{hit, 0.5f * (upward + downward)} : std::pair{point, 0.0f};
}

// The generation rule sample by sample, with every column placed through addSupport (each query a pass over
// every triangle and column) unless it would carry nothing: the grid of the spacing, then for each overhang (faces
// joined at their edges) under which the printed sides of the grid's columns run along less than half its length
// in x, or which is no more than 3 mm wide on average, the middles of ever finer grids until columns stand, a
// spacing apart along x (two across), taken along x from half a column in from its end, each with neighbours whose
// sides run under it unless its own sides do (its partner's ends do not crowd them): one under the middle of an
// overhang up to 1 mm wide, else one 0.4 mm in from either edge, else (neither standing) one under the middle; each
// upright, else leaning its foot back towards the middle by steps of 0.25 mm, no more than its height and clear of
// every part. A column goes
// across the middle of the overhang, at the nearest place 2 * spacing apart from half a column in from the end, else
// at its sample's x, else at the sample; a column across the middle beside which no neighbour stands is taken back.
// Every column stands wholly on what is under it.
void generateBySamples(Project &p, float spacing, float angle)
{
    p.supports.clear();
    const float threshold = float(std::cos(double(angle * 0.017453292f))) - 1.0f;
    // Calls place(i, j, hit) at the samples (i + shift, j + shift) * pitch on the face.
    const auto onGrid = [](const Face &f, float pitch, float shift, int &budget, const auto &place) {
        const float r = 1 / pitch;
        for (int i = int(std::floor(qMin(f.a.x, qMin(f.b.x, f.c.x)) * r));
             i <= int(std::ceil(qMax(f.a.x, qMax(f.b.x, f.c.x)) * r)); ++i)
            for (int j = int(std::floor(qMin(f.a.z, qMin(f.b.z, f.c.z)) * r));
                 j <= int(std::ceil(qMax(f.a.z, qMax(f.b.z, f.c.z)) * r)); ++j) {
                if (budget-- <= 0)
                    return;
                V3f hit;
                if (rayTriangle(V3f((float(i) + shift) * pitch, 0.1f, (float(j) + shift) * pitch), up, f.c, f.b, f.a,
                                hit))
                    place(i, j, hit);
            }
    };
    const auto place = [&](const V3f &point, const V3f &normal, bool mustCarry) {
        const int before = p.supports.size();
        if (!mustCarry || carriesSomething(p, point - V3f(0, 0.1f, 0), spacing))
            p.addSupport(point, normal, spacing);
        return p.supports.size() > before;
    };
    // A column beside partner, which only its ends do not crowd, with its top at point and its foot moved by
    // shift along z, standing wholly on what is under its foot.
    const auto placeBeside = [&](const V3f &point, const V3f &normal, float shift, const SupportBar &partner) {
        SupportBar top, bar;
        if (!p.makeSupportBar(point, normal, spacing, top) ||
            !p.makeSupportBar(point + V3f(0, 0, shift), normal, spacing, bar))
            return false;
        bar.a = top.a;
        if (bar.b.y >= bar.a.y || std::fabs(shift) > bar.a.y - bar.b.y || manhattan(bar.a, bar.b) < 1)
            return false;
        for (const SupportBar &other : p.supports)
            for (const V3f &end : {other.a, other.b})
                if (!(other.a == partner.a && other.b == partner.b) &&
                    (manhattan(end, bar.a) < 1 || manhattan(end, bar.b) < 1))
                    return false;
        for (const ColumnEndSample &s : SupportBar::footSamples(spacing)) {
            const V3f q = bar.b + V3f(s.side, 0.1f, s.across);
            V3f hit, normal;
            if (!(q.y - 0.1f - s.reach <= 0 || p.objectAt(q) >= 0 ||
                  (p.rayIntersect('o', q, q - up, hit, normal) >= 0 && q.y - hit.y <= s.reach + 0.1f)))
                return false;
        }
        // A leaning column runs clear of every part, from just over its foot to three quarters of the way up.
        for (float t : {0.0f, 0.25f, 0.5f, 0.75f})
            for (const ColumnEndSample &s : SupportBar::footSamples(spacing))
                if (shift != 0 &&
                    p.objectAt(bar.b + (bar.a - bar.b) * t + V3f(s.side, t == 0 ? 0.1f : 0, s.across)) >= 0)
                    return false;
        p.appendSupport(bar.a, bar.b, spacing);
        return true;
    };
    // A column of either side (-1, 1) whose side runs along z = middle + offset, upright, else leaning.
    const auto sideAt = [&](const V3f &middle, float offset, std::vector<float> sides, const V3f &normal,
                            const SupportBar &partner) {
        for (float lean : {0.0f, 0.5f * spacing + std::fabs(offset)})
            for (float away : sides)
                for (float shift = 0; shift <= lean + 1e-4f; shift += 0.25f)
                    if (placeBeside(middle + V3f(0, 0, offset + away * 0.5f * spacing), normal, -away * shift, partner))
                        return true;
        return false;
    };
    const auto sidesUnder = [&](const V3f &middle, float halfWidth, const V3f &normal) {
        const SupportBar partner = p.supports.last();
        if (halfWidth > 0.5f) {
            const bool low = sideAt(middle, -(halfWidth - 0.4f), {-1}, normal, partner);
            const bool high = sideAt(middle, halfWidth - 0.4f, {1}, normal, partner);
            if (low || high)
                return true;
        }
        return sideAt(middle, 0, {-1, 1}, normal, partner);
    };
    // A grid column moved in as far as its square passes the plan of the parts over it that are two columns wide
    // or wider, its top on the underside over its new place.
    std::vector<Box3f> boxes;
    for (const Obj &o : p.objects)
        boxes.push_back(o.transformedTriangles(true).boundingBox());
    const auto keptUnder = [&](const V3f &point) {
        const float half = spacing / 2;
        std::vector<Box3f> over;
        for (const Box3f &b : boxes)
            if (point.x >= b.min.x - half && point.x <= b.max.x + half && point.z >= b.min.z - half &&
                point.z <= b.max.z + half && point.y >= b.min.y - 1e-3f && point.y <= b.max.y + 1e-3f)
                over.push_back(b);
        if (over.empty())
            return point;
        Box3f plan = over[0];
        for (const Box3f &b : over)
            plan = Box3f(V3f(std::min(plan.min.x, b.min.x), 0, std::min(plan.min.z, b.min.z)),
                         V3f(std::max(plan.max.x, b.max.x), 0, std::max(plan.max.z, b.max.z)));
        const auto in = [&](float v, float lo, float hi) {
            return hi - lo < 4 * half || (v - half >= lo - 0.04f && v + half <= hi + 0.04f)
                       ? v
                       : std::clamp(v, lo + half, hi - half);
        };
        V3f q(in(point.x, plan.min.x, plan.max.x), point.y, in(point.z, plan.min.z, plan.max.z));
        const float moved = std::fabs(q.x - point.x) + std::fabs(q.z - point.z);
        V3f hit, normal;
        if (moved > 0 && p.rayIntersect('o', q - V3f(0, 0.1f, 0), q + up, hit, normal) >= 0 && hit.y - q.y <= moved)
            q.y = hit.y;
        return q;
    };
    for (int k = 0; k < p.objects.size(); ++k) {
        QVector<Face> overhangs;
        for (const Face &f : p.objects[k].transformedTriangles(true).faces)
            if (f.n.y < threshold)
                overhangs.append(f);
        const std::vector<int> overhangOf = weldedEdgeGroups(overhangs);
        std::map<int, float> toCarry, from, area;
        for (int d = 0; d < overhangs.size(); ++d) {
            const Face &f = overhangs[d];
            const int o = overhangOf[size_t(d)];
            const float lo = std::min({f.a.x, f.b.x, f.c.x}), hi = std::max({f.a.x, f.b.x, f.c.x});
            const bool seen = from.count(o);
            from[o] = seen ? std::min(from[o], lo) : lo;
            toCarry[o] = seen ? std::max(toCarry[o], hi) : hi;
            area[o] += 0.5f * std::fabs(cross(f.b - f.a, f.c - f.a).y);
        }
        for (auto &[o, to] : toCarry)
            to = area[o] <= 3 * (to - from[o]) ? INFINITY : 0.5f * (to - from[o]);
        std::set<int> carried;
        for (int d = 0; d < overhangs.size(); ++d) {
            int unlimited = std::numeric_limits<int>::max();
            const int o = overhangOf[size_t(d)];
            onGrid(overhangs[d], spacing, 0, unlimited, [&](int i, int j, const V3f &hit) {
                const V3f point((float(i & ~1) + 0.5f) * spacing, hit.y, (float(j & ~1) + 0.5f) * spacing);
                if (carriesSomething(p, point - V3f(0, 0.1f, 0), spacing) &&
                    place(keptUnder(point), overhangs[d].n, true) && !carried.count(o)) {
                    toCarry[o] -= sideUnder(p, p.supports.last().a, spacing);
                    if (toCarry[o] <= 0)
                        carried.insert(o);
                }
            });
        }
        const int count = overhangs.isEmpty() ? 0 : *std::max_element(overhangOf.begin(), overhangOf.end()) + 1;
        for (int o = 0; o < count; ++o) {
            if (carried.count(o))
                continue;
            int budget = 4096;
            std::vector<V3f> placed;
            std::vector<Face> faces;
            for (int d = 0; d < overhangs.size(); ++d)
                if (overhangOf[size_t(d)] == o)
                    faces.push_back(overhangs[d]);
            const float first = from[o] + 0.5f * spacing;
            for (float pitch = spacing; placed.empty() && pitch >= 0.05f && budget > 0; pitch /= 2) {
                std::vector<std::pair<V3f, V3f>> samples;
                for (const Face &f : faces)
                    onGrid(f, pitch, 0.5f, budget, [&](int, int, const V3f &hit) { samples.push_back({hit, f.n}); });
                std::stable_sort(samples.begin(), samples.end(), [&](const auto &l, const auto &r) {
                    const bool lIn = l.first.x >= first, rIn = r.first.x >= first;
                    return lIn != rIn ? lIn : l.first.x < r.first.x;
                });
                for (const auto &[sample, n] : samples) {
                    const V3f lattice(first + 2 * spacing * std::round((sample.x - first) / (2 * spacing)), sample.y,
                                      sample.z);
                    for (const auto &[hit, halfWidth] :
                         {acrossMiddle(faces, lattice, spacing), acrossMiddle(faces, sample, spacing),
                          std::pair{sample, 0.0f}}) {
                        if (std::any_of(placed.begin(), placed.end(), [&](const V3f &q) {
                                return std::fabs(q.x - hit.x) < spacing && std::fabs(q.z - hit.z) < 2 * spacing;
                            }))
                            continue;
                        if (!place(hit, n, true))
                            continue;
                        if (sideUnder(p, p.supports.last().a, spacing) == 0 && !sidesUnder(hit, halfWidth, n) &&
                            !(hit == sample)) {
                            p.removeSupport(p.supports.size() - 1);
                            continue;
                        }
                        placed.push_back(hit);
                        break;
                    }
                }
            }
        }
    }
}

// A UV sphere of radius r about c, wound outward.
Faces sphere(const V3f &c, float r, int around = 32, int rings = 16)
{
    const auto at = [&](int i, int j) {
        const double u = 2 * M_PI * i / around, v = M_PI * j / rings;
        return c +
               V3f(float(r * std::sin(v) * std::cos(u)), float(-r * std::cos(v)), float(r * std::sin(v) * std::sin(u)));
    };
    Faces m;
    for (int i = 0; i < around; ++i)
        for (int j = 0; j < rings; ++j) {
            if (j > 0)
                m.faces.append(Face(at(i, j), at(i, j + 1), at(i + 1, j)));
            if (j < rings - 1)
                m.faces.append(Face(at(i + 1, j), at(i, j + 1), at(i + 1, j + 1)));
        }
    return m;
}

const auto isSupport = [](const gcodecheck::Extrusion &e) { return e.type == "Support" || e.type == "SoftSupport"; };

// For each layer above the first that prints support, its Z and the share of its support paths' length that lies
// within 0.45 mm of what the layer below printed.
std::vector<std::pair<double, double>> supportOverBelow(const gcodecheck::Program &g)
{
    std::vector<std::pair<double, double>> shares;
    for (int b = g.extrusions.first().block + 1; b < g.blocks.size(); ++b) {
        const double share = gcodecheck::shareOver(
            g, [&](const gcodecheck::Extrusion &e) { return e.block == b && isSupport(e); },
            [](const gcodecheck::Extrusion &) { return true; }, 0.45);
        if (share >= 0)
            shares.emplace_back(g.blocks[b].z, share);
    }
    return shares;
}

// A bar on a leg at its left end whose underside dips twice on the way to its right end, to flats 1 mm and 0.8 mm
// wide at 12.2 and 15.3 mm: each the lowest point of a part of the body, in mid-air, between places where columns
// under the underside's slopes stand.
Faces dippedBar()
{
    return profiledBar({{-24, 0},
                        {-20, 0},
                        {-15, 20},
                        {-8.5f, 12.2f},
                        {-7.5f, 12.2f},
                        {0, 20},
                        {8.6f, 15.3f},
                        {9.4f, 15.3f},
                        {16, 22},
                        {22, 24}});
}

class SupportSlice : public slicetest::OneThread
{
protected:
    // The program of a slice of the meshes with generated supports; empty when the slice is refused.
    gcodecheck::Program sliced(const QVector<Faces> &meshes, float spacing)
    {
        slicetest::SliceRun run;
        for (const Faces &m : meshes)
            addMesh(run.project, m);
        run.project.generateSupports({spacing, 45, 0.4f}, [] {});
        columns = run.project.supports;
        QByteArray gcode;
        refusal = thrownText([&] { gcode = run.slice(); });
        return gcodecheck::read(gcode);
    }
    QList<SupportBar> columns;
    std::string refusal;
};

TEST(Supports, HandPlacedColumnStandsOnBedOrModel)
{
    struct Case
    {
        const char *what;
        V3f point, normal;
        bool made;     // makeSupportBar
        V3f a, b;      // the column when made
        bool appended; // addSupport
    };
    const float below = 10 - 0.1f;
    const Case cases[] = {
        {"under the plate to the bed", V3f(1, 10, 3), down, true, V3f(1, below, 3), V3f(1, 0, 3), true},
        {"slanted surface, column still vertical", V3f(2, 10, -3), V3f(0.6f, -0.8f, 0), true, V3f(2, below, -3),
         V3f(2, 0, -3), true},
        {"from the air onto the plate", V3f(0, 20, 0), down, true, V3f(0, 20 - 0.1f, 0), V3f(0, 12, 0), true},
        {"under the roof onto the pedestal", V3f(25, 15, 0), down, true, V3f(25, 15 - 0.1f, 0), V3f(25, 5, 0), true},
        {"pedestal top up to the roof", V3f(25, 5, 0), up, true, V3f(25, 5 + 0.1f, 0), V3f(25, 15, 0), true},
        {"upward with nothing above", V3f(0, 12, 0), up, false, V3f(), V3f(), false},
        {"horizontal normal", V3f(0, 10, 0), V3f(1, 0, 0), false, V3f(), V3f(), false},
        {"start inside an object", V3f(24, 16, 1), down, false, V3f(), V3f(), false},
        // The inside test's ray leaves through the diagonal that the roof's top triangles share.
        {"start inside, under a diagonal", V3f(25, 16.1f, 0), down, false, V3f(), V3f(), false},
        {"0.05 mm high", V3f(50, 0.15f, 50), down, false, V3f(), V3f(), false},
        {"0.8 mm long", V3f(50, 0.9f, 50), down, true, V3f(50, 0.9f - 0.1f, 50), V3f(50, 0, 50), false},
    };
    for (const Case &c : cases) {
        Project p;
        addMesh(p, cube(box(-10, 10, -10, 10, 12, 10)));
        addMesh(p, cube(box(20, 0, -5, 30, 5, 5)));
        addMesh(p, cube(box(20, 15, -5, 30, 17, 5)));
        SupportBar bar;
        ASSERT_EQ(p.makeSupportBar(c.point, c.normal, 1.5f, bar), c.made) << c.what;
        if (c.made) {
            EXPECT_EQ(bar.a, c.a) << c.what;
            EXPECT_EQ(bar.b.x, c.b.x) << c.what;
            EXPECT_NEAR(bar.b.y, c.b.y, 1e-5) << c.what;
            EXPECT_EQ(bar.b.z, c.b.z) << c.what;
            EXPECT_EQ(bar.diameter, 1.5f) << c.what;
            EXPECT_EQ(bar.mesh.faces.size(), 16) << c.what;
        }
        p.rebuildSupportGeometry();
        EXPECT_EQ(p.addSupport(c.point, c.normal, 1.5f), c.appended) << c.what;
        ASSERT_EQ(p.supports.size(), c.appended ? 1 : 0) << c.what;
        EXPECT_EQ(p.supportsValid, !c.appended) << c.what; // a refusal changes nothing
        if (c.appended) {
            EXPECT_EQ(p.supports[0].a, bar.a) << c.what;
            EXPECT_EQ(p.supports[0].b, bar.b) << c.what;
        }
    }
}

TEST(Supports, CrowdedEndsAreRefused)
{
    Project p;
    addMesh(p, cube(box(-10, 10, -10, 10, 12, 10)));
    EXPECT_EQ(p.findSupportEnd(V3f(), 1), -1);
    ASSERT_TRUE(p.addSupport(V3f(0, 10, 0), down, 2));
    // A second click on the same spot, or one whose ends come within 1 mm (Manhattan) of the first column's.
    EXPECT_FALSE(p.addSupport(V3f(0, 10, 0), down, 2));
    EXPECT_FALSE(p.addSupport(V3f(0.4f, 10, 0.5f), down, 2));
    EXPECT_TRUE(p.addSupport(V3f(0.5f, 10, 0.5f), down, 2));
    ASSERT_EQ(p.supports.size(), 2);

    // The first column in list order with either end nearer than the tolerance.
    EXPECT_EQ(p.findSupportEnd(V3f(0.25f, 0, 0.25f), 1), 0);       // both feet 0.5 away
    EXPECT_EQ(p.findSupportEnd(V3f(0.5f, 10 - 0.1f, 0.5f), 1), 1); // column 0's top exactly 1 away: not nearer
    EXPECT_EQ(p.findSupportEnd(V3f(1.5f, 0, 0.5f), 1), -1);
    EXPECT_EQ(p.findSupportEnd(V3f(1.5f, 0, 0.5f), 1.01f), 1);

    p.appendSupport(V3f(5, 5, 5), V3f(5, 0, 5), 1);
    EXPECT_FALSE(p.supportsValid);
    EXPECT_EQ(p.supports.last().mesh.faces.size(), 16);
}

TEST(Supports, EitherCrowdedEndRefusesTheColumn)
{
    // Steps of different height side by side, so two columns can meet at one end while their other ends lie far
    // apart: the first from the low step (10) down to the bed, the second 0.7 mm away (Manhattan) from under
    // the high step (20) down to the bed, or from under the low step down onto a pedestal (5).
    const struct
    {
        const char *what;
        V3f second;
    } cases[] = {
        {"feet together on the bed, tops 10 mm apart", V3f(10.2f, 20, 2.3f)},
        {"tops together, feet 5 mm apart", V3f(9.5f, 10, 2.4f)},
    };
    for (const auto &c : cases) {
        Project p;
        addMesh(p, cube(box(0, 10, -10, 10, 12, 10)));
        addMesh(p, cube(box(10, 20, -10, 20, 22, 10)));
        addMesh(p, cube(box(5, 0, 2.2f, 9.6f, 5, 10)));
        ASSERT_TRUE(p.addSupport(V3f(9.8f, 10, 2), down, 1)) << c.what;
        ASSERT_EQ(p.supports[0].b.y, 0) << c.what;
        SupportBar bar;
        ASSERT_TRUE(p.makeSupportBar(c.second, down, 1, bar)) << c.what;
        EXPECT_GT(manhattan(bar.a, p.supports[0].a) + manhattan(bar.b, p.supports[0].b), 5) << c.what;
        EXPECT_FALSE(p.addSupport(c.second, down, 1)) << c.what;
        EXPECT_EQ(p.supports.size(), 1) << c.what;
    }
}

TEST(Supports, GenerationUnderAnOverhang)
{
    // Columns stand on the centres of the even cells, a grid of pitch 2 * spacing, but not where their start
    // would lie inside the post. A sample on the slab's edge at x = -30 (spacing 2) or x = 30 (spacing 3)
    // shares its point with the cell beyond the edge, where a column would carry nothing; those of the cells
    // at z = -28.5 and 31.5 (spacing 3), which pass the slab's edges at z = -29 and 31, move in to them.
    struct Case
    {
        float spacing;
        std::vector<float> xs, zs, underPost;
    };
    const Case cases[] = {
        {2,
         {-27, -23, -19, -15, -11, -7, -3, 1, 5, 9, 13, 17, 21, 25, 29},
         {-27, -23, -19, -15, -11, -7, -3, 1, 5, 9, 13, 17, 21, 25, 29},
         {-3, 1}},
        {3,
         {-28.5f, -22.5f, -16.5f, -10.5f, -4.5f, 1.5f, 7.5f, 13.5f, 19.5f, 25.5f},
         {-27.5f, -22.5f, -16.5f, -10.5f, -4.5f, 1.5f, 7.5f, 13.5f, 19.5f, 25.5f, 29.5f},
         {1.5f}},
    };
    for (const Case &c : cases) {
        Project p;
        addMesh(p, tShape());
        p.supports << SupportBar(V3f(50, 10, 50), V3f(50, 0, 50), 1); // replaced
        p.generateSupports({c.spacing, 45, 0.4f}, [] {});
        EXPECT_FALSE(p.supportsValid);

        std::set<std::pair<float, float>> expected;
        for (float x : c.xs)
            for (float z : c.zs)
                if (std::find(c.underPost.begin(), c.underPost.end(), x) == c.underPost.end() ||
                    std::find(c.underPost.begin(), c.underPost.end(), z) == c.underPost.end())
                    expected.insert({x, z});
        EXPECT_EQ(footprints(p), expected) << c.spacing;
        ASSERT_EQ(p.supports.size(), int(expected.size())) << c.spacing;
        for (const SupportBar &b : p.supports) {
            EXPECT_NEAR(b.a.y, 30 - 0.1f, 1e-4) << c.spacing;
            EXPECT_EQ(b.b, V3f(b.a.x, 0, b.a.z)) << c.spacing;
            EXPECT_EQ(b.diameter, c.spacing);
            EXPECT_EQ(b.slope, 0);
        }
    }
}

// An overhang as wide as the spacing, or narrower, falls between the columns' grid: a column must stand under it
// still, and carry it, whatever the spacing.
TEST(Supports, EveryOverhangGetsAColumnWhateverTheSpacing)
{
    const struct
    {
        const char *name;
        Box3f tower, cube;
        float overhangFrom, overhangTo; // x
    } scenes[] = {
        {"a cube half over a tower", box(-5, 0, -5, 5, 20, 5), box(0, 20, -5, 10, 30, 5), 5, 10},
        {"a cube 3 mm over a tower's side", box(-5, 0, -5, 5, 20, 5), box(-2, 20, -5, 8, 30, 5), 5, 8},
        {"a cube 0.6 mm over a tower's side", box(-5.3f, 0, -5, 5.3f, 20, 5), box(-4.1f, 20, -5, 5.9f, 30, 5), 5.3f,
         5.9f},
    };
    for (const auto &s : scenes)
        for (float spacing : {1.0f, 2.0f, 3.0f, 5.0f, 7.0f, 10.0f, 20.0f}) {
            SCOPED_TRACE(std::string(s.name) + ", spacing " + std::to_string(spacing));
            Project p;
            addMesh(p, cube(s.tower));
            addMesh(p, cube(s.cube));
            p.generateSupports({spacing, 45, 0.4f}, [] {});
            bool under = false, printedUnder = false;
            for (const SupportBar &b : p.supports) {
                EXPECT_NEAR(b.a.y, 20 - 0.1f, 1e-4);
                under = under || (carriesSomething(p, b.a, b.diameter) && b.a.x + b.diameter * 0.25f > s.overhangFrom &&
                                  b.a.x - b.diameter * 0.25f < s.overhangTo);
                printedUnder = printedUnder || sidesCarry(p, b.a, b.diameter);
            }
            EXPECT_TRUE(under) << p.supports.size() << " columns";
            EXPECT_TRUE(printedUnder) << p.supports.size() << " columns";
        }
}

TEST(Supports, GenerationFollowsTheAngle)
{
    // A flat plate (its bottom faces straight down) and a square bar turned 45 degrees about its length (its
    // lower faces 45 degrees from straight down: y of their normals -0.707), both floating. Where the angle lets
    // the bar's faces go without, its lowest edge still begins in mid-air: columns stand under that edge alone.
    struct Case
    {
        float angle;
        bool underFlat, underSlanted;
    };
    const Case cases[] = {{0, true, true},   {60, true, true},  {72, true, true},  {74, true, false},
                          {80, true, false}, {89, true, false}, {90, false, false}};
    for (const Case &c : cases) {
        Project p;
        addMesh(p, cube(box(-30, 10, -10, -10, 12, 10)));
        addMesh(p, cube(box(-5, -5, -10, 5, 5, 10)), M44f::rotationZ(float(M_PI / 4)) * M44f::translation(20, 15, 0));
        p.generateSupports({1, c.angle, 0.4f}, [] {});
        int flat = 0, slanted = 0;
        for (const SupportBar &b : p.supports)
            ++(b.a.x < 0 ? flat : slanted);
        EXPECT_EQ(flat > 0, c.underFlat) << c.angle;
        EXPECT_EQ(slanted > 0, c.angle < 90) << c.angle;
        for (const SupportBar &b : p.supports) {
            EXPECT_EQ(b.diameter, 1);
            EXPECT_EQ(b.a.x, b.b.x);
            EXPECT_EQ(b.a.z, b.b.z);
            if (b.a.x > 0 && !c.underSlanted)
                EXPECT_NEAR(b.a.x, 20, 0.01f) << c.angle; // under the edge
            else
                EXPECT_EQ(std::fmod(b.a.x - 0.5f, 2.0f), 0) << b.a.x; // centres of the even cells
        }
    }
}

TEST(Supports, GenerationMatchesPlacementSampleBySample)
{
    // Objects turned so that their own frames are tilted, mirrored, scaled, hidden, overlapping, and columns
    // that stand on other objects: the grids of generation must give exactly the columns of addSupport.
    Project p;
    addMesh(p, torus(24));
    addMesh(p, cube(box(-25, -2, -25, 25, 2, 25)),
            M44f::rotationX(0.5f) * M44f::rotationZ(0.35f) * M44f::translation(3, 32, -2));
    addMesh(p, tShape(), M44f::scaling(-0.7f, 0.9f, 0.8f) * M44f::translation(75, 0, 10));
    addMesh(p, cube(box(0, 0, 0, 0.4f, 0.2f, 0.4f)), M44f::scaling(25.4f) * M44f::translation(-70, 20, 0)).hidden =
        true;
    addMesh(p, cube(box(60, 26, -5, 90, 40, 10)));
    // A bar thinner than the spacings over a block, between the samples of every grid: columns stand beside the
    // ones under it.
    addMesh(p, cube(box(-18, 9, 52.55f, 18, 9.6f, 53.15f)));
    addMesh(p, cube(box(-20, 0, 50, 20, 4, 56)));
    // A bar 2 mm wide over a block 4 mm wide: columns stand under either edge, leaning where they would hang over
    // the block.
    addMesh(p, cube(box(-18, 9, 70, 18, 9.6f, 72)));
    addMesh(p, cube(box(-20, 0, 69, 20, 5, 73)));
    // At spacing 2 the columns under this plate stand on x, z = 1 + 4k, where the blocks below it have their
    // edges and corners; the blocks are turned by whole turns about their centres, so that their frames differ
    // from the world's by rounding only.
    addMesh(p, cube(box(-120, 20, -20, -80, 22, 20)));
    const float turn = 2 * float(M_PI);
    const M44f turns[] = {M44f::rotationX(turn), M44f::rotationZ(-turn),
                          M44f::rotationX(2 * turn) * M44f::rotationZ(turn), M44f::rotationY(turn / 4)};
    for (int k = 0; k < 4; ++k) {
        const V3f c(-111 + 12 * k, 3, -11 + 4 * (k % 2));
        addMesh(p, cube(box(c.x - 4, 0, c.z - 4, c.x + 4, 6, c.z + 4)),
                M44f::translation(-c) * turns[k] * M44f::translation(c));
    }
    for (const auto &[spacing, angle] : {std::pair<float, float>{1.3f, 50}, {2, 0}, {0.7f, 80}}) {
        generateBySamples(p, spacing, angle);
        const QList<SupportBar> expected = p.supports;
        p.generateSupports({spacing, angle, 0.4f}, [] {});
        ASSERT_EQ(p.supports.size(), expected.size()) << spacing;
        EXPECT_GT(expected.size(), 100) << spacing;
        EXPECT_GT(std::count_if(expected.begin(), expected.end(), [](const SupportBar &b) { return b.slope > 0; }), 0)
            << spacing;
        for (int i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(p.supports[i].a, expected[i].a) << spacing << " " << i;
            EXPECT_EQ(p.supports[i].b, expected[i].b) << spacing << " " << i;
            EXPECT_EQ(p.supports[i].diameter, expected[i].diameter);
        }
    }
}

TEST(Supports, GenerationWithoutUsableSpacing)
{
    for (float spacing : {0.0f, -2.0f, NAN, INFINITY}) {
        Project p;
        addMesh(p, tShape());
        p.supports << SupportBar(V3f(50, 10, 50), V3f(50, 0, 50), 1);
        p.supportsValid = true;
        p.generateSupports({spacing, 45, 0.4f}, nullptr);
        EXPECT_TRUE(p.supports.isEmpty()) << spacing;
        EXPECT_FALSE(p.supportsValid);
    }
}

TEST(Supports, JoinedMeshPickingAndSnapshots)
{
    Project p;
    addMesh(p, tShape());
    p.generateSupports({2, 45, 0.4f}, [] {});
    const int n = p.supports.size();
    p.rebuildSupportGeometry();
    ASSERT_EQ(p.supportMesh.faces.size(), 16 * n);
    EXPECT_TRUE(p.supportMesh.supportStyle);
    for (int k = 0; k < n; k += 37)
        for (int t = 0; t < 16; ++t)
            EXPECT_EQ(corners(p.supportMesh, 16 * k + t), corners(p.supports[k].mesh, t)) << k;

    // A ray along x at z = 1 meets the column at x = -27 first.
    V3f point, normal;
    const int picked = p.rayIntersect('s', V3f(-50, 15, 1), V3f(-49, 15, 1), point, normal);
    ASSERT_GE(picked, 0);
    EXPECT_EQ(p.supports[picked].a.x, -27);
    EXPECT_EQ(p.supports[picked].a.z, 1);
    EXPECT_EQ(point.x, -28);

    // An index out of range removes nothing.
    for (int i : {-1, n}) {
        p.removeSupport(i);
        EXPECT_EQ(p.supports.size(), n);
    }

    // Removal as the editor does it, then the undo snapshot taken before brings the column back.
    const QByteArray before = p.saveToStr(true);
    const QVector<Face> joined = p.supportMesh.faces;
    p.removeSupport(picked);
    const int next = p.rayIntersect('s', V3f(-50, 15, 1), V3f(-49, 15, 1), point, normal);
    ASSERT_GE(next, 0);
    EXPECT_EQ(p.supports[next].a.x, -23);
    EXPECT_EQ(p.supportMesh.faces.size(), 16 * (n - 1));
    p.loadFromStr(before, true);
    ASSERT_EQ(p.supports.size(), n);
    p.rebuildSupportGeometry();
    ASSERT_EQ(p.supportMesh.faces.size(), joined.size());
    for (int i = 0; i < joined.size(); ++i)
        ASSERT_EQ(corners(p.supportMesh, i),
                  (std::vector<float>{joined[i].a.x, joined[i].a.y, joined[i].a.z, joined[i].b.x, joined[i].b.y,
                                      joined[i].b.z, joined[i].c.x, joined[i].c.y, joined[i].c.z}))
            << i;
}

TEST_F(SupportSlice, SupportPathsOnlyUnderTheOverhang)
{
    // The slab's underside at 6.05 mm: the columns end at 5.95, inside the layer cut at 5.9, whose upper
    // neighbour (cut at 6.1) is solid slab. The slab's edges lie on sample lines, so the columns that would stand
    // beside them are left out and no column top sticks out beside the slab.
    slicetest::SliceRun run;
    Faces t = cube(box(-4, 0, -3.5f, 4, 6.05f, 4.5f));
    t.faces += cube(box(-12, 6.05f, -14, 12, 8.05f, 12)).faces;
    addMesh(run.project, t);
    run.project.generateSupports({2, 45, 0.4f}, [] {});
    ASSERT_GT(run.project.supports.size(), 20);

    QByteArray gcode;
    const std::string error = thrownText([&] { gcode = run.slice(); });
    ASSERT_EQ(error, "no exception");
    const gcodecheck::Program g = gcodecheck::read(gcode);
    ASSERT_TRUE(g.errors.isEmpty()) << g.errors.mid(0, 5).join("\n").toStdString();
    int softLayers = 0;
    for (const gcodecheck::Block &b : g.blocks) {
        const bool support = b.types.contains("Support"), soft = b.types.contains("SoftSupport");
        if (b.z < 5.85) {
            EXPECT_TRUE(support) << b.z;
        }
        if (b.z > 6.15) {
            EXPECT_FALSE(support || soft) << b.z;
        }
        if (soft) {
            EXPECT_NEAR(b.z, 6.0, 0.05);
            ++softLayers;
        }
    }
    EXPECT_EQ(softLayers, 1);
}

// A bar of that width from x -8 to 8 at height bottom, turned about the vertical from along x.
Faces turnedBar(float width, float bottom, float turn)
{
    const float half = width / 2;
    Faces bar = cube(box(-8, bottom, -half, 8, bottom + width, half));
    const float c = std::cos(turn), s = std::sin(turn);
    for (Face &f : bar.faces) {
        V3f p[3] = {f.a, f.b, f.c};
        for (V3f &q : p)
            q = V3f(q.x * c - q.z * s, q.y, q.x * s + q.z * c);
        f = Face(p[0], p[1], p[2]);
    }
    return bar;
}

// The share of the first layers of what lies from height bottom up that lies over support paths.
double shareOverSupport(const gcodecheck::Program &g, float bottom)
{
    return gcodecheck::shareOver(
        g, [&](const gcodecheck::Extrusion &e) { return !isSupport(e) && e.type != "Skirt" && e.z > bottom - 0.5; },
        isSupport, 0.4);
}

// A bar W x W mm, 16 mm long, 5 mm over a 20 mm cube or over the plate beside a low block: however thin, as long
// as it is a line wide, and whatever the spacing, its first layer lies over the printed sides of columns as much as
// an overhang does. Columns that must stand side by side to put a printed side under it are not crowded out.
TEST_F(SupportSlice, AThinBarsFirstLayerLiesOnSupportPaths)
{
    const struct
    {
        float width, spacing;
        bool overCube;
    } cases[] = {{0.6f, 1.5f, true},
                 {0.8f, 1.8f, true},
                 {0.5f, 1.2f, true},
                 {0.5f, 1.8f, true},
                 {0.7f, 3, true},
                 {0.6f, 1.5f, false},
                 {0.8f, 1.8f, false},
                 {0.5f, 1.2f, false},
                 // A column of the grid prints a side along the bar's edge, or under only a short piece of it.
                 {0.8f, 10, true},
                 {1.2f, 4, true},
                 {1.0f, 8, true},
                 {1.5f, 6, true},
                 {2.5f, 1.8f, true},
                 {0.8f, 10, false},
                 {1.2f, 4, false},
                 {1.0f, 15, false},
                 {0.8f, 12, false},
                 {1.5f, 5, false},
                 // Columns as wide as the spacing beside a bar over a 20 mm cube: they lean their feet back onto it.
                 {0.6f, 12, true},
                 {0.8f, 15, true},
                 // A bar a few lines wide: a side a little in from each edge, along the whole bar, whatever a grid
                 // column's side passing under it somewhere across its width.
                 {1.2f, 8, true},
                 {2.0f, 4, true},
                 {1.5f, 8, false},
                 {2.5f, 3, false},
                 // The sides under either edge lie side by side, closer than the columns are wide: both print.
                 {1.5f, 10, false},
                 {2.0f, 12, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "bar " << c.width << " mm at spacing " << c.spacing
                                        << (c.overCube ? " over the cube" : " beside a block"));
        const float bottom = c.overCube ? 25 : 5, half = c.width / 2;
        const Faces under = c.overCube ? cube(box(-10, 0, -10, 10, 20, 10)) : cube(box(-30, 0, -10, -10, 3, 10));
        const gcodecheck::Program g =
            sliced({under, cube(box(-8, bottom, -half, 8, bottom + c.width, half))}, c.spacing);
        ASSERT_EQ(refusal, "no exception");
        EXPECT_GE(shareOverSupport(g, bottom), 0.45);
    }
}

// The bar of AThinBarsFirstLayerLiesOnSupportPaths turned along z or across the diagonal: the columns' sides along
// x cross it only here and there, so its first layer lies over printed sides only where columns along it of its own
// print sides that follow it or cross it often enough.
TEST_F(SupportSlice, ABarsFirstLayerLiesOnSupportPathsWhicheverWayItRuns)
{
    const struct
    {
        const char *way;
        float turn; // about the vertical, from along x
    } ways[] = {{"along x", 0}, {"along z", float(M_PI / 2)}, {"across the diagonal", float(M_PI / 4)}};
    for (const auto &way : ways)
        for (bool overCube : {true, false})
            for (float spacing : {3.0f, 4.0f, 8.0f, 12.0f, 15.0f, 20.0f})
                for (float width : {1.5f, 2.5f}) {
                    SCOPED_TRACE(testing::Message() << "bar " << width << " mm " << way.way << " at spacing " << spacing
                                                    << (overCube ? " over the cube" : " beside a block"));
                    const float bottom = overCube ? 25 : 5;
                    const Faces under =
                        overCube ? cube(box(-10, 0, -10, 10, 20, 10)) : cube(box(-30, 0, -10, -10, 3, 10));
                    const gcodecheck::Program g = sliced({under, turnedBar(width, bottom, way.turn)}, spacing);
                    ASSERT_EQ(refusal, "no exception");
                    EXPECT_GE(shareOverSupport(g, bottom), 0.45);
                }
}

// A bar along z, turned a degree either way, has its main axis pointing to the front or to the back: either way the
// sides of its own columns follow it end to end, and its first layer lies over them all along, where columns that
// only cross it (as across the diagonal) would leave a third of it over nothing.
TEST_F(SupportSlice, ABarAlongZIsFollowedWhicheverWayItsAxisPoints)
{
    const float degree = float(M_PI / 180);
    for (float turn : {float(M_PI / 2) - degree, float(M_PI / 2) + degree})
        for (float spacing : {4.0f, 8.0f, 20.0f}) {
            SCOPED_TRACE(testing::Message() << "turned " << turn / degree << " degrees at spacing " << spacing);
            const gcodecheck::Program g =
                sliced({cube(box(-10, 0, -10, 10, 20, 10)), turnedBar(1.5f, 25, turn)}, spacing);
            ASSERT_EQ(refusal, "no exception");
            EXPECT_GE(shareOverSupport(g, 25), 0.95);
        }
}

// The low points of the dipped bar are its foot on the plate and the middles of its dips' flats, whether the file
// shares the corners of its faces or writes each face's own a few thousandths apart.
TEST(Supports, LowPointsAreTheBottomsOfWhatBeginsInMidAir)
{
    const V3f expected[] = {{-22, 0, 0}, {-8, 12.2f, 0}, {9, 15.3f, 0}};
    for (const float jitter : {0.0f, 0.005f}) {
        SCOPED_TRACE(jitter);
        const QVector<Face> faces = jittered(dippedBar().faces, jitter, 1);
        XzGrid grid;
        grid.build(faces.size(), 1e-3f, [&](int i, V3f *p) {
            p[0] = faces[i].a;
            p[1] = faces[i].b;
            p[2] = faces[i].c;
        });
        const std::vector<LowPoint> low = lowPoints(faces, grid, 0.5f);
        ASSERT_EQ(low.size(), std::size(expected));
        for (size_t i = 0; i < low.size(); ++i) {
            EXPECT_NEAR(low[i].at.x, expected[i].x, 0.03f) << i;
            EXPECT_NEAR(low[i].at.y, expected[i].y, 0.03f) << i;
            EXPECT_NEAR(low[i].at.z, expected[i].z, 0.03f) << i;
        }
    }
}

// A block whose top has a pit that widens downward: the pit's walls face down and end at its floor, but the floor lies
// on the block; the block's only low point is its foot on the plate.
TEST(Supports, ThePitOfAnUpperSurfaceIsNoLowPoint)
{
    Faces m;
    // Wound so that the normal points along out.
    const auto quad = [&](const V3f &a, const V3f &b, const V3f &c, const V3f &d, const V3f &out) {
        const bool along = dot(cross(b - a, c - a), out) > 0;
        m.faces.append(along ? Face(a, b, c) : Face(a, c, b));
        m.faces.append(along ? Face(a, c, d) : Face(a, d, c));
    };
    const float s = 10, top = 10, mouth = 2, floorY = 7, floorHalf = 3;
    quad({-s, 0, -s}, {s, 0, -s}, {s, 0, s}, {-s, 0, s}, {0, -1, 0});
    quad({-s, 0, -s}, {-s, top, -s}, {-s, top, s}, {-s, 0, s}, {-1, 0, 0});
    quad({s, 0, -s}, {s, top, -s}, {s, top, s}, {s, 0, s}, {1, 0, 0});
    quad({-s, 0, -s}, {s, 0, -s}, {s, top, -s}, {-s, top, -s}, {0, 0, -1});
    quad({-s, 0, s}, {s, 0, s}, {s, top, s}, {-s, top, s}, {0, 0, 1});
    // The top around the mouth, the walls from the mouth out to the floor, and the floor.
    quad({-s, top, -s}, {s, top, -s}, {s, top, -mouth}, {-s, top, -mouth}, {0, 1, 0});
    quad({-s, top, mouth}, {s, top, mouth}, {s, top, s}, {-s, top, s}, {0, 1, 0});
    quad({-s, top, -mouth}, {-mouth, top, -mouth}, {-mouth, top, mouth}, {-s, top, mouth}, {0, 1, 0});
    quad({mouth, top, -mouth}, {s, top, -mouth}, {s, top, mouth}, {mouth, top, mouth}, {0, 1, 0});
    const float f = floorHalf;
    quad({-mouth, top, -mouth}, {mouth, top, -mouth}, {f, floorY, -f}, {-f, floorY, -f}, {0, -1, 1});
    quad({-mouth, top, mouth}, {mouth, top, mouth}, {f, floorY, f}, {-f, floorY, f}, {0, -1, -1});
    quad({-mouth, top, -mouth}, {-mouth, top, mouth}, {-f, floorY, f}, {-f, floorY, -f}, {1, -1, 0});
    quad({mouth, top, -mouth}, {mouth, top, mouth}, {f, floorY, f}, {f, floorY, -f}, {-1, -1, 0});
    quad({-f, floorY, -f}, {f, floorY, -f}, {f, floorY, f}, {-f, floorY, f}, {0, 1, 0});
    XzGrid grid;
    grid.build(m.faces.size(), 1e-3f, [&](int i, V3f *p) {
        p[0] = m.faces[i].a;
        p[1] = m.faces[i].b;
        p[2] = m.faces[i].c;
    });
    const std::vector<LowPoint> low = lowPoints(m.faces, grid, 0.5f);
    ASSERT_EQ(low.size(), 1u);
    EXPECT_EQ(low[0].at.y, 0);
}

// Column ends taken back (a column removed, or raised to a new top) crowd nothing at their old place; an end filed
// twice there is taken back once.
TEST(Supports, ATakenBackEndCrowdsNothing)
{
    NearPoints ends(1.0f);
    const V3f p(2.5f, 7, -3), q(2.9f, 7.2f, -3.1f);
    ends.add(p, 0);
    ends.add(p, 1);
    ends.add(q, 0);
    const auto near = [&](const V3f &at) {
        std::vector<int> found;
        ends.forEachWithin(at, 0.3f, [&](int id, const V3f &) {
            found.push_back(id);
            return true;
        });
        std::sort(found.begin(), found.end());
        return found;
    };
    ASSERT_EQ(near(p), (std::vector<int>{0, 1}));
    ends.remove(p, 1);
    EXPECT_EQ(near(p), (std::vector<int>{0}));
    ends.remove(p, 0);
    EXPECT_EQ(near(p), (std::vector<int>{}));
    EXPECT_EQ(near(q), (std::vector<int>{0}));
}

// A T whose arm ends in a tip that hangs in mid-air, its sides too steep to count as an overhang at 45 degrees: a
// wedge along the arm's depth, or a square cone sunk into the arm. The tip is thinner than a line for its first
// millimetre or more, and prints nothing there.
struct TipScene
{
    const char *what;
    Faces mesh;
    V3f tip;
};

std::vector<TipScene> tipScenes()
{
    Faces cone = profiledBar({{-5, 0}, {5, 0}, {5, 30}, {25, 30}}, 34, 10);
    const V3f apex(20, 15, 0);
    const V3f base[] = {{18, 31, -2}, {18, 31, 2}, {22, 31, 2}, {22, 31, -2}};
    for (int i = 0; i < 4; ++i)
        cone.faces.append(Face(apex, base[(i + 1) % 4], base[i]));
    cone.faces.append(Face(base[0], base[1], base[2]));
    cone.faces.append(Face(base[0], base[2], base[3]));
    return {{"wedge", profiledBar({{-5, 0}, {5, 0}, {5, 30}, {18, 30}, {20, 20}, {22, 30}, {25, 30}}, 34, 10),
             V3f(20, 20, 0)},
            {"cone", cone, apex}};
}

// Its first layers print over nothing unless a column stands under the tip, whatever the spacing; the column rises
// into the tip from there.
TEST(Supports, ATipTooSteepForAnOverhangGetsAColumn)
{
    for (const TipScene &c : tipScenes())
        for (float spacing : {2.0f, 5.0f, 10.0f}) {
            SCOPED_TRACE(testing::Message() << c.what << " at spacing " << spacing);
            Project p;
            addMesh(p, c.mesh);
            p.generateSupports({spacing, 45, 0.4f}, [] {});
            EXPECT_TRUE(std::any_of(p.supports.begin(), p.supports.end(), [&](const SupportBar &b) {
                return std::fabs(b.a.x - c.tip.x) < 0.3f && std::fabs(b.a.z - c.tip.z) < 0.3f && b.b.y < c.tip.y &&
                       b.a.y > c.tip.y - SupportBar::surfaceGap - 0.05f && b.a.y < c.tip.y + 5;
            }));
        }
}

// The column under the wedge's edge rises into it until the wedge is two lines wide, whichever way the edge runs: along
// the edge the wedge is wide at once, across it not.
TEST(Supports, AColumnRisesIntoAWedgeWhicheverWayItsEdgeRuns)
{
    const TipScene wedge = tipScenes()[0];
    for (const bool alongX : {false, true}) {
        SCOPED_TRACE(alongX ? "edge along x" : "edge along z");
        // A quarter turn about the vertical.
        const auto turned = [&](const V3f &v) { return alongX ? V3f(v.z, v.y, -v.x) : v; };
        Faces mesh;
        for (const Face &f : wedge.mesh.faces)
            mesh.faces.append(Face(turned(f.a), turned(f.b), turned(f.c)));
        const V3f tip = turned(wedge.tip);
        Project p;
        addMesh(p, mesh);
        p.generateSupports({5, 45, 0.4f}, [] {});
        // The sides spread 2 mm in 10: two lines wide 2 mm up.
        EXPECT_TRUE(std::any_of(p.supports.begin(), p.supports.end(), [&](const SupportBar &b) {
            return std::fabs(b.top().x - tip.x) < 0.3f && std::fabs(b.top().z - tip.z) < 0.3f &&
                   b.top().y > tip.y + 1.5f;
        }));
    }
}

// The tip's first printed layer, a millimetre or more over its point, lies over support paths at any spacing: the
// column under it prints into the tip where the tip prints nothing, or one beside it prints a side through it. The
// wedge's first line runs its whole depth and rests where the columns' sides cross it.
TEST_F(SupportSlice, ATipsFirstPrintedLayerLiesOnSupport)
{
    const M44f toScene = slicetest::workArea().machineMatrix();
    for (const TipScene &c : tipScenes())
        for (float spacing : {1.0f, 2.0f, 3.0f, 5.0f, 8.0f, 10.0f, 15.0f, 20.0f}) {
            SCOPED_TRACE(testing::Message() << c.what << " at spacing " << spacing);
            const gcodecheck::Program g = sliced({c.mesh}, spacing);
            ASSERT_EQ(refusal, "no exception");
            const auto ofTip = [&](const gcodecheck::Extrusion &e) {
                const V3f p = toScene.transformPoint(V3f(float(e.x0), 0, float(e.y0)));
                return !isSupport(e) && e.type != "Skirt" && std::fabs(p.x - c.tip.x) < 3 && e.z < c.tip.y + 5;
            };
            EXPECT_GE(gcodecheck::shareOver(g, ofTip, isSupport, 0.45), 0.15);
            // Where the tip prints, the columns keep off it, however wide they are.
            for (int b = 0; b < g.blocks.size(); ++b)
                if (g.blocks[b].z > c.tip.y && g.blocks[b].z < c.tip.y + 5) {
                    EXPECT_EQ(gcodecheck::lengthNear(g, b, isSupport, ofTip, 0.3), 0) << "at Z " << g.blocks[b].z;
                }
        }
}

// A cone standing on its point on the plate prints nothing until it is a line or two wide: a column from the plate
// rises into it, or one beside it puts a side through it, and its first printed layer lies over what that prints.
// The print is not refused for starting in mid-air. An exporter that computes the corners in double writes the last
// face's corner at 2 pi a rounding off the first face's at 0, and the crack between them runs along x through the
// point: what lies inside the cone there is asked a hair aside as well.
TEST_F(SupportSlice, AConeOnItsPointStandsOnAColumnRisenIntoIt)
{
    const int sides = 64;
    const auto coneOf = [&](const std::function<V3f(int)> &rim) {
        Faces cone;
        for (int i = 0; i < sides; ++i) {
            const V3f apex(0, 0, 0), top(0, 20, 0), p0 = rim(i), p1 = rim(i + 1);
            // Wound so that the normal points out of the cone.
            const bool along = cross(p1 - apex, p0 - apex).y < 0;
            cone.faces.append(along ? Face(apex, p1, p0) : Face(apex, p0, p1));
            cone.faces.append(along ? Face(top, p0, p1) : Face(top, p1, p0));
        }
        return cone;
    };
    const struct
    {
        const char *what;
        Faces cone;
        std::vector<float> spacings;
    } cases[] = {
        {"corners in float",
         coneOf([&](int i) {
             const float a = 2 * float(M_PI) * float(i) / sides;
             return V3f(10 * std::cos(a), 20, 10 * std::sin(a));
         }),
         {5, 10, 20}},
        {"corners in double, cracked along x",
         coneOf([&](int i) {
             const double a = 2 * M_PI * i / sides;
             return V3f(float(10 * std::cos(a)), 20, float(-10 * std::sin(a)));
         }),
         {2, 3, 4, 5, 10}},
    };
    for (const auto &c : cases)
        for (float spacing : c.spacings) {
            SCOPED_TRACE(testing::Message() << c.what << ", spacing " << spacing);
            slicetest::SliceRun run;
            addMesh(run.project, c.cone);
            run.project.generateSupports(supportOptions(spacing, 45, run.params, run.area), [] {});
            QByteArray gcode;
            {
                LogCapture quiet;
                ASSERT_EQ(thrownText([&] {
                              gcode = sliceChecked(
                                  run.project, run.params, run.area, [](int, QByteArray) {}, "cone.stl");
                          }),
                          "no exception");
            }
            const gcodecheck::Program g = gcodecheck::read(gcode);
            const auto ofCone = [](const gcodecheck::Extrusion &e) { return !isSupport(e) && e.type != "Skirt"; };
            EXPECT_GE(gcodecheck::shareOver(
                          g, ofCone, [](const gcodecheck::Extrusion &e) { return e.type != "Skirt"; }, 0.45),
                      0.9);
        }
}

// A round rib 3.3 mm wide under a slab, its axis rising 4 degrees from its lower end, whose flat end cap is its lowest
// point: a column stands under that end and rises through the rib into the slab, its printed sides 2 mm to either side
// of the end. The rib's first printed layer, a loop about its end, lies over what the layer below prints.
TEST_F(SupportSlice, ARibsEndPrintsOverSupportBesideTheColumnRisenThroughIt)
{
    const int n = 24;
    const float r = 1.65f, tilt = 4 * float(M_PI) / 180;
    const V3f along(0, std::sin(tilt), std::cos(tilt)), u(1, 0, 0), v(0, std::cos(tilt), -std::sin(tilt));
    const V3f c0(-0.5f, 7 + r * std::cos(tilt), -5.4f), c1 = c0 + along * 12;
    const auto rim = [&](const V3f &c, int i) {
        const float a = 2 * float(M_PI) * float(i) / n;
        return c + u * (r * std::cos(a)) + v * (r * std::sin(a));
    };
    Faces rib;
    for (int i = 0; i < n; ++i) {
        const V3f a0 = rim(c0, i), a1 = rim(c0, i + 1), b0 = rim(c1, i), b1 = rim(c1, i + 1);
        rib.faces += {Face(a0, b1, b0), Face(a0, a1, b1), Face(c0, a1, a0), Face(c1, b0, b1)};
    }
    rib.faces += cube(box(-7, 10, -9, 6, 13, 9)).faces;
    rib.faces += cube(box(3, 0, 6, 6, 10, 9)).faces;
    const gcodecheck::Program g = sliced({rib}, 4);
    ASSERT_EQ(refusal, "no exception");
    const M44f toScene = slicetest::workArea().machineMatrix();
    const auto ofRibEnd = [&](const gcodecheck::Extrusion &e) {
        const V3f p = toScene.transformPoint(V3f(float(e.x0), 0, float(e.y0)));
        return !isSupport(e) && e.type != "Skirt" && std::fabs(p.x - c0.x) < 2.5f && p.z < c0.z + 3 && e.z > 5;
    };
    EXPECT_GE(gcodecheck::shareOver(
                  g, ofRibEnd, [](const gcodecheck::Extrusion &e) { return e.type != "Skirt"; }, 0.45),
              0.5);
}

// A slab on a post with a shallow bump under it, a square pyramid whose faces rise 1 in 2, its point just
// over the middle of a column of the grid: the column's top meets the point, where the bump is no line wide. The
// bump prints from half a millimetre up, between the column's printed sides, and its first layer lies over support
// paths all the same, whatever the spacing.
TEST_F(SupportSlice, ABumpsFirstPrintedLayerLiesOnSupport)
{
    const M44f toScene = slicetest::workArea().machineMatrix();
    for (float spacing : {2.0f, 3.0f, 5.0f, 8.0f, 10.0f, 15.0f, 20.0f}) {
        SCOPED_TRACE(testing::Message() << "spacing " << spacing);
        const V3f apex(0.5f * spacing, 11, 0.5f * spacing);
        Faces scene = cube(box(-16, 0, -16, -12, 12, -12));
        scene.faces += cube(box(-16, 12, -16, 26, 14, 26)).faces;
        const V3f base[] = {{apex.x - 2.5f, 12.25f, apex.z - 2.5f},
                            {apex.x - 2.5f, 12.25f, apex.z + 2.5f},
                            {apex.x + 2.5f, 12.25f, apex.z + 2.5f},
                            {apex.x + 2.5f, 12.25f, apex.z - 2.5f}};
        for (int i = 0; i < 4; ++i)
            scene.faces.append(Face(apex, base[(i + 1) % 4], base[i]));
        scene.faces.append(Face(base[0], base[1], base[2]));
        scene.faces.append(Face(base[0], base[2], base[3]));
        const gcodecheck::Program g = sliced({scene}, spacing);
        ASSERT_EQ(refusal, "no exception");
        const auto ofBump = [&](const gcodecheck::Extrusion &e) {
            const V3f p = toScene.transformPoint(V3f(float(e.x0), 0, float(e.y0)));
            return !isSupport(e) && e.type != "Skirt" && std::fabs(p.x - apex.x) < 2.5f &&
                   std::fabs(p.z - apex.z) < 2.5f && e.z < 12;
        };
        EXPECT_GE(gcodecheck::shareOver(g, ofBump, isSupport, 0.45), 0.15);
    }
}

// Each part of a body that begins in mid-air stands on columns, whatever the spacing: the first layer of each dip in
// the bar's underside lies over support paths, not only its slopes higher up.
TEST_F(SupportSlice, EveryLowPointOfABodyIsCarried)
{
    const struct
    {
        float x, bottom;
    } dips[] = {{-8, 12.2f}, {9, 15.3f}};
    const M44f toScene = slicetest::workArea().machineMatrix();
    for (float spacing : {1.0f, 3.0f, 5.0f, 6.0f, 8.0f, 10.0f, 12.0f, 15.0f, 20.0f}) {
        const gcodecheck::Program g = sliced({dippedBar()}, spacing);
        ASSERT_EQ(refusal, "no exception");
        for (const auto &dip : dips) {
            const auto ofDip = [&](const gcodecheck::Extrusion &e) {
                const V3f p = toScene.transformPoint(V3f(float(e.x0), 0, float(e.y0)));
                return !isSupport(e) && e.type != "Skirt" && std::fabs(p.x - dip.x) < 2 && e.z < dip.bottom + 1;
            };
            EXPECT_GE(gcodecheck::shareOver(g, ofDip, isSupport, 0.45), 0.3)
                << "dip at " << dip.x << ", spacing " << spacing;
        }
    }
}

// A square rod `thick` mm across from a to b, in the plane z = 0.
Faces rod(const V3f &a, const V3f &b, float thick)
{
    const V3f d = normalize(b - a), u(d.y, -d.x, 0);
    const float h = thick / 2;
    Faces m = cube(box(-h, 0, -h, h, std::sqrt(dot(b - a, b - a)), h));
    for (Face &f : m.faces) {
        V3f p[3] = {f.a, f.b, f.c};
        for (V3f &q : p)
            q = a + u * q.x + d * q.y + V3f(0, 0, q.z);
        f = Face(p[0], p[1], p[2]);
    }
    return m;
}

// A post with a strand about two lines thick hanging from each side, leaning down and out to a free end 5 mm over
// the plate, both within the square of one wide column: the slicer prints each strand from a little over its end,
// as a single line or a loop no wider, and that first layer of each lies over support paths.
TEST_F(SupportSlice, EachThinStrandsFirstLayerLiesOnSupport)
{
    const M44f toScene = slicetest::workArea().machineMatrix();
    const struct
    {
        float thick, reach, spacing;
    } cases[] = {{0.9f, 8, 20}, {1.0f, 10, 15}, {1.0f, 10, 20}, {0.9f, 8, 10}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.thick << " mm strands reaching to " << c.reach << " at spacing "
                                        << c.spacing);
        Faces scene = cube(box(-5, 0, -5, 5, 16, 5));
        for (float side : {-1.0f, 1.0f})
            scene.faces += rod(V3f(3 * side, 14, 0), V3f(c.reach * side, 5, 0), c.thick).faces;
        const gcodecheck::Program g = sliced({scene}, c.spacing);
        ASSERT_EQ(refusal, "no exception");
        for (float side : {-1.0f, 1.0f}) {
            const auto ofEnd = [&](const gcodecheck::Extrusion &e) {
                const V3f p = toScene.transformPoint(V3f(float(e.x0), 0, float(e.y0)));
                return !isSupport(e) && e.type != "Skirt" && std::fabs(p.x - c.reach * side) < 2.5f && e.z < 9;
            };
            EXPECT_GE(gcodecheck::shareOver(
                          g, ofEnd, [](const gcodecheck::Extrusion &e) { return e.type != "Skirt"; }, 0.45),
                      0.5)
                << "the strand on the side " << side;
        }
    }
}

// A bar 1.6 mm wide, 5 mm over the plate: printed in lines 0.4 mm wide its outer lines lie 0.4 mm in from each edge
// and columns stand with a side under each (their middles 2.4 mm from the bar's at spacing 4); in lines 0.8 mm wide
// the bar is two lines, and no column stands so.
TEST(Supports, TheSidesUnderAThinBarFollowTheLineWidth)
{
    for (const float lineWidth : {0.4f, 0.8f}) {
        Project p;
        addMesh(p, cube(box(-30, 0, -10, -10, 3, 10)));
        addMesh(p, cube(box(-8, 5, -0.8f, 8, 6.6f, 0.8f)));
        p.generateSupports({4, 45, lineWidth}, [] {});
        const bool underEdges = std::any_of(p.supports.begin(), p.supports.end(), [](const SupportBar &b) {
            return std::fabs(std::fabs(b.a.z) - 2.4f) < 0.01f;
        });
        EXPECT_EQ(underEdges, lineWidth < 0.5f) << lineWidth;
    }
}

// A column beside a wall that rises from the plate, on a floor that ends at the wall: the edge of its foot is sunk
// into the wall, which carries it there as the floor carries the rest.
TEST(Supports, AColumnStandsWithTheEdgeOfItsFootSunkIntoAWall)
{
    Project p;
    addMesh(p, cube(box(-20, 0, -20, 2, 5, 20)));
    addMesh(p, cube(box(2, 0, -20, 6, 20, 20)));
    addMesh(p, cube(box(-20, 20, -20, 20, 22, 20)));
    ASSERT_TRUE(p.addSupport(V3f(1.5f, 20, 0), down, 2));
    EXPECT_EQ(p.supports[0].b, V3f(1.5f, 5, 0));
}

// A 10 mm box 5 mm over a 20 mm cube at spacings that make the columns as wide as the cube or wider than the box:
// a column stands wholly on the cube's top or on the plate. One whose foot hung over the cube's edge would print
// the outer part of its pointed foot over nothing, from halfway down the cube, growing outward a layer's height
// each layer; less than half a line over the edge prints on the edge.
TEST(Supports, AColumnStandsWhollyOnWhatIsUnderIt)
{
    for (float spacing : {20.0f, 15.0f, 5.0f}) {
        SCOPED_TRACE(spacing);
        Project p;
        addMesh(p, cube(box(-10, 0, -10, 10, 20, 10)));
        addMesh(p, cube(box(-5, 25, -5, 5, 35, 5)));
        p.generateSupports({spacing, 45, 0.4f}, [] {});
        ASSERT_FALSE(p.supports.isEmpty());
        for (const SupportBar &b : p.supports) {
            if (b.b.y == 0)
                continue;
            EXPECT_EQ(b.b.y, 20);
            EXPECT_LE(std::fabs(b.b.x) + b.diameter / 2, 10.2f) << b.b.x;
            EXPECT_LE(std::fabs(b.b.z) + b.diameter / 2, 10.2f) << b.b.z;
        }
    }
}

// A sphere given two or three times is the sphere to the slicer, and to the supports, as are three copies each a
// two-hundredth of a millimetre from the last (an export that wrote a body three times, a copy pasted onto it): as
// many columns where the sphere's stand (a column may start at another sample of its cell, where the copies bound
// the body a little wider), none of them starting inside it.
TEST(Supports, AShellGivenSeveralTimesGetsTheShellsColumns)
{
    const Faces ball = sphere(V3f(0, 15, 0), 10);
    const struct
    {
        int copies;
        float apart; // mm along x from one copy to the next
    } cases[] = {{2, 0}, {3, 0}, {3, 0.005f}};
    for (float spacing : {2.0f, 0.7f}) {
        Project once;
        addMesh(once, ball);
        once.generateSupports({spacing, 45, 0.4f}, [] {});
        ASSERT_GT(once.supports.size(), 3);
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << c.copies << " copies " << c.apart << " mm apart at spacing " << spacing);
            Faces copies;
            for (int k = 0; k < c.copies; ++k)
                for (const Face &f : ball.faces) {
                    const V3f by(float(k) * c.apart, 0, 0);
                    copies.faces.append(Face(f.a + by, f.b + by, f.c + by));
                }
            Project several;
            addMesh(several, copies);
            several.generateSupports({spacing, 45, 0.4f}, [] {});
            EXPECT_EQ(several.supports.size(), once.supports.size());
            for (const SupportBar &column : once.supports)
                EXPECT_TRUE(std::any_of(several.supports.begin(), several.supports.end(),
                                        [&](const SupportBar &b) {
                                            return std::fabs(b.a.x - column.a.x) + std::fabs(b.a.z - column.a.z) <=
                                                       0.05f &&
                                                   std::fabs(b.a.y - column.a.y) <= 0.5f;
                                        }))
                    << column.a.x << " " << column.a.y << " " << column.a.z;
            for (const SupportBar &b : several.supports)
                EXPECT_LT(once.objectAt(b.a), 0) << b.a.x << " " << b.a.y << " " << b.a.z;
        }
    }
}

// A file that writes each face on its own rounds the corners that the faces share apart, by a float step or by the
// hundredths that its decimals keep: the overhangs are those of the mesh that shares them, and so are the columns,
// each within the rounding of where it stands in the mesh. (The ball keeps its edges off the samples and its faces'
// slopes off the angle, where a rounding alone decides whether a sample or a face counts.)
TEST(Supports, AMeshWrittenFaceByFaceGetsTheMeshsColumns)
{
    const struct
    {
        const char *what;
        Faces mesh;
    } shapes[] = {{"a slab on a post", tShape()}, {"a ball", sphere(V3f(0.37f, 15, 0.23f), 10, 32, 15)}};
    for (const auto &shape : shapes) {
        Project shared;
        addMesh(shared, shape.mesh);
        shared.generateSupports({2, 45, 0.4f}, [] {});
        ASSERT_GT(shared.supports.size(), 3) << shape.what;
        for (const float jitter : {1e-6f, 1e-4f, 1e-3f, 0.01f}) {
            SCOPED_TRACE(testing::Message() << shape.what << ", corners moved by up to " << jitter);
            Faces written;
            written.faces = jittered(shape.mesh.faces, jitter, 3);
            Project apart;
            addMesh(apart, written);
            apart.generateSupports({2, 45, 0.4f}, [] {});
            EXPECT_EQ(apart.supports.size(), shared.supports.size());
            // Up to a corner's move each way, and the hundredth to which a column's place across an edge is sought.
            const float reach = 3 * jitter + 0.01f;
            for (const SupportBar &column : shared.supports)
                EXPECT_TRUE(std::any_of(apart.supports.begin(), apart.supports.end(),
                                        [&](const SupportBar &b) {
                                            return std::fabs(b.a.x - column.a.x) <= reach &&
                                                   std::fabs(b.a.z - column.a.z) <= reach &&
                                                   std::fabs(b.a.y - column.a.y) <= reach &&
                                                   std::fabs(b.b.y - column.b.y) <= reach;
                                        }))
                    << column.a.x << " " << column.a.y << " " << column.a.z;
        }
    }
}

// Every column that stands on the plate starts there: the first layer prints its foot, each of its sides that the
// columns print along x, not only the layers above it. (Next to the post the program keeps its support paths a gap
// off the post's walls.)
TEST_F(SupportSlice, EveryColumnOnThePlateIsPrintedFromTheFirstLayer)
{
    slicetest::SliceRun run;
    addMesh(run.project, cube(box(-4, 0, -3.5f, 4, 6.05f, 4.5f)));
    addMesh(run.project, cube(box(-12, 6.05f, -14, 12, 8.05f, 12)));
    run.project.generateSupports({2, 45, 0.4f}, [] {});
    ASSERT_GT(run.project.supports.size(), 20);
    QByteArray gcode;
    ASSERT_EQ(thrownText([&] { gcode = run.slice(); }), "no exception");
    const gcodecheck::Program g = gcodecheck::read(gcode);
    ASSERT_FALSE(g.extrusions.isEmpty());
    const int first = g.extrusions.first().block;
    const M44f toScene = run.area.machineMatrix();
    int looked = 0;
    for (const SupportBar &b : run.project.supports) {
        ASSERT_EQ(b.b.y, 0);
        if (b.b.x + b.diameter / 2 > -6 && b.b.x - b.diameter / 2 < 6 && b.b.z + b.diameter / 2 > -5.5f &&
            b.b.z - b.diameter / 2 < 6.5f)
            continue;
        ++looked;
        // The length of first-layer support paths along each side, in the scene's plan.
        double along[2] = {0, 0};
        for (const gcodecheck::Extrusion &e : g.extrusions) {
            if (e.block != first || !isSupport(e))
                continue;
            const V3f p = toScene.transformPoint(V3f(float(e.x0), 0, float(e.y0)));
            const V3f q = toScene.transformPoint(V3f(float(e.x1), 0, float(e.y1)));
            for (int side = 0; side < 2; ++side) {
                const float z = b.b.z + (side ? 1 : -1) * b.diameter / 2;
                if (std::fabs(p.z - z) < 0.3f && std::fabs(q.z - z) < 0.3f)
                    along[side] += std::max(0.0f, std::min(std::max(p.x, q.x), b.b.x + b.diameter / 2) -
                                                      std::max(std::min(p.x, q.x), b.b.x - b.diameter / 2));
            }
        }
        EXPECT_GT(along[0], 0.8 * b.diameter) << b.b.x << " " << b.b.z;
        EXPECT_GT(along[1], 0.8 * b.diameter) << b.b.x << " " << b.b.z;
    }
    EXPECT_GT(looked, 20);
}

// A post standing on a bar, the two written as closed boxes of one mesh: the post's underside rests on the bar, which
// prints the layer under it, and gets no column (one beside the bar would print under nothing). A post beyond the
// bar's end, its underside touching only the bar's edge, still gets columns.
TEST(Supports, AFaceRestingOnAPartGetsNoColumn)
{
    const struct
    {
        float postFrom; // x; the bar runs from -50 to 50
        bool columns;
    } cases[] = {{-50, false}, {-20, false}, {50, true}};
    for (const auto &c : cases)
        for (float spacing : {5.0f, 10.0f}) {
            Faces m = cube(box(-50, 0, -5, 50, 5, 5));
            m.faces += cube(box(c.postFrom, 5, -5, c.postFrom + 10, 20, 5)).faces;
            Project p;
            addMesh(p, m);
            p.generateSupports({spacing, 45, 0.4f}, [] {});
            EXPECT_EQ(std::any_of(p.supports.begin(), p.supports.end(),
                                  [](const SupportBar &b) { return b.a.x + 0.5f * b.diameter > 50; }),
                      c.columns)
                << c.postFrom << ", spacing " << spacing;
            if (!c.columns)
                EXPECT_TRUE(p.supports.isEmpty()) << c.postFrom << ", spacing " << spacing;
        }
}

// A slab on a post that nearly fills the plate: its grid columns stand within its plan (moved in from the cells
// that pass its edges), so that the skirt, the brim or the raft reaches no further around them than around the slab,
// and what fits the plate without supports fits it with them.
TEST(Supports, ColumnsStayWithinThePlanOfTheirPart)
{
    const float x = 95, z = 89;
    Project p;
    addMesh(p, cube(box(-5, 0, -5, 5, 20, 5)));
    addMesh(p, cube(box(-x, 20, -z, x, 22, z)));
    for (float spacing : {3.0f, 7.0f, 10.0f, 20.0f}) {
        SupportOptions options{spacing, 45, 0.4f};
        options.plateWidth = options.plateDepth = 200;
        p.generateSupports(options, [] {});
        ASSERT_GT(p.supports.size(), 10) << spacing;
        for (const SupportBar &b : p.supports) {
            const float half = 0.5f * b.diameter - 1e-3f;
            EXPECT_TRUE(std::fabs(b.a.x) + half <= x && std::fabs(b.a.z) + half <= z && b.a.x == b.b.x &&
                        b.a.z == b.b.z)
                << spacing << ": " << b.a.x << " " << b.a.z;
        }
    }
}

// A bar 5 mm over the plate beside a low block, on columns 5 mm wide 10 mm apart, and a block whose top overhangs
// a post on every side, on columns of several spacings: the skirt follows the outlines of the objects and of the
// columns, and no support path of the first layer runs across it, neither between the sides of two columns nor as
// a link that the ordering draws from one column's path to the next.
TEST_F(SupportSlice, FirstLayerSupportsKeepOffTheSkirt)
{
    const struct
    {
        const char *what;
        QVector<Faces> meshes;
        float spacing;
    } scenes[] = {
        {"a bar beside a block", {cube(box(-30, 0, -10, -10, 3, 10)), cube(box(2, 5, -0.6f, 18, 6.2f, 0.6f))}, 5},
        {"an overhang", {meshgen::overhang()}, 5},
        {"an overhang", {meshgen::overhang()}, 8},
        {"an overhang", {meshgen::overhang()}, 12},
        {"an overhang", {meshgen::overhang()}, 20},
    };
    for (const auto &scene : scenes) {
        SCOPED_TRACE(testing::Message() << scene.what << " at spacing " << scene.spacing);
        const gcodecheck::Program g = sliced(scene.meshes, scene.spacing);
        ASSERT_EQ(refusal, "no exception");
        ASSERT_FALSE(g.extrusions.isEmpty());
        EXPECT_EQ(gcodecheck::lengthNear(
                      g, g.extrusions.first().block, isSupport,
                      [](const gcodecheck::Extrusion &e) { return e.type == "Skirt"; }, 0.4),
                  0);
    }
}

// A slab on a post, its underside at 30 and at 30.1 mm, on columns of several widths, sliced in layers of 0.1 to
// 0.3 mm: every layer of support paths lies on the one below, up to the layer that touches the slab. Where a layer
// is cut between a column's top and the surface over it, its paths run where the column's sides do, not inside them.
TEST_F(SupportSlice, EachLayerOfAColumnLiesOnTheLayerBelow)
{
    const struct
    {
        float underside, spacing, layerHeight;
    } cases[] = {{30, 5, 0.1f}, {30, 5, 0.2f}, {30.1f, 5, 0.3f}, {30, 2, 0.1f}, {30.1f, 8, 0.3f}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "underside " << c.underside << ", spacing " << c.spacing << ", layers "
                                        << c.layerHeight);
        slicetest::SliceRun run;
        run.params.LayerHeight = c.layerHeight;
        Faces t = cube(box(-2.5f, 0, -2.5f, 2.5f, c.underside, 2.5f));
        t.faces += cube(box(-15, c.underside, -15, 15, c.underside + 5, 15)).faces;
        addMesh(run.project, t);
        run.project.generateSupports({c.spacing, 45, 0.4f}, [] {});
        ASSERT_GE(run.project.supports.size(), 4);
        QByteArray gcode;
        ASSERT_EQ(thrownText([&] { gcode = run.slice(); }), "no exception");
        const gcodecheck::Program g = gcodecheck::read(gcode);
        ASSERT_TRUE(g.errors.isEmpty()) << g.errors.mid(0, 5).join("\n").toStdString();
        int looked = 0;
        for (const auto &[z, share] : supportOverBelow(g)) {
            if (z < c.underside - 1)
                continue;
            ++looked;
            EXPECT_GE(share, 0.9) << "Z " << z;
        }
        EXPECT_GE(looked, 3);
    }
}

// A column whose side runs 0.35 mm in front of a block's wall, nearer than supports keep to a part, up to the
// block's top at 5 mm; above it the wall steps back 1 mm and the side would begin there, beside the block's top
// edge with nothing printed under it. Every support path lies over what the layer below printed, and the slab the
// column holds up still rests on the side that stands clear of the block.
TEST_F(SupportSlice, ASupportPathBeginsOnlyOverSomething)
{
    slicetest::SliceRun run;
    Faces t = cube(box(-10, 0, 0, 10, 5, 10));
    t.faces += cube(box(-10, 4.9f, 1, 10, 12, 10)).faces;
    t.faces += cube(box(-10, 10, -6, 10, 12, 1.5f)).faces;
    addMesh(run.project, t);
    run.project.appendSupport(V3f(0, 9.9f, -1.85f), V3f(0, 0, -1.85f), 3);
    QByteArray gcode;
    ASSERT_EQ(thrownText([&] { gcode = run.slice(); }), "no exception");
    const gcodecheck::Program g = gcodecheck::read(gcode);
    ASSERT_TRUE(g.errors.isEmpty()) << g.errors.mid(0, 5).join("\n").toStdString();
    const std::vector<std::pair<double, double>> shares = supportOverBelow(g);
    for (const auto &[z, share] : shares)
        EXPECT_GE(share, 0.99) << "Z " << z;
    EXPECT_GE(shares.size(), 40u);
    // The slab's first layer, cut at 10.1 mm.
    int slab = -1;
    for (int b = 0; b < g.blocks.size() && slab < 0; ++b)
        if (g.blocks[b].z > 10 && g.blocks[b].z < 10.3)
            slab = b;
    ASSERT_GE(slab, 0);
    const double carried = gcodecheck::shareOver(
        g, [&](const gcodecheck::Extrusion &e) { return e.block == slab && !isSupport(e); }, isSupport, 0.45);
    EXPECT_GT(carried, 0);
}

} // namespace test_supports
