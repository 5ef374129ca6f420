// Reads arbitrary bytes as OBJ. The reader throws only for a vertex number that no float holds or a face corner that
// names no vertex, naming its line; every triangle it reads is written as one face that reads back as one triangle.
#include "slicer/model/meshfile.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    Faces mesh;
    try {
        mesh.importFile(bytes, ".obj");
    } catch (const QString &e) {
        if (!e.startsWith("OBJ loader: line "))
            std::abort();
        return 0;
    } catch (...) {
        std::abort();
    }
    Faces back;
    loadObj(back, writeObj(mesh));
    if (back.faces.size() != mesh.faces.size())
        std::abort();
    return 0;
}
