#pragma once
// The parts of one mesh that must each stand on something: a file may hold several bodies, and one of them can
// float above the others however well the rest stands.
#include "slicer/model/faces.h"

#include <QVector>

#include <vector>

// For each triangle, the number of its group: the triangles joined to it at their edges (corners alike to the
// bit), numbered from 0 in the order of their first triangles. closed, where given, gets for each group whether
// every edge of it is run as often one way as the other, so that the group encloses what it bounds.
std::vector<int> edgeJoinedGroups(const QVector<Face> &faces, std::vector<bool> *closed = nullptr);

// The closed shells of the mesh that enclose a volume (triangles joined at their edges, every edge met by another
// triangle running it the other way, wound outward), each with what belongs to it: the shells that wind inward
// (the inner wall of a hollow part) and the open or flat pieces, each given to the smallest such shell whose box
// holds its box, else to the largest. A mesh with fewer than two such shells is one part, all of its triangles;
// so is an empty one.
QVector<QVector<Face>> meshParts(const QVector<Face> &faces);
