#pragma once
// What the slicer settings dialogs ask of the window that opens them: its parameter record, its project, undo
// steps of changes made to that project, a slice of it, a note that a dialog sliced, and preview pictures drawn by
// its 3D view. The main window derives from SlicerHost; tests and tools use PlainSlicerHost (plainslicerhost.h).
#include "slicer/geometry/vecmath.h"
#include "slicer/model/slicer.h"
#include "slicer/model/workarea.h"

#include <QImage>

class GCodeModel;
class Project;
class QString;
class SlicerParams;
struct Camera;
struct SectionPlanes;

class SlicerHost
{
public:
    virtual ~SlicerHost() = default;

    // The window's current parameters: the dialogs show them, the expert dialog's edits go into them as they are
    // made, and the easy dialog's choices once it has sliced.
    virtual SlicerParams &params() = 0;
    // A dialog changed params(): the window keeps them in its settings at once, so that an end the dialog never
    // sees (a signal, the display lost) takes no edit with it.
    virtual void paramsChanged() = 0;
    // The window's project, whose support columns the easy dialog generates or clears.
    virtual Project &currentProject() = 0;
    // The build volume that a slice of it is made for, which generated supports keep within.
    virtual WorkArea sliceWorkArea() const = 0;
    // Records the project as it now stands as one undo step with that description.
    virtual void recordUndoStep(const QString &description) = 0;
    // Slices the window's project with params() on the calling thread, passing progress through, and keeps the
    // G-code; unless noLoad, also shows it. The slicer's exceptions pass out unchanged.
    virtual void sliceNow(const SliceProgress &progress, bool noLoad) = 0;
    // A dialog's slice succeeded: the window shows the kept G-code once the dialogs have closed.
    virtual void markSlicedInDialog() = 0;
    // A width x height picture of the model's layers up to layer (none below 0) cut by the section planes, seen
    // through the camera, on the plate of the build volume; highlightKind greys the paths of the other segment
    // types (GlViewer::setPreviewHighlight); the print head stands at headPosition unless that is zero.
    virtual QImage renderPreview(GCodeModel *model, int width, int height, Camera &camera, SectionPlanes *section,
                                 int layer, int highlightKind, V3f headPosition, WorkArea workArea) = 0;
};
