#include "common/platform/window.h"

#include <QWidget>

void bringWindowToFront(QWidget *window)
{
    if (!window)
        return;
    // Only the minimised flag goes, so a window minimised from maximised comes back maximised.
    if (window->isMinimized())
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->raise();
    window->activateWindow();
}
