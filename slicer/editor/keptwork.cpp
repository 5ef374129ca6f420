#include "slicer/editor/keptwork.h"

#include "common/files.h"
#include "common/ini.h"
#include "slicer/model/fileops.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QStandardPaths>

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

} // namespace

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

bool KeptWork::exists()
{
    for (const QString &file : places())
        if (fileExists(file))
            return true;
    return false;
}

bool KeptWork::restore()
{
    QString from;
    for (const QString &file : places()) {
        if (!fileExists(file))
            continue;
        if (unanswered(file)) {
            from = file;
            break;
        }
        if (from.isEmpty())
            from = file;
    }
    if (from.isEmpty() || !fileOps.open(from, true))
        return false;
    fileOps.fileName.clear();
    ours = from;
    if (unanswered(from))
        fileOps.savedCnt = 1;
    return true;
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
    for (const QString &file : places()) {
        if (file != ours && unanswered(file)) {
            // Another run's work that nobody has seen stays as it is. Work the user answered for is not worth
            // more than it, and goes unkept; work nobody answered for goes on to the next place.
            if (!isUnanswered) {
                qInfo().noquote() << QString("Not keeping the untitled project: \"%1\" holds the work of an ended "
                                             "session that has not been shown yet.")
                                         .arg(file);
                return outcome;
            }
            continue;
        }
        const QString reason = writeTo(file, data, isUnanswered);
        if (!reason.isEmpty()) {
            outcome.failures << QString("Cannot write \"%1\": %2").arg(file, reason);
            continue;
        }
        if (!ours.isEmpty() && ours != file) {
            removeFile(ours);
            removeFile(marker(ours));
        }
        ours = file;
        outcome.place = file;
        Ini::setString("lastProject", QString());
        if (Ini::getInt(changedKey, 0) != 0)
            Ini::setInt(changedKey, 0);
        if (!outcome.failures.isEmpty())
            qWarning().noquote() << QString("Kept the project in %1 (%2)").arg(file, outcome.failures.join("; "));
        return outcome;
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
