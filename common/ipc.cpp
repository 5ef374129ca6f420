#include "common/ipc.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <memory>
#include <unistd.h>

namespace {

QLocalServer *g_server = nullptr;

void deleteServer()
{
    delete g_server;
    g_server = nullptr;
}

QLocalServer &server()
{
    if (!g_server) {
        g_server = new QLocalServer;
        // Gone with the application object, while the event dispatcher that its notifier uses still exists.
        qAddPostRoutine(deleteServer);
    }
    return *g_server;
}

// Each user's instances get names of their own, and the socket lives in the user's private runtime folder, so
// no other user can connect to it or put a socket of their own in its place.
QString userServerName(const QString &serverName)
{
    const QString name = serverName + "-" + QString::number(getuid());
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return dir.isEmpty() ? name : dir + "/" + name;
}

bool serverAnswers(const QString &name)
{
    QLocalSocket probe;
    probe.connectToServer(name);
    return probe.waitForConnected(0);
}

const int writeWaitMs = 500;
const int readWaitMs = 100;

} // namespace

bool ipc_startServer(const QString &serverName)
{
    QLocalServer &s = server();
    if (s.isListening())
        return true;
    const QString name = userServerName(serverName);
    // Listening with access options replaces whatever socket file has the name, so a live instance has to be
    // recognised first; a socket that nobody answers on was left by a crash.
    if (serverAnswers(name))
        throw "ipc_startServer().listen failed";
    QLocalServer::removeServer(name);
    s.setSocketOptions(QLocalServer::UserAccessOption);
    if (!s.listen(name))
        throw "ipc_startServer().listen failed";
    return true;
}

void ipc_stopServer()
{
    if (g_server)
        g_server->close();
}

bool ipc_send(const QString &serverName, const QByteArray &message)
{
    QLocalSocket socket;
    socket.connectToServer(userServerName(serverName), QIODevice::ReadWrite);
    if (!socket.waitForConnected(0))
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
