/*
 * Gives a simulated device its pseudo-terminal and sends its answers through it. openRawPty makes
 * the pair raw before anyone learns its path; SimTerminal::open then takes over both descriptors,
 * which close gives back.
 */
#include "tools/sambasim/simterminal.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

bool openRawPty(RawPty &pty)
{
    char name[PATH_MAX];
    if (::openpty(&pty.master, &pty.slave, name, nullptr, nullptr) != 0)
        return false;
    termios mode;
    ::tcgetattr(pty.slave, &mode);
    ::cfmakeraw(&mode);
    ::tcsetattr(pty.slave, TCSANOW, &mode);
    pty.path = name;
    return true;
}

bool SimTerminal::open(const char *who)
{
    RawPty pty;
    if (!openRawPty(pty)) {
        std::fprintf(stderr, "%s: pseudo-terminal: %s\n", who, std::strerror(errno));
        return false;
    }
    master = pty.master;
    // With no slave descriptor open, reads on the master would fail on Linux once the host closes
    // the path.
    keeper = pty.slave;
    path = pty.path;
    return true;
}

void SimTerminal::close()
{
    if (keeper >= 0)
        ::close(keeper);
    if (master >= 0)
        ::close(master);
    // Makes a second close harmless.
    keeper = master = -1;
}

bool SimTerminal::writeAll(const std::string &bytes) const
{
    // write may take only part of the bytes, so the loop goes on from there.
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
