#pragma once
// The open ends of an outline joined nearest first: the slicer and the stand check close the layers of a mesh
// with holes so. Found through a grid of the ends still open, so that a layer of a triangle soup, thousands of
// ends, takes about n log n where every pair of ends was compared; the pairs and their order are those of
// comparing every pair.
#include "slicer/geometry/vecmath.h"

#include <limits>
#include <vector>

// An end of an outline and how many edges it lacks there.
struct OpenEnd
{
    V2f at;
    int count;
};

// Ends from[from] and to[to] joined count times.
struct EndPair
{
    int from, to, count;
};

// The squared length of the join from p to q, as the pairing compares it.
inline float joinLengthSq(const V2f &p, const V2f &q)
{
    const V2f d = q - p;
    return d.x * d.x + d.y * d.y;
}

// Joins every open end of `from` to one of `to` until either side has none left: the shortest join first, by
// joinLengthSq, ties to the lower index in `from`, then in `to`; each pair as many times as both still lack.
// Joins no shorter than `limit` (and those with a corner that is no finite number) are made last, once no
// shorter one is left, in index order: the first end of `from` still open with the first of `to`.
// The pairs come in the order they are made.
std::vector<EndPair> pairNearestEnds(const std::vector<OpenEnd> &from, const std::vector<OpenEnd> &to,
                                     float limit = std::numeric_limits<float>::infinity());
