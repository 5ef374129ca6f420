// stratel-genmesh: writes the generated test models of the slicing benchmarks as binary STL files (OBJ for a
// name ending in .obj).
// Every model is closed (cylsoup up to the rounding of its corners) and outward-facing, in millimetres, Z up, centred
// on the Z axis and standing on z = 0. `fit` brings a mesh from elsewhere into the same frame, scaled down to a size
// when it is larger, so that every slicer of a benchmark reads the same file.
#include "common/exceptiontext.h"
#include "common/files.h"
#include "slicer/model/faces.h"
#include "slicer/model/fileformats.h"
#include "slicer/model/meshgen.h"
#include "tools/toolargs.h"

#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

struct Model
{
    const char *name;
    int defaultTriangles; // 0: fixed tessellation
    std::function<Faces(int)> make;
};

const Model models[] = {
    {"cube", 0, [](int) { return meshgen::cube(); }},
    {"sphere", 40000, meshgen::sphere},
    {"torus", 160000, meshgen::torus},
    {"tower", 0, [](int) { return meshgen::tower(); }},
    {"pegs", 0, [](int) { return meshgen::pegs(); }},
    {"overhang", 0, [](int) { return meshgen::overhang(); }},
    {"cylinder", 48000, meshgen::cylinder},
    // Written triangle by triangle, each corner moved up to 0.01 mm on its own: a quarter of the shortest edge of
    // 48,000 triangles and more, so that no corner meets its neighbours' exactly.
    {"cylsoup", 48000, [](int triangles) { return meshgen::soup(meshgen::cylinder(triangles), 0.01f); }},
};

const char usageText[] =
    "usage: stratel-genmesh cube|sphere|torus|tower|pegs|overhang|cylinder|cylsoup OUT.stl [--triangles N]\n"
    "       stratel-genmesh fit IN.stl|IN.obj OUT.stl --size MM\n"
    "  OUT.stl        binary STL, or OBJ when the name ends in .obj\n"
    "  --triangles N  about N triangles (sphere, torus, cylinder and cylsoup only)\n"
    "  --size MM      fit: the largest side after scaling (meshes no larger keep their size)\n";

int usage()
{
    std::fputs(usageText, stderr);
    return 2;
}

// Writes the mesh or says why not; the exit status of the program.
int writeMesh(const Faces &mesh, const char *out)
{
    const QString path = QString::fromLocal8Bit(out);
    // A model file's name gets its type's format (OBJ for .obj), any other name binary STL, so that a device such
    // as /dev/null takes it too.
    QByteArray bytes;
    try {
        bytes = mesh.exportData(isFileOfKind(path, FileKind::Model) ? dotSuffix(path) : ".stl");
    } catch (...) {
        std::fprintf(stderr, "stratel-genmesh: %s\n", qPrintable(exceptionText()));
        return 1;
    }
    QString reason;
    if (!writeFile(path, bytes, &reason)) {
        std::fprintf(stderr, "stratel-genmesh: cannot write %s: %s\n", out, qPrintable(reason));
        return 1;
    }
    std::printf("%s: %d triangles\n", out, int(mesh.faces.size()));
    return 0;
}

// The mesh in the file, scaled down evenly until its largest side is at most size, centred on the Z axis and
// standing on z = 0.
int fitMesh(const char *in, const char *out, double size)
{
    Faces mesh;
    try {
        mesh.importFile(QString::fromLocal8Bit(in));
    } catch (...) {
        std::fprintf(stderr, "stratel-genmesh: %s\n", qPrintable(exceptionText()));
        return 1;
    }
    if (mesh.faces.isEmpty()) {
        std::fprintf(stderr, "stratel-genmesh: %s holds no triangles\n", in);
        return 1;
    }
    // The mesh is Y up here: x and z lie on the bed.
    const Box3f box = mesh.boundingBox();
    const V3f extent = box.max - box.min;
    const double largest = std::max({double(extent.x), double(extent.y), double(extent.z)});
    const float scale = largest > size ? float(size / largest) : 1.0f;
    const V3f anchor((box.min.x + box.max.x) / 2, box.min.y, (box.min.z + box.max.z) / 2);
    for (Face &f : mesh.faces)
        f = Face((f.a - anchor) * scale, (f.b - anchor) * scale, (f.c - anchor) * scale);
    return writeMesh(mesh, out);
}

} // namespace

int main(int argc, char **argv)
{
    const QStringList args = argumentList(argc, argv);
    const QCommandLineOption trianglesOption("triangles", "", "N"), sizeOption("size", "", "MM"),
        help(QStringList{"h", "help"});
    QCommandLineParser parser;
    const ArgumentFault fault = parseToolArguments(parser, {trianglesOption, sizeOption, help}, args);
    if (parser.isSet(help)) {
        std::fputs(usageText, stdout);
        return 0;
    }
    QList<QByteArray> positional;
    for (const QString &a : parser.positionalArguments())
        positional << a.toLocal8Bit();
    const bool fit = !positional.isEmpty() && positional.first() == "fit";
    if (fault.kind != ArgumentFault::None || positional.size() != (fit ? 3 : 2) ||
        parser.isSet(fit ? trianglesOption : sizeOption))
        return usage();
    long triangles = 0;
    if (parser.isSet(trianglesOption)) {
        const QByteArray text = parser.value(trianglesOption).toLocal8Bit();
        char *end = nullptr;
        triangles = std::strtol(text.constData(), &end, 10);
        if (*end || triangles < 16 || triangles > 20000000) {
            std::fprintf(stderr, "stratel-genmesh: --triangles wants a number from 16 to 20000000\n");
            return 2;
        }
    }
    if (fit) {
        if (!parser.isSet(sizeOption))
            return usage();
        const QByteArray text = parser.value(sizeOption).toLocal8Bit();
        char *end = nullptr;
        const double size = std::strtod(text.constData(), &end);
        if (*end || !(size >= 1 && size <= 10000)) {
            std::fprintf(stderr, "stratel-genmesh: --size wants millimetres from 1 to 10000\n");
            return 2;
        }
        return fitMesh(positional[1].constData(), positional[2].constData(), size);
    }
    const char *name = positional[0].constData(), *out = positional[1].constData();
    for (const Model &m : models) {
        if (std::strcmp(m.name, name) != 0)
            continue;
        if (triangles && !m.defaultTriangles) {
            std::fprintf(stderr,
                         "stratel-genmesh: %s has a fixed tessellation; --triangles applies to sphere, torus, "
                         "cylinder and cylsoup\n",
                         name);
            return 2;
        }
        return writeMesh(m.make(triangles ? int(triangles) : m.defaultTriangles), out);
    }
    std::fprintf(stderr, "stratel-genmesh: unknown model \"%s\"\n", name);
    return usage();
}
