// Plays arbitrary bytes as the boot loader's replies to a whole flashing run over a real pseudo-terminal: the
// client must end with one of its results or with "Timeout" when the replies run out, whatever they say
// (chip identification, applet status, buffer address and size, XMODEM answers). The first byte picks the
// mode. Pauses are skipped, so a run takes as long as its replies.
#include "host/fw_tool/flashapplet.h"
#include "host/fw_tool/fwsleep.h"
#include "host/fw_tool/sam-ba.h"

#include <QCoreApplication>
#include <QSerialPort>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

void noSleep(int, FwWait) {}

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

// The device side: replies are written into the master before the run; what the client sends is thrown away.
struct Line
{
    int master = -1;
    QString slavePath;

    Line()
    {
        int slave = -1;
        char name[256];
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
            std::abort();
        termios mode;
        ::tcgetattr(slave, &mode);
        ::cfmakeraw(&mode);
        ::tcsetattr(slave, TCSANOW, &mode);
        slavePath = name;
        std::thread([this] {
            char sink[4096];
            for (;;)
                if (::read(master, sink, sizeof sink) < 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }).detach();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char arg0[] = "fuzz_fwreplies";
    static char *argv[] = {arg0, nullptr};
    static QCoreApplication app(argc, argv);
    static Line line;
    static const QByteArray applet = loadFlashApplet();
    setFwSleeper(noSleep);
    qInstallMessageHandler(quiet);
    if (size == 0 || size > 3000)
        return 0;

    QSerialPort port(line.slavePath);
    if (!port.open(QIODevice::ReadWrite))
        std::abort();
    port.clear();
    ::tcflush(line.master, TCIOFLUSH);
    if (::write(line.master, data + 1, size - 1) != ssize_t(size - 1))
        return 0;
    SAM_BA client(&port, applet, QByteArray(300, '\x5A'), {});
    try {
        if (client.Program(data[0] & 1) > SAM_BA::AppletRefused)
            std::abort();
    } catch (const char *text) {
        if (std::strcmp(text, "Timeout") != 0)
            std::abort();
    }
    return 0;
}
