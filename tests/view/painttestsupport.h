#pragma once
// Painting into images for the overlay and button tests: the test font, a painter set up as the view's, and
// where the painted pixels are.
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRect>

#include <functional>

namespace painttest {

// DejaVu Sans at 14 pixels: every test measures with the same font whatever the machine's default.
inline QFont testFont()
{
    QFont f("DejaVu Sans");
    f.setPixelSize(14);
    return f;
}

// A w x h picture of one colour with what paint draws on it.
inline QImage painted(int w, int h, QRgb background, const std::function<void(QPainter &)> &paint)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(background);
    QPainter p(&img);
    p.setFont(testFont());
    paint(p);
    p.end();
    return img;
}

inline QRgb rgbAt(const QImage &img, int x, int y)
{
    return img.pixel(x, y) & 0xFFFFFF;
}

// The bounding box of the pixels for which keep holds, inside area; empty when there are none.
inline QRect pixelsWhere(const QImage &img, const QRect &area, const std::function<bool(QRgb)> &keep)
{
    QRect box;
    const QRect a = area & img.rect();
    for (int y = a.top(); y <= a.bottom(); ++y)
        for (int x = a.left(); x <= a.right(); ++x)
            if (keep(rgbAt(img, x, y)))
                box |= QRect(x, y, 1, 1);
    return box;
}

// The bounding box of the pixels that differ from the background.
inline QRect inkBox(const QImage &img, QRgb background, const QRect &area = QRect(0, 0, 1 << 20, 1 << 20))
{
    return pixelsWhere(img, area, [&](QRgb c) { return c != (background & 0xFFFFFF); });
}

// True when the pixels of a inside area equal those of b moved by (dx, dy).
inline bool sameShifted(const QImage &a, const QImage &b, const QRect &area, int dx, int dy)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (a.pixel(x, y) != b.pixel(x + dx, y + dy))
                return false;
    return true;
}

} // namespace painttest
