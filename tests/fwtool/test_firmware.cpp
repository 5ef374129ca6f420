#include "common/files.h"
#include "host/fw_tool/firmware.h"
#include "host/fw_tool/flashapplet.h"
#include "host/fw_tool/fwupdater.h"
#include "tests/fwtool/simdevice.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <initializer_list>
#include <random>
#include <utility>
#include <vector>

namespace test_firmware {

const QByteArray mainImage = testImage(10, 1);
const QByteArray displayImage = testImage(20, 2);

// A 546-byte container: the two images at 512 and 522, then the trailer.
QByteArray goodFile()
{
    return makeFirmware(mainImage, displayImage);
}

// The good container's header with fields replaced, sealed with a matching CRC over the payload's first bytes
// (all of it by default).
QByteArray withFields(std::initializer_list<std::pair<int, quint32>> fields, int payloadSize = 30)
{
    QByteArray header = goodFile().left(firmwareHeaderSize);
    for (const auto &[field, value] : fields)
        putLe32(header, field, value);
    return sealFirmware(header, (mainImage + displayImage).left(payloadSize));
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

// Runs a tool; its standard output, its exit code in *code and, when asked, its standard error in *said.
QByteArray runTool(const QString &name, const QStringList &arguments, int *code, QByteArray *said = nullptr)
{
    QProcess p;
    p.start(tool(name), arguments);
    p.waitForFinished(30000);
    *code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    if (said)
        *said = p.readAllStandardError();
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
    QString reason;
};

// The good container has a main image of 10 bytes at 512, a display image of 20 at 522, its images end at 542.
std::vector<BadFile> badFiles()
{
    return {
        {"83 bytes", goodFile().left(firmwareMinimumSize - 1),
         "Crc error loading firmware: the file is cut short: 83 bytes, less than the 84 of a container's header "
         "fields"},
        {"cut after 300 bytes", goodFile().left(300),
         "Crc error loading firmware: the file is cut short: 300 bytes, where its header declares 546"},
        {"a flipped header byte", flipped(goodFile(), 3), "Crc error loading firmware"},
        {"a flipped payload byte", flipped(goodFile(), 530), "Crc error loading firmware"},
        {"a flipped trailer byte", flipped(goodFile(), 545), "Crc error loading firmware"},
        // A damaged header is a checksum error, whatever it now declares.
        {"a flipped offset byte", flipped(goodFile(), 76), "Crc error loading firmware"},
        {"sizes past the file", withFields({{80, 21}}),
         "Crc error loading firmware: the file is cut short: 546 bytes, where its header declares 547"},
        {"sizes over 32 bits", withFields({{68, 1088}, {72, 0xFFFFFFF0u}, {76, 512}, {80, 576}}),
         "Crc error loading firmware: the file is cut short: 546 bytes, where its header declares 4294968372"},
        // A header that declares more than the file holds in ranges no container has is no container's.
        {"sizes over 32 bits, not one after the other", withFields({{72, 0xFFFFFFF0u}, {80, 0x40u}}),
         "Crc error loading firmware: the file is not a firmware container: its header declares a main image of "
         "4294967280 bytes at 512 and a display image of 64 bytes at 522, not one after the other behind its "
         "512-byte header"},
        {"an empty main image", withFields({{72, 0}, {76, 512}, {80, 30}}),
         "Range error loading firmware: the main image is empty"},
        {"an empty display image", withFields({{80, 0}}, 10),
         "Range error loading firmware: the display image is empty"},
        {"offset 0", withFields({{68, 0}}),
         "Range error loading firmware: the main image starts at 0, inside the 512-byte header"},
        {"an offset inside the header", withFields({{76, 500}}),
         "Range error loading firmware: the display image starts at 500, inside the 512-byte header"},
        {"a range into the trailer", withFields({{76, 524}}),
         "Range error loading firmware: the display image (20 bytes at 524) reaches past the images' end at 542"},
        {"a range far past the file", withFields({{68, 0xFFFFFFF0u}}),
         "Range error loading firmware: the main image (10 bytes at 4294967280) reaches past the images' end at 542"},
        {"the display image over the main one's end", withFields({{76, 520}}),
         "Range error loading firmware: the display image (bytes 520 to 539) overlaps the main image (bytes 512 to "
         "521)"},
        {"the main image over the display one's end", withFields({{68, 530}, {76, 512}}),
         "Range error loading firmware: the display image (bytes 512 to 531) overlaps the main image (bytes 530 to "
         "539)"},
    };
}

// Random bytes are no container, and the refusal says so rather than taking them for one cut short.
TEST(FirmwareContainer, RandomBytesAreNoContainer)
{
    std::mt19937 random(99);
    QByteArray bytes(300000, '\0');
    for (char &b : bytes)
        b = char(random());
    QByteArray mainOut, displayOut;
    const QString reason = readFirmware(bytes, &mainOut, &displayOut);
    EXPECT_TRUE(reason.startsWith("Crc error loading firmware: the file is not a firmware container: its header "
                                  "declares a main image of "))
        << reason.toStdString();
    EXPECT_FALSE(reason.contains("cut short")) << reason.toStdString();
}

// The host's check refuses each bad container with the check that failed, in the check-only and the flashing
// use alike, and starts nothing.
TEST(FirmwareContainer, BadFilesAreRefusedWithTheirReasonAndNothingStarts)
{
    for (const BadFile &c : badFiles()) {
        SCOPED_TRACE(c.name);
        const FWUpdater check(c.bytes);
        EXPECT_FALSE(check.fileValid);
        EXPECT_EQ(check.statusText(), c.reason);
        FWUpdater job(false, "/dev/null", c.bytes);
        EXPECT_FALSE(job.fileValid);
        EXPECT_FALSE(job.isRunning());
        EXPECT_FALSE(job.succeeded());
        EXPECT_EQ(job.statusText(), c.reason);
    }
}

// fwcheck says what the host says, for a bad container and for a sound one; mkfirmware makes both.
TEST(FirmwareContainer, ToolsMakeAndCheckContainers)
{
    for (const BadFile &c : badFiles()) {
        SCOPED_TRACE(c.name);
        int code = 0;
        EXPECT_EQ(runTool("fwcheck", {testsupport::writeTempFile("bad.firmware", c.bytes)}, &code),
                  c.reason.toUtf8() + '\n');
        EXPECT_EQ(code, 1);
    }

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
    // One file named as two outputs would hold only the last image: refused, by any spelling, and nothing written.
    const QString twice = QDir::temp().filePath("twice.out");
    for (const QStringList &outputs : {QStringList{"--main", twice, "--display", twice},
                                       QStringList{"--main", twice, "--display", QDir::tempPath() + "/./twice.out"},
                                       QStringList{"--display", twice, "--display", twice}}) {
        SCOPED_TRACE(outputs.join(' ').toStdString());
        QFile::remove(twice);
        QByteArray said;
        EXPECT_EQ(runTool("fwcheck", QStringList{out} + outputs, &code, &said), "");
        EXPECT_EQ(code, 2);
        EXPECT_TRUE(said.contains("are the same file")) << said.toStdString();
        EXPECT_FALSE(QFile::exists(twice));
    }

    // Changed fields give a container only where the host takes it; else mkfirmware writes nothing and says why.
    const QByteArray tooLarge = "Check firmware failed: the main board's image of 307200 bytes does not fit the "
                                "262144 bytes of flash; the board is unchanged";
    const QString largePath = testsupport::writeTempFile("large.bin", testImage(300 * 1024));
    const struct
    {
        QStringList arguments;
        int code;
        QByteArray said; // the beginning of what mkfirmware writes to its standard error
    } made[] = {
        {{mainPath, displayPath, out, "--main-offset", "0"},
         1,
         "mkfirmware: Range error loading firmware: the main image starts at 0, inside the 512-byte header\n"},
        {{mainPath, displayPath, out, "--display-size", "0"},
         1,
         "mkfirmware: Range error loading firmware: the display image is empty\n"},
        {{mainPath, displayPath, out, "--display-offset", "520"},
         1,
         "mkfirmware: Range error loading firmware: the display image (bytes 520 to 539) overlaps the main image "
         "(bytes 512 to 521)\n"},
        {{mainPath, displayPath, out, "--main-offset", "4294967295"},
         1,
         "mkfirmware: Range error loading firmware: the main image (10 bytes at 4294967295) reaches past the images' "
         "end at 542\n"},
        {{mainPath, displayPath, out, "--main-size", "-5"},
         2,
         "mkfirmware: --main-size -5: not a number from 0 to 4294967295\n"},
        {{mainPath, displayPath, out, "--display-offset", "4294967296"},
         2,
         "mkfirmware: --display-offset 4294967296: not a number from 0 to 4294967295\n"},
        {{largePath, displayPath, out}, 1, "mkfirmware: " + tooLarge + '\n'},
        {{mainPath, displayPath, out, "--display-size", "10"}, 0, ""},
    };
    for (const auto &m : made) {
        SCOPED_TRACE(m.arguments.join(' ').toStdString());
        QFile::remove(out);
        QByteArray said;
        runTool("mkfirmware", m.arguments, &code, &said);
        EXPECT_EQ(code, m.code);
        EXPECT_TRUE(said.startsWith(m.said)) << said.toStdString();
        EXPECT_EQ(QFile::exists(out), m.code == 0);
    }
    // The last, a display image of its first 10 bytes, is sound.
    EXPECT_EQ(runTool("fwcheck", {out}, &code), "main 10 display 10\n");
    EXPECT_EQ(code, 0);

    // A sound container whose main image the flash cannot hold.
    const QString large =
        testsupport::writeTempFile("large.firmware", makeFirmware(testImage(300 * 1024), displayImage));
    EXPECT_EQ(runTool("fwcheck", {large}, &code), tooLarge + '\n');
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
