// Faces of the stripe graph: tracing, hole attachment, winding numbers and point lists.
#include "slicer/geometry/stripepoly.h"

double shoelaceSum(const std::vector<V2f> &pts)
{
    double sum = 0;
    for (size_t i = 1; i < pts.size(); ++i)
        sum += cross2D(pts[i - 1], pts[i]);
    return sum;
}

QString pointText(const V2f &p)
{
    return QStringLiteral("(%1, %2)").arg(double(p.x)).arg(double(p.y));
}

// ---- Tracing

void StripeGraph::buildPolys()
{
    size_t endCount = 0;
    for (const auto &cell : jointCells)
        for (const Joint *j : cell)
            endCount += j->ends.size();
    for (const auto &cell : jointCells) {
        for (Joint *j : cell) {
            for (JointEnd &e : j->ends) {
                if (e.used)
                    continue;
                polys.push_back(std::make_unique<StripePoly>());
                polys.back()->build(&e, endCount);
            }
        }
    }
}

void StripePoly::build(JointEnd *e, size_t maxParts)
{
    // The walk ends when the next end to take is the one it started with, not at its first return to the home joint:
    // a boundary that touches itself at its home joint (a fold-over loop pinched off at a crossing) would otherwise be
    // cut there into two faces, and the cut-off part, walked clockwise, would pass for an outer boundary of winding 0.
    JointEnd *const first = e;
    double sum = 0;
    for (;;) {
        Stripe *s = e->stripe;
        box = parts.empty() ? s->bbox : Box2f(minV2f(box.min, s->bbox.min), maxV2f(box.max, s->bbox.max));
        parts.push_back(e);
        e->used = true;
        Joint *next;
        if (e->atEnd) {
            sum -= shoelaceSum(s->pts);
            next = s->startJoint;
            s->rightPoly = this;
        } else {
            sum += shoelaceSum(s->pts);
            next = s->endJoint;
            s->leftPoly = this;
        }
        size_t k = 0;
        while (next && k < next->ends.size() && !(next->ends[k].stripe == s && next->ends[k].atEnd != e->atEnd))
            ++k;
        if (!next || k == next->ends.size())
            throw "StripePoly::build() FATAL ERROR";
        JointEnd *turn = &next->ends[k == 0 ? next->ends.size() - 1 : k - 1];
        if (turn == first) {
            area2 = float(sum);
            topLevel = true;
            negative = area2 < 0;
            return;
        }
        // Every end leads to exactly one next end, so a walk on a sound graph comes back to its first end within the
        // number of ends; a longer one would go round forever.
        if (parts.size() >= maxParts)
            throw "StripePoly::build() FATAL ERROR";
        e = turn;
    }
}

// ---- Holes

void StripeGraph::attachHoles()
{
    const size_t count = polys.size();
    for (size_t k = 0; k < count; ++k) {
        StripePoly *p = polys[k].get();
        if (!(p->area2 < 0) || p->parts.empty())
            continue;
        const V2f probe = p->parts.front()->stripe->end;
        StripePoly *best = nullptr;
        float bound = 1e30f;
        // The cheap tests first: only a strictly smaller area can replace the chosen face.
        for (size_t m = 0; m < count; ++m) {
            StripePoly *q = polys[m].get();
            if (q->area2 > 0 && q->area2 > -p->area2 && q->area2 < bound && boxesMeet(p->box, q->box) &&
                q->containsPoint(probe)) {
                best = q;
                bound = q->area2;
            }
        }
        if (!best)
            continue;
        best->holes.push_back(p);
        for (JointEnd *e : p->parts) {
            if (e->atEnd)
                e->stripe->rightPoly = best;
            else
                e->stripe->leftPoly = best;
        }
        p->negative = false;
        p->topLevel = false;
    }
}

bool StripePoly::containsPoint(const V2f &pt) const
{
    // The edges of the point list are exactly the segments of the parts' stripes, in walk direction, so the test runs
    // over the stripes' spans and skips the runs that do not reach the point's height (which cannot toggle).
    bool inside = false;
    for (const JointEnd *e : parts) {
        const Stripe *s = e->stripe;
        if (!(s->bbox.min.y < pt.y && pt.y <= s->bbox.max.y))
            continue;
        const std::vector<V2f> &v = s->pts;
        for (const StripeSpan &sp : s->spans) {
            if (!(sp.box.min.y < pt.y && pt.y <= sp.box.max.y))
                continue;
            for (int i = sp.first; i < sp.last; ++i) {
                // pj is the point before pi in the walk.
                const V2f &pj = e->atEnd ? v[size_t(i) + 1] : v[size_t(i)];
                const V2f &pi = e->atEnd ? v[size_t(i)] : v[size_t(i) + 1];
                if ((pi.y < pt.y && pt.y <= pj.y) || (pj.y < pt.y && pt.y <= pi.y)) {
                    const float x = pi.x + (pt.y - pi.y) / (pj.y - pi.y) * (pj.x - pi.x);
                    if (pt.x > x)
                        inside = !inside;
                }
            }
        }
    }
    return inside;
}

// ---- Winding numbers

void StripeGraph::computeWindings()
{
    for (const auto &p : polys)
        p->winding = p->negative ? 0 : UNKNOWN_WINDING;
    bool stored = true;
    while (stored) {
        stored = false;
        for (const auto &p : polys) {
            if (p->winding != UNKNOWN_WINDING)
                continue;
            const int w = p->windingFromNeighbours();
            if (w != UNKNOWN_WINDING) {
                p->winding = w;
                stored = true;
            }
        }
    }
}

int StripePoly::windingFromNeighbours() const
{
    int result = UNKNOWN_WINDING;
    for (const JointEnd *e : parts) {
        const Stripe *s = e->stripe;
        if (s->startJoint->balance != 0 || s->endJoint->balance != 0)
            return UNKNOWN_WINDING;
        const StripePoly *n;
        int delta;
        if (s->rightPoly == this) {
            n = s->leftPoly;
            delta = s->fwdCount - s->backCount;
        } else {
            n = s->rightPoly;
            delta = s->backCount - s->fwdCount;
        }
        if (!n || n->winding == UNKNOWN_WINDING)
            continue;
        const int w = n->winding + delta;
        if (result == UNKNOWN_WINDING)
            result = w;
        else if (result != w)
            return UNKNOWN_WINDING;
    }
    return result;
}

// ---- Output

void StripePoly::toPolygon(QVector<V2f> &out, bool close) const
{
    out.clear();
    for (const JointEnd *e : parts) {
        const std::vector<V2f> &v = e->stripe->pts;
        const size_t m = v.size() - 1;
        if (!e->atEnd) {
            for (size_t i = 0; i < m; ++i)
                out.append(v[i]);
        } else {
            for (size_t i = m; i >= 1; --i)
                out.append(v[i]);
        }
    }
    if (close && !out.isEmpty())
        out.append(out.front());
}

QVector<V2f> StripePoly::toPolygon(bool close) const
{
    QVector<V2f> out;
    toPolygon(out, close);
    return out;
}

Box2f StripePoly::partsBox() const
{
    Box2f b;
    for (size_t i = 0; i < parts.size(); ++i)
        b = i == 0 ? parts[i]->stripe->bbox : boxUnion(b, parts[i]->stripe->bbox);
    return b;
}

Box2f polysBox(const QVector<StripePoly *> &faces)
{
    Box2f b;
    for (int i = 0; i < faces.size(); ++i)
        b = i == 0 ? faces[i]->partsBox() : boxUnion(b, faces[i]->partsBox());
    return b;
}
