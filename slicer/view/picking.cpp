#include "slicer/view/glviewer.h"

#include "slicer/render/glstate.h"

#include <algorithm>

void GlViewer::pick()
{
    const int w = width(), h = height();
    camera.apply(w, h, 1000, false);
    const float x = float(mouse.current.x), y = float(h - 1 - mouse.current.y);
    mouseInside = x >= 0 && x <= float(w - 1) && y >= 0 && y <= float(h - 1);

    // The viewport is the whole widget: the frame renders it so, and the ray must not wait for a frame.
    const M44f inv = (glState.v * glState.p).inverted();
    const float nx = x * 2 / float(std::max(w, 1)) - 1, ny = y * 2 / float(std::max(h, 1)) - 1;
    rayStart = inv.project(V3f(nx, ny, -1));
    rayEnd = inv.project(V3f(nx, ny, 1));
    if (!mouseInside)
        cursor3D = rayEnd;
    intersectAxisPlane(V3f(0, 0, 0), 0, 1, rayStart, rayEnd, groundHit);

    hitObjects = project->rayHit(tool == TmDropPlane ? 'q' : 'o', rayStart, rayEnd);
    hitSupports = project->rayHit('s', rayStart, rayEnd);
    hitBed = bedHit(rayStart, rayEnd);
    // Bars are picked only in the support mode; the plate wins wherever it is nearer.
    bestHit = hitObjects;
    if (mode == EmSupport && hitSupports.distance < bestHit.distance)
        bestHit = hitSupports;
    if (hitBed.distance < bestHit.distance)
        bestHit = hitBed;
    if (bestHit.index < 0) {
        bestHit.point = rayEnd;
        bestHit.normal = -normalize(V3f(glState.v.e[8], glState.v.e[9], glState.v.e[10]));
    }
}

RayHit GlViewer::bedHit(const V3f &a, const V3f &b) const
{
    RayHit r;
    r.index = bedFaces().nearestHit(a, b, r.point, r.normal, false);
    if (r.index >= 0) {
        r.what = 'b';
        r.distance = (r.point - a).length();
    }
    return r;
}

Faces GlViewer::bedFaces() const
{
    Faces f;
    if (!frmMain)
        return f;
    const Box3f b = frmMain->printableBox();
    const V3f a(b.min.x, 0, b.min.z), c(b.max.x, 0, b.max.z);
    const V3f front(b.min.x, 0, b.max.z), back(b.max.x, 0, b.min.z);
    f.faces.append(Face(a, front, c));
    f.faces.append(Face(a, c, back));
    return f;
}

void GlViewer::updateGizmoHover()
{
    hoverAxis = -1;
    const M44f g = gizmoFrame();
    if (g.isZero())
        return;
    const V3f o = g.position();
    float widthFactor = 0;
    gizmoArrowSize(widthFactor);
    float best = 1e30f;
    for (int i = 0; i < 3; ++i) {
        const V3f tip = o + g.axis(i) * gizmoSize;
        V3f q, p; // q on the ray, p on the arrow
        closestPointsSegSeg(rayStart, rayEnd, o, tip, q, p);
        const float toEye = (rayStart - p).length();
        if ((q - p).length() <= 2 * widthFactor && toEye < best) {
            best = toEye;
            hoverAxis = i;
            hitObjects.point = q;
        }
    }
    if (hoverAxis != -1)
        hitObjects.index = -1;
}

void GlViewer::updateHover()
{
    if (tool != TmNone)
        return;
    int object = -1, support = -1;
    if (mode == EmSupport) {
        if (bestHit.what == 'o')
            object = bestHit.index;
        else if (bestHit.what == 's')
            support = bestHit.index;
    } else if (mode != EmGCode) {
        object = hitObjects.index;
    }
    project->setHighlightedObject(object);
    project->setHighlightedSupport(support);
}
