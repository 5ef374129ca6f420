#pragma once
// A host for the slicer dialogs where there is no main window: a project of its own, sliced by the real slicer
// in the build volume the options dialog starts with, and a 3D view of its own for the previews, made at the
// first one (it needs the GL display). Of its undo steps only the descriptions are kept.
#include "slicer/dialogs/slicerhost.h"
#include "slicer/model/project.h"
#include "slicer/model/slicerparams.h"
#include "slicer/model/workarea.h"
#include "slicer/view/glviewer.h"
#include "slicer/view/plainhost.h"

#include <QByteArray>
#include <QStringList>

#include <memory>

class PlainSlicerHost : public SlicerHost
{
public:
    SlicerParams &params() override { return slicerParams; }
    void paramsChanged() override { ++paramsChanges; }
    Project &currentProject() override { return project; }
    WorkArea sliceWorkArea() const override { return workArea; }
    void recordUndoStep(const QString &description) override { undoSteps << description; }
    void sliceNow(const SliceProgress &progress, bool noLoad) override
    {
        // The slicer reads its records throughout the run, while progress lets events (and so edits) through.
        SlicerParams sliceParams = slicerParams;
        WorkArea sliceArea = workArea;
        gcode = sliceProject(&project, &sliceParams, &sliceArea, progress);
        if (!noLoad)
            shownGCode = gcode;
    }
    void markSlicedInDialog() override { sliceRequested = true; }
    QImage renderPreview(GCodeModel *model, int width, int height, Camera &camera, SectionPlanes *section, int layer,
                         int highlightKind, V3f headPosition, WorkArea area) override
    {
        if (!viewer) {
            viewer = std::make_unique<GlViewer>();
            // The view draws nothing without a host and a project, though the preview shows neither.
            viewer->frmMain = &viewHost;
            viewer->project = &project;
        }
        return viewer->renderPreview(model, width, height, camera, section, layer, highlightKind, headPosition, area);
    }

    Project project;
    SlicerParams slicerParams;
    WorkArea workArea = defaultWorkArea();
    QByteArray gcode;      // of the last slice
    QByteArray shownGCode; // what a window would show: the last slice that was not told noLoad
    bool sliceRequested = false;
    int paramsChanges = 0; // told by the dialog
    QStringList undoSteps; // the descriptions recorded, oldest first
    PlainViewHost viewHost;
    std::unique_ptr<GlViewer> viewer;
};
