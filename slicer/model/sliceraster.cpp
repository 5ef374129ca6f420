#include "slicer/model/sliceraster.h"

#include "common/perf.h"
#include "slicer/geometry/cellhash.h"
#include "slicer/geometry/endpairing.h"
#include "slicer/geometry/pathindex.h"
#include "slicer/geometry/simdraster.h"
#include "slicer/model/project.h"
#include "slicer/model/slicer.h"
#include "slicer/model/slicerparams.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

namespace {

// floor(x + 0.5) as a float, so that an out-of-range value can be clamped before it becomes an int.
float roundHalfUp(float x)
{
    return std::floor(x + 0.5f);
}

int clampToInt(float v, int lo, int hi)
{
    // Written so that not-a-number ends at lo.
    return v >= float(hi) ? hi : (v > float(lo) ? int(v) : lo);
}

struct VertexCellHash
{
    size_t operator()(const std::pair<long long, long long> &c) const { return size_t(cellKey(c.first, c.second)); }
};

} // namespace

RasterFrame::RasterFrame(float extrusionWidth)
    : extrusionWidth(extrusionWidth), pixelSize(extrusionWidth * 0.333f), pixelsPerLine(extrusionWidth / pixelSize)
{
}

void RasterFrame::cover(const Box2f &area, float margin)
{
    const V2f grow(margin, margin);
    box = Box2f(area.min - grow, area.max + grow);
    const V2f extent = box.max - box.min;
    const float inv = 1 / pixelSize;
    const float wx = std::ceil(extent.x * inv);
    const float wy = std::ceil(extent.y * inv);
    // The planes index pixels with int: a scene far larger than the pixel must be refused, not overflow.
    if (!(wx <= float(maxRasterSide) && wy <= float(maxRasterSide)))
        throw QString("the layer raster (%1 x %2 pixels) is too large for "
                      "ExtrusionWidth %3")
            .arg(double(wx))
            .arg(double(wy))
            .arg(double(extrusionWidth));
    size = alignUpV2i(V2i(int(wx), int(wy)), 32);
    // The box grows to the whole raster so that a pixel keeps its nominal size in both directions: the
    // erosion distances are counted in pixels of that size, and rounding the raster up to 32 pixels would
    // otherwise shrink the pixels of a small scene (by half for a scene 2 mm deep), and with them every
    // perimeter distance, differently along x and y.
    box.max = box.min + V2f(float(size.x) * pixelSize, float(size.y) * pixelSize);
    const V2f covered = box.max - box.min;
    scale = V2f(covered.x / float(size.x), covered.y / float(size.y));
    origin = box.min;
}

void Slicer::sliceFaces()
{
    project->SliceFaces(params->SliceHeightMin, params->SliceHeightMax, params->LayerHeight, params->FirstLayerHeight,
                        1.1f * minSupportDiameter, 0.5f);
    layerCount = project->layers.size();
    // One extrusion width around the scene, or as much more as the raster perimeters move the outline outward:
    // the blur of the outline must not run off the raster.
    float margin = frame.extrusionWidth;
    if (!params->UseVectorOffseter)
        margin = std::max(margin, (1.5f - std::min(firstPassDistance(), 0.0f)) * frame.pixelSize);
    frame.cover(project->sliceArea, margin);
}

void Slicer::rasteriseLayer(int L)
{
    if (rasteriseLayer(L, repairCount > 20, planes, layerFifo.put(L)))
        ++repairCount;
}

bool Slicer::rasteriseLayer(int L, bool forceRepair, WorkPlanes &w, Plane1 &outside)
{
    Plane8 &grey = w.work8[0];
    grey.resize(raster.size);
    bool repaired = false;
    if (L < 0 || L > layerCount - 1) {
        fill16(grey.data, 0, grey.size);
    } else if (forceRepair || scanLayer(L, true, grey, w.work1[0])) {
        repaired = true;
        {
            PerfScope timer("repairPolygons");
            repairPolygons(project->layers[L].objectSegs, raster.pixelsPerLine * 0.01f);
        }
        scanLayer(L, false, grey, w.work1[0]);
    }
    outside.fromPlane8(grey, 128, true);
    return repaired;
}

bool Slicer::scanLayer(int L, bool stopOnError, Plane8 &grey, Plane1 &scratch)
{
    const QVector<Seg2f> &segs = project->layers.at(L).objectSegs;
    switch (params->PolyFillerAlg) {
    case 0:
        return grey.fromSegs3(segs, raster.box, scratch, true, stopOnError);
    case 1:
        return grey.fromSegs3(segs, raster.box, scratch, false, stopOnError);
    default:
        return grey.fromSegs2(segs, raster.box, scratch, stopOnError);
    }
}

void repairPolygons(QVector<Seg2f> &segs, float tolerance)
{
    // Corners within the tolerance of an earlier vertex (along x and along y) are that vertex, the earliest of
    // them; the cells are a little larger than the tolerance so that such a vertex lies in one of the nine cells
    // around the corner's own, whatever the rounding.
    struct Vertex
    {
        V2f p;
        int degree;
    };
    std::vector<Vertex> vertices;
    const double cell = std::max(double(tolerance) * 1.01, 1e-9);
    const auto cellNumber = [&](float v) { return CellGrid::cellNumber(double(v) / cell); };
    const auto cellKey = [](long long x, long long y) { return std::make_pair(x, y); };
    std::unordered_map<std::pair<long long, long long>, std::vector<int>, VertexCellHash> cells;
    cells.reserve(size_t(segs.size()));
    auto vertexOf = [&](const V2f &q) {
        const long long cx = cellNumber(q.x), cy = cellNumber(q.y);
        int found = -1;
        for (long long x = cx - 1; x <= cx + 1; ++x)
            for (long long y = cy - 1; y <= cy + 1; ++y) {
                const auto at = cells.find(cellKey(x, y));
                if (at == cells.end())
                    continue;
                for (int i : at->second)
                    if (std::fabs(vertices[size_t(i)].p.x - q.x) <= tolerance &&
                        std::fabs(vertices[size_t(i)].p.y - q.y) <= tolerance) {
                        if (found < 0 || i < found)
                            found = i;
                        break;
                    }
            }
        if (found >= 0)
            return found;
        vertices.push_back({q, 0});
        cells[cellKey(cx, cy)].push_back(int(vertices.size()) - 1);
        return int(vertices.size()) - 1;
    };
    // The segments run between the vertices their ends are welded to: the scan sees the segments, not the weld,
    // and a row through the gap between two ends would cross the outline once. Runs between the same two vertices
    // one way and back cancel, and those that the weld shrinks to a point go: a layer of a mesh written face by
    // face, its corners rounded apart by more than its faces are wide, is a cloud of such runs along the outline,
    // and several crossings of a row in one subsample shift aside in the scan.
    struct Run
    {
        int from, to, count; // from < to; count: net runs from -> to, negative the other way
    };
    std::vector<Run> runs;
    std::unordered_map<std::pair<long long, long long>, int, VertexCellHash> runOf;
    runOf.reserve(size_t(segs.size()));
    for (const Seg2f &s : segs) {
        const int a = vertexOf(s.a);
        vertices[size_t(a)].degree -= 1;
        const int b = vertexOf(s.b);
        vertices[size_t(b)].degree += 1;
        if (a == b)
            continue;
        const auto key = std::make_pair<long long, long long>(std::min(a, b), std::max(a, b));
        const auto at = runOf.emplace(key, int(runs.size()));
        if (at.second)
            runs.push_back({std::min(a, b), std::max(a, b), 0});
        runs[size_t(at.first->second)].count += a < b ? 1 : -1;
    }
    segs.clear();
    for (const Run &r : runs)
        for (int k = 0; k < std::abs(r.count); ++k)
            segs.append(r.count > 0 ? Seg2f(vertices[size_t(r.from)].p, vertices[size_t(r.to)].p)
                                    : Seg2f(vertices[size_t(r.to)].p, vertices[size_t(r.from)].p));
    // Sinks: more segments arrive than leave; sources: more leave than arrive. Joined nearest first, ties to the
    // earlier vertex; joins of 1e30 squared millimetres or more count as equally long.
    std::vector<OpenEnd> sinks, sources;
    for (const Vertex &v : vertices) {
        if (v.degree > 0)
            sinks.push_back({v.p, v.degree});
        else if (v.degree < 0)
            sources.push_back({v.p, -v.degree});
    }
    for (const EndPair &p : pairNearestEnds(sinks, sources, 1e30f))
        for (int k = 0; k < p.count; ++k)
            segs.append(Seg2f(sinks[size_t(p.from)].at, sources[size_t(p.to)].at));
}

namespace {

// The window and the level; the level is 0 or 255 where the distance does not fit the window.
BlurThreshold blurFor(float distance, float weight)
{
    BlurThreshold b;
    b.window = clampToInt(2 * roundHalfUp((distance * 4 * weight - 1) * 0.5f) + 1, 3, 15);
    b.threshold = clampToInt(roundHalfUp(255 * (distance + float(b.window) / 2) / float(b.window)), 0, 255);
    return b;
}

bool fits(const BlurThreshold &b)
{
    return b.threshold > 0 && b.threshold < 255;
}

// The thresholding blur writes the window's sum less window x threshold, plus 128: what was wholly inside
// must come out at 255 again, or the next pass finds its inside at a lower level and cuts it elsewhere.
bool keepsInside(const BlurThreshold &b)
{
    return b.window * (255 - b.threshold) >= 127;
}

// ... and what was wholly outside at 0, or the next step, moving outward again, takes it for inside.
bool keepsOutside(const BlurThreshold &b)
{
    return b.window * b.threshold >= 128;
}

} // namespace

void ThresholdScaleFromWinsize(BlurThreshold &result, float distance, float weight)
{
    const BlurThreshold b = blurFor(distance, weight);
    if (!fits(b))
        throw QString("FATAL ERROR: ThresholdScaleFromWinsize() Threshold out of range (%1)").arg(b.threshold);
    result = b;
}

QVector<BlurThreshold> blurSteps(float distance, float weight)
{
    // A few steps reach every offset a setting can ask for; the bound only ends the search for one that none
    // reaches.
    constexpr int maxSteps = 1000;
    for (int n = 1; n <= maxSteps; ++n) {
        const BlurThreshold b = blurFor(distance / float(n), weight);
        // The outside that the last step leaves above 0 is cut away by the passes after it.
        if (fits(b) && keepsInside(b) && (n == 1 || keepsOutside(b)))
            return QVector<BlurThreshold>(n, b);
    }
    BlurThreshold b;
    ThresholdScaleFromWinsize(b, distance, weight);
    return {b};
}
