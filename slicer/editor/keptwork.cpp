#include "slicer/editor/keptwork.h"

#include "common/exceptiontext.h"
#include "common/files.h"
#include "common/ini.h"
#include "slicer/model/fileops.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

// Beside the kept file while it holds changes nobody was asked about; empty until a start has shown the work.
QString marker(const QString &file)
{
    return file + ".changed";
}

// What the marker holds once a start has shown the work: it then waits behind work nobody has seen.
const char shownMark[] = "shown\n";

bool unanswered(const QString &file)
{
    return fileExists(marker(file)) || (file == KeptWork::path() && Ini::getInt(changedKey, 0) != 0);
}

bool shown(const QString &file)
{
    return readFile(marker(file)) == shownMark;
}

// What a file of unanswered work holds, for the log.
QString heldWork(const QString &file)
{
    return shown(file) ? "work already shown and kept again unsaved" : "work not shown yet";
}

// Beside a kept file that a start could not read, holding the reason: starts pass it over and leave it as it is,
// for whoever wants to look at it. Without the marker it is offered again.
QString unreadableMarker(const QString &file)
{
    return file + ".unreadable";
}

// A marker whose file has gone says nothing about new work under that name.
bool unreadable(const QString &file)
{
    return fileExists(unreadableMarker(file)) && fileExists(file);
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

// The order in which starts show kept files: work nobody has seen first, then unanswered work that a start showed.
// Of the rest, work kept beside another window's comes before the usual file, into which it moves when it is kept
// again.
int showingRank(const QString &file)
{
    if (unanswered(file))
        return shown(file) ? 1 : 0;
    return numberOf(fileNameOf(file)) > 1 ? 2 : 3;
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
    // Of files alike, the one kept longest ago first: each comes up in turn.
    struct Candidate
    {
        int rank;
        QDateTime written;
        QString file;
    };
    std::vector<Candidate> kept;
    for (const QString &file : files())
        kept.push_back({showingRank(file), QFileInfo(file).lastModified(), file});
    std::stable_sort(kept.begin(), kept.end(), [](const Candidate &a, const Candidate &b) {
        return a.rank != b.rank ? a.rank < b.rank : a.written < b.written;
    });
    for (const Candidate &candidate : kept) {
        const QString &file = candidate.file;
        if (unreadable(file))
            continue;
        auto taken = std::make_unique<KeptFileClaim>(file);
        if (taken->state == KeptFileClaim::State::TakenByAnother)
            continue;
        const QString failure = openKept(file);
        if (!failure.isEmpty()) {
            passOver(file, failure);
            continue;
        }
        fileOps.fileName.clear();
        ours = file;
        claim = std::move(taken);
        if (unanswered(file)) {
            fileOps.savedCnt = 1;
            oursShown = true;
            markUnanswered(file);
        }
        return true;
    }
    return false;
}

QString KeptWork::openKept(const QString &file)
{
    QString failure;
    const auto report = fileOps.reportError;
    const auto back = qScopeGuard([&] { fileOps.reportError = report; });
    fileOps.reportError = [&failure](const QString &text) { failure = text; };
    // The reader's own words: the log and the marker keep them, the box says them as a person reads them.
    QString refusal;
    try {
        if (fileOps.open(file, false, &refusal))
            return QString();
    } catch (...) {
        return exceptionText();
    }
    if (!refusal.isEmpty())
        return refusal;
    return failure.isEmpty() ? QString("it could not be opened") : failure;
}

void KeptWork::passOver(const QString &file, const QString &failure)
{
    const QString cannotRead = QString("Cannot read the work kept in \"%1\": %2");
    qWarning().noquote() << cannotRead.arg(file, failure);
    QString text = cannotRead.arg(file, readableReason(failure)) + "\nIt stays there as it is";
    QString reason;
    if (writeFile(unreadableMarker(file), failure.toUtf8() + "\n", &reason))
        text += "; later starts pass it over.";
    else
        text += QString(". Marking it as unreadable failed (%1): later starts try it again.").arg(reason);
    if (fileOps.reportError)
        fileOps.reportError(text);
}

void KeptWork::markUnanswered(const QString &file)
{
    QString reason;
    if (!writeFile(marker(file), oursShown ? QByteArray(shownMark) : QByteArray(), &reason))
        qWarning().noquote() << QString("Cannot mark \"%1\" as holding unsaved changes: %2").arg(file, reason);
}

void KeptWork::releaseClaim()
{
    claim.reset();
}

QStringList KeptWork::waiting() const
{
    QStringList found;
    for (const QString &file : files())
        if (file != ours && unanswered(file) && !unreadable(file) &&
            KeptFileClaim(file).state != KeptFileClaim::State::TakenByAnother)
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
    if (!fileOps.fileName.isEmpty() && !isUnanswered) {
        // The work this run showed or kept is answered for now: saved under its name, or its changes discarded
        // when asked. Left behind, it would come back at every start as untitled and changed.
        if (!ours.isEmpty()) {
            removeFile(ours);
            removeFile(marker(ours));
            ours.clear();
            oursShown = false;
            claim.reset();
        }
        return outcome;
    }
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
                // Left as it is for whoever wants to look at it; no start shows it.
                if (unreadable(file)) {
                    passed << QString("\"%1\" could not be read").arg(file);
                    continue;
                }
                // Another run's work that nobody answered for stays as it is. Work the user answered for is not
                // worth more than it, and goes unkept unless this run has a file of its own to keep it in; work
                // nobody answered for goes under the next name.
                if (unanswered(file)) {
                    if (!isUnanswered && ours.isEmpty()) {
                        qInfo().noquote() << QString("Not keeping the untitled project: \"%1\" holds an ended "
                                                     "session's %2.")
                                                 .arg(file, heldWork(file));
                        return outcome;
                    }
                    passed << QString("\"%1\" holds %2").arg(file, heldWork(file));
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
    removeFile(unreadableMarker(file));
    if (!isUnanswered)
        removeFile(marker(file));
    else
        markUnanswered(file);
    return QString();
}
