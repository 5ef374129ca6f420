#include "common/strnum.h"

#include "common/utils.h"

#include <QDebug>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Character pairs as the reader classes them; the value is the digit or two-digit number the pair carries.
enum PairKind : uint8_t {
    Other = 0,      // other / any
    DigitOther = 1, // digit / other
    DigitDigit = 2, // digit / digit
    DigitPoint = 3, // digit / point
    PointDigit = 4, // point / digit
    PointOther = 5, // point / point or other
};

struct PairEntry
{
    uint8_t kind;
    uint8_t value;
};

// Indexed by the low five bits of two characters from 0x20..0x3F (first character in the low bits), so one
// lookup classifies and converts two characters.
struct PairTable
{
    PairEntry entries[1024];

    PairTable()
    {
        for (int key = 0; key < 1024; ++key) {
            const char c0 = char(0x20 | (key & 31));
            const char c1 = char(0x20 | (key >> 5));
            const bool digit0 = c0 >= '0' && c0 <= '9';
            const bool digit1 = c1 >= '0' && c1 <= '9';
            PairEntry &e = entries[key];
            if (digit0 && digit1)
                e = {DigitDigit, uint8_t((c0 - '0') * 10 + (c1 - '0'))};
            else if (digit0)
                e = {c1 == '.' ? DigitPoint : DigitOther, uint8_t(c0 - '0')};
            else if (c0 == '.')
                e = digit1 ? PairEntry{PointDigit, uint8_t(c1 - '0')} : PairEntry{PointOther, 0};
            else
                e = {Other, 0};
        }
    }
};

// Entry k: one spare byte, then the three digits of k. Groups are copied as whole four-byte words from right
// to left, each one's spare byte being overwritten by the last digit of the group to its left.
struct TripletTable
{
    char entries[1000][4];

    TripletTable()
    {
        for (int k = 0; k < 1000; ++k) {
            entries[k][0] = ' ';
            entries[k][1] = char('0' + k / 100);
            entries[k][2] = char('0' + k / 10 % 10);
            entries[k][3] = char('0' + k % 10);
        }
    }
};

// Function-local statics: built exactly once even when first used from two threads at a time, and ready
// for callers in other units' static initialisers.
const PairTable &pairTable()
{
    static const PairTable table;
    return table;
}

const TripletTable &tripletTable()
{
    static const TripletTable table;
    return table;
}

const float scaleTable[10] = {1.0f,     0.1f,      0.01f,      0.001f,      0.0001f,
                              0.00001f, 0.000001f, 0.0000001f, 0.00000001f, 0.000000001f};

// Writes the decimal digits of v as three-digit groups ending just before end, and returns the first digit
// that is not a leading zero (the last digit when v is 0). Needs 4 bytes per group in front of end.
char *writeGroups(const TripletTable &table, char *end, uint32_t v)
{
    const auto &tab = table.entries;
    char *q = end;
    do {
        q -= 3;
        std::memcpy(q - 1, tab[v % 1000], 4);
        v /= 1000;
    } while (v);
    while (*q == '0' && q < end - 1)
        ++q;
    return q;
}

// Reads the digits and the point of an unsigned number at p, two characters per lookup. Returns the end of
// what it used, or nullptr when the text there is not a number. *value gets the digits as one integer; it is
// unsigned so that numbers longer than nine digits wrap harmlessly (the caller reads those from the text).
// *point gets the position of the point, or stays nullptr.
inline const char *scanDigits(const char *p, uint32_t *value, const char **point)
{
    const PairEntry *tab = pairTable().entries;
    const char *start = p;
    uint32_t v = 0;
    for (;;) {
        const unsigned c0 = uint8_t(p[0]);
        if (c0 - 0x20u >= 0x20u)
            break;
        const unsigned c1 = uint8_t(p[1]); // c0 is not the terminating zero, so p[1] exists
        const unsigned hi = c1 - 0x20u < 0x20u ? (c1 & 31u) : 0u;
        const PairEntry e = tab[(c0 & 31u) | (hi << 5)];
        if (e.kind == DigitDigit) {
            v = v * 100 + e.value;
            p += 2;
            continue;
        }
        if (e.kind == DigitOther) {
            v = v * 10 + e.value;
            p += 1;
        } else if (e.kind == DigitPoint || e.kind == PointDigit) {
            if (*point)
                return nullptr;
            v = v * 10 + e.value;
            *point = e.kind == DigitPoint ? p + 1 : p;
            p += 2;
            continue;
        } else if (e.kind == PointOther) {
            // A trailing point belongs to the number; a second point or a lone one makes it invalid.
            if (*point || p == start)
                return nullptr;
            *point = p;
            p += 1;
        } else if (p == start) {
            return nullptr;
        }
        break;
    }
    *value = v;
    return p;
}

// The reader's load-time work: its table, its self-check, then the writer's table.
struct LoadTimeInit
{
    LoadTimeInit()
    {
        pairTable();
        testParseFloat();
        tripletTable();
    }
} loadTimeInit;

inline bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

enum class NumberText {
    Fits,       // a finite number within the float range (or too small for it)
    TooLarge,   // a number beyond the float range
    NotFinite,  // infinity or NaN
    NotANumber, // anything else
};

// The double that the text spells out, and what kind of number it is. Of a number beyond a double's range
// from_chars does not say which way it went; strtod does (in the C locale, whatever the program's).
NumberText readDouble(const char *begin, const char *end, double *value)
{
    while (begin < end && isBlank(*begin))
        ++begin;
    while (end > begin && isBlank(end[-1]))
        --end;
    if (end - begin > 1 && *begin == '+' && begin[1] != '-')
        ++begin;
    const std::from_chars_result r = std::from_chars(begin, end, *value);
    if (r.ptr != end || begin == end)
        return NumberText::NotANumber;
    if (r.ec == std::errc::result_out_of_range) {
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
        const QByteArray text(begin, int(end - begin));
        *value = strtod_l(text.constData(), nullptr, cLocale);
        if (*value == 0)
            *value = 0.0; // underflow
    } else if (r.ec != std::errc()) {
        return NumberText::NotANumber;
    }
    if (!std::isfinite(*value))
        return std::isinf(*value) && r.ec == std::errc::result_out_of_range ? NumberText::TooLarge
                                                                            : NumberText::NotFinite;
    // Within a rounding step of the largest float is the largest float; beyond it is infinity.
    return std::isfinite(float(*value)) ? NumberText::Fits : NumberText::TooLarge;
}

} // namespace

void appendFloat(QByteArray &out, float value)
{
    const float scaled = value * 1000.0f;
    // Beyond the 32-bit integer range (and for infinities and NaN) the general formatter takes over.
    if (!(std::fabs(scaled) < 2147483648.0f)) {
        out.append(QByteArray::number(double(value), 'f', 3));
        return;
    }
    const int n = roundToInt(scaled);
    const uint32_t u = n < 0 ? 0u - uint32_t(n) : uint32_t(n);
    const TripletTable &table = tripletTable();
    char buf[16];
    char *point = buf + sizeof(buf) - 4;
    std::memcpy(point, table.entries[u % 1000], 4);
    *point = '.';
    char *first = writeGroups(table, point, u / 1000);
    if (n < 0)
        *--first = '-';
    out.append(first, int(buf + sizeof(buf) - first));
}

void appendInt(QByteArray &out, int value)
{
    const uint32_t u = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
    char buf[16];
    char *end = buf + sizeof(buf);
    char *first = writeGroups(tripletTable(), end, u);
    if (value < 0)
        *--first = '-';
    out.append(first, int(end - first));
}

bool strToNormalFloat(const char **cursor, float *result)
{
    const char *p = *cursor;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (!*p) {
        *cursor = p;
        return false;
    }
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    const char *start = p;
    const char *point = nullptr;
    uint32_t v = 0;
    const char *end = scanDigits(start, &v, &point);
    if (!end) {
        *cursor = start;
        return false;
    }
    const int digits = int(end - start) - (point ? 1 : 0);
    float f;
    if (digits <= 9) {
        const int fraction = point ? int(end - point) - 1 : 0;
        const int32_t i = int32_t(v);
        f = float(negative ? -i : i) * scaleTable[fraction];
    } else {
        // Long numbers from other programs: the correctly rounded value of the same digits.
        if (std::from_chars(start, end, f, std::chars_format::fixed).ec != std::errc()) {
            *cursor = start; // beyond the float range
            return false;
        }
        if (negative)
            f = 0.0f - f; // -0 reads as 0, as on the short path
    }
    *cursor = end;
    *result = f;
    return true;
}

bool parseFloat(const char *begin, const char *end, float *result)
{
    double d;
    if (readDouble(begin, end, &d) != NumberText::Fits)
        return false;
    const float f = float(d);
    // What underflows to zero is zero, not minus zero: a copy of the sign of nothing would only split equal corners.
    *result = f == 0 && d != 0 ? 0.0f : f;
    return true;
}

QString floatRefusal(const QByteArray &text)
{
    double d;
    const QString quoted = "\"" + QString::fromUtf8(text) + "\"";
    switch (readDouble(text.constData(), text.constData() + text.size(), &d)) {
    case NumberText::TooLarge:
        return quoted + " does not fit a float";
    case NumberText::NotFinite:
        return quoted + " is not a finite number";
    case NumberText::NotANumber:
        return quoted + " is not a number";
    case NumberText::Fits:
        break;
    }
    return QString();
}

void testParseFloat()
{
    const char *p = "1 -12 123. 1234 12345 12345. 1234.5 123.45 12.345 1.2345 .12345";
    QByteArray text;
    while (*p) {
        const char *before = p;
        float v = 0;
        text += strToNormalFloat(&p, &v) ? " " : "error";
        text += QByteArray::number(double(v), 'g', 6);
        if (p == before)
            break;
    }
    if (text != " 1 -12 123 1234 12345 12345 1234.5 123.45 12.345 1.2345 0.12345") {
        qDebug().noquote() << text;
        throw "_testParseFloat() FAILED";
    }
}
