/*
 * Cuts polylines against a bit mask, either keeping only the parts over set pixels or splitting
 * the whole line into alternating inside and outside pieces. maskPolyLine sends each segment
 * through the tiled walk when tile classes are present and through plain sampling otherwise; both
 * report runs to a RunCollector, which filters and joins them. The tiled walk accepts uniform
 * tiles without reading their pixels, so the classes must describe the same mask. splitPolyLines
 * does its own, coarser sampling and drops no short pieces.
 */
#include "slicer/geometry/linemasker.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace {

// Pixel (x, y) of the mask; pixels off the plane are unset.
inline bool maskBit(const Plane1 &mask, int64_t x, int64_t y)
{
    if (x < 0 || y < 0 || x >= mask.width || y >= mask.height)
        return false;
    return mask.bit(int(y * mask.width + x));
}

// The pixel under point p: (trunc(x), trunc(y)).
inline bool maskAt(const Plane1 &mask, const V2f &p)
{
    // Tested on the floats, before truncation: x = -0.5 would otherwise become pixel 0. The
    // negated form also turns NaN away.
    if (!(p.x >= 0 && p.y >= 0 && p.x < float(mask.width) && p.y < float(mask.height)))
        return false;
    return mask.bit(int(p.y) * mask.width + int(p.x));
}

// Class 0 stands for a tile with no set pixels and 255 for a full one; other values make the walk
// read pixels. Off the plane counts as empty, matching maskBit.
inline int tileClassAt(const Plane8 &tiles, int64_t tx, int64_t ty)
{
    if (tx < 0 || ty < 0 || tx >= tiles.width || ty >= tiles.height)
        return 0;
    return tiles.data[ty * tiles.width + tx];
}

// The result of one masking call: runs are dropped when short and joined across small gaps.
class RunCollector
{
public:
    RunCollector(QList<PolyLine> &out, SegType segType, float gapTolerance)
        : out(out), segType(segType), gap(gapTolerance)
    {
    }

    void put(const V2f &start, const V2f &end)
    {
        // Short runs go before the join test, so a speck inside a gap cannot bridge it.
        if (std::fabs(end.x - start.x) <= gap && std::fabs(end.y - start.y) <= gap)
            return;
        if (!out.isEmpty() && !out.last().points.isEmpty()) {
            const V2f last = out.last().points.last();
            // With a gap of 2, runs (0,0)-(5,0) and (6,0)-(9,0) become one path (0,0), (5,0),
            // (9,0); the second start is left out.
            if (std::fabs(last.x - start.x) + std::fabs(last.y - start.y) < gap) {
                out.last().addPoint(end);
                return;
            }
        }
        PolyLine p;
        p.segType = segType;
        p.addPoint(start);
        p.addPoint(end);
        out.append(p);
    }

private:
    QList<PolyLine> &out;
    const SegType segType;
    const float gap;
};

// One sample per unit of length along a..b; a segment shorter than half a pixel gives none.
void walkPerSample(const Plane1 &mask, const V2f &a, const V2f &b, RunCollector &runs)
{
    const float len = (b - a).length();
    // Rounds the length to whole steps, so the spacing is only about one: length 10.4 gives 10
    // steps of 1.04. The end b is not sampled itself.
    const int steps = int(std::floor(len + 0.5f));
    if (steps <= 0)
        return;
    const V2f step = (b - a) / float(steps);
    bool inside = false;
    V2f runStart;
    V2f p = a;
    for (int k = 0; k < steps; ++k, p += step) {
        const bool bit = maskAt(mask, p);
        if (bit == inside)
            continue;
        if (bit)
            runStart = p;
        else
            runs.put(runStart, p - step);
        inside = bit;
    }
    if (inside)
        runs.put(runStart, b);
}

} // namespace

void walkMaskTiled(const Plane1 &mask, const Plane8 &tiles, V2f a, V2f b,
                   const std::function<void(const V2f &start, const V2f &end)> &run)
{
    const bool yMajor = std::fabs(b.x - a.x) < std::fabs(b.y - a.y);
    auto major = [yMajor](const V2f &p) { return yMajor ? p.y : p.x; };
    auto minor = [yMajor](const V2f &p) { return yMajor ? p.x : p.y; };
    // Runs are therefore reported along the rising major coordinate, whichever way the segment was
    // passed in.
    if (major(b) < major(a))
        std::swap(a, b);
    const float u0 = major(a), u1 = major(b), s0 = minor(a), s1 = minor(b);
    if (!(u1 > u0))
        return;
    const int64_t iu0 = int64_t(u0 + 0.5f), iu1 = int64_t(u1 + 0.5f);
    if (iu1 <= iu0)
        return;
    // Minor movement per major pixel in 16.16 fixed point: (0,0) to (32,8) gives 16384, a quarter
    // pixel. Integer steps let a skipped block land exactly where single steps would.
    const int64_t slope = int64_t(65536.0f * (s1 - s0) / std::fabs(u1 - u0));
    // Makes pointAt map index iu0 to u0 - 0.5: u0 = 3.7 gives iu0 = 4, offset -0.8 and position
    // 3.2.
    const float majorOffset = u0 - float(iu0) - 0.5f;
    // Slopes are at most one pixel per unit, so a step of 16 samples reaches at most the next tile across.
    const int64_t neighbour = slope >= 1 ? 1 : -1;

    auto bitAt = [&](int64_t u, int64_t s) {
        const int64_t m = s >> 16;
        return yMajor ? maskBit(mask, m, u) : maskBit(mask, u, m);
    };
    auto classAt = [&](int64_t tu, int64_t ts) {
        return yMajor ? tileClassAt(tiles, ts, tu) : tileClassAt(tiles, tu, ts);
    };
    auto pointAt = [&](int64_t u, int64_t s) {
        const float mu = float(u) + majorOffset, ms = float(s) / 65536.0f;
        return yMajor ? V2f(ms, mu) : V2f(mu, ms);
    };

    bool inside = false;
    V2f runStart;
    auto change = [&](bool bit, int64_t u, int64_t s) {
        if (bit)
            runStart = pointAt(u, s);
        else
            run(runStart, pointAt(u, s));
        inside = bit;
    };

    int64_t u = iu0;
    int64_t s = int64_t(65536.0f * s0);
    while (u < iu1) {
        // Stops at the next multiple of 16, so all samples of a step share one tile index along
        // the major axis; from u = 20 the step ends at 32.
        const int64_t stepEnd = std::min((u & ~int64_t(15)) + 16, iu1);
        const int64_t count = stepEnd - u;
        const int64_t tu = u >> 4, ts = (s >> 16) >> 4;
        const int cls = classAt(tu, ts);
        bool uniform = false;
        if (cls == 0 || cls == 255) {
            // The line is straight, so its first and last samples bound the tiles it crosses.
            // Starting at minor 14 with slope 16384, sample 15 reaches 17.75, and the next tile
            // must have the same class.
            const int64_t tsLast = ((s + slope * (count - 1)) >> 16) >> 4;
            uniform = tsLast == ts || (tsLast == ts + neighbour && classAt(tu, tsLast) == cls);
        }
        if (uniform) {
            if ((cls == 255) != inside)
                change(cls == 255, u, s);
            u = stepEnd;
            s += slope * count;
            continue;
        }
        for (; u < stepEnd; ++u, s += slope) {
            const bool bit = bitAt(u, s);
            if (bit != inside)
                change(bit, u, s);
        }
    }
    if (inside)
        run(runStart, b);
}

QList<PolyLine> LineMasker2::maskPolyLine(const PolyLine &src) const
{
    QList<PolyLine> out;
    if (!mask)
        return out;
    RunCollector runs(out, src.segType, gapTolerance);
    const QVector<V2f> &pts = src.points;
    for (int i = 0; i + 1 < pts.size(); ++i) {
        if (tiles)
            walkMaskTiled(*mask, *tiles, pts[i], pts[i + 1],
                          [&runs](const V2f &start, const V2f &end) { runs.put(start, end); });
        else
            walkPerSample(*mask, pts[i], pts[i + 1], runs);
    }
    return out;
}

QList<PolyLine> LineMasker2::maskPolyLines(const QList<PolyLine> &srcs) const
{
    QList<PolyLine> out;
    for (const PolyLine &p : srcs)
        out.append(maskPolyLine(p));
    return out;
}

QList<PolyLine> LineMasker2::splitPolyLines(const PolyLine &src, int outsideType) const
{
    const QVector<V2f> &pts = src.points;
    const int n = pts.size();
    if (n == 0)
        return {};

    // The places where the mask changes, as fractional vertex positions, and the points there.
    struct Change
    {
        float t;
        V2f p;
    };
    QVector<Change> changes;
    int prevBit = -1;
    bool firstInside = false;
    for (int i = 0; i + 1 < n; ++i) {
        const V2f a = pts[i], b = pts[i + 1];
        // Samples about three pixels apart: length 10 gives 3 steps. A segment shorter than about
        // 1.5 gets none.
        const int steps = int(std::floor(0.333f * (b - a).length() + 0.5f));
        if (steps <= 0)
            continue;
        const V2f d = (b - a) / float(steps);
        for (int k = 0; k < steps; ++k) {
            const V2f p = a + d * float(k);
            // Without a mask every sample counts as outside, which yields a single piece of
            // outsideType.
            const int bit = mask && maskAt(*mask, p) ? 1 : 0;
            if (bit == prevBit)
                continue;
            if (prevBit < 0)
                firstInside = bit;
            changes.append(Change{float(i) + float(k) / float(steps), p});
            prevBit = bit;
        }
    }
    changes.append(Change{float(n - 1), pts[n - 1]});
    // Only the closing entry exists, so no segment was long enough to sample; a single point ends
    // here too.
    if (changes.size() == 1)
        throw "LineMasker2::splitPolyLines fatal error";

    QList<PolyLine> out;
    // Entries are added only when the bit flips, so toggling gives each piece its side.
    bool inside = firstInside;
    for (int r = 0; r + 1 < changes.size(); ++r) {
        const Change &c0 = changes[r], &c1 = changes[r + 1];
        PolyLine piece;
        piece.segType = inside ? src.segType : SegType(outsideType);
        piece.addPoint(c0.p, 1.0f);
        // Adds the source vertices between the two changes: positions 1.5 and 3.25 take in
        // vertices 2 and 3. Neighbouring pieces share the change point, so no gap opens between
        // them.
        for (int v = int(c0.t) + 1; v <= int(c1.t); ++v)
            piece.addPoint(pts[v], 1.0f);
        piece.addPoint(c1.p, 1.0f);
        out.append(piece);
        inside = !inside;
    }
    return out;
}
