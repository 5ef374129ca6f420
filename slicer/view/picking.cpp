/*
 * Turns the mouse position into a ray through the scene and finds what it meets: objects, support
 * bars, the plate or a gizmo arrow. pick() stores the ray and the hits in picked, which the two
 * hover methods read, so it has to run before them. updateGizmoHover() can withdraw the object
 * hit, which shows in updateHover() only if that runs later.
 */
#include "slicer/view/glviewer.h"

#include "slicer/render/glstate.h"

#include <algorithm>

void GlViewer::pick()
{
    PickResult &r = picked;
    const int w = width(), h = height();
    camera.apply(w, h, 1000, false);
    const float x = float(mouse.current.x), y = float(h - 1 - mouse.current.y);
    r.mouseInside = x >= 0 && x <= float(w - 1) && y >= 0 && y <= float(h - 1);

    // The viewport is the whole widget: the frame renders it so, and the ray must not wait for a frame.
    const M44f inv = (glState.v * glState.p).inverted();
    // Pixels become the range -1 to 1: in a view 800 wide, x = 400 gives 0. The max keeps an empty
    // view from dividing by zero.
    const float nx = x * 2 / float(std::max(w, 1)) - 1, ny = y * 2 / float(std::max(h, 1)) - 1;
    r.rayStart = inv.project(V3f(nx, ny, -1));
    r.rayEnd = inv.project(V3f(nx, ny, 1));
    if (!r.mouseInside)
        cursor3D = r.rayEnd;
    intersectAxisPlane(V3f(0, 0, 0), 0, 1, r.rayStart, r.rayEnd, groundHit);

    r.hitObjects = project->rayHit(tool == TmDropPlane ? 'q' : 'o', r.rayStart, r.rayEnd);
    r.hitSupports = project->rayHit('s', r.rayStart, r.rayEnd);
    r.hitBed = bedHit(r.rayStart, r.rayEnd);
    // Bars are picked only in the support mode; the plate wins wherever it is nearer.
    r.bestHit = r.hitObjects;
    if (mode == EmSupport && r.hitSupports.distance < r.bestHit.distance)
        r.bestHit = r.hitSupports;
    if (r.hitBed.distance < r.bestHit.distance)
        r.bestHit = r.hitBed;
    // With nothing hit the index stays negative, but point and normal still get usable values.
    if (r.bestHit.index < 0) {
        r.bestHit.point = r.rayEnd;
        r.bestHit.normal = -normalize(V3f(glState.v.e[8], glState.v.e[9], glState.v.e[10]));
    }
}

RayHit GlViewer::bedHit(const V3f &a, const V3f &b) const
{
    RayHit r;
    r.index = bedFaces().nearestHit(a, b, r.point, r.normal, false);
    // A miss leaves distance at RayHit's default, which pick() then compares with the other hits.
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

// An arrow counts when the ray passes within twice widthFactor of it, so 0.5 allows a gap of 1. Of
// several, the one nearest to rayStart wins. onRay is written only on a hit.
int GlViewer::gizmoAxisNearRay(const M44f &gizmo, float length, float widthFactor, const V3f &rayStart,
                               const V3f &rayEnd, V3f &onRay)
{
    const V3f o = gizmo.position();
    int axis = -1;
    float best = 1e30f;
    for (int i = 0; i < 3; ++i) {
        const V3f tip = o + gizmo.axis(i) * length;
        V3f q, p; // q on the ray, p on the arrow
        closestPointsSegSeg(rayStart, rayEnd, o, tip, q, p);
        const float toEye = (rayStart - p).length();
        if ((q - p).length() <= 2 * widthFactor && toEye < best) {
            best = toEye;
            axis = i;
            onRay = q;
        }
    }
    return axis;
}

void GlViewer::updateGizmoHover()
{
    PickResult &r = picked;
    r.hoverAxis = -1;
    const M44f g = gizmoFrame();
    if (g.isZero())
        return;
    float widthFactor = 0;
    gizmoArrowSize(widthFactor);
    r.hoverAxis = gizmoAxisNearRay(g, r.gizmoSize, widthFactor, r.rayStart, r.rayEnd, r.hitObjects.point);
    // The arrow hides the object behind it. bestHit is a separate copy and keeps its hit.
    if (r.hoverAxis != -1)
        r.hitObjects.index = -1;
}

void GlViewer::updateHover()
{
    if (tool != TmNone)
        return;
    const RayHit &best = picked.bestHit;
    int object = -1, bar = -1;
    if (mode == EmSupport) {
        if (best.what == 'o')
            object = best.index;
        else if (best.what == 's')
            bar = best.index;
    } else if (mode != EmGCode) {
        // Taken from hitObjects, not bestHit, so an object highlights even where the plate is
        // nearer.
        object = picked.hitObjects.index;
    }
    project->setHighlightedObject(object);
    project->setHighlightedSupport(bar);
}
