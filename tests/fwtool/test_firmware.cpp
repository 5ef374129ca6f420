#include "common/files.h"
#include "host/fw_tool/firmware.h"
#include "host/fw_tool/flashapplet.h"
#include "host/fw_tool/fwupdater.h"
#include "tests/fwtool/simdevice.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

namespace test_firmware {

const QByteArray mainImage = testImage(10, 1);
const QByteArray displayImage = testImage(20, 2);

// A 546-byte container: the two images at 512 and 522, then the trailer.
QByteArray goodFile()
{
    return makeFirmware(mainImage, displayImage);
}

// The good container's header with one field replaced, sealed with a matching CRC.
QByteArray withField(int field, quint32 value)
{
    QByteArray header = goodFile().left(firmwareHeaderSize);
    putLe32(header, field, value);
    return sealFirmware(header, mainImage + displayImage);
}

QByteArray flipped(QByteArray file, int pos)
{
    file[pos] = char(file[pos] ^ 0x01);
    return file;
}

QString tool(const QString &name)
{
    return QDir(qEnvironmentVariable("STRATEL_TOOLS_DIR", QCoreApplication::applicationDirPath())).filePath(name);
}

// Runs a tool; its standard output, and its exit code in *code.
QByteArray runTool(const QString &name, const QStringList &arguments, int *code)
{
    QProcess p;
    p.start(tool(name), arguments);
    p.waitForFinished(30000);
    *code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return p.readAllStandardOutput();
}

TEST(FirmwareContainer, GoodFileGivesBothImagesAndStaysUnchanged)
{
    const QByteArray file = goodFile();
    ASSERT_EQ(file.size(), 546);
    const QByteArray before = file;
    FWUpdater check(file);
    EXPECT_TRUE(check.fileValid);
    EXPECT_EQ(check.mainImage, mainImage);
    EXPECT_EQ(check.displayImage, displayImage);
    EXPECT_EQ(file, before);
    EXPECT_EQ(check.flashApplet.size(), flashAppletSize);
    // The payload travels scrambled.
    EXPECT_FALSE(file.contains(mainImage));
}

struct BadFile
{
    const char *name;
    QByteArray bytes;
};

TEST(FirmwareContainer, BadFilesAreRefusedAndNothingStarts)
{
    const BadFile cases[] = {
        {"83 bytes", goodFile().left(firmwareMinimumSize - 1)},
        {"a flipped header byte", flipped(goodFile(), 3)},
        {"a flipped payload byte", flipped(goodFile(), 530)},
        {"a flipped trailer byte", flipped(goodFile(), 545)},
        {"sizes past the file", withField(80, 21)},
        {"sizes over 32 bits",
         [] {
             QByteArray header = goodFile().left(firmwareHeaderSize);
             putLe32(header, 72, 0xFFFFFFF0u);
             putLe32(header, 80, 0x40u);
             return sealFirmware(header, mainImage + displayImage);
         }()},
        {"offset 0", withField(68, 0)},
        {"an offset inside the header", withField(76, 500)},
        {"a range into the trailer", withField(76, 524)},
        {"size 0",
         [] {
             QByteArray header = goodFile().left(firmwareHeaderSize);
             putLe32(header, 72, 0);
             putLe32(header, 80, 30);
             putLe32(header, 76, 512);
             return sealFirmware(header, mainImage + displayImage);
         }()},
    };
    for (const BadFile &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(FWUpdater(c.bytes).fileValid);
        FWUpdater job(false, "/dev/null", c.bytes);
        EXPECT_FALSE(job.fileValid);
        EXPECT_FALSE(job.isRunning());
        EXPECT_FALSE(job.succeeded);
        EXPECT_EQ(job.statusText(), "Crc error loading firmware");
    }
}

TEST(FirmwareContainer, ToolsMakeAndCheckContainers)
{
    const QString mainPath = testsupport::writeTempFile("main.bin", mainImage);
    const QString displayPath = testsupport::writeTempFile("display.bin", displayImage);
    const QString out = QDir::temp().filePath("tool.firmware");
    int code = 0;
    runTool("mkfirmware", {mainPath, displayPath, out}, &code);
    ASSERT_EQ(code, 0);
    const QString mainOut = QDir::temp().filePath("main.out");
    EXPECT_EQ(runTool("fwcheck", {out, "--main", mainOut}, &code), "main 10 display 20\n");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(readFile(mainOut), mainImage);
    EXPECT_EQ(readFile(out), goodFile());

    const QStringList bad[] = {{"--main-offset", "0"}, {"--display-offset", "524"}, {"--main-size", "0"}};
    for (const QStringList &options : bad) {
        SCOPED_TRACE(options.join(' ').toStdString());
        runTool("mkfirmware", QStringList{mainPath, displayPath, out} + options, &code);
        ASSERT_EQ(code, 0);
        EXPECT_EQ(runTool("fwcheck", {out}, &code), "Crc error loading firmware\n");
        EXPECT_EQ(code, 1);
    }
    const QString shortFile = testsupport::writeTempFile("short.firmware", goodFile().left(83));
    EXPECT_EQ(runTool("fwcheck", {shortFile}, &code), "Crc error loading firmware\n");

    // A sound container whose main image the flash cannot hold.
    const QString largePath = testsupport::writeTempFile("large.bin", testImage(300 * 1024));
    runTool("mkfirmware", {largePath, displayPath, out}, &code);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(runTool("fwcheck", {out}, &code),
              "Check firmware failed: the main board's image of 307200 bytes does not fit the 262144 bytes of "
              "flash; the board is unchanged\n");
    EXPECT_EQ(code, 1);
}

TEST(FirmwareStatus, NullKeepsTheTextAndMinusOneKeepsANumber)
{
    FWUpdater job(QByteArray{});
    job.onStatus("Erase Flash...", 10, 3);
    job.onStatus("NULL", 120, -1);
    EXPECT_EQ(job.statusText(), "Erase Flash...");
    EXPECT_EQ(job.progressMaximum(), 120);
    EXPECT_EQ(job.progressValue(), 3);
    job.onStatus("Send binary...", -1, 7);
    EXPECT_EQ(job.statusText(), "Send binary...");
    EXPECT_EQ(job.progressMaximum(), 120);
    EXPECT_EQ(job.progressValue(), 7);
}

TEST(FirmwareStatus, LongTextKeepsItsFirst255Bytes)
{
    FWUpdater job(QByteArray{});
    QString text;
    for (int i = 0; i < 300; ++i)
        text += QChar('a' + i % 26);
    job.setStatusText(text);
    EXPECT_EQ(job.statusText(), text.left(255));
}

} // namespace test_firmware
