// Offsetting the material boundary of a processed stripe graph: offset loops from the empty faces, their own
// fold-overs removed in a first graph, the crossings between loops resolved in a second one.
#include "slicer/geometry/stripegraph.h"
#include "slicer/geometry/stripepoly.h"

#include <algorithm>

namespace {

inline V2f perp(const V2f &v)
{
    return V2f(-v.y, v.x);
}

} // namespace

// ---- Offset loops

void OffsetWalker::add(const V2f &p)
{
    // A point equal to the one before adds an edge of zero length, which has no direction to offset.
    if (distance == 0) {
        if (target->pts.empty() || target->pts.back() != p)
            target->pts.push_back(p);
        return;
    }
    if (count > 0 && p == last)
        return;
    if (count == 0) {
        first = last = p;
        count = 1;
    } else if (count == 1) {
        second = p;
        prevDir = p - last;
        last = p;
        count = 2;
    } else {
        const V2f dir = p - last;
        corner(prevDir, dir, last);
        prevDir = dir;
        last = p;
    }
}

void OffsetWalker::finish()
{
    std::vector<V2f> &pts = target->pts;
    if (distance != 0 && count == 2) {
        // Every fed point gets one corner, the first one last. A walk whose last point is its first has its closing
        // edge already.
        if (last != first) {
            corner(prevDir, first - last, last);
            prevDir = first - last;
            last = first;
        }
        corner(prevDir, second - first, first);
        prevDir = second - first;
        last = second;
    }
    if (pts.size() > 1 && pts.back() == pts.front())
        pts.pop_back();
    if (pts.empty())
        return;
    pts.push_back(pts.front());
    stripe->start = pts.front();
    stripe->end = pts.back();
}

void OffsetWalker::put(const V2f &q)
{
    const V2f c(std::min(std::max(q.x, box.min.x), box.max.x), std::min(std::max(q.y, box.min.y), box.max.y));
    const V2f s = snapPoint(c);
    if (target->pts.empty() || target->pts.back() != s)
        target->pts.push_back(s);
}

void OffsetWalker::corner(const V2f &a, const V2f &b, const V2f &p)
{
    const float lenA = float(std::sqrt(dot2D(a, a))), lenB = float(std::sqrt(dot2D(b, b)));
    const V2f na = a * (distance / lenA), nb = b * (distance / lenB);
    const float c = float(dot2D(na, nb)), s = float(cross2D(na, nb));
    if (std::fabs(s) >= 0.1f) {
        if (s > 0) {
            // A turn to the left: the two offset lines meet in one miter point.
            const V2f q1 = p + perp(na), q2 = p + perp(nb);
            const V2f r = q1 - a;
            const float t = float(cross2D(q2 - r, b)) / float(cross2D(a, b));
            put(r + a * t);
        } else {
            put(p + perp(na));
            put(p + perp(nb));
        }
    } else if (c > 0) {
        put(p + perp((na + nb) * 0.5f));
    } else {
        put(p + perp(na));
        put(p + (nb - na) * 0.5f);
        put(p + perp(nb));
    }
}

void StripeGraph::buildFromPolys(const QVector<StripePoly *> &faces, float d)
{
    const float grow = std::max(d, 0.0f);
    const Box2f pb = polysBox(faces);
    setGridBox(Box2f(pb.min - V2f(grow, grow), pb.max + V2f(grow, grow)));
    for (const StripePoly *face : faces) {
        if (face->parts.empty())
            continue;
        const JointEnd *e0 = face->parts.front();
        // With no opposite copies this runs the loop in the direction of the source stripes, whichever way the face
        // walks them, so the material stays on its right.
        const bool forward = e0->atEnd == (e0->stripe->backCount > 0);
        Stripe *s = appendStripe();
        s->fromPositive = face->area2 > 0;
        OffsetWalker w;
        w.stripe = w.target = s;
        w.box = gridBox;
        w.distance = d;
        const size_t np = face->parts.size();
        for (size_t k = 0; k < np; ++k) {
            const JointEnd *e = face->parts[forward ? k : np - 1 - k];
            const std::vector<V2f> &v = e->stripe->pts;
            const size_t m = v.size() - 1;
            if (forward == e->atEnd) {
                for (size_t i = m; i >= 1; --i)
                    w.add(v[i]);
            } else {
                for (size_t i = 0; i < m; ++i)
                    w.add(v[i]);
            }
        }
        w.finish();
        // A loop that collapsed to fewer than two distinct points has no edge.
        if (s->pts.size() < 3) {
            stripes.pop_back();
        }
    }
}

// ---- The offset

std::unique_ptr<StripeGraph> StripeGraph::offsetGraph(float d) const
{
    // The empty faces (outside of every part, inside of every hole): their walks run along every material boundary.
    QVector<StripePoly *> empty;
    for (const auto &p : polys) {
        if (!p->topLevel || p->winding != 0)
            continue;
        empty.append(p.get());
        for (StripePoly *h : p->holes)
            if (h->winding == 0)
                empty.append(h);
    }

    // The offset loops, cut only at their own crossings. Both graphs are owned here, so an error thrown by a repair
    // or a face walk frees them on its way out.
    auto loops = std::make_unique<StripeGraph>(empty, d);
    loops->process(Simplify | SelfOnly | RepairJoints | NoHoles | LogOddJoints);

    // An outer boundary keeps the shrunk material without its fold-overs; a hole keeps the outer envelope of the
    // widened hole.
    QVector<StripePoly *> kept;
    for (const auto &p : loops->polys) {
        if (p->parts.empty())
            continue;
        const bool keep = p->parts.front()->stripe->fromPositive ? (p->winding == 0 && p->area2 < 0) : p->winding > 0;
        if (keep)
            kept.append(p.get());
    }

    auto out = std::make_unique<StripeGraph>(kept, 0.0f);
    loops.reset();
    out->process(Simplify | BridgeGaps | RepairJoints | LogOddJoints);
    for (const auto &p : out->polys) {
        if (p->winding != 1)
            continue;
        out->result.append(p.get());
        for (StripePoly *h : p->holes)
            if (h->winding == 0)
                out->result.append(h);
    }
    return out;
}
