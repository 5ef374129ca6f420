#pragma once
// Whole programs as processes on the test display (a test that drives them has an X server of its own, which the
// test main starts): the folders of one desktop user, the programs started for that user, and their windows found
// by title and driven with real X input (xdotool).
#include "tests/support/xserver.h"

#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QScopeGuard>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <string>

namespace testsupport {

// The folders of one user (HOME and the XDG config, data, runtime and temporary folders, below a private folder
// of the test); every program started here shares them, as the programs of one login do.
class ProgramUser
{
public:
    ProgramUser();

    // Writes the program's settings store as the program keeps it, holding these values.
    void seed(const QString &program, const QJsonObject &ini);
    // Starts the program (beside the test binary, or in STRATEL_TOOLS_DIR) on the test display in the home
    // folder; adjust may change the environment first.
    std::unique_ptr<QProcess> start(const QString &program, const QStringList &arguments = {},
                                    const std::function<void(QProcessEnvironment &)> &adjust = {});
    QString path(const QString &name) const { return home.filePath(name); }

    QTemporaryDir home;
};

// An X server of the test's own on a display of its own, which the test may end as a logout ends the user's,
// leaving the test's display alone. numberFile receives its display number. A server that does not come up fails
// the test.
class OwnDisplay : public XServerProcess
{
public:
    explicit OwnDisplay(const QString &numberFile);
};

// What f gives with the test's X clients (xdotool) on the display; the test's display when it is empty.
template<class F> auto onDisplay(const QString &display, F f)
{
    const QByteArray shared = qgetenv("DISPLAY");
    if (!display.isEmpty())
        qputenv("DISPLAY", display.toUtf8());
    const auto back = qScopeGuard([&] { qputenv("DISPLAY", shared); });
    return f();
}

// The processor time the process has used so far, in clock ticks; -1 once it has gone. A program that is slow
// (a sanitized build, a loaded machine) keeps using it; one that waits on something that will not come does not.
qint64 cpuTicks(qint64 pid);
// The same for the process's first thread alone, the one that runs its event loop and so its windows: what holds
// them, apart from the work of other threads (drawing, say).
qint64 eventLoopTicks(qint64 pid);

// The ids of the process's windows on the screen (mapped, viewable) whose title matches the pattern (xdotool's
// regular expression). A search can die on an X error when another window goes while it looks: it is then
// repeated, and with wait it is repeated until some window matches, while the process works and at most for 15 s
// after it stopped using the processor (a minute in all: a program that ticks uses the processor while it waits
// on nothing).
QStringList windowsOf(const QProcess &process, const QString &titlePattern, bool wait);
// The same for a process by its id (one that a script started, say).
QStringList windowsOf(qint64 pid, const QString &titlePattern, bool wait);
// The window's title.
QString windowTitle(const QString &window);
// The window's place on the screen and size.
QRect windowGeometry(const QString &window);
// The whole screen of the test display.
QRect displayArea();
// Whether the window comes to lie wholly on the screen: a window manager frames it some time after it shows, and
// it may be held to the screen again then. False, with where it stands in the test's output, when it does not.
bool comesOntoTheScreen(const QString &window);
// Real key presses into the window, once it is on the screen and holds the keyboard focus (it, or a window inside
// it); keys are xdotool's key names, one after the other when a blank parts them ("m g Delete"). False, with the window
// that holds the focus instead reported as a test failure, when it does not take it.
bool pressKeys(const QString &window, const QString &keys);
// Real key presses into whichever window has the keyboard, as a user types on.
void typeKeys(const QString &keys);
// Moves the window's top-left corner to that point of the screen. Without a window manager every window opens at
// the top-left corner, so a window moved below the others keeps clear of them.
void moveWindow(const QString &window, int x, int y);
// The folder where the programs started by the tests report their windows' layout (every program started from
// this process, and every program those start, reports there).
QString layoutFolder();
// The window's size and least size as the program last reported them; empty before it has reported.
struct WindowLayout
{
    QSize size;
    QSize minimum;
};
WindowLayout windowLayout(const QString &window);
// Where the window lays out its one widget whose path ends in name (an object name, or the caption of a button
// that a view paints), in window coordinates, once the window stands on the screen at the size it was laid out
// for and has stayed so for a moment. Empty, with the reason in why, when that does not come about while the
// program works (a hidden, missing or twice-found widget, a window left at another size).
QRect widgetRect(const QString &window, const QString &name, QString *why = nullptr);
// A real left click at the centre of that widget, the window raised above the others and the pointer found over
// it first; with heldKey ("shift") that key is held down during the click. False, with the reason reported as a
// test failure, when the widget cannot be found or the pointer does not reach the window.
bool clickWidget(const QString &window, const QString &name, const QString &heldKey = QString());
// The same at a point of the widget, in its own coordinates (a part that the widget draws itself, such as a
// group box's check box).
bool clickInWidget(const QString &window, const QString &name, const QPoint &point);

// What tells the causes of a lost click apart, for a failure's message: where the pointer stands and which window
// lies under it, where the window stands, and a screenshot of the display kept under test-evidence/ in the
// folder the test runs in (its name in the text).
std::string displayEvidence(const QString &window, const QString &what);

// Escapes the text for a title pattern.
QString titleLiteral(const QString &text);

} // namespace testsupport
