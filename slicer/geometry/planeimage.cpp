// Planes to and from QImage, for inspection and tracing. Apart from plane.cpp, so that programs without a
// window do not load Qt Gui.
#include "slicer/geometry/plane.h"

#include <QImage>
#include <cstring>

QImage Plane1::toImage() const
{
    QImage img(width, height, QImage::Format_MonoLSB);
    img.setColorTable({0xff000000u, 0xffffffffu});
    if (width % 8 == 0) {
        for (int y = 0; y < height && width > 0; ++y)
            std::memcpy(img.scanLine(y), data + size_t(y) * (width / 8), size_t(width / 8));
    } else {
        // Rows do not start on a byte here: move pixel by pixel.
        for (int y = 0; y < height; ++y) {
            uint8_t *line = img.scanLine(y);
            std::memset(line, 0, size_t(img.bytesPerLine()));
            for (int x = 0; x < width; ++x)
                line[x >> 3] |= uint8_t(bit(y * width + x) << (x & 7));
        }
    }
    return img.convertToFormat(QImage::Format_Indexed8);
}

void Plane8::fromImage(const QImage &img)
{
    resize(V2i(img.width(), img.height()));
    auto grey = [](QRgb c) { return uint8_t((11 * qRed(c) + 16 * qGreen(c) + 5 * qBlue(c)) >> 5); };
    if (img.format() == QImage::Format_Indexed8) {
        // One grey per colour-table entry; an index past the table reads as black, as QImage::pixel gives it.
        uint8_t greys[256] = {};
        const QVector<QRgb> table = img.colorTable();
        for (int i = 0; i < table.size() && i < 256; ++i)
            greys[i] = grey(table[i]);
        for (int y = 0; y < height; ++y) {
            const uchar *line = img.constScanLine(y);
            uint8_t *d = data + size_t(y) * width;
            for (int x = 0; x < width; ++x)
                d[x] = greys[line[x]];
        }
        return;
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            data[size_t(y) * width + x] = grey(img.pixel(x, y));
}
