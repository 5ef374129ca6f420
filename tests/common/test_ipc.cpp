#include "common/ipc.h"
#include "tests/common/waituntil.h"

#include <QDir>
#include <QStandardPaths>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

// Where a program's server lives: the user's runtime folder, its name and the user id.
QString socketPath(const QString &name)
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + "/" + name + "-" +
           QString::number(getuid());
}

// A Unix socket opened at the path; with `keep` false it is closed again and leaves its file behind, as a crash does.
int bindSocket(const QString &path, bool keep)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, QFile::encodeName(path).constData(), sizeof(addr.sun_path) - 1);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0 || (keep && ::listen(fd, 5) != 0))
        ADD_FAILURE() << "cannot bind " << path.toStdString();
    if (!keep) {
        ::close(fd);
        return -1;
    }
    return fd;
}

ino_t inodeOf(const QString &path)
{
    struct stat st
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// The next message, waiting for the server to see its connection.
QByteArray receive(int timeoutMs = 2000)
{
    QByteArray message;
    if (!waitUntil([&] { return ipc_receive(message); }, timeoutMs))
        return "<nothing>";
    return message;
}

class Ipc : public ::testing::Test
{
protected:
    void TearDown() override { ipc_stopServer(); }
};

} // namespace

TEST_F(Ipc, NobodyListeningFailsAtOnce)
{
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(ipc_send("IpcNobody", "focus"));
    EXPECT_LT(clock.elapsed(), 250);

    QByteArray message;
    EXPECT_FALSE(ipc_receive(message));
}

TEST_F(Ipc, MessagesArriveInOrderByteForByte)
{
    ASSERT_TRUE(ipc_startServer("IpcOrder"));
    const QByteArray path = QString("open /home/zoë/Modèles/ファイル.stl").toUtf8();
    const QByteArray binary("\x00\x7f\x80\xff", 4);

    // A client that connects and stays silent is passed over.
    QLocalSocket silent;
    silent.connectToServer(socketPath("IpcOrder"));
    ASSERT_TRUE(silent.waitForConnected(1000));

    EXPECT_TRUE(ipc_send("IpcOrder", "focus"));
    EXPECT_TRUE(ipc_send("IpcOrder", path));
    EXPECT_TRUE(ipc_send("IpcOrder", binary));
    EXPECT_EQ(receive(), "focus");
    EXPECT_EQ(receive(), path);
    EXPECT_EQ(receive(), binary);
    EXPECT_EQ(receive(300), "<nothing>");

    ipc_stopServer();
    EXPECT_FALSE(ipc_send("IpcOrder", "focus"));
}

TEST_F(Ipc, WireFormIsLowerCaseHex)
{
    QLocalServer peer;
    ASSERT_TRUE(peer.listen(socketPath("IpcWire")));
    EXPECT_TRUE(ipc_send("IpcWire", QByteArray("Ab\xff\n", 4)));
    ASSERT_TRUE(peer.waitForNewConnection(1000));
    QLocalSocket *in = peer.nextPendingConnection();
    in->waitForReadyRead(1000);
    EXPECT_EQ(in->readAll(), "4162ff0a");

    ASSERT_TRUE(ipc_startServer("IpcWireBack"));
    QLocalSocket out;
    out.connectToServer(socketPath("IpcWireBack"));
    ASSERT_TRUE(out.waitForConnected(1000));
    out.write("73686f776c696e6520313209612e67636f");
    out.disconnectFromServer();
    EXPECT_EQ(receive(), "showline 12\ta.gco");
}

TEST_F(Ipc, MessageSentInPiecesArrivesWhole)
{
    ASSERT_TRUE(ipc_startServer("IpcPieces"));
    const QString path = socketPath("IpcPieces");
    std::thread sender([path] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, QFile::encodeName(path).constData(), sizeof(addr.sun_path) - 1);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0) {
            (void)!::write(fd, "666f", 4);
            usleep(30000);
            (void)!::write(fd, "637573", 6);
        }
        ::close(fd);
    });
    EXPECT_EQ(receive(), "focus");
    sender.join();
}

TEST_F(Ipc, SecondStartKeepsTheRunningServer)
{
    ASSERT_TRUE(ipc_startServer("IpcTwice"));
    const ino_t socketFile = inodeOf(socketPath("IpcTwice"));
    EXPECT_TRUE(ipc_send("IpcTwice", "before"));
    EXPECT_TRUE(ipc_startServer("IpcTwice"));
    EXPECT_EQ(inodeOf(socketPath("IpcTwice")), socketFile);
    EXPECT_EQ(receive(), "before");
}

TEST_F(Ipc, SocketLeftByACrashIsTakenOver)
{
    bindSocket(socketPath("IpcStale"), false);
    ASSERT_TRUE(QFileInfo::exists(socketPath("IpcStale")));
    EXPECT_FALSE(ipc_send("IpcStale", "focus"));

    ASSERT_TRUE(ipc_startServer("IpcStale"));
    EXPECT_TRUE(ipc_send("IpcStale", "focus"));
    EXPECT_EQ(receive(), "focus");
}

TEST_F(Ipc, LiveInstanceKeepsItsName)
{
    const QString path = socketPath("IpcLive");
    const int live = bindSocket(path, true);
    const ino_t socketFile = inodeOf(path);
    try {
        ipc_startServer("IpcLive");
        ADD_FAILURE() << "started over a live instance";
    } catch (const char *text) {
        EXPECT_STREQ(text, "ipc_startServer().listen failed");
    }
    EXPECT_EQ(inodeOf(path), socketFile);
    EXPECT_TRUE(ipc_send("IpcLive", "focus"));
    ::close(live);
}

TEST_F(Ipc, OnlyTheUserCanReachTheServer)
{
    ASSERT_TRUE(ipc_startServer("IpcMode"));
    struct stat st
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(socketPath("IpcMode")).constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_uid, getuid());
    EXPECT_EQ(st.st_mode & 0077, 0u) << std::oct << st.st_mode;
}
