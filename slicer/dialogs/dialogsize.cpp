/*
 * Measures a form's current size and reports each side over its limit, without resizing it.
 */
#include "slicer/dialogs/dialogsize.h"

#include "common/widgets.h"

#include <QWidget>

void checkDialogSize(QWidget *w)
{
    // geometry() excludes the window frame; exactly 1024 by 700 still passes.
    const QRect g = w->geometry();
    if (g.width() > 1024)
        messageBox("Fatal error: The width of " + w->objectName() + " is damn too high. (" +
                   QString::number(g.width()) + ")");
    if (g.height() > 700)
        messageBox("Fatal error: The height of " + w->objectName() + " is damn too high. (" +
                   QString::number(g.height()) + ")");
}
