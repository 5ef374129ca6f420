#pragma once
// The transform that the Move, Rotate and Scale panels stand for: typed values applied to the selection
// relative to its box when the edit began.
#include "slicer/geometry/matrix.h"
#include "slicer/geometry/vecmath.h"

struct PanelValues
{
    V3f move;                       // mm, scene axes
    V3f rotate;                     // degrees about the scene axes
    V3f scale = V3f(100, 100, 100); // percent
};

// The typed move first; then the rotations X, Y, Z about the centre of start (the box before that move) and
// the scaling about its bottom centre. Neutral values give the identity.
M44f panelTransform(const PanelValues &v, const Box3f &start);

// m followed by the move that puts the bottom centre of after (the box under m) where that of before is: a
// reset of the rotation or the scale leaves a part standing where it stood, as the panels scale and turn it; one
// whose bottom had gone under the plate stands on the plate.
M44f keepingBottomCentre(const M44f &m, const Box3f &before, const Box3f &after);

// m followed by the vertical move that brings a box whose lowest point is at minY down (or up) onto y = 0.
M44f droppedOnBed(const M44f &m, float minY);

// The reflection of scene axis 0, 1 or 2 about a centre; another axis throws
// "FrmMain::mirror() invalid axisId " and the number.
M44f mirrorAbout(unsigned axisId, const V3f &centre);
