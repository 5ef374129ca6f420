#pragma once
// A host for the slicer dialogs where there is no main window: a project of its own, sliced by the real slicer
// in the build volume the options dialog starts with.
#include "slicer/dialogs/slicerhost.h"
#include "slicer/model/project.h"
#include "slicer/model/slicerparams.h"
#include "slicer/model/workarea.h"

#include <QByteArray>

class PlainSlicerHost : public SlicerHost
{
public:
    SlicerParams &params() override { return slicerParams; }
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

    Project project;
    SlicerParams slicerParams;
    WorkArea workArea = defaultWorkArea();
    QByteArray gcode;      // of the last slice
    QByteArray shownGCode; // what a window would show: the last slice that was not told noLoad
    bool sliceRequested = false;
};
