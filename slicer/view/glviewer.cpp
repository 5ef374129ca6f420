/*
 * Turns the view's state into the painted widget and mouse changes into edits. Each paint advances
 * the animation, has the renderer draw the current page into an image, then paints that image, the
 * neighbouring pages while sliding, and the overlays. A mouse change goes to the buttons first,
 * then through picking, hover and navigation to the tool of the mode, and ends by asking for a
 * repaint. Page rendering, unprojection and tools share the camera, the mode and the depth read
 * under the mouse, so the order of the calls matters.
 */
#include "slicer/view/glviewer.h"

#include "common/exceptiontext.h"
#include "common/ini.h"
#include "common/layoutreport.h"
#include "common/qmyapp.h"
#include "common/utils.h"
#include "slicer/render/glstate.h"
#include "slicer/view/btnsys.h"
#include "slicer/view/gcodecolor.h"

#include <QHelpEvent>
#include <QPainter>
#include <QTimer>
#include <QToolTip>

#include <algorithm>

int workspace = 0;
float workspacePosition = 0;

namespace {

// The edit mode each page is drawn in.
constexpr EditMode pageModes[3] = {EmSelect, EmSupport, EmGCode};

qint64 microsecondsSince(const QElapsedTimer &t)
{
    return t.nsecsElapsed() / 1000;
}

} // namespace

GlViewer::GlViewer(QWidget *parent) : QWidget(parent), mouse(this)
{
    // The first frame measures its interval from here, so the clock has to run before any paint
    // reads it.
    frameTiming.frameClock.start();
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Hovering picks and highlights, so moves without a button count too.
    setMouseTracking(true);
    showFPS = Ini::getInt("showFPS", 0) != 0;
    // A direct connection runs the handler inside the emit, so picking and tools have finished
    // with this mouse state before the sender goes on.
    connect(&mouse, &MouseState::mouseChanged, this, &GlViewer::onMouseChanged, Qt::DirectConnection);
}

GlViewer::~GlViewer()
{
    // Only a change is stored: a view that merely drew (the headless renderer) leaves the settings untouched.
    if (showFPS != (Ini::getInt("showFPS", 0) != 0))
        Ini::setInt("showFPS", showFPS ? 1 : 0);
}

void GlViewer::setMode(EditMode m)
{
    if (m == mode)
        return;
    mode = m;
    if (m != EmGCode)
        lastNonGCodeMode = m;
    // Relies on the enum order: Select to DropPlane come before Support, so adding a mode in
    // between changes what counts as an object mode.
    if (m < EmSupport)
        lastObjectMode = m;
    update();
}

void GlViewer::leaveGCodeMode()
{
    if (mode == EmGCode && frmMain)
        frmMain->setEditMode(lastNonGCodeMode);
}

void GlViewer::animate(float dt)
{
    bool moving = camera.approach(dt);
    const bool ctrlAlone = mouse.current.modifiers == Qt::ControlModifier;
    if (project) {
        const bool plain = mode == EmSupport || mode == EmGCode;
        const bool removal = mode == EmSupport && ctrlAlone;
        // The |= on this and the later steps makes each of them run even when an earlier one is
        // still moving; a short-circuiting || would stall them.
        moving |= project->animate(dt, plain, removal, removal);
    }
    // Unlike ctrlAlone, this stays true with further modifiers held, so Ctrl+Shift stops the
    // whitening of the ground but does not count as removal.
    const bool ctrlHeld = (mouse.current.modifiers & Qt::ControlModifier) != 0;
    const float target = mode == EmSupport && picked.bestHit.what == 'b' && !ctrlHeld ? 1.0f : 0.0f;
    moving |= approach(bedHighlight, target, smoothingFactor(dt, 0.2f, 0.25f), 0.01f);
    animating = moving;
}

quint32 GlViewer::groundColor() const
{
    const unsigned base = mode == EmGCode ? 0x506070 : mode == EmSupport ? 0xA700BF : 0x008ABD;
    return blendRgb(base, 0xFFFFFF, roundToInt(bedHighlight * 63));
}

void GlViewer::setPreviewHighlight(int kind)
{
    PreviewHighlight &h = previewHighlight;
    h.enabled = true;
    h.colourA = h.colourB = 0xFFFFFFFF;
    const auto pair = [&](SegType a, SegType b) {
        h.colourA = segTypeColors[int(a)];
        h.colourB = segTypeColors[int(b)];
    };
    // Kind 0 keeps the highlight enabled with both colours at 0xFFFFFFFF, whereas a kind outside
    // the lists, such as 11, disables it below.
    if (kind == 0)
        return;
    if (kind >= 1 && kind <= 10)
        h.colourA = segTypeColors[kind];
    else if (kind == 12)
        pair(Perimeter, Loop);
    else if (kind == 13)
        pair(Skirt, Raft);
    else if (kind == 14)
        pair(Support, SoftSupport);
    else
        h.enabled = false;
}

QImage GlViewer::renderPreview(GCodeModel *model, int width, int height, Camera &previewCamera, SectionPlanes *section,
                               int layer, int highlightKind, V3f headPosition, WorkArea workArea)
{
    const Camera saved = camera;
    if (frmMain)
        frmMain->workAreaOverride = workArea;
    camera = previewCamera;
    animate(1.0f);
    setPreviewHighlight(highlightKind);
    // The job uses this view's camera and the highlight, so both are put back only after it
    // returns. renderJob lets nothing thrown out, so a failed drawing still reaches the restoring
    // lines.
    const QImage img = renderer.renderJob(
        width, height, [&] { renderPreviewScene(width, height, model, section, layer, headPosition); }, 0, 0, nullptr);
    previewHighlight.enabled = false;
    camera = saved;
    if (frmMain)
        frmMain->workAreaOverride = WorkArea();
    animate(1.0f);
    return img;
}

QImage GlViewer::renderPage()
{
    const QPoint at(mouse.current.x, mouse.current.y);
    return renderer.renderJob(
        width(), height(), [this] { renderScene(); }, at.x(), at.y(), &depthAtMouse);
}

void GlViewer::renderPassedPages()
{
    pageCacheStale = false;
    animate(1.0f);
    const EditMode kept = mode;
    // Going from page 0 to 2 gives lo 0 and hi 2: pages 0 and 1 are rendered, and 2 is left null
    // because the frame draws it live. Going from 2 to 1 renders only page 2.
    const int lo = std::min(workspace, previousWorkspace), hi = std::max(workspace, previousWorkspace);
    for (int i = 0; i < 3; ++i) {
        if (i != workspace && i >= lo && i <= hi) {
            // Set directly, since setMode would also overwrite the remembered last modes and
            // request a repaint.
            mode = pageModes[i];
            pageImages[i] = renderPage();
        } else {
            pageImages[i] = QImage();
        }
    }
    mode = kept;
}

V3f GlViewer::unprojectMouse() const
{
    const QRect &vp = renderer.viewport;
    // Qt counts y from the top and GL from the bottom: in a view 600 high, mouse y 0 becomes 599,
    // which maps to about 0.997 with a full-size viewport. The max() calls below avoid dividing by
    // zero while the viewport is still empty.
    const float x = float(mouse.current.x), y = float(height() - mouse.current.y - 1);
    const V3f ndc((x - vp.x()) * 2 / std::max(vp.width(), 1) - 1, (y - vp.y()) * 2 / std::max(vp.height(), 1) - 1,
                  depthAtMouse * 2 - 1);
    return (glState.v * glState.p).inverted().project(ndc);
}

QString GlViewer::fpsText(qint64 frameNanoseconds) const
{
    // The time passed in is that of the paint so far, not the gap between frames: 16 ms gives 62.5
    // even if the view repaints rarely.
    const double fps = 1e9 / double(std::max<qint64>(frameNanoseconds, 1));
    const int polys = mode == EmGCode ? frameStats.gcodeDrawCount : (project ? project->triangleCount() : 0);
    return QString("FPS:%1  Objs:%2  Polys:%3  WinSize:%4x%5 timeRender:%6us  timeRead:%7us  timeBlt:%8us  "
                   "timeOverlay:%9us")
        .arg(fps, 0, 'f', 1)
        .arg(project ? project->objects.size() : 0)
        .arg(polys)
        .arg(width())
        .arg(height())
        .arg(renderer.timeRender)
        .arg(renderer.timeRead)
        .arg(frameStats.timeBlit)
        .arg(frameStats.timeOverlay);
}

bool GlViewer::event(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    const auto *help = static_cast<QHelpEvent *>(event);
    btnSys.width = width();
    btnSys.height = height();
    const Btn *b = btnSys.at(help->pos());
    if (b && !b->toolTip.isEmpty())
        QToolTip::showText(help->globalPos(), b->toolTip, this, b->cell());
    else
        QToolTip::hideText();
    return true;
}

void GlViewer::paintEvent(QPaintEvent *)
{
    try {
        paintFrame();
        paintError.clear();
        if (layoutreport::enabled())
            reportButtons();
    } catch (...) {
        // What fails in one paint fails in the next: the reason is said once (after this paint, whose box would
        // otherwise open inside it), and again only after a paint has gone through.
        const QString text = exceptionText();
        if (text == paintError)
            return;
        paintError = text;
        QTimer::singleShot(0, this, [text] { handleException(text); });
    }
}

void GlViewer::reportButtons()
{
    // Only where a click reaches the button now: on the page in view, on a bar that has come fully in.
    layoutreport::Areas areas;
    if (float(workspace) == workspacePosition) {
        for (const BtnGrp *group : btnSys) {
            if (group->page != workspace || group->slide < 1.0f || group->slideTarget < 1.0f)
                continue;
            for (const Btn *button : *group)
                areas.append({button->caption, button->cell() & rect()});
        }
    }
    layoutreport::setAreas(this, areas);
}

void GlViewer::paintFrame()
{
    QElapsedTimer stopwatch;
    stopwatch.start();
    frameTiming.frameDt = float(frameTiming.frameClock.nsecsElapsed() / 1e9);
    frameTiming.frameClock.restart();
    // After a pause of 3 seconds the animation still advances by only 0.2, so it does not jump to
    // its end.
    animate(clamp(frameTiming.frameDt, 0.001f, 0.2f));

    // Runs before the current page is rendered, because each renderPage overwrites depthAtMouse
    // and the current page's value has to be the last. During a hold the flag stays set, so the
    // pages are rendered once it ends.
    if (pageCacheStale && !holdPage)
        renderPassedPages();
    // A held page is still rendered anew when the widget's size has changed, as the old picture
    // would no longer fit.
    if (!holdPage || lastPage.size() != size()) {
        inFrames = true;
        lastPage = renderPage();
        inFrames = false;
    }
    const QImage frame = lastPage;
    if (grabNextFrame) {
        grabNextFrame = false;
        grabbedFrame = frame.copy();
    }

    QPainter painter(this);
    cursor3D = unprojectMouse();
    camera.apply(width(), height(), 1000, false, 0, 0, 0, 0);

    // With width 1000, workspace 1 and position 0.25 the offset is 750; page 0 is then drawn at
    // 750 - 1000 = -250, so the two meet edge to edge.
    const int xOffset = roundToInt(float(width()) * (float(workspace) - workspacePosition));
    QElapsedTimer blit;
    blit.start();
    painter.drawImage(xOffset, 0, frame);
    frameStats.timeBlit = int(microsecondsSince(blit));
    if (xOffset != 0) {
        for (int i = 0; i < 3; ++i) {
            if (!pageImages[i].isNull())
                painter.drawImage(xOffset - (workspace - i) * width(), 0, pageImages[i]);
        }
    }

    QElapsedTimer overlay;
    overlay.start();
    paintOverlay(painter, xOffset);
    frameStats.timeOverlay = int(microsecondsSince(overlay));

    if (showFPS) {
        const QString text = fpsText(stopwatch.nsecsElapsed());
        painter.setPen(QColor(0x808080));
        painter.drawText(5, 17, text);
        painter.setPen(QColor(0xFFFF00));
        painter.drawText(4, 16, text);
    }
    painter.end();
}

void GlViewer::onMouseChanged(MouseState &m)
{
    if (!project)
        return;
    // In this order, each before the repaint: the overlay buttons (which may take the event, leaving only the
    // repaint), picking, rubber band and hover, camera navigation, then the tool of the mode.
    btnSys.width = width();
    btnSys.height = height();
    if (btnSys.handleMouse(m)) {
        update();
        return;
    }
    pick();
    updateGizmoHover();
    dragSelect();
    updateHover();
    navigate();
    if (mode <= EmDropPlane)
        objectTools();
    else if (mode == EmSupport)
        supportTool();
    update();
}

M44f GlViewer::gizmoFrame()
{
    if (!project || !project->hasSelection() || mode < EmMove || mode > EmScale)
        return M44f::zero();
    // Rotating and scaling change the selection's box, so the gizmo stays on the box from the
    // drag's start; while moving it follows the current box.
    const bool fromDragStart = tool == TmRotate || tool == TmScale || tool == TmRotateAxis || tool == TmScaleAxis;
    const Box3f box = fromDragStart ? dragStartBox : project->selectedBoundingBox();
    const float y = mode == EmMove ? box.max.y : mode == EmRotate ? (box.min.y + box.max.y) / 2 : box.min.y;
    return M44f::translation((box.min.x + box.max.x) / 2, y, (box.min.z + box.max.z) / 2);
}

float GlViewer::gizmoArrowSize(float &widthFactor)
{
    const Box3f box = project ? project->selectedBoundingBox() : Box3f();
    const V3f size = box.max - box.min;
    // A longest side of 30 gives arrows of 18 and a width factor of 0.9; from about 33.3 upwards
    // the length stays at 20 and the factor at 1.
    const float s = std::min(0.6f * std::max({size.x, size.y, size.z}), 20.0f);
    widthFactor = s / 20;
    // Scaling along an axis changes the box this length comes from, so the arrows keep the length
    // stored before that drag.
    if (tool != TmScaleAxis)
        picked.gizmoSize = s;
    return picked.gizmoSize;
}
