/*
 * Fills, scans, sums, thresholds, classifies, expands and combines rows of pixel bytes or packed
 * pixel bits, 16 bytes to a register, and then does the same work again byte by byte in namespace
 * scalar. The kernels fit together through the bit layout: thresholdToBits packs bytes into bits,
 * classifyTiles16 and expandBits read such bits, and bitwiseKernel does not care which form it
 * gets. Nothing is kept between calls, so order matters only where one kernel's output is
 * another's input. A change to rounding, saturation or bit order in one half has to be made in the
 * other half too.
 */
#include "slicer/geometry/simdraster.h"

#include <cstddef>
#include <cstring>
#include <emmintrin.h>

namespace {

// The aligned form faults on an address that is not a multiple of 16, so kernels that take
// pointers of any alignment go through loadu instead.
inline __m128i load(const uint8_t *p)
{
    return _mm_load_si128(reinterpret_cast<const __m128i *>(p));
}

inline __m128i loadu(const uint8_t *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

inline void store(uint8_t *p, __m128i v)
{
    _mm_store_si128(reinterpret_cast<__m128i *>(p), v);
}

// Byte 15 of v in all sixteen bytes.
inline __m128i broadcastLastByte(__m128i v)
{
    // Doubling the upper bytes makes word 7 hold byte 15 twice; the two shuffles then spread that
    // word over the upper half and its dword over the whole register.
    const __m128i hi = _mm_unpackhi_epi8(v, v);
    return _mm_shuffle_epi32(_mm_shufflehi_epi16(hi, 0xFF), 0xFF);
}

// Running sums by doubling: after the shifts by 1, 2, 4 and 8 each byte holds the sum of up to 2,
// 4, 8 and 16 bytes ending at it. Four leading ones go 1,1,1,1 to 1,2,2,2 to 1,2,3,4.
inline __m128i prefixSum16(__m128i v)
{
    v = _mm_add_epi8(v, _mm_slli_si128(v, 1));
    v = _mm_add_epi8(v, _mm_slli_si128(v, 2));
    v = _mm_add_epi8(v, _mm_slli_si128(v, 4));
    return _mm_add_epi8(v, _mm_slli_si128(v, 8));
}

// Writes the low 16 bits through memcpy, because p may be odd.
inline void store16(uint8_t *p, uint32_t v)
{
    const uint16_t w = uint16_t(v);
    std::memcpy(p, &w, 2);
}

} // namespace

void fill16(uint8_t *p, uint32_t value, int32_t size)
{
    if (size < 16)
        return;
    // Start and size are rounded down separately, so the end is not p + size. With p 5 bytes past
    // a boundary and size 40, the bytes from p - 5 up to but excluding p + 27 are written.
    uint8_t *q = reinterpret_cast<uint8_t *>(reinterpret_cast<uintptr_t>(p) & ~uintptr_t(15));
    uint8_t *const end = q + (size & ~15);
    const __m128i v = _mm_set1_epi8(char(value));
    for (; end - q >= 64; q += 64) {
        store(q, v);
        store(q + 16, v);
        store(q + 32, v);
        store(q + 48, v);
    }
    // Finishes the zero to three registers left by the unrolled loop.
    for (; q < end; q += 16)
        store(q, v);
}

void fillTile16(uint8_t *p, int32_t stride, uint32_t pattern)
{
    const __m128i v = _mm_set1_epi32(int(pattern));
    for (int k = 0; k < 16; ++k)
        store(p + k * stride, v);
}

uint32_t transitionMask16(const uint8_t *p, uint32_t last, const void *hint)
{
    // A prefetch does not fault, so hint need not be a readable address.
    _mm_prefetch(static_cast<const char *>(hint), _MM_HINT_T0);
    const __m128i v = load(p);
    // Only the chosen branch is evaluated, so p + 16 is not touched when last is set; that lets p
    // be the final 16 bytes of a buffer.
    const __m128i next = last ? _mm_setzero_si128() : load(p + 16);
    // Byte i of the shifted vector is p[i + 1], with p[16] (or 0) in byte 15.
    const __m128i shifted = _mm_or_si128(_mm_srli_si128(v, 1), _mm_slli_si128(next, 15));
    // movemask keeps just the top bit of each byte. If bytes 0 to 3 are 0xFF, the rest 0 and last
    // is set, only bytes 3 and 4 differ and the mask is 0x0008.
    return uint32_t(_mm_movemask_epi8(_mm_xor_si128(v, shifted)));
}

void rowPrefixSum(uint8_t *p, uint8_t *q)
{
    // The gap between the pointers serves as both row length and stride, so the four rows must lie
    // back to back.
    const std::ptrdiff_t s = q - p;
    __m128i c0 = _mm_setzero_si128(), c1 = c0, c2 = c0, c3 = c0;
    // The carry is added after the doubling steps: sums are modulo 256, so the order does not matter.
    for (std::ptrdiff_t i = 0; i < s; i += 16) {
        uint8_t *r = p + i;
        const __m128i v0 = _mm_add_epi8(prefixSum16(load(r)), c0);
        const __m128i v1 = _mm_add_epi8(prefixSum16(load(r + s)), c1);
        const __m128i v2 = _mm_add_epi8(prefixSum16(load(r + 2 * s)), c2);
        const __m128i v3 = _mm_add_epi8(prefixSum16(load(r + 3 * s)), c3);
        store(r, v0);
        store(r + s, v1);
        store(r + 2 * s, v2);
        store(r + 3 * s, v3);
        // The carry is taken after the old carry was added, so it is the sum of the whole row so
        // far, not just of this block.
        c0 = broadcastLastByte(v0);
        c1 = broadcastLastByte(v1);
        c2 = broadcastLastByte(v2);
        c3 = broadcastLastByte(v3);
    }
}

void thresholdToBits(const uint8_t *src, uint8_t *dst, int32_t size, uint32_t addend, uint32_t invert)
{
    const __m128i add = _mm_set1_epi32(int(addend));
    const __m128i ones = _mm_set1_epi8(char(0xFF));
    const uint32_t flip = invert ? 0xFFFFFFFFu : 0u;
    for (int32_t i = 0; i < size; i += 32, dst += 4) {
        // Saturation turns every sum of 255 or more into exactly 255, so an equality test acts as
        // a threshold. With an addend byte of 127, a source of 128 gives 255 and sets the bit,
        // while 127 gives 254 and does not.
        const __m128i t0 = _mm_cmpeq_epi8(_mm_adds_epu8(load(src + i), add), ones);
        const __m128i t1 = _mm_cmpeq_epi8(_mm_adds_epu8(load(src + i + 16), add), ones);
        const uint32_t bits = (uint32_t(_mm_movemask_epi8(t0)) | uint32_t(_mm_movemask_epi8(t1)) << 16) ^ flip;
        // Low half first, so that pixel 8n + k lands in bit k of byte n.
        store16(dst, bits);
        store16(dst + 2, bits >> 16);
    }
}

void classifyTiles16(const uint8_t *bits, uint8_t *out, int32_t stride, int32_t groups)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i ones = _mm_set1_epi8(char(0xFF));
    const __m128i mixed = _mm_set1_epi16(128);
    const __m128i full = _mm_set1_epi16(255);
    for (int32_t g = 0; g < groups; ++g, bits += 16, out += 8) {
        // Each 16-bit lane is one tile's row. Over the 16 rows the OR stays 0 only for an empty
        // tile and the AND stays 0xFFFF only for a full one.
        __m128i orv = loadu(bits), andv = orv;
        for (int k = 1; k < 16; ++k) {
            const __m128i v = loadu(bits + k * stride);
            orv = _mm_or_si128(orv, v);
            andv = _mm_and_si128(andv, v);
        }
        // Per 16-bit tile word: 128 unless empty, 255 when full (a full tile is never empty).
        const __m128i isEmpty = _mm_cmpeq_epi16(orv, zero);
        const __m128i isFull = _mm_cmpeq_epi16(andv, ones);
        // A full lane gets 128 | 255 = 255, a mixed one 128 | 0 = 128, an empty one 0. All fit a
        // byte, so the saturating pack below leaves them unchanged.
        const __m128i cls = _mm_or_si128(_mm_andnot_si128(isEmpty, mixed), _mm_and_si128(isFull, full));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(cls, cls));
    }
}

void expandBits(const uint8_t *bits, uint8_t *dst, int32_t size, const uint8_t *table)
{
    for (int32_t o = 0; o < size; o += 16, bits += 2) {
        // A bit byte can be up to 255, so the table needs 256 entries of 8 bytes, 2048 in all,
        // unless the caller limits the bits.
        const __m128i lo = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(table + 8 * bits[0]));
        const __m128i hi = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(table + 8 * bits[1]));
        store(dst + o, _mm_unpacklo_epi64(lo, hi));
    }
}

namespace {

// One loop per op keeps the op test out of the inner loop; c is read only by the ops that use it.
template<bool UsesC, class F> inline void bitwiseLoop(uint8_t *a, const uint8_t *b, const uint8_t *c, int32_t size, F f)
{
    for (int32_t i = 0; i < size; i += 32) {
        // With UsesC false the load of c is not evaluated, which is what permits a null c. Both
        // results are computed before either store, so b or c may be the same pointer as a.
        const __m128i r0 = f(load(a + i), load(b + i), UsesC ? load(c + i) : _mm_setzero_si128());
        const __m128i r1 = f(load(a + i + 16), load(b + i + 16), UsesC ? load(c + i + 16) : _mm_setzero_si128());
        store(a + i, r0);
        store(a + i + 16, r1);
    }
}

} // namespace

void bitwiseKernel(int32_t op, uint8_t *a, const uint8_t *b, const uint8_t *c, int32_t size)
{
    const __m128i ones = _mm_set1_epi8(char(0xFF));
    switch (op) {
    case BitOp::CopyB:
        bitwiseLoop<false>(a, b, c, size, [](__m128i, __m128i y, __m128i) { return y; });
        break;
    case BitOp::AndB:
        bitwiseLoop<false>(a, b, c, size, [](__m128i x, __m128i y, __m128i) { return _mm_and_si128(x, y); });
        break;
    case BitOp::XorB:
        bitwiseLoop<false>(a, b, c, size, [](__m128i x, __m128i y, __m128i) { return _mm_xor_si128(x, y); });
        break;
    case BitOp::BAndC:
        bitwiseLoop<true>(a, b, c, size, [](__m128i, __m128i y, __m128i z) { return _mm_and_si128(y, z); });
        break;
    case BitOp::CAndNotAB:
        // andnot inverts its first operand, giving z & ~(x & y); swapping the operands would
        // change the result.
        bitwiseLoop<true>(a, b, c, size,
                          [](__m128i x, __m128i y, __m128i z) { return _mm_andnot_si128(_mm_and_si128(x, y), z); });
        break;
    case BitOp::OrB:
        bitwiseLoop<false>(a, b, c, size, [](__m128i x, __m128i y, __m128i) { return _mm_or_si128(x, y); });
        break;
    case BitOp::OrNotB:
        // SSE2 has no NOT, so y is inverted by XOR with all ones.
        bitwiseLoop<false>(a, b, c, size,
                           [ones](__m128i x, __m128i y, __m128i) { return _mm_or_si128(x, _mm_xor_si128(y, ones)); });
        break;
    default:
        break;
    }
}

namespace scalar {

void fill16(uint8_t *p, uint32_t value, int32_t size)
{
    if (size < 16)
        return;
    uint8_t *base = reinterpret_cast<uint8_t *>(reinterpret_cast<uintptr_t>(p) & ~uintptr_t(15));
    // Same rounding as the vector fill: the tail of size % 16 bytes is dropped.
    const int32_t n = size & ~15;
    for (int32_t i = 0; i < n; ++i)
        base[i] = uint8_t(value);
}

void fillTile16(uint8_t *p, int32_t stride, uint32_t pattern)
{
    // Shifting by 8 * (j % 4) reproduces the little-endian store: pattern 0x04030201 gives columns
    // 1, 2, 3, 4, 1 and so on.
    for (int k = 0; k < 16; ++k)
        for (int j = 0; j < 16; ++j)
            p[k * stride + j] = uint8_t(pattern >> (8 * (j % 4)));
}

uint32_t transitionMask16(const uint8_t *p, uint32_t last, const void *)
{
    uint32_t mask = 0;
    for (int i = 0; i < 16; ++i) {
        // The test comes before the read, so p[16] is left alone when last is set.
        const uint8_t next = (i == 15 && last) ? 0 : p[i + 1];
        if ((p[i] ^ next) & 0x80)
            mask |= 1u << i;
    }
    return mask;
}

void rowPrefixSum(uint8_t *p, uint8_t *q)
{
    const std::ptrdiff_t s = q - p;
    for (int row = 0; row < 4; ++row) {
        // The sum restarts for each row and wraps at 256 like the byte lanes: 200 then 100 gives
        // 44.
        uint8_t sum = 0;
        for (std::ptrdiff_t i = 0; i < s; ++i) {
            sum = uint8_t(sum + p[row * s + i]);
            p[row * s + i] = sum;
        }
    }
}

void thresholdToBits(const uint8_t *src, uint8_t *dst, int32_t size, uint32_t addend, uint32_t invert)
{
    for (int32_t i = 0; i < size; i += 8) {
        uint8_t byte = 0;
        for (int k = 0; k < 8; ++k) {
            // The sum is formed in int so that it cannot wrap: 200 + 100 stays 300 and passes the
            // test for 255, as the saturated sum does.
            const int t = src[i + k] + int((addend >> (8 * ((i + k) % 4))) & 0xFF);
            // Comparing the two truth values with != is the XOR with invert.
            const bool set = (t >= 255) != (invert != 0);
            byte |= uint8_t(set) << k;
        }
        dst[i / 8] = byte;
    }
}

void classifyTiles16(const uint8_t *bits, uint8_t *out, int32_t stride, int32_t groups)
{
    for (int32_t g = 0; g < groups; ++g) {
        for (int t = 0; t < 8; ++t) {
            unsigned orw = 0, andw = 0xFFFF;
            for (int k = 0; k < 16; ++k) {
                const uint8_t *w = bits + 16 * g + 2 * t + k * stride;
                const unsigned word = w[0] | unsigned(w[1]) << 8;
                orw |= word;
                andw &= word;
            }
            out[8 * g + t] = orw == 0 ? 0 : andw == 0xFFFF ? 255 : 128;
        }
    }
}

void expandBits(const uint8_t *bits, uint8_t *dst, int32_t size, const uint8_t *table)
{
    for (int32_t o = 0; o < size; o += 16) {
        // Sixteen output bytes use two bit bytes, hence the index o / 8.
        const uint8_t lo = bits[o / 8], hi = bits[o / 8 + 1];
        for (int k = 0; k < 8; ++k) {
            dst[o + k] = table[8 * lo + k];
            dst[o + 8 + k] = table[8 * hi + k];
        }
    }
}

void bitwiseKernel(int32_t op, uint8_t *a, const uint8_t *b, const uint8_t *c, int32_t size)
{
    // Needed because the switch's default branch would otherwise run OrNotB for an unknown code. A
    // code added inside this range needs its own case for the same reason.
    if (op < BitOp::CopyB || op > BitOp::OrNotB)
        return;
    // Whole blocks of 32 are processed, so a size of 40 touches 64 bytes, as in the vector loop.
    for (int32_t i = 0; i < size; i += 32) {
        for (int k = i; k < i + 32; ++k) {
            switch (op) {
            case BitOp::CopyB:
                a[k] = b[k];
                break;
            case BitOp::AndB:
                a[k] &= b[k];
                break;
            case BitOp::XorB:
                a[k] ^= b[k];
                break;
            case BitOp::BAndC:
                a[k] = b[k] & c[k];
                break;
            case BitOp::CAndNotAB:
                // The complement is an int with high bits set; the AND with c[k] brings it back
                // into byte range.
                a[k] = c[k] & ~(a[k] & b[k]);
                break;
            case BitOp::OrB:
                a[k] |= b[k];
                break;
            default: // OrNotB, the last code
                a[k] |= uint8_t(~b[k]);
                break;
            }
        }
    }
}

} // namespace scalar
