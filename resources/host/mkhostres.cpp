// Build-time generator of the printer host's small pictures: the status LEDs and the panel's button icons.
// They are drawn from code so that no binary pictures live in the source tree.
// Usage: mkhostres <output folder>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QVector>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

constexpr int ledSize = 16;
// The icon drawings below use fixed coordinates from 0 to 16, y down; changing this number alone
// would not scale them.
constexpr int iconSize = 16;
constexpr double pi = 3.14159265358979323846;

const QColor ink(0xE0, 0xE4, 0xE8);
const QColor accent(0x4C, 0xC2, 0xFF);
const QColor warm(0xFF, 0x8A, 0x3C);
const QColor highlight(0xFF, 0xE0, 0x30);

// A round lamp: lit it glows with a bright centre, dark it shows the same hue dimmed behind glass.
QImage led(const QColor &colour, bool lit)
{
    QImage img(ledSize, ledSize, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it has to be cleared before anything is drawn.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(ledSize / 2.0, ledSize / 2.0);
    // 6.5 for a 16 pixel lamp; with half of the 1 pixel outline it reaches 7 from the centre and
    // leaves a clear margin of one pixel.
    const double r = ledSize / 2.0 - 1.5;
    // darker(330) divides the brightness by 3.3, so a full 255 becomes about 77 with the hue kept.
    const QColor body = lit ? colour : colour.darker(330);
    // The gradient's centre lies up and to the left by a third of the radius, as if light fell
    // from there.
    QRadialGradient glass(centre - QPointF(r / 3, r / 3), r * 1.4);
    glass.setColorAt(0, lit ? body.lighter(170) : body.lighter(130));
    glass.setColorAt(0.5, body);
    glass.setColorAt(1, body.darker(lit ? 160 : 140));
    p.setPen(QPen(QColor(0x20, 0x20, 0x20), 1));
    p.setBrush(glass);
    p.drawEllipse(centre, r, r);
    if (lit) {
        // The glint sits on the gradient's centre, half transparent so that the colour shows
        // through.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 170));
        p.drawEllipse(centre - QPointF(r / 3, r / 3), r / 4, r / 4);
    }
    return img;
}

using Drawing = std::function<void(QPainter &)>;

QPolygonF points(std::initializer_list<QPointF> list)
{
    return QPolygonF(QVector<QPointF>(list));
}

// Gives each drawing a fresh painter with the common ink pen and no fill, so a drawing may change
// pen and brush without putting them back.
QImage icon(const Drawing &draw)
{
    QImage img(iconSize, iconSize, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ink, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    draw(p);
    return img;
}

// The angle is the direction the arrow points in, in radians; with y down, pi / 2 points down.
// Both wings run back from the tip, 0.5 radians to either side. Tip (4.5, 14), angle pi / 2 and
// size 3.5 put them at about (2.8, 10.9) and (6.2, 10.9).
void arrowHead(QPainter &p, QPointF tip, double angle, double size)
{
    const QPointF a = tip - size * QPointF(std::cos(angle - 0.5), std::sin(angle - 0.5));
    const QPointF b = tip - size * QPointF(std::cos(angle + 0.5), std::sin(angle + 0.5));
    p.drawPolyline(points({a, tip, b}));
}

void reconnect(QPainter &p)
{
    const QRectF box(3, 3, 10, 10);
    // drawArc counts in sixteenths of a degree, counter-clockwise from three o'clock: the arcs
    // cover 30 to 180 and 210 to 360 degrees, with gaps of 30 between them.
    p.drawArc(box, 30 * 16, 150 * 16);
    p.drawArc(box, 210 * 16, 150 * 16);
    // The tips lie on the circle where the arcs begin, at 210 and 30 degrees: 8 + 5 cos 30 gives
    // 12.3 and 8 - 5 sin 30 gives 5.5.
    arrowHead(p, QPointF(3.7, 10.5), pi / 2 + 0.3, 3);
    arrowHead(p, QPointF(12.3, 5.5), -pi / 2 + 0.3, 3);
}

void closeCross(QPainter &p)
{
    p.drawLine(QPointF(4, 4), QPointF(12, 12));
    p.drawLine(QPointF(12, 4), QPointF(4, 12));
}

void eye(QPainter &p)
{
    QPainterPath lid;
    lid.moveTo(1.5, 8);
    // A quadratic curve comes only halfway to its control point: with the ends at y = 8 and the
    // control at 1, the lid peaks at 4.5.
    lid.quadTo(8, 1, 14.5, 8);
    lid.quadTo(8, 15, 1.5, 8);
    p.drawPath(lid);
    p.setBrush(accent);
    p.drawEllipse(QPointF(8, 8), 2.3, 2.3);
}

void thermometer(QPainter &p)
{
    p.drawRoundedRect(QRectF(6.5, 1.5, 3, 9), 1.5, 1.5);
    p.setBrush(warm);
    p.drawEllipse(QPointF(8, 12), 2.8, 2.8);
    // The pen changes after the bulb is drawn, so the bulb keeps its ink outline. The column
    // starts at y = 10, inside the bulb, and so joins it without a gap.
    p.setPen(QPen(warm, 1.5));
    p.drawLine(QPointF(8, 10), QPointF(8, 5));
}

void fan(QPainter &p)
{
    p.setBrush(ink);
    for (int k = 0; k < 3; ++k) {
        // The blade is described once around the origin and turned by 0, 120 and 240 degrees.
        // Without save and restore the shifts and turns would add up, and the hub below would land
        // off centre.
        p.save();
        p.translate(8, 8);
        p.rotate(120 * k);
        QPainterPath blade;
        blade.moveTo(0, 0);
        blade.cubicTo(1, -4, 5, -6, 6, -3);
        blade.cubicTo(4, -2, 2, -1, 0, 0);
        p.drawPath(blade);
        p.restore();
    }
    p.setBrush(accent);
    p.drawEllipse(QPointF(8, 8), 1.6, 1.6);
}

void sliders(QPainter &p)
{
    const double knob[3] = {5, 10, 7};
    for (int k = 0; k < 3; ++k) {
        const double y = 3.5 + 4.5 * k;
        p.drawLine(QPointF(2, y), QPointF(14, y));
        p.setBrush(accent);
        // Drawn after its line, so the filled knob covers the line beneath it.
        p.drawEllipse(QPointF(knob[k], y), 1.6, 1.6);
    }
}

void folderIcon(QPainter &p, const QColor &fill)
{
    QPainterPath shape;
    shape.moveTo(1.5, 3.5);
    shape.lineTo(6, 3.5);
    shape.lineTo(7.5, 5);
    shape.lineTo(14.5, 5);
    shape.lineTo(14.5, 13);
    shape.lineTo(1.5, 13);
    shape.closeSubpath();
    p.setBrush(fill);
    p.drawPath(shape);
}

void playPause(QPainter &p, const QColor &fill)
{
    p.setBrush(fill);
    p.drawPolygon(points({QPointF(2, 3), QPointF(8.5, 8), QPointF(2, 13)}));
    // Set only after the triangle, which keeps the ink outline whatever the fill; the two bars
    // take the fill colour itself.
    p.setPen(QPen(fill, 2));
    p.drawLine(QPointF(11, 3.5), QPointF(11, 12.5));
    p.drawLine(QPointF(14, 3.5), QPointF(14, 12.5));
}

void stopSquare(QPainter &p)
{
    p.setBrush(ink);
    p.drawRect(QRectF(4, 4, 8, 8));
}

// A nozzle with an arrow: down pushes filament out, up pulls it back.
void nozzle(QPainter &p, bool down)
{
    p.setBrush(QColor(0x90, 0x98, 0xA0));
    p.drawPolygon(points(
        {QPointF(9, 9), QPointF(15, 9), QPointF(13.5, 12), QPointF(12.5, 14), QPointF(11.5, 14), QPointF(10.5, 12)}));
    p.setPen(QPen(down ? warm : accent, 1.6, Qt::SolidLine, Qt::RoundCap));
    // Both directions share this shaft; the end that gets the head and the colour tell them apart.
    p.drawLine(QPointF(4.5, 2), QPointF(4.5, 13));
    if (down)
        arrowHead(p, QPointF(4.5, 14), pi / 2, 3.5);
    else
        arrowHead(p, QPointF(4.5, 1.5), -pi / 2, 3.5);
}

void motorOff(QPainter &p)
{
    p.drawRect(QRectF(2.5, 4.5, 9, 8));
    p.drawLine(QPointF(11.5, 8.5), QPointF(14.5, 8.5));
    p.setPen(QPen(QColor(0xFF, 0x50, 0x50), 1.8, Qt::SolidLine, Qt::RoundCap));
    // Drawn last, so the red stroke crosses over the motor and its shaft.
    p.drawLine(QPointF(1.5, 14.5), QPointF(14.5, 1.5));
}

void house(QPainter &p)
{
    p.drawPolyline(points({QPointF(1.5, 7.5), QPointF(8, 1.5), QPointF(14.5, 7.5)}));
    // The walls start at y = 6, just under the roof line, which passes x = 3.5 at about 5.7.
    p.drawPolyline(points({QPointF(3.5, 6), QPointF(3.5, 14.5), QPointF(12.5, 14.5), QPointF(12.5, 6)}));
}

// The axis letters are drawn as strokes: the generator runs without a font system.
void homeXY(QPainter &p)
{
    // The house comes first because it is drawn with the caller's pen; the accent pen set next is
    // for the letters alone.
    house(p);
    p.setPen(QPen(accent, 1.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(5, 8), QPointF(7.5, 12.5));
    p.drawLine(QPointF(7.5, 8), QPointF(5, 12.5));
    // The two arms of the Y meet at (9.75, 10.25), where its stem begins.
    p.drawLine(QPointF(8.5, 8), QPointF(9.75, 10.25));
    p.drawLine(QPointF(11, 8), QPointF(9.75, 10.25));
    p.drawLine(QPointF(9.75, 10.25), QPointF(9.75, 12.5));
}

void homeZ(QPainter &p)
{
    house(p);
    p.setPen(QPen(accent, 1.2, Qt::SolidLine, Qt::RoundCap));
    p.drawPolyline(points({QPointF(6, 8), QPointF(10, 8), QPointF(6, 12.5), QPointF(10, 12.5)}));
}

void terminal(QPainter &p)
{
    p.drawRoundedRect(QRectF(1.5, 2.5, 13, 11), 1.5, 1.5);
    p.setPen(QPen(QColor(0x60, 0xFF, 0x60), 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(points({QPointF(4, 6), QPointF(6.5, 8), QPointF(4, 10)}));
    p.drawLine(QPointF(8, 10.5), QPointF(11.5, 10.5));
}

void extras(QPainter &p)
{
    p.setBrush(ink);
    p.setPen(Qt::NoPen);
    for (int k = 0; k < 3; ++k)
        p.drawEllipse(QPointF(3.5 + 4.5 * k, 8), 1.6, 1.6);
}

// Reports a failure and returns it instead of ending the program, so the caller can go on with the
// other pictures.
bool save(const QImage &img, const QString &folder, const QString &name)
{
    if (img.save(folder + name, "PNG"))
        return true;
    std::fprintf(stderr, "mkhostres: cannot write %s\n", qPrintable(folder + name));
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    // Wrong usage exits with 2, a picture that could not be written with 1.
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkhostres <output folder>\n");
        return 2;
    }
    // The slash is needed because save joins folder and name as plain text.
    const QString folder = QString::fromLocal8Bit(argv[1]) + '/';
    QDir().mkpath(folder);
    bool ok = true;

    const struct
    {
        const char *name;
        QColor colour;
    } lamps[] = {{"aqua", QColor(0x00, 0xFF, 0xFF)},
                 {"green", QColor(0x30, 0xFF, 0x30)},
                 {"red", QColor(0xFF, 0x30, 0x20)},
                 {"yellow", QColor(0xFF, 0xE8, 0x20)},
                 {"purple", QColor(0xC0, 0x40, 0xFF)}};
    for (const auto &lamp : lamps) {
        // &= evaluates its right side even when ok is already false, so one failed picture does
        // not keep the rest from being written.
        ok &= save(led(lamp.colour, true), folder, QString("led_%1_on.png").arg(lamp.name));
        ok &= save(led(lamp.colour, false), folder, QString("led_%1_off.png").arg(lamp.name));
    }
    // Gray exists only in the dark form.
    ok &= save(led(QColor(0xA0, 0xA0, 0xA0), false), folder, "led_gray_off.png");

    // File names with their drawings. Drawings that take a colour or a direction are wrapped in
    // lambdas that fix it, which is how one shape yields two files.
    const struct
    {
        const char *name;
        Drawing draw;
    } icons[] = {
        {"reconnect.png", reconnect},
        {"close.png", closeCross},
        {"view.png", eye},
        {"thermo.png", thermometer},
        {"fan.png", fan},
        {"tweak.png", sliders},
        {"load.png", [](QPainter &p) { folderIcon(p, QColor(0x70, 0x78, 0x80)); }},
        {"load_highlight.png", [](QPainter &p) { folderIcon(p, highlight); }},
        {"playpause.png", [](QPainter &p) { playPause(p, ink); }},
        {"playpause_highlight.png", [](QPainter &p) { playPause(p, highlight); }},
        {"stop.png", stopSquare},
        {"extrude.png", [](QPainter &p) { nozzle(p, true); }},
        {"retract.png", [](QPainter &p) { nozzle(p, false); }},
        {"motor_off.png", motorOff},
        {"home_xy.png", homeXY},
        {"home_z.png", homeZ},
        {"terminal.png", terminal},
        {"extras.png", extras},
    };
    for (const auto &i : icons)
        ok &= save(icon(i.draw), folder, i.name);
    return ok ? 0 : 1;
}
