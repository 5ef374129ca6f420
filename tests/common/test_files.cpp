#include "common/crc32.h"
#include "common/devswitch.h"
#include "common/files.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test_files {

struct TextCase
{
    const char *input;
    const char *arg;
    const char *expected;
};

// Expects fn to throw a QString with exactly the given text.
template<class Fn> void expectThrowText(Fn fn, const QString &text)
{
    try {
        fn();
        ADD_FAILURE() << "no exception, expected " << text.toStdString();
    } catch (const QString &e) {
        EXPECT_EQ(e, text);
    }
}

TEST(Paths, FoldersEndWithSlash)
{
    const TextCase cases[] = {
        {"", nullptr, "/"},
        {"/tmp", nullptr, "/tmp/"},
        {"/tmp/", nullptr, "/tmp/"},
        {"a/b", nullptr, "a/b/"},
    };
    for (const TextCase &c : cases)
        EXPECT_EQ(withTrailingSlash(c.input), c.expected) << c.input;

    EXPECT_EQ(folderOf("model.stl"), "./");
    EXPECT_EQ(folderOf("/x/y/model.stl"), "/x/y/");
    EXPECT_EQ(tempDir(), QDir::tempPath() + "/");
    EXPECT_TRUE(dataLocation().endsWith("/Orvanti/StratelTest/")) << dataLocation().toStdString();
    EXPECT_TRUE(dataLocation().startsWith(testsupport::tempRoot()));
    EXPECT_TRUE(appDir().endsWith('/'));
    EXPECT_TRUE(QFile::exists(appDir() + fileNameOf(commandLineArg(0))));
}

TEST(Paths, NamePieces)
{
    EXPECT_EQ(fileNameOf("/x/y/part.stl"), "part.stl");
    EXPECT_EQ(appName(), "StratelTest");
    EXPECT_TRUE(commandLineArg(1000).isEmpty());
    EXPECT_TRUE(commandLineArg(-1).isEmpty());
}

TEST(Paths, DotSuffix)
{
    const TextCase cases[] = {
        {"model.STL", nullptr, ".STL"}, {"model", nullptr, ""}, {"/x/a.b.gcode", nullptr, ".gcode"},
        {"a.b/c", nullptr, "."}, // a point in the folder name only
        {"model.", nullptr, "."},
    };
    for (const TextCase &c : cases)
        EXPECT_EQ(dotSuffix(c.input), c.expected) << c.input;
}

TEST(Paths, ChangeSuffix)
{
    const TextCase cases[] = {
        {"part.stl", "gcode", "part.gcode"},
        {"part.stl", ".obj", "part.obj"},
        {"part.stl", "", "part"},
        {"a.b.stl", "x", "a.b.x"},
        {"part", "stl", "part.stl"},
        {"/some/folder/part.stl", ".gco", "./part.gco"}, // the folder is dropped
    };
    for (const TextCase &c : cases)
        EXPECT_EQ(changeSuffix(c.input, c.arg), c.expected) << c.input << " " << c.arg;
}

TEST(Paths, HasSuffixIn)
{
    struct Case
    {
        const char *path;
        const char *list;
        bool expected;
    };
    const Case cases[] = {
        {"model.STL", ".stl|.obj", true},
        {"model.obj", ".stl|.obj", true},
        {"model.gcode", ".stl|.obj", false},
        {"model", ".stl|.obj", false},
        {"model", ".stl||.obj", true}, // an empty item matches names without a point
        {"model", "|.stl", true},
        {"model.stl", ".stl|", true},
        {"model.stl", "", false},
        {"model", "", true},
        {"model.stl", "stl", false}, // items carry their dot
    };
    for (const Case &c : cases)
        EXPECT_EQ(hasSuffixIn(c.path, c.list), c.expected) << c.path << " in " << c.list;
}

TEST(Files, ReadMissing)
{
    const QString missing = testsupport::tempRoot() + "/no/such/file.bin";
    EXPECT_TRUE(readFile(missing).isEmpty());
    EXPECT_FALSE(fileExists(missing));
    expectThrowText([&] { readFile(missing, true); }, "File not found \"" + missing + "\"");
}

TEST(Files, DocumentsAreReadFromRegularFilesOnly)
{
    const QString dir = testsupport::tempRoot() + "/documents/";
    ASSERT_TRUE(QDir().mkpath(dir + "folder.gcode"));
    const QString fifo = dir + "fifo.gcode";
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // /dev/zero never ends: read whole it would fill memory until the array gives up.
    ASSERT_TRUE(QFile::link("/dev/zero", dir + "zero.stl"));
    {
        QFile sparse(dir + "over.gcode");
        ASSERT_TRUE(sparse.open(QIODevice::WriteOnly) && sparse.resize(maxDocumentBytes + (1 << 20)));
    }
    ASSERT_TRUE(writeFile(dir + "fits.gcode", "G28\n"));
    ASSERT_TRUE(writeFile(dir + "empty.gcode", QByteArray()));
    const DocumentReading reading{"GCode", "opened", "open"};

    const struct
    {
        QString path;
        QString thrown; // the path stands for %1
    } refused[] = {
        {dir + "missing.gcode", "File not found \"%1\""},
        {dir + "folder.gcode", "\"%1\" is a folder, not a GCode file: only regular files can be opened"},
        {fifo, "\"%1\" is a FIFO, not a GCode file: only regular files can be opened"},
        {dir + "zero.stl", "\"%1\" is a character device, not a GCode file: only regular files can be opened"},
        {dir + "over.gcode", "\"%1\" is too large to open: 1025 MB, at most 1024 MB"},
    };
    for (const auto &c : refused)
        expectThrowText([&] { readDocument(c.path, reading); }, c.thrown.arg(c.path));
    // A loop of links leads to no file, and is said as what it is.
    ASSERT_TRUE(QFile::link("round.stl", dir + "loop.stl") && QFile::link("loop.stl", dir + "round.stl"));
    EXPECT_TRUE(isLinkLoop(dir + "loop.stl"));
    EXPECT_FALSE(isLinkLoop(dir + "missing.gcode") || isLinkLoop(dir + "fits.gcode"));
    const QString loopText = "\"" + dir + "loop.stl\" is a loop of symbolic links that leads to no file";
    expectThrowText([&] { readDocument(dir + "loop.stl", reading); }, loopText);
    expectThrowText([&] { readFile(dir + "loop.stl", true); }, loopText);

    EXPECT_EQ(readDocument(dir + "fits.gcode", reading), "G28\n");
    EXPECT_EQ(readDocument(dir + "empty.gcode", reading), QByteArray());
}

TEST(Files, WriteCreatesFoldersAndReplaces)
{
    const QString path = testsupport::tempRoot() + "/w/deep/er/file.bin";
    QByteArray data("a\0b\r\n", 5);
    ASSERT_TRUE(writeFile(path, data));
    EXPECT_EQ(readFile(path, true), data);

    ASSERT_TRUE(writeFile(path, "shorter"));
    EXPECT_EQ(readFile(path), "shorter");
    ASSERT_TRUE(writeFile(path, QByteArray()));
    EXPECT_TRUE(fileExists(path));
    EXPECT_TRUE(readFile(path, true).isEmpty());

    EXPECT_TRUE(removeFile(path));
    EXPECT_FALSE(fileExists(path));
    EXPECT_FALSE(removeFile(path));
    EXPECT_TRUE(QDir(folderOf(path)).isEmpty()) << "no temporary file left behind";
}

TEST(Files, WriteKeepsPermissionBits)
{
    // A project its owner made private stays private after a save; one shared stays shared.
    for (const mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0755)}) {
        const QString path = testsupport::writeTempFile(QString("modes/%1.stprj").arg(mode, 0, 8), "old");
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        ASSERT_TRUE(writeFile(path, "new"));
        struct stat st;
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
        EXPECT_EQ(readFile(path), "new");
    }
}

TEST(Files, WriteTakesNamesAsLongAsAFolderHolds)
{
    // The temporary file beside is named after the target: a name of the longest length must still be written.
    for (const int length : {247, 248, 255}) {
        const QString path = testsupport::tempRoot() + "/long" + QString::number(length) + "/" + QString(length, 'n');
        EXPECT_TRUE(writeFile(path, "kept")) << length;
        EXPECT_EQ(readFile(path), "kept") << length;
        EXPECT_EQ(QDir(folderOf(path)).entryList(QDir::Files | QDir::Hidden).size(), 1) << "nothing left beside";
    }
}

// A save killed on the way (kill -9) leaves its temporary file beside the target; the next save of that target
// removes it. Only this user's regular files of the target's own temporary names go, and none that a running save
// holds (a save in another process locks its file) or that was made in the last seconds.
TEST(Files, ASaveRemovesWhatKilledSavesOfItLeft)
{
    const QString dir = testsupport::tempRoot() + "/leftovers/";
    const QString target = dir + "p.stprj";
    ASSERT_TRUE(writeFile(target, "old"));
    const auto plant = [&](const QString &name, bool old = true) {
        const QString path = dir + name;
        EXPECT_TRUE(writeFile(path, "leftover")) << name.toStdString();
        const struct timeval past[2] = {{std::time(nullptr) - 60, 0}, {std::time(nullptr) - 60, 0}};
        if (old) {
            EXPECT_EQ(::utimes(QFile::encodeName(path).constData(), past), 0);
        }
        return path;
    };
    const QString killed = plant("p.stprj.0k3x9a1"), largest = plant("p.stprj.1z141z3");
    const QStringList kept = {
        plant("p.stprj.0k3x9a2", false), // made a moment ago
        plant("p.stprj.backup1"),        // a name of the user's: beyond any 32-bit number
        plant("p.stprj.1z141z4"),        // just beyond
        plant("p.stprj.0K3X9A3"),        // not the digits a save writes
        plant("p.stprj.0k3x9a"),         // one digit short
        plant("q.stprj.0k3x9a4"),        // another target's
        plant("p.stprj.0k3x9a5.bak"),
    };
    ASSERT_TRUE(QDir().mkpath(dir + "p.stprj.0k3x9a6"));
    ASSERT_TRUE(QFile::link("p.stprj", dir + "p.stprj.0k3x9a7"));
    // Held by a running process as a save holds its file.
    const QString held = plant("p.stprj.0k3x9a8");
    // A process of one thread that takes the lock itself and keeps it, killed below as a save would be. (A shell
    // would hand the lock over through a child, which may still hold it for a moment after the shell is killed.)
    const QByteArray heldName = QFile::encodeName(held);
    int ready[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        const int fd = ::open(heldName.constData(), O_RDONLY);
        if (fd >= 0 && ::flock(fd, LOCK_EX) == 0 && ::write(ready[1], "1", 1) == 1)
            for (;;)
                ::pause();
        ::_exit(1);
    }
    auto killHolder = qScopeGuard([holder] {
        ::kill(holder, SIGKILL);
        ::waitpid(holder, nullptr, 0);
    });
    ::close(ready[1]);
    char taken = 0;
    ASSERT_EQ(::read(ready[0], &taken, 1), 1) << "the holder did not take the lock";
    ::close(ready[0]);
    // Someone else's: only root can make one.
    QString foreign;
    if (::geteuid() == 0) {
        foreign = plant("p.stprj.0k3x9a9");
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
    }

    ASSERT_TRUE(writeFile(target, "new"));
    EXPECT_EQ(readFile(target), "new");
    EXPECT_FALSE(fileExists(killed));
    EXPECT_FALSE(fileExists(largest));
    for (const QString &path : kept)
        EXPECT_EQ(readFile(path), "leftover") << path.toStdString();
    EXPECT_TRUE(QFileInfo(dir + "p.stprj.0k3x9a6").isDir());
    EXPECT_TRUE(QFileInfo(dir + "p.stprj.0k3x9a7").isSymLink());
    EXPECT_TRUE(fileExists(held));
    if (!foreign.isEmpty()) {
        EXPECT_TRUE(fileExists(foreign));
    }

    // Once the process that held it is killed, the next save removes it.
    killHolder.dismiss();
    ASSERT_EQ(::kill(holder, SIGKILL), 0);
    ASSERT_EQ(::waitpid(holder, nullptr, 0), holder);
    ASSERT_TRUE(writeFile(target, "newer"));
    EXPECT_FALSE(fileExists(held));
}

// A second save of a file, while an earlier save in another process is about to put its temporary in place, leaves
// that temporary alone however old it looks: both saves succeed, and the one that renames last wins.
TEST(Files, ASecondSaveLeavesTheTemporaryOfARunningSave)
{
    const QString dir = testsupport::tempRoot() + "/running/";
    const QString target = dir + "p.stprj";
    ASSERT_TRUE(writeFile(target, "old"));
    // The first save runs in a child that the test holds, as a slow disk would, on its way into the rename.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::raise(SIGSTOP);
        ::_exit(writeFile(target, "first") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSTOPPED(status));
    ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    bool atRename = false;
    while (!atRename) {
        ASSERT_EQ(::ptrace(PTRACE_SYSCALL, child, nullptr, nullptr), 0);
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSTOPPED(status)) << "the save ended before its rename";
        if (WSTOPSIG(status) != (SIGTRAP | 0x80))
            continue;
        user_regs_struct registers;
        ASSERT_EQ(::ptrace(PTRACE_GETREGS, child, nullptr, &registers), 0);
        const auto call = long(registers.orig_rax);
        atRename = call == SYS_rename || call == SYS_renameat || call == SYS_renameat2;
    }
    const QStringList temporaries = QDir(dir).entryList({"p.stprj.???????"}, QDir::Files);
    ASSERT_EQ(temporaries.size(), 1);
    const struct timeval past[2] = {{std::time(nullptr) - 60, 0}, {std::time(nullptr) - 60, 0}};
    ASSERT_EQ(::utimes(QFile::encodeName(dir + temporaries[0]).constData(), past), 0);

    EXPECT_TRUE(writeFile(target, "second"));
    EXPECT_EQ(readFile(target), "second");
    ASSERT_EQ(::ptrace(PTRACE_DETACH, child, nullptr, nullptr), 0);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the first save failed";
    EXPECT_EQ(readFile(target), "first");
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{"p.stprj"});
}

TEST(Files, WriteFailsIntoUnusableFolder)
{
    // Running as root defeats permission bits, so use paths no one can write.
    const QString plain = testsupport::writeTempFile("plain.txt", "old bytes");
    const QString folder = testsupport::tempRoot() + "/a-folder";
    ASSERT_TRUE(QDir().mkpath(folder));
    const struct
    {
        QString path;
        const char *reason;
    } cases[] = {
        {plain + "/child.txt", "Not a directory"},                // the parent is a regular file
        {plain + "/sub/child.txt", "Not a directory"},            // so is a grandparent
        {"/proc/stratel-test-file", "No such file or directory"}, // a folder that takes no new files
        {"/proc/version", nullptr}, // an existing file there, its bytes must stay; the reason depends on the user
        {folder, "Is a directory"},
    };
    for (const auto &c : cases) {
        const QByteArray before = readFile(c.path);
        QString reason;
        EXPECT_FALSE(writeFile(c.path, "new bytes", &reason)) << c.path.toStdString();
        if (c.reason)
            EXPECT_EQ(reason.toStdString(), c.reason) << c.path.toStdString();
        else
            EXPECT_FALSE(reason.isEmpty()) << c.path.toStdString();
        EXPECT_EQ(readFile(c.path), before) << c.path.toStdString();
    }
    EXPECT_FALSE(mkpathFor(plain + "/sub/child.txt"));
    EXPECT_EQ(readFile(plain), "old bytes");
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

TEST(Files, FailedWriteKeepsOldFile)
{
    // A file-size limit stands in for a full disk: the write stops part way, as it would there. The small
    // write fits a write buffer, where a buffered writer learns of the failure only when it flushes.
    const QString path = testsupport::writeTempFile("keep/project.bin", "old project");
    for (const int size : {1 << 20, 4000}) {
        QString reason;
        bool ok = true;
        testsupport::withFileSizeLimit(1000, [&] { ok = writeFile(path, QByteArray(size, 'x'), &reason); });
        EXPECT_FALSE(ok) << size;
        EXPECT_EQ(reason.toStdString(), "File too large") << size;
        EXPECT_EQ(readFile(path, true), "old project") << size;
        EXPECT_EQ(QDir(folderOf(path)).entryList(QDir::Files | QDir::Hidden), QStringList{"project.bin"}) << size;
    }
}

TEST(Files, WriteFollowsSymbolicLinks)
{
    const QString dir = testsupport::tempRoot() + "/links/";
    ASSERT_TRUE(QDir().mkpath(dir + "real"));
    const struct
    {
        const char *link;
        const char *points; // as written in the link
        const char *target; // the file that the bytes end in
        bool targetExists;
    } cases[] = {
        {"to-file.gcode", "real/a.gcode", "real/a.gcode", true},
        {"dangling.gcode", "real/b.gcode", "real/b.gcode", false},
        {"chain.gcode", "to-file.gcode", "real/a.gcode", true}, // a link to a link
        {"real/up.gcode", "../real/c.gcode", "real/c.gcode", true},
    };
    for (const auto &c : cases) {
        if (c.targetExists) {
            ASSERT_TRUE(writeFile(dir + c.target, "old"));
        }
        ASSERT_TRUE(QFile::link(c.points, dir + c.link)) << c.link;
        QString reason;
        ASSERT_TRUE(writeFile(dir + c.link, c.link, &reason)) << c.link << ": " << reason.toStdString();
        char text[256] = {};
        EXPECT_GT(readlink(QFile::encodeName(dir + c.link).constData(), text, sizeof text - 1), 0) << c.link;
        EXPECT_STREQ(text, c.points) << c.link;
        EXPECT_EQ(readFile(dir + c.target), c.link) << c.link;
    }
}

TEST(Files, WriteFifoInPlace)
{
    const QString fifo = testsupport::tempRoot() + "/pipe";
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // More than a pipe holds, so the writer must wait for the reader.
    QByteArray data(300 * 1024, 'x');
    for (int i = 0; i < data.size(); i += 1000)
        data[i] = char('a' + i % 26);
    const QString copy = testsupport::tempRoot() + "/read-from-pipe";
    QProcess reader;
    reader.setStandardOutputFile(copy);
    reader.start("cat", {fifo});
    ASSERT_TRUE(reader.waitForStarted());
    QString reason;
    EXPECT_TRUE(writeFile(fifo, data, &reason)) << reason.toStdString();
    ASSERT_TRUE(reader.waitForFinished());
    EXPECT_EQ(readFile(copy), data);
    struct stat st;
    ASSERT_EQ(lstat(QFile::encodeName(fifo).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(Files, WriteSocketInPlace)
{
    QLocalServer server;
    const QString path = testsupport::tempRoot() + "/listening";
    ASSERT_TRUE(server.listen(path));
    QString reason;
    // The bytes wait in the socket's buffer until the server takes the connection.
    ASSERT_TRUE(writeFile(path, "G1 X1\n", &reason)) << reason.toStdString();
    ASSERT_TRUE(server.waitForNewConnection(5000));
    QLocalSocket *peer = server.nextPendingConnection();
    QByteArray got;
    while (got.size() < 6 && peer->waitForReadyRead(5000))
        got += peer->readAll();
    EXPECT_EQ(got, "G1 X1\n");

    // A socket file whose program has gone: nobody takes the bytes, and the file stays what it was.
    const QString stale = testsupport::tempRoot() + "/stale";
    const QByteArray native = QFile::encodeName(stale);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    close(fd);
    EXPECT_FALSE(writeFile(stale, "G1 X1\n", &reason));
    EXPECT_EQ(reason.toStdString(), "Connection refused");
    struct stat st;
    ASSERT_EQ(lstat(native.constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
}

TEST(Files, WriteDevicesInPlace)
{
    // Device nodes of our own, the system's null and full devices under other names; making them takes root.
    if (getuid() != 0)
        GTEST_SKIP() << "making device nodes takes root";
    const struct
    {
        const char *name;
        unsigned minor;
        int size;
        const char *reason; // empty: the write succeeds
    } cases[] = {
        {"null", 3, 1 << 20, ""},
        {"full", 7, 1 << 20, "No space left on device"},
        {"full-small", 7, 10, "No space left on device"},
    };
    for (const auto &c : cases) {
        const QByteArray node = QFile::encodeName(testsupport::tempRoot() + "/" + c.name);
        ASSERT_EQ(mknod(node.constData(), S_IFCHR | 0666, makedev(1, c.minor)), 0) << c.name;
        QString reason;
        EXPECT_EQ(writeFile(QFile::decodeName(node), QByteArray(c.size, 'x'), &reason), !*c.reason) << c.name;
        EXPECT_EQ(reason.toStdString(), c.reason) << c.name;
        struct stat st;
        ASSERT_EQ(lstat(node.constData(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << c.name;
        EXPECT_EQ(st.st_rdev, makedev(1, c.minor)) << c.name;
    }
}

TEST(Resources, MissingResource)
{
    const QString name = "no-such-resource.bin";
    EXPECT_EQ(resourcePath(name), ":/res/" + name);
    expectThrowText([&] { resourcePath(name, true); }, "Resouce not found: :/res/" + name);
    expectThrowText([&] { readResource(name, true); }, "Resouce not found: :/res/" + name);
    // Not required still throws, from the read of the missing file.
    expectThrowText([&] { readResource(name); }, "File not found \":/res/" + name + "\"");
}

TEST(Resources, FileNextToProgramOverrides)
{
    const QString name = QString("override-%1.txt").arg(getpid());
    const QString local = appDir() + name;
    ASSERT_TRUE(writeFile(local, "local copy"));
    EXPECT_EQ(resourcePath(name, true), local);
    EXPECT_EQ(readResource(name, true), "local copy");
    removeFile(local);
}

TEST(DevSwitch, NamesMapIntoDataFolder)
{
    const TextCase cases[] = {
        {"c:/escale", nullptr, "escale"},
        {"c:/het", nullptr, "het"},
        {"c:/hdConsts.dat", nullptr, "hdConsts.dat"},
        {"c:/keyframes.dat", nullptr, "keyframes.dat"},
        {"C:/keyframes.dat", nullptr, "keyframes.dat"},
        {"c:/!capture/0007.bmp", nullptr, "!capture/0007.bmp"},
    };
    for (const TextCase &c : cases)
        EXPECT_EQ(devSwitchPath(c.input), dataLocation() + c.expected) << c.input;

    const QString het = devSwitchPath("c:/het");
    EXPECT_FALSE(fileExists(het));
    ASSERT_TRUE(writeFile(het, ""));
    EXPECT_TRUE(fileExists(het));
    removeFile(het);
}

TEST(Crc32, CheckValueAndPieces)
{
    const QByteArray digits("123456789");
    EXPECT_EQ(crc32(digits.constData(), 9), 0xCBF43926u);
    EXPECT_EQ(crc32UpdateBytes(0, digits), 0xCBF43926u);
    for (int split = 0; split <= digits.size(); ++split) {
        const uint32_t first = crc32Update(0, digits.constData(), split);
        EXPECT_EQ(crc32Update(first, digits.constData() + split, digits.size() - split), 0xCBF43926u) << split;
    }
    EXPECT_EQ(crc32UpdateBytes(crc32UpdateBytes(0, "1234"), "56789"), 0xCBF43926u);
}

TEST(Crc32, KnownValuesAndEmpty)
{
    EXPECT_EQ(crc32("x", 0), 0u);
    EXPECT_EQ(crc32("x", -3), 0u);
    EXPECT_EQ(crc32Update(0x12345678u, "x", 0), 0x12345678u);
    EXPECT_EQ(crc32("a", 1), 0xE8B7BE43u);
    EXPECT_EQ(crc32("The quick brown fox jumps over the lazy dog", 43), 0x414FA339u);
    const QByteArray zeros(32, '\0');
    EXPECT_EQ(crc32(zeros.constData(), zeros.size()), 0x190A55ADu);
    const QByteArray ones(32, '\xFF');
    EXPECT_EQ(crc32(ones.constData(), ones.size()), 0xFF6CAB0Bu);
}

} // namespace test_files
