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
    supportPreviewForbidden = false;
    const int mods = mouse.current.keys();
    if (tool == TmNone)
        previewSupportBar(mods);
    setCursor(mods == Qt::ControlModifier && bestHit.what == 's' ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (mouse.pressed && mouse.current.button == 1)
        pressSupportTool(mods);
    if (tool == TmSupportBar)
        drawSupportBar(mods);
}

void GlViewer::previewSupportBar(int mods)
{
    supportPreviewValid = false;
    if (bestHit.what == 0 || (mods != 0 && mods != Qt::ShiftModifier))
        return;
    const float diameter = frmMain ? frmMain->supportBarThickness() : supportPreview.diameter;
    if (mods == 0)
        supportPreviewValid = project->makeSupportBar(bestHit.point, bestHit.normal, diameter, supportPreview);
    // Shift, and a surface where no column fits, start from a bar of no length at the surface point.
    if (!supportPreviewValid)
        supportPreview = SupportBar(bestHit.point, bestHit.point, diameter);
    supportPreviewValid = true;
}

void GlViewer::pressSupportTool(int mods)
{
    if ((mods == 0 || mods == Qt::ShiftModifier) && bestHit.what != 0 && supportPreviewValid) {
        tool = TmSupportBar;
        const V3f c = bestHit.point;
        supportGuideA = c - V3f(0, guideReach, 0);
        supportGuideB = c + V3f(0, guideReach, 0);
        // From a surface facing up the bar can only go up, from one facing down only down.
        if (bestHit.normal.y > 0.3f)
            supportGuideA = c;
        else if (bestHit.normal.y < -0.3f)
            supportGuideB = c;
    } else if (mods == Qt::ControlModifier && bestHit.what == 's') {
        project->removeSupport(bestHit.index);
        if (fileOps)
            fileOps->chg("SupportBar remove");
    }
}

void GlViewer::drawSupportBar(int mods)
{
    SupportBar &bar = supportPreview;
    if (frmMain)
        bar.diameter = frmMain->supportBarThickness();
    if (mods & Qt::ShiftModifier) {
        // The bar stays vertical; its end is where the guide passes nearest to the mouse ray.
        V3f onGuide, onRay;
        closestPointsSegSeg(supportGuideA, supportGuideB, rayStart, rayEnd, onGuide, onRay);
        bar.b = onGuide;
        bar.buildMesh();
        supportPreviewForbidden = !slantAllowed(bar);
        setCursor(supportPreviewForbidden ? Qt::ForbiddenCursor : Qt::SizeVerCursor);
    } else {
        if (mouse.extentX + mouse.extentY > endFollowPixels)
            bar.b = bestHit.what != 0 ? bestHit.point : bar.a;
        bar.buildMesh();
        supportPreviewForbidden = !slantAllowed(bar) || bestHit.what == 0;
        setCursor(supportPreviewForbidden ? Qt::ForbiddenCursor : Qt::ArrowCursor);
    }
    if (mouse.current.buttons & Qt::LeftButton)
        return;
    if (slantAllowed(bar)) {
        project->appendSupport(bar.a, bar.b, bar.diameter);
        if (fileOps)
            fileOps->chg("SupportBar create");
    }
    tool = TmNone;
    supportPreviewValid = false;
    setCursor(Qt::ArrowCursor);
}
