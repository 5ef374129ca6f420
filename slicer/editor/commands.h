#pragma once
// The main window's commands, each once, with what it does and when it may run. The toolbar's buttons and the
// key table name commands from this list; the window runs them in one place.
#include "slicer/view/glviewer.h"

#include <vector>

enum class Command {
    NewProject,
    Open,
    Save,
    SaveAs,
    Export,
    Undo,
    Redo,
    Add,
    Remove,
    SelectAll,
    SelectNone,
    SelectMode,
    MoveMode,
    RotateMode,
    ScaleMode,
    DropPlaneMode,
    ToggleAutoDrop,
    SupportMode,
    ObjectsMode, // back to the last object edit mode
    GCodeMode,
    PreviousWorkspace,
    NextWorkspace,
    SupportScaleUp,
    SupportScaleDown,
    ShowSlicer, // the slicer dialog, or with Shift a background slice
    SliceBackground,
    Options,
    ToggleViewGCode,
    ToggleViewStats,
    ClearGCode,
    LoadGCode,
    SaveGCode,
    Print,            // the G-code to the printer host, whatever the state of the "Print" button
    ClickPrintButton, // as a click on "Print": nothing while the button is disabled
    CloseWindow,
    CameraHome,
    ViewSnapshot,
    ToggleFrameRate,
    NextOverlayLevel,
    ToggleKeyFramePanel,
};

// The workspace pages on which a command may run, as bits: 1 objects, 2 supports, 4 G-code. A key runs its
// command only in the edit modes of these pages; a button is shown only on its own page, which must be one.
enum CommandPages : unsigned {
    ObjectsPage = 1,
    SupportsPage = 2,
    GCodePage = 4,
    NotGCodePages = ObjectsPage | SupportsPage,
    AllPages = ObjectsPage | SupportsPage | GCodePage,
};

struct CommandInfo
{
    Command command;
    const char *text; // what it does, in a few words
    unsigned pages;   // CommandPages
    // It changes or replaces the project or the G-code, or starts a slice: a long operation in progress
    // refuses it.
    bool refusedWhileBusy;
};

// Every command in the order of the enum.
const std::vector<CommandInfo> &commandList();
const CommandInfo &commandInfo(Command command);
// The page of an edit mode: 0 objects, 1 supports, 2 G-code.
int pageOfMode(EditMode mode);
bool runsOnPage(Command command, int page);
