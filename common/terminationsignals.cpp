#include "common/terminationsignals.h"

#include <QSocketNotifier>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <iterator>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const int watched[] = {SIGTERM, SIGHUP, SIGINT};
struct sigaction previous[std::size(watched)];
// [0] is written by the handler, [1] read on the watcher's thread.
int channel[2] = {-1, -1};

// Qt's X11 platform says this when its connection to the server breaks, then ends the program with exit(1),
// from the event loop or from Xlib's handler of I/O errors: no event or signal comes first. Its warning is the
// last moment at which the program is whole.
const char displayLostWarning[] = "The X11 connection broke";
QtMessageHandler previousHandler = nullptr;
TerminationSignals *watcher = nullptr;

void onSignal(int number)
{
    // Only what is safe inside a handler: one write, which never blocks, and errno as it was.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = write(channel[0], &byte, 1);
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals(QObject *parent) : QObject(parent)
{
    if (channel[0] >= 0)
        throw "TerminationSignals: one watcher per process";
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, channel) != 0)
        throw "TerminationSignals: socketpair failed";
    notifier = new QSocketNotifier(channel[1], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPending);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(watched); ++i)
        sigaction(watched[i], &action, &previous[i]);
    watcher = this;
    previousHandler = qInstallMessageHandler(onMessage);
}

TerminationSignals::~TerminationSignals()
{
    qInstallMessageHandler(previousHandler);
    watcher = nullptr;
    for (size_t i = 0; i < std::size(watched); ++i)
        sigaction(watched[i], &previous[i], nullptr);
    delete notifier;
    close(channel[0]);
    close(channel[1]);
    channel[0] = channel[1] = -1;
}

void TerminationSignals::readPending()
{
    unsigned char byte;
    while (read(channel[1], &byte, 1) == 1)
        emit received(byte);
}

void TerminationSignals::onMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    previousHandler(type, context, text);
    static bool lost = false;
    if (type != QtWarningMsg || !text.startsWith(displayLostWarning) || lost)
        return;
    // Another thread's report (Xlib's, from a thread that drew) cannot reach the program's objects safely.
    if (watcher && QThread::currentThread() == watcher->thread()) {
        lost = true;
        emit watcher->displayLost();
    }
}
