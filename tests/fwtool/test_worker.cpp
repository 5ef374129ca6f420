#include "host/fw_tool/firmware.h"
#include "host/fw_tool/fwupdater.h"
#include "host/fw_tool/guardcommands.h"
#include "tests/common/logcapture.h"
#include "tests/common/waituntil.h"
#include "tests/fwtool/simdevice.h"

#include <QThread>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace test_worker {

// Polls the job as the panel does until it has ended.
void waitForJob(const FWUpdater &job)
{
    while (job.isRunning()) {
        QCoreApplication::processEvents();
        QThread::msleep(15);
    }
}

QStringList workerSteps(const LogCapture &log)
{
    QStringList out;
    for (const QString &line : log.lines())
        if (line.startsWith("i_"))
            out.append(line);
    return out;
}

// The real pauses, each noted in the debug log where it falls among the lines the job writes: the host's own
// order of writes and pauses, which a simulator that wakes late cannot blur. The looks for replies stay real
// as in SkipPaces.
class NotedPaces
{
public:
    NotedPaces() : before(setFwSleeper(sleep)) {}
    ~NotedPaces() { setFwSleeper(before); }

private:
    static void sleep(int ms, FwWait kind)
    {
        if (kind == FwWait::Poll) {
            awaitReply(ms);
            return;
        }
        qDebug() << "pace" << ms;
        QThread::msleep(ulong(ms));
    }
    FwSleeper before;
};

// The lines written and the pauses taken from the first line that contains from up to the first status.
QStringList writesAndPaces(const LogCapture &log, const char *from)
{
    QStringList out;
    for (const QString &line : log.lines()) {
        if (out.isEmpty() && !(line.startsWith("WRw") && line.contains(from)))
            continue;
        if (line.startsWith("Status"))
            break;
        if (line.startsWith("WRw"))
            out.append(line.mid(line.indexOf('"')));
        else if (line.startsWith("pace"))
            out.append(line);
    }
    return out;
}

TEST(FlashingWorker, BusyWorkerDoesNotStartAgain)
{
    mWORKER worker;
    EXPECT_TRUE(worker.start(mWORKER::FlashMain, "/dev/null", false));
    EXPECT_FALSE(worker.start(mWORKER::DisplayErase, "/dev/null", true));
    EXPECT_EQ(worker.state, mWORKER::FlashMain);
    EXPECT_FALSE(worker.displayFlag);
}

TEST(FlashingWorker, PortThatDoesNotOpenFailsAtOnce)
{
    LogCapture log;
    FWUpdater job(false, "/nonexistent/ttyACM9", makeFirmware(testImage(100), testImage(100, 2)));
    waitForJob(job);
    EXPECT_FALSE(job.succeeded());
    EXPECT_EQ(job.statusText(), "");
    EXPECT_EQ(workerSteps(log), QStringList{"i_CONNECTERROR -1"});
}

// A printer that takes nothing more: its terminal's output queue is full before the job opens it.
TEST(FlashingWorker, DisplayRequestNotWrittenEndsWithoutTheBootLoader)
{
    RawTerminal printer;
    ASSERT_FALSE(printer.path.isEmpty());
    ::fcntl(printer.slave, F_SETFL, ::fcntl(printer.slave, F_GETFL) | O_NONBLOCK);
    // The kernel moves written bytes on to the reading side's buffer a little later, which frees room again:
    // fill until a fill after a pause takes nothing.
    const QByteArray filler(1024, 'x');
    for (bool tookSome = true; tookSome;) {
        tookSome = false;
        while (::write(printer.slave, filler.constData(), size_t(filler.size())) > 0)
            tookSome = true;
        ASSERT_EQ(errno, EAGAIN);
        QThread::msleep(50);
    }

    LogCapture log;
    {
        SkipPaces skip;
        FWUpdater job(true, printer.path, makeFirmware(testImage(100), testImage(100, 2)));
        waitForJob(job);
        EXPECT_FALSE(job.succeeded());
    }
    EXPECT_EQ(workerSteps(log), QStringList({"i_NOTCOMPLETED 18", "i_CLOSEPORT 0"}));
    const QByteArray seen = printer.takeWritten();
    EXPECT_FALSE(seen.contains("N#"));
    EXPECT_FALSE(seen.contains(fwguard::DisplayBootLoader));
}

// The display's boot loader inside the printer falls silent: the printer still gets its line back and the
// restart before the job reports the time-out.
TEST(FlashingWorker, SilentDisplayBootLoaderStillGetsTheExit)
{
    RawTerminal printer;
    ASSERT_FALSE(printer.path.isEmpty());
    QByteArray received;
    LogCapture log;
    {
        SkipPaces skip;
        FWUpdater job(true, printer.path, makeFirmware(testImage(100, 41), testImage(100, 42)));
        while (job.isRunning()) {
            received += printer.takeWritten();
            QCoreApplication::processEvents();
            QThread::msleep(15);
        }
        received += printer.takeWritten();
        EXPECT_FALSE(job.succeeded());
        EXPECT_EQ(job.statusText(), "Set Terminal mode failed: no answer from the boot loader for two seconds "
                                    "(Timeout); the board is unchanged");
    }
    EXPECT_EQ(workerSteps(log), QStringList({"i_PROGRAMHMI 0", "i_STARTWORK 0", "i_CONNECT 0", "i_CLOSEPORT 0"}));
    const QByteArray exit = QByteArray("\n") + fwguard::LeaveBootLoader + "\nM105\n" + fwguard::Restart + "\n";
    EXPECT_TRUE(received.endsWith(exit)) << received.right(80).toStdString();
    EXPECT_LT(received.indexOf(fwguard::DisplayBootLoader), received.indexOf("N#"));
}

TEST(FlashingWorker, MainBoardThroughItsBootLoader)
{
    SkipPaces skip;
    SimDevice sim("sambasim");
    const QByteArray image = testImage(20000);
    LogCapture log;
    FWUpdater job(false, sim.path, makeFirmware(image, testImage(100, 2)));
    waitForJob(job);
    EXPECT_TRUE(job.succeeded());
    EXPECT_EQ(job.statusText(), " ");
    EXPECT_EQ(job.progressMaximum(), 60);
    EXPECT_EQ(job.progressValue(), 60);
    EXPECT_EQ(workerSteps(log), QStringList({"i_CONNECT 0", "i_PROGRAMMRV 0", "i_STARTWORK 0", "i_CLOSEPORT 0"}));
    waitUntil([&] { return !sim.dump().isEmpty(); });
    EXPECT_EQ(sim.dump(), image);
}

// The job fails with the boot-loader client's account of what went wrong, whether the client gave up, got a
// failure status or heard nothing more.
TEST(FlashingWorker, FailedFlashingFailsTheJob)
{
    const struct
    {
        const char *name;
        QStringList options;
        bool display;
        QString status;
    } cases[] = {
        {"boot flag refused",
         {"--fail", "gpnvm"},
         false,
         "Set flag failed: the flash applet answered status 1; the firmware is written, but the board will not "
         "start it until it is flashed again"},
        {"silent",
         {"--silent"},
         false,
         "Set Terminal mode failed: no answer from the boot loader for two seconds (Timeout); the board is "
         "unchanged"},
        // The display's boot loader behind the printer's line: it gets its line back all the same.
        {"every block refused",
         {"--uart", "--xmodem", "nak-all"},
         true,
         "Send binary failed: the boot loader refused block 1 10 times; the flash may be erased: the board starts "
         "no program until it is flashed again"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SkipPaces skip;
        SimDevice sim("sambasim", c.options);
        FWUpdater job(c.display, sim.path, makeFirmware(testImage(1000), testImage(1000, 2)));
        waitForJob(job);
        EXPECT_FALSE(job.succeeded());
        EXPECT_EQ(job.statusText(), c.status);
        // The boot loader logs its end after the cancel that ended the job.
        if (c.display) {
            EXPECT_TRUE(waitUntil([&] { return sim.steps().endsWith("exit"); }));
        }
        const QList<QByteArray> steps = sim.steps();
        EXPECT_FALSE(steps.contains("restart"));
        if (c.display) {
            EXPECT_EQ(steps.mid(steps.size() - 2), QList<QByteArray>({"cancelled by the host", "exit"}));
        }
    }
}

// A firmware whose main image does not fit the flash is refused before the printer is told to erase its
// program, by the host and by fwcheck alike.
TEST(FlashingWorker, ImageBeyondTheFlashIsNoValidFirmware)
{
    const struct
    {
        const char *name;
        QByteArray file;
        QString status;
    } cases[] = {
        {"main", makeFirmware(testImage(300 * 1024), testImage(100, 2)),
         "Check firmware failed: the main board's image of 307200 bytes does not fit the 262144 bytes of flash; "
         "the board is unchanged"},
        {"display", makeFirmware(testImage(100), testImage(flashCapacity + 1, 2)),
         "Check firmware failed: the LCD board's image of 262145 bytes does not fit the 262144 bytes of flash; the "
         "board is unchanged"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(FWUpdater(c.file).fileValid);
        SimDevice sim("sambasim");
        FWUpdater job(false, sim.path, c.file);
        EXPECT_FALSE(job.isRunning());
        EXPECT_FALSE(job.succeeded());
        EXPECT_EQ(job.statusText(), c.status);
        EXPECT_TRUE(sim.steps().isEmpty());
    }
    EXPECT_TRUE(FWUpdater(makeFirmware(testImage(flashCapacity), testImage(flashCapacity, 2))).fileValid);
}

// The display board with the real pauses: the printer must have handed the line to the display's boot loader
// before the first monitor command comes.
TEST(FlashingWorker, DisplayBoardThroughThePrinter)
{
    SimDevice printer("printersim");
    ASSERT_FALSE(printer.path.isEmpty());
    const QByteArray image = testImage(300, 3);
    LogCapture log;
    NotedPaces paces;
    FWUpdater job(true, printer.path, makeFirmware(testImage(100), image));
    waitForJob(job);
    EXPECT_TRUE(job.succeeded()) << job.statusText().toStdString();
    EXPECT_EQ(workerSteps(log), QStringList({"i_PROGRAMHMI 0", "i_STARTWORK 0", "i_CONNECT 0", "i_CLOSEPORT 0"}));
    ASSERT_TRUE(waitUntil([&] { return printer.steps(true).size() >= 4; }));
    EXPECT_EQ(printer.steps(true),
              QList<QByteArray>({fwguard::DisplayErase, fwguard::DisplayBootLoader, "M105", fwguard::Restart}));
    // Each line is out of the port before its pause starts; the monitor's first command follows the second.
    const QString erase = QString("\"%1\\n\"").arg(fwguard::DisplayErase);
    const QString handOver = QString("\"%1\\n\"").arg(fwguard::DisplayBootLoader);
    EXPECT_EQ(writesAndPaces(log, fwguard::DisplayErase).join(", ").toStdString(),
              QStringList({erase, "pace 300", handOver, "pace 300"}).join(", ").toStdString());
    EXPECT_LT(printer.timeOf(fwguard::DisplayBootLoader, true), printer.timeOf("N"));
    const QList<QByteArray> steps = printer.steps();
    EXPECT_TRUE(steps.contains("applet ok"));
    EXPECT_TRUE(steps.contains("restart"));
    EXPECT_EQ(steps.last(), "exit");
    EXPECT_LE(printer.timeOf("exit"), printer.timeOf("M105", true)) << "the logs count whole milliseconds";
    EXPECT_EQ(printer.dump(), image);
}

} // namespace test_worker
