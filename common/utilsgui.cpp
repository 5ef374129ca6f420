// The helpers of utils.h that take Qt Gui types. Apart from utils.cpp, so that programs without a window do
// not load Qt Gui.
#include "common/utils.h"

#include <QColor>

unsigned colorToRgba(const QColor &c)
{
    return unsigned(c.red()) | unsigned(c.green()) << 8 | unsigned(c.blue()) << 16 | unsigned(c.alpha()) << 24;
}
