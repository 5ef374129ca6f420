#pragma once
// Where the mode panels of the main window stand: a widget docked at an edge of the central widget, and the
// slide of the seven panels, one per edit mode, of which the current one comes up from the bottom edge while
// the others go down out of sight.
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QVector>

// The geometry of a widget of the given size at one edge of an area: 'b' bottom and 't' top centred across,
// 'l' left and 'r' right centred along. slide 0 stands flush at the edge, 1 a whole widget height (or width)
// beyond it; offset always moves the widget horizontally. Another edge throws
// "FrmMain::alignWidgetToEdge() Invalid edge parameter".
QRect edgeGeometry(const QSize &area, const QSize &widget, char edge, float slide, float offset);

// The left edge of the current panel in a view viewWidth wide: alignment 0 left, 2 right, anything else centred.
int panelAlignmentOffset(int alignment, int viewWidth, int panelWidth);

// The left edge nearest to widget's at which it keeps clear of the toolbar bars (view pixels) that share its
// rows: a bar left of the view's centre keeps it to its right, one right of the centre to its left. When the room
// between them is too narrow for the widget, its own left edge is kept.
int leftClearOfBars(const QRect &widget, int viewWidth, const QVector<QRect> &bars);

// What one animation step reads of the view, the options and the current panel.
struct PanelInputs
{
    int mode = 0;            // the edit mode: the panel that should show
    int overlayLevel = 0;    // 1 and 2 hide every panel
    bool leftButton = false; // the left mouse button is held in the view
    QPoint mouse;            // in view pixels
    QSize view;              // the 3D view's size
    QSize panel;             // the current panel's size
    int alignment = 1;       // 0 left, 1 centre, 2 right
    bool autoHide = false;   // a held left button hides the panel wherever the mouse is
    QVector<QRect> bars;     // the toolbar's bars on the current page, at rest
};

// The current panel's left edge: at the alignment, moved clear of the bars beside it.
int panelLeft(const PanelInputs &in);

// True when the current panel steps aside: an overlay level above 0, or the left button held while the mouse is
// over the panel's footprint at the bottom of the view (anywhere with autoHide).
bool panelsHidden(const PanelInputs &in);

enum { PanelCount = 7 };

// How far each panel is shown, indexed by edit mode; all hidden at start.
struct PanelSlide
{
    // Moves every panel toward its target by step (never past it): 1 for the current panel unless hidden, 0
    // for the others.
    void step(int mode, bool hidden, float step);
    // The panel's distance below its place as a fraction of its height: an in-quad ease while it comes in, an
    // out-quad ease while it goes out.
    float slide(int i) const;

    float panelProgress[PanelCount] = {};
    float panelTarget[PanelCount] = {};
};
