// The first-layer extras: a skirt (loops around everything on the bed that get the extruder flowing), a brim
// (loops touching the objects so that small footprints stick) or a raft (layers of fill under the objects,
// which lift every object layer). All three start from the footprint of layer 0: the objects and support
// columns, widened, in a raster frame grown on every side so that the loops and fills have room.
#include "slicer/model/slicer.h"

#include "common/perf.h"
#include "common/utils.h"
#include "slicer/geometry/contours.h"
#include "slicer/geometry/fills.h"
#include "slicer/model/gcodewriter.h"
#include "slicer/model/postprocess.h"
#include "slicer/model/project.h"
#include "slicer/model/rafttable.h"
#include "slicer/model/slicerparams.h"

#include <cmath>

namespace {

// Loops in all that are traced to reach the minimum length. A larger minimum count (the settings offer up to 100)
// has all its loops.
constexpr int maxSkirtLoops = 20;

// Offsets in extrusion widths that keep the grown frame within reason; the settings dialog offers 1 to 20.
constexpr float maxOffsetEw = 100;

int roundHalfUpToInt(float x)
{
    return int(std::floor(x + 0.5f));
}

void checkOffset(const char *name, float value)
{
    if (!(value >= 0 && value <= maxOffsetEw))
        throw QString("FATAL ERROR: Slicer::BrimSkirtRaft() %1 out of range (%2)")
            .arg(QLatin1String(name), QString::number(double(value)));
}

// The support columns cut at the layer as a bit plane of the layer raster. The columns are scanned with x
// and y exchanged and the result turned back; the raft counts windings (fromSegs), skirt and brim cover
// (fromSegs3, pixels at least half covered).
Plane1 supportRaster(const Layer &layer, const RasterFrame &raster, bool windings)
{
    QVector<Seg2f> segs = layer.supportSegs;
    for (Seg2f &g : segs)
        g = Seg2f(g.a.y, g.a.x, g.b.y, g.b.x);
    const Box2f box(raster.box.min.y, raster.box.min.x, raster.box.max.y, raster.box.max.x);
    Plane8 grey;
    grey.resize(V2i(raster.size.y, raster.size.x));
    if (windings) {
        grey.fromSegs(segs, box);
    } else {
        Plane1 scratch;
        grey.fromSegs3(segs, box, scratch, true, false);
    }
    Plane1 out;
    out.fromPlane8(grey.transposed(), 128, false);
    return out;
}

} // namespace

void Slicer::BrimSkirtRaft(int layer)
{
    PerfScope timer("BrimSkirtRaft");
    switch (params->firstLayerExtra()) {
    case FirstLayerExtra::Skirt:
        buildSkirtBrim(layer, params->SkirtOffset, params->SkirtMinLength, float(params->SkirtMinCount), false);
        break;
    case FirstLayerExtra::Brim:
        buildSkirtBrim(layer, 0.3f, 1.0f, float(params->BrimCount), true);
        break;
    case FirstLayerExtra::Raft:
        buildRaft(layer);
        break;
    case FirstLayerExtra::None:
        break;
    }
}

Plane1 Slicer::footprint(int layer, int offsetPx, int grow, int pad, bool raft)
{
    Plane1 S = supportRaster(project->layers.at(layer), raster, raft);
    Plane1 O = layerFifo.get(layer);
    for (int n = 0; n < pad / 32; ++n) {
        S.inflate64(0);
        O.inflate64(255); // the margin is outside
    }
    // Eroding the outside widens the objects.
    O.offsetN(O, grow, 'a', 0);
    Plane1::bitwiseOp(BitOp::OrNotB, &S, &O);
    S.offsetN(S, offsetPx, 'O', 'o');
    return S;
}

void Slicer::buildSkirtBrim(int layer, float offsetEw, float minLengthMm, float minCount, bool brim)
{
    checkOffset("SkirtOffset", offsetEw);
    const int offsetPx = roundHalfUpToInt(offsetEw * raster.pixelsPerLine);
    const int linePx = roundHalfUpToInt(raster.pixelsPerLine);
    const int maxLoops = qMax(maxSkirtLoops, int(minCount));
    // The loops reach 2 offsetPx + (maxLoops - 1) linePx beyond the objects' outline. The frame must hold them with
    // a clear border column, because the growth joins the rows end to end: a larger offset or more loops get a
    // larger frame.
    const int pad = alignUp(qMax(offsetPx + maxLoops * linePx, 2 * offsetPx + maxLoops * linePx + 2), 32);
    Plane1 C = footprint(layer, offsetPx, offsetPx, pad, false);

    QList<PolyLine> &paths = project->layers[layer].paths;
    ToolPathOptions loopOptions;
    loopOptions.width = raster.pixelsPerLine;
    loopOptions.joinFactor = 2.5f;
    loopOptions.perimeterGap = params->PerimeterGap;
    float minLen = minLengthMm / raster.pixelSize;
    for (int k = 0; k < maxLoops; ++k) {
        Plane8 image, tiles;
        image.fromPlane1(C);
        C.tileClasses(tiles);
        // The tracer splits the work over threads by groups of mixed tiles and trusts every outline to run
        // through the mixed tiles of its own group. A bit plane can have an edge exactly on the border of a full
        // and an empty tile, where two groups could trace the same outline at once: full tiles next to any other
        // class count as mixed, so that the result is the same whatever the thread count.
        tiles.edgeReduce(255, true, true);
        QList<PolyLine> loops;
        contourDetect3(loops, image, tiles, work1[1], Skirt, 0.2f * raster.pixelsPerLine * raster.pixelsPerLine);
        appendToolPaths(paths, loops, headPos, loopOptions);
        if (minCount > float(k))
            minLen = qMax(minLen, totalLength(paths, 0, paths.size() - 1));
        else if (truncateToLength(paths, minLen, 0))
            break;
        if (k + 1 < maxLoops)
            C.offsetN(C, linePx, 'o', 0); // the next loop one line width further out
    }
    headPos = lastPointOfList(paths);
    translateAll(paths, float(-pad), float(-pad));
    headPos -= V2f(float(pad), float(pad));
    if (brim) {
        // Outermost loop first, the loop next to the objects last. Loops that the ordering joined into one
        // path run from the inside out, so every path is reversed as well as the list: the whole brim is
        // printed in exactly the opposite order to the one it was traced in.
        QList<PolyLine> reversed = reversedOrder(paths);
        for (PolyLine &path : reversed)
            path = path.reversed();
        paths = reversed;
        headPos = lastPointOfList(paths);
    }
}

void Slicer::buildRaft(int layer)
{
    checkOffset("RaftOffset", params->RaftOffset);
    // A row that cannot print is refused, not left out: the objects would stand on less raft than asked for, or
    // on none.
    const RaftTable table = readRaftTable(params->RaftConfig);
    if (!table.fault.isEmpty())
        throw table.fault;
    const int offsetPx = roundHalfUpToInt(params->RaftOffset * raster.pixelsPerLine);
    const int linePx = roundHalfUpToInt(raster.pixelsPerLine);
    const int pad = alignUp(offsetPx + 10 * linePx, 32);
    const Plane1 S = footprint(layer, offsetPx, linePx, pad, true);

    for (const RaftRow &row : table.rows) {
        if (row.type > 0) {
            QList<PolyLine> lines;
            gridFill(lines, raster.pixelsPerLine, S, Raft, raster.pixelsPerLine / row.density, int(row.angle), row.type,
                     2 * raster.pixelsPerLine, 1, 1.0f);
            QList<PolyLine> ordered;
            ToolPathOptions o;
            o.width = raster.pixelsPerLine;
            o.joinFactor = 2.5f;
            o.perimeterGap = params->PerimeterGap;
            o.allowReverse = true;
            appendToolPaths(ordered, lines, headPos, o);
            translateAll(ordered, float(-pad), float(-pad));
            // The raft layer is printed as a first layer of its own height at the current lift.
            SlicerParams raftParams = *params;
            raftParams.FirstLayerHeight = row.height;
            const QByteArray text = writeLayerGCode(raftParams, 0, ordered, raster.scale, raster.origin, *workArea,
                                                    raster.pixelEw, zOffset);
            raftGCode += "\r\n" + text + "\r\n";
        }
        zOffset += row.height; // a gap (type 0) above the last printing row separates raft and objects
    }
    headPos -= V2f(float(pad), float(pad));
}
