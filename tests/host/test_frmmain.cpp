// The host's main window offscreen: start, ticks, messages, closing, keep-awake and the G-code hand-off,
// with panels on simulated printers.
#include "common/ini.h"
#include "host/frmaddprinter.h"
#include "host/frmterminal.h"
#include "host/hostresources.h"
#include "host/printerwire.h"
#include "host/tempgcode.h"
#include "tests/common/logcapture.h"
#include "tests/common/waituntil.h"
#include "tests/host/hostfakes.h"
#include "tests/host/loadprogram.h"
#include "tests/host/owedrows.h"
#include "tests/host/simprinter.h"
#include "tests/support/testsupport.h"
#include "ui_frameprinter.h"
#include "ui_frmaddprinter.h"
#include "ui_frmmain.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace test_frmmain {

Printer *onlinePanel(FrmMain &window, const QString &port)
{
    Printer *panel = window.panelForPort(port);
    EXPECT_TRUE(waitUntil([&] { return panel->isOnline(); })) << port.toStdString();
    return panel;
}

// A long program on a slow printer: it stays under way for the whole test.
void startLongJob(SimPrinter &sim, Printer *panel)
{
    sim.command("delay 50");
    QByteArray program;
    for (int i = 0; i < 2000; ++i)
        program += "G1 X" + QByteArray::number(i % 100) + "\n";
    loadProgram(*panel, program);
    panel->bPlayPause();
    ASSERT_TRUE(waitUntil([&] { return panel->jobInProgress(); }));
}

// A long print on a printer that has just sent a fault line, which broke the link; its answers come at once from
// now on.
void faultDuringALongJob(SimPrinter &sim, Printer *panel)
{
    ASSERT_NO_FATAL_FAILURE(startLongJob(sim, panel));
    sim.command("say Error:x\\n");
    // The link shows the fault at once and reads on for the answer owed then: done with it once that is in.
    ASSERT_TRUE(waitUntil([&] {
        const LinkSnapshot now = panel->link.snapshot();
        return now.brokenByFaultLine && now.linesOwed == 0;
    }));
    sim.command("delay 0");
}

// The types of the events a widget gets while it lives.
struct EventLog : QObject
{
    explicit EventLog(QObject *watched) { watched->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Hide || event->type() == QEvent::WinIdChange || event->type() == QEvent::Show)
            types << event->type();
        return false;
    }
    QList<int> types;
};

QString slicerTempFile(const QString &name)
{
    QDir().mkpath(slicerDataFolder());
    const QString path = slicerDataFolder() + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("G28\n");
    return path;
}

TEST(FrmMain, FormTitleAndEmptyListLabelAfterStartup)
{
    TestHost host;
    FrmMain &w = *host.window;
    EXPECT_EQ(w.objectName(), "FrmMain_Vantor");
    EXPECT_EQ(w.windowTitle(), "Vantor 1.00 beta #1004  ");
    EXPECT_EQ(w.ui->actionAddPrinterManually->shortcut(), QKeySequence("Ctrl+A"));
    EXPECT_EQ(w.ui->actionDetectPylmars->shortcut(), QKeySequence("Ctrl+R"));
    EXPECT_TRUE(w.ui->action_Always_on_top->isCheckable());
    EXPECT_FALSE(w.ui->menuBar->isNativeMenuBar());
    EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
    w.onTimer();
    EXPECT_TRUE(w.emptyListLabel->isHidden()) << "no panel yet, but the start has not run";
    w.startWatching();
    w.onTimer();
    EXPECT_FALSE(w.emptyListLabel->isHidden());
    w.panelForPort("/nonexistent/port");
    w.onTimer();
    EXPECT_TRUE(w.emptyListLabel->isHidden());
}

TEST(FrmMain, AClosedPanelGoesWithItsFrame)
{
    initHostResources();
    TestHost host;
    FrmMain &w = *host.window;
    const QPointer<Printer> panel = w.panelForPort("/nonexistent/port");
    const QPointer<FramePrinter> frame = panel->frame;
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->parentWidget(), w.ui->centralWidget);
    EXPECT_EQ(w.printerListLayout->indexOf(frame), 1);
    panel->bClose();
    w.onTimer();
    EXPECT_TRUE(w.panels.isEmpty());
    EXPECT_TRUE(panel.isNull());
    EXPECT_TRUE(frame.isNull());
    EXPECT_EQ(w.printerListLayout->count(), 1) << "the empty-list label alone";
}

TEST(FrmMain, MessagesRaiseOrLoad)
{
    initHostResources();
    const struct
    {
        const char *message;
        bool raises;
    } cases[] = {{"focus", true}, {"open", true}, {"open ", false}, {"Focus", false}, {"focus ", false}};
    for (const auto &c : cases) {
        TestHost host;
        FrmMain &w = *host.window;
        w.showMaximized();
        w.onTimer();
        w.showMinimized();
        w.onTimer();
        w.handleMessage(c.message);
        EXPECT_EQ(w.isMinimized(), !c.raises) << c.message;
        if (c.raises) {
            EXPECT_TRUE(w.isMaximized()) << c.message << ": maximized again as it was";
        }
    }

    SimPrinter sim;
    TestHost host;
    FrmMain &w = *host.window;
    Printer *panel = onlinePanel(w, sim.path);
    w.show();
    w.showMinimized();
    const QString file = testsupport::writeTempFile("part.gcode", "G28\n");
    w.handleMessage("open " + file.toUtf8());
    EXPECT_TRUE(waitUntil([&] { return panel->job.gcodePath == file; }));
    EXPECT_TRUE(w.isMinimized());
}

TEST(FrmMain, CloseRefusedWhileFlashingOrOnCancel)
{
    initHostResources();
    // No hand-added ports from the tests before this one in the process. A close would save the ports added here;
    // a refused one leaves the list empty.
    Ini::setString("nonPylmarPortNames", "");
    {
        TestHost host;
        FrmMain &w = *host.window;
        w.show();
        Printer *panel = w.panelForPort("/nonexistent/port");
        panel->ui->bInstallFW->setEnabled(false);
        QString seen;
        testsupport::answerNextModal(QMessageBox::Ok, [&](const QString &t) { seen = t; });
        EXPECT_FALSE(w.close());
        EXPECT_EQ(seen, "There is a Pylmar updating its FirmWare. Please wait until it's finished.");
        EXPECT_EQ(Ini::getString("nonPylmarPortNames", "unset"), "");
    }

    SimPrinter a, b, c;
    TestHost host;
    FrmMain &w = *host.window;
    w.show();
    Printer *first = onlinePanel(w, a.path);
    startLongJob(a, first);
    first->bPlayPause(); // paused: still under way
    QString seen;
    testsupport::answerNextModal(QMessageBox::Cancel, [&](const QString &t) { seen = t; });
    EXPECT_FALSE(w.close());
    EXPECT_EQ(seen, "There is an ongoing print yob. Are you sure you want to quit?");
    EXPECT_EQ(Ini::getString("nonPylmarPortNames", "unset"), "");

    startLongJob(b, onlinePanel(w, b.path));
    startLongJob(c, onlinePanel(w, c.path));
    testsupport::answerNextModal(QMessageBox::Cancel, [&](const QString &t) { seen = t; });
    EXPECT_FALSE(w.close());
    EXPECT_EQ(seen, "There are 3 ongoing print jobs. Are you sure you want to quit?");
    EXPECT_EQ(w.panels.size(), 3);
}

TEST(FrmMain, CloseSavesOnTopGeometryAndHandAddedPortsOnly)
{
    initHostResources();
    Ini::setString("nonPylmarPortNames", ""); // no hand-added ports from the tests before this one
    TestHost host;
    FrmMain &w = *host.window;
    host.usb->present = {{"ttyACM0", "USB\\VID_04D8&PID_000A&REV_0100", "/usb1/1-1", "/tty/ttyACM0"}};
    host.ports->add("ttyACM0");
    w.startWatching();
    w.onTimer();
    w.panelForPort("/dev/pts/998");
    w.panelForPort("/dev/pts/999");
    ASSERT_EQ(w.panels.size(), 3);
    EXPECT_EQ(w.panels[0]->kind, PrinterPort);
    w.ui->action_Always_on_top->setChecked(true);
    w.show();
    w.move(40, 50);
    EXPECT_TRUE(w.close());
    EXPECT_TRUE(w.panels.isEmpty());
    EXPECT_EQ(Ini::getString("nonPylmarPortNames", ""), "/dev/pts/998\t/dev/pts/999");
    EXPECT_EQ(Ini::getInt("AlwaysOnTop", 0), 1);
    // A tick that comes before the event loop ends (a quit that waited for its printers tries the close again at
    // each), and a display lost then, find the window closed: the panels it saved are not saved again as none.
    w.onTimer();
    EXPECT_TRUE(w.close());
    w.endWithoutDisplay();
    EXPECT_EQ(Ini::getString("nonPylmarPortNames", ""), "/dev/pts/998\t/dev/pts/999");
    EXPECT_EQ(Ini::getInt("FrmMain_Vantor.Width", -1), w.width());

    // The next start: one hand-added port is now a detected printer; it is not saved again.
    Ini::setString("nonPylmarPortNames", "ttyACM0\t/dev/pts/999");
    TestHost next;
    next.usb->present = host.usb->present;
    next.ports->add("ttyACM0");
    next.window->startWatching();
    next.window->onTimer();
    ASSERT_EQ(next.window->panels.size(), 2);
    EXPECT_EQ(next.window->panels[0]->kind, PrinterPort);
    EXPECT_TRUE(next.window->ui->action_Always_on_top->isChecked());
    next.window->saveSettings();
    EXPECT_EQ(Ini::getString("nonPylmarPortNames", ""), "/dev/pts/999");
}

TEST(FrmMain, AlwaysOnTopFollowsTheMenuForTheWindowAndItsShownTerminals)
{
    const Qt::WindowFlags stacking = Qt::WindowStaysOnTopHint | Qt::WindowStaysOnBottomHint;
    TestHost host;
    FrmMain &w = *host.window;
    w.ui->action_Always_on_top->setChecked(true);
    w.show();
    QWidget terminal;
    terminal.setObjectName("FrmTerminal");
    terminal.show();
    QWidget popup(nullptr, Qt::Popup);
    popup.setObjectName("FrmTerminalMenu");
    popup.show();
    QWidget hiddenTerminal;
    hiddenTerminal.setObjectName("FrmTerminal");
    w.onTimer();
    EXPECT_EQ(w.windowFlags() & stacking, Qt::WindowStaysOnTopHint);
    EXPECT_EQ(terminal.windowFlags() & stacking, Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(terminal.isVisible()) << "shown again after the flags changed";
    EXPECT_EQ(popup.windowFlags() & stacking, Qt::WindowFlags());
    EXPECT_EQ(hiddenTerminal.windowFlags() & stacking, Qt::WindowFlags());
    // Off is the ordinary stacking: a window kept at the bottom could never be brought to the front.
    w.ui->action_Always_on_top->setChecked(false);
    w.onTimer();
    EXPECT_EQ(w.windowFlags() & stacking, Qt::WindowFlags());
    EXPECT_EQ(terminal.windowFlags() & stacking, Qt::WindowFlags());
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(terminal.isVisible());
}

TEST(FrmMain, TheFirstTickKeepsTheShownWindowInEitherStackingSetting)
{
    // A window re-created by the tick blinks and forgets where it was moved meanwhile.
    for (const bool onTop : {false, true}) {
        Ini::setInt("AlwaysOnTop", onTop ? 1 : 0);
        TestHost host;
        FrmMain &w = *host.window;
        w.show();
        EventLog events(&w);
        w.onTimer();
        EXPECT_EQ(events.types, QList<int>()) << onTop;
        EXPECT_EQ(bool(w.windowFlags() & Qt::WindowStaysOnTopHint), onTop);
        EXPECT_FALSE(w.windowFlags() & Qt::WindowStaysOnBottomHint);
    }
}

// The same for a panel's terminal: the tick gives every shown terminal the window's stacking.
TEST(FrmMain, TheFirstTickKeepsAShownTerminalInEitherStackingSetting)
{
    initHostResources();
    for (const bool onTop : {false, true}) {
        Ini::setInt("AlwaysOnTop", onTop ? 1 : 0);
        TestHost host;
        FrmMain &w = *host.window;
        w.show();
        Printer *panel = w.panelForPort("/nonexistent/port");
        panel->openTerminal();
        ASSERT_TRUE(panel->terminal && panel->terminal->isVisible());
        EventLog events(panel->terminal);
        w.onTimer();
        EXPECT_EQ(events.types, QList<int>()) << onTop;
        EXPECT_EQ(bool(panel->terminal->windowFlags() & Qt::WindowStaysOnTopHint), onTop);
        EXPECT_FALSE(panel->terminal->windowFlags() & Qt::WindowStaysOnBottomHint);
    }
}

TEST(FrmMain, KeepAwakeEveryFiveSecondsWhilePrinting)
{
    initHostResources();
    SimPrinter sim;
    TestHost host;
    FrmMain &w = *host.window;
    Printer *panel = onlinePanel(w, sim.path);
    for (int i = 0; i < 60; ++i)
        w.keepAwakeStep(0.1f);
    EXPECT_EQ(host.keepAwake->calls, 0) << "idle";

    startLongJob(sim, panel);
    // The window's own ticks ran while the job started.
    w.keepAwakeSeconds = 0;
    int firstCall = 0;
    for (int tick = 1; tick <= 60 && !firstCall; ++tick) {
        w.keepAwakeStep(0.1f);
        if (host.keepAwake->calls == 1)
            firstCall = tick;
    }
    EXPECT_EQ(firstCall, 51) << "50 steps of 0.1 s add up to a little less than 5 s";
    w.keepAwakeStep(12);
    EXPECT_EQ(host.keepAwake->calls, 2) << "one call for a long stall";
    EXPECT_EQ(w.keepAwakeSeconds, 0);
}

TEST(GCodeHandOff, FreePanelsByState)
{
    initHostResources();
    SimPrinter sim;
    TestHost host;
    FrmMain &w = *host.window;
    Printer *panel = onlinePanel(w, sim.path);
    EXPECT_EQ(w.freePrinters(), QList<Printer *>{panel});

    panel->firmware.fwUpdateState = FwUpdateState::AwaitingBootLoader;
    EXPECT_TRUE(w.freePrinters().isEmpty()) << "firmware step";
    panel->firmware.fwUpdateState = FwUpdateState::None;
    panel->kind = UpdateModePort;
    EXPECT_TRUE(w.freePrinters().isEmpty()) << "boot loader";
    panel->kind = OtherPort;

    loadProgram(*panel, "G1 X1\nG1 X2\n");
    EXPECT_EQ(w.freePrinters().size(), 1) << "loaded, not started";
    panel->bPlayPause();
    ASSERT_TRUE(waitUntil([&] { return panel->link.isProgramAtEnd(); }));
    EXPECT_EQ(w.freePrinters().size(), 1) << "finished";

    startLongJob(sim, panel);
    EXPECT_TRUE(w.freePrinters().isEmpty()) << "printing";
    panel->bPlayPause();
    EXPECT_TRUE(w.freePrinters().isEmpty()) << "paused";

    Printer *offline = w.panelForPort("/nonexistent/port");
    EXPECT_FALSE(w.freePrinters().contains(offline));
}

TEST(GCodeHandOff, OneFreePanelLoadsSilentlyNoneWarns)
{
    initHostResources();
    SimPrinter sim;
    TestHost host;
    FrmMain &w = *host.window;
    w.panelForPort("/nonexistent/port");
    const QString temp = slicerTempFile("temp_1.gco");
    QString seen;
    testsupport::answerNextModal(QMessageBox::Ok, [&](const QString &t) { seen = t; });
    w.loadGCodeIntoPrinter(temp);
    EXPECT_EQ(seen, "No available printer to load that GCode.");
    EXPECT_FALSE(QFile::exists(temp)) << "a temporary file nobody took is deleted";

    Printer *panel = onlinePanel(w, sim.path);
    const QString file = testsupport::writeTempFile("cube.gcode", "G28\n");
    seen.clear();
    testsupport::answerNextModal(
        QMessageBox::Ok, [&](const QString &t) { seen = t; }, 300);
    w.loadGCodeIntoPrinter(file);
    waitUntil([] { return false; }, 400);
    EXPECT_EQ(seen, "");
    EXPECT_EQ(panel->job.gcodePath, file);
}

// A printer added by its path (a link under /dev/serial, a pseudo-terminal) is missing from the system's port
// list; it can take the file all the same.
TEST(GCodeHandOff, AFreePanelOnAPortTheSystemDoesNotListCanBeChosen)
{
    initHostResources();
    SimPrinter a, b;
    TestHost host;
    FrmMain &w = *host.window;
    onlinePanel(w, a.path);
    Printer *unlisted = onlinePanel(w, b.path);
    host.ports->add(a.path);
    {
        FrmAddPrinter dialog(&w, w, true);
        QTreeWidget *tree = dialog.ui->tree;
        ASSERT_EQ(tree->topLevelItemCount(), 2);
        EXPECT_EQ(tree->topLevelItem(0)->text(0), a.path);
        EXPECT_EQ(tree->topLevelItem(1)->text(0), b.path);
        EXPECT_TRUE(dialog.ui->buttonBox->buttons().first()->isEnabled());
    }
    const QString file = testsupport::writeTempFile("chosen.gcode", "G28\n");
    testsupport::answerNextModal(QDialog::Accepted);
    w.loadGCodeIntoPrinter(file);
    EXPECT_EQ(unlisted->job.gcodePath, file) << "the last row is current";
}

TEST(GCodeHandOff, SeveralFreePanelsAskTheUser)
{
    initHostResources();
    SimPrinter a, b;
    TestHost host;
    FrmMain &w = *host.window;
    Printer *first = onlinePanel(w, a.path);
    Printer *second = onlinePanel(w, b.path);
    host.ports->add(a.path);
    host.ports->add("ttyS0");
    host.ports->add(b.path);
    {
        FrmAddPrinter dialog(&w, w, true);
        QTreeWidget *tree = dialog.ui->tree;
        ASSERT_EQ(tree->topLevelItemCount(), 2);
        EXPECT_EQ(tree->topLevelItem(0)->text(0), a.path);
        EXPECT_EQ(tree->topLevelItem(1)->text(0), b.path);
        EXPECT_EQ(dialog.ui->buttonBox->buttons().first()->text(), "Select");
        EXPECT_EQ(dialog.ui->label->text(), "Select a printer for the GCode to be loaded into!");
        EXPECT_EQ(dialog.windowTitle(), "Add a printer");
    }

    const QString temp = slicerTempFile("temp_2.gco");
    const QString kept = testsupport::writeTempFile("kept.gcode", "G28\n");
    for (const QString &path : {temp, kept}) {
        testsupport::answerNextModal(QDialog::Rejected);
        w.loadGCodeIntoPrinter(path);
    }
    EXPECT_FALSE(QFile::exists(temp));
    EXPECT_TRUE(QFile::exists(kept));
    EXPECT_TRUE(first->job.gcodePath.isEmpty() && second->job.gcodePath.isEmpty());

    testsupport::answerNextModal(QDialog::Accepted);
    w.loadGCodeIntoPrinter(kept);
    EXPECT_EQ(second->job.gcodePath, kept) << "the last row is current";

    // A firmware step started on the chosen printer while the dialog was open: it gets nothing.
    const QString late = slicerTempFile("temp_3.gco");
    testsupport::answerNextModal(QDialog::Accepted, [&](const QString &) {
        second->firmware.fwUpdateState = FwUpdateState::AwaitingBootLoader;
    });
    w.loadGCodeIntoPrinter(late);
    EXPECT_EQ(second->job.gcodePath, kept);
    EXPECT_FALSE(QFile::exists(late));
}

// A print that has reached its end is no longer under way: the window closes without asking, as it does before
// the print starts. The program ends as the slicer writes one: CR LF, the printer switched off, its settings in a
// long comment.
TEST(FrmMain, CloseAsksNothingOnceThePrintHasFinished)
{
    initHostResources();
    SimPrinter sim;
    TestHost host;
    FrmMain &w = *host.window;
    w.show();
    Printer *panel = onlinePanel(w, sim.path);
    QByteArray program = "; GCode generated by Stratel\r\nG28\r\n";
    for (int i = 0; i < 40; ++i)
        program += "G1 X" + QByteArray::number(i) + " Y" + QByteArray::number(i % 7) + " F3000\r\n";
    program += "M104 S0 ;turn off head heater\r\nM140 S0 ;turn off bed heater\r\nM106 S0\r\n;Stratel_Settings=" +
               QByteArray(1500, 'A');
    loadProgram(*panel, program);
    panel->bPlayPause();
    EXPECT_TRUE(waitUntil([&] { return panel->ui->lTime->text() == "Finished"; }, 10000));
    EXPECT_TRUE(waitUntil([&] { return sim.loggedLines().contains("M106 S0"); }));
    QString asked;
    QPointer<QObject> answer = testsupport::answerNextModal(QMessageBox::Cancel, [&](const QString &t) { asked = t; });
    EXPECT_TRUE(w.close());
    EXPECT_EQ(asked, "");
    delete answer;
}

// "Add a printer" takes a typed device path, for a port the system's list does not hold: a path that names no
// character device is refused with the reason and the dialog stays; a pseudo-terminal, also through a link, is
// added, and its panel opens it and goes online as a listed port's would.
TEST(AddPrinter, ATypedDevicePathIsCheckedThenOpensLikeAListedPort)
{
    initHostResources();
    SimPrinter sim;
    ASSERT_FALSE(sim.path.isEmpty());
    TestHost host;
    FrmMain &w = *host.window;
    const QString file = testsupport::writeTempFile("notaport.txt", "G28\n");
    const QString folder = testsupport::tempRoot();
    const QString toFile = folder + "/link-to-file", dangling = folder + "/dangling", toPty = folder + "/by-id-printer";
    ASSERT_TRUE(QFile::link(file, toFile));
    ASSERT_TRUE(QFile::link(folder + "/gone", dangling));
    ASSERT_TRUE(QFile::link(sim.path, toPty));
    const struct
    {
        QString path;
        QString said; // "" when accepted
    } cases[] = {
        {"/nonexistent/ttyUSB9", "\"/nonexistent/ttyUSB9\" does not exist."},
        {file, "\"" + file + "\" is not a device"},
        {folder, "\"" + folder + "\" is not a device"},
        {toFile, "\"" + toFile + "\" is not a device"},
        {dangling, "\"" + dangling + "\" is a link to nothing that exists"},
        {toPty, ""},
        {"  " + sim.path + " ", ""},
    };
    for (const auto &c : cases) {
        FrmAddPrinter dialog(&w, w, false);
        QPushButton *open = dialog.ui->buttonBox->button(QDialogButtonBox::Open);
        EXPECT_FALSE(open->isEnabled()) << "no port listed, nothing typed";
        dialog.ui->ePath->setText(c.path);
        EXPECT_TRUE(open->isEnabled()) << c.path.toStdString();
        QString said;
        QPointer<QObject> answer = testsupport::answerNextModal(QMessageBox::Ok, [&](const QString &t) { said = t; });
        open->click();
        delete answer;
        EXPECT_TRUE(c.said.isEmpty() ? said.isEmpty() : said.startsWith(c.said))
            << c.path.toStdString() << ": " << said.toStdString();
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.said.isEmpty()) << c.path.toStdString();
        if (c.said.isEmpty()) {
            EXPECT_EQ(dialog.selectedPort(), c.path.trimmed());
        }
    }

    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<FrmAddPrinter *>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        dialog->ui->ePath->setText(sim.path);
        dialog->ui->buttonBox->button(QDialogButtonBox::Open)->click();
    });
    w.on_actionAddPrinterManually_triggered();
    Printer *panel = w.findPrinterByPort(sim.path);
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->kind, OtherPort);
    EXPECT_TRUE(waitUntil([&] { return panel->isOnline(); }));
    EXPECT_TRUE(waitUntil([&] { return sim.loggedLines().contains("M105"); })) << "polled as a listed port is";
    const QString saved = Ini::getString("nonPylmarPortNames", QString());
    w.saveSettings();
    EXPECT_TRUE(Ini::getString("nonPylmarPortNames", QString()).split('\t').contains(sim.path));
    // The terminal goes with the simulator: later windows of this process must not open it again.
    Ini::setString("nonPylmarPortNames", saved);
}

// A link error is the panel's one message the user must read: it shows whole on the panel at the size the window
// gives it, in either common desktop font, for a short text and for a long one.
TEST(FrmMain, ALinkErrorReadsWholeOnItsPanel)
{
    initHostResources();
    const QFont before = QApplication::font();
    for (const char *family : {"DejaVu Sans", "Noto Sans"}) {
        QFont font(family, before.pointSize());
        if (QFontInfo(font).family() != family) {
            ADD_FAILURE() << family << " is not installed";
            continue;
        }
        QApplication::setFont(font);
        SimPrinter sim;
        TestHost host;
        FrmMain &w = *host.window;
        w.show();
        Printer *panel = onlinePanel(w, sim.path);
        QLabel *status = panel->ui->lState;
        const auto readsWhole = [&](const QString &error) {
            QTextDocument shown;
            shown.setHtml(status->text());
            const QRect onWindow(status->mapTo(&w, QPoint(0, 0)), status->size());
            return shown.toPlainText() == "Error: " + error && status->isVisible() &&
                   status->heightForWidth(status->width()) <= status->height() &&
                   w.centralWidget()->rect().contains(onWindow);
        };
        const QString fault = "Error:heater decoupled, the printer stopped heating; check the thermistor wiring";
        sim.command("say " + fault.toUtf8() + "\\n");
        const QString hardware = "Hardware Error: \"" + fault + '"';
        EXPECT_TRUE(waitUntil([&] { return readsWhole(hardware); })) << family << ": " << status->text().toStdString();

        panel->bReconnect();
        ASSERT_TRUE(waitUntil([&] { return panel->isOnline(); }));
        EXPECT_TRUE(waitUntil([&] { return !panel->ui->bThermo->isHidden(); })) << "the readouts are back";
        panel->markDisconnected();
        EXPECT_TRUE(waitUntil([&] { return readsWhole("Disconnected"); }))
            << family << ": " << status->text().toStdString();
    }
    QApplication::setFont(before);
}

// A quit waits for a printer that is heating up, quietly, to take the stop of its print: from the window as long as
// the printer may heat, from the session (a signal, a logout) within the session's bound counted from its asking,
// also when the session asks while the window's quit already waits. The bound is shortened here; the printer heats
// far longer. A logout that lets the program ask asks as closing does, and Cancel keeps the print and cancels the
// logout; one that does not ask stops the print as a signal does.
TEST(FrmMain, AQuitFromTheWindowAndOneFromTheSessionEachWaitAsTheirsMay)
{
    initHostResources();
    const qint64 boundMs = 1500;
    enum class Start { Window, Session, LogoutAsking, LogoutCancelled, LogoutNotAsking };
    const struct
    {
        const char *what;
        Start start;
        bool sessionAfter; // the session asks later, after the bound has passed for the first request
    } cases[] = {
        {"window", Start::Window, false},
        {"window, then the session", Start::Window, true},
        {"session", Start::Session, false},
        {"logout, Yes", Start::LogoutAsking, false},
        {"logout, Cancel", Start::LogoutCancelled, false},
        {"logout without a question", Start::LogoutNotAsking, false},
    };
    QByteArray program = "M109 S200\n";
    for (int i = 0; i < 50; ++i)
        program += "G1 X" + QByteArray::number(i + 1) + "\n";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SimPrinter sim;
        TestHost host;
        FrmMain &w = *host.window;
        w.show();
        Printer *panel = onlinePanel(w, sim.path);
        linkpolicy::LinkTimes times = panel->link.times();
        times.sessionQuitMs = boundMs;
        panel->link.setTimes(times);
        sim.command("heat 600 quiet");
        loadProgram(*panel, program);
        panel->bPlayPause();
        ASSERT_TRUE(waitUntil([&] { return sim.loggedLines().contains("M109 S200"); }));

        QString asked;
        const auto question = [&](int answer) {
            testsupport::answerNextModal(answer, [&](const QString &t) { asked = t; });
        };
        QElapsedTimer sinceAsked;
        sinceAsked.start();
        switch (c.start) {
        case Start::Window:
            question(QMessageBox::Yes);
            EXPECT_FALSE(w.close());
            break;
        case Start::Session:
            w.endForSession();
            break;
        case Start::LogoutAsking:
            question(QMessageBox::Yes);
            EXPECT_TRUE(w.endAtLogout(true));
            break;
        case Start::LogoutCancelled:
            question(QMessageBox::Cancel);
            EXPECT_FALSE(w.endAtLogout(true)) << "the logout goes on";
            break;
        case Start::LogoutNotAsking:
            EXPECT_TRUE(w.endAtLogout(false));
            break;
        }
        const bool asking =
            c.start == Start::Window || c.start == Start::LogoutAsking || c.start == Start::LogoutCancelled;
        EXPECT_EQ(asked.isEmpty(), !asking) << asked.toStdString();
        if (c.start == Start::Window || c.start == Start::LogoutCancelled) {
            // Past the bound, the window still waits: the person can see why, and quit at once.
            EXPECT_FALSE(waitUntil([&] { return !w.isVisible(); }, int(boundMs) * 2));
            EXPECT_EQ(panel->jobInProgress(), c.start == Start::LogoutCancelled);
            if (!c.sessionAfter)
                continue;
            sinceAsked.restart();
            w.endForSession();
        }
        ASSERT_TRUE(waitUntil([&] { return !w.isVisible(); }, int(boundMs) * 4)) << "ended";
        EXPECT_GE(sinceAsked.elapsed(), boundMs) << "the session's bound counts from its asking";
        EXPECT_EQ(w.exitStatus(), 1);
        EXPECT_EQ(sim.loggedLines().constLast(), "M109 S200");
    }
}

// A quit that waits for one printer's heat-up while another has already taken its stop: that printer switched off
// meanwhile is not named among the stops that did not reach their printers; the one still heating is.
TEST(FrmMain, AQuitNamesOnlyThePrintersItsStopDidNotReach)
{
    initHostResources();
    LogCapture log;
    SimPrinter moving, heating;
    TestHost host;
    FrmMain &w = *host.window;
    w.show();
    Printer *taking = onlinePanel(w, moving.path);
    Printer *waiting = onlinePanel(w, heating.path);
    for (Printer *panel : {taking, waiting}) {
        linkpolicy::LinkTimes times = panel->link.times();
        times.sessionQuitMs = 4000;
        panel->link.setTimes(times);
    }
    startLongJob(moving, taking);
    heating.command("heat 600 quiet");
    loadProgram(*waiting, "M109 S200\nG1 X1\n");
    waiting->bPlayPause();
    ASSERT_TRUE(waitUntil([&] { return heating.loggedLines().contains("M109 S200"); }));

    w.endForSession();
    ASSERT_TRUE(waitUntil([&] { return taking->closeRequested; })) << "the moving printer took its stop";
    ASSERT_EQ(moving.loggedLines().constLast(), "M140 S0");
    moving.command("drop");
    ASSERT_TRUE(waitUntil([&] { return taking->link.snapshot().state == LinkState::Error; }));
    ASSERT_TRUE(w.isVisible()) << "the quit still waits for the heat-up";
    ASSERT_TRUE(waitUntil([&] { return !w.isVisible(); })) << "ended";
    const QStringList notReached = log.lines().filter("did not reach");
    EXPECT_EQ(notReached.join('\n').toStdString(),
              ("the stop of the print did not reach Unknown printer on " + heating.path + ": it may still be heating")
                  .toStdString());
    EXPECT_EQ(w.exitStatus(), 1);
}

// A display lost during a print whose printer has just sent a fault line: the quit without a window still carries
// each panel's stop on, as the window's ticks would. The port is opened again and the printer gets the park move
// and the stop notice, and no stop is said to have missed it.
TEST(FrmMain, ADisplayLostStillReopensAFaultedPrinterToStopIt)
{
    initHostResources();
    LogCapture log;
    SimPrinter sim;
    TestHost host;
    FrmMain &w = *host.window;
    Printer *panel = onlinePanel(w, sim.path);
    ASSERT_NO_FATAL_FAILURE(faultDuringALongJob(sim, panel));
    const int before = int(sim.loggedLines().size());
    w.endWithoutDisplay();
    QList<QByteArray> sent = sim.loggedLines().mid(before);
    sent.removeAll("M105");
    EXPECT_EQ(sent.join(" | ").toStdString(), "G90 | G0 X0 Y0 F5000 | M110 S2 | M104 S0 | M140 S0");
    EXPECT_TRUE(log.lines().filter("did not reach").isEmpty()) << log.lines().join('\n').toStdString();
    EXPECT_EQ(w.exitStatus(), 0);
    // The program then ends with status 1 all the same, its display gone: the log says why.
    EXPECT_EQ(log.lines().filter("the display was lost").join('\n').toStdString(),
              "the display was lost: Vantor ends with status 1, though every stop reached its printer");
}

// Fails the test at once when a message box opens that the test did not expect, naming it, and closes the box: a
// quit test then ends at its checks instead of waiting inside the box until ctest gives up on it.
class UnexpectedBoxes : public QObject
{
public:
    UnexpectedBoxes()
    {
        QObject::connect(&poll, &QTimer::timeout, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || expected)
                return;
            ADD_FAILURE() << "an unexpected box: \"" << box->windowTitle().toStdString()
                          << "\": " << box->text().toStdString();
            box->reject();
        });
        poll.start(20);
    }
    QPointer<QObject> expected; // the answer to a box the test expects, while it waits for its box
    QTimer poll;
};

TEST(FrmMain, AnUnexpectedBoxFailsAtOnceNamingIt)
{
    UnexpectedBoxes boxes;
    QElapsedTimer clock;
    clock.start();
    bool failed = false;
    {
        ::testing::TestPartResultArray results;
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        QMessageBox::warning(nullptr, "Closing Vantor", "There is an ongoing print yob.");
        failed = results.size() == 1 &&
                 std::string(results.GetTestPartResult(0).message()).find("Closing Vantor") != std::string::npos;
    }
    EXPECT_TRUE(failed);
    EXPECT_LT(clock.elapsed(), 5000);
}

// A window quit behind an ordinary line that the printer keeps owing while it keeps talking ("busy"): the quit says
// why it waits, in its box, with its way to quit at once. The box closed from outside (the window manager's close,
// Alt+F4) comes back. Quit now ends with the printer named and status 1. A file handed over meanwhile is refused,
// and said, rather than loaded into the closing panel.
TEST(FrmMain, AQuitBehindABusyPrinterShowsItsWayOut)
{
    initHostResources();
    LogCapture log;
    UnexpectedBoxes boxes;
    SimPrinter sim;
    TestHost host;
    FrmMain &w = *host.window;
    w.show();
    Printer *panel = onlinePanel(w, sim.path);
    startLongJob(sim, panel);
    sim.command("delay 60000");
    const int before = int(sim.loggedLines().size());
    ASSERT_TRUE(waitUntil([&] { return sim.loggedLines().size() > before; })) << "a line owed for a minute";
    QTimer busy;
    QObject::connect(&busy, &QTimer::timeout, [&] { sim.command("say echo:busy: processing\\n"); });
    busy.start(1500);

    boxes.expected = testsupport::answerNextModal(QMessageBox::Yes);
    EXPECT_FALSE(w.close());
    QPointer<QMessageBox> box;
    const auto shown = [&] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            auto *b = qobject_cast<QMessageBox *>(top);
            if (b && b->isVisible() && b->findChild<QPushButton *>("bQuitNow"))
                box = b;
        }
        return box && box->isVisible();
    };
    ASSERT_TRUE(waitUntil(shown)) << "no box says why the quit waits";
    EXPECT_EQ(box->windowTitle(), "Closing Vantor");
    EXPECT_TRUE(box->text().contains("on " + sim.path + ": waiting for the printer to answer"))
        << box->text().toStdString();

    box->close(); // as the window manager's close button does
    EXPECT_FALSE(box->isVisible());
    EXPECT_TRUE(waitUntil([&] { return box && box->isVisible(); }, 2000)) << "the box came back";

    const QString file = testsupport::writeTempFile("late.gcode", "G28\n");
    w.handleMessage("open " + file.toUtf8());
    EXPECT_TRUE(waitUntil([&] { return !log.lines().filter("Not loaded, Vantor is closing: " + file).isEmpty(); }));
    EXPECT_NE(panel->job.gcodePath, file);
    EXPECT_TRUE(box->detailedText().contains(file));

    box->findChild<QPushButton *>("bQuitNow")->click();
    ASSERT_TRUE(waitUntil([&] { return !w.isVisible(); })) << "ended";
    EXPECT_EQ(w.exitStatus(), 1);
    EXPECT_EQ(log.lines().filter("did not reach Unknown printer on " + sim.path).size(), 1)
        << log.lines().join('\n').toStdString();
}

struct HostResources
{
    HostResources() { initHostResources(); }
};

// A shown window with a panel online on a simulated printer; the log and unexpected boxes are watched.
class WindowOnPrinter : public ::testing::Test
{
protected:
    void SetUp() override
    {
        w.show();
        panel = onlinePanel(w, sim.path);
        ASSERT_TRUE(panel->isOnline());
    }

    HostResources resources;
    LogCapture log;
    UnexpectedBoxes boxes;
    SimPrinter sim;
    TestHost host;
    FrmMain &w = *host.window;
    Printer *panel = nullptr;
};

// A Stop behind a line whose answer the printer lost, then a window quit: with no print under way the quit asks
// nothing, but the panel still owes its printer the stop. The quit waits for it and has the printer asked about the
// lost answer (the silence limit is far off), and the park move and the stop notice follow.
TEST_F(WindowOnPrinter, AWindowQuitAfterAStopBehindALostAnswerAsksThePrinter)
{
    ASSERT_GE(panel->link.times().silenceLimitMs, 30000);
    startLongJob(sim, panel);
    sim.command("lose 1");
    int logged = -1;
    QElapsedTimer still;
    ASSERT_TRUE(waitUntil([&] {
        const int n = int(sim.loggedLines().size());
        if (n != logged) {
            logged = n;
            still.start();
        }
        return still.hasExpired(500) && panel->link.snapshot().linesOwed == 1;
    })) << "the answer was not lost";
    panel->bStop();
    ASSERT_FALSE(panel->jobInProgress());
    ASSERT_EQ(panel->owes(), owedlines::Owed::Stop);

    EXPECT_FALSE(w.close()) << "the quit did not wait for the stop";
    ASSERT_TRUE(waitUntil([&] { return !w.isVisible(); })) << "ended";
    const QList<QByteArray> lines = sim.loggedLines();
    EXPECT_EQ(lines.mid(logged, 1), QList<QByteArray>{printerwire::SilenceQuery}) << "the printer was not asked";
    EXPECT_EQ(linesAfterLast(lines, "G1 X"), "G90 | G0 X0 Y0 F5000 | M110 S2 | M104 S0 | M140 S0");
    EXPECT_EQ(w.exitStatus(), 0);
    EXPECT_TRUE(log.lines().filter("did not reach").isEmpty()) << log.lines().join('\n').toStdString();
}

// A quit whose printer takes its stop at once ends without the box that says why it waits: the box is for a quit
// that keeps a person waiting.
TEST_F(WindowOnPrinter, AQuitThatEndsWithinAMomentShowsNoBox)
{
    startLongJob(sim, panel);
    sim.command("delay 0");
    struct WaitBoxWatch : QObject
    {
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Show && watched->findChild<QPushButton *>("bQuitNow"))
                shown = true;
            return false;
        }
        bool shown = false;
    } watch;
    qApp->installEventFilter(&watch);
    QElapsedTimer quitting;
    quitting.start();
    boxes.expected = testsupport::answerNextModal(QMessageBox::Yes);
    w.close();
    ASSERT_TRUE(waitUntil([&] { return !w.isVisible(); })) << "ended";
    const qint64 tookMs = quitting.elapsed();
    qApp->removeEventFilter(&watch);
    EXPECT_EQ(linesAfterLast(sim.loggedLines(), "G1 X"), "G90 | G0 X0 Y0 F5000 | M110 S2 | M104 S0 | M140 S0");
    // A machine loaded enough to stall the quit for a second may show it.
    EXPECT_TRUE(!watch.shown || tookMs >= owedlines::quitBoxAfterMs) << "shown for a quit of " << tookMs << " ms";
}

// A file handed over after the session asked the program to end, before the tick that starts the quit: the panel is
// about to close, so the file is refused and said, not loaded.
TEST_F(WindowOnPrinter, AHandOffBeforeTheTickAfterTheSessionsEndIsRefused)
{
    ASSERT_EQ(w.freePrinters(), QList<Printer *>{panel});
    const QString file = testsupport::writeTempFile("late.gcode", "G28\n");
    w.endForSession();
    w.handleMessage("open " + file.toUtf8());
    ASSERT_TRUE(waitUntil([&] { return !w.isVisible(); })) << "ended";
    EXPECT_EQ(log.lines().filter("Not loaded, Vantor is closing: " + file).size(), 1)
        << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.lines().filter("loading " + file).isEmpty()) << log.lines().join('\n').toStdString();
    EXPECT_EQ(w.exitStatus(), 0);
}

// A session's end while a firmware flash runs: the quit waits for the flash (it ends on its own time-outs) until the
// session's bound, and then ends all the same, with its settings saved, the printer named and status 1. Another
// printer's print is stopped meanwhile.
TEST(FrmMain, ASessionsEndWaitsForAFlashUntilItsBound)
{
    initHostResources();
    LogCapture log;
    Ini::setString("nonPylmarPortNames", "");
    SimPrinter printing;
    TestHost host;
    FrmMain &w = *host.window;
    static int endedWith = -1;
    endedWith = -1;
    w.endProcessNow = [](int status) { endedWith = status; };
    w.show();
    startLongJob(printing, onlinePanel(w, printing.path));
    Printer *panel = w.panelForPort("/nonexistent/port");
    linkpolicy::LinkTimes times = panel->link.times();
    times.sessionQuitMs = 1500;
    panel->link.setTimes(times);
    panel->ui->bInstallFW->setEnabled(false); // a flashing job runs
    QElapsedTimer clock;
    clock.start();
    w.endForSession();
    EXPECT_FALSE(waitUntil([&] { return endedWith >= 0; }, 1000)) << "the flash is waited for";
    EXPECT_EQ(linesAfterLast(printing.loggedLines(), "G1 X"), "G90 | G0 X0 Y0 F5000 | M110 S2 | M104 S0 | M140 S0")
        << "the other print stopped";
    ASSERT_TRUE(waitUntil([&] { return endedWith >= 0; }, 10000)) << "the session's bound ends the quit";
    EXPECT_GE(clock.elapsed(), 1500);
    EXPECT_EQ(endedWith, 1);
    EXPECT_EQ(log.lines().filter("the firmware flash of Unknown printer on /nonexistent/port was cut off").size(), 1)
        << log.lines().join('\n').toStdString();
    EXPECT_EQ(Ini::getString("nonPylmarPortNames", ""), printing.path + "\t/nonexistent/port")
        << "the settings are saved, with the stopped printer's port";
    panel->ui->bInstallFW->setEnabled(true);
}

// A Stop pressed once a reopen has dropped the park of a pause from the link's queue, before the panel's tick sent it
// again: the head is parked all the same, and the stop is not taken until the printer has had both.
TEST(FrmMain, AStopAfterAReopenDroppedThePausesParkStillParks)
{
    initHostResources();
    LogCapture log;
    SimPrinter sim;
    TestHost host;
    FrmMain &w = *host.window;
    Printer *panel = onlinePanel(w, sim.path);
    startLongJob(sim, panel);
    ASSERT_TRUE(waitUntil([&] { return panel->link.snapshot().programLinesConsumed >= 5; }));
    sim.command("delay 3000");
    const int before = int(sim.loggedLines().size());
    ASSERT_TRUE(waitUntil([&] { return sim.loggedLines().size() > before + 1; })); // its answer comes late
    panel->bPlayPause(); // the park waits behind the late answer
    const int connection = panel->link.snapshot().connection;
    panel->bReconnect();
    // Without the event loop, so that no tick of the panel comes between the reopen and the Stop.
    QElapsedTimer clock;
    clock.start();
    const auto reopened = [&] {
        const LinkSnapshot now = panel->link.snapshot();
        return now.state == LinkState::Online && now.connection != connection;
    };
    while (!reopened() && clock.elapsed() < 20000)
        QThread::msleep(2);
    ASSERT_TRUE(reopened());
    panel->bStop();
    sim.command("delay 0");
    ASSERT_TRUE(waitUntil([&] { return panel->owes() == owedlines::Owed::Nothing; }, 20000));
    EXPECT_EQ(linesAfterLast(sim.loggedLines(), "G1 X"),
              "M110 S2 | M104 S0 | M140 S0 | G90 | G0 X0 Y0 F5000 | M110 S2 | M104 S0 | M140 S0");
}

// A printer that sends its fault line again on the port opened again for the quit's stop: the link is reopened once
// only, the panel closes, and the quit names the printer.
TEST(FrmMain, APrinterFaultingAgainAfterTheReopenIsReopenedOnceAndNamed)
{
    initHostResources();
    LogCapture log;
    SimPrinter sim;
    TestHost host;
    FrmMain &w = *host.window;
    Printer *panel = onlinePanel(w, sim.path);
    ASSERT_NO_FATAL_FAILURE(faultDuringALongJob(sim, panel));
    sim.command("noise Error:again\\n"); // before the answer to the first line on the reopened port
    const int before = int(sim.loggedLines().size());
    w.show();
    w.endForSession();
    ASSERT_TRUE(waitUntil([&] { return !w.isVisible(); })) << "ended";
    QList<QByteArray> sent = sim.loggedLines().mid(before);
    sent.removeAll("M105");
    // The reopen's first line, answered with the fault again; a second reopen would send it again.
    EXPECT_EQ(sent.join(" | ").toStdString(), "G90");
    EXPECT_EQ(w.exitStatus(), 1);
    EXPECT_EQ(log.lines().filter("the stop of the print did not reach Unknown printer on " + sim.path).size(), 1)
        << log.lines().join('\n').toStdString();
}

// What the printer gets after a person's Stop or Pause, when the printer is slow or the link breaks, whether the
// program stays open, quits from its window (a paused print's question answered Yes) or ends for the session. The
// printer answers 3 s late ("ok late"), heats up quietly ("slow line"), or the link is reopened by the button 0.5 s
// after the press while an answer is 3 s late ("reconnect"), breaks on the printer's fault line ("fault line") or
// loses its port ("lost port").
enum class Press { Stop, Pause };
using owedrows::Trouble;
enum class Then { StaysOpen, WindowQuit, SessionQuit };

struct OwedCase
{
    Press press;
    Trouble trouble;
    Then then;
};

std::string owedCaseName(const OwedCase &c)
{
    const char *const presses[] = {"Stop", "Pause"};
    const char *const troubles[] = {"SlowLine", "OkLate", "Reconnect", "FaultLine", "LostPort"};
    const char *const thens[] = {"StaysOpen", "WindowQuit", "SessionQuit"};
    return std::string(presses[int(c.press)]) + troubles[int(c.trouble)] + thens[int(c.then)];
}

void PrintTo(const OwedCase &c, std::ostream *os)
{
    *os << owedCaseName(c);
}

class OwedLines : public ::testing::TestWithParam<OwedCase>
{
};

TEST_P(OwedLines, ReachThePrinter)
{
    const OwedCase c = GetParam();
    initHostResources();
    LogCapture log;
    UnexpectedBoxes boxes;
    SimPrinter sim;
    TestHost host;
    FrmMain &w = *host.window;
    w.show();
    Printer *panel = onlinePanel(w, sim.path);
    linkpolicy::LinkTimes times = panel->link.times();
    // The early question of a stop behind a silent line is the link's own matter (a printer that lost an answer):
    // these printers lose nothing, but the first answer that comes seconds late looks like a lost one to the link
    // (linkpolicy::stopAsksAtOnce), and the question would then go out beside the late line.
    times.stopAsksAfterMs = 60000;
    panel->link.setTimes(times);
    QByteArray program = c.trouble == Trouble::SlowLine ? "M109 S200\n" : "";
    for (int i = 1; i <= 300; ++i)
        program += "G1 X" + QByteArray::number(i) + " Y" + QByteArray::number(i % 7) + "\n";
    sim.command(c.trouble == Trouble::SlowLine ? "heat 4 quiet" : "delay 15");
    loadProgram(*panel, program);
    panel->bPlayPause();
    if (c.trouble == Trouble::SlowLine) {
        ASSERT_TRUE(waitUntil([&] { return sim.loggedLines().contains("M109 S200"); }));
    } else {
        ASSERT_TRUE(waitUntil([&] { return panel->link.snapshot().programLinesConsumed >= 5; }));
        sim.command(c.trouble == Trouble::FaultLine ? "delay 1000" : "delay 3000");
        const int before = int(sim.loggedLines().size());
        // The line whose answer comes late is out.
        ASSERT_TRUE(waitUntil([&] { return sim.loggedLines().size() > before + 1; }));
    }
    if (c.press == Press::Stop)
        panel->bStop();
    else
        panel->bPlayPause();
    const QByteArray lastProgramLine = c.trouble == Trouble::SlowLine ? "M109 S200" : "G1 X";
    switch (c.trouble) {
    case Trouble::Reconnect:
        waitUntil([] { return false; }, 500);
        panel->bReconnect();
        break;
    case Trouble::FaultLine:
        sim.command("say Error:x\\n");
        break;
    case Trouble::LostPort:
        sim.command("drop");
        break;
    default:
        break;
    }
    // The answer owed now comes late as it was due; the lines after it are answered at once.
    if (c.trouble == Trouble::OkLate || c.trouble == Trouble::Reconnect || c.trouble == Trouble::FaultLine)
        sim.command("delay 0");
    const bool reaches = c.trouble != Trouble::LostPort;
    switch (c.then) {
    case Then::StaysOpen:
        if (reaches) {
            ASSERT_TRUE(waitUntil([&] { return panel->owes() == owedlines::Owed::Nothing; }))
                << sim.loggedLines().join(" | ").toStdString();
        } else {
            waitUntil([] { return false; }, 2000);
            EXPECT_EQ(panel->owes(), c.press == Press::Stop ? owedlines::Owed::Stop : owedlines::Owed::Park);
        }
        break;
    case Then::WindowQuit:
        if (c.press == Press::Pause)
            boxes.expected = testsupport::answerNextModal(QMessageBox::Yes);
        w.close();
        ASSERT_TRUE(waitUntil([&] { return !w.isVisible(); })) << "ended";
        break;
    case Then::SessionQuit:
        w.endForSession();
        ASSERT_TRUE(waitUntil([&] { return !w.isVisible(); })) << "ended";
        break;
    }
    const owedrows::OwedRow *row =
        owedrows::owedRow(c.press == Press::Stop ? owedlines::Owed::Stop : owedlines::Owed::Park, c.trouble);
    ASSERT_TRUE(row && row->log && row->quitLog);
    // A paused print quits as a print under way: it is stopped.
    EXPECT_EQ(linesAfterLast(sim.loggedLines(), lastProgramLine), c.then == Then::StaysOpen ? row->log : row->quitLog);
    if (c.then == Then::StaysOpen)
        return;
    EXPECT_EQ(w.exitStatus(), reaches ? 0 : 1);
    const QStringList notReached = log.lines().filter("did not reach");
    EXPECT_EQ(notReached.size(), reaches ? 0 : 1) << notReached.join('\n').toStdString();
}

std::vector<OwedCase> allOwedCases()
{
    std::vector<OwedCase> cases;
    for (const Press press : {Press::Stop, Press::Pause})
        for (const Trouble trouble :
             {Trouble::SlowLine, Trouble::OkLate, Trouble::Reconnect, Trouble::FaultLine, Trouble::LostPort})
            for (const Then then : {Then::StaysOpen, Then::WindowQuit, Then::SessionQuit})
                cases.push_back({press, trouble, then});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Rows, OwedLines, ::testing::ValuesIn(allOwedCases()),
                         [](const ::testing::TestParamInfo<OwedCase> &info) { return owedCaseName(info.param); });

} // namespace test_frmmain
