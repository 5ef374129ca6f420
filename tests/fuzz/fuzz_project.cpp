// Loads arbitrary bytes as a project file and as an undo snapshot into a project that already holds objects.
// Refused data must leave the project exactly as it was; accepted data must save and load back to the same
// bytes.
#include "slicer/model/project.h"

#include <cstdint>
#include <cstdlib>

namespace {

void fill(Project &p)
{
    Faces mesh;
    mesh.faces.append(Face(V3f(0, 0, 0), V3f(1, 0, 0), V3f(0, 1, 0)));
    p.objects.append(Obj(&p.cache));
    p.objects.last().name = "keep";
    p.objects.last().mesh = p.cache.add(mesh);
    p.objects.last().meshChanged();
    p.supports.append(SupportBar(V3f(0, 5, 0), V3f(0, 0, 0), 1));
    p.updateNames();
}

void check(const QByteArray &bytes, bool byHash)
{
    Project p;
    fill(p);
    const QByteArray before = p.saveToStr(false);
    const auto unchanged = [&] {
        if (p.saveToStr(false) != before)
            std::abort();
    };
    try {
        p.loadFromStr(bytes, byHash);
    } catch (const char *) {
        unchanged();
        return;
    } catch (const QString &) {
        unchanged();
        return;
    }
    const QByteArray saved = p.saveToStr(false);
    Project again;
    again.loadFromStr(saved, false);
    if (again.saveToStr(false) != saved)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    check(bytes, false);
    check(bytes, true);
    check(QByteArray("\x98\xED\xDA\xEE", 4) + bytes, false);
    return 0;
}
