#include "tests/support/programprocess.h"

#include "common/files.h"
#include "tests/common/waituntil.h"
#include "tests/support/simprocess.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSettings>
#include <cstdlib>
#include <gtest/gtest.h>
#include <iostream>
#include <xcb/xcb.h>

namespace testsupport {

ProgramUser::ProgramUser() : home(tempRoot() + "/user-XXXXXX")
{
    for (const char *sub : {"config", "data", "runtime", "tmp"})
        QDir(home.path()).mkpath(sub);
    QFile::setPermissions(home.filePath("runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void ProgramUser::seed(const QString &program, const QJsonObject &ini)
{
    QSettings settings(home.filePath("config/Orvanti/" + program + ".conf"), QSettings::IniFormat);
    settings.setValue("iniData", QJsonDocument(ini).toJson());
}

OwnDisplay::OwnDisplay(const QString &numberFile) : XServerProcess(numberFile)
{
    EXPECT_FALSE(name.isEmpty()) << why.toStdString();
}

std::unique_ptr<QProcess> ProgramUser::start(const QString &program, const QStringList &arguments,
                                             const std::function<void(QProcessEnvironment &)> &adjust)
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
    env.insert("TMPDIR", home.filePath("tmp"));
    env.insert("ORVANTI_LAYOUT_REPORT", layoutFolder());
    if (adjust)
        adjust(env);
    process->setProcessEnvironment(env);
    process->setWorkingDirectory(home.path());
    process->start(simulatorProgram(program), arguments);
    EXPECT_TRUE(process->waitForStarted(10000));
    return process;
}

namespace {

// Runs xdotool; false when it ended on an X error.
bool xdotool(const QStringList &args, QString *out = nullptr)
{
    QProcess run;
    run.start("xdotool", args);
    // Never cut short: a loaded machine can take seconds to start it, and one killed between a button's press and
    // its release leaves the button held down in the program.
    run.waitForFinished(-1);
    // A key name it does not know it passes over, saying so only on stderr.
    const QByteArray errors = run.readAllStandardError();
    const bool clean =
        run.exitStatus() == QProcess::NormalExit && !errors.contains("X Error") && !errors.contains("No such key name");
    if (out)
        *out = QString::fromUtf8(run.readAllStandardOutput());
    return clean;
}

// A connection to the test's display, for what xdotool does not tell.
struct XConnection
{
    XConnection() : x(xcb_connect(nullptr, nullptr))
    {
        if (!xcb_connection_has_error(x))
            root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    }
    ~XConnection() { xcb_disconnect(x); }
    XConnection(const XConnection &) = delete;
    XConnection &operator=(const XConnection &) = delete;
    bool open() const { return root != XCB_NONE; }

    // The window itself is mapped and so are all its ancestors: what is drawn and can take input.
    bool viewable(xcb_window_t window) const
    {
        xcb_get_window_attributes_reply_t *attributes =
            xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, window), nullptr);
        const bool shown = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        return shown;
    }
    // The window's ancestors up to the root's child (the frame a window manager put it in, or the window itself
    // without one), nearest first, the window itself included; empty where X does not answer.
    QList<xcb_window_t> lineage(xcb_window_t window) const
    {
        QList<xcb_window_t> up;
        for (xcb_window_t w = window; w != XCB_NONE && w != root;) {
            xcb_query_tree_reply_t *tree = xcb_query_tree_reply(x, xcb_query_tree(x, w), nullptr);
            if (!tree)
                return {};
            up.append(w);
            w = tree->parent;
            std::free(tree);
        }
        return up;
    }

    xcb_connection_t *x;
    xcb_window_t root = XCB_NONE;
};

qint64 windowPid(const QString &window)
{
    QString out;
    xdotool({"getwindowpid", window}, &out);
    return out.trimmed().toLongLong();
}

// Which window holds the keyboard focus, by id, title and process where it has them.
QString focusDescription(xcb_window_t holder)
{
    if (holder == XCB_NONE || holder == XCB_INPUT_FOCUS_POINTER_ROOT)
        return "no window holds the keyboard focus";
    const QString id = QString::number(holder);
    const qint64 pid = windowPid(id);
    return QString("window %1 (\"%2\", process %3) holds the keyboard focus")
        .arg(id, windowTitle(id), pid > 0 ? QString::number(pid) : "unknown");
}

} // namespace

QStringList windowsOf(const QProcess &process, const QString &titlePattern, bool wait)
{
    return windowsOf(process.processId(), titlePattern, wait);
}

namespace {

// User and system time from a stat file of /proc, in clock ticks; -1 when it cannot be read.
qint64 statTicks(const QString &path)
{
    QFile stat(path);
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // After the command name in parentheses (which may hold both): state, then 10 fields up to utime and stime.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
}

} // namespace

qint64 cpuTicks(qint64 pid)
{
    return statTicks(QString("/proc/%1/stat").arg(pid));
}

qint64 eventLoopTicks(qint64 pid)
{
    return statTicks(QString("/proc/%1/task/%1/stat").arg(pid));
}

QStringList windowsOf(qint64 pid, const QString &titlePattern, bool wait)
{
    // Only windows on the screen: one not mapped yet takes neither the focus nor a click.
    const QStringList args = {"search", "--all",     "--onlyvisible", "--pid", QString::number(pid),
                              "--name", titlePattern};
    QStringList found;
    waitWhileAdvancing(
        [&] {
            QString out;
            const bool clean = xdotool(args, &out);
            found = out.split('\n', Qt::SkipEmptyParts);
            return clean && (!wait || !found.isEmpty());
        },
        [pid] { return cpuTicks(pid); }, 15000, 60000, 100);
    return found;
}

QString windowTitle(const QString &window)
{
    QString out;
    xdotool({"getwindowname", window}, &out);
    return out.trimmed();
}

QRect windowGeometry(const QString &window)
{
    // Asked of X itself: xdotool counts a window manager's frame in twice.
    QRect found;
    const XConnection c;
    if (c.open()) {
        const xcb_window_t id = window.toUInt();
        xcb_get_geometry_reply_t *size = xcb_get_geometry_reply(c.x, xcb_get_geometry(c.x, id), nullptr);
        xcb_translate_coordinates_reply_t *place =
            xcb_translate_coordinates_reply(c.x, xcb_translate_coordinates(c.x, id, c.root, 0, 0), nullptr);
        if (size && place)
            found = QRect(place->dst_x, place->dst_y, size->width, size->height);
        std::free(size);
        std::free(place);
    }
    return found;
}

QRect displayArea()
{
    QString out;
    xdotool({"getdisplaygeometry"}, &out);
    const QStringList size = out.split(' ', Qt::SkipEmptyParts);
    return QRect(0, 0, size.value(0).toInt(), size.value(1).toInt());
}

bool comesOntoTheScreen(const QString &window)
{
    QRect shown;
    const bool on = waitUntil([&] {
        shown = windowGeometry(window);
        return !shown.isEmpty() && displayArea().contains(shown);
    });
    if (!on)
        std::cerr << "window " << window.toStdString() << " stands at " << shown.x() << "," << shown.y() << " "
                  << shown.width() << "x" << shown.height() << '\n';
    return on;
}

bool pressKeys(const QString &window, const QString &keys)
{
    // Keys go to whichever window holds the focus when they come: only once this one is on the screen and holds it
    // (it, or a window inside it).
    const xcb_window_t id = window.toUInt();
    xcb_window_t holder = XCB_NONE;
    const bool focused = waitUntil(
        [&] {
            const XConnection c;
            if (!c.open() || !c.viewable(id))
                return false;
            xdotool({"windowfocus", "--sync", window});
            xcb_get_input_focus_reply_t *focus = xcb_get_input_focus_reply(c.x, xcb_get_input_focus(c.x), nullptr);
            holder = focus ? focus->focus : XCB_NONE;
            std::free(focus);
            return c.lineage(holder).contains(id);
        },
        10000);
    if (!focused) {
        ADD_FAILURE() << "cannot press " << keys.toStdString() << " in window " << window.toStdString() << " ("
                      << windowTitle(window).toStdString() << "): " << focusDescription(holder).toStdString();
        return false;
    }
    if (!xdotool(QStringList{"key", "--clearmodifiers"} + keys.split(' ', Qt::SkipEmptyParts))) {
        ADD_FAILURE() << "xdotool did not press " << keys.toStdString() << " in window " << window.toStdString();
        return false;
    }
    return true;
}

void typeKeys(const QString &keys)
{
    if (!xdotool(QStringList{"key", "--clearmodifiers"} + keys.split(' ', Qt::SkipEmptyParts)))
        ADD_FAILURE() << "xdotool did not press " << keys.toStdString();
}

void moveWindow(const QString &window, int x, int y)
{
    xdotool({"windowmove", "--sync", window, QString::number(x), QString::number(y)});
}

QString layoutFolder()
{
    static const QString folder = [] {
        static QTemporaryDir dir(tempRoot() + "/layout-XXXXXX");
        qputenv("ORVANTI_LAYOUT_REPORT", dir.path().toUtf8());
        return dir.path();
    }();
    return folder;
}

namespace {

// The window's laid-out size and its widgets' rectangles by path, as the program last reported them.
struct ReportedLayout
{
    QSize window;
    QSize minimum;
    QList<QPair<QString, QRect>> widgets;
};

ReportedLayout readLayout(const QString &window)
{
    ReportedLayout layout;
    const QList<QByteArray> lines = readFile(layoutFolder() + '/' + window + ".layout").split('\n');
    for (const QByteArray &line : lines) {
        // The path may hold spaces (a button's caption); the four numbers end the line.
        QList<QByteArray> words = line.split(' ');
        if (words.size() < 5)
            continue;
        const QList<QByteArray> numbers = words.mid(words.size() - 4);
        words = words.mid(0, words.size() - 4);
        const QString path = QString::fromUtf8(words.join(' '));
        if (path == "window") {
            layout.window = QSize(numbers[0].toInt(), numbers[1].toInt());
            layout.minimum = QSize(numbers[2].toInt(), numbers[3].toInt());
        } else {
            layout.widgets.append(
                {path, QRect(numbers[0].toInt(), numbers[1].toInt(), numbers[2].toInt(), numbers[3].toInt())});
        }
    }
    return layout;
}

// The top-level window under the pointer, and the window's own top-level ancestor: the frame a window manager put
// it in, or the window itself without one; whether the window is on the screen. 0 where X does not answer.
struct PointerPlace
{
    xcb_window_t underPointer = 0;
    xcb_window_t windowFrame = 0;
    bool viewable = false;
};

PointerPlace pointerPlace(const QString &window)
{
    PointerPlace place;
    const XConnection c;
    if (!c.open())
        return place;
    if (xcb_query_pointer_reply_t *pointer = xcb_query_pointer_reply(c.x, xcb_query_pointer(c.x, c.root), nullptr)) {
        place.underPointer = pointer->child;
        std::free(pointer);
    }
    const QList<xcb_window_t> up = c.lineage(window.toUInt());
    if (!up.isEmpty())
        place.windowFrame = up.last();
    place.viewable = c.viewable(window.toUInt());
    return place;
}

bool clickAt(const QString &window, const QPoint &point, const QString &heldKey)
{
    // The program's other windows may lie over this one until the raise has taken; a window that is not on the
    // screen yet takes no click.
    PointerPlace place;
    const bool over = waitUntil(
        [&] {
            place = pointerPlace(window);
            if (!place.viewable)
                return false;
            xdotool({"windowraise", window});
            xdotool({"mousemove", "--window", window, QString::number(point.x()), QString::number(point.y())});
            place = pointerPlace(window);
            return place.windowFrame != 0 && place.underPointer == place.windowFrame;
        },
        10000);
    if (!over) {
        if (!place.viewable)
            ADD_FAILURE() << "window " << window.toStdString() << " is not on the screen to take a click";
        else
            ADD_FAILURE() << "the pointer does not reach window " << window.toStdString() << " at " << point.x() << ","
                          << point.y() << ": window " << place.underPointer << " lies there, not " << place.windowFrame;
        return false;
    }
    if (!heldKey.isEmpty())
        xdotool({"keydown", heldKey});
    // A click that did not go out is said here: the caller would otherwise wait for its effect in vain.
    const bool clicked = xdotool({"click", "1"});
    if (!heldKey.isEmpty())
        xdotool({"keyup", heldKey});
    if (!clicked)
        ADD_FAILURE() << "xdotool did not click in window " << window.toStdString();
    return clicked;
}

} // namespace

WindowLayout windowLayout(const QString &window)
{
    const ReportedLayout layout = readLayout(window);
    return {layout.window, layout.minimum};
}

QRect widgetRect(const QString &window, const QString &name, QString *why)
{
    QString reason;
    QRect found;
    QSize lastWindow;
    QRect lastFound;
    const qint64 pid = windowPid(window);
    const bool settled = waitWhileAdvancing(
        [&] {
            const ReportedLayout layout = readLayout(window);
            QList<QRect> matches;
            for (const auto &widget : layout.widgets)
                if (widget.first == name || widget.first.endsWith('/' + name))
                    matches.append(widget.second);
            const QSize onScreen = windowGeometry(window).size();
            if (layout.window.isEmpty()) {
                reason = "the window reports no layout";
            } else if (matches.size() != 1) {
                reason = matches.isEmpty() ? "the window shows no widget \"" + name + '"'
                                           : QString("%1 widgets \"%2\" in the window").arg(matches.size()).arg(name);
            } else if (onScreen != layout.window) {
                reason = QString("the window stands %1x%2 on the screen but was laid out for %3x%4")
                             .arg(onScreen.width())
                             .arg(onScreen.height())
                             .arg(layout.window.width())
                             .arg(layout.window.height());
            } else {
                // Settled: the same twice in a row, a poll apart.
                const bool same = layout.window == lastWindow && matches[0] == lastFound;
                lastWindow = layout.window;
                lastFound = matches[0];
                found = matches[0];
                return same;
            }
            lastWindow = QSize();
            return false;
        },
        [pid] { return cpuTicks(pid); }, 15000, 60000, 50);
    if (!settled) {
        if (why)
            *why = reason;
        return QRect();
    }
    return found;
}

namespace {

// A click at that point of the reported widget, its centre when none is given.
bool clickReported(const QString &window, const QString &name, const QPoint *inside, const QString &heldKey)
{
    QString why;
    const QRect rect = widgetRect(window, name, &why);
    if (rect.isEmpty()) {
        ADD_FAILURE() << "cannot click \"" << name.toStdString() << "\" in window " << window.toStdString() << ": "
                      << why.toStdString();
        return false;
    }
    return clickAt(window, inside ? rect.topLeft() + *inside : rect.center(), heldKey);
}

} // namespace

bool clickInWidget(const QString &window, const QString &name, const QPoint &point)
{
    return clickReported(window, name, &point, QString());
}

bool clickWidget(const QString &window, const QString &name, const QString &heldKey)
{
    return clickReported(window, name, nullptr, heldKey);
}

std::string displayEvidence(const QString &window, const QString &what)
{
    QString pointer;
    xdotool({"getmouselocation", "--shell"}, &pointer);
    const PointerPlace place = pointerPlace(window);
    const QRect at = windowGeometry(window);
    QDir().mkpath("test-evidence");
    const QString shot = QDir("test-evidence")
                             .absoluteFilePath(what + '-' + QDateTime::currentDateTime().toString("HHmmss-zzz") + '-' +
                                               QString::number(QCoreApplication::applicationPid()) + ".png");
    QProcess import;
    import.start("import", {"-window", "root", shot});
    import.waitForFinished(20000);
    return QString("pointer %1; window %2 under it (the window's frame is %3); the window stands at %4,%5 %6x%7; "
                   "screenshot %8")
        .arg(pointer.simplified())
        .arg(place.underPointer)
        .arg(place.windowFrame)
        .arg(at.x())
        .arg(at.y())
        .arg(at.width())
        .arg(at.height())
        .arg(import.exitCode() == 0 ? shot : "not taken")
        .toStdString();
}

QString titleLiteral(const QString &text)
{
    // xdotool matches POSIX extended expressions.
    static const QString special = QStringLiteral(".[]()*+?{}|^$\\");
    QString out;
    for (const QChar c : text) {
        if (special.contains(c))
            out += '\\';
        out += c;
    }
    return out;
}

} // namespace testsupport
