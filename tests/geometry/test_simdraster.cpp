// The SSE2 kernels against their scalar twins on random data, and the documented cases on both.
#include "slicer/geometry/simdraster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace test_simdraster {

// A byte buffer whose data() is 16-aligned plus a chosen offset, with guard bytes around it.
class Buf
{
public:
    // Slack of 128 bytes leaves room for the alignment shift and for guards on both sides. data()
    // without the offset lands 32 to 47 bytes into m_raw, so at least 32 guard bytes precede it
    // and at least 81 follow the n payload bytes. The payload starts out holding the guard value
    // too.
    explicit Buf(size_t n, size_t offset = 0, uint8_t guard = 0xA5) : m_raw(n + offset + 128, guard)
    {
        const uintptr_t raw = reinterpret_cast<uintptr_t>(m_raw.data()) + 32;
        // Rounds up to the next multiple of 16, then adds the offset to misalign on purpose. If
        // the storage starts at an address that is 8 modulo 16, adding 32 and rounding up gives
        // index 40, plus the offset.
        m_data = reinterpret_cast<uint8_t *>((raw + 15) & ~uintptr_t(15)) + offset;
    }
    uint8_t *data() { return m_data; }
    uint8_t &operator[](size_t i) { return m_data[i]; }
    const std::vector<uint8_t> &raw() const { return m_raw; }
    // Writes only n bytes from data() on, so the guards keep their value.
    void randomize(std::mt19937 &rng, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            m_data[i] = uint8_t(rng());
    }
    // The same bytes, guards included, in another buffer of the same shape.
    void copyFrom(const Buf &o) { std::memcpy(m_raw.data(), o.m_raw.data(), m_raw.size()); }

private:
    // Must keep its size after construction, since m_data points into its storage.
    std::vector<uint8_t> m_raw;
    uint8_t *m_data;
};

// Two buffers of equal layout: one for the SIMD kernel, one for the scalar twin.
struct Pair
{
    Buf simd, ref;
    // Both buffers take the same size and offset, because same() compares them index by index.
    Pair(size_t n, size_t offset = 0) : simd(n, offset), ref(n, offset) {}
    void randomize(std::mt19937 &rng, size_t n)
    {
        simd.randomize(rng, n);
        // Copies the whole storage instead of drawing again, so both kernels start from identical
        // bytes and a later difference comes from the kernels.
        ref.copyFrom(simd);
    }
    // Compares the guards as well as the payload, so a stray write before or after the buffer
    // fails the test. This relies on both vectors' storage having the same address modulo 16;
    // otherwise data() would sit at a different index in each.
    bool same() const { return simd.raw() == ref.raw(); }
};

// Builds eight output bytes for each of the 256 values of a bit byte, lowest bit first. Value 0x81
// has bits 0 and 7 set, so its entry is 255, six zeros, 255.
std::vector<uint8_t> expandTable()
{
    std::vector<uint8_t> t(256 * 8);
    for (int b = 0; b < 256; ++b)
        for (int k = 0; k < 8; ++k)
            t[8 * b + k] = (b >> k) & 1 ? 255 : 0;
    return t;
}

// Bytes that cluster around the decision points of the threshold and transition kernels.
uint8_t edgyByte(std::mt19937 &rng)
{
    // Half of the draws are uniform and half come from this list, since uniform bytes alone would
    // seldom hit 127, 128 or 255 exactly.
    static const uint8_t picks[] = {0, 1, 126, 127, 128, 129, 254, 255};
    return rng() % 2 ? uint8_t(rng()) : picks[rng() % 8];
}

// Fixed seeds make a failure repeatable: the assertion messages print the seed, and std::mt19937
// yields the same sequence for it everywhere.
const unsigned kSeeds[] = {1, 7, 12345, 0xC0FFEE};

// ---- SIMD equals scalar on random inputs ----------------------------------------------------------------

TEST(SimdRaster, Fill16MatchesScalar)
{
    for (unsigned seed : kSeeds) {
        std::mt19937 rng(seed);
        // Covers each start position within a 16-byte step. The fill may begin before data(), as
        // FillCoversWholeAlignedSteps shows, and such writes land in the guards, where same()
        // still compares them.
        for (size_t offset = 0; offset < 16; ++offset) {
            // Includes a negative size, zero, and values on both sides of 16, 32, 64 and 128,
            // where the number of whole steps changes. The 4200-byte buffer leaves room beyond the
            // largest, 4111.
            for (int size : {-17, 0, 1, 15, 16, 17, 31, 32, 33, 40, 63, 64, 65, 100, 127, 128, 1000, 4096, 4111}) {
                Pair p(4200, offset);
                p.randomize(rng, 4200);
                // All 32 bits are random, so the twins must also agree on how they treat the bits
                // above the low byte.
                const uint32_t value = rng();
                fill16(p.simd.data(), value, size);
                scalar::fill16(p.ref.data(), value, size);
                ASSERT_TRUE(p.same()) << "seed " << seed << " offset " << offset << " size " << size;
            }
        }
    }
}

TEST(SimdRaster, FillTile16MatchesScalar)
{
    for (unsigned seed : kSeeds) {
        std::mt19937 rng(seed);
        for (int stride : {16, 32, 48, 96, 2048}) {
            Pair p(size_t(stride) * 16 + 64);
            p.randomize(rng, size_t(stride) * 16 + 64);
            const uint32_t pattern = rng();
            // Starting 16 bytes in puts random bytes before the tile as well as between its rows
            // when the stride exceeds 16. All of them are compared, so a write outside the tile
            // shows up.
            fillTile16(p.simd.data() + 16, stride, pattern);
            scalar::fillTile16(p.ref.data() + 16, stride, pattern);
            ASSERT_TRUE(p.same()) << "seed " << seed << " stride " << stride;
        }
    }
}

TEST(SimdRaster, TransitionMask16MatchesScalar)
{
    for (unsigned seed : kSeeds) {
        std::mt19937 rng(seed);
        Buf b(32);
        for (int round = 0; round < 2000; ++round) {
            for (int i = 0; i < 32; ++i)
                b[i] = edgyByte(rng);
            // The values 1 and 0x80000000 check that the twins agree on a flag set only in its
            // lowest or only in its highest bit.
            for (uint32_t last : {0u, 1u, 0x80000000u}) {
                ASSERT_EQ(transitionMask16(b.data(), last, b.data() + 64),
                          scalar::transitionMask16(b.data(), last, b.data() + 64))
                    << "seed " << seed << " round " << round << " last " << last;
            }
        }
    }
}

TEST(SimdRaster, RowPrefixSumMatchesScalar)
{
    for (unsigned seed : kSeeds) {
        std::mt19937 rng(seed);
        // One call works on four consecutive rows and learns the row length from the distance
        // between its two pointers, hence the buffer of 4 * s bytes. Lengths go up in steps of 16.
        for (int s = 16; s <= 512; s += 16) {
            Pair p(size_t(4 * s));
            p.randomize(rng, size_t(4 * s));
            rowPrefixSum(p.simd.data(), p.simd.data() + s);
            scalar::rowPrefixSum(p.ref.data(), p.ref.data() + s);
            ASSERT_TRUE(p.same()) << "seed " << seed << " row " << s;
        }
        Pair p(4 * 2048);
        p.randomize(rng, 4 * 2048);
        rowPrefixSum(p.simd.data(), p.simd.data() + 2048);
        scalar::rowPrefixSum(p.ref.data(), p.ref.data() + 2048);
        ASSERT_TRUE(p.same()) << "seed " << seed << " row 2048";
    }
}

TEST(SimdRaster, ThresholdToBitsMatchesScalar)
{
    for (unsigned seed : kSeeds) {
        std::mt19937 rng(seed);
        std::vector<int> sizes;
        for (int s = 32; s <= 1024; s += 32)
            sizes.push_back(s);
        sizes.push_back(16 * 2048);
        for (int size : sizes) {
            Buf src{size_t(size)};
            for (int i = 0; i < size; ++i)
                src[i] = edgyByte(rng);
            // The packed output may start at any address, while the source stays 16-aligned.
            const size_t dstOffset = rng() % 16;
            // Two draws in three repeat one byte four times, as a plain threshold does; for
            // example 0x01010101 * 0x7F is 0x7F7F7F7F. The rest have four unrelated bytes, so the
            // twins must also agree on which addend byte goes with which pixel.
            const uint32_t addend = rng() % 3 ? 0x01010101u * (rng() % 256) : rng();
            for (uint32_t invert : {0u, 1u}) {
                Pair dst(size_t(size / 8), dstOffset);
                dst.randomize(rng, size_t(size / 8));
                thresholdToBits(src.data(), dst.simd.data(), size, addend, invert);
                scalar::thresholdToBits(src.data(), dst.ref.data(), size, addend, invert);
                ASSERT_TRUE(dst.same()) << "seed " << seed << " size " << size << " addend " << addend;
            }
        }
    }
}

TEST(SimdRaster, ClassifyTiles16MatchesScalar)
{
    for (unsigned seed : kSeeds) {
        std::mt19937 rng(seed);
        // For -1 and 0 groups the max() below still gives a real stride and output buffer, so a
        // kernel that wrote anything would be caught by the comparison.
        for (int groups : {-1, 0, 1, 2, 3, 7, 16}) {
            for (int extra : {0, 2, 5, 16}) {
                // A group is 16 bytes of a row: eight tiles of 16 pixels, two bytes each. The
                // extra bytes separate the rows, and an extra of 5 makes the row starts change
                // alignment from one row to the next.
                const int stride = 16 * std::max(groups, 1) + extra;
                const size_t offset = rng() % 16;
                // Tiles of every kind: empty, full, and mixed with few or many bits.
                Buf bits(size_t(stride) * 16, offset);
                for (int t = 0; t < stride / 2; ++t) {
                    const int kind = rng() % 4;
                    for (int k = 0; k < 16; ++k) {
                        uint16_t w = kind == 0 ? 0 : kind == 1 ? 0xFFFF : uint16_t(rng());
                        if (kind == 3 && rng() % 16 == 0)
                            w = uint16_t(w ^ (1u << (rng() % 16)));
                        bits[size_t(k * stride + 2 * t)] = uint8_t(w);
                        bits[size_t(k * stride + 2 * t + 1)] = uint8_t(w >> 8);
                    }
                    // A third of the empty and full tiles get a single flipped bit. These are the
                    // hardest to classify, since one pixel among 256 has to turn them into mixed
                    // tiles.
                    if (kind < 2 && rng() % 3 == 0) // one pixel off
                        bits[size_t((rng() % 16) * stride + 2 * t + rng() % 2)] ^= uint8_t(1u << (rng() % 8));
                }
                // The kernel writes one byte per tile, so eight per group.
                Pair out(size_t(8 * std::max(groups, 1)), rng() % 16);
                out.randomize(rng, size_t(8 * std::max(groups, 1)));
                classifyTiles16(bits.data(), out.simd.data(), stride, groups);
                scalar::classifyTiles16(bits.data(), out.ref.data(), stride, groups);
                ASSERT_TRUE(out.same()) << "seed " << seed << " groups " << groups << " stride " << stride;
            }
        }
    }
}

TEST(SimdRaster, ExpandBitsMatchesScalar)
{
    const std::vector<uint8_t> plane = expandTable();
    for (unsigned seed : kSeeds) {
        std::mt19937 rng(seed);
        // Random table entries catch a kernel that assumes outputs of 0 and 255 instead of copying
        // what the table holds.
        std::vector<uint8_t> randomTable(256 * 8);
        for (uint8_t &v : randomTable)
            v = uint8_t(rng());
        for (int size : {-16, 0, 1, 15, 16, 17, 32, 100, 1024, 4096 + 8}) {
            // The cast gives both list elements the same pointer type; without it the list would
            // mix const and non-const pointers and not compile.
            for (const std::vector<uint8_t> *table :
                 {&plane, static_cast<const std::vector<uint8_t> *>(&randomTable)}) {
                // Sizes round up to whole blocks of 16 pixels, so bits are read past size / 8.
                // Size 17 reads 4 bytes, and 17 / 8 + 4 provides 6; the 16 spare bytes in dst
                // serve the same rounding.
                Buf bits(size_t(std::max(size, 16)) / 8 + 4, rng() % 16);
                bits.randomize(rng, size_t(std::max(size, 16)) / 8 + 4);
                Pair dst(size_t(std::max(size, 16)) + 16);
                dst.randomize(rng, size_t(std::max(size, 16)) + 16);
                expandBits(bits.data(), dst.simd.data(), size, table->data());
                scalar::expandBits(bits.data(), dst.ref.data(), size, table->data());
                ASSERT_TRUE(dst.same()) << "seed " << seed << " size " << size;
            }
        }
    }
}

TEST(SimdRaster, BitwiseKernelMatchesScalar)
{
    for (unsigned seed : kSeeds) {
        std::mt19937 rng(seed);
        // Runs past the ends of the operation range on purpose, so the twins must also agree on
        // codes that name no operation.
        for (int op = -1; op <= 9; ++op) {
            for (int size : {-5, 0, 1, 16, 31, 32, 33, 40, 64, 100, 1000, 65536}) {
                // The 32 spare bytes hold the rounding up to whole 32-byte steps: size 33 touches
                // 64 bytes and n is 65.
                const size_t n = size_t(std::max(size, 0)) + 32;
                Pair a(n);
                a.randomize(rng, n);
                Buf b(n), c(n);
                b.randomize(rng, n);
                c.randomize(rng, n);
                bitwiseKernel(op, a.simd.data(), b.data(), c.data(), size);
                scalar::bitwiseKernel(op, a.ref.data(), b.data(), c.data(), size);
                ASSERT_TRUE(a.same()) << "seed " << seed << " op " << op << " size " << size;
            }
        }
    }
}

// ---- Documented cases, held on both implementations -----------------------------------------------------

struct Kernels
{
    const char *name;
    // Taking the types from the SIMD functions forces each scalar twin to keep the same signature,
    // or kScalar no longer compiles.
    decltype(&fill16) fill;
    decltype(&transitionMask16) transition;
    decltype(&rowPrefixSum) prefix;
    decltype(&thresholdToBits) threshold;
    decltype(&classifyTiles16) classify;
    decltype(&expandBits) expand;
    decltype(&bitwiseKernel) bitwise;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Kernels.
// Without it, the parameter would be printed as raw bytes, function addresses included.
void PrintTo(const Kernels &k, std::ostream *os)
{
    *os << k.name;
}

class KernelCases : public ::testing::TestWithParam<Kernels>
{
};

TEST_P(KernelCases, FillCoversWholeAlignedSteps)
{
    Buf b(64, 0, 0x11);
    // The start is rounded down from byte 3 to byte 0, and 40 bytes shrink to 32, so bytes 0 to 31
    // change. Only the low byte 0xAB of the value is written.
    GetParam().fill(b.data() + 3, 0x1AB, 40);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(b[i], 0xAB) << i;
    for (int i = 32; i < 64; ++i)
        EXPECT_EQ(b[i], 0x11) << i;
    EXPECT_EQ(b.data()[-1], 0x11);
}

TEST_P(KernelCases, TransitionMaskMarksHalfGreyCrossings)
{
    Buf b(32);
    // Bit i is set when bytes i and i + 1 lie on different sides of 128. The pairs starting at 1,
    // 3, 4, 5, 14 and 15 do, which gives 0xC03A; the pair 128, 127 sets bit 5 although the values
    // differ by one.
    const uint8_t bytes[17] = {0, 0, 200, 200, 100, 128, 127, 0, 0, 0, 0, 0, 0, 0, 0, 255, 16};
    std::memcpy(b.data(), bytes, 17);
    EXPECT_EQ(GetParam().transition(b.data(), 0, b.data()), 0xC03Au);
    EXPECT_EQ(GetParam().transition(b.data(), 1, b.data()), 0xC03Au);
    // Byte 15 is 255, so a following 200 is on the same side and clears bit 15. With last set, the
    // row counts as ending in a value below 128, and the bit stays.
    b[16] = 200; // the next piece's first byte matters only without last
    EXPECT_EQ(GetParam().transition(b.data(), 0, b.data()), 0x403Au);
    EXPECT_EQ(GetParam().transition(b.data(), 1, b.data()), 0xC03Au);
}

TEST_P(KernelCases, PrefixSumCarriesAcrossPiecesAndWraps)
{
    Buf b(4 * 32);
    for (int row = 0; row < 4; ++row)
        for (int i = 0; i < 32; ++i)
            b[size_t(row * 32 + i)] = i < 16 ? 1 : 255;
    // The first 16 bytes count up to 16, and that total has to carry into the next 16-byte piece.
    // Adding 255 is subtracting 1 modulo 256: 16 + 255 = 271 wraps to 15 at index 16, and the row
    // ends at 0.
    GetParam().prefix(b.data(), b.data() + 32);
    for (int row = 0; row < 4; ++row) {
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(b[size_t(row * 32 + i)], i + 1);
        for (int i = 16; i < 32; ++i)
            EXPECT_EQ(b[size_t(row * 32 + i)], 31 - i);
    }
}

TEST_P(KernelCases, ThresholdAddendsAndInvert)
{
    Buf src(64);
    for (int i = 0; i < 64; ++i)
        src[i] = uint8_t(i * 37 % 256);
    // None of the 64 products is 255 modulo 256, so without these two bytes the zero-addend
    // threshold would have no pixel to find.
    src[5] = 255;
    src[40] = 255;
    Buf dst(8);
    // Pixels are packed lowest bit first: pixel 40 is bit 0 of byte 5.
    auto bitAt = [&](int i) { return (dst[size_t(i / 8)] >> (i % 8)) & 1; };
    GetParam().threshold(src.data(), dst.data(), 64, 0, 0);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(bitAt(i), src[i] == 255) << i;
    GetParam().threshold(src.data(), dst.data(), 64, 0, 1);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(bitAt(i), src[i] != 255) << i;
    // With an addend of 255 even a source byte of 0 reaches 255, so all pixels are set.
    GetParam().threshold(src.data(), dst.data(), 64, 0xFFFFFFFF, 0);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(dst[i], 0xFF);
    // Threshold 128: addend 127 in every byte.
    GetParam().threshold(src.data(), dst.data(), 64, 0x7F7F7F7F, 0);
    // 128 + 127 is exactly 255 and sets the bit, while 127 + 127 = 254 does not. Larger bytes must
    // saturate, not wrap: 200 + 127 still counts as 255.
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(bitAt(i), src[i] >= 128) << i;
}

TEST_P(KernelCases, ClassifySinglePixelTileIsMixed)
{
    const int stride = 32; // two groups side by side
    Buf bits(stride * 16, 0, 0);
    std::memset(bits.data(), 0, stride * 16);
    for (int k = 0; k < 16; ++k) { // tile 3 of group 0 full, tile 0 of group 1 full
        bits[size_t(k * stride + 6)] = bits[size_t(k * stride + 7)] = 0xFF;
        bits[size_t(k * stride + 16)] = bits[size_t(k * stride + 17)] = 0xFF;
    }
    bits[size_t(9 * stride + 1)] = 0x10;  // one pixel in tile 0
    bits[size_t(4 * stride + 17)] = 0x7F; // one pixel missing from the full tile of group 1
    uint8_t out[16];
    GetParam().classify(bits.data(), out, stride, 2);
    // Empty tiles give 0, full ones 255 and mixed ones 128, however few pixels differ. Entry 0 has
    // one pixel set, entry 3 is full, and entry 8, the first tile of group 1, lacks one pixel.
    const uint8_t want[16] = {128, 0, 0, 255, 0, 0, 0, 0, 128, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(out[i], want[i]) << i;
    // 7 is none of the three results, so a write to the first entry with zero groups would be
    // seen.
    std::memset(out, 7, sizeof out);
    GetParam().classify(bits.data(), out, stride, 0);
    EXPECT_EQ(out[0], 7);
}

TEST_P(KernelCases, ExpandRoundsUpToWholeBlocks)
{
    const std::vector<uint8_t> table = expandTable();
    const uint8_t bits[4] = {0x81, 0x02, 0xFF, 0x00};
    Buf dst(64, 0, 0x33);
    // 17 pixels round up to two blocks of 16, so all four bit bytes are used and 32 bytes written.
    // Byte 32 must keep the 0x33 that the constructor put there.
    GetParam().expand(bits, dst.data(), 17, table.data());
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(dst[i], (bits[i / 8] >> (i % 8)) & 1 ? 255 : 0) << i;
    EXPECT_EQ(dst[32], 0x33);
}

TEST_P(KernelCases, BitwiseOpsAndRounding)
{
    Buf a(96), b(96), c(96);
    std::memset(a.data(), 0xFF, 96);
    std::memset(b.data(), 0xFF, 96);
    std::memset(c.data(), 0xFF, 96);
    // Null operands are allowed here because operation 8 must return without touching them.
    GetParam().bitwise(8, a.data(), nullptr, nullptr, 64); // nothing read, nothing written
    EXPECT_EQ(a[0], 0xFF);
    GetParam().bitwise(BitOp::CAndNotAB, a.data(), b.data(), c.data(), 40); // c AND NOT (a AND b) clears 64 bytes
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(a[i], 0) << i;
    EXPECT_EQ(a[64], 0xFF);
    // Size 1 rounds up to one step of 32 bytes. The second operand is all ones, so its complement
    // adds no bits to the zeros left by the previous call.
    GetParam().bitwise(BitOp::OrNotB, a.data(), c.data(), nullptr, 1); // a OR NOT b: still 0
    EXPECT_EQ(a[0], 0);
    // Makes one byte differ so the copy can be told from the XOR: a[1] becomes 0x0F, then 0x0F ^
    // 0xFF = 0xF0, while a[0] goes from 0xFF to 0.
    b[1] = 0x0F;
    GetParam().bitwise(BitOp::CopyB, a.data(), b.data(), nullptr, 32);
    GetParam().bitwise(BitOp::XorB, a.data(), c.data(), nullptr, 32);
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(a[1], 0xF0);
}

// The initialisers are positional and must follow the member order of Kernels, here and in
// kScalar.
const Kernels kSimd = {"simd",          fill16,          transitionMask16, rowPrefixSum,
                       thresholdToBits, classifyTiles16, expandBits,       bitwiseKernel};
const Kernels kScalar = {"scalar",
                         scalar::fill16,
                         scalar::transitionMask16,
                         scalar::rowPrefixSum,
                         scalar::thresholdToBits,
                         scalar::classifyTiles16,
                         scalar::expandBits,
                         scalar::bitwiseKernel};

// Runs each KernelCases test once per implementation. The name becomes the test's suffix, so it
// must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Both, KernelCases, ::testing::Values(kSimd, kScalar),
                         [](const ::testing::TestParamInfo<Kernels> &info) { return std::string(info.param.name); });

} // namespace test_simdraster
