#pragma once
// Conversions from the faces of an offset stripe graph to the slicer's perimeter loops, raster segments and
// the segments of the next pass's graph.
#include "common/segtype.h"
#include "slicer/geometry/polyline.h"
#include "slicer/geometry/vecmath.h"

#include <QList>
#include <QVector>

class StripeRegion;

// One closed loop per face of g's result, in result order, in raster pixels of box mapped onto size.
QList<PolyLine> stripeGraphToPolyLines(const StripeRegion &g, SegType type, const Box2f &box, V2i size);
// The edges of every face of g's result as segments in raster pixels of box mapped onto size, cut to the plane of
// that size: material grown outward beyond the raster frame is left out there.
QVector<Seg2f> stripeGraphToSegs(const StripeRegion &g, const Box2f &box, V2i size);
// The edges of every face of g's result in millimetres, reversed, as the input of a new graph.
QVector<Seg2f> stripeGraphTransition(const StripeRegion &g);
