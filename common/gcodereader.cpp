#include "common/gcodereader.h"

#include <algorithm>

namespace {

// True while `c` stands inside the text: before `end`, or before the zero byte of a text without one.
inline bool within(const char *c, const char *end)
{
    return end ? c < end : *c != 0;
}

// The byte k places after `at`; 0 past the text's end.
inline char byteAt(const char *at, const char *end, int k)
{
    for (int i = 0; i < k; ++i) {
        if (!within(at + i, end))
            return 0;
    }
    return within(at + k, end) ? at[k] : 0;
}

inline bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

inline bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

inline char upper(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

// The letters that begin a G, M or T code, in either case.
inline bool isCodeLetter(char c)
{
    const char u = upper(c);
    return u == 'G' || u == 'M' || u == 'T';
}

// The bytes of a word or a number: letters, digits, the point and the signs.
struct WordBytes
{
    bool is[256];
    constexpr WordBytes() : is()
    {
        for (int c = 0; c < 256; ++c)
            is[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '+';
    }
};
constexpr WordBytes wordBytes;

inline bool isWordByte(char c)
{
    return wordBytes.is[static_cast<unsigned char>(c)];
}

// A letter with the number written right behind it: "G1", "m84", "T0", "N10".
bool isNumberedWord(const char *at, const char *end, char letter)
{
    return upper(byteAt(at, end, 0)) == letter && isDigit(byteAt(at, end, 1));
}

bool beginsCode(const char *at, const char *end)
{
    return isNumberedWord(at, end, 'G') || isNumberedWord(at, end, 'M') || isNumberedWord(at, end, 'T');
}

// The number of an M code written directly after its letter; -1 for any other word.
int mCode(const char *at, const char *end)
{
    const CommandWord word = commandWord(at, end);
    return word.letter == 'M' ? word.number : -1;
}

// A command read as written, up to a NUL, a line end or a ";" outside quotes.
const char *wholeEnd(const char *at, const char *end)
{
    bool quoted = false;
    const char *c = at;
    for (; within(c, end) && *c && !isLineEnd(*c) && (quoted || *c != ';'); ++c)
        quoted = quoted != (*c == '"');
    return c;
}

const char *codeEnd(const char *at, const char *end)
{
    const char letter = upper(*at);
    const bool takesPinMode = mCode(at, end) == 42;
    bool hadT = letter == 'T', hadPinMode = false;
    bool wordStart = false; // the command's own first word does not end it
    CommandNesting nesting;
    const char *c = at;
    while (within(c, end) && *c && !isLineEnd(*c)) {
        const char b = *c;
        if (b == ';' && !nesting.quoted)
            break;
        if (nesting.outside()) {
            if (b == '*')
                break;
            if (b == '(') {
                // The comment stands between two words, never inside one.
                c = bracketCommentEnd(c, end);
                wordStart = true;
                continue;
            }
            if (wordStart && isCodeLetter(b) && beginsCode(c, end)) {
                const char next = upper(b);
                if (next == 'T' && !hadT)
                    hadT = true;
                else if (next == 'M' && takesPinMode && !hadPinMode)
                    hadPinMode = true;
                else
                    break;
            }
        }
        nesting.step(b);
        wordStart = isBlank(b) && nesting.outside();
        ++c;
        // Within a word its letters, digits and signs end nothing and nest nothing: the rest of it is passed at once.
        if (!wordStart)
            while (within(c, end) && isWordByte(*c))
                ++c;
    }
    return c;
}

} // namespace

const char *commandStart(const char *at, const char *end, const std::function<void(const char *)> &comment)
{
    const char *c = at;
    for (;;) {
        if (!within(c, end))
            return c;
        if (isBlank(*c) || !*c) {
            ++c;
        } else if (isByteOrderMark(c, end)) {
            c += 3;
        } else if (*c == '(') {
            if (comment)
                comment(c);
            c = bracketCommentEnd(c, end);
        } else {
            return c;
        }
    }
}

CommandWord commandWord(const char *at, const char *end)
{
    CommandWord word;
    if (!within(at, end))
        return word;
    word.letter = upper(*at);
    for (const char *c = at + 1; within(c, end) && isDigit(*c); ++c)
        word.number = std::min(std::max(word.number, 0) * 10 + (*c - '0'), 1000000);
    return word;
}

const char *afterLineNumber(const char *at, const char *end)
{
    const char *c = at;
    if (within(c, end))
        ++c;
    while (within(c, end) && isDigit(*c))
        ++c;
    while (within(c, end) && isBlank(*c))
        ++c;
    return c;
}

CommandKind commandKind(const char *at, const char *end)
{
    const char c = byteAt(at, end, 0);
    if (!c || isLineEnd(c) || c == ';' || c == '*')
        return CommandKind::None;
    if (isNumberedWord(at, end, 'G') || isNumberedWord(at, end, 'T'))
        return CommandKind::Code;
    if (isNumberedWord(at, end, 'M'))
        return isTextMCode(mCode(at, end)) ? CommandKind::Text : CommandKind::Code;
    if (isNumberedWord(at, end, 'N'))
        return CommandKind::Numbered;
    return CommandKind::Other;
}

const char *commandEnd(const char *at, const char *end)
{
    switch (commandKind(at, end)) {
    case CommandKind::None:
        return at;
    case CommandKind::Code:
        return codeEnd(at, end);
    default:
        return wholeEnd(at, end);
    }
}

void commandRuns(const char *at, const char *stop, const std::function<void(const char *, const char *)> &run)
{
    if (commandKind(at, stop) != CommandKind::Code) {
        run(at, stop);
        return;
    }
    CommandNesting nesting;
    const char *from = at;
    for (const char *c = at; c < stop;) {
        if (*c == '(' && nesting.outside()) {
            run(from, c);
            c = from = bracketCommentEnd(c, stop);
            continue;
        }
        nesting.step(*c);
        ++c;
    }
    run(from, stop);
}

const char *bracketCommentEnd(const char *at, const char *end)
{
    const char *c = at + 1;
    while (within(c, end) && *c != ')' && !isLineEnd(*c))
        ++c;
    return within(c, end) && *c == ')' ? c + 1 : c;
}

const char *lineEnd(const char *at, const char *end)
{
    const char *c = at;
    while (within(c, end) && !isLineEnd(*c))
        ++c;
    return c;
}

bool isByteOrderMark(const char *at, const char *end)
{
    return byteAt(at, end, 0) == '\xEF' && byteAt(at, end, 1) == '\xBB' && byteAt(at, end, 2) == '\xBF';
}

bool isTextMCode(int code)
{
    static const int textCodes[] = {0, 1, 16, 23, 28, 30, 32, 33, 117, 118, 928};
    return (code >= 810 && code <= 819) ||
           std::find(std::begin(textCodes), std::end(textCodes), code) != std::end(textCodes);
}
