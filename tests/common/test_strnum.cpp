#include "common/strnum.h"
#include "common/utils.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>

namespace test_strnum {

QByteArray floatText(float v)
{
    QByteArray out("X");
    appendFloat(out, v);
    return out.mid(1);
}

QByteArray intText(int v)
{
    QByteArray out("X");
    appendInt(out, v);
    return out.mid(1);
}

struct FloatCase
{
    float value;
    const char *text;
};

TEST(Strnum, AppendFloatExamples)
{
    const FloatCase cases[] = {
        {1.5f, "1.500"},
        {0.0f, "0.000"},
        {-0.0f, "0.000"},
        {12.3456f, "12.346"},
        {0.0005f, "0.001"},  // halves up
        {-0.0005f, "0.000"}, // halves up: -0.5 thousandths round to 0, and no sign is left
        {-0.0004f, "0.000"}, // never "-0.000"
        {-0.0006f, "-0.001"},
        {-2.5f, "-2.500"},
        {0.5f, "0.500"},
        {999.999f, "999.999"},
        {1000.0f, "1000.000"}, // the groups above the first keep their zeros
        {1000.001f, "1000.001"},
        {1001.5f, "1001.500"},
        {1000000.0f, "1000000.000"},
        {-1234.25f, "-1234.250"},
        {2000000.0f, "2000000.000"},
        {3e9f, "3000000000.000"}, // beyond the fast range still right
    };
    for (const FloatCase &c : cases)
        EXPECT_EQ(floatText(c.value), QByteArray(c.text)) << c.value;
}

TEST(Strnum, AppendFloatAppends)
{
    QByteArray out("G1 X");
    appendFloat(out, 12.5f);
    out += " Y";
    appendFloat(out, -3.25f);
    EXPECT_EQ(out, QByteArray("G1 X12.500 Y-3.250"));
}

// The thousandths after roundToInt, printed by the C library, must give the same text for any G-code value.
TEST(Strnum, AppendFloatMatchesThousandths)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> range(-2000000.0f, 2000000.0f);
    std::uniform_real_distribution<float> small(-2.0f, 2.0f);
    for (int i = 0; i < 200000; ++i) {
        const float v = i % 2 ? range(rng) : small(rng);
        const int n = roundToInt(v * 1000.0f);
        char expected[32];
        std::snprintf(expected, sizeof(expected), "%.3f", n / 1000.0);
        ASSERT_EQ(floatText(v), QByteArray(expected)) << v;
    }
}

TEST(Strnum, AppendFloatNonFinite)
{
    EXPECT_EQ(floatText(std::numeric_limits<float>::infinity()), QByteArray("inf"));
    EXPECT_EQ(floatText(-std::numeric_limits<float>::infinity()), QByteArray("-inf"));
    EXPECT_EQ(floatText(std::numeric_limits<float>::quiet_NaN()), QByteArray("nan"));
}

TEST(Strnum, AppendInt)
{
    const struct
    {
        int value;
        const char *text;
    } cases[] = {
        {0, "0"},
        {7, "7"},
        {-7, "-7"},
        {999, "999"},
        {1000, "1000"},
        {1001, "1001"},
        {-1000, "-1000"},
        {1000000, "1000000"},
        {123456789, "123456789"},
        {INT_MAX, "2147483647"},
        {INT_MIN, "-2147483648"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(intText(c.value), QByteArray(c.text)) << c.value;
}

struct ReadCase
{
    const char *text;
    bool ok;
    float value;  // when ok
    int consumed; // characters the cursor moved on by
};

void expectRead(const ReadCase &c)
{
    const char *p = c.text;
    float v = -999.0f;
    const bool ok = strToNormalFloat(&p, &v);
    EXPECT_EQ(ok, c.ok) << '"' << c.text << '"';
    EXPECT_EQ(p - c.text, c.consumed) << '"' << c.text << '"';
    if (ok && c.ok) {
        EXPECT_EQ(v, c.value) << '"' << c.text << '"';
        EXPECT_FALSE(std::signbit(v) && v == 0) << '"' << c.text << '"';
    }
}

TEST(Strnum, ReadShortNumbers)
{
    const ReadCase cases[] = {
        {"  42", true, 42.0f, 4},
        {"\t7 ", true, 7.0f, 2},
        {"123.", true, 123.0f, 4},
        {"123. 4", true, 123.0f, 4},
        {"12..", true, 12.0f, 3}, // the first point is used, the number ends
        {".5", true, 0.5f, 2},
        {"-.5", true, -0.5f, 3},
        {"-0.25", true, -0.25f, 5},
        {"+8.5", true, 8.5f, 4},
        {"-0.0", true, 0.0f, 4},
        {"1e5", true, 1.0f, 1},
        {"1.5 X2", true, 1.5f, 3},
        {"12:", true, 12.0f, 2},
        {"5\x80", true, 5.0f, 1}, // a byte outside the table's range counts as other
        {"X10", true, 0.0f, 0},   // a letter at the cursor ends the number before it starts
        {"-a", true, 0.0f, 1},
        {"12345678", true, 12345678.0f, 8},
        {"999999999", true, 999999999.0f, 9},
    };
    for (const ReadCase &c : cases)
        expectRead(c);
}

TEST(Strnum, ReadFailures)
{
    const ReadCase cases[] = {
        {"", false, 0, 0},
        {"  \t", false, 0, 3},
        {"1.2.3", false, 0, 0},
        {"-1.2.3", false, 0, 1}, // the cursor stays after the sign
        {"1.23.", false, 0, 0},
        {"1.2..", false, 0, 0},
        {". ", false, 0, 0},
        {".", false, 0, 0},
        {"- 5", false, 0, 1},
        {"+-5", false, 0, 1},
        {"1234567890.1.2", false, 0, 0},
        {"-99999999999999999999999999999999999999999.5", false, 0, 1}, // beyond the float range
    };
    for (const ReadCase &c : cases)
        expectRead(c);
}

// Up to nine digits: the digits as an integer, converted to float, times the single-precision power of ten.
TEST(Strnum, ReadShortNumbersUseScaleFactor)
{
    const struct
    {
        const char *text;
        int digits;
        float scale;
    } cases[] = {
        {"0.123456789", 123456789, 0.000000001f},
        {"12.345", 12345, 0.001f},
        {"-1.2345", -12345, 0.0001f},
        {"299.999", 299999, 0.001f},
        {"0.1", 1, 0.1f},
        // Nine digits still take this path: 0.123456776, where the correctly rounded float is 0.123456784.
        {"0.12345678", 12345678, 0.00000001f},
    };
    ASSERT_NE(12345678 * 0.00000001f, 0.12345678f);
    for (const auto &c : cases) {
        const char *p = c.text;
        float v = 0;
        ASSERT_TRUE(strToNormalFloat(&p, &v)) << c.text;
        const float expected = float(c.digits) * c.scale;
        EXPECT_EQ(std::memcmp(&v, &expected, sizeof(v)), 0) << c.text << " " << v << " " << expected;
    }
}

// Other programs write more than nine digits; these must read as the correctly rounded float.
TEST(Strnum, ReadLongNumbers)
{
    const ReadCase cases[] = {
        {"1234567890.123456789", true, 1234567890.123456789f, 20},
        {"0.1234567891234", true, 0.1234567891234f, 15},
        {"0.0000000001", true, 0.0000000001f, 12},
        {"1.0000000001", true, 1.0f, 12},
        {"4294967296", true, 4294967296.0f, 10}, // 2^32: wraps a 32-bit accumulator to 0
        {"-9876543210 ", true, -9876543210.0f, 11},
        {"+1234567890", true, 1234567890.0f, 11},
        {"12345678901234567890123", true, 12345678901234567890123.0f, 23},
        {"12345678901x", true, 12345678901.0f, 11},
        {"1234567890.", true, 1234567890.0f, 11},
        {".12345678901", true, 0.12345678901f, 12},
        {"-0000000000", true, 0.0f, 11},
        {"0000000001.5", true, 1.5f, 12},
        {"12.3456789012 Y4", true, 12.3456789012f, 13},
    };
    for (const ReadCase &c : cases)
        expectRead(c);
}

TEST(Strnum, ReadSequenceMovesCursor)
{
    const char *text = "X10.5 Y-3 Z.25 E1234567890.5";
    const char *p = text;
    const float expected[] = {10.5f, -3.0f, 0.25f, 1234567890.5f};
    for (float e : expected) {
        ASSERT_NE(*p, 0);
        ++p; // the parser steps over the letter
        float v = 0;
        ASSERT_TRUE(strToNormalFloat(&p, &v));
        EXPECT_EQ(v, e);
        EXPECT_TRUE(*p == ' ' || *p == 0);
        while (*p == ' ')
            ++p;
    }
    EXPECT_EQ(*p, 0);
}

// Written and read back, G-code numbers survive to the thousandth.
TEST(Strnum, RoundTrip)
{
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> thousandths(-300000, 300000);
    for (int i = 0; i < 100000; ++i) {
        const int n = thousandths(rng);
        QByteArray text;
        appendFloat(text, n / 1000.0f);
        const char *p = text.constData();
        float v = 0;
        ASSERT_TRUE(strToNormalFloat(&p, &v)) << text.constData();
        EXPECT_EQ(roundToInt(v * 1000.0f), n) << text.constData();
        EXPECT_EQ(*p, 0);
    }
}

// The mesh and parameter readers take any number another program writes, with the value a C-locale reader gives
// it (the value of the same digits as a double, then as a float); underflow reads as zero.
TEST(Strnum, ParseFloatTakesNumbersAsOtherProgramsWriteThem)
{
    const float denormal = std::numeric_limits<float>::denorm_min();
    const struct
    {
        const char *text;
        float value;
    } cases[] = {
        {"0.1", 0.1f},
        {"-2.5e-3", -2.5e-3f},
        {"1E5", 1e5f},
        {"+.5", 0.5f},
        {"7.", 7.0f},
        {"\t12 ", 12.0f},
        {"123456789.123456789", 123456789.123456789f},
        // Just above halfway between 1 and the next float, but the nearest double is the halfway point: 1.
        {"1.0000000596046447753907", 1.0f},
        {"-0", -0.0f},
        {"1e-45", denormal},
        {"1e-50", 0.0f},
        {"-1e-400", 0.0f},
        {"3.4028235e38", std::numeric_limits<float>::max()},
        {"-3.40282346e38", std::numeric_limits<float>::lowest()},
    };
    for (const auto &c : cases) {
        const QByteArray text(c.text);
        float v = 42;
        ASSERT_TRUE(parseFloat(text.constData(), text.constData() + text.size(), &v)) << c.text;
        EXPECT_EQ(std::memcmp(&v, &c.value, sizeof(v)), 0) << c.text << " read as " << v;
        EXPECT_TRUE(floatRefusal(text).isEmpty()) << c.text;
    }
}

TEST(Strnum, ParseFloatRefusesWhatNoFloatHolds)
{
    const struct
    {
        const char *text;
        const char *refusal;
    } cases[] = {
        {"1e400", "\"1e400\" does not fit a float"},
        {"-1e400", "\"-1e400\" does not fit a float"},
        {"1e39", "\"1e39\" does not fit a float"}, // a double, but no float
        {"3.5e38", "\"3.5e38\" does not fit a float"},
        {"nan", "\"nan\" is not a finite number"},
        {"-inf", "\"-inf\" is not a finite number"},
        {"Infinity", "\"Infinity\" is not a finite number"},
        {"", "\"\" is not a number"},
        {"x", "\"x\" is not a number"},
        {"1,5", "\"1,5\" is not a number"},
        {"1\t2", "\"1\t2\" is not a number"},
        {"1e", "\"1e\" is not a number"},
        {"0x10", "\"0x10\" is not a number"},
        {"+-1", "\"+-1\" is not a number"},
        {"--1", "\"--1\" is not a number"},
    };
    for (const auto &c : cases) {
        const QByteArray text(c.text);
        float v = 42;
        EXPECT_FALSE(parseFloat(text.constData(), text.constData() + text.size(), &v)) << c.text;
        EXPECT_EQ(v, 42) << c.text;
        EXPECT_EQ(floatRefusal(text).toStdString(), c.refusal);
    }
}

// The same check that runs when the program is loaded; it would have stopped this binary otherwise.
TEST(Strnum, SelfTestPasses)
{
    EXPECT_NO_THROW(testParseFloat());
}

} // namespace test_strnum
