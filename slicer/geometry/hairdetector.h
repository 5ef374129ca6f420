#pragma once
// Thin walls ("hairs"): walls of a layer too thin for two perimeters, printed as one line whose width follows
// the wall. The two passes of the box blur report short runs of inside pixels across each band; every run
// becomes a sample (its centre, its length as the width) in a grid of 32x32-pixel cells. The samples of both
// passes are chained into paths, smoothed, corrected for the wall's direction, cut to the parts whose widths
// lie in the parameter set's window, and simplified.
#include "slicer/geometry/hairparams.h"
#include "slicer/geometry/polyline.h"

#include <QList>
#include <QVector>

struct HairSample
{
    V2f pos;     // layer raster pixels
    float width; // pixels
};

Q_DECLARE_TYPEINFO(HairSample, Q_PRIMITIVE_TYPE);

// Serves one pair of blur passes: hairDetect0 with the first pass's runs (which resets the grid), then
// hairDetect1 with the second pass's runs, which chains every sample and returns the hairs.
//
// Run words, one list per 16-column band of the blurred plane: bits 24..31 the column within the band,
// bits 16..23 the run length, bits 0..15 the row after the run, each signed.
class HairDetector
{
public:
    const HairParams *params; // not owned
    V2i size;                 // raster size in pixels
    V2i gridSize;             // cells per row and rows of cells
    // Cell (cx, cy) is entry gridSize.x * cy + cx and covers pixels 32 cx .. 32 cx + 31, 32 cy .. 32 cy + 31.
    QVector<QVector<HairSample>> cells;

    HairDetector(const HairParams *params, V2i size);

    // The first pass's runs, whose coordinates are transposed (the blur writes its output transposed).
    void hairDetect0(const QVector<QVector<quint32>> &runs);
    // The second pass's runs joined to the first's; returns the hair paths with a width per point.
    QList<PolyLine> hairDetect1(const QVector<QVector<quint32>> &runs, int segType);

    void initHairGrid(V2i size);
    // One sample per run word; positions off the grid go to its first or last cell.
    void addHairRuns(const QVector<QVector<quint32>> &runs, bool transposed);
    // Appends the sample unless one of the cell lies within Chebyshev distance 1 of pos.
    void addHairSample(QVector<HairSample> &cell, V2f pos, float width);
    // Removes and returns the sample nearest to p (Chebyshev) when it lies within step.
    bool takeNearestHairSample(V2f p, float step, HairSample &out);
    // Chains all samples into paths of at least 3 points; the grid is empty afterwards.
    QList<PolyLine> chainHairSamples(int segType, float step);

    // A run crosses the wall along a row or a column: turns its length into the width across the wall.
    static void correctHairWidths(PolyLine &path);
    static void correctAllHairWidths(QList<PolyLine> &list);
    // The pieces of the paths over the segments with a width within [minWidth, maxWidth] at either end.
    static QList<PolyLine> splitHairsByWidth(const QList<PolyLine> &list, float minWidth, float maxWidth);
};

// The developer switch "c:/hdConsts.dat" exists (its content is never read).
bool hdConstsFileExists();
