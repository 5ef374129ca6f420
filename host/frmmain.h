#pragma once
// The host's main window: one printer panel per port, stacked; a 100 ms tick updates the panels, reconciles
// them with the detected devices, takes the messages of other processes and keeps the computer awake while
// printing; a 30 ms tick drives the jog buttons; the first tick and a 60 s tick ask the firmware server for the
// latest firmware version.
#include "common/ending.h"
#include "common/filedownloader.h"
#include "common/ipc.h"
#include "common/platform/keepawake.h"
#include "common/platform/usbdevices.h"
#include "host/frmaddprinter.h"
#include "host/printer.h"
#include "host/serialports.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QList>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <deque>
#include <memory>

class QLabel;
class QVBoxLayout;
class UsbDeviceWatcher;
namespace Ui {
class FrmMain;
}

// Which ports portNamesByKind lists.
enum class PortFilter {
    Printers = 0x1,   // ports of detected printers
    UpdateMode = 0x2, // ports of detected boot loaders
    Others = 0x4,     // ports of neither
    SkipBusy = 0x8,   // leaves out the ports another program holds
};
Q_DECLARE_FLAGS(PortFilters, PortFilter)
Q_DECLARE_OPERATORS_FOR_FLAGS(PortFilters)

// What the window takes from the machine; a null member takes the system's own.
struct HostServices
{
    std::unique_ptr<UsbDeviceSource> usb;        // udev
    std::unique_ptr<SerialPortEnumerator> ports; // QSerialPortInfo
    std::unique_ptr<KeepAwake> keepAwake;        // the session's screen-saver inhibit
};

class FrmMain : public QMainWindow, public PortChooserHost, public EndingHost
{
    Q_OBJECT

public:
    explicit FrmMain(HostServices services = {}, QWidget *parent = nullptr);
    ~FrmMain() override;

    static QString versionTitle();

    // Hands the file to the one panel that can take it now, lets the user choose among several, or refuses (the
    // program is closing, no printer is free, the file does not load: PrintJob::load); a temporary file of the
    // slicer that no panel took is deleted. An empty path does nothing. A sender waiting for the answer hears the
    // refusal, "refused " and the same text as the log and the window's box, or an empty answer once the file has
    // passed: what becomes of it then the person sees.
    void loadGCodeIntoPrinter(const QString &path, IpcAnswer sender = IpcAnswer());
    // Online, no firmware step, not a boot loader, no program under way; in panel order.
    QList<Printer *> freePrinters() const;
    QStringList freePrinterPortNames() const override;
    Printer *findPrinterByPort(const QString &port) const;
    bool hasPanelForPort(const QString &port) const override;

    // Exact comparison with the ports of the detected printers and boot loaders.
    bool isPrinterPort(const QString &port) const override;
    bool isUpdateModePort(const QString &port) const override;
    PortKind portKind(const QString &port) const;
    QString portLocation(const QString &port) const;
    QList<SerialPortEntry> availablePorts() const override;
    // The names of the available ports of the chosen kinds, in the enumerator's order.
    QStringList portNamesByKind(PortFilters filter) const;
    // The port's panel, made when missing; null for an empty name.
    Printer *panelForPort(const QString &port);
    Printer *findPanelByLocation(const QString &location) const;

    // One message of another process: "focus", "open", or "open " and a path; the file is judged as it comes (a
    // refusal answered at once), and it is placed (loadGCodeIntoPrinter) once the event loop turns, after the files
    // handed over before it. Its sender hears that it is loaded, or refused, when it is; or, when the file must wait
    // for the person's answer here, that it waits and what for.
    void handleMessage(const QByteArray &message, IpcAnswer sender = IpcAnswer());
    // Adds the tick's seconds to the keep-awake period; every full 5 s the system is held awake while printing.
    void keepAwakeStep(float seconds);
    bool anyPrinterPrinting() const;
    void saveSettings();
    // The display has gone (the program ends right after this, as the window system would end it): the prints
    // under way get the stop that quitting gives them, and the settings are written once each printer has taken
    // it or gone offline, within the session's bound from now or from the session's earlier request. Waits here,
    // polling the links, with no window call and without the event loop.
    void endWithoutDisplay() override;
    // Closes the window as closing does, without asking (a logout, a shutdown, "kill", Ctrl+C): prints under way are
    // stopped, and the quit waits for what each printer is owed (Printer::owes) within the session's bound from the
    // first such request, also when the window's own quit already waits. A firmware flash under way is waited for
    // until that bound too (it ends on its own time-outs well within it); a flash still running then is cut off: the
    // program saves its settings, names the printer in the log and ends at once with status 1. The tick does it,
    // once no dialog or menu is open.
    void endForSession() override;
    // A logout that lets the program ask: the question of closing (Cancel keeps the print and cancels the
    // logout), then the session's ending; one that does not: the session's ending at once.
    bool endAtLogout(bool mayAsk) override;
    owedlines::QuitState quitState() const { return quit; }
    // The program's exit status once the window has closed: 1 when a printer was still owed its stop or park (each
    // such printer is named in the log).
    int exitStatus() const { return owedlines::quitExitStatus(quit); }
    // Ends the process at once with the status, for a quit whose flash outlived the session's bound (the flash runs
    // in a loop of its own below the tick: nothing returns to the event loop before it ends). Tests replace it.
    void (*endProcessNow)(int status) = nullptr;

    QList<Printer *> panels; // in creation order; owned
    QVBoxLayout *printerListLayout = nullptr;
    QLabel *emptyListLabel = nullptr;
    QSet<QString> printerPortNames;    // ports of the present printers
    QSet<QString> bootLoaderPortNames; // ports of the present boot loaders
    bool rescanRequested = false;
    bool addDialogOpen = false;
    // A handed-over file is on its way or waits for the user (the chooser or the refusal is open): further hand-offs
    // wait in handOffs meanwhile, so that a second one comes after this one instead of over it.
    bool handOffOpen = false;
    QString handOffAsking; // the file whose chooser or refusal is open, empty when none is
    bool layoutChanged = false;
    int fitAsks = 0; // resizes asked since the content last changed, all undone by someone else
    Ui::FrmMain *ui = nullptr;
    bool watchingStarted = false; // the device watch runs and the hand-added ports have their panels
    float keepAwakeSeconds = 0;
    float lastTickSeconds = 0;
    bool firstTickDone = false;
    // The firmware server as the window started; the version fetch reads it on a pool thread.
    const QString firmwareServerUrl;
    QFuture<void> fwVersionJob; // the running or last version fetch

    // Sets latestFirmwareVersion from the server's "/version" (0 after any failure); on a pool thread, one at a time.
    // Closing the window ends it at once.
    void _getLatestFWVer();

public slots:
    // Starts a version fetch unless one runs, as the minute tick does; nothing in the host calls it.
    void startup();
    // Once, when the event loop first runs after show: the device watch starts, the hand-added ports get
    // their panels, a rescan is due and the command line's file is handed over 500 ms later.
    void startWatching();
    void onTimer();
    void onTimerRapid();
    void onTimerMinute();
    void updatePylmars();
    void on_actionAddPrinterManually_triggered();
    void on_actionDetectPylmars_triggered();
    void processCommandLine();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // A file handed to the window, judged as it came.
    struct HandOff
    {
        QString path;
        PrintJob job;    // read and checked
        QString refusal; // why it is not loaded, as its sender heard it; empty when it passed
        bool closing = false;
        IpcAnswer sender; // hears that the file is loaded, refused, or waits for the person
    };
    std::deque<HandOff> handOffs; // judged, waiting for their turn
    HandOff judgeHandOff(const QString &path, IpcAnswer sender);
    void tellWaitingSenders(const QString &earlier);
    // Shows the refusal, or loads the file on the one free panel or the one the user chooses.
    void placeHandOff(HandOff &handOff);
    void placeNextHandOff();
    // Adds the refusal to the details of the box that says why the quit waits.
    void noteRefusedWhileClosing(const QString &refusal);

    // Fits the window's height to its content's whenever they differ.
    void fitHeight();
    // The questions before closing: refused while a flashing job runs (said when asking; a session's quit waits
    // for the flash, see endForSession); asked whether to quit during a print.
    bool mayQuit(bool ask);
    // Stops every print under way as closing its panel does, and has every panel that owes its printer lines close
    // once they are taken; from now on the printers have their time to take them (linkpolicy::quitWaits).
    void stopPrintsForQuit();
    // Its panels' part: every print under way stops, and each panel that owes its printer lines closes once they
    // are taken.
    void stopPanels();
    // A panel owes its printer lines (Printer::owes) and the printer is worth waiting for (linkpolicy::quitWaits):
    // one that does not answer must not hold the program.
    bool printsStopping() const;
    // Why the quit waits, a line for each printer it waits for; empty while the quit need not say it yet
    // (owedlines::quitShowsWhy).
    QString quitWaitText() const;
    // Says so over the window while it waits, with a way to quit at once; gone once nothing holds the quit. A box
    // closed from outside (the window manager's close) comes back at the next try.
    void showQuitWait();
    // Logs each printer still owed its lines and notes it for the exit status.
    void reportOwedNotSent();
    // Logs that the display was lost, which is why the exit status is 1, and whether every stop reached its printer.
    void reportDisplayLost() const;
    // A session's quit whose flash outlived the session's bound: what a closing does that cannot wait, then the end.
    void cutFlashOff();
    // A quit waits: closes what is open over the window first, then tries the window again.
    void retryQuit();
    void onDeviceChange();
    void startVersionFetch();
    // Cancels a running version fetch and waits for its end, which then comes at once; no fetch starts after.
    void endVersionFetch();

    HostServices services;
    UsbDeviceWatcher *watcher = nullptr;
    QElapsedTimer tickTimer;
    HttpCancel versionFetchCancel;
    Ending ending;
    QElapsedTimer endingClock; // the steady clock of the ending's requests
    owedlines::QuitState quit = owedlines::QuitState::Running;
    QElapsedTimer stopClock; // since the prints were stopped for the quit
    QPointer<QMessageBox> quitWaitBox;
};

int buildNumber();
