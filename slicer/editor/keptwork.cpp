#include "slicer/editor/keptwork.h"

#include "common/files.h"
#include "common/ini.h"
#include "common/utils.h"
#include "slicer/model/fileops.h"

#include <QFile>

namespace {

// 1 while the file holds work of an ended session that nobody saved.
const char changedKey[] = "keptProjectChanged";

} // namespace

QString KeptWork::path()
{
    return dataLocation() + "_lastUnsavedProject.stprj";
}

bool KeptWork::restore()
{
    if (!fileExists(path()) || !fileOps.open(path(), true))
        return false;
    fileOps.fileName.clear();
    ours = true;
    if (Ini::getInt(changedKey, 0) != 0)
        fileOps.savedCnt = 1;
    return true;
}

bool KeptWork::keep(Ending ending)
{
    const bool asked = ending == Ending::Closed;
    const bool changed = fileOps.savedCnt != 0;
    const bool toFile = fileOps.fileName.isEmpty() || (changed && !asked);
    // The next start opens the named project unless the file holds newer work of it: a file that could not be
    // written leaves the name, so that at least the last save comes back rather than an older run's file.
    Ini::setString("lastProject", fileOps.fileName);
    if (!toFile)
        return true;
    const QString kept = path();
    if (!ours && fileExists(kept)) {
        const QString backup = kept + ".bak";
        removeFile(backup);
        if (!QFile::rename(kept, backup)) {
            if (fileOps.reportError)
                fileOps.reportError(
                    QString("Cannot keep the untitled project of an earlier run as \"%1\".").arg(backup));
            return false;
        }
    }
    if (!fileOps.saveCopy(kept))
        return false;
    ours = true;
    Ini::setString("lastProject", QString());
    Ini::setInt(changedKey, changed && !asked ? 1 : 0);
    return true;
}
