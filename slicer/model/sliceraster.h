#pragma once
// The layer raster: outline repair before scan conversion, and the rule that turns an offset distance into
// the settings of the box blur that moves a raster outline by that distance.
#include "slicer/geometry/vecmath.h"

#include <QVector>

// Largest width or height of the layer raster, in pixels.
constexpr int maxRasterSide = 32768;

// Where the layer raster lies and how large its pixels are. From the raster on, paths are in pixels: pixel p
// is at p * scale + origin millimetres.
struct RasterFrame
{
    float pixelEw = 0.333f;   // a pixel in extrusion widths
    float extrusionWidth = 0; // mm
    float pixelSize = 0;      // mm per pixel
    float pixelsPerLine = 0;  // one extrusion width in pixels (about 3.003)
    Box2f box;                // the scene area covered, mm
    V2i size;                 // pixels, multiples of 32
    V2f scale;                // mm per pixel along x and y
    V2f origin;               // mm position of pixel (0, 0): box.min

    RasterFrame() = default;
    // The pixels of the extrusion width, covering no area yet.
    explicit RasterFrame(float extrusionWidth);
    // Covers area (mm) grown by margin (mm) on every side. A raster wider or deeper than maxRasterSide is
    // refused: "the layer raster (w x h pixels) is too large for ExtrusionWidth e".
    void cover(const Box2f &area, float margin);
};

// Closes open outlines: ends within tolerance of each other are welded (an end that no other segment meets exactly
// is moved onto the point it is welded to), then each end where more segments arrive than leave is joined to the
// nearest end where more leave than arrive, by an added segment.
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

// The blurs, one after the other, that move an outline by distance pixels: the one of ThresholdScaleFromWinsize
// where the distance fits its window and the pass leaves the inside at full level, else the fewest equal parts
// of the distance that do and also leave the outside empty (an outward step does so up to about 1 pixel, an
// inward one up to about 7). Throws as ThresholdScaleFromWinsize for a distance that no split fits (not a
// number).
QVector<BlurThreshold> blurSteps(float distance, float weight);
