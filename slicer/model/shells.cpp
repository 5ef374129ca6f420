#include "slicer/model/shells.h"

#include "slicer/geometry/blur.h"
#include "slicer/geometry/contours.h"
#include "slicer/geometry/fills.h"
#include "slicer/geometry/hairdetector.h"
#include "slicer/geometry/plane.h"
#include "slicer/geometry/simdraster.h"
#include "slicer/model/layer.h"
#include "slicer/model/slicer.h"
#include "slicer/model/sliceraster.h"
#include "slicer/model/slicerparams.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// A solid region that never empties would keep the concentric passes going for ever.
constexpr int maxConcentricPasses = 10000;
// Infill that lays more than a solid layer is thinned out in at most this many steps.
constexpr int maxSpacingSteps = 8;
// Infill that lays less than this part of its region's area lays less than the region filled solid: a solid fill
// lays about the area, its ends and joins adding a few per cent.
constexpr double nearlySolid = 0.9;

bool hasSetPixels(const Plane1 &plane)
{
    const int bits = plane.width * plane.height;
    const uint8_t *begin = plane.data;
    const uint8_t *end = begin + bits / 8;
    if (std::any_of(begin, end, [](uint8_t b) { return b != 0; }))
        return true;
    return bits % 8 != 0 && (*end & ((1 << (bits % 8)) - 1)) != 0;
}

// The region's area in square pixels.
double regionArea(const Plane1 &region)
{
    const int bits = region.width * region.height;
    qint64 count = 0;
    for (int i = 0; i < bits / 8; ++i)
        count += __builtin_popcount(region.data[i]);
    for (int i = bits / 8 * 8; i < bits; ++i)
        count += region.bit(i);
    return double(count);
}

} // namespace

int wholeDegrees(float degrees)
{
    if (!std::isfinite(degrees))
        return 0;
    if (std::fabs(degrees) < 2147483648.0f)
        return int(degrees);
    return int(std::fmod(degrees, 360.0f));
}

// A(k) is innerFifo[k], B(m) = A(m) AND A(m + 1) for even m, C(k) = A(k) AND ... AND A(k + N - 1). Each call
// adds one pair and one run, so that a layer costs the same few plane operations whatever N is, and then
// divides layer i: what lies inside both in all N layers below and in all N layers above is sparse, the rest
// of its inside is solid.
void Slicer::shellPlanes(int i)
{
    const int N = hShells;
    auto A = [this](int k) -> const Plane1 * { return &innerFifo.get(k); };

    const int m = i - 1 + N;
    if (N >= 3 && (m & 1) == 0 && m >= -N && m <= layerCount - 2 + N)
        Plane1::bitwiseOp(BitOp::BAndC, &pairFifo.put(m), A(m), A(m + 1));

    const int k = i + 1;
    if (N >= 1 && k >= -N && k <= layerCount) {
        // The operands whose AND is C(k): pairs where they cover two layers, single regions at the ends.
        QVector<const Plane1 *> parts;
        if (N <= 2) {
            for (int j = k; j < k + N; ++j)
                parts.append(A(j));
        } else {
            int j = k;
            if (k & 1)
                parts.append(A(j++));
            for (; j < k + N - 1; j += 2)
                parts.append(&pairFifo.get(j));
            if (j <= k + N - 1)
                parts.append(A(j));
        }
        Plane1 &C = coverFifo.put(k);
        if (parts.size() == 1)
            Plane1::bitwiseOp(BitOp::CopyB, &C, parts[0]);
        else
            Plane1::bitwiseOp(BitOp::BAndC, &C, parts[0], parts[1]);
        for (int n = 2; n < parts.size(); ++n)
            Plane1::bitwiseOp(BitOp::AndB, &C, parts[n]);
    }

    if (i >= 0 && i <= layerCount - 1) {
        // C(i - N) is needed by no later layer: it becomes the solid region in place.
        Plane1 &D = coverFifo.get(i - N);
        const Plane1 *inside = A(i);
        Plane1::bitwiseOp(BitOp::CAndNotAB, &D, &coverFifo.get(i + 1), inside);
        shellFifo.put(i) = D;
        Plane1 &sparse = infillFifo.put(i);
        sparse = D;
        Plane1::bitwiseOp(BitOp::XorB, &sparse, inside);
    }
}

// Erodes the solid region pass by pass with the blur of the raster perimeters: the first pass moves its
// outline half an extrusion width inward, each further pass one width, and the outline left by every pass
// is traced into one ring of loops, until nothing is left. On the first layer the thin parts that vanish in
// the erosion are printed too, as lines of the normal width.
void Slicer::concentricShells(Layer &layer)
{
    const Plane1 &solid = shellFifo.get(layer.index);
    // Without a solid region the passes find nothing; most layers of a part are like that.
    if (!hasSetPixels(solid))
        return;
    const float p = raster.pixelsPerLine;
    const bool firstLayer = layer.index == 0;
    Plane8 &image = work8[0];
    Plane8 &blurred = work8[1];
    Plane8 &tilesA = work8[2];
    Plane8 &tilesB = work8[3];
    image.fromPlane1(solid);
    tilesB.resize(V2i(raster.size.x / 16, raster.size.y / 16));
    fill16(tilesB.data, 128, tilesB.size);

    for (int j = 0; j < maxConcentricPasses; ++j) {
        const float d = j == 0 ? 0.5f * p : p;
        const float w = j == 0 ? 1.0f : 0.5f;
        const HairParams *record = j == 0 ? &hairParamsHalfWidth : &hairParamsFullWidth;
        BlurThreshold blur;
        ThresholdScaleFromWinsize(blur, d, w);
        // Only the first layer's hairs are printed, so only there are the blur's runs collected.
        QVector<QVector<quint32>> runs;
        QVector<QVector<quint32>> *runsOut = firstLayer ? &runs : nullptr;
        std::optional<HairDetector> hairDetector;
        if (firstLayer)
            hairDetector.emplace(record, raster.size);

        blur2(blur.window, 0, j == 0, image, blurred, tilesB, j != 0, tilesA, record, runsOut);
        if (hairDetector)
            hairDetector->hairDetect0(runs);

        bool empty = false;
        if (j > 0) {
            QList<PolyLine> loops;
            contourDetect3(loops, image, tilesA, work1[1], HShell, smoothTolerance);
            empty = loops.isEmpty();
            layer.fills += loops;
        }

        // Uniform tiles next to an edge become mixed, so that the second blur filters them too.
        tilesA.edgeReduce(255, true, true);
        tilesA.edgeReduce(0, true, false);
        blur2(blur.window, blur.threshold, j == 0, blurred, image, tilesA, true, tilesB, record, runsOut);

        if (hairDetector) {
            QList<PolyLine> hairs = hairDetector->hairDetect1(runs, HShell);
            for (PolyLine &hair : hairs)
                hair.w.clear();
            layer.fills += hairs;
        }
        if (empty)
            break;
        tilesB.edgeReduce(255, true, true);
    }
}

// Sparse infill in the infill pattern, parallel shell lines unless the shells are concentric, and the inner
// hairs of the last perimeter pass, which no perimeter takes. The angles turn from layer to layer.
void Slicer::fillLayer(Layer &layer)
{
    const float p = raster.pixelsPerLine;
    const int k = layer.index;
    const SlicerParams &sp = *params;
    // Each line lays EFactor widths of plastic; a dense grid of several families would lay more than the
    // layer holds, and the nozzle would plough through it.
    const float lineWidth = sp.EFactor[Infill] * p;
    const Plane1 &region = infillFifo.get(k);
    const float spacing = gridSpacing(p / sp.InfillDensity, lineWidth, sp.InfillType, sp.InfillThickness);
    const int angle = wholeDegrees(sp.InfillAngleInc * float(k) + sp.InfillAngle);
    const auto infill = [&](int families, float lineSpacing, int thickness, GridCrossings crossings) {
        QList<PolyLine> lines;
        gridFill(lines, p, region, Infill, lineSpacing, angle, families, 2 * p, thickness, lineWidth, crossings);
        return lines;
    };
    const auto laid = [&](const QList<PolyLine> &lines) {
        return double(totalLength(lines, 0, lines.size() - 1)) * double(lineWidth);
    };
    // The spacing lets the families lay no more than a solid layer on a region large next to it. On a smaller one
    // their ends, joins and crossings can lay more than the same region filled solid with lines one width apart:
    // thick lines (bands as wide as the gaps of a small region, crossing over large areas) then lay each crossing
    // once, and lines are spaced out until they lay no more.
    QList<PolyLine> lines = infill(sp.InfillType, spacing, sp.InfillThickness, GridCrossings::Overlap);
    if (laid(lines) > nearlySolid * regionArea(region)) {
        const double solid = laid(infill(1, lineWidth, 1, GridCrossings::Overlap));
        GridCrossings crossings = GridCrossings::Overlap;
        float wider = spacing;
        for (int step = 0; step < maxSpacingSteps && laid(lines) > solid; ++step) {
            if (sp.InfillThickness > 2 && crossings == GridCrossings::Overlap)
                crossings = GridCrossings::Once;
            else
                wider *= std::max(float(laid(lines) / solid), 1.02f); // the count of lines changes in whole lines
            lines = infill(sp.InfillType, wider, sp.InfillThickness, crossings);
        }
    }
    layer.fills += lines;
    if (sp.HShellType == 0)
        lineFill(layer.fills, shellFifo.get(k), HShell, p / sp.HShellDensity,
                 wholeDegrees(sp.HShellAngleInc * float(k) + sp.HShellAngle), sp.HShellMinLineLen * p, 2 * p);
    if (hairFifo.contains(k)) {
        PathSets &passes = hairFifo.get(k);
        if (passes.size() < vShells + 1)
            passes.resize(vShells + 1);
        layer.fills += passes[vShells];
        passes[vShells].clear();
    }
}

void Slicer::supportPaths(Layer &layer)
{
    // On the first layer a join between two columns would print beside both, where the skirt and the brim, which
    // follow the columns' outlines, run: there each column's sides join only where they meet.
    const float join = layer.index == 0 ? raster.scale.x : 1.9f * minSupportDiameter;
    layer.supports = chainSupportSegments(layer, join, V2f(1 / raster.scale.x, 1 / raster.scale.y), raster.origin);
}

QList<PolyLine> chainSupportSegments(Layer &layer, float joinDistance, V2f pixelsPerMm, V2f origin)
{
    QVector<Seg2f> &segs = layer.supportSegs;
    for (Seg2f &seg : segs)
        if (seg.b.x < seg.a.x || (seg.b.x == seg.a.x && seg.b.y < seg.a.y))
            std::swap(seg.a, seg.b);
    // Stable, so that equal keys keep the order in which the columns were cut.
    std::stable_sort(segs.begin(), segs.end(), [](const Seg2f &l, const Seg2f &r) { return l.a.x < r.a.x; });

    const float maxJoin = pixelsPerMm.x * joinDistance;
    const float tolerance = maxJoin * maxJoin * 0.03f;
    auto toPixels = [&](V2f q) { return V2f((q.x - origin.x) * pixelsPerMm.x, (q.y - origin.y) * pixelsPerMm.y); };
    QList<PolyLine> paths;
    for (const Seg2f &seg : segs) {
        const V2f a = toPixels(seg.a);
        const V2f b = toPixels(seg.b);
        int target = -1;
        if (a.x != b.x) {
            for (int n = paths.size() - 1; n >= 0; --n) {
                const V2f q = paths.at(n).points.last();
                if (std::fabs(a.x - q.x) + 2 * std::fabs(a.y - q.y) < maxJoin) {
                    target = n;
                    break;
                }
            }
        }
        if (target < 0) {
            PolyLine path;
            path.segType = Support;
            paths.append(path);
            target = paths.size() - 1;
        }
        PolyLine &path = paths[target];
        // Only a point on the way on is dropped as lying in line: where the path folds back (two columns' sides
        // side by side, as under a thin bar), the turn stays, or the whole of one side would go.
        const auto add = [&](V2f p) {
            const int n = path.points.size();
            const V2f last = n >= 2 ? path.points[n - 1] - path.points[n - 2] : V2f(0, 0);
            const V2f next = n >= 2 ? p - path.points[n - 1] : V2f(0, 0);
            const bool foldsBack = last.x * next.x + last.y * next.y < 0;
            path.addPoint(p, foldsBack ? 0 : tolerance);
        };
        add(a);
        add(b);
    }
    return paths;
}
