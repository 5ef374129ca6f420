/*
 * Sorts files by kind, reads G-code with a check of its content, and reduces a list of dragged
 * files to one payload string.
 */
#include "slicer/editor/filetypes.h"

#include "common/files.h"
#include "common/programcheck.h"
#include "common/xcode.h"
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
    const QByteArray data = readDocument(path, {"GCode", "opened", "open"});
    // Judged before anything is shown, so the program on show stays; an XCode stream by the program it holds.
    const QString refusal = programRefusal(processXCode(data));
    if (!refusal.isEmpty())
        throw QString("\"%1\" %2").arg(path, refusal);
    return data;
}

QString dropPayload(const QStringList &files)
{
    if (files.isEmpty())
        return QString();
    // The first file decides: "a.gcode, b.stl" gives a.gcode alone, but "b.stl, a.gcode" gives
    // just b.stl, as the G-code file is no model.
    if (isProjectFile(files.first()) || isGCodeFile(files.first()))
        return files.first();
    QStringList models;
    for (const QString &f : files)
        if (isModelFile(f))
            models << f;
    return models.join('|');
}
