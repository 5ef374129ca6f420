#include "slicer/editor/filetypes.h"

#include "common/files.h"

bool isProjectFile(const QString &path)
{
    return hasSuffixIn(path, ".stprj");
}

bool isModelFile(const QString &path)
{
    return hasSuffixIn(path, ".stl|.obj");
}

bool isGCodeFile(const QString &path)
{
    return hasSuffixIn(path, ".gcode|.gco|.zcode");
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
