#pragma once
// Fills of a region with straight extrusion lines. The region is a bit plane in raster pixels (set pixels are
// filled; width and height multiples of 16); families of parallel lines cover the whole plane, the stretches
// of each line over set pixels are kept and linked into paths that print without lifting. Produced paths
// carry segType, no widths, and are open.
#include "slicer/geometry/plane.h"
#include "slicer/geometry/polyline.h"

#include <QList>

// One family of lines spacing pixels apart at angleDeg degrees, linked in a zigzag: a stretch continues the
// first path still open from the line before whose end lies closer than joinDistance (L1) to the stretch's
// start, and every second line runs the other way. Stretches whose x and y extents are both at most
// minExtent are dropped. Each path's aux is left holding its continued mark (0 or 1).
void lineFill(QList<PolyLine> &out, const Plane1 &mask, int segType, float spacing, int angleDeg, float minExtent,
              float joinDistance);

// Where the lines of two families of a grid cross: each family runs across the lines of the others, laying the
// crossing twice; or a family runs only where no earlier family's lines lie (each line taken as thickness
// sub-lines of subSpacing width), so that no place of the region is laid twice.
enum class GridCrossings { Overlap, Once };

// families (0 to 4) families of lines at angleDeg plus steps of 90, 60 or 45 degrees (a square grid, a
// triangle grid, four directions); with thickness of 2 or more each line is walked as that many sub-lines
// subSpacing apart across it. The stretches are then chained greedily, nearest end first. families 0 adds
// nothing; more than 4 (or fewer than 0) is refused with a C string.
void gridFill(QList<PolyLine> &out, float joinDistance, const Plane1 &mask, int segType, float spacing, int angleDeg,
              int families, float minExtent, int thickness, float subSpacing,
              GridCrossings crossings = GridCrossings::Overlap);

// The spacing of each family's lines for a grid that is to lay no more plastic than a solid layer: spacing where
// that fits, else the spacing at which the lines of all families together, each walked thickness times and laid
// lineWidth wide, cover the region once.
float gridSpacing(float spacing, float lineWidth, int families, int thickness);
