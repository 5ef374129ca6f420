#pragma once
// The types of file the slicer's programs read and write, in one table: the window's file arguments, drops and
// dialogs, the mesh readers and writers and the headless tools all take a file's type from here, by its suffix
// alone, ignoring case. A new format is one line in FILE_TYPES plus its reader and writer.
//
// Projects are read and written by Project (loadFromStr, saveToStr), programs read through processXCode (an XCode
// stream is converted, G-code text passes as it is), presets through SlicerParams::fromJson; the mesh formats each
// have a reader and a writer of their own, named in the table.
#include <QByteArray>
#include <QString>

#include <array>

struct Faces;

// What a file holds, and so what its dialogs are and which programs take it.
enum class FileKind {
    Project, // objects and support columns
    Model,   // a mesh for a new object
    GCode,   // a program to show or print
    Preset,  // one set of slicer parameters
};

// Appends the triangles of a mesh file's bytes to mesh; throws a QString or a const char * on bad input.
using MeshReader = void (*)(Faces &mesh, const QByteArray &bytes);
// The bytes of a mesh file of the mesh's triangles.
using MeshWriter = QByteArray (*)(const Faces &mesh);

// X(suffix, kind, mesh reader, mesh writer, dialog entry): the dialog entry names the type where its kind's file
// dialogs list it; a type without one is opened by name only (a file argument, a drop, a message).
// clang-format off
#define FILE_TYPES(X)                                                    \
    X(".stprj", Project, nullptr, nullptr,        "Stratel project")       \
    X(".stl",   Model,   loadStl, writeBinaryStl, "STL")                   \
    X(".obj",   Model,   loadObj, writeObj,       "Wavefront OBJ")         \
    X(".gcode", GCode,   nullptr, nullptr,        "GCode")                 \
    X(".gco",   GCode,   nullptr, nullptr,        "GCode")                 \
    X(".zcode", GCode,   nullptr, nullptr,        nullptr)                 \
    X(".stsp",  Preset,  nullptr, nullptr,        "Stratel slicer preset")
// clang-format on

struct FileType
{
    const char *suffix; // with its dot, lower case
    FileKind kind;
    MeshReader readMesh;     // models only
    MeshWriter writeMesh;    // models only
    const char *dialogEntry; // nullptr: in no file dialog
};

#define FILE_TYPE_COUNT(suffix, kind, reader, writer, entry) +1
constexpr int fileTypeCount = 0 FILE_TYPES(FILE_TYPE_COUNT);
#undef FILE_TYPE_COUNT
extern const std::array<FileType, fileTypeCount> fileTypeTable;

// The type of the file at path by its suffix (a bare suffix such as ".STL" will do); nullptr for none.
const FileType *fileTypeOf(const QString &path);
bool isFileOfKind(const QString &path, FileKind kind);

// The filter of the kind's open and save dialogs: every type its dialogs list, under the kind's name
// ("3D formats (*.stl *.obj)", "GCode files(*.gcode *.gco)").
QString dialogFilter(FileKind kind);
// One filter entry per listed type of the kind, for a dialog where the choice of entry picks the format
// ("STL(*.stl);;Wavefront OBJ(*.obj)").
QString typeFilters(FileKind kind);
// The kind's name as a document type ("Stratel project").
QString kindName(FileKind kind);
// The suffix a file of the kind is given: its first in the table (".stprj").
QString defaultSuffix(FileKind kind);
// Every suffix of the kind, listed for a usage text: ".gcode, .gco, .zcode".
QString suffixList(FileKind kind);
