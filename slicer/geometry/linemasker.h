#pragma once
// Clipping of tool paths against a bit plane: keep the parts of a path that run over set pixels, or cut a path
// at every change of the mask and label the pieces inside and outside. Paths are in the mask's pixel units;
// point (x, y) samples pixel (trunc(x), trunc(y)), and a point off the plane samples an unset pixel.
#include "slicer/geometry/plane.h"
#include "slicer/geometry/polyline.h"

#include <QList>
#include <functional>

// A record the caller fills on its own stack: LineMasker2{&mask, &tiles or nullptr, gapTolerance}.
struct LineMasker2
{
    const Plane1 *mask = nullptr;
    // Tile classes of mask (one byte per 16x16 tile: 0, 255 or 128), or null. When given, maskPolyLine walks
    // each segment along its major axis and skips uniform tiles.
    const Plane8 *tiles = nullptr;
    // Pixels: runs whose extent is within it are dropped, gaps shorter than it (L1) are bridged.
    float gapTolerance = 0;

    // The pieces of src over set pixels, each with src's segment type; runs continuing across a vertex join.
    QList<PolyLine> maskPolyLine(const PolyLine &src) const;
    // maskPolyLine of every path in order, concatenated.
    QList<PolyLine> maskPolyLines(const QList<PolyLine> &srcs) const;
    // src cut where the mask changes, sampled about every 3 pixels: pieces over set pixels keep src's segment
    // type, the others get outsideType. Throws when the path is too short to give a sample.
    QList<PolyLine> splitPolyLines(const PolyLine &src, int outsideType) const;
};

// The tile-assisted walk of segment a..b over mask, shared by the masker and the fills. The walk runs toward
// increasing major coordinate (a and b exchanged when the segment runs the other way), one sample per unit of
// it, with the minor coordinate in 16.16 fixed point; a stretch of 16 samples over uniform tiles takes the
// tile's value at once. run(start, end) receives every stretch of set pixels: from its first inside sample
// to its first outside sample, or to the walk's far end. tiles holds mask's tile classes.
void walkMaskTiled(const Plane1 &mask, const Plane8 &tiles, V2f a, V2f b,
                   const std::function<void(const V2f &start, const V2f &end)> &run);
