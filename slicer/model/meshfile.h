#pragma once
// STL (binary and ASCII) and OBJ readers and writers; Faces::importFile and exportData pick them by the file's
// type (slicer/model/fileformats.h). The program works with Y up, STL files with Z up: the
// STL code maps (x, y, z) in the file to (x, z, -y) here, and back when writing. OBJ coordinates pass as
// they are. The readers append to the mesh and recompute every normal; none of them sets the hash.
#include "slicer/model/faces.h"

#include <QStringList>

// Binary when the file has 84 bytes or more and the high byte of the triangle count (offset 83) is below 10
// as a signed byte, else ASCII. A file that begins with "solid" but fails the binary size check is ASCII
// text after all. Throws "STL loader: empty file." and "STL loader: Corrupt BinarySTL, triangleCnt >
// filesize".
void loadStl(Faces &mesh, const QByteArray &bytes);
// The triangle count in the header of a file that begins with head (its first 84 bytes will do) and has size
// bytes, when loadStl reads it as binary STL; -1 when it does not. Bytes after the counted records are ignored.
qint64 binaryStlCount(const QByteArray &head, qint64 size);
void loadBinaryStl(Faces &mesh, const QByteArray &bytes);
void loadAsciiStl(Faces &mesh, const QByteArray &bytes);
// Vertices and faces (fans); face corners may be negative (relative) and carry texture and normal indices.
// A face with a corner that is not a number or lies outside the vertices read so far is dropped.
void loadObj(Faces &mesh, const QByteArray &bytes);

// A mesh file read for a new object, as every program reads one: the triangles (not yet anchored) and what the
// reader passed over that the user should hear of.
struct MeshImport
{
    Faces mesh;
    QStringList warnings; // sentences that name no file: a binary STL header counting fewer triangles than it holds
};
// Faces::importFile of the file at path, which throws when the file gives no model; a file without a single
// triangle throws "no triangles in the file" as well.
MeshImport importMesh(const QString &path);

// Header "STL export " padded to 80 bytes, the count, then the stored normals and the corners.
QByteArray writeBinaryStl(const Faces &mesh);
// Vertex lines with three decimals, then face lines; vertices are shared within a window of the last 1000.
QByteArray writeObj(const Faces &mesh);
