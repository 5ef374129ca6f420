#pragma once
// The mouse and modifier state of the 3D view, fed by the view's own input events. Every change is reported
// through mouseChanged, with edges, deltas and the extent of the current drag; the view never consumes an event.
#include <QObject>
#include <Qt>

struct MouseSnapshot
{
    int button = 0;    // 1 left held, else 2 right, else 4 middle, else 0
    int buttons = 0;   // Qt::MouseButtons bits
    int modifiers = 0; // Qt::KeyboardModifiers bits
    int x = 0, y = 0;  // pixels of the watched widget, y down
    int wheelSum = 0;  // all wheel deltas so far, 120 per notch

    // The held Shift, Ctrl, Alt and Meta bits alone, for comparing exact combinations.
    int keys() const
    {
        return modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    }
};

class MouseState : public QObject
{
    Q_OBJECT
public:
    // With a parent, watches the parent's events.
    explicit MouseState(QObject *parent = nullptr);

    // Acts on the parent's mouse, wheel, key, enter and leave events only; always lets the event through.
    bool eventFilter(QObject *watched, QEvent *event) override;

    // One change of state, then mouseChanged. Only left, right and middle count for the press and release edges.
    void setState(int buttons, int modifiers, int x, int y, int wheelDelta);

    MouseSnapshot current;        // after the last change
    MouseSnapshot prev;           // before the last change
    MouseSnapshot press;          // right after the last press edge
    int dx = 0, dy = 0;           // position change of the last change
    int wheelDelta = 0;           // wheel delta of the last change
    int dragX = 0, dragY = 0;     // position relative to the press position
    int extentX = 0, extentY = 0; // largest |dragX| and |dragY| since the press edge
    bool pressed = false;         // the last change went from no button to a button
    bool released = false;        // the last change went from a button to none
    int dragDistance = 0;         // max(extentX, extentY)

signals:
    void mouseChanged(MouseState &state);
};
