/*
 * Reduces the input events of one watched object to calls of setState, which derives edges, deltas
 * and drag extents and then emits mouseChanged. eventFilter takes from an event what it carries
 * and fills the rest from current: a key event keeps the buttons and position, an enter or leave
 * keeps the buttons and modifiers. The results come from comparing the new values with the stored
 * ones, so setState must see the changes in the order they happen.
 */
#include "slicer/view/mousestate.h"

#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <cstdlib>

namespace {

const int edgeButtons = Qt::LeftButton | Qt::RightButton | Qt::MiddleButton;

int mainButton(int buttons)
{
    if (buttons & Qt::LeftButton)
        return 1;
    if (buttons & Qt::RightButton)
        return 2;
    if (buttons & Qt::MiddleButton)
        return 4;
    return 0;
}

} // namespace

MouseState::MouseState(QObject *parent) : QObject(parent)
{
    if (parent)
        parent->installEventFilter(this);
}

bool MouseState::eventFilter(QObject *watched, QEvent *event)
{
    if (!watched || watched != parent())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove: {
        const auto *e = static_cast<QMouseEvent *>(event);
        setState(int(e->buttons()), int(e->modifiers()), e->pos().x(), e->pos().y(), 0);
        break;
    }
    case QEvent::Wheel: {
        const auto *e = static_cast<QWheelEvent *>(event);
        const QPoint p = e->position().toPoint();
        // The larger of the two directions, as the single-axis wheel delta of Qt 4 reported it.
        const QPoint a = e->angleDelta();
        const int delta = std::abs(a.x()) > std::abs(a.y()) ? a.x() : a.y();
        setState(int(e->buttons()), int(e->modifiers()), p.x(), p.y(), delta);
        break;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        // A modifier pressed or let go without moving the mouse still changes what a drag does.
        setState(current.buttons, int(static_cast<QKeyEvent *>(event)->modifiers()), current.x, current.y, 0);
        break;
    case QEvent::Enter:
    case QEvent::Leave: {
        QPoint p(current.x, current.y);
        if (const auto *w = qobject_cast<QWidget *>(watched))
            p = w->mapFromGlobal(QCursor::pos());
        setState(current.buttons, current.modifiers, p.x(), p.y(), 0);
        break;
    }
    default:
        break;
    }
    return false;
}

void MouseState::setState(int buttons, int modifiers, int x, int y, int wheelDelta)
{
    const bool nowDown = buttons & edgeButtons;
    const bool wasDown = current.buttons & edgeButtons;
    // Both edges need the old buttons, so they are found before current is overwritten. Pressing
    // right while left is held is no edge, and the drag goes on from the first press.
    pressed = nowDown && !wasDown;
    released = wasDown && !nowDown;
    prev = current;
    current.x = x;
    current.y = y;
    current.buttons = buttons;
    current.modifiers = modifiers;
    current.button = mainButton(buttons);
    if (pressed) {
        extentX = extentY = 0;
        // Copied once current holds the new position, so dragX and dragY below come out 0 on the
        // press itself.
        press = current;
    }
    dx = x - prev.x;
    dy = y - prev.y;
    dragX = x - press.x;
    dragY = y - press.y;
    // The extents only grow until the next press: a drag 10 pixels right and back has dragX 0 but
    // extentX 10.
    extentX = std::max(extentX, std::abs(dragX));
    extentY = std::max(extentY, std::abs(dragY));
    dragDistance = std::max(extentX, extentY);
    current.wheelSum += wheelDelta;
    this->wheelDelta = wheelDelta;
    emit mouseChanged(*this);
}
