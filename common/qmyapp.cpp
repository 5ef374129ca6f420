#include "common/qmyapp.h"

#include "common/exceptiontext.h"
#include "common/layoutreport.h"
#include "common/widgets.h"

#include <QDebug>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// After Qt's headers: Xlib's macros (Bool, Status, None) would clash with their names.
#include <X11/Xlib.h>

namespace {

QtMessageHandler handlerBeforeStart = nullptr;
int startArgc = 0;
char **startArgv = nullptr;

// The window system's messages while the program starts, held until it is known whether a display was opened:
// without one they would only say in other words what the program's one line says.
struct HeldMessage
{
    QtMsgType type;
    const char *category; // a category's name lives as long as the program
    QString text;
};
std::vector<HeldMessage> held;

// Which display the window system could not open, as the user would look for it.
QByteArray displayNotOpened()
{
    QByteArray display = qgetenv("DISPLAY");
    for (int i = 1; i + 1 < startArgc; ++i)
        if (std::strcmp(startArgv[i], "-display") == 0)
            display = startArgv[i + 1];
    if (display.isEmpty())
        return "DISPLAY is not set";
    return "could not open display \"" + display + '"';
}

[[noreturn]] void endWithoutDisplay()
{
    const char *path = startArgc > 0 ? startArgv[0] : "";
    const char *slash = std::strrchr(path, '/');
    std::fprintf(stderr, "%s needs a display: %s\n", slash ? slash + 1 : path, displayNotOpened().constData());
    std::_Exit(1);
}

// While the application object connects to the window system. Without a display (none named, no server there,
// one that went away as the program connected) Qt ends the program with abort() and advice to reinstall it,
// leaving a core file: the program needs a display, says which one it could not open, and ends with status 1.
void onStartMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtFatalMsg && text.contains("no Qt platform plugin could be initialized"))
        endWithoutDisplay();
    if (type != QtFatalMsg && context.category && std::strncmp(context.category, "qt.qpa.", 7) == 0) {
        held.push_back({type, context.category, text});
        return;
    }
    handlerBeforeStart(type, context, text);
}

// A server that ends while Xlib opens the display breaks the connection in Xlib's first requests after the
// greeting, before Qt has put its own handler of I/O errors in place: Xlib's default one would say "XIO: fatal IO
// error" or "X connection ... broken" and end the program. The display was never opened.
XIOErrorHandler ioHandlerBeforeStart = nullptr;

int onLostWhileOpening(Display *)
{
    endWithoutDisplay();
}

int &watchStart(int &argc, char **argv)
{
    startArgc = argc;
    startArgv = argv;
    handlerBeforeStart = qInstallMessageHandler(onStartMessage);
    ioHandlerBeforeStart = XSetIOErrorHandler(onLostWhileOpening);
    return argc;
}

// The display is open, or the platform uses none: a connection lost from here is no longer one that never opened.
void endStartWatch()
{
    qInstallMessageHandler(handlerBeforeStart);
    const XIOErrorHandler current = XSetIOErrorHandler(ioHandlerBeforeStart);
    // The platform's own handler stays where it put one.
    if (current != onLostWhileOpening)
        XSetIOErrorHandler(current);
}

} // namespace

QMyApp::QMyApp(int &argc, char **argv) : QApplication(watchStart(argc, argv), argv)
{
    endStartWatch();
    for (const HeldMessage &message : held)
        handlerBeforeStart(message.type, QMessageLogContext(nullptr, 0, nullptr, message.category), message.text);
    held.clear();
    layoutreport::startIfAsked();
}

bool QMyApp::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        handleException(exceptionText());
    }
    return false;
}

namespace {

// The user reads the reason alone; the log line above keeps the "EXCEPTION" mark for whoever reads the log.
void showExceptionBox(const QString &text)
{
    if (heldBox([text] { showExceptionBox(text); }))
        return;
    QMessageBox box(QMessageBox::Critical, QString(), text);
    box.exec();
}

} // namespace

void handleException(const QString &text)
{
    qDebug().noquote() << "### EXCEPTION: " + text;
    QCoreApplication *app = QCoreApplication::instance();
    // Widgets live on the GUI thread only; a box built on a worker thread would bring the program down.
    if (app && QThread::currentThread() != app->thread()) {
        QMetaObject::invokeMethod(
            app, [text] { showExceptionBox(text); }, Qt::QueuedConnection);
        return;
    }
    showExceptionBox(text);
}
