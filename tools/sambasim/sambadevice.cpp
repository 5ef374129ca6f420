/*
 * Plays the device's end of a SAM-BA session, one byte at a time. feed hands each byte to whatever
 * the input state expects: command text, raw data or XMODEM packets. Data lands in the simulated
 * RAM, and a G command at the applet's address then carries out what the mailbox words ask for. So
 * the host has to send the applet first, fill the mailbox with W, start with G and read the
 * results with w. Flash changes only through applet commands.
 */
#include "tools/sambasim/sambadevice.h"

#include "host/fw_tool/flashapplet.h"
#include "host/fw_tool/sam-ba.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>

namespace {

constexpr uint32_t ramStart = 0x20000000;
constexpr uint32_t ramSize = 0x18000;
constexpr uint32_t bufferAddress = 0x20003000;
constexpr size_t flashSize = 512 * 1024;
// The unit of locking: 512 KiB in regions of 8192 bytes makes 64 of them.
constexpr size_t regionSize = 8192;
constexpr size_t maxCommand = 64;
// Start byte, block number and its complement, then the data and two CRC bytes: 133 bytes with
// XMODEM's 128-byte blocks.
constexpr int packetSize = 3 + xmodemByte::BlockSize + 2;

bool parseHex(const std::string &text, uint32_t *value)
{
    // Eight hex digits fill 32 bits. Empty text is refused here because strtoul would turn it into
    // 0 without complaint.
    if (text.empty() || text.size() > 8)
        return false;
    char *end = nullptr;
    *value = uint32_t(std::strtoul(text.c_str(), &end, 16));
    return *end == '\0';
}

} // namespace

// The chip starts with erased flash (0xFF) and every region locked, so a write fails until the
// host has unlocked the regions it touches.
SambaDevice::SambaDevice(Link link, const SambaFaults &faults, FILE *log)
    : link(link), faults(faults), log(log), ram(ramSize, 0), flash(flashSize, 0xFF),
      unlocked(flashSize / regionSize, false)
{
    // Keeps the announced buffer inside RAM, so that the copy in the Write command cannot run past
    // its end: 0x20018000 - 0x20003000 leaves at most 0x15000 (86016) bytes.
    this->faults.bufferSize = std::min<uint32_t>(faults.bufferSize, ramStart + ramSize - bufferAddress);
}

void SambaDevice::note(const char *format, ...)
{
    if (!log)
        return;
    std::fprintf(log, "%.3f\t", std::chrono::duration<double>(std::chrono::steady_clock::now() - origin).count());
    va_list args;
    va_start(args, format);
    std::vfprintf(log, format, args);
    va_end(args);
    std::fputc('\n', log);
    // Flushed line by line, so that a test following the log sees each step as it happens.
    std::fflush(log);
}

std::string SambaDevice::feed(const char *data, size_t n)
{
    std::string answer;
    for (size_t i = 0; i < n && !left; ++i) {
        const char c = data[i];
        if (input == Input::RawData) {
            // Needs no range check: the S command has checked the whole block, and the state goes
            // back to Command with its last byte.
            ram[dataAddress - ramStart + dataDoneBytes] = uint8_t(c);
            if (++dataDoneBytes == dataSize)
                dataDone();
        } else if (input == Input::Xmodem) {
            answer += xmodemByte(c);
        } else if (c == xmodemByte::Can) {
            // The second of the two that end a transfer; no command starts with it.
        } else if (c == '#') {
            answer += command(line);
            line.clear();
        } else if (c == '\n' || c == '\r') {
            // A line end drops text that no '#' has finished. Only EXITSAMBA acts here:
            // "EXITSAMBA\nabc" leaves "abc" in leftover, and the device takes no more input.
            if (line == "EXITSAMBA") {
                note("exit");
                left = true;
                leftover.assign(data + i + 1, n - i - 1);
            }
            line.clear();
        } else if (line.size() < maxCommand) {
            line += c;
        }
    }
    // A silent device still carries out and logs the commands; only its answers are dropped.
    return faults.silent ? std::string() : answer;
}

// Takes the text before the '#': "S20003000,100" gives the letter S, address 0x20003000 and
// argument 0x100 (256). A command that breaks out of the switch is logged as bad and gets no
// answer.
std::string SambaDevice::command(const std::string &text)
{
    if (text.empty())
        return {};
    const char letter = text[0];
    const size_t comma = text.find(',');
    uint32_t address = 0, argument = 0;
    const bool addressOk =
        parseHex(text.substr(1, comma == std::string::npos ? std::string::npos : comma - 1), &address);
    const bool argumentOk = comma != std::string::npos && parseHex(text.substr(comma + 1), &argument);
    switch (letter) {
    case 'N':
    case 'T':
        note("%c", letter);
        return "\n\r";
    case 'W':
        if (!addressOk || !argumentOk)
            break;
        note("W %08X %08X", address, argument);
        write32(address, argument);
        return {};
    case 'w': {
        if (!addressOk || !argumentOk || argument != 4)
            break;
        note("w %08X", address);
        const uint32_t value = read32(address);
        // Lowest byte first: 0x285E0A60 goes out as 60 0A 5E 28.
        return std::string{char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
    }
    case 'S':
        if (!addressOk || !argumentOk || !inRam(address, argument))
            break;
        note("S %08X %u", address, argument);
        dataAddress = address;
        dataSize = argument;
        dataDoneBytes = 0;
        if (link == Link::Uart) {
            input = Input::Xmodem;
            expectedBlock = 1;
            blocks = paddingZeros = 0;
            packet.clear();
            // The request for data is held back but the state stays Xmodem, which keeps babbling()
            // true until the host ends the transfer, for instance with CAN.
            if (babbling()) {
                note("babble");
                return {};
            }
            return std::string(1, xmodemByte::CrcRequest);
        }
        input = Input::RawData;
        // No byte will come to end an empty transfer; without this the next command would be taken
        // as data.
        if (dataSize == 0)
            dataDone();
        return {};
    case 'G':
        if (!addressOk)
            break;
        note("G %08X", address);
        if (address == sambaAddr::Applet)
            runApplet();
        // Over the serial line the applet's start comes back as an echo that the host must skip.
        return link == Link::Uart ? text + "#" : std::string();
    default:
        break;
    }
    note("bad command %s", text.c_str());
    return {};
}

void SambaDevice::dataDone()
{
    input = Input::Command;
    if (dataAddress == sambaAddr::Applet) {
        // Copied as unsigned bytes: where char is signed, 0xFF would compare as -1 against 255 in
        // ram and never match.
        const std::vector<uint8_t> expected = [] {
            const QByteArray a = loadFlashApplet();
            return std::vector<uint8_t>(a.begin(), a.end());
        }();
        appletLoaded = dataSize == expected.size() &&
                       std::equal(expected.begin(), expected.end(), ram.begin() + (dataAddress - ramStart));
        note(appletLoaded ? "applet ok" : "applet bad");
    }
}

bool SambaDevice::babbling() const
{
    return faults.xmodem == SambaFaults::Xmodem::Babble && input == Input::Xmodem && dataAddress != sambaAddr::Applet;
}

// Control bytes count only between packets; inside one the same values may be data, a block number
// or part of the CRC.
std::string SambaDevice::xmodemByte(char c)
{
    if (packet.empty() && c == xmodemByte::Eot) {
        note("eot %d %d", blocks, paddingZeros);
        dataDone();
        return std::string(1, xmodemByte::Ack);
    }
    // The sender gives up with CAN; the monitor then takes commands again.
    if (packet.empty() && c == xmodemByte::Can) {
        note("cancelled by the host");
        input = Input::Command;
        return {};
    }
    if (packet.empty() && c != xmodemByte::Soh)
        return {};
    packet += c;
    return int(packet.size()) == packetSize ? xmodemPacket() : std::string();
}

std::string SambaDevice::xmodemPacket()
{
    const std::string p = packet;
    packet.clear();
    const uint8_t block = uint8_t(p[1]);
    const uint16_t crc = uint16_t(uint8_t(p[3 + xmodemByte::BlockSize]) << 8 | uint8_t(p[4 + xmodemByte::BlockSize]));
    // The block number travels with its complement, so block 1 must be followed by 0xFE. A damaged
    // packet is asked for again and nothing is stored.
    if (uint8_t(~block) != uint8_t(p[2]) || xmodemCrc(p.data() + 3, xmodemByte::BlockSize) != crc) {
        note("bad block %d", block);
        return std::string(1, xmodemByte::Nak);
    }
    // The cast makes the number wrap as the counter does: when 0 is expected after 255, the
    // repeated block is 255, not -1. It is not stored twice.
    if (block == uint8_t(expectedBlock - 1))
        return std::string(1, xmodemByte::Ack); // our ACK was lost; the host repeats the block
    if (block != expectedBlock) {
        note("block out of order %d", block);
        input = Input::Command;
        return std::string(1, xmodemByte::Can);
    }
    if (dataAddress != sambaAddr::Applet && faults.xmodem == SambaFaults::Xmodem::NakAll) {
        note("nak %d", block);
        return std::string(1, xmodemByte::Nak);
    }
    // Used up once per device, not per transfer, so the host's next attempt goes through.
    if (dataAddress != sambaAddr::Applet && !faultUsed && faults.xmodem != SambaFaults::Xmodem::None) {
        faultUsed = true;
        switch (faults.xmodem) {
        case SambaFaults::Xmodem::NakOnce:
            note("nak %d", block);
            return std::string(1, xmodemByte::Nak);
        case SambaFaults::Xmodem::Cancel:
            note("cancel %d", block);
            input = Input::Command;
            return std::string(1, xmodemByte::Can);
        case SambaFaults::Xmodem::CrcReply:
            note("reply C %d", block);
            input = Input::Command;
            return std::string(1, xmodemByte::CrcRequest);
        case SambaFaults::Xmodem::None:
        case SambaFaults::Xmodem::NakAll:
        case SambaFaults::Xmodem::Babble:
            break;
        }
    }
    note("block %d", block);
    ++blocks;
    ++expectedBlock;
    // The last block is filled up beyond dataSize; that filling stays out of RAM and its zeros are
    // counted for the log. With 128-byte blocks, 200 bytes take two blocks, and zero filling logs
    // "eot 2 56".
    for (int i = 0; i < xmodemByte::BlockSize; ++i) {
        const char c = p[3 + i];
        if (dataDoneBytes < dataSize)
            ram[dataAddress - ramStart + dataDoneBytes++] = uint8_t(c);
        else if (c == 0)
            ++paddingZeros;
    }
    return std::string(1, xmodemByte::Ack);
}

// The applet runs when the host starts it at its load address, and only when it arrived whole and unchanged.
void SambaDevice::runApplet()
{
    if (!appletLoaded)
        return;
    const uint32_t cmd = read32(sambaAddr::MailboxCommand);
    const uint32_t status = appletCommand(cmd);
    // The injected failure replaces whatever status the command itself gave.
    write32(sambaAddr::MailboxStatus, faults.failCommand == int(cmd) ? 1 : status);
}

// Returns the mailbox status: 0 for done, 1 for failed, 2 for a bad argument or unknown command, 3
// for a locked region. The arguments are read first because Init and Write put their results into
// the same words.
uint32_t SambaDevice::appletCommand(uint32_t cmd)
{
    const uint32_t arg0 = read32(sambaAddr::MailboxArg0);
    const uint32_t arg1 = read32(sambaAddr::MailboxArg1);
    const uint32_t arg2 = read32(sambaAddr::MailboxArg2);
    const bool failing = faults.failCommand == int(cmd);
    switch (cmd) {
    case appletCmd::Init: {
        const uint32_t mode = link == Link::Uart ? 1 : 0;
        note("init %u %u", arg0, arg1);
        if (arg0 != mode || arg1 != (mode == 1 ? 1u : 4u))
            return 2;
        write32(sambaAddr::MailboxArg1, bufferAddress);
        write32(sambaAddr::MailboxArg2, faults.bufferSize);
        return 0;
    }
    case appletCmd::Unlock:
    case appletCmd::Lock:
        note("%s %u", cmd == appletCmd::Lock ? "lock" : "unlock", arg0);
        if (arg0 >= unlocked.size())
            return 2;
        if (!failing)
            unlocked[arg0] = cmd == appletCmd::Unlock;
        return 0;
    case appletCmd::EraseAll:
        note("erase");
        if (!failing)
            std::fill(flash.begin(), flash.end(), 0xFF);
        return 0;
    case appletCmd::Write: {
        note("write %u %u", arg1, arg2);
        // Summed in 64 bits: offset 0xFFFFFF00 plus 0x200 bytes would wrap to 0x100 and pass.
        if (arg0 != bufferAddress || arg1 > faults.bufferSize || uint64_t(arg2) + arg1 > flash.size())
            return 2;
        // Checks each region the block touches before anything is copied: 400 bytes at offset 8000
        // end at 8400 and need regions 0 and 1.
        for (size_t r = arg2 / regionSize; r * regionSize < size_t(arg2) + arg1; ++r)
            if (!unlocked[r])
                return 3; // the flash refuses a locked region
        if (failing)
            return 1;
        std::copy_n(ram.begin() + (bufferAddress - ramStart), arg1, flash.begin() + arg2);
        // Only moves up, so blocks may arrive in any order.
        flashEnd = std::max(flashEnd, size_t(arg2) + arg1);
        write32(sambaAddr::MailboxArg0, arg1);
        return 0;
    }
    case appletCmd::BootFlag:
        note("gpnvm %u %u", arg0, arg1);
        return 0;
    case appletCmd::Restart:
        note("restart");
        restarted = true;
        return 0;
    default:
        note("bad applet command %u", cmd);
        return 2;
    }
}

// Takes 64-bit values so that a 32-bit address plus size cannot wrap round into the range.
bool SambaDevice::inRam(uint64_t address, uint64_t size) const
{
    return address >= ramStart && address + size <= uint64_t(ramStart) + ramSize;
}

// The chip identification is answered from the fault settings; other addresses outside RAM read as
// 0.
uint32_t SambaDevice::read32(uint32_t address) const
{
    if (address == sambaAddr::ChipId)
        return faults.chipId;
    if (!inRam(address, 4))
        return 0;
    const uint8_t *p = ram.data() + (address - ramStart);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void SambaDevice::write32(uint32_t address, uint32_t value)
{
    if (!inRam(address, 4))
        return;
    uint8_t *p = ram.data() + (address - ramStart);
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(value >> (8 * i));
}

// Gaps between written blocks hold what the flash holds there, 0xFF after an erase.
std::vector<uint8_t> SambaDevice::writtenFlash() const
{
    return std::vector<uint8_t>(flash.begin(), flash.begin() + long(flashEnd));
}

// Written beside the path and renamed onto it: whoever watches the path sees no dump or the whole dump, never
// the first part of one.
bool SambaDevice::writeDump(const std::string &path) const
{
    const std::string part = path + ".part";
    FILE *f = std::fopen(part.c_str(), "wb");
    if (!f)
        return false;
    const std::vector<uint8_t> bytes = writtenFlash();
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so that the file is closed even after a short write, and because buffered
    // bytes may fail to reach the disk only then. The rename happens only if both went well.
    if (std::fclose(f) != 0 || !ok || std::rename(part.c_str(), path.c_str()) != 0) {
        std::remove(part.c_str());
        return false;
    }
    return true;
}
