// The processing pass of the stripe graph: simplification, the crossing search, cutting the stripes at the crossings,
// registering the pieces at joints and ordering the ends around each joint.
//
// The sorts here are stable (stripes by box min x, spans by box min x, splits by key), so equal values keep the order
// in which they were made and a graph comes out the same on every run.
#include "slicer/geometry/cellhash.h"
#include "slicer/geometry/simdseg.h"
#include "slicer/geometry/stripegraph.h"
#include "slicer/geometry/stripepoly.h"

#include <QDebug>
#include <algorithm>

namespace {

inline const Seg2f *segAt(const Stripe *s, int i)
{
    // Points i and i + 1 lie next to each other as the four floats of a segment.
    return reinterpret_cast<const Seg2f *>(&s->pts[size_t(i)]);
}

// The hit test of the vector kernel: parameters within 0..1 of a non-zero determinant, each comparison counting as
// true when an operand is not a number, so both paths agree on every input.
inline bool pairHits(float den, float na, float nb)
{
    const bool flip = std::signbit(den);
    const float k1 = flip ? -na : na, k2 = flip ? -nb : nb, absDen = flip ? -den : den;
    return !(k1 < 0) && !(k2 < 0) && !(absDen < k1) && !(absDen < k2) && den != 0;
}

void addSplit(Stripe *s, int seg, float t, const V2f &p)
{
    double key = double(seg) + double(t);
    const double v = std::floor(key + 0.5);
    if (v >= 0 && v < double(s->pts.size()) && p == s->pts[size_t(v)])
        key = v;
    s->splits.push_back({p, key});
}

} // namespace

void StripeGraph::process(int flags)
{
    if (flags & Simplify)
        simplifyAll(stripeLattice);
    if (flags & BridgeGaps)
        sgRepair();
    buildAllSpans();
    if (flags & SelfOnly) {
        selfIntersectAll();
    } else {
        if (!stripes.empty())
            sortStripesByMinX();
        intersectAll();
    }
    sortAllSplits();
    splitAndRegisterAll(flags & SelfOnly);
    purgeDeadStripes();
    if (flags & RepairJoints)
        repairJoints();
    orderJoints();
    if (flags & LogOddJoints)
        logOddJoints();
    buildPolys();
    if (!(flags & NoHoles))
        attachHoles();
    computeWindings();
}

// ---- Simplification and spans

void Stripe::simplify(float eps)
{
    const size_t minCount = isClosed() ? 3 : 2;
    if (pts.size() <= minCount)
        return;
    std::vector<V2f> out;
    for (;;) {
        const size_t oldCount = pts.size();
        out.clear();
        out.reserve(oldCount);
        bool afterRemoval = false;
        for (const V2f &p : pts) {
            out.push_back(p);
            // The append right after a removal is not tested; the one after it is.
            if (afterRemoval) {
                afterRemoval = false;
                continue;
            }
            const size_t c = out.size();
            if (c < 3)
                continue;
            const V2f u = out[c - 2] - out[c - 1], w = out[c - 2] - out[c - 3];
            if (std::fabs(float(cross2D(u, w))) < eps) {
                out.erase(out.end() - 2);
                afterRemoval = true;
            }
        }
        pts.swap(out);
        if (float(pts.size()) / float(oldCount) > 0.95f || pts.size() <= minCount)
            break;
    }
}

void Stripe::buildSpans()
{
    spans.clear();
    spanWidth = 0;
    const int n = int(pts.size());
    if (n < 2)
        return;
    for (int first = 0;;) {
        const int last = std::min(first + 4, n - 1);
        if (last <= first)
            break;
        StripeSpan sp;
        sp.first = first;
        sp.last = last;
        sp.box = Box2f(pts[size_t(first)], pts[size_t(first)]);
        for (int k = first + 1; k <= last; ++k)
            sp.box = Box2f(minV2f(sp.box.min, pts[size_t(k)]), maxV2f(sp.box.max, pts[size_t(k)]));
        sp.flags = StripeSpan::Full;
        bbox = spans.empty() ? sp.box : boxUnion(bbox, sp.box);
        spanWidth = std::max(spanWidth, sp.box.max.x - sp.box.min.x);
        spans.push_back(sp);
        first = last;
    }
    spans.front().flags |= StripeSpan::FirstSpan | StripeSpan::EndSpan;
    spans.back().flags |= StripeSpan::LastSpan | StripeSpan::EndSpan;
    if (spans.back().last - spans.back().first != 4)
        spans.back().flags &= ~StripeSpan::Full;
    std::stable_sort(spans.begin(), spans.end(),
                     [](const StripeSpan &a, const StripeSpan &b) { return a.box.min.x < b.box.min.x; });
}

void StripeGraph::simplifyAll(float eps)
{
    for (const auto &s : stripes)
        s->simplify(eps);
}

void StripeGraph::buildAllSpans()
{
    for (const auto &s : stripes)
        s->buildSpans();
}

void StripeGraph::sortStripesByMinX()
{
    std::stable_sort(stripes.begin(), stripes.end(),
                     [](const std::unique_ptr<Stripe> &a, const std::unique_ptr<Stripe> &b) {
                         return a->bbox.min.x < b->bbox.min.x;
                     });
}

// ---- Crossing search

void StripeGraph::intersectAll()
{
    for (size_t k = 0; k < stripes.size(); ++k) {
        Stripe *s = stripes[k].get();
        intersectSelf(s);
        for (size_t m = k + 1; m < stripes.size(); ++m) {
            Stripe *t = stripes[m].get();
            if (t->bbox.min.x > s->bbox.max.x)
                break;
            if (t->bbox.min.y > s->bbox.max.y || s->bbox.min.y > t->bbox.max.y)
                continue;
            intersectPair(s, t);
        }
    }
    flushBatch();
}

void StripeGraph::selfIntersectAll()
{
    for (const auto &s : stripes)
        intersectSelf(s.get());
    flushBatch();
}

void StripeGraph::intersectPair(Stripe *s, Stripe *t)
{
    pending.a = s;
    pending.b = t;
    // Spans of s whose box lies wholly left or right of t's box meet no span of t (every span of t lies in t's box),
    // and s's spans are sorted by min x: only the run whose min x lies within [t.min x - widest span, t.max x] can
    // meet one. Skipping the others leaves the pairs and their order as a scan over all spans would give them.
    const auto &sp1 = s->spans;
    const auto &sp2 = t->spans;
    // The margin covers the rounding of the two subtractions.
    const float lo = t->bbox.min.x - s->spanWidth - (std::fabs(t->bbox.min.x) + s->spanWidth) * (1.0f / 1048576.0f);
    auto it =
        std::lower_bound(sp1.begin(), sp1.end(), lo, [](const StripeSpan &sp, float x) { return sp.box.min.x < x; });
    for (; it != sp1.end() && it->box.min.x <= t->bbox.max.x; ++it) {
        const StripeSpan &b1 = *it;
        for (const StripeSpan &b2 : sp2) {
            if (b2.box.min.x > b1.box.max.x)
                break;
            if (b2.box.min.y <= b1.box.max.y && b1.box.min.x <= b2.box.max.x && b1.box.min.y <= b2.box.max.y)
                intersectSpans(b1, b2);
        }
    }
}

void StripeGraph::intersectSelf(Stripe *s)
{
    pending.a = pending.b = s;
    const bool closed = s->isClosed();
    const int n = int(s->pts.size());
    const auto &sp = s->spans;
    for (size_t k1 = 0; k1 < sp.size(); ++k1) {
        const StripeSpan &b1 = sp[k1];
        for (size_t k2 = k1; k2 < sp.size(); ++k2) {
            const StripeSpan &b2 = sp[k2];
            if (b2.box.min.x > b1.box.max.x)
                break;
            if (b2.box.min.y > b1.box.max.y || b1.box.min.y > b2.box.max.y)
                continue;
            const bool neighbours = k1 == k2 || b1.first == b2.last || b1.last == b2.first ||
                                    (closed && (b1.flags & StripeSpan::EndSpan) && (b2.flags & StripeSpan::EndSpan));
            if (!neighbours) {
                intersectSpans(b1, b2);
                continue;
            }
            // Single pairs, so that segments sharing a point (and the first and last of a closed stripe) are never
            // tested against each other.
            const StripeSpan &lower = b1.first > b2.first ? b2 : b1;
            const StripeSpan &upper = b1.first > b2.first ? b1 : b2;
            for (int i = lower.first; i < lower.last; ++i) {
                for (int j = std::max(i + 2, upper.first); j < upper.last; ++j) {
                    if (closed && i == 0 && j == n - 2)
                        continue;
                    queuePair(i, j);
                }
            }
        }
    }
}

void StripeGraph::intersectSpans(const StripeSpan &b1, const StripeSpan &b2)
{
    if ((b1.flags & StripeSpan::Full) && (b2.flags & StripeSpan::Full)) {
        uint32_t mask =
            boxOverlapMask(&pending.a->pts[size_t(b1.first)], &pending.b->pts[size_t(b2.first)], boxOverlapTables);
        for (int k = popLowestBit(&mask); k >= 0; k = popLowestBit(&mask))
            queuePair(b1.first + k / 4, b2.first + k % 4);
        return;
    }
    for (int i = b1.first; i < b1.last; ++i)
        for (int j = b2.first; j < b2.last; ++j)
            queuePair(i, j);
}

void StripeGraph::queuePair(int i, int j)
{
    pending.i = i;
    pending.j = j;
    if (!simdPairs) {
        evaluatePair(pending);
        return;
    }
    batch[batchCount++] = pending;
    if (batchCount == 4)
        runBatch();
}

void StripeGraph::runBatch()
{
    batchCount = 0;
    alignas(16) float out[12];
    uint32_t mask =
        intersectSegments4(segAt(batch[0].a, batch[0].i), segAt(batch[0].b, batch[0].j), segAt(batch[1].a, batch[1].i),
                           segAt(batch[1].b, batch[1].j), segAt(batch[2].a, batch[2].i), segAt(batch[2].b, batch[2].j),
                           segAt(batch[3].a, batch[3].i), segAt(batch[3].b, batch[3].j), out);
    for (int bit = popLowestBit(&mask); bit >= 0; bit = popLowestBit(&mask)) {
        if (bit >= 4) {
            const int k = bit - 4;
            if (out[4 + k] == 0)
                addCollinearSplits(batch[k]);
        } else {
            recordIntersection(batch[bit], out[4 + bit], out[8 + bit], out[bit]);
        }
    }
}

void StripeGraph::flushBatch()
{
    for (int k = 0; k < batchCount; ++k)
        evaluatePair(batch[k]);
    batchCount = 0;
}

void StripeGraph::evaluatePair(const SegPair &p)
{
    const V2f p0 = p.a->pts[size_t(p.i)], p1 = p.a->pts[size_t(p.i) + 1];
    const V2f q0 = p.b->pts[size_t(p.j)], q1 = p.b->pts[size_t(p.j) + 1];
    // The kernel's single-precision terms, operand for operand.
    const V2f dA = p1 - p0, e = q0 - q1, w = q0 - p0;
    const float den = dA.x * e.y - e.x * dA.y;
    const float na = w.x * e.y - e.x * w.y;
    const float nb = dA.x * w.y - w.x * dA.y;
    if (den == 0) {
        if (na == 0)
            addCollinearSplits(p);
        return;
    }
    if (pairHits(den, na, nb))
        recordIntersection(p, na, nb, den);
}

void StripeGraph::recordIntersection(const SegPair &p, float na, float nb, float den)
{
    const float inv = 1.0f / den;
    const float ta = na == den ? 1.0f : na * inv;
    const float tb = nb == den ? 1.0f : nb * inv;
    const V2f p0 = p.a->pts[size_t(p.i)], p1 = p.a->pts[size_t(p.i) + 1];
    const V2f q0 = p.b->pts[size_t(p.j)], q1 = p.b->pts[size_t(p.j) + 1];
    V2f pt;
    if (ta == 0)
        pt = p0;
    else if (ta == 1)
        pt = p1;
    else if (tb == 0)
        pt = q0;
    else if (tb == 1)
        pt = q1;
    else
        pt = p0 + (p1 - p0) * ta;
    pt = snapPoint(pt);
    addSplit(p.a, p.i, ta, pt);
    addSplit(p.b, p.j, tb, pt);
}

void StripeGraph::addCollinearSplits(const SegPair &p)
{
    const V2f p0 = p.a->pts[size_t(p.i)], p1 = p.a->pts[size_t(p.i) + 1];
    const V2f q0 = p.b->pts[size_t(p.j)], q1 = p.b->pts[size_t(p.j) + 1];
    const bool alongX = std::fabs(p0.x - p1.x) > std::fabs(p0.y - p1.y);
    auto param = [alongX](const V2f &v, const V2f &from, const V2f &to) {
        return alongX ? (v.x - from.x) / (to.x - from.x) : (v.y - from.y) / (to.y - from.y);
    };
    for (const V2f &q : {q0, q1}) {
        const float t = param(q, p0, p1);
        if (t >= 0 && t <= 1)
            addSplit(p.a, p.i, t, snapPoint(q));
    }
    for (const V2f &v : {p0, p1}) {
        const float t = param(v, q0, q1);
        if (t >= 0 && t <= 1)
            addSplit(p.b, p.j, t, snapPoint(v));
    }
}

// ---- Cutting and registering

void StripeGraph::sortAllSplits()
{
    for (const auto &s : stripes)
        std::stable_sort(s->splits.begin(), s->splits.end(),
                         [](const SplitPoint &a, const SplitPoint &b) { return a.key < b.key; });
}

void StripeGraph::splitAndRegisterAll(bool selfOnly)
{
    const size_t count = stripes.size();
    for (size_t k = 0; k < count; ++k)
        stripes[k]->loop = int(k);
    for (size_t k = 0; k < count; ++k)
        splitAndRegister(stripes[k].get());
    resolveSnappedCrossings(selfOnly);
}

namespace {

struct ChangedSeg
{
    Stripe *stripe;
    int seg;
    Box2f box;
};

inline Box2f segBox(const Stripe *s, int i)
{
    const V2f a = s->pts[size_t(i)], b = s->pts[size_t(i) + 1];
    return Box2f(minV2f(a, b), maxV2f(a, b));
}

// The changed segments filed by square cells as large as nine in ten of them, as a sorted list of (cell, segment):
// they lie along the loops, so a grid over their bounding box would put most of them into a few cells. A segment is
// filed in the cells along its length (the boxes of pieces no longer than a cell), not in all cells of its box.
class ChangedIndex
{
public:
    explicit ChangedIndex(const std::vector<ChangedSeg> &changed)
    {
        box = changed.front().box;
        std::vector<float> extents;
        extents.reserve(changed.size());
        for (const ChangedSeg &c : changed) {
            box = Box2f(minV2f(box.min, c.box.min), maxV2f(box.max, c.box.max));
            extents.push_back(std::max(c.box.max.x - c.box.min.x, c.box.max.y - c.box.min.y));
        }
        auto p90 = extents.begin() + ptrdiff_t(extents.size() * 9 / 10);
        std::nth_element(extents.begin(), p90, extents.end());
        cell = std::max(*p90, 1.0f / 256);
        for (size_t k = 0; k < changed.size(); ++k) {
            const Stripe *s = changed[k].stripe;
            const int i = changed[k].seg;
            forCells(s->pts[size_t(i)], s->pts[size_t(i) + 1], [&](uint64_t key) { entries.push_back({key, int(k)}); });
        }
        std::sort(entries.begin(), entries.end());
        entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
        // An open-addressing table from cell to its run in entries.
        size_t cells = 0;
        for (size_t i = 0; i < entries.size(); ++i)
            cells += i == 0 || entries[i].first != entries[i - 1].first;
        size_t size = 16;
        while (size < cells * 2)
            size *= 2;
        table.assign(size, Slot());
        for (size_t i = 0; i < entries.size(); ++i) {
            if (i > 0 && entries[i].first == entries[i - 1].first) {
                ++table[find(entries[i].first)].end;
                continue;
            }
            Slot &slot = table[find(entries[i].first)];
            slot = {entries[i].first, uint32_t(i), uint32_t(i + 1), true};
        }
    }

    Box2f box; // of all changed segments

    // The changed segments filed in the cells along a..b, each once, in index order.
    void near(const V2f &a, const V2f &b, std::vector<int> &out) const
    {
        out.clear();
        forCells(a, b, [&](uint64_t key) {
            const Slot &slot = table[find(key)];
            if (slot.used)
                for (uint32_t i = slot.begin; i < slot.end; ++i)
                    out.push_back(entries[i].second);
        });
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
    }

    // False when no changed segment is filed in the cells of the box; true also when the box covers many cells.
    bool mayMeet(const Box2f &b) const
    {
        if (!boxesMeet(b, box))
            return false;
        const int64_t x0 = coord(b.min.x, box.min.x, box.max.x), x1 = coord(b.max.x, box.min.x, box.max.x);
        const int64_t y0 = coord(b.min.y, box.min.y, box.max.y), y1 = coord(b.max.y, box.min.y, box.max.y);
        if ((x1 - x0 + 1) * (y1 - y0 + 1) > 16)
            return true;
        for (int64_t y = y0; y <= y1; ++y)
            for (int64_t x = x0; x <= x1; ++x)
                if (table[find(uint64_t(x) << 32 | uint64_t(y))].used)
                    return true;
        return false;
    }

private:
    // The cells of the boxes of the pieces of a..b no longer than a cell, clamped to the indexed box, which every
    // filed segment lies in. Filing and lookup cut a segment the same way, and the piece boxes cover the segment.
    template<class F> void forCells(const V2f &a, const V2f &b, F f) const
    {
        const V2f d = b - a;
        const int pieces = 1 + int(std::min(4096.0f, std::max(std::fabs(d.x), std::fabs(d.y)) / cell));
        V2f p = a;
        for (int k = 1; k <= pieces; ++k) {
            const V2f q = k == pieces ? b : a + d * (float(k) / float(pieces));
            const int64_t x0 = coord(std::min(p.x, q.x), box.min.x, box.max.x);
            const int64_t x1 = coord(std::max(p.x, q.x), box.min.x, box.max.x);
            const int64_t y0 = coord(std::min(p.y, q.y), box.min.y, box.max.y);
            const int64_t y1 = coord(std::max(p.y, q.y), box.min.y, box.max.y);
            for (int64_t y = y0; y <= y1; ++y)
                for (int64_t x = x0; x <= x1; ++x)
                    f(uint64_t(x) << 32 | uint64_t(y));
            p = q;
        }
    }

    int64_t coord(float v, float origin, float limit) const
    {
        return int64_t((std::min(std::max(v, origin), limit) - origin) / cell);
    }

    struct Slot
    {
        uint64_t key = 0;
        uint32_t begin = 0, end = 0;
        bool used = false;
    };

    // The slot of the key, or the empty slot where it would go.
    size_t find(uint64_t key) const
    {
        const size_t mask = table.size() - 1;
        size_t i = size_t((key * hashMultiplier) >> 20) & mask;
        while (table[i].used && table[i].key != key)
            i = (i + 1) & mask;
        return i;
    }

    float cell = 1;
    std::vector<std::pair<uint64_t, int>> entries;
    std::vector<Slot> table;
};

} // namespace

void StripeGraph::resolveSnappedCrossings(bool selfOnly)
{
    // The stripes as a compact list of boxes, so that a round with few changed segments does not visit every record.
    std::vector<std::pair<Box2f, Stripe *>> boxes;
    boxes.reserve(stripes.size());
    for (const auto &sp : stripes)
        if (sp->pts.size() >= 2)
            boxes.push_back({sp->bbox, sp.get()});
    std::vector<Stripe *> cut;
    cut.swap(cutPieces);
    std::vector<ChangedSeg> changed;
    std::vector<int> near;
    std::vector<Stripe *> touched;
    for (int round = 0; round < 8 && !cut.empty(); ++round) {
        changed.clear();
        for (Stripe *s : cut) {
            const int last = int(s->pts.size()) - 2;
            if (last >= 0 && s->cutStart)
                changed.push_back({s, 0, segBox(s, 0)});
            if (last >= 0 && s->cutEnd && !(last == 0 && s->cutStart))
                changed.push_back({s, last, segBox(s, last)});
            s->cutStart = s->cutEnd = false;
        }
        cut.clear();
        if (changed.empty())
            break;
        // Every segment against the changed segments near it, with the scalar arithmetic of the search. Only a
        // changed segment can cross where the segments it replaces did not.
        const ChangedIndex index(changed);
        touched.clear();
        for (const auto &entry : boxes) {
            Stripe *t = entry.second;
            if (!index.mayMeet(entry.first) || t->pts.size() < 2)
                continue;
            const int n = int(t->pts.size());
            const bool closed = t->isClosed();
            for (const StripeSpan &span : t->spans) {
                if (!boxesMeet(span.box, index.box))
                    continue;
                for (int j = span.first; j < span.last; ++j) {
                    const Box2f box = segBox(t, j);
                    if (!boxesMeet(box, index.box))
                        continue;
                    index.near(t->pts[size_t(j)], t->pts[size_t(j) + 1], near);
                    for (int c : near) {
                        const ChangedSeg &cs = changed[size_t(c)];
                        if (selfOnly && cs.stripe->loop != t->loop)
                            continue;
                        if (cs.stripe == t) {
                            const int lo = std::min(j, cs.seg), hi = std::max(j, cs.seg);
                            if (hi - lo < 2 || (closed && lo == 0 && hi == n - 2))
                                continue;
                        }
                        if (!boxesMeet(cs.box, box))
                            continue;
                        // Segments that share an end meet there and nowhere else, unless they lie on one line.
                        const V2f p0 = cs.stripe->pts[size_t(cs.seg)], p1 = cs.stripe->pts[size_t(cs.seg) + 1];
                        const V2f q0 = t->pts[size_t(j)], q1 = t->pts[size_t(j) + 1];
                        if ((p0 == q0 || p0 == q1 || p1 == q0 || p1 == q1) && cross2D(p1 - p0, q1 - q0) != 0)
                            continue;
                        const size_t before = cs.stripe->splits.size() + t->splits.size();
                        evaluatePair({cs.stripe, t, cs.seg, j});
                        if (cs.stripe->splits.size() + t->splits.size() != before) {
                            touched.push_back(cs.stripe);
                            touched.push_back(t);
                        }
                    }
                }
            }
        }
        std::sort(touched.begin(), touched.end());
        touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
        cutPieces.clear();
        for (Stripe *s : touched) {
            // Touching at a stripe's own ends is what the joints already say.
            const double last = double(s->pts.size()) - 1;
            auto &splits = s->splits;
            splits.erase(std::remove_if(splits.begin(), splits.end(),
                                        [last](const SplitPoint &p) { return p.key <= 0 || p.key >= last; }),
                         splits.end());
            if (splits.empty())
                continue;
            std::stable_sort(splits.begin(), splits.end(),
                             [](const SplitPoint &x, const SplitPoint &y) { return x.key < y.key; });
            unregisterStripe(s);
            splitStripe(s);
        }
        for (Stripe *p : cutPieces)
            boxes.push_back({p->bbox, p});
        cut.swap(cutPieces);
    }
    for (Stripe *s : cut)
        s->cutStart = s->cutEnd = false;
    cutPieces.clear();
}

void StripeGraph::unregisterStripe(Stripe *s)
{
    auto take = [s](Joint *j, bool atEnd) {
        for (auto it = j->ends.begin(); it != j->ends.end(); ++it) {
            if (it->stripe == s && it->atEnd == atEnd) {
                j->ends.erase(it);
                j->balance += atEnd ? 1 : -1;
                return;
            }
        }
    };
    take(s->startJoint, false);
    take(s->endJoint, true);
}

void StripeGraph::splitAndRegister(Stripe *s)
{
    if (!s->splits.empty()) {
        splitStripe(s);
        return;
    }
    const size_t n = s->pts.size();
    Joint *j1 = findOrCreateJoint(s->start);
    j1->ends.push_back({s->pts[1] - s->start, s, false, false});
    j1->balance += 1;
    s->startJoint = j1;
    Joint *j2 = findOrCreateJoint(s->end);
    j2->ends.push_back({s->pts[n - 2] - s->end, s, true, false});
    j2->balance -= 1;
    s->endJoint = j2;
}

void StripeGraph::splitStripe(Stripe *s)
{
    const size_t k = s->splits.size();
    const int n = int(s->pts.size());
    const std::vector<V2f> &v = s->pts;
    for (size_t m = 0; m <= k; ++m) {
        const double keyA = m == 0 ? 0.0 : s->splits[m - 1].key;
        const double keyB = m == k ? double(n - 1) : s->splits[m].key;
        const V2f start = m == 0 ? s->start : s->splits[m - 1].pt;
        const V2f end = m == k ? s->end : s->splits[m].pt;
        // Two crossings at the same key can still have snapped to different points (one taken from a vertex of the
        // other segment, one computed along this one): the short piece between them keeps the chain unbroken, where
        // leaving it out would leave both joints unbalanced.
        if (keyA == keyB && start == end)
            continue;
        Stripe *p;
        if (!freeStripes.empty()) {
            p = freeStripes.back();
            freeStripes.pop_back();
        } else {
            p = appendStripe();
        }
        p->fromPositive = s->fromPositive;
        p->loop = s->loop;
        p->cutStart = m > 0;
        p->cutEnd = m < k;
        p->start = start;
        p->end = end;
        const int lo = int(std::floor(keyA)) + 1;
        const int hi = int(std::ceil(keyB)) - 1;
        // A crossing that snaps onto a vertex other than the one its key is nearest to would repeat that vertex;
        // a segment of zero length has no direction for the joint order or the offset, so repeats are left out.
        p->pts.clear();
        p->pts.push_back(p->start);
        for (int i = lo; i <= hi; ++i)
            if (v[size_t(i)] != p->pts.back())
                p->pts.push_back(v[size_t(i)]);
        if (p->end != p->pts.back())
            p->pts.push_back(p->end);
        if (p->pts.size() < 2) {
            freeStripe(p);
            continue;
        }
        p->buildSpans();
        splitAndRegister(p);
        cutPieces.push_back(p);
    }
    freeStripe(s);
}

Joint *StripeGraph::findOrCreateJoint(const V2f &p)
{
    auto it = jointIndex.find(pointKey(p));
    if (it != jointIndex.end())
        return it->second;
    jointStore.emplace_back();
    Joint *j = &jointStore.back();
    j->pos = p;
    j->ends.reserve(2);
    jointCells[cellIndex(p)].push_back(j);
    jointIndex.emplace(pointKey(p), j);
    return j;
}

int StripeGraph::jointCount() const
{
    int n = 0;
    for (const auto &cell : jointCells)
        n += int(cell.size());
    return n;
}

// ---- Joint order

void StripeGraph::orderJoints()
{
    for (const auto &cell : jointCells) {
        for (Joint *j : cell) {
            j->sortEnds();
            j->mergeDuplicates();
        }
    }
}

void Joint::sortEnds()
{
    const size_t count = ends.size();
    if (count < 3)
        return;
    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = 0; i + 1 < count; ++i)
            for (size_t j = i + 1; j < count; ++j)
                if (cross2D(ends[i].dir, ends[j].dir) < 0)
                    std::swap(ends[i], ends[j]);
    if (count < 5)
        return;
    // The two passes put three or four ends in counter-clockwise order, but not always five or more (where a loop
    // touches itself at a crossing); a wrong order merges faces. Those are sorted by angle from the positive x axis:
    // the half-plane first, then the exact sign of the cross product. Ends in the same direction keep their order.
    auto lowerHalf = [](const V2f &v) { return v.y < 0 || (v.y == 0 && v.x < 0); };
    std::stable_sort(ends.begin(), ends.end(), [&](const JointEnd &a, const JointEnd &b) {
        const bool ha = lowerHalf(a.dir), hb = lowerHalf(b.dir);
        if (ha != hb)
            return hb;
        return cross2D(a.dir, b.dir) > 0;
    });
}

void Joint::mergeDuplicates()
{
    const int count = int(ends.size());
    std::vector<int> folded;
    for (int i = 0; i < count - 1; ++i) {
        Stripe *a = ends[size_t(i)].stripe;
        for (int j = i + 1; j < count; ++j) {
            Stripe *b = ends[size_t(j)].stripe;
            if (a == b || a->pts.size() != 2 || b->pts.size() != 2)
                break;
            const bool same = a->end == b->end && a->start == b->start;
            const bool opposite = a->start == b->end && a->end == b->start;
            if (!same && !opposite)
                break;
            // b may already carry copies folded into it at its other joint: all of them move to a.
            if (same) {
                a->fwdCount += b->fwdCount;
                a->backCount += b->backCount;
            } else {
                a->backCount += b->fwdCount;
                a->fwdCount += b->backCount;
            }
            b->fwdCount = 0;
            b->backCount = 0;
            folded.push_back(j);
            i = j;
        }
    }
    for (auto it = folded.rbegin(); it != folded.rend(); ++it) {
        const JointEnd e = ends[size_t(*it)];
        Joint *other = e.atEnd ? e.stripe->startJoint : e.stripe->endJoint;
        for (auto o = other->ends.begin(); o != other->ends.end(); ++o) {
            if (o->stripe == e.stripe) {
                other->ends.erase(o);
                break;
            }
        }
        ends.erase(ends.begin() + *it);
    }
}

void StripeGraph::logOddJoints() const
{
    for (const auto &cell : jointCells)
        for (const Joint *j : cell)
            if (j->balance % 2 != 0)
                qDebug().noquote() << pointText(j->pos);
}
