// Ordering a layer's paths into the one tool path the G-code writer prints: support paths first, then island
// after island (nearest first), each island's loops from the inside out followed by its fills, then the hairs
// that no loop took. Hairs are attached to their loops beforehand so that they print with them.
#include "common/utils.h"
#include "slicer/geometry/bitop.h"
#include "slicer/geometry/pathhelpers.h"
#include "slicer/geometry/simdraster.h"
#include "slicer/model/postprocess.h"
#include "slicer/model/project.h"
#include "slicer/model/slicer.h"
#include "slicer/model/slicerparams.h"
#include "slicer/model/workarea.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// The loop of `loops` with the vertex nearest to pt, and that vertex; -1 when no vertex lies within
// maxDistance (Manhattan). index: the loops' grid, or null to scan them.
int nearbyLoop(const QList<PolyLine> &loops, const NearestPathIndex *index, float width, const V2f &pt,
               float maxDistance, int &vertex, float &distance)
{
    const int i = index ? index->nearest(loops, pt, vertex) : nearestPolyLine(loops, width, pt, false, vertex);
    if (i < 0)
        return -1;
    const V2f q = loops.at(i).points.at(vertex);
    distance = std::fabs(q.x - pt.x) + std::fabs(q.y - pt.y);
    return distance > maxDistance ? -1 : i;
}

// Sets the bits of mask under every point of the paths that print and their hairs, a pixel apart at most along each
// segment.
void markPaths(Plane1 &mask, const QList<PolyLine> &paths)
{
    const auto mark = [&](const V2f &p) {
        if (p.x >= 0 && p.y >= 0 && p.x < float(mask.width) && p.y < float(mask.height)) {
            const int i = int(p.y) * mask.width + int(p.x);
            mask.data[i >> 3] |= uint8_t(1 << (i & 7));
        }
    };
    const auto markPath = [&](const PolyLine &path, const auto &self) -> void {
        alongPath(path, [&](const V2f &p) {
            mark(p);
            return false;
        });
        for (const PolyLine &hair : path.hairs)
            self(hair, self);
    };
    for (const PolyLine &path : paths)
        if (path.segType != Travel)
            markPath(path, markPath);
}

// A point far outside the build area in the direction of angle a (radians).
V2f farPoint(float W, float D, float a)
{
    return V2f(W * std::cos(a), D * std::sin(a));
}

bool anySet(const Plane1 &plane)
{
    const size_t bytes = size_t(plane.width) * size_t(plane.height) / 8;
    return std::any_of(plane.data, plane.data + bytes, [](uint8_t b) { return b != 0; });
}

// The layer's outside mask as support keeps its gap from it: solid no wider than two gaps that no path of the layer
// prints on or near (the first layers of a sharp tip, before it is wide enough for a perimeter) counts as outside. A
// column that rises into such a tip prints there, and the tip's first printed layer rests on it. gap: pixels.
// looseHairs: the layer's hairs that no loop took, by pass, or null.
Plane1 outsideForSupport(const Plane1 &outside, const Layer &layer, const QVector<QList<PolyLine>> *looseHairs, int gap)
{
    // The solid that an erosion and a growth by the gap take away: what is narrow, and sharp corners.
    Plane1 closed, narrow = outside;
    outside.offsetN(closed, gap, 'O', 'o');
    closed.offsetN(closed, gap, 'A', 'a');
    Plane1::bitwiseOp(BitOp::CAndNotAB, &narrow, &outside, &closed, true);
    if (!anySet(narrow))
        return outside;
    // A part's paths run half a line in from its edges: what lies within the gap of them prints.
    Plane1 printed(outside.width, outside.height);
    fill16(printed.data, 0, printed.size);
    for (const ContourGroup &g : layer.islands)
        for (const QList<PolyLine> &shell : g.shells)
            markPaths(printed, shell);
    markPaths(printed, layer.fills);
    if (looseHairs)
        for (const QList<PolyLine> &pass : *looseHairs)
            markPaths(printed, pass);
    printed.offsetN(printed, gap, 'O', 'o');
    Plane1::bitwiseOp(BitOp::CAndNotAB, &printed, &printed, &narrow, true);
    Plane1 kept = outside;
    Plane1::bitwiseOp(BitOp::OrB, &kept, &printed, nullptr, true);
    return kept;
}

} // namespace

void Slicer::attachHairs(int k)
{
    if (!hairFifo.contains(k))
        return;
    const float p = raster.pixelsPerLine;
    const int V = vShells;
    PathSets &loops = perimeterFifo.get(k);
    PathSets &hairs = hairFifo.get(k);
    // Sweep 0 gives the outer hairs to the first perimeter and the inner hairs of pass s - 1 to perimeter s;
    // sweep 1 gives the inner hairs of pass s to perimeter s.
    for (int r = 0; r <= 1; ++r) {
        for (int s = 1; s <= V; ++s) {
            if (loops.size() < s)
                loops.resize(s);
            if (hairs.size() < s + r)
                hairs.resize(s + r);
            QList<PolyLine> &P = loops[s - 1];
            QList<PolyLine> &H = hairs[s - 1 + r];
            // The loops' points stay as they are while hairs are attached to them: one grid serves every hair.
            std::unique_ptr<NearestPathIndex> index;
            if (H.size() >= 4)
                index.reset(new NearestPathIndex(P, p * 0.001f, false));
            for (int h = H.size() - 1; h >= 0; --h) {
                const PolyLine &hair = H.at(h);
                if (hair.points.isEmpty())
                    continue;
                int v1 = 0, v2 = 0;
                float d1 = 0, d2 = 0;
                const int i1 = nearbyLoop(P, index.get(), p * 0.001f, hair.points.first(), 8 * p, v1, d1);
                const int i2 = nearbyLoop(P, index.get(), p * 0.001f, hair.points.last(), 8 * p, v2, d2);
                if (i1 < 0 && i2 < 0)
                    continue;
                // The end nearer to its loop attaches; aux tells the loop where, and odd means the hair is
                // entered from its last point.
                const int e = (i1 < 0 || (i2 >= 0 && d1 > d2)) ? 1 : 0;
                PolyLine attached = hair;
                attached.aux = (e ? v2 : v1) * 2 + e;
                P[e ? i2 : i1].hairs.append(attached);
                H.removeAt(h);
            }
        }
    }
}

V2f Slicer::startPoint(int k)
{
    const int mode = params->LayerStartPos;
    const float W = workArea->width * raster.pixelsPerLine * 100;
    const float D = workArea->depth * raster.pixelsPerLine * 100;
    switch (mode) {
    case 1:
        return randomStart(k);
    case 2:
        return V2f(0, -D);
    case 3:
        return V2f(0, D);
    case 4:
        return V2f(W, 0);
    case 5:
        return V2f(-W, 0);
    case 6: {
        // 166 degrees per layer, reduced to one turn exactly before it becomes a float.
        const int degrees = int((166 * qint64(k)) % 360);
        return farPoint(W, D, float(degrees) * float(M_PI) / 180.0f);
    }
    default:
        break;
    }
    if (mode > 6)
        throw QString("FATAL ERROR: invalid sp.LayerStartPos while paralellLayerProcessing%1").arg(mode);
    // Without a start point of its own the layer starts where the previous one ended.
    return headPos;
}

V2f Slicer::randomStart(int k)
{
    const float W = workArea->width * raster.pixelsPerLine * 100;
    const float D = workArea->depth * raster.pixelsPerLine * 100;
    // The same pseudo-random direction for a layer on every run and every thread.
    const uint32_t turn = lcgNext(uint32_t(2 * k)) % 10000u;
    return farPoint(W, D, float(turn));
}

void Slicer::routeSupports(Layer &layer, V2f &position)
{
    // The masks below cost whole-plane passes; a layer without supports has nothing to clip.
    if (layer.supports.isEmpty())
        return;
    const int k = layer.index;
    const float p = raster.pixelsPerLine;
    // Support stays about 1.33 extrusion widths away from the layer's solid part.
    const int gap = int(std::lround(1.333f * p));
    Plane1 keep;
    outsideForSupport(layerFifo.get(k), layer, hairFifo.contains(k) ? &hairFifo.get(k) : nullptr, gap)
        .offsetN(keep, gap, 'a', 'a');
    // Outside both neighbouring layers. Neighbours are processed at the same time on other threads, so the
    // stored masks are only read. The timers are left alone for the same reason.
    Plane1 soft;
    Plane1::bitwiseOp(BitOp::BAndC, &soft, &layerFifo.get(qMax(k - 1, 0)), &layerFifo.get(qMin(k + 1, layerCount - 1)),
                      true);
    ToolPathOptions o;
    // On the first layer a link between two columns' paths would be printed across the skirt, which goes round
    // each column: there the paths join only as the lines of a layer do.
    o.width = k == 0 ? p : minSupportDiameter / raster.scale.x * 0.6f;
    o.joinFactor = 2.5f;
    o.perimeterGap = params->PerimeterGap;
    o.allowReverse = true;
    // A piece held by nothing that the layer below printed is left out: a column's side that the keep-away trimmed
    // next to a part's wall would begin again where the wall falls back, over nothing. A link between two columns'
    // sides bridges from one to the other.
    if (printedBelowOf == k - 1 && k > 0)
        o.anchorMask = &printedBelow;
    o.keepMask = &keep;
    o.keepLineWidth = p;
    o.softMask = &soft;
    appendToolPaths(layer.paths, layer.supports, position, o);
}

void Slicer::notePrinted(const Layer &layer)
{
    const int k = layer.index;
    printedBelowOf = -1;
    if (k + 1 >= layerCount || project->layers[k + 1].supportSegs.isEmpty())
        return;
    const Plane1 &frame = layerFifo.get(k);
    Plane1 printed(frame.width, frame.height);
    std::fill(printed.data, printed.data + printed.size, uint8_t(0));
    markPaths(printed, layer.paths);
    // A line rests on one that runs within a line's width of it; a pixel less, as the marks and the points tested
    // against them each fall anywhere in their pixels.
    printed.offset(printedBelow, std::max(1, int(std::lround(raster.pixelsPerLine)) - 1));
    printedBelowOf = k;
}

void Slicer::processIslands_and_RemainingHairs(Layer &layer, V2f &position)
{
    ToolPathOptions lines;
    lines.width = raster.pixelsPerLine;
    lines.perimeterGap = params->PerimeterGap;
    QVector<PolyLine *> outers;
    for (const ContourGroup &g : layer.islands)
        outers.append(g.outer);
    QVector<PolyLine *> obstacles;
    // Every travel of the islands goes around some of their outlines and holes: their edges are filed once.
    QVector<const QVector<V2f> *> allOutlines;
    for (const ContourGroup &g : layer.islands) {
        if (g.outer)
            allOutlines.append(&g.outer->points);
        for (const PolyLine *hole : g.holes)
            allOutlines.append(&hole->points);
    }
    const TravelOutlines outlines(allOutlines);
    lines.outlines = &outlines;

    while (!layer.islands.isEmpty()) {
        const int i = nearestIsland(layer.islands, position);
        if (i < 0)
            throw QString("FATAL ERROR: processIslands_and_RemainingHairs() islandIdx<0 %1").arg(layer.islands.size());
        ContourGroup &g = layer.islands[i];
        obstacles += g.holes;

        // One loop of each shell per sweep, innermost shell first. The travel into the island keeps clear of
        // the islands already printed; inside it only the holes are in the way.
        ToolPathOptions loop = lines;
        loop.single = true;
        loop.boundary = g.outer;
        loop.obstacles = &obstacles;
        bool remaining = true;
        while (remaining) {
            remaining = false;
            bool took = false;
            for (int s = g.shells.size() - 1; s >= 0; --s) {
                QList<PolyLine> &shell = g.shells[s];
                const int before = shell.size();
                remaining |= appendToolPaths(layer.paths, shell, position, loop);
                loop.obstacles = &g.holes;
                loop.nearFactor = 0.5f;
                took |= shell.size() < before;
            }
            // Loops without points can never be taken; they must not keep the sweeps going.
            if (!took)
                break;
        }

        // The fills whose start lies in the island. They are collected from the last to the first, and that
        // order decides ties in the choice of the nearest path.
        const IslandContains contains(g);
        QList<PolyLine> fills, rest;
        for (int f = layer.fills.size() - 1; f >= 0; --f) {
            const PolyLine &fill = layer.fills.at(f);
            const bool inside = !fill.points.isEmpty() && contains(fill.points.first());
            (inside ? fills : rest).append(fill);
        }
        layer.fills = reversedOrder(rest);
        ToolPathOptions fill = lines;
        fill.joinFactor = params->HShellType == 1 ? 0.5f : 2.5f;
        fill.allowReverse = true;
        fill.boundary = g.outer;
        fill.obstacles = &g.holes;
        appendToolPaths(layer.paths, fills, position, fill);

        if (!layer.paths.isEmpty())
            layer.paths.last().retract = true;
        obstacles = outers + g.holes;
        layer.islands.removeAt(i);
    }

    remainingHairs(layer, position, obstacles);

    if (layer.index == layerCount - 1) {
        // The program ends with a move to the raster's origin corner.
        PolyLine home;
        home.segType = Travel;
        home.points = {V2f(1, 1), V2f(0, 0)};
        home.retract = true;
        QList<PolyLine> in{home};
        ToolPathOptions travel = lines;
        travel.joinFactor = 2.5f;
        travel.single = true;
        travel.obstacles = &obstacles;
        appendToolPaths(layer.paths, in, position, travel);
    }
}

void Slicer::remainingHairs(Layer &layer, V2f &position, const QVector<PolyLine *> &obstacles)
{
    if (!hairFifo.contains(layer.index))
        return;
    PathSets &hairs = hairFifo.get(layer.index);
    if (hairs.size() < vShells + 1)
        hairs.resize(vShells + 1);
    QList<PolyLine> all;
    for (int j = 0; j <= vShells; ++j) {
        all += hairs[j];
        hairs[j].clear();
    }
    const int n = layer.paths.size();
    ToolPathOptions o;
    o.width = raster.pixelsPerLine;
    o.joinFactor = 2.5f;
    o.perimeterGap = params->PerimeterGap;
    o.allowReverse = true;
    o.obstacles = &obstacles;
    appendToolPaths(layer.paths, all, position, o);
    // Loose hairs lie apart from everything else: every move to them retracts.
    for (int j = n; j < layer.paths.size(); ++j)
        layer.paths[j].retract = true;
}
