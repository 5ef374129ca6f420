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
#include <cstring>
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
        int runs = -1; // the first of its runs below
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
    // The scan sees the segments, not the weld: a row through the gap between two welded ends would cross the
    // outline once. So an end that no segment meets exactly (one arrives there and none leaves, or the other way)
    // is moved onto its vertex, and where more arrive at a point than leave (or the other way) the rest are joined
    // to the vertex. Outlines whose ends meet exactly keep every segment as it was. A layer of a mesh written face by
    // face, its corners rounded apart by more than its faces are wide, is a cloud of runs along the outline, each
    // with ends of its own: moved onto their vertices, runs between the same two vertices one way and back cancel,
    // and those that the weld shrinks to a point go, or several crossings of a row in one subsample shift aside in
    // the scan.
    // The points where ends lie, found by their bits in a table (open addressing, a power of two at least twice the
    // ends); each is always welded to the same vertex.
    struct Meeting
    {
        V2f p;
        int vertex, arrive, leave;
    };
    std::vector<Meeting> meetings;
    meetings.reserve(size_t(2 * segs.size()));
    int tableBits = 4;
    while ((size_t(1) << tableBits) < size_t(4 * segs.size()))
        ++tableBits;
    std::vector<int> table(size_t(1) << tableBits, -1);
    const auto meetingOf = [&](const V2f &q, int vertex) -> Meeting & {
        // +0 makes -0 the point 0 that it equals.
        const float x = q.x + 0.0f, y = q.y + 0.0f;
        quint32 bx, by;
        std::memcpy(&bx, &x, 4);
        std::memcpy(&by, &y, 4);
        const quint64 key = (quint64(bx) << 32 | by) * hashMultiplier;
        for (size_t slot = size_t(key >> (64 - tableBits));; slot = (slot + 1) & (table.size() - 1)) {
            const int m = table[slot];
            if (m < 0) {
                table[slot] = int(meetings.size());
                meetings.push_back({q, vertex, 0, 0});
                return meetings.back();
            }
            if (meetings[size_t(m)].p == q)
                return meetings[size_t(m)];
        }
    };
    std::vector<std::pair<int, int>> ends(size_t(segs.size())); // the meetings of each segment's a and b
    for (int i = 0; i < segs.size(); ++i) {
        const Seg2f &s = segs[i];
        const int a = vertexOf(s.a);
        vertices[size_t(a)].degree -= 1;
        const int b = vertexOf(s.b);
        vertices[size_t(b)].degree += 1;
        Meeting &from = meetingOf(s.a, a);
        ++from.leave;
        const int fromIndex = int(&from - meetings.data());
        Meeting &to = meetingOf(s.b, b);
        ++to.arrive;
        ends[size_t(i)] = {fromIndex, int(&to - meetings.data())};
    }
    const auto met = [&](int m) { return meetings[size_t(m)].arrive > 0 && meetings[size_t(m)].leave > 0; };
    // Runs of segments both of whose ends are moved: from < to (vertices); count, net, negative the other way;
    // first, the segment where the run is written; listed under their from vertex.
    struct Run
    {
        int from, to, count, first, next;
    };
    std::vector<Run> runs;
    std::vector<int> runOfSeg(size_t(segs.size()), -1);
    const auto runOf = [&](int from, int to, int segment) {
        for (int r = vertices[size_t(from)].runs; r >= 0; r = runs[size_t(r)].next)
            if (runs[size_t(r)].to == to)
                return r;
        runs.push_back({from, to, 0, segment, vertices[size_t(from)].runs});
        vertices[size_t(from)].runs = int(runs.size()) - 1;
        return int(runs.size()) - 1;
    };
    for (int i = 0; i < segs.size(); ++i) {
        const auto [from, to] = ends[size_t(i)];
        if (met(from) || met(to))
            continue;
        const int a = meetings[size_t(from)].vertex, b = meetings[size_t(to)].vertex;
        if (a == b)
            continue;
        const int r = runOf(std::min(a, b), std::max(a, b), i);
        runs[size_t(r)].count += a < b ? 1 : -1;
        runOfSeg[size_t(i)] = r;
    }
    QVector<Seg2f> kept;
    kept.reserve(segs.size());
    const auto endAt = [&](int m) {
        return met(m) ? meetings[size_t(m)].p : vertices[size_t(meetings[size_t(m)].vertex)].p;
    };
    for (int i = 0; i < segs.size(); ++i) {
        const int r = runOfSeg[size_t(i)];
        if (r >= 0) {
            const Run &run = runs[size_t(r)];
            if (run.first == i)
                for (int k = 0; k < std::abs(run.count); ++k)
                    kept.append(run.count > 0 ? Seg2f(vertices[size_t(run.from)].p, vertices[size_t(run.to)].p)
                                              : Seg2f(vertices[size_t(run.to)].p, vertices[size_t(run.from)].p));
            continue;
        }
        const Seg2f s(endAt(ends[size_t(i)].first), endAt(ends[size_t(i)].second));
        if (!(s.a == s.b) || segs[i].a == segs[i].b)
            kept.append(s);
    }
    for (const Meeting &m : meetings) {
        const V2f v = vertices[size_t(m.vertex)].p;
        if (m.arrive > 0 && m.leave > 0 && !(v == m.p))
            for (int k = 0; k < std::abs(m.arrive - m.leave); ++k)
                kept.append(m.arrive > m.leave ? Seg2f(m.p, v) : Seg2f(v, m.p));
    }
    segs = kept;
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
