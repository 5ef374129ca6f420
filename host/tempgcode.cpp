#include "host/tempgcode.h"

#include "common/files.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

QString slicerDataFolder()
{
    return folderOf(stripTrailingSlash(dataLocation())) + "Stratel/";
}

QString stripTrailingSlash(const QString &path)
{
    return path.endsWith('/') ? path.chopped(1) : path;
}

namespace {

// The path made absolute and cleaned when it names a temporary G-code file, else empty. Paths come from the
// local socket and the command line: a text that merely starts with the folder ("<folder>temp_/../../x.gco")
// must not reach a file elsewhere. The folder is compared as the file system compares it, case-sensitively.
QString cleanTempPath(const QString &path)
{
    if (path.isEmpty())
        return QString();
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString name = fileNameOf(clean);
    const bool temp = folderOf(clean) == QDir::cleanPath(slicerDataFolder()) + '/' &&
                      name.startsWith("temp_", Qt::CaseInsensitive) && hasSuffixIn(name, ".gco");
    return temp ? clean : QString();
}

} // namespace

bool isTempGCode(const QString &path)
{
    return !cleanTempPath(path).isEmpty();
}

void removeTempIfTemp(const QString &path)
{
    // The cleaned path is the one deleted: the system would resolve a ".." after a linked folder elsewhere.
    const QString clean = cleanTempPath(path);
    if (!clean.isEmpty())
        removeFile(clean);
}

void removeTempGCodes()
{
    const QString folder = slicerDataFolder();
    const QStringList names = QDir(folder).entryList({"temp_*.gco"}, QDir::Files);
    for (const QString &name : names)
        removeTempIfTemp(folder + name);
}
