/*
 * Loads the flash applet from the program's resources and decides whether it may go to a port: a
 * placeholder applet is refused unless the port is a pseudo-terminal.
 */
#include "host/fw_tool/flashapplet.h"

#include "common/files.h"

#include <QSerialPortInfo>
#include <mutex>
#include <sys/stat.h>
#include <sys/sysmacros.h>

// Stands outside any namespace, as Q_INIT_RESOURCE requires.
static void initFwToolResources()
{
    Q_INIT_RESOURCE(fwtool);
}

namespace {

// Linux numbers the slave sides of its pseudo-terminals with these majors (UNIX98_PTY_SLAVE_MAJOR and the
// seven after it).
bool isPtySlave(const struct stat &st)
{
    return S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143;
}

} // namespace

QByteArray loadFlashApplet()
{
    static std::once_flag once;
    std::call_once(once, initFwToolResources);
    return readFile(":/bootloader.flash", true);
}

bool isPlaceholderApplet(const QByteArray &applet)
{
    return applet.startsWith(placeholderAppletMarker);
}

bool isPseudoTerminal(int fd)
{
    struct stat st;
    return fd >= 0 && ::fstat(fd, &st) == 0 && isPtySlave(st);
}

bool isPseudoTerminalPort(const QString &portName)
{
    // A bare name is looked up among the serial ports; an unknown one gives an empty path, stat
    // fails and the port counts as real hardware.
    const QString path = portName.startsWith('/') ? portName : QSerialPortInfo(portName).systemLocation();
    struct stat st;
    return ::stat(path.toLocal8Bit().constData(), &st) == 0 && isPtySlave(st);
}

bool appletRefusedFor(const QByteArray &applet, const QString &portName)
{
    return isPlaceholderApplet(applet) && !isPseudoTerminalPort(portName);
}
