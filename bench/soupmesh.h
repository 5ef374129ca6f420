#pragma once
// A cylinder as a mesh and as a soup, a mesh whose triangles' corners do not meet to the bit (each triangle written
// on its own and rounded apart), for the benchmarks of the steps that such files make slow.
#include "slicer/model/faces.h"

#include <cmath>
#include <random>

namespace soupmesh {

// A cylinder 30 mm across and 40 mm tall of one band of sides, its ends fans round their middles: every triangle of
// an end meets every other at the middle, and their boxes all overlap.
inline Faces cylinder(int triangles)
{
    const int sides = triangles / 4;
    const auto rim = [&](int i, float y) {
        const double a = 2 * M_PI * double(i % sides) / sides;
        return V3f(float(15 * std::cos(a)), y, float(15 * std::sin(a)));
    };
    Faces m;
    for (int i = 0; i < sides; ++i) {
        const V3f a = rim(i, 0), b = rim(i + 1, 0), c = rim(i + 1, 40), d = rim(i, 40);
        m.faces << Face(a, c, b) << Face(a, d, c) << Face(V3f(0, 0, 0), a, b) << Face(V3f(0, 40, 0), c, d);
    }
    return m;
}

// The mesh with each triangle's corners moved apart by up to `by` (a ten-thousandth of a millimetre unless told),
// on their own.
inline Faces soup(Faces mesh, float by = 1e-4f)
{
    std::mt19937 random(1);
    std::uniform_real_distribution<float> jitter(-by, by);
    const auto moved = [&](const V3f &p) { return p + V3f(jitter(random), jitter(random), jitter(random)); };
    for (Face &f : mesh.faces)
        f = Face(moved(f.a), moved(f.b), moved(f.c));
    return mesh;
}

} // namespace soupmesh
