#pragma once
// SSE2 kernels for the segment intersection search of the stripe graph, each with a plain scalar twin of the
// same contract (the *Ref functions) that the tests compare it with bit for bit.
// Like every SIMD kernel they allocate nothing and check nothing: callers meet the pointer rules.
#include "slicer/geometry/vecmath.h"
#include <cstdint>

// Four tables of 256 entries, indexed by the separation code of a 2x2 block of segment boxes.
extern const uint16_t (&boxOverlapTables)[4][256];

// a and b each point to five consecutive points (four segments, p0-p1 .. p3-p4), no alignment needed.
// Bit 4·i + j of the result is set when the bounding boxes of segment i of a and segment j of b overlap (touching
// counts; a difference of -0.0 separates). tables is boxOverlapTables.
uint32_t boxOverlapMask(const V2f *a, const V2f *b, const uint16_t (*tables)[256]);
uint32_t boxOverlapMaskRef(const V2f *a, const V2f *b, const uint16_t (*tables)[256]);

// Index of the lowest set bit, which is cleared; -1 (mask unchanged) when the mask is 0.
inline int popLowestBit(uint32_t *mask)
{
    if (*mask == 0)
        return -1;
    const int i = __builtin_ctz(*mask);
    *mask &= *mask - 1;
    return i;
}

// Tests the pairs (ak, bk), k = 0..3 (no alignment needed). out (16-byte aligned, 12 floats) receives the
// determinants D0..D3, then the numerators N1 (along a) and N2 (along b). Bit k of the result: the segments meet
// (t = N1/D and u = N2/D in 0..1, ends included) and D != 0; bit 4 + k: D == 0 (parallel or degenerate).
uint32_t intersectSegments4(const Seg2f *a0, const Seg2f *b0, const Seg2f *a1, const Seg2f *b1, const Seg2f *a2,
                            const Seg2f *b2, const Seg2f *a3, const Seg2f *b3, float *out);
uint32_t intersectSegments4Ref(const Seg2f *a0, const Seg2f *b0, const Seg2f *a1, const Seg2f *b1, const Seg2f *a2,
                               const Seg2f *b2, const Seg2f *a3, const Seg2f *b3, float *out);
