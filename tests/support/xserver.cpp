#include "tests/support/xserver.h"

#include "common/files.h"
#include "tests/common/waituntil.h"
#include "tests/support/programprocess.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace testsupport {

namespace {

// A process that gets SIGTERM when the process that started it ends, however that ends: setpriv sets it up and
// then becomes the program, under the same id.
void startTiedToThisProcess(QProcess &process, const QString &program, const QStringList &arguments)
{
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start("setpriv", QStringList{"--pdeathsig", "TERM", program} + arguments);
}

// Whether a window manager manages the display: it names its check window on the root window once it has taken
// the root's redirect, which a second manager is refused.
bool managed(const QString &display)
{
    xcb_connection_t *x = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    bool found = false;
    if (!xcb_connection_has_error(x)) {
        const char atomName[] = "_NET_SUPPORTING_WM_CHECK";
        xcb_intern_atom_reply_t *atom =
            xcb_intern_atom_reply(x, xcb_intern_atom(x, 1, uint16_t(std::strlen(atomName)), atomName), nullptr);
        if (atom && atom->atom != XCB_ATOM_NONE) {
            const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
            xcb_get_property_reply_t *check =
                xcb_get_property_reply(x, xcb_get_property(x, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
            found = check && xcb_get_property_value_length(check) > 0;
            std::free(check);
        }
        std::free(atom);
    }
    xcb_disconnect(x);
    return found;
}

// The inodes of the sockets a process holds open.
QSet<quint32> socketsOf(qint64 processId)
{
    QSet<quint32> inodes;
    const QString folder = QString("/proc/%1/fd/").arg(processId);
    for (const QString &fd : QDir(folder).entryList(QDir::System | QDir::NoDotAndDotDot)) {
        char target[64];
        const ssize_t length = ::readlink(QFile::encodeName(folder + fd).constData(), target, sizeof target - 1);
        if (length <= 0)
            continue;
        target[length] = 0;
        unsigned inode = 0;
        if (std::sscanf(target, "socket:[%u]", &inode) == 1)
            inodes.insert(inode);
    }
    return inodes;
}

// The inode of the socket at the other end of a local one, asked through a sock_diag socket; 0 when there is none.
quint32 peerOf(int diag, quint32 inode)
{
    struct
    {
        nlmsghdr header;
        unix_diag_req request;
    } question{};
    question.header.nlmsg_len = sizeof question;
    question.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    question.header.nlmsg_flags = NLM_F_REQUEST;
    question.request.sdiag_family = AF_UNIX;
    question.request.udiag_ino = inode;
    question.request.udiag_show = UDIAG_SHOW_PEER;
    question.request.udiag_cookie[0] = question.request.udiag_cookie[1] = ~0u; // any socket of that inode
    if (::send(diag, &question, sizeof question, 0) != ssize_t(sizeof question))
        return 0;
    alignas(nlmsghdr) char answer[4096];
    int length = int(::recv(diag, answer, sizeof answer, 0));
    for (auto *header = reinterpret_cast<nlmsghdr *>(answer); NLMSG_OK(header, length);
         header = NLMSG_NEXT(header, length)) {
        if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY) // an error: the socket is gone
            return 0;
        const auto *message = static_cast<const unix_diag_msg *>(NLMSG_DATA(header));
        int attributes = int(header->nlmsg_len - NLMSG_LENGTH(sizeof *message));
        for (auto *attribute = reinterpret_cast<const rtattr *>(message + 1); RTA_OK(attribute, attributes);
             attribute = RTA_NEXT(attribute, attributes))
            if (attribute->rta_type == UNIX_DIAG_PEER)
                return *static_cast<const quint32 *>(RTA_DATA(attribute));
    }
    return 0;
}

} // namespace

XServerProcess::XServerProcess(const QString &numberFile)
{
    // A number drawn at random from a wide range, not the lowest free one that -displayfd alone gives: a test that
    // ends its server must not see the number taken by another test's server moments later, where its program,
    // still connecting, would find a display it was never meant to have. A number another server holds (its lock
    // file or its socket) makes Xvfb end at once: another is drawn. (:2999, above the range, is the
    // display with no server that tests name.) -noreset: a server that resets when its last client leaves drops a
    // client connecting meanwhile.
    constexpr int firstNumber = 100, numbers = 2800, attempts = 20;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        QFile::remove(numberFile); // not the number of an earlier server
        const QString number = QString::number(firstNumber + QRandomGenerator::global()->bounded(numbers));
        startTiedToThisProcess(server, "sh",
                               {"-c",
                                "exec Xvfb :$1 -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>\"$0\"",
                                numberFile, number});
        const qint64 serverId = server.processId();
        // A loaded machine can take seconds to start a server; one that stops working without a number has failed.
        const bool named = waitWhileAdvancing(
            [&] { return readFile(numberFile).endsWith('\n') || server.state() == QProcess::NotRunning; },
            [=] { return cpuTicks(serverId); }, 15000, 60000, 10);
        if (named && readFile(numberFile).endsWith('\n'))
            break;
        if (server.state() == QProcess::Running) {
            why = "Xvfb names no display";
            end();
            return;
        }
        server.waitForFinished();
        why = "Xvfb did not start on any of " + QString::number(attempts) + " display numbers";
    }
    if (!readFile(numberFile).endsWith('\n'))
        return;
    why.clear();
    const QString display = ":" + QString::fromLatin1(readFile(numberFile).trimmed());
    const QString wm = qEnvironmentVariable("TEST_WM");
    if (!wm.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        manager.setProcessEnvironment(env);
        startTiedToThisProcess(manager, wm, {});
        const qint64 managerId = manager.processId();
        if (!waitWhileAdvancing([&] { return managed(display); }, [=] { return cpuTicks(managerId); }, 15000, 60000,
                                10)) {
            why = "the window manager " + wm + " does not manage " + display;
            end();
            return;
        }
    }
    name = display;
}

void XServerProcess::end()
{
    // The id of a process that has gone is 0, which would name the test's whole process group.
    for (QProcess *process : {&server, &manager}) {
        if (process->state() == QProcess::NotRunning || process->processId() <= 0)
            continue;
        ::kill(pid_t(process->processId()), SIGTERM);
        process->waitForFinished();
    }
}

QList<qint64> XServerProcess::processIds() const
{
    QList<qint64> ids;
    for (const QProcess *process : {&server, &manager})
        if (process->state() != QProcess::NotRunning && process->processId() > 0)
            ids.append(process->processId());
    return ids;
}

bool XServerProcess::connected(qint64 clientId) const
{
    if (server.state() == QProcess::NotRunning)
        return false;
    const QSet<quint32> serverSockets = socketsOf(server.processId());
    const int diag = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (diag < 0)
        return false;
    bool found = false;
    for (const quint32 inode : socketsOf(clientId))
        if (serverSockets.contains(peerOf(diag, inode))) {
            found = true;
            break;
        }
    ::close(diag);
    return found;
}

} // namespace testsupport
