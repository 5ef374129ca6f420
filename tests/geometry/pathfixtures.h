#pragma once
// Small builders for path tests: paths from point lists, and point lists in a form that the test output prints.
#include "slicer/geometry/polyline.h"

#include <initializer_list>
#include <utility>
#include <vector>

namespace pathfixtures {

using XY = std::vector<std::pair<float, float>>;

inline PolyLine makePath(std::initializer_list<V2f> pts, bool closed = false)
{
    PolyLine p;
    for (const V2f &q : pts)
        p.addPoint(q);
    p.closed = closed;
    return p;
}

// A path of the given kind holding exactly the points given (no collinear points dropped).
inline PolyLine path(SegType type, std::initializer_list<V2f> pts, bool closed = false)
{
    PolyLine p;
    p.segType = type;
    p.closed = closed;
    p.points = pts;
    return p;
}

inline XY xy(const QVector<V2f> &pts)
{
    XY r;
    for (const V2f &p : pts)
        r.emplace_back(p.x, p.y);
    return r;
}

inline XY xy(const PolyLine &p)
{
    return xy(p.points);
}

inline std::vector<float> widths(const PolyLine &p)
{
    return std::vector<float>(p.w.begin(), p.w.end());
}

} // namespace pathfixtures
