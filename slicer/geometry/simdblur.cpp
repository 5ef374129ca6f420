/*
 * Blurs 16 source rows at once along their length with a sliding window of r pixels and writes the
 * result transposed: a step to the right in the source is a step down in the destination. Each
 * 16x16 tile is classified, turned so that its columns become rows, and fed through a ring of
 * recent rows that supplies the row leaving the window sums. The sums give either a scaled value
 * or a ramp around a level, and runs of on pixels down the columns can be recorded on the way. The
 * scalar version takes the same steps column by column in plain integers.
 */
#include "slicer/geometry/simdblur.h"

#include <algorithm>
#include <cstring>
#include <emmintrin.h>
#include <initializer_list>

namespace {

// Compared as integers because pos may start before dstBegin, and C++ fixes no order for pointers
// that do not belong to one array.
inline bool atOrAfter(const uint8_t *p, const uint8_t *q)
{
    return reinterpret_cast<uintptr_t>(p) >= reinterpret_cast<uintptr_t>(q);
}

// In place: x[k] byte j becomes x[j] byte k. Each round of unpacks rotates the 8-bit (row, column) address of
// every byte left by one bit, so four rounds swap the row and column nibbles.
inline void transpose16x16(__m128i *x)
{
    // Row 0, byte 1 has the address 0x01; the rounds take it to 0x02, 0x04, 0x08 and 0x10, which
    // is row 1, byte 0.
    for (int round = 0; round < 4; ++round) {
        __m128i t[16];
        for (int i = 0; i < 8; ++i) {
            t[2 * i] = _mm_unpacklo_epi8(x[i], x[i + 8]);
            t[2 * i + 1] = _mm_unpackhi_epi8(x[i], x[i + 8]);
        }
        for (int i = 0; i < 16; ++i)
            x[i] = t[i];
    }
}

// Value of a tile whose rows 0, 2, 4, ..., 12 and 15 all hold one byte value; -1 for any other tile.
inline int uniformValue(const __m128i *rows)
{
    const __m128i r0 = rows[0];
    __m128i b = _mm_unpacklo_epi8(r0, r0);
    b = _mm_shuffle_epi32(_mm_unpacklo_epi16(b, b), 0);
    __m128i eq = _mm_cmpeq_epi8(r0, b);
    for (int j : {2, 4, 6, 8, 10, 12, 15})
        eq = _mm_and_si128(eq, _mm_cmpeq_epi8(rows[j], r0));
    if (_mm_movemask_epi8(eq) != 0xFFFF)
        return -1;
    return _mm_cvtsi128_si32(r0) & 0xFF;
}

// Window sums of the 16 columns (two halves of eight 16-bit lanes), the output arithmetic and the hair runs.
struct Window
{
    __m128i sumLo, sumHi;
    __m128i runLength; // signed byte per column, 0..127
    __m128i levelShift, recip, level2r, onBias, minRun, maxRun;
    bool threshold;
    uint32_t *records; // null: run extraction off
    uint32_t row;

    void slide(__m128i enter, __m128i leave)
    {
        const __m128i zero = _mm_setzero_si128();
        // With r up to 16 a sum of bytes is at most 16 * 255 = 4080, so it fits a signed 16-bit
        // lane.
        sumLo = _mm_sub_epi16(_mm_add_epi16(sumLo, _mm_unpacklo_epi8(enter, zero)), _mm_unpacklo_epi8(leave, zero));
        sumHi = _mm_sub_epi16(_mm_add_epi16(sumHi, _mm_unpackhi_epi8(enter, zero)), _mm_unpackhi_epi8(leave, zero));
    }

    __m128i output() const
    {
        // A ramp centred on the level: with level 2040 a sum of 2040 gives 128, 1900 saturates to
        // 0 and 2200 to 255.
        if (threshold)
            return _mm_packus_epi16(_mm_sub_epi16(sumLo, levelShift), _mm_sub_epi16(sumHi, levelShift));
        // The high half of the product is sum * recip / 65536: for r = 4 and recip 16384, a sum of
        // 800 gives 200. The lanes are signed, so recip has to stay below 32768.
        return _mm_packus_epi16(_mm_mulhi_epi16(sumLo, recip), _mm_mulhi_epi16(sumHi, recip));
    }

    // 0xFF for the columns that are on in this step.
    __m128i onColumns(__m128i out) const
    {
        const __m128i x =
            threshold ? _mm_packus_epi16(_mm_sub_epi16(sumLo, level2r), _mm_sub_epi16(sumHi, level2r)) : out;
        // On means x + onBias >= 128, read from the top bit; with onBias 28 that is x >= 100. The
        // saturating add keeps a large x from wrapping round to off.
        return _mm_cmplt_epi8(_mm_adds_epu8(x, onBias), _mm_setzero_si128());
    }

    // Ends the runs of the columns that are off; the ones whose length is in range are reported.
    void endRuns(__m128i on)
    {
        const __m128i len = runLength;
        const __m128i isZero = _mm_cmpeq_epi8(len, _mm_setzero_si128());
        const __m128i inRange = _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(len, minRun), len),
                                              _mm_cmpeq_epi8(_mm_min_epu8(len, maxRun), len));
        unsigned mask = unsigned(_mm_movemask_epi8(_mm_andnot_si128(on, _mm_andnot_si128(isZero, inRange))));
        if (mask) {
            alignas(16) uint8_t lengths[16];
            _mm_store_si128(reinterpret_cast<__m128i *>(lengths), len);
            do {
                // The lowest set bit comes first, so the records of a row are in column order. Row
                // is the first off row: column 3, length 5, row 100 gives 0x03050064 for a run
                // over rows 95 to 99. A row of 65536 or more would spill into the length.
                const unsigned c = unsigned(__builtin_ctz(mask));
                *records++ = (c << 24) + (uint32_t(lengths[c]) << 16) + row;
                mask &= mask - 1;
            } while (mask);
        }
    }

    void put(uint8_t *pos)
    {
        const __m128i out = output();
        _mm_store_si128(reinterpret_cast<__m128i *>(pos), out);
        if (records) {
            const __m128i on = onColumns(out);
            // The ended runs must be reported before the next line clears their lengths. Lengths
            // stop at 127, which therefore means 127 or more.
            endRuns(on);
            runLength = _mm_and_si128(_mm_adds_epi8(runLength, _mm_set1_epi8(1)), on);
        }
        ++row;
    }

    // 16 steps over a window that does not change: the first as usual, the other 15 only lengthen the runs.
    void emitSteady(uint8_t *pos, int32_t stride)
    {
        const __m128i out = output();
        for (int k = 0; k < 16; ++k)
            _mm_store_si128(reinterpret_cast<__m128i *>(pos + k * stride), out);
        if (records) {
            const __m128i on = onColumns(out);
            endRuns(on);
            runLength = _mm_and_si128(_mm_adds_epi8(runLength, _mm_set1_epi8(16)), on);
        }
        row += 16;
    }
};

} // namespace

// Source and destination rows must be 16-byte aligned, as the loads and stores require it. The
// tile loop does not test dstEnd, so the destination needs room for all 16 * tileCount steps from
// dst. classOut gets one byte per tile, and *runOut is moved past the records written.
void blurTileRun(const uint8_t *src, uint8_t *dst, uint8_t *dstBegin, uint8_t *dstEnd, int32_t srcStride,
                 int32_t dstStride, int32_t tileCount, int32_t r, int32_t, uint32_t recip, uint8_t *classOut,
                 uint32_t before, uint32_t after, uint32_t sumInit, uint32_t level, uint32_t **runOut, uint32_t minRun,
                 uint32_t maxRun, int32_t row0, uint32_t onBias, uint32_t level2)
{
    Window win;
    // The low half of sumInit goes to the even columns, the high half to the odd ones. Sliding
    // only adds differences, so an offset between sumInit and r times the before byte stays in the
    // sums to the end.
    win.sumLo = win.sumHi = _mm_set1_epi32(int(sumInit));
    const __m128i beforeRow = _mm_set1_epi32(int(before));
    const __m128i bit4 = _mm_set1_epi8(0x10);
    // A column whose before byte has bit 0x10 set, such as 0xFF, starts with a run of 16 behind
    // it.
    win.runLength = _mm_and_si128(_mm_cmpeq_epi8(_mm_and_si128(beforeRow, bit4), bit4), _mm_set1_epi8(16));
    win.levelShift = _mm_sub_epi16(_mm_set1_epi32(int(level)), _mm_set1_epi16(128));
    win.recip = _mm_set1_epi32(int(recip));
    win.level2r = _mm_mullo_epi16(_mm_set1_epi32(int(level2)), _mm_set1_epi16(short(r)));
    win.onBias = _mm_set1_epi32(int(onBias));
    win.minRun = _mm_set1_epi8(char(minRun));
    win.maxRun = _mm_set1_epi8(char(maxRun));
    win.threshold = level != 0;
    win.records = runOut ? *runOut : nullptr;
    win.row = uint32_t(row0);

    // Two tiles of 16 rows each. The index wraps at 32, so even n - r below zero finds a slot, and
    // at the start that slot holds the before row.
    __m128i ring[32];
    for (__m128i &row : ring)
        row = beforeRow;
    int ringValue[2] = {-1, -1}; // the value of a ring half that holds a uniform tile, else -1
    int previous = -1;           // the value of the previous tile when it was uniform, else -1
    unsigned n = 0;              // kernel rows entered so far
    uint8_t *pos = dst;

    for (int t = 0; t < tileCount; ++t) {
        const uint8_t *tile = src + 16 * t;
        __m128i rows[16];
        for (int j = 0; j < 16; ++j)
            rows[j] = _mm_load_si128(reinterpret_cast<const __m128i *>(tile + j * srcStride));
        const int v = uniformValue(rows);
        classOut[t] = uint8_t(v < 0 ? 128 : v);
        const int half = t & 1;

        if (v >= 0 && v == previous) {
            // The window only ever holds v here (r <= 16), so the sums stay as they are; and being past the
            // first tile, every step writes (dst lies at most 16 rows before dstBegin).
            if (ringValue[half] != v) {
                const __m128i fill = _mm_set1_epi8(char(v));
                for (int j = 0; j < 16; ++j)
                    ring[16 * half + j] = fill;
                ringValue[half] = v;
            }
            win.emitSteady(pos, dstStride);
            pos += 16 * dstStride;
            n += 16;
            continue;
        }

        if (v >= 0) {
            // The rows that uniformValue does not look at are taken as v too, so sums and ring
            // agree with the class.
            for (__m128i &row : rows)
                row = _mm_set1_epi8(char(v));
        } else {
            transpose16x16(rows);
        }
        for (int k = 0; k < 16; ++k) {
            win.slide(rows[k], ring[(n - unsigned(r)) & 31]);
            ring[n & 31] = rows[k];
            // Earlier steps only fill the window. With r = 5 and dst two rows before dstBegin, the
            // first row written sums source columns 0 to 2 and two before rows.
            if (atOrAfter(pos, dstBegin))
                win.put(pos);
            pos += dstStride;
            ++n;
        }
        ringValue[half] = v;
        previous = v;
    }

    const __m128i afterRow = _mm_set1_epi32(int(after));
    // The after row stands in for the pixels past the last tile. A run still on at dstEnd is not
    // recorded.
    while (!atOrAfter(pos, dstEnd)) {
        win.slide(afterRow, ring[(n - unsigned(r)) & 31]);
        win.put(pos);
        pos += dstStride;
        ++n;
    }
    if (runOut)
        *runOut = win.records;
}

namespace scalar {

namespace {

// Repeats every four columns, as _mm_set1_epi32 does: column 5 of 0x44332211 is 0x22.
inline int patternByte(uint32_t p, int j)
{
    return int(p >> (8 * (j & 3))) & 0xFF;
}

inline int patternWord(uint32_t p, int j)
{
    return int(p >> (16 * (j & 1))) & 0xFFFF;
}

inline int saturate8(int v)
{
    return std::clamp(v, 0, 255);
}

} // namespace

void blurTileRun(const uint8_t *src, uint8_t *dst, uint8_t *dstBegin, uint8_t *dstEnd, int32_t srcStride,
                 int32_t dstStride, int32_t tileCount, int32_t r, int32_t, uint32_t recip, uint8_t *classOut,
                 uint32_t before, uint32_t after, uint32_t sumInit, uint32_t level, uint32_t **runOut, uint32_t minRun,
                 uint32_t maxRun, int32_t row0, uint32_t onBias, uint32_t level2)
{
    const bool threshold = level != 0;
    uint8_t ring[32][16];
    uint16_t sum[16];
    int length[16];
    for (int j = 0; j < 16; ++j) {
        for (auto &row : ring)
            row[j] = uint8_t(patternByte(before, j));
        sum[j] = uint16_t(patternWord(sumInit, j));
        length[j] = patternByte(before, j) & 0x10 ? 16 : 0;
    }
    uint32_t *records = runOut ? *runOut : nullptr;
    uint32_t row = uint32_t(row0);
    unsigned n = 0;
    uint8_t *pos = dst;

    auto slide = [&](const uint8_t *enter) {
        const uint8_t *leave = ring[(n - unsigned(r)) & 31];
        for (int j = 0; j < 16; ++j)
            sum[j] = uint16_t(sum[j] + enter[j] - leave[j]);
    };
    auto put = [&]() {
        for (int j = 0; j < 16; ++j) {
            int out;
            // The casts wrap the difference to 16 bits before it is saturated, as the vector lanes
            // do.
            if (threshold)
                out = saturate8(int16_t(uint16_t(sum[j] - (patternWord(level, j) - 128))));
            else
                out = saturate8((int16_t(sum[j]) * int16_t(patternWord(recip, j))) >> 16);
            pos[j] = uint8_t(out);
            if (!records)
                continue;
            const int x = threshold ? saturate8(int16_t(uint16_t(sum[j] - patternWord(level2, j) * r))) : out;
            if (std::min(255, x + patternByte(onBias, j)) >= 128) {
                length[j] = std::min(length[j] + 1, 127);
            } else {
                if (length[j] != 0 && length[j] >= int(minRun & 0xFF) && length[j] <= int(maxRun & 0xFF))
                    *records++ = (uint32_t(j) << 24) + (uint32_t(length[j]) << 16) + row;
                length[j] = 0;
            }
        }
        ++row;
    };

    for (int t = 0; t < tileCount; ++t) {
        const uint8_t *tile = src + 16 * t;
        bool uniform = true;
        for (int c = 0; c < 16; ++c)
            uniform = uniform && tile[c] == tile[0];
        for (int j : {2, 4, 6, 8, 10, 12, 15})
            uniform = uniform && std::memcmp(tile + j * srcStride, tile, 16) == 0;
        classOut[t] = uniform ? tile[0] : 128;
        for (int k = 0; k < 16; ++k) {
            uint8_t enter[16];
            // Reading down column k of the tile does the work of the transpose.
            for (int j = 0; j < 16; ++j)
                enter[j] = uniform ? tile[0] : tile[j * srcStride + k];
            slide(enter);
            std::memcpy(ring[n & 31], enter, 16);
            if (atOrAfter(pos, dstBegin))
                put();
            pos += dstStride;
            ++n;
        }
    }

    uint8_t afterRow[16];
    for (int j = 0; j < 16; ++j)
        afterRow[j] = uint8_t(patternByte(after, j));
    while (!atOrAfter(pos, dstEnd)) {
        slide(afterRow);
        put();
        pos += dstStride;
        ++n;
    }
    if (runOut)
        *runOut = records;
}

} // namespace scalar
