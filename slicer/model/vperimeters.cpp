#include "slicer/model/vperimeters.h"

#include "common/perf.h"
#include "slicer/geometry/striperegion.h"
#include "slicer/model/project.h"
#include "slicer/model/slicer.h"
#include "slicer/model/slicerparams.h"

#include <algorithm>
#include <optional>

namespace {

V2f toPixels(V2f q, const Box2f &box, V2i size)
{
    return V2f((q.x - box.min.x) * size.x / (box.max.x - box.min.x),
               (q.y - box.min.y) * size.y / (box.max.y - box.min.y));
}

void appendRing(QVector<Seg2f> &segs, const QVector<V2f> &pts)
{
    for (int i = 0; i + 1 < pts.size(); ++i)
        segs.append(Seg2f(pts[i], pts[i + 1]));
}

// The part of a closed ring (first point repeated at the end) on the inner side of one border: the points inside
// and the crossings with the border line, closed again. Coordinate axis: 0 x, 1 y; keep v <= limit or v >= limit.
QVector<V2f> clipRing(const QVector<V2f> &ring, int axis, float limit, bool below)
{
    auto coord = [axis](const V2f &p) { return axis == 0 ? p.x : p.y; };
    auto inside = [&](const V2f &p) { return below ? coord(p) <= limit : coord(p) >= limit; };
    QVector<V2f> out;
    for (int i = 0; i + 1 < ring.size(); ++i) {
        const V2f &a = ring[i], &b = ring[i + 1];
        if (inside(a))
            out.append(a);
        if (inside(a) != inside(b)) {
            const float t = (limit - coord(a)) / (coord(b) - coord(a));
            V2f q = a + (b - a) * t;
            (axis == 0 ? q.x : q.y) = limit;
            out.append(q);
        }
    }
    if (!out.isEmpty())
        out.append(out.front());
    return out;
}

// A ring cut to the plane of size pixels, for the scan converter, which takes no point beyond the plane. The far
// borders stay a quarter pixel inside: a point on the border itself would round to the subsample past the last.
// Material on a border stays closed along it, and a ring wholly inside is returned as it is.
QVector<V2f> clipRingToPlane(QVector<V2f> ring, V2i size)
{
    const V2f hi(float(size.x) - 0.25f, float(size.y) - 0.25f);
    const bool inside = std::all_of(ring.begin(), ring.end(),
                                    [&](const V2f &p) { return p.x >= 0 && p.y >= 0 && p.x <= hi.x && p.y <= hi.y; });
    if (inside)
        return ring;
    ring = clipRing(ring, 0, 0, false);
    ring = clipRing(ring, 0, hi.x, true);
    ring = clipRing(ring, 1, 0, false);
    return clipRing(ring, 1, hi.y, true);
}

} // namespace

QList<PolyLine> stripeGraphToPolyLines(const StripeRegion &g, SegType type, const Box2f &box, V2i size)
{
    QList<PolyLine> loops;
    for (const QVector<V2f> &face : g.resultPolygons(false)) {
        PolyLine loop;
        loop.segType = type;
        loop.closed = true;
        for (const V2f &q : face)
            loop.points.append(toPixels(q, box, size));
        loops.append(loop);
    }
    return loops;
}

QVector<Seg2f> stripeGraphToSegs(const StripeRegion &g, const Box2f &box, V2i size)
{
    QVector<Seg2f> segs;
    for (QVector<V2f> &pts : g.resultPolygons(true)) {
        for (V2f &q : pts)
            q = toPixels(q, box, size);
        appendRing(segs, clipRingToPlane(pts, size));
    }
    return segs;
}

QVector<Seg2f> stripeGraphTransition(const StripeRegion &g)
{
    QVector<Seg2f> segs;
    for (QVector<V2f> &pts : g.resultPolygons(true)) {
        std::reverse(pts.begin(), pts.end());
        appendRing(segs, pts);
    }
    return segs;
}

// Offsets the layer's outline inward pass by pass with exact polygon offsets: pass 0 to the centre line of the
// outermost perimeter, each further pass one extrusion width, the last to half a width inside the innermost
// perimeter. Each pass's offset becomes the loops of one perimeter; the last one is rasterised into the inner
// region. This method finds no hairs, so the hair passes that are switched on get empty lists.
void Slicer::VOffseter(int L)
{
    LayerRaster r;
    VOffseter(L, planes, r);
    storePerimeters(L, r);
}

void Slicer::VOffseter(int L, WorkPlanes &w, LayerRaster &out)
{
    const int V = vShells;
    if (V < 0)
        return;
    const float ew = params->ExtrusionWidth;
    std::optional<StripeRegion> graph;
    if (L >= 0 && L < layerCount) {
        PerfScope timer("VOffseter.1load");
        // The graph sorts the segments it is given, so it gets a copy.
        QVector<Seg2f> segs = project->layers.at(L).objectSegs;
        graph.emplace(segs, raster.box);
    } else {
        QVector<Seg2f> none;
        graph.emplace(none, raster.box);
    }

    PathSets &perimeters = out.perimeters;
    perimeters = PathSets(V);
    out.hasHairs = true;
    out.hairs = PathSets(V + 1);

    for (int j = 0; j <= V; ++j) {
        float d = (j == 0 || j == V) ? -0.5f * ew : -ew;
        if (j == 0)
            d += params->VShellOffset;
        if (j == V)
            d -= params->LoopFillOverlap * ew / 6.0f;

        std::optional<StripeRegion> offset;
        {
            PerfScope timer("VOffseter.2offset");
            offset.emplace(graph->offsetGraph(d));
        }
        if (j < V) {
            PerfScope timer("VOffseter.3stripeGraphToPolyLines");
            perimeters[j] = stripeGraphToPolyLines(*offset, j == 0 ? Perimeter : Loop, raster.box, raster.size);
        }
        if (j == V) {
            PerfScope timer("VOffseter.4stripeGraphToSegs");
            const QVector<Seg2f> segs = stripeGraphToSegs(*offset, raster.box, raster.size);
            Plane8 &image = w.work8[0];
            image.fromSegs2(segs, Box2f(V2f(0, 0), V2f(raster.size.x, raster.size.y)), w.work1[0], false);
            out.inner.fromPlane8(image, 128, false);
        }
        PerfScope timer("VOffseter.5transition");
        QVector<Seg2f> next = stripeGraphTransition(*offset);
        offset.reset();
        graph.reset();
        graph.emplace(next, raster.box);
    }
}
