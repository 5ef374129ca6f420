#include "slicer/editor/filetypes.h"

#include "common/files.h"
#include "slicer/model/fileformats.h"

bool isProjectFile(const QString &path)
{
    return isFileOfKind(path, FileKind::Project);
}

bool isModelFile(const QString &path)
{
    return isFileOfKind(path, FileKind::Model);
}

bool isGCodeFile(const QString &path)
{
    return isFileOfKind(path, FileKind::GCode);
}

QByteArray readGCodeFile(const QString &path)
{
    return readDocument(path, {"GCode", "opened", "open"});
}

QString dropPayload(const QStringList &files)
{
    if (files.isEmpty())
        return QString();
    if (isProjectFile(files.first()) || isGCodeFile(files.first()))
        return files.first();
    QStringList models;
    for (const QString &f : files)
        if (isModelFile(f))
            models << f;
    return models.join('|');
}
