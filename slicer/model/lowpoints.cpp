#include "slicer/model/lowpoints.h"
#include "slicer/model/nearpoints.h"

#include <algorithm>
#include <limits>

namespace {

// Corners and faces nearer than this meet: an exporter that computes each face on its own writes a shared corner
// a little differently for each.
constexpr float touch = cornerReach;
// A region of more faces than this is a large underside, not the tip of anything: it is not followed further.
constexpr size_t regionCap = 4096;

// The point of the triangle nearest p.
V3f nearestOnTriangle(const V3f &p, const V3f &a, const V3f &b, const V3f &c)
{
    const V3f ab = b - a, ac = c - a, ap = p - a;
    const float d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0 && d2 <= 0)
        return a;
    const V3f bp = p - b;
    const float d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0 && d4 <= d3)
        return b;
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0)
        return a + ab * (d1 / (d1 - d3));
    const V3f cp = p - c;
    const float d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6)
        return c;
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0)
        return a + ac * (d2 / (d2 - d6));
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0)
        return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    const float scale = 1 / (va + vb + vc);
    return a + ab * (vb * scale) + ac * (vc * scale);
}

float lowestOf(const Face &f)
{
    return std::min(f.a.y, std::min(f.b.y, f.c.y));
}

// The faces that come within touch of a point, each once a question.
class Touching
{
public:
    Touching(const QVector<Face> &faces, const XzGrid &grid) : faces(faces), grid(grid), stamp(size_t(faces.size())) {}

    template<class Visit> void forEach(const V3f &p, Visit visit)
    {
        ++query;
        const auto offer = [&](int i) {
            if (stamp[size_t(i)] == query)
                return;
            stamp[size_t(i)] = query;
            const Face &f = faces[i];
            const bool near = manhattan(f.a, p) < touch || manhattan(f.b, p) < touch || manhattan(f.c, p) < touch ||
                              (nearestOnTriangle(p, f.a, f.b, f.c) - p).lengthSq() <= touch * touch;
            if (near)
                visit(i);
        };
        grid.forEach(p.x, p.z, offer);
        for (float dx : {-touch, touch})
            for (float dz : {-touch, touch})
                grid.forEach(p.x + dx, p.z + dz, offer);
    }

private:
    const QVector<Face> &faces;
    const XzGrid &grid;
    std::vector<int> stamp;
    int query = 0;
};

} // namespace

std::vector<LowPoint> lowPoints(const QVector<Face> &faces, const XzGrid &grid, float depth)
{
    // The lowest corners of the faces that face down, lowest first.
    struct Candidate
    {
        V3f at;
        int face;
    };
    std::vector<Candidate> candidates;
    for (int i = 0; i < faces.size(); ++i) {
        const Face &f = faces[i];
        if (!(f.n.y < 0))
            continue;
        const float low = lowestOf(f);
        for (const V3f *c : {&f.a, &f.b, &f.c})
            if (c->y == low)
                candidates.push_back({*c, i});
    }
    const auto below = [](const Candidate &p, const Candidate &q) {
        return p.at.y != q.at.y ? p.at.y < q.at.y : p.at.x != q.at.x ? p.at.x < q.at.x : p.at.z < q.at.z;
    };
    std::stable_sort(candidates.begin(), candidates.end(), below);

    std::vector<LowPoint> found;
    // A face of a low point's region is taken; one of a region that reaches below its corner leads lower: a higher
    // corner whose surface meets it reaches that lower part too (the faces that led there lie within its own depth),
    // so its walk ends there.
    enum Mark : char { open, taken, leadsLower };
    std::vector<char> mark(size_t(faces.size()), open);
    std::vector<int> inRegion(size_t(faces.size()), -1);
    Touching touching(faces, grid);
    int regionId = 0;
    for (size_t k = 0; k < candidates.size(); ++k) {
        const V3f &v = candidates[k].at;
        // One walk for each corner, however many faces give it.
        if (!std::isfinite(v.y) || (k > 0 && candidates[k - 1].at == v))
            continue;
        // A corner of a face of a region already found lies in that region: its walk would end there at once.
        bool inFound = false;
        for (size_t j = k; j < candidates.size() && candidates[j].at == v && !inFound; ++j)
            inFound = mark[size_t(candidates[j].face)] == taken;
        if (inFound)
            continue;
        ++regionId;
        const float floor = v.y - touch, top = v.y + depth;
        bool low = true, seen = false;
        std::vector<int> region;
        const auto take = [&](int i) {
            const float lowest = lowestOf(faces[i]);
            if (mark[size_t(i)] == taken)
                seen = true;
            else if (lowest < floor || mark[size_t(i)] == leadsLower)
                low = false;
            else if (lowest <= top && inRegion[size_t(i)] != regionId) {
                inRegion[size_t(i)] = regionId;
                region.push_back(i);
            }
        };
        touching.forEach(v, take);
        // Up from the corner, across every face that meets the region below the depth.
        for (size_t r = 0; r < region.size() && low && !seen && region.size() < regionCap; ++r) {
            const Face &f = faces[region[r]];
            for (const V3f *c : {&f.a, &f.b, &f.c})
                if (c->y <= top && low && !seen)
                    touching.forEach(*c, take);
        }
        if (!low)
            for (int i : region)
                mark[size_t(i)] = leadsLower;
        // A surface that meets a region already found within the depth is part of the rise about it: a corner
        // higher up whose walk meets that surface would follow it there again (on a fine mesh, every corner of the
        // rings about a ball's bottom would walk out to it).
        if (low && seen)
            for (int i : region)
                mark[size_t(i)] = taken;
        if (!low || seen || region.empty())
            continue;
        // The body lies above a surface that faces down; the bottom of a pit in an upper surface is no such point.
        float facing = 0;
        for (int i : region) {
            const Face &f = faces[i];
            facing += cross(f.b - f.a, f.c - f.a).y;
        }
        if (!(facing < 0))
            continue;
        // The box of the region's surface up to the depth: its corners that low, and where its edges pass it.
        Box3f box(v, v), lowest(v, v);
        const auto grow = [&](const V3f &p) {
            box.min = minV3f(box.min, p);
            box.max = maxV3f(box.max, p);
        };
        for (int i : region) {
            mark[size_t(i)] = taken;
            const Face &f = faces[i];
            const V3f *corners[3] = {&f.a, &f.b, &f.c};
            for (int k = 0; k < 3; ++k) {
                const V3f &p = *corners[k], &q = *corners[(k + 1) % 3];
                if (p.y <= top)
                    grow(p);
                if (p.y <= v.y + touch) {
                    lowest.min = minV3f(lowest.min, p);
                    lowest.max = maxV3f(lowest.max, p);
                }
                if ((p.y < top) != (q.y < top))
                    grow(p + (q - p) * ((top - p.y) / (q.y - p.y)));
            }
        }
        // Where the bottom is an edge or a flat, its middle.
        const V3f middle(0.5f * (lowest.min.x + lowest.max.x), v.y, 0.5f * (lowest.min.z + lowest.max.z));
        found.push_back({middle, v, box, 0.5f * (box.max.z - box.min.z), 0.5f * (box.min.z + box.max.z)});
    }
    return found;
}
