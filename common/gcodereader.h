#pragma once
// How a line of G-code is cut into commands. The printer link cuts what it sends by these rules, the host's
// terminal what a person types, the load check what a file holds, and the parser what it simulates and times: so
// a line means the same to each of them as to the printer, which gets every command as the link cuts it.
//
// A text is given by its first byte and `end`, one past its last byte; a null `end` stands for a text that ends at
// its zero byte. A NUL ends a command either way; in a text with an `end`, comments may hold NULs.
#include <functional>

// How a command is read, decided by its first word.
enum class CommandKind {
    None,     // no command begins here: a line end, a ";" comment, a checksum's "*", a NUL or the text's end
    Code,     // a G, M or T code, its letter (either case) with a digit right behind it, that is no text command:
              // its parameters, up to the next command of its line
    Text,     // an M code whose argument is free text (isTextMCode): the message, file name or macro as written
    Numbered, // a line with its number ("N" and a digit) and maybe a checksum, "N10 G1 X1*80", as written
    Other,    // a named command ("PRINT_START BED=60"), a placeholder, any other word: as written
};

// A byte that ends a line: LF or CR (CR LF and LF CR are one line end to every reader).
inline bool isLineEnd(char c)
{
    return c == '\n' || c == '\r';
}

// Past what may stand before a command on its line: blanks, UTF-8 byte-order marks and bracket comments, and in a
// text with an `end` NULs too (a damaged or padded file), which are dropped like blanks; in a text without one the
// zero byte is its end. Stops at the command's first word, or where no command begins (a line end, a ";" comment, a
// checksum's "*", the text's end). `comment`, when given, is called with the "(" of each bracket comment passed.
const char *commandStart(const char *at, const char *end, const std::function<void(const char *)> &comment = {});

// A command's first word as the firmware reads it: its letter, upper-cased, and the number written right behind it.
struct CommandWord
{
    char letter = 0; // 0 at the text's end
    int number = -1; // -1 when no digit follows the letter; a number past a million reads as a million, no code
    bool is(char l, int n) const { return letter == l && number == n; }
};
CommandWord commandWord(const char *at, const char *end);

// Where the command of a numbered line begins: past the "N", its digits and the blanks behind them.
const char *afterLineNumber(const char *at, const char *end);

// The kind of the command whose first word begins at `at` (what stands before it already passed over:
// commandStart).
CommandKind commandKind(const char *at, const char *end);

// Where the command that begins at `at` ends. Every command ends at a NUL, a line end or a ";" comment. A Code
// command also ends at a checksum's "*", and where the next command of its line begins: a G or M code, or a T code
// when the command has a T already, as a word of its own after a blank or a bracket comment ("G28 M84" and
// "T0 T1" are two commands; "G28M84" and "M104 S200 T0" one). M42 takes one M word, its pin mode, as a parameter.
// Nothing in double quotes (to the closing quote or the line end) ends a command, and in a placeholder's braces
// neither a "*" nor a code word does. A bracket comment inside a Code command is passed over.
const char *commandEnd(const char *at, const char *end);

// Calls `run` with the stretches of the command from `at` to `stop` (its commandEnd) that the printer gets, in
// order: the whole command, except that a Code command's bracket comments (outside quotes and braces) are left out.
void commandRuns(const char *at, const char *stop, const std::function<void(const char *, const char *)> &run);

// Past the bracket comment that begins at `at` (a "("): just after its ")", or at its line's end when the line
// does not close it.
const char *bracketCommentEnd(const char *at, const char *end);

// Past the ";" comment or the checksum that begins at `at`: at its line's end.
const char *lineEnd(const char *at, const char *end);

// Where a byte stands in its command as the command is read byte by byte: inside double quotes or a placeholder's
// braces, nothing is a comment, a command letter or a parameter.
struct CommandNesting
{
    bool quoted = false;
    int braces = 0;

    // Takes the byte into account.
    void step(char c)
    {
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && c == '{')
            ++braces;
        else if (!quoted && c == '}' && braces > 0)
            --braces;
    }
    bool outside() const { return !quoted && braces == 0; }
};

// A UTF-8 byte-order mark, which an editor may put before a file's first line: no part of any command.
bool isByteOrderMark(const char *at, const char *end);

// M commands whose argument is free text (a message, a file name, a stored macro), which the firmware reads whole:
// M0, M1, M16, M23, M28, M30, M32, M33, M117, M118, M810 to M819, M928. A code that is not one of them (-1 too) is
// false.
bool isTextMCode(int code);
