// The mouse state of the 3D view, fed by real Qt events sent to the watched widget.
#include "slicer/view/mousestate.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>
#include <gtest/gtest.h>

#include <vector>

namespace test_mousestate {

// Counts the events of one type that reach the widget itself, after any filter.
class Probe : public QWidget
{
public:
    // Nothing matches until deliver() sets this to the type it is about to send; events of other
    // types are not counted.
    QEvent::Type counted = QEvent::None;
    int delivered = 0;

protected:
    bool event(QEvent *e) override
    {
        // An event filter runs before this method, and one that returns true keeps the event from
        // getting here. An unchanged count therefore means the event was consumed.
        if (e->type() == counted)
            ++delivered;
        return QWidget::event(e);
    }
};

// Each test sends events through deliver(), reads the latest state from `mouse`, and finds the
// state as it was at each mouseChanged in `seen`.
class MouseStateTest : public ::testing::Test
{
protected:
    MouseStateTest()
    {
        // As the main window's form has it, so that moves without a button reach the view.
        widget.setMouseTracking(true);
        widget.resize(200, 150);
        // The values are copied while the signal is being emitted, because the next event
        // overwrites them in `mouse`. The size of `seen` is also the number of signals so far.
        QObject::connect(&mouse, &MouseState::mouseChanged, [this](MouseState &m) {
            EXPECT_EQ(&m, &mouse);
            seen.push_back(Seen{m.current, m.dx, m.dy, m.wheelDelta, m.pressed, m.released});
        });
    }

    // Sends a mouse event of that type with these buttons held afterwards (the changed one for a press or
    // release) and checks that the widget still got it.
    void send(QEvent::Type type, Qt::MouseButton changed, Qt::MouseButtons held, QPoint pos,
              Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // As in real Qt events, `held` includes `changed` for a press and lacks it for a release;
        // a move has no changed button.
        QMouseEvent e(type, pos, widget.mapToGlobal(pos), changed, held, mods);
        deliver(&widget, &e);
    }

    void move(QPoint pos, Qt::MouseButtons held) { send(QEvent::MouseMove, Qt::NoButton, held, pos); }

    void wheel(int delta, QPoint pos = QPoint(10, 10))
    {
        // The delta goes in as the vertical angle in eighths of a degree, so 120 is the usual
        // notch of 15 degrees. The pixel delta stays empty.
        QWheelEvent e(pos, widget.mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        deliver(&widget, &e);
    }

    void key(QEvent::Type type, int k, Qt::KeyboardModifiers mods)
    {
        QKeyEvent e(type, k, mods);
        deliver(&widget, &e);
    }

    // `to` must be a Probe, because the cast is unchecked. sendEvent() returns only after the
    // event is handled, so the count can be compared at once; it is never reset, hence the
    // difference.
    void deliver(QWidget *to, QEvent *e)
    {
        Probe *p = static_cast<Probe *>(to);
        p->counted = e->type();
        const int before = p->delivered;
        QApplication::sendEvent(to, e);
        EXPECT_EQ(p->delivered, before + 1) << "event " << e->type() << " was consumed";
    }

    struct Seen
    {
        MouseSnapshot current;
        int dx, dy, wheelDelta;
        bool pressed, released;
    };

    Probe widget;
    // Must stay below `widget`, whose address it takes. Members are destroyed in reverse order, so
    // this one also goes before the widget it watches.
    MouseState mouse{&widget};
    std::vector<Seen> seen;
};

TEST_F(MouseStateTest, DragExtentSurvivesTheWayBack)
{
    const QPoint start(50, 60);
    send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, start);
    EXPECT_TRUE(mouse.pressed);
    EXPECT_EQ(mouse.press.x, 50);
    EXPECT_EQ(mouse.press.y, 60);

    // dx and dy count from the previous event, dragX and dragY from the press at (50, 60). The
    // extents keep the largest absolute drag on each axis: back at the start the drag is 0, 0 but
    // the extents stay 10, 3, and the last step raises only extentY, to 5.
    const struct
    {
        QPoint pos;
        int dx, dy, dragX, dragY, extentX, extentY, dragDistance;
    } steps[] = {
        {start + QPoint(10, -3), 10, -3, 10, -3, 10, 3, 10},
        {start, -10, 3, 0, 0, 10, 3, 10},
        {start + QPoint(-2, 5), -2, 5, -2, 5, 10, 5, 10},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(std::to_string(s.pos.x()) + ", " + std::to_string(s.pos.y()));
        move(s.pos, Qt::LeftButton);
        // `pressed` marks only the change made by the press itself, so it is false on the next
        // move although the button is still down.
        EXPECT_FALSE(mouse.pressed);
        EXPECT_EQ(mouse.dx, s.dx);
        EXPECT_EQ(mouse.dy, s.dy);
        EXPECT_EQ(mouse.dragX, s.dragX);
        EXPECT_EQ(mouse.dragY, s.dragY);
        EXPECT_EQ(mouse.extentX, s.extentX);
        EXPECT_EQ(mouse.extentY, s.extentY);
        EXPECT_EQ(mouse.dragDistance, s.dragDistance);
    }

    // After the release the drag is still described; the next press starts a new one.
    send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, start);
    EXPECT_TRUE(mouse.released);
    EXPECT_EQ(mouse.extentY, 5);
    EXPECT_EQ(mouse.press.x, 50);
    move(QPoint(90, 90), Qt::NoButton);
    // From (50, 60) to (90, 90) is 40 across and 30 down. The distance is the larger of the two,
    // not the 50 of the straight line.
    EXPECT_EQ(mouse.dragDistance, 40);
    send(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, QPoint(90, 90));
    EXPECT_EQ(mouse.extentX, 0);
    EXPECT_EQ(mouse.extentY, 0);
    EXPECT_EQ(mouse.dragDistance, 0);
    EXPECT_EQ(mouse.press.button, 2);
    // One signal per event: two presses, four moves and one release.
    EXPECT_EQ(seen.size(), 7u);
}

TEST_F(MouseStateTest, EdgesWithSeveralButtons)
{
    const Qt::MouseButtons both = Qt::LeftButton | Qt::RightButton;
    // The rows run in order on one state, each starting from the buttons the row before left held.
    // `pressed` needs the first of left, right and middle to go down, `released` the last of them
    // to go up; the back button counts for neither.
    const struct
    {
        const char *name;
        QEvent::Type type;
        Qt::MouseButton changed;
        Qt::MouseButtons held;
        bool pressed, released;
        // With several held, left (1) wins over right (2) and right over middle (4), whichever
        // changed last: pressing middle while right is down still gives 2. Back alone gives 0.
        int button;
    } steps[] = {
        {"right down", QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, true, false, 2},
        {"left too", QEvent::MouseButtonPress, Qt::LeftButton, both, false, false, 1},
        {"left up, right held", QEvent::MouseButtonRelease, Qt::LeftButton, Qt::RightButton, false, false, 2},
        {"middle too", QEvent::MouseButtonPress, Qt::MiddleButton, Qt::RightButton | Qt::MiddleButton, false, false, 2},
        {"right up, middle held", QEvent::MouseButtonRelease, Qt::RightButton, Qt::MiddleButton, false, false, 4},
        {"middle up", QEvent::MouseButtonRelease, Qt::MiddleButton, Qt::NoButton, false, true, 0},
        {"back button alone", QEvent::MouseButtonPress, Qt::BackButton, Qt::BackButton, false, false, 0},
        {"left with back held", QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton | Qt::BackButton, true, false,
         1},
        {"left up, back held", QEvent::MouseButtonRelease, Qt::LeftButton, Qt::BackButton, false, true, 0},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.name);
        send(s.type, s.changed, s.held, QPoint(20, 20));
        EXPECT_EQ(mouse.pressed, s.pressed);
        EXPECT_EQ(mouse.released, s.released);
        EXPECT_EQ(mouse.current.button, s.button);
        // Unlike `button`, the mask keeps all held buttons, the back button included.
        EXPECT_EQ(mouse.current.buttons, int(s.held));
    }
}

TEST_F(MouseStateTest, ModifierKeyAloneIsReportedWithoutMovement)
{
    send(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, QPoint(30, 40));
    move(QPoint(35, 42), Qt::RightButton);
    // Drops the press and the move, so that index 0 below is the key event.
    seen.clear();

    // The window system reports the modifiers held before the key; QKeyEvent adds the Shift key's own bit.
    key(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
    // Fatal on failure, since the lines below index into `seen`.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].dx, 0);
    EXPECT_EQ(seen[0].dy, 0);
    EXPECT_EQ(seen[0].current.modifiers, int(Qt::ShiftModifier));
    EXPECT_EQ(seen[0].current.x, 35);
    EXPECT_EQ(seen[0].current.y, 42);
    EXPECT_EQ(seen[0].current.buttons, int(Qt::RightButton));
    EXPECT_FALSE(seen[0].pressed);
    EXPECT_EQ(mouse.dragX, 5) << "the drag goes on";

    // For the Shift key itself QKeyEvent flips the Shift bit of the modifiers passed in, so Shift
    // passed with a release reads as no modifier.
    key(QEvent::KeyRelease, Qt::Key_Shift, Qt::ShiftModifier);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].current.modifiers, 0);
    EXPECT_EQ(mouse.prev.modifiers, int(Qt::ShiftModifier));
}

TEST_F(MouseStateTest, WheelNotchesAddUp)
{
    // wheelDelta belongs to one event, wheelSum runs on. The row with delta 0 sends a move
    // instead, which must clear the first to 0 and leave the second at 240.
    const struct
    {
        int delta, wheelDelta, wheelSum;
    } steps[] = {{120, 120, 120}, {120, 120, 240}, {0, 0, 240}, {-120, -120, 120}};
    for (const auto &s : steps) {
        if (s.delta)
            wheel(s.delta);
        else
            move(QPoint(12, 12), Qt::NoButton);
        EXPECT_EQ(mouse.wheelDelta, s.wheelDelta);
        EXPECT_EQ(mouse.current.wheelSum, s.wheelSum);
    }
    EXPECT_EQ(seen.size(), 4u);
    // `prev` is the state before the last notch, which took the sum from 240 to 120.
    EXPECT_EQ(mouse.prev.wheelSum, 240);
}

TEST_F(MouseStateTest, OtherObjectsAndEventsIgnoredNothingConsumed)
{
    Probe other;
    other.setMouseTracking(true);
    // The filter now sees this widget's events too, so it has to compare the object with the
    // widget it watches.
    other.installEventFilter(&mouse);
    QMouseEvent press(QEvent::MouseButtonPress, QPoint(5, 5), QPoint(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    deliver(&other, &press);
    QKeyEvent shift(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
    deliver(&other, &shift);
    QMouseEvent hover(QEvent::MouseMove, QPoint(7, 7), QPoint(7, 7), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    deliver(&other, &hover);
    EXPECT_TRUE(seen.empty());
    // Not only was no signal sent: the press on the other widget left no trace in the state.
    EXPECT_EQ(mouse.current.buttons, 0);

    // Events of the parent that say nothing about mouse or modifiers.
    QResizeEvent resize(QSize(300, 200), QSize(200, 150));
    deliver(&widget, &resize);
    QFocusEvent focus(QEvent::FocusIn);
    deliver(&widget, &focus);
    EXPECT_TRUE(seen.empty());

    // The state is usable without a watched widget, as the main window feeds it while files are dragged.
    MouseState loose;
    int changes = 0;
    QObject::connect(&loose, &MouseState::mouseChanged, [&](MouseState &) { ++changes; });
    // The position before the first call is 0, 0, so moving to x = 44 gives a dx of 44.
    loose.setState(0, 0, 44, 55, 0);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(loose.dx, 44);
    EXPECT_EQ(loose.current.y, 55);
}

TEST_F(MouseStateTest, EnterAndLeaveTakeTheCursorPosition)
{
    widget.move(100, 100);
    widget.show();
    QCursor::setPos(widget.mapToGlobal(QPoint(17, 23)));
    // Checked before any expectation, because some platforms ignore setPos() and the position read
    // back would then be meaningless here.
    if (QCursor::pos() != widget.mapToGlobal(QPoint(17, 23)))
        GTEST_SKIP() << "this platform cannot place the cursor";
    send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(1, 1), Qt::ControlModifier);
    // A plain QEvent carries no position, buttons or modifiers. The position has to come from the
    // cursor, while the left button and Ctrl are still those of the press before.
    QEvent leave(QEvent::Leave);
    deliver(&widget, &leave);
    EXPECT_EQ(mouse.current.x, 17);
    EXPECT_EQ(mouse.current.y, 23);
    EXPECT_EQ(mouse.current.buttons, int(Qt::LeftButton));
    EXPECT_EQ(mouse.current.modifiers, int(Qt::ControlModifier));
    // The drag goes on to the cursor's place: 17 less the 1 where the press was.
    EXPECT_EQ(mouse.dragX, 16);
}

} // namespace test_mousestate
