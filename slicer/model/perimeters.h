#pragma once
// Helpers of the raster perimeter stage (Slicer::hairMasking).
#include "slicer/geometry/polyline.h"

#include <QList>

// Restores the sharp corners of every loop of the list (PolyLine::repairCorners with the three values).
void repairLoopCorners(QList<PolyLine> &loops, float longLen, float shortLen, float tolerance);
