#pragma once
// The controller behind one printer panel: owns the printer's serial link, the loaded print job, the firmware steps
// and the panel's frame, and shows the link's state on the frame's form ten times a second (update).
#include "host/comthread.h"
#include "host/frameprinter.h"
#include "host/owedlines.h"
#include "host/printcontrol.h"
#include "host/printerfirmware.h"
#include "host/printjob.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <optional>

class FrmTerminal;
class QAction;
class QProgressDialog;

// The newest firmware version on the firmware server; 0 until the server has answered. Written by a pool
// thread, read by every panel's update.
extern std::atomic<int> latestFirmwareVersion;

class Printer : public QObject, public PrinterFirmware::Panel
{
    Q_OBJECT

public:
    // Starts the link at once and asks it to open the port (unless the kind is UpdateModePort).
    Printer(PortKind kind, const QString &port, const QString &location);
    // Closes the terminal, deletes a loaded temporary G-code file of the slicer, deletes the frame with its form
    // and stops the link.
    ~Printer() override;

    // Rebinds the panel, also a live one whose device came back as printer or boot loader.
    void setPort(PortKind kind, const QString &port, const QString &location);
    // Takes the frame over: the panel fills its form and takes its buttons' signals from now on, and deleting
    // the panel deletes the frame. Called once, before the first update.
    void attachUi(FramePrinter *frame);
    // Polls the printer, reads its replies and shows them on the form; every 100 ms, after the main window
    // has written devicePresent.
    void update();

    QString portName() const override;
    PortKind portKind() const override { return kind; }
    QWidget *messageParent() const override;
    QString kindName() const;
    bool isOnline() const;
    // Queues the text on the link: UTF-8, one LF added when missing; an empty text queues nothing.
    void sendCommand(const QString &text) override;
    // The print job's estimates and state at the link's program position.
    float estimatedElapsed() const;
    float estimatedTotal() const;
    bool jobInProgress() const override;
    // A flashing job runs: the install button is disabled meanwhile. The panel then stays, whatever its device.
    bool isFlashing() const;
    // Shows ":/led_<colour>_on.png", or for the empty colour the dark image of the colour shown last.
    void setLed(const QString &colour);

    // Reads the whole file and loads it (PrintJob::load); a file that cannot be loaded (missing, no regular file,
    // too large, a damaged XCode stream, not G-code, no command) throws its message, and the old program stays.
    void loadGCodeFile(const QString &path);
    // Makes the job the panel's and its program the link's, rewound. The slicer's temporary file loaded before is
    // deleted unless it is the file now loaded.
    void setJob(PrintJob next);
    // The lines that move the extruder by e mm at f mm/min and restore the printer's feed rate as it is now.
    QString jogCommand(float e, float f) const;
    // Every 30 ms: refreshes the jog command and clears it when a button's release was missed.
    void pollJogButtons();
    // Stops a print under way as Stop does and asks to be closed once the printer has taken what the panel owes it
    // (the stop's or a pause's lines, see owes), or once they cannot reach it; closing the panel and quitting the
    // program go this way. A printer that sent a fault line is still there: the link reopens once to reach it.
    void stopAndClose();
    // What the printer must still get: a Stop's park move and stop notice, a Pause's park move, set by the buttons
    // and by stopAndClose alike. Kept across reopens of the link (which drop what was queued) and queued again on
    // the next connection; Nothing once the printer has acknowledged every line of it on the connection it went out
    // on, also when the link is down.
    owedlines::Owed owes() const;
    // Carries what is owed on as the panel's tick does, without touching the form: for a quit that has lost its
    // display.
    void carryOwedOn();
    // The printer restarted during the loaded print: Play refuses to go on from the middle and the status says why;
    // Stop rewinds, and Play then prints from the first line.
    bool positionLost() const;
    void openTerminal();
    void closeTerminal();

    QString updateModeMessage = "<font color=#EF0>The program in this Pylmar has been cleared.";
    float jogDistance = 1.5f; // mm
    float jogFeed = 900;      // mm/min
    PortKind kind = OtherPort;
    ComThread link;
    bool closeRequested = false;     // the main window removes the panel at its next tick
    int vanishCountdown = 0;         // updates left before the panel asks to be closed; 0 = not counting
    int firmwareVersion = 0;         // third number of the printer's last version report; 0 = none yet
    QString ledColour = "gray";      // empty while the LED is dark
    PrintJob job;                    // the link's program, with its file and time table
    PrinterFirmware firmware{*this}; // the firmware steps; their fwUpdateState takes part in firmware mode
    FrmTerminal *terminal = nullptr;
    bool setZOpen = false, thermoOpen = false, tweakOpen = false;
    float pollSeconds = 0; // toward the next temperature poll
    bool devicePresent = false;
    bool layoutChanged = false;
    QString location;                            // USB location of the port's device
    QPointer<FramePrinter> frame;                // owned; parent of the panel's message boxes
    Ui::FramePrinter *ui = nullptr;              // the frame's form
    int bedTemperature = 0, headTemperature = 0; // 0 = none received
    int speedFactor = 100, extrudeFactor = 100;  // percent
    QAction *identifyAction = nullptr;
    QAction *updateFirmwareAction = nullptr;
    QAction *loadCustomFirmwareAction = nullptr;

public slots:
    void bClose();
    void bLoad();
    void bPlayPause();
    void bStop();
    void bMotorOff();
    void bHomeXY();
    void bHomeZ();
    void bSetZ();
    void bThermo();
    void bFan();
    void bTweak();
    void bReconnect();
    void bTerminal();
    void bViewProgress();
    void markDisconnected();
    void updateExtrudeRetract();
    void bIdentifyPylmar();
    // The firmware steps (PrinterFirmware): installing into the board behind the port, starting the update
    // sequence of a printer, and making a firmware file the user chooses the one flashed next.
    void bInstallFW();
    void bResetPylmarFirmWare();
    void bLoadCustomFirmware();

private:
    struct Edges
    {
        bool justOnline = false;
        bool justFinished = false;
    };

    void showDeviceLabel();
    void countDownVanish();
    bool showFirmwareMode();
    // The steps of a tick, each from the link as the tick's start saw it.
    Edges takeEdges(const LinkSnapshot &seen);
    void showLed(const LinkSnapshot &seen);
    void showStatus(const LinkSnapshot &seen);
    void showIcons(const LinkSnapshot &seen);
    void showFileAndTime(const LinkSnapshot &seen);
    void sendPrinterNotices(const Edges &edges);
    // Shows on the status line, until the link is Online again, why a press did nothing or what it waits for.
    void notePress(const QString &note);
    void pollTemperatures(const Edges &edges, const LinkSnapshot &seen);
    QByteArray readReplies();
    void showReadouts(const LinkSnapshot &seen);
    void enableControls(const LinkSnapshot &seen);
    void buildExtrasMenu();
    // Shown at once, before a long step.
    void showBusy(const QString &text);
    void showFirmwareStatus(const QString &text);
    void showFirmwareProgress(int value, int maximum);
    void takePortBackAfterFirmware();
    // While the server's firmware downloads, a box beside the panel shows how far it is and offers to cancel it.
    void showFirmwareDownload(bool downloading);
    void openThermo(QWidget *button);
    // The feed rate of the lines sent so far, mm/min; 0 while none has set one.
    float currentFeed() const;

    bool ledBlinkOff = false; // the LED's activity blink is in its dark half
    int updateCount = 0;      // updates outside firmware mode
    bool blinkPhase = false;  // drives the blinking icons
    QIcon loadIcon, loadHighlightIcon, playPauseIcon, playPauseHighlightIcon;
    QElapsedTimer pollClock;
    bool temperatureSeen = false; // a temperature report came since the last poll
    int onlineConnection = 0;     // the link's connection when the panel last saw it Online; 0: none yet
    bool wasFinished = false;
    PrintControl control{link};      // Play, Pause, Stop and what they owe the printer
    QString pressNote;               // notePress's, shown while the link is not Online
    bool playWhileFinishing = false; // Play was pressed while the print's last lines were not all answered yet
    int restartsSeen = 0;            // LinkSnapshot::printerRestarts at the last tick
    bool jogging = false;            // a jog button is held
    float feedBeforeJog = 0;         // the printer's feed rate when it went down; 0 = none known
    PrinterModes modesBeforeJog;     // the printer's units and modes then
    QPointer<QProgressDialog> firmwareDownloadBox; // while the server's firmware downloads
};

// The jog's lines, in the printer's units: G91, the extruder's move of e mm at f mm/min (on a Pylmar with a Z step
// there and back), G90, "G1F" with the feed rate to restore, which is left out when that is 0 (none known), and the
// relative modes the printer had.
QString jogLines(PortKind kind, float e, float f, float restoreFeed, const PrinterModes &modes = {});
// "?" for 0 (nothing received), else the number.
QString temperatureText(int t);
// The first panel whose port has this name, without regard to case, or names the same device (a link to it); null when
// none.
Printer *findPrinterByPort(const QList<Printer *> &panels, const QString &port);
int countPrintersWithJob(const QList<Printer *> &panels);
// Panels flashing firmware: their install button is disabled while the job runs.
int countPrintersFlashing(const QList<Printer *> &panels);
// Hands the message to the slicer's local server; when it does not answer, starts the slicer from the
// host's folder and tries again until the time limit has passed. Whether the message got there.
bool sendToSlicer(const QByteArray &message, float limitSeconds);
