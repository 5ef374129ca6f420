// Build-time writer of the welcome project: the sample scene through the project writer, in the file form.
// Usage: mkwelcome <output file>
#include "common/files.h"
#include "slicer/model/project.h"
#include "slicer/model/samplescene.h"

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkwelcome <output file>\n");
        return 2;
    }
    Project project;
    buildSampleScene(project);
    QString reason;
    if (!writeFile(QString::fromLocal8Bit(argv[1]), project.saveToStr(false), &reason)) {
        std::fprintf(stderr, "mkwelcome: cannot write %s: %s\n", argv[1], qPrintable(reason));
        return 1;
    }
    return 0;
}
