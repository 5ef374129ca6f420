/*
 * Holds a region as a StripeGraph it alone owns; building and offsetting are left to the graph,
 * and only its result faces are turned into point lists here.
 */
#include "slicer/geometry/striperegion.h"

#include "slicer/geometry/stripegraph.h"
#include "slicer/geometry/stripepoly.h"

StripeRegion::StripeRegion(QVector<Seg2f> &segs, const Box2f &box) : graph(std::make_unique<StripeGraph>(segs, box)) {}

StripeRegion::StripeRegion(std::unique_ptr<StripeGraph> graph) : graph(std::move(graph)) {}

// Defaulted here because unique_ptr needs the complete StripeGraph to delete it. A moved-from
// region has a null graph, which the other methods would dereference.
StripeRegion::StripeRegion(StripeRegion &&) noexcept = default;
StripeRegion &StripeRegion::operator=(StripeRegion &&) noexcept = default;
StripeRegion::~StripeRegion() = default;

StripeRegion StripeRegion::offsetGraph(float d) const
{
    return StripeRegion(graph->offsetGraph(d));
}

QVector<QVector<V2f>> StripeRegion::resultPolygons(bool close) const
{
    QVector<QVector<V2f>> polygons;
    polygons.reserve(graph->result.size());
    for (const StripePoly *face : graph->result)
        polygons.append(face->toPolygon(close));
    return polygons;
}
