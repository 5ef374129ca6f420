#pragma once
// The inner kernel of the tiled box blur. One call filters a run of 16x16 tiles of a band of 16 source rows
// along the rows, writes the result transposed (one 16-byte destination row per step), classifies the run's
// tiles and, optionally, reports short runs of "on" rows per column as hair-run records.
//
// Patterns: a 4-byte pattern gives byte (j mod 4) to column j, a 2-word pattern gives 16-bit word (j mod 2)
// to column j. The kernel allocates nothing and checks nothing; its callers meet the rules below.
#include <cstdint>

// The most records one call appends: one per column and output step, and a call with the blur's arguments
// makes 16 output steps per tile.
inline int maxBlurRunRecords(int tileCount)
{
    return 256 * tileCount;
}

// src        top-left byte of the first tile; 16-aligned, srcStride a multiple of 16.
// dst        output position of the first window step, at most 16 rows before dstBegin; steps whose
//            position lies before dstBegin write nothing and report nothing.
// dstEnd     after the last tile, steps go on while the position is before dstEnd; dstStride a multiple of 16.
// tileCount  at least 1.
// r          window height: 1..16, and 3..16 in average mode. halfR is not read.
// recip      average mode: the multiplier 65536 / r of each column (2-word pattern).
// classOut   receives one class byte per tile: its value when the tile is uniform, else 128.
// before     value of the rows before the first tile (4-byte pattern); an open run is assumed in the columns
//            whose before byte has bit 4 set, so that a run reaching into the call is never reported.
// after      value of the rows after the last tile (4-byte pattern).
// sumInit    initial window sum (2-word pattern).
// level      not 0: threshold mode, output S - (level - 128); 0: average mode (2-word pattern).
// runOut     where records are appended, advanced past the last one; null switches run extraction off.
//            Each record is (column << 24) + (length << 16) + row of the first off step.
// minRun..maxRun  lengths reported (low bytes); row0 is the row number of the first output step.
// onBias     added with saturation before the on-test (4-byte pattern).
// level2     threshold mode: the on-test's level per row, multiplied by r (2-word pattern).
void blurTileRun(const uint8_t *src, uint8_t *dst, uint8_t *dstBegin, uint8_t *dstEnd, int32_t srcStride,
                 int32_t dstStride, int32_t tileCount, int32_t r, int32_t halfR, uint32_t recip, uint8_t *classOut,
                 uint32_t before, uint32_t after, uint32_t sumInit, uint32_t level, uint32_t **runOut, uint32_t minRun,
                 uint32_t maxRun, int32_t row0, uint32_t onBias, uint32_t level2);

namespace scalar {
// The same contract, one column and one step at a time.
void blurTileRun(const uint8_t *src, uint8_t *dst, uint8_t *dstBegin, uint8_t *dstEnd, int32_t srcStride,
                 int32_t dstStride, int32_t tileCount, int32_t r, int32_t halfR, uint32_t recip, uint8_t *classOut,
                 uint32_t before, uint32_t after, uint32_t sumInit, uint32_t level, uint32_t **runOut, uint32_t minRun,
                 uint32_t maxRun, int32_t row0, uint32_t onBias, uint32_t level2);
} // namespace scalar
