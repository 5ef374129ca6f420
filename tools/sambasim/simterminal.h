#pragma once
// Pseudo-terminals for the simulated devices and for the tests that play a device themselves.
#include <string>

// Both sides of a pseudo-terminal whose slave side starts raw, as a device's line does until the host sets
// its own mode: no echo of the device's answers, no line editing, all eight bits through.
struct RawPty
{
    int master = -1;
    int slave = -1;
    std::string path; // the slave side, which the host opens
};

// Opens a fresh one; false, with errno telling why, when the system has none to give.
bool openRawPty(RawPty &pty);

// The pseudo-terminal of a simulated device: the device keeps the master side and a slave descriptor of its
// own, so the host may close and reopen the path (at any baud rate) as often as it likes.
struct SimTerminal
{
    int master = -1;
    int keeper = -1;
    std::string path;

    // Opens a raw terminal; on failure prints why, prefixed by who, and returns false.
    bool open(const char *who);
    void close();
    // Writes every byte; false when the terminal refused them.
    bool writeAll(const std::string &bytes) const;
};
