#pragma once
// The parts of one mesh that must each stand on something: a file may hold several bodies, and one of them can
// float above the others however well the rest stands.
#include "slicer/model/faces.h"
#include "slicer/model/meshkeys.h"

#include <QVector>

#include <vector>

// For each triangle, the number of its group: the triangles joined to it at their edges (corners alike to the
// bit), numbered from 0 in the order of their first triangles. Where more than two triangles share an edge, each
// is joined to the one that closes the same body with it, so that bodies meeting along an edge stay apart. closed,
// where given, gets for each group whether each of its edges is run as often one way as the other by its own
// triangles, so that the group encloses what it bounds.
std::vector<int> edgeJoinedGroups(const QVector<Face> &faces, std::vector<bool> *closed = nullptr);
// edgeJoinedGroups with the corners welded as meshParts welds them: corners within the mesh's own precision of each
// other are one, so that faces that a file writes each on its own join as those of a mesh that shares its corners.
std::vector<int> weldedEdgeGroups(const QVector<Face> &faces);
// A mesh's corners welded: corners within the mesh's own precision of each other are one point, so that faces that a
// file writes each on its own join as those of a mesh that shares its corners.
struct CornerWeld
{
    std::vector<V3f> at; // of each point
    Buffer<int> weldOf;  // of each corner (3 i + k): its point
    bool moved = false;  // whether any corner stands at another point than its own bits
};
CornerWeld weldCorners(const QVector<Face> &faces);

// The triangles with their corners welded as weldedEdgeGroups welds them, one for each and in their order (a triangle
// that the welding flattens stays, without area); faces itself, shared, where the welding moves no corner. weld is
// weldCorners(faces).
QVector<Face> weldedFaces(const QVector<Face> &faces, const CornerWeld &weld);
QVector<Face> weldedFaces(const QVector<Face> &faces);

// The parts of the mesh, each to be judged on its own: every closed shell that encloses a volume (wound outward),
// with those that it meets face to face (an L written as two boxes); and the rest (an open or inward-wound body, a
// body one triangle short, the pieces of a cracked one, an inner wall, loose triangles), the pieces whose corners lie
// within the weld's reach (cornerReach) of each other together, and those that pass through each other (an open body
// and the spikes sunk into it), each such group with
// a body that it touches so, or that holds a corner of it or the middle of one of its triangles deep within (of
// those, the smallest whose box holds the group, else the largest), or alone. A piece that only lies within a
// body's box or against its side is not the body's. A mesh of one part comes back as it is.
QVector<QVector<Face>> meshParts(const QVector<Face> &faces);
// meshParts with the corners welded already: weld is weldCorners(faces).
QVector<QVector<Face>> meshParts(const QVector<Face> &faces, const CornerWeld &weld);

// Whether the closed shells of the part bound a volume that their windings cancel, so that the slicer fills nothing
// of it: a shell given twice, once wound inward.
bool windingCancels(const QVector<Face> &part);
