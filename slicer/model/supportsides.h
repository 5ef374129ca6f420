#pragma once
// Which sides of a support column the slicer prints. A column thinner than the scene's thin diameter prints two
// opposite sides, those along x, which hold up a wide overhang as well as four would; a bar along z over it rests on
// those only where it crosses them, so a column under one prints its sides along z too.
#include "slicer/model/supportbar.h"

#include <QList>
#include <QVector>

#include <vector>

// For each column, whether all four of its sides print. A column wider than thinDiameter or steeper than maxSlope
// prints all four. A thinner one prints all four where the objects' surface (triangles, world frame) lies within
// reach over its upper end at more points along one of its sides along z than along either side along x; else
// only the two along x (sides 1 and 3 of its mesh). Under a wide overhang, or one that only touches a corner of the
// column, its sides along x hold up as much as those along z would.
std::vector<bool> columnsWithAllSides(const QVector<Face> &objectTriangles, const QList<SupportBar> &columns,
                                      float thinDiameter, float maxSlope, float reach);
