#include "common/utils.h"

#include <QColor>
#include <QDate>
#include <gtest/gtest.h>

#include <bitset>
#include <cmath>
#include <cstdint>

namespace test_utils {

TEST(Numbers, RoundToIntHalvesUp)
{
    const struct
    {
        float v;
        int expected;
    } cases[] = {
        {2.5f, 3},        {-2.5f, -2}, {-2.6f, -3}, {-3.0f, -3}, {0.0f, 0},       {-0.5f, 0},
        {-0.4f, 0},       {-0.6f, -1}, {1.4f, 1},   {-1.5f, -1}, {1e6f, 1000000}, {-1e6f - 0.5f, -1000000},
        {0.49999997f, 1}, // 0.49999997f + 0.5f rounds to 1.0f in single precision
    };
    for (const auto &c : cases)
        EXPECT_EQ(roundToInt(c.v), c.expected) << c.v;
}

TEST(Numbers, ClampAndMapRange)
{
    EXPECT_EQ(clamp(5, 0, 10), 5);
    EXPECT_EQ(clamp(-1, 0, 10), 0);
    EXPECT_EQ(clamp(11, 0, 10), 10);
    EXPECT_FLOAT_EQ(mapRange(5, 0, 10, 100, 200), 150);
    EXPECT_FLOAT_EQ(mapRange(5, 10, 0, 100, 200), 150);
    EXPECT_FLOAT_EQ(mapRange(-5, 0, 10, 0, 1), -0.5f);
    EXPECT_EQ(mapRange(3, 7, 7, 42, 99), 42); // no division when a equals b
}

TEST(Numbers, WrapMod)
{
    const struct
    {
        int v, n, expected;
    } cases[] = {{-5, 5, 0}, {-6, 5, 4}, {7, 5, 2}, {-1, 5, 4}, {0, 5, 0}, {5, 5, 0}, {-1, 1, 0}, {-17, 16, 15}};
    for (const auto &c : cases)
        EXPECT_EQ(wrapMod(c.v, c.n), c.expected) << c.v << " mod " << c.n;
}

TEST(Numbers, AlignUp)
{
    const struct
    {
        int v, step, expected;
    } cases[] = {{0, 16, 0}, {1, 16, 16}, {16, 16, 16}, {17, 16, 32}, {33, 32, 64}, {7, 1, 7}, {100, 3, 102}};
    for (const auto &c : cases)
        EXPECT_EQ(alignUp(c.v, c.step), c.expected) << c.v << " to " << c.step;
}

TEST(Numbers, AlignPtr16)
{
    alignas(16) char buffer[64];
    for (int offset = 0; offset < 32; ++offset) {
        char *aligned = alignPtr16(buffer + offset);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 16, 0u);
        EXPECT_GE(aligned, buffer + offset);
        EXPECT_LT(aligned, buffer + offset + 16);
    }
}

TEST(Numbers, PopCount32)
{
    for (uint32_t v : {0u, 1u, 0x80000000u, 0xFFFFFFFFu, 0x80000001u, 0x12345678u, 0xAAAAAAAAu})
        EXPECT_EQ(popCount32(v), int(std::bitset<32>(v).count())) << std::hex << v;
    uint32_t x = 1;
    for (int i = 0; i < 1000; ++i) {
        x = lcgNext(x);
        EXPECT_EQ(popCount32(x), int(std::bitset<32>(x).count())) << std::hex << x;
    }
}

TEST(Numbers, LcgAndDailyRandom)
{
    EXPECT_EQ(lcgNext(0), 1u);
    EXPECT_EQ(lcgNext(1), 134775814u);
    EXPECT_EQ(lcgNext(0xFFFFFFFFu), uint32_t(1u - 134775813u)); // wraps around
    // Set at load; a run that crosses midnight still holds the previous day's seed.
    const qint64 today = QDate::currentDate().toJulianDay();
    EXPECT_TRUE(dateSeed == lcgNext(uint32_t(today)) || dateSeed == lcgNext(uint32_t(today - 1)));
    for (uint32_t n : {1u, 2u, 7u, 1000u, 0xFFFFFFFFu})
        EXPECT_EQ(dailyRandom(n), dateSeed % n);
    EXPECT_EQ(dailyRandom(1), 0u);
}

TEST(Numbers, CosDegMinusOne)
{
    EXPECT_FLOAT_EQ(cosDegMinusOne(0), 0);
    EXPECT_NEAR(cosDegMinusOne(90), -1, 1e-6);
    EXPECT_NEAR(cosDegMinusOne(180), -2, 1e-6);
    EXPECT_NEAR(cosDegMinusOne(-60), -0.5, 1e-6);
}

TEST(Easing, SmoothingFactor)
{
    EXPECT_FLOAT_EQ(smoothingFactor(1.0f / 30, 0.5f, 0.5f), 0.5f);
    EXPECT_FLOAT_EQ(smoothingFactor(0, 0.5f, 0.5f), 0);
    EXPECT_EQ(smoothingFactor(0.5f, 0.5f, 0.5f), 1); // a frame of maxDt jumps
    EXPECT_EQ(smoothingFactor(2, 0.9f, 0.5f), 1);
    // Two short frames leave the same distance as one frame of their total length.
    const float half = smoothingFactor(1.0f / 60, 0.8f, 1), whole = smoothingFactor(1.0f / 30, 0.8f, 1);
    EXPECT_NEAR((1 - half) * (1 - half), 1 - whole, 1e-6);
}

TEST(Easing, Approach)
{
    float v = 0;
    EXPECT_TRUE(approach(v, 10, 1, 0));
    EXPECT_EQ(v, 10);
    EXPECT_FALSE(approach(v, 10, 1, 0));
    EXPECT_EQ(v, 10);

    v = 0;
    EXPECT_TRUE(approach(v, 10, 0.5f, 1));
    EXPECT_EQ(v, 5);
    EXPECT_TRUE(approach(v, 10, 0.5f, 3)); // 7.5 is within the tolerance and snaps
    EXPECT_EQ(v, 10);

    v = 9.5f;
    EXPECT_TRUE(approach(v, 10, 0, 1)); // no step, but the snap still changes it
    EXPECT_EQ(v, 10);
}

TEST(Easing, ApproachColor)
{
    const struct
    {
        unsigned colour, target;
        float factor;
        int threshold;
        unsigned expected;
        bool moving;
    } cases[] = {
        // factor 1 gives k = 255: 255 * 255 / 256 = 254 per channel, 3 away in total.
        {0x000000, 0xFFFFFF, 1.0f, 2, 0xFEFEFE, true},
        {0x000000, 0xFFFFFF, 1.0f, 3, 0xFFFFFF, false},
        // factor 0.5 gives k = 127: 255 * 127 / 256 = 126.
        {0x000000, 0xFF0000, 0.5f, 0, 0x7E0000, true},
        {0x0000FF, 0x000000, 0.5f, 0, 0x000080, true},
        {0x123456, 0x123456, 0.5f, 0, 0x123456, false},
        {0x102030, 0x112131, 0.0f, 3, 0x112131, false}, // no step, within the threshold
        {0x102030, 0x112131, 0.0f, 2, 0x102030, true},
    };
    for (const auto &c : cases) {
        unsigned colour = c.colour;
        EXPECT_EQ(approachColor(colour, c.target, c.factor, c.threshold), c.moving) << std::hex << c.colour;
        EXPECT_EQ(colour, c.expected) << std::hex << c.colour;
    }
}

TEST(Colours, BlendRgb)
{
    const struct
    {
        unsigned a, b;
        int w;
        unsigned expected;
    } cases[] = {
        {0xFF0000, 0x0000FF, 0, 0xFF0000}, {0xFF0000, 0x0000FF, 256, 0x0000FF}, {0xFF0000, 0x0000FF, 128, 0x7F007F},
        {0xFFFFFF, 0x000000, 1, 0xFEFEFE}, {0x102030, 0x102030, 77, 0x102030},  {0x000000, 0x804020, 64, 0x201008},
    };
    for (const auto &c : cases)
        EXPECT_EQ(blendRgb(c.a, c.b, c.w), c.expected) << std::hex << c.a << " " << c.b << " " << std::dec << c.w;
}

TEST(Colours, ColorToRgba)
{
    EXPECT_EQ(colorToRgba(QColor(1, 2, 3, 4)), 0x04030201u);
    EXPECT_EQ(colorToRgba(QColor(255, 0, 0)), 0xFF0000FFu);
    EXPECT_EQ(colorToRgba(QColor(0, 0, 255, 0)), 0x00FF0000u);
}

TEST(Text, CaseInsensitiveCompare)
{
    EXPECT_EQ(compareIgnoreCase("abc", "ABC"), 0);
    EXPECT_LT(compareIgnoreCase("a", "B"), 0);
    EXPECT_GT(compareIgnoreCase("b", "A"), 0);
    EXPECT_TRUE(equalsIgnoreCase("Model.STL", "model.stl"));
    EXPECT_FALSE(equalsIgnoreCase("model.stl", "model.st"));
}

TEST(Text, Pieces)
{
    const struct
    {
        const char *text;
        const char *first;
    } sections[] = {{"open /x/a b.gcode", "open"}, {"focus", "focus"}, {"", ""}, {" lead", ""}};
    for (const auto &c : sections)
        EXPECT_EQ(firstSection(c.text), c.first) << c.text;

    EXPECT_EQ(leftPad("7", 3, '0'), "007");
    EXPECT_EQ(leftPad("1234", 3, '0'), "1234");
    EXPECT_EQ(leftPad("", 2, ' '), "  ");

    const struct
    {
        unsigned v;
        int width;
        const char *expected;
    } hex[] = {{255, 4, "00ff"}, {0xABCDEF, 2, "abcdef"}, {0, 1, "0"}, {0, 0, "0"}, {0xFFFFFFFFu, 8, "ffffffff"}};
    for (const auto &c : hex)
        EXPECT_EQ(hexNumber(c.v, c.width), c.expected) << c.v;
}

TEST(Text, DurationText)
{
    const struct
    {
        float seconds;
        const char *expected;
    } cases[] = {
        {0, "0:00:00"},
        {59, "0:00:59"},
        {59.9f, "0:00:59"},
        {3600, "1:00:00"},
        {86399, "23:59:59"},
        {86400, "1 days, 0:00:00"},
        {86400 + 3600 + 60 + 1.5f, "1 days, 1:01:01"},
        {2 * 86400 + 5, "2 days, 0:00:05"},
        // Beyond the 64-bit range the count stops instead of overflowing the conversion.
        {1e25f, "104166672302080 days, 15:17:20"},
        {NAN, "0:00:00"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(durationText(c.seconds), c.expected) << c.seconds;
}

} // namespace test_utils
