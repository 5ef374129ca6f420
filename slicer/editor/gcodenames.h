#pragma once
// The names around the window's G-code: the label that says where the shown program comes from, the file name
// that saving proposes, the base name of a printed program, and the printer host's request to show a line.
#include <QByteArray>
#include <QString>

#include <optional>

// The label while there is no program (the trailing blank belongs to it).
extern const char *const emptyGCodeLabel;
// The label of a sliced program that is in no file yet: this, then the project's file name (possibly empty).
extern const char *const unsavedGCodePrefix;

QString unsavedGCodeLabel(const QString &projectFile);
bool isUnsavedGCodeLabel(const QString &label);
// The name that saving proposes: a sliced project's base name with ".gcode" (C:/work/bracket.stprj gives
// bracket.gcode, to land in the remembered folder), for an untitled project baseName with ".gcode", else the
// label as it stands.
QString proposedGCodeFileName(const QString &label, const QString &baseName);
// name as part of one file's name: "/" and NUL made "_", cut at whole characters to at most maxBytes bytes.
QString fileNamePart(const QString &name, int maxBytes);
// The base name for a printed program: the project's file name without folder and suffix; for an untitled
// project the display name of its first object; else empty.
QString gcodeBaseName(const QString &projectFile, const QString &firstObjectName);

// "showline " + line + TAB + path: show that line of that G-code file.
struct ShowLineRequest
{
    int line = 0; // 0 when the text is not a decimal number
    QString path;
};
// The request of a "showline " message; none for another message, and for one whose rest is not exactly two
// TAB-separated parts.
std::optional<ShowLineRequest> parseShowLine(const QByteArray &message);
