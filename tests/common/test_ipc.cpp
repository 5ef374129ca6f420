#include "common/ipc.h"
#include "tests/common/waituntil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace test_ipc {

QString socketPath(const QString &name)
{
    return ipc_serverPath(name);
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

// A connection to the socket at path, left open; -1 when it could not be made.
int rawConnect(const QString &path, bool blocking = true)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | (blocking ? 0 : SOCK_NONBLOCK), 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, QFile::encodeName(path).constData(), sizeof(addr.sun_path) - 1);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Writes to the socket at path directly, as a client that checks nothing.
void rawSend(const QString &path, const char *bytes)
{
    const int fd = rawConnect(path);
    if (fd >= 0)
        (void)!::write(fd, bytes, std::strlen(bytes));
    ::close(fd);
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

TEST_F(Ipc, OnlyWholeMessagesAreActedOn)
{
    ASSERT_TRUE(ipc_startServer("IpcCut"));
    const QString path = socketPath("IpcCut");
    // A sender that stops after "open " and stays connected has not said what to open.
    const int silent = rawConnect(path);
    ASSERT_GE(silent, 0);
    ASSERT_EQ(::write(silent, "6f70656e20", 10), 10);
    EXPECT_EQ(receive(600), "<nothing>");
    // Others are heard meanwhile.
    EXPECT_TRUE(ipc_send("IpcCut", "focus"));
    EXPECT_EQ(receive(), "focus");

    // Closed in the middle of a byte, or not our hex at all: nothing.
    for (const char *cut : {"6f70656e2", "6f70656e20zz", "open /x"}) {
        SCOPED_TRACE(cut);
        rawSend(path, cut);
        EXPECT_EQ(receive(300), "<nothing>");
    }
    EXPECT_TRUE(ipc_send("IpcCut", "open /a.stl"));
    EXPECT_EQ(receive(), "open /a.stl");
    ::close(silent);
}

// A sender that wrote a whole message and then hangs, never closing: given up after 5 s, never acted on, while
// later senders are heard.
TEST_F(Ipc, ASenderThatNeverClosesIsGivenUpUnheard)
{
    ASSERT_TRUE(ipc_startServer("IpcHung"));
    const int hung = rawConnect(socketPath("IpcHung"));
    ASSERT_GE(hung, 0);
    const QByteArray whole = QByteArray("open /home/u/par").toHex();
    ASSERT_EQ(::write(hung, whole.constData(), size_t(whole.size())), whole.size());
    EXPECT_EQ(receive(6500), "<nothing>");
    EXPECT_TRUE(ipc_send("IpcHung", "focus"));
    EXPECT_EQ(receive(), "focus");
    // Closing at last does not make it whole: it was given up.
    ::close(hung);
    EXPECT_EQ(receive(300), "<nothing>");
}

TEST_F(Ipc, HandOverMakesTheFileNameAbsolute)
{
    ASSERT_TRUE(ipc_startServer("IpcHandOver"));
    for (const QString &name : QStringList{"part.stl", "sub/../part two.stl", QDir::tempPath() + "/abs.stl"}) {
        SCOPED_TRACE(name.toStdString());
        // The sender waits for the answer to the file's message while this thread receives.
        bool handedOver = false;
        std::thread sender([&] { handedOver = ipc_handOverToRunningInstance("IpcHandOver", name); });
        EXPECT_EQ(receive(), "focus");
        const QByteArray open = receive();
        sender.join();
        EXPECT_TRUE(handedOver);
        ASSERT_TRUE(open.startsWith("open /")) << open.toStdString();
        EXPECT_EQ(QString::fromUtf8(open.mid(5)), QFileInfo(name).absoluteFilePath());
    }
    // Without a file, only the focus.
    EXPECT_TRUE(ipc_handOverToRunningInstance("IpcHandOver", QString()));
    EXPECT_EQ(receive(), "focus");
    EXPECT_EQ(receive(300), "<nothing>");
}

// A hand-off hears on the message's own connection what became of its file: refused with the reason, waiting for
// the person with what for, or nothing (loaded, or an instance that answers nothing) as soon as the connection
// closes. An instance that keeps the connection past the wait has not said that the file is loaded.
// A sender that did not wait for an answer costs the answer nothing.
TEST_F(Ipc, AHandOffHearsWhatBecameOfItsFile)
{
    ASSERT_TRUE(ipc_startServer("IpcRefuse"));
    const QString file = QDir::tempPath() + "/part.gcode";
    using Fate = IpcHandOff::Fate;
    const struct
    {
        const char *answer; // nullptr: the connection is kept open past the sender's wait
        Fate fate;
        QString text;
    } cases[] = {
        {"refused Not loaded, closing", Fate::Refused, "Not loaded, closing"},
        {"waiting asks which printer", Fate::NotYet, "asks which printer"},
        {"", Fate::Taken, ""},
        {nullptr, Fate::NotYet,
         "\"" + file +
             "\" is handed over, but IpcRefuse did not say within 3 s whether it loaded it; its window shows "
             "what became of it."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer ? c.answer : "<kept open>");
        IpcHandOff said;
        said.text = "<none>";
        bool handedOver = false;
        // The sender waits for the answer while this thread receives.
        std::thread sender([&] { handedOver = ipc_handOverToRunningInstance("IpcRefuse", file, &said); });
        EXPECT_EQ(receive(), "focus");
        QByteArray message;
        IpcAnswer connection;
        ASSERT_TRUE(waitUntil([&] { return ipc_receive(message, &connection); }));
        EXPECT_EQ(message, "open " + file.toUtf8());
        QElapsedTimer sinceAnswer;
        sinceAnswer.start();
        if (c.answer && *c.answer)
            connection.send(c.answer);
        else if (c.answer)
            connection = IpcAnswer();
        sender.join();
        if (c.answer) {
            EXPECT_LT(sinceAnswer.elapsed(), ipc_handOffAnswerMs) << "the sender waited out its time";
        }
        EXPECT_TRUE(handedOver);
        EXPECT_EQ(said.fate, c.fate);
        EXPECT_EQ(said.text, c.text);
    }
    EXPECT_TRUE(ipc_send("IpcRefuse", "focus"));
    QByteArray message;
    IpcAnswer connection;
    ASSERT_TRUE(waitUntil([&] { return ipc_receive(message, &connection); }));
    EXPECT_EQ(message, "focus");
    connection.send("refused nobody waits");
    EXPECT_TRUE(ipc_send("IpcRefuse", "focus"));
    EXPECT_EQ(receive(), "focus");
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

TEST_F(Ipc, BusyInstanceKeepsItsName)
{
    // An instance whose queue of connections another process holds full is alive: a second start must not take
    // its socket (and, ending, remove it) so that the first could no longer be reached.
    const QString path = socketPath("IpcBusy");
    const int live = bindSocket(path, true);
    const ino_t socketFile = inodeOf(path);
    std::vector<int> held;
    for (int fd; (fd = rawConnect(path, false)) >= 0 && held.size() < 1000;)
        held.push_back(fd);
    ASSERT_LT(held.size(), 1000u) << "the queue never filled";
    EXPECT_FALSE(ipc_send("IpcBusy", "focus"));
    EXPECT_THROW(ipc_startServer("IpcBusy"), const char *);
    EXPECT_EQ(inodeOf(path), socketFile);
    for (const int fd : held)
        ::close(fd);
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

// The runtime folder of the test, put back after a test that changes it.
class IpcFolder : public Ipc
{
protected:
    void SetUp() override { runtime = qgetenv("XDG_RUNTIME_DIR"); }
    void TearDown() override
    {
        Ipc::TearDown();
        qputenv("XDG_RUNTIME_DIR", runtime);
    }
    QByteArray runtime;
};

QString ownFolder()
{
    return QDir::tempPath() + "/orvanti-" + QString::number(getuid());
}

mode_t modeOf(const QString &path)
{
    struct stat st
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

TEST_F(IpcFolder, SocketsLiveOnlyInAFolderPrivateToTheUser)
{
    const QString base = QDir::tempPath() + "/folders";
    QDir().mkpath(base);
    const QString good = base + "/private", link = base + "/link";
    ::mkdir(QFile::encodeName(good).constData(), 0700);
    // Open to others, or to the group alone: a member of the group could send "open <path>" as well.
    const struct
    {
        const char *name;
        mode_t mode;
    } opened[] = {{"open", 0755}, {"group", 0750}, {"groupwrite", 0770}, {"groupenter", 0710}};
    for (const auto &o : opened) {
        const QByteArray folder = QFile::encodeName(base + "/" + o.name);
        ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
        ASSERT_EQ(::chmod(folder.constData(), o.mode), 0);
    }
    ASSERT_EQ(::symlink(QFile::encodeName(good).constData(), QFile::encodeName(link).constData()), 0);

    const struct
    {
        const char *runtime;
        QString expectedFolder;
    } cases[] = {
        {"private", good},           {"open", ownFolder()}, // others may list it, or worse
        {"group", ownFolder()},      {"groupwrite", ownFolder()},
        {"groupenter", ownFolder()}, {"link", ownFolder()}, // whoever owns the link chooses where it points
        {"", ownFolder()},                                  // no session runtime folder at all
        {"missing", ownFolder()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.runtime);
        qputenv("XDG_RUNTIME_DIR", *c.runtime ? QFile::encodeName(base + "/" + c.runtime) : QByteArray());
        EXPECT_EQ(ipc_serverPath("IpcWhere"), c.expectedFolder + "/IpcWhere-" + QString::number(getuid()));
        ASSERT_TRUE(ipc_startServer("IpcWhere"));
        EXPECT_TRUE(ipc_send("IpcWhere", "focus"));
        EXPECT_EQ(receive(), "focus");
        ipc_stopServer();
    }
    EXPECT_EQ(modeOf(ownFolder()) & 07777, 0700u);
}

// A private folder so deep that no socket path in it fits the system's limit of 107 bytes: the program runs
// without messages rather than not at all, and nothing is sent anywhere.
TEST_F(IpcFolder, AFolderTooDeepForASocketIsNoReasonNotToStart)
{
    QString deep = QDir::tempPath() + "/";
    while (deep.size() < 100)
        deep += "deeper/";
    ASSERT_TRUE(QDir().mkpath(deep));
    ASSERT_EQ(::chmod(QFile::encodeName(deep).constData(), 0700), 0);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(deep));
    ASSERT_GT(QFile::encodeName(ipc_serverPath("IpcDeep")).size(), 107);
    EXPECT_NO_THROW(EXPECT_FALSE(ipc_startServer("IpcDeep")));
    EXPECT_FALSE(ipc_send("IpcDeep", "focus"));
    EXPECT_NO_THROW(EXPECT_FALSE(ipc_becomeInstance("IpcDeep", "part.stl")));
    QByteArray message;
    EXPECT_FALSE(ipc_receive(message));
}

// A listener run by another user, as someone sharing the machine could start one. It reports "ready" and then
// whatever reaches it through a pipe. The socket file is made before the rights are dropped, since the test's
// own folders are closed to other users; what a peer sees is who listens.
struct ForeignListener
{
    pid_t pid = -1;
    int out = -1;

    explicit ForeignListener(const QString &path)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        const QByteArray name = QFile::encodeName(path);
        pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            const uid_t nobody = 65534;
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::strncpy(addr.sun_path, name.constData(), sizeof(addr.sun_path) - 1);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0)
                ::_exit(1);
            if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
                ::_exit(1);
            if (::listen(fd, 5) != 0)
                ::_exit(1);
            (void)!::write(fds[1], "ready\n", 6);
            for (;;) {
                const int c = ::accept(fd, nullptr, nullptr);
                char buf[256];
                ssize_t n;
                while (c >= 0 && (n = ::read(c, buf, sizeof buf)) > 0)
                    (void)!::write(fds[1], buf, size_t(n));
                ::close(c);
            }
        }
        ::close(fds[1]);
        out = fds[0];
    }
    ~ForeignListener()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (out >= 0)
            ::close(out);
    }
    // What came through the pipe within ms milliseconds.
    QByteArray heard(int ms)
    {
        QByteArray all;
        pollfd p{out, POLLIN, 0};
        char buf[256];
        ssize_t n;
        while (::poll(&p, 1, ms) > 0 && (n = ::read(out, buf, sizeof buf)) > 0) {
            all.append(buf, int(n));
            ms = 100;
        }
        return all;
    }
};

TEST_F(IpcFolder, AnotherUsersListenerIsSentNothing)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "starting a listener as another user needs root; this test runs as uid " << geteuid();
    const QByteArray secret = "open /root/secret-project/part.gcode";

    // Another user took our folder's name in the shared temporary folder before we ran.
    qputenv("XDG_RUNTIME_DIR", QByteArray());
    const QByteArray squatted = QFile::encodeName(ownFolder());
    QDir(ownFolder()).removeRecursively();
    ASSERT_EQ(::mkdir(squatted.constData(), 0777), 0);
    ASSERT_EQ(::chmod(squatted.constData(), 0777), 0);
    ASSERT_EQ(::chown(squatted.constData(), 65534, 65534), 0);
    const QString squattedPath = ownFolder() + "/Vantor-" + QString::number(getuid());
    {
        ForeignListener listener(squattedPath);
        ASSERT_EQ(listener.heard(2000), "ready\n");
        EXPECT_EQ(ipc_serverPath("Vantor"), "");
        EXPECT_FALSE(ipc_send("Vantor", secret));
        EXPECT_FALSE(ipc_handOverToRunningInstance("Vantor", "/root/secret-project/part.gcode"));
        EXPECT_FALSE(ipc_startServer("Vantor"));
        EXPECT_EQ(listener.heard(300), "");
        rawSend(squattedPath, "reachable");
        EXPECT_EQ(listener.heard(2000), "reachable");
    }

    // A socket in our own private folder, listened on by another user.
    qputenv("XDG_RUNTIME_DIR", runtime);
    const QString planted = ipc_serverPath("Vantor");
    ASSERT_FALSE(planted.isEmpty());
    {
        ForeignListener listener(planted);
        ASSERT_EQ(listener.heard(2000), "ready\n");
        EXPECT_FALSE(ipc_send("Vantor", secret));
        EXPECT_EQ(listener.heard(300), "");
        rawSend(planted, "reachable");
        EXPECT_EQ(listener.heard(2000), "reachable");
    }
}

} // namespace test_ipc
