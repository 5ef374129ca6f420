#include "common/ipc.h"

#include "common/widgets.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A folder only this user can enter: a real directory (not a link), owned by the user, closed to everyone else.
// Another user who can create the folder first would otherwise receive our messages or send us theirs.
bool isPrivateFolder(const QString &path, QString *why)
{
    struct stat st
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (!S_ISDIR(st.st_mode))
        *why = "not a folder";
    else if (st.st_uid != getuid())
        *why = QString("owned by user %1").arg(st.st_uid);
    else if (st.st_mode & 0077)
        *why = QString("open to others (mode %1)").arg(st.st_mode & 0777, 3, 8, QChar('0'));
    else
        return true;
    return false;
}

// The session's runtime folder when it has a private one; else a folder of our own in the temporary folder,
// made private. Qt's own fallback for a missing runtime folder is the shared temporary folder itself.
QString refusal; // why the last look for a folder found none

QString socketFolder()
{
    refusal.clear();
    QString why;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && isPrivateFolder(runtime, &why))
        return runtime;
    const QString own = QDir::tempPath() + "/orvanti-" + QString::number(getuid());
    ::mkdir(QFile::encodeName(own).constData(), 0700);
    if (isPrivateFolder(own, &why))
        return own;
    refusal = QString("Not using %1 for messages between the programs: %2").arg(own, why);
    std::fprintf(stderr, "%s\n", qPrintable(refusal));
    return QString();
}

// The user's id at the other end of a connection, or -1 when the system cannot tell.
long peerUid(qintptr socketDescriptor)
{
    ucred cred{};
    socklen_t size = sizeof(cred);
    if (::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0)
        return -1;
    return long(cred.uid);
}

bool peerIsThisUser(qintptr socketDescriptor)
{
    return peerUid(socketDescriptor) == long(getuid());
}

// Only the user's own programs may make us open files: other users' connections are closed as they come in,
// unread. (The check belongs here: once Qt has seen the peer close, the descriptor is gone.) Each connection taken
// gets a descriptor of its own, for its answer, in the order of the pending connections.
class UserServer : public QLocalServer
{
public:
    IpcAnswer takeAnswer()
    {
        if (answers.empty())
            return IpcAnswer();
        IpcAnswer first = std::move(answers.front());
        answers.pop_front();
        return first;
    }
    // Stops listening; the connections not taken go, with their answers.
    void stop()
    {
        close();
        answers.clear();
    }

protected:
    void incomingConnection(quintptr socketDescriptor) override
    {
        if (!peerIsThisUser(qintptr(socketDescriptor))) {
            ::close(int(socketDescriptor));
            return;
        }
        answers.emplace_back(::fcntl(int(socketDescriptor), F_DUPFD_CLOEXEC, 0));
        QLocalServer::incomingConnection(socketDescriptor);
    }

private:
    std::deque<IpcAnswer> answers;
};

// A connection whose sender has not closed yet: its message is not whole until then.
struct Incoming
{
    std::unique_ptr<QLocalSocket> socket;
    QByteArray hex;
    QDeadlineTimer giveUp;
    // A descriptor of its own on the connection: the socket closes itself once it has read the sender's end of
    // writing, and a sender that waits for an answer reads it on the same connection.
    IpcAnswer answer;
};

UserServer *g_server = nullptr;
std::deque<Incoming> g_incoming;

void deleteServer()
{
    g_incoming.clear();
    delete g_server;
    g_server = nullptr;
}

QLocalServer &server()
{
    if (!g_server) {
        g_server = new UserServer;
        // Gone with the application object, while the event dispatcher that its notifier uses still exists.
        qAddPostRoutine(deleteServer);
    }
    return *g_server;
}

enum class Listener { Answers, Busy, Gone };

// Whether someone listens at the socket file. Only a refused connection means nobody does: a server whose queue
// of connections is full (the connection would block) is alive, only busy, and its socket file must stay.
Listener listenerAt(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un addr{};
    if (size_t(name.size()) >= sizeof(addr.sun_path))
        return Listener::Gone;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Listener::Busy;
    const int result = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
    const int error = errno;
    ::close(fd);
    if (result == 0)
        return Listener::Answers;
    return error == ECONNREFUSED || error == ENOENT ? Listener::Gone : Listener::Busy;
}

// A whole message is lower-case hex of whole bytes; anything else was cut short or is not ours.
bool isWholeHex(const QByteArray &hex)
{
    if (hex.isEmpty() || hex.size() % 2 != 0)
        return false;
    for (const char c : hex)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

const int connectWaitMs = 1000;
const int writeWaitMs = 500;
const int readWaitMs = 100;
// A sender silent this long without closing is not going to finish its message.
const int giveUpMs = 5000;

// Why no socket could be made at the path: Qt's own reasons are too vague to act on ("Name error").
QString whyNoSocket(const QString &path, const QLocalServer &failed)
{
    const QByteArray name = QFile::encodeName(path);
    const size_t longest = sizeof(sockaddr_un::sun_path) - 1;
    if (size_t(name.size()) > longest)
        return QString("the path is %1 bytes long, more than the system's %2").arg(name.size()).arg(longest);
    if (::access(QFile::encodeName(QFileInfo(path).path()).constData(), W_OK | X_OK) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    return failed.errorString();
}

// Writes the message to the named server of this user; false when none took the connection or the message.
bool sendOn(QLocalSocket &socket, const QString &serverName, const QByteArray &message)
{
    const QString path = ipc_serverPath(serverName);
    if (path.isEmpty())
        return false;
    socket.connectToServer(path, QIODevice::ReadWrite);
    // A refused connection fails at once; a busy server gets a moment to take it.
    if (!socket.waitForConnected(connectWaitMs))
        return false;
    // A server of another user gets nothing: the message may name a private file.
    if (!peerIsThisUser(socket.socketDescriptor()))
        return false;
    socket.write(message.toHex());
    return socket.waitForBytesWritten(writeWaitMs);
}

} // namespace

QString ipc_serverPath(const QString &serverName)
{
    const QString folder = socketFolder();
    return folder.isEmpty() ? QString() : folder + "/" + serverName + "-" + QString::number(getuid());
}

bool ipc_startServer(const QString &serverName)
{
    QLocalServer &s = server();
    if (s.isListening())
        return true;
    const QString name = ipc_serverPath(serverName);
    if (name.isEmpty())
        return false;
    // Listening with access options replaces whatever socket file has the name, so a live instance has to be
    // recognised first; a socket that nobody answers on was left by a crash. Two starts at the same moment take
    // turns through a lock beside the socket: otherwise each could find no server, and the second remove the
    // first one's socket and listen too.
    QLockFile turn(name + ".lock");
    turn.tryLock(5000);
    if (listenerAt(name) != Listener::Gone)
        throw "ipc_startServer().listen failed";
    QLocalServer::removeServer(name);
    s.setSocketOptions(QLocalServer::UserAccessOption);
    if (s.listen(name))
        return true;
    // Nobody else has the name: the folder cannot hold the socket. That is no reason not to start.
    refusal = QString("Cannot listen for messages between the programs at %1: %2").arg(name, whyNoSocket(name, s));
    std::fprintf(stderr, "%s\n", qPrintable(refusal));
    return false;
}

void ipc_startServerOrTell(const QString &serverName)
{
    if (ipc_startServer(serverName))
        return;
    const QString text = refusal + ". Each start opens a window of its own.";
    messageBoxLater(QCoreApplication::instance(), text);
}

void ipc_stopServer()
{
    g_incoming.clear();
    if (g_server)
        g_server->stop();
}

bool ipc_send(const QString &serverName, const QByteArray &message)
{
    QLocalSocket socket;
    return sendOn(socket, serverName, message);
}

IpcRequest ipc_request(const QString &serverName, const QByteArray &message, QByteArray *answer, int answerWaitMs)
{
    answer->clear();
    QLocalSocket socket;
    if (!sendOn(socket, serverName, message))
        return IpcRequest::NotSent;
    // The end of writing ends the message, as a close does; the answer comes back on the same connection.
    const int fd = int(socket.socketDescriptor());
    ::shutdown(fd, SHUT_WR);
    QByteArray hex;
    const QDeadlineTimer deadline(answerWaitMs);
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const qint64 left = deadline.remainingTime();
        if (left <= 0 || ::poll(&p, 1, int(left)) <= 0)
            return IpcRequest::NoAnswerInTime;
        char buffer[512];
        const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
        if (got > 0)
            hex.append(buffer, int(got));
        else if (got == 0 || (errno != EINTR && errno != EAGAIN))
            break;
    }
    if (isWholeHex(hex))
        *answer = QByteArray::fromHex(hex);
    return IpcRequest::Answered;
}

IpcAnswer::~IpcAnswer()
{
    if (descriptor >= 0)
        ::close(descriptor);
}

IpcAnswer::IpcAnswer(IpcAnswer &&other) noexcept : descriptor(other.descriptor)
{
    other.descriptor = -1;
}

IpcAnswer &IpcAnswer::operator=(IpcAnswer &&other) noexcept
{
    if (this != &other) {
        if (descriptor >= 0)
            ::close(descriptor);
        descriptor = other.descriptor;
        other.descriptor = -1;
    }
    return *this;
}

void IpcAnswer::send(const QByteArray &answer)
{
    if (descriptor < 0)
        return;
    // Never waits, and a sender that has gone (it did not wait for an answer) costs nothing but the write.
    const QByteArray hex = answer.toHex();
    [[maybe_unused]] const ssize_t sent =
        ::send(descriptor, hex.constData(), size_t(hex.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close(descriptor);
    descriptor = -1;
}

bool ipc_receive(QByteArray &message, IpcAnswer *answer)
{
    if (!g_server || !g_server->isListening())
        return false;
    while (QLocalSocket *pending = g_server->nextPendingConnection()) {
        pending->setParent(nullptr);
        g_incoming.push_back(
            {std::unique_ptr<QLocalSocket>(pending), QByteArray(), QDeadlineTimer(giveUpMs), g_server->takeAnswer()});
        // The sender closes right after writing: a message that comes in pieces usually arrives whole at once.
        const QDeadlineTimer deadline(readWaitMs);
        QLocalSocket &socket = *pending;
        while (socket.state() == QLocalSocket::ConnectedState && socket.waitForReadyRead(int(deadline.remainingTime())))
            g_incoming.back().hex += socket.readAll();
    }
    // There is no framing: a message ends when its sender closes. One still open is not acted on, however long it
    // has been silent, so that a cut "open " never opens anything.
    for (auto in = g_incoming.begin(); in != g_incoming.end();) {
        QLocalSocket &socket = *in->socket;
        if (socket.state() == QLocalSocket::ConnectedState)
            socket.waitForReadyRead(0);
        in->hex += socket.readAll();
        if (socket.state() == QLocalSocket::ConnectedState && !in->giveUp.hasExpired()) {
            ++in;
            continue;
        }
        const bool closed = socket.state() != QLocalSocket::ConnectedState;
        const QByteArray hex = in->hex;
        IpcAnswer connection = std::move(in->answer);
        in = g_incoming.erase(in);
        if (closed && isWholeHex(hex)) {
            message = QByteArray::fromHex(hex);
            if (answer)
                *answer = std::move(connection);
            return true;
        }
    }
    return false;
}

bool ipc_handOverToRunningInstance(const QString &serverName, const QString &fileArgument, IpcHandOff *answer)
{
    IpcHandOff said;
    if (!ipc_send(serverName, "focus"))
        return false;
    if (!fileArgument.isEmpty()) {
        const QString path = QFileInfo(fileArgument).absoluteFilePath();
        QByteArray text;
        const IpcRequest request = ipc_request(serverName, "open " + path.toUtf8(), &text, ipc_handOffAnswerMs);
        if (request == IpcRequest::NoAnswerInTime) {
            said.fate = IpcHandOff::Fate::NotYet;
            said.text = QString("\"%1\" is handed over, but %2 did not say within %3 s whether it loaded it; "
                                "its window shows what became of it.")
                            .arg(path, serverName)
                            .arg(ipc_handOffAnswerMs / 1000);
        } else if (text.startsWith(ipc_refusedAnswer)) {
            said.fate = IpcHandOff::Fate::Refused;
            said.text = QString::fromUtf8(text.mid(int(std::strlen(ipc_refusedAnswer))));
        } else if (text.startsWith(ipc_waitingAnswer)) {
            said.fate = IpcHandOff::Fate::NotYet;
            said.text = QString::fromUtf8(text.mid(int(std::strlen(ipc_waitingAnswer))));
        }
    }
    if (answer)
        *answer = said;
    return true;
}

bool ipc_becomeInstance(const QString &serverName, const QString &fileArgument, IpcHandOff *answer)
{
    if (ipc_handOverToRunningInstance(serverName, fileArgument, answer))
        return true;
    try {
        ipc_startServerOrTell(serverName);
        return false;
    } catch (const char *) {
        // Another start became the instance since we asked: it takes the file.
        if (ipc_handOverToRunningInstance(serverName, fileArgument, answer))
            return true;
        throw;
    }
}
