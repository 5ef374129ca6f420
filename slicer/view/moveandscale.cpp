// The move and scale steps of the object tools: free in a plane or in screen directions, or along one arrow of
// the gizmo. Each step computes one drag matrix from the press and the current mouse ray; the selection is
// always its drag-start transform followed by that matrix.
#include "slicer/view/glviewer.h"

#include "common/utils.h"
#include "slicer/geometry/vechelpers.h"
#include "slicer/render/glstate.h"

#include <cmath>

namespace {

// The axis arrows are followed as lines this far either side of the gizmo's origin, in mm.
const float axisLineReach = 1000;
// Free scaling, in percent of the drag-start size.
const float minScalePercent = 10, maxScalePercent = 1000;
// Axis scaling factors.
const float minAxisFactor = 0.1f, maxAxisFactor = 10;

V3f clampV3f(const V3f &v, float lo, float hi)
{
    return V3f(clamp(v.x, lo, hi), clamp(v.y, lo, hi), clamp(v.z, lo, hi));
}

// The scale matrix about point c: c stays where it is.
M44f scalingAbout(const V3f &c, const M44f &scale)
{
    return M44f::translation(-c) * scale * M44f::translation(c);
}

// The line a-b through the origin of gizmo g along its arrow axis; false without a gizmo or an axis.
bool arrowLine(const M44f &g, int axis, V3f &origin, V3f &a, V3f &b)
{
    if (g.isZero() || axis < 0)
        return false;
    origin = g.position();
    const V3f d = g.axis(axis);
    a = origin - d * axisLineReach;
    b = origin + d * axisLineReach;
    return true;
}

// How far the point of the arrow's line a-b nearest to the mouse ray lies from the pressed point's place on it.
V3f alongArrow(const V3f &rayStart, const V3f &rayEnd, const V3f &pressPoint, const V3f &a, const V3f &b)
{
    V3f onRay, onAxis;
    closestPointsSegSeg(rayStart, rayEnd, a, b, onRay, onAxis);
    return onAxis - closestPointOnSeg(pressPoint, a, b);
}

} // namespace

// The selection follows the mouse ray's crossing with a plane through the pressed point: the plate's plane when
// objects drop onto the plate (so they slide on it), else the plane facing the viewer.
void GlViewer::moveStep(ToolStep &s)
{
    const bool autoDrop = frmMain && frmMain->autoDrop;
    const int axis = autoDrop ? 1 : viewAxisIndexXYZ(glState.v, -1);
    // Seen from above only crossings from above count: the ray's far side of the plane is behind the horizon.
    const V3f &pressPoint = dragging.pressPoint;
    const int side = autoDrop ? int(sign(camera.frame.position().y - pressPoint.y)) : 0;
    V3f crossing;
    if (axis >= 0 && intersectAxisPlane(pressPoint, side, axis, picked.rayStart, picked.rayEnd, crossing))
        dragging.moveOffset = crossing - pressPoint;
    V3f offset = dragging.moveOffset;
    if (axis >= 0)
        offset[axis] = 0;

    if (s.keys & Qt::ShiftModifier) {
        // dragWasSmall already holds this change's small test.
        if (dragging.dragAxis == -1 && !dragging.dragWasSmall)
            dragging.dragAxis = dominantAxis(offset);
        offset = dragging.dragAxis == -1 ? V3f() : axisVector(dragging.dragAxis) * offset[dragging.dragAxis];
    } else {
        dragging.dragAxis = -1;
    }
    if (mouse.dragX == 0 && mouse.dragY == 0)
        offset = V3f();
    offset *= s.t;

    if (frmMain)
        frmMain->setMoveValues(offset);
    setDragTransformDropped(M44f::translation(offset), true);
}

// The pressed point of the arrow follows the point of the arrow's line nearest to the mouse ray. No drop to the
// plate: a move along y stays in the air.
void GlViewer::moveAxisStep(ToolStep &s)
{
    V3f o, a, b, offset;
    if (arrowLine(gizmoFrame(), dragging.dragAxis, o, a, b) && (mouse.dragX != 0 || mouse.dragY != 0)) {
        offset = alongArrow(picked.rayStart, picked.rayEnd, dragging.pressPoint, a, b) * s.t;
    }
    if (frmMain)
        frmMain->setMoveValues(offset);
    setDragTransform(M44f::translation(offset), true);
}

// Upward grows, downward shrinks, the same in all three directions about the bottom centre; with Shift only along
// the world axis whose screen direction the drag first followed out of the small square.
void GlViewer::scaleStep(ToolStep &s)
{
    const Box3f &box = dragStartBox;
    const V3f c((box.min.x + box.max.x) / 2, box.min.y, (box.min.z + box.max.z) / 2);
    const V3f alongAxes = screenAxes().transformPoint(V3f(float(mouse.dragX), float(-mouse.dragY), 0));
    if (s.justCrossed)
        dragging.dragAxis = dominantAxis(alongAxes);

    V3f percent(100, 100, 100);
    if (dragging.dragAxis != -1) {
        if (s.keys & Qt::ShiftModifier) {
            const int axis = dragging.dragAxis;
            percent[axis] = clamp(alongAxes[axis] + 100, minScalePercent, maxScalePercent);
        } else {
            const float uniform = 100 * std::pow(1.001f, float(-mouse.dragY));
            percent = V3f(1, 1, 1) * clamp(uniform, minScalePercent, maxScalePercent);
            s.cursor = Qt::SizeVerCursor;
        }
    }
    if ((mouse.dragX == 0 && mouse.dragY == 0) || mouse.dragDistance < dragging.dragThreshold)
        percent = V3f(100, 100, 100);

    if (frmMain)
        frmMain->setScaleValues(percent);
    M44f scale = M44f::identity();
    scale.setScale(percent * 0.01f);
    setDragTransformDropped(scalingAbout(c, scale), true);
}

// The factor along the arrow grows exponentially with how far the arrow's line point under the mouse has moved
// from the pressed one, relative to the eye's distance, so it feels the same at every zoom.
void GlViewer::scaleAxisStep(ToolStep &)
{
    V3f o, a, b;
    V3f factor(1, 1, 1);
    if (arrowLine(gizmoFrame(), dragging.dragAxis, o, a, b) && (mouse.dragX != 0 || mouse.dragY != 0) &&
        mouse.dragDistance >= dragging.dragThreshold) {
        const V3f off = alongArrow(picked.rayStart, picked.rayEnd, dragging.pressPoint, a, b);
        const float k = 2 / (picked.rayStart - o).length();
        factor =
            clampV3f(V3f(std::exp(off.x * k), std::exp(off.y * k), std::exp(off.z * k)), minAxisFactor, maxAxisFactor);
    }
    if (frmMain)
        frmMain->setScaleValues(factor * 100);
    setDragTransformDropped(scalingAbout(o, M44f::scaling(factor)), true);
}
