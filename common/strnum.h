#pragma once
// Table-driven number <-> text conversion for G-code: no locale, no allocation besides the append. And the
// checked reading of one number that the mesh and parameter readers share.
#include <QByteArray>
#include <QString>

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
// Reads the whole of [begin, end) as one number in the C locale: blanks around it, an optional sign, digits with
// an optional point, an optional exponent. True, with the value in *result, when it is finite and fits a
// float; a value too small for a float reads as 0 (or the nearest subnormal), as it reads in other programs.
// False, *result untouched, for a value beyond the float range, infinity, NaN, and text that is not one number.
bool parseFloat(const char *begin, const char *end, float *result);
// Why parseFloat refuses the text: "\"1e400\" does not fit a float", "\"nan\" is not a finite number" or
// "\"1,5\" is not a number".
QString floatRefusal(const QByteArray &text);
// Self-test of the reader against a fixed text; throws "_testParseFloat() FAILED" when it disagrees.
void testParseFloat();
