#pragma once
// The pseudo-terminal of a simulated device: the device keeps the master side and a slave descriptor of its
// own, so the host may close and reopen the path (at any baud rate) as often as it likes.
#include <string>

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
