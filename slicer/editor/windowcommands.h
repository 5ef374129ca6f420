#pragma once
// The main window's commands run: the toolbar's buttons and the key table name a Command, and this runs it on the
// window through the window's own operations. While the window is busy, the commands that change or replace the
// project or the G-code, or start a slice, are refused.
#include "slicer/editor/commands.h"

#include <QString>

class FrmMain;
enum class EnabledTest;

class WindowCommands
{
public:
    explicit WindowCommands(FrmMain &window);

    void run(Command c);
    // Whether a button of the toolbar that names the test is enabled.
    bool enabled(EnabledTest t) const;
    // Runs the commands of the key table's rows that match the key text and run in the edit mode; true when any
    // matched.
    bool handleKey(const QString &keyText);

private:
    FrmMain &w;
};
