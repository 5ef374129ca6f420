// Build-time generator of the program's artwork: textures, the icon sheet, the heat palette and the print-head
// mesh. Everything is drawn from code so that no binary pictures live in the source tree.
// Usage: mkres <output folder>
#include <QColor>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QVector3D>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr double pi = 3.14159265358979323846;

// Anchors of the heat palette rows at columns 0, 16, 32, 48 and 62; the colours between are linear.
constexpr int paletteAnchorColumns[5] = {0, 16, 32, 48, 62};
constexpr QRgb paletteAnchors[9][5] = {
    {0x010201, 0x424041, 0x848484, 0xBFBFBF, 0xF7F7F7}, {0x010015, 0x94009D, 0xE64B13, 0xFEB200, 0xFDF7CC},
    {0x010002, 0x006B4D, 0x90FD1C, 0xFE2549, 0xFEE3FE}, {0x0031DB, 0x38DFCC, 0xB1EE4D, 0xFB6B07, 0x8C1400},
    {0x000001, 0x2F6667, 0xA6C03D, 0xFFBC00, 0xFF1200}, {0x000003, 0x004AFD, 0x00FE76, 0xC5FC00, 0xFE2401},
    {0x030003, 0x1800FE, 0x019D35, 0xFDBC00, 0xFDCCCC}, {0x000000, 0x474747, 0xA4A4A4, 0xF1C5C6, 0xFC1B1C},
    {0xFFFFFF, 0xBDBDBD, 0x7A7A7A, 0x3F3F3F, 0x080808}};

QRgb mix(QRgb a, QRgb b, double t)
{
    auto channel = [t](int x, int y) { return int(std::lround(x + (y - x) * t)); };
    return qRgb(channel(qRed(a), qRed(b)), channel(qGreen(a), qGreen(b)), channel(qBlue(a), qBlue(b)));
}

QImage heatPalette()
{
    QImage img(64, 9, QImage::Format_RGB32);
    for (int row = 0; row < 9; ++row) {
        for (int x = 0; x < 64; ++x) {
            int k = 0;
            while (k < 3 && x > paletteAnchorColumns[k + 1])
                ++k;
            const int x0 = paletteAnchorColumns[k], x1 = paletteAnchorColumns[k + 1];
            const double t = std::min(1.0, double(x - x0) / (x1 - x0)); // column 63 repeats column 62
            img.setPixel(x, row, mix(paletteAnchors[row][k], paletteAnchors[row][k + 1], t));
        }
    }
    return img;
}

// Panorama of the upper hemisphere, as the sky dome stretches it and the reflections read it: the top row looks
// straight up, the bottom row at the horizon. Both show the bottom row all over the lower hemisphere, so the
// last rows fade into a muted haze that serves as the floor behind the grid.
QImage skydome()
{
    QImage img(2048, 512, QImage::Format_RGB32);
    const QRgb zenith = 0x1F4F9A, horizon = 0xCFE0F2, haze = 0x7D8A96;
    for (int y = 0; y < img.height(); ++y) {
        const double elevation = (1 - (y + 0.5) / img.height()) * pi / 2; // radians above the horizon
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const double azimuth = (x + 0.5) / img.width() * 2 * pi;
            QRgb c = mix(horizon, zenith, std::pow(elevation / (pi / 2), 0.6));
            // Soft cloud bands that wrap around seamlessly.
            const double cloud = 0.5 + 0.25 * std::sin(3 * azimuth + 5 * elevation) +
                                 0.25 * std::sin(7 * azimuth - 11 * elevation + 1.3);
            const double amount = std::max(0.0, cloud - 0.6) * 1.5 * (1 - elevation / (pi / 2));
            c = mix(c, 0xF4F6F8, std::min(1.0, amount));
            // A sun high in the south-east gives the reflections a highlight.
            const double sunAz = 2.2, sunEl = 0.9;
            const double cosAngle = std::sin(elevation) * std::sin(sunEl) +
                                    std::cos(elevation) * std::cos(sunEl) * std::cos(azimuth - sunAz);
            const double sun = std::pow(std::max(0.0, cosAngle), 400.0);
            c = mix(c, 0xFFFFF4, std::min(1.0, sun * 1.5));
            // The lowest tenth of the sky sinks into the haze.
            line[x] = mix(c, haze, std::clamp(1 - elevation / (pi / 20), 0.0, 1.0));
        }
    }
    return img;
}

// One tile of 50 mm: thin lines every millimetre, bright lines every 10 mm, seamless when repeated.
QImage mmGrid()
{
    const int size = 512;
    QImage img(size, size, QImage::Format_RGB32);
    img.fill(QColor(0x9A, 0x9A, 0x9A));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const double mm = size / 50.0;
    for (int i = 0; i <= 50; ++i) {
        const bool major = i % 10 == 0;
        p.setPen(QPen(major ? QColor(0xFF, 0xFF, 0xFF) : QColor(0xB6, 0xB6, 0xB6), major ? 2.5 : 1.0));
        const double at = i * mm;
        p.drawLine(QPointF(at, -2), QPointF(at, size + 2));
        p.drawLine(QPointF(-2, at), QPointF(size + 2, at));
    }
    return img;
}

// The emblem: three stacked layers of a print on a ring, drawn in white into a square of the given size.
void drawEmblem(QPainter &p, double size)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, size * 0.05));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(size * 0.08, size * 0.08, size * 0.84, size * 0.84));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    for (int i = 0; i < 3; ++i) {
        const double w = size * (0.50 - 0.1 * i), h = size * 0.1;
        const double top = size * (0.62 - 0.14 * i);
        p.drawRoundedRect(QRectF((size - w) / 2, top, w, h), h / 2, h / 2);
    }
}

QImage logo()
{
    QImage img(683, 683, QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    drawEmblem(p, img.width());
    return img;
}

QImage logoRep()
{
    QImage img(512, 512, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    drawEmblem(p, img.width());
    return img;
}

// What the settings dialog shows for a parameter without a preview, 400 x 300: the emblem in grey on black,
// struck through. No text: the generator runs without fonts.
QImage noPreviewAvailable()
{
    QImage img(400, 300, QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    p.setOpacity(0.35);
    const double size = 200;
    p.translate((img.width() - size) / 2, (img.height() - size) / 2);
    drawEmblem(p, size);
    p.setOpacity(1);
    p.setPen(QPen(QColor(0x80, 0x80, 0x80), size * 0.05, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(size * 0.2, size * 0.8), QPointF(size * 0.8, size * 0.2));
    return img;
}

// ---- Icon sheet: 8 x 8 cells of 64 pixels, white glyphs on black; the first pixel row and column of each cell
// is a grid line. A button shows its cell's top part above its caption, so every glyph is drawn within about
// 38 x 38 pixels around the point (32, 25) of its cell, here the origin, y down.

void arrowHead(QPainter &p, const QPointF &tip, const QPointF &direction, double size)
{
    const double length = std::hypot(direction.x(), direction.y());
    const QPointF d = direction / length, n(-d.y(), d.x());
    const QPointF base = tip - d * size;
    const QPointF head[3] = {tip, base + n * size * 0.6, base - n * size * 0.6};
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPolygon(head, 3);
    p.restore();
}

// A line ending in an arrow head at b.
void arrow(QPainter &p, const QPointF &a, const QPointF &b, double head)
{
    const QPointF d = b - a;
    p.drawLine(a, b - d / std::hypot(d.x(), d.y()) * head * 0.8);
    arrowHead(p, b, d, head);
}

// An arc of the circle around c counter-clockwise (as seen) from angle `from` over `span` degrees, with an arrow
// head at its end.
void arcArrow(QPainter &p, const QPointF &c, double radius, double from, double span)
{
    const QRectF circle(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius);
    const double sense = span > 0 ? 1 : -1;
    QPainterPath arc;
    arc.arcMoveTo(circle, from);
    arc.arcTo(circle, from, span - 8 * sense); // the stroke ends inside the head, not beyond its tip
    p.drawPath(arc);
    const double end = (from + span) * pi / 180;
    const QPointF tip = c + QPointF(std::cos(end), -std::sin(end)) * radius;
    arrowHead(p, tip, QPointF(-std::sin(end), -std::cos(end)) * sense, 9);
}

void undo(QPainter &p)
{
    arcArrow(p, QPointF(2, 6), 16, -35, 210);
}

void redo(QPainter &p)
{
    p.scale(-1, 1);
    undo(p);
}

void pointer(QPainter &p)
{
    const QPointF pointer[7] = {{-9, -17}, {-9, 11}, {-2, 4}, {3, 15}, {8, 13}, {3, 2}, {12, 2}};
    p.setBrush(Qt::white);
    p.drawPolygon(pointer, 7);
}

void moveArrows(QPainter &p)
{
    for (const QPointF &d : {QPointF(1, 0), QPointF(-1, 0), QPointF(0, 1), QPointF(0, -1)})
        arrow(p, QPointF(0, 0), d * 18, 9);
}

void rotateArc(QPainter &p)
{
    arcArrow(p, QPointF(0, 0), 14, 110, 300);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(0, 0), 2.5, 2.5);
}

void scaleCorner(QPainter &p)
{
    p.drawRect(QRectF(-17, -17, 34, 34));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(-17, 3, 14, 14));
    arrow(p, QPointF(-4, 4), QPointF(13, -13), 9);
}

void plus(QPainter &p)
{
    p.setPen(QPen(Qt::white, 7, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(-15, 0), QPointF(15, 0));
    p.drawLine(QPointF(0, -15), QPointF(0, 15));
}

void bin(QPainter &p)
{
    p.drawLine(QPointF(-14, -12), QPointF(14, -12));
    p.drawRect(QRectF(-5, -17, 10, 5));
    const QPointF body[4] = {{-11, -8}, {11, -8}, {9, 17}, {-9, 17}};
    p.drawPolygon(body, 4);
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    for (double x : {-4.5, 0.0, 4.5})
        p.drawLine(QPointF(x, -3), QPointF(x * 0.9, 12));
}

// A floppy disk of the given size around c; its label holds lines when `lines`.
void disk(QPainter &p, const QPointF &c, double size, bool lines)
{
    const double h = size / 2, cut = size * 0.2;
    const QPointF outline[5] = {c + QPointF(-h, -h), c + QPointF(h - cut, -h), c + QPointF(h, -h + cut),
                                c + QPointF(h, h), c + QPointF(-h, h)};
    p.drawPolygon(outline, 5);
    p.save();
    p.setBrush(Qt::white);
    p.drawRect(QRectF(c + QPointF(-h * 0.5, -h), QSizeF(h * 0.95, h * 0.6)));
    p.restore();
    const QRectF label(c + QPointF(-h * 0.65, h * 0.15), QSizeF(h * 1.3, h * 0.85));
    p.drawRect(label);
    if (lines) {
        p.save();
        p.setPen(QPen(Qt::white, 1.5));
        for (int i = 1; i <= 2; ++i) {
            const double y = label.top() + label.height() * i / 3;
            p.drawLine(QPointF(label.left() + 3, y), QPointF(label.right() - 3, y));
        }
        p.restore();
    }
}

void saveDisk(QPainter &p)
{
    disk(p, QPointF(0, 0), 34, false);
}

void saveAs(QPainter &p)
{
    disk(p, QPointF(-4, 4), 28, false);
    // A pencil writing the new name.
    p.save();
    p.translate(11, -9);
    p.rotate(45);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(-3, -10, 6, 14));
    const QPointF tip[3] = {{-3, 5}, {3, 5}, {0, 11}};
    p.drawPolygon(tip, 3);
    p.restore();
}

// An open folder; with `lines` a sheet of G-code sticks out of it.
void folder(QPainter &p, bool lines)
{
    const QPointF back[6] = {{-17, 15}, {-17, -13}, {-8, -13}, {-5, -9}, {13, -9}, {13, -2}};
    p.drawPolyline(back, 6);
    if (lines) {
        p.save();
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
        for (double y : {-15.0, -10.0, -5.0})
            p.drawLine(QPointF(-6, y), QPointF(14, y));
        p.restore();
    }
    const QPointF front[4] = {{-17, 15}, {-10, -1}, {18, -1}, {11, 15}};
    p.setBrush(Qt::white);
    p.drawPolygon(front, 4);
}

void openFolder(QPainter &p)
{
    folder(p, false);
}

void newProject(QPainter &p)
{
    const QPointF page[5] = {{-12, -17}, {4, -17}, {12, -9}, {12, 17}, {-12, 17}};
    p.drawPolygon(page, 5);
    const QPointF fold[3] = {{4, -17}, {4, -9}, {12, -9}};
    p.drawPolyline(fold, 3);
    // A spark: something new.
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 4; ++i) {
        const double a = i * pi / 4;
        const QPointF d(std::cos(a) * 5, std::sin(a) * 5);
        p.drawLine(QPointF(0, 4) - d, QPointF(0, 4) + d);
    }
}

void exportModel(QPainter &p)
{
    const QPointF tray[4] = {{-16, 2}, {-16, 16}, {16, 16}, {16, 2}};
    p.drawPolyline(tray, 4);
    arrow(p, QPointF(0, 10), QPointF(0, -18), 11);
}

void autoDrop(QPainter &p)
{
    p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(-17, 16), QPointF(17, 16));
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(-7, -18, 14, 12));
    arrow(p, QPointF(0, -4), QPointF(0, 12), 8);
}

void dropPlane(QPainter &p)
{
    // A face of a tilted object turns down onto the plate.
    const QPointF plate[4] = {{-18, 17}, {8, 17}, {18, 8}, {-8, 8}};
    p.save();
    p.setBrush(QColor(0x90, 0x90, 0x90));
    p.drawPolygon(plate, 4);
    p.restore();
    p.save();
    p.translate(-5, -7);
    p.rotate(-30);
    p.drawRect(QRectF(-7, -7, 14, 14));
    p.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(-7, 7), QPointF(7, 7));
    p.restore();
    arcArrow(p, QPointF(-5, -7), 15, 50, -95);
}

void supports(QPainter &p)
{
    p.setBrush(Qt::white);
    p.drawRect(QRectF(-17, -17, 34, 8));
    for (double x : {-12.0, 0.0, 12.0})
        p.drawLine(QPointF(x, -9), QPointF(x, 13));
    p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(-18, 17), QPointF(18, 17));
}

void objects(QPainter &p)
{
    const double w = 16, h = 9;
    const QPointF top[4] = {{0, -18}, {w, -18 + h}, {0, -18 + 2 * h}, {-w, -18 + h}};
    const QPointF outline[6] = {{0, -18}, {w, -18 + h}, {w, 9}, {0, 18}, {-w, 9}, {-w, -18 + h}};
    p.drawPolygon(outline, 6);
    p.setBrush(Qt::white);
    p.drawPolygon(top, 4);
    p.drawLine(QPointF(0, -18 + 2 * h), QPointF(0, 18));
}

void slice(QPainter &p)
{
    // A model cut into layers, a knife passing between two of them.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    const double widths[4] = {32, 27, 21, 14};
    for (int i = 0; i < 4; ++i)
        p.drawRoundedRect(QRectF(-widths[i] / 2, 13 - i * 10, widths[i], 5), 2, 2);
    const QPointF blade[4] = {{-20, 2}, {-15, -1}, {7, -1}, {7, 2}};
    p.drawPolygon(blade, 4);
    p.drawRoundedRect(QRectF(8, -2.5, 12, 6), 2, 2);
}

// A tool path that meanders over the layer, row after row.
void meander(QPainter &p)
{
    QPainterPath path;
    path.moveTo(-17, -14);
    for (int row = 0; row < 4; ++row) {
        const double y = -14 + row * 9.5, x = row % 2 ? -17 : 17;
        path.lineTo(x, y);
        if (row < 3)
            path.lineTo(x, y + 9.5);
    }
    p.drawPath(path);
}

void gcodeLayers(QPainter &p)
{
    meander(p);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(17, 14.5), 3, 3);
}

void saveGCode(QPainter &p)
{
    disk(p, QPointF(0, 0), 34, true);
}

void loadGCode(QPainter &p)
{
    folder(p, true);
}

void clearGCode(QPainter &p)
{
    p.save();
    p.setPen(QPen(QColor(0x90, 0x90, 0x90), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    meander(p);
    p.restore();
    p.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(-13, -13), QPointF(13, 13));
    p.drawLine(QPointF(-13, 13), QPointF(13, -13));
}

void printer(QPainter &p)
{
    // The printer's frame, its head over the bed and the first layers of a part.
    const QPointF frame[4] = {{-17, 18}, {-17, -17}, {17, -17}, {17, 18}};
    p.drawPolyline(frame, 4);
    p.drawLine(QPointF(-17, -10), QPointF(17, -10));
    p.setBrush(Qt::white);
    const QPointF head[5] = {{-6, -13}, {6, -13}, {6, -5}, {0, 1}, {-6, -5}};
    p.drawPolygon(head, 5);
    p.drawRect(QRectF(-8, 7, 16, 5));
    p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(-15, 14.5), QPointF(15, 14.5));
}

void gear(QPainter &p)
{
    QPainterPath teeth;
    const int n = 8;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * pi * i / n, half = pi / n * 0.45;
        const double corners[4][2] = {{a - half * 1.6, 12.5}, {a - half, 18}, {a + half, 18}, {a + half * 1.6, 12.5}};
        for (const auto &c : corners) {
            const QPointF q(std::cos(c[0]) * c[1], std::sin(c[0]) * c[1]);
            if (i == 0 && &c == &corners[0])
                teeth.moveTo(q);
            else
                teeth.lineTo(q);
        }
    }
    teeth.closeSubpath();
    teeth.addEllipse(QPointF(0, 0), 5.5, 5.5); // the hole, by the odd-even fill
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(teeth);
}

void stats(QPainter &p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    const double heights[4] = {14, 26, 19, 33};
    for (int i = 0; i < 4; ++i)
        p.drawRect(QRectF(-17 + i * 9, 17 - heights[i], 7, heights[i]));
}

QImage icons()
{
    const struct
    {
        int icon; // row * 16 + column
        void (*draw)(QPainter &);
    } glyphs[] = {
        {1, pointer},    {2, moveArrows}, {3, rotateArc},    {4, scaleCorner},  {5, plus},        {6, bin},
        {16, undo},      {17, redo},      {18, saveDisk},    {19, openFolder},  {20, newProject}, {21, saveAs},
        {22, autoDrop},  {23, slice},     {34, supports},    {35, gcodeLayers}, {37, supports},   {38, objects},
        {39, slice},     {48, saveGCode}, {49, loadGCode},   {50, clearGCode},  {51, printer},    {52, exportModel},
        {53, dropPlane}, {54, gear},      {55, gcodeLayers}, {64, stats},
    };
    const int cell = 64;
    QImage img(8 * cell, 8 * cell, QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    p.setPen(Qt::white);
    for (int i = 0; i < 8; ++i) {
        p.drawLine(0, i * cell, img.width() - 1, i * cell);
        p.drawLine(i * cell, 0, i * cell, img.height() - 1);
    }
    p.setRenderHint(QPainter::Antialiasing);
    for (const auto &g : glyphs) {
        p.save();
        p.translate((g.icon % 16) * cell + 32, (g.icon / 16) * cell + 25);
        p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        g.draw(p);
        p.restore();
    }
    return img;
}

// ---- Print-head mesh, STL frame (z up), millimetres

struct Tri
{
    QVector3D a, b, c;
};

// A prism between two rings of corners (counter-clockwise seen from above), with caps; outward winding.
void addPrism(QVector<Tri> &out, const QVector<QVector3D> &bottom, const QVector<QVector3D> &top)
{
    const int n = bottom.size();
    for (int i = 0; i < n; ++i) {
        const int j = (i + 1) % n;
        out.append({bottom[i], bottom[j], top[j]});
        out.append({bottom[i], top[j], top[i]});
    }
    // Caps as fans; a ring whose corners coincide (a cone's tip) gives no area.
    for (int i = 1; i + 1 < n; ++i) {
        out.append({top[0], top[i], top[i + 1]});
        out.append({bottom[0], bottom[i + 1], bottom[i]});
    }
}

QVector<QVector3D> ring(int sides, double radius, double z, double turn)
{
    QVector<QVector3D> r;
    for (int i = 0; i < sides; ++i) {
        const double a = turn + 2 * pi * i / sides;
        r.append(QVector3D(float(radius * std::cos(a)), float(radius * std::sin(a)), float(z)));
    }
    return r;
}

// About 30 x 30 x 40 mm: a cooler body, a heater block and a nozzle whose tip is the bottom centre (0, 0, 0).
QByteArray headStl()
{
    QVector<Tri> tris;
    const double body = 15 * std::sqrt(2.0); // square of side 30
    addPrism(tris, ring(4, body, 16, pi / 4), ring(4, body, 40, pi / 4));
    addPrism(tris, ring(4, 8 * std::sqrt(2.0), 6, pi / 4), ring(4, 8 * std::sqrt(2.0), 16, pi / 4));
    addPrism(tris, ring(12, 0.3, 0, 0), ring(12, 3.5, 6, 0));

    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    s.setByteOrder(QDataStream::LittleEndian);
    s.setFloatingPointPrecision(QDataStream::SinglePrecision);
    QByteArray header(80, '\0');
    header.replace(0, 10, "print head");
    s.writeRawData(header.constData(), header.size());
    s << quint32(tris.size());
    for (const Tri &t : tris) {
        const QVector3D n = QVector3D::normal(t.a, t.b, t.c);
        for (const QVector3D &v : {n, t.a, t.b, t.c})
            s << v.x() << v.y() << v.z();
        s << quint16(0);
    }
    return bytes;
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkres <output folder>\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]) + "/";
    QDir().mkpath(dir);
    const struct
    {
        const char *name;
        QImage image;
    } images[] = {{"heatPalette.png", heatPalette()},
                  {"skydome.png", skydome()},
                  {"mmGrid.png", mmGrid()},
                  {"logo.png", logo()},
                  {"logoRep.png", logoRep()},
                  {"icons.png", icons()},
                  {"noPreviewAvailable.png", noPreviewAvailable()}};
    for (const auto &i : images) {
        if (!i.image.save(dir + i.name, "PNG")) {
            std::fprintf(stderr, "mkres: cannot write %s\n", i.name);
            return 1;
        }
    }
    if (!writeBytes(dir + "head.stl", headStl())) {
        std::fprintf(stderr, "mkres: cannot write head.stl\n");
        return 1;
    }
    return 0;
}
