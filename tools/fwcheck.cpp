// Checks a firmware container as the host does before flashing it.
//
// fwcheck FILE [--main OUT] [--display OUT]
//
// Prints "main <bytes> display <bytes>" and exits with 0 for a valid container whose images fit the boards'
// flash, else prints the host's reason, the check that failed ("Crc error loading firmware" for a damaged file),
// and exits with 1. --main and --display write the images out.
#include "host/fw_tool/firmwarefile.h"
#include "host/fw_tool/fwupdater.h"
#include "tools/toolargs.h"

#include <cstdio>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: fwcheck FILE [--main OUT] [--display OUT]\n");
    return 2;
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QString reason;
    if (writeFile(path, bytes, &reason))
        return true;
    std::fprintf(stderr, "fwcheck: %s: %s\n", qPrintable(path), qPrintable(reason));
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    const QCommandLineOption mainOption("main", "", "OUT"), displayOption("display", "", "OUT");
    QCommandLineParser parser;
    if (parseToolArguments(parser, {mainOption, displayOption}, argumentList(argc, argv)).kind != ArgumentFault::None ||
        parser.positionalArguments().size() != 1)
        return usage();
    const QString path = parser.positionalArguments().first();
    const QStringList outputs = parser.values(mainOption) + parser.values(displayOption);
    const QString namedTwice = outputNamedTwiceFault(outputs);
    if (!namedTwice.isEmpty()) {
        std::fprintf(stderr, "fwcheck: %s\n", qPrintable(namedTwice));
        return 2;
    }
    for (const QString &out : outputs) {
        const QString sameFile = outputIsInputFault(out, {path});
        if (!sameFile.isEmpty()) {
            std::fprintf(stderr, "fwcheck: %s\n", qPrintable(sameFile));
            return 2;
        }
    }
    QByteArray file;
    try {
        file = readFirmwareFile(path);
    } catch (const QString &reason) {
        std::fprintf(stderr, "fwcheck: %s\n", qPrintable(reason));
        return 1;
    }
    const FWUpdater check(file);
    if (!check.fileValid) {
        std::printf("%s\n", qPrintable(check.statusText()));
        return 1;
    }
    for (const QString &out : parser.values(mainOption))
        if (!writeAll(out, check.mainImage))
            return 1;
    for (const QString &out : parser.values(displayOption))
        if (!writeAll(out, check.displayImage))
            return 1;
    std::printf("main %d display %d\n", check.mainImage.size(), check.displayImage.size());
    return 0;
}
