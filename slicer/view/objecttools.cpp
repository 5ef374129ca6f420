/*
 * Runs a left-button drag on the objects or the gizmo from press to release. objectTools is called
 * with the mouse and picking state up to date: it lets pressObjectTool choose a tool and store the
 * drag's start, runs that tool's step, and lets endObjectTool record the result once the left
 * button is up. The steps hand their matrix to setDragTransform or setDragTransformDropped. That
 * matrix is relative to the stored start, not to the step before, so startDrag must come before
 * the first step.
 */
#include "slicer/view/glviewer.h"

#include "common/utils.h"
#include "slicer/model/fileops.h"
#include "slicer/render/glstate.h"

// Indexed by tool in endObjectTool, so the order must match ToolMode.
const char *const toolUndoNames[9] = {"",     "DragSelect", "Move",  "Rotate",   "Scale",
                                      "Move", "Rotate",     "Scale", "DropPlane"};

namespace {

const float degreesToRadians = 0.017453292f;
// Angle steps: the finest when snapping is off, and the range a snap step is held to, in degrees.
const float unsnappedStepDegrees = 0.0625f;
const float minSnapDegrees = 0.01f, maxSnapDegrees = 180;
// A drag is small while its horizontal plus vertical extent stays within this many pixels.
const int smallDragPixels = 4;
// A press that has just selected the object needs a longer drag before anything moves.
const int selectingPressThreshold = 3;
// The free tool a press on an object starts, by edit mode.
const ToolMode toolOfMode[EmDropPlane + 1] = {TmNone, TmMove, TmRotate, TmScale, TmDropPlane};

} // namespace

void GlViewer::objectTools()
{
    ToolStep s;
    s.keys = mouse.current.keys();
    // Shift turns snapping the other way.
    const bool snapSetting = frmMain ? frmMain->angleSnap : true;
    const bool snapOn = (s.keys & Qt::ShiftModifier) ? !snapSetting : snapSetting;
    const float snapDegrees = frmMain ? frmMain->angleSnapStep : 15.0f;
    s.snap = (snapOn ? clamp(snapDegrees, minSnapDegrees, maxSnapDegrees) : unsnappedStepDegrees) * degreesToRadians;

    if (mouse.pressed && mouse.current.button == 1)
        pressObjectTool(s);
    // Comes before the switch, so the update that releases the button runs no step. Other buttons
    // still held do not keep the tool alive.
    if (tool != TmNone && !(mouse.current.buttons & Qt::LeftButton))
        endObjectTool(s);

    const bool small = mouse.extentX + mouse.extentY <= smallDragPixels;
    dragging.dragMovedFar = (dragging.dragMovedFar || !small) && tool != TmNone;
    // True in one update per drag, because the extents never shrink before the next press: 3
    // across and 1 down is still small, 3 and 2 is not. scaleStep picks its axis at that moment.
    s.justCrossed = !small && dragging.dragWasSmall;
    dragging.dragWasSmall = small;
    // The steps multiply their offset by this. dragDistance is an extent, so t stays 1 when the
    // mouse returns to the pressed point.
    s.t = mouse.dragDistance >= dragging.dragThreshold ? 1.0f : 0.0f;

    if (tool >= TmMove)
        s.cursor = Qt::ClosedHandCursor;
    else if (picked.hitObjects.index < 0 && picked.hoverAxis == -1)
        s.cursor = Qt::ArrowCursor;
    else
        s.cursor = mode == EmSelect ? Qt::PointingHandCursor : Qt::OpenHandCursor;

    dragging.rotateAxisShown = -1;
    switch (tool) {
    case TmMove:
        moveStep(s);
        break;
    case TmRotate:
        rotateStep(s);
        break;
    case TmScale:
        scaleStep(s);
        break;
    case TmMoveAxis:
        moveAxisStep(s);
        break;
    case TmRotateAxis:
        rotateAxisStep(s);
        break;
    case TmScaleAxis:
        scaleAxisStep(s);
        break;
    case TmDropPlane:
        dropPlaneStep(s);
        break;
    default:
        break;
    }
    setCursor(s.cursor);
}

void GlViewer::pressObjectTool(ToolStep &s)
{
    const RayHit &hit = picked.hitObjects;
    dragging.pressPoint = hit.point;
    dragging.dragThreshold = 1;
    // Must run after the selection is settled, as the box is that of the selected objects.
    const auto startDrag = [this] {
        dragStartBox = project->selectedBoundingBox();
        dragMatrix = M44f::identity();
        project->storeDragStart();
    };
    if (hit.index < 0) {
        if (picked.hoverAxis == -1) {
            tool = TmDragSelect;
            return;
        }
        // An arrow is hovered only in the modes Move, Rotate and Scale.
        dragging.dragAxis = picked.hoverAxis;
        startDrag();
        tool = mode == EmMove ? TmMoveAxis : mode == EmRotate ? TmRotateAxis : TmScaleAxis;
        return;
    }
    Obj &o = project->objects[hit.index];
    const int keys = s.keys;
    const bool shiftOrCtrl = (keys & (Qt::ShiftModifier | Qt::ControlModifier)) != 0;
    // A drag starts without Shift and Ctrl, with Alt whatever else is held, or with Shift alone on
    // an object already selected. Ctrl alone only toggles the object, and Shift alone on an
    // unselected one only adds it.
    if (!shiftOrCtrl || (keys & Qt::AltModifier) || (o.selected && keys == Qt::ShiftModifier)) {
        if (!o.selected) {
            project->selectNone();
            o.selected = true;
            // With 3 here, a click that slips by 2 pixels selects the object and leaves it in
            // place.
            dragging.dragThreshold = selectingPressThreshold;
        }
        // Select mode stops at the selection; the range also keeps the index into toolOfMode
        // valid.
        if (mode >= EmMove && mode <= EmDropPlane) {
            dragging.dragAxis = -1;
            dragging.dragWasSmall = true;
            startDrag();
            tool = toolOfMode[mode];
            if (tool == TmDropPlane) {
                drop.dropNormal = hit.normal;
                drop.dropPoint = hit.point;
                drop.dropSpin = 0;
                drop.dropApplied = false;
                drop.dropTarget = RayHit();
            }
        }
    }
    if (keys == Qt::ShiftModifier)
        o.selected = true;
    else if (keys == Qt::ControlModifier)
        o.selected = !o.selected;
}

void GlViewer::endObjectTool(const ToolStep &s)
{
    // The support mode's bar tool ends here when the mode changed while it was drawn; it has no label here.
    QString label = tool < TmSupportBar ? toolUndoNames[tool] : "";
    const bool transform = tool >= TmMove && tool <= TmScaleAxis;
    bool record = false;
    if (transform && mouse.dragDistance >= dragging.dragThreshold) {
        if (frmMain)
            frmMain->resetTransformPanels();
        // Alt counts as held at the release, not at the press.
        if ((tool == TmMove || tool == TmMoveAxis) && (s.keys & Qt::AltModifier)) {
            label = "Clone";
            project->cloneDragged();
        }
        record = true;
    } else if (tool == TmDropPlane) {
        // No distance is asked for here, so a plain click is applied too, unless a step has
        // already done it.
        if (!drop.dropApplied)
            applyDropPlane(0, nullptr);
        record = true;
    }
    if (record && project->dragMoved() && fileOps)
        fileOps->chg(label);
    // Resets only the stored matrix; without a call to applyDragTransform the objects are not put
    // back.
    dragMatrix = M44f::identity();
    tool = TmNone;
}

M44f GlViewer::screenAxes() const
{
    M44f axes;
    screenAxesXYZ(axes, 6, glState.v, -1);
    return axes;
}

void GlViewer::setDragTransform(const M44f &m, bool respectThreshold)
{
    // Below the threshold the identity is applied, which holds the selection at its drag-start
    // transform.
    dragMatrix = respectThreshold && mouse.dragDistance < dragging.dragThreshold ? M44f::identity() : m;
    project->applyDragTransform(dragMatrix);
}

void GlViewer::setDragTransformDropped(const M44f &m, bool respectThreshold)
{
    setDragTransform(m, respectThreshold);
    if (!frmMain || !frmMain->autoDrop || (respectThreshold && mouse.dragDistance < dragging.dragThreshold))
        return;
    // Measured after m is applied. With the lowest point at y = -3, the second call replaces m by
    // m followed by a lift of 3. The selection shifts as one, so its objects keep their heights
    // relative to each other.
    const float bottom = project->selectedBoundingBox().min.y;
    if (bottom != 0)
        setDragTransform(m * M44f::translation(0, -bottom, 0), respectThreshold);
}
