#pragma once
// STL (binary and ASCII) and OBJ readers and writers; Faces::importFile and exportData pick them by the file's
// type (slicer/model/fileformats.h). The program works with Y up, every STL file with Z up whatever its header
// says: the STL code maps (x, y, z) in the file to (x, z, -y) here, and back when writing. OBJ coordinates pass
// as they are. The text readers split lines at LF, CR or CRLF and tokens at any white space, and pass over a
// UTF-8 byte-order mark; ASCII STL keywords may be in any case. The readers append to the mesh and recompute every
// normal; none of them sets the hash.
#include "slicer/model/faces.h"

#include <QStringList>

// Binary when the header's triangle count fits the file's size (binaryStlCount), else ASCII; a file with a
// byte below 10 at offset 83 (the count's high byte, never text) that does not begin with "solid" is a damaged
// binary file. Throws "STL loader: empty file." and "STL loader: Corrupt BinarySTL, triangleCnt >
// filesize".
void loadStl(Faces &mesh, const QByteArray &bytes);
// The triangle count in the header of a file that begins with head (its first 84 bytes will do) and has size
// bytes, when loadStl reads it as binary STL; -1 when it does not. Bytes after the counted records are ignored.
qint64 binaryStlCount(const QByteArray &head, qint64 size);
void loadBinaryStl(Faces &mesh, const QByteArray &bytes);
void loadAsciiStl(Faces &mesh, const QByteArray &bytes);
// Vertices and faces (fans); face corners may be negative (relative to the vertices read so far) and carry
// texture and normal indices; a positive corner may name a vertex given further on (such faces come after the
// others). '#' starts a comment. A corner that is not a number, is 0 or names no vertex throws, naming the first
// such line: a face dropped leaves a hole.
void loadObj(Faces &mesh, const QByteArray &bytes);

// A mesh file read for a new object, as every program reads one: the triangles (not yet anchored) and what the
// reader passed over that the user should hear of.
struct MeshImport
{
    Faces mesh;
    // Sentences that name no file: a binary STL header counting fewer triangles than it holds, an ASCII STL
    // without its closing line.
    QStringList warnings;
};
// Faces::importFile of the file at path, which throws when the file gives no model; a file without a single
// triangle throws "no triangles in the file" as well.
MeshImport importMesh(const QString &path);

// Header "STL export " padded to 80 bytes, the count, then the stored normals and the corners.
QByteArray writeBinaryStl(const Faces &mesh);
// Vertex lines with three decimals, then face lines; vertices are shared within a window of the last 1000.
QByteArray writeObj(const Faces &mesh);
