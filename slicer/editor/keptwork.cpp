#include "slicer/editor/keptwork.h"

#include "common/files.h"
#include "common/ini.h"
#include "slicer/model/fileops.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// A lock file beside a kept file, held by the run whose work the file holds for as long as it lives. The system
// lets the lock go with the process however it ends; the file goes when the run lets go of it.
class KeptFileClaim
{
public:
    enum class State {
        Taken,
        TakenByAnother, // another running window's work
        Impossible,     // no lock file can stand there (a read-only folder, a file system without locks)
    };
    explicit KeptFileClaim(const QString &file);
    ~KeptFileClaim();
    KeptFileClaim(const KeptFileClaim &) = delete;
    KeptFileClaim &operator=(const KeptFileClaim &) = delete;

    State state = State::Impossible;

private:
    QByteArray path;
    int fd = -1;
};

KeptFileClaim::KeptFileClaim(const QString &file) : path(QFile::encodeName(file + ".lock"))
{
    // A lock file that its holder let go of between our opening and our lock is gone from its name: the claim
    // goes to the file that stands there now.
    for (int attempt = 0; attempt < 10; ++attempt) {
        fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            state = errno == EWOULDBLOCK ? State::TakenByAnother : State::Impossible;
            ::close(fd);
            fd = -1;
            return;
        }
        struct stat held, now;
        if (::fstat(fd, &held) == 0 && ::stat(path.constData(), &now) == 0 && held.st_dev == now.st_dev &&
            held.st_ino == now.st_ino) {
            state = State::Taken;
            return;
        }
        ::close(fd);
        fd = -1;
    }
}

KeptFileClaim::~KeptFileClaim()
{
    if (fd < 0)
        return;
    ::unlink(path.constData());
    ::close(fd);
}

namespace {

const char fileName[] = "_lastUnsavedProject.stprj";
// Earlier runs said in the settings, for the data folder's file only, that it holds unanswered changes.
const char changedKey[] = "keptProjectChanged";

// Beside the kept file while it holds changes nobody was asked about and no start has shown yet.
QString marker(const QString &file)
{
    return file + ".changed";
}

bool unanswered(const QString &file)
{
    return fileExists(marker(file)) || (file == KeptWork::path() && Ini::getInt(changedKey, 0) != 0);
}

// Kept file number n of a place, whose usual file is number 1.
QString numbered(const QString &place, int n)
{
    return n == 1 ? place : folderOf(place) + QString("_lastUnsavedProject-%1.stprj").arg(n);
}

// The number of a kept file by its name; 0 for a name that is none of them.
int numberOf(const QString &name)
{
    if (name == fileName)
        return 1;
    static const QRegularExpression numberedName("^_lastUnsavedProject-([1-9][0-9]{0,8})\\.stprj$");
    const int n = numberedName.match(name).captured(1).toInt();
    return n >= 2 ? n : 0;
}

// The order in which starts show kept files: work nobody has seen first. Of the rest, work kept beside another
// window's comes before the usual file, into which it moves when it is kept again.
int showingRank(const QString &file)
{
    if (unanswered(file))
        return 0;
    return numberOf(fileNameOf(file)) > 1 ? 1 : 2;
}

} // namespace

KeptWork::KeptWork(FileOps &fileOps) : fileOps(fileOps) {}

KeptWork::~KeptWork() = default;

QStringList KeptWork::places()
{
    const QString own = QCoreApplication::applicationName() + "/" + fileName;
    QStringList files{dataLocation() + fileName,
                      QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Orvanti/" + own};
    // Gone at logout, but on another file system than a full home.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        files << runtime + "/" + own;
    return files;
}

QStringList KeptWork::files()
{
    QStringList found;
    for (const QString &place : places()) {
        QMap<int, QString> byNumber;
        const QString folder = folderOf(place);
        const QStringList names =
            QDir(folder).entryList({"_lastUnsavedProject*.stprj"}, QDir::AllEntries | QDir::Hidden | QDir::System);
        for (const QString &name : names)
            if (const int n = numberOf(name))
                byNumber.insert(n, folder + name);
        found += byNumber.values();
    }
    return found;
}

bool KeptWork::exists()
{
    return !files().isEmpty();
}

bool KeptWork::restore()
{
    QStringList kept = files();
    std::stable_sort(kept.begin(), kept.end(),
                     [](const QString &a, const QString &b) { return showingRank(a) < showingRank(b); });
    for (const QString &file : kept) {
        auto taken = std::make_unique<KeptFileClaim>(file);
        if (taken->state == KeptFileClaim::State::TakenByAnother)
            continue;
        if (!fileOps.open(file, true))
            return false;
        fileOps.fileName.clear();
        ours = file;
        claim = std::move(taken);
        if (unanswered(file))
            fileOps.savedCnt = 1;
        return true;
    }
    return false;
}

QStringList KeptWork::waiting() const
{
    QStringList found;
    for (const QString &file : files())
        if (file != ours && unanswered(file) && KeptFileClaim(file).state != KeptFileClaim::State::TakenByAnother)
            found << file;
    return found;
}

KeptWork::Outcome KeptWork::keep(EndCause ending)
{
    const bool changed = fileOps.savedCnt != 0;
    const bool isUnanswered = changed && ending != EndCause::Window;
    Outcome outcome;
    // The next start opens the named project unless a file holds newer work of it: work that could not be kept
    // leaves the name, so that at least the last save comes back rather than an older run's file.
    Ini::setString("lastProject", fileOps.fileName);
    if (!fileOps.fileName.isEmpty() && !isUnanswered)
        return outcome;
    bool ok = false;
    const QByteArray data = fileOps.getData(true, &ok);
    if (!ok) {
        outcome.kept = false;
        outcome.failures << "The project could not be written out.";
        return outcome;
    }
    QStringList passed; // the files this work does not go into, and why
    for (const QString &place : places()) {
        for (int n = 1;; ++n) {
            const QString file = numbered(place, n);
            std::unique_ptr<KeptFileClaim> taken;
            if (file != ours) {
                mkpathFor(file);
                taken = std::make_unique<KeptFileClaim>(file);
                if (taken->state == KeptFileClaim::State::TakenByAnother) {
                    passed << QString("\"%1\" holds the work of another window").arg(file);
                    continue;
                }
                // Another run's work that nobody has seen stays as it is. Work the user answered for is not
                // worth more than it, and goes unkept; work nobody answered for goes under the next name.
                if (unanswered(file)) {
                    if (!isUnanswered) {
                        qInfo().noquote() << QString("Not keeping the untitled project: \"%1\" holds the work of "
                                                     "an ended session that has not been shown yet.")
                                                 .arg(file);
                        return outcome;
                    }
                    passed << QString("\"%1\" holds work not shown yet").arg(file);
                    continue;
                }
            }
            const QString reason = writeTo(file, data, isUnanswered);
            if (!reason.isEmpty()) {
                outcome.failures << QString("Cannot write \"%1\": %2").arg(file, reason);
                break;
            }
            if (file != ours) {
                if (!ours.isEmpty()) {
                    removeFile(ours);
                    removeFile(marker(ours));
                }
                ours = file;
                claim = std::move(taken);
            }
            outcome.place = file;
            Ini::setString("lastProject", QString());
            if (Ini::getInt(changedKey, 0) != 0)
                Ini::setInt(changedKey, 0);
            const QStringList why = outcome.failures + passed;
            if (!why.isEmpty())
                qWarning().noquote() << QString("Kept the project in %1 (%2)").arg(file, why.join("; "));
            return outcome;
        }
    }
    outcome.kept = false;
    return outcome;
}

QString KeptWork::writeTo(const QString &file, const QByteArray &data, bool isUnanswered)
{
    if (file != ours && fileExists(file)) {
        const QString backup = file + ".bak";
        removeFile(backup);
        if (!QFile::rename(file, backup))
            return QString("cannot keep the untitled project of an earlier run as \"%1\"").arg(backup);
    }
    QString reason;
    if (!writeFile(file, data, &reason))
        return reason;
    if (!isUnanswered)
        removeFile(marker(file));
    else if (!writeFile(marker(file), QByteArray(), &reason))
        qWarning().noquote() << QString("Cannot mark \"%1\" as holding unsaved changes: %2").arg(file, reason);
    return QString();
}
