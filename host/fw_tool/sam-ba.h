#pragma once
// Client of the SAM-BA monitor in the ROM of the printer's SAM3X controllers: binary mode, chip check, the
// flash applet uploaded into RAM and driven through its mailbox to unlock, erase, write and lock the flash,
// the boot flag and the restart, over either of two transfer modes.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>

class QSerialPort;

// Status text (or "NULL" to keep it), progress maximum and value (-1 keeps either).
using FwStatusFn = std::function<void(const QString &text, int maximum, int value)>;

class SAM_BA
{
public:
    enum Result : unsigned {
        Success = 0,
        WrongChip = 1,
        EraseFailed = 2,
        LockFailed = 3,
        UnlockFailed = 4,
        InitFailed = 5,
        WriteFailed = 6,    // the image or the applet did not reach the chip whole; nothing was locked or flagged
        AppletRefused = 7,  // the placeholder applet and a port that is not a simulator's
        BootFlagFailed = 8, // the image is written and locked but the chip was not told to start it
        ImageTooLarge = 9,  // nothing was sent: the image does not fit the flash the client unlocks
    };

    // What the board holds after a run that failed, named in the failure's status text.
    enum class BoardState {
        Unchanged, // nothing was erased
        Erased,    // the erase has begun: no program starts until the board is flashed again
        Written,   // the image is in the flash, but the chip was not told to start it
    };

    // How data reaches the monitor. The number is also the applet's first initialisation argument.
    enum class TransferMode : unsigned {
        Raw = 0,    // the main board's USB port: raw bytes in chunks of 2048
        Xmodem = 1, // the display board behind the printer's serial line: XMODEM-CRC in blocks of 128, applet
                    // starts echoed
    };

    // The port is open and stays with its owner; Program closes it after restarting the chip.
    SAM_BA(QSerialPort *port, const QByteArray &applet, const QByteArray &image, FwStatusFn status);

    // The whole sequence; one of Result. A read that gets no answer for about two seconds throws "Timeout", as
    // does an XMODEM transfer that the boot loader has not asked for within that time.
    // A failed run ends with a status text that names the step, the reason and the BoardState, also before
    // it throws; a run that succeeds ends with the progress at its maximum.
    unsigned Program(TransferMode mode);

    void SetRange(int n);
    void SetStatus(const QString &text);
    void SetStatus(const QString &text, bool counted);

private:
    enum class XmodemEnd { Complete, Cancelled, CutShort, GaveUp };

    unsigned runSequence();
    void enterStep(const char *text);
    unsigned fail(Result result, const QString &reason);
    void reportFailure(const QString &reason);
    int plannedSteps() const;

    bool outputWritten(int timeoutMs);
    void send(const QByteArray &bytes);
    QByteArray readExact(int n);
    void waitForInput(int ms);
    void drainEcho();
    void binaryMode();
    void monitorCommand(char letter, uint32_t address, const QByteArray &rest);
    void writeWord(uint32_t address, uint32_t value);
    uint32_t readWord(uint32_t address);
    void sendDataCommand(uint32_t address, uint32_t size);
    void go(uint32_t address);
    uint32_t runApplet(uint32_t address, int waitMs);
    uint32_t appletCommand(uint32_t command, std::initializer_list<uint32_t> arguments, int waitMs);
    uint32_t initApplet(TransferMode mode);
    uint32_t unlockRegion(int i);
    uint32_t lockRegion(int i);
    uint32_t eraseFlash();
    uint32_t setGpnvm(uint32_t a, uint32_t b);
    void restartChip();
    bool sendApplet();
    bool sendBinary();
    bool sendData(const char *bytes, int n);
    XmodemEnd xmodemSend(const char *bytes, int n);
    char xmodemSendPacket(const char *data, uint8_t block);

    QSerialPort *port;
    QByteArray command; // the monitor command being assembled
    TransferMode mode = TransferMode::Raw;
    QByteArray applet;
    QByteArray image;
    uint32_t bufferAddress = 0;
    uint32_t bufferSize = 0;
    uint32_t lastStatus = 0;
    int xmodemLeft = 0;
    int packetCounter = 1; // numbers the "Send Packet: " texts over the object's life
    int rawCounter = 0;    // bytes sent raw over the object's life, for the "Send address: " texts
    int stepCounter = 0;
    int range = 0;
    QString step;       // the step under way, named when it fails
    QString failReason; // why the run failed
    BoardState board = BoardState::Unchanged;
    FwStatusFn status;
    int chunkSize = 128;
    bool writeFailed = false; // a write to the port was short or did not drain
};

// CRC-16 of XMODEM: polynomial 0x1021, initial value 0, no reflection.
uint16_t xmodemCrc(const char *data, int n);

// The flash the client unlocks and writes: regions 0 to 31 of 8192 bytes each. An image must fit into it,
// else its end could not be written after the erase.
constexpr int flashRegionSize = 8192;
constexpr int flashRegions = 32;
constexpr int flashCapacity = flashRegions * flashRegionSize;
// Empty when an image of the size fits the flash, else the reason it does not, naming it as what.
QString imageSizeFault(const QString &what, qint64 size);

// The status text of a failed run: "Erase Flash failed: <reason>; <what the board holds>".
QString flashFailureText(const QString &step, const QString &reason, SAM_BA::BoardState board);

// Addresses and words of the chip and of the applet's mailbox, shared with the simulated boot loader.
namespace sambaAddr {
constexpr uint32_t ChipId = 0x400E0940;
constexpr uint32_t ExpectedChipId = 0x285E0A60;
constexpr uint32_t Applet = 0x20001000;
constexpr uint32_t MailboxCommand = 0x20001040;
constexpr uint32_t MailboxStatus = 0x20001044;
constexpr uint32_t MailboxArg0 = 0x20001048;
constexpr uint32_t MailboxArg1 = 0x2000104C;
constexpr uint32_t MailboxArg2 = 0x20001050;
} // namespace sambaAddr

// The applet's commands.
namespace appletCmd {
constexpr uint32_t Init = 0;
constexpr uint32_t EraseAll = 1;
constexpr uint32_t Write = 2;
constexpr uint32_t Lock = 4;
constexpr uint32_t Unlock = 5;
constexpr uint32_t BootFlag = 6;
constexpr uint32_t Restart = 0x69;
} // namespace appletCmd

namespace xmodemByte {
constexpr char Soh = 0x01;
constexpr char Eot = 0x04;
constexpr char Ack = 0x06;
constexpr char Nak = 0x15;
constexpr char Can = 0x18;
constexpr char CrcRequest = 'C';
constexpr int BlockSize = 128;
// Sends of one block before the sender gives up: the protocol's usual limit.
constexpr int Tries = 10;
} // namespace xmodemByte
