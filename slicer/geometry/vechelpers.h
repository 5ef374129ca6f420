#pragma once
// Per-component helpers on 3D vectors that the edit tools of the 3D view pick axes and round normals with.
// Beside vecmath.h rather than in it: `sign` is a common local name in the geometry code (corner repair keeps
// an int one of its own), and one in every includer of vecmath.h would make those calls ambiguous.
#include "slicer/geometry/vecmath.h"

#include <cmath>

// Index of the component of v largest in size: y over x only when strictly larger, z over that likewise.
inline int dominantAxis(const V3f &v)
{
    const int i = std::fabs(v.x) < std::fabs(v.y) ? 1 : 0;
    return std::fabs(v.z) > std::fabs(i == 1 ? v.y : v.x) ? 2 : i;
}

// Each component rounded to the nearest integer, halves up.
inline V3f roundV3f(const V3f &v)
{
    return V3f(std::floor(v.x + 0.5f), std::floor(v.y + 0.5f), std::floor(v.z + 0.5f));
}

// 1 positive, 0 zero, -1 otherwise.
inline float sign(float v)
{
    return v > 0 ? 1.0f : v == 0 ? 0.0f : -1.0f;
}
