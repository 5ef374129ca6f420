// Scan conversion of the segment soup of a layer into a Plane8: crossings are recorded per grid row with
// incremental arithmetic, then each row is resolved from left to right, with lookup tables for the
// 4x4-supersampled converters.
#include "common/perf.h"
#include "common/utils.h"
#include "slicer/geometry/parallel.h"
#include "slicer/geometry/plane.h"
#include "slicer/geometry/simdraster.h"

#include <QVector>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

struct GridSeg
{
    V2i a, b;
};

// The segments' ends on the grid: box maps onto gridW x gridH cells and the ends are rounded. False when an
// end falls outside the grid (or is not a number), which would make the crossings write outside the plane.
bool toGrid(const QVector<Seg2f> &segs, const Box2f &box, int gridW, int gridH, std::vector<GridSeg> &out)
{
    const float dx = box.max.x - box.min.x, dy = box.max.y - box.min.y;
    const float fw = float(gridW), fh = float(gridH);
    auto map = [&](const V2f &p, V2i &q) {
        const float x = (p.x - box.min.x) * fw / dx + 0.5f;
        const float y = (p.y - box.min.y) * fh / dy + 0.5f;
        if (!(x >= 0 && x < fw && y >= 0 && y < fh))
            return false;
        q = V2i(int(x), int(y)); // x, y >= 0: truncation is floor
        return true;
    };
    out.resize(size_t(segs.size()));
    for (int i = 0; i < segs.size(); ++i) {
        if (!map(segs[i].a, out[size_t(i)].a) || !map(segs[i].b, out[size_t(i)].b))
            return false;
    }
    return true;
}

// forEachCrossing for the grid rows from rLo up to but excluding rHi only. The column is stepped from the
// segment's start all the same, so every row gets the column that the whole walk gives it.
template<class F> inline void forEachCrossingIn(const GridSeg &s, int rLo, int rHi, F &&f)
{
    const V2i a = s.a, b = s.b;
    if (a.y == b.y || std::max(a.y, b.y) < rLo || std::min(a.y, b.y) + 1 >= rHi)
        return;
    const float step = float(b.x - a.x) / float(std::abs(b.y - a.y));
    const int lo = std::min(a.x, b.x), hi = std::max(a.x, b.x);
    // Truncation serves as floor: a sum below 0 ends at lo (>= 0) either way.
    auto column = [&](float x) { return std::clamp(int(x + 0.5f), lo, hi); };
    float x = float(a.x);
    if (b.y > a.y) {
        for (int r = a.y + 1; r <= b.y && r < rHi; ++r) {
            x += step;
            if (r >= rLo)
                f(r, column(x), false);
        }
    } else {
        for (int r = a.y; r > b.y && r >= rLo; --r) {
            if (r < rHi)
                f(r, column(x), true);
            x += step;
        }
    }
}

// Calls f(row, column, up) for each grid row r with min(a.y, b.y) < r <= max(a.y, b.y), so that two edges
// meeting at a vertex count once. The column is stepped from a.x by (b.x - a.x) / |b.y - a.y| per row in
// single precision and rounded; it is kept within the segment's columns, which the summed steps could
// otherwise leave on long edges. up: the segment runs toward row 0.
template<class F> inline void forEachCrossing(const GridSeg &s, F &&f)
{
    forEachCrossingIn(s, INT_MIN, INT_MAX, f);
}

// Even-odd resolution of one pixel: indexed by (parity entering the pixel, one bit per subsample row) << 16
// | toggle word, it gives min(inside samples, 15) << 4 | parity leaving the pixel.
const uint8_t *parityTable()
{
    static const std::vector<uint8_t> table = [] {
        // Per subsample row: (entering parity, four toggle bits) -> inside count << 1 | leaving parity.
        uint8_t rowTable[2][16];
        for (int p = 0; p < 2; ++p) {
            for (int bits = 0; bits < 16; ++bits) {
                int parity = p, inside = 0;
                for (int c = 0; c < 4; ++c) {
                    parity ^= (bits >> c) & 1;
                    inside += parity;
                }
                rowTable[p][bits] = uint8_t(inside << 1 | parity);
            }
        }
        std::vector<uint8_t> t(16 * 65536);
        for (int in = 0; in < 16; ++in) {
            for (int word = 0; word < 65536; ++word) {
                int inside = 0, out = 0;
                for (int r = 0; r < 4; ++r) {
                    const int e = rowTable[(in >> r) & 1][(word >> (4 * r)) & 15];
                    inside += e >> 1;
                    out |= (e & 1) << r;
                }
                t[size_t(in) << 16 | size_t(word)] = uint8_t(std::min(inside, 15) << 4 | out);
            }
        }
        return t;
    }();
    return table.data();
}

// Winding resolution of one subsample row of a pixel, for the nonzero rule (entries 0..4095) and the positive
// rule (4096..8191): indexed by (the row's four crossing pairs, down in the low bit) << 4 | (winding entering
// the pixel, -8..7, as 4 bits), it gives (change of winding) << 4 + inside count as a signed byte.
const int8_t *windingTables()
{
    static const std::vector<int8_t> tables = [] {
        std::vector<int8_t> t(2 * 4096);
        for (int rule = 0; rule < 2; ++rule) {
            for (int byte = 0; byte < 256; ++byte) {
                for (int w = -8; w < 8; ++w) {
                    int winding = w, inside = 0;
                    for (int c = 0; c < 4; ++c) {
                        const int pair = (byte >> (2 * c)) & 3;
                        winding += (pair & 1) - (pair >> 1);
                        inside += rule == 0 ? winding != 0 : winding >= 1;
                    }
                    t[size_t(4096 * rule + (byte << 4 | (w & 15)))] = int8_t((winding - w) * 16 + inside);
                }
            }
        }
        return t;
    }();
    return tables.data();
}

inline int coverage3(const int8_t *table, uint32_t word, int *winding)
{
    int count = 0;
    for (int r = 0; r < 4; ++r) {
        const int e = table[((word >> (8 * r)) & 0xFF) << 4 | (std::clamp(winding[r], -8, 7) & 15)];
        winding[r] += e >> 4;
        count += e & 15;
    }
    return std::min(16 * count, 255);
}

} // namespace

void Plane8::fromSegs(const QVector<Seg2f> &segs, Box2f box)
{
    if (width % 16 != 0 || height % 4 != 0)
        throw "Plane8::fromSegs() invalid plane size";
    std::vector<GridSeg> grid;
    if (!toGrid(segs, box, width, height, grid))
        throw "Plane8::fromSegs() segment outside the plane";

    perfBegin("Plane8.fromSegs");
    fill16(data, 0, size);
    for (const GridSeg &s : grid)
        forEachCrossing(s, [&](int r, int x, bool up) { data[size_t(r) * width + x] += up ? 1 : 255; });
    for (int y = 0; y < height; y += 4)
        rowPrefixSum(data + size_t(y) * width, data + size_t(y) * width + width);
    perfEnd("Plane8.fromSegs");
}

bool Plane8::fromSegs2(const QVector<Seg2f> &segs, Box2f box, Plane1 &scratch, bool stopOnError)
{
    if (width % 4 != 0)
        throw "Plane8::fromSegs2() invalid plane size";
    std::vector<GridSeg> grid;
    if (!toGrid(segs, box, 4 * width, 4 * height, grid))
        throw "Plane8::fromSegs2() segment outside the plane";

    perfBegin("Plane8.fromSegs2");
    const uint8_t *table = parityTable();
    // One little-endian 16-bit toggle word per pixel; bit s = 4 (Y & 3) + (X & 3) is subsample (X, Y).
    scratch.resize(V2i(16 * width, height));
    fill16(scratch.data, 0, scratch.size);
    uint8_t *words = scratch.data;
    const int w = width, h = height;
    for (const GridSeg &s : grid) {
        forEachCrossing(s, [&](int y, int x, bool) {
            const int bit = 4 * (y & 3) + (x & 3);
            words[2 * (size_t(y >> 2) * w + (x >> 2)) + (bit >> 3)] ^= uint8_t(1 << (bit & 7));
        });
    }

    // A group of four pixels without crossings keeps the parity: 64 per inside subsample row, 255 for all four.
    static const uint8_t steady[16] = {0x00, 0x40, 0x40, 0x80, 0x40, 0x80, 0x80, 0xC0,
                                       0x40, 0x80, 0x80, 0xC0, 0x80, 0xC0, 0xC0, 0xFF};
    uint8_t *out = data;
    bool open = false;
#pragma omp parallel for schedule(static) reduction(|| : open) if (worthParallel(qint64(w) * h))
    for (int y = 0; y < h; ++y) {
        if (stopOnError && open)
            continue; // this thread's flag: the rest of its rows keep what they held
        const uint8_t *row = words + 2 * size_t(y) * w;
        uint8_t *o = out + size_t(y) * w;
        unsigned parity = 0;
        for (int x = 0; x < w; x += 4) {
            uint64_t group;
            std::memcpy(&group, row + 2 * x, 8);
            if (group == 0) {
                std::memset(o + x, steady[parity], 4);
                continue;
            }
            for (int k = x; k < x + 4; ++k) {
                const uint8_t e = table[parity << 16 | row[2 * k] | unsigned(row[2 * k + 1]) << 8];
                o[k] = e & 0xF0;
                parity = e & 0x0F;
            }
        }
        if (parity != 0)
            open = true;
    }
    perfEnd("Plane8.fromSegs2");
    return open;
}

bool Plane8::fromSegs3(const QVector<Seg2f> &segs, Box2f box, Plane1 &scratch, bool nonzero, bool stopOnError)
{
    std::vector<GridSeg> grid;
    if (!toGrid(segs, box, 4 * width, 4 * height, grid))
        throw "Plane8::fromSegs3() segment outside the plane";

    perfBegin("Plane8.fromSegs3");
    const int8_t *table = windingTables() + (nonzero ? 0 : 4096);
    const int w = width, h = height;
    // The crossings of a band of pixel rows at a time, so that the scratch holds one band (32 bits a pixel is
    // four times the plane): every thread that rasterises a layer has a scratch of its own. A plane large
    // enough to be split over the threads is done in one band.
    const bool split = worthParallel(qint64(w) * h);
    const int bandRows = split ? std::max(h, 1) : std::min(std::max(h, 1), 64);
    const int bands = (h + bandRows - 1) / bandRows;
    // The segments of each band (by the pixel rows of their crossings), in segment order.
    std::vector<int> bandStart(size_t(bands) + 1, 0), bandSegs;
    if (bands > 1) {
        auto bandRange = [&](const GridSeg &g, int &b0, int &b1) {
            const int r0 = std::min(g.a.y, g.b.y) + 1, r1 = std::max(g.a.y, g.b.y); // crossing grid rows
            b0 = (r0 >> 2) / bandRows;
            b1 = std::min((r1 >> 2) / bandRows, bands - 1);
        };
        for (const GridSeg &g : grid) {
            if (g.a.y == g.b.y)
                continue;
            int b0, b1;
            bandRange(g, b0, b1);
            for (int b = b0; b <= b1; ++b)
                ++bandStart[size_t(b) + 1];
        }
        for (int b = 0; b < bands; ++b)
            bandStart[size_t(b) + 1] += bandStart[size_t(b)];
        bandSegs.resize(size_t(bandStart[size_t(bands)]));
        std::vector<int> fillAt(bandStart.begin(), bandStart.end() - 1);
        for (int i = 0; i < int(grid.size()); ++i) {
            const GridSeg &g = grid[size_t(i)];
            if (g.a.y == g.b.y)
                continue;
            int b0, b1;
            bandRange(g, b0, b1);
            for (int b = b0; b <= b1; ++b)
                bandSegs[size_t(fillAt[size_t(b)]++)] = i;
        }
    }
    // One little-endian 32-bit word per pixel: bit 2s marks a down crossing at subsample s, bit 2s + 1 an up.
    scratch.resize(V2i(32 * width, bandRows));
    uint8_t *words = scratch.data;
    uint8_t *out = data;
    bool open = false;
    for (int band = 0; band < bands && !(stopOnError && open); ++band) {
        const int y0 = band * bandRows, y1 = std::min(h, y0 + bandRows);
        fill16(words, 0, alignUp(4 * w * (y1 - y0), 16));
        auto record = [&](int y, int x, bool up) {
            // A second crossing of the same direction in a subsample moves left until it finds room.
            for (; x >= 0; --x) {
                const int bit = 2 * (4 * (y & 3) + (x & 3)) + up;
                uint8_t &b = words[4 * (size_t((y >> 2) - y0) * w + (x >> 2)) + (bit >> 3)];
                const uint8_t m = uint8_t(1 << (bit & 7));
                if (!(b & m)) {
                    b |= m;
                    return;
                }
            }
        };
        if (bands == 1) {
            for (const GridSeg &g : grid)
                forEachCrossing(g, record);
        } else {
            for (int k = bandStart[size_t(band)]; k < bandStart[size_t(band) + 1]; ++k)
                forEachCrossingIn(grid[size_t(bandSegs[size_t(k)])], 4 * y0, 4 * y1, record);
        }

#pragma omp parallel for schedule(static) reduction(|| : open) if (split)
        for (int y = y0; y < y1; ++y) {
            if (stopOnError && open)
                continue; // this thread's flag: the rest of its rows keep what they held
            const uint8_t *row = words + 4 * size_t(y - y0) * w;
            uint8_t *o = out + size_t(y) * w;
            int winding[4] = {0, 0, 0, 0};
            int steady = 0; // the value of a pixel without crossings under the current windings
            for (int x = 0; x < w; ++x) {
                if ((x & 3) == 0 && x + 4 <= w) {
                    // Four pixels without crossings at once: most of a layer.
                    uint64_t group[2];
                    std::memcpy(group, row + 4 * size_t(x), 16);
                    if ((group[0] | group[1]) == 0) {
                        std::memset(o + x, steady, 4);
                        x += 3;
                        continue;
                    }
                }
                uint32_t word;
                std::memcpy(&word, row + 4 * size_t(x), 4);
                if (word == 0) {
                    o[x] = uint8_t(steady);
                    continue;
                }
                o[x] = uint8_t(coverage3(table, word, winding));
                int probe[4] = {winding[0], winding[1], winding[2], winding[3]};
                steady = coverage3(table, 0, probe);
            }
            if (winding[0] | winding[1] | winding[2] | winding[3])
                open = true;
        }
    }
    perfEnd("Plane8.fromSegs3");
    return open;
}
