// Plays arbitrary bytes as the boot loader's replies to a whole flashing run over a real pseudo-terminal. A
// device thread follows what the client sends and answers each request with the next bytes of the data: two
// for binary mode, four for a word read, a run of echo bytes after an applet start over the serial line, one
// byte per XMODEM start, packet and end. The client must end with one of its results or with "Timeout" when
// the replies run out, whatever they say (chip identification, applet status, buffer address and size, XMODEM
// answers). The first byte picks the mode. Pauses are skipped and polls kept short.
#include "host/fw_tool/flashapplet.h"
#include "host/fw_tool/fwsleep.h"
#include "host/fw_tool/sam-ba.h"
#include "tools/sambasim/simterminal.h"

#include <QCoreApplication>
#include <QSerialPort>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

void shortSleep(int, FwWait kind)
{
    if (kind == FwWait::Poll)
        ::usleep(100);
}

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

// The device side of the line: answers requests with the data's bytes in turn until they run out.
class ReplyPlayer
{
public:
    ReplyPlayer(int master, const uint8_t *data, size_t size, bool uart)
        : master(master), data(data), size(size), uart(uart), thread([this] { run(); })
    {
    }
    ~ReplyPlayer()
    {
        stop = true;
        thread.join();
    }

private:
    enum class Input { Command, Raw, Xmodem };

    void reply(size_t n)
    {
        n = std::min(n, size - used);
        if (n > 0 && ::write(master, data + used, n) > 0)
            used += n;
    }
    // XMODEM waits for a NAK or "C" before the first packet: the data's bytes go out until one of them is.
    void startXmodem()
    {
        while (used < size) {
            const char c = char(data[used]);
            reply(1);
            if (c == xmodemByte::Nak || c == xmodemByte::CrcRequest)
                return;
        }
    }
    void take(char c)
    {
        if (input == Input::Raw) {
            if (--rawLeft == 0)
                input = Input::Command;
            return;
        }
        if (input == Input::Xmodem) {
            if (packet.empty() && c == xmodemByte::Eot) {
                reply(1);
                input = Input::Command;
                return;
            }
            packet += c;
            if (packet.size() == 133) {
                packet.clear();
                const char answer = used < size ? char(data[used]) : xmodemByte::Ack;
                reply(1);
                if (answer != xmodemByte::Ack && answer != xmodemByte::Nak)
                    input = Input::Command;
            }
            return;
        }
        if (c != '#') {
            command += c;
            return;
        }
        const char letter = command.empty() ? '\0' : command[0];
        const size_t comma = command.find(',');
        const unsigned long argument =
            comma == std::string::npos ? 0 : std::strtoul(command.c_str() + comma + 1, nullptr, 16);
        command.clear();
        if (letter == 'N')
            reply(2);
        else if (letter == 'w')
            reply(4);
        else if (letter == 'G' && uart && used < size)
            reply(data[used] % 16 + 1);
        else if (letter == 'S' && uart) {
            input = Input::Xmodem;
            startXmodem();
        } else if (letter == 'S' && argument > 0) {
            input = Input::Raw;
            rawLeft = argument;
        }
    }
    void run()
    {
        char chunk[4096];
        while (!stop) {
            pollfd fd{master, POLLIN, 0};
            if (::poll(&fd, 1, 1) <= 0 || !(fd.revents & POLLIN))
                continue;
            const ssize_t n = ::read(master, chunk, sizeof chunk);
            for (ssize_t i = 0; i < n; ++i)
                take(chunk[i]);
        }
    }

    int master;
    const uint8_t *data;
    size_t size;
    size_t used = 0;
    bool uart;
    Input input = Input::Command;
    std::string command;
    std::string packet;
    unsigned long rawLeft = 0;
    std::atomic<bool> stop{false};
    std::thread thread;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char arg0[] = "fuzz_fwreplies";
    static char *argv[] = {arg0, nullptr};
    static QCoreApplication app(argc, argv);
    static const QByteArray applet = loadFlashApplet();
    setFwSleeper(shortSleep);
    qInstallMessageHandler(quiet);
    if (size == 0)
        return 0;

    RawPty pty;
    if (!openRawPty(pty))
        std::abort();
    {
        QSerialPort port(QString::fromStdString(pty.path));
        if (!port.open(QIODevice::ReadWrite))
            std::abort();
        const bool uart = data[0] & 1;
        ReplyPlayer device(pty.master, data + 1, size - 1, uart);
        SAM_BA client(&port, applet, QByteArray(300, '\x5A'), {});
        try {
            if (client.Program(uart ? SAM_BA::TransferMode::Xmodem : SAM_BA::TransferMode::Raw) > SAM_BA::ImageTooLarge)
                std::abort();
        } catch (const char *text) {
            if (std::strcmp(text, "Timeout") != 0)
                std::abort();
        }
    }
    ::close(pty.slave);
    ::close(pty.master);
    return 0;
}
