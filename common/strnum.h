#pragma once
// Table-driven number <-> text conversion for G-code: no locale, no allocation besides the append.
#include <QByteArray>

// Appends value with exactly three decimals ("1.500", "0.000", "-0.001"): thousandths rounded half up (toward
// positive infinity), never "-0.000". Values whose thousandfold leaves the 32-bit range, infinities and NaN go
// through the general formatter.
void appendFloat(QByteArray &out, float value);
// Appends value in decimal.
void appendInt(QByteArray &out, int value);
// Reads one plain decimal number at *cursor (leading blanks skipped, optional sign, no exponent), stores it
// in *result and moves the cursor past it. A letter (any byte outside 0x20..0x3F) where the digits should
// start ends the number at once: 0 and true. False when only blanks are left or the text is not such a
// number (a lone or second point, a blank after the sign, a value beyond the float range); the cursor is
// then left after the blanks and the sign. Up to nine digits the value is the digits as an integer times a
// single-precision power of ten; longer numbers read as the correctly rounded float.
bool strToNormalFloat(const char **cursor, float *result);
// Self-test of the reader against a fixed text; throws "_testParseFloat() FAILED" when it disagrees.
void testParseFloat();
