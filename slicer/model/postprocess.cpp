#include "slicer/model/postprocess.h"

#include "slicer/geometry/linemasker.h"
#include "slicer/geometry/pathhelpers.h"

#include <cmath>
#include <memory>

namespace {

// The splitter needs at least one sample, about one every 3 pixels: a piece too short for that would end the
// slice with a fatal error. Such a piece is labelled whole by the pixel under its start instead.
bool tooShortToSplit(const PolyLine &piece)
{
    const QVector<V2f> &pts = piece.points;
    for (int i = 0; i + 1 < pts.size(); ++i)
        if (std::floor(0.333f * (pts[i + 1] - pts[i]).length() + 0.5f) > 0)
            return false;
    return true;
}

bool maskSet(const Plane1 &mask, const V2f &p)
{
    if (!(p.x >= 0 && p.y >= 0 && p.x < float(mask.width) && p.y < float(mask.height)))
        return false;
    return mask.bit(int(p.y) * mask.width + int(p.x));
}

// The pieces of q over the keep mask, cut where the soft mask changes when there is one.
QList<PolyLine> keptPieces(const PolyLine &q, const LineMasker2 &keeper, const LineMasker2 &softener)
{
    const QList<PolyLine> kept = keeper.maskPolyLine(q);
    if (!softener.mask)
        return kept;
    QList<PolyLine> pieces;
    for (const PolyLine &piece : kept) {
        if (piece.points.isEmpty())
            continue;
        if (tooShortToSplit(piece)) {
            PolyLine whole = piece;
            if (!maskSet(*softener.mask, piece.points.first()))
                whole.segType = SoftSupport;
            pieces.append(whole);
        } else {
            pieces.append(softener.splitPolyLines(piece, SoftSupport));
        }
    }
    return pieces;
}

// Whether some point of the path lies over a set pixel of mask.
bool runsOver(const Plane1 &mask, const PolyLine &path)
{
    return alongPath(path, [&](const V2f &p) { return maskSet(mask, p); });
}

// Seen from just past the end of a loop, one and a half widths ahead and one to the left, the next path is
// not chosen at the seam, where the nozzle has just been.
V2f pastLoopEnd(const PolyLine &last, float w)
{
    const int n = last.points.size();
    const V2f end = last.points[n - 1];
    const V2f d = end - last.points[n - 2];
    const float l2 = d.lengthSq();
    // A last segment of no length has no direction; the head then stays at the end point.
    if (!(l2 > 0))
        return end;
    const V2f dir = d * rsqrtApprox(l2);
    return end + dir * (1.5f * w) + perpCCW(dir) * w;
}

} // namespace

bool appendToolPaths(QList<PolyLine> &out, QList<PolyLine> &in, V2f &position, const ToolPathOptions &options)
{
    const ToolPathOptions &o = options;
    if (o.takenAux)
        *o.takenAux = -1;
    if (in.isEmpty())
        return false;

    const float w = o.width;
    const float joinDist = w * o.joinFactor;
    const float gapLen = w * o.perimeterGap;
    const float travelWidth = w * o.nearFactor;
    const float lineWidth = o.keepLineWidth > 0 ? o.keepLineWidth : w;
    const float snap = lineWidth * 0.1f;
    const LineMasker2 keeper{o.keepMask, o.keepTiles, lineWidth * 0.5f};
    const LineMasker2 softener{o.softMask, nullptr, w * 0.5f};

    const QVector<V2f> *outline = o.boundary ? &o.boundary->points : nullptr;
    QVector<const QVector<V2f> *> holes;
    if (o.obstacles)
        for (const PolyLine *obstacle : *o.obstacles)
            if (obstacle)
                holes.append(&obstacle->points);

    // Taking many paths one after the other, the searches look only near the head; one path is found by a scan.
    std::unique_ptr<NearestPathIndex> index;
    if (!o.single && NearestPathIndex::worthwhile(in))
        index.reset(new NearestPathIndex(in, w, o.allowReverse));
    auto nearest = [&](int &vertex) {
        return index ? index->nearest(in, position, vertex) : nearestPolyLine(in, w, position, o.allowReverse, vertex);
    };
    // A call that takes one path routes at most one travel: a grid of the outlines' edges of its own would not pay.
    std::unique_ptr<TravelObstacles> obstacles;
    if (o.obstacles)
        obstacles.reset(o.outlines ? new TravelObstacles(outline, holes, *o.outlines)
                                   : new TravelObstacles(outline, holes, !o.single));

    int v = 0;
    int i = nearest(v);
    while (i >= 0) {
        const PolyLine &p = in.at(i);
        const bool reverse = !p.closed && v > 0;
        PolyLine q = p.rotated(v, reverse);
        const bool wasClosed = q.closed;
        q.openLoop();
        if (wasClosed && gapLen > 0)
            q.trimEnds(gapLen);

        const bool join = !out.isEmpty() && !out.last().points.isEmpty() && out.last().segType == q.segType &&
                          q.segType != Perimeter && q.segType != Loop &&
                          manhattan(q.points.first(), position) <= joinDist;

        if (o.keepMask) {
            if (join) {
                // The connection from the previous path is clipped with the path itself.
                q.points.prepend(out.last().points.last());
                if (!q.w.isEmpty())
                    q.w.prepend(q.w.first());
            }
            const QList<PolyLine> pieces = keptPieces(q, keeper, softener);
            for (int k = 0; k < pieces.size(); ++k) {
                const PolyLine &piece = pieces[k];
                bool appended = false;
                // A first piece that starts where the previous path ends continues it, but only a path of its
                // own kind: soft support must not be printed as support.
                if (k == 0 && !out.isEmpty() && !out.last().points.isEmpty() && out.last().segType == piece.segType) {
                    const float d = manhattan(out.last().points.last(), piece.points.first());
                    if (d < lineWidth) {
                        out.last().appendFrom(piece, d <= snap ? 1 : 0);
                        appended = true;
                    }
                }
                if (!appended && (!o.anchorMask || runsOver(*o.anchorMask, piece)))
                    out.append(piece);
            }
            if (!out.isEmpty() && !out.last().points.isEmpty())
                position = out.last().points.last();
        } else {
            if (join) {
                appendWithHairs(out, q, true);
            } else {
                if (o.obstacles) {
                    const PolyLine travel = planTravelPath(*obstacles, position, q.points.first(), travelWidth);
                    // A plain straight move is left to the G-code writer.
                    if (travel.points.size() > 2 || travel.retract)
                        out.append(travel);
                }
                appendWithHairs(out, q, false);
            }
            const PolyLine &last = out.last();
            if (!last.points.isEmpty()) {
                position = last.points.last();
                if ((last.segType == Perimeter || last.segType == Loop) && last.points.size() >= 2)
                    position = pastLoopEnd(last, w);
            }
        }

        if (o.takenAux)
            *o.takenAux = p.aux;
        in.removeAt(i);
        if (index)
            index->remove(i);
        if (o.single)
            break;
        i = nearest(v);
    }
    return !in.isEmpty();
}

void translateAll(QList<PolyLine> &paths, float dx, float dy)
{
    for (PolyLine &p : paths)
        p.translate(dx, dy);
}
