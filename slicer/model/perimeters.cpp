#include "slicer/model/perimeters.h"

#include "common/perf.h"
#include "slicer/geometry/blur.h"
#include "slicer/geometry/contours.h"
#include "slicer/geometry/hairdetector.h"
#include "slicer/geometry/linemasker.h"
#include "slicer/geometry/simdraster.h"
#include "slicer/model/slicer.h"
#include "slicer/model/sliceraster.h"
#include "slicer/model/slicerparams.h"

void repairLoopCorners(QList<PolyLine> &loops, float longLen, float shortLen, float tolerance)
{
    for (PolyLine &loop : loops)
        loop.repairCorners(longLen, shortLen, tolerance);
}

// Half a width in, and VShellOffset times the square of a width's pixels further out.
float Slicer::firstPassDistance() const
{
    const float p = raster.pixelsPerLine;
    return 0.5f * p - params->VShellOffset * p * p;
}

// Moves the outline of the grey image by one blur step and looks for no hairs. Every tile is filtered, and the
// tile classes are left as a first pass expects them: every tile to be filtered again.
void Slicer::moveOutline(WorkPlanes &wp, const BlurThreshold &step)
{
    Plane8 &image = wp.work8[0];
    Plane8 &blurred = wp.work8[1];
    Plane8 &tilesA = wp.work8[2];
    Plane8 &tilesB = wp.work8[3];
    const V2i tiles(raster.size.x / 16, raster.size.y / 16);
    tilesB.resize(tiles);
    fill16(tilesB.data, 128, tilesB.size);
    blur2(step.window, 0, true, image, blurred, tilesB, false, tilesA, nullptr, nullptr);
    tilesA.edgeReduce(255, true, true);
    tilesA.edgeReduce(0, true, false);
    blur2(step.window, step.threshold, true, blurred, image, tilesA, true, tilesB, nullptr, nullptr);
    tilesB.resize(tiles);
    fill16(tilesB.data, 128, tilesB.size);
}

// Erodes the layer's grey raster pass by pass. Pass 0 moves the outline to the centre line of the outermost
// perimeter, each further pass one extrusion width inward, the last pass to half a width inside the innermost
// perimeter. The outline left by each pass is traced into the loops of one perimeter; the blur's short runs
// of inside pixels give the thin walls (hairs) that vanish in the erosion.
void Slicer::hairMasking(int L)
{
    LayerRaster r;
    hairMasking(planes, r);
    storePerimeters(L, r);
}

void Slicer::hairMasking(WorkPlanes &wp, LayerRaster &out)
{
    const int V = vShells;
    if (V < 0)
        return;
    const float p = raster.pixelsPerLine;
    Plane8 &image = wp.work8[0];
    Plane8 &blurred = wp.work8[1];
    Plane8 &tilesA = wp.work8[2];
    Plane8 &tilesB = wp.work8[3];
    tilesB.resize(V2i(raster.size.x / 16, raster.size.y / 16));
    fill16(tilesB.data, 128, tilesB.size);

    for (int j = 0; j <= V; ++j) {
        float d = p, w = 0.5f;
        const HairParams *record = &hairParamsFullWidth;
        if (j == 0) {
            d = firstPassDistance();
            w = 1.0f;
            record = &hairParamsHalfWidth;
        } else if (j == V) {
            d = 0.5f * p;
            w = 1.0f;
            record = &hairParamsHalfWidth;
        }
        BlurThreshold blur;
        if (j == 0) {
            // A first perimeter set further out or in than one blur reaches: the outline is moved by the
            // other steps first, and the pass itself takes the last one.
            const QVector<BlurThreshold> steps = blurSteps(d, w);
            for (int s = 0; s + 1 < steps.size(); ++s)
                moveOutline(wp, steps[s]);
            blur = steps.last();
        } else {
            ThresholdScaleFromWinsize(blur, d, w);
        }
        const bool hairsOn = (params->OuterHair && j == 0) || (params->InnerHair && j >= 1);
        HairDetector hairDetector(record, raster.size);
        QVector<QVector<quint32>> runs;

        blur2(blur.window, 0, j == 0, image, blurred, tilesB, j != 0, tilesA, record, &runs);
        if (hairsOn)
            hairDetector.hairDetect0(runs);

        if (j > 0) {
            QList<PolyLine> loops;
            contourDetect3(loops, image, tilesA, wp.work1[1], j == 1 ? Perimeter : Loop, smoothTolerance);
            if (params->RepairCorners && j == 1)
                repairLoopCorners(loops, 5.0f, 6.0f, 0.03f);
            PathSets &perimeters = out.perimeters;
            if (perimeters.size() < j)
                perimeters.resize(j);
            perimeters[j - 1] = loops;
        }

        // Uniform tiles next to an edge become mixed, so that the second blur filters them too.
        tilesA.edgeReduce(255, true, true);
        tilesA.edgeReduce(0, true, false);
        blur2(blur.window, blur.threshold, j == 0, blurred, image, tilesA, true, tilesB, record, &runs);
        if (j < V)
            tilesB.edgeReduce(255, true, true);

        if (hairsOn) {
            QList<PolyLine> hairs = hairDetector.hairDetect1(runs, j == 0 ? OuterHair : InnerHair);
            if (!hairs.isEmpty()) {
                PerfScope timer("hairMasking");
                // Keep the parts of the hairs that run outside the solid region that remains.
                Plane1 mask;
                mask.fromPlane8(image, 160, true);
                hairs = LineMasker2{&mask, nullptr, 3.0f}.maskPolyLines(hairs);
            }
            out.hasHairs = true;
            PathSets &passes = out.hairs;
            if (passes.size() < j + 1)
                passes.resize(j + 1);
            passes[j] = hairs;
        }

        if (j == V) {
            Plane1 &inner = out.inner;
            inner.fromPlane8(image, 128, false);
            if (params->LoopFillOverlap != 0) {
                Plane1 grown;
                inner.offset(grown, params->LoopFillOverlap);
                inner = std::move(grown);
            }
        }
    }
}
