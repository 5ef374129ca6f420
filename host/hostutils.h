#pragma once
// Small helpers of the host's windows and of its printer link.
#include <QMessageBox>

class QObject;
class QString;
class QWidget;

// A modal message box on the parent (none: a window of its own); the button pressed.
int askOrTell(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
              QMessageBox::StandardButtons buttons);

// Places the popup right below the anchor, or right above it when the primary screen has no room below,
// and moves it left so that its right edge meets the anchor's when it would pass the screen's right edge.
// The popup keeps its size.
void fitPopupBelow(QWidget *popup, QWidget *anchor);
// Keeps the window above the others, or gives it the ordinary stacking; popups, tool tips and splash screens are
// left alone. A shown window whose flags change is created anew: set them before the first show.
void setStayOnTop(QWidget *widget, bool onTop);
// The first top-level widget whose object name is exactly `name`, or null.
QWidget *findTopLevelWidget(const QString &name);
// Posts a left-button release at (0, 0) to the receiver through the event queue, as when the mouse lets go.
void postLeftButtonRelease(QObject *receiver);
