// The two scene passes of the 3D view: the page of the current mode (a depth pass under the mouse and the
// colour pass) and the small picture of a hint preview.
#include "common/utils.h"
#include "slicer/render/gllist.h"
#include "slicer/render/glstate.h"
#include "slicer/render/statescope.h"
#include "slicer/view/glviewer.h"
#include "slicer/view/overlay.h"
#include "slicer/view/sceneelements.h"
#include "slicer/view/shapes.h"

#include <QElapsedTimer>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Far planes: the sky needs room beyond the grid, the scene itself stays within 3000 mm.
constexpr float skyFar = 10000;
constexpr float sceneFar = 3000;
constexpr float previewFar = 1000;
// The virtual-frame markers drawn at most along the key-frame path.
constexpr int maxPathMarkers = 1024;

constexpr quint32 axisColours[3] = {0xDF0040, 0x40DF00, 0x0040DF};
constexpr quint32 plainSupportColour = 0xC0FF30;
constexpr quint32 removedSupportColour = 0xFF6040;

QOpenGLFunctions *gl()
{
    return QOpenGLContext::currentContext()->functions();
}

void setState(quint32 colour, float alpha, int blendMode)
{
    glState.color = colour;
    glState.alpha = alpha;
    glState.blendMode = blendMode;
}

bool altHeld(const MouseState &mouse)
{
    return (mouse.current.modifiers & Qt::AltModifier) != 0;
}

bool moveTool(int tool)
{
    return tool == TmMove || tool == TmMoveAxis;
}

// The G-code layers the host shows, up to its line cursor; count gets the vertices drawn. True when layers were
// left stale for a later frame.
bool drawHostGCode(ViewHost &host, int *count)
{
    int firstLine = 0, line = -1;
    if (host.lineCursor)
        host.gcodeLineRange(firstLine, line);
    return drawGCode(host.gcodeModel, host.firstVisibleGCodeLayer(), host.currentGCodeLayer(), firstLine, line,
                     host.workArea(), host.sectionPlanes().clipBox(), host.showTravel(), false, count);
}

// The parts of objects outside the build volume light up red.
void highlightOutOfVolume(Project &project, const ViewHost &host)
{
    const WorkArea area = host.workArea();
    glState.color = 0xFF1015;
    glState.alpha = 0.5f;
    project.drawOutOfVolume(V3f(area.width, area.height, area.depth), host.options().circularPlatform());
}

} // namespace

bool GlViewer::GCodePageKey::operator==(const GCodePageKey &o) const
{
    return size == o.size && eye == o.eye && light == o.light && fovy == o.fovy && model == o.model &&
           revision == o.revision && colorMode == o.colorMode && paletteRow == o.paletteRow &&
           firstLayer == o.firstLayer && lastLayer == o.lastLayer && clip == o.clip && hoverBox == o.hoverBox &&
           printable == o.printable && machine == o.machine && showTravel == o.showTravel && envMap == o.envMap &&
           circular == o.circular && ground == o.ground;
}

GlViewer::GCodeResume GlViewer::gcodeResume(int w, int h)
{
    // The head and the key-frame path follow more than the key holds, and without depth textures the depth
    // pass draws into the frame buffer too: those pages are drawn in one go.
    const bool frames = inFrames && mode == EmGCode && !frmMain->lineCursor && !frmMain->keyFramePathVisible() &&
                        renderer.hasDepthTexture();
    const KeptGCodePage before = std::exchange(keptGCode, KeptGCodePage());
    if (!frames)
        return GCodeResume();
    const GCodeModel &model = frmMain->gcodeModel;
    const ViewOptions &options = frmMain->options();
    GCodePageKey key;
    key.size = QSize(w, h);
    key.eye = camera.shownFrame;
    key.light = camera.light;
    key.fovy = camera.fovy;
    key.model = &model;
    key.revision = model.revision();
    key.colorMode = int(model.colorMode());
    key.paletteRow = model.paletteRow();
    key.firstLayer = frmMain->firstVisibleGCodeLayer();
    key.lastLayer = frmMain->currentGCodeLayer();
    key.clip = frmMain->sectionPlanes().clipBox();
    key.hoverBox = frmMain->clipHoverBox;
    key.printable = frmMain->printableBox();
    key.machine = frmMain->workArea().machineMatrix();
    key.showTravel = frmMain->showTravel();
    key.envMap = options.gcodeEnvMap();
    key.circular = options.circularPlatform();
    key.ground = groundColor();
    // Any other job in between (a passed page, a preview) drew over the frame buffer. The page counts as kept
    // only once this job got through it.
    const bool kept = before.valid && before.key == key && before.job + 1 == renderer.jobCount();
    keptGCode.key = key;
    keptGCode.job = renderer.jobCount();
    GCodeResume r;
    r.frames = true;
    r.whole = kept && before.nextLayer < 0;
    r.layer = kept ? before.nextLayer : -1;
    if (r.whole)
        keptGCode.valid = true;
    return r;
}

void GlViewer::renderScene()
{
    if (!project || !frmMain)
        return;
    const ViewOptions &options = frmMain->options();
    const int w = width(), h = height();
    project->twoSided = options.showBackFaces();
    gl()->glFrontFace(GL_CW);
    if (glState.depthPass) {
        drawDepthPass(w, h);
        return;
    }

    hoverText.hoverLabel.clear();
    const GCodeResume resume = gcodeResume(w, h);
    if (resume.whole)
        return; // the frame buffer still holds the whole picture
    const bool fresh = resume.layer < 0;
    glState.envTexture = "skydome.png";
    glState.envMap = true;
    if (fresh) {
        camera.applyShown(w, h, skyFar, false, 0, 0, 0, 0);
        drawSkyDome(6000);
        gl()->glClear(GL_DEPTH_BUFFER_BIT);
        drawGrid(6000.0f, 0xFFFFFF);
    }
    camera.applyShown(w, h, sceneFar, false, 0, 0, 0, 0);
    const Box3f printable = frmMain->printableBox();
    if (fresh)
        drawPlatform(printable, groundColor(), options.circularPlatform());
    if (mode < EmSupport)
        drawObjectsPage();
    else if (mode == EmSupport)
        drawSupportsPage();
    if (mode == EmGCode && !drawGCodePage(w, h, resume)) {
        resetSceneState();
        keptGCode.valid = true;
        return; // the markers and the shade go over the whole picture
    }
    drawPlatformShade(printable, groundColor(), options.circularPlatform());
    if (frmMain->keyFramePathVisible())
        drawKeyFramePath();
    resetSceneState();
    keptGCode.valid = resume.frames;
}

void GlViewer::drawDepthPass(int w, int h)
{
    // Only what can lie under the mouse, into the one pixel there.
    const int mx = mouse.current.x, my = mouse.current.y;
    camera.applyShown(w, h, sceneFar, true, mx, my, mx + 1, my + 1);
    glState.envMap = false;
    gl()->glClearColor(1, 1, 1, 1);
    gl()->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    setState(0xFFFFFF, 1.0f, 1);
    drawBedForDepth(frmMain->printableBox(), frmMain->options().circularPlatform());
    if (mode == EmGCode) {
        drawHostGCode(*frmMain, &frameStats.gcodeDrawCount);
        return;
    }
    project->showDragOrigin = moveTool(tool) && altHeld(mouse);
    // Objects being dropped must not give the depth they are dropped onto.
    project->draw(tool == TmDropPlane ? 'q' : 'o', 1, 1.0f);
    project->showDragOrigin = false;
    if (mode == EmSupport)
        project->draw('s', 1, 1.0f);
}

void GlViewer::drawObjectsPage()
{
    const StateScope env(glState.envMap, frmMain->options().editorEnvMap());
    const bool alt = altHeld(mouse);
    project->showDragOrigin = moveTool(tool) && alt; // a copy-drag shows the originals in place
    if (tool == TmDropPlane) {
        project->draw('q', 1, 1.0f);
        project->draw('p', 3, 0.3f); // the dropped objects as a faint ghost
    } else if (frmMain->options().transparentObjects()) {
        project->draw('o', 5, 0.5f);
    } else {
        project->draw('o', 1, 1.0f);
    }
    project->showDragOrigin = false;
    highlightOutOfVolume(*project, *frmMain);
    if (project->hasSelection() && mode != EmDropPlane)
        drawSelectionGizmo();
    const RayHit &best = picked.bestHit;
    if (mode == EmDropPlane && best.index >= 0 && (picked.hitObjects.index >= 0 || tool == TmDropPlane) && !alt) {
        setState(0x0090B0, 1.0f, 1);
        drawArrow(best.point, best.point + best.normal * 5, 0.5f);
    }
}

void GlViewer::drawSelectionGizmo()
{
    // Rotating or scaling carries the box of the drag start along; moving and idle show the box now.
    const bool carried = isTransformDrag() && !moveTool(tool);
    const Box3f box = carried ? dragStartBox : project->boundingBox(1);
    const M44f drag = carried ? dragMatrix : M44f::identity();
    {
        const StateScope model('m');
        glState.m = glState.m * drag;
        setState(0xFFFFFF, 0.2f, 3);
        drawBox(box);
    }
    const M44f gizmo = gizmoFrame();
    if (gizmo.isZero())
        return;
    const M44f placed = gizmo * drag;
    const V3f origin = placed.position();
    float arrowWidth = 0;
    const float length = gizmoArrowSize(arrowWidth);
    for (int i = 0; i < 3; ++i) {
        const bool highlighted = dragging.rotateAxisShown >= 0 ? i == dragging.rotateAxisShown
                                 : isTransformDrag()           ? i == dragging.dragAxis
                                                               : i == picked.hoverAxis;
        setState(blendRgb(axisColours[i], 0xFFFFFF, highlighted ? 192 : 0), 0.65f, 5);
        drawArrow(origin, origin + placed.axis(i) * length, arrowWidth);
    }
}

void GlViewer::drawSupportsPage()
{
    const StateScope env(glState.envMap, frmMain->options().editorEnvMap());
    glState.overhangAngle = float(frmMain->minSteepness());
    project->draw('o', 1, 1.0f);
    highlightOutOfVolume(*project, *frmMain);
    glState.overhangAngle = 0;
    project->draw('s', 1, 1.0f);
    if (support.supportPreviewValid) {
        const quint32 bar = support.supportPreviewForbidden ? removedSupportColour : plainSupportColour;
        setState(blendRgb(bar, 0x000000, 128), 0.5f, 3);
        support.supportPreview.mesh.drawOnce();
    }
}

int GlViewer::drawGCodeLayersInFrames(int from)
{
    QElapsedTimer timer;
    timer.start();
    const GCodeModel &model = frmMain->gcodeModel;
    const int end = std::min({frmMain->currentGCodeLayer(), model.layerCount() - 1, model.completeLayers() - 1});
    frameStats.gcodeDrawCount = 0;
    for (int i = std::max({from, frmMain->firstVisibleGCodeLayer(), 0}); i <= end; ++i) {
        int count = 0;
        // One layer at a time refreshes every stale layer it reaches: none is left to be drawn as last built.
        drawGCode(frmMain->gcodeModel, i, i, 0, -1, frmMain->workArea(), frmMain->sectionPlanes().clipBox(),
                  frmMain->showTravel(), false, &count);
        frameStats.gcodeDrawCount += count;
        // The time GL takes to draw, not only to be asked.
        gl()->glFinish();
        if (i < end && timer.elapsed() >= gcodeFrameBudgetMs)
            return i + 1;
    }
    return -1;
}

bool GlViewer::drawGCodePage(int w, int h, const GCodeResume &resume)
{
    const WorkArea workArea = frmMain->workArea();
    {
        const StateScope env(glState.envMap, frmMain->options().gcodeEnvMap());
        if (!resume.frames) {
            if (drawHostGCode(*frmMain, &frameStats.gcodeDrawCount))
                update(); // the layers still stale are refreshed in the next frames
        } else {
            keptGCode.nextLayer = drawGCodeLayersInFrames(resume.layer);
            if (keptGCode.nextLayer >= 0) {
                update();
                return false;
            }
        }
    }

    const SelectedSegment *head = frmMain->lineCursor ? frmMain->gcodeHead() : nullptr;
    if (head && head->valid) {
        const V3f &s = head->position;
        const V3f p = workArea.machineMatrix().transformPoint(V3f(s.x, s.z, s.y)); // the nozzle in the scene
        drawPrintHead(p, 0.5f);
        const V3f n = glState.mvp().project(p);
        hoverText.hoverLabelVisible = n.z < 1.0f;
        const V2i at = roundV2i(V2f((n.x + 1) * 0.5f * w, (1 - n.y) * 0.5f * h));
        hoverText.hoverLabelX = at.x;
        hoverText.hoverLabelY = at.y;
        hoverText.hoverLabel = hoverLabelLines(*head);
    }

    Box3f &hoverBox = frmMain->clipHoverBox;
    if (hoverBox != Box3f()) {
        // A plane at the bottom would give a flat box: it shows, and stays, 0.1 mm high.
        hoverBox.max.y = std::max(hoverBox.max.y, 0.1f);
        setState(0xFFFF00, 0.5f, 2);
        drawBox(hoverBox);
    }

    // The machine origin and the directions of its X and Y axes, counted twice for a brighter glow.
    setState(0xFFFFFF, 0.9f, 3);
    const StateScope model('m');
    glState.m = glState.m * workArea.machineMatrix();
    Faces marker;
    Face f(V3f(0, 0, 0), V3f(10, 0, 0), V3f(0, 0, 10));
    f.n = V3f(0, 0, 0);
    marker.faces << f;
    GLList_Phong list;
    marker.draw(list);
    marker.draw(list);
    return true;
}

void GlViewer::buildKeyFramePath()
{
    keyFramePath = KeyFramePathMeshes();
    keyFramePath.revision = frmMain->keyFramesRevision();
    const int count = frmMain->keyFrameCount();
    for (int i = 0; i + 1 < count; ++i)
        keyFramePath.keyTubes.faces +=
            tubeFaces(frmMain->keyFrameEye(i), frmMain->keyFrameEye(i + 1), 0.5f, 0.5f).faces;
    // The camera's own path; each eye ends one tube and starts the next.
    const QVector<V3f> path = frmMain->cameraPath();
    for (int i = 0; i + 1 < path.size(); ++i)
        keyFramePath.cameraTubes.faces += tubeFaces(path[i], path[i + 1], 0.3f, 0.3f).faces;
    // A virtual frame for each second of the timeline: a long one shows every so many.
    const int virtualFrames = frmMain->virtualFrameCount();
    const int stride = std::max((virtualFrames + maxPathMarkers - 1) / maxPathMarkers, 1);
    const V3f half(0.75f, 0.75f, 0.75f);
    for (int i = 0; i < virtualFrames; i += stride) {
        const V3f eye = frmMain->virtualFrameEye(i);
        keyFramePath.markers.faces += Faces::box(Box3f(eye - half, eye + half)).faces;
    }
}

void GlViewer::drawKeyFramePath()
{
    if (keyFramePath.revision != frmMain->keyFramesRevision())
        buildKeyFramePath();
    setState(0x808080, 0.6f, 3);
    keyFramePath.keyTubes.draw(keyFramePath.keyList);
    setState(0x00FF00, 0.6f, 3);
    keyFramePath.cameraTubes.draw(keyFramePath.cameraList);
    setState(0x0000FF, 0.9f, 3);
    keyFramePath.markers.draw(keyFramePath.markerList);
    const int current = frmMain->currentKeyFrame();
    if (current >= 0 && current < frmMain->keyFrameCount())
        drawMarker(frmMain->keyFrameEye(current), 0xFF0000, 2.0f);
}

void GlViewer::renderPreviewScene(int w, int h, GCodeModel *model, SectionPlanes *sectionPlanes, int lastLayer,
                                  V3f headPosition)
{
    if (!project || !frmMain || !model)
        return;
    QOpenGLFunctions *f = gl();
    f->glFrontFace(GL_CW);
    glState.envMap = false;
    f->glClearColor(0, 0, 0, 0);
    f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    camera.applyShown(w, h, previewFar, false, 0, 0, 0, 0);
    // Without the tinted walls: a highlight leaves nothing but grey besides the highlighted paths.
    drawPlate(frmMain->printableBox(), 0x505050, false);
    const Box3f clip = sectionPlanes ? sectionPlanes->clipBox() : Box3f();
    drawGCode(*model, 0, lastLayer, 0, -1, frmMain->workArea(), clip, false, true, nullptr);
    if (headPosition != V3f())
        drawPrintHead(headPosition, 1.0f);
    resetSceneState();
}
