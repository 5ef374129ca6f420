#include "slicer/geometry/pathhelpers.h"

#include <algorithm>
#include <cmath>

namespace {

// The unit direction of v; false for a vector of no length, which has no direction (normalising it would
// give NaN, and NaN makes every crossing test fail, so a route would look free).
bool unitOf(const V2f &v, V2f &out)
{
    const float l2 = v.lengthSq();
    if (!(l2 > 0))
        return false;
    out = v * rsqrtApprox(l2);
    return true;
}

// Crossing tests pass over edges and polygons whose bounding boxes lie apart from the segment's by more than
// this many pixels: far more than the rounding of the intersection arithmetic, so no crossing that the full
// test finds is passed over, while a travel across a region with many holes tests only the holes near it.
constexpr float boxMargin = 0.05f;

Box2f segmentBox(const V2f &a, const V2f &b, float grow)
{
    const V2f g(grow + boxMargin, grow + boxMargin);
    return Box2f(minV2f(a, b) - g, maxV2f(a, b) + g);
}

bool edgeMeetsBox(const V2f &p, const V2f &q, const Box2f &box)
{
    return std::max(p.x, q.x) >= box.min.x && std::min(p.x, q.x) <= box.max.x && std::max(p.y, q.y) >= box.min.y &&
           std::min(p.y, q.y) <= box.max.y;
}

Box2f polygonBox(const QVector<V2f> *polygon)
{
    return polygon ? pointsBox(*polygon) : Box2f(1, 1, 0, 0); // meets no box
}

// Below this many edges a grid costs more to make than it saves.
constexpr int minGridEdges = 64;

// Appends the crossing of the segment with edge i of the polygon, unless it repeats the last crossing found.
void crossEdge(QList<PathCrossing> &out, const Seg2f &travel, const Box2f &box, const QVector<V2f> &polygon, int i)
{
    const int n = polygon.size();
    const V2f &p = polygon[i], &q = polygon[i + 1 < n ? i + 1 : 0];
    V2f x;
    if (!edgeMeetsBox(p, q, box) || !intersectSegs2D(travel, Seg2f(p, q), x, true))
        return;
    // A segment through a vertex meets both edges there: count it once.
    if (!out.isEmpty() && out.last().point == x)
        return;
    PathCrossing c;
    c.point = x;
    c.polygon = &polygon;
    c.edge = i;
    c.distance = manhattan(x, travel.a);
    out.append(c);
}

// offsetVertices; false when some vertex has no direction to move in (it is then left where it is).
bool offsetRoute(const QVector<V2f> &pts, float d, QVector<V2f> &out)
{
    const int n = pts.size();
    QVector<V2f> sums(n, V2f(0, 0));
    for (int i = 0; i + 1 < n; ++i) {
        V2f dir;
        if (!unitOf(pts[i + 1] - pts[i], dir))
            continue;
        const V2f nrm = perpCCW(dir);
        sums[i] += nrm;
        sums[i + 1] += nrm;
    }
    bool allMoved = true;
    out.resize(n);
    for (int i = 0; i < n; ++i) {
        V2f dir;
        if (unitOf(sums[i], dir)) {
            out[i] = pts[i] + dir * d;
        } else {
            out[i] = pts[i];
            allMoved = false;
        }
    }
    return allMoved;
}

// The walk along the crossed polygon from crossing c0 to crossing c1, forward (rising vertex indices) or
// backward; c1's point closes it unless it lies within width of the last vertex.
QVector<V2f> walkAround(const PathCrossing &c0, const PathCrossing &c1, bool forward, float width)
{
    const QVector<V2f> &poly = *c0.polygon;
    const int n = poly.size();
    QVector<V2f> route{c0.point};
    if (forward) {
        for (int j = (c0.edge + 1) % n;; j = (j + 1) % n) {
            route.append(poly[j]);
            if (j == c1.edge)
                break;
        }
    } else {
        const int last = (c1.edge + 1) % n;
        for (int j = c0.edge;; j = (j + n - 1) % n) {
            route.append(poly[j]);
            if (j == last)
                break;
        }
    }
    if (manhattan(c1.point, route.last()) > width)
        route.append(c1.point);
    return route;
}

} // namespace

int nearestPolyLine(const QList<PolyLine> &list, float width, const V2f &p, bool allowReverse, int &vertex)
{
    const float nearSq = (1.5f * width) * (1.5f * width);
    float best = 1e30f;
    int result = -1;
    for (int i = 0; i < list.size(); ++i) {
        const QVector<V2f> &pts = list[i].points;
        const int n = pts.size();
        if (n == 0)
            continue;
        // True when the candidate is near enough to end the search.
        auto test = [&](int v) {
            const float d = (pts[v] - p).lengthSq();
            if (!(d < best))
                return false;
            result = i;
            vertex = v;
            best = d;
            return d <= nearSq;
        };
        if (list[i].closed) {
            for (int v = 0; v < n; ++v) {
                if (test(v))
                    return i;
            }
        } else if (test(0) || (allowReverse && test(n - 1))) {
            return i;
        }
    }
    return result;
}

void collectCrossings(QList<PathCrossing> &out, const V2f &from, const V2f &to, const QVector<V2f> &polygon)
{
    const Seg2f travel(from, to);
    const Box2f box = segmentBox(from, to, 0);
    for (int i = 0; i < polygon.size(); ++i)
        crossEdge(out, travel, box, polygon, i);
}

bool segmentCrossesPolygon(const V2f &a, const V2f &b, const QVector<V2f> *polygon)
{
    if (!polygon || polygon->isEmpty())
        return false;
    const QVector<V2f> &poly = *polygon;
    const int n = poly.size();
    const Seg2f s(a, b);
    const Box2f box = segmentBox(a, b, 0);
    V2f x;
    for (int i = 0; i < n; ++i) {
        const V2f &p = poly[i], &q = poly[i + 1 < n ? i + 1 : 0];
        if (edgeMeetsBox(p, q, box) && intersectSegs2D(s, Seg2f(p, q), x, true))
            return true;
    }
    return false;
}

bool corridorCrossesPolygon(const V2f &a, const V2f &b, const QVector<V2f> *polygon, float halfWidth)
{
    if (!polygon || polygon->isEmpty())
        return false;
    V2f dir;
    if (!unitOf(b - a, dir))
        return true;
    const V2f nrm = perpCCW(dir) * halfWidth;
    return segmentCrossesPolygon(a - nrm, b - nrm, polygon) || segmentCrossesPolygon(a + nrm, b + nrm, polygon);
}

bool corridorCrossesAny(const V2f &a, const V2f &b, const QVector<V2f> *boundary,
                        const QVector<const QVector<V2f> *> &polygons, float halfWidth)
{
    if (boundary && corridorCrossesPolygon(a, b, boundary, halfWidth))
        return true;
    for (const QVector<V2f> *poly : polygons) {
        if (corridorCrossesPolygon(a, b, poly, halfWidth))
            return true;
    }
    return false;
}

QVector<V2f> offsetVertices(const QVector<V2f> &pts, float d)
{
    QVector<V2f> out;
    offsetRoute(pts, d, out);
    return out;
}

TravelOutlines::TravelOutlines(const QVector<const QVector<V2f> *> &list)
{
    for (const QVector<V2f> *poly : list) {
        if (!poly || ids.contains(poly))
            continue;
        ids.insert(poly, polygons.size());
        polygons.append(poly);
        boxes.append(polygonBox(poly));
        edges += poly->size();
    }
}

const EdgeGrid *TravelOutlines::grid() const
{
    if (edges < minGridEdges)
        return nullptr;
    if (!edgeGrid)
        edgeGrid.reset(new EdgeGrid(polygons));
    return edgeGrid->isEmpty() ? nullptr : edgeGrid.get();
}

TravelObstacles::TravelObstacles(const QVector<V2f> *boundary, const QVector<const QVector<V2f> *> &holes, bool indexed)
    : outline(boundary)
{
    if (boundary)
        polygons.append(boundary);
    polygons += holes;
    boxes.reserve(polygons.size());
    for (const QVector<V2f> *poly : polygons)
        boxes.append(polygonBox(poly));
    if (indexed) {
        own.reset(new TravelOutlines(polygons));
        linkTo(*own);
    }
}

TravelObstacles::TravelObstacles(const QVector<V2f> *boundary, const QVector<const QVector<V2f> *> &holes,
                                 const TravelOutlines &shared)
    : outline(boundary)
{
    if (boundary)
        polygons.append(boundary);
    polygons += holes;
    bool known = true;
    boxes.reserve(polygons.size());
    for (const QVector<V2f> *poly : polygons) {
        const int id = shared.idOf(poly);
        known = known && (id >= 0 || !poly);
        boxes.append(id >= 0 ? shared.box(id) : polygonBox(poly));
    }
    if (!known)
        own.reset(new TravelOutlines(polygons));
    linkTo(known ? shared : *own);
}

void TravelObstacles::linkTo(const TravelOutlines &o)
{
    outlines = &o;
    polygonIds.resize(size_t(polygons.size()));
    int count = 0;
    for (int k = 0; k < polygons.size(); ++k) {
        polygonIds[size_t(k)] = o.idOf(polygons[k]);
        count = std::max(count, polygonIds[size_t(k)] + 1);
    }
    holder.assign(size_t(count), -1);
    for (int k = polygons.size() - 1; k >= 0; --k)
        if (polygonIds[size_t(k)] >= 0)
            holder[size_t(polygonIds[size_t(k)])] = k;
}

const EdgeGrid *TravelObstacles::edgeGrid() const
{
    return outlines ? outlines->grid() : nullptr;
}

QList<PathCrossing> TravelObstacles::crossings(const V2f &from, const V2f &to) const
{
    QList<PathCrossing> out;
    const Box2f direct = segmentBox(from, to, 0);
    const EdgeGrid *grid = edgeGrid();
    if (!grid || !isFinite(from) || !isFinite(to)) {
        for (int i = 0; i < polygons.size(); ++i)
            if (polygons[i] && boxesMeet(boxes[i], direct))
                collectCrossings(out, from, to, *polygons[i]);
        return out;
    }
    // The edges near the segment in the order of the full scan: polygon after polygon (a polygon named twice
    // is crossed twice), edge after edge.
    const Seg2f travel(from, to);
    std::vector<int> ids;
    grid->edgesAlong(from, to, ids);
    for (int k = 0; k < polygons.size(); ++k) {
        const int id = polygonIds[size_t(k)];
        if (id < 0 || !boxesMeet(boxes[k], direct))
            continue;
        auto e = std::lower_bound(ids.begin(), ids.end(), grid->firstEdgeOf(id));
        const auto end = std::lower_bound(e, ids.end(), grid->firstEdgeOf(id + 1));
        for (; e != end; ++e)
            crossEdge(out, travel, direct, *polygons[k], grid->edgeIndexOf(*e));
    }
    return out;
}

bool TravelObstacles::segmentCrossesAny(const V2f &a, const V2f &b, const Box2f &reach) const
{
    const EdgeGrid *grid = edgeGrid();
    if (!grid || !isFinite(a) || !isFinite(b)) {
        for (int i = 0; i < polygons.size(); ++i)
            if (boxesMeet(boxes[i], reach) && segmentCrossesPolygon(a, b, polygons[i]))
                return true;
        return false;
    }
    const Seg2f s(a, b);
    const Box2f box = segmentBox(a, b, 0);
    return grid->anyAlong(a, b, [&](int id) {
        // Only the polygons of this record count; a polygon named twice is tested once, as the answer is the same.
        const int polygon = grid->polygonOf(id);
        const int k = polygon < int(holder.size()) ? holder[size_t(polygon)] : -1;
        if (k < 0 || !boxesMeet(boxes[k], reach))
            return false;
        const QVector<V2f> &poly = *polygons[k];
        const int i = grid->edgeIndexOf(id);
        const V2f &p = poly[i], &q = poly[i + 1 < poly.size() ? i + 1 : 0];
        V2f x;
        return edgeMeetsBox(p, q, box) && intersectSegs2D(s, Seg2f(p, q), x, true);
    });
}

bool TravelObstacles::corridorCrosses(const V2f &a, const V2f &b, float halfWidth) const
{
    auto present = [](const QVector<V2f> *poly) { return poly && !poly->isEmpty(); };
    if (a == b) {
        // No sides: crossing as soon as there is any polygon to cross.
        return std::any_of(polygons.begin(), polygons.end(), present);
    }
    // The side lines lie within half a width of the centre line (the normalisation is exact to far better
    // than 1 %).
    const Box2f reach = segmentBox(a, b, halfWidth * 1.01f);
    V2f dir;
    if (!unitOf(b - a, dir)) {
        // Too short to have a direction: every polygon near it counts as crossed.
        for (int i = 0; i < polygons.size(); ++i)
            if (present(polygons[i]) && boxesMeet(boxes[i], reach))
                return true;
        return false;
    }
    const V2f nrm = perpCCW(dir) * halfWidth;
    return segmentCrossesAny(a - nrm, b - nrm, reach) || segmentCrossesAny(a + nrm, b + nrm, reach);
}

PolyLine planTravelPath(const QVector<V2f> *boundary, const QVector<const QVector<V2f> *> &holes, const V2f &from,
                        const V2f &to, float width)
{
    if (manhattan(from, to) < 3 * width) {
        PolyLine r;
        r.segType = Travel;
        r.points = {from, to};
        return r;
    }
    return planTravelPath(TravelObstacles(boundary, holes, false), from, to, width);
}

PolyLine planTravelPath(const TravelObstacles &obstacles, const V2f &from, const V2f &to, float width)
{
    PolyLine r;
    r.segType = Travel;
    if (manhattan(from, to) < 3 * width) {
        r.points = {from, to};
        return r;
    }

    const QVector<V2f> *boundary = obstacles.boundary();
    QList<PathCrossing> crossings = obstacles.crossings(from, to);
    // Stable, so that crossings at equal distances keep the order boundary, then holes in list order.
    std::stable_sort(crossings.begin(), crossings.end(),
                     [](const PathCrossing &a, const PathCrossing &b) { return a.distance < b.distance; });

    // A walk with a point that has no direction to be pushed in (it doubles back on itself there) cannot be
    // offset: it counts as a failed detour.
    bool failed = false;
    r.points.append(from);
    bool allPaired = true;
    int next = 0;
    while (crossings.size() - next >= 2) {
        const PathCrossing &c0 = crossings[next];
        const PathCrossing &c1 = crossings[next + 1];
        if (c0.polygon != c1.polygon) {
            allPaired = false;
            ++next;
            continue;
        }
        // The travel enters and leaves the polygon: the stretch between is replaced by the shorter walk along
        // it (backward on a tie), pushed by one width into the free area.
        const QVector<V2f> forward = walkAround(c0, c1, true, width);
        QVector<V2f> route = walkAround(c0, c1, false, width);
        if (manhattanLength(route) > manhattanLength(forward))
            route = forward;
        while (route.size() >= 2 && route[0] == route[1])
            route.remove(0);
        float sign = 1;
        if (route.size() >= 2) {
            V2f dir;
            if (!unitOf(route[1] - route[0], dir)) {
                failed = true;
                break;
            }
            const V2f mid = (route[0] + route[1]) * 0.5f;
            const V2f q = mid + perpCW(dir) * (width * 0.01f);
            const bool rightIsOutside = windingNumber(*c0.polygon, q) == 0;
            if (rightIsOutside != (c0.polygon == boundary))
                sign = -1;
        }
        QVector<V2f> pushed;
        if (!offsetRoute(route, sign * width, pushed)) {
            failed = true;
            break;
        }
        r.points += pushed;
        next += 2;
    }
    r.points.append(to);
    const bool ok = allPaired && next == crossings.size();

    if (!failed && r.length() <= 7 * (to - from).length()) {
        r = r.splitLongSegs(20);
        const float halfWidth = width * 0.5f;
        QVector<V2f> &p = r.points;
        // p[i + 1] can go when the corridor from p[i] to p[i + 2] is free.
        auto removable = [&](int i) { return !obstacles.corridorCrosses(p[i], p[i + 2], halfWidth); };
        int i = 0;
        while (i < p.size() - 2) {
            if (removable(i))
                p.remove(i + 1);
            else
                ++i;
        }
        for (int k = p.size() - 3; k >= 0; --k) {
            if (removable(k))
                p.remove(k + 1);
        }
        r.retract = !ok;
        return r;
    }

    r.points = {from, to};
    r.retract = true;
    return r;
}

void appendWithHairs(QList<PolyLine> &list, const PolyLine &path, bool join)
{
    if (!path.hairs.isEmpty()) {
        QVector<PolyLine> hairs = path.hairs;
        std::stable_sort(hairs.begin(), hairs.end(),
                         [](const PolyLine &a, const PolyLine &b) { return a.aux < b.aux; });
        int prev = 0;
        for (const PolyLine &h : hairs) {
            const int v = h.aux / 2;
            appendSubPath(list, path, prev, v);
            prev = v;
            list.append(h.aux % 2 ? h.reversed() : h);
        }
        appendSubPath(list, path, prev, path.points.size() - 1);
        return;
    }
    // With nothing to join to, the path starts the list.
    if (join && !list.isEmpty())
        list.last().appendPoints(path);
    else
        list.append(path);
}

void appendSubPath(QList<PolyLine> &list, const PolyLine &path, int from, int to)
{
    // An attach vertex past the end (a stale hair index) ends the piece at the last vertex.
    from = qMax(from, 0);
    to = qMin(to, path.points.size() - 1);
    if (from >= to)
        return;
    PolyLine piece = path.sameKind();
    piece.retract = path.retract;
    piece.points = path.points.mid(from, to - from + 1);
    list.append(piece);
}
