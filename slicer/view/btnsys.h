#pragma once
// The overlay buttons: bars of 60 x 60 pixel buttons docked at the edges of the 3D view, one set of bars per
// workspace page, painted over the rendered page and hit-tested before the view's own mouse handling.
#include <QFont>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QStaticText>
#include <QString>

#include <cstdint>
#include <functional>

class BtnGrp;
class MouseState;
class QColor;
class QPainter;

// The page the 3D view shows (0 objects, 1 supports, 2 G-code) and the displayed position that eases toward
// it; the bars slide with their page by the difference.
extern int workspace;
extern float workspacePosition;

class Btn
{
public:
    // Appends the button to the group, which keeps it for the life of the program.
    Btn(BtnGrp *group, const QString &caption, int icon, uint32_t color, std::function<void()> onClick = {},
        std::function<bool()> isEnabled = {});

    // Position in the group's list; throws when the button is not in it.
    int index() const;
    // The 60 x 60 cell at the button's place in its bar (inclusive corners), never lowered.
    QRect cell() const;
    // Runs the action when the buttons and this button are enabled; selects it first in a radio group.
    void click();
    void select();
    // Draws the button; k is its position as the group's draw counts it (first and last get wider tabs).
    void draw(QPainter &painter, int k);
    void handleMouse(MouseState &m);

    QString caption;       // text under the icon, and the key of find
    QString toolTip;       // shown while the mouse rests on the button; empty: none
    bool pressed = false;  // the left button alone is held over the button
    bool hover = false;    // the mouse is over the cell; false while the buttons are suspended
    bool selected = false; // shown only in radio groups
    float idle = 0;        // 0 full hover look, 1 idle look
    int icon = 0;          // column icon % 16, row icon / 16 of the icon sheet
    uint32_t color = 0;    // 0xRRGGBB
    BtnGrp *group = nullptr;
    std::function<void()> onClick;
    std::function<bool()> isEnabled; // empty means enabled

private:
    void drawCaption(QPainter &painter, const QPoint &topLeft, bool enabled);

    // The caption laid out once; laid out again when the caption or the painter's font changes.
    QStaticText captionText;
    QFont captionFont; // the painter's font, made smaller for a caption too wide for one line
    QString captionLaidOut;
};

// A bar of buttons at one edge of one page, in creation order.
class BtnGrp : public QList<Btn *>
{
public:
    // Appends the group to btnSys, which keeps it for the life of the program.
    BtnGrp(int page, char edge, float position, bool radio);

    void select(Btn *b);
    // The first button whose caption equals the text ignoring case, or null.
    Btn *find(const QString &caption) const;
    bool isHorizontal() const;
    // The unit step from the edge into the view; throws for an unknown edge.
    QPoint inwardDirection() const;
    // The bar in view pixels (inclusive corners), slid by `slide` and shifted by its page's offset.
    QRect rect() const;
    // The bar fully in on its own page, in a view of that size: where it stands while its page is shown.
    QRect restingRect(const QSize &view) const;
    void draw(QPainter &painter);
    // Fills the rectangle where it lies on the group's page, so a sliding bar's frame stays on its page.
    void fillClipped(QPainter &painter, int x, int y, int w, int h, const QColor &colour) const;
    void handleMouse(MouseState &m);
    // One easing step of the slide and of the buttons' hover fade; true while anything moves.
    bool animate(float dt);

    char edge;       // 't' top, 'b' bottom, 'l' left, 'r' right
    float position;  // offset along the edge from the centred place, in button pitches; positive right or down
    bool radio;      // a click selects the clicked button and clears the others
    float slide = 0; // 0 hidden beyond the edge, 1 fully in view
    float slideTarget = 1.0f;
    int page; // the workspace page that shows the bar

private:
    // The bar in a view W x H pixels, slid in by slid (0 hidden, 1 fully in), on a page in view.
    QRect placed(int W, int H, float slid) const;
};

// All bars of the program, in creation order, with the icon sheet and the global switch.
class BtnSys : public QList<BtnGrp *>
{
public:
    Btn *find(const QString &caption) const;
    // The button whose cell holds the view point, on the page in view; null between and beside the bars.
    Btn *at(const QPoint &point) const;
    // Prepares the icon sheet when needed and draws every group.
    void draw(QPainter &painter);
    // Loads the sheet and its grey copy once; throws when the file does not exist, and a sheet that did not
    // load is tried again on the next call.
    void prepareImage(const QString &path);
    // True while a press that began on a button lasts; the view then leaves the event to the buttons.
    bool handleMouse(MouseState &m);
    void setSlideTarget(float t);
    bool animate(float dt);

    bool enabled = true; // off during long operations: every button drawn disabled, no click runs
    int width = 640;     // size of the 3D view in pixels, set before every draw and mouse event
    int height = 480;
    QImage icons;              // the sheet with brightness as opacity
    QImage iconsGrey;          // grey, half-opaque copy for disabled buttons
    bool pressStarted = false; // the current press began on a button
    bool suspended = false;    // a press began elsewhere: the buttons ignore the mouse until all buttons are up
    bool clicked = false;      // a click happened during the current mouse event
};

extern BtnSys btnSys;

// Nested one-pixel outlines, the outermost covering the pixels of r's corners (inclusive), width of them.
void drawFrame(QPainter &painter, const QRect &r, uint32_t colour, int width);
