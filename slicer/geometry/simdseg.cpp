#include "slicer/geometry/simdseg.h"
#include <cstring>
#include <emmintrin.h>

namespace {

struct BoxTables
{
    uint16_t t[4][256];
};

// Block k pairs a-segments (p, q) = (ai0, ai0 + 1) with b-segments (u, v) = (bj0, bj0 + 1). Its code has a bit for
// each way one box lies wholly before another: 0 u<p, 1 v<q, 2 p<u, 3 q<v, 4 p<v, 5 q<u, 6 v<p, 7 u<q.
constexpr BoxTables makeBoxTables()
{
    BoxTables r{};
    const int i0[4] = {0, 0, 2, 2};
    const int j0[4] = {0, 2, 2, 0};
    for (int k = 0; k < 4; ++k) {
        for (int c = 0; c < 256; ++c) {
            int m = 0;
            if (!(c & 0x05))
                m |= 1 << (4 * i0[k] + j0[k]);
            if (!(c & 0x50))
                m |= 1 << (4 * i0[k] + j0[k] + 1);
            if (!(c & 0xA0))
                m |= 1 << (4 * (i0[k] + 1) + j0[k]);
            if (!(c & 0x0A))
                m |= 1 << (4 * (i0[k] + 1) + j0[k] + 1);
            r.t[k][c] = uint16_t(m);
        }
    }
    return r;
}

constexpr BoxTables boxTables = makeBoxTables();

// The separation code of one block (see makeBoxTables) from the boxes [minx, miny] of p, q and of u, v.
inline int blockCode(__m128 minA, __m128 maxA, __m128 minB, __m128 maxB)
{
    const __m128 minBs = _mm_shuffle_ps(minB, minB, _MM_SHUFFLE(1, 0, 3, 2));
    const __m128 maxBs = _mm_shuffle_ps(maxB, maxB, _MM_SHUFFLE(1, 0, 3, 2));
    const __m128 d1 = _mm_sub_ps(maxB, minA);  // u<p, v<q (x, y each)
    const __m128 d2 = _mm_sub_ps(maxA, minB);  // p<u, q<v
    const __m128 d3 = _mm_sub_ps(maxBs, minA); // v<p, u<q
    const __m128 d4 = _mm_sub_ps(maxA, minBs); // p<v, q<u
    // Either axis separates: OR the sign bits of the x and y lanes.
    const __m128 lo =
        _mm_or_ps(_mm_shuffle_ps(d1, d2, _MM_SHUFFLE(2, 0, 2, 0)), _mm_shuffle_ps(d1, d2, _MM_SHUFFLE(3, 1, 3, 1)));
    const __m128 hi =
        _mm_or_ps(_mm_shuffle_ps(d4, d3, _MM_SHUFFLE(2, 0, 2, 0)), _mm_shuffle_ps(d4, d3, _MM_SHUFFLE(3, 1, 3, 1)));
    return _mm_movemask_ps(lo) | _mm_movemask_ps(hi) << 4;
}

inline float minOf(float a, float b)
{
    return a < b ? a : b; // the operand choice of minps, which decides the sign of zero differences
}

inline float maxOf(float a, float b)
{
    return a > b ? a : b;
}

inline bool signBit(float v)
{
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return u >> 31;
}

inline float flipSign(float v, bool flip)
{
    uint32_t u;
    std::memcpy(&u, &v, 4);
    u ^= uint32_t(flip) << 31;
    std::memcpy(&v, &u, 4);
    return v;
}

} // namespace

const uint16_t (&boxOverlapTables)[4][256] = boxTables.t;

uint32_t boxOverlapMask(const V2f *a, const V2f *b, const uint16_t (*tables)[256])
{
    const float *pa = &a->x;
    const float *pb = &b->x;
    // Segment starts and ends, two segments per register: [x, y] of segment 0 (2), then of segment 1 (3).
    const __m128 a01s = _mm_loadu_ps(pa), a01e = _mm_loadu_ps(pa + 2);
    const __m128 a23s = _mm_loadu_ps(pa + 4), a23e = _mm_loadu_ps(pa + 6);
    const __m128 b01s = _mm_loadu_ps(pb), b01e = _mm_loadu_ps(pb + 2);
    const __m128 b23s = _mm_loadu_ps(pb + 4), b23e = _mm_loadu_ps(pb + 6);
    const __m128 minA01 = _mm_min_ps(a01s, a01e), maxA01 = _mm_max_ps(a01s, a01e);
    const __m128 minA23 = _mm_min_ps(a23s, a23e), maxA23 = _mm_max_ps(a23s, a23e);
    const __m128 minB01 = _mm_min_ps(b01s, b01e), maxB01 = _mm_max_ps(b01s, b01e);
    const __m128 minB23 = _mm_min_ps(b23s, b23e), maxB23 = _mm_max_ps(b23s, b23e);
    return tables[0][blockCode(minA01, maxA01, minB01, maxB01)] | tables[1][blockCode(minA01, maxA01, minB23, maxB23)] |
           tables[2][blockCode(minA23, maxA23, minB23, maxB23)] | tables[3][blockCode(minA23, maxA23, minB01, maxB01)];
}

uint32_t boxOverlapMaskRef(const V2f *a, const V2f *b, const uint16_t (*)[256])
{
    uint32_t mask = 0;
    for (int i = 0; i < 4; ++i) {
        const V2f aMin(minOf(a[i].x, a[i + 1].x), minOf(a[i].y, a[i + 1].y));
        const V2f aMax(maxOf(a[i].x, a[i + 1].x), maxOf(a[i].y, a[i + 1].y));
        for (int j = 0; j < 4; ++j) {
            const V2f bMin(minOf(b[j].x, b[j + 1].x), minOf(b[j].y, b[j + 1].y));
            const V2f bMax(maxOf(b[j].x, b[j + 1].x), maxOf(b[j].y, b[j + 1].y));
            const bool separated = signBit(bMax.x - aMin.x) || signBit(bMax.y - aMin.y) || signBit(aMax.x - bMin.x) ||
                                   signBit(aMax.y - bMin.y);
            if (!separated)
                mask |= 1u << (4 * i + j);
        }
    }
    return mask;
}

uint32_t intersectSegments4(const Seg2f *a0, const Seg2f *b0, const Seg2f *a1, const Seg2f *b1, const Seg2f *a2,
                            const Seg2f *b2, const Seg2f *a3, const Seg2f *b3, float *out)
{
    // Transposed to P1.x, P1.y, P2.x, P2.y of the four a-segments and likewise Q1, Q2 of the b-segments.
    __m128 p1x = _mm_loadu_ps(&a0->a.x), p1y = _mm_loadu_ps(&a1->a.x);
    __m128 p2x = _mm_loadu_ps(&a2->a.x), p2y = _mm_loadu_ps(&a3->a.x);
    _MM_TRANSPOSE4_PS(p1x, p1y, p2x, p2y);
    __m128 q1x = _mm_loadu_ps(&b0->a.x), q1y = _mm_loadu_ps(&b1->a.x);
    __m128 q2x = _mm_loadu_ps(&b2->a.x), q2y = _mm_loadu_ps(&b3->a.x);
    _MM_TRANSPOSE4_PS(q1x, q1y, q2x, q2y);

    const __m128 dax = _mm_sub_ps(p2x, p1x), day = _mm_sub_ps(p2y, p1y);
    const __m128 ex = _mm_sub_ps(q1x, q2x), ey = _mm_sub_ps(q1y, q2y);
    const __m128 wx = _mm_sub_ps(q1x, p1x), wy = _mm_sub_ps(q1y, p1y);
    const __m128 d = _mm_sub_ps(_mm_mul_ps(dax, ey), _mm_mul_ps(ex, day));
    const __m128 n1 = _mm_sub_ps(_mm_mul_ps(wx, ey), _mm_mul_ps(ex, wy));
    const __m128 n2 = _mm_sub_ps(_mm_mul_ps(dax, wy), _mm_mul_ps(wx, day));
    _mm_store_ps(out, d);
    _mm_store_ps(out + 4, n1);
    _mm_store_ps(out + 8, n2);

    const __m128 zero = _mm_setzero_ps();
    const __m128 sign = _mm_and_ps(d, _mm_set1_ps(-0.0f));
    const __m128 k1 = _mm_xor_ps(n1, sign), k2 = _mm_xor_ps(n2, sign), absD = _mm_xor_ps(d, sign);
    // "not less than" so that a NaN operand counts as true.
    const __m128 hit = _mm_and_ps(_mm_and_ps(_mm_cmpnlt_ps(k1, zero), _mm_cmpnlt_ps(k2, zero)),
                                  _mm_and_ps(_mm_cmpnlt_ps(absD, k1), _mm_cmpnlt_ps(absD, k2)));
    const int hits = _mm_movemask_ps(_mm_and_ps(hit, _mm_cmpneq_ps(d, zero)));
    const int parallel = _mm_movemask_ps(_mm_cmpeq_ps(d, zero));
    return uint32_t(hits | parallel << 4);
}

uint32_t intersectSegments4Ref(const Seg2f *a0, const Seg2f *b0, const Seg2f *a1, const Seg2f *b1, const Seg2f *a2,
                               const Seg2f *b2, const Seg2f *a3, const Seg2f *b3, float *out)
{
    const Seg2f *as[4] = {a0, a1, a2, a3};
    const Seg2f *bs[4] = {b0, b1, b2, b3};
    uint32_t mask = 0;
    for (int k = 0; k < 4; ++k) {
        const Seg2f &a = *as[k], &b = *bs[k];
        const float dax = a.b.x - a.a.x, day = a.b.y - a.a.y;
        const float ex = b.a.x - b.b.x, ey = b.a.y - b.b.y;
        const float wx = b.a.x - a.a.x, wy = b.a.y - a.a.y;
        const float d = dax * ey - ex * day;
        const float n1 = wx * ey - ex * wy;
        const float n2 = dax * wy - wx * day;
        out[k] = d, out[4 + k] = n1, out[8 + k] = n2;
        const bool neg = signBit(d);
        const float k1 = flipSign(n1, neg), k2 = flipSign(n2, neg), absD = flipSign(d, neg);
        const bool hit = !(k1 < 0) && !(k2 < 0) && !(absD < k1) && !(absD < k2);
        if (hit && d != 0)
            mask |= 1u << k;
        if (d == 0)
            mask |= 1u << (4 + k);
    }
    return mask;
}
