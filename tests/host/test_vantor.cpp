// The host program as a process on the test display: one instance per user, files handed over by a second
// start, recovery after a crash.
#include "tests/common/waituntil.h"
#include "tests/host/simprinter.h"
#include "tests/support/httpserver.h"
#include "tests/support/programprocess.h"
#include "tests/support/testsupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace test_vantor {

using testsupport::onDisplay;
using testsupport::ProgramUser;

const char *const titlePattern = "^Vantor 1\\.00 beta #1004  $";

// Settings as the program keeps them, so that no first start differs from a later one. The firmware server is
// one on this machine that refuses at once.
void seed(ProgramUser &user, QJsonObject ini)
{
    ini.insert("firmwareServer", refusedHttpUrl(QString()));
    user.seed("Vantor", ini);
}

QStringList windowsOf(const QProcess &process, bool wait, const char *title = titlePattern)
{
    return testsupport::windowsOf(process, title, wait);
}

// Writes the file into the user's home and hands it to the running host by a second start; true once the host
// has loaded it on the port.
bool handOver(ProgramUser &user, QProcess &host, const QString &name, const QByteArray &bytes, const QString &port)
{
    QFile gcode(user.path(name));
    if (!gcode.open(QIODevice::WriteOnly) || gcode.write(bytes) != bytes.size())
        return false;
    gcode.close();
    auto sender = user.start("Vantor", {name});
    EXPECT_TRUE(sender->waitForFinished(30000));
    EXPECT_EQ(sender->exitCode(), 0);
    const QByteArray expected = "loading " + gcode.fileName().toUtf8() + " on " + port.toUtf8();
    QByteArray log;
    return waitUntil([&] {
        log += host.readAllStandardError();
        return log.contains(expected);
    });
}

// The threads' stacks of a program that hangs, for a failure's message.
std::string stackOf(pid_t pid)
{
    QProcess gdb;
    gdb.start("gdb", {"-p", QString::number(pid), "-batch", "-ex", "thread apply all bt"});
    gdb.waitForFinished(60000);
    return "its stacks:\n" + gdb.readAllStandardOutput().toStdString();
}

// The titles of the program's windows on the screen, for a failure's message.
QString windowTitles(const QProcess &process)
{
    QStringList titles;
    for (const QString &window : testsupport::windowsOf(process, ".", false))
        titles += '"' + testsupport::windowTitle(window) + '"';
    return titles.join(", ");
}

// Asks the window to close as a window manager's close button does: the test display has no window manager.
bool askToClose(const QString &window)
{
    xcb_connection_t *x = xcb_connect(nullptr, nullptr);
    bool sent = false;
    if (!xcb_connection_has_error(x)) {
        const auto atom = [x](const char *name) {
            xcb_intern_atom_reply_t *reply =
                xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, uint16_t(std::strlen(name)), name), nullptr);
            const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
            std::free(reply);
            return found;
        };
        xcb_client_message_event_t event = {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window.toUInt();
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        // Waited for: the X server drops what a client sent just before it hung up, if it has not read it by then
        // (seen on a loaded machine: the close never reached the program). A window manager's connection stays.
        xcb_generic_error_t *error =
            xcb_request_check(x, xcb_send_event_checked(x, 0, event.window, XCB_EVENT_MASK_NO_EVENT,
                                                        reinterpret_cast<const char *>(&event)));
        sent = !error && !xcb_connection_has_error(x);
        std::free(error);
    }
    xcb_disconnect(x);
    return sent;
}

// The host on one simulated printer added by hand, with a file handed to it: Play prints it.
struct HostOnPrinter
{
    // False, with the failure reported, when a step did not come about.
    bool start(const QString &name, const QByteArray &gcode)
    {
        return startOnline() && handOver(user, *host, name, gcode, sim.path);
    }
    // The host with its window shown and the printer answering its polls.
    bool startOnline()
    {
        EXPECT_FALSE(sim.path.isEmpty());
        if (sim.path.isEmpty())
            return false;
        seed(user, {{"nonPylmarPortNames", sim.path}});
        host = user.start("Vantor", {}, [this](QProcessEnvironment &env) {
            if (display)
                env.insert("DISPLAY", display->name);
        });
        const QStringList windows = onDisplay(displayName(), [&] { return windowsOf(*host, true); });
        EXPECT_EQ(windows.size(), 1);
        if (windows.size() != 1)
            return false;
        window = windows[0];
        const bool online = waitUntil([&] { return sim.loggedLines().contains("M105"); }, 10000);
        EXPECT_TRUE(online);
        return online;
    }
    // Play (or Pause), the panel's button; false, with the failure reported, when it cannot be clicked.
    bool play()
    {
        return onDisplay(displayName(), [&] { return testsupport::clickWidget(window, "bPlayPause"); });
    }
    // The host runs on an X server of its own, which the test may end.
    void startOwnDisplay() { display = std::make_unique<testsupport::OwnDisplay>(user.path("display")); }
    QString displayName() const { return display ? display->name : QString(); }

    ~HostOnPrinter()
    {
        if (host && host->state() != QProcess::NotRunning) {
            host->kill();
            host->waitForFinished();
        }
    }

    SimPrinter sim;
    ProgramUser user;
    std::unique_ptr<testsupport::OwnDisplay> display; // none: the test's display
    std::unique_ptr<QProcess> host;
    QString window; // the main window
};

class VantorProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs the X server that ./test.sh starts";
    }
};

TEST_F(VantorProgram, SecondStartWithoutArgumentLeavesOneWindowCtrlAOpensTheAddDialog)
{
    ProgramUser user;
    seed(user, {});
    auto first = user.start("Vantor");
    EXPECT_EQ(windowsOf(*first, true).size(), 1);
    auto second = user.start("Vantor");
    ASSERT_TRUE(second->waitForFinished(30000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    const QStringList windows = windowsOf(*first, false);
    ASSERT_EQ(windows.size(), 1);
    EXPECT_EQ(first->state(), QProcess::Running);

    testsupport::pressKeys(windows[0], "ctrl+a");
    const QStringList dialogs = windowsOf(*first, true, "^Add a printer$");
    ASSERT_EQ(dialogs.size(), 1);
    testsupport::pressKeys(dialogs[0], "Escape");
    EXPECT_TRUE(waitUntil([&] { return windowsOf(*first, false, "^Add a printer$").isEmpty(); }));
    first->kill();
    first->waitForFinished();
}

TEST_F(VantorProgram, HandAddedPortOpensAndTakesAFileFromASecondStart)
{
    SimPrinter sim;
    ASSERT_FALSE(sim.path.isEmpty());
    ProgramUser user;
    seed(user, {{"nonPylmarPortNames", sim.path}});
    auto first = user.start("Vantor");
    EXPECT_EQ(windowsOf(*first, true).size(), 1);
    EXPECT_TRUE(waitUntil([&] { return sim.loggedLines().contains("M105"); }, 10000)) << "polled for temperatures";
    EXPECT_TRUE(handOver(user, *first, "cube.gcode", "G28\nG1 X10 Y10\n", sim.path));
    EXPECT_EQ(windowsOf(*first, false).size(), 1);
    first->kill();
    first->waitForFinished();
}

// Two free printers: each handed file asks which printer takes it, one question after the other.
TEST_F(VantorProgram, ASecondHandOffWaitsUntilTheFirstChooserHasClosed)
{
    SimPrinter first, second;
    ASSERT_FALSE(first.path.isEmpty());
    ASSERT_FALSE(second.path.isEmpty());
    ProgramUser user;
    seed(user, {{"nonPylmarPortNames", first.path + '\t' + second.path}});
    for (const char *name : {"a.gcode", "b.gcode"}) {
        QFile gcode(user.path(name));
        ASSERT_TRUE(gcode.open(QIODevice::WriteOnly));
        gcode.write("G28\n");
    }
    auto host = user.start("Vantor");
    ASSERT_EQ(windowsOf(*host, true).size(), 1);
    ASSERT_TRUE(
        waitUntil([&] { return first.loggedLines().contains("M105") && second.loggedLines().contains("M105"); }, 10000))
        << "both printers online";
    auto firstSender = user.start("Vantor", {"a.gcode"});
    EXPECT_TRUE(firstSender->waitForFinished(30000));
    // Neither file is on a printer when its sender ends: each hears what it waits for.
    EXPECT_EQ(firstSender->exitCode(), 3);
    EXPECT_TRUE(firstSender->readAllStandardError().contains("is not loaded yet: Vantor asks which printer takes it."));
    const char *const chooser = "^Add a printer$";
    const QStringList asked = windowsOf(*host, true, chooser);
    ASSERT_EQ(asked.size(), 1) << "both printers were free";

    auto sender = user.start("Vantor", {"b.gcode"});
    EXPECT_TRUE(sender->waitForFinished(30000));
    EXPECT_EQ(sender->exitCode(), 3);
    EXPECT_TRUE(sender->readAllStandardError().contains("Vantor waits for an answer about"));
    waitUntil([] { return false; }, 1000); // ten ticks of the host
    EXPECT_EQ(windowsOf(*host, false, chooser), asked) << "the second file waits";

    testsupport::pressKeys(asked[0], "Escape");
    QStringList askedAgain;
    EXPECT_TRUE(waitUntil([&] {
        askedAgain = windowsOf(*host, false, chooser);
        return askedAgain.size() == 1 && askedAgain != asked;
    })) << "the second file's question follows";
    if (askedAgain.size() == 1)
        testsupport::pressKeys(askedAgain[0], "Escape");
    EXPECT_TRUE(waitUntil([&] { return windowsOf(*host, false, chooser).isEmpty(); }));
    EXPECT_EQ(host->state(), QProcess::Running);
    host->kill();
    host->waitForFinished();
}

// A file handed over by a second start while two printers are free: the host goes on polling its printers while
// the user chooses (its tick keeps the panels and the keep-awake going).
TEST_F(VantorProgram, PrintersArePolledWhileTheChooserWaits)
{
    SimPrinter first, second;
    ASSERT_FALSE(first.path.isEmpty());
    ASSERT_FALSE(second.path.isEmpty());
    ProgramUser user;
    seed(user, {{"nonPylmarPortNames", first.path + '\t' + second.path}});
    QFile gcode(user.path("a.gcode"));
    ASSERT_TRUE(gcode.open(QIODevice::WriteOnly));
    gcode.write("G28\n");
    gcode.close();
    auto host = user.start("Vantor");
    ASSERT_EQ(windowsOf(*host, true).size(), 1);
    ASSERT_TRUE(
        waitUntil([&] { return first.loggedLines().contains("M105") && second.loggedLines().contains("M105"); }, 10000))
        << "both printers online";

    auto sender = user.start("Vantor", {"a.gcode"});
    EXPECT_TRUE(sender->waitForFinished(30000));
    const QStringList asked = windowsOf(*host, true, "^Add a printer$");
    ASSERT_EQ(asked.size(), 1);
    const int polls = first.loggedLines().count("M105");
    EXPECT_TRUE(waitUntil([&] { return first.loggedLines().count("M105") > polls; }, 12000))
        << "the temperature poll goes on every 5 s";
    testsupport::pressKeys(asked[0], "Escape");
    EXPECT_TRUE(waitUntil([&] { return windowsOf(*host, false, "^Add a printer$").isEmpty(); }));
    host->kill();
    host->waitForFinished();
}

// Play on a finished print prints it again from its first line.
TEST_F(VantorProgram, PlayAfterAFinishedPrintPrintsItAgain)
{
    HostOnPrinter printer;
    ASSERT_TRUE(printer.start("part.gcode", "G28\nG1 X10 Y10 F3000\nG1 X20 Y10\nG1 X20 Y20\n"));
    const SimPrinter &sim = printer.sim;

    const QList<QByteArray> print{"M110 S1", "G28", "G1 X10 Y10 F3000", "G1 X20 Y10", "G1 X20 Y20"};
    // How many times the printer got each line of the print.
    const auto printsDone = [&] {
        const QList<QByteArray> lines = sim.loggedLines();
        int done = INT_MAX;
        for (const QByteArray &line : print)
            done = std::min(done, int(lines.count(line)));
        return done;
    };
    ASSERT_TRUE(printer.play());
    ASSERT_TRUE(waitUntil([&] { return printsDone() == 1; }, 20000)) << "Play did not print the file";
    waitUntil([] { return false; }, 1000); // the panel shows "Finished"
    ASSERT_TRUE(printer.play());
    EXPECT_TRUE(waitUntil([&] { return printsDone() == 2; }, 20000)) << sim.loggedLines().join(' ').toStdString();
    EXPECT_EQ(sim.loggedLines().count("M110 S1"), 2);
}

// A command typed as soon as the terminal opens reaches the printer: the terminal opens with the keyboard in its
// command line, not in its log.
TEST_F(VantorProgram, TheTerminalTakesACommandTypedAsItOpens)
{
    HostOnPrinter printer;
    ASSERT_TRUE(printer.startOnline());
    ASSERT_TRUE(testsupport::clickWidget(printer.window, "bTerminal"));
    const QStringList terminals = windowsOf(*printer.host, true, "^Terminal: ");
    ASSERT_EQ(terminals.size(), 1) << windowTitles(*printer.host).toStdString();
    for (const char *key : {"M", "1", "1", "5", "Return"})
        ASSERT_TRUE(testsupport::pressKeys(terminals[0], key));
    EXPECT_TRUE(waitUntil([&] { return printer.sim.loggedLines().contains("M115"); }, 10000))
        << printer.sim.loggedLines().join(" | ").toStdString();
}

// What the printer got after the start notice, without the temperature polls.
QList<QByteArray> printedLines(const SimPrinter &sim)
{
    QList<QByteArray> lines = sim.loggedLines();
    lines = lines.mid(lines.indexOf("M110 S1") + 1);
    lines.removeAll("M105");
    return lines;
}

// Messages, quoted names, macros of firmwares that take named commands, a numbered line and an unfilled
// placeholder reach the printer as the file writes them; only a G, M or T code that begins a word cuts a line.
TEST_F(VantorProgram, ThePrinterGetsTheFilesCommandsAsWritten)
{
    HostOnPrinter printer;
    ASSERT_TRUE(printer.start("macros.gcode", "\xEF\xBB\xBF; generated\n"
                                              "PRINT_START BED=60 EXTRUDER=210\n"
                                              "BED_MESH_CALIBRATE\n"
                                              "G28 M84\n"
                                              "M0 Change filament\n"
                                              "M1 Fit 4 M3 nuts, G28 when done\n"
                                              "M0 Check T1 nozzle ; then go on\n"
                                              "M98 P\"GetReady.g\"\n"
                                              "M291 P\"Insert Extruder now\" S3\n"
                                              "N10 G1 X1*80\n"
                                              "G1 X0 Y{machine_depth}\n"
                                              "G1X10E1.5\n"
                                              "M42 P4 S255 M1\n"
                                              "M810 G28|G1 X0 Y0\n"
                                              "M16 Printer M3\n"
                                              "M117 \"a;b\" ;c\n"
                                              "T0 T1\n"));
    SimPrinter &sim = printer.sim;
    const QList<QByteArray> expected{"PRINT_START BED=60 EXTRUDER=210",
                                     "BED_MESH_CALIBRATE",
                                     "G28",
                                     "M84",
                                     "M0 Change filament",
                                     "M1 Fit 4 M3 nuts, G28 when done",
                                     "M0 Check T1 nozzle",
                                     "M98 P\"GetReady.g\"",
                                     "M291 P\"Insert Extruder now\" S3",
                                     "N10 G1 X1*80",
                                     "G1 X0 Y{machine_depth}",
                                     "G1X10 E1.5",
                                     "M42 P4 S255 M1",
                                     "M810 G28|G1 X0 Y0",
                                     "M16 Printer M3",
                                     "M117 \"a;b\"",
                                     "T0",
                                     "T1"};
    ASSERT_TRUE(printer.play());
    // The printer waits at each M0 and M1 until its button is pressed.
    const bool printed = waitUntil(
        [&] {
            const QList<QByteArray> got = printedLines(sim);
            if (!got.isEmpty() && (got.last().startsWith("M0 ") || got.last().startsWith("M1 ")))
                sim.command("go");
            return got.size() >= expected.size() || expected.mid(0, got.size()) != got;
        },
        30000);
    EXPECT_TRUE(printed) << printedLines(sim).join(" | ").toStdString();
    EXPECT_EQ(printedLines(sim).join(" | ").toStdString(), expected.join(" | ").toStdString());
}

// Hands the file (a name in the user's home, or a path) over by a second start that must be refused: the sender
// says the reason on stderr and ends with status 1, and the host says it in a box, which is closed. Returns what the
// sender said.
QByteArray refusedHandOff(HostOnPrinter &printer, const QString &file)
{
    auto sender = printer.user.start("Vantor", {file});
    EXPECT_TRUE(sender->waitForFinished(30000));
    const QByteArray said = sender->readAllStandardError();
    EXPECT_EQ(sender->exitCode(), 1) << file.toStdString() << ": " << said.toStdString();
    return said;
}

// Closes the boxes the host shows beside its main window, one after the other; false when none came.
bool closeBoxes(HostOnPrinter &printer, int count)
{
    for (int i = 0; i < count; ++i) {
        QStringList boxes;
        const bool shown = waitUntil([&] {
            boxes = windowsOf(*printer.host, false, "^$");
            return !boxes.isEmpty();
        });
        if (!shown) {
            ADD_FAILURE() << "no box, only " << windowTitles(*printer.host).toStdString();
            return false;
        }
        testsupport::pressKeys(boxes[0], "Return");
        if (!waitUntil([&] { return !windowsOf(*printer.host, false, "^$").contains(boxes[0]); }))
            return false;
    }
    return true;
}

// A file that cannot be printed (not G-code, empty, no regular file, missing), or one handed over while the printer
// prints, also while the box that says so is open: its sender hears why and ends with status 1, the window says it,
// and the job shown stays: the printer gets that job's lines and nothing of the refused files.
TEST_F(VantorProgram, ASecondStartWhoseFileIsNotLoadedSaysWhyAndTheJobStays)
{
    HostOnPrinter printer;
    ASSERT_TRUE(printer.start("part.gcode", "G28\nM0 Wait\nG1 X10 Y10 F3000\n"));
    SimPrinter &sim = printer.sim;
    ProgramUser &user = printer.user;
    std::mt19937 random(83);
    QByteArray noise(64 * 1024, '\0');
    for (char &c : noise)
        c = char(random());
    const std::pair<const char *, QByteArray> files[] = {
        {"noise.gcode", noise},
        {"empty.gcode", ""},
        {"comments.gcode", "; generated\n\n(nothing else)\n"},
        {"part.stl",
         "solid cube\n facet normal 0 0 1\n  outer loop\n   vertex 0 0 10\n  endloop\n endfacet\nendsolid cube\n"},
        {"late.gcode", "G28\n"},
    };
    for (const auto &[name, data] : files) {
        QFile file(user.path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(data) == data.size());
    }
    const QString fifo = user.path("fifo.gcode");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const struct
    {
        QString file;
        QByteArray reason;
    } refused[] = {
        {"noise.gcode", "\"" + user.path("noise.gcode").toUtf8() + "\" is not GCode: "},
        {"empty.gcode", "\"" + user.path("empty.gcode").toUtf8() + "\" is empty"},
        {"comments.gcode", "holds no GCode command, only comments and blank lines"},
        {"part.stl", "\"" + user.path("part.stl").toUtf8() + "\" is not GCode: no line holds a G, M or T command"},
        {"fifo.gcode", "only regular files can be printed"},
        {user.path("."), "only regular files can be printed"},
        {"/dev/zero", "only regular files can be printed"},
        {"missing.gcode", "File not found"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.file.toStdString());
        const QByteArray said = refusedHandOff(printer, c.file);
        EXPECT_TRUE(said.contains(c.reason)) << said.toStdString();
        ASSERT_TRUE(closeBoxes(printer, 1));
    }

    ASSERT_TRUE(printer.play());
    ASSERT_TRUE(waitUntil([&] { return sim.loggedLines().contains("M0 Wait"); }, 20000)) << "printing";
    // The printer waits for its button: the print is under way, no printer is free.
    for (int i = 0; i < 2; ++i) {
        const QByteArray said = refusedHandOff(printer, "late.gcode");
        EXPECT_TRUE(said.contains("No available printer to load that GCode.")) << said.toStdString();
    }
    ASSERT_TRUE(closeBoxes(printer, 2));
    sim.command("go");
    EXPECT_TRUE(waitUntil([&] { return sim.loggedLines().contains("G1 X10 Y10 F3000"); }, 20000));
    EXPECT_EQ(printedLines(sim).join(" | ").toStdString(), "G28 | M0 Wait | G1 X10 Y10 F3000");
}

// A file handed over while the box about an earlier one is open waits for the person: its sender hears that it is
// not loaded yet (status 3), not that it is loaded. The printer drops meanwhile; the file is then refused in the
// window, and the printer never got a line of it.
TEST_F(VantorProgram, ASenderHearsLoadedOnlyWhenItsFileIsLoaded)
{
    HostOnPrinter printer;
    ASSERT_TRUE(printer.start("part.gcode", "G28\n"));
    ProgramUser &user = printer.user;
    for (const auto &[name, data] : {std::pair{"empty.gcode", ""}, std::pair{"next.gcode", "G1 X7 Y7\n"}}) {
        QFile file(user.path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(data) == qint64(std::strlen(data)));
    }
    refusedHandOff(printer, "empty.gcode"); // its box stays open

    auto sender = user.start("Vantor", {"next.gcode"});
    EXPECT_TRUE(sender->waitForFinished(30000));
    const QByteArray said = sender->readAllStandardError();
    EXPECT_EQ(sender->exitCode(), 3) << said.toStdString();
    EXPECT_TRUE(said.contains("\"" + user.path("next.gcode").toUtf8() +
                              "\" is not loaded yet: Vantor waits for an answer about \"" +
                              user.path("empty.gcode").toUtf8() + "\" first."))
        << said.toStdString();

    printer.sim.command("drop");
    ASSERT_TRUE(closeBoxes(printer, 1));
    QStringList boxes;
    EXPECT_TRUE(waitUntil([&] {
        boxes = windowsOf(*printer.host, false, "^$");
        return !boxes.isEmpty();
    })) << "the waiting file is refused where the person looks";
    EXPECT_FALSE(printer.sim.loggedLines().contains("G1 X7 Y7"));
}

// Asks the window to close, once, as a person would, and answers the question Yes; false, with the failure reported,
// otherwise.
bool closeAndConfirm(HostOnPrinter &printer, QStringList &asked)
{
    if (!askToClose(printer.window)) {
        ADD_FAILURE() << "the close did not reach the display";
        return false;
    }
    const bool shown = waitWhileAdvancing(
        [&] {
            asked = windowsOf(*printer.host, false, "^Closing Vantor$");
            return !asked.isEmpty();
        },
        [&] { return testsupport::cpuTicks(printer.host->processId()); }, 15000, 60000, 500);
    EXPECT_TRUE(shown && asked.size() == 1);
    if (!shown || asked.size() != 1)
        return false;
    testsupport::pressKeys(asked[0], "Return"); // Yes
    return true;
}

// The moves of the quit tests' prints: count lines over the bed, each answered at once by the printer.
QByteArray moves(int count)
{
    QByteArray program;
    for (int i = 0; i < count; ++i)
        program += "G1 X" + QByteArray::number(i % 100 + 1) + " Y" + QByteArray::number(i % 7) + " F3000\n";
    return program;
}

// Quitting while a printer prints, by the window (the question answered Yes) or by a logout, a shutdown, "kill" or
// Ctrl+C, or a logout that ends the display first: the printer gets the park move and the stop notice right after
// the last line of the print, and the program ends; also when the printer does not answer any more.
TEST_F(VantorProgram, QuittingDuringAPrintStopsIt)
{
    const int closedYes = 0, displayEnds = -1;
    const struct
    {
        const char *what;
        int signalNumber; // closedYes: the window is closed and the question answered Yes; displayEnds: the
                          // host's own X server is ended
        bool printerAnswers;
        bool panelAsking; // the panel's close button was pressed: its question is open when the signal comes
    } cases[] = {
        {"closed, Yes", closedYes, true, false},
        {"SIGTERM", SIGTERM, true, false},
        {"SIGHUP", SIGHUP, true, false},
        {"SIGINT", SIGINT, true, false},
        {"SIGTERM, the panel asking", SIGTERM, true, true},
        {"SIGTERM, printer silent", SIGTERM, false, false},
        {"closed, Yes, printer silent", closedYes, false, false},
        {"the display ends", displayEnds, true, false},
        {"the display ends, printer silent", displayEnds, false, false},
    };
    const QByteArray program = moves(3000);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        HostOnPrinter printer;
        if (c.signalNumber == displayEnds)
            printer.startOwnDisplay();
        ASSERT_TRUE(printer.start("long.gcode", program));
        SimPrinter &sim = printer.sim;
        QProcess *host = printer.host.get();
        sim.command("delay 10"); // the print lasts half a minute
        ASSERT_TRUE(printer.play());
        ASSERT_TRUE(waitUntil([&] { return sim.loggedLines().count("G1 X3 Y2 F3000") >= 1; }, 20000)) << "printing";
        const pid_t simPid = pid_t(sim.process.processId());
        if (!c.printerAnswers)
            ::kill(simPid, SIGSTOP);
        if (c.panelAsking) {
            ASSERT_TRUE(testsupport::clickWidget(printer.window, "bClose"));
            ASSERT_EQ(windowsOf(*host, true, "^Closing connection$").size(), 1);
        }
        if (c.signalNumber == displayEnds) {
            printer.display->end();
        } else if (c.signalNumber != closedYes) {
            ::kill(pid_t(host->processId()), c.signalNumber);
        } else {
            QStringList asked;
            ASSERT_TRUE(closeAndConfirm(printer, asked));
        }
        ASSERT_TRUE(host->waitForFinished(60000)) << "ended";
        EXPECT_EQ(host->exitStatus(), QProcess::NormalExit);
        // Without its display the program cannot end cleanly, and says so; nor when the stop did not reach the printer.
        EXPECT_EQ(host->exitCode(), c.signalNumber == displayEnds || !c.printerAnswers ? 1 : 0);
        const QByteArray log = host->readAllStandardError();
        const QByteArray lost = "the display was lost: Vantor ends with status 1";
        if (c.signalNumber == displayEnds)
            EXPECT_TRUE(log.contains(c.printerAnswers ? lost + ", though every stop reached its printer" : lost + '\n'))
                << log.toStdString();
        else
            EXPECT_FALSE(log.contains(lost)) << log.toStdString();
        // The stopped panel stayed until the end: its port, added by hand, is kept for the next start.
        const QSettings kept(printer.user.path("config/Orvanti/Vantor.conf"), QSettings::IniFormat);
        const QJsonDocument settings = QJsonDocument::fromJson(kept.value("iniData").toByteArray());
        EXPECT_EQ(settings["nonPylmarPortNames"].toString().toStdString(), sim.path.toStdString());
        if (!c.printerAnswers) {
            ::kill(simPid, SIGCONT);
            continue;
        }
        EXPECT_EQ(linesAfterLast(sim.loggedLines(), "G1 X"), "G90 | G0 X0 Y0 F5000 | M110 S2 | M104 S0 | M140 S0");
    }
}

// The window's height is its panels' at every start, and comes back to it after a resize from outside: an answer
// of the X server to an earlier resize that arrives late, with no window manager to set it right, is one.
TEST_F(VantorProgram, TheWindowFitsItsPanelAtEveryStart)
{
    for (int start = 0; start < 6; ++start) {
        SCOPED_TRACE(start);
        HostOnPrinter printer;
        ASSERT_TRUE(printer.start("part.gcode", "G28\n"));
        // Settled: the button stands where the window on the screen has it.
        ASSERT_FALSE(testsupport::widgetRect(printer.window, "bPlayPause").isEmpty());
        const testsupport::WindowLayout laidOut = testsupport::windowLayout(printer.window);
        EXPECT_EQ(laidOut.size.height(), laidOut.minimum.height());
        EXPECT_EQ(testsupport::windowGeometry(printer.window).size(), laidOut.size);

        QProcess::execute("xdotool", {"windowsize", "--sync", printer.window, QString::number(laidOut.size.width()),
                                      QString::number(laidOut.size.height() + 42)});
        EXPECT_TRUE(waitUntil([&] { return testsupport::windowGeometry(printer.window).size() == laidOut.size; }))
            << testsupport::windowGeometry(printer.window).height() << " high";
    }
}

// A quit while the printer heats up at the start of the print (when a person notices the wrong file): the stop
// waits for the heat-up's "ok" and then goes out, whether the printer reports temperatures meanwhile or says
// nothing, and so does a Stop pressed before the quit (no print is under way then, and nothing is asked). A quit from
// the window says why it waits, in a box of its own whose "Quit now" ends at once; the box closed by the window
// manager comes back. The stop then does not reach the printer, which the log says, naming it, and the exit status.
TEST_F(VantorProgram, QuittingDuringAHeatUpStillStopsThePrint)
{
    const int closedYes = 0;
    const struct
    {
        const char *what;
        int signalNumber; // closedYes: the window is closed (and the question, when there is one, answered Yes)
        QByteArray heat;  // printersim's heat-up
        bool quitNow;     // "Quit now" is pressed in the box that says why the quit waits
        bool stopFirst;   // the panel's Stop is pressed during the heat-up, before the quit
        bool boxClosed;   // the window manager closes that box first
    } cases[] = {
        {"SIGTERM, reporting temperatures", SIGTERM, "heat 8", false, false, false},
        // Long enough for the close and its question on a loaded machine: the quit must come during the heat-up.
        {"closed, Yes, quiet heat-up", closedYes, "heat 20 quiet", false, false, false},
        {"closed, Yes, Quit now", closedYes, "heat 60 quiet", true, false, false},
        {"Stop, then SIGTERM, quiet heat-up", SIGTERM, "heat 20 quiet", false, true, false},
        {"Stop, then closed, the box closed by the window manager, Quit now", closedYes, "heat 60 quiet", true, true,
         true},
    };
    QByteArray program = "M109 S200\n";
    program += moves(100);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        HostOnPrinter printer;
        ASSERT_TRUE(printer.start("hot.gcode", program));
        SimPrinter &sim = printer.sim;
        QProcess *host = printer.host.get();
        sim.command(c.heat);
        ASSERT_TRUE(printer.play());
        ASSERT_TRUE(waitUntil([&] { return sim.loggedLines().contains("M109 S200"); }, 20000)) << "heating";
        if (c.stopFirst) {
            ASSERT_TRUE(testsupport::clickWidget(printer.window, "bStop"));
        }
        if (c.signalNumber == closedYes) {
            QStringList asked;
            // After a Stop no print is under way: the window asks nothing.
            if (c.stopFirst) {
                // One close, straight after the Stop's click, as a person's would come.
                ASSERT_TRUE(askToClose(printer.window));
                ASSERT_TRUE(waitWhileAdvancing([&] { return windowsOf(*host, false, "^Closing Vantor$").size() == 1; },
                                               [&] { return testsupport::cpuTicks(host->processId()); }, 15000, 60000,
                                               1000))
                    << "the window says why it waits; it shows " << windowTitles(*host).toStdString() << "; "
                    << testsupport::displayEvidence(printer.window, "vantor-quit") << "; "
                    << stackOf(pid_t(host->processId()));
            } else {
                ASSERT_TRUE(closeAndConfirm(printer, asked));
            }
            QStringList waiting;
            ASSERT_TRUE(waitUntil(
                [&] {
                    waiting = windowsOf(*host, false, "^Closing Vantor$");
                    return waiting.size() == 1 && waiting != asked;
                },
                15000))
                << "the window says why it waits; it shows " << windowTitles(*host).toStdString();
            if (c.boxClosed) {
                // The box hides at the close and shows again at the window's next tick, too soon to be seen gone.
                ASSERT_TRUE(askToClose(waiting[0]));
                waitUntil([] { return false; }, 1000);
                waiting = windowsOf(*host, false, "^Closing Vantor$");
                ASSERT_EQ(waiting.size(), 1) << "the box did not come back";
            }
            if (c.quitNow) {
                // Escape, which cancels a box by reflex, does not leave the heaters on, nor a key meant for the
                // question that this box opened in place of: only a press of the button does.
                for (const char *key : {"Escape", "Return", "space"}) {
                    testsupport::pressKeys(waiting[0], key);
                    EXPECT_FALSE(host->waitForFinished(1000)) << key << " quit at once";
                }
                EXPECT_EQ(windowsOf(*host, false, "^Closing Vantor$"), waiting);
                ASSERT_TRUE(testsupport::clickWidget(waiting[0], "bQuitNow"));
            }
        } else {
            ::kill(pid_t(host->processId()), c.signalNumber);
        }
        ASSERT_TRUE(host->waitForFinished(30000)) << "ended";
        EXPECT_EQ(host->exitStatus(), QProcess::NormalExit);
        const QByteArray log = host->readAllStandardError();
        const QList<QByteArray> lines = sim.loggedLines();
        if (c.quitNow) {
            EXPECT_EQ(host->exitCode(), 1);
            EXPECT_TRUE(log.contains("did not reach Unknown printer on " + sim.path.toUtf8())) << log.toStdString();
            EXPECT_EQ(lines.constLast(), "M109 S200");
            continue;
        }
        EXPECT_EQ(host->exitCode(), 0) << log.toStdString();
        EXPECT_EQ(linesAfterLast(lines, "M109 S200"), "G90 | G0 X0 Y0 F5000 | M110 S2 | M104 S0 | M140 S0");
    }
}

// Ends the display and faults the program's main thread as the window system's code does on the broken connection:
// where that code runs, waiting in the event loop on its display connection (poll). There it holds no lock of the
// program's, as it holds none in a real fault; a fault sent anywhere else (inside malloc, say) is no fault a
// person meets. Stopped between, the program cannot notice the loss before the fault comes.
bool faultOnItsDisplay(pid_t pid, testsupport::XServerProcess &display)
{
    const QString task = QString("/proc/%1/task/%1/").arg(pid);
    const auto readProc = [&](const char *name) {
        QFile file(task + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    for (int tries = 0; tries < 1000; ++tries) {
        ::kill(pid, SIGSTOP);
        const bool stopped = waitUntil([&] { return readProc("stat").split(' ').value(2) == "T"; });
        const QByteArray call = readProc("syscall").split(' ').value(0);
        if (stopped && (call == QByteArray::number(SYS_poll) || call == QByteArray::number(SYS_ppoll))) {
            display.end();
            ::syscall(SYS_tgkill, pid, pid, SIGSEGV);
            ::kill(pid, SIGCONT);
            return true;
        }
        ::kill(pid, SIGCONT);
        ::usleep(10000);
    }
    ADD_FAILURE() << "the program's main thread never waited in its event loop";
    return false;
}

// A display lost while a quit from the window waits for a quiet heat-up (a logout after the person closed the
// window): the stop still goes out once the heat-up is done, within the time the session gives, and the program
// ends with status 1, its display gone. Also when the window system's own code faults on the broken connection
// before Qt notices it: the fault does not cut that time short.
TEST_F(VantorProgram, ADisplayLostWhileTheWindowsQuitWaitsStillStopsThePrint)
{
    const struct
    {
        const char *what;
        QByteArray heat;
        bool faults; // the main thread faults on the broken connection first
    } cases[] = {
        // Long enough for the close and its question on a loaded machine: the display must end during the heat-up.
        {"the display ends", "heat 20 quiet", false},
        {"the display ends, the window system faults", "heat 25 quiet", true},
    };
    QByteArray program = "M109 S200\n";
    program += moves(100);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        HostOnPrinter printer;
        printer.startOwnDisplay();
        ASSERT_TRUE(printer.start("hot.gcode", program));
        SimPrinter &sim = printer.sim;
        QProcess *host = printer.host.get();
        sim.command(c.heat);
        ASSERT_TRUE(printer.play());
        ASSERT_TRUE(waitUntil([&] { return sim.loggedLines().contains("M109 S200"); }, 20000)) << "heating";
        QStringList asked;
        ASSERT_TRUE(onDisplay(printer.displayName(), [&] { return closeAndConfirm(printer, asked); }));
        ASSERT_TRUE(onDisplay(printer.displayName(), [&] {
            return waitUntil([&] {
                const QStringList waiting = windowsOf(*host, false, "^Closing Vantor$");
                return waiting.size() == 1 && waiting != asked;
            });
        })) << "the window says why it waits";
        const pid_t pid = pid_t(host->processId());
        if (c.faults)
            ASSERT_TRUE(faultOnItsDisplay(pid, *printer.display));
        else
            printer.display->end();
        ASSERT_TRUE(host->waitForFinished(60000)) << "ended; " << stackOf(pid);
        const QByteArray log = host->readAllStandardError();
        EXPECT_EQ(host->exitStatus(), QProcess::NormalExit) << log.toStdString();
        EXPECT_EQ(host->exitCode(), 1);
        EXPECT_TRUE(
            log.contains("the display was lost: Vantor ends with status 1, though every stop reached its printer"))
            << log.toStdString();
        EXPECT_EQ(linesAfterLast(sim.loggedLines(), "M109 S200"), "G90 | G0 X0 Y0 F5000 | M110 S2 | M104 S0 | M140 S0");
    }
}

// A signal after the link broke during a print. A printer that sent a fault line is still there: the link reopens,
// the printer gets the park move and the stop notice, and the program ends cleanly. A printer whose port went away
// cannot take them: the log names it, and the exit status is 1.
TEST_F(VantorProgram, QuittingAfterTheLinkBrokeStopsThePrintOrSaysSo)
{
    const struct
    {
        const char *what;
        QByteArray fault; // given to printersim during the print
        bool stopReaches;
    } cases[] = {
        {"fault line", "say Error:Heating failed, system stopped!\\n", true},
        {"port lost", "drop", false},
    };
    const QByteArray program = moves(3000);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        HostOnPrinter printer;
        ASSERT_TRUE(printer.start("long.gcode", program));
        SimPrinter &sim = printer.sim;
        QProcess *host = printer.host.get();
        sim.command("delay 10");
        ASSERT_TRUE(printer.play());
        ASSERT_TRUE(waitUntil([&] { return sim.loggedLines().count("G1 X3 Y2 F3000") >= 1; }, 20000)) << "printing";
        sim.command(c.fault);
        // The host has taken the break: nothing more comes to the printer.
        int logged = -1;
        QElapsedTimer still;
        ASSERT_TRUE(waitUntil(
            [&] {
                const int n = int(sim.loggedLines().size());
                if (n != logged) {
                    logged = n;
                    still.start();
                }
                return still.hasExpired(1000);
            },
            20000));
        ::kill(pid_t(host->processId()), SIGTERM);
        ASSERT_TRUE(host->waitForFinished(60000)) << "ended";
        EXPECT_EQ(host->exitStatus(), QProcess::NormalExit);
        const QByteArray log = host->readAllStandardError();
        if (!c.stopReaches) {
            EXPECT_EQ(host->exitCode(), 1);
            EXPECT_TRUE(log.contains("did not reach Unknown printer on " + sim.path.toUtf8())) << log.toStdString();
            continue;
        }
        EXPECT_EQ(host->exitCode(), 0) << log.toStdString();
        EXPECT_EQ(linesAfterLast(sim.loggedLines(), "G1 X"), "G90 | G0 X0 Y0 F5000 | M110 S2 | M104 S0 | M140 S0");
    }
}

// A file handed to Vantor while it closes (here behind a heat-up) is not loaded: the second start that handed it
// over says so on stderr and ends with status 1, so that whoever started it learns it.
TEST_F(VantorProgram, ASecondStartDuringTheQuitSaysItsFileWasNotLoaded)
{
    HostOnPrinter printer;
    QByteArray program = "M109 S200\n";
    program += moves(10);
    ASSERT_TRUE(printer.start("hot.gcode", program));
    SimPrinter &sim = printer.sim;
    sim.command("heat 60 quiet");
    ASSERT_TRUE(printer.play());
    ASSERT_TRUE(waitUntil([&] { return sim.loggedLines().contains("M109 S200"); }, 20000)) << "heating";
    ::kill(pid_t(printer.host->processId()), SIGTERM);
    waitUntil([] { return false; }, 1000); // the quit has begun: it waits for the heat-up

    QFile late(printer.user.path("late.gcode"));
    ASSERT_TRUE(late.open(QIODevice::WriteOnly) && late.write("G28\n") == 4);
    late.close();
    auto sender = printer.user.start("Vantor", {"late.gcode"});
    ASSERT_TRUE(sender->waitForFinished(30000));
    const QByteArray said = sender->readAllStandardError();
    EXPECT_EQ(sender->exitCode(), 1) << said.toStdString();
    EXPECT_TRUE(said.contains("Not loaded, Vantor is closing: " + late.fileName().toUtf8())) << said.toStdString();
    EXPECT_EQ(printer.host->state(), QProcess::Running) << "the quit waits for the heat-up";
}

// A file named at start that cannot be loaded is said in a box, with a printer or without one; the session's ending
// while that box is open ends the program with status 0, as at any other moment.
TEST_F(VantorProgram, ASignalWhileTheBoxAboutTheStartFileIsOpenEndsTheProgram)
{
    const struct
    {
        const char *name;
        bool printer;
    } cases[] = {{"no printer", false}, {"a printer, the file missing", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SimPrinter sim;
        ProgramUser user;
        seed(user, c.printer ? QJsonObject{{"nonPylmarPortNames", sim.path}} : QJsonObject{});
        auto host = user.start("Vantor", {"missing.gcode"});
        QStringList boxes;
        ASSERT_TRUE(waitUntil([&] {
            boxes = windowsOf(*host, false, "^$");
            return !boxes.isEmpty();
        })) << windowTitles(*host).toStdString();
        ::kill(pid_t(host->processId()), SIGTERM);
        const bool ended = host->waitForFinished(20000);
        EXPECT_TRUE(ended) << "still open: " << windowTitles(*host).toStdString();
        if (!ended) {
            host->kill();
            host->waitForFinished();
            continue;
        }
        EXPECT_EQ(host->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(host->exitCode(), 0);
    }
}

TEST_F(VantorProgram, StartsAgainAfterBeingKilled)
{
    ProgramUser user;
    seed(user, {});
    auto first = user.start("Vantor");
    ASSERT_EQ(windowsOf(*first, true).size(), 1);
    first->kill(); // SIGKILL: the local socket stays behind
    first->waitForFinished();
    auto again = user.start("Vantor");
    EXPECT_EQ(windowsOf(*again, true).size(), 1);
    EXPECT_EQ(again->state(), QProcess::Running);
    again->kill();
    again->waitForFinished();
}

TEST_F(VantorProgram, StoredGeometryBeyondTheScreenIsHeldToIt)
{
    ProgramUser user;
    seed(user, {{"FrmMain_Vantor.PosX", 90000},
                {"FrmMain_Vantor.PosY", 90000},
                {"FrmMain_Vantor.Width", 100000},
                {"FrmMain_Vantor.Height", 100000}});
    auto program = user.start("Vantor");
    const QStringList windows = windowsOf(*program, true);
    ASSERT_EQ(windows.size(), 1);
    EXPECT_TRUE(testsupport::comesOntoTheScreen(windows[0]));
    program->kill();
    program->waitForFinished();
}

} // namespace test_vantor
