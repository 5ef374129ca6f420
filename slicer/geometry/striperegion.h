#pragma once
// A layer's material as an exact polygon graph: built from the boundary segments, offset by a distance and read
// back as polygons. The graph's records and steps are internal to the stripe files (stripegraph.h).
#include "slicer/geometry/vecmath.h"

#include <QVector>
#include <cmath>
#include <memory>

class StripeGraph;

// The lattice of every point the graph makes: points that snap to the same lattice point meet.
constexpr float stripeLattice = 1.0f / 1024.0f;

inline float snapCoord(float v)
{
    return std::floor(v * 1024.0f + 0.5f) * stripeLattice;
}

inline V2f snapPoint(const V2f &p)
{
    return V2f(snapCoord(p.x), snapCoord(p.y));
}

class StripeRegion
{
public:
    // Chains, repairs, cuts and traces the segments (each a -> b, material on its right); box holds every segment
    // end. segs is sorted in place by start x. Throws the repair and tracing errors as C strings.
    StripeRegion(QVector<Seg2f> &segs, const Box2f &box);
    StripeRegion(StripeRegion &&) noexcept;
    StripeRegion &operator=(StripeRegion &&) noexcept;
    ~StripeRegion();

    // The material with its boundary moved by d, towards the material for d < 0. Throws as the constructor does.
    StripeRegion offsetGraph(float d) const;
    // The faces of an offset, each outer face followed by its holes, as point lists with the material on their
    // left; close repeats the first point. None for a region that is not an offset.
    QVector<QVector<V2f>> resultPolygons(bool close) const;

private:
    explicit StripeRegion(std::unique_ptr<StripeGraph> graph);

    std::unique_ptr<StripeGraph> graph;
};
