#pragma once
// Shapes that the scene builds on the fly, and their drawing through throw-away render lists with the current
// render state (the caller sets m, color, alpha and blendMode first). Each builder is a plain mesh function.
#include "slicer/model/faces.h"

// The print-head mesh, filled from "head.stl" by its first user and kept.
extern Faces headMesh;

// A closed 16-sided tube from a to b, radius ra at a and rb at b (a cone when one is tiny): 64 outward
// triangles, a fan at each end and two per side.
Faces tubeFaces(const V3f &a, const V3f &b, float ra, float rb);
// A shaft of radius w and a cone head 5 w long with base radius 2.5 w ending at `to`: two tubes, the head's
// triangles last.
Faces arrowFaces(const V3f &from, const V3f &to, float w);
// A ring of radius ringRadius around the axis through centre, with a tube of radius tubeRadius: 60 steps of 6
// degrees, 12 sections each, 1,440 outward triangles. With frontHalfOnly a step is left out unless its direction
// from the centre points against viewTranslation - centre (viewTranslation: elements 12..14 of the view matrix).
Faces torusFaces(const V3f &centre, const V3f &axis, float ringRadius, float tubeRadius, bool frontHalfOnly,
                 const V3f &viewTranslation);

void drawBox(const Box3f &box);
void drawTube(const V3f &a, const V3f &b, float ra, float rb);
void drawArrow(const V3f &from, const V3f &to, float w);
// torusFaces with the render state's view translation.
void drawTorus(const V3f &centre, const V3f &axis, float ringRadius, float tubeRadius, bool frontHalfOnly);
