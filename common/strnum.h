#pragma once
// Table-driven number <-> text conversion for G-code: no locale, no allocation besides the append.
#include <QByteArray>

// Appends value with exactly three decimals ("1.500", "0.000", "-0.001"); never "-0.000".
void appendFloat(QByteArray &out, float value);
// Appends value in decimal.
void appendInt(QByteArray &out, int value);
// Reads one plain decimal number at *cursor (leading blanks skipped, optional sign, no exponent), stores it
// in *result and moves the cursor past it. False when the text there is not such a number.
bool strToNormalFloat(const char **cursor, float *result);
// Self-test of the reader against a fixed text; throws "_testParseFloat() FAILED" when it disagrees.
void testParseFloat();
