#include "tools/sambasim/simterminal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

bool SimTerminal::open(const char *who)
{
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        std::fprintf(stderr, "%s: pseudo-terminal: %s\n", who, std::strerror(errno));
        return false;
    }
    path = ::ptsname(master);
    keeper = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    if (keeper < 0) {
        std::fprintf(stderr, "%s: terminal: %s\n", who, std::strerror(errno));
        return false;
    }
    // Raw until the host sets its own mode: no echo of our answers, no line editing.
    termios mode;
    ::tcgetattr(keeper, &mode);
    ::cfmakeraw(&mode);
    ::tcsetattr(keeper, TCSANOW, &mode);
    return true;
}

void SimTerminal::close()
{
    if (keeper >= 0)
        ::close(keeper);
    if (master >= 0)
        ::close(master);
    keeper = master = -1;
}

bool SimTerminal::writeAll(const std::string &bytes) const
{
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(master, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}
