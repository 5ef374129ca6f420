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
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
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
// unread. (The check belongs here: once Qt has seen the peer close, the descriptor is gone.)
class UserServer : public QLocalServer
{
protected:
    void incomingConnection(quintptr socketDescriptor) override
    {
        if (peerIsThisUser(qintptr(socketDescriptor)))
            QLocalServer::incomingConnection(socketDescriptor);
        else
            ::close(int(socketDescriptor));
    }
};

UserServer *g_server = nullptr;

void deleteServer()
{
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

bool serverAnswers(const QString &path)
{
    QLocalSocket probe;
    probe.connectToServer(path);
    return probe.waitForConnected(0);
}

const int writeWaitMs = 500;
const int readWaitMs = 100;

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
    if (serverAnswers(name))
        throw "ipc_startServer().listen failed";
    QLocalServer::removeServer(name);
    s.setSocketOptions(QLocalServer::UserAccessOption);
    if (!s.listen(name))
        throw "ipc_startServer().listen failed";
    return true;
}

void ipc_startServerOrTell(const QString &serverName)
{
    if (ipc_startServer(serverName))
        return;
    const QString text = refusal + ". Each start opens a window of its own.";
    QTimer::singleShot(0, QCoreApplication::instance(), [text] { messageBox(text); });
}

void ipc_stopServer()
{
    if (g_server)
        g_server->close();
}

bool ipc_send(const QString &serverName, const QByteArray &message)
{
    const QString path = ipc_serverPath(serverName);
    if (path.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(path, QIODevice::ReadWrite);
    if (!socket.waitForConnected(0))
        return false;
    // A server of another user gets nothing: the message may name a private file.
    if (!peerIsThisUser(socket.socketDescriptor()))
        return false;
    socket.write(message.toHex());
    return socket.waitForBytesWritten(writeWaitMs);
}

bool ipc_receive(QByteArray &message)
{
    if (!g_server || !g_server->isListening())
        return false;
    while (QLocalSocket *pending = g_server->nextPendingConnection()) {
        std::unique_ptr<QLocalSocket> connection(pending);
        // The sender closes right after writing: read until then, so that a message that comes in pieces
        // arrives whole.
        const QDeadlineTimer deadline(readWaitMs);
        QByteArray hex = connection->readAll();
        while (connection->state() == QLocalSocket::ConnectedState &&
               connection->waitForReadyRead(int(deadline.remainingTime())))
            hex += connection->readAll();
        hex += connection->readAll();
        if (!hex.isEmpty()) {
            message = QByteArray::fromHex(hex);
            return true;
        }
    }
    return false;
}

bool ipc_handOverToRunningInstance(const QString &serverName, const QString &fileArgument)
{
    if (!ipc_send(serverName, "focus"))
        return false;
    if (!fileArgument.isEmpty())
        ipc_send(serverName, "open " + QFileInfo(fileArgument).absoluteFilePath().toUtf8());
    return true;
}

bool ipc_becomeInstance(const QString &serverName, const QString &fileArgument)
{
    if (ipc_handOverToRunningInstance(serverName, fileArgument))
        return true;
    try {
        ipc_startServerOrTell(serverName);
        return false;
    } catch (const char *) {
        // Another start became the instance since we asked: it takes the file.
        if (ipc_handOverToRunningInstance(serverName, fileArgument))
            return true;
        throw;
    }
}
