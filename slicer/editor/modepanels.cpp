/*
 * Turns the placement rules into widget moves, once per animation step. Each step sizes the
 * panels, advances their slides, then places the visible ones and hides the rest. The key frame
 * panel does not slide and only makes way for the bars.
 */
#include "slicer/editor/modepanels.h"

#include <QWidget>

#include <algorithm>

ModePanels::ModePanels(const QList<QWidget *> &panels, QWidget *area, QWidget *keyFrames)
    : list(panels), area(area), keyFrames(keyFrames), keyFramesHome(keyFrames ? keyFrames->pos() : QPoint())
{
}

void ModePanels::animate(PanelInputs in, float dt)
{
    if (!panelsSized) {
        panelsSized = true;
        for (QWidget *p : list)
            p->adjustSize();
    }
    // A panel whose texts outgrew it (a long G-code file name beside the statistics) widens, else its labels
    // would be drawn over each other.
    for (QWidget *p : list)
        if (p->minimumSizeHint().width() > p->width())
            p->adjustSize();
    // Set after the sizing and before panelsHidden and panelLeft, which both read it.
    in.panel = list[in.mode]->size();
    panels.step(in.mode, panelsHidden(in), std::max(0.1f, dt));

    const int a = panelLeft(in);
    // edgeGeometry centres the panel itself, so it gets the distance from the centre: view 1000,
    // panel 400 and left edge 0 give -300.
    const float offset = float(a - (in.view.width() - in.panel.width()) / 2);
    for (int i = 0; i < PanelCount; ++i) {
        QWidget *p = list[i];
        if (panels.panelTarget[i] > 0)
            p->raise();
        if (panels.panelProgress[i] > 0) {
            alignWidgetToEdge(p, 'b', panels.slide(i), offset);
            p->show();
        } else {
            p->hide();
        }
    }
    if (keyFrames) {
        const QRect home(keyFramesHome, keyFrames->size());
        // Worked out from the home place, not the present one, so the panel returns once the bars
        // leave.
        keyFrames->move(leftClearOfBars(home, in.view.width(), in.bars), home.top());
    }
}

void ModePanels::alignWidgetToEdge(QWidget *w, char edge, float slide, float offset)
{
    w->setGeometry(edgeGeometry(area->size(), w->size(), edge, slide, offset));
}
