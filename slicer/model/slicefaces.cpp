#include "slicer/model/slicefaces.h"

#include "common/perf.h"
#include "slicer/model/meshkeys.h"
#include "slicer/model/meshparts.h"
#include "slicer/model/project.h"
#include "slicer/model/supportsides.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <future>
#include <memory>
#include <unordered_set>

namespace {

// A column's ends and diameter, bit for bit.
using SupportBits = std::array<quint32, 7>;

SupportBits supportKey(const SupportBar &bar)
{
    const float v[7] = {bar.a.x, bar.a.y, bar.a.z, bar.b.x, bar.b.y, bar.b.z, bar.diameter};
    SupportBits bits;
    std::memcpy(bits.data(), v, sizeof v);
    return bits;
}

struct SupportBitsHash
{
    size_t operator()(const SupportBits &bits) const { return size_t(hashOfBits(bits)); }
};

// For each triangle, whether an earlier one has the same key. The keys are compared where their hashes agree,
// after a sort of the hashes: a table of every triangle would cost the cutting several times over.
std::vector<char> repeatedTriangles(const QVector<Face> &faces)
{
    const int n = faces.size();
    std::vector<std::pair<quint64, int>> hashes(static_cast<size_t>(n)); // and the triangle
#pragma omp parallel for
    for (int i = 0; i < n; ++i)
        hashes[size_t(i)] = {hashOfBits(triangleKey(faces[i])), i};
    int bucketBits = 1;
    while (bucketBits < 16 && (size_t(8) << bucketBits) < size_t(n))
        ++bucketBits;
    std::vector<char> repeated(size_t(n), false);
    using Hashes = std::vector<std::pair<quint64, int>>::iterator;
    sortInBuckets(
        hashes, bucketBits, [](const std::pair<quint64, int> &h) { return h.first; },
        [](const std::pair<quint64, int> &p, const std::pair<quint64, int> &q) { return p < q; },
        [&](Hashes first, Hashes last) {
            for (Hashes r = first; r != last;) {
                Hashes end = r + 1;
                while (end != last && end->first == r->first)
                    ++end;
                for (Hashes i = r + 1; i != end; ++i)
                    for (Hashes j = r; j != i && !repeated[size_t(i->second)]; ++j)
                        repeated[size_t(i->second)] = triangleKey(faces[i->second]) == triangleKey(faces[j->second]);
                r = end;
            }
        });
    return repeated;
}

} // namespace

void Project::SliceFaces(float zMin, float zMax, float layerHeight, float firstLayerHeight, float thinDiameter,
                         float maxSlope)
{
    PerfScope timer("SliceFaces");
    // A file that writes each triangle with corners of its own rounds them apart, and the segments that two such
    // triangles give a layer then meet only nearly: where their ends round to either side of a row of the raster,
    // the outline crosses that row twice or not at all, and the row stays inside from there to the raster's edge.
    // Each object is cut with its corners welded, as the mesh that shares its corners would be.
    // The check of the bodies after the slice judges the same meshes: their parts are found with the same welds.
    QVector<Face> faces;
    cutRecords.clear();
    cutSurface.clear();
    {
        PerfScope timer("WeldCorners");
        for (const Obj &o : objects) {
            auto own = std::make_shared<QVector<Face>>();
            own->reserve(o.mesh->faces.size());
            o.appendTransformedTriangles(*own, false);
            auto weld = std::make_shared<const CornerWeld>(weldCorners(*own));
            faces += weldedFaces(*own, *weld);
            CutRecord record;
            record.faces = own;
            if (partsWhileCutting)
                record.parts = std::async(std::launch::async, [own, weld] {
                                   CutParts found;
                                   PerfLocal local(found.timing);
                                   PerfScope timer("MeshParts");
                                   found.parts = meshParts(*own, *weld);
                                   return found;
                               }).share();
            cutRecords.push_back(std::move(record));
        }
    }
    rebuildSupportGeometry();
    const QVector<Face> &supportFaces = supportMesh.faces;

    // What is no surface of the model (a triangle without area, or too thin to print and meeting nothing) is
    // neither in the box nor cut: its segments would lie off the raster that the box spans.
    const std::vector<char> surface = surfaceTriangles(faces);
    if (objects.size() == 1 && faces.constData() == cutRecords.front().faces->constData())
        cutSurface = surface;
    FacesBox facesBox;
    facesBox.add(faces, surface);
    facesBox.add(supportFaces);
    const Box3f box = facesBox.box();
    sliceBox = box;
    sliceArea = Box2f(box.min.x, box.min.z, box.max.x, box.max.z);

    const float top = std::min(zMax, box.max.y);
    const float bottom = std::max(zMin, box.min.y);
    sliceBottom = bottom;
    sliceLayerHeight = layerHeight;
    const LayerHeights heights(layerHeight, firstLayerHeight, bottom);
    const float count = heights.layersUpTo(top);
    // A layer height far too small for the scene (or a scene of absurd height) would ask for more records
    // than memory holds, and a count beyond int is undefined.
    if (!(count <= float(maxSliceLayers)))
        throw QString("too many layers (%1) for LayerHeight %2").arg(double(count)).arg(double(layerHeight));
    const int layerCount = std::max(1, int(count));

    layers.clear();
    layers.reserve(layerCount);
    for (int k = 0; k < layerCount; ++k) {
        Layer layer;
        layer.project = this;
        layer.index = k;
        layer.z = heights.middle(k);
        layers.append(layer);
    }

    LayerCutter cutter(layers, heights);
    // A shell given twice (an export that wrote a body twice, an object pasted onto itself) is there once: cut twice,
    // each of its edges would cross every row twice, and the raster shifts the second crossing aside.
    std::vector<char> repeated;
    {
        PerfScope timer("RepeatedTriangles");
        repeated = repeatedTriangles(faces);
    }
    perfBegin("CutTriangles");
    for (int i = 0; i < faces.size(); ++i)
        if (surface[size_t(i)] && !repeated[size_t(i)]) {
            // Read through at(): the parts' thread shares the triangles, and a write access would copy them.
            const Face &f = faces.at(i);
            cutter.sliceTriangle(f.a, f.b, f.c);
        }
    perfEnd("CutTriangles");

    PerfScope supportTimer("CutSupports");
    std::stable_sort(supports.begin(), supports.end(),
                     [](const SupportBar &u, const SupportBar &v) { return u.a.x < v.a.x; });
    supportsValid = false;
    cutter.cuttingSupports = true;
    // A column that repeats another one exactly (pasted twice, or a file that piles them on one spot) would be
    // printed over itself again and again, and each copy would cost the ordering a search among all the others.
    std::unordered_set<SupportBits, SupportBitsHash> cut;
    cut.reserve(size_t(supports.size()));
    // What a column's top layer holds up lies just over it.
    const std::vector<bool> allSides =
        columnsWithAllSides(faces, supports, thinDiameter, maxSlope, SupportBar::surfaceGap + layerHeight);
    for (int c = 0; c < supports.size(); ++c) {
        const SupportBar &bar = supports[c];
        const QVector<Face> &mesh = bar.mesh.faces;
        // A column without its 16 triangles has nothing to cut.
        if (mesh.size() < 16 || !cut.insert(supportKey(bar)).second)
            continue;
        for (int s = 0; s < 4; ++s) {
            if (!allSides[size_t(c)] && s != 1 && s != 3)
                continue;
            const Face &side = mesh[4 * s + 1];
            paralelogramProcess(cutter, side.a, side.b, side.c);
            for (int t = 2; t < 4; ++t)
                cutter.sliceTriangle(mesh[4 * s + t].a, mesh[4 * s + t].b, mesh[4 * s + t].c);
        }
    }

    if (!layers.isEmpty() && layers.last().objectSegs.isEmpty() && layers.last().supportSegs.isEmpty())
        layers.removeLast();
}

Project::CutParts Project::takeCutParts(int i, const QVector<Face> &faces)
{
    CutParts taken;
    if (i >= 0 && size_t(i) < cutRecords.size()) {
        const CutRecord &cut = cutRecords[size_t(i)];
        if (cut.faces && cut.parts.valid() && cut.faces->size() == faces.size() &&
            (faces.isEmpty() ||
             std::memcmp(cut.faces->constData(), faces.constData(), sizeof(Face) * faces.size()) == 0)) {
            taken = cut.parts.get();
            if (cutSurface.size() == size_t(faces.size()))
                taken.surface = cutSurface;
            cutRecords[size_t(i)] = CutRecord();
            return taken;
        }
    }
    PerfLocal local(taken.timing);
    PerfScope timer("MeshParts");
    taken.parts = meshParts(faces);
    return taken;
}

LayerCutter::LayerCutter(QVector<Layer> &layers, const LayerHeights &heights)
    : layers(layers), heights(heights), downCrossings(layers.size()), upCrossings(layers.size())
{
}

QVector<Seg2f> &LayerCutter::segsOf(int k)
{
    Layer &layer = layers[k];
    return cuttingSupports ? layer.supportSegs : layer.objectSegs;
}

void LayerCutter::sliceTriangle(V3f a, V3f b, V3f c)
{
    const int layerCount = layers.size();
    const V3f corners[3] = {a, b, c};
    int kMin = INT_MAX, kMax = INT_MIN;
    for (int e = 0; e < 3; ++e) {
        const V3f &p = corners[e];
        const V3f &q = corners[(e + 1) % 3];
        const bool down = p.y > q.y;
        QVector<V2f> &crossings = down ? downCrossings : upCrossings;
        const V3f lo = down ? q : p;
        const V3f hi = down ? p : q;
        const float tLo = heights.layerCoord(lo.y);
        const float tHi = heights.layerCoord(hi.y);
        if (!(tHi > tLo))
            continue;
        const float first = heights.firstCutFrom(tLo);
        if (!(first < float(layerCount)))
            continue;
        const float step = 1 / (tHi - tLo);
        float f = (first - tLo) / (tHi - tLo);
        const V3f d = hi - lo;
        for (int k = int(first); heights.cutCoord(k) <= tHi && k < layerCount; ++k, f += step) {
            // The first layer's cut lies where its own thickness puts it; the steps go on from 0.
            const V3f x = lo + d * (k == 0 ? (heights.firstCut - tLo) / (tHi - tLo) : f);
            crossings[k] = V2f(x.x, x.z);
            kMin = std::min(kMin, k);
            kMax = std::max(kMax, k);
        }
    }
    for (int k = kMin; k <= kMax; ++k)
        segsOf(k).append(Seg2f(downCrossings[k], upCrossings[k]));
}

void paralelogramProcess(LayerCutter &cutter, V3f a, V3f b, V3f c)
{
    if (a.y == b.y)
        cutter.sliceParallelogram(a, c, b, b + c - a);
    else if (b.y == c.y)
        cutter.sliceParallelogram(b, a, c, a + c - b);
    else if (c.y == a.y)
        cutter.sliceParallelogram(c, b, a, a + b - c);
    else
        throw "FATAL error: paralelogramProcess() invalid input";
}

void LayerCutter::sliceParallelogram(V3f p0, V3f p1, V3f p2, V3f p3)
{
    const int layerCount = layers.size();
    const float t0 = heights.layerCoord(p0.y);
    const float t1 = heights.layerCoord(p1.y);
    if (!(t0 != t1))
        return;
    // Walk upward from the lower level: from p0 and p2 when they are the lower ends, else from p1 and p3.
    const bool up = t0 < t1;
    const float lo = up ? t0 : t1;
    const float hi = up ? t1 : t0;
    const V3f a0 = up ? p0 : p1, a1 = up ? p1 : p0;
    const V3f b0 = up ? p2 : p3, b1 = up ? p3 : p2;
    const float first = heights.firstCutAbove(lo);
    if (!(first < float(layerCount)))
        return;
    const float step = 1 / (hi - lo);
    float f = (first - lo) / (hi - lo);
    for (int k = int(first); heights.cutCoord(k) <= hi && k < layerCount; ++k, f += step) {
        const float at = k == 0 ? (heights.firstCut - lo) / (hi - lo) : f;
        const V3f A = a0 + (a1 - a0) * at;
        const V3f B = b0 + (b1 - b0) * at;
        segsOf(k).append(Seg2f(V2f(A.x, A.z), V2f(B.x, B.z)));
    }
}
