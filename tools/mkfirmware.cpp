// Makes a firmware container from the two firmware images, for tests and for trying the host's firmware
// update with the simulators.
//
// mkfirmware MAIN DISPLAY OUT [--main-offset N] [--main-size N] [--display-offset N] [--display-size N]
//
// The images follow each other behind the 512-byte header. The options write other numbers (0 to 4294967295)
// into the header before the trailer is computed: the container then holds as many of the images' bytes, from the
// first, as its two sizes declare. A container the host would refuse (bad ranges, an image larger than its board's
// flash) is not written: the host's reason is printed and the exit status is 1.
#include "host/fw_tool/firmware.h"
#include "host/fw_tool/firmwarefile.h"
#include "host/fw_tool/fwupdater.h"
#include "tools/toolargs.h"

#include <algorithm>
#include <climits>
#include <cstdio>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: mkfirmware MAIN DISPLAY OUT [--main-offset N] [--main-size N] "
                         "[--display-offset N] [--display-size N]\n");
    return 2;
}

bool readAll(const QString &path, QByteArray *bytes)
{
    try {
        *bytes = readFirmwareFile(path);
        return true;
    } catch (const QString &reason) {
        std::fprintf(stderr, "mkfirmware: %s\n", qPrintable(reason));
        return false;
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Where each option writes its number in the header.
    const struct
    {
        QCommandLineOption option;
        int field;
    } fields[] = {{QCommandLineOption("main-offset", "", "N"), 68},
                  {QCommandLineOption("main-size", "", "N"), 72},
                  {QCommandLineOption("display-offset", "", "N"), 76},
                  {QCommandLineOption("display-size", "", "N"), 80}};
    QList<QCommandLineOption> options;
    for (const auto &f : fields)
        options << f.option;
    QCommandLineParser parser;
    if (parseToolArguments(parser, options, argumentList(argc, argv)).kind != ArgumentFault::None)
        return usage();
    const QStringList paths = parser.positionalArguments();
    if (paths.size() != 3)
        return usage();
    const QString sameFile = outputIsInputFault(paths[2], {paths[0], paths[1]});
    if (!sameFile.isEmpty()) {
        std::fprintf(stderr, "mkfirmware: %s\n", qPrintable(sameFile));
        return 2;
    }
    QByteArray mainImage, displayImage;
    if (!readAll(paths[0], &mainImage) || !readAll(paths[1], &displayImage))
        return 1;
    QByteArray file = makeFirmware(mainImage, displayImage);
    QByteArray header = file.left(firmwareHeaderSize);
    bool overridden = false;
    for (const auto &f : fields) {
        if (!parser.isSet(f.option))
            continue;
        const QString text = parser.value(f.option);
        bool ok = false;
        const qulonglong value = text.toULongLong(&ok, 0);
        if (!ok || value > 0xFFFFFFFFu) {
            std::fprintf(stderr, "mkfirmware: --%s %s: not a number from 0 to 4294967295\n",
                         qPrintable(f.option.names().first()), qPrintable(text));
            return usage();
        }
        putLe32(header, f.field, quint32(value));
        overridden = true;
    }
    if (overridden) {
        const qint64 declared = qint64(getLe32(header, 72)) + getLe32(header, 80); // the two sizes
        file = sealFirmware(header, (mainImage + displayImage).left(int(std::min<qint64>(declared, INT_MAX))));
    }
    // Checked as the host checks it before flashing, so that what is written is a container it takes.
    const FWUpdater check(file);
    if (!check.fileValid) {
        std::fprintf(stderr, "mkfirmware: %s\n", qPrintable(check.statusText()));
        return 1;
    }
    QString reason;
    if (!writeFile(paths[2], file, &reason)) {
        std::fprintf(stderr, "mkfirmware: %s: %s\n", qPrintable(paths[2]), qPrintable(reason));
        return 1;
    }
    return 0;
}
