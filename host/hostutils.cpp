#include "host/hostutils.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>

void fitPopupBelow(QWidget *popup, QWidget *anchor)
{
    QRect rect = popup->geometry();
    rect.moveTopLeft(anchor->mapToGlobal(QPoint(0, anchor->height())));
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    if (rect.bottom() > avail.bottom())
        rect.moveTopLeft(anchor->mapToGlobal(QPoint(0, 0)) - QPoint(0, popup->height()));
    if (rect.right() > avail.right())
        rect.translate(-(popup->width() - anchor->width()), 0);
    popup->setGeometry(rect);
}

QWidget *findTopLevelWidget(const QString &name)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == name)
            return w;
    return nullptr;
}

void postLeftButtonRelease(QObject *receiver)
{
    QCoreApplication::postEvent(receiver, new QMouseEvent(QEvent::MouseButtonRelease, QPointF(0, 0), Qt::LeftButton,
                                                          Qt::NoButton, Qt::NoModifier));
}

int askOrTell(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
              QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, title, text, buttons, parent);
    return box.exec();
}

void setStayOnTop(QWidget *widget, bool onTop)
{
    if ((widget->windowType() & Qt::Popup) == Qt::Popup)
        return;
    const bool visible = widget->isVisible();
    Qt::WindowFlags flags = widget->windowFlags();
    // Not on top is the ordinary stacking. Window managers keep a window that asks to stay on the bottom below
    // every other window for good: it could not be brought to the front, not even by a hand-off.
    flags &= ~(Qt::WindowStaysOnTopHint | Qt::WindowStaysOnBottomHint);
    if (onTop)
        flags |= Qt::WindowStaysOnTopHint;
    if (flags == widget->windowFlags())
        return;
    widget->setWindowFlags(flags);
    if (visible)
        widget->show();
}
