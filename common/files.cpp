#include "common/files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

QString withTrailingSlash(const QString &path)
{
    return path.endsWith('/') ? path : path + '/';
}

QString dataLocation()
{
    return withTrailingSlash(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

QString appDir()
{
    return withTrailingSlash(QCoreApplication::applicationDirPath());
}

QString tempDir()
{
    return withTrailingSlash(QDir::tempPath());
}

QString folderOf(const QString &path)
{
    return withTrailingSlash(QFileInfo(path).path());
}

QString appName()
{
    // Also the name of the program's local server, so it must not change while the program runs.
    static const QString name = QCoreApplication::applicationName();
    return name;
}

QString fileNameOf(const QString &path)
{
    return QFileInfo(path).fileName();
}

QString dotSuffix(const QString &path)
{
    if (!path.contains('.'))
        return QString();
    return '.' + QFileInfo(path).suffix();
}

QString changeSuffix(const QString &name, const QString &suffix)
{
    QString result = QFileInfo(name).completeBaseName();
    if (!suffix.isEmpty() && !suffix.startsWith('.'))
        result += '.';
    result += suffix;
    return name.contains('/') ? "./" + result : result;
}

bool hasSuffixIn(const QString &path, const QString &list)
{
    const QString suffix = dotSuffix(path);
    const QStringList items = list.split('|');
    for (const QString &item : items) {
        if (QString::compare(suffix, dotSuffix(item), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool fileExists(const QString &path)
{
    return QFile::exists(path);
}

bool removeFile(const QString &path)
{
    return QFile::remove(path);
}

bool mkpathFor(const QString &path)
{
    return QDir().mkpath(QFileInfo(path).absolutePath());
}

QString commandLineArg(int i)
{
    return QCoreApplication::arguments().value(i);
}

bool isLinkLoop(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) != 0 && errno == ELOOP;
}

QString linkLoopText(const QString &path)
{
    return QString("\"%1\" is a loop of symbolic links that leads to no file").arg(path);
}

QByteArray readFile(const QString &path, bool required)
{
    if (!QFile::exists(path)) {
        if (required && isLinkLoop(path))
            throw linkLoopText(path);
        if (required)
            throw QString("File not found \"%1\"").arg(path);
        return QByteArray();
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

namespace {

// What a file that is not a regular file is, for a refusal.
QString fileTypeName(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("FIFO");
    if (S_ISCHR(mode))
        return QStringLiteral("character device");
    if (S_ISBLK(mode))
        return QStringLiteral("block device");
    if (S_ISSOCK(mode))
        return QStringLiteral("socket");
    return QStringLiteral("special file");
}

} // namespace

QByteArray readDocument(const QString &path, const DocumentReading &reading)
{
    // Resources are built into the program: neither devices nor larger than it.
    if (path.startsWith(':'))
        return readFile(path, true);
    // Not blocking: opening a FIFO would otherwise wait for a writer before its type can be looked at.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT)
            throw QString("File not found \"%1\"").arg(path);
        if (errno == ELOOP)
            throw linkLoopText(path);
        throw QString("Cannot open \"%1\": %2").arg(path, qt_error_string(errno));
    }
    QFile file;
    file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    struct stat info;
    if (::fstat(fd, &info) != 0)
        throw QString("Cannot read \"%1\": %2").arg(path, qt_error_string(errno));
    if (!S_ISREG(info.st_mode))
        throw QString("\"%1\" is a %2, not a %3 file: only regular files can be %4")
            .arg(path, fileTypeName(info.st_mode), reading.kind, reading.doneWord);
    // The size rounded up, so that a file just over a limit of whole megabytes does not read as the limit.
    if (info.st_size > reading.maxBytes)
        throw QString("\"%1\" is too large to %2: %3 MB, at most %4 MB")
            .arg(path, reading.doWord)
            .arg((info.st_size + (1 << 20) - 1) >> 20)
            .arg(reading.maxBytes >> 20);
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw QString("Cannot read \"%1\": %2").arg(path, file.errorString());
    return data;
}

namespace {

bool failWith(QString *reason, const QString &text)
{
    if (reason)
        *reason = text;
    return false;
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Hands every byte to fd, which stays open; a write that takes nothing (a full device) fails as a full disk.
// Sockets are written with send so that a vanished peer is an error, not a signal that ends the program.
bool writeAll(int fd, bool socket, const QByteArray &data, QString *reason)
{
    const char *p = data.constData();
    qint64 left = data.size();
    while (left > 0) {
        const size_t chunk = size_t(qMin<qint64>(left, 1 << 30));
        const ssize_t n = socket ? ::send(fd, p, chunk, MSG_NOSIGNAL) : ::write(fd, p, chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return failWith(reason, systemReason(n < 0 ? errno : ENOSPC));
        p += n;
        left -= n;
    }
    return true;
}

// How writeFile saves at a path, from what stands there once links are followed.
enum class SaveRoute { InPlace, Atomically, Refused };

// Renaming a file over a device, a FIFO or a socket would put a plain file in its place (as root, over the
// system's own /dev/null): those take the bytes where they stand. *st is what stands at the path.
SaveRoute saveRoute(const QByteArray &native, struct stat *st, QString *reason)
{
    if (::stat(native.constData(), st) != 0) {
        if (errno == ENOENT)
            return SaveRoute::Atomically;
        failWith(reason, systemReason(errno));
        return SaveRoute::Refused;
    }
    if (S_ISCHR(st->st_mode) || S_ISFIFO(st->st_mode) || S_ISSOCK(st->st_mode))
        return SaveRoute::InPlace;
    if (S_ISDIR(st->st_mode)) {
        failWith(reason, systemReason(EISDIR));
        return SaveRoute::Refused;
    }
    if (!S_ISREG(st->st_mode)) {
        failWith(reason, QStringLiteral("not a regular file"));
        return SaveRoute::Refused;
    }
    return SaveRoute::Atomically;
}

// A device or FIFO is opened where it stands (a FIFO waits here for its reader), a socket is connected to.
bool writeInPlace(const QByteArray &native, const struct stat &st, const QByteArray &data, QString *reason)
{
    int fd = -1;
    if (S_ISSOCK(st.st_mode)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (size_t(native.size()) >= sizeof address.sun_path)
            return failWith(reason, systemReason(ENAMETOOLONG));
        std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
            const int error = errno;
            ::close(fd);
            return failWith(reason, systemReason(error));
        }
    } else {
        fd = ::open(native.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    }
    if (fd < 0)
        return failWith(reason, systemReason(errno));
    if (!writeAll(fd, S_ISSOCK(st.st_mode), data, reason)) {
        ::close(fd);
        return false;
    }
    // Some devices report a failed write only when closed.
    if (::close(fd) != 0 && errno != EINTR)
        return failWith(reason, systemReason(errno));
    return true;
}

// The file that a save through path lands in: the path itself, or the end of its chain of symbolic links, which
// need not exist yet.
QString linkTarget(const QString &path)
{
    QFileInfo info(path);
    for (int depth = 0; depth < 40 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.filePath();
}

// NAME_MAX of the file systems in use.
constexpr int longestNameBytes = 255;

// The temporary files of a save are named after its target, cut so that with their suffix they stay within the
// longest name a folder holds (a target whose own name is that long can still be written), then a dot and seven
// base-36 digits of a random 32-bit number. This is that name without the dot and the digits.
QByteArray temporaryStem(const QByteArray &target)
{
    const int slash = target.lastIndexOf('/');
    return target.left(slash + 1 + std::min<int>(target.size() - slash - 1, longestNameBytes - 8));
}

constexpr int temporaryDigits = 7;

QByteArray temporaryName(const QByteArray &stem, quint32 number)
{
    return stem + '.' + QByteArray::number(number, 36).rightJustified(temporaryDigits, '0');
}

// Whether a name in the stem's folder is one that temporaryName gives the stem.
bool isTemporaryName(const QByteArray &name, const QByteArray &stemName)
{
    if (name.size() != stemName.size() + 1 + temporaryDigits || !name.startsWith(stemName + '.'))
        return false;
    const QByteArray digits = name.right(temporaryDigits);
    for (const char c : digits)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')))
            return false;
    bool ok = false;
    return digits.toULongLong(&ok, 36) <= 0xFFFFFFFFull && ok;
}

// A save holds a lock on its temporary file while it writes, so that the saves after it can tell a file in the
// making from one that a save killed on the way (kill -9, a crash, power lost) left behind. Those are removed:
// regular files of this user named as the target's temporary files, which no process holds. One made in the last
// seconds is left, as it may belong to a save that has made it and not yet taken its lock.
void removeLeftovers(const QByteArray &stem)
{
    const int slash = stem.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray("./") : stem.left(slash + 1);
    const QByteArray stemName = stem.mid(slash + 1);
    DIR *entries = ::opendir(folder.constData());
    if (!entries)
        return;
    while (const dirent *entry = ::readdir(entries)) {
        if (!isTemporaryName(entry->d_name, stemName))
            continue;
        const QByteArray path = folder + entry->d_name;
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            continue;
        struct stat st, now;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            std::time(nullptr) - st.st_mtime >= 3 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::lstat(path.constData(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino)
            ::unlink(path.constData());
        ::close(fd);
    }
    ::closedir(entries);
}

// A regular file, new or existing, is saved atomically: the bytes go to a new file beside it, which replaces it
// only when every byte got there, so a full disk or a broken write leaves the old file as it was. (QSaveFile
// does the same but loses the system's reason when a write stops short.)
bool saveAtomically(const QString &target, const QByteArray &data, QString *reason)
{
    const QByteArray native = QFile::encodeName(target);
    struct stat old;
    const bool exists = ::stat(native.constData(), &old) == 0;
    // A file that its owner made read-only stays as it is, although the folder would let us replace it.
    if (exists && ::access(native.constData(), W_OK) != 0)
        return failWith(reason, systemReason(errno));
    const QByteArray stem = temporaryStem(native);
    removeLeftovers(stem);
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = temporaryName(stem, QRandomGenerator::global()->generate());
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return failWith(reason, systemReason(errno));
    // Held until the file has taken its target's place: a later save leaves it alone meanwhile (removeLeftovers).
    // The lock belongs to the open file, which a second descriptor keeps open once the first is closed to learn
    // whether every byte got there. A file system without locks only takes away that protection.
    ::flock(fd, LOCK_EX | LOCK_NB);
    const int holder = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    const auto release = qScopeGuard([holder] {
        if (holder >= 0)
            ::close(holder);
    });
    const auto discard = [&](int error) {
        ::close(fd);
        ::unlink(temporary.constData());
        return error ? failWith(reason, systemReason(error)) : false;
    };
    if (exists && ::fchmod(fd, old.st_mode & 07777) != 0)
        return discard(errno);
    if (!writeAll(fd, false, data, reason))
        return discard(0);
    // On the disk before it replaces the old file, so a crash leaves one of the two whole. File systems
    // without the call answer EINVAL.
    if (::fdatasync(fd) != 0 && errno != EINVAL)
        return discard(errno);
    if (::close(fd) != 0 && errno != EINTR) {
        const int error = errno;
        ::unlink(temporary.constData());
        return failWith(reason, systemReason(error));
    }
    if (::rename(temporary.constData(), native.constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return failWith(reason, systemReason(error));
    }
    return true;
}

} // namespace

bool writeFile(const QString &path, const QByteArray &data, QString *reason)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    switch (saveRoute(native, &st, reason)) {
    case SaveRoute::Refused:
        return false;
    case SaveRoute::InPlace:
        return writeInPlace(native, st, data, reason);
    case SaveRoute::Atomically:
        break;
    }
    const QString target = linkTarget(path);
    errno = 0;
    if (!mkpathFor(target))
        return failWith(reason, errno ? systemReason(errno) : QStringLiteral("cannot make its folder"));
    return saveAtomically(target, data, reason);
}

QString writeFault(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    QString reason;
    switch (saveRoute(native, &st, &reason)) {
    case SaveRoute::Refused:
        return reason;
    case SaveRoute::InPlace:
        return ::access(native.constData(), W_OK) == 0 ? QString() : systemReason(errno);
    case SaveRoute::Atomically:
        break;
    }
    // A file that its owner made read-only stays as it is.
    const QString target = linkTarget(path);
    const QByteArray nativeTarget = QFile::encodeName(target);
    if (::access(nativeTarget.constData(), F_OK) == 0 && ::access(nativeTarget.constData(), W_OK) != 0)
        return systemReason(errno);
    // The new file is made beside the target, in folders made on the way: the nearest folder that exists must
    // take new entries.
    QString folder = QFileInfo(target).absolutePath();
    while (::stat(QFile::encodeName(folder).constData(), &st) != 0) {
        if (errno != ENOENT || folder == "/")
            return systemReason(errno);
        folder = QFileInfo(folder).path();
    }
    if (!S_ISDIR(st.st_mode))
        return systemReason(ENOTDIR);
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0)
        return systemReason(errno);
    return {};
}

bool isSameFile(const QString &a, const QString &b)
{
    struct stat first, second;
    return ::stat(QFile::encodeName(a).constData(), &first) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

QString resourcePath(const QString &name, bool required)
{
    // A file next to the program overrides the built-in resource of the same name.
    const QString local = appDir() + name;
    if (QFile::exists(local))
        return local;
    const QString builtIn = ":/res/" + name;
    if (required && !QFile::exists(builtIn))
        throw QString("Resouce not found: ") + builtIn;
    return builtIn;
}

QByteArray readResource(const QString &name, bool required)
{
    return readFile(resourcePath(name, required), true);
}
