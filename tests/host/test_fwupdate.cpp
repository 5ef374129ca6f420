// Firmware installation from a printer panel: both boards of a printer through the simulated boot loader and
// the simulated printer, the firmware from a local server or a file, and what goes wrong on the way.
#include "common/files.h"
#include "host/fw_tool/firmware.h"
#include "host/fw_tool/guardcommands.h"
#include "host/printer.h"
#include "host/printerfirmware.h"
#include "tests/common/waituntil.h"
#include "tests/fwtool/simdevice.h"
#include "tests/host/hostfakes.h"
#include "tests/host/loadprogram.h"
#include "tests/host/simprinter.h"
#include "tests/support/httpserver.h"
#include "tests/support/testsupport.h"
#include "ui_frameprinter.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace test_fwupdate {

const QString printerId = "USB\\VID_04D8&PID_000A\\0001";
const QString bootLoaderId = "USB\\VID_03EB&PID_6124\\0001";
const QString place = "/devices/pci0000:00/usb1/1-3";
const QString firmwarePath = "/Morvanta.firmware";

UsbTtyDevice printerAt(const QString &port)
{
    return {port, printerId, place, "/tty/printer"};
}

UsbTtyDevice bootLoaderAt(const QString &port)
{
    return {port, bootLoaderId, place, "/tty/bootloader"};
}

QString shownText(const Printer &panel)
{
    return panel.ui->l_fw->text();
}

// Presses the install button and waits while the firmware downloads and flashes; the window serves its events
// meanwhile. The panel may go meanwhile.
bool installAndWait(QPointer<Printer> panel)
{
    panel->bInstallFW();
    return waitUntil([&] { return !panel || (!panel->firmware.isDownloading() && !panel->isFlashing()); }, 60000);
}

// Each test starts as a fresh program would: nothing downloaded or loaded yet.
class FirmwareInstall : public ::testing::Test
{
protected:
    void SetUp() override
    {
        firmwareImageCache.clear();
        customFirmwareImage.clear();
    }
    void TearDown() override { SetUp(); }

    // A window whose one panel is a boot loader on the simulated one.
    Printer *bootLoaderPanel(Discovery &host, const SimDevice &bootLoader)
    {
        host.plug(bootLoaderAt(bootLoader.path));
        host.window->onTimer();
        return host.window->panels.value(0);
    }
};

// Picks the file in the next file dialog, or cancels it for an empty path.
void chooseInNextFileDialog(const QString &path)
{
    testsupport::onNextFileDialog([path](QFileDialog *dialog) {
        if (path.isEmpty()) {
            dialog->reject();
            return;
        }
        // Typed, as the dialog's file list may still be loading; its own accept() checks the choice.
        if (auto *name = dialog->findChild<QLineEdit *>("fileNameEdit"))
            name->setText(path);
        static_cast<QDialog *>(dialog)->accept();
    });
}

// Erase, boot loader at the printer's place, main board, printer back, display board, printer online again.
// The fixed pauses of the boot loaders and the printer are left out; the flashing worker's own test of the
// display board keeps them.
TEST_F(FirmwareInstall, BothBoardsFromTheServer)
{
    SkipPaces skip;
    SimDevice printer("printersim");
    SimDevice bootLoader("sambasim");
    ASSERT_FALSE(printer.path.isEmpty());
    ASSERT_FALSE(bootLoader.path.isEmpty());
    const QByteArray mainImage = testImage(5000, 11), displayImage = testImage(700, 12);
    TestHttpServer server;
    server.serve(firmwarePath, 200, makeFirmware(mainImage, displayImage));

    Discovery host(server.url());
    FrmMain &w = *host.window;
    host.plug(printerAt(printer.path));
    w.onTimer();
    ASSERT_EQ(w.panels.size(), 1);
    Printer *panel = w.panels[0];
    ASSERT_TRUE(waitUntil([&] { return panel->isOnline(); }));
    w.onTimer();
    ASSERT_TRUE(panel->updateFirmwareAction->isEnabled());
    panel->updateFirmwareAction->trigger();
    ASSERT_TRUE(waitUntil([&] { return panel->firmware.fwUpdateState == FwUpdateState::AwaitingBootLoader; }));
    ASSERT_TRUE(waitUntil([&] { return printer.steps(true).contains(fwguard::MainErase); }));

    // The printer erased its program and re-enumerates as its boot loader at the same place.
    host.unplug(printerAt(printer.path));
    host.plug(bootLoaderAt(bootLoader.path));
    ASSERT_TRUE(waitUntil([&] { return shownText(*panel).contains("updated successfully"); }, 30000))
        << shownText(*panel).toStdString();
    ASSERT_EQ(w.panels, QList<Printer *>{panel});
    EXPECT_EQ(panel->kind, UpdateModePort);
    EXPECT_EQ(shownText(*panel), "<b><font color=lime>Main board updated successfully.</font></b>");
    EXPECT_EQ(panel->firmware.fwUpdateState, FwUpdateState::MainBoard);
    EXPECT_TRUE(panel->ui->bInstallFW->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !bootLoader.dump().isEmpty(); }));
    EXPECT_EQ(bootLoader.dump(), mainImage);

    // The printer comes back with its new firmware; its display board follows through its own line.
    const int linesBefore = printer.steps(true).size();
    host.unplug(bootLoaderAt(bootLoader.path));
    host.plug(printerAt(printer.path));
    ASSERT_TRUE(waitUntil([&] { return panel->firmware.fwUpdateState == FwUpdateState::None; }, 30000))
        << shownText(*panel).toStdString();
    EXPECT_EQ(shownText(*panel), "<b><font color=lime>LCD board updated successfully.</font></b>");
    ASSERT_TRUE(waitUntil([&] { return !printer.dump().isEmpty(); }));
    EXPECT_EQ(printer.dump(), displayImage);
    ASSERT_TRUE(waitUntil([&] { return printer.steps(true).mid(linesBefore).contains("M1003"); }))
        << "the link does not take the printer back";
    EXPECT_TRUE(panel->isOnline());
    const QList<QByteArray> lines = printer.steps(true).mid(linesBefore);
    EXPECT_LT(lines.indexOf(fwguard::Restart), lines.indexOf("M1003"));
    EXPECT_EQ(server.count(firmwarePath), 1);
    EXPECT_FALSE(panel->ui->frInstallFW->isVisibleTo(panel->frame));
}

// A failed download says why, and changes nothing.
TEST_F(FirmwareInstall, FailedDownloadChangesNothing)
{
    TestHttpServer server;
    Discovery host(server.url());
    Printer *panel = host.window->panelForPort(testsupport::tempRoot() + "/no-port");
    panel->firmware.fwUpdateState = FwUpdateState::MainBoard;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        QString told;
        testsupport::answerNextModal(QMessageBox::Ok, [&](const QString &text) { told = text; });
        ASSERT_TRUE(installAndWait(panel));
        EXPECT_EQ(told, "Failed to download latest FirmWare\n\nThe server answered with HTTP status 404 Status.");
        EXPECT_EQ(shownText(*panel), "<b><font color=red>Failed to download latest FirmWare:</font></b> The server "
                                     "answered with HTTP status 404 Status.");
        EXPECT_EQ(server.count(firmwarePath), attempt) << "every installation tries again";
    }
    EXPECT_TRUE(panel->ui->bInstallFW->isEnabled());
    EXPECT_EQ(panel->firmware.fwUpdateState, FwUpdateState::MainBoard);
    EXPECT_TRUE(firmwareImageCache.isEmpty());
}

// A download that is no firmware is not kept: each installation asks the server again, until the user loads a valid
// file, which is then flashed; an invalid file changes nothing.
TEST_F(FirmwareInstall, InvalidDownloadIsAskedForAgainUntilAValidFileIsLoaded)
{
    SkipPaces skip;
    SimDevice bootLoader("sambasim");
    TestHttpServer server;
    server.serve(firmwarePath, 200, "<html>maintenance</html>");
    Discovery host(server.url());
    Printer *panel = bootLoaderPanel(host, bootLoader);
    ASSERT_TRUE(panel);
    for (int attempt = 1; attempt <= 2; ++attempt) {
        ASSERT_TRUE(installAndWait(panel));
        EXPECT_EQ(shownText(*panel),
                  "<b><font color=red>Error updating Main board :</font></b> Crc error loading firmware: the file is "
                  "cut short: 24 bytes, less than the 84 of a container's header fields");
        EXPECT_EQ(server.count(firmwarePath), attempt);
    }
    EXPECT_TRUE(firmwareImageCache.isEmpty());

    const QByteArray mainImage = testImage(3000, 21);
    const QByteArray valid = makeFirmware(mainImage, testImage(100, 22));
    // Read from a regular file of at most a megabyte: a FIFO would hold the program until someone writes to it.
    const testsupport::WaitingFifo fifo("fw/other.firmware", makeFirmware(testImage(3000, 23), testImage(100, 24)));
    const QString large = testsupport::writeTempFile("fw/large.firmware", valid + QByteArray(1 << 20, '\0'));
    const struct
    {
        QString file;
        QString told;
        QByteArray cache;
    } loads[] = {
        {testsupport::writeTempFile("fw/new.firmware", valid), "FirmWare loaded successfuly.", valid},
        {testsupport::writeTempFile("fw/bad.firmware", valid.left(valid.size() - 1)),
         "This is not a valid Pylmar FirmWare.\n\nCrc error loading firmware: the file is cut short: " +
             QString::number(valid.size() - 1) + " bytes, where its header declares " + QString::number(valid.size()),
         valid},
        // Sound but for its display image, which lies over the main one: named as fwcheck names it.
        {testsupport::writeTempFile("fw/overlapping.firmware",
                                    [&] {
                                        QByteArray header = valid.left(firmwareHeaderSize);
                                        putLe32(header, 76, firmwareHeaderSize + 2900);
                                        return sealFirmware(header, mainImage + testImage(100, 22));
                                    }()),
         "This is not a valid Pylmar FirmWare.\n\nRange error loading firmware: the display image (bytes 3412 to "
         "3511) overlaps the main image (bytes 512 to 3511)",
         valid},
        {fifo.path, "\"" + fifo.path + "\" is a FIFO, not a firmware file: only regular files can be loaded", valid},
        {large, "\"" + large + "\" is too large to load: 2 MB, at most 1 MB", valid},
        {QString(), QString(), valid}, // cancelled
    };
    for (const auto &load : loads) {
        QString told;
        chooseInNextFileDialog(load.file);
        if (!load.told.isEmpty())
            testsupport::answerNextModal(QMessageBox::Ok, [&](const QString &text) { told = text; });
        panel->loadCustomFirmwareAction->trigger();
        EXPECT_EQ(told, load.told) << load.file.toStdString();
        EXPECT_EQ(customFirmwareImage, load.cache) << load.file.toStdString();
        EXPECT_TRUE(firmwareImageCache.isEmpty()) << "a loaded file is not the server's firmware";
    }

    ASSERT_TRUE(installAndWait(panel));
    EXPECT_EQ(shownText(*panel), "<b><font color=lime>Main board updated successfully.</font></b>");
    EXPECT_EQ(panel->ui->pb_fw->value(), panel->ui->pb_fw->maximum());
    EXPECT_EQ(server.count(firmwarePath), 2);
    ASSERT_TRUE(waitUntil([&] { return !bootLoader.dump().isEmpty(); }));
    EXPECT_EQ(bootLoader.dump(), mainImage);
}

// The erase leaves the printer without its program: without valid firmware in hand that fits the board nothing
// is sent.
TEST_F(FirmwareInstall, NoEraseWithoutValidFirmware)
{
    const struct
    {
        int status;
        QByteArray body;
        QString told;
    } cases[] = {
        {404, "", "Failed to download latest FirmWare\n\nThe server answered with HTTP status 404 Status."},
        {200, "<html>maintenance</html>",
         "This is not a valid Pylmar FirmWare.\n\nCrc error loading firmware: the file is cut short: 24 bytes, less "
         "than the 84 of a container's header fields"},
        // A main image larger than the flash the boot loader's client can write.
        {200, makeFirmware(testImage(300 * 1024), testImage(100, 2)),
         "This is not a valid Pylmar FirmWare.\n\nCheck firmware failed: the main board's image of 307200 bytes does "
         "not fit the 262144 bytes of flash; the board is unchanged"},
    };
    for (const auto &c : cases) {
        SetUp();
        SimDevice printer("printersim");
        ASSERT_FALSE(printer.path.isEmpty());
        TestHttpServer server;
        server.serve(firmwarePath, c.status, c.body);
        Discovery host(server.url());
        host.plug(printerAt(printer.path));
        host.window->onTimer();
        ASSERT_EQ(host.window->panels.size(), 1);
        Printer *panel = host.window->panels[0];
        ASSERT_TRUE(waitUntil([&] { return panel->isOnline(); }));

        QString told;
        testsupport::answerNextModal(QMessageBox::Ok, [&](const QString &text) { told = text; });
        panel->updateFirmwareAction->trigger();
        ASSERT_TRUE(waitUntil([&] { return !told.isEmpty(); }));
        EXPECT_EQ(told, c.told);
        EXPECT_EQ(panel->firmware.fwUpdateState, FwUpdateState::None);
        panel->sendCommand("M117 mark");
        ASSERT_TRUE(waitUntil([&] { return printer.steps(true).contains("M117 mark"); }));
        EXPECT_FALSE(printer.steps(true).contains(fwguard::MainErase)) << c.told.toStdString();
    }
}

TEST(FirmwareSequence, RefusedWhilePrinting)
{
    initHostResources();
    SimPrinter sim;
    ASSERT_FALSE(sim.path.isEmpty());
    Printer panel(PrinterPort, sim.path, place);
    panel.attachUi(new FramePrinter);
    ASSERT_TRUE(waitUntil([&] { return panel.isOnline(); }));
    sim.command("mute"); // the first program line stays unanswered: the print is under way
    loadProgram(panel, "G1 X1\nG1 X2\n");
    panel.link.startStreaming();
    ASSERT_TRUE(waitUntil([&] { return panel.jobInProgress() && sim.loggedLines().contains("G1 X1"); }));
    const int linesBefore = sim.loggedLines().size();

    QString told;
    testsupport::answerNextModal(QMessageBox::Ok, [&](const QString &text) { told = text; });
    panel.bResetPylmarFirmWare();
    EXPECT_EQ(told, "There's an ongoing print job. Stop it first If you want to update the FirmWare!");
    EXPECT_EQ(panel.firmware.fwUpdateState, FwUpdateState::None);
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(sim.loggedLines().size(), linesBefore);
}

// The boot loader falls silent mid-flash and its device goes: the panel stays while the job runs and leaves
// 50 updates after it has ended.
TEST_F(FirmwareInstall, SilentBootLoaderThatVanishesKeepsThePanelUntilTheJobEnds)
{
    SimDevice bootLoader("sambasim", {"--silent"});
    TestHttpServer server;
    server.serve(firmwarePath, 200, makeFirmware(testImage(1000, 31), testImage(100, 32)));
    Discovery host(server.url());
    FrmMain &w = *host.window;
    QPointer<Printer> panel = bootLoaderPanel(host, bootLoader);
    ASSERT_TRUE(panel);

    // While the job waits for the boot loader, the device goes and many more updates pass than the countdown
    // allows.
    int ticksWhileFlashing = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (!panel || !panel->isFlashing())
            return;
        if (ticksWhileFlashing++ == 0)
            host.unplug(bootLoaderAt(bootLoader.path));
        w.onTimer();
    });
    ticker.start(5);
    ASSERT_TRUE(installAndWait(panel));
    ticker.stop();
    ASSERT_TRUE(panel);
    EXPECT_GT(ticksWhileFlashing, 60);
    EXPECT_EQ(shownText(*panel), "<b><font color=red>Error updating Main board :</font></b> Set Terminal mode failed: "
                                 "no answer from the boot loader for two seconds (Timeout); the board is unchanged");
    EXPECT_EQ(panel->firmware.fwUpdateState, FwUpdateState::None) << "no step while the job ran";

    for (QTimer *timer : w.findChildren<QTimer *>())
        timer->stop();
    for (int update = 1; update < 50; ++update)
        w.onTimer();
    EXPECT_EQ(w.panels.size(), 1);
    w.onTimer();
    EXPECT_TRUE(w.panels.isEmpty());
    EXPECT_TRUE(panel.isNull());
}

// A failed flash tells the step, the reason and that the board is now erased, wrapped inside the panel.
TEST_F(FirmwareInstall, FailedFlashSaysWhatFailedAndWhatTheBoardHolds)
{
    SkipPaces skip;
    SimDevice bootLoader("sambasim", {"--fail", "erase"});
    TestHttpServer server;
    server.serve(firmwarePath, 200, makeFirmware(testImage(3000, 51), testImage(100, 52)));
    Discovery host(server.url());
    Printer *panel = bootLoaderPanel(host, bootLoader);
    ASSERT_TRUE(panel);
    ASSERT_TRUE(installAndWait(panel));
    EXPECT_EQ(shownText(*panel), "<b><font color=red>Error updating Main board :</font></b> Erase Flash failed: the "
                                 "flash applet answered status 1; the flash may be erased: the board starts no "
                                 "program until it is flashed again");
    EXPECT_EQ(panel->firmware.fwUpdateState, FwUpdateState::None);
    // The text wraps within the panel's width instead of being cut at its edge.
    EXPECT_LE(panel->ui->l_fw->minimumSizeHint().width(), panel->frame->minimumSizeHint().width());
}

// A panel of plain answers: what the firmware steps need and no more.
struct PlainPanel : PrinterFirmware::Panel
{
    PortKind portKind() const override { return kind; }
    QString portName() const override { return port; }
    bool jobInProgress() const override { return false; }
    void sendCommand(const QString &text) override { sent.append(text); }
    QWidget *messageParent() const override { return nullptr; }

    PortKind kind = PrinterPort;
    QString port;
    QStringList sent;
};

// The steps carry a printer through both boards with no window, form or link: the panel hears that a job runs
// before its first progress and that it has ended after its last word, and takes the port back once, after the
// display board. The boot loaders' fixed pauses are left out.
TEST_F(FirmwareInstall, StepsOfBothBoardsForAnyPanel)
{
    SkipPaces skip;
    SimDevice printer("printersim");
    SimDevice bootLoader("sambasim");
    ASSERT_FALSE(printer.path.isEmpty());
    ASSERT_FALSE(bootLoader.path.isEmpty());
    const QByteArray mainImage = testImage(4000, 41), displayImage = testImage(600, 42);
    // A file loaded before is what the install button flashes outside an update; the update takes the server's.
    customFirmwareImage = makeFirmware(testImage(4000, 43), testImage(600, 44));
    TestHttpServer server;
    server.serve(firmwarePath, 200, makeFirmware(mainImage, displayImage));
    Ini::setString("firmwareServer", server.url());

    PlainPanel panel;
    panel.port = printer.path;
    PrinterFirmware steps(panel);
    QStringList heard; // "on", "off", "back", or the status text
    QObject::connect(&steps, &PrinterFirmware::flashingChanged, [&](bool on) { heard.append(on ? "on" : "off"); });
    QObject::connect(&steps, &PrinterFirmware::displayBoardUpdated, [&] { heard.append("back"); });
    QObject::connect(&steps, &PrinterFirmware::statusChanged, [&](const QString &text) {
        if (heard.value(heard.size() - 1) != text)
            heard.append(text);
    });
    int progressBeforeStart = 0;
    QObject::connect(&steps, &PrinterFirmware::progressChanged, [&] { progressBeforeStart += !heard.contains("on"); });

    steps.startUpdate();
    ASSERT_TRUE(waitUntil([&] { return !panel.sent.isEmpty(); }));
    EXPECT_EQ(panel.sent, QStringList{fwguard::MainErase});
    EXPECT_EQ(server.count(firmwarePath), 1);
    heard.clear(); // the download's words
    EXPECT_TRUE(steps.isFirmwareMode()) << "the link leaves the port to the steps from now on";
    steps.advance();
    EXPECT_EQ(steps.fwUpdateState, FwUpdateState::AwaitingBootLoader)
        << "nothing to flash before the boot loader is there";

    panel.kind = UpdateModePort;
    panel.port = bootLoader.path;
    steps.advance();
    EXPECT_EQ(steps.fwUpdateState, FwUpdateState::MainBoard);
    ASSERT_TRUE(waitUntil([&] { return heard.contains("off"); }, 30000)) << heard.join('|').toStdString();
    EXPECT_EQ(heard.first(), "on");
    EXPECT_EQ(heard.mid(heard.size() - 2),
              (QStringList{"<b><font color=lime>Main board updated successfully.</font></b>", "off"}));
    EXPECT_EQ(steps.fwUpdateState, FwUpdateState::MainBoard);
    ASSERT_TRUE(waitUntil([&] { return !bootLoader.dump().isEmpty(); }));
    EXPECT_EQ(bootLoader.dump(), mainImage);
    EXPECT_EQ(progressBeforeStart, 0);

    heard.clear();
    panel.kind = PrinterPort;
    panel.port = printer.path;
    steps.advance();
    EXPECT_EQ(steps.fwUpdateState, FwUpdateState::DisplayBoard);
    ASSERT_TRUE(waitUntil([&] { return heard.contains("off"); }, 30000)) << heard.join('|').toStdString();
    EXPECT_EQ(heard.first(), "on");
    EXPECT_EQ(heard.mid(heard.size() - 3),
              (QStringList{"back", "<b><font color=lime>LCD board updated successfully.</font></b>", "off"}));
    EXPECT_EQ(heard.count("back"), 1);
    EXPECT_EQ(steps.fwUpdateState, FwUpdateState::None);
    EXPECT_FALSE(steps.isFirmwareMode());
    ASSERT_TRUE(waitUntil([&] { return !printer.dump().isEmpty(); }));
    EXPECT_EQ(printer.dump(), displayImage);
    EXPECT_EQ(panel.sent.size(), 1) << "the steps send the printer nothing but the erase";
}

// A server that drips its answer holds no panel: the window's events go on (a timer keeps firing), the download
// shows how far it is, and the total bound, a cancel and the size cap end it, each saying why.
TEST_F(FirmwareInstall, ADownloadLeavesTheWindowAtWorkAndEndsWithItsReason)
{
    const QByteArray body = makeFirmware(testImage(200, 61), testImage(100, 62));
    TestHttpServer server;
    server.trickle(firmwarePath, body.size(), body, 100); // 82 s for all of it
    Ini::setString("firmwareServer", server.url());
    const struct
    {
        const char *name;
        std::function<void(PrinterFirmware &)> during; // after 1.5 s of the download
        int totalMs;
        qint64 bodyBytes;
        QString reason; // empty: no box, as after a cancel
        QString shown;
    } cases[] = {
        {"the total bound",
         {},
         1500,
         httpBodyLimit,
         "The server gave no complete answer within 1.5 s.",
         "The server gave no complete answer within 1.5 s."},
        {"a cancel", [](PrinterFirmware &steps) { steps.cancelDownload(); }, 60000, httpBodyLimit, QString(),
         "The download was cancelled."},
        {"the size cap",
         {},
         60000,
         100,
         "The answer is larger than 100 bytes.",
         "The answer is larger than 100 bytes."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PlainPanel panel;
        panel.kind = UpdateModePort;
        PrinterFirmware steps(panel);
        steps.downloadLimits = {c.totalMs, c.bodyBytes};
        QString shown;
        qint64 received = 0;
        QObject::connect(&steps, &PrinterFirmware::statusChanged, [&](const QString &text) { shown = text; });
        QObject::connect(&steps, &PrinterFirmware::downloadProgress, [&](qint64 r, qint64) { received = r; });
        QString told;
        QPointer<QObject> box =
            testsupport::answerNextModal(QMessageBox::Ok, [&](const QString &text) { told = text; });
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(10);
        QElapsedTimer clock;
        clock.start();
        steps.install();
        EXPECT_LT(clock.elapsed(), 1000) << "the press returns while the server sends";
        EXPECT_TRUE(steps.isDownloading());
        if (c.during)
            QTimer::singleShot(1500, &steps, [&] { c.during(steps); });
        ASSERT_TRUE(waitUntil([&] { return !steps.isDownloading(); }, 30000));
        if (c.bodyBytes == httpBodyLimit) {
            EXPECT_GT(ticks, 50) << "the window's timers fire while the server drips";
            EXPECT_GT(received, 0) << "the download shows how far it is";
        }
        EXPECT_EQ(shown, "<b><font color=red>Failed to download latest FirmWare:</font></b> " + c.shown);
        if (!c.reason.isEmpty()) {
            ASSERT_TRUE(waitUntil([&] { return !told.isEmpty(); }));
            EXPECT_EQ(told, "Failed to download latest FirmWare\n\n" + c.reason);
        } else {
            QCoreApplication::processEvents();
            EXPECT_TRUE(told.isEmpty()) << told.toStdString();
            delete box;
        }
        EXPECT_FALSE(steps.isFlashing());
        EXPECT_TRUE(firmwareImageCache.isEmpty());
    }
}

// On the panel the download shows in a box of its own, not modal, whose Cancel ends it.
TEST_F(FirmwareInstall, ThePanelsDownloadBoxCancels)
{
    const QByteArray body = makeFirmware(testImage(200, 63), testImage(100, 64));
    TestHttpServer server;
    server.trickle(firmwarePath, body.size(), body, 100);
    Discovery host(server.url());
    Printer *panel = host.window->panelForPort(testsupport::tempRoot() + "/no-port");
    panel->firmware.fwUpdateState = FwUpdateState::MainBoard;
    panel->bInstallFW();
    const QPointer<QProgressDialog> box = panel->frame->findChild<QProgressDialog *>("firmwareDownload");
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isVisible());
    EXPECT_FALSE(box->isModal());
    EXPECT_TRUE(waitUntil([&] { return box->maximum() > 0; }, 10000)) << "the box shows how far the download is";
    QPushButton *cancel = box->findChild<QPushButton *>();
    ASSERT_TRUE(cancel);
    cancel->click();
    ASSERT_TRUE(waitUntil([&] { return !panel->firmware.isDownloading(); }));
    EXPECT_EQ(shownText(*panel), "<b><font color=red>Failed to download latest FirmWare:</font></b> The download was "
                                 "cancelled.");
    EXPECT_TRUE(!box || !box->isVisible());
    EXPECT_EQ(panel->firmware.fwUpdateState, FwUpdateState::MainBoard);
}

} // namespace test_fwupdate
