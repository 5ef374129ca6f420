#pragma once
// The two readers of the printer link that need no port: the program tokenizer, which cuts a G-code
// program into the commands the link sends one per acknowledgement, and the reply reader, which cuts the
// printer's byte stream into its text and binary channels and their reply lines.
#include <QByteArray>
#include <atomic>

// Reads the next command of the program bytes from `cursor` to `end`, trimmed, with a LF appended; empty when
// the program ends (or `cursor` is null). Blanks, NULs, UTF-8 byte-order marks and bracket comments before a command
// are passed over. The commands are cut as the G-code reader cuts them (common/gcodereader.h): "G28 M84" and
// "T0 T1" go as two; text commands, numbered lines, named commands and placeholders go as written. A code
// command's bracket comments are left out, and a space is put before its extruder letter where that stands right
// after a number ("G1X10E1.5" goes as "G1X10 E1.5"). The cursor moves past the command, the ";" comment or
// checksum after it and one line end; `lines`, when given, counts the line ends passed, so blank and comment-only
// lines count and a line of two commands counts once.
QByteArray tokenizeCommand(const char *&cursor, const char *end, int *lines);

// How long the command keeps the printer busy by its own order, before the printer acknowledges it: the dwell
// of a G4, P in milliseconds or S in seconds (the longer when both are given), in milliseconds; 0 for every
// other command. The command is read as the G-code reader cuts it: comments are no parameters.
qint64 dwellMillis(const QByteArray &command);

// Program commands the link may skip.
enum BypassFlag {
    BypassHeat = 1, // M104, M109, M140, M190
    BypassFan = 2,  // M106, M107, M126, M127
};
// True when the command is an M code, its number written directly after the letter, that a set flag skips.
bool isBypassed(const QByteArray &command, int bypassFlags);
// The next command to send: tokenizeCommand, passing over the bypassed commands, whose lines count all the same.
QByteArray fetchProgramCommand(const char *&cursor, const char *end, int *lines, int bypassFlags);

// Where the printer's byte stream stands between reads: the channel of the next byte and each channel's
// bytes after its last complete reply line.
struct ReplyStreams
{
    bool inBinaryFrame = false;
    QByteArray textLine;
    QByteArray binaryLine;
};

// What the reply lines of one read ask of the link beyond their acknowledgements.
struct ReplyEffects
{
    bool restarted = false;   // "start" came: the lines after it and both unfinished lines are gone
    QByteArray hardwareError; // the last fault line ("!!", "!! ...", "Error:..."), empty when none
    bool busy = false;        // the firmware said on the text channel that it is still at work ("echo:busy: ...")
};

// An unfinished reply line keeps at most this many bytes; the rest of it is dropped. Longer lines cannot be
// one of the short replies, and their beginning, which tells faults and reports apart, stays.
constexpr int maxReplyLine = 64 * 1024;

// Appends the bytes to the channel's unfinished line and applies every complete line (cut at LF, a CR before
// the LF taken as part of the line end, NULs at its start passed over, compared without otherwise trimming): "ok" or
// "ok ..." lowers *acks, never below 0 (a null counter: the binary channel); a fault line, and on the text channel a
// busy line, is noted in `effects`; "start" empties the buffer and ends the walk.
void parseReplyLines(QByteArray &buffer, const QByteArray &bytes, std::atomic<int> *acks, ReplyEffects &effects);

// Splits received bytes into the channels (bytes between "@" and "#" are binary; the two frame bytes belong
// to neither), reads the reply lines of both, and returns the text-channel bytes. "start" on either channel
// empties both unfinished lines and sets the count of outstanding lines to 0.
QByteArray readReplies(ReplyStreams &streams, const QByteArray &bytes, std::atomic<int> &pendingTextReplies,
                       ReplyEffects &effects);
