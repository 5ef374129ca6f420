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

// Panorama of the upper hemisphere, as the sky dome stretches it: the top row looks straight up, the bottom row
// at the horizon. The dome shows the bottom row all over the lower hemisphere, so the last rows fade into a
// muted haze that serves as the floor behind the grid.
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

// 8 x 8 cells of 64 pixels, white glyphs on black; the first pixel row and column of each cell is a grid line.
QImage icons()
{
    const int cell = 64;
    QImage img(8 * cell, 8 * cell, QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            p.setRenderHint(QPainter::Antialiasing, false);
            p.setPen(Qt::white);
            p.drawLine(c * cell, r * cell, c * cell + cell - 1, r * cell);
            p.drawLine(c * cell, r * cell, c * cell, r * cell + cell - 1);

            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            p.translate(c * cell + 32.5, r * cell + 32.5);
            p.rotate(45.0 * r);
            p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(c % 2 ? QBrush(Qt::white) : QBrush(Qt::NoBrush));
            switch (c / 2) {
            case 0:
                p.drawEllipse(QPointF(0, 0), 16, 16);
                break;
            case 1:
                p.drawRect(QRectF(-15, -15, 30, 30));
                break;
            case 2: {
                const QPointF tri[3] = {QPointF(0, -18), QPointF(16, 12), QPointF(-16, 12)};
                p.drawPolygon(tri, 3);
                break;
            }
            default: { // an arrow
                QPainterPath arrow;
                arrow.moveTo(-16, -5);
                arrow.lineTo(2, -5);
                arrow.lineTo(2, -14);
                arrow.lineTo(18, 0);
                arrow.lineTo(2, 14);
                arrow.lineTo(2, 5);
                arrow.lineTo(-16, 5);
                arrow.closeSubpath();
                p.drawPath(arrow);
                break;
            }
            }
            p.restore();
        }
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
    } images[] = {{"heatPalette.png", heatPalette()}, {"skydome.png", skydome()},
                  {"mmGrid.png", mmGrid()},           {"logo.png", logo()},
                  {"logoRep.png", logoRep()},         {"icons.png", icons()}};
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
