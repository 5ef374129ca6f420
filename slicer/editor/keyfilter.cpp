#include "slicer/editor/keyfilter.h"

#include "slicer/editor/frmmain.h"
#include "ui_frmmain.h"

#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <cstring>

const std::vector<KeyRow> &keyRows()
{
    using S = KeyScope;
    using A = KeyAction;
    static const std::vector<KeyRow> rows = {
        {"Num++", S::SupportMode, A::SupportScaleUp},
        {"Num+-", S::SupportMode, A::SupportScaleDown},
        {"Ctrl+A", S::ObjectModes, A::SelectAll},
        {"Esc", S::ObjectModes, A::SelectNone},
        {"Ins", S::ObjectModes, A::AddObject},
        {"Num++", S::ObjectModes, A::AddObject},
        {"Del", S::ObjectModes, A::RemoveObjects},
        {"Num+-", S::ObjectModes, A::RemoveObjects},
        {"Ctrl+S", S::NotGCode, A::SaveProject},
        {"Ctrl+O", S::NotGCode, A::OpenProject},
        {"Ctrl+N", S::NotGCode, A::NewProject},
        {"Ctrl+Z", S::NotGCode, A::Undo},
        {"Ctrl+Y", S::NotGCode, A::Redo},
        {"Ctrl+S", S::GCodeMode, A::SaveGCode},
        {"Ctrl+O", S::GCodeMode, A::LoadGCode},
        {"Ctrl+N", S::GCodeMode, A::ClearGCode},
        {"Space", S::Always, A::SelectMode},
        {"M", S::Always, A::MoveMode},
        {"R", S::Always, A::RotateMode},
        {"S", S::Always, A::ScaleMode},
        {"U", S::Always, A::SupportMode},
        {"G", S::Always, A::GCodeMode},
        {"1", S::Always, A::ObjectsWorkspace},
        {"2", S::Always, A::SupportsWorkspace},
        {"3", S::Always, A::GCodeWorkspace},
        {"4", S::Always, A::ClickPrintButton},
        {"Left", S::Always, A::PreviousWorkspace},
        {"Right", S::Always, A::NextWorkspace},
        {"Ctrl+L", S::Always, A::ShowSlicer},
        {"Ctrl+Shift+L", S::Always, A::SliceBackground},
        {"Ctrl+Q", S::Always, A::CloseWindow},
        {"Ctrl+P", S::Always, A::Print},
        {"Home", S::Always, A::CameraHome},
        {"Ctrl+E", S::Always, A::ExportModel},
        {"Ctrl+Space", S::Always, A::ViewSnapshot},
        {"Ctrl+Alt+C", S::Always, A::ToggleKeyFramePanel},
        {"Ctrl+Alt+X", S::Always, A::ToggleFrameRate},
        {"Ctrl+Alt+Z", S::Always, A::NextOverlayLevel},
    };
    return rows;
}

bool isActive(KeyScope scope, EditMode mode)
{
    switch (scope) {
    case KeyScope::SupportMode:
        return mode == EmSupport;
    case KeyScope::ObjectModes:
        return mode != EmSupport && mode != EmGCode;
    case KeyScope::NotGCode:
        return mode != EmGCode;
    case KeyScope::GCodeMode:
        return mode == EmGCode;
    case KeyScope::Always:
        return true;
    }
    return false;
}

bool changesDocument(KeyAction action)
{
    switch (action) {
    case KeyAction::SelectAll:
    case KeyAction::SelectNone:
    case KeyAction::AddObject:
    case KeyAction::RemoveObjects:
    case KeyAction::OpenProject:
    case KeyAction::NewProject:
    case KeyAction::Undo:
    case KeyAction::Redo:
    case KeyAction::SaveGCode:
    case KeyAction::LoadGCode:
    case KeyAction::ClearGCode:
    case KeyAction::SliceBackground:
        return true;
    default:
        return false;
    }
}

QString keyText(const QKeyEvent &event)
{
    return QKeySequence(int(event.modifiers()) + event.key()).toString(QKeySequence::PortableText);
}

namespace {

bool inList(const QString &key, const std::initializer_list<const char *> &list)
{
    for (const char *k : list)
        if (key == QLatin1String(k))
            return true;
    return false;
}

bool classIn(const char *name, const std::initializer_list<const char *> &list)
{
    for (const char *c : list)
        if (std::strcmp(name, c) == 0)
            return true;
    return false;
}

} // namespace

bool controlKeepsKey(const char *className, const QString &key)
{
    if (classIn(className, {"QDoubleSpinBox", "QSpinBox"}))
        // The keypad's digits, plus and minus too: typed into a number they must never reach the key table,
        // where they would add or delete objects.
        return inList(key, {"0",         "1",      "2",      "3",      "4",     "5",         "6",        "7",
                            "8",         "9",      "+",      "-",      ",",     ".",         "Space",    "Num+0",
                            "Num+1",     "Num+2",  "Num+3",  "Num+4",  "Num+5", "Num+6",     "Num+7",    "Num+8",
                            "Num+9",     "Num++",  "Num+-",  "Left",   "Right", "Up",        "Down",     "PgUp",
                            "PgDown",    "Home",   "End",    "Ins",    "Del",   "Shift+Del", "Ctrl+Ins", "Shift+Home",
                            "Shift+End", "Ctrl+X", "Ctrl+C", "Ctrl+V", "Ctrl+A"});
    if (classIn(className, {"QComboBox", "QSlider", "QCheckBox", "QPushButton", "QListView"}))
        return inList(key, {"Space", "Left", "Right", "Up", "Down", "PgUp", "PgDown", "Home", "End", "Ins", "Del",
                            "Shift+Del", "Ctrl+Ins"});
    return false;
}

KeyFilter::KeyFilter(FrmMain *frmMain) : QObject(frmMain), frmMain(frmMain) {}

bool KeyFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || QApplication::activeWindow() != frmMain)
        return false;
    const QString key = keyText(*static_cast<QKeyEvent *>(event));
    const char *className = watched->metaObject()->className();
    // One press is delivered to the window handle, the window and the plain containers on its way to the
    // focused control; it is handled there, or at a parent of another class when the control passes it on.
    if (classIn(className, {"QWidgetWindow", "FrmMain", "QWidget"}))
        return false;
    if (watched == frmMain->ui->viewer)
        return frmMain->handleKeyPress(key);
    // Escape in a transform box cancels the box's edit; as the deselect shortcut it would leave the typed
    // transform on the objects without an undo step.
    if (key == "Esc" && frmMain->isTransformBox(watched))
        return false;
    if (controlKeepsKey(className, key))
        return false;
    return frmMain->handleKeyPress(key);
}
