#pragma once
// The heat palette: 9 rows of 64 colours read from "heatPalette.png", mapping values 0..1 to colours.
#include <QRgb>

class QImage;

class HeatPal
{
public:
    // Reads the palette image (a file next to the program, else the built-in one). Marks the palette loaded
    // first, so a failed load is not repeated: an image other than 64 x 9 throws "HeatPal: incompatible image"
    // and the table stays all zero.
    void load();
    // The same from an image in hand.
    void load(const QImage &image);
    // The colour of row `row` for v, loading the palette on first use. v is clamped to [0, 0.999] and NaN
    // taken as 0; only the even columns are used.
    const QRgb &entry(float v);

    QRgb table[9 * 64] = {}; // 0xAARRGGBB, entry (row, column) at row * 64 + column
    int row = 0;             // 0..8, kept in range by the user
    bool loaded = false;
};
