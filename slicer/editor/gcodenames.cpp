/*
 * Makes the names that go with the window's G-code and reads them back. The unsaved prefix is both
 * the mark of a sliced program without a file and the carrier of its project's name, so
 * proposedGCodeFileName tests for it before cutting it off. The functions keep no state between
 * calls.
 */
#include "slicer/editor/gcodenames.h"

#include "common/files.h"

#include <QFile>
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
    // Nothing after the prefix means an untitled project, which takes baseName below.
    const QString project = fileNameOf(label.mid(int(qstrlen(unsavedGCodePrefix))));
    // An object's name may hold what a file name cannot; the suffix must fit beside it.
    return changeSuffix(project.isEmpty() ? fileNamePart(baseName, 255 - 6) : project, ".gcode");
}

QString fileNamePart(const QString &name, int maxBytes)
{
    // Every character takes at least one byte: what lies past maxBytes characters never fits.
    QString part = name.left(maxBytes);
    if (!part.isEmpty() && part.at(part.size() - 1).isHighSurrogate())
        part.chop(1); // half a character left by the cut
    part.replace(QLatin1Char('/'), QLatin1Char('_'));
    part.replace(QChar(0), QLatin1Char('_'));
    // The limit counts encoded bytes, not characters: with UTF-8 file names and a limit of 4,
    // "aéé" takes 5 bytes and loses its last letter, leaving 3.
    while (QFile::encodeName(part).size() > maxBytes) {
        const bool pair =
            part.size() >= 2 && part.at(part.size() - 1).isLowSurrogate() && part.at(part.size() - 2).isHighSurrogate();
        part.chop(pair ? 2 : 1);
    }
    return part;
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
    // A path that itself holds a TAB gives three parts and is refused.
    const QList<QByteArray> parts = message.mid(prefix.size()).split('\t');
    if (parts.size() != 2)
        return std::nullopt;
    ShowLineRequest r;
    r.line = parts[0].toInt();
    r.path = QString::fromUtf8(parts[1]);
    return r;
}
