#pragma once
// What the slicer settings dialogs ask of the window that opens them: its parameter record, a slice of its
// project, and a note that a dialog sliced. The main window derives from SlicerHost; tests and tools use
// PlainSlicerHost (plainslicerhost.h).
#include "slicer/model/slicer.h"

class SlicerParams;

class SlicerHost
{
public:
    virtual ~SlicerHost() = default;

    // The window's current parameters: the dialogs show them and write their widgets back into them.
    virtual SlicerParams &params() = 0;
    // Slices the window's project with params() on the calling thread, passing progress through, and keeps the
    // G-code; unless noLoad, also shows it. The slicer's exceptions pass out unchanged.
    virtual void sliceNow(const SliceProgress &progress, bool noLoad) = 0;
    // A dialog's slice succeeded: the window shows the kept G-code once the dialogs have closed.
    virtual void markSlicedInDialog() = 0;
};
