#pragma once
// The 3D view: a plain widget that renders its page offscreen every frame and paints the picture. Three pages
// (objects, supports, G-code) slide sideways while the workspace changes; the pages passed on the way are
// painted from pictures rendered once at the change. Everything runs on the GUI thread.
#include "slicer/model/project.h"
#include "slicer/model/supportbar.h"
#include "slicer/render/gllist.h"
#include "slicer/view/camera.h"
#include "slicer/view/glrenderer.h"
#include "slicer/view/mousestate.h"
#include "slicer/view/viewhost.h"

#include <QElapsedTimer>
#include <QImage>
#include <QString>
#include <QWidget>

class FileOps;
class QPainter;
struct OverlayInput;

// The workspace the main window shows (0 objects, 1 supports, 2 G-code) and the position the view slides
// toward it; equal at rest.
extern int workspace;
extern float workspacePosition;

// The edit modes; the pages 0, 1 and 2 are drawn in modes Select, Support and GCode.
enum EditMode { EmSelect, EmMove, EmRotate, EmScale, EmDropPlane, EmSupport, EmGCode };
// The active left-button tool.
enum ToolMode {
    TmNone,
    TmDragSelect,
    TmMove,
    TmRotate,
    TmScale,
    TmMoveAxis,
    TmRotateAxis,
    TmScaleAxis,
    TmDropPlane,
    TmSupportBar = 10
};

// The undo label of each tool, by its ToolMode value up to DropPlane.
extern const char *const toolUndoNames[9];

class GlViewer : public QWidget
{
    Q_OBJECT
public:
    explicit GlViewer(QWidget *parent = nullptr);
    // Stores showFPS.
    ~GlViewer() override;

    // Changes the edit mode and repaints; the same mode again does nothing.
    void setMode(EditMode m);
    // Back to the mode used before the G-code view, through the main window.
    void leaveGCodeMode();
    // One animation step of dt seconds: camera, project easing and the ground whitening; sets animating.
    void animate(float dt);
    // A hint preview of width x height: the model's layers up to layer under the given camera in the preview's
    // build volume. The view's own camera, work area and highlight are as before afterwards.
    QImage renderPreview(GCodeModel *model, int width, int height, Camera &camera, SectionPlanes *section, int layer,
                         int highlightKind, V3f headPosition, WorkArea workArea);
    // The ground colour by mode, whitened by bedHighlight.
    quint32 groundColor() const;
    // Kind 0 greys everything, 1..10 keeps one segment type's colour, 12..14 two of them; others switch off.
    void setPreviewHighlight(int kind);

    // The page of the current mode, rendered the way the frame renders it (depth under the mouse included).
    QImage renderPage();

    // The scene passes (scene.cpp): the current page, and the preview's ground and G-code on black.
    void renderScene();
    void renderPreviewScene(int width, int height, GCodeModel *model, SectionPlanes *sectionPlanes, int lastLayer,
                            V3f headPosition);
    // The painted overlays and the buttons over the page drawn at xOffset (overlay.cpp).
    void paintOverlay(QPainter &painter, int xOffset);
    // What paintOverlay paints now: the view's state and, in the G-code mode, the main window's texts.
    OverlayInput overlayInput() const;

    // The transform gizmo: an identity with the translation where the arrows start, zero without a gizmo.
    M44f gizmoFrame();
    // Arrow length; widthFactor gets the width to draw them with.
    float gizmoArrowSize(float &widthFactor);
    bool isTransformDrag() const { return tool >= TmMove && tool <= TmScaleAxis; }

    // Picking (picking.cpp), on every mouse change before anything reads the hits. The ray goes through the
    // mouse over the whole widget, so it needs no frame drawn.
    void pick();
    // The segment a-b against the plate's upper side.
    RayHit bedHit(const V3f &a, const V3f &b) const;
    // Two triangles over the printable area at y = 0, facing up; none without a host.
    Faces bedFaces() const;
    // hoverAxis: the gizmo arrow nearest the eye within its drawn width; it takes the mouse from the object.
    void updateGizmoHover();
    // The arrow of the gizmo (axis 0, 1 or 2, each of the given length) that the segment rayStart-rayEnd passes
    // within 2 widthFactor of, the one whose nearest point lies nearest to rayStart, the lower axis on a tie;
    // -1 for none. onRay gets the segment's point nearest to that arrow and is left alone without one.
    static int gizmoAxisNearRay(const M44f &gizmo, float length, float widthFactor, const V3f &rayStart,
                                const V3f &rayEnd, V3f &onRay);
    // The highlight under the mouse; left alone while a tool runs.
    void updateHover();

    // Camera navigation (navigation.cpp): wheel zoom, then by the held right or middle button and exact
    // modifiers orbit (none), pan (Shift) or turning in place (Ctrl), then the eye kept within 1000 of the origin.
    void navigate();
    void wheelZoom();
    void orbit();
    void lookAround();
    void pan();

    // The object tools of the modes Select to DropPlane (objecttools.cpp), once per mouse change after picking
    // and navigation: a left press selects and starts a tool, every change runs the tool's step, and the tool
    // ends as one undo step when the left button is found up. Transforms go through the project's drag-start
    // transforms and one drag matrix, so a step giving the identity puts the selection back.
    void objectTools();
    // The rubber band (dragselect.cpp), in every mode; acts only while tool is DragSelect: objects wholly inside
    // are highlighted, and the release selects them by the exact modifiers.
    void dragSelect();
    // dragMatrix := m (the identity while respectThreshold and the drag is below dragThreshold), applied to the
    // selection.
    void setDragTransform(const M44f &m, bool respectThreshold);
    // setDragTransform, then with autoDrop the selection lifted or lowered to rest on y = 0.
    void setDragTransformDropped(const M44f &m, bool respectThreshold);
    // Lays the face clicked for DropPlane (dropNormal, dropPoint) onto the plate or, given a target, face to face
    // onto the target's point, spun by spin radians about the target's normal.
    void applyDropPlane(float spin, const RayHit *target);

    // The support-bar tool of the support mode (supporttool.cpp): a preview column under the mouse, a left press
    // draws a bar to where the button is let go (with Shift straight up or down), Ctrl and a press removes one.
    void supportTool();
    // The column from the surface under the mouse, or one of no length there; mods are the exact modifiers.
    void previewSupportBar(int mods);
    void pressSupportTool(int mods);
    // The end follows the mouse; on release a bar of at most 45 degrees per axis is stored as one undo step.
    void drawSupportBar(int mods);

    // ---- What the main window, its host interface and the headless renderer read and set
    // The main window gives the view these three after building it; mouse changes are ignored until project is set.
    ViewHost *frmMain = nullptr;
    Project *project = nullptr;
    FileOps *fileOps = nullptr;
    MouseState mouse;
    Camera camera;
    GLRenderer renderer;
    EditMode mode = EmSelect;             // changed only through setMode (and inside a frame for cached pages)
    EditMode lastNonGCodeMode = EmSelect; // the last mode set other than GCode
    EditMode lastObjectMode = EmSelect;   // the last mode set below Support
    ToolMode tool = TmNone;               // the active left-button tool
    bool showFPS = false;
    int overlayLevel = 0;        // 0..2; cycled and read by the main window only
    bool animating = false;      // the last animation step had not come to rest; read and cleared by the main window
    bool pageCacheStale = false; // set by the main window with previousWorkspace when the workspace changes
    int previousWorkspace = 0;
    bool grabNextFrame = false; // the next frame leaves a copy of its page in grabbedFrame
    QImage grabbedFrame;
    // While set, frames show the page last rendered instead of rendering it anew, with the overlays drawn over it
    // as usual: the window sets it while a long operation lets events through, as a page of a large program
    // takes long to render.
    bool holdPage = false;
    // A frame of the G-code page draws layers for about this many milliseconds, shows the picture so far and
    // lets events in; the next frames draw the rest over the same frame buffer. A picture that fits in one frame
    // is drawn in one go, and pages rendered outside the window's frames always are.
    int gcodeFrameBudgetMs = 100;
    float depthAtMouse = 1;             // window depth 0..1 under the mouse in the last render
    V3f cursor3D;                       // scene point under the mouse
    V3f groundHit;                      // where the mouse ray meets y = 0; the zero vector where it does not
    M44f dragMatrix = M44f::identity(); // the drag applied to the selection, by the tools or the transform panels
    Box3f dragStartBox;                 // the selection's box when that drag began

    // ---- Read-only views of the tools' state, for tests and benchmarks
    // What lies under the mouse (picking.cpp), recomputed on every mouse change before anything reads it.
    struct PickResult
    {
        bool mouseInside = false;
        V3f rayStart, rayEnd; // the mouse ray from the near to the far plane (far 1000)
        RayHit hitObjects, hitSupports, hitBed;
        RayHit bestHit;      // the hit the tools use
        int hoverAxis = -1;  // gizmo arrow under the mouse
        float gizmoSize = 0; // arrow length
    };
    // The bar the support-bar tool shows under the mouse or is drawing (supporttool.cpp).
    struct SupportPreview
    {
        SupportBar supportPreview;
        bool supportPreviewValid = false;
        bool supportPreviewForbidden = false; // too slanted or ending on nothing: drawn in the warning colour
        V3f supportGuideA, supportGuideB;     // the vertical guide of a bar drawn with Shift
    };
    // What the frame-rate text reports of the last frame besides the renderer's times.
    struct FrameStats
    {
        int gcodeDrawCount = 0; // reported by the G-code model's draw
        int timeBlit = 0;       // microseconds of the blit and of the painted overlays
        int timeOverlay = 0;
    };
    const PickResult &picking() const { return picked; }
    const SupportPreview &supportPreviewState() const { return support; }
    // Page i as cached at the last workspace change; null when it was not passed.
    const QImage &cachedPage(int i) const { return pageImages[i]; }
    const FrameStats &lastFrameStats() const { return frameStats; }
    // Whether the last picture was whole: no G-code layers left for the next frames.
    bool pictureWhole() const { return keptGCode.nextLayer < 0; }

public slots:
    void onMouseChanged(MouseState &m);

protected:
    // A tooltip event shows the tooltip of the overlay button under the mouse.
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // The paint itself: the page (rendered or held), the pages passing by, the overlay.
    void paintFrame();
    // The overlay buttons as the layout report gives them to whoever drives the window from outside.
    void reportButtons();
    // What one mouse change gives every tool step (objecttools.cpp).
    struct ToolStep
    {
        int keys = 0;                             // exact Shift, Ctrl, Alt, Meta bits
        float snap = 0;                           // angle step, radians
        float t = 0;                              // 1 once dragDistance has reached dragThreshold, else 0
        bool justCrossed = false;                 // the drag left the 4-pixel square at this change
        Qt::CursorShape cursor = Qt::ArrowCursor; // set on the widget after the step
    };
    void pressObjectTool(ToolStep &s);
    void endObjectTool(const ToolStep &s);
    // For each world axis i, column i of the result is its direction on the screen (x, y), normalised in 3D,
    // with the axis most along the view direction zero.
    M44f screenAxes() const;
    // The tool steps (moveandscale.cpp, rotateanddrop.cpp); each runs on every change while its tool is active,
    // also in the change of the press with a drag of zero.
    void moveStep(ToolStep &s);
    void moveAxisStep(ToolStep &s);
    void scaleStep(ToolStep &s);
    void scaleAxisStep(ToolStep &s);
    void rotateStep(ToolStep &s);
    void rotateAxisStep(ToolStep &s);
    void dropPlaneStep(ToolStep &s);

    // The drag of the object tools (objecttools.cpp and the tool steps).
    struct DragState
    {
        V3f pressPoint;            // point of hitObjects at the press
        int dragAxis = -1;         // world axis the drag is bound to; -1 free or not yet chosen
        bool dragMovedFar = false; // the extent has left the 4-pixel square since the tool started
        bool dragWasSmall = false; // it was within that square at the previous change
        int dragThreshold = 1;     // pixels of dragDistance before a transform applies
        int rotateAxisShown = -1;  // axis of a free rotation, for the scene; -1 otherwise
        V3f moveOffset;            // the free move's last plane crossing, kept from drag to drag
    };
    // The face clicked for DropPlane and where it goes (rotateanddrop.cpp).
    struct DropPlaneState
    {
        V3f dropNormal, dropPoint;
        float dropSpin = 0; // radians
        RayHit dropTarget;  // no index: onto the build plate
        bool dropApplied = false;
    };
    // The time between frames, which the frame animates by.
    struct FrameTiming
    {
        QElapsedTimer frameClock; // started with the view
        float frameDt = 0;        // seconds of the last frame interval
    };
    // The G-code hover label: written by the colour pass, painted by the overlay.
    struct HoverLabel
    {
        QString hoverLabel;
        int hoverLabelX = 0, hoverLabelY = 0;
        bool hoverLabelVisible = false; // its point lies in front of the camera
    };

    // The key-frame path as meshes, built once for each revision of the key frames and drawn from their lists.
    struct KeyFramePathMeshes
    {
        quint64 revision = 0; // 0: none built
        Faces keyTubes, cameraTubes, markers;
        GLList_Phong keyList, cameraList, markerList;
    };

    // What decides the G-code page's picture: the same key draws the same picture.
    struct GCodePageKey
    {
        QSize size;
        M44f eye;
        V3f light;
        float fovy = 0;
        const GCodeModel *model = nullptr;
        quint64 revision = 0;
        int colorMode = 0, paletteRow = 0;
        int firstLayer = 0, lastLayer = 0;
        Box3f clip, hoverBox, printable;
        M44f machine;
        bool showTravel = false, envMap = false, circular = false;
        quint32 ground = 0;
        bool operator==(const GCodePageKey &o) const;
    };
    // The G-code page drawn over several frames into the renderer's frame buffer, which keeps it between them.
    struct KeptGCodePage
    {
        GCodePageKey key;
        quint64 job = 0;    // the renderer job that drew into the frame buffer last
        int nextLayer = -1; // the first layer still to draw; -1 once the picture is whole
        bool valid = false; // the frame buffer holds the page of key up to nextLayer
    };

    PickResult picked;
    DragState dragging;
    DropPlaneState drop;
    SupportPreview support;
    HoverLabel hoverText;
    FrameTiming frameTiming;
    FrameStats frameStats;
    float bedHighlight = 0; // 0..1, whitening of the ground
    QImage pageImages[3];   // the page cache, index = workspace
    QImage lastPage;        // shown again while holdPage is set
    KeyFramePathMeshes keyFramePath;
    QString paintError; // the reason the last paint failed; empty after one that went through
    KeptGCodePage keptGCode;
    bool inFrames = false; // the window's own frame renders: the G-code page may take several

    // The page cache: the pages between the old and the new workspace are rendered, the others dropped.
    void renderPassedPages();
    V3f unprojectMouse() const;
    QString fpsText(qint64 frameNanoseconds) const;
    // Parts of the colour pass (scene.cpp): the G-code page; the key-frame path.
    // Where this job's colour pass starts.
    struct GCodeResume
    {
        bool frames = false; // the G-code page is drawn in frames
        bool whole = false;  // the frame buffer already holds the whole picture
        int layer = -1;      // the layer to go on from; -1 afresh
    };
    // The G-code page with its head, label and markers. In frames, with layers left for later frames, it draws
    // no markers and returns false.
    bool drawGCodePage(int w, int h, const GCodeResume &resume);
    // Compares what the page shows now with what the frame buffer kept, and starts the record of this job.
    GCodeResume gcodeResume(int w, int h);
    // The host's layers from `from` on, one at a time, until the frame's time is spent; the first layer left,
    // -1 when none is.
    int drawGCodeLayersInFrames(int from);
    void drawKeyFramePath();
    void buildKeyFramePath();
    // The other parts of the scene pass (scene.cpp): the depth pass under the mouse, the objects page with the
    // selection's box and arrows, the supports page.
    void drawDepthPass(int w, int h);
    void drawObjectsPage();
    void drawSelectionGizmo();
    void drawSupportsPage();
};
