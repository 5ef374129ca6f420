#include "slicer/view/glviewer.h"

#include "common/utils.h"
#include "slicer/geometry/vechelpers.h"
#include "slicer/render/glstate.h"

#include <algorithm>
#include <cmath>

namespace {

const float radiansToDegrees = 57.29578f;
// Free rotation: radians per pixel of drag across the axis' screen direction.
const float rotatePerPixel = 0.01f;
// Rotation about an arrow: radians per unit of the angular offset between the mouse ray and the arrow.
const float rotatePerOffset = 6;
// Spin of a dropped face: radians per horizontal pixel.
const float spinPerPixel = 0.01f;
// Half the arrow's line, each way from the gizmo.
const float axisLineHalf = 1000;
// Face normals are compared in steps of this size, so a face read as flat stays flat.
const float normalStep = 0.001f;

// The panels show a rotation with y turned the way the user reads it.
V3f panelDegrees(V3f radians, float t)
{
    radians.y = -radians.y;
    return radians * (radiansToDegrees * t);
}

} // namespace

void GlViewer::rotateStep(ToolStep &s)
{
    const V2f m(float(mouse.dragX), float(-mouse.dragY));
    const bool moved = m.x != 0 || m.y != 0;
    const M44f axes = screenAxes();
    // Axis i on the screen as a unit 2D direction; zero for the axis most along the view, which has none.
    const auto screenDirection = [&axes](int i) {
        const V2f a(axes.e[i], axes.e[4 + i]);
        const float length = a.length();
        return length > 0 ? a / length : V2f();
    };

    if (moved) {
        const V2f n = m / m.length();
        int candidate = -1;
        float best = -1;
        for (int i = 0; i < 3; ++i) {
            const V2f a = screenDirection(i);
            if (a.x == 0 && a.y == 0)
                continue;
            // Largest when the axis runs at right angles to the drag.
            const float score = std::min(manhattan(a, -n), manhattan(a, n));
            if (score > best) {
                best = score;
                candidate = i;
            }
        }
        if (dragging.dragAxis == -1 || s.justCrossed)
            dragging.dragAxis = candidate;
    }

    const bool alt = (s.keys & Qt::AltModifier) != 0;
    int axis = dragging.dragAxis;
    if (alt) {
        axis = viewAxisIndexXYZ(glState.v, -1);
        s.cursor = Qt::SizeVerCursor;
    }
    dragging.rotateAxisShown = axis;

    // An orbit during the drag can turn dragAxis along the view: its screen direction is then zero and so is the
    // angle, until the axis shows on the screen again.
    float angle = 0;
    if (moved && alt)
        angle = rotatePerPixel * m.y;
    else if (moved && dragging.dragAxis >= 0)
        angle = rotatePerPixel * float(cross2D(screenDirection(dragging.dragAxis), m));
    if (axis == -1) {
        axis = 0;
        angle = 0;
    }
    angle = s.snap * std::floor(angle / s.snap + 0.5f);

    if (frmMain)
        frmMain->setRotateValues(panelDegrees(axisVector(axis) * angle, s.t));
    const V3f c = (dragStartBox.min + dragStartBox.max) * 0.5f;
    setDragTransformDropped(M44f::translation(-c) * M44f::rotation(axisVector(axis), angle) * M44f::translation(c),
                            true);
}

void GlViewer::rotateAxisStep(ToolStep &s)
{
    const V3f o = gizmoFrame().position();
    const V3f d = axisVector(dragging.dragAxis);
    const V3f &rayStart = picked.rayStart;
    V3f onAxis, onRay;
    closestPointsSegSeg(o - d * axisLineHalf, o + d * axisLineHalf, rayStart, picked.rayEnd, onAxis, onRay);

    // The angle between the ray and the arrow as seen from the eye, signed by the side the ray passes on.
    const V3f beside = onAxis - onRay;
    const V3f toEye = rayStart - onAxis;
    const float eyeDistance = toEye.length();
    float ratio = eyeDistance > 0 ? beside.length() / eyeDistance : 0;
    if (dot(cross(beside, d), toEye) < 0)
        ratio = -ratio;

    float angle = s.snap * float(roundToInt(rotatePerOffset * ratio / s.snap));
    if (mouse.dragX == 0 && mouse.dragY == 0)
        angle = 0;

    if (frmMain)
        frmMain->setRotateValues(panelDegrees(d * angle, s.t));
    setDragTransformDropped(M44f::translation(-o) * M44f::rotation(d, angle) * M44f::translation(o), true);
}

void GlViewer::dropPlaneStep(ToolStep &s)
{
    const bool alt = (s.keys & Qt::AltModifier) != 0;
    if (alt) {
        drop.dropSpin += float(mouse.dx) * spinPerPixel;
        s.cursor = Qt::SizeHorCursor;
    } else {
        // Picking skips the selection here, so the hit is another object or the plate.
        if (dragging.dragMovedFar && picked.bestHit.index >= 0)
            drop.dropTarget = picked.bestHit;
        s.cursor = Qt::PointingHandCursor;
    }
    const bool hasTarget = drop.dropTarget.index >= 0;
    if (hasTarget || alt) {
        applyDropPlane(s.snap * float(roundToInt(drop.dropSpin / s.snap)), hasTarget ? &drop.dropTarget : nullptr);
        drop.dropApplied = true;
    }
}

void GlViewer::applyDropPlane(float spin, const RayHit *target)
{
    const V3f nFace = roundV3f(drop.dropNormal * (1 / normalStep)) * normalStep;
    const V3f nTarget = target ? -target->normal : V3f(0, -1, 0);
    const float c = clamp(dot(nFace, nTarget), -1.0f, 1.0f);
    const float angle = std::acos(c);

    // Face and target nearly parallel: any axis across the face normal turns it the half turn it may need. The
    // x axis, or z for a face that looks mostly along x, with its part along the normal taken away.
    V3f axis = cross(nFace, nTarget);
    if (std::fabs(c) > 0.999f) {
        const V3f across = std::fabs(nFace.x) < 0.7f ? V3f(1, 0, 0) : V3f(0, 0, 1);
        axis = across - nFace * (dot(across, nFace) / nFace.lengthSq());
    }

    const V3f p = drop.dropPoint;
    const V3f q = target ? target->point : V3f(p.x, 0, p.z);
    dragMatrix =
        M44f::translation(-p) * M44f::rotation(axis, -angle) * M44f::rotation(nTarget, spin) * M44f::translation(q);
    project->applyDragTransform(dragMatrix);
}
