// A simulated SAM-BA boot loader on a pseudo-terminal, for tests, benchmarks and trying the host's firmware
// update without hardware.
//
// sambasim [--uart] [--log FILE] [--dump FILE] [--chip-id HEX] [--buffer BYTES]
//          [--fail init|unlock|erase|write|lock] [--xmodem cancel|c-reply|nak-once] [--silent]
//          [--stall-after BYTES]
//
// Prints "ready <terminal path>" once the host may open the path. Speaks the monitor over USB (raw data) or,
// with --uart, over a serial line (XMODEM-CRC data, applet starts echoed). --log writes one line per step
// (monitor commands, applet commands, XMODEM blocks); --dump writes the flash up to its last written byte
// when the chip restarts. The faults: another chip identification, another applet buffer size, an applet
// command that fails, a spoilt first XMODEM transfer of the image, no answers at all, and a device that stops
// reading after the given number of bytes. End of standard input exits.
#include "tools/sambasim/sambadevice.h"
#include "tools/sambasim/simterminal.h"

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
    std::fprintf(stderr, "usage: sambasim [--uart] [--log FILE] [--dump FILE] [--chip-id HEX] [--buffer BYTES]\n"
                         "                [--fail init|unlock|erase|write|lock] [--xmodem cancel|c-reply|nak-once]\n"
                         "                [--silent] [--stall-after BYTES]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    const std::map<std::string, int> commands = {{"init", 0}, {"erase", 1}, {"write", 2}, {"lock", 4}, {"unlock", 5}};
    const std::map<std::string, SambaFaults::Xmodem> xmodemFaults = {{"cancel", SambaFaults::Xmodem::Cancel},
                                                                     {"c-reply", SambaFaults::Xmodem::CrcReply},
                                                                     {"nak-once", SambaFaults::Xmodem::NakOnce}};
    SambaDevice::Link link = SambaDevice::Link::Usb;
    SambaFaults faults;
    std::string logPath, dumpPath;
    long stallAfter = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--uart")
            link = SambaDevice::Link::Uart;
        else if (arg == "--silent")
            faults.silent = true;
        else if (arg == "--log" && hasValue)
            logPath = argv[++i];
        else if (arg == "--dump" && hasValue)
            dumpPath = argv[++i];
        else if (arg == "--chip-id" && hasValue)
            faults.chipId = uint32_t(std::strtoul(argv[++i], nullptr, 16));
        else if (arg == "--buffer" && hasValue)
            faults.bufferSize = uint32_t(std::strtoul(argv[++i], nullptr, 10));
        else if (arg == "--stall-after" && hasValue)
            stallAfter = std::atol(argv[++i]);
        else if (arg == "--fail" && hasValue && commands.count(argv[i + 1]))
            faults.failCommand = commands.at(argv[++i]);
        else if (arg == "--xmodem" && hasValue && xmodemFaults.count(argv[i + 1]))
            faults.xmodem = xmodemFaults.at(argv[++i]);
        else
            return usage();
    }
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
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
            std::perror("sambasim: poll");
            return 1;
        }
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
