// Firmware files are read whole before they are checked: from regular files of at most a megabyte only, so that
// a FIFO cannot hold the program that reads it and a device cannot take its memory.
#include "common/files.h"
#include "host/fw_tool/firmware.h"
#include "host/fw_tool/firmwarefile.h"
#include "host/fw_tool/sam-ba.h"
#include "tests/fwtool/simdevice.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <unistd.h>

namespace test_firmwarefile {

TEST(FirmwareFile, ReadFromSmallRegularFilesOnly)
{
    const QByteArray largestContainer = makeFirmware(testImage(flashCapacity, 1), testImage(flashCapacity, 2));
    const QString largest = testsupport::writeTempFile("largest.firmware", largestContainer);
    const QString large = testsupport::writeTempFile("large.firmware", QByteArray(maxFirmwareFileBytes + 1, 'x'));
    const testsupport::WaitingFifo fifo("fifo.firmware", makeFirmware(testImage(10, 1), {}));
    const struct
    {
        QString path;
        std::string says;
    } cases[] = {
        {fifo.path,
         '"' + fifo.path.toStdString() + "\" is a FIFO, not a firmware file: only regular files can be loaded"},
        {"/dev/zero", "\"/dev/zero\" is a character device, not a firmware file: only regular files can be loaded"},
        {large, '"' + large.toStdString() + "\" is too large to load: 2 MB, at most 1 MB"},
        {largest, "read"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(testsupport::thrownText([&] { readFirmwareFile(c.path); }, "read"), c.says);
    }
    EXPECT_EQ(readFirmwareFile(largest), largestContainer);
}

// Runs one of the firmware tools to its end.
void runTool(QProcess &p, const char *tool, const QStringList &args)
{
    p.start(QDir(qEnvironmentVariable("STRATEL_TOOLS_DIR", QCoreApplication::applicationDirPath())).filePath(tool),
            args);
    ASSERT_TRUE(p.waitForFinished(30000));
}

// The tools that read firmware files say why they refuse one and end at once.
TEST(FirmwareFile, ToolsRefuseWhatIsNoRegularFile)
{
    const QString image = testsupport::writeTempFile("image.bin", testImage(10, 1));
    const testsupport::WaitingFifo fifo("tool.fifo", makeFirmware(testImage(10, 1), testImage(10, 2)));
    const QString says = "\"" + fifo.path + "\" is a FIFO, not a firmware file: only regular files can be loaded\n";
    const struct
    {
        const char *tool;
        QStringList args;
    } cases[] = {
        {"fwcheck", {fifo.path}},
        {"mkfirmware", {image, fifo.path, testsupport::tempRoot() + "/out.firmware"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tool);
        QProcess p;
        runTool(p, c.tool, c.args);
        EXPECT_EQ(p.exitCode(), 1);
        EXPECT_EQ(QString::fromLocal8Bit(p.readAllStandardError()), c.tool + QString(": ") + says);
        EXPECT_FALSE(QFile::exists(testsupport::tempRoot() + "/out.firmware"));
    }
}

// An output that is one of the tool's inputs, by its name, through a link or as a hard link, is refused before
// anything is written: the input stays as it was.
TEST(FirmwareFile, ToolsNeverWriteOverTheirInput)
{
    const QByteArray mainImage = testImage(10, 1), displayImage = testImage(10, 2);
    const QByteArray container = makeFirmware(mainImage, displayImage);
    const QString dir = testsupport::tempRoot() + "/same/";
    const QString fw = testsupport::writeTempFile("same/a.firmware", container);
    const QString main = testsupport::writeTempFile("same/main.bin", mainImage);
    const QString display = testsupport::writeTempFile("same/display.bin", displayImage);
    ASSERT_TRUE(QFile::link(fw, dir + "link.firmware"));
    ASSERT_TRUE(QFile::link(display, dir + "link.bin"));
    ASSERT_EQ(::link(QFile::encodeName(main).constData(), QFile::encodeName(dir + "hard.bin").constData()), 0);
    const struct
    {
        const char *tool;
        QStringList args;
        QString output, input;
    } cases[] = {
        {"fwcheck", {fw, "--main", fw}, fw, fw},
        {"fwcheck", {fw, "--display", dir + "link.firmware"}, dir + "link.firmware", fw},
        {"mkfirmware", {main, display, main}, main, main},
        {"mkfirmware", {main, display, dir + "link.bin"}, dir + "link.bin", display},
        {"mkfirmware", {main, display, dir + "hard.bin"}, dir + "hard.bin", main},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QProcess p;
        runTool(p, c.tool, c.args);
        EXPECT_EQ(p.exitCode(), 2);
        EXPECT_EQ(QString::fromLocal8Bit(p.readAllStandardError()),
                  QString("%1: the output \"%2\" is the same file as the input \"%3\", which writing it would "
                          "destroy\n")
                      .arg(c.tool, c.output, c.input));
        EXPECT_EQ(readFile(fw), container);
        EXPECT_EQ(readFile(main), mainImage);
        EXPECT_EQ(readFile(display), displayImage);
    }
}

} // namespace test_firmwarefile
