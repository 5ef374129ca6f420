#pragma once
// What the 3D view asks of the window it lives in. The main window derives from ViewHost and answers from its
// panels; the options dialog derives from ViewOptions. Tests and the headless renderer answer with plain values.
#include "slicer/geometry/vecmath.h"
#include "slicer/model/workarea.h"
#include "slicer/view/gcodemodel.h"
#include "slicer/view/gcodestats.h"
#include "slicer/view/sectionplanes.h"

#include <QString>

// The options dialog's settings that the view draws by.
class ViewOptions
{
public:
    virtual ~ViewOptions() = default;

    virtual WorkArea workArea() const = 0;
    virtual bool circularPlatform() const = 0;
    virtual bool editorEnvMap() const = 0;
    virtual bool gcodeEnvMap() const = 0;
    virtual bool transparentObjects() const = 0;
    virtual bool showBackFaces() const = 0;
    virtual QString filamentPrices() const = 0;
};

class ViewHost
{
public:
    virtual ~ViewHost() = default;

    // The build volume in force: workAreaOverride while its width, height or depth is not zero, else the
    // options dialog's.
    WorkArea workArea() const
    {
        const WorkArea &o = workAreaOverride;
        return o.width != 0 || o.height != 0 || o.depth != 0 ? o : options().workArea();
    }
    // The build volume centred on the origin in x and z, standing on y = 0.
    Box3f printableBox() const
    {
        const WorkArea w = workArea();
        return Box3f(V3f(-w.width / 2, 0, -w.depth / 2), V3f(w.width / 2, w.height, w.depth / 2));
    }

    virtual const ViewOptions &options() const = 0;
    virtual void setEditMode(int mode) = 0;

    // ---- The G-code panel
    virtual int firstVisibleGCodeLayer() const = 0; // may be negative
    virtual int currentGCodeLayer() const = 0;
    virtual int currentGCodeLine() const = 0; // -1 while the line box is off
    // The line box's minimum and value and true while it is on; else 0, -1 and false.
    virtual bool gcodeLineRange(int &first, int &current) = 0;
    // The model's selected segment at the current line; invalid when no record holds that line.
    virtual const SelectedSegment *gcodeHead() = 0;
    virtual ColorMode gcodeColoring() const = 0;
    virtual bool showLegend() const = 0;
    virtual bool showTravel() const = 0;
    virtual SectionPlanes sectionPlanes() const = 0;

    // ---- The support and transform panels
    virtual double minSteepness() const = 0; // degrees of the overhang tint
    virtual float supportBarThickness() const = 0;
    virtual void setMoveValues(const V3f &v) = 0;
    virtual void setRotateValues(const V3f &v) = 0;
    virtual void setScaleValues(const V3f &v) = 0; // percent
    virtual void resetTransformPanels() = 0;

    // ---- The key-frame path: eyes of the key frames, of the timeline at a time and of the virtual frames
    virtual bool keyFramePathVisible() const = 0;
    virtual int keyFrameCount() const = 0;
    virtual V3f keyFrameEye(int i) const = 0;
    // The eyes of the camera's path over the whole timeline, in a bounded number of pieces.
    virtual QVector<V3f> cameraPath() const = 0;
    // Changes with every change of the key frames: the view builds the path's meshes once for each.
    virtual quint64 keyFramesRevision() const = 0;
    virtual int virtualFrameCount() const = 0;
    virtual V3f virtualFrameEye(int i) const = 0;
    // The key frame nearest to the player's time; -1 without key frames.
    virtual int currentKeyFrame() const = 0;

    GCodeModel gcodeModel;
    ProgramStats programStats; // the figures of gcodeModel that the window shows, taken at its last tick
    WorkArea workAreaOverride; // all zero: none
    Box3f clipHoverBox;        // the hovered clip plane's marker; all zero: none
    bool lineCursor = false;   // the G-code view stops at the current line
    bool autoDrop = true;
    bool viewGCode = false;
    bool viewStats = true;
    bool angleSnap = true;
    float angleSnapStep = 15.0f; // degrees
};
