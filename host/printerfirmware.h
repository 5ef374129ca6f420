#pragma once
// The firmware steps of one printer panel: installing firmware into the board behind the panel's port, the
// update sequence that carries a printer through the flashing of its main board and then of its display board,
// and loading a firmware file. The panel owns one, answers its questions through PrinterFirmware::Panel and shows
// what it signals. All of it runs in the GUI thread.
#include "common/filedownloader.h"
#include "host/serialports.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QWidget;

// The server's latest firmware, kept for the run once a download of it passed the container check: a panel asks the
// server only while it is empty, and an answer that is no firmware is asked for again next time.
extern QByteArray firmwareImageCache;
// The firmware file a person loaded last: what the install button of a panel outside an update flashes. An update
// started from the menu flashes the server's firmware.
extern QByteArray customFirmwareImage;

// How long a firmware download may take in all, and how large its body may be.
struct FirmwareDownloadLimits
{
    int totalMs = 10 * 60 * 1000;
    qint64 bodyBytes = httpBodyLimit;
};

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
    FirmwareDownloadLimits downloadLimits;
    // A firmware download from the server runs; the window goes on meanwhile.
    bool isDownloading() const { return download != nullptr; }
    // Ends the running download; the step that waited for it does not go on.
    void cancelDownload();
    // Flashes the board behind the port: the display board behind a printer's port, else the main board behind
    // its boot loader; with the server's firmware during an update, else with the file loaded last, else with the
    // server's. Firmware from the server is downloaded first when the run has none yet: the flashing starts once
    // it is in. Polls the job while events run.
    void install();
    // Sends the main-board erase command once the server's firmware is in hand and valid: the printer comes back
    // as its boot loader, and the update goes on in advance(). Refused while a print runs.
    void startUpdate();
    // Makes the file the one flashed next when it is a valid container, and says which it was.
    void loadFile(const QString &path);

signals:
    // The text of the firmware controls (rich text); shown at once, as a long step may follow.
    void statusChanged(const QString &text);
    void progressChanged(int value, int maximum);
    // A download from the server starts or has ended, and how far it is (a total of -1 while unknown).
    void downloadingChanged(bool downloading);
    void downloadProgress(qint64 received, qint64 total);
    // A flashing job starts or has ended: the install button is disabled meanwhile.
    void flashingChanged(bool flashing);
    // The printer runs its new firmware: the panel takes the port back and meets the printer as one just
    // connected.
    void displayBoardUpdated();

private:
    // Calls `then` with the server's firmware: the run's, else downloaded, its failure shown (and nothing
    // called) when the download fails or is cancelled. The body is kept for the run when it is valid firmware.
    void fetchServerFirmware(const std::function<void(const QByteArray &)> &then);
    void flash(const QByteArray &image);
    void eraseMainBoard(const QByteArray &image);
    void refuseWhilePrinting();

    Panel &panel;
    bool flashing = false;
    QPointer<FileDownloader> download;
    bool downloadCancelled = false;
};
