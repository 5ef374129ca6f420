#pragma once
// The kinds of file the editor takes, by their types' suffixes (slicer/model/fileformats.h), ignoring case.
#include <QByteArray>
#include <QString>
#include <QStringList>

bool isProjectFile(const QString &path); // ".stprj"
bool isModelFile(const QString &path);   // ".stl", ".obj"
bool isGCodeFile(const QString &path);   // ".gcode", ".gco", ".zcode"

// The bytes of a G-code file to show, read as readDocument reads: throws a QString message for a file that is
// missing, no regular file, too large or unreadable, and for one that holds no program ("\"PATH\" " and
// programRefusal's reason).
QByteArray readGCodeFile(const QString &path);

// What a drag onto the main window carries, from the existing files it names in drag order: the first file
// alone when it is a project or G-code file, otherwise the model files joined with "|"; empty when nothing
// usable is left.
QString dropPayload(const QStringList &files);
