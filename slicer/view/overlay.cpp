#include "slicer/view/overlay.h"

#include "common/segtype.h"
#include "common/utils.h"
#include "slicer/render/heatpal.h"
#include "slicer/view/btnsys.h"
#include "slicer/view/gcodecolor.h"
#include "slicer/view/gcodemodel.h"
#include "slicer/view/glviewer.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <QStringList>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace {

constexpr QRgb white = 0xFFFFFF;
constexpr QRgb black = 0x000000;
constexpr QRgb yellow = 0xFFFF00;
constexpr QRgb shadowColour = 0x010101;
constexpr Qt::Alignment topLeft = Qt::AlignLeft | Qt::AlignTop;

// The smallest legend text: below it a label runs past its field rather than turning into dots.
constexpr int minSwatchPixels = 7;

// The legend's place and field sizes.
constexpr int legendX = 10;
constexpr int legendY = 40;
constexpr int legendRowHeight = 18;

QColor rgb(QRgb c)
{
    return QColor(0xFF000000u | c);
}

QString number(float v, int decimals)
{
    return QString::number(double(v), 'f', decimals);
}

// The colour scale's own palette, apart from the one the G-code colouring cuts runs with.
HeatPal &scalePalette()
{
    static HeatPal pal;
    return pal;
}

// Lines of the G-code block either side of the selected line: as many as fit in the view's height less
// 150 pixels, 1 to 16.
int gcodeContextLines(const QPainter &painter, int height)
{
    const int lineHeight = QFontMetrics(painter.font()).height();
    return std::clamp((height - 150) / lineHeight / 2, 1, 16);
}

// Laying text out is most of an overlay's time, and its texts change seldom between frames: each text is
// measured once and drawn once, with its shadow, into an image that is painted until the text, its colour or
// the font changes. The cache is emptied when it grows past what a few frames use, as while the G-code block
// scrolls.
struct TextCache
{
    QHash<QString, QRectF> boxes;
    QHash<QString, QImage> images;
    qint64 imageBytes = 0;

    static constexpr int maxEntries = 512;
    static constexpr qint64 maxImageBytes = 16 << 20;
    void keepSmall()
    {
        if (boxes.size() > maxEntries)
            boxes.clear();
        if (images.size() > maxEntries || imageBytes > maxImageBytes) {
            images.clear();
            imageBytes = 0;
        }
    }
    const QImage &keep(const QString &key, const QImage &img)
    {
        imageBytes += img.sizeInBytes();
        return *images.insert(key, img);
    }
};

TextCache &textCache()
{
    static TextCache cache;
    return cache;
}

// What a text's size and look depend on besides the text: the font, and the resolution of the device, which
// sizes fonts given in points.
QString deviceFontKey(QPainter &painter)
{
    const QPaintDevice *d = painter.device();
    return painter.font().key() + '\n' +
           (d ? QString("%1 %2 %3").arg(d->logicalDpiX()).arg(d->logicalDpiY()).arg(d->devicePixelRatioF())
              : QString()) +
           '\n';
}

// The painter's font, made smaller (to no less than minSwatchPixels) until each of texts fits in room.
QFont fittedFont(const QPainter &painter, const QStringList &texts, const QSize &room)
{
    QFont f = painter.font();
    int pixels = painter.fontInfo().pixelSize();
    for (;;) {
        const QFontMetricsF metrics(f, painter.device());
        qreal widest = 0;
        for (const QString &t : texts)
            widest = std::max(widest, metrics.boundingRect(QRectF(), topLeft, t).width());
        if (pixels <= minSwatchPixels || (widest <= room.width() && metrics.height() <= room.height()))
            return f;
        f.setPixelSize(--pixels);
    }
}

QRectF measure(QPainter &painter, const QString &text)
{
    TextCache &cache = textCache();
    const QString key = deviceFontKey(painter) + text;
    auto it = cache.boxes.constFind(key);
    if (it != cache.boxes.constEnd())
        return *it;
    cache.keepSmall();
    const QRectF br = painter.boundingRect(QRectF(0, 0, 0, 0), topLeft, text);
    cache.boxes.insert(key, br);
    return br;
}

// The text in the painter's pen at (0, 0) of an image of the box's size, its shadow one pixel right and down.
// The shadow is the text's own coverage in the shadow colour, so the text is laid out once.
const QImage &textImage(QPainter &painter, const QSizeF &box, const QString &text, bool shadow)
{
    TextCache &cache = textCache();
    const QColor colour = painter.pen().color();
    const QPaintDevice *device = painter.device();
    const qreal ratio = device ? device->devicePixelRatioF() : 1.0;
    const QString key = deviceFontKey(painter) + QString::number(colour.rgba(), 16) + (shadow ? "s\n" : "\n") + text;
    auto it = cache.images.constFind(key);
    if (it != cache.images.constEnd())
        return *it;
    cache.keepSmall();
    const QSize pixels(int(std::ceil((box.width() + 1) * ratio)), int(std::ceil((box.height() + 1) * ratio)));
    const auto blank = [&] {
        QImage img(pixels, QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(ratio);
        if (device) {
            img.setDotsPerMeterX(qRound(device->logicalDpiX() / 0.0254));
            img.setDotsPerMeterY(qRound(device->logicalDpiY() / 0.0254));
        }
        img.fill(Qt::transparent);
        return img;
    };
    QImage glyphs = blank();
    QPainter p(&glyphs);
    p.setFont(painter.font());
    p.setPen(colour);
    p.drawText(QRectF(QPointF(0, 0), box), topLeft, text);
    p.end();
    if (!shadow)
        return cache.keep(key, glyphs);

    QImage shade = glyphs;
    p.begin(&shade);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(shade.rect(), rgb(shadowColour));
    p.end();
    QImage both = blank();
    p.begin(&both);
    p.drawImage(QPointF(1, 1), shade);
    p.drawImage(QPointF(0, 0), glyphs);
    p.end();
    return cache.keep(key, both);
}

void drawLegend(QPainter &painter, int x, const OverlayInput &in)
{
    // The scale marks the colours the lines have: a program printed at one speed is drawn in one colour.
    const auto present = [&in](ColorMode mode) {
        return in.gcodeModel ? in.gcodeModel->scaleEntriesPresent(mode) : QVector<bool>();
    };
    constexpr int entries = GCodeModel::scaleEntries;
    switch (in.gcodeColoring) {
    case ColorMode::Type:
        drawTypeLegend(painter, x, legendY, 70, legendRowHeight);
        break;
    case ColorMode::FeedRate:
        // From 200 mm/min, in mm/s.
        drawColorScale(painter, 3, x, legendY, 40, legendRowHeight, 3.3333333f, 150.0f, entries, 0, "FeedRate", "mm/s",
                       true, present(ColorMode::FeedRate));
        break;
    case ColorMode::Extrusion:
        drawColorScale(painter, 5, x, legendY, 40, legendRowHeight, 0.0f, 0.1f, entries, 3, "Extrusion", "mm/mm", false,
                       present(ColorMode::Extrusion));
        break;
    default:
        break;
    }
}

void drawGCodeText(QPainter &painter, const OverlayInput &in)
{
    const int n = gcodeContextLines(painter, in.height);
    const QPoint at(100, in.height / 2);
    painter.setPen(rgb(white));
    const QString block = QString::fromUtf8(in.gcodeModel->lineContextAtLine(in.currentGCodeLine, n, n));
    drawTextBox(painter, at.x(), at.y(), "cl", block, true, false);
    // The selected line stands in the middle of the block, so centred on the same point it covers its white copy.
    painter.setPen(rgb(yellow));
    const QString line = QString::fromUtf8(in.gcodeModel->lineContextAtLine(in.currentGCodeLine, 0, 0));
    if (!line.isEmpty())
        drawTextBox(painter, at.x(), at.y(), "cl", line, true, false);
}

// A legend label on its field: dark on a light field, else white with the usual shadow.
void drawSwatchLabel(QPainter &painter, int x, int y, const QByteArray &code, const QString &text, QRgb swatch)
{
    const QRgb colour = swatchTextColor(swatch);
    painter.setPen(rgb(colour));
    drawTextBox(painter, x, y, code, text, colour == white, false);
}

} // namespace

Qt::Alignment alignmentFromCode(const QByteArray &code)
{
    Qt::Alignment h = Qt::AlignHCenter, v = Qt::AlignVCenter;
    for (int i = 0; i < std::min(2, int(code.size())); ++i) {
        switch (std::toupper(static_cast<unsigned char>(code[i]))) {
        case 'L':
            h = Qt::AlignLeft;
            break;
        case 'R':
            h = Qt::AlignRight;
            break;
        case 'T':
            v = Qt::AlignTop;
            break;
        case 'B':
            v = Qt::AlignBottom;
            break;
        default:
            break;
        }
    }
    return h | v;
}

QRectF textBoxRect(QPainter &painter, int x, int y, const QByteArray &code, const QString &text)
{
    const QRectF br = measure(painter, text);
    const qreal w = br.width(), h = br.height();
    const Qt::Alignment flags = alignmentFromCode(code);
    int left = x, top = y;
    if (flags & Qt::AlignRight)
        left = int(x - w);
    else if (flags & Qt::AlignHCenter)
        left = int(left - w * 0.5);
    if (flags & Qt::AlignBottom)
        top = int(y - h);
    else if (flags & Qt::AlignVCenter)
        top = int(top - h * 0.5);
    return br.translated(left, top);
}

void drawTextBox(QPainter &painter, int x, int y, const QByteArray &code, const QString &text, bool shadow,
                 bool background)
{
    const QRectF r = textBoxRect(painter, x, y, code, text);
    if (background)
        painter.fillRect(r.adjusted(-2, -2, 2, 2), QColor(0, 0, 0, 96));
    painter.drawImage(r.topLeft(), textImage(painter, r.size(), text, shadow));
}

QString hoverLabelLines(const SelectedSegment &s)
{
    const V3f &p = s.position, &d = s.delta;
    const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    const float e = s.extrusion;
    QStringList lines;
    lines << "X" + number(p.x, 3) + " Y" + number(p.y, 3) + " Z" + number(p.z, 3) + " mm";
    if (len > 0) {
        lines << "Len: " + number(len, 3) + " mm";
        lines << "F: " + number(s.feed / 60, 1) + " mm/s";
        if (e > 0)
            lines << "E: " + number(e / len, 3) + " mm/mm";
    } else if (e != 0) {
        lines << "dE: " + number(e, 2) + " mm"; // a retraction or a priming move
    }
    return lines.join('\n');
}

void drawLeaderLabel(QPainter &painter, QPoint anchor, const QString &text)
{
    painter.setPen(rgb(white));
    const QPoint end = anchor + QPoint(26, -26);
    const QLine leader(anchor, end);
    painter.drawLines(&leader, 1);
    drawTextBox(painter, end.x(), end.y(), "bl", text, true, true);
}

QRgb swatchTextColor(QRgb swatch)
{
    // Relative luminance of the sRGB colour; the text takes whichever of black and white contrasts more with it.
    const auto linear = [](int c) {
        const double v = c / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    const double l = 0.2126 * linear(qRed(swatch)) + 0.7152 * linear(qGreen(swatch)) + 0.0722 * linear(qBlue(swatch));
    const double onWhite = 1.05 / (l + 0.05), onBlack = (l + 0.05) / 0.05;
    return onBlack > onWhite ? black : white;
}

QFont swatchFont(QPainter &painter, const QStringList &texts, const QSize &room)
{
    // Measured once per font, device and texts: the legend is painted in every frame.
    static QHash<QString, QFont> fitted;
    const QString key =
        deviceFontKey(painter) + texts.join('\n') + QString("\n%1 %2").arg(room.width()).arg(room.height());
    auto it = fitted.constFind(key);
    if (it != fitted.constEnd())
        return *it;
    if (fitted.size() > 64)
        fitted.clear();
    const QFont f = fittedFont(painter, texts, room);
    fitted.insert(key, f);
    return f;
}

void drawTypeLegend(QPainter &painter, int x, int y, int width, int rowHeight)
{
    painter.setPen(rgb(white));
    drawTextBox(painter, x + width / 2, y - 4, "BC", "Legend", true, false);
    QStringList names;
    for (int i = 0; i < segTypeCount; ++i)
        names << segTypeName(i);
    const QFont font = painter.font();
    // A name starts 2 pixels into its field and one below its top, and its shadow reaches a pixel further right;
    // only the empty room under the glyphs may reach into the gap below the field.
    painter.setFont(swatchFont(painter, names, QSize(width - 3, rowHeight - 1)));
    for (int i = 0; i < segTypeCount; ++i) {
        const int top = y + i * rowHeight;
        painter.fillRect(QRect(x, top, width, rowHeight - 1), rgb(segTypeColors[i]));
        drawSwatchLabel(painter, x + 2, top + 1, "TL", names[i], segTypeColors[i]);
    }
    painter.setFont(font);
    painter.setPen(rgb(white));
}

void drawColorScale(QPainter &painter, int paletteRow, int x, int y, int width, int rowHeight, float minValue,
                    float maxValue, int count, int decimals, const QString &title, const QString &unit,
                    bool logarithmic, const QVector<bool> &present)
{
    HeatPal &pal = scalePalette();
    if (!pal.loaded)
        pal.load();
    pal.row = std::clamp(paletteRow, 0, 8);
    painter.setPen(rgb(white));
    drawTextBox(painter, x + width / 2, y - 4, "BC", title, true, false);
    drawTextBox(painter, x + width / 2, y + 4 + count * rowHeight, "TC", unit, true, false);
    const float logMin = std::log2(minValue), logMax = std::log2(maxValue);
    QStringList labels;
    for (int i = 0; i < count; ++i) {
        // Single precision throughout, so the labels are those of the palette columns they stand on. A scale of
        // one entry has no steps: it shows the minimum on the palette's first column.
        const float v = count == 1    ? minValue
                        : logarithmic ? std::exp2(logMin + float(i) * (logMax - logMin) / float(count - 1))
                                      : minValue + float(i) * (maxValue - minValue) / float(count - 1);
        labels << QString::number(v, 'f', decimals);
    }
    const QFont font = painter.font();
    // A value ends 2 pixels before its field's right edge, one below its top (its shadow within those 2 pixels).
    painter.setFont(swatchFont(painter, labels, QSize(width - 2, rowHeight - 1)));
    for (int i = 0; i < count; ++i) {
        const float step = count > 1 ? float(i) / float(count - 1) : 0.0f;
        const int top = y + (count - 1 - i) * rowHeight;
        QRgb swatch = pal.entry(step) & 0xFFFFFFu;
        if (i < present.size() && !present[i])
            swatch = qRgb(qRed(swatch) * 35 / 100, qGreen(swatch) * 35 / 100, qBlue(swatch) * 35 / 100) & 0xFFFFFFu;
        painter.fillRect(QRect(x, top, width, rowHeight - 1), rgb(swatch));
        drawSwatchLabel(painter, x + width - 2, top + 1, "TR", labels[i], swatch);
    }
    painter.setFont(font);
    painter.setPen(rgb(white));
}

void paintOverlay(QPainter &painter, int xOffset, const OverlayInput &in)
{
    if (in.mode == EmGCode) {
        // The hover label, the statistics and the G-code text belong to the view, not to the sliding page.
        if (in.lineCursor && !in.hoverLabel.isEmpty() && in.hoverLabelVisible)
            drawLeaderLabel(painter, in.hoverLabelPos, in.hoverLabel);
        if (in.showLegend)
            drawLegend(painter, xOffset + legendX, in);
        if (in.viewStats && !in.statsText.isEmpty()) {
            painter.setPen(rgb(white));
            drawTextBox(painter, in.width - 100, 100, "tr", in.statsText, true, true);
        }
        if (in.viewGCode && in.gcodeModel)
            drawGCodeText(painter, in);
    }
    if (in.tool == TmDragSelect) {
        painter.setPen(rgb(white));
        painter.setBrush(Qt::NoBrush);
        const QRect band(in.mouse.x() + xOffset, in.mouse.y(), in.press.x() - in.mouse.x(),
                         in.press.y() - in.mouse.y());
        painter.drawRects(&band, 1);
    }
    btnSys.width = in.width;
    btnSys.height = in.height;
    btnSys.draw(painter);
}

OverlayInput GlViewer::overlayInput() const
{
    OverlayInput in;
    in.width = width();
    in.height = height();
    in.mode = mode;
    in.tool = tool;
    in.mouse = QPoint(mouse.current.x, mouse.current.y);
    in.press = QPoint(mouse.press.x, mouse.press.y);
    // The main window's panels are read only where the G-code texts show.
    if (frmMain && mode == EmGCode) {
        in.hoverLabel = hoverText.hoverLabel;
        in.hoverLabelPos = QPoint(hoverText.hoverLabelX, hoverText.hoverLabelY);
        in.hoverLabelVisible = hoverText.hoverLabelVisible;
        in.lineCursor = frmMain->lineCursor;
        in.viewStats = frmMain->viewStats;
        in.viewGCode = frmMain->viewGCode;
        in.showLegend = frmMain->showLegend();
        in.gcodeColoring = frmMain->gcodeColoring();
        in.currentGCodeLine = frmMain->currentGCodeLine();
        in.gcodeModel = &frmMain->gcodeModel;
        in.statsText = frmMain->programStats.text(false, frmMain->options().filamentPrices());
    }
    return in;
}

void GlViewer::paintOverlay(QPainter &painter, int xOffset)
{
    ::paintOverlay(painter, xOffset, overlayInput());
}
