#pragma once
// The main window's commands as overlay buttons: bars docked at the edges of the 3D view, one set per workspace
// page, built in a fixed order from one table. The window decides what a command does and when it is enabled;
// a button's tooltip says what its command does, and with which key when a key runs it too.
#include "slicer/editor/commands.h"

#include <QList>
#include <functional>

class Btn;
class BtnGrp;

// When a button can be clicked.
enum class EnabledTest {
    Always,
    NewProjectAllowed, // the document is not both new and unchanged
    ProjectCanBeSaved, // changed, or never saved
    HasObjects,
    CanUndo,
    CanRedo,
    HasSelection,
    HasGCode,
};

class Toolbar
{
public:
    // Builds every bar and registers it with btnSys; a click runs `run` with the button's command while
    // `enabled` answers true for its test.
    Toolbar(std::function<void(Command)> run, std::function<bool(EnabledTest)> enabled);
    // Takes the bars out of btnSys and deletes them with their buttons, so that no button outlives the window
    // whose commands it runs.
    ~Toolbar();
    Toolbar(const Toolbar &) = delete;
    Toolbar &operator=(const Toolbar &) = delete;

    // The toggles, whose selected look follows the window's settings.
    Btn *btnAutoDrop = nullptr;
    Btn *btnViewGCode = nullptr;
    Btn *btnViewStats = nullptr;

private:
    QList<BtnGrp *> groups;
};
