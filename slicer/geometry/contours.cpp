#include "slicer/geometry/contours.h"

#include "common/perf.h"
#include "slicer/geometry/parallel.h"
#include "slicer/geometry/simdraster.h"

#include <algorithm>
#include <omp.h>
#include <vector>

namespace {

constexpr uint8_t MixedTile = 128;

// The value of pixel (x, y); pixels outside the plane are outside (0).
inline int pixel(const Plane8 &src, int x, int y)
{
    if (x < 0 || y < 0 || x >= src.width || y >= src.height)
        return 0;
    return src.data[size_t(y) * size_t(src.width) + size_t(x)];
}

// The traced-cell marks of one trace: cells inside the plane in the mark plane, the ring just outside it in
// the border marks. A cell beyond that ring cannot lie on an outline of the plane; it counts as traced, so a
// walk that strays there stops and nothing is written.
class CellMarks
{
public:
    CellMarks(Plane1 &mark, ContourBorderMarks &border) : mark(mark), border(border) {}

    // True when cell (x, y) was already marked; marks it.
    bool testAndSet(int x, int y)
    {
        if (inPlane(x, y)) {
            uint8_t &b = byteOf(x, y);
            const uint8_t m = uint8_t(1u << bitOf(x, y));
            const bool was = b & m;
            b |= m;
            return was;
        }
        uint8_t *c = border.cell(x, y);
        if (!c)
            return true;
        const bool was = *c;
        *c = 1;
        return was;
    }

    void clear(int x, int y)
    {
        if (inPlane(x, y))
            byteOf(x, y) &= uint8_t(~(1u << bitOf(x, y)));
        else if (uint8_t *c = border.cell(x, y))
            *c = 0;
    }

private:
    bool inPlane(int x, int y) const { return x >= 0 && y >= 0 && x < mark.width && y < mark.height; }
    size_t index(int x, int y) const { return size_t(y) * size_t(mark.width) + size_t(x); }
    uint8_t &byteOf(int x, int y) { return mark.data[index(x, y) >> 3]; }
    int bitOf(int x, int y) const { return int(index(x, y) & 7); }

    Plane1 &mark;
    ContourBorderMarks &border;
};

// The 16 mark bits of row y at columns x0 .. x0 + 15; x0 and the width are multiples of 16, so they are the
// two bytes of one little-endian word.
inline unsigned markWord(const Plane1 &mark, int x0, int y)
{
    const size_t byte = (size_t(y) * size_t(mark.width) + size_t(x0)) >> 3;
    return mark.data[byte] | unsigned(mark.data[byte + 1]) << 8;
}

// The outlines that start in the tiles of one component entry, in tile, row and column order.
void traceComponent(QList<PolyLine> &out, const QVector<int> &tilesOfComp, const Plane8 &src, Plane1 &mark,
                    ContourBorderMarks &border, int segType, float tolerance)
{
    const int tw = src.width / 16;
    for (int t : tilesOfComp) {
        const int tx = t & 0xFFFF, ty = t >> 16;
        const int x0 = 16 * tx;
        const uint32_t last = tx == tw - 1 ? 1 : 0;
        for (int r = 0; r < 16; ++r) {
            const int y = 16 * ty + r;
            const uint8_t *row = src.data + size_t(y) * size_t(src.width) + size_t(x0);
            const int hintRow = std::min(y + 2, src.height - 1);
            const uint8_t *hint = src.data + size_t(hintRow) * size_t(src.width) + size_t(x0);
            const unsigned m = transitionMask16(row, last, hint);
            if (!m)
                continue;
            // A crossing already traced has its cell above marked (the cell below on the first row).
            const unsigned prev = markWord(mark, x0, y > 0 ? y - 1 : y);
            unsigned candidates = m & ~prev & 0xFFFF;
            while (candidates) {
                const int i = __builtin_ctz(candidates);
                candidates &= candidates - 1;
                PolyLine p = traceContour(src, mark, x0 + i, y, true, tolerance, &border);
                if (p.points.size() > 3) {
                    p.segType = SegType(segType);
                    p.simplify(tolerance);
                    out.append(p);
                }
            }
        }
    }
}

} // namespace

ContourBorderMarks::ContourBorderMarks(int width, int height)
    : width(width), height(height), top(width + 1, 0), left(height, 0)
{
}

uint8_t *ContourBorderMarks::cell(int x, int y)
{
    if (y == -1 && x >= -1 && x < width)
        return &top[x + 1];
    if (x == -1 && y >= 0 && y < height)
        return &left[y];
    return nullptr;
}

void contourDetect3(QList<PolyLine> &out, const Plane8 &src, const Plane8 &tiles, Plane1 &mark, int segType,
                    float tolerance)
{
    PerfScope perf("contourDetect3");
    // The row scan reads whole 16-pixel row pieces and their tile classes.
    if (src.width % 16 || src.height % 16)
        throw "contourDetect3() source size must be a multiple of 16";
    if (tiles.width != src.width / 16 || tiles.height != src.height / 16)
        throw "contourDetect3() tile plane does not match the source";

    out.clear();
    mark.resize(V2i(src.width, src.height));
    fill16(mark.data, 0, mark.size);
    if (!src.width || !src.height)
        return;

    const int n = worthParallel(qint64(src.width) * src.height) ? std::max(omp_get_max_threads(), 1) : 1;
    std::vector<QList<PolyLine>> lists(static_cast<size_t>(n));

    Plane8 labels;
    labels.copyFrom(tiles, false);
    const QVector<QVector<int>> comps = tileComponents(labels);
    const ChunkList ranges = paralell(n, comps.size(), [&comps](int i) { return comps[i].size(); });
    ContourBorderMarks border(src.width, src.height);

    // Components are separated by tiles without edges, so the chunks' outlines cross disjoint cells.
#pragma omp parallel for schedule(static) if (n > 1)
    for (int j = 0; j < n; ++j) {
        for (int c = ranges[j].first; c < ranges[j].second; ++c)
            traceComponent(lists[size_t(j)], comps[c], src, mark, border, segType, tolerance);
    }

    for (int j = 1; j < n; ++j)
        lists[0].append(lists[size_t(j)]);
    out = lists[0];
}

QVector<QVector<int>> tileComponents(Plane8 &tiles)
{
    QVector<QVector<int>> comps;
    int label = 1;
    for (int y = 0; y < tiles.height; ++y) {
        for (int x = 0; x < tiles.width; ++x) {
            uint8_t &t = tiles.data[size_t(y) * size_t(tiles.width) + size_t(x)];
            if (t == MixedTile) {
                floodFillTiles(comps, tiles, x, y, label);
                // Labels must stay below the mixed class: after 127 they start again at 1.
                label = label == 127 ? 1 : label + 1;
            }
            if (t == 255)
                t = 0;
        }
    }
    return comps;
}

void floodFillTiles(QVector<QVector<int>> &comps, Plane8 &tiles, int x, int y, int label)
{
    const int w = tiles.width, h = tiles.height;
    if (x < 0 || y < 0 || x >= w || y >= h || label < 1)
        return;
    auto at = [&tiles, w](int cx, int cy) -> uint8_t & { return tiles.data[size_t(cy) * size_t(w) + size_t(cx)]; };
    if (comps.size() < label)
        comps.resize(label);
    QVector<int> &entry = comps[label - 1];

    // One row span waiting for its neighbour rows: phase 0 scans the row above, phase 1 the row below; col is
    // the next column of the widened span to look at. An explicit stack in place of recursion keeps the order
    // of the scan-line fill while its depth no longer uses the call stack.
    struct Span
    {
        int y, lo, hi, phase, col;
    };
    std::vector<Span> stack;
    auto fillSpan = [&](int sx, int sy) {
        int left = sx, right = sx;
        while (left > 0 && at(left - 1, sy) == MixedTile)
            --left;
        while (right < w - 1 && at(right + 1, sy) == MixedTile)
            ++right;
        for (int c = left; c <= right; ++c) {
            at(c, sy) = uint8_t(label);
            entry.append((sy << 16) + c);
        }
        // Components are 8-connected: the neighbour rows are scanned one tile wider on each side.
        const int lo = left > 0 ? left - 1 : left;
        const int hi = right < w - 1 ? right + 1 : right;
        stack.push_back(Span{sy, lo, hi, 0, lo});
    };

    fillSpan(x, y);
    while (!stack.empty()) {
        Span &s = stack.back();
        const int row = s.phase == 0 ? s.y - 1 : s.y + 1;
        if (row < 0 || row >= h || s.col > s.hi) {
            if (s.phase == 0) {
                s.phase = 1;
                s.col = s.lo;
            } else {
                stack.pop_back();
            }
            continue;
        }
        const int c = s.col++;
        if (at(c, row) == MixedTile)
            fillSpan(c, row); // may reallocate the stack: s is not used after this
    }
}

PolyLine traceContour(const Plane8 &src, Plane1 &mark, int x, int y, bool horizontal, float tolerance,
                      ContourBorderMarks *border)
{
    if (mark.width != src.width || mark.height != src.height)
        throw "traceContour() mark plane does not match the source";
    ContourBorderMarks local;
    if (!border) {
        local = ContourBorderMarks(src.width, src.height);
        border = &local;
    }
    CellMarks marks(mark, *border);

    PolyLine res;
    int s = 0;
    bool stop = false;
    for (int pass = 0; pass < 2 && !stop; ++pass) {
        if (pass == 1) {
            std::reverse(res.points.begin(), res.points.end());
            s = -s;
        }
        int dir = pass == 0 ? 1 : -1;
        int cx = x, cy = y;
        bool hor = horizontal;
        for (;;) {
            // The cell entered lies on side dir of the current edge; its mark is that of its top-left pixel.
            const int mx = hor ? cx : (dir > 0 ? cx : cx - 1);
            const int my = hor ? (dir > 0 ? cy : cy - 1) : cy;
            if (marks.testAndSet(mx, my))
                break;
            const int qx = hor ? cx + 1 : cx, qy = hor ? cy : cy + 1;
            const int px2 = hor ? cx : cx + dir, py2 = hor ? cy + dir : cy;
            const int qx2 = hor ? cx + 1 : cx + dir, qy2 = hor ? cy + dir : cy + 1;
            const int a = pixel(src, cx, cy), b = pixel(src, qx, qy);
            const bool inP = a >= 128, inQ = b >= 128;
            const bool inP2 = pixel(src, px2, py2) >= 128, inQ2 = pixel(src, qx2, qy2) >= 128;
            if (inP == inQ) {
                marks.clear(mx, my);
                stop = true;
                break;
            }
            if (s == 0)
                s = inP ? dir : -dir;
            const float t = (128.0f - float(a)) / float(b - a);
            res.addPoint(hor ? V2f(float(cx) + t, float(cy)) : V2f(float(cx), float(cy) + t), tolerance);

            if (inP2 == inP && inQ2 == inQ) {
                if (hor)
                    cy += dir;
                else
                    cx += dir;
                continue;
            }
            // A saddle cell turns toward whichever of P and Q is inside, so pixels touching only at a corner
            // stay apart.
            const bool k = inP2 && inQ2;
            if (k != inP) {
                if (hor)
                    cy = std::min(cy, cy + dir);
                else
                    cx = std::min(cx, cx + dir);
                dir = -1;
            } else {
                if (hor) {
                    cx = cx + 1;
                    cy = std::min(cy, cy + dir);
                } else {
                    cx = std::min(cx, cx + dir);
                    cy = cy + 1;
                }
                dir = 1;
            }
            hor = !hor;
        }
    }

    const int n = res.points.size();
    if (n >= 3 && (res.points[n - 1] - res.points[0]).lengthSq() < 2.0f) {
        res.closed = true;
        res.points.removeLast();
    }
    if (s == -1)
        std::reverse(res.points.begin(), res.points.end());
    return res;
}
