/*
 * Computes where panels stand and how far they have slid, without touching a widget. Alignment
 * gives a left edge, the bars may push it aside, and the resulting footprint also decides whether
 * a held mouse button hides the panel. PanelSlide keeps the only state here: a linear progress per
 * panel, eased only when it is read.
 */
#include "slicer/editor/panelplacement.h"

#include "common/utils.h"

#include <QEasingCurve>

#include <algorithm>

QRect edgeGeometry(const QSize &area, const QSize &widget, char edge, float slide, float offset)
{
    const int CW = area.width(), CH = area.height(), W = widget.width(), H = widget.height();
    QRect r;
    QPoint shift;
    switch (edge) {
    case 'b':
        r = QRect((CW - W) >> 1, CH - H, W, H);
        shift = QPoint(int(offset), roundToInt(float(H) * slide));
        break;
    case 't':
        r = QRect((CW - W) >> 1, 0, W, H);
        shift = QPoint(int(offset), roundToInt(-(float(H) * slide)));
        break;
    case 'l':
        r = QRect(0, (CH - H) >> 1, W, H);
        // Only the slide is rounded; the sum with the offset is then cut toward zero.
        shift = QPoint(int(float(roundToInt(-(float(W) * slide))) + offset), 0);
        break;
    case 'r':
        r = QRect(CW - W, (CH - H) >> 1, W, H);
        shift = QPoint(int(float(roundToInt(float(W) * slide)) + offset), 0);
        break;
    default:
        throw "FrmMain::alignWidgetToEdge() Invalid edge parameter";
    }
    return r.translated(shift);
}

int panelAlignmentOffset(int alignment, int viewWidth, int panelWidth)
{
    if (alignment == 0)
        return 0;
    if (alignment == 2)
        return viewWidth - panelWidth;
    return (viewWidth - panelWidth) / 2;
}

int leftClearOfBars(const QRect &widget, int viewWidth, const QVector<QRect> &bars)
{
    int low = 0, high = viewWidth; // the free columns low .. high - 1
    for (const QRect &bar : bars) {
        if (bar.bottom() < widget.top() || bar.top() > widget.bottom())
            continue;
        // QRect::right() is the last column inside, hence the + 1: a bar at 0 that is 60 wide
        // makes column 60 the first free one.
        if (bar.center().x() < viewWidth / 2)
            low = std::max(low, bar.right() + 1);
        else
            high = std::min(high, bar.left());
    }
    if (high - low < widget.width())
        return widget.left();
    // The test above ensures low <= high - width, which std::clamp requires. With columns 60 to
    // 799 free, a widget 300 wide at 0 moves to 60, and one at 600 to 500.
    return std::clamp(widget.left(), low, high - widget.width());
}

int panelLeft(const PanelInputs &in)
{
    const int a = panelAlignmentOffset(in.alignment, in.view.width(), in.panel.width());
    const QRect at(QPoint(a, in.view.height() - in.panel.height()), in.panel);
    return leftClearOfBars(at, in.view.width(), in.bars);
}

bool panelsHidden(const PanelInputs &in)
{
    const int a = panelLeft(in);
    // The footprint is that of the panel at rest, so a panel sliding away stays hidden while the
    // mouse is held there.
    const bool near = in.autoHide || (in.mouse.y() > in.view.height() - in.panel.height() && a <= in.mouse.x() &&
                                      in.mouse.x() <= a + in.panel.width());
    return in.overlayLevel != 0 || (in.leftButton && near);
}

void PanelSlide::step(int mode, bool hidden, float step)
{
    for (int i = 0; i < PanelCount; ++i) {
        panelTarget[i] = i == mode && !hidden ? 1.0f : 0.0f;
        float &p = panelProgress[i];
        // The clamping lands exactly on the target, 0.05 less 0.1 giving 0, and ModePanels hides a
        // panel only at exactly 0.
        p = p < panelTarget[i] ? std::min(p + step, panelTarget[i]) : std::max(p - step, panelTarget[i]);
    }
}

float PanelSlide::slide(int i) const
{
    const bool leaving = panelProgress[i] > panelTarget[i];
    const QEasingCurve curve(leaving ? QEasingCurve::OutQuad : QEasingCurve::InQuad);
    // At progress 0.5 a panel coming in is 0.25 of its height below its place, one leaving 0.75.
    return float(curve.valueForProgress(1.0 - double(panelProgress[i])));
}
