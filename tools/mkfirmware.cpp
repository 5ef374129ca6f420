// Makes a firmware container from the two firmware images, for tests and for trying the host's firmware
// update with the simulators.
//
// mkfirmware MAIN DISPLAY OUT [--main-offset N] [--main-size N] [--display-offset N] [--display-size N]
//
// The images follow each other behind the 512-byte header. The options write other numbers into the header
// before the trailer is computed, which makes containers with a good CRC and bad ranges.
#include "host/fw_tool/firmware.h"

#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: mkfirmware MAIN DISPLAY OUT [--main-offset N] [--main-size N] "
                         "[--display-offset N] [--display-size N]\n");
    return 2;
}

bool readAll(const char *path, QByteArray *bytes)
{
    QFile f(QString::fromLocal8Bit(path));
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "mkfirmware: %s: %s\n", path, qPrintable(f.errorString()));
        return false;
    }
    *bytes = f.readAll();
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4)
        return usage();
    QByteArray mainImage, displayImage;
    if (!readAll(argv[1], &mainImage) || !readAll(argv[2], &displayImage))
        return 1;
    // Where each option writes its number in the header.
    const struct
    {
        const char *option;
        int field;
    } fields[] = {{"--main-offset", 68}, {"--main-size", 72}, {"--display-offset", 76}, {"--display-size", 80}};
    QByteArray file = makeFirmware(mainImage, displayImage);
    QByteArray header = file.left(firmwareHeaderSize);
    bool overridden = false;
    for (int i = 4; i < argc; i += 2) {
        int field = -1;
        for (const auto &f : fields)
            if (std::strcmp(argv[i], f.option) == 0)
                field = f.field;
        if (field < 0 || i + 1 >= argc)
            return usage();
        putLe32(header, field, quint32(std::strtoul(argv[i + 1], nullptr, 0)));
        overridden = true;
    }
    if (overridden)
        file = sealFirmware(header, mainImage + displayImage);
    QFile out(QString::fromLocal8Bit(argv[3]));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(file) != file.size() || !out.flush()) {
        std::fprintf(stderr, "mkfirmware: %s: %s\n", argv[3], qPrintable(out.errorString()));
        return 1;
    }
    return 0;
}
