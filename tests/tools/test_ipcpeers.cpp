// A program's local server run by another user takes nothing from us, as ours takes nothing from others: the
// listener stands in for a program of user "nobody", in a folder of that user's own.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace test_ipcpeers {

constexpr uid_t nobody = 65534;

// A program started as user nobody with the given runtime folder.
void startAsNobody(QProcess &p, const QString &program, const QStringList &args, const QString &runtime)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime);
    env.insert("TMPDIR", runtime);
    env.insert("HOME", runtime);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start("setpriv", QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", program} + args);
}

// Connects to the socket at path with our own rights and writes the bytes, checking nothing. A server that
// drops the connection at once may make the write fail; that is no error here.
void rawSend(const QString &path, const QByteArray &bytes)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, QFile::encodeName(path).constData(), sizeof(addr.sun_path) - 1);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0)
        (void)!::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
    ::close(fd);
}

TEST(IpcPeers, AServerTakesMessagesOnlyFromItsOwnUser)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "running a listener as another user needs root; this test runs as uid " << geteuid();
    if (QStandardPaths::findExecutable("setpriv").isEmpty() || QStandardPaths::findExecutable("socat").isEmpty())
        GTEST_SKIP() << "needs setpriv and socat";
    // The listener needs a way to its program and a folder of its own that we, as root, can still enter.
    QTemporaryDir base("/tmp/ipcpeers-XXXXXX");
    ASSERT_TRUE(base.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
    const QString runtime = base.filePath("runtime");
    ASSERT_EQ(::mkdir(QFile::encodeName(runtime).constData(), 0700), 0);
    ASSERT_EQ(::chown(QFile::encodeName(runtime).constData(), nobody, nobody), 0);
    const QString listenerProgram = QDir(qEnvironmentVariable("STRATEL_TOOLS_DIR")).filePath("stratel-ipclisten");
    const QString socket = runtime + "/Vantor-" + QString::number(nobody);

    QProcess listener;
    startAsNobody(listener, listenerProgram, {"Vantor"}, runtime);
    listener.setReadChannel(QProcess::StandardError);
    ASSERT_TRUE(listener.waitForReadyRead(10000)) << "the listener did not start";
    ASSERT_TRUE(listener.readAllStandardError().contains("listening"));
    listener.setReadChannel(QProcess::StandardOutput);

    // From us (root): dropped unread.
    rawSend(socket, QByteArray("open /root/secret-project/part.gcode").toHex());
    EXPECT_FALSE(listener.waitForReadyRead(1000)) << listener.readAllStandardOutput().constData();

    // From its own user: taken.
    QProcess sender;
    startAsNobody(sender, "socat", {"-", "UNIX-CONNECT:" + socket}, runtime);
    ASSERT_TRUE(sender.waitForStarted(5000));
    sender.write(QByteArray("focus").toHex());
    sender.closeWriteChannel();
    ASSERT_TRUE(sender.waitForFinished(5000));
    ASSERT_TRUE(listener.waitForReadyRead(5000));
    EXPECT_EQ(listener.readAllStandardOutput(), "focus\n");

    listener.kill();
    listener.waitForFinished(5000);
}

// A user whose private runtime folder cannot be written (a read-only home, a full quota): the program runs
// without messages and says why, rather than failing to start.
TEST(IpcPeers, AFolderThatCannotBeWrittenIsSaidAndTheProgramRuns)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "root writes every folder; running as another user needs root; this test runs as uid "
                     << geteuid();
    if (QStandardPaths::findExecutable("setpriv").isEmpty())
        GTEST_SKIP() << "needs setpriv";
    QTemporaryDir base("/tmp/ipcpeers-XXXXXX");
    ASSERT_TRUE(base.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
    const QString runtime = base.filePath("runtime");
    ASSERT_EQ(::mkdir(QFile::encodeName(runtime).constData(), 0500), 0);
    ASSERT_EQ(::chown(QFile::encodeName(runtime).constData(), nobody, nobody), 0);

    QProcess listener;
    startAsNobody(listener, QDir(qEnvironmentVariable("STRATEL_TOOLS_DIR")).filePath("stratel-ipclisten"), {"Vantor"},
                  runtime);
    ASSERT_TRUE(listener.waitForFinished(10000));
    EXPECT_EQ(listener.exitCode(), 1);
    const QByteArray said = listener.readAllStandardError();
    EXPECT_TRUE(said.contains(QFile::encodeName("Cannot listen for messages between the programs at " + runtime +
                                                "/Vantor-" + QString::number(nobody) + ": Permission denied")))
        << said.constData();
}

} // namespace test_ipcpeers
