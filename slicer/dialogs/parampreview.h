#pragma once
// The expert dialog's preview of the parameter in focus: a slice of a built-in sample with the dialog's
// parameters, seen from that parameter's camera with the paths it affects in colour, or a print head sweeping at a
// chosen feed rate, or a picture saying there is none; and the parameter's hint.
//
// One state serves every dialog of a program run, so reopening the dialog slices nothing: the sample, its G-code,
// the view model and the eased camera stay. The sample is sliced when it is first shown and again once the
// parameters have stayed unchanged for 0.6 s; the highlighted paths then flash four times. The preview is updated
// after each change it shows and, while it animates, once a display frame (16 ms). GUI thread only.
#include "slicer/dialogs/hints.h"
#include "slicer/geometry/matrix.h"
#include "slicer/model/project.h"
#include "slicer/model/slicerparams.h"
#include "slicer/model/workarea.h"
#include "slicer/view/gcodemodel.h"

#include <QElapsedTimer>
#include <QImage>
#include <QString>
#include <QVector>

#include <functional>

class SlicerHost;
class QWidget;

// The build volume the preview slices and draws in, whatever the printer's: a 200 mm cube, origin front left.
WorkArea previewWorkArea();

// The parameter a widget stands for.
struct PreviewFocus
{
    QByteArray key;                      // empty: none
    const HintPreview *record = nullptr; // null: the key has no record
    int segType = 0;                     // a factor box's SegType, else 0
    int factorKind = 0;                  // a factor box's: 0 feed rate, 1 extrusion
};

struct PreviewFocusEntry
{
    QWidget *widget;
    PreviewFocus focus;
};

// The form's widgets that stand for a parameter: a prefix by kind ("se", "ch", "cb", "gb", "m") and the key, the
// derived size boxes among them, and the factor boxes "seFF" / "seEF" + a segment type name. A missing widget
// throws a QString naming it.
QVector<PreviewFocusEntry> previewFocusTable(QWidget *form);

// What the dialog's widgets give one update.
struct PreviewInput
{
    PreviewFocus focus;
    SlicerParams params;
    int raftRows = 0;     // rows of the raft table in force, 0 without raft
    int raftOffset = -1;  // the raft row under the cursor minus raftRows: -raftRows .. -1
    bool pending = false; // the dialog's first update, which shows picture and hint whatever changed
};

// What the dialog shows afterwards; the picture and the hint only where they changed.
struct PreviewOutput
{
    QImage picture; // null: keep the last one
    bool hintChanged = false;
    QString hint; // rich text
    // The preview moves on by itself (a re-slice is due once the parameters settle, the paths blink, the camera
    // eases, the head sweeps): it wants another update a display frame later. False: it stays as it is until
    // something it shows changes.
    bool animating = false;
};

class ParamPreview
{
public:
    // The one state, made at the first use and freed as the application object goes: the view model holds GL
    // buffers.
    static ParamPreview &instance();
    // Frees the state; the next use starts afresh.
    static void release();

    // One update, after a change the preview shows or a display frame after an update that was animating. Draws
    // through the host (none: no picture is drawn). A slice that fails keeps the last G-code; a sample or picture
    // that cannot be read throws.
    PreviewOutput update(const PreviewInput &in, SlicerHost *host);

    // Monotonic seconds, between updates; tests step it.
    std::function<double()> clock;

    // What the preview holds, for tests and benchmarks.
    const QByteArray &gcode() const { return previewGCode; }
    const GCodeModel &model() const { return previewModel; }

private:
    ParamPreview();

    // The sliced sample (the record has an object); returns the picture or null.
    QImage gcodePreview(const HintPreview &record, const PreviewInput &in, SlicerHost *host, bool settleEdge,
                        bool paramsChanged, bool focusChanged);
    // The head sweeping at feed mm/s.
    QImage feedRateAnimation(float feed, SlicerHost *host, bool focusChanged);

    QElapsedTimer frameClock;
    bool started = false; // an update ran
    double lastTime = 0;
    float dt = 0.001f;
    bool still = false;        // the last update was not animating
    bool cameraMoving = false; // the last update eased the camera and it has not arrived

    Project previewProject;
    QString previewPath;
    QByteArray previewGCode;
    GCodeModel previewModel;
    GCodeModel emptyModel; // drawn under the sweeping head
    M44f displayFrame = M44f::identity();

    const HintPreview *lastRecord = nullptr; // valid once started
    int lastFactorKind = 0, lastSegType = 0;
    int lastRaftOffset = 0;
    QByteArray lastParams;
    float settleTime = 0;
    bool settled = false;
    float blinkClock = 0;
    bool blinkOn = false;
    float headPosition = 0;
    bool headMovingUp = false;
    float lastHeadPosition = 0;
};
