#pragma once
// The seven mode panels floating over the 3D view, one per edit mode: at each step the current panel slides up
// from the bottom edge of the area they float in, at the options' alignment, while the others slide down out of
// sight (panelplacement.h). Panels are sized to their layouts at the first step, and again when their texts outgrow
// them.
#include "slicer/editor/panelplacement.h"

#include <QList>

class QWidget;

class ModePanels
{
public:
    // panels: one per edit mode, in edit-mode order; area: the widget they float in; keyFrames: a panel that stays
    // where the form puts it, but for the bars.
    ModePanels(const QList<QWidget *> &panels, QWidget *area, QWidget *keyFrames);

    // One step of dt seconds (at least a tenth is taken) for what the view and the options say; in.panel is the
    // current panel's size, filled in here. No panel covers a bar of in.bars where the view has room beside it.
    void animate(PanelInputs in, float dt);
    // Places w at an edge of the area (edgeGeometry).
    void alignWidgetToEdge(QWidget *w, char edge, float slide, float offset);

private:
    const QList<QWidget *> list;
    QWidget *area;
    QWidget *keyFrames;
    const QPoint keyFramesHome; // its place on the form
    PanelSlide panels;
    bool panelsSized = false;
};
