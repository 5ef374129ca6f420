#include "slicer/editor/keyfilter.h"

#include "slicer/editor/frmmain.h"
#include "ui_frmmain.h"

#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <cstring>

const std::vector<KeyRow> &keyRows()
{
    using C = Command;
    static const std::vector<KeyRow> rows = {
        {"Num++", C::SupportScaleUp},
        {"Num+-", C::SupportScaleDown},
        {"Ctrl+A", C::SelectAll},
        {"Esc", C::SelectNone},
        {"Ins", C::Add},
        {"Num++", C::Add},
        {"Del", C::Remove},
        {"Num+-", C::Remove},
        {"Ctrl+S", C::Save},
        {"Ctrl+O", C::Open},
        {"Ctrl+N", C::NewProject},
        {"Ctrl+Z", C::Undo},
        {"Ctrl+Y", C::Redo},
        {"Ctrl+S", C::SaveGCode},
        {"Ctrl+O", C::LoadGCode},
        {"Ctrl+N", C::ClearGCode},
        {"Space", C::SelectMode},
        {"M", C::MoveMode},
        {"R", C::RotateMode},
        {"S", C::ScaleMode},
        {"U", C::SupportMode},
        {"G", C::GCodeMode},
        {"1", C::ObjectsMode},
        {"2", C::SupportMode},
        {"3", C::GCodeMode},
        {"4", C::ClickPrintButton},
        {"Left", C::PreviousWorkspace},
        {"Right", C::NextWorkspace},
        {"Ctrl+L", C::ShowSlicer},
        {"Ctrl+Shift+L", C::SliceBackground},
        {"Ctrl+Q", C::CloseWindow},
        {"Ctrl+P", C::Print},
        {"Home", C::CameraHome},
        {"Ctrl+E", C::Export},
        {"Ctrl+Space", C::ViewSnapshot},
        {"Ctrl+Alt+C", C::ToggleKeyFramePanel},
        {"Ctrl+Alt+X", C::ToggleFrameRate},
        {"Ctrl+Alt+Z", C::NextOverlayLevel},
    };
    return rows;
}

QString keyOf(Command command)
{
    for (const KeyRow &row : keyRows())
        if (row.command == command)
            return row.key;
    return QString();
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
