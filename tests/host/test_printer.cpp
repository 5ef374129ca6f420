// The printer panel on its form: each panel's link on a real pseudo-terminal with the simulated printer
// as a process; the test owns the frame and the form and plays the main window's part.
#include "host/printer.h"

#include "common/files.h"
#include "common/ipc.h"
#include "common/utils.h"
#include "common/xcode.h"
#include "host/frmsetz.h"
#include "host/frmterminal.h"
#include "host/frmthermo.h"
#include "host/frmtweak.h"
#include "host/hostresources.h"
#include "host/hostutils.h"
#include "host/printerwire.h"
#include "host/tempgcode.h"
#include "tests/common/waituntil.h"
#include "tests/common/xcodestream.h"
#include "tests/host/loadprogram.h"
#include "tests/host/simprinter.h"
#include "tests/support/testsupport.h"
#include "ui_frameprinter.h"

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace test_printer {

// The processor time this thread has used so far.
double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// A program of exactly 1000 bytes whose first command ends at byte 300; every line a dwell with a comment.
QByteArray program1000()
{
    QByteArray program = "G4 ;" + QByteArray(295, 'x') + '\n';
    while (program.size() < 1000)
        program += "G4 ;" + QByteArray(95, 'y') + '\n';
    return program;
}

// Moves that the simulated printer answers slowly enough to act on a running print.
QByteArray movesProgram(int lines)
{
    QByteArray program = "G1 X1 Y1 F1200\n";
    for (int i = 2; i <= lines; ++i)
        program += "G1 X" + QByteArray::number(i) + " Y" + QByteArray::number(i % 7) + '\n';
    return program;
}

QList<QByteArray> withoutPolls(QList<QByteArray> lines);

class Panel : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { initHostResources(); }

    void open(PortKind kind, const QStringList &simArguments = {})
    {
        sim = std::make_unique<SimPrinter>(SimPrinter::LogLines, simArguments);
        // The panel exists even when the simulator failed: the test then fails on its checks, not on a null panel.
        printer = std::make_unique<Printer>(kind, sim->path, "usb-1-2");
        printer->attachUi(new FramePrinter);
        frame = printer->frame;
        form = printer->ui;
        printer->devicePresent = true;
        ASSERT_FALSE(sim->path.isEmpty()) << "printersim did not start";
    }
    bool waitOnline()
    {
        return waitUntil([&] { return printer->isOnline(); });
    }
    // A new panel on a new simulator, for each case of a table: the previous case's printer closed first.
    void reopenOnline(PortKind kind = OtherPort)
    {
        printer.reset();
        open(kind);
        ASSERT_TRUE(waitOnline());
    }
    // Updates as the main window's tick does, until the condition holds.
    bool updateUntil(const std::function<bool()> &condition, int timeoutMs = 30000)
    {
        return ::updateUntil(*printer, condition, timeoutMs);
    }
    // Sends the command and waits until the printer has answered it.
    void sendAndWait(const QString &command)
    {
        const int before = sim->loggedLines().size();
        printer->sendCommand(command);
        ASSERT_TRUE(waitUntil([&] { return sim->loggedLines().mid(before).contains(command.toUtf8()); }));
        ASSERT_TRUE(waitUntil([&] { return printer->link.snapshot().linesOwed == 0; }));
    }
    // A detected printer, which parks at (0, 100), printing a long program slowly: its first lines taken.
    void printSlowlyOnADetectedPrinter()
    {
        open(PrinterPort);
        ASSERT_TRUE(waitOnline());
        ASSERT_TRUE(updateUntil([&] { return sim->loggedLines().size() >= 3; })); // the park position is set
        printer->loadGCodeFile(testsupport::writeTempFile("moves.gcode", movesProgram(400)));
        sim->command("delay 15");
        printer->bPlayPause();
        ASSERT_TRUE(waitUntil([&] { return printer->link.snapshot().programLinesConsumed >= 3; }));
    }
    // Loads the program and plays it on a printer slowed to 15 ms a line, until its first lines are taken.
    void printSlowly(const QString &name, const QByteArray &program)
    {
        printer->loadGCodeFile(testsupport::writeTempFile(name, program));
        sim->command("delay 15");
        printer->bPlayPause();
        ASSERT_TRUE(waitUntil([&] { return printer->link.snapshot().programLinesConsumed >= 5; }));
    }
    // A printer on another port printing a long program slowly, then answering late: a line it answers late is out.
    void printUntilALateLineIsOut(int delayMs)
    {
        open(OtherPort);
        ASSERT_TRUE(waitOnline());
        ASSERT_NO_FATAL_FAILURE(printSlowly("moves.gcode", movesProgram(400)));
        sim->command("delay " + QByteArray::number(delayMs));
        const int late = int(sim->loggedLines().size());
        ASSERT_TRUE(waitUntil([&] { return sim->loggedLines().size() > late + 1; }));
    }
    // Loads the program, prints its first lines slowly and pauses: the head parked and the printer's answers all in.
    void pauseMidPrint(const QString &name, const QByteArray &program)
    {
        ASSERT_NO_FATAL_FAILURE(printSlowly(name, program));
        printer->bPlayPause();
        ASSERT_TRUE(waitUntil([&] { return sim->loggedLines().constLast() == "G0 X0 Y0 F5000"; }));
        // The park is seen taken: it is not owed again after a reopen.
        ASSERT_TRUE(waitUntil([&] { return printer->owes() == owedlines::Owed::Nothing; }));
    }
    // Play on a paused print whose way back is unknown: the status says why, the print stays halted, and nothing goes
    // out but a later line.
    void expectPlayRefused(const QString &said)
    {
        const int before = int(sim->loggedLines().size());
        printer->bPlayPause();
        const QString state = form->lState->text().remove(QChar(0x200B));
        EXPECT_TRUE(state.contains(said)) << state.toStdString();
        EXPECT_TRUE(state.contains("Play does not go on from here")) << state.toStdString();
        EXPECT_EQ(printer->link.snapshot().runState, RunState::Halted);
        sendAndWait("M117 mark");
        EXPECT_EQ(withoutPolls(sim->loggedLines().mid(before)), QList<QByteArray>{"M117 mark"});
    }
    // The resource name of the LED image shown, "" when none of them.
    QString led() const
    {
        const QPixmap shown = form->lLed->pixmap(Qt::ReturnByValue);
        if (shown.isNull())
            return "";
        const QImage image = shown.toImage();
        QStringList names{"led_gray_off"};
        for (const char *colour : {"aqua", "green", "red", "yellow", "purple"})
            names << QString("led_%1_on").arg(colour) << QString("led_%1_off").arg(colour);
        for (const QString &name : names)
            if (QPixmap(":/" + name + ".png").toImage() == image)
                return name;
        return "unknown";
    }

    std::unique_ptr<SimPrinter> sim;
    std::unique_ptr<Printer> printer;
    FramePrinter *frame = nullptr; // the panel's
    Ui::FramePrinter *form = nullptr;
};

TEST_F(Panel, LedAndStatusFollowTheLink)
{
    open(OtherPort);
    // Closed port: the request is taken back before the first update.
    ASSERT_TRUE(waitOnline());
    printer->link.requestPort(sim->path, linkBaudRate, false);
    ASSERT_TRUE(waitUntil([&] { return printer->link.snapshot().state == LinkState::Offline; }));
    printer->update();
    EXPECT_EQ(led(), "led_gray_off");
    EXPECT_EQ(form->lState->text(), "Offline");

    printer->link.requestPort(sim->path, linkBaudRate, true);
    ASSERT_TRUE(waitOnline());
    EXPECT_TRUE(updateUntil([&] { return led() == "led_green_on"; }));
    // Once a poll is answered; the next one may already be on its way under load, and shows as busy meanwhile.
    EXPECT_TRUE(updateUntil([&] { return form->lState->text() == "Online"; })) << form->lState->text().toStdString();

    sim->command("delay 60000");
    printer->sendCommand("G28");
    EXPECT_TRUE(updateUntil([&] { return led() == "led_yellow_on"; }));
    EXPECT_EQ(form->lState->text(), "Online, busy");
    // The narrowest panel, beside readouts widened for their readings, still has room for it.
    frame->resize(0, frame->sizeHint().height());
    frame->show();
    printer->update();
    EXPECT_EQ(form->lState->text(), "Online, busy");
    frame->hide();

    sim->command("say !! overheat\\n");
    EXPECT_TRUE(updateUntil([&] { return led() == "led_red_on"; }));
    const QString status = "<font color=red><b>Error:</b></font> Hardware Error: \"!! overheat\"";
    EXPECT_EQ(form->lState->text(), status);
    EXPECT_EQ(form->lState->toolTip(), status);
}

TEST_F(Panel, TrafficOnEveryUpdateBlinksTheLed)
{
    open(OtherPort);
    ASSERT_TRUE(waitOnline());
    ASSERT_TRUE(updateUntil([&] { return led() == "led_green_on" && printer->link.snapshot().linesOwed == 0; }));
    printer->update(); // the answer to the first poll has been seen
    QStringList shown;
    for (int i = 0; i < 6; ++i) {
        sendAndWait("G4");
        printer->update();
        shown << led();
    }
    for (int i = 1; i < shown.size(); ++i)
        EXPECT_NE(shown[i], shown[i - 1]) << shown.join(' ').toStdString();
    EXPECT_TRUE(shown.contains("led_green_on") && shown.contains("led_green_off")) << shown.join(' ').toStdString();
}

struct OnlineCase
{
    PortKind kind;
    QList<QByteArray> lines;
};

std::string onlineCaseName(const OnlineCase &c)
{
    return c.kind == PrinterPort ? "PrinterPort" : "OtherPort";
}

// Without these, the test list (and so ctest's names) would show each case's raw bytes, addresses included.
void PrintTo(const OnlineCase &c, std::ostream *os)
{
    *os << onlineCaseName(c);
}

class PanelGoingOnline : public Panel, public ::testing::WithParamInterface<OnlineCase>
{
};

TEST_P(PanelGoingOnline, SendsItsFirstCommandsInOrder)
{
    open(GetParam().kind);
    const QList<QByteArray> &expected = GetParam().lines;
    ASSERT_TRUE(waitOnline());
    ASSERT_TRUE(updateUntil([&] { return sim->loggedLines().size() >= expected.size(); }));
    for (int i = 0; i < 5; ++i)
        printer->update();
    EXPECT_TRUE(waitUntil([&] { return printer->link.snapshot().linesOwed == 0; }));
    EXPECT_EQ(sim->loggedLines(), expected);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PanelGoingOnline,
                         ::testing::Values(OnlineCase{PrinterPort, {"M1003", "M110 S2", "M105"}},
                                           OnlineCase{OtherPort, {"M105"}}),
                         [](const ::testing::TestParamInfo<OnlineCase> &info) { return onlineCaseName(info.param); });

TEST_F(Panel, TemperaturesFallBackWhenThePrinterGoesSilent)
{
    open(OtherPort);
    ASSERT_TRUE(waitOnline());
    sendAndWait("M104 S215");
    sendAndWait("M140 S60");
    printer->pollSeconds = 5; // the poll period is over
    EXPECT_TRUE(updateUntil([&] { return form->bThermo->text() == "215/60"; }));
    EXPECT_EQ(printer->headTemperature, 215);
    EXPECT_EQ(printer->bedTemperature, 60);

    sim->command("mute");
    printer->pollSeconds = 5; // answered since the last poll: the values stay
    printer->update();
    EXPECT_EQ(form->bThermo->text(), "215/60");
    printer->pollSeconds = 5; // a whole period without an answer
    printer->update();
    EXPECT_EQ(form->bThermo->text(), "?/?");
}

// A poll is due every few seconds. Behind a slow line (a heat-up that says nothing) one poll waits, not one for each
// period, which would all go out in a row once the heat-up is done.
TEST_F(Panel, OnePollWaitsBehindASlowLine)
{
    open(OtherPort);
    ASSERT_TRUE(waitOnline());
    ASSERT_TRUE(updateUntil(
        [&] { return sim->loggedLines().contains("M105") && !printer->link.snapshot().commandsOutstanding; }));
    sim->command("heat 2 quiet");
    printer->sendCommand("M109 S200");
    ASSERT_TRUE(waitUntil([&] { return sim->loggedLines().contains("M109 S200"); }));
    for (int period = 0; period < 4; ++period) {
        printer->pollSeconds = 5; // the poll period is over
        printer->update();
    }
    ASSERT_TRUE(waitUntil([&] { return !printer->link.snapshot().commandsOutstanding; }, 10000));
    const QList<QByteArray> lines = sim->loggedLines();
    EXPECT_EQ(lines.mid(lines.indexOf("M109 S200")), (QList<QByteArray>{"M109 S200", "M105"}));
    EXPECT_EQ(sim->finish(), 0);
}

// A printer that answers more slowly than the poll's period (behind long moves) still gets the program: a poll
// that went out and is not answered yet is not queued again ahead of it.
TEST_F(Panel, APollNotAnsweredYetIsNotQueuedAgain)
{
    open(OtherPort);
    ASSERT_TRUE(waitOnline());
    ASSERT_TRUE(updateUntil(
        [&] { return sim->loggedLines().contains("M105") && !printer->link.snapshot().commandsOutstanding; }));
    printer->loadGCodeFile(testsupport::writeTempFile("moves.gcode", movesProgram(400)));
    sim->command("delay 1500");
    printer->bPlayPause();
    ASSERT_TRUE(waitUntil([&] { return sim->loggedLines().contains("G1 X1 Y1 F1200"); }));
    const auto poll = [&] {
        printer->pollSeconds = 5; // the poll period is over
        printer->update();
    };
    poll();
    ASSERT_TRUE(waitUntil([&] { return sim->loggedLines().last() == "M105"; }, 10000));
    const int polled = int(sim->loggedLines().size());
    poll(); // while that poll waits for its answer
    ASSERT_TRUE(waitUntil([&] { return sim->loggedLines().size() > polled; }, 10000));
    EXPECT_TRUE(sim->loggedLines().at(polled).startsWith("G1 X2")) << sim->loggedLines().at(polled).constData();
}

TEST_F(Panel, FirmwareVersionReport)
{
    open(PrinterPort, {"--fw", "37"});
    ASSERT_TRUE(waitOnline());
    EXPECT_TRUE(updateUntil([&] { return printer->firmwareVersion == 37; }));
    sim->command("say Morvanta version: 1x2x41\\n");
    EXPECT_TRUE(updateUntil([&] { return printer->firmwareVersion == 41; }));
}

TEST_F(Panel, NewFirmwareNote)
{
    open(OtherPort);
    const QString title = "<b>Unknown printer</b> on " + sim->path;
    const QString note = " <font color=\"#FE1\">*New FirmWare is availabe.</font>";
    const struct
    {
        int version, latest;
        bool shown;
    } cases[] = {{3, 5, true}, {0, 5, false}, {3, 0, false}, {5, 5, false}, {6, 5, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.version << " of " << c.latest);
        printer->firmwareVersion = c.version;
        latestFirmwareVersion = c.latest;
        printer->update();
        EXPECT_EQ(form->lDeviceName->text(), c.shown ? title + note : title);
    }
    latestFirmwareVersion = 0;
}

TEST_F(Panel, ReadoutsFollowTheSimulatedPrinter)
{
    open(OtherPort);
    ASSERT_TRUE(waitOnline());
    printer->terminal = new FrmTerminal(&printer->link);
    const struct
    {
        const char *command;
        QString fan;
    } fans[] = {{"M106 S128", "50%"}, {"M106 S0", "OFF"},   {"M106 S255", "MAX"},
                {"M106 S1", "1%"},    {"M106 S254", "99%"}, {"M107", "OFF"}};
    for (const auto &c : fans) {
        SCOPED_TRACE(c.command);
        sendAndWait(c.command);
        printer->update();
        EXPECT_EQ(form->bFan->text(), c.fan);
    }
    sendAndWait("G1 Z12.5");
    printer->update();
    EXPECT_EQ(form->bSetZ->text(), "Z: 12.500");
    EXPECT_TRUE(form->bSetZ->isEnabled());
    EXPECT_TRUE(form->bThermo->isEnabled());
    EXPECT_FALSE(form->bViewProgress->isEnabled());
    // The terminal saw the sent lines and the answers.
    EXPECT_TRUE(printer->terminal->findChild<QPlainTextEdit *>("mLog")->toPlainText().contains("G1 Z12.5\nok\n"));
}

TEST_F(Panel, ElapsedTimeBetweenTableEntries)
{
    open(OtherPort);
    ASSERT_TRUE(waitOnline());
    sim->command("mute"); // the first command stays unanswered: the cursor stops behind it
    loadProgram(*printer, program1000());
    printer->job.timeTable = {0, 10, 30, 60};
    printer->link.startStreaming();
    ASSERT_TRUE(waitUntil([&] { return printer->link.snapshot().programPosition == 300; }));
    const float elapsed = 10 + 44.0f / 256 * (30 - 10);
    EXPECT_FLOAT_EQ(printer->estimatedElapsed(), elapsed);
    EXPECT_FLOAT_EQ(printer->estimatedTotal(), 60);
    EXPECT_TRUE(printer->jobInProgress());
    EXPECT_EQ(countPrintersWithJob({printer.get()}), 1);
    printer->update();
    EXPECT_EQ(form->lTime->text(), "T- " + durationText(60 - elapsed));
    EXPECT_EQ(form->pb->maximum(), 600);
    EXPECT_EQ(form->pb->value(), int(elapsed * 10));
    EXPECT_FALSE(form->bSetZ->isEnabled()) << "a running print locks the hand controls";
}

TEST_F(Panel, TimeAndProgressOfALoadedProgram)
{
    open(PrinterPort);
    ASSERT_TRUE(waitOnline());
    ASSERT_TRUE(updateUntil([&] { return sim->loggedLines().size() >= 3; }));
    loadProgram(*printer, program1000(), "part.v2.gcode");
    printer->job.timeTable = {0, 10, 30, 60};
    printer->update();
    EXPECT_EQ(form->lFileName->text(), "part.v2");
    EXPECT_EQ(form->lTime->text(), durationText(60));
    EXPECT_EQ(form->pb->value(), 0);
    EXPECT_FALSE(printer->jobInProgress());

    printer->link.startStreaming();
    ASSERT_TRUE(waitUntil([&] { return printer->link.isProgramAtEnd(); }));
    printer->update();
    EXPECT_EQ(form->lTime->text(), "Finished");
    EXPECT_EQ(form->pb->maximum(), 0);
    EXPECT_FALSE(printer->jobInProgress());
    EXPECT_TRUE(updateUntil([&] { return sim->loggedLines().constLast() == "M110 S2"; }))
        << "a printer is told that the print has ended";
}

TEST_F(Panel, FirmwareModeWhileTheDeviceIsABootLoader)
{
    open(UpdateModePort);
    EXPECT_EQ(form->l_fw->text(), printer->updateModeMessage);
    printer->update();
    EXPECT_TRUE(form->frInstallFW->isVisibleTo(frame));
    EXPECT_FALSE(form->frMain->isVisibleTo(frame));
    EXPECT_FALSE(form->bReconnect->isVisibleTo(frame));
    EXPECT_EQ(led(), "led_aqua_on");
    printer->devicePresent = false;
    printer->update();
    EXPECT_EQ(led(), "led_aqua_off");
    waitUntil([] { return false; }, 100); // passes of the link
    EXPECT_EQ(printer->link.snapshot().state, LinkState::Offline);
    EXPECT_FALSE(processHolds(sim->path)) << "the flashing job needs the port";

    printer->setPort(OtherPort, sim->path, "usb-1-2");
    ASSERT_TRUE(waitOnline());
    printer->update();
    EXPECT_FALSE(form->frInstallFW->isVisibleTo(frame));
    EXPECT_TRUE(form->frMain->isVisibleTo(frame));
    EXPECT_TRUE(form->bReconnect->isVisibleTo(frame));
}

TEST_F(Panel, VanishCountdown)
{
    open(UpdateModePort);
    printer->vanishCountdown = 50;
    for (int i = 1; i < 50; ++i)
        printer->update();
    EXPECT_FALSE(printer->closeRequested);
    printer->update();
    EXPECT_TRUE(printer->closeRequested);

    printer->setPort(UpdateModePort, sim->path, "usb-1-2");
    EXPECT_FALSE(printer->closeRequested);
    printer->vanishCountdown = 50;
    for (int i = 0; i < 20; ++i)
        printer->update();
    printer->vanishCountdown = 0; // the device came back
    for (int i = 0; i < 100; ++i)
        printer->update();
    EXPECT_FALSE(printer->closeRequested);
}

TEST(PanelLifetime, DestructorDeletesItsWindowsAndOnlyATemporaryFile)
{
    const QString temp = slicerDataFolder() + "temp_part.gco";
    const QString own = testsupport::tempRoot() + "/part.gco";
    ASSERT_TRUE(writeFile(temp, "G28\n"));
    ASSERT_TRUE(writeFile(own, "G28\n"));
    QPointer<FrmTerminal> terminal;
    QPointer<FramePrinter> frame;
    for (const QString &path : {temp, own}) {
        Printer printer(OtherPort, "", "");
        printer.job.gcodePath = path;
        printer.terminal = new FrmTerminal(&printer.link);
        terminal = printer.terminal;
        printer.attachUi(new FramePrinter);
        frame = printer.frame;
    }
    EXPECT_FALSE(fileExists(temp));
    EXPECT_TRUE(fileExists(own));
    EXPECT_TRUE(terminal.isNull());
    EXPECT_TRUE(frame.isNull());
}

TEST(PanelLists, FindCountAndFlash)
{
    initHostResources();
    // Ports that do not exist: the links fail to open and stay in Error.
    const QString portA = testsupport::tempRoot() + "/portA", portB = testsupport::tempRoot() + "/portB";
    Printer a(OtherPort, portA, ""), b(PrinterPort, portB, "");
    for (Printer *p : {&a, &b})
        p->attachUi(new FramePrinter);
    const QList<Printer *> panels{&a, &b};
    EXPECT_EQ(findPrinterByPort(panels, portB.toUpper()), &b);
    EXPECT_EQ(findPrinterByPort(panels, portB + "x"), nullptr);
    // One device under two names: a link to it finds its panel.
    const QString link = testsupport::tempRoot() + "/portLink";
    QFile(portB).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(portB, link));
    EXPECT_EQ(findPrinterByPort(panels, link), &b);
    EXPECT_EQ(countPrintersWithJob(panels), 0);
    EXPECT_EQ(countPrintersFlashing(panels), 0);
    b.ui->bInstallFW->setEnabled(false);
    EXPECT_EQ(countPrintersFlashing(panels), 1);
    EXPECT_EQ(temperatureText(0), "?");
    EXPECT_EQ(temperatureText(215), "215");
}

// Whether `wanted` occurs in `lines` in this order, other lines between them allowed.
bool inOrder(const QList<QByteArray> &lines, const QList<QByteArray> &wanted)
{
    int next = 0;
    for (const QByteArray &line : lines)
        if (next < wanted.size() && line == wanted[next])
            ++next;
    return next == wanted.size();
}

enum class PrintState { NoFile, AtStart, Running, Paused, Finished };

struct ControlCase
{
    PrintState state;
    bool play;                 // else Stop
    QList<QByteArray> sent;    // in this order
    QList<QByteArray> notSent; // absent from everything sent after the press
    bool nothingElse;          // nothing at all reaches the printer
    QString message;           // the box shown, empty for none
    bool rewound;
};

class PrintControl : public Panel, public ::testing::WithParamInterface<ControlCase>
{
protected:
    void reach(PrintState state)
    {
        switch (state) {
        case PrintState::NoFile:
            return;
        case PrintState::Finished:
            printer->loadGCodeFile(testsupport::writeTempFile("short.gcode", movesProgram(2)));
            printer->bPlayPause();
            ASSERT_TRUE(waitUntil([&] { return printer->link.isProgramAtEnd(); }));
            ASSERT_TRUE(waitUntil([&] { return printer->link.snapshot().linesOwed == 0; }));
            sim->command("delay 15"); // a print started again is still running when the press returns
            return;
        default:
            break;
        }
        printer->loadGCodeFile(testsupport::writeTempFile("moves.gcode", movesProgram(400)));
        if (state == PrintState::AtStart)
            return;
        sim->command("delay 15");
        printer->bPlayPause();
        ASSERT_TRUE(waitUntil([&] { return printer->link.snapshot().programLinesConsumed >= 3; }));
        if (state == PrintState::Paused) {
            printer->bPlayPause();
            ASSERT_TRUE(waitUntil([&] { return sim->loggedLines().constLast() == "G0 X0 Y100 F9000"; }));
            ASSERT_TRUE(waitUntil([&] { return printer->link.snapshot().linesOwed == 0; }));
        }
    }
};

std::string controlCaseName(const ControlCase &c)
{
    const char *const states[] = {"NoFile", "AtStart", "Running", "Paused", "Finished"};
    return std::string(states[int(c.state)]) + (c.play ? "Play" : "Stop");
}

void PrintTo(const ControlCase &c, std::ostream *os)
{
    *os << controlCaseName(c);
}

TEST_P(PrintControl, ButtonsActOnTheState)
{
    const ControlCase &c = GetParam();
    open(PrinterPort);
    ASSERT_TRUE(waitOnline());
    ASSERT_TRUE(updateUntil([&] { return sim->loggedLines().size() >= 3; })); // parks at (0, 100) from now on
    ASSERT_TRUE(waitUntil([&] { return printer->link.snapshot().linesOwed == 0; }));
    reach(c.state);
    const int before = sim->loggedLines().size();
    QString shown;
    if (!c.message.isEmpty())
        testsupport::answerNextModal(QMessageBox::Ok, [&](const QString &text) { shown = text; });
    if (c.play)
        printer->bPlayPause();
    else
        printer->bStop();
    EXPECT_EQ(shown, c.message);
    EXPECT_EQ(printer->link.snapshot().runState,
              c.play && !c.rewound && c.state != PrintState::Running ? RunState::Running : RunState::Halted);
    EXPECT_TRUE(waitUntil([&] { return inOrder(sim->loggedLines().mid(before), c.sent); }))
        << sim->loggedLines().mid(before).join(' ').toStdString();
    sim->command("delay 0");
    sendAndWait("M117 mark");
    const QList<QByteArray> after = sim->loggedLines().mid(before);
    for (const QByteArray &line : c.notSent) {
        EXPECT_FALSE(after.contains(line)) << line.toStdString();
    }
    if (c.nothingElse) {
        EXPECT_EQ(after, QList<QByteArray>{"M117 mark"});
    }
    EXPECT_EQ(printer->link.isProgramAtStart(), c.rewound);
}

INSTANTIATE_TEST_SUITE_P(
    States, PrintControl,
    ::testing::Values(
        ControlCase{PrintState::NoFile, true, {}, {}, true, "Please load a GCode first!", true},
        ControlCase{PrintState::NoFile, false, {}, {}, true, "", true},
        ControlCase{PrintState::AtStart, true, {"M110 S1", "G1 X1 Y1 F1200"}, {}, false, "", false},
        ControlCase{PrintState::AtStart, false, {}, {}, true, "", true},
        ControlCase{PrintState::Running, true, {"G90", "G0 X0 Y100 F9000"}, {"M110 S2"}, false, "", false},
        ControlCase{PrintState::Running, false, {"G90", "G0 X0 Y100 F9000", "M110 S2"}, {}, false, "", true},
        ControlCase{PrintState::Paused, true, {"G90", "G1 F1200"}, {"M110 S1", "M110 S2"}, false, "", false},
        ControlCase{PrintState::Paused, false, {"M110 S2"}, {"G0 X0 Y100 F9000"}, false, "", true},
        ControlCase{PrintState::Finished, true, {"M110 S1", "G1 X1 Y1 F1200"}, {"M110 S2"}, false, "", false},
        ControlCase{PrintState::Finished, false, {"M110 S2"}, {}, false, "", true}),
    [](const ::testing::TestParamInfo<ControlCase> &info) { return controlCaseName(info.param); });

// Runs fn on the popup of that name once it is open, from inside its event loop.
void whenOpen(const QString &name, std::function<void(QWidget *)> fn)
{
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, name, fn] {
        QWidget *w = findTopLevelWidget(name);
        if (!w || !w->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        fn(w);
    });
    poll->start(10);
}

void pressKey(QWidget *w, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

void mouse(QAbstractButton *button, QEvent::Type type)
{
    const QPoint centre = button->rect().center();
    QMouseEvent event(type, centre, button->mapToGlobal(centre), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(button, &event);
}

// Lets queued events and timers run for a while.
void settle(int ms)
{
    waitUntil([] { return false; }, ms);
}

TEST(PanelLoading, AFileThatCannotLoadKeepsTheJob)
{
    Printer printer(OtherPort, "", "");
    const QString path = testsupport::writeTempFile("part.gcode", "G1 X10\n");
    printer.loadGCodeFile(path);
    EXPECT_EQ(printer.job.gcode, "G1 X10\n");
    EXPECT_EQ(printer.job.gcodePath, path);
    EXPECT_EQ(printer.job.timeTable.size(), 2u);

    // Only a regular file loads: a FIFO or a device would hold the window in open() or read as an empty
    // program, and a file too large to hold would read as nothing.
    const QString fifo = testsupport::tempRoot() + "/fifo.gcode";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString sparse = testsupport::tempRoot() + "/huge.gcode";
    {
        QFile huge(sparse);
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly) && huge.resize(qint64(3) << 30));
    }
    const struct
    {
        QString path;
        const char *message;
    } refused[] = {
        {testsupport::tempRoot() + "/missing.gcode", "File not found"},
        {fifo, "only regular files can be printed"},
        {"/dev/null", "only regular files can be printed"},
        {testsupport::tempRoot(), "only regular files can be printed"},
        {sparse, "is too large to print: 3072 MB, at most 1024 MB"},
    };
    // A load that blocks in open() is let go after a while, so the test fails instead of hanging.
    std::atomic<bool> loading{true};
    std::thread releaseFifo([&] {
        for (int i = 0; i < 300 && loading; ++i)
            QThread::msleep(10);
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    });
    for (const auto &c : refused) {
        SCOPED_TRACE(c.path.toStdString());
        QElapsedTimer clock;
        clock.start();
        const std::string thrown = testsupport::thrownText([&] { printer.loadGCodeFile(c.path); });
        EXPECT_LT(clock.elapsed(), 1000);
        EXPECT_NE(thrown.find(c.message), std::string::npos) << thrown;
        EXPECT_EQ(printer.job.gcode, "G1 X10\n");
        EXPECT_EQ(printer.job.gcodePath, path);
    }
    loading = false;
    releaseFifo.join();
}

TEST(PanelLoading, ADamagedXCodeFileIsRefusedWithWhereItBreaks)
{
    // The job in place is the slicer's temporary file: a refused load must leave it to print and to show.
    const QString temp = slicerDataFolder() + "temp_kept.gco";
    ASSERT_TRUE(writeFile(temp, "G28\n"));
    Printer printer(OtherPort, "", "");
    printer.loadGCodeFile(temp);
    const xcodetest::XCode print = xcodetest::smallPrint();
    const struct
    {
        const char *name;
        QByteArray data;
        int damagedRecord; // index into the print's records
        const char *reason;
    } cases[] = {
        {"cut.zcode", print.cut(4, 7), 4, "record 5 is cut short"},
        {"flipped.zcode", print.flipped(3, xcodetest::MaskByte, 3), 3, "record 4 does not fit its command 1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = testsupport::writeTempFile(c.name, c.data);
        const std::string thrown = testsupport::thrownText([&] { printer.loadGCodeFile(path); });
        EXPECT_NE(thrown.find(std::string("The XCode program is damaged: ") + c.reason), std::string::npos) << thrown;
        const QString where =
            QString("up to byte %1 of %2").arg(print.recordStarts[c.damagedRecord]).arg(c.data.size());
        EXPECT_NE(thrown.find(where.toStdString()), std::string::npos) << thrown;
        EXPECT_EQ(printer.job.gcode, "G28\n");
        EXPECT_EQ(printer.job.gcodePath, temp);
        EXPECT_TRUE(fileExists(temp));
    }
    printer.loadGCodeFile(testsupport::writeTempFile("whole.zcode", print.data));
    EXPECT_EQ(printer.job.gcode, processXCode(print.data));
    EXPECT_FALSE(fileExists(temp)) << "a program that loads replaces the temporary one";
}

TEST(PanelLoading, ATemporaryFileLoadedAgainStays)
{
    const QString temp = slicerDataFolder() + "temp_again.gco";
    ASSERT_TRUE(writeFile(temp, "G28\n"));
    Printer printer(OtherPort, "", "");
    printer.loadGCodeFile(temp);
    printer.loadGCodeFile(slicerDataFolder() + "./temp_again.gco");
    EXPECT_TRUE(fileExists(temp));
    EXPECT_EQ(printer.job.gcode, "G28\n");
    printer.loadGCodeFile(testsupport::writeTempFile("own.gcode", "G1 X1\n"));
    EXPECT_FALSE(fileExists(temp)) << "another file replaces the temporary one";
}

TEST_F(Panel, JogRepeatsWhileOneButtonIsHeld)
{
    open(PrinterPort);
    ASSERT_TRUE(waitOnline());
    sendAndWait("G1 F3000");
    const QString extrude = "G91\nG1 Z0 E1.500 F720\nG1 Z-0 F6000\nG90\nG1F3000";
    EXPECT_EQ(printer->jogCommand(1.5f, 900), extrude);
    frame->show();
    mouse(form->bExtrude, QEvent::MouseButtonPress);
    EXPECT_EQ(printer->link.repeatCommand(), extrude.toUtf8());
    EXPECT_TRUE(waitUntil([&] { return sim->loggedLines().count("G1 Z0 E1.500 F720") >= 2; }));
    mouse(form->bRetract, QEvent::MouseButtonPress);
    EXPECT_EQ(printer->link.repeatCommand(), "") << "both buttons held";
    mouse(form->bRetract, QEvent::MouseButtonRelease);
    // The feed read mid-jog may be the jog's own; the moves are what counts here.
    EXPECT_TRUE(printer->link.repeatCommand().startsWith("G91\nG1 Z0 E1.500 F720\n"));
    mouse(form->bExtrude, QEvent::MouseButtonRelease);
    EXPECT_EQ(printer->link.repeatCommand(), "");
    sendAndWait("M117 released"); // the last jog has ended with the feed restored

    mouse(form->bExtrude, QEvent::MouseButtonPress);
    form->bExtrude->setDown(false); // the release never arrived
    printer->pollJogButtons();
    EXPECT_EQ(printer->link.repeatCommand(), "");

    // A jog command built while a jog ran restores the jog's own feed; once the jogs are over the feed is set again
    // for the form below.
    sendAndWait("M117 stopped");
    sendAndWait("G1 F3000");
    printer->kind = OtherPort;
    EXPECT_EQ(printer->jogCommand(-1.5f, 900), QString("G91\nG1E-1.500F900\nG90\nG1F3000"));
}

// Before any move has set a feed rate there is none to restore: a "G1F0" would leave the printer's moves at a
// standstill. Once the button is down the feed to restore stays the one from before the jog.
TEST_F(Panel, JogRestoresOnlyAFeedThatWasKnown)
{
    // After a program's G20 the printer reads inches; after its G91 or M83 the jog leaves the modes as it found them.
    const struct
    {
        PortKind kind;
        float e, restoreFeed;
        PrinterModes modes;
        const char *lines;
    } cases[] = {
        {PrinterPort, 1.5f, 3000, {}, "G91\nG1 Z0 E1.500 F720\nG1 Z-0 F6000\nG90\nG1F3000"},
        {PrinterPort, 1.5f, 0, {}, "G91\nG1 Z0 E1.500 F720\nG1 Z-0 F6000\nG90"},
        {OtherPort, -1.5f, 1800, {}, "G91\nG1E-1.500F900\nG90\nG1F1800"},
        {OtherPort, -1.5f, 0, {}, "G91\nG1E-1.500F900\nG90"},
        {PrinterPort, 1.5f, 2540, {true, false, false}, "G91\nG1 Z0 E0.05906 F28\nG1 Z-0 F236\nG90\nG1F100"},
        {OtherPort, -1.5f, 2540, {true, false, false}, "G91\nG1E-0.05906F35\nG90\nG1F100"},
        {OtherPort, 1.5f, 1800, {false, true, true}, "G91\nG1E1.500F900\nG90\nG1F1800\nG91\nM83"},
        {OtherPort, 1.5f, 1800, {false, false, true}, "G91\nG1E1.500F900\nG90\nG1F1800\nM83"},
        {OtherPort, 1.5f, 0, {false, true, false}, "G91\nG1E1.500F900\nG90\nG91\nM82"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(jogLines(c.kind, c.e, 900, c.restoreFeed, c.modes), QString(c.lines)) << c.lines;

    open(PrinterPort);
    ASSERT_TRUE(waitOnline());
    frame->show();
    for (const float feed : {0, 3000}) {
        SCOPED_TRACE(feed);
        if (feed > 0)
            sendAndWait("G1 F3000");
        const int before = sim->loggedLines().size();
        mouse(form->bExtrude, QEvent::MouseButtonPress);
        // The main window's 30 ms tick refreshes the held command meanwhile.
        EXPECT_TRUE(waitUntil([&] {
            printer->pollJogButtons();
            return sim->loggedLines().mid(before).count("G1 Z0 E1.500 F720") >= 3;
        }));
        mouse(form->bExtrude, QEvent::MouseButtonRelease);
        printer->pollJogButtons();
        sendAndWait("M117 released");
        const QList<QByteArray> sent = sim->loggedLines().mid(before);
        QList<QByteArray> restores;
        for (const QByteArray &line : sent)
            if (line.startsWith("G1F"))
                restores << line;
        QList<QByteArray> expected;
        if (feed > 0)
            for (int step = 0; step < sent.count("G1 Z0 E1.500 F720"); ++step)
                expected << "G1F3000";
        EXPECT_EQ(restores, expected) << sent.join(' ').toStdString();
    }
}

// Yes to the question stops the print as Stop does, and the panel goes only once the printer has the park move
// and the stop notice: the port stays open until then.
TEST_F(Panel, ClosingDuringAPrintStopsItFirst)
{
    ASSERT_NO_FATAL_FAILURE(printSlowlyOnADetectedPrinter());
    // Play while the panel waits to close starts the print again and keeps the panel, also once that print has
    // been sent whole.
    testsupport::answerNextModal(QMessageBox::Yes);
    printer->bClose();
    printer->bPlayPause();
    sim->command("delay 0");
    ASSERT_TRUE(updateUntil(
        [&] { return printer->link.isProgramAtEnd() && !printer->link.snapshot().commandsOutstanding; }, 10000));
    printer->update();
    EXPECT_FALSE(printer->closeRequested);
    sim->command("delay 15");
    printer->bPlayPause();
    ASSERT_TRUE(waitUntil([&] { return printer->link.snapshot().programLinesConsumed >= 3; }));

    const int before = sim->loggedLines().size();
    QString asked;
    testsupport::answerNextModal(QMessageBox::Yes, [&](const QString &text) { asked = text; });
    printer->bClose();
    EXPECT_EQ(asked, "There's and ongoing print job. Do you want to close the connection now?");
    ASSERT_TRUE(updateUntil([&] { return printer->closeRequested; }));
    const QList<QByteArray> sent = sim->loggedLines().mid(before);
    EXPECT_TRUE(inOrder(sent, {"G90", "G0 X0 Y100 F9000", "M110 S2"})) << sent.join(' ').toStdString();
    EXPECT_TRUE(printer->link.isProgramAtStart());
}

// An answer lost on the way just before a close: the printer took the line and answers what it is asked, but says
// nothing more by itself. The stop that waits behind that line asks the printer at once, long before the silence
// limit, and the park move and the stop notice reach it while a quit still waits for them. A question whose answer is
// lost as well is asked again.
TEST_F(Panel, AStopBehindALostAnswerAsksThePrinter)
{
    for (const int lost : {1, 2}) {
        SCOPED_TRACE(lost);
        ASSERT_NO_FATAL_FAILURE(reopenOnline(PrinterPort));
        ASSERT_TRUE(updateUntil([&] { return sim->loggedLines().size() >= 3; })); // parks at (0, 100) from now on
        printer->link.setSilenceLimit(10 * 60 * 1000);
        printer->loadGCodeFile(testsupport::writeTempFile("moves.gcode", movesProgram(400)));
        sim->command("delay 15");
        printer->bPlayPause();
        ASSERT_TRUE(waitUntil([&] { return printer->link.snapshot().programLinesConsumed >= 3; }));
        sim->command("lose " + QByteArray::number(lost));
        // The printer's last word is in: the line after it waits for an answer that does not come.
        int seen = 0;
        ASSERT_TRUE(waitUntil([&] {
            const int now = int(sim->loggedLines().size());
            const bool still = now == seen && printer->link.activity().sinceByteMs > 500;
            seen = now;
            return still;
        }));
        const int before = int(sim->loggedLines().size());
        const QByteArray owed = sim->loggedLines().constLast();
        printer->stopAndClose();
        ASSERT_TRUE(updateUntil([&] { return printer->closeRequested; }, 60000))
            << "the stop never reached the printer";
        EXPECT_EQ(printer->owes(), owedlines::Owed::Nothing);
        const QList<QByteArray> sent = sim->loggedLines().mid(before);
        EXPECT_EQ(sent.mid(0, lost).count(printerwire::SilenceQuery), lost) << "asked again each lost answer";
        QList<QByteArray> stopLines = sent.mid(lost);
        stopLines.removeAll(printerwire::SilenceQuery); // the temperature poll is the same line
        EXPECT_EQ(stopLines.join(" | ").toStdString(), "G90 | G0 X0 Y100 F9000 | M110 S2 | M104 S0 | M140 S0");
        EXPECT_EQ(sim->loggedLines().count(owed), 1) << "the line whose answer was lost went out once";
    }
}

// A quit after the printer's fault line broke the link during a print: the link reopens once, and the printer
// gets the park move and the stop notice once, however many reasons the panel has to say that no print runs.
TEST_F(Panel, AStopAfterAFaultLineReachesTheReopenedPrinterOnce)
{
    ASSERT_NO_FATAL_FAILURE(printSlowlyOnADetectedPrinter());
    sim->command("say Error:x\\n");
    ASSERT_TRUE(waitUntil([&] { return printer->link.snapshot().brokenByFaultLine; }));
    const int before = int(sim->loggedLines().size());
    printer->stopAndClose();
    ASSERT_TRUE(updateUntil([&] { return printer->closeRequested; }));
    QList<QByteArray> sent = sim->loggedLines().mid(before);
    sent.removeAll("M105");
    EXPECT_EQ(sent.count("M110 S2"), 1) << sent.join(" | ").toStdString();
    EXPECT_TRUE(inOrder(sent, {"G90", "G0 X0 Y100 F9000", "M110 S2"})) << sent.join(" | ").toStdString();
}

// A fault line that the reconnect button has already cleared is no reason to reopen the link again: a close after it
// reaches the printer on the connection it has, once.
TEST_F(Panel, AStopAfterAFaultLineTheReconnectClearedDoesNotReopen)
{
    ASSERT_NO_FATAL_FAILURE(printSlowlyOnADetectedPrinter());
    sim->command("say Error:x\\n");
    ASSERT_TRUE(waitUntil([&] { return printer->link.snapshot().brokenByFaultLine; }));
    const auto notices = [&] { return sim->loggedLines().count("M1003"); };
    const int noticesBefore = int(notices());
    printer->bReconnect();
    // Online again, and the notice a detected printer gets when it comes online is through.
    ASSERT_TRUE(updateUntil([&] {
        return printer->isOnline() && notices() > noticesBefore && !printer->link.snapshot().commandsOutstanding;
    }));
    const int connection = printer->link.snapshot().connection;
    const int before = int(sim->loggedLines().size());
    printer->stopAndClose();
    ASSERT_TRUE(updateUntil([&] { return printer->closeRequested; }));
    updateUntil([] { return false; }, 500);
    EXPECT_EQ(printer->link.snapshot().connection, connection) << "reopened again";
    QList<QByteArray> sent = sim->loggedLines().mid(before);
    sent.removeAll("M105");
    // The link halted the print at the fault line: the stop is its notice and the heaters off.
    EXPECT_EQ(sent.join(" | ").toStdString(), "M110 S2 | M104 S0 | M140 S0");
}

// A stop the printer has acknowledged stays reached while the panel waits for the quit (another printer may still
// be heating): the temperature polls that go on, and the printer switched off afterwards, do not make it one that
// did not reach its printer.
TEST_F(Panel, AStopThePrinterTookStaysTaken)
{
    ASSERT_NO_FATAL_FAILURE(printSlowlyOnADetectedPrinter());
    printer->stopAndClose();
    ASSERT_TRUE(updateUntil([&] { return printer->closeRequested; }));
    ASSERT_EQ(sim->loggedLines().constLast(), "M140 S0");
    EXPECT_EQ(printer->owes(), owedlines::Owed::Nothing);

    sim->command("delay 1500");
    const int before = int(sim->loggedLines().size());
    ASSERT_TRUE(updateUntil([&] { return sim->loggedLines().size() > before; }, 15000)) << "the next poll";
    EXPECT_TRUE(printer->link.snapshot().commandsOutstanding);
    EXPECT_EQ(printer->owes(), owedlines::Owed::Nothing) << "a poll after the stop";

    sim->command("drop");
    ASSERT_TRUE(updateUntil([&] { return printer->link.snapshot().state == LinkState::Error; }));
    EXPECT_EQ(printer->owes(), owedlines::Owed::Nothing) << "the printer gone after it took the stop";
}

// A stop queued behind a late answer, and the port lost before the park went out: Play pressed on the panel in Error
// does nothing but say so, and the stop that did not reach the printer is still owed, so a quit names the printer.
TEST_F(Panel, PlayInErrorKeepsAStopThatDidNotGoOut)
{
    ASSERT_NO_FATAL_FAILURE(printUntilALateLineIsOut(3000));
    printer->bStop();
    updateUntil([] { return false; }, 300);
    sim->command("drop");
    ASSERT_TRUE(updateUntil([&] { return printer->link.snapshot().state == LinkState::Error; }));
    printer->bPlayPause();
    EXPECT_TRUE(form->lState->text().contains("Play did nothing")) << form->lState->text().toStdString();
    EXPECT_EQ(printer->owes(), owedlines::Owed::Stop);
    printer->stopAndClose();
    ASSERT_TRUE(updateUntil([&] { return printer->closeRequested; }));
    EXPECT_EQ(printer->owes(), owedlines::Owed::Stop) << "the quit names the printer";
    EXPECT_EQ(linesAfterLast(sim->loggedLines(), "G1 X"), "");
}

// A printer behind long moves answers every line 6 s late, longer than the temperature poll's period, so a poll
// always waits behind the stop's lines. The stop counts as taken once the printer has answered its own lines: the
// closing panel goes at once, not after the polls.
TEST_F(Panel, AStopASlowPrinterAnsweredIsTakenAtOnce)
{
    open(OtherPort);
    ASSERT_TRUE(waitOnline());
    linkpolicy::LinkTimes times = printer->link.times();
    times.stopAsksAfterMs = 10 * 60 * 1000; // the printer loses nothing: no question beside its late answers
    printer->link.setTimes(times);
    printer->loadGCodeFile(testsupport::writeTempFile("moves.gcode", movesProgram(400)));
    sim->command("delay 15");
    printer->bPlayPause();
    ASSERT_TRUE(waitUntil([&] { return printer->link.snapshot().programLinesConsumed >= 3; }));
    sim->command("delay 6000");
    const int late = int(sim->loggedLines().size());
    ASSERT_TRUE(updateUntil([&] { return sim->loggedLines().size() > late + 1; })); // a late line is out
    printer->stopAndClose();
    EXPECT_EQ(printer->owes(), owedlines::Owed::Stop);
    // The printer has answered the stop's last line once it gets the next line.
    ASSERT_TRUE(updateUntil(
        [&] {
            const QList<QByteArray> lines = sim->loggedLines();
            const int last = int(lines.lastIndexOf("M140 S0"));
            return last >= 0 && last + 1 < lines.size();
        },
        120000));
    const QList<QByteArray> lines = sim->loggedLines();
    EXPECT_EQ(linesAfterLast(lines.mid(0, lines.lastIndexOf("M140 S0") + 1), "G1 X"),
              "G90 | G0 X0 Y0 F5000 | M110 S2 | M104 S0 | M140 S0");
    // The line after it waits 6 s for its answer.
    EXPECT_TRUE(updateUntil([&] { return printer->closeRequested; }, 3000)) << "waits for the polls";
    EXPECT_EQ(printer->owes(), owedlines::Owed::Nothing);
}

TEST_F(Panel, HomeZSetZAndClose)
{
    open(OtherPort);
    ASSERT_TRUE(waitOnline());
    QString asked;
    // A question would come, and be answered, before bHomeZ returns: the answer is withdrawn right after, so
    // that it cannot take the Z dialog below for that question.
    const QPointer<QObject> answer =
        testsupport::answerNextModal(QMessageBox::Cancel, [&](const QString &text) { asked = text; });
    printer->bHomeZ();
    delete answer;
    EXPECT_TRUE(sim->waitForLines(1) && waitUntil([&] { return sim->loggedLines().contains("G28Z0"); }));
    EXPECT_EQ(asked, "") << "nothing started: no question";

    whenOpen("FrmSetZ", [](QWidget *popup) {
        popup->findChild<QDoubleSpinBox *>("eZ")->setValue(12.5);
        pressKey(popup->findChild<QDoubleSpinBox *>("eZ"), Qt::Key_Return);
    });
    printer->bSetZ();
    EXPECT_TRUE(waitUntil([&] { return sim->loggedLines().contains("G1 F1200 Z12.5"); }));
    whenOpen("FrmSetZ", [](QWidget *popup) { pressKey(popup, Qt::Key_Escape); });
    const int before = sim->loggedLines().size();
    printer->bSetZ();
    sendAndWait("M117 mark");
    EXPECT_EQ(sim->loggedLines().mid(before), QList<QByteArray>{"M117 mark"}) << "Escape sends nothing";

    // A started print: Home Z asks, closing asks.
    sim->command("delay 15");
    printer->loadGCodeFile(testsupport::writeTempFile("moves.gcode", movesProgram(400)));
    printer->bPlayPause();
    ASSERT_TRUE(waitUntil([&] { return printer->link.snapshot().programLinesConsumed >= 3; }));
    printer->bPlayPause();
    ASSERT_TRUE(waitUntil([&] { return printer->estimatedElapsed() > 0; }));
    sim->command("delay 0");
    sendAndWait("M117 paused");
    testsupport::answerNextModal(QMessageBox::Cancel, [&](const QString &text) { asked = text; });
    printer->bHomeZ();
    EXPECT_EQ(asked, "Are you sure you want to Home the Z axis?\n(Make sure that there is nothing in the way!)");
    testsupport::answerNextModal(QMessageBox::Yes);
    printer->bHomeZ();
    sendAndWait("M117 homed");
    EXPECT_EQ(sim->loggedLines().count("G28Z0"), 2) << "once at the start and once confirmed";

    testsupport::answerNextModal(QMessageBox::Cancel, [&](const QString &text) { asked = text; });
    printer->bClose();
    EXPECT_EQ(asked, "There's and ongoing print job. Do you want to close the connection now?");
    EXPECT_FALSE(printer->closeRequested);
    printer->bStop();
    form->bInstallFW->setEnabled(false); // a flashing job runs
    testsupport::answerNextModal(QMessageBox::Ok, [&](const QString &text) { asked = text; });
    printer->bClose();
    EXPECT_EQ(asked, "This Pylmar is updating its FirmWare. Please wait until it's finished.");
    EXPECT_FALSE(printer->closeRequested);
    form->bInstallFW->setEnabled(true);
    printer->bClose();
    // The panel goes once the printer has the stop's notice.
    EXPECT_TRUE(updateUntil([&] { return printer->closeRequested; }));
    EXPECT_EQ(sim->loggedLines().count("M110 S2"), 1);
}

// Set Z while paused, then Play: the rest of the layer prints at the height the print paused at, and the head
// never crosses the part below it. A head above goes back over its place first, one below rises first.
TEST_F(Panel, PlayAfterSetZPrintsOnAtThePausedHeight)
{
    const struct
    {
        double setZ;
        bool raisedFirst;
    } cases[] = {{30, false}, {20, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.setZ);
        ASSERT_NO_FATAL_FAILURE(reopenOnline());
        ASSERT_NO_FATAL_FAILURE(pauseMidPrint("layer.gcode", "G1 Z25.6\n" + movesProgram(400)));
        sim->command("delay 0");
        const QByteArray setZ = "G1 F1200 Z" + QByteArray::number(c.setZ);
        whenOpen("FrmSetZ", [&](QWidget *popup) {
            popup->findChild<QDoubleSpinBox *>("eZ")->setValue(c.setZ);
            pressKey(popup->findChild<QDoubleSpinBox *>("eZ"), Qt::Key_Return);
        });
        printer->bSetZ();
        ASSERT_TRUE(waitUntil([&] { return sim->loggedLines().constLast() == setZ; }));
        ASSERT_TRUE(waitUntil([&] { return printer->link.snapshot().linesOwed == 0; }));

        printer->bPlayPause();
        ASSERT_TRUE(
            waitUntil([&] { return printer->link.isProgramAtEnd() && !printer->link.snapshot().commandsOutstanding; }));
        const QList<QByteArray> sent = sim->loggedLines();
        const int park = sent.lastIndexOf("G0 X0 Y0 F5000");
        ASSERT_GT(park, 2);
        ASSERT_EQ(sent.mid(park - 1, 3), (QList<QByteArray>{"G90", "G0 X0 Y0 F5000", setZ}));
        const QByteArray last = sent[park - 2]; // the program line before the pause: G1 X<k> Y<k % 7>
        ASSERT_TRUE(last.startsWith("G1 X")) << last.toStdString();
        const int k = last.mid(4, last.indexOf(' ', 4) - 4).toInt();
        const QByteArray place = "G0 X" + QByteArray::number(k) + " Y" + QByteArray::number(k % 7) + " F5000";
        const QByteArray height = "G0 Z25.6 F1200";
        const QByteArray next = "G1 X" + QByteArray::number(k + 1) + " Y" + QByteArray::number((k + 1) % 7);
        // The program never names the extruder: the way back sets no place of it.
        QList<QByteArray> back{"G90", place, height, "G1 F1200", next};
        if (c.raisedFirst)
            back.swapItemsAt(1, 2);
        EXPECT_EQ(sent.mid(park + 2, back.size()), back);
        EXPECT_EQ(sent.constLast(), "G1 X400 Y1");
    }
}

// The lines without the panel's temperature polls.
QList<QByteArray> withoutPolls(QList<QByteArray> lines)
{
    lines.removeAll("M105");
    return lines;
}

// "M83" and 400 moves that extrude 1.5 mm each.
QByteArray relativeExtrusionProgram()
{
    QByteArray program = "M83\n";
    for (int i = 1; i <= 400; ++i)
        program += "G1 X" + QByteArray::number(i) + " Y12 E1.5 F1200\n";
    return program;
}

// A relative-extrusion print paused, the link reopened (the reconnect button, or a fault line and then the button,
// or Play and the button before the printer has taken the way back), then Play: the head goes back to where the print
// paused, with the extruder's place and mode, so that the next line extrudes its 1.5 mm instead of pulling the
// filament back by all that went before. A printer that restarted meanwhile has lost its place: Play says so and
// sends nothing, and Stop, then Play prints from the first line.
TEST_F(Panel, APauseSurvivesAReconnect)
{
    const struct
    {
        const char *name;
        QByteArray fault; // said by the printer while paused, before the reconnect
        bool restarted;   // the printer says "start" after the reconnect
        bool playFirst; // Play before the reconnect, which comes while the printer owes the first return move's answer
    } cases[] = {
        {"reconnect button", "", false, false},
        {"fault line, then the button", "say Error:x\\n", false, false},
        {"the printer restarted", "", true, false},
        {"Play, then the button during the return", "", false, true},
    };
    const QByteArray program = relativeExtrusionProgram();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(reopenOnline());
        ASSERT_NO_FATAL_FAILURE(pauseMidPrint("relative.gcode", program));
        if (c.playFirst) {
            sim->command("delay 500");
            printer->bPlayPause();
            ASSERT_TRUE(waitUntil([&] { return withoutPolls(sim->loggedLines()).constLast() == "G90"; }));
        }
        sim->command("delay 0");
        if (!c.fault.isEmpty()) {
            sim->command(c.fault);
            ASSERT_TRUE(waitUntil([&] { return printer->link.snapshot().state == LinkState::Error; }));
        }
        printer->bReconnect();
        // The link reads on for the answer the printer owes before it closes the port: the reopen is made once what
        // was queued before it has gone.
        ASSERT_TRUE(waitUntil([&] {
            return !printer->link.snapshot().reconnectPending && printer->isOnline() &&
                   !printer->link.snapshot().commandsOutstanding;
        }));
        const QList<QByteArray> paused = sim->loggedLines();
        const int park = paused.lastIndexOf("G0 X0 Y0 F5000");
        const QByteArray last = paused[park - 2]; // the program line before the pause: G1 X<k> Y12 E1.5 F1200
        ASSERT_TRUE(last.startsWith("G1 X")) << last.toStdString();
        const int k = last.mid(4, last.indexOf(' ', 4) - 4).toInt();
        const QByteArray next = "G1 X" + QByteArray::number(k + 1) + " Y12 E1.5 F1200";

        if (c.restarted) {
            sim->command("say start\\n");
            ASSERT_TRUE(waitUntil([&] { return printer->positionLost(); }));
            printer->update();
            EXPECT_TRUE(form->lState->text().contains("restarted")) << form->lState->text().toStdString();
            QString told;
            testsupport::answerNextModal(QMessageBox::Ok, [&](const QString &text) { told = text; });
            printer->bPlayPause();
            EXPECT_TRUE(told.contains("cannot go on")) << told.toStdString();
            sendAndWait("M117 refused");
            EXPECT_EQ(withoutPolls(sim->loggedLines().mid(paused.size())), QList<QByteArray>{"M117 refused"});
            printer->bStop();
            printer->bPlayPause();
            ASSERT_TRUE(waitUntil([&] { return sim->loggedLines().count("G1 X2 Y12 E1.5 F1200") == 2; }));
            const QList<QByteArray> sent = withoutPolls(sim->loggedLines());
            const QList<QByteArray> again = sent.mid(sent.indexOf("M117 refused") + 1, 6);
            EXPECT_EQ(again,
                      (QList<QByteArray>{"M110 S2", "M104 S0", "M140 S0", "M110 S1", "M83", "G1 X1 Y12 E1.5 F1200"}));
            continue;
        }
        printer->bPlayPause();
        ASSERT_TRUE(waitUntil([&] { return sim->loggedLines().contains(next); }));
        QByteArray extruder = "G92 E" + QByteArray::number(1.5 * k, 'f', 3);
        const QList<QByteArray> back{"G90", "G0 X" + QByteArray::number(k) + " Y12 F5000", "G1 F1200", extruder, "M83",
                                     next};
        EXPECT_EQ(withoutPolls(sim->loggedLines().mid(paused.size())).mid(0, back.size()), back);
        // No program line between the park and the whole return: a return cut short by the reopen is sent again.
        const QList<QByteArray> sent = withoutPolls(sim->loggedLines());
        const int parked = sent.lastIndexOf("G0 X0 Y0 F5000");
        const QList<QByteArray> cut = c.playFirst ? QList<QByteArray>{"G90"} : QList<QByteArray>{};
        EXPECT_EQ(sent.mid(parked + 1, sent.indexOf(next, parked) - parked), cut + back);
    }
}

// Pause again while the head is on its way back from the park: the next Play still goes back to where the print
// paused first, with its extruder's place and mode, not to wherever the head was stopped.
TEST_F(Panel, APauseDuringTheReturnKeepsItsPlace)
{
    open(OtherPort);
    ASSERT_TRUE(waitOnline());
    ASSERT_NO_FATAL_FAILURE(pauseMidPrint("relative.gcode", relativeExtrusionProgram()));
    sim->command("delay 300");
    printer->bPlayPause();
    ASSERT_TRUE(waitUntil([&] { return withoutPolls(sim->loggedLines()).constLast() == "G90"; }));
    printer->bPlayPause();
    sim->command("delay 0");
    ASSERT_TRUE(waitUntil([&] { return !printer->link.snapshot().commandsOutstanding; }));
    const QList<QByteArray> paused = withoutPolls(sim->loggedLines());
    const QByteArray last = paused[paused.indexOf("G0 X0 Y0 F5000") - 2]; // G1 X<k> Y12 E1.5 F1200
    ASSERT_TRUE(last.startsWith("G1 X")) << last.toStdString();
    const int k = last.mid(4, last.indexOf(' ', 4) - 4).toInt();
    const QByteArray next = "G1 X" + QByteArray::number(k + 1) + " Y12 E1.5 F1200";

    printer->bPlayPause();
    ASSERT_TRUE(waitUntil([&] { return sim->loggedLines().contains(next); }));
    const QList<QByteArray> sent = withoutPolls(sim->loggedLines());
    const int parked = sent.lastIndexOf("G0 X0 Y0 F5000");
    const QList<QByteArray> back{"G90",      "G0 X" + QByteArray::number(k) + " Y12 F5000",
                                 "G1 F1200", "G92 E" + QByteArray::number(1.5 * k, 'f', 3),
                                 "M83",      next};
    EXPECT_EQ(sent.mid(parked + 1, sent.indexOf(next, parked) - parked), back);
}

// The pause's capture is kept until the printer has answered the last line of the way back: a reconnect while that
// answer is owed leaves the print paused, and Play sends the whole way back again.
TEST_F(Panel, TheWayBackIsKeptUntilItsLastLineIsAnswered)
{
    open(OtherPort);
    ASSERT_TRUE(waitOnline());
    ASSERT_NO_FATAL_FAILURE(pauseMidPrint("relative.gcode", relativeExtrusionProgram()));
    const QList<QByteArray> paused = withoutPolls(sim->loggedLines());
    const QByteArray last = paused[paused.lastIndexOf("G0 X0 Y0 F5000") - 2]; // G1 X<k> Y12 E1.5 F1200
    ASSERT_TRUE(last.startsWith("G1 X")) << last.toStdString();
    const int k = last.mid(4, last.indexOf(' ', 4) - 4).toInt();
    const QByteArray next = "G1 X" + QByteArray::number(k + 1) + " Y12 E1.5 F1200";
    const QList<QByteArray> back{"G90",      "G0 X" + QByteArray::number(k) + " Y12 F5000",
                                 "G1 F1200", "G92 E" + QByteArray::number(1.5 * k, 'f', 3),
                                 "M83",      next};

    sim->command("delay 1000");
    printer->bPlayPause();
    ASSERT_TRUE(waitUntil([&] { return withoutPolls(sim->loggedLines()).constLast() == back[3]; }, 10000));
    sim->command("delay 3000"); // the answer to the last line of the way back comes after the reopen
    ASSERT_TRUE(waitUntil([&] { return withoutPolls(sim->loggedLines()).constLast() == "M83"; }));
    sim->command("delay 0");
    printer->bReconnect();
    ASSERT_TRUE(waitUntil(
        [&] {
            return !printer->link.snapshot().reconnectPending && printer->isOnline() &&
                   !printer->link.snapshot().commandsOutstanding;
        },
        10000));
    EXPECT_EQ(printer->link.snapshot().runState, RunState::Halted);

    const int before = int(withoutPolls(sim->loggedLines()).size());
    printer->bPlayPause();
    ASSERT_TRUE(waitUntil([&] { return sim->loggedLines().contains(next); }));
    EXPECT_EQ(withoutPolls(sim->loggedLines()).mid(before, back.size()), back);
}

// Lines "G1 X<k> Y1 E<k> F<feed>", k from 1 to n: the extruder's place is the file's own from the first move on.
QByteArray placedMoves(int n, int feed)
{
    QByteArray program;
    for (int k = 1; k <= n; ++k)
        program +=
            "G1 X" + QByteArray::number(k) + " Y1 E" + QByteArray::number(k) + " F" + QByteArray::number(feed) + '\n';
    return program;
}

// The place of the last program line "G1 X<k> ..." the printer got before the line `before` (the last of them).
int placeBefore(const QList<QByteArray> &lines, const QByteArray &before)
{
    for (int i = int(lines.lastIndexOf(before)) - 1; i >= 0; --i)
        if (lines[i].startsWith("G1 X"))
            return lines[i].mid(4, lines[i].indexOf(' ', 4) - 4).toInt();
    return -1;
}

// Pause, then Play: the way back restores only what the lines sent had set, in the file's units. A pause in the
// heat-up or a dwell before any move sends no feed of 0, no extruder place and no position the host never saw; a file
// in inches gets the park and the way back in inches.
TEST_F(Panel, TheWayBackRestoresOnlyWhatTheFileSet)
{
    const struct
    {
        const char *name;
        QByteArray program;
        QByteArray simCommand;
        QByteArray pauseAt; // pause once the printer has this line; empty: after a few program lines
        QByteArray park;
        const char *back; // what follows the park after Play, to the next program line; {k}, {k+1} as in placeBefore
    } cases[] = {
        {"heat-up before any move", "M190 S60\nM109 S200\n" + placedMoves(5, 1500), "heat 1", "M190 S60",
         "G0 X0 Y0 F5000", "M109 S200"},
        {"dwell before any feed", "G4 P1500\n" + placedMoves(5, 1500), "delay 0", "G4 P1500", "G0 X0 Y0 F5000",
         "G1 X1 Y1 E1 F1500"},
        // Paused during the dwell after an arc: back to the arc's end, with the extruder's place there.
        {"after an arc", "G1 X30 Y20 F1800 E1.5\nG3 X20 Y30 I-10 J0 E4.5\nG4 P1500\n" + placedMoves(5, 1500), "delay 0",
         "G4 P1500", "G0 X0 Y0 F5000", "G90 | G0 X20 Y30 F5000 | G1 F1800 | G92 E4.500 | G1 X1 Y1 E1 F1500"},
        {"inches", "G20\n" + placedMoves(400, 100), "delay 15", "", "G0 X0 Y0 F197",
         "G90 | G0 X{k} Y1 F197 | G1 F100 | G92 E{k}.000 | G1 X{k+1} Y1 E{k+1} F100"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(reopenOnline());
        printer->loadGCodeFile(testsupport::writeTempFile("start.gcode", c.program));
        sim->command(c.simCommand);
        printer->bPlayPause();
        if (c.pauseAt.isEmpty()) {
            ASSERT_TRUE(waitUntil([&] { return printer->link.snapshot().programLinesConsumed >= 5; }));
        } else {
            ASSERT_TRUE(waitUntil([&] { return sim->loggedLines().contains(c.pauseAt); }));
        }
        printer->bPlayPause();
        ASSERT_TRUE(updateUntil([&] { return sim->loggedLines().contains(c.park); }));
        ASSERT_TRUE(updateUntil([&] { return printer->owes() == owedlines::Owed::Nothing; }));
        sim->command("delay 0");
        printer->bPlayPause();
        ASSERT_TRUE(updateUntil([&] { return printer->link.isProgramAtEnd(); }, 60000));
        const QList<QByteArray> sent = sim->loggedLines();
        const int k = placeBefore(sent, c.park);
        QByteArray back = c.back;
        back.replace("{k+1}", QByteArray::number(k + 1)).replace("{k}", QByteArray::number(k));
        const std::string after = linesAfterLast(sent, c.park);
        EXPECT_EQ(after.substr(0, size_t(back.size())), back.toStdString()) << after;
        for (const QByteArray &line : sent) {
            EXPECT_FALSE(line.contains("F0")) << line.toStdString();
        }
    }
}

// A file in inches paused, then Set Z and a jog: the printer still reads inches, and gets both in inches (the jog
// restores the feed Set Z left). Play then
// goes back to the paused place, height and extruder in inches too. A printer that restarts reads millimetres again.
TEST_F(Panel, SetZAndAJogWhilePausedInAnInchFileAreInInches)
{
    open(OtherPort);
    ASSERT_TRUE(waitOnline());
    printer->loadGCodeFile(testsupport::writeTempFile("inches.gcode", "G20\nG1 Z0.2 F10\n" + placedMoves(400, 100)));
    sim->command("delay 15");
    printer->bPlayPause();
    ASSERT_TRUE(waitUntil([&] { return printer->link.snapshot().programLinesConsumed >= 5; }));
    printer->bPlayPause();
    ASSERT_TRUE(updateUntil([&] { return sim->loggedLines().contains("G0 X0 Y0 F197"); }));
    ASSERT_TRUE(updateUntil([&] { return printer->owes() == owedlines::Owed::Nothing; }));
    sim->command("delay 0");
    const auto setZ = [&](double z) {
        whenOpen("FrmSetZ", [z](QWidget *popup) {
            popup->findChild<QDoubleSpinBox *>("eZ")->setValue(z);
            pressKey(popup->findChild<QDoubleSpinBox *>("eZ"), Qt::Key_Return);
        });
        printer->bSetZ();
        sendAndWait("M117 set");
    };
    setZ(10);
    EXPECT_EQ(linesAfterLast(sim->loggedLines(), "G0 X0 Y0 F197"), "G1 F47 Z0.393701 | M117 set");

    frame->show();
    ASSERT_TRUE(updateUntil([&] { return form->bExtrude->isEnabled(); }));
    const int beforeJog = int(sim->loggedLines().size());
    mouse(form->bExtrude, QEvent::MouseButtonPress);
    ASSERT_TRUE(waitUntil([&] { return sim->loggedLines().mid(beforeJog).contains("G90"); }));
    mouse(form->bExtrude, QEvent::MouseButtonRelease);
    sendAndWait("M117 jogged");
    const QList<QByteArray> jog = withoutPolls(sim->loggedLines().mid(beforeJog));
    ASSERT_GE(jog.size(), 5);
    EXPECT_EQ(jog.mid(0, 4), (QList<QByteArray>{"G91", "G1E0.05906F35", "G90", "G1F47"}));

    printer->bPlayPause();
    ASSERT_TRUE(updateUntil([&] { return printer->link.isProgramAtEnd(); }, 60000));
    const QList<QByteArray> sent = sim->loggedLines();
    const int k = placeBefore(sent, "G0 X0 Y0 F197");
    const QByteArray back = "G90 | G0 X" + QByteArray::number(k) + " Y1 F197 | G0 Z0.2 F47 | G1 F100 | G92 E" +
                            QByteArray::number(k) + ".000 | G1 X" + QByteArray::number(k + 1) + " Y1 E" +
                            QByteArray::number(k + 1) + " F100";
    EXPECT_EQ(linesAfterLast(sent, "M117 jogged").substr(0, size_t(back.size())), back.toStdString());

    sim->command("say start\\n");
    ASSERT_TRUE(updateUntil([&] { return printer->link.snapshot().restartedMidProgram; }));
    setZ(12);
    const QList<QByteArray> after = withoutPolls(sim->loggedLines());
    EXPECT_EQ(after[after.lastIndexOf("M117 set") - 1], "G1 F1200 Z12");
}

// After a print that ended in relative mode, Set Z: the height is the one asked for, not a step up by it, and the
// printer is back in the file's modes after it. (A paused print is absolute: its park says G90.)
TEST_F(Panel, SetZAfterAFileThatEndedInRelativeModeGoesToTheHeight)
{
    open(OtherPort);
    ASSERT_TRUE(waitOnline());
    printer->loadGCodeFile(testsupport::writeTempFile("relative.gcode", "G28\nG91\nG1 Z0.3\nG1 X1 Y1 F1200\n"));
    printer->bPlayPause();
    ASSERT_TRUE(updateUntil([&] { return printer->link.isProgramAtEnd() && printer->link.snapshot().linesOwed == 0; }));
    whenOpen("FrmSetZ", [](QWidget *popup) {
        popup->findChild<QDoubleSpinBox *>("eZ")->setValue(10);
        pressKey(popup->findChild<QDoubleSpinBox *>("eZ"), Qt::Key_Return);
    });
    printer->bSetZ();
    sendAndWait("M117 set");
    const QList<QByteArray> sent = sim->loggedLines();
    const int setZ = int(sent.lastIndexOf("M117 set"));
    ASSERT_GE(setZ, 4);
    EXPECT_EQ(sent.mid(setZ - 4, 4).join(" | ").toStdString(), "G90 | G1 F1200 Z10 | G91 | M83");
    EXPECT_FLOAT_EQ(printer->link.snapshot().printer.z, 10);
}

// Stop while the head is on its way back from the park to a print paused and raised by Set Z, the printer slow: what
// of the way back has not gone out never does, and the park follows the line in flight. The head neither goes down
// to print height nor crosses the part to reach the park.
TEST_F(Panel, AStopWithdrawsTheWayBackNotSent)
{
    const struct
    {
        const char *name;
        int linesOut;     // lines of the way back out when Stop is pressed
        const char *sent; // after the Set Z; {k} as in placeBefore
    } cases[] = {
        {"its first line out", 1, "G90 | G90 | G0 X0 Y0 F5000 | M110 S2 | M104 S0 | M140 S0"},
        {"back over the part", 2, "G90 | G0 X{k} Y{k%7} F5000 | G90 | G0 X0 Y0 F5000 | M110 S2 | M104 S0 | M140 S0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(reopenOnline());
        ASSERT_NO_FATAL_FAILURE(pauseMidPrint("layer.gcode", "G1 Z2.5\n" + movesProgram(400)));
        sim->command("delay 0");
        sendAndWait("G1 F1200 Z10"); // as Set Z sends it
        sim->command("delay 1500");
        const int before = int(sim->loggedLines().size());
        printer->bPlayPause();
        ASSERT_TRUE(waitUntil([&] { return sim->loggedLines().size() >= before + c.linesOut; }));
        updateUntil([] { return false; }, 300);
        printer->bStop();
        sim->command("delay 0");
        ASSERT_TRUE(updateUntil([&] { return sim->loggedLines().contains("M110 S2"); }));
        ASSERT_TRUE(updateUntil([&] { return !printer->link.snapshot().commandsOutstanding; }));
        const QList<QByteArray> sent = sim->loggedLines();
        const int k = placeBefore(sent, "G0 X0 Y0 F5000");
        QByteArray wanted = c.sent;
        wanted.replace("{k%7}", QByteArray::number(k % 7)).replace("{k}", QByteArray::number(k));
        EXPECT_EQ(linesAfterLast(sent, "G1 F1200 Z10"), wanted.toStdString());
        EXPECT_TRUE(printer->link.isProgramAtStart());
    }
}

// A pause after a move the host cannot follow: the way back to it would be a guess. Play sends nothing and the status
// line says why; Stop, then Play prints from the first line.
TEST_F(Panel, APlayAfterAMoveTheHostCannotFollowSaysSo)
{
    open(OtherPort);
    ASSERT_TRUE(waitOnline());
    const QByteArray program = "G1 X1 Y1 F1200 E1\nG38.2 Z-10\n" + movesProgram(400);
    ASSERT_NO_FATAL_FAILURE(pauseMidPrint("probe.gcode", program));
    sim->command("delay 0");
    const int before = int(sim->loggedLines().size());
    printer->bPlayPause();
    // The line may break every few characters in the narrow status area.
    EXPECT_TRUE(form->lState->text().remove(QChar(0x200B)).contains("\"G38.2 Z-10\""))
        << form->lState->text().toStdString();
    EXPECT_TRUE(form->lState->text().contains("cannot follow")) << form->lState->text().toStdString();
    EXPECT_EQ(printer->link.snapshot().runState, RunState::Halted);
    sendAndWait("M117 mark");
    QList<QByteArray> sent = sim->loggedLines().mid(before);
    sent.removeAll("M105");
    EXPECT_EQ(sent, QList<QByteArray>{"M117 mark"});

    printer->bStop();
    printer->bPlayPause();
    ASSERT_TRUE(waitUntil([&] { return sim->loggedLines().count("G1 X1 Y1 F1200 E1") == 2; }));
    const QList<QByteArray> again = sim->loggedLines();
    EXPECT_EQ(again.mid(again.indexOf("M117 mark") + 1, 5),
              (QList<QByteArray>{"M110 S2", "M104 S0", "M140 S0", "M110 S1", "G1 X1 Y1 F1200 E1"}));
}

// A fault line from the printer while a line it answers late is in flight: the panel shows the error at once, not
// once that line is answered, and a Play pressed meanwhile does nothing rather than pause the print.
TEST_F(Panel, AFaultLineBehindASlowAnswerShowsAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(printUntilALateLineIsOut(1500));
    sim->command("say Error:Heating failed, system stopped! Heater_ID: 0\\n");
    ASSERT_TRUE(updateUntil([&] { return form->lState->text().contains("Heating failed"); }, 500))
        << form->lState->text().toStdString();
    printer->bPlayPause();
    EXPECT_TRUE(form->lState->text().contains("Play did nothing")) << form->lState->text().toStdString();
    EXPECT_EQ(printer->owes(), owedlines::Owed::Nothing) << "no park owed: nothing paused";
}

TEST_F(Panel, ProgressGoesToTheSlicer)
{
    open(OtherPort);
    ASSERT_TRUE(ipc_startServer("Stratel"));
    printer->job.gcodePath = testsupport::writeTempFile("shown.gcode", "G28\n");
    ASSERT_TRUE(waitOnline());
    printer->link.setProgram(QByteArray("G90\n").repeated(120));
    printer->link.startStreaming();
    ASSERT_TRUE(waitUntil([&] { return printer->link.snapshot().programLinesConsumed == 120; }));
    printer->bViewProgress();
    QByteArray message;
    EXPECT_TRUE(waitUntil([&] { return ipc_receive(message); }));
    EXPECT_EQ(message, "showline 120\t" + printer->job.gcodePath.toUtf8());

    removeFile(printer->job.gcodePath);
    printer->bViewProgress();
    settle(200);
    EXPECT_FALSE(ipc_receive(message)) << "a deleted file is not shown";
    ipc_stopServer();

    if (fileExists(appDir() + "Stratel"))
        GTEST_SKIP() << "a slicer sits beside the tests";
    QElapsedTimer clock;
    clock.start();
    const double cpuBefore = threadCpuSeconds();
    EXPECT_FALSE(sendToSlicer("showline 1\tx", 1));
    EXPECT_GE(clock.elapsed(), 1000);
    // Gives up rather than waiting on: the bound leaves room for starting the missing program on a busy machine.
    EXPECT_LT(clock.elapsed(), 15000);
    // It waits between its tries instead of keeping a core busy for the whole second.
    EXPECT_LT(threadCpuSeconds() - cpuBefore, 0.5);
}

TEST(PopupNumbers, FanPercentAndValue)
{
    const int values[] = {0, 26, 51, 77, 102, 128, 153, 179, 204, 230, 255};
    for (int percent = 0; percent <= 100; percent += 10)
        EXPECT_EQ(fanPercentToValue(percent), values[percent / 10]) << percent;
    const std::pair<int, int> back[] = {{26, 10}, {128, 50}, {179, 70}, {255, 100}, {0, 0}};
    for (const auto &[value, percent] : back)
        EXPECT_EQ(fanValueToPercent(value), percent) << value;
}

TEST(PopupNumbers, SetZShowsTheStartValueRoundedAndClamped)
{
    QPushButton button;
    const std::pair<float, QString> cases[] = {{12.3456f, "12.346 mm"}, {-1, "0.000 mm"}, {20000, "10000.000 mm"}};
    for (const auto &[z, shown] : cases) {
        FrmSetZ popup(&button, z);
        EXPECT_EQ(popup.findChild<QDoubleSpinBox *>("eZ")->text(), shown);
        EXPECT_EQ(popup.objectName(), "FrmSetZ");
    }
}

TEST_F(Panel, ThermoPopup)
{
    open(OtherPort);
    ASSERT_TRUE(waitOnline());
    sendAndWait("M104 S215.7");
    sendAndWait("M140 S60");
    auto sentSince = [&](int before, const QByteArray &line) {
        return waitUntil([&] { return sim->loggedLines().mid(before).contains(line); });
    };
    {
        FrmThermo popup(form->bThermo, printer.get());
        popup.show();
        auto *eHead = popup.findChild<QSpinBox *>("eHead");
        auto *eBed = popup.findChild<QSpinBox *>("eBed");
        auto *eFan = popup.findChild<QSpinBox *>("eFan");
        auto *fan = popup.findChild<QPushButton *>("bFanOff");
        EXPECT_EQ(eHead->value(), 215);
        EXPECT_EQ(eBed->value(), 60);
        EXPECT_EQ(fan->text(), "On");

        int before = sim->loggedLines().size();
        fan->click();
        EXPECT_TRUE(sentSince(before, "M106 S255"));
        EXPECT_TRUE(waitUntil([&] { return fan->text() == "Off"; }));
        before = sim->loggedLines().size();
        fan->click();
        EXPECT_TRUE(sentSince(before, "M106 S0"));
        EXPECT_TRUE(waitUntil([&] { return fan->text() == "On"; }));

        eBed->setValue(60);
        eBed->setFocus();
        before = sim->loggedLines().size();
        pressKey(eBed, Qt::Key_Return);
        EXPECT_TRUE(sentSince(before, "M140 S60"));
        EXPECT_TRUE(popup.isVisible()) << "a set keeps the popup open";

        popup.findChild<QPushButton *>("bHeadOff")->click();
        EXPECT_TRUE(sentSince(before, "M104 S0"));
        EXPECT_EQ(eHead->value(), 0);
        EXPECT_EQ(eFan->value(), 0);

        popup.findChild<QCheckBox *>("chBypassHeatCommands")->click();
        EXPECT_TRUE(printer->link.bypassHeatCommands());
    }
    {
        FrmThermo popup(form->bFan, printer.get());
        EXPECT_TRUE(popup.findChild<QCheckBox *>("chBypassHeatCommands")->isChecked());
        EXPECT_FALSE(popup.findChild<QCheckBox *>("chBypassFanCommands")->isChecked());
    }
    const int before = sim->loggedLines().size();
    loadProgram(*printer, "M104 S200\nG1 X5\n");
    printer->bPlayPause();
    ASSERT_TRUE(waitUntil([&] { return printer->link.isProgramAtEnd(); }));
    sendAndWait("M117 done");
    const QList<QByteArray> sent = sim->loggedLines().mid(before);
    EXPECT_TRUE(sent.contains("G1 X5"));
    EXPECT_FALSE(sent.contains("M104 S200")) << "the program's heat command is skipped";
}

// One press, one command: the printer's log holds each fan setting once.
TEST_F(Panel, EachFanPressSendsOneCommand)
{
    open(OtherPort);
    ASSERT_TRUE(waitOnline());
    frame->show();
    QList<QByteArray> expected;
    whenOpen("FrmThermo", [&](QWidget *popup) {
        auto *eFan = popup->findChild<QSpinBox *>("eFan");
        const auto press = [&](const char *button) {
            auto *b = popup->findChild<QPushButton *>(button);
            mouse(b, QEvent::MouseButtonPress);
            mouse(b, QEvent::MouseButtonRelease);
        };
        // The fan button follows the speed at the popup's tick: pressed once it says what it will do.
        auto *fanOff = popup->findChild<QPushButton *>("bFanOff");
        const auto says = [&](const char *text) { return waitUntil([&] { return fanOff->text() == text; }); };
        eFan->setValue(50);
        press("bFanSet");
        EXPECT_TRUE(says("Off"));
        press("bFanOff");
        EXPECT_TRUE(says("On"));
        press("bFanOff");
        eFan->setValue(70);
        eFan->setFocus();
        pressKey(eFan, Qt::Key_Return);
        expected = {"M106 S128", "M106 S0", "M106 S255", "M106 S179"};
        popup->close();
    });
    mouse(form->bFan, QEvent::MouseButtonPress);
    mouse(form->bFan, QEvent::MouseButtonRelease);
    ASSERT_FALSE(expected.isEmpty()) << "the popup did not open";
    sendAndWait("M117 mark");
    QList<QByteArray> fan;
    for (const QByteArray &line : sim->loggedLines())
        if (line.startsWith("M106"))
            fan << line;
    EXPECT_EQ(fan, expected);
}

TEST_F(Panel, TweakPopupKeepsTheFactorsSet)
{
    open(OtherPort);
    ASSERT_TRUE(waitOnline());
    {
        FrmTweak popup(form->bTweak, printer.get());
        popup.findChild<QPushButton *>("bSpeedFactorReset")->click();
        popup.findChild<QPushButton *>("bExtrudeFactorReset")->click();
        auto *speed = popup.findChild<QSpinBox *>("eSpeedFactor");
        speed->setValue(150);
        pressKey(speed, Qt::Key_Return);
    }
    EXPECT_TRUE(waitUntil([&] { return sim->loggedLines().contains("M220 S150"); }));
    const QList<QByteArray> sent = sim->loggedLines();
    EXPECT_TRUE(inOrder(sent, {"M220 S100", "M221 S100", "M220 S150"})) << sent.join(' ').toStdString();
    EXPECT_EQ(printer->speedFactor, 150);
    FrmTweak again(form->bTweak, printer.get());
    EXPECT_EQ(again.findChild<QSpinBox *>("eSpeedFactor")->value(), 150);
    EXPECT_EQ(again.findChild<QSpinBox *>("eExtrudeFactor")->value(), 100);
}

// A restarted firmware moves at full speed and flow: the popup no longer shows the factors set before.
TEST_F(Panel, TweakPopupShowsFullSpeedAfterARestart)
{
    open(OtherPort);
    ASSERT_TRUE(waitOnline());
    {
        FrmTweak popup(form->bTweak, printer.get());
        auto *speed = popup.findChild<QSpinBox *>("eSpeedFactor");
        speed->setValue(150);
        pressKey(speed, Qt::Key_Return);
        auto *flow = popup.findChild<QSpinBox *>("eExtrudeFactor");
        flow->setValue(90);
        pressKey(flow, Qt::Key_Return);
    }
    ASSERT_TRUE(waitUntil([&] { return sim->loggedLines().contains("M221 S90"); }));
    sim->command("say start\\n");
    ASSERT_TRUE(updateUntil([&] { return printer->link.snapshot().printerRestarts > 0; }));
    printer->update();
    FrmTweak again(form->bTweak, printer.get());
    EXPECT_EQ(again.findChild<QSpinBox *>("eSpeedFactor")->value(), 100);
    EXPECT_EQ(again.findChild<QSpinBox *>("eExtrudeFactor")->value(), 100);
}

// Paused in a print's first heat-up, where the estimate has counted no time yet: Home Z still asks first.
TEST_F(Panel, HomeZEarlyInAPausedPrintAsks)
{
    open(OtherPort);
    ASSERT_TRUE(waitOnline());
    sim->command("heat 1");
    // The slicer's settings as comments: the estimate counts no time over the first lines.
    const QByteArray settings = "; " + QByteArray(600, 's') + '\n';
    printer->loadGCodeFile(
        testsupport::writeTempFile("heat.gcode", "M190 S60\n" + settings + "M109 S200\n" + movesProgram(400)));
    printer->bPlayPause();
    ASSERT_TRUE(waitUntil([&] { return sim->loggedLines().contains("M190 S60"); }));
    printer->bPlayPause();
    ASSERT_TRUE(waitUntil([&] { return !printer->link.snapshot().commandsOutstanding; }));
    ASSERT_TRUE(printer->jobInProgress());
    QString asked;
    testsupport::answerNextModal(QMessageBox::Cancel, [&](const QString &text) { asked = text; });
    printer->bHomeZ();
    EXPECT_EQ(asked, "Are you sure you want to Home the Z axis?\n(Make sure that there is nothing in the way!)");
    sendAndWait("M117 mark");
    EXPECT_FALSE(sim->loggedLines().contains("G28Z0"));
}

TEST_F(Panel, TheButtonOfAnOpenPopupOnlyClosesIt)
{
    open(OtherPort);
    ASSERT_TRUE(waitOnline());
    frame->show();
    int opened = 0;
    // Each popup opens from its button; while it is open, the panel's update notes it and the button's
    // press opens no second one.
    const std::pair<QAbstractButton *, QString> popups[] = {
        {form->bSetZ, "FrmSetZ"}, {form->bThermo, "FrmThermo"}, {form->bFan, "FrmThermo"}, {form->bTweak, "FrmTweak"}};
    for (const auto &[button, name] : popups) {
        SCOPED_TRACE(name.toStdString());
        QAbstractButton *pressed = button;
        whenOpen(name, [&, pressed, name = name](QWidget *popup) {
            ++opened;
            printer->update();
            mouse(pressed, QEvent::MouseButtonPress);
            int shown = 0;
            for (QWidget *w : QApplication::topLevelWidgets())
                shown += w->objectName() == name && w->isVisible();
            EXPECT_EQ(shown, 1);
            popup->close();
        });
        opened = 0;
        mouse(button, QEvent::MouseButtonPress);
        EXPECT_EQ(opened, 1);
        mouse(button, QEvent::MouseButtonRelease);
        printer->update();
    }
}

TEST_F(Panel, ExtrasMenuTerminalAndDisconnect)
{
    open(PrinterPort);
    ASSERT_TRUE(waitOnline());
    QMenu *menu = form->bExtras->menu();
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    for (QAction *a : menu->actions())
        texts << a->text() + (a->isVisible() ? "" : " (hidden)");
    EXPECT_EQ(texts,
              QStringList({"Identify Pylmar (hidden)", "Update Pylmar FirmWare", "Load custom firmware from file..."}));
    EXPECT_EQ(menu->parent(), form->bExtras);

    printer->update();
    form->bTerminal->click();
    ASSERT_NE(printer->terminal, nullptr);
    EXPECT_TRUE(printer->terminal->isVisible());
    EXPECT_EQ(printer->terminal->windowTitle(), "Terminal: Pylmar on " + sim->path);
    QPointer<FrmTerminal> shown = printer->terminal;
    form->bTerminal->click();
    EXPECT_EQ(printer->terminal, nullptr);
    EXPECT_TRUE(shown.isNull());

    printer->markDisconnected();
    EXPECT_EQ(printer->link.snapshot().state, LinkState::Error);
    EXPECT_EQ(printer->link.snapshot().error, "Disconnected");
}

// The firmware update follows a detected printer through its boot loader and back; a port added by hand cannot
// be followed, so it is not offered there.
TEST_F(Panel, FirmwareUpdateIsOfferedOnADetectedPrinterOnly)
{
    for (const PortKind kind : {PrinterPort, OtherPort}) {
        SCOPED_TRACE(kind);
        open(kind);
        ASSERT_TRUE(waitOnline());
        printer->update();
        EXPECT_EQ(printer->updateFirmwareAction->isEnabled(), kind == PrinterPort);
    }
}

#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

// The process's resident memory in MB, now or at its peak since resetMemoryPeak (Linux). Under the address
// sanitizer, resident memory holds its shadow and up to 256 MB of freed blocks it keeps back to catch a later use
// of them: there the figure is the heap's bytes in use, what the program itself keeps, sampled.
double residentMb(const char *field)
{
#if defined(__SANITIZE_ADDRESS__)
    Q_UNUSED(field);
    return double(__sanitizer_get_current_allocated_bytes()) / (1024 * 1024);
#else
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(std::strlen(field))).trimmed().split(' ').value(0).toDouble() / 1024;
    return -1;
#endif
}

bool resetMemoryPeak()
{
    QFile f("/proc/self/clear_refs");
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

// A printer that floods its line without a line feed while the terminal is open: the window keeps answering
// clicks while the flood goes on, and its memory stays bounded.
TEST_F(Panel, TerminalOpenThroughAFloodStaysBoundedAndAnswers)
{
    open(OtherPort);
    ASSERT_TRUE(waitOnline());
    printer->openTerminal();
    QPlainTextEdit *log = printer->terminal->findChild<QPlainTextEdit *>("mLog");
    QToolButton *send = printer->terminal->findChild<QToolButton *>("bSend");
    ASSERT_TRUE(log && send);

    const bool peakKept = resetMemoryPeak();
    const double before = residentMb("VmRSS:");
    double peak = before;
    // The log changes with every tick that brings bytes: a flood that stops reaching it ends the wait.
    qint64 logChanges = 0;
    bool endShown = false;
    const QMetaObject::Connection changed = QObject::connect(log, &QPlainTextEdit::textChanged, [&] {
        ++logChanges;
        endShown = log->toPlainText().contains("END\n");
    });
    // Clicks come from another thread, as a user's do from outside the program, one at a time: the next once the
    // window has taken the last. A window that takes the flood in one go answers none before the flood is over.
    std::atomic<bool> clickWaiting{false};
    int answeredDuringFlood = 0;
    const QMetaObject::Connection answered = QObject::connect(send, &QToolButton::clicked, [&] {
        if (logChanges > 0 && !endShown)
            ++answeredDuringFlood;
        clickWaiting = false;
    });
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        printer->update();
        peak = std::max(peak, residentMb(peakKept ? "VmHWM:" : "VmRSS:"));
    });
    tick.start(100);
    std::atomic<bool> flooding{true};
    const QPoint centre = send->rect().center();
    std::thread clicker([&] {
        for (; flooding; std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
            if (clickWaiting.exchange(true))
                continue;
            for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
                QApplication::postEvent(send,
                                        new QMouseEvent(type, centre, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
        }
    });

    sim->command("flood 200000000 x");
    sim->command("say END\\n");
    const bool ended = waitWhileAdvancing([&] { return endShown; }, [&] { return logChanges; });
    flooding = false;
    clicker.join();
    QObject::disconnect(answered);
    QObject::disconnect(changed);
    EXPECT_TRUE(ended) << "the flood did not reach the terminal";
    EXPECT_LT(peak - before, 50) << "MB more while the flood ran";
    EXPECT_GE(answeredDuringFlood, 2) << "clicks answered while the flood went on, in " << logChanges
                                      << " changes of the log";
    EXPECT_LE(log->toPlainText().size(), 16384);
    EXPECT_TRUE(log->toPlainText().startsWith("xxxx"));
}

// Stop right after Play, before the printer has answered the start notice: no program line has gone out, but the
// printer was told a print runs, and hears that it stopped. The head has not moved for the program: no park.
TEST_F(Panel, AStopRightAfterPlayTellsThePrinter)
{
    open(PrinterPort);
    ASSERT_TRUE(waitOnline());
    ASSERT_TRUE(updateUntil([&] { return sim->loggedLines().size() >= 3; }));
    ASSERT_TRUE(waitUntil([&] { return printer->link.snapshot().linesOwed == 0; }));
    printer->loadGCodeFile(testsupport::writeTempFile("moves.gcode", movesProgram(400)));
    const int before = int(sim->loggedLines().size());
    sim->command("delay 300");
    printer->bPlayPause();
    printer->bStop();
    EXPECT_TRUE(printer->link.isProgramAtStart());
    sim->command("delay 0");
    ASSERT_TRUE(updateUntil([&] { return printer->owes() == owedlines::Owed::Nothing; }));
    sendAndWait("M117 mark");
    EXPECT_EQ(withoutPolls(sim->loggedLines().mid(before)),
              (QList<QByteArray>{"M110 S1", "M110 S2", "M104 S0", "M140 S0", "M117 mark"}));
}

// Reconnect during a print: the print goes on, or stays paused, across the reopen, and the printer is not told on the
// new connection that no print runs; it hears the stop notice once the print has ended.
TEST_F(Panel, AReconnectDuringAPrintDoesNotTellThePrinterItStopped)
{
    for (const bool paused : {false, true}) {
        SCOPED_TRACE(paused ? "paused" : "running");
        printer.reset();
        ASSERT_NO_FATAL_FAILURE(printSlowlyOnADetectedPrinter());
        if (paused) {
            printer->bPlayPause();
            ASSERT_TRUE(waitUntil([&] { return sim->loggedLines().constLast() == "G0 X0 Y100 F9000"; }));
        }
        const int connection = printer->link.snapshot().connection;
        const int before = int(sim->loggedLines().size());
        printer->bReconnect();
        ASSERT_TRUE(updateUntil([&] {
            const LinkSnapshot now = printer->link.snapshot();
            return now.connection > connection && !now.reconnectPending && printer->isOnline();
        }));
        ASSERT_TRUE(updateUntil([&] { return sim->loggedLines().mid(before).contains("M1003"); }));
        if (paused)
            printer->bPlayPause();
        sim->command("delay 0");
        ASSERT_TRUE(updateUntil([&] {
            return printer->link.isProgramAtEnd() && !printer->link.snapshot().commandsOutstanding &&
                   sim->loggedLines().constLast() == "M110 S2";
        }));
        const QList<QByteArray> sent = withoutPolls(sim->loggedLines());
        const QList<QByteArray> print = sent.mid(sent.indexOf("M110 S1"));
        EXPECT_EQ(print.count("M110 S2"), 1) << print.join(" | ").toStdString();
        QList<QByteArray> moves;
        for (const QByteArray &line : print)
            if (line.startsWith("G1 X"))
                moves << line;
        EXPECT_EQ(moves.join('\n') + '\n', movesProgram(400)) << "every program line once, in order";
    }
}

// A print of arcs shows the time its arcs take, not "Finished", while the printer is still at the start.
TEST_F(Panel, APrintOfArcsIsNotFinishedAtItsStart)
{
    open(OtherPort);
    ASSERT_TRUE(waitOnline());
    sim->command("mute"); // the first command stays unanswered: the cursor stops behind it
    QByteArray program = "G1 X-10 Y0 F1200 ;" + QByteArray(280, 'x') + "\nG1 X0 Y0\n";
    for (int i = 0; i < 40; ++i)
        program += i % 2 ? "G2 X0 Y0 I-10 J0\n" : "G2 X20 Y0 I10 J0\n";
    loadProgram(*printer, program);
    printer->link.startStreaming();
    ASSERT_TRUE(waitUntil([&] { return printer->link.snapshot().programPosition == program.indexOf("G1 X0"); }));
    printer->update();
    // 40 half circles of 31.4 mm at 1200 mm/min behind a 0.5 s move: about 1 min 3 s, all of it still to come.
    EXPECT_NEAR(printer->estimatedTotal(), 0.5 + 40 * 10 * M_PI / 20, 1);
    EXPECT_LT(printer->estimatedElapsed(), printer->estimatedTotal() / 10);
    EXPECT_EQ(form->lTime->text().toStdString(),
              ("T- " + durationText(printer->estimatedTotal() - printer->estimatedElapsed())).toStdString());
}

// The lines after the last park move of a pause, up to and with `until`, without the polls.
QList<QByteArray> afterPark(const QList<QByteArray> &lines, const QByteArray &until)
{
    const QList<QByteArray> sent = withoutPolls(lines);
    const int parked = sent.lastIndexOf("G0 X0 Y0 F5000");
    return sent.mid(parked + 1, sent.indexOf(until, parked) - parked);
}

// The program line the pause came after ("G1 X<k> Y<k % 7>", movesProgram's) and the one after it.
std::pair<QByteArray, QByteArray> pausedAfter(const QList<QByteArray> &lines)
{
    const QList<QByteArray> sent = withoutPolls(lines);
    const QByteArray last = sent.value(sent.lastIndexOf("G0 X0 Y0 F5000") - 2);
    const int k = last.mid(4, last.indexOf(' ', 4) - 4).toInt();
    return {"G0 X" + QByteArray::number(k) + " Y" + QByteArray::number(k % 7) + " F5000",
            "G1 X" + QByteArray::number(k + 1) + " Y" + QByteArray::number((k + 1) % 7)};
}

// A print ends with lines the printer is slow to answer (a cool-down wait): Play meanwhile starts nothing again,
// says why, and no longer looks like a running print's button.
TEST_F(Panel, PlayWhileThePrintsLastLinesAreAnsweredStartsNothing)
{
    const struct
    {
        const char *name;
        QByteArray slow; // the simulator's command that makes the end slow
        QByteArray ending;
    } cases[] = {
        {"a cool-down wait", "heat 3 quiet", "M104 S0\nM190 R30\n"},
        {"a slow printer", "delay 1500", "M104 S0\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(reopenOnline());
        printer->loadGCodeFile(testsupport::writeTempFile("ending.gcode", "G28\nG1 X5 Y5 F3000\n" + c.ending));
        sim->command(c.slow);
        printer->bPlayPause();
        const QByteArray last = c.ending.trimmed().split('\n').constLast();
        ASSERT_TRUE(updateUntil([&] {
            const QList<QByteArray> sent = withoutPolls(sim->loggedLines());
            return !sent.isEmpty() && sent.constLast() == last;
        }));
        ASSERT_GT(printer->link.snapshot().linesOwed, 0);
        printer->bPlayPause();
        printer->update();
        EXPECT_TRUE(form->lState->text().contains("Play did nothing")) << form->lState->text().toStdString();
        EXPECT_EQ(form->bPlayPause->icon().pixmap(32).toImage(), QIcon(":/playpause.png").pixmap(32).toImage())
            << "the button still looks like a running print's";
        ASSERT_TRUE(updateUntil(
            [&] { return printer->link.snapshot().linesOwed == 0 && !printer->link.snapshot().commandsOutstanding; }));
        settle(300);
        const QList<QByteArray> sent = withoutPolls(sim->loggedLines());
        EXPECT_EQ(sent.count("G28"), 1) << "the print started again";
        EXPECT_EQ(sent.count("M110 S1"), 1);
        printer->update();
        EXPECT_FALSE(form->lState->text().contains("Play did nothing")) << "said while the press still holds";
    }
}

// Ticked mid-print, the heat bypass drops the file's heating lines but never one that turns a heater off, and the
// panel shows the bypass outside its popup.
TEST_F(Panel, TheHeatBypassNeverLeavesTheHeatersOn)
{
    open(OtherPort);
    ASSERT_TRUE(waitOnline());
    const QByteArray ending = "M104 S215\nM109 S215\nM104 S0\nM140 S0\nM104\nM109 R0\nM190 S0\nM84\n";
    printer->loadGCodeFile(
        testsupport::writeTempFile("hot.gcode", "M140 S60\nM104 S210\n" + movesProgram(40) + ending));
    sim->command("delay 15");
    printer->bPlayPause();
    ASSERT_TRUE(waitUntil([&] { return printer->link.snapshot().programLinesConsumed >= 5; }));
    {
        FrmThermo popup(form->bThermo, printer.get());
        popup.findChild<QCheckBox *>("chBypassHeatCommands")->click();
    }
    ASSERT_TRUE(
        updateUntil([&] { return printer->link.isProgramAtEnd() && !printer->link.snapshot().commandsOutstanding; }));
    const QList<QByteArray> sent = withoutPolls(sim->loggedLines());
    const int m84 = sent.lastIndexOf("M84");
    ASSERT_GE(m84, 6);
    EXPECT_EQ(sent.mid(m84 - 5, 6), (QList<QByteArray>{"M104 S0", "M140 S0", "M104", "M109 R0", "M190 S0", "M84"}));
    EXPECT_FALSE(sent.contains("M104 S215"));
    EXPECT_FALSE(sent.contains("M109 S215"));
    printer->update();
    EXPECT_TRUE(form->lState->text().contains("Bypassing the file's heat commands"))
        << form->lState->text().toStdString();
}

// Paused, the heaters turned off in the popup, Play: the way back first brings the print's temperatures back and waits
// for them, the bed set first so that both heat at once.
TEST_F(Panel, PlayAfterTheHeatersWereTurnedOffHeatsUpFirst)
{
    const struct
    {
        const char *name;
        std::vector<const char *> off; // the popup's Off buttons pressed while paused
        QList<QByteArray> heat;
    } cases[] = {
        {"both", {"bHeadOff", "bBedOff"}, {"M140 S60", "M109 S210", "M190 S60"}},
        {"the head", {"bHeadOff"}, {"M109 S210"}},
        {"neither", {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(reopenOnline());
        ASSERT_NO_FATAL_FAILURE(pauseMidPrint("hot.gcode", "M140 S60\nM104 S210\n" + movesProgram(400)));
        sim->command("delay 0");
        {
            FrmThermo popup(form->bThermo, printer.get());
            for (const char *button : c.off)
                popup.findChild<QPushButton *>(button)->click();
        }
        ASSERT_TRUE(waitUntil([&] { return !printer->link.snapshot().commandsOutstanding; }));
        const auto [place, next] = pausedAfter(sim->loggedLines());
        printer->bPlayPause();
        ASSERT_TRUE(waitUntil([&] { return sim->loggedLines().contains(next); }));
        QList<QByteArray> back = c.heat;
        back << QList<QByteArray>{"G90", place, "G1 F1200", next};
        const QList<QByteArray> sent = afterPark(sim->loggedLines(), next);
        EXPECT_EQ(sent.mid(sent.size() - back.size()), back);
    }
}

// Units typed while paused are put back by the way back, as a typed G91 or M82 is: the way back and the file's lines
// go on in the file's units.
TEST_F(Panel, UnitsTypedWhilePausedAreTheFilesAgainAtPlay)
{
    const struct
    {
        const char *name;
        QByteArray file; // before movesProgram's lines
        QByteArray typed;
        QList<QByteArray> back; // up to the way back's place move, which is in the file's units
    } cases[] = {
        {"inches typed in a millimetre file", "", "G20", {"G21", "G90"}},
        {"millimetres typed in an inch file", "G20\n", "G21", {"G20", "G90"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(reopenOnline());
        sendAndWait("M117 units");
        sim->command("delay 15");
        printer->loadGCodeFile(testsupport::writeTempFile("units.gcode", c.file + movesProgram(400)));
        printer->bPlayPause();
        ASSERT_TRUE(waitUntil([&] { return printer->link.snapshot().programLinesConsumed >= 5; }));
        printer->bPlayPause();
        const QByteArray park = c.file.isEmpty() ? "G0 X0 Y0 F5000" : "G0 X0 Y0 F197";
        ASSERT_TRUE(waitUntil([&] { return withoutPolls(sim->loggedLines()).constLast() == park; }));
        sim->command("delay 0");
        sendAndWait(c.typed);
        const QList<QByteArray> paused = withoutPolls(sim->loggedLines());
        const QByteArray last = paused.value(paused.lastIndexOf(park) - 2);
        const int k = last.mid(4, last.indexOf(' ', 4) - 4).toInt();
        const QByteArray next = "G1 X" + QByteArray::number(k + 1) + " Y" + QByteArray::number((k + 1) % 7);
        printer->bPlayPause();
        ASSERT_TRUE(waitUntil([&] { return sim->loggedLines().contains(next); }));
        QList<QByteArray> sent = withoutPolls(sim->loggedLines());
        sent = sent.mid(sent.lastIndexOf(c.typed) + 1);
        const QByteArray place =
            "G0 X" + QByteArray::number(k) + " Y" + QByteArray::number(k % 7) + (c.file.isEmpty() ? " F5000" : " F197");
        EXPECT_EQ(sent.mid(0, c.back.size() + 1), c.back + QList<QByteArray>{place});
    }
}

// A move the host cannot follow loses the place until a move sets it again, however many such moves follow: Play
// refuses, and names the line since which the place is unknown, not one the pause came after.
TEST_F(Panel, APlaceLostStaysLostUntilAMoveSetsIt)
{
    const struct
    {
        const char *name;
        QByteArray moves;
        QByteArray named;
    } cases[] = {
        {"two arcs in the XZ plane", "G18\nG2 X30 Z0.3 I5 K0 E1.0\nG2 X40 Z0.3 I5 K0 E1.5\nG17\n",
         "G2 X30 Z0.3 I5 K0 E1.0"},
        {"two arcs of no radius", "G2 X20 Y40 I0 J0 E1.0\nG2 X20 Y40 I0 J0 E1.5\n", "G2 X20 Y40 I0 J0 E1.0"},
        {"a probe, then moves that set X and Y", "G38.2 Z-10\n", "G38.2 Z-10"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(reopenOnline());
        ASSERT_NO_FATAL_FAILURE(pauseMidPrint("arcs.gcode", "G1 X20 Y40 F1200 E0.5\n" + c.moves + movesProgram(400)));
        sim->command("delay 0");
        const int before = int(sim->loggedLines().size());
        printer->bPlayPause();
        const QString state = form->lState->text().remove(QChar(0x200B));
        EXPECT_TRUE(state.contains("cannot follow")) << state.toStdString();
        EXPECT_TRUE(state.contains("unknown since \"" + QString::fromLatin1(c.named) + '"')) << state.toStdString();
        EXPECT_EQ(printer->link.snapshot().runState, RunState::Halted);
        sendAndWait("M117 mark");
        EXPECT_EQ(withoutPolls(sim->loggedLines().mid(before)), QList<QByteArray>{"M117 mark"});
    }
}

// Typed in the panel's terminal, as a person types it.
void typeInTerminal(Printer &printer, const QString &line)
{
    printer.openTerminal();
    printer.terminal->findChild<QLineEdit *>("eCmd")->setText(line);
    printer.terminal->findChild<QToolButton *>("bSend")->click();
}

// The emergency commands typed while the printer is busy with a long line of the file go out at once, ahead of what is
// queued, and a firmware's emergency parser acts on them: M108 ends the wait, M112 halts the printer, and the print is
// stopped on the host's side too, which the panel says.
TEST_F(Panel, EmergencyCommandsDoNotWaitTheirTurn)
{
    const struct
    {
        const char *name;
        QByteArray slow; // the simulator's setting for the long line
        QByteArray longLine;
        QByteArray typed;
        bool printGoesOn; // the file's next line follows the typed one at once
    } cases[] = {
        {"M112 in a quiet heat-up", "heat 20 quiet", "M109 S200", "M112", false},
        {"M112 in a dwell", "", "G4 S15", "M112", false},
        {"M108 in a wait for the user", "", "M0 Change filament", "M108", true},
        {"M410 in a dwell", "", "G4 S15", "M410", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(reopenOnline());
        if (!c.slow.isEmpty())
            sim->command(c.slow);
        printer->loadGCodeFile(
            testsupport::writeTempFile("long.gcode", "G28\n" + c.longLine + '\n' + movesProgram(50)));
        printer->bPlayPause();
        ASSERT_TRUE(updateUntil([&] { return sim->loggedLines().contains(c.longLine); }));
        printer->sendCommand("M117 queued"); // waits behind the long line
        typeInTerminal(*printer, c.typed);
        EXPECT_TRUE(updateUntil([&] { return sim->loggedLines().contains(c.typed); }, 5000))
            << c.typed.toStdString() << " waited its turn";
        const QList<QByteArray> sent = withoutPolls(sim->loggedLines());
        EXPECT_EQ(sent.mid(sent.indexOf(c.longLine) + 1, 1), QList<QByteArray>{c.typed});
        if (c.printGoesOn) {
            EXPECT_TRUE(updateUntil([&] { return sim->loggedLines().contains("G1 X1 Y1 F1200"); }, 5000));
            EXPECT_EQ(withoutPolls(sim->loggedLines()).mid(sent.indexOf(c.typed) + 1, 2),
                      (QList<QByteArray>{"M117 queued", "G1 X1 Y1 F1200"}));
            continue;
        }
        if (c.typed != "M112")
            continue;
        ASSERT_TRUE(updateUntil([&] { return printer->link.snapshot().state == LinkState::Error; }));
        EXPECT_TRUE(updateUntil([&] { return form->lState->text().contains("Emergency stop"); }))
            << form->lState->text().toStdString();
        EXPECT_TRUE(printer->link.isProgramAtStart());
        EXPECT_EQ(printer->owes(), owedlines::Owed::Nothing);
        settle(300);
        EXPECT_EQ(withoutPolls(sim->loggedLines()).mid(sent.indexOf(c.typed) + 1), QList<QByteArray>{})
            << "lines went out after the emergency stop";
        EXPECT_TRUE(form->lState->text().contains("the print is stopped")) << form->lState->text().toStdString();
    }
}

// An emergency stop after the print's last line was answered halts the printer; there is no print left to stop, and
// the panel does not say there was.
TEST_F(Panel, AnEmergencyStopAfterThePrintSaysOnlyThatThePrinterHalted)
{
    open(OtherPort);
    ASSERT_TRUE(waitOnline());
    printer->loadGCodeFile(testsupport::writeTempFile("short.gcode", "G28\nG1 X1 Y1 F1200\n"));
    printer->bPlayPause();
    ASSERT_TRUE(updateUntil([&] {
        return printer->link.isProgramAtEnd() && !printer->link.snapshot().commandsOutstanding &&
               printer->link.snapshot().runState == RunState::Halted;
    }));
    typeInTerminal(*printer, "M112");
    // The panel shows the link's state at its next update.
    ASSERT_TRUE(updateUntil([&] { return form->lState->text().contains("Emergency stop"); }));
    const QString state = form->lState->text().remove(QChar(0x200B));
    EXPECT_TRUE(state.contains("Emergency stop (M112): the printer has halted.")) << state.toStdString();
    EXPECT_FALSE(state.contains("the print is stopped")) << state.toStdString();
}

// Updates as the main window's tick does for that long.
void updateFor(Printer &printer, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        printer.update();
        settle(20);
    }
}

// Stop, then Play, Pause and Play in quick succession on a slow printer: the new print starts clean behind the stop's
// lines, with one start notice, and no way back to where the stopped print was.
TEST_F(Panel, AStartAfterAStopOwesTheStoppedPrintNothing)
{
    open(PrinterPort);
    ASSERT_TRUE(waitOnline());
    ASSERT_TRUE(updateUntil([&] { return sim->loggedLines().size() >= 3; })); // parks at (0, 100) from now on
    printer->loadGCodeFile(testsupport::writeTempFile("print.gcode", "M104 S210\nG28\nG92 E0\n" + movesProgram(400)));
    sim->command("delay 15");
    printer->bPlayPause();
    ASSERT_TRUE(updateUntil([&] { return printer->link.snapshot().programLinesConsumed >= 20; }));
    sim->command("delay 1500");
    const int before = int(sim->loggedLines().size());
    printer->bStop();
    updateFor(*printer, 300);
    printer->bPlayPause();
    updateFor(*printer, 300);
    printer->bPlayPause();
    updateFor(*printer, 300);
    printer->bPlayPause();
    sim->command("delay 0");
    ASSERT_TRUE(updateUntil([&] { return sim->loggedLines().mid(before).contains("G1 X2 Y2"); }));
    const QList<QByteArray> sent = withoutPolls(sim->loggedLines().mid(before));
    const QList<QByteArray> expected{"G90",     "G0 X0 Y100 F9000", "M110 S2", "M104 S0", "M140 S0",
                                     "M110 S1", "M104 S210",        "G28",     "G92 E0",  "G1 X1 Y1 F1200"};
    // The line in flight at the stop may go ahead of them.
    const int first = int(sent.indexOf("G90"));
    ASSERT_GE(first, 0) << sent.join(" | ").toStdString();
    EXPECT_LE(first, 1) << sent.join(" | ").toStdString();
    EXPECT_EQ(sent.mid(first, expected.size()), expected) << sent.join(" | ").toStdString();
    EXPECT_EQ(sent.count("M110 S1"), 1);
}

// A pause in the opening heat-up, before the file homes the printer, moves nothing: no park, no way back, and the
// panel says that the print is paused and why the head stays. Also behind a heat-up typed before Play.
TEST_F(Panel, APauseBeforeHomingMovesNothing)
{
    const struct
    {
        const char *name;
        QByteArray typed; // before Play
        QByteArray file;
        QByteArray heating; // the line heating when Pause is pressed
    } cases[] = {
        {"M109 first", "", "M104 S210\nM140 S60\nM109 S210\nG28\n", "M109 S210"},
        {"M190 first", "", "M190 S60\nM109 S210\nG28\n", "M190 S60"},
        {"behind a typed M109", "M109 S200", "G28\n", "M109 S200"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(reopenOnline());
        sim->command("heat 2");
        printer->loadGCodeFile(testsupport::writeTempFile("print.gcode", c.file + movesProgram(20)));
        if (!c.typed.isEmpty())
            printer->sendCommand(c.typed);
        printer->bPlayPause();
        ASSERT_TRUE(updateUntil([&] { return sim->loggedLines().contains(c.heating); }));
        updateFor(*printer, 300);
        printer->bPlayPause();
        printer->update();
        EXPECT_TRUE(form->lState->text().contains("Paused; the printer has not been homed"))
            << form->lState->text().toStdString();
        // The heat-up ends meanwhile; nothing is sent for the pause.
        ASSERT_TRUE(updateUntil([&] { return !printer->link.snapshot().commandsOutstanding; }));
        updateFor(*printer, 300);
        printer->bPlayPause();
        ASSERT_TRUE(updateUntil([&] { return printer->link.isProgramAtEnd(); }));
        const QList<QByteArray> sent = withoutPolls(sim->loggedLines());
        const int homing = int(sent.indexOf("G28"));
        ASSERT_GE(homing, 0) << sent.join(" | ").toStdString();
        for (const QByteArray &line : sent.mid(0, homing))
            EXPECT_FALSE(line.startsWith("G0") || line.startsWith("G1") || line.startsWith("G90"))
                << "moved before homing: " << sent.join(" | ").toStdString();
        EXPECT_EQ(sent.count("M110 S1"), 1) << sent.join(" | ").toStdString();
        EXPECT_EQ(sent.mid(homing + 1, 1), QList<QByteArray>{"G1 X1 Y1 F1200"}) << sent.join(" | ").toStdString();
    }
}

// A stop turns the heaters off after its own lines, as the file's end would: Stop on a running print, and the close of
// a panel whose print is paused.
TEST_F(Panel, AStopLeavesTheHeatersOff)
{
    for (const bool paused : {false, true}) {
        SCOPED_TRACE(paused ? "closed while paused" : "Stop while running");
        ASSERT_NO_FATAL_FAILURE(reopenOnline());
        ASSERT_NO_FATAL_FAILURE(pauseMidPrint("print.gcode", "M104 S210\nM140 S60\nG28\n" + movesProgram(400)));
        if (paused) {
            printer->stopAndClose();
        } else {
            printer->bPlayPause();
            ASSERT_TRUE(updateUntil([&] { return printer->link.snapshot().runState == RunState::Running; }));
            ASSERT_TRUE(updateUntil([&] { return sim->loggedLines().constLast().startsWith("G1 X"); }));
            printer->bStop();
        }
        ASSERT_TRUE(updateUntil(
            [&] { return printer->owes() == owedlines::Owed::Nothing && printer->closeRequested == paused; }));
        EXPECT_EQ(linesAfterLast(sim->loggedLines(), paused ? "G0 X0 Y0" : "G1 X"),
                  paused ? "M110 S2 | M104 S0 | M140 S0" : "G90 | G0 X0 Y0 F5000 | M110 S2 | M104 S0 | M140 S0");
        EXPECT_EQ(printer->closeRequested, paused);
    }
}

// An emergency stop ends what a stop owes: the printer has halted and is reset before it hears anything again. A quit
// waiting on the stop closes, and the reconnect after the reset sends the printer no park and no stop notice.
TEST_F(Panel, AnEmergencyStopEndsWhatAStopOwes)
{
    for (const bool closing : {true, false}) {
        SCOPED_TRACE(closing ? "a quit waiting on the stop" : "Stop, then Reconnect");
        ASSERT_NO_FATAL_FAILURE(reopenOnline());
        printer->loadGCodeFile(testsupport::writeTempFile("print.gcode", "G28\n" + movesProgram(400)));
        sim->command("delay 15");
        printer->bPlayPause();
        ASSERT_TRUE(updateUntil([&] { return printer->link.snapshot().programLinesConsumed >= 5; }));
        sim->command("delay 3000");
        const int late = int(sim->loggedLines().size());
        ASSERT_TRUE(waitUntil([&] { return sim->loggedLines().size() > late + 1; }));
        if (closing)
            printer->stopAndClose();
        else
            printer->bStop();
        ASSERT_EQ(printer->owes(), owedlines::Owed::Stop);
        ASSERT_FALSE(printer->closeRequested);
        typeInTerminal(*printer, "M112");
        ASSERT_TRUE(updateUntil([&] { return printer->link.snapshot().state == LinkState::Error; }));
        EXPECT_TRUE(updateUntil([&] { return printer->owes() == owedlines::Owed::Nothing; }, 2000));
        EXPECT_EQ(printer->closeRequested, closing);
        if (closing)
            continue;
        // The printer is reset (a fresh simulator would be the same: it answers again). What it got counts from its
        // log of the M112, which a busy machine may write after the link has seen the Error.
        ASSERT_TRUE(waitUntil([&] { return sim->loggedLines().contains("M112"); }));
        const int halted = int(sim->loggedLines().size());
        sim->command("delay 0");
        printer->bReconnect();
        ASSERT_TRUE(updateUntil([&] { return printer->isOnline() && !printer->link.snapshot().reconnectPending; }));
        updateFor(*printer, 500);
        EXPECT_EQ(withoutPolls(sim->loggedLines().mid(halted)), QList<QByteArray>{});
    }
}

// The terminal's log as the person reads it.
QString terminalLog(Printer &printer)
{
    return printer.terminal ? printer.terminal->findChild<QPlainTextEdit *>("mLog")->toPlainText() : QString();
}

// Coordinates and the arc plane typed while paused are the file's again before the way back moves: a G92 of a known
// place is undone exactly, at the place's own height.
TEST_F(Panel, CoordinatesTypedWhilePausedAreTheFilesAgainAtPlay)
{
    const struct
    {
        const char *name;
        QByteArray typed;
        QList<QByteArray> back; // before the way back's G90
    } cases[] = {
        {"G92 Z at the print's height", "G92 Z5", {"G92 Z0.300"}},
        {"G92 X Y at the park", "G92 X10 Y10", {"G92 X0.000 Y0.000"}},
        {"the arc plane", "G18", {"G17"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(reopenOnline());
        ASSERT_NO_FATAL_FAILURE(pauseMidPrint("frame.gcode", "G1 Z0.3 F1200\n" + movesProgram(400)));
        sim->command("delay 0");
        const auto [place, next] = pausedAfter(sim->loggedLines());
        typeInTerminal(*printer, c.typed);
        ASSERT_TRUE(waitUntil([&] { return sim->loggedLines().constLast() == c.typed; }));
        printer->bPlayPause();
        ASSERT_TRUE(waitUntil([&] { return sim->loggedLines().contains(next); }));
        QList<QByteArray> sent = withoutPolls(sim->loggedLines());
        sent = sent.mid(sent.lastIndexOf(c.typed) + 1);
        const QList<QByteArray> back = c.back + QList<QByteArray>{"G90", place, "G1 F1200", next};
        EXPECT_EQ(sent.mid(0, sent.indexOf(next) + 1), back);
    }
}

// A line typed while paused that moves the coordinates by an amount the host cannot know (home offsets), or loses where
// the head is (a quick stop, a probe): Play sends nothing and the panel names the line.
TEST_F(Panel, PlayRefusesAfterATypedLineItCannotUndo)
{
    const struct
    {
        const char *name;
        QByteArray typed;
        QString said;
    } cases[] = {
        {"home offsets", "M206 X10", "\"M206 X10\" moved the printer's coordinates"},
        {"a quick stop", "M410", "unknown since \"M410\""},
        {"a probe", "G38.2 Z-10", "unknown since \"G38.2 Z-10\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(reopenOnline());
        ASSERT_NO_FATAL_FAILURE(pauseMidPrint("frame.gcode", "G1 Z0.3 F1200\n" + movesProgram(400)));
        sim->command("delay 0");
        typeInTerminal(*printer, c.typed);
        ASSERT_TRUE(waitUntil([&] { return sim->loggedLines().constLast() == c.typed; }));
        ASSERT_TRUE(waitUntil([&] { return printer->link.snapshot().linesOwed == 0; }));
        expectPlayRefused(c.said);
    }
}

// A line typed while the file streams that would change how the printer reads the file's next lines does not go
// between them: the terminal says why, and the print goes on in its own frame. Other lines go out.
TEST_F(Panel, TypedFrameLinesWaitForAPause)
{
    open(OtherPort);
    ASSERT_TRUE(waitOnline());
    ASSERT_NO_FATAL_FAILURE(printSlowly("moves.gcode", movesProgram(400)));
    for (const QByteArray typed : {"G91", "G92 Z5", "G92 E0", "G20", "G91 G1 Z1 G90"}) {
        SCOPED_TRACE(typed.constData());
        typeInTerminal(*printer, typed);
        const QString log = terminalLog(*printer);
        const QByteArray first = typed.left(typed.indexOf(" G") < 0 ? typed.size() : typed.indexOf(" G"));
        EXPECT_TRUE(log.contains('"' + QString::fromLatin1(first) + "\" not sent")) << log.toStdString();
        EXPECT_TRUE(log.endsWith("Pause the print first.\n")) << log.toStdString();
        EXPECT_EQ(printer->terminal->findChild<QLineEdit *>("eCmd")->text(), typed) << "kept to send once paused";
    }
    typeInTerminal(*printer, "M117 typed");
    ASSERT_TRUE(updateUntil([&] { return sim->loggedLines().contains("M117 typed"); }));
    printer->bPlayPause();
    ASSERT_TRUE(waitUntil([&] { return printer->owes() == owedlines::Owed::Nothing; }));
    const QList<QByteArray> sent = withoutPolls(sim->loggedLines());
    for (const QByteArray line : {"G91", "G92 Z5", "G92 E0", "G20", "G1 Z1"})
        EXPECT_FALSE(sent.contains(line)) << line.constData();
    EXPECT_EQ(printer->link.snapshot().runState, RunState::Halted);
}

// A quick stop typed mid-print: the printer threw its planned moves away, so the file goes on no further; the panel
// says where the head is is unknown, and Play does not go on.
TEST_F(Panel, AQuickStopMidPrintStopsTheFile)
{
    open(OtherPort);
    ASSERT_TRUE(waitOnline());
    ASSERT_NO_FATAL_FAILURE(printSlowly("moves.gcode", movesProgram(400)));
    typeInTerminal(*printer, "M410");
    ASSERT_TRUE(updateUntil([&] { return sim->loggedLines().contains("M410"); }, 5000));
    ASSERT_TRUE(waitUntil([&] { return printer->link.snapshot().linesOwed == 0; }));
    settle(500);
    QList<QByteArray> sent = withoutPolls(sim->loggedLines());
    EXPECT_EQ(sent.mid(sent.indexOf("M410") + 1), QList<QByteArray>{}) << "the file went on after the quick stop";
    expectPlayRefused("unknown since \"M410\"");
}

// The popups send nothing beyond the printer's range (a head target of 999 °C, a height of 1170.3 mm) and say the
// limit; inside it they send as before.
TEST_F(Panel, PopupsKeepToThePrintersRange)
{
    open(OtherPort);
    ASSERT_TRUE(waitOnline());
    {
        FrmThermo popup(form->bThermo, printer.get());
        popup.show();
        const std::tuple<const char *, const char *, const char *, QByteArray> targets[] = {
            {"eHead", "bHeadSet", "label_2", "M104 S"}, {"eBed", "bBedSet", "label", "M140 S"}};
        for (const auto &[box, set, caption, command] : targets) {
            auto *label = popup.findChild<QLabel *>(caption);
            const QString text = label->text();
            popup.findChild<QSpinBox *>(box)->setValue(999);
            popup.findChild<QPushButton *>(set)->click();
            EXPECT_TRUE(label->text().contains("At most 300 °C")) << label->text().toStdString();
            popup.findChild<QSpinBox *>(box)->setValue(250);
            EXPECT_EQ(label->text(), text);
            const int before = int(sim->loggedLines().size());
            popup.findChild<QPushButton *>(set)->click();
            EXPECT_TRUE(waitUntil([&] { return sim->loggedLines().mid(before).contains(command + "250"); }));
        }
    }
    QString said;
    whenOpen("FrmSetZ", [&](QWidget *popup) {
        auto *eZ = popup->findChild<QDoubleSpinBox *>("eZ");
        eZ->setValue(1170.3);
        pressKey(eZ, Qt::Key_Return);
        said = popup->findChild<QLabel *>("label")->text();
        pressKey(popup, Qt::Key_Escape);
    });
    printer->bSetZ();
    EXPECT_TRUE(said.contains("At most 200 mm")) << said.toStdString();
    sendAndWait("M117 mark");
    const QList<QByteArray> sent = withoutPolls(sim->loggedLines());
    for (const QByteArray line : {"M104 S999", "M140 S999", "G1 F1200 Z1170.3"})
        EXPECT_FALSE(sent.contains(line)) << line.constData();
}

} // namespace test_printer
