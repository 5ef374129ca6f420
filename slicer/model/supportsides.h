#pragma once
// Which sides of a support column the slicer prints. A column thinner than the scene's thin diameter prints two
// opposite sides, those along x, which hold up a wide overhang as well as four would; a bar over it along z or
// across the diagonal rests on those only where it crosses them, so such a column prints its sides along z too.
#include "slicer/model/supportbar.h"

#include <QList>
#include <QVector>

#include <vector>

// For each column, whether all four of its sides print. A column wider than thinDiameter or steeper than maxSlope
// prints all four. A thinner one prints all four where the objects' surface (triangles, world frame) lies within
// reach over its upper end along one of its sides along z and neither side along x lies wholly under it, nor
// under more of it than that side does; else only the two along x (sides 1 and 3 of its mesh).
std::vector<bool> columnsWithAllSides(const QVector<Face> &objectTriangles, const QList<SupportBar> &columns,
                                      float thinDiameter, float maxSlope, float reach);
