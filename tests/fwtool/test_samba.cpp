/*
 * Flashes test images through the boot-loader client into a simulated boot loader and compares the
 * client's reports with what the simulator saw. Most tests go through one helper, which starts a
 * simulator, opens its port, runs the client once and copies its result, exception text, statuses,
 * progress and time together with the simulator's logged steps and flash dump. Two filters then
 * cut the step log down to the commands or the image transfer a test is about. Where the bytes
 * themselves matter, a test talks to the simulator or to a bare pseudo-terminal directly.
 */
#include "host/fw_tool/flashapplet.h"
#include "host/fw_tool/sam-ba.h"
#include "tests/common/waituntil.h"
#include "tests/fwtool/simdevice.h"
#include "tests/support/testsupport.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace test_samba {

// What one run left behind, from both ends: result, thrown, statuses, range, value and seconds
// come from the client, steps and dump from the simulator. It holds copies, because the simulator
// and the port end with the helper that fills it.
struct Flashing
{
    // Stays 99 when Program throws, since the assignment is then never reached; that is why checks
    // of the result print thrown beside it.
    unsigned result = 99;
    std::string thrown;
    QList<QByteArray> steps;
    QByteArray dump;
    QStringList statuses;
    // The last progress maximum and value the client reported; -1 means that it reported none.
    int range = -1;
    int value = -1;
    double seconds = 0;
};

// Flashes the image in the mode through a sambasim started with the options.
Flashing program(const QStringList &options, const QByteArray &image, SAM_BA::TransferMode mode)
{
    Flashing run;
    SimDevice sim("sambasim", options);
    EXPECT_FALSE(sim.path.isEmpty());
    QSerialPort port(sim.path);
    port.setBaudRate(2500000);
    EXPECT_TRUE(port.open(QIODevice::ReadWrite));
    // The client reports through one callback: a negative maximum or value leaves the earlier one
    // standing, and the text "NULL" marks a call that brings no new status. Recording such calls
    // would put "NULL" among the statuses and upset the checks on the last one.
    SAM_BA client(&port, loadFlashApplet(), image, [&](const QString &text, int maximum, int value) {
        if (maximum >= 0)
            run.range = maximum;
        if (value >= 0)
            run.value = value;
        if (text != "NULL")
            run.statuses.append(text);
    });
    // Started after the simulator is up and the port is open, so that seconds covers Program alone
    // and the time-out tests can set bounds on it.
    QElapsedTimer clock;
    clock.start();
    run.thrown = testsupport::thrownText([&] { run.result = client.Program(mode); });
    run.seconds = clock.elapsed() / 1000.0;
    // The dump can appear a little after Program has returned, so a successful run waits for it. A
    // failed run may leave none, and waiting there would only use up the time limit.
    if (run.result == SAM_BA::Success)
        waitUntil([&] { return !sim.dump().isEmpty(); });
    run.steps = sim.steps();
    run.dump = sim.dump();
    return run;
}

// Keeps the log's order and tells upper from lower case: "W" does not match "w 400E0940", and
// "lock" does not match an "unlock" step, because the match is at the start.
QList<QByteArray> startingWith(const QList<QByteArray> &steps, const QByteArray &prefix)
{
    QList<QByteArray> out;
    for (const QByteArray &s : steps)
        if (s.startsWith(prefix))
            out.append(s);
    return out;
}

// The steps of the transfer into the applet's buffer, from its "S" to its end.
QList<QByteArray> imageTransfer(const QList<QByteArray> &steps)
{
    QList<QByteArray> out;
    bool inside = false;
    for (const QByteArray &s : steps) {
        // Each "S" step decides anew: the buffer address 20003000 opens the image transfer,
        // another address, such as the applet's, closes it. Any step that is not part of a block
        // exchange closes it too.
        if (s.startsWith("S "))
            inside = s.startsWith("S 20003000");
        else if (inside && !s.startsWith("block") && !s.startsWith("bad block") && !s.startsWith("nak") &&
                 !s.startsWith("eot"))
            inside = false;
        // Tested after the flag is updated, so the opening "S" step is kept and the step that ends
        // the transfer is left out.
        if (inside)
            out.append(s);
    }
    return out;
}

// Googletest builds the fixture anew for each test, so the pauses are skipped for exactly the
// length of that test. The waits for replies stay real, which the time-out tests depend on.
class SambaClient : public ::testing::Test
{
    SkipPaces skip;
};

TEST(XmodemCrc, CheckValue)
{
    // The published check value of CRC-16/XMODEM, which starts from 0; the same polynomial started
    // from FFFF would give 29B1.
    EXPECT_EQ(xmodemCrc("123456789", 9), 0x31C3);
}

// The chip is identified before anything is written to it: the one word read at 400E0940 is
// logged, but no "W" or "S" step follows, so not even the applet is sent.
TEST_F(SambaClient, WrongChipStopsAfterTheIdentification)
{
    const Flashing run = program({"--chip-id", "285E0A61"}, testImage(1000), SAM_BA::TransferMode::Raw);
    EXPECT_EQ(run.result, SAM_BA::WrongChip);
    EXPECT_EQ(startingWith(run.steps, "N").size(), 2);
    EXPECT_EQ(startingWith(run.steps, "w 400E0940").size(), 1);
    EXPECT_TRUE(startingWith(run.steps, "W").isEmpty());
    EXPECT_TRUE(startingWith(run.steps, "S").isEmpty());
}

TEST_F(SambaClient, UsbSendsAppletAndImageThroughTheBuffer)
{
    const QByteArray image = testImage(20000);
    const Flashing run = program({"--buffer", "8192"}, image, SAM_BA::TransferMode::Raw);
    ASSERT_EQ(run.result, SAM_BA::Success) << run.thrown;
    // The named steps and unlocked regions (44), 4 applet chunks, 10 image chunks and 2 locked regions.
    EXPECT_EQ(run.range, 60);
    EXPECT_EQ(run.value, run.range);
    EXPECT_EQ(run.statuses.mid(run.statuses.indexOf("Send boot loader...") + 1, 5),
              QStringList({"Send address: 0", "Send address: 2048", "Send address: 4096", "Send address: 6144",
                           "Init boot loader..."}));
    EXPECT_TRUE(run.steps.contains("applet ok"));
    // The 20000 bytes go through the 8192-byte buffer in three fills: 8192 + 8192 + 3616, the last
    // at offset 16384. In chunks of 2048 bytes that makes 4 + 4 + 2, the 10 image chunks counted
    // in the range.
    EXPECT_EQ(startingWith(run.steps, "write"),
              QList<QByteArray>({"write 8192 0", "write 8192 8192", "write 3616 16384"}));
    EXPECT_EQ(startingWith(run.steps, "lock"), QList<QByteArray>({"lock 0", "lock 1"}));
    EXPECT_EQ(startingWith(run.steps, "gpnvm").size(), 2);
    EXPECT_TRUE(run.steps.contains("restart"));
    EXPECT_EQ(run.dump, image);
    EXPECT_EQ(run.statuses.last(), " ");
}

TEST_F(SambaClient, UartSendsPaddedXmodemBlocks)
{
    const struct
    {
        const char *name;
        QStringList options;
        QList<QByteArray> transfer;
    } cases[] = {
        {"clean line", {}, {"S 20003000 200", "block 1", "block 2", "eot 2 56"}},
        {"NAK once", {"--xmodem", "nak-once"}, {"S 20003000 200", "nak 1", "block 1", "block 2", "eot 2 56"}},
    };
    // 200 bytes need two blocks of 128, so the second carries 72 bytes and 56 of padding, which
    // "eot 2 56" records. The dump must still equal the 200 bytes without the padding.
    const QByteArray image = testImage(200);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Flashing run = program(QStringList{"--uart"} + c.options, image, SAM_BA::TransferMode::Xmodem);
        ASSERT_EQ(run.result, SAM_BA::Success) << run.thrown;
        EXPECT_TRUE(run.steps.contains("applet ok"));
        EXPECT_EQ(imageTransfer(run.steps), c.transfer);
        EXPECT_EQ(run.dump, image);
    }
}

// A failure names its step, the reason and what the board now holds; nothing after it runs.
TEST_F(SambaClient, AppletStepFailuresGiveTheirResults)
{
    const QString unchanged = "the board is unchanged";
    const QString erased = "the flash may be erased: the board starts no program until it is flashed again";
    const QString written = "the firmware is written, but the board will not start it until it is flashed again";
    const struct
    {
        const char *fail;
        unsigned result;
        QString status;
        // How many "gpnvm" steps the log must hold. A refused call is logged as well, so the
        // failing boot flag counts 1, where a successful run has 2.
        int bootFlags;
    } cases[] = {
        {"init", SAM_BA::InitFailed, "Init boot loader failed: the flash applet answered status 1; " + unchanged, 0},
        {"unlock", SAM_BA::UnlockFailed,
         "Unlock Flash failed: the flash applet answered status 1 for block 0; " + unchanged, 0},
        {"erase", SAM_BA::EraseFailed, "Erase Flash failed: the flash applet answered status 1; " + erased, 0},
        {"lock", SAM_BA::LockFailed, "Lock Flash failed: the flash applet answered status 1 for block 0; " + written,
         0},
        // The chip would come back as its boot loader: no success, and no restart into it.
        {"gpnvm", SAM_BA::BootFlagFailed, "Set flag failed: the flash applet answered status 1; " + written, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fail);
        const Flashing run = program({"--fail", c.fail}, testImage(9000), SAM_BA::TransferMode::Raw);
        EXPECT_EQ(run.result, c.result) << run.thrown;
        EXPECT_EQ(run.statuses.last(), c.status);
        EXPECT_EQ(startingWith(run.steps, "gpnvm").size(), c.bootFlags);
        EXPECT_FALSE(run.steps.contains("restart"));
    }
    // Checked apart from the table because this failure comes from the chip's identity, before the
    // applet is there to answer a status.
    const Flashing wrongChip = program({"--chip-id", "285E0A61"}, testImage(1000), SAM_BA::TransferMode::Raw);
    EXPECT_EQ(wrongChip.statuses.last(),
              "Get Chip ID failed: the chip identifies as 285E0A61, not as the expected SAM3X; " + unchanged);
}

// The client unlocks 256 KiB of flash: a larger image would have the chip erased and then fail at its end.
TEST_F(SambaClient, ImageBeyondTheUnlockedFlashIsRefusedBeforeAnythingIsSent)
{
    const Flashing tooLarge = program({}, testImage(300 * 1024), SAM_BA::TransferMode::Raw);
    EXPECT_EQ(tooLarge.result, SAM_BA::ImageTooLarge) << tooLarge.thrown;
    EXPECT_TRUE(tooLarge.steps.isEmpty()) << tooLarge.steps.join('|').toStdString();
    EXPECT_EQ(tooLarge.statuses.last(), "Check image failed: the image of 307200 bytes does not fit the 262144 "
                                        "bytes of flash; the board is unchanged");
    // One byte over the capacity is refused and, below, exactly the capacity is accepted: the
    // limit itself still fits.
    EXPECT_EQ(program({}, testImage(flashCapacity + 1), SAM_BA::TransferMode::Raw).result, SAM_BA::ImageTooLarge);

    const QByteArray whole = testImage(flashCapacity);
    const Flashing fits = program({}, whole, SAM_BA::TransferMode::Raw);
    ASSERT_EQ(fits.result, SAM_BA::Success) << fits.thrown;
    EXPECT_EQ(fits.dump, whole);
    EXPECT_EQ(fits.value, fits.range);
}

// An image that did not reach the flash whole must not be locked, flagged bootable and started.
TEST_F(SambaClient, ImageNotWrittenWholeIsAWriteFailure)
{
    const struct
    {
        const char *name;
        QStringList options;
        SAM_BA::TransferMode mode;
        int imageSize;
    } cases[] = {
        {"write status", {"--fail", "write"}, SAM_BA::TransferMode::Raw, 20000},
        {"XMODEM cancelled", {"--uart", "--xmodem", "cancel"}, SAM_BA::TransferMode::Xmodem, 9000},
        {"XMODEM answered C", {"--uart", "--xmodem", "c-reply"}, SAM_BA::TransferMode::Xmodem, 9000},
        // The device stops reading halfway through the image; the port cannot pass on the rest.
        {"short port write", {"--buffer", "86016", "--stall-after", "20000"}, SAM_BA::TransferMode::Raw, 200000},
        {"every XMODEM block refused", {"--uart", "--xmodem", "nak-all"}, SAM_BA::TransferMode::Xmodem, 9000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Flashing run = program(c.options, testImage(c.imageSize), c.mode);
        EXPECT_EQ(run.result, SAM_BA::WriteFailed) << run.thrown;
        // Only the start and the end of the status are compared, since the reason between them
        // differs from case to case.
        EXPECT_TRUE(run.statuses.last().startsWith("Send binary failed: the ")) << run.statuses.last().toStdString();
        EXPECT_TRUE(run.statuses.last().endsWith(
            "; the flash may be erased: the board starts no program until it is flashed again"));
        EXPECT_TRUE(startingWith(run.steps, "lock").isEmpty());
        EXPECT_TRUE(startingWith(run.steps, "gpnvm").isEmpty());
        EXPECT_FALSE(run.steps.contains("restart"));
    }
}

TEST_F(SambaClient, SilentDeviceTimesOutInAboutTwoSeconds)
{
    const Flashing run = program({"--silent"}, testImage(1000), SAM_BA::TransferMode::Raw);
    EXPECT_EQ(run.thrown, "Timeout");
    // The client reports the failed step before the exception leaves Program, so the last status
    // explains the time-out even though there is no result.
    EXPECT_EQ(run.statuses.last(), "Set Terminal mode failed: no answer from the boot loader for two seconds "
                                   "(Timeout); the board is unchanged");
    EXPECT_GE(run.seconds, 1.9);
    EXPECT_LT(run.seconds, 10);
}

// A boot loader that never asks for the image's transfer but sends other bytes all the while does not hold the
// run: it ends as if the boot loader were silent, with the flash erased.
TEST_F(SambaClient, ABabblingBootLoaderTimesOutLikeASilentOne)
{
    const Flashing run = program({"--uart", "--xmodem", "babble"}, testImage(9000), SAM_BA::TransferMode::Xmodem);
    EXPECT_EQ(run.thrown, "Timeout");
    EXPECT_EQ(run.statuses.last(), "Send binary failed: no answer from the boot loader for two seconds (Timeout); "
                                   "the flash may be erased: the board starts no program until it is flashed again");
    EXPECT_GE(run.seconds, 1.9);
    EXPECT_LT(run.seconds, 10);
    // The first buffer fill of the 9000 bytes is announced with 8192, but no block follows: the
    // client sends none before it is asked.
    EXPECT_EQ(imageTransfer(run.steps), QList<QByteArray>{"S 20003000 8192"});
    EXPECT_TRUE(run.steps.contains("babble"));
}

// A boot loader that refuses every block gets it ten times; one that stops reading ends the run as soon as a
// reply fails to come.
TEST_F(SambaClient, XmodemGivesUp)
{
    const Flashing refused = program({"--uart", "--xmodem", "nak-all"}, testImage(9000), SAM_BA::TransferMode::Xmodem);
    EXPECT_EQ(refused.result, SAM_BA::WriteFailed) << refused.thrown;
    QList<QByteArray> tenTimes;
    for (int i = 0; i < xmodemByte::Tries; ++i)
        tenTimes.append("nak 1");
    // The first entry is the "S" step; what remains must be block 1 refused ten times, with no
    // later block tried.
    EXPECT_EQ(imageTransfer(refused.steps).mid(1), tenTimes);
    EXPECT_TRUE(refused.statuses.last().startsWith("Send binary failed: the boot loader refused block 1 10 times;"));

    const Flashing deaf = program({"--uart", "--stall-after", "12000"}, testImage(9000), SAM_BA::TransferMode::Xmodem);
    EXPECT_EQ(deaf.thrown, "Timeout");
    // Ten tries of two seconds each would take about 20 seconds, so this bound shows that a
    // missing reply is not repeated like a refusal.
    EXPECT_LT(deaf.seconds, 10);
    EXPECT_TRUE(startingWith(deaf.steps, "lock").isEmpty());
}

// The simulated boot loader itself: a block whose CRC does not match is refused and not stored, and the same
// block sent again intact is taken.
TEST(SambaSim, RefusesABlockWithABadCrcAndTakesItsRepeat)
{
    SimDevice sim("sambasim", {"--uart"});
    ASSERT_FALSE(sim.path.isEmpty());
    QSerialPort port(sim.path);
    ASSERT_TRUE(port.open(QIODevice::ReadWrite));
    // Returns once replyBytes have come or two seconds pass without any, so a silent simulator
    // gives a short reply and a failed comparison instead of a hang.
    const auto exchange = [&](const QByteArray &bytes, int replyBytes) {
        port.write(bytes);
        QByteArray reply;
        while (reply.size() < replyBytes && port.waitForReadyRead(2000))
            reply += port.readAll();
        return reply;
    };
    const QByteArray data = testImage(xmodemByte::BlockSize, 5);
    const auto packet = [](QByteArray block) {
        const uint16_t crc = xmodemCrc(block.constData(), block.size());
        // An XMODEM packet: the start byte 01, block number 1, its complement FE (255 - 1), the
        // data, then the CRC with its high byte first.
        return QByteArray("\x01\x01\xFE", 3) + block + char(crc >> 8) + char(crc & 0xFF);
    };
    QByteArray corrupted = packet(data);
    // Index 3 is the first data byte, after the three header bytes. Flipping one bit there leaves
    // header and CRC as they were, so the CRC mismatch is the sole reason for refusal.
    corrupted[3] = char(corrupted[3] ^ 0x40);

    // The length is hexadecimal: 80 is 128, one block. The block may go out only after the boot
    // loader has asked for it with its CRC request.
    EXPECT_EQ(exchange("S20003000,00000080#", 1), QByteArray(1, xmodemByte::CrcRequest));
    EXPECT_EQ(exchange(corrupted, 1), QByteArray(1, xmodemByte::Nak));
    EXPECT_EQ(exchange(packet(data), 1), QByteArray(1, xmodemByte::Ack));
    EXPECT_EQ(exchange(QByteArray(1, xmodemByte::Eot), 1), QByteArray(1, xmodemByte::Ack));
    // Reads back the first four bytes, which include the one that was corrupted: had the refused
    // block been stored in place of its repeat, they would differ.
    EXPECT_EQ(exchange("w20003000,4#", 4), data.left(4));
    EXPECT_EQ(imageTransfer(sim.steps()), QList<QByteArray>({"S 20003000 128", "bad block 1", "block 1", "eot 1 0"}));
}

// The placeholder applet goes only to a simulator: on any other terminal nothing is sent at all. The master
// side of a fresh pseudo-terminal stands for such a terminal; its slave side shows what was sent.
TEST_F(SambaClient, PlaceholderAppletIsRefusedOffAPseudoTerminal)
{
    QSerialPort port("/dev/ptmx");
    ASSERT_TRUE(port.open(QIODevice::ReadWrite));
    int number = -1;
    ASSERT_EQ(::ioctl(int(port.handle()), TIOCGPTN, &number), 0);
    // A new slave side is locked, and opening it fails until the lock is set to 0 through the
    // master.
    int unlock = 0;
    ::ioctl(int(port.handle()), TIOCSPTLCK, &unlock);
    // Opened without blocking, so that the read below returns at once when nothing was sent.
    const int slave = ::open(QString("/dev/pts/%1").arg(number).toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(slave, 0);
    QStringList statuses;
    SAM_BA client(&port, loadFlashApplet(), testImage(1000),
                  [&](const QString &text, int, int) { statuses.append(text); });
    EXPECT_EQ(client.Program(SAM_BA::TransferMode::Raw), SAM_BA::AppletRefused);
    EXPECT_FALSE(statuses.isEmpty());
    // Gives bytes still queued in the port up to 100 ms to leave; without it the read could come
    // too early to notice them.
    port.waitForBytesWritten(100);
    char byte;
    EXPECT_LT(::read(slave, &byte, 1), 1);
    ::close(slave);
    EXPECT_TRUE(appletRefusedFor(loadFlashApplet(), "/dev/ptmx"));
    SimDevice sim("sambasim");
    EXPECT_FALSE(appletRefusedFor(loadFlashApplet(), sim.path));
}

} // namespace test_samba
