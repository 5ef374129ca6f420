#include "slicer/view/glviewer.h"

void GlViewer::dragSelect()
{
    if (tool == TmDragSelect && mouse.released)
        tool = TmNone;
}
