#include "host/fw_tool/sam-ba.h"

#include "host/fw_tool/flashapplet.h"
#include "host/fw_tool/fwsleep.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QSerialPort>

namespace {

constexpr int waitUnitMs = 15;
constexpr int rawChunk = 2048;
// The counted steps besides the chunks and the locked regions: the twelve named ones and one per unlocked
// region.
constexpr int namedSteps = 12 + flashRegions;
// readExact looks this many times more after the first, 20 ms apart, before it gives up (about two seconds).
constexpr int readRechecks = 101;
constexpr int readPollMs = 20;
constexpr char stoppedTakingData[] = "the boot loader stopped taking data";

void pace(int units)
{
    for (int i = 0; i < units; ++i)
        fwSleep(waitUnitMs, FwWait::Pace);
}

void putHex(QByteArray &out, uint32_t value)
{
    out += QByteArray::number(value, 16).toUpper().rightJustified(8, '0');
}

// The second number of a command and its end: ",0000002A#".
QByteArray hexArgument(uint32_t value)
{
    QByteArray out(",");
    putHex(out, value);
    return out + "#";
}

int chunks(int bytes, int chunkSize)
{
    return (bytes + chunkSize - 1) / chunkSize;
}

QString boardStateText(SAM_BA::BoardState board)
{
    switch (board) {
    case SAM_BA::BoardState::Unchanged:
        break;
    case SAM_BA::BoardState::Erased:
        return "the flash may be erased: the board starts no program until it is flashed again";
    case SAM_BA::BoardState::Written:
        return "the firmware is written, but the board will not start it until it is flashed again";
    }
    return "the board is unchanged";
}

} // namespace

QString imageSizeFault(const QString &what, qint64 size)
{
    if (size <= flashCapacity)
        return {};
    return QString("%1 of %2 bytes does not fit the %3 bytes of flash").arg(what).arg(size).arg(flashCapacity);
}

QString flashFailureText(const QString &step, const QString &reason, SAM_BA::BoardState board)
{
    return step + " failed: " + reason + "; " + boardStateText(board);
}

uint16_t xmodemCrc(const char *data, int n)
{
    uint16_t crc = 0;
    for (int i = 0; i < n; ++i) {
        crc ^= uint16_t(uint8_t(data[i])) << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? uint16_t(crc << 1 ^ 0x1021) : uint16_t(crc << 1);
    }
    return crc;
}

SAM_BA::SAM_BA(QSerialPort *port, const QByteArray &applet, const QByteArray &image, FwStatusFn status)
    : port(port), applet(applet), image(image), status(std::move(status))
{
}

void SAM_BA::SetRange(int n)
{
    qDebug() << "SetRange" << n;
    if (status)
        status("NULL", n, -1);
}

void SAM_BA::SetStatus(const QString &text)
{
    qDebug() << "Status" << text;
    if (status)
        status(text, -1, -1);
}

// Resent XMODEM blocks count too: the bar stays full rather than leave its range.
void SAM_BA::SetStatus(const QString &text, bool)
{
    ++stepCounter;
    qDebug() << "Status" << text;
    if (status)
        status(text, -1, range > 0 ? std::min(stepCounter, range) : stepCounter);
}

// A counted step that failure texts name, without its trailing dots.
void SAM_BA::enterStep(const char *text)
{
    step = QString(text);
    while (step.endsWith('.'))
        step.chop(1);
    SetStatus(text, true);
}

unsigned SAM_BA::fail(Result result, const QString &reason)
{
    failReason = reason;
    return result;
}

void SAM_BA::reportFailure(const QString &reason)
{
    qDebug() << "flashing failed in" << step << reason;
    SetStatus(flashFailureText(step, reason, board));
}

// The counted steps of a run in which no block is sent twice and each buffer load is a whole number of
// chunks.
int SAM_BA::plannedSteps() const
{
    return namedSteps + chunks(applet.size(), chunkSize) + chunks(image.size(), chunkSize) +
           image.size() / flashRegionSize;
}

// Waits for earlier output; output that a device does not take in time counts as a failed write.
bool SAM_BA::outputWritten(int timeoutMs)
{
    if (port->bytesToWrite() > 0)
        port->waitForBytesWritten(timeoutMs);
    if (port->bytesToWrite() > 0)
        writeFailed = true;
    return !writeFailed;
}

void SAM_BA::send(const QByteArray &bytes)
{
    if (port->write(bytes) != bytes.size())
        writeFailed = true;
    port->flush();
}

QByteArray SAM_BA::readExact(int n)
{
    if (n == 0)
        return {};
    for (int recheck = 0; port->bytesAvailable() < n; ++recheck) {
        fwSleep(readPollMs, FwWait::Poll);
        if (recheck == readRechecks)
            throw "Timeout";
        QCoreApplication::processEvents();
    }
    return port->read(n);
}

// Waits up to ms for the device to send something, looking every 20 ms.
void SAM_BA::waitForInput(int ms)
{
    QCoreApplication::processEvents();
    for (int waited = 0; waited < ms && port->bytesAvailable() == 0; waited += readPollMs) {
        fwSleep(readPollMs, FwWait::Poll);
        QCoreApplication::processEvents();
    }
}

// Throws away what the device sent besides its answers: its echo over the serial line.
void SAM_BA::drainEcho()
{
    port->flush();
    port->waitForBytesWritten(300);
    waitForInput(300);
    port->readAll();
}

void SAM_BA::binaryMode()
{
    outputWritten(500);
    send("N#");
    readExact(2);
    drainEcho();
}

// One monitor command: its letter, the address as 8 hex digits, and the rest ("#" or "," and more).
void SAM_BA::monitorCommand(char letter, uint32_t address, const QByteArray &rest)
{
    outputWritten(500);
    command = QByteArray(1, letter);
    putHex(command, address);
    command += rest;
    send(command);
}

void SAM_BA::writeWord(uint32_t address, uint32_t value)
{
    monitorCommand('W', address, hexArgument(value));
}

uint32_t SAM_BA::readWord(uint32_t address)
{
    monitorCommand('w', address, ",4#");
    const QByteArray reply = readExact(4);
    const auto *b = reinterpret_cast<const uint8_t *>(reply.constData());
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

void SAM_BA::sendDataCommand(uint32_t address, uint32_t size)
{
    monitorCommand('S', address, hexArgument(size));
}

void SAM_BA::go(uint32_t address)
{
    monitorCommand('G', address, "#");
}

uint32_t SAM_BA::runApplet(uint32_t address, int waitMs)
{
    const int k = waitMs / waitUnitMs;
    if (k > 1)
        pace(k - 1);
    go(address);
    if (k > 1)
        pace(k - 1);
    if (mode == TransferMode::Xmodem)
        drainEcho();
    return readWord(sambaAddr::MailboxStatus);
}

uint32_t SAM_BA::appletCommand(uint32_t cmd, std::initializer_list<uint32_t> arguments, int waitMs)
{
    writeWord(sambaAddr::MailboxCommand, cmd);
    uint32_t slot = sambaAddr::MailboxArg0;
    for (const uint32_t argument : arguments) {
        writeWord(slot, argument);
        slot += 4;
    }
    lastStatus = runApplet(sambaAddr::Applet, waitMs);
    return lastStatus;
}

uint32_t SAM_BA::initApplet(TransferMode initMode)
{
    appletCommand(appletCmd::Init, {uint32_t(initMode), initMode == TransferMode::Xmodem ? 1u : 4u, 0}, 100);
    lastStatus = readWord(sambaAddr::MailboxStatus);
    bufferAddress = readWord(sambaAddr::MailboxArg1);
    bufferSize = readWord(sambaAddr::MailboxArg2);
    return lastStatus;
}

uint32_t SAM_BA::unlockRegion(int i)
{
    SetStatus(QString("Unlock Flash Block: %1").arg(i), true);
    return appletCommand(appletCmd::Unlock, {uint32_t(i)}, 10);
}

uint32_t SAM_BA::lockRegion(int i)
{
    SetStatus(QString("Lock Flash Block: %1").arg(i), true);
    return appletCommand(appletCmd::Lock, {uint32_t(i)}, 10);
}

uint32_t SAM_BA::eraseFlash()
{
    return appletCommand(appletCmd::EraseAll, {0, 0, 0}, 500);
}

uint32_t SAM_BA::setGpnvm(uint32_t a, uint32_t b)
{
    pace(5);
    const uint32_t result = appletCommand(appletCmd::BootFlag, {a, b}, 200);
    pace(5);
    return result;
}

void SAM_BA::restartChip()
{
    pace(25);
    writeWord(sambaAddr::MailboxCommand, appletCmd::Restart);
    writeWord(sambaAddr::MailboxArg0, 0);
    writeWord(sambaAddr::MailboxArg1, 0);
    go(sambaAddr::Applet);
    outputWritten(500);
    port->close();
}

bool SAM_BA::sendApplet()
{
    sendDataCommand(sambaAddr::Applet, uint32_t(applet.size()));
    return sendData(applet.constData(), applet.size());
}

// Loads the image into the applet's buffer piece by piece and has the applet write each piece. A piece that
// did not arrive whole or that the applet did not write ends it: locking and flagging what is in the flash
// then would start a broken program.
bool SAM_BA::sendBinary()
{
    if (bufferSize == 0) {
        failReason = "the flash applet gave no buffer";
        return false;
    }
    for (int offset = 0; offset < image.size();) {
        pace(12);
        const int n = int(std::min<qint64>(image.size() - offset, bufferSize));
        sendDataCommand(bufferAddress, uint32_t(n));
        if (!sendData(image.constData() + offset, n))
            return false;
        if (!outputWritten(500)) {
            failReason = QString("the boot loader stopped taking data at byte %1").arg(offset);
            return false;
        }
        SetStatus("Write to flash...");
        pace(12);
        writeWord(sambaAddr::MailboxCommand, appletCmd::Write);
        writeWord(sambaAddr::MailboxArg0, bufferAddress);
        writeWord(sambaAddr::MailboxArg1, uint32_t(n));
        writeWord(sambaAddr::MailboxArg2, uint32_t(offset));
        lastStatus = runApplet(sambaAddr::Applet, 1000);
        readWord(sambaAddr::MailboxArg0);
        if (lastStatus != 0) {
            failReason = QString("the flash applet answered status %1 writing at byte %2").arg(lastStatus).arg(offset);
            return false;
        }
        offset += n;
    }
    if (writeFailed)
        failReason = stoppedTakingData;
    return !writeFailed;
}

// On failure failReason says why.
bool SAM_BA::sendData(const char *bytes, int n)
{
    if (mode == TransferMode::Xmodem) {
        if (xmodemSend(bytes, n) != XmodemEnd::Complete)
            return false;
    } else {
        for (int sent = 0; sent < n;) {
            const int c = std::min(n - sent, chunkSize);
            SetStatus(QString("Send address: %1").arg(rawCounter), true);
            rawCounter += c;
            send(QByteArray::fromRawData(bytes + sent, c));
            fwSleep(50, FwWait::Pace);
            sent += c;
        }
    }
    if (writeFailed)
        failReason = stoppedTakingData;
    return !writeFailed;
}

SAM_BA::XmodemEnd SAM_BA::xmodemSend(const char *bytes, int n)
{
    xmodemLeft = n;
    // The receiver asks for the transfer as soon as it is ready; bytes that are not its request do not put off
    // the time-out, or a boot loader that sends other bytes without end would hold the job for ever.
    const QDeadlineTimer asked(readRechecks * readPollMs);
    for (;;) {
        const char c = readExact(1).at(0);
        if (c == xmodemByte::Nak || c == xmodemByte::CrcRequest)
            break;
        if (asked.hasExpired())
            throw "Timeout";
    }
    uint8_t block = 1;
    int tries = 0;
    while (xmodemLeft > 0) {
        const char *data = bytes + (n - xmodemLeft);
        const char reply = xmodemSendPacket(data, block);
        ++tries;
        if (reply == xmodemByte::Ack) {
            ++block;
            tries = 0;
            xmodemLeft -= std::min(xmodemLeft, xmodemByte::BlockSize);
        } else if (reply == xmodemByte::Can) {
            failReason = QString("the boot loader cancelled the transfer at block %1").arg(block);
            return XmodemEnd::Cancelled;
        } else if (reply != xmodemByte::Nak) {
            failReason = QString("the boot loader ended the transfer at block %1 with the byte %2")
                             .arg(block)
                             .arg(int(uint8_t(reply)));
            return XmodemEnd::CutShort;
        } else if (tries == xmodemByte::Tries) {
            // Two CANs end the transfer on the receiving side too, so the boot loader hears commands again.
            send(QByteArray(2, xmodemByte::Can));
            failReason = QString("the boot loader refused block %1 %2 times").arg(block).arg(tries);
            return XmodemEnd::GaveUp;
        }
    }
    send(QByteArray(1, xmodemByte::Eot));
    readExact(1);
    return XmodemEnd::Complete;
}

char SAM_BA::xmodemSendPacket(const char *data, uint8_t block)
{
    const char head[] = {xmodemByte::Soh, char(block), char(~block)};
    send(QByteArray(head, sizeof head));
    SetStatus(QString("Send Packet: %1").arg(packetCounter++), true);
    QByteArray packet(xmodemByte::BlockSize, '\0');
    std::copy(data, data + std::min(xmodemLeft, xmodemByte::BlockSize), packet.data());
    const uint16_t crc = xmodemCrc(packet.constData(), packet.size());
    packet += char(crc >> 8);
    packet += char(crc & 0xFF);
    send(packet);
    return readExact(1).at(0);
}

unsigned SAM_BA::Program(TransferMode programMode)
{
    if (isPlaceholderApplet(applet) && !isPseudoTerminal(int(port->handle()))) {
        qDebug() << "ERROR_PLACEHOLDER_APPLET";
        SetStatus("This build has no flash applet for a real printer");
        return AppletRefused;
    }
    chunkSize = programMode == TransferMode::Xmodem ? xmodemByte::BlockSize : rawChunk;
    stepCounter = 0;
    range = plannedSteps();
    SetRange(range);
    mode = programMode;
    board = BoardState::Unchanged;
    step = "Set Terminal mode"; // the first exchange comes before its status
    unsigned result = Success;
    try {
        result = runSequence();
    } catch (const char *text) {
        reportFailure(QString("no answer from the boot loader for two seconds (%1)").arg(text));
        throw;
    }
    if (result != Success)
        reportFailure(failReason);
    return result;
}

unsigned SAM_BA::runSequence()
{
    const QString sizeFault = imageSizeFault("the image", image.size());
    if (!sizeFault.isEmpty()) {
        step = "Check image";
        qDebug() << "ERROR_IMAGE_TOO_LARGE" << image.size();
        return fail(ImageTooLarge, sizeFault);
    }
    binaryMode();
    SetStatus("Set Terminal mode", true);
    binaryMode();
    enterStep("Get Chip ID...");
    const uint32_t chipId = readWord(sambaAddr::ChipId);
    if (chipId != sambaAddr::ExpectedChipId) {
        qDebug() << "ERROR_INVALID_CHIP";
        QByteArray id;
        putHex(id, chipId);
        return fail(WrongChip, QString("the chip identifies as %1, not as the expected SAM3X").arg(QString(id)));
    }
    enterStep("Send boot loader...");
    if (!sendApplet())
        return WriteFailed;
    enterStep("Init boot loader...");
    if (initApplet(mode) != 0)
        return fail(InitFailed, QString("the flash applet answered status %1").arg(lastStatus));
    enterStep("Unlock Flash...");
    for (int i = 0; i < flashRegions; ++i)
        if (unlockRegion(i) != 0)
            return fail(UnlockFailed,
                        QString("the flash applet answered status %1 for block %2").arg(lastStatus).arg(i));
    enterStep("Erase Flash...");
    board = BoardState::Erased;
    if (eraseFlash() != 0)
        return fail(EraseFailed, QString("the flash applet answered status %1").arg(lastStatus));
    enterStep("Send binary...");
    if (!sendBinary())
        return WriteFailed;
    board = BoardState::Written;
    enterStep("Lock Flash...");
    for (int i = 0; i < image.size() / flashRegionSize; ++i)
        if (lockRegion(i) != 0)
            return fail(LockFailed, QString("the flash applet answered status %1 for block %2").arg(lastStatus).arg(i));
    // Without the flag the chip starts its boot loader again instead of the new firmware.
    for (int twice = 0; twice < 2; ++twice) {
        enterStep("Set flag...");
        if (setGpnvm(1, 1) != 0)
            return fail(BootFlagFailed, QString("the flash applet answered status %1").arg(lastStatus));
    }
    enterStep("Restart chip..");
    restartChip();
    // The plan counts each buffer load as whole chunks; the last step fills the bar whatever was counted.
    stepCounter = range - 1;
    SetStatus(" ", true);
    return Success;
}
