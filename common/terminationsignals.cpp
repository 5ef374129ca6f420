#include "common/terminationsignals.h"

#include "common/ending.h"

#include <QSocketNotifier>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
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

// The window system's own code (the GL driver's, say) may read a reply that a broken connection never gave and
// fault before Qt has noticed anything. Such a fault is the display going away, not a fault of the program.
const int faults[] = {SIGSEGV, SIGBUS, SIGABRT};
struct sigaction previousFault[std::size(faults)];
// The program's connections to the X server, found when the watcher is made.
int displayConnections[8];
size_t displayConnectionCount = 0;

bool isDisplayConnection(int fd)
{
    sockaddr_un peer{};
    socklen_t size = sizeof(peer);
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &size) != 0 || peer.sun_family != AF_UNIX)
        return false;
    // An abstract address starts with a zero byte; the X server listens on both forms of the same name.
    const char *path = peer.sun_path + (peer.sun_path[0] == '\0' ? 1 : 0);
    return std::strstr(path, "/.X11-unix/X") != nullptr;
}

void findDisplayConnections()
{
    displayConnectionCount = 0;
    for (int fd = 0; fd < 1024 && displayConnectionCount < std::size(displayConnections); ++fd)
        if (isDisplayConnection(fd))
            displayConnections[displayConnectionCount++] = fd;
}

// Whether the X server has closed a connection of ours: only calls that are safe inside a signal handler.
bool displayHungUp()
{
    for (size_t i = 0; i < displayConnectionCount; ++i) {
        pollfd p{displayConnections[i], POLLRDHUP, 0};
        if (::poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)))
            return true;
    }
    return false;
}

// Emits the watcher's displayLost once, when called on the watcher's thread.
void announceDisplayLost()
{
    static bool lost = false;
    // Another thread's report (Xlib's, from a thread that drew) cannot reach the program's objects safely.
    if (lost || !watcher || QThread::currentThread() != watcher->thread())
        return;
    lost = true;
    emit watcher->displayLost();
}

void onFault(int number)
{
    // A second fault, or one with the display still there, takes the action it had before.
    for (size_t i = 0; i < std::size(faults); ++i)
        sigaction(faults[i], &previousFault[i], nullptr);
    if (!displayHungUp())
        return;
    // Keeping the work from here is the last chance for it, not a sure one: should it hang on a lock that the
    // faulting code held, the alarm ends the program rather than leave it hanging. Not before the ending has had
    // the time a lost display gives it (a printer's stop waits for its heat-up), and the settings are written.
    signal(SIGALRM, SIG_DFL);
    alarm(unsigned(sessionEndMs / 1000 + 5));
    // Said with one write: the message handler and stdio take locks that the faulting code may hold. Then the
    // program ends as at any other loss of its display: on the watcher's thread it keeps the work (the faulting
    // code, which reads the display connection, held no lock of the program's; what is kept touches no window).
    char text[] = "The X11 connection broke: the window system failed on it (signal 00)\n";
    char *digits = std::strchr(text, ')') - 2;
    digits[0] = char('0' + number / 10 % 10);
    digits[1] = char('0' + number % 10);
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, text, sizeof(text) - 1);
    announceDisplayLost();
    std::_Exit(1);
}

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
    findDisplayConnections();
    struct sigaction fault = {};
    fault.sa_handler = onFault;
    sigemptyset(&fault.sa_mask);
    for (size_t i = 0; i < std::size(faults); ++i)
        sigaction(faults[i], &fault, &previousFault[i]);
}

TerminationSignals::~TerminationSignals()
{
    qInstallMessageHandler(previousHandler);
    watcher = nullptr;
    for (size_t i = 0; i < std::size(watched); ++i)
        sigaction(watched[i], &previous[i], nullptr);
    for (size_t i = 0; i < std::size(faults); ++i)
        sigaction(faults[i], &previousFault[i], nullptr);
    displayConnectionCount = 0;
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
    if (type == QtWarningMsg && text.startsWith(displayLostWarning))
        announceDisplayLost();
}
