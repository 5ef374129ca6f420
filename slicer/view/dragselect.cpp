#include "slicer/view/glviewer.h"

#include "slicer/render/glstate.h"

#include <algorithm>

namespace {

// Twice the view's own depth, so that objects beyond the far plane of the picture can still be caught.
const float bandFar = 2000;

} // namespace

void GlViewer::dragSelect()
{
    if (tool != TmDragSelect)
        return;
    const int x0 = std::min(mouse.press.x, mouse.current.x), x1 = std::max(mouse.press.x, mouse.current.x);
    const int y0 = std::min(mouse.press.y, mouse.current.y), y1 = std::max(mouse.press.y, mouse.current.y);
    // A band without area encloses nothing; its frustum would have no width to divide by.
    const bool empty = x0 == x1 || y0 == y1;
    M44f vp;
    if (!empty) {
        camera.apply(width(), height(), bandFar, true, x0, y0, x1, y1);
        vp = glState.v * glState.p;
    }
    for (Obj &o : project->objects)
        o.highlighted = !empty && o.isVisible(vp, true);

    if (!mouse.released)
        return;
    tool = TmNone;
    const int keys = mouse.current.keys();
    for (Obj &o : project->objects) {
        if (keys == 0)
            o.selected = o.highlighted;
        else if (keys == Qt::ShiftModifier)
            o.selected = o.selected || o.highlighted;
        else if (keys == Qt::ControlModifier)
            o.selected = o.selected != o.highlighted;
    }
}
