#pragma once
// Cutting the scene into layers (Project::SliceFaces): every triangle of the objects (once, however often the
// objects give it) and of the support columns becomes one 2D segment per layer that it crosses, in the layer's
// (x, z) plane, in millimetres.
#include "slicer/geometry/vecmath.h"
#include "slicer/model/layer.h"
#include "slicer/model/layerheights.h"

#include <QVector>

// The most layers a slice may have; a smaller layer height for the scene is refused.
constexpr int maxSliceLayers = 1000000;

// Cuts triangles into the layer records of one slice. The records must be in place before it is made; the
// crossing vectors are its scratch, one entry per layer, reused for every triangle.
class LayerCutter
{
public:
    LayerCutter(QVector<Layer> &layers, const LayerHeights &heights);

    // Adds the triangle's segments to the layers it crosses: to objectSegs, or to supportSegs while
    // cuttingSupports is set.
    void sliceTriangle(V3f a, V3f b, V3f c);
    // p0, p2 at one height and p1, p3 at another, edges p0-p1 and p2-p3 parallel: one segment from edge p0-p1
    // to edge p2-p3 per layer strictly above the lower height and not above the upper one.
    void sliceParallelogram(V3f p0, V3f p1, V3f p2, V3f p3);

    bool cuttingSupports = false;

private:
    QVector<Seg2f> &segsOf(int k);

    QVector<Layer> &layers;
    const LayerHeights heights;
    QVector<V2f> downCrossings, upCrossings;
};

// A triangle with two corners at one height, cut as the parallelogram it spans with its fourth corner.
// Throws "FATAL error: paralelogramProcess() invalid input" when no two corners share a height.
void paralelogramProcess(LayerCutter &cutter, V3f a, V3f b, V3f c);
