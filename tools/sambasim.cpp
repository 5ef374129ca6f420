// A simulated SAM-BA boot loader on a pseudo-terminal, for tests, benchmarks and trying the host's firmware
// update without hardware.
//
// sambasim [--uart] [--log FILE] [--dump FILE] [--chip-id HEX] [--buffer BYTES]
//          [--fail init|unlock|erase|write|lock|gpnvm] [--xmodem cancel|c-reply|nak-once|nak-all|babble] [--silent]
//          [--stall-after BYTES]
//
// Prints "ready <terminal path>" once the host may open the path. Speaks the monitor over USB (raw data) or,
// with --uart, over a serial line (XMODEM-CRC data, applet starts echoed). --log writes one line per step
// (monitor commands, applet commands, XMODEM blocks); --dump writes the flash up to its last written byte
// when the chip restarts. The faults: another chip identification, another applet buffer size, an applet
// command that fails, a spoilt first XMODEM transfer of the image or every block of it refused, a transfer of
// the image never asked for but other bytes sent meanwhile, every 10 ms, no answers at all, and a device that
// stops reading after the given number of bytes. End of standard input exits.
#include "host/fw_tool/sam-ba.h"
#include "tools/sambasim/sambadevice.h"
#include "tools/sambasim/simterminal.h"
#include "tools/toolargs.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {

int usage()
{
    std::fprintf(
        stderr, "usage: sambasim [--uart] [--log FILE] [--dump FILE] [--chip-id HEX] [--buffer BYTES]\n"
                "                [--fail init|unlock|erase|write|lock|gpnvm]\n"
                "                [--xmodem cancel|c-reply|nak-once|nak-all|babble] [--silent] [--stall-after BYTES]\n");
    return 2;
}

constexpr int babbleMs = 10;

// One byte, unless the host has stopped reading and the terminal is full.
void babble(int master)
{
    pollfd out{master, POLLOUT, 0};
    if (::poll(&out, 1, 0) > 0 && (out.revents & POLLOUT))
        (void)!::write(master, &SambaDevice::babbleByte, 1);
}

} // namespace

int main(int argc, char **argv)
{
    const std::map<QString, int> commands = {{"init", int(appletCmd::Init)},     {"erase", int(appletCmd::EraseAll)},
                                             {"write", int(appletCmd::Write)},   {"lock", int(appletCmd::Lock)},
                                             {"unlock", int(appletCmd::Unlock)}, {"gpnvm", int(appletCmd::BootFlag)}};
    const std::map<QString, SambaFaults::Xmodem> xmodemFaults = {{"cancel", SambaFaults::Xmodem::Cancel},
                                                                 {"c-reply", SambaFaults::Xmodem::CrcReply},
                                                                 {"nak-once", SambaFaults::Xmodem::NakOnce},
                                                                 {"nak-all", SambaFaults::Xmodem::NakAll},
                                                                 {"babble", SambaFaults::Xmodem::Babble}};
    const QStringList args = argumentList(argc, argv);
    const QCommandLineOption uart("uart"), silent("silent"), logOption("log", "", "FILE"), dump("dump", "", "FILE"),
        chipId("chip-id", "", "HEX"), buffer("buffer", "", "BYTES"), fail("fail", "", "COMMAND"),
        xmodem("xmodem", "", "FAULT"), stall("stall-after", "", "BYTES");
    QCommandLineParser parser;
    if (parseToolArguments(parser, {uart, silent, logOption, dump, chipId, buffer, fail, xmodem, stall}, args).kind !=
            ArgumentFault::None ||
        !parser.positionalArguments().isEmpty() || (parser.isSet(fail) && !commands.count(parser.value(fail))) ||
        (parser.isSet(xmodem) && !xmodemFaults.count(parser.value(xmodem))))
        return usage();
    const auto text = [&](const QCommandLineOption &option) { return parser.value(option).toLocal8Bit(); };
    const SambaDevice::Link link = parser.isSet(uart) ? SambaDevice::Link::Uart : SambaDevice::Link::Usb;
    SambaFaults faults;
    faults.silent = parser.isSet(silent);
    if (parser.isSet(chipId))
        faults.chipId = uint32_t(std::strtoul(text(chipId).constData(), nullptr, 16));
    if (parser.isSet(buffer))
        faults.bufferSize = uint32_t(std::strtoul(text(buffer).constData(), nullptr, 10));
    if (parser.isSet(fail))
        faults.failCommand = commands.at(parser.value(fail));
    if (parser.isSet(xmodem))
        faults.xmodem = xmodemFaults.at(parser.value(xmodem));
    const std::string logPath = text(logOption).toStdString();
    const std::string dumpPath = text(dump).toStdString();
    const long stallAfter = parser.isSet(stall) ? std::atol(text(stall).constData()) : -1;
    FILE *log = nullptr;
    if (!logPath.empty() && !(log = std::fopen(logPath.c_str(), "w"))) {
        std::perror(logPath.c_str());
        return 1;
    }
    SimTerminal terminal;
    if (!terminal.open("sambasim"))
        return 1;
    SambaDevice device(link, faults, log);
    std::printf("ready %s\n", terminal.path.c_str());
    std::fflush(stdout);

    long received = 0;
    bool dumped = false;
    for (;;) {
        const bool reading = stallAfter < 0 || received < stallAfter;
        pollfd fds[2] = {{reading ? terminal.master : -1, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (::poll(fds, 2, device.babbling() ? babbleMs : -1) < 0 && errno != EINTR) {
            std::perror("sambasim: poll");
            return 1;
        }
        if (device.babbling())
            babble(terminal.master);
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char chunk[256];
            if (::read(STDIN_FILENO, chunk, sizeof chunk) <= 0)
                break;
        }
        if (!(fds[0].revents & POLLIN))
            continue;
        char chunk[4096];
        size_t want = sizeof chunk;
        if (stallAfter >= 0)
            want = std::min(want, size_t(stallAfter - received));
        const ssize_t n = ::read(terminal.master, chunk, want);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0) {
            std::perror("sambasim: read");
            return 1;
        }
        received += n;
        if (!terminal.writeAll(device.feed(chunk, size_t(n))))
            std::perror("sambasim: write");
        if (device.restarted && !dumped && !dumpPath.empty()) {
            dumped = true;
            if (!device.writeDump(dumpPath))
                std::perror(dumpPath.c_str());
        }
    }
    terminal.close();
    if (log)
        std::fclose(log);
    return 0;
}
