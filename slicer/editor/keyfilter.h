#pragma once
// The main window's keyboard: one filter on the application sees every key press, leaves the keys a focused
// control needs to that control, and hands the rest as key texts to the window, which runs the rows of the key
// table that match. There are no menu accelerators or shortcut objects besides.
#include "slicer/view/glviewer.h"

#include <QObject>
#include <QString>
#include <vector>

class FrmMain;
class QKeyEvent;

// The edit modes in which a key row is active.
enum class KeyScope {
    SupportMode,
    ObjectModes, // neither Support nor GCode
    NotGCode,
    GCodeMode,
    Always,
};

enum class KeyAction {
    SupportScaleUp,
    SupportScaleDown,
    SelectAll,
    SelectNone,
    AddObject,
    RemoveObjects,
    SaveProject,
    OpenProject,
    NewProject,
    Undo,
    Redo,
    SelectMode,
    MoveMode,
    RotateMode,
    ScaleMode,
    SupportMode,
    GCodeMode,
    ObjectsWorkspace,
    SupportsWorkspace,
    GCodeWorkspace,
    ClickPrintButton, // as a click: nothing while the button is disabled
    PreviousWorkspace,
    NextWorkspace,
    CloseWindow,
    Print, // whatever the state of the print button
    CameraHome,
    ExportModel,
    ViewSnapshot,
    ToggleFrameRate,
    NextOverlayLevel,
    ToggleKeyFramePanel,
    SaveGCode,
    LoadGCode,
    ClearGCode,
    SliceBackground,
    ShowSlicer,
};

struct KeyRow
{
    const char *key; // Qt's portable text of the key with its modifiers
    KeyScope scope;
    KeyAction action;
};

// The key table in the order its rows run.
const std::vector<KeyRow> &keyRows();
bool isActive(KeyScope scope, EditMode mode);
// The actions that change or replace the project or the G-code, or start a slice; a long operation in progress
// refuses them.
bool changesDocument(KeyAction action);
// The event's modifiers and key in Qt's portable text: "Ctrl+Shift+L", "Num++", "Num+1", "Esc".
QString keyText(const QKeyEvent &event);
// Whether a focused control of that class (its meta-object's name) keeps the key for itself: spin boxes keep
// what edits a number, the other controls what moves or presses them.
bool controlKeepsKey(const char *className, const QString &keyText);

class KeyFilter : public QObject
{
public:
    // Installed on the application by the window, its parent.
    explicit KeyFilter(FrmMain *frmMain);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    FrmMain *frmMain;
};
