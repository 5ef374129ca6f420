// Checks a firmware container as the host does before flashing it.
//
// fwcheck FILE [--main OUT] [--display OUT]
//
// Prints "main <bytes> display <bytes>" and exits with 0 for a valid container, else prints the host's
// "Crc error loading firmware" and exits with 1. --main and --display write the images out.
#include "host/fw_tool/fwupdater.h"

#include <QFile>
#include <cstdio>
#include <cstring>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: fwcheck FILE [--main OUT] [--display OUT]\n");
    return 2;
}

bool writeAll(const char *path, const QByteArray &bytes)
{
    QFile f(QString::fromLocal8Bit(path));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() && f.flush())
        return true;
    std::fprintf(stderr, "fwcheck: %s: %s\n", path, qPrintable(f.errorString()));
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || argc % 2 != 0)
        return usage();
    QFile in(QString::fromLocal8Bit(argv[1]));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "fwcheck: %s: %s\n", argv[1], qPrintable(in.errorString()));
        return 1;
    }
    const FWUpdater check(in.readAll());
    if (!check.fileValid) {
        std::printf("Crc error loading firmware\n");
        return 1;
    }
    for (int i = 2; i < argc; i += 2) {
        const bool main = std::strcmp(argv[i], "--main") == 0;
        if (!main && std::strcmp(argv[i], "--display") != 0)
            return usage();
        if (!writeAll(argv[i + 1], main ? check.mainImage : check.displayImage))
            return 1;
    }
    std::printf("main %d display %d\n", check.mainImage.size(), check.displayImage.size());
    return 0;
}
