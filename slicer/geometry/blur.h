#pragma once
// One pass of the separable box blur over a layer's grey plane, tile by tile, with the hair runs found on the way.
#include "slicer/geometry/hairparams.h"

#include <QVector>

class Plane8;

// Filters src (w x h, both multiples of 16) along its rows with a box of `radius` pixels and writes the result
// transposed into dst (h x w): source pixel (x, y) lands at dst (y, x), so two passes blur both ways.
//
// k = 0 averages (radius 3..16); otherwise the output is the box sum shifted so that 128 is the level k
// (radius 1..16). Work goes by 16x16 tiles with the classes of tilesIn (0 empty, 255 full, other values
// mixed; tw x th, or th x tw when tilesTransposed): uniform tiles are filled as constants when fillUniform
// is set and left alone otherwise; each mixed tile starts a run of at least three tiles that is filtered.
// tilesOut gets the classes of the output in the source's orientation (tw x th).
//
// *runs (when given) becomes one list per band of 16 source rows; with hair given, each list holds the runs
// of on pixels along the band's rows whose lengths lie within the record's run limits, as
// (row in band) << 24 | length << 16 | column after the run. Misuse throws a C string.
void blur2(int radius, int k, bool fillUniform, const Plane8 &src, Plane8 &dst, const Plane8 &tilesIn,
           bool tilesTransposed, Plane8 &tilesOut, const HairParams *hair, QVector<QVector<quint32>> *runs);
