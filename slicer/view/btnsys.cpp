#include "slicer/view/btnsys.h"

#include "common/files.h"
#include "common/utils.h"
#include "slicer/view/mousestate.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

BtnSys btnSys;

namespace {

constexpr int pitch = 64;    // one button and its separator
constexpr int cellSize = 60; // a button's cell
constexpr int border = 6;    // the bar's frame around the cells
constexpr int across = 72;   // a bar's extent across its edge
constexpr int iconSize = 63; // the glyph copied from a 64 pixel sheet cell, without its grid line
constexpr uint32_t frameColour = 0x393E40;
constexpr uint32_t accentColour = 0xF0FF00;

QColor barRgb(uint32_t c)
{
    return QColor(QRgb(0xFF000000u | c));
}

// The x offset of a page's picture while the workspace slides.
int pageShift(int page)
{
    return int(std::floor((float(page) - workspacePosition) * float(btnSys.width) + 0.5f));
}

// Fills the pixels of the corners a..b, both inclusive.
void fillCorners(QPainter &painter, int ax, int ay, int bx, int by, uint32_t colour)
{
    painter.fillRect(QRect(QPoint(ax, ay), QPoint(bx, by)), barRgb(colour));
}

} // namespace

void drawFrame(QPainter &painter, const QRect &r, uint32_t colour, int width)
{
    painter.setPen(QPen(barRgb(colour), 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    // A one-pixel outline of a QRect covers one more pixel to the right and below than the rectangle.
    for (int i = 0; i < width; ++i) {
        const QRect ring(QPoint(r.left() + i, r.top() + i), QPoint(r.right() - i - 1, r.bottom() - i - 1));
        painter.drawRects(&ring, 1);
    }
}

// ---- Btn

Btn::Btn(BtnGrp *group, const QString &caption, int icon, uint32_t color, std::function<void()> onClick,
         std::function<bool()> isEnabled)
    : caption(caption), icon(icon), color(color), group(group), onClick(std::move(onClick)),
      isEnabled(std::move(isEnabled))
{
    group->append(this);
}

int Btn::index() const
{
    const int i = group->indexOf(const_cast<Btn *>(this));
    if (i < 0)
        throw "Fatal error: Btn::index() failed";
    return i;
}

QRect Btn::cell() const
{
    const QRect bar = group->rect();
    const int along = border + pitch * index();
    const QPoint topLeft = group->isHorizontal() ? QPoint(bar.left() + along, bar.top() + border)
                                                 : QPoint(bar.left() + border, bar.top() + along);
    return QRect(topLeft, QSize(cellSize, cellSize));
}

void Btn::click()
{
    if (!btnSys.enabled || (isEnabled && !isEnabled()))
        return;
    if (group->radio)
        group->select(this);
    if (onClick)
        onClick();
    btnSys.clicked = true;
}

void Btn::select()
{
    group->select(this);
}

void Btn::draw(QPainter &painter, int k)
{
    QRect c = cell();
    // The button's own test runs only while the buttons are enabled at all.
    const bool enabled = btnSys.enabled && (!isEnabled || isEnabled());
    const uint32_t base = blendRgb(color, 0xFFFFFF, int((1.0f - idle) * 64.0f));

    if (enabled) {
        const uint32_t outer = blendRgb(frameColour, 0xFFFFFF, 32);
        const bool lowered = group->radio && selected;
        if (lowered) {
            if (group->edge != 't')
                throw "Btn::draw() selected: not inmplemented on this edge";
            const int a = c.left(), b = c.top(), r = c.right(), d = c.bottom();
            c.translate(group->inwardDirection() * 7);
            // Close the gap the lowered button leaves in the bar, and hang a tab of frame under it.
            fillCorners(painter, a, b, r, b + 7, frameColour);
            const int tabLeft = a - 4 - (k == 0 ? 2 : 0);
            const int tabRight = r + 4 + (k == group->size() - 1 ? 2 : 0);
            fillCorners(painter, tabLeft, d + 7, tabRight, d + 13, frameColour);
            fillCorners(painter, a + 1, b, r - 1, b + 2, accentColour);
        }
        QLinearGradient shade(c.topLeft(), c.bottomRight());
        shade.setColorAt(0, barRgb(base).lighter(115));
        shade.setColorAt(1, barRgb(base).darker(115));
        painter.fillRect(c, shade);

        const uint32_t frame =
            pressed ? 0xC0C0C0 : blendRgb(0x808080, blendRgb(color, 0xFFFFFF, 64), int(idle * 255.0f));
        const int frameWidth = pressed ? 3 : lowered ? 1 : hover ? 2 : 1;
        drawFrame(painter, c, frame, frameWidth);
        drawFrame(painter, c.adjusted(-1, -1, 1, 1), outer, 1);
    } else {
        QColor faint = barRgb(base);
        faint.setAlphaF(0.15);
        painter.fillRect(c, faint);
        drawFrame(painter, c, frameColour, 1);
    }

    // The glyph stands in the upper part of the cell and a little above it.
    const QImage &sheet = enabled ? btnSys.icons : btnSys.iconsGrey;
    const QRect glyph(pitch * (icon % 16) + 1, pitch * (icon / 16) + 1, iconSize, iconSize);
    painter.drawImage(QPoint(c.left() - 1, c.top() - 5), sheet, glyph);

    drawCaption(painter, QPoint(c.left(), c.top() + 40), enabled);
}

void Btn::drawCaption(QPainter &painter, const QPoint &topLeft, bool enabled)
{
    if (captionLaidOut != caption || captionText.text().isEmpty()) {
        captionText.setTextFormat(Qt::RichText);
        captionText.setTextWidth(cellSize);
        captionText.setText("<p align=center>" + caption + "</p>");
        captionLaidOut = caption;
        // The strip holds one line: a caption a little wider than the cell in the desktop's font ("Drop plane"
        // in a wide sans) is set smaller rather than wrapped and cut to its first word; a long one is cut.
        captionFont = painter.font();
        QFont smaller = captionFont;
        while (QFontMetrics(smaller).horizontalAdvance(caption) > cellSize - 2) {
            if (smaller.pixelSize() > 9)
                smaller.setPixelSize(smaller.pixelSize() - 1);
            else if (smaller.pixelSize() < 0 && smaller.pointSizeF() > 7)
                smaller.setPointSizeF(smaller.pointSizeF() - 0.5);
            else
                break;
        }
        if (QFontMetrics(smaller).horizontalAdvance(caption) <= cellSize - 2)
            captionFont = smaller;
    }
    painter.save();
    painter.setFont(captionFont);
    painter.setClipRect(QRect(topLeft, QSize(cellSize, 18)));
    painter.setPen(barRgb(enabled ? 0xFFFFFF : 0x808080));
    painter.drawStaticText(topLeft, captionText);
    painter.restore();
}

void Btn::handleMouse(MouseState &m)
{
    // A lowered button is hit-tested at its place in the bar.
    hover = !btnSys.suspended && cell().contains(m.current.x, m.current.y);
    if (btnSys.suspended)
        return;
    pressed = hover && m.current.buttons == Qt::LeftButton;
    if (!hover)
        return;
    if (m.current.button == 1 && m.pressed) {
        btnSys.pressStarted = true;
        return;
    }
    // The release decides which button is clicked: a press on one and a release over another clicks the second.
    if (m.prev.button == 1 && m.released && btnSys.pressStarted && !btnSys.clicked)
        click();
}

// ---- BtnGrp

BtnGrp::BtnGrp(int page, char edge, float position, bool radio)
    : edge(edge), position(position), radio(radio), page(page)
{
    btnSys.append(this);
}

void BtnGrp::select(Btn *b)
{
    for (Btn *x : *this)
        x->selected = x == b;
}

Btn *BtnGrp::find(const QString &caption) const
{
    for (Btn *b : *this)
        if (caption.compare(b->caption, Qt::CaseInsensitive) == 0)
            return b;
    return nullptr;
}

bool BtnGrp::isHorizontal() const
{
    return edge == 't' || edge == 'b';
}

QPoint BtnGrp::inwardDirection() const
{
    switch (edge) {
    case 't':
        return QPoint(0, 1);
    case 'b':
        return QPoint(0, -1);
    case 'l':
        return QPoint(1, 0);
    case 'r':
        return QPoint(-1, 0);
    }
    throw "BtnGrp.edge unknown enum";
}

QRect BtnGrp::placed(int W, int H, float slid) const
{
    // Two 6 pixel frames around n cells, which are 4 pixels apart.
    const int along = pitch * size() + 8;
    const int w = isHorizontal() ? along : across;
    const int h = isHorizontal() ? across : along;
    const int p = int(position * pitch);
    // Fully in (slide 1) the bar stands 3 pixels beyond its edge, hiding half of its outer frame.
    int x1 = 0, y1 = 0;
    switch (edge) {
    case 't':
        x1 = ((W - w) >> 1) + p;
        y1 = int((slid - 1) * float(h)) - 3;
        break;
    case 'b':
        x1 = ((W - w) >> 1) + p;
        y1 = H - h + 3 - int((slid - 1) * float(h));
        break;
    case 'l':
        x1 = int((slid - 1) * float(w)) - 3;
        y1 = ((H - h) >> 1) + p;
        break;
    case 'r':
        x1 = W - w + 3 - int((slid - 1) * float(w));
        y1 = ((H - h) >> 1) + p;
        break;
    default:
        throw "BtnGrp.edge unknown enum";
    }
    return QRect(x1, y1, w, h);
}

QRect BtnGrp::rect() const
{
    return placed(btnSys.width, btnSys.height, slide).translated(pageShift(page), 0);
}

QRect BtnGrp::restingRect(const QSize &view) const
{
    return placed(view.width(), view.height(), 1.0f);
}

void BtnGrp::fillClipped(QPainter &painter, int x, int y, int w, int h, const QColor &colour) const
{
    const QRect area(pageShift(page), 0, btnSys.width, btnSys.height);
    const QRect r = QRect(x, y, w, h) & area;
    if (!r.isEmpty())
        painter.fillRect(r, colour);
}

void BtnGrp::draw(QPainter &painter)
{
    if (float(workspace) == workspacePosition && page != workspace)
        return;
    const QRect r = rect();
    const int x1 = r.left(), y1 = r.top(), x2 = r.right(), y2 = r.bottom(), w = r.width(), h = r.height();
    const QColor frame = barRgb(frameColour);
    fillClipped(painter, x1, y1, w, border, frame);
    fillClipped(painter, x1, y2 - border + 1, w, border, frame);
    fillClipped(painter, x1, y1 + border, border, h - 2 * border, frame);
    fillClipped(painter, x2 - border + 1, y1 + border, border, h - 2 * border, frame);
    for (int k = 1; k < size(); ++k) {
        if (isHorizontal())
            fillClipped(painter, x1 + 2 + pitch * k, y1 + border, 4, cellSize, frame);
        else
            fillClipped(painter, x1 + border, y1 + 2 + pitch * k, cellSize, 4, frame);
    }
    for (int k = 0; k < size(); ++k)
        at(k)->draw(painter, k);
}

void BtnGrp::handleMouse(MouseState &m)
{
    for (Btn *b : *this)
        b->handleMouse(m);
}

bool BtnGrp::animate(float dt)
{
    const float k = smoothingFactor(std::min(dt, 0.05f), 0.6f, 0.25f);
    bool moving = approach(slide, slideTarget, k, 0.01f);
    // The hover fade moves by a fixed fraction per step, whatever the frame time.
    for (Btn *b : *this) {
        const float target = b->hover ? 0.0f : 1.0f;
        b->idle += (target - b->idle) * 0.15f;
        if (std::fabs(b->idle - target) < 0.01f)
            b->idle = target;
        else
            moving = true;
    }
    return moving;
}

// ---- BtnSys

Btn *BtnSys::find(const QString &caption) const
{
    for (BtnGrp *g : *this)
        if (Btn *b = g->find(caption))
            return b;
    return nullptr;
}

Btn *BtnSys::at(const QPoint &point) const
{
    // A button's cell is shifted with its page, so the buttons of other pages lie beyond the view.
    for (BtnGrp *g : *this)
        for (Btn *b : *g)
            if (b->cell().contains(point))
                return b;
    return nullptr;
}

void BtnSys::draw(QPainter &painter)
{
    prepareImage(resourcePath("icons.png", true));
    for (BtnGrp *g : *this)
        g->draw(painter);
}

void BtnSys::prepareImage(const QString &path)
{
    if (icons.width() > 0)
        return;
    if (!fileExists(path))
        throw "Fatal error: BtnSys::prepareImage() file not found";
    QImage sheet(path);
    sheet = sheet.convertToFormat(QImage::Format_ARGB32);
    QImage grey(sheet.size(), QImage::Format_ARGB32);
    // Brightness becomes opacity: the black ground turns transparent and the white glyphs opaque.
    for (int y = 0; y < sheet.height(); ++y) {
        QRgb *s = reinterpret_cast<QRgb *>(sheet.scanLine(y));
        QRgb *g = reinterpret_cast<QRgb *>(grey.scanLine(y));
        for (int x = 0; x < sheet.width(); ++x) {
            const int r = qRed(s[x]), gr = qGreen(s[x]), b = qBlue(s[x]);
            const int m = std::max({r, gr, b});
            s[x] = qRgba(r, gr, b, m);
            const unsigned lum = unsigned((5 * b + 16 * gr + 11 * r) / 32);
            g[x] = (blendRgb(lum * 0x010101u, 0x606060, 128) & 0xFFFFFFu) | (unsigned(m / 2) << 24);
        }
    }
    iconsGrey = grey;
    icons = sheet;
}

bool BtnSys::handleMouse(MouseState &m)
{
    clicked = false;
    for (BtnGrp *g : *this)
        g->handleMouse(m);
    if (m.pressed && !pressStarted)
        suspended = true;
    if (m.current.buttons == 0) {
        pressStarted = false;
        // The hover states follow the mouse again at once.
        if (suspended) {
            suspended = false;
            for (BtnGrp *g : *this)
                g->handleMouse(m);
        }
    }
    return pressStarted;
}

void BtnSys::setSlideTarget(float t)
{
    for (BtnGrp *g : *this)
        g->slideTarget = t;
}

bool BtnSys::animate(float dt)
{
    bool moving = false;
    for (BtnGrp *g : *this)
        moving |= g->animate(dt);
    return moving;
}
