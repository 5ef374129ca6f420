#include "slicer/view/glviewer.h"

#include "slicer/model/fileops.h"

namespace {

// The guide of a bar drawn with Shift reaches this far up and down from its start.
const float guideReach = 10000;
// A drag shorter than this (horizontal plus vertical pixels) keeps the end the hover preview found.
const int endFollowPixels = 3;

// At most 45 degrees in each horizontal direction. A bar whose ends lie at one height has no finite slant;
// with both ends on one point it is 0/0, a NaN that fails every comparison, so only "at most 1" is asked.
bool slantAllowed(const SupportBar &bar)
{
    return bar.slope <= 1;
}

} // namespace

void GlViewer::supportTool()
{
    support.supportPreviewForbidden = false;
    const int mods = mouse.current.keys();
    if (tool == TmNone)
        previewSupportBar(mods);
    setCursor(mods == Qt::ControlModifier && picked.bestHit.what == 's' ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (mouse.pressed && mouse.current.button == 1)
        pressSupportTool(mods);
    if (tool == TmSupportBar)
        drawSupportBar(mods);
}

void GlViewer::previewSupportBar(int mods)
{
    SupportPreview &p = support;
    const RayHit &hit = picked.bestHit;
    p.supportPreviewValid = false;
    if (hit.what == 0 || (mods != 0 && mods != Qt::ShiftModifier))
        return;
    const float diameter = frmMain ? frmMain->supportBarThickness() : p.supportPreview.diameter;
    if (mods == 0)
        p.supportPreviewValid = project->makeSupportBar(hit.point, hit.normal, diameter, p.supportPreview);
    // Shift, and a surface where no column fits, start from a bar of no length at the surface point.
    if (!p.supportPreviewValid)
        p.supportPreview = SupportBar(hit.point, hit.point, diameter);
    p.supportPreviewValid = true;
}

void GlViewer::pressSupportTool(int mods)
{
    SupportPreview &p = support;
    const RayHit &hit = picked.bestHit;
    if ((mods == 0 || mods == Qt::ShiftModifier) && hit.what != 0 && p.supportPreviewValid) {
        tool = TmSupportBar;
        const V3f c = hit.point;
        p.supportGuideA = c - V3f(0, guideReach, 0);
        p.supportGuideB = c + V3f(0, guideReach, 0);
        // From a surface facing up the bar can only go up, from one facing down only down.
        if (hit.normal.y > 0.3f)
            p.supportGuideA = c;
        else if (hit.normal.y < -0.3f)
            p.supportGuideB = c;
    } else if (mods == Qt::ControlModifier && hit.what == 's') {
        project->removeSupport(hit.index);
        if (fileOps)
            fileOps->chg("SupportBar remove");
    }
}

void GlViewer::drawSupportBar(int mods)
{
    SupportPreview &p = support;
    const RayHit &hit = picked.bestHit;
    SupportBar &bar = p.supportPreview;
    if (frmMain)
        bar.diameter = frmMain->supportBarThickness();
    if (mods & Qt::ShiftModifier) {
        // The bar stays vertical; its end is where the guide passes nearest to the mouse ray.
        V3f onGuide, onRay;
        closestPointsSegSeg(p.supportGuideA, p.supportGuideB, picked.rayStart, picked.rayEnd, onGuide, onRay);
        bar.b = onGuide;
        bar.buildMesh();
        p.supportPreviewForbidden = !slantAllowed(bar);
        setCursor(p.supportPreviewForbidden ? Qt::ForbiddenCursor : Qt::SizeVerCursor);
    } else {
        if (mouse.extentX + mouse.extentY > endFollowPixels)
            bar.b = hit.what != 0 ? hit.point : bar.a;
        bar.buildMesh();
        p.supportPreviewForbidden = !slantAllowed(bar) || hit.what == 0;
        setCursor(p.supportPreviewForbidden ? Qt::ForbiddenCursor : Qt::ArrowCursor);
    }
    if (mouse.current.buttons & Qt::LeftButton)
        return;
    if (slantAllowed(bar)) {
        project->appendSupport(bar.a, bar.b, bar.diameter);
        if (fileOps)
            fileOps->chg("SupportBar create");
    }
    tool = TmNone;
    p.supportPreviewValid = false;
    setCursor(Qt::ArrowCursor);
}
