#pragma once
// Helpers of the shell and infill stage (Slicer::shellPlanes, concentricShells, fillLayer, supportPaths).
#include "slicer/geometry/polyline.h"
#include "slicer/geometry/vecmath.h"

#include <QList>

struct Layer;

// The layer's support cuts chained into open Support paths in pixels. The cuts are oriented left to right
// (equal x: upward) and sorted by their left ends, in place; their coordinates stay in millimetres. A cut
// that is not vertical continues the newest path whose end lies within joinDistance mm of its start, with
// |dy| counted twice; points go through PolyLine::addPoint with a tolerance of 3 % of the join distance
// squared. Pixel = (mm - origin) * pixelsPerMm.
QList<PolyLine> chainSupportSegments(Layer &layer, float joinDistance, V2f pixelsPerMm, V2f origin);

// An angle in whole degrees, truncated toward zero. Angles too large for an int are first reduced modulo
// 360 (the lines point the same way); one that is not finite gives 0.
int wholeDegrees(float degrees);
