#include "slicer/geometry/simdseg.h"
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <ostream>
#include <random>
#include <string>

namespace test_simdseg {

// Kinds of random coordinates: a coarse integer grid makes touching boxes, shared points, parallel and collinear
// pairs and signed zeros common; wide floats exercise rounding; infinities and NaNs check that both sides treat
// them alike.
enum class Coords { Grid, SignedZeroGrid, Wide, Tiny, Special };

struct RandomCase
{
    Coords coords;
    unsigned seed;
    int rounds;
};

std::string caseName(const RandomCase &c)
{
    const char *names[] = {"Grid", "SignedZeroGrid", "Wide", "Tiny", "Special"};
    return std::string(names[int(c.coords)]) + "_seed" + std::to_string(c.seed);
}

void PrintTo(const RandomCase &c, std::ostream *os)
{
    *os << caseName(c);
}

class Source
{
public:
    Source(Coords c, unsigned seed) : coords(c), rng(seed) {}

    float next()
    {
        switch (coords) {
        case Coords::Grid:
            return float(int(rng() % 7) - 3);
        case Coords::SignedZeroGrid: {
            const int v = int(rng() % 3) - 1;
            return v == 0 ? ((rng() & 1) ? -0.0f : 0.0f) : float(v);
        }
        case Coords::Wide:
            return std::uniform_real_distribution<float>(-1000, 1000)(rng);
        case Coords::Tiny:
            return std::ldexp(std::uniform_real_distribution<float>(-1, 1)(rng), -60);
        case Coords::Special: {
            const float values[] = {0.0f, -0.0f, 1, -1, 3, INFINITY, -INFINITY, NAN, 1e30f, -1e30f};
            return values[rng() % 10];
        }
        }
        return 0;
    }

private:
    Coords coords;
    std::mt19937 rng;
};

const RandomCase kCases[] = {
    {Coords::Grid, 1, 20000},           {Coords::Grid, 2, 20000},    {Coords::SignedZeroGrid, 3, 20000},
    {Coords::SignedZeroGrid, 4, 20000}, {Coords::Wide, 5, 20000},    {Coords::Wide, 6, 20000},
    {Coords::Tiny, 7, 20000},           {Coords::Special, 8, 20000},
};

// Bit for bit, except that any NaN matches any NaN: which operand's payload a NaN result carries depends on the
// operand order that the compiler picks for a product, which no contract fixes.
bool sameBits(const float *a, const float *b, int n)
{
    for (int i = 0; i < n; ++i)
        if (std::memcmp(a + i, b + i, sizeof(float)) != 0 && !(std::isnan(a[i]) && std::isnan(b[i])))
            return false;
    return true;
}

class SimdSegRandom : public ::testing::TestWithParam<RandomCase>
{
};

TEST_P(SimdSegRandom, BoxOverlapMaskEqualsReference)
{
    const RandomCase c = GetParam();
    Source src(c.coords, c.seed);
    // One float of slack in front so the groups also start at addresses that are not 8-byte aligned.
    float buf[1 + 2 * 5 * 2];
    for (int r = 0; r < c.rounds; ++r) {
        for (float &v : buf)
            v = src.next();
        const int shift = r & 1;
        const V2f *a = reinterpret_cast<const V2f *>(buf + shift);
        const V2f *b = a + 5;
        ASSERT_EQ(boxOverlapMask(a, b, boxOverlapTables), boxOverlapMaskRef(a, b, boxOverlapTables)) << "round " << r;
    }
}

TEST_P(SimdSegRandom, IntersectSegments4EqualsReference)
{
    const RandomCase c = GetParam();
    Source src(c.coords, c.seed);
    Seg2f segs[8];
    alignas(16) float out[12], outRef[12];
    for (int r = 0; r < c.rounds; ++r) {
        for (Seg2f &s : segs)
            s = Seg2f(src.next(), src.next(), src.next(), src.next());
        // Shared points and reversed segments as the stripe graph meets them.
        if (r % 5 == 0)
            segs[1].a = segs[0].b;
        if (r % 7 == 0)
            segs[3] = Seg2f(segs[2].b, segs[2].a);
        const uint32_t m =
            intersectSegments4(&segs[0], &segs[1], &segs[2], &segs[3], &segs[4], &segs[5], &segs[6], &segs[7], out);
        const uint32_t mRef = intersectSegments4Ref(&segs[0], &segs[1], &segs[2], &segs[3], &segs[4], &segs[5],
                                                    &segs[6], &segs[7], outRef);
        ASSERT_EQ(m, mRef) << "round " << r;
        ASSERT_TRUE(sameBits(out, outRef, 12)) << "round " << r;
    }
}

INSTANTIATE_TEST_SUITE_P(SeedsAndRanges, SimdSegRandom, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RandomCase> &info) { return caseName(info.param); });

TEST(BoxOverlapMask, CollinearGroupsTouchAtOnePair)
{
    const V2f a[5] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}};
    const V2f b[5] = {{4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}};
    EXPECT_EQ(boxOverlapMask(a, b, boxOverlapTables), 0x1000u);
    EXPECT_EQ(boxOverlapMask(b, a, boxOverlapTables), 0x0008u); // (b3, a0) seen from the other side
    EXPECT_EQ(boxOverlapMask(a, a, boxOverlapTables), 0xCE73u); // each segment with itself and its neighbours
}

TEST(BoxOverlapMask, CornerContactOverlapsAnyGapSeparates)
{
    const V2f far[5] = {{100, 100}, {101, 101}, {102, 102}, {103, 103}, {104, 104}};
    // Segment 3 of a ends at (1, 1), where segment 0 of b begins.
    const V2f a[5] = {{-12, -12}, {-11, -11}, {-10, -10}, {0, 0}, {1, 1}};
    V2f b[5] = {{1, 1}, {2, 2}, {100, 100}, {101, 101}, {102, 102}};
    EXPECT_EQ(boxOverlapMask(a, b, boxOverlapTables), 0x1000u);
    b[0] = V2f(1.0001f, 1);
    EXPECT_EQ(boxOverlapMask(a, b, boxOverlapTables), 0x0u);
    b[0] = V2f(1, 1.0001f);
    EXPECT_EQ(boxOverlapMask(a, b, boxOverlapTables), 0x0u);
    EXPECT_EQ(boxOverlapMask(a, far, boxOverlapTables), 0x0u);
}

TEST(BoxOverlapMask, NegativeZeroDifferenceSeparates)
{
    // max x of b is -0 and min x of a is +0: -0 - +0 = -0 counts as negative.
    const V2f a[5] = {{0.0f, 0}, {1, 0}, {9, 9}, {9, 9}, {9, 9}};
    const V2f b[5] = {{-1, 0}, {-0.0f, 0}, {-9, -9}, {-9, -9}, {-9, -9}};
    EXPECT_EQ(boxOverlapMaskRef(a, b, boxOverlapTables) & 1u, 0u);
    EXPECT_EQ(boxOverlapMask(a, b, boxOverlapTables) & 1u, 0u);
}

TEST(BoxOverlapMask, TablesFollowTheBlockLayout)
{
    // Code 0 (no separation) sets all four pairs of the block.
    EXPECT_EQ(boxOverlapTables[0][0], 0x0033);
    EXPECT_EQ(boxOverlapTables[1][0], 0x00CC);
    EXPECT_EQ(boxOverlapTables[2][0], 0xCC00);
    EXPECT_EQ(boxOverlapTables[3][0], 0x3300);
    // Bit 0 (u before p) clears (p, u) only; bits 1 and 3 both concern (q, v).
    EXPECT_EQ(boxOverlapTables[0][0x01], 0x0032);
    EXPECT_EQ(boxOverlapTables[0][0x0A], 0x0013);
    EXPECT_EQ(boxOverlapTables[2][0xFF], 0);
}

TEST(PopLowestBit, WalksTheSetBits)
{
    uint32_t m = 0b101000;
    EXPECT_EQ(popLowestBit(&m), 3);
    EXPECT_EQ(m, 0b100000u);
    EXPECT_EQ(popLowestBit(&m), 5);
    EXPECT_EQ(popLowestBit(&m), -1);
    EXPECT_EQ(m, 0u);
    m = 0x80000000u;
    EXPECT_EQ(popLowestBit(&m), 31);
}

TEST(IntersectSegments4, FourPairsOfTheKnownKinds)
{
    const Seg2f a0(0, 0, 2, 2), b0(0, 2, 2, 0); // crossing at (1, 1)
    const Seg2f a1(0, 0, 1, 0), b1(0, 1, 1, 1); // parallel
    const Seg2f a2(0, 0, 1, 0), b2(1, 0, 1, 1); // end of a on the start of b
    const Seg2f a3(0, 0, 1, 0), b3(2, 0, 3, 5); // the lines cross beyond a
    alignas(16) float out[12];
    for (auto kernel : {intersectSegments4, intersectSegments4Ref}) {
        EXPECT_EQ(kernel(&a0, &b0, &a1, &b1, &a2, &b2, &a3, &b3, out), 0b100101u);
        EXPECT_EQ(out[0], 8.0f);
        EXPECT_EQ(out[4], 4.0f);
        EXPECT_EQ(out[8], 4.0f);
        EXPECT_EQ(out[1], 0.0f);
        EXPECT_EQ(out[6] / out[2], 1.0f); // t at the end of a
        EXPECT_EQ(out[10], 0.0f);         // u at the start of b
        EXPECT_EQ(out[3], -5.0f);
        EXPECT_EQ(out[7], -10.0f);
        EXPECT_EQ(out[11], 0.0f);
    }
}

} // namespace test_simdseg
