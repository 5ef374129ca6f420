// The main window's keyboard: which focused control keeps a key and which keys run the key table, by edit mode,
// with a dialog active and while a long operation holds the window busy.
#include "slicer/editor/keyfilter.h"
#include "tests/common/waituntil.h"
#include "tests/editor/editorfixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QSlider>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <functional>

namespace test_keys {

using namespace editortest;

// Counts the key presses that reach a widget past the application's filters.
class KeysSeen : public QObject
{
public:
    explicit KeysSeen(QObject *o) { o->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *e) override
    {
        count += e->type() == QEvent::KeyPress;
        return false;
    }
    int count = 0;
};

// Closes any modal dialog that opens while it lives and keeps its title.
class DialogCatcher : public QObject
{
public:
    DialogCatcher()
    {
        connect(&timer, &QTimer::timeout, this, [this] {
            if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
                title = d->windowTitle();
                d->reject();
            }
        });
        timer.start(20);
    }
    QTimer timer;
    QString title;
};

// A press and release delivered to the widget the way Qt delivers them to the focused one.
void press(QWidget *w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString &text = QString())
{
    QKeyEvent down(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(w, &down);
    QKeyEvent up(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(w, &up);
}

struct State
{
    int mode, workspace, objects, selected, overlay, barScale, clipZ;
    bool operator==(const State &o) const
    {
        return mode == o.mode && workspace == o.workspace && objects == o.objects && selected == o.selected &&
               overlay == o.overlay && barScale == o.barScale && clipZ == o.clipZ;
    }
};

void PrintTo(const State &s, std::ostream *os)
{
    *os << "mode " << s.mode << " workspace " << s.workspace << " objects " << s.objects << " selected " << s.selected
        << " overlay " << s.overlay << " bar scale " << s.barScale << " clip z " << s.clipZ;
}

class Keys : public ::testing::Test
{
protected:
    void SetUp() override
    {
        seedLaterStart();
        // The modes of a first start: a window that an earlier test left in another mode stored it, and the window
        // made from the store would start there and go back to it from the G-code page.
        Ini::setInt("lastEditMode", EmMove);
        Ini::setInt("lastObjEditMode", EmSelect);
        Ini::setInt("lastNonGCodeMode", EmSelect);
        w = openWindow();
        w->addObj(writeBoxModel("a.stl"));
        w->addObj(writeBoxModel("b.stl"));
        w->project.selectNone();
        w->project.objects[0].selected = true;
        w->resize(1000, 800);
        // What the keys do is read off the document and the widgets: the view need not draw its pages, which a
        // change of mode draws at once.
        w->ui->viewer->setUpdatesEnabled(false);
        w->show();
        QApplication::setActiveWindow(w.get());
        ASSERT_TRUE(waitUntil([&] { return w->windowHandle()->isExposed() && QApplication::activeWindow(); }));
    }
    void TearDown() override { w.reset(); }
    State state() const
    {
        int selected = 0;
        for (const Obj &o : w->project.objects)
            selected += o.selected;
        const GlViewer *v = w->ui->viewer;
        return {v->mode,
                workspace,
                int(w->project.objects.size()),
                selected,
                v->overlayLevel,
                w->ui->seSupportBarScale->value(),
                w->ui->slClipZ->value()};
    }
    void enterMode(int mode)
    {
        w->setEditMode(mode);
        for (int i = 0; i < 40; ++i)
            w->tick(0.015f);
    }
    QWidget *widget(const char *name) const { return w->findChild<QWidget *>(name); }
    std::unique_ptr<FrmMain> w;
};

TEST(KeyTable, KeyTextsAreQtsPortableText)
{
    const struct
    {
        int key;
        Qt::KeyboardModifiers mods;
        const char *text;
    } cases[] = {
        {Qt::Key_Plus, Qt::KeypadModifier, "Num++"},
        {Qt::Key_Minus, Qt::KeypadModifier, "Num+-"},
        {Qt::Key_1, Qt::KeypadModifier, "Num+1"},
        {Qt::Key_Delete, Qt::NoModifier, "Del"},
        {Qt::Key_Escape, Qt::NoModifier, "Esc"},
        {Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier, "Ctrl+Shift+L"},
        {Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier, "Ctrl+Alt+Z"},
        {Qt::Key_M, Qt::NoModifier, "M"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(keyText(QKeyEvent(QEvent::KeyPress, c.key, c.mods)), c.text);
}

TEST_F(Keys, FocusedControlModeAndKey)
{
    const Qt::KeyboardModifiers none = Qt::NoModifier, ctrl = Qt::ControlModifier, pad = Qt::KeypadModifier;
    using Change = std::function<void(State &)>;
    const Change nothing = [](State &) {};
    const struct
    {
        const char *widget;
        int mode;
        int key;
        Qt::KeyboardModifiers mods;
        const char *text;
        bool reaches; // the focused control gets the key
        Change change;
        const char *dialog; // the modal dialog the key opens
    } cases[] = {
        // A spin box keeps what edits its number, the keypad's plus and minus included.
        {"seMoveX", EmMove, Qt::Key_A, ctrl, "", true, nothing, ""},
        {"seMoveX", EmMove, Qt::Key_1, none, "1", true, nothing, ""},
        {"seMoveX", EmMove, Qt::Key_1, pad, "1", true, nothing, ""},
        {"seMoveX", EmMove, Qt::Key_Left, none, "", true, nothing, ""},
        {"seMoveX", EmMove, Qt::Key_Home, none, "", true, nothing, ""},
        {"seMoveX", EmMove, Qt::Key_Minus, pad, "-", true, nothing, ""},
        {"seMoveX", EmMove, Qt::Key_Plus, pad, "+", true, nothing, ""},
        {"seMoveX", EmMove, Qt::Key_Delete, none, "", true, nothing, ""},
        {"seMoveX", EmMove, Qt::Key_R, none, "r", false, [](State &s) { s.mode = EmRotate; }, ""},
        {"seSupportBarScale", EmSupport, Qt::Key_A, ctrl, "", true, nothing, ""},
        // Other controls keep what moves or presses them.
        {"bSelectAll", EmSelect, Qt::Key_Space, none, " ", true, [](State &s) { s.selected = 2; }, ""},
        {"slClipZ", EmGCode, Qt::Key_Right, none, "", true, [](State &s) { s.clipZ += 1; }, ""},
        {"slClipZ", EmGCode, Qt::Key_G, none, "g", false, nothing, ""},
        // The view hands every key to the table.
        {"viewer", EmMove, Qt::Key_Space, none, " ", false, [](State &s) { s.mode = EmSelect; }, ""},
        {"viewer", EmSelect, Qt::Key_Left, none, "", false, nothing, ""},
        {"viewer", EmSelect, Qt::Key_Right, none, "", false,
         [](State &s) {
             s.mode = EmSupport;
             s.workspace = 1;
         },
         ""},
        {"viewer", EmGCode, Qt::Key_Right, none, "", false, nothing, ""},
        {"viewer", EmGCode, Qt::Key_1, none, "1", false,
         [](State &s) {
             s.mode = EmMove; // the last object mode
             s.workspace = 0;
         },
         ""},
        {"viewer", EmSelect, Qt::Key_A, ctrl, "", false, [](State &s) { s.selected = 2; }, ""},
        {"viewer", EmGCode, Qt::Key_A, ctrl, "", true, nothing, ""},
        {"viewer", EmSupport, Qt::Key_A, ctrl, "", true, nothing, ""},
        {"viewer", EmSelect, Qt::Key_Escape, none, "", false, [](State &s) { s.selected = 0; }, ""},
        {"viewer", EmSelect, Qt::Key_Delete, none, "", false,
         [](State &s) {
             s.objects = 1;
             s.selected = 0;
         },
         ""},
        {"viewer", EmMove, Qt::Key_Minus, pad, "-", false,
         [](State &s) {
             s.objects = 1;
             s.selected = 0;
         },
         ""},
        {"viewer", EmSupport, Qt::Key_Minus, pad, "-", false, nothing, ""}, // the scale's own minimum
        {"viewer", EmSupport, Qt::Key_Plus, pad, "+", false, [](State &s) { s.barScale += 1; }, ""},
        {"viewer", EmSelect, Qt::Key_Plus, pad, "+", false, nothing, "Open model"},
        {"viewer", EmSelect, Qt::Key_Insert, none, "", false, nothing, "Open model"},
        {"viewer", EmMove, Qt::Key_Z, ctrl, "", false, [](State &s) { s.objects = 1; }, ""},
        {"viewer", EmGCode, Qt::Key_Z, ctrl, "", true, nothing, ""},
        {"viewer", EmMove, Qt::Key_Z, ctrl | Qt::AltModifier, "", false, [](State &s) { s.overlay = 1; }, ""},
        {"viewer", EmSelect, Qt::Key_L, ctrl, "", false, nothing, "Slice"},
        {"seMoveX", EmMove, Qt::Key_L, ctrl, "", false, nothing, "Slice"},
        {"viewer", EmSelect, Qt::Key_U, none, "u", false,
         [](State &s) {
             s.mode = EmSupport;
             s.workspace = 1;
         },
         ""},
        // A key in no row stays with the control.
        {"viewer", EmSelect, Qt::Key_X, none, "x", true, nothing, ""},
        {"viewer", EmDropPlane, Qt::Key_F5, none, "", true, nothing, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.widget) + " " + keyText(QKeyEvent(QEvent::KeyPress, c.key, c.mods)).toStdString() +
                     " in mode " + std::to_string(c.mode));
        SetUp();
        enterMode(c.mode);
        QWidget *target = widget(c.widget);
        ASSERT_NE(target, nullptr);
        KeysSeen seen(target);
        DialogCatcher dialogs;
        State expected = state();
        c.change(expected);
        press(target, c.key, c.mods, c.text);
        EXPECT_EQ(seen.count > 0, c.reaches);
        EXPECT_EQ(state(), expected);
        EXPECT_EQ(dialogs.title, c.dialog);
        TearDown();
    }
}

TEST_F(Keys, ADialogOfTheWindowGetsItsKeys)
{
    QDialog dialog(w.get());
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &dialog; }));
    const State before = state();
    KeysSeen seen(w->ui->viewer);
    press(w->ui->viewer, Qt::Key_M, Qt::NoModifier, "m");
    press(w->ui->viewer, Qt::Key_Delete);
    EXPECT_EQ(seen.count, 2);
    EXPECT_EQ(state(), before);
}

TEST_F(Keys, ABusyWindowRunsNoKeyThatChangesTheDocument)
{
    enterMode(EmSelect);
    const BusyGuard busy = w->holdBusy();
    QWidget *view = w->ui->viewer;
    KeysSeen seen(view);
    DialogCatcher dialogs;
    const State before = state();
    press(view, Qt::Key_Delete);
    press(view, Qt::Key_Z, Qt::ControlModifier);
    press(view, Qt::Key_Insert);
    press(view, Qt::Key_A, Qt::ControlModifier);
    press(view, Qt::Key_N, Qt::ControlModifier);
    press(view, Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(seen.count, 0) << "consumed all the same";
    EXPECT_EQ(state(), before);
    EXPECT_EQ(dialogs.title, "");
    press(view, Qt::Key_M, Qt::NoModifier, "m");
    EXPECT_EQ(w->ui->viewer->mode, EmMove);
}

TEST_F(Keys, OverlayLevelCyclesThroughThree)
{
    for (int expected : {1, 2, 0}) {
        press(w->ui->viewer, Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier);
        EXPECT_EQ(w->ui->viewer->overlayLevel, expected);
    }
}

} // namespace test_keys
