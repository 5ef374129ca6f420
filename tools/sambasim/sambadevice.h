#pragma once
// A simulated SAM3X boot loader with the flash applet: the SAM-BA monitor's commands, raw data (USB) or
// XMODEM-CRC data with an echo of each applet start (serial line), the applet's mailbox commands on a flash
// of 512 KiB, and faults to inject. It only accepts the applet this source tree ships. Bytes go in through
// feed and the answer comes back; every step is logged one line each for the tests, behind its time in seconds
// since origin and a TAB.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct SambaFaults
{
    // Babble: the image transfer is never asked for; other bytes come instead, for as long as it is waited for.
    enum class Xmodem { None, Cancel, CrcReply, NakOnce, NakAll, Babble };

    uint32_t chipId = 0x285E0A60;
    uint32_t bufferSize = 8192;
    int failCommand = -1;         // the applet command that answers status 1
    Xmodem xmodem = Xmodem::None; // applied to the first transfer into the applet's buffer; NakAll to all
    bool silent = false;          // answers nothing at all
};

class SambaDevice
{
public:
    enum class Link { Usb, Uart };

    SambaDevice(Link link, const SambaFaults &faults, FILE *log);

    // Takes bytes from the host; returns what the device sends back.
    std::string feed(const char *data, size_t n);

    // The host sent "EXITSAMBA": the device is done; the bytes after that line belong to whoever takes the
    // line back.
    bool left = false;
    std::string leftover;
    bool restarted = false;
    // The device sends babbleByte now and then, without being asked, while this holds.
    bool babbling() const;
    static constexpr char babbleByte = '>';
    std::chrono::steady_clock::time_point origin = std::chrono::steady_clock::now();

    // The flash from its start up to the last byte written.
    std::vector<uint8_t> writtenFlash() const;
    bool writeDump(const std::string &path) const;

private:
    enum class Input { Command, RawData, Xmodem };

    void note(const char *format, ...) __attribute__((format(printf, 2, 3)));
    std::string command(const std::string &text);
    void dataDone();
    std::string xmodemByte(char c);
    std::string xmodemPacket();
    void runApplet();
    uint32_t appletCommand(uint32_t cmd);
    bool inRam(uint64_t address, uint64_t size) const;
    uint32_t read32(uint32_t address) const;
    void write32(uint32_t address, uint32_t value);

    Link link;
    SambaFaults faults;
    FILE *log;

    std::vector<uint8_t> ram;
    std::vector<uint8_t> flash;
    std::vector<bool> unlocked;
    size_t flashEnd = 0;
    bool appletLoaded = false;
    bool faultUsed = false;

    Input input = Input::Command;
    std::string line;
    // The transfer under way.
    uint32_t dataAddress = 0;
    uint32_t dataSize = 0;
    uint32_t dataDoneBytes = 0;
    std::string packet;
    uint8_t expectedBlock = 1;
    int blocks = 0;
    int paddingZeros = 0;
};
