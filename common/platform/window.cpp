#include "common/platform/window.h"

#include <QWidget>

void bringWindowToFront(QWidget *window)
{
    if (!window)
        return;
    if (window->isMinimized())
        window->showNormal();
    window->raise();
    window->activateWindow();
}
