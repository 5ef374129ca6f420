#pragma once
// The two readers of the printer link that need no port: the program tokenizer, which cuts a G-code
// program into the commands the link sends one per acknowledgement, and the reply reader, which cuts the
// printer's byte stream into its text and binary channels and their reply lines.
#include <QByteArray>
#include <atomic>

// Reads the next command of the program bytes from `cursor` to `end`, trimmed, with a LF appended; empty when
// the program ends (or `cursor` is null). Blanks, NULs and UTF-8 byte-order marks before a command are passed over.
// Its first word decides how a command is read:
// - A G, M or T code, its letter (either case) with a digit right behind it, that is no text command: the command
//   ends at a NUL, a line end, a ";" comment, or where the next command of the line begins: a G or M code, or a
//   T code when the command already has a T, as a word of its own after a blank ("G28 M84", "T0 T1" are two
//   commands; "M104 S200 T0" one). A bracket comment is left out and the command goes on behind it. A space is
//   put before its extruder letter where that stands right after a number ("G1X10E1.5" goes as "G1X10 E1.5").
// - Anything else goes as written, up to a NUL, a line end or a ";" comment: the text commands (isTextMCode: M0,
//   M1, M117, ...), numbered lines with their checksum ("N10 G1 X1*80"), named commands ("PRINT_START BED=60"),
//   lines that begin with a placeholder or any other word.
// Nothing in double quotes (to the closing quote or the line end) or in a placeholder's braces ends a command or
// counts as a command letter, a comment or the extruder letter. A bracket comment at a command's start ends at
// its ")" or its line end. The cursor moves past the command, the ";" comment after it and one line end; `lines`,
// when given, counts the line ends passed, so blank and comment-only lines count and a line of two commands
// counts once.
QByteArray tokenizeCommand(const char *&cursor, const char *end, int *lines);

// How long the command keeps the printer busy by its own order, before the printer acknowledges it: the dwell
// of a G4, P in milliseconds or S in seconds (the longer when both are given), in milliseconds; 0 for every
// other command. A ";" or "(" ends the command's parameters.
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
