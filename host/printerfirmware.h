#pragma once
// The firmware steps of one printer panel: installing firmware into the board behind the panel's port, the
// update sequence that carries a printer through the flashing of its main board and then of its display board,
// and loading a firmware file. The panel owns one, answers its questions through PrinterFirmware::Panel and shows
// what it signals. All of it runs in the GUI thread.
#include "host/serialports.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class QWidget;

// The firmware file the next installation flashes: the last one downloaded by any panel or loaded from a file.
// Empty until then; a panel downloads only while it is empty.
extern QByteArray firmwareImageCache;

// Where a panel is in the firmware update, which carries a printer through the flashing of its main board and
// then of its display board.
enum class FwUpdateState {
    None,               // no update under way
    AwaitingBootLoader, // the main board's erase was sent; the printer is to come back as its boot loader
    MainBoard,          // the main board is flashed next, or was and the printer is to come back with its firmware
    DisplayBoard        // the display board is flashed next
};

class PrinterFirmware : public QObject
{
    Q_OBJECT

public:
    // What the steps ask of the panel they serve.
    class Panel
    {
    public:
        virtual ~Panel() = default;
        virtual PortKind portKind() const = 0;
        virtual QString portName() const = 0;
        virtual bool jobInProgress() const = 0;
        virtual void sendCommand(const QString &text) = 0;
        // The parent of the steps' message boxes; may be null.
        virtual QWidget *messageParent() const = 0;
    };

    // The panel outlives its firmware steps.
    explicit PrinterFirmware(Panel &panel);

    FwUpdateState fwUpdateState = FwUpdateState::None;

    // The boot loader is behind the port or an update is under way: the flashing job needs the port, so the
    // panel's link leaves it closed and the panel shows the firmware controls.
    bool isFirmwareMode() const;
    // A flashing job runs.
    bool isFlashing() const { return flashing; }
    // The next step of an update: the main board once the boot loader is there, then the display board once
    // the printer is back; each 300 ms later. Called on every panel update outside a flashing job.
    void advance();
    // Firmware for the next installation: the run's cached file, else the server's latest; false, with the
    // error shown, when the download fails.
    bool fetchFirmware();
    // Downloads the firmware when none is cached and flashes the board behind the port: the display board
    // behind a printer's port, else the main board behind its boot loader. Polls the job while events run.
    void install();
    // Sends the main-board erase command: the printer comes back as its boot loader, and the update goes on in
    // advance(). Refused while a print runs, and without valid firmware in hand.
    void startUpdate();
    // Makes the file the one flashed next when it is a valid container, and says which it was.
    void loadFile(const QString &path);

signals:
    // The text of the firmware controls (rich text); shown at once, as a long step may follow.
    void statusChanged(const QString &text);
    void progressChanged(int value, int maximum);
    // A flashing job starts or has ended: the install button is disabled meanwhile.
    void flashingChanged(bool flashing);
    // The printer runs its new firmware: the panel takes the port back and meets the printer as one just
    // connected.
    void displayBoardUpdated();

private:
    Panel &panel;
    bool flashing = false;
};
