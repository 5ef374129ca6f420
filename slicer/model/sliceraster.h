#pragma once
// The layer raster: outline repair before scan conversion, and the rule that turns an offset distance into
// the settings of the box blur that moves a raster outline by that distance.
#include "slicer/geometry/vecmath.h"

#include <QVector>

// Largest width or height of the layer raster, in pixels.
constexpr int maxRasterSide = 32768;

// Closes open outlines: ends within tolerance of each other are welded, then each end where more segments
// arrive than leave is joined to the nearest end where more leave than arrive, by an added segment.
void repairPolygons(QVector<Seg2f> &segs, float tolerance);

// The blur that moves an outline by distance pixels: an odd window of 3 .. 15 pixels and the grey level at
// which the blurred image is cut.
struct BlurThreshold
{
    int window = 0;
    int threshold = 0;
};

// weight scales the window to the distance. Throws "FATAL ERROR: ThresholdScaleFromWinsize() Threshold out of
// range (n)" when the level falls on 0 or 255, i.e. the distance does not fit the window.
void ThresholdScaleFromWinsize(BlurThreshold &result, float distance, float weight);
