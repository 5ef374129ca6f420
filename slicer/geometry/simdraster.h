#pragma once
// SSE2 kernels behind the raster planes. They work on caller-owned memory in steps of 16 or 32 bytes and
// check nothing: alignment, multiples and buffer extent are the caller's to meet (see each kernel).
// Bit order everywhere: bit k of byte n is pixel 8n + k.
//
// Each kernel has a plain scalar twin of the same contract in namespace scalar; the tests hold the two
// against each other bit for bit and the benchmark times one against the other.
#include "slicer/geometry/bitop.h"

#include <cstdint>

// Fills [p rounded down to 16, that + size rounded down to 16) with the low byte of value.
void fill16(uint8_t *p, uint32_t value, int32_t size);

// Writes 16 rows of 16 bytes at p + k * stride, each the pattern stored four times (little-endian).
// p and stride are multiples of 16.
void fillTile16(uint8_t *p, int32_t stride, uint32_t pattern);

// Bit i (0..14) is set where the top bits of p[i] and p[i + 1] differ; bit 15 compares p[15] with p[16],
// or with 0 when last is not 0. p is 16-aligned; reads p[0..31] when last is 0, else p[0..15].
// hint is prefetched for a later call and does not affect the result.
uint32_t transitionMask16(const uint8_t *p, uint32_t last, const void *hint);

// Four rows of s = q - p bytes at p, p + s, p + 2s, p + 3s become their running byte sums modulo 256.
// p is 16-aligned and s a positive multiple of 16.
void rowPrefixSum(uint8_t *p, uint8_t *q);

// Bit i of dst = (src[i] + byte (i mod 4) of addend, saturated, == 255) xor (invert != 0), for i < size.
// src is 16-aligned, dst any address; size is a positive multiple of 32.
void thresholdToBits(const uint8_t *src, uint8_t *dst, int32_t size, uint32_t addend, uint32_t invert);

// For groups of 8 tiles of 16x16 pixels (16 bytes by 16 rows of stride bytes from bits + 16 g), writes
// 0 (empty), 255 (full) or 128 (mixed) to out[8 g + t]. No alignment needed.
void classifyTiles16(const uint8_t *bits, uint8_t *out, int32_t stride, int32_t groups);

// Per 16 output bytes while below dst + size: two bit bytes b0, b1 are read and table[b0], table[b1]
// (8 bytes each) written. dst is 16-aligned; size is rounded up to a multiple of 16.
void expandBits(const uint8_t *bits, uint8_t *dst, int32_t size, const uint8_t *table);

// a := op(a, b, c) byte by byte over size rounded up to 32, op one of the BitOp codes; all 16-aligned. Other
// codes read and write nothing. c may be null unless op is BAndC or CAndNotAB.
void bitwiseKernel(int32_t op, uint8_t *a, const uint8_t *b, const uint8_t *c, int32_t size);

namespace scalar {
void fill16(uint8_t *p, uint32_t value, int32_t size);
void fillTile16(uint8_t *p, int32_t stride, uint32_t pattern);
uint32_t transitionMask16(const uint8_t *p, uint32_t last, const void *hint);
void rowPrefixSum(uint8_t *p, uint8_t *q);
void thresholdToBits(const uint8_t *src, uint8_t *dst, int32_t size, uint32_t addend, uint32_t invert);
void classifyTiles16(const uint8_t *bits, uint8_t *out, int32_t stride, int32_t groups);
void expandBits(const uint8_t *bits, uint8_t *dst, int32_t size, const uint8_t *table);
void bitwiseKernel(int32_t op, uint8_t *a, const uint8_t *b, const uint8_t *c, int32_t size);
} // namespace scalar
