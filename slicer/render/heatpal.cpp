#include "slicer/render/heatpal.h"

#include "common/files.h"

#include <QImage>

void HeatPal::load()
{
    loaded = true;
    load(QImage(resourcePath("heatPalette.png", true)));
}

void HeatPal::load(const QImage &img)
{
    loaded = true;
    if (img.width() != 64 || img.height() != 9)
        throw "HeatPal: incompatible image";
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 64; ++x)
            table[y * 64 + x] = img.pixel(x, y);
}

const QRgb &HeatPal::entry(float v)
{
    if (!loaded)
        load();
    // Written so that NaN fails the first test and lands on column 0 instead of reaching the index.
    if (!(v >= 0.0f))
        v = 0.0f;
    else if (v > 0.999f)
        v = 0.999f;
    const int column = int(v * 64) & ~1;
    return table[row * 64 + column];
}
