/*
 * Builds and recognises the labels that say where a G-code program comes from, derives file names
 * from them, and parses the "showline" message.
 */
#include "slicer/gcodenames.h"

#include "common/files.h"

#include <QList>

const char *const emptyGCodeLabel = "Empty GCode ";
const char *const unsavedGCodePrefix = "Unsaved GCode: ";

QString unsavedGCodeLabel(const QString &projectFile)
{
    return unsavedGCodePrefix + projectFile;
}

bool isUnsavedGCodeLabel(const QString &label)
{
    return label.startsWith(QLatin1String(unsavedGCodePrefix));
}

QString proposedGCodeFileName(const QString &label, const QString &baseName)
{
    if (!isUnsavedGCodeLabel(label))
        return label;
    const QString project = fileNameOf(label.mid(int(qstrlen(unsavedGCodePrefix))));
    // For "Unsaved GCode: parts/box.stprj" the proposal is "box.gcode"; with nothing after the
    // prefix, baseName supplies the name.
    return changeSuffix(project.isEmpty() ? baseName : project, ".gcode");
}

QString gcodeBaseName(const QString &projectFile, const QString &firstObjectName)
{
    const QString base = changeSuffix(fileNameOf(projectFile), QString());
    return base.isEmpty() ? firstObjectName : base;
}

std::optional<ShowLineRequest> parseShowLine(const QByteArray &message)
{
    static const QByteArray prefix("showline ");
    if (!message.startsWith(prefix))
        return std::nullopt;
    const QList<QByteArray> parts = message.mid(prefix.size()).split('\t');
    if (parts.size() != 2)
        return std::nullopt;
    ShowLineRequest r;
    r.line = parts[0].toInt();
    r.path = QString::fromUtf8(parts[1]);
    return r;
}
