/*
 * Computes the picture and hint for the focused parameter, one step per update() call. Each step
 * measures a bounded time step, finds what changed by comparing the input with values kept from
 * the step before, and takes one of three ways: a sliced sample, a sweeping head or a fixed
 * picture. Both drawn ways ease the same displayFrame towards their record's camera, so the view
 * glides when the focus moves between them. A null picture leaves the last one standing. The state
 * lives from the first instance() call until release().
 */
#include "slicer/dialogs/parampreview.h"

#include "common/files.h"
#include "common/segtype.h"
#include "common/utils.h"
#include "slicer/dialogs/slicerhost.h"
#include "slicer/model/slicer.h"
#include "slicer/view/camera.h"
#include "slicer/view/sectionplanes.h"

#include <QCoreApplication>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

const int pictureWidth = 400, pictureHeight = 300;
const float settleSeconds = 0.6f;
// The pace of the updates while the preview animates.
const double frameSeconds = 0.016;

// The keys of the widgets that stand for a parameter, by the prefix of their object names.
struct FocusKeys
{
    const char *prefix;
    const char *keys; // separated by blanks
};

const FocusKeys focusKeys[] = {
    {"se", "ExtrusionWidth LayerHeight FirstLayerHeight ZAdjust HShellCnt HShellThickness HShellDensity "
           "HShellMinLineLen HShellAngle HShellAngleInc VShellCnt VShellThickness VShellOffset InfillDensity "
           "InfillThickness InfillAngle InfillAngleInc SkirtOffset SkirtMinLength SkirtMinCount BrimCount BrimSize "
           "RaftOffset PathSmoothing PerimeterGap LoopFillOverlap FilamentDiameter ExtruderSpeedRatio "
           "FirstLayerExtruderSpeedRatio DrawSpeed FirstLayerDrawSpeed TravelSpeed TravelMinDist TravelHeight "
           "TravelRetract TravelPrime WipeLength WipeSpeed InitialLayerCnt InitialLayerSpeed MinLayerTime HeadTemp "
           "BedTemp FanFirstLayer FanSecondLayer FanNthLayer FanN"},
    {"ch", "UseVectorOffseter OuterHair InnerHair RepairCorners AlternatingLoopDir HeadTempEnabled BedTempEnabled "
           "FanEnable"},
    {"cb", "HShellType InfillType PolyFillerAlg LayerStartPos"},
    {"gb", "SkirtEnable BrimEnable RaftEnable"},
    {"m", "RaftConfig GCodeHeader GCodeFooter"},
};

QWidget *formWidget(QWidget *form, const QString &name)
{
    QWidget *w = form->findChild<QWidget *>(name);
    if (!w)
        throw QString("previewFocusTable() no widget ") + name;
    return w;
}

bool isRaftKey(const QByteArray &key)
{
    return key == "RaftEnable" || key == "RaftOffset" || key == "RaftConfig";
}

Camera cameraOf(const HintPreview &record)
{
    Camera c;
    c.fromJson(QByteArray::fromBase64(record.camera));
    return c;
}

// The feed rate a focused box shows as a moving head, mm/s; -1 for none.
float feedValue(const PreviewFocus &f, const SlicerParams &p)
{
    // The factor record is recognised by its address. The speed is the factor times DrawSpeed, so
    // 0.5 at 60 mm/s gives 30 mm/s; an extrusion factor has none.
    if (f.record == &factorHintPreview() && f.factorKind == 0)
        return p.FFactor[f.segType] * p.DrawSpeed;
    if (f.key == "DrawSpeed")
        return p.DrawSpeed;
    if (f.key == "FirstLayerDrawSpeed")
        return p.FirstLayerDrawSpeed;
    if (f.key == "TravelSpeed")
        return p.TravelSpeed;
    return -1;
}

ParamPreview *state = nullptr;

} // namespace

WorkArea previewWorkArea()
{
    WorkArea w;
    w.width = w.height = w.depth = 200;
    w.originX = 0;
    w.originZ = 200;
    w.dirX = 1;
    w.dirZ = -1;
    return w;
}

QVector<PreviewFocusEntry> previewFocusTable(QWidget *form)
{
    QVector<PreviewFocusEntry> table;
    for (const FocusKeys &group : focusKeys) {
        for (const QByteArray &key : QByteArray(group.keys).split(' '))
            table.append({formWidget(form, group.prefix + QString::fromLatin1(key)), {key, hintPreview(key), 0, 0}});
    }
    for (int kind = 0; kind < 2; ++kind) {
        // Relies on the segment types from Perimeter to InnerHair being consecutive numbers.
        for (int type = Perimeter; type <= InnerHair; ++type) {
            const QByteArray key = QByteArray(kind == 0 ? "FF" : "EF") + segTypeName(type);
            table.append({formWidget(form, "se" + QString::fromLatin1(key)), {key, hintPreview(key), type, kind}});
        }
    }
    return table;
}

ParamPreview::ParamPreview() : lastParams(SlicerParams().toJson())
{
    frameClock.start();
    clock = [this] { return frameClock.nsecsElapsed() / 1e9; };
}

ParamPreview &ParamPreview::instance()
{
    if (!state) {
        state = new ParamPreview;
        // Post routines run first thing in the application object's destructor, while GL can still free buffers.
        qAddPostRoutine(&ParamPreview::release);
    }
    return *state;
}

// Taking the routine off the list along with the state keeps one registration per state: after a
// release by hand, the next instance() registers it again.
void ParamPreview::release()
{
    delete state;
    state = nullptr;
    qRemovePostRoutine(&ParamPreview::release);
}

PreviewOutput ParamPreview::update(const PreviewInput &in, SlicerHost *host)
{
    const double now = clock();
    // Held between 1 ms and 0.2 s: after a pause of 3 s, easing and sweep advance by 0.2 s at most
    // instead of jumping.
    double elapsed = std::min(std::max(now - lastTime, 0.001), 0.2);
    // After a still spell nothing moved meanwhile: what this update starts moving begins one frame in, not where
    // the time passed would have taken it.
    if (still)
        elapsed = std::min(elapsed, frameSeconds);
    dt = started ? float(elapsed) : 0.001f;
    lastTime = now;

    const PreviewFocus &focus = in.focus;
    const bool raftChanged = in.raftOffset != lastRaftOffset;
    lastRaftOffset = in.raftOffset;
    const float feed = feedValue(focus, in.params);

    const bool focusChanged = !started || focus.record != lastRecord || focus.factorKind != lastFactorKind ||
                              focus.segType != lastSegType || raftChanged || in.pending;
    started = true;
    lastRecord = focus.record;
    lastFactorKind = focus.factorKind;
    lastSegType = focus.segType;

    // Without a host the dialog is still being built and its boxes hold the form's values, not anybody's
    // parameters: taken for a change, they would slice every reopened dialog once more.
    const QByteArray params = host ? in.params.toJson() : lastParams;
    const bool paramsChanged = params != lastParams;
    lastParams = params;

    settleTime = paramsChanged ? 0 : settleTime + dt;
    // True for a single update, the first past the limit, which is why settled is compared before
    // it is set. At 16 ms a step, the 38th unchanged update after a change reaches 0.608 s. As
    // settled starts false, a fresh state also settles once without any change.
    const bool settleEdge = settleTime > settleSeconds && !settled;
    settled = settleTime > settleSeconds;

    PreviewOutput out;
    // Cleared here because only the two drawn ways set it; a fixed picture must not go on asking
    // for updates.
    cameraMoving = false;
    const bool sliced = focus.record && !focus.record->object.isEmpty();
    // The head sweeps for as long as a speed is shown.
    const bool sweeping = !sliced && feed > 0;
    if (sliced)
        out.picture = gcodePreview(*focus.record, in, host, settleEdge, paramsChanged, focusChanged);
    else if (sweeping)
        out.picture = feedRateAnimation(feed, host, focusChanged);
    else if (focusChanged)
        out.picture = QImage(resourcePath("noPreviewAvailable.png", true));

    if (focusChanged) {
        out.hint = hintText(focus.key);
        out.hintChanged = true;
    }
    // Advanced after drawing, so the update that starts the flash draws it at 0.
    blinkClock += dt;
    out.animating = !settled || blinkClock < 1 || cameraMoving || sweeping;
    still = !out.animating;
    return out;
}

QImage ParamPreview::gcodePreview(const HintPreview &record, const PreviewInput &in, SlicerHost *host, bool settleEdge,
                                  bool paramsChanged, bool focusChanged)
{
    const Camera camera = cameraOf(record);
    SectionPlanes planes;
    planes.fromJson(QByteArray::fromBase64(record.sectionPlanes));
    // The second plane's side is used with the opposite sign to the record's. Flipped here, before
    // clipBox() and the drawing read it, so that both cut alike.
    planes.side[1] = -planes.side[1];

    const QString path = resourcePath(QString::fromUtf8(record.object) + ".stprj", true);
    bool reloaded = false;
    if (path != previewPath) {
        // Stored first: a sample that cannot be read is not tried again at every update.
        previewPath = path;
        previewProject.clear();
        previewProject.loadFromStr(readFile(path, true), false);
        reloaded = true;
    }
    bool rebuild = false;
    if (reloaded || settleEdge) {
        try {
            SlicerParams params = in.params;
            WorkArea area = previewWorkArea();
            // Assigned only once the slice returns, so an exception leaves the earlier G-code
            // whole.
            previewGCode = sliceProject(&previewProject, &params, &area, [](int, const QByteArray &) {});
        } catch (...) {
            // Parameters the slicer refuses, or the dialog's own slice running: the last G-code stays.
        }
        // A settled slice starts the one-second flash; a mere reload puts the clock far past it,
        // so a newly shown sample does not flash.
        blinkClock = settleEdge ? 0 : 1000;
        // Set after a failed slice too: the kept G-code is then laid out again with this record's
        // colours and clip box.
        rebuild = true;
    }
    const ColorMode mode = ColorMode(record.colorMode);
    rebuild |= mode != previewModel.colorMode();
    if (rebuild) {
        previewModel.setColorMode(mode);
        previewModel.reset(planes.clipBox());
        previewModel.appendText(previewGCode);
        previewModel.setComplete();
    }

    const bool moving = approach(displayFrame, camera.frame, smoothingFactor(dt, 0.7f, 0.25f), 0.01f, true);
    cameraMoving = moving;
    // On during the first, third, fifth and seventh eighth of the second after a settled slice.
    const bool blink = blinkClock < 1 && int(std::floor(8 * blinkClock + 1)) % 2 == 1;
    // At 0.30 s the floor of 3.4 is 3, odd, so on; at 0.40 s the floor of 4.2 is 4, so off. Only a
    // switch between the two asks for a new picture.
    const bool blinkChanged = blink != blinkOn;
    blinkOn = blink;

    if (!host || !(rebuild || paramsChanged || focusChanged || moving || blinkChanged))
        return QImage();
    Camera shown = camera;
    shown.frame = displayFrame;
    // The flash alternates between the record's highlight and 0; a record whose highlight is 0 or
    // less looks the same throughout.
    const int highlight = blink && record.highlight > 0 ? 0 : record.highlight;
    // Adding raftRows turns the raft offset back into a row: with 3 rows, offset -2 gives layer 1.
    // Other records count layers from above the raft, so their layer 10 becomes 13. Without a
    // raft, the default offset -1 stays below 0 and no layer is drawn.
    const int layer = (isRaftKey(in.focus.key) ? in.raftOffset : record.layer) + in.raftRows;
    return host->renderPreview(&previewModel, pictureWidth, pictureHeight, shown, &planes, layer, highlight, V3f(),
                               previewWorkArea());
}

QImage ParamPreview::feedRateAnimation(float feed, SlicerHost *host, bool focusChanged)
{
    // The head turns once it has passed 80 or 0, so it may overshoot by one step. At 60 mm/s a 16
    // ms step is 0.96 mm, and one sweep takes about 1.3 s.
    if (headMovingUp) {
        headPosition += feed * dt;
        headMovingUp = headPosition <= 80;
    } else {
        headPosition -= feed * dt;
        headMovingUp = headPosition < 0;
    }
    const bool headMoved = headPosition != lastHeadPosition;
    lastHeadPosition = headPosition;

    const Camera camera = cameraOf(feedRatePreview());
    const bool moving = approach(displayFrame, camera.frame, smoothingFactor(dt, 0.7f, 0.5f), 0.01f, true);
    cameraMoving = moving;
    if (!host || !(focusChanged || headMoved || moving))
        return QImage();
    Camera shown = camera;
    shown.frame = displayFrame;
    SectionPlanes none;
    // Shifting by 40 centres the sweep on x = 0. The 0.1 keeps the position from being the zero
    // vector at mid-sweep, which would mean no head.
    QImage img = host->renderPreview(&emptyModel, pictureWidth, pictureHeight, shown, &none, 0, 0,
                                     V3f(headPosition - 40, 0.1f, 0), previewWorkArea());
    QPainter p(&img);
    p.setPen(Qt::white);
    // A feed of 50 reads as 50.0 mm/s, 3000 mm/min.
    p.drawText(QPointF(8, 18), QString("Visualizing FeedRate: %1 mm/s, %2 mm/min")
                                   .arg(double(feed), 0, 'f', 1)
                                   .arg(double(feed) * 60, 0, 'f', 0));
    return img;
}
