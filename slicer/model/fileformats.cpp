/*
 * Answers questions about file types from one table, expanded from the FILE_TYPES list. Paths are
 * matched by suffix, ignoring case. The dialog texts take only the rows that pass listed, while
 * defaultSuffix and suffixList take every row of the kind.
 */
#include "slicer/model/fileformats.h"

#include "common/files.h"
#include "slicer/model/meshfile.h"

#include <QStringList>

#define FILE_TYPE_ENTRY(suffix, kind, reader, writer, entry) {suffix, FileKind::kind, reader, writer, entry},
const std::array<FileType, fileTypeCount> fileTypeTable = {{FILE_TYPES(FILE_TYPE_ENTRY)}};
#undef FILE_TYPE_ENTRY

namespace {

// The name of the kind's dialog filter as it stands before the patterns.
QString filterName(FileKind kind)
{
    switch (kind) {
    case FileKind::Project:
        return "Stratel project ";
    case FileKind::Model:
        return "3D formats ";
    case FileKind::GCode:
        return "GCode files";
    case FileKind::Preset:
        return "Stratel slicer preset";
    }
    return QString();
}

// A null dialogEntry keeps a type out of the dialogs, though its suffix is still recognised.
bool listed(const FileType &type, FileKind kind)
{
    return type.kind == kind && type.dialogEntry;
}

QString pattern(const FileType &type)
{
    return QString("*") + type.suffix;
}

} // namespace

const FileType *fileTypeOf(const QString &path)
{
    const QString suffix = dotSuffix(path);
    for (const FileType &type : fileTypeTable)
        if (suffix.compare(QLatin1String(type.suffix), Qt::CaseInsensitive) == 0)
            return &type;
    return nullptr;
}

bool isFileOfKind(const QString &path, FileKind kind)
{
    const FileType *type = fileTypeOf(path);
    return type && type->kind == kind;
}

QString dialogFilter(FileKind kind)
{
    QStringList patterns;
    for (const FileType &type : fileTypeTable)
        if (listed(type, kind))
            patterns << pattern(type);
    // Patterns P and Q of kind Model give "3D formats (P Q)": one filter that shows all its types
    // together.
    return filterName(kind) + "(" + patterns.join(' ') + ")";
}

QString typeFilters(FileKind kind)
{
    QStringList entries;
    for (const FileType &type : fileTypeTable)
        if (listed(type, kind))
            entries << QString("%1(%2)").arg(QLatin1String(type.dialogEntry), pattern(type));
    // Qt file dialogs read ";;" as the border between separate filters, so each type can be picked
    // alone.
    return entries.join(";;");
}

QString kindName(FileKind kind)
{
    // Drops the space that some names carry to stand before the bracket.
    return filterName(kind).trimmed();
}

QString defaultSuffix(FileKind kind)
{
    // The first row of the kind wins, so the order of FILE_TYPES decides the default.
    for (const FileType &type : fileTypeTable)
        if (type.kind == kind)
            return type.suffix;
    return QString();
}

QString suffixList(FileKind kind)
{
    QStringList suffixes;
    for (const FileType &type : fileTypeTable)
        if (type.kind == kind)
            suffixes << type.suffix;
    return suffixes.join(", ");
}
