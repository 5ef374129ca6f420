// Reads arbitrary bytes as STL, as they come and behind a text header. The reader may refuse with its own
// messages only; what it reads must survive the binary writer and reader bit for bit.
#include "slicer/model/meshfile.h"

#include <QString>
#include <QtGlobal>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void check(const QByteArray &bytes)
{
    Faces mesh;
    try {
        mesh.importFile(bytes, ".stl");
    } catch (const char *e) {
        if (std::strcmp(e, "STL loader: empty file.") != 0)
            std::abort();
        return;
    } catch (const QString &e) {
        if (!e.startsWith("Faces::importFile() non-finite coordinates in triangle ") &&
            !e.startsWith("STL loader: Corrupt BinarySTL, triangleCnt > filesize (") &&
            !e.startsWith("STL loader: line "))
            std::abort();
        return;
    }
    Faces back;
    loadBinaryStl(back, writeBinaryStl(mesh));
    if (back.faces.size() != mesh.faces.size())
        std::abort();
    for (int i = 0; i < mesh.faces.size(); ++i)
        if (std::memcmp(&back.faces[i].a, &mesh.faces[i].a, 36) != 0)
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    check(bytes);
    check("solid x\n" + bytes);
    return 0;
}
