// Firmware files are read whole before they are checked: from regular files of at most a megabyte only, so that
// a FIFO cannot hold the program that reads it and a device cannot take its memory.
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
        p.start(
            QDir(qEnvironmentVariable("STRATEL_TOOLS_DIR", QCoreApplication::applicationDirPath())).filePath(c.tool),
            c.args);
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 1);
        EXPECT_EQ(QString::fromLocal8Bit(p.readAllStandardError()), c.tool + QString(": ") + says);
        EXPECT_FALSE(QFile::exists(testsupport::tempRoot() + "/out.firmware"));
    }
}

} // namespace test_firmwarefile
