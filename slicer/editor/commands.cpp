/*
 * Holds the fixed table of window commands and answers questions about it. A lookup uses the
 * command's enum value as the index of its row and then checks that the row really names that
 * command. The page test builds on that lookup, matching a page number against the row's bit mask,
 * and edit modes are turned into the same page numbers.
 */
#include "slicer/editor/commands.h"

#include <QString>

namespace {

using C = Command;
constexpr bool busyRefuses = true;
constexpr bool busyAllows = false;

// The rows must stand in the order of the enum: Open has the value 1 and so must be the second
// row. A new command needs its row at the same position in both places.
const std::vector<CommandInfo> commands = {
    {C::NewProject, "New project", NotGCodePages, busyRefuses},
    {C::Open, "Open a project", NotGCodePages, busyRefuses},
    {C::Save, "Save the project", NotGCodePages, busyAllows},
    {C::SaveAs, "Save the project under a new name", ObjectsPage, busyAllows},
    {C::Export, "Export the objects as a model", AllPages, busyAllows},
    {C::Undo, "Undo", NotGCodePages, busyRefuses},
    {C::Redo, "Redo", NotGCodePages, busyRefuses},
    {C::Add, "Add a model", ObjectsPage, busyRefuses},
    {C::Remove, "Remove the selected objects", ObjectsPage, busyRefuses},
    {C::SelectAll, "Select all objects", ObjectsPage, busyRefuses},
    {C::SelectNone, "Select no object", ObjectsPage, busyRefuses},
    {C::SelectMode, "Select objects", AllPages, busyAllows},
    {C::MoveMode, "Move objects", AllPages, busyAllows},
    {C::RotateMode, "Rotate objects", AllPages, busyAllows},
    {C::ScaleMode, "Scale objects", AllPages, busyAllows},
    {C::DropPlaneMode, "Pick the face to lay on the plate", ObjectsPage, busyAllows},
    {C::ToggleAutoDrop, "Drop moved objects onto the plate", ObjectsPage, busyAllows},
    {C::SupportMode, "Edit supports", AllPages, busyAllows},
    {C::ObjectsMode, "Edit objects", AllPages, busyAllows},
    {C::GCodeMode, "Show the G-code", AllPages, busyAllows},
    {C::PreviousWorkspace, "Previous page", AllPages, busyAllows},
    {C::NextWorkspace, "Next page", AllPages, busyAllows},
    {C::SupportScaleUp, "Larger support bars", SupportsPage, busyAllows},
    {C::SupportScaleDown, "Smaller support bars", SupportsPage, busyAllows},
    {C::ShowSlicer, "Slice", AllPages, busyAllows},
    {C::SliceBackground, "Slice in the background", AllPages, busyRefuses},
    {C::Options, "Options", AllPages, busyAllows},
    {C::ToggleViewGCode, "Show the G-code text", GCodePage, busyAllows},
    {C::ToggleViewStats, "Show the statistics", GCodePage, busyAllows},
    {C::ClearGCode, "Clear the G-code", GCodePage, busyRefuses},
    {C::LoadGCode, "Load G-code", GCodePage, busyRefuses},
    {C::SaveGCode, "Save the G-code", GCodePage, busyRefuses},
    {C::Print, "Print", AllPages, busyAllows},
    {C::ClickPrintButton, "Press Print", AllPages, busyAllows},
    {C::CloseWindow, "Close the window", AllPages, busyAllows},
    {C::CameraHome, "Camera to its home view", AllPages, busyAllows},
    {C::ViewSnapshot, "Log a view snapshot", AllPages, busyAllows},
    {C::ToggleFrameRate, "Show the frame rate", AllPages, busyAllows},
    {C::NextOverlayLevel, "Fewer overlays", AllPages, busyAllows},
    {C::ToggleKeyFramePanel, "Show the key frames", AllPages, busyAllows},
};

} // namespace

const std::vector<CommandInfo> &commandList()
{
    return commands;
}

const CommandInfo &commandInfo(Command command)
{
    // A value beyond the last row makes at() throw std::out_of_range.
    const CommandInfo &info = commands.at(size_t(command));
    // Catches a row left out or swapped. Without the row for Save, SaveAs (3) would find Export
    // there and throw.
    if (info.command != command)
        throw QString("The command list is out of order at %1").arg(int(command));
    return info;
}

int pageOfMode(EditMode mode)
{
    return mode == EmGCode ? 2 : mode == EmSupport ? 1 : 0;
}

bool runsOnPage(Command command, int page)
{
    // The page number picks the bit and must be 0 to 2. For page 2, AllPages (7) shifts to 1 and
    // passes, while NotGCodePages (3) shifts to 0 and fails.
    return (commandInfo(command).pages >> page) & 1u;
}
