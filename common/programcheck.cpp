#include "common/programcheck.h"

#include "common/gcodereader.h"

#include <algorithm>

namespace {

// The line (from 1) of the byte at `at`; counted only for a refusal.
int lineOf(const QByteArray &program, int at)
{
    int line = 1;
    for (int i = 0; i < at; ++i) {
        if (program[i] == '\n' || (program[i] == '\r' && (i + 1 >= program.size() || program[i + 1] != '\n')))
            ++line;
    }
    return line;
}

// " at line N (byte B)" for the byte at `at`.
QString where(const QByteArray &program, int at)
{
    return QString(" at line %1 (byte %2)").arg(lineOf(program, at)).arg(at);
}

// The length of the UTF-8 sequence that starts at `at`: 0 when the bytes there are no valid UTF-8 character.
int utf8Length(const QByteArray &bytes, int at)
{
    const auto byte = [&bytes](int i) { return i < bytes.size() ? uchar(bytes[i]) : uchar(0); };
    const uchar lead = byte(at);
    const int length = lead >= 0xC2 && lead <= 0xDF   ? 2
                       : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                      : 0;
    // The second byte's range rules out overlong forms, surrogates and code points past U+10FFFF.
    const uchar low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    const uchar high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    if (!length || byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (int i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF)
            return 0;
    }
    return length;
}

// The offset of the first byte from `from` to `to` that is no part of UTF-8 text; -1 when there is none.
int firstNonText(const QByteArray &program, int from, int to)
{
    for (int at = from; at < to;) {
        if (uchar(program[at]) < 0x80) {
            ++at;
            continue;
        }
        const int length = utf8Length(program, at);
        if (!length)
            return at;
        at += length;
    }
    return -1;
}

// A numbered line's own command, behind its number: whether it is a G, M or T code.
bool numberedCode(const char *line, const char *stop)
{
    const CommandKind kind = commandKind(afterLineNumber(line, stop), stop);
    return kind == CommandKind::Code || kind == CommandKind::Text;
}

} // namespace

QString programRefusal(const QByteArray &program)
{
    if (program.isEmpty())
        return "is empty";
    for (int at = 0; at < program.size(); ++at) {
        const uchar c = uchar(program[at]);
        if (c == 0)
            return "is not GCode: a NUL byte" + where(program, at);
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F)
            return QString("is not GCode: a control byte 0x%1").arg(c, 2, 16, QLatin1Char('0')) + where(program, at);
    }
    const char *const begin = program.constData(), *const end = begin + program.size();
    bool codeSeen = false;
    const char *firstWord = nullptr, *firstWordEnd = nullptr;
    for (const char *c = begin; c < end;) {
        c = commandStart(c, end);
        if (c < end && isLineEnd(*c)) {
            ++c;
            continue;
        }
        const CommandKind kind = commandKind(c, end);
        if (kind == CommandKind::None) {
            c = lineEnd(c, end);
            continue;
        }
        const char *const stop = commandEnd(c, end);
        int bad = -1;
        commandRuns(c, stop, [&](const char *from, const char *to) {
            if (bad < 0)
                bad = firstNonText(program, int(from - begin), int(to - begin));
        });
        if (bad >= 0)
            return "is not GCode: bytes that are not text" + where(program, bad);
        if (kind == CommandKind::Code || kind == CommandKind::Text ||
            (kind == CommandKind::Numbered && numberedCode(c, stop)))
            codeSeen = true;
        else if (!firstWord)
            firstWord = c, firstWordEnd = stop;
        c = stop;
    }
    if (codeSeen)
        return QString();
    if (!firstWord)
        return "holds no GCode command, only comments and blank lines";
    const QString words = QString::fromUtf8(firstWord, int(firstWordEnd - firstWord)).trimmed();
    return QString("is not GCode: no line holds a G, M or T command; line %1 reads \"%2\"")
        .arg(lineOf(program, int(firstWord - begin)))
        .arg(words.left(60));
}
