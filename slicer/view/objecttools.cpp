#include "slicer/view/glviewer.h"

#include "common/utils.h"
#include "slicer/model/fileops.h"
#include "slicer/render/glstate.h"

#include <cmath>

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
const int toolOfMode[EmDropPlane + 1] = {TmNone, TmMove, TmRotate, TmScale, TmDropPlane};

} // namespace

int dominantAxis(const V3f &v)
{
    const int i = std::fabs(v.x) < std::fabs(v.y) ? 1 : 0;
    return std::fabs(v.z) > std::fabs(i == 1 ? v.y : v.x) ? 2 : i;
}

V3f roundV3f(const V3f &v)
{
    return V3f(std::floor(v.x + 0.5f), std::floor(v.y + 0.5f), std::floor(v.z + 0.5f));
}

float sign(float v)
{
    return v > 0 ? 1.0f : v == 0 ? 0.0f : -1.0f;
}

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
    if (tool != TmNone && !(mouse.current.buttons & Qt::LeftButton))
        endObjectTool(s);

    const bool small = mouse.extentX + mouse.extentY <= smallDragPixels;
    dragMovedFar = (dragMovedFar || !small) && tool != TmNone;
    s.justCrossed = !small && dragWasSmall;
    dragWasSmall = small;
    s.t = mouse.dragDistance >= dragThreshold ? 1.0f : 0.0f;

    if (tool >= TmMove)
        s.cursor = Qt::ClosedHandCursor;
    else if (hitObjects.index < 0 && hoverAxis == -1)
        s.cursor = Qt::ArrowCursor;
    else
        s.cursor = mode == EmSelect ? Qt::PointingHandCursor : Qt::OpenHandCursor;

    rotateAxisShown = -1;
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
    pressPoint = hitObjects.point;
    dragThreshold = 1;
    const auto startDrag = [this] {
        dragStartBox = project->selectedBoundingBox();
        dragMatrix = M44f::identity();
        project->storeDragStart();
    };
    if (hitObjects.index < 0) {
        if (hoverAxis == -1) {
            tool = TmDragSelect;
            return;
        }
        // An arrow is hovered only in the modes Move, Rotate and Scale.
        dragAxis = hoverAxis;
        startDrag();
        tool = mode == EmMove ? TmMoveAxis : mode == EmRotate ? TmRotateAxis : TmScaleAxis;
        return;
    }
    Obj &o = project->objects[hitObjects.index];
    const int keys = s.keys;
    const bool shiftOrCtrl = (keys & (Qt::ShiftModifier | Qt::ControlModifier)) != 0;
    if (!shiftOrCtrl || (keys & Qt::AltModifier) || (o.selected && keys == Qt::ShiftModifier)) {
        if (!o.selected) {
            project->selectNone();
            o.selected = true;
            dragThreshold = selectingPressThreshold;
        }
        if (mode >= EmMove && mode <= EmDropPlane) {
            dragAxis = -1;
            dragWasSmall = true;
            startDrag();
            tool = toolOfMode[mode];
            if (tool == TmDropPlane) {
                dropNormal = hitObjects.normal;
                dropPoint = hitObjects.point;
                dropSpin = 0;
                dropApplied = false;
                dropTarget = RayHit();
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
    if (transform && mouse.dragDistance >= dragThreshold) {
        if (frmMain)
            frmMain->resetTransformPanels();
        if ((tool == TmMove || tool == TmMoveAxis) && (s.keys & Qt::AltModifier)) {
            label = "Clone";
            project->cloneDragged();
        }
        record = true;
    } else if (tool == TmDropPlane) {
        if (!dropApplied)
            applyDropPlane(0, nullptr);
        record = true;
    }
    if (record && project->dragMoved() && fileOps)
        fileOps->chg(label);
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
    dragMatrix = respectThreshold && mouse.dragDistance < dragThreshold ? M44f::identity() : m;
    project->applyDragTransform(dragMatrix);
}

void GlViewer::setDragTransformDropped(const M44f &m, bool respectThreshold)
{
    setDragTransform(m, respectThreshold);
    if (!frmMain || !frmMain->autoDrop || (respectThreshold && mouse.dragDistance < dragThreshold))
        return;
    const float bottom = project->selectedBoundingBox().min.y;
    if (bottom != 0)
        setDragTransform(m * M44f::translation(0, -bottom, 0), respectThreshold);
}
