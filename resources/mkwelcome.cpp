// Build-time writer of the built-in projects through the project writer, in the file form: the welcome project's
// sample scene and the sample that the parameter previews slice.
// Usage: mkwelcome <welcome project> <preview sample>
#include "common/files.h"
#include "slicer/model/project.h"
#include "slicer/model/samplescene.h"

#include <cstdio>

namespace {

bool write(const char *path, void (*build)(Project &))
{
    Project project;
    build(project);
    QString reason;
    if (writeFile(QString::fromLocal8Bit(path), project.saveToStr(false), &reason))
        return true;
    std::fprintf(stderr, "mkwelcome: cannot write %s: %s\n", path, qPrintable(reason));
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: mkwelcome <welcome project> <preview sample>\n");
        return 2;
    }
    return write(argv[1], buildSampleScene) && write(argv[2], buildPreviewSample) ? 0 : 1;
}
