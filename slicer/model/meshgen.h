#pragma once
// Generated models for the benchmarks, the built-in sample projects and the tests: closed, outward-facing
// meshes in millimetres, centred on the Y axis and standing on y = 0 (the scene's frame, Y up). Shared corners
// are computed once and reused, so neighbouring triangles meet on bit-identical vertices.
#include "slicer/model/faces.h"

namespace meshgen {

// A 20 mm cube.
Faces cube();
// 150 mm tall, 20 mm square at the foot narrowing to 15 mm at the top, so that no two layers are alike.
Faces tower();
// A UV sphere of radius 20: 2 * segments * (rings - 1) triangles, segments = 2 * rings, at least 3 rings, as
// near to the given number as that allows.
Faces sphere(int triangles);
// A torus lying flat, centre radius 30, tube radius 10: 2 * around * tube triangles, around = 2 * tube, as near
// to the given number as that allows.
Faces torus(int triangles);
// 10 x 10 pegs of 3 mm diameter and 10 mm height on a 60 x 60 x 1 mm plate, as one closed surface: the plate's
// top is cut into 6 mm cells, each a ring between its square border and its peg's foot.
Faces pegs();
// A T: a 10 mm square post 30 mm tall under a 60 x 60 x 5 mm slab that overhangs by 25 mm on every side.
Faces overhang();
// A cylinder 30 mm across and 40 mm tall of one band of triangles / 4 sides, its ends fans round their middles:
// every triangle of an end meets every other at the middle, and their boxes all overlap.
Faces cylinder(int triangles);
// The mesh as a soup, as files written triangle by triangle are: each triangle's corners moved apart from the
// others' by up to `by` mm on every axis, on their own (the same moves at every call).
Faces soup(Faces mesh, float by = 1e-4f);

} // namespace meshgen
