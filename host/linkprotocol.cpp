#include "host/linkprotocol.h"

#include "common/gcodereader.h"
#include "host/printerwire.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

char upper(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

const int heatCodes[] = {104, 109, 140, 190};
const int fanCodes[] = {106, 107, 126, 127};

template<size_t N> bool listed(const int (&codes)[N], int code)
{
    return std::find(std::begin(codes), std::end(codes), code) != std::end(codes);
}

// The firmware wants the extruder letter apart from the number before it ("G1X10 E1.5"), once a command;
// letters in quotes and placeholders are text, not parameters.
void spaceBeforeExtruder(QByteArray &command)
{
    CommandNesting nesting;
    for (int at = 0; at < command.size(); ++at) {
        const char c = command[at];
        nesting.step(c);
        if (nesting.outside() && at > 0 && upper(c) == 'E' && (isDigit(command[at - 1]) || command[at - 1] == '.')) {
            command.insert(at, ' ');
            return;
        }
    }
}

// The text of the command from `at` to `stop` as the printer gets it: a bracket comment inside a code command
// stands between two words, so one blank takes its place.
QByteArray commandText(const char *at, const char *stop, CommandKind kind)
{
    QByteArray command;
    commandRuns(at, stop, [&command](const char *from, const char *to) {
        if (!command.isEmpty()) {
            while (!command.isEmpty() && isBlank(command.back()))
                command.chop(1);
            command += ' ';
            while (from < to && isBlank(*from))
                ++from;
        }
        command.append(from, int(to - from));
    });
    command = command.trimmed();
    if (kind == CommandKind::Code)
        spaceBeforeExtruder(command);
    return command;
}

enum class ReplyKind { Other, Ack, Restart, Fault, Busy };

template<size_t N> bool startsWith(const char *line, int size, const char (&text)[N])
{
    return size >= int(N - 1) && std::memcmp(line, text, N - 1) == 0;
}

template<size_t N> bool equals(const char *line, int size, const char (&text)[N])
{
    return size == int(N - 1) && std::memcmp(line, text, N - 1) == 0;
}

ReplyKind classify(const char *line, int size)
{
    using namespace printerwire;
    if (equals(line, size, Ack) || startsWith(line, size, AckWithData))
        return ReplyKind::Ack;
    if (equals(line, size, Restart))
        return ReplyKind::Restart;
    if (equals(line, size, Fault) || startsWith(line, size, FaultWithText) || startsWith(line, size, ErrorPrefix))
        return ReplyKind::Fault;
    if (startsWith(line, size, BusyPrefix))
        return ReplyKind::Busy;
    return ReplyKind::Other;
}

void lowerNotBelowZero(std::atomic<int> &counter)
{
    int v = counter.load();
    while (v > 0 && !counter.compare_exchange_weak(v, v - 1)) {
    }
}

// A dwell longer than this is taken as this long; the sum with a silence limit stays far from overflowing.
constexpr double longestDwellMs = 1e12;

} // namespace

qint64 dwellMillis(const QByteArray &command)
{
    const QByteArray text = command.trimmed();
    const char *at = text.constData();
    const char *const end = at + text.size();
    if (commandKind(at, end) != CommandKind::Code)
        return 0;
    // What the printer gets of the command, as the reader cuts it: no comment, no next command.
    QByteArray words;
    commandRuns(at, commandEnd(at, end),
                [&words](const char *from, const char *to) { words.append(from, int(to - from)); });
    const char *const stop = words.constData() + words.size();
    if (!commandWord(words.constData(), stop).is('G', 4))
        return 0;
    const char *c = words.constData() + 1;
    double longest = 0;
    for (; c < stop; ++c) {
        const char letter = upper(*c);
        if (letter != 'P' && letter != 'S')
            continue;
        // The firmware reads the number right behind its letter; a missing one reads as 0.
        const double value = std::strtod(QByteArray(c + 1, int(stop - c - 1)).constData(), nullptr);
        const double ms = letter == 'S' ? value * 1000 : value;
        if (ms > longest) // NaN is no dwell
            longest = ms;
    }
    return qint64(std::min(longest, longestDwellMs));
}

QByteArray tokenizeCommand(const char *&cursor, const char *end, int *lines)
{
    if (!cursor)
        return {};
    const auto at = [&cursor, end] { return cursor < end ? *cursor : '\0'; };
    for (;;) {
        cursor = commandStart(cursor, end);
        QByteArray command;
        const CommandKind kind = commandKind(cursor, end);
        if (kind != CommandKind::None) {
            const char *const stop = commandEnd(cursor, end);
            command = commandText(cursor, stop, kind);
            cursor = stop;
        }
        // A ";" comment, or the checksum of a code command.
        if (at() == ';' || at() == '*')
            cursor = lineEnd(cursor, end);
        if (isLineEnd(at())) {
            const char first = *cursor++;
            // CR LF and LF CR are one line end.
            if (isLineEnd(at()) && *cursor != first)
                ++cursor;
            if (lines)
                ++*lines;
        }
        if (!command.isEmpty())
            return command + '\n';
        if (cursor >= end)
            return {};
    }
}

bool isBypassed(const QByteArray &command, int bypassFlags)
{
    if (!bypassFlags)
        return false;
    const CommandWord word = commandWord(command.constData(), command.constEnd());
    const int code = word.letter == 'M' ? word.number : -1;
    return code >= 0 && (((bypassFlags & BypassHeat) && listed(heatCodes, code)) ||
                         ((bypassFlags & BypassFan) && listed(fanCodes, code)));
}

QByteArray fetchProgramCommand(const char *&cursor, const char *end, int *lines, int bypassFlags)
{
    for (;;) {
        QByteArray command = tokenizeCommand(cursor, end, lines);
        if (command.isEmpty() || !isBypassed(command, bypassFlags))
            return command;
    }
}

void parseReplyLines(QByteArray &buffer, const QByteArray &bytes, std::atomic<int> *acks, ReplyEffects &effects)
{
    if (bytes.isEmpty())
        return;
    buffer.append(bytes);
    int start = 0;
    for (int lf; (lf = buffer.indexOf('\n', start)) >= 0; start = lf + 1) {
        const char *line = buffer.constData() + start;
        int size = lf - start;
        // Some firmwares end their replies with CR LF; the CR is no part of the reply. A USB serial adapter sends
        // NULs when the port opens again, which are no part of the reply behind them either.
        if (size > 0 && line[size - 1] == '\r')
            --size;
        for (; size > 0 && *line == '\0'; --size)
            ++line;
        switch (classify(line, size)) {
        case ReplyKind::Ack:
            if (acks)
                lowerNotBelowZero(*acks);
            break;
        case ReplyKind::Restart:
            effects.restarted = true;
            buffer.clear();
            return;
        case ReplyKind::Fault:
            effects.hardwareError = QByteArray(line, size);
            break;
        case ReplyKind::Busy:
            effects.busy = effects.busy || acks != nullptr;
            break;
        case ReplyKind::Other:
            break;
        }
    }
    buffer.remove(0, start);
    if (buffer.size() > maxReplyLine)
        buffer.truncate(maxReplyLine);
}

QByteArray readReplies(ReplyStreams &streams, const QByteArray &bytes, std::atomic<int> &pendingTextReplies,
                       ReplyEffects &effects)
{
    QByteArray text, binary;
    for (const char c : bytes) {
        if (c == printerwire::FrameOpen)
            streams.inBinaryFrame = true;
        else if (c == printerwire::FrameClose)
            streams.inBinaryFrame = false;
        else
            (streams.inBinaryFrame ? binary : text).append(c);
    }
    parseReplyLines(streams.textLine, text, &pendingTextReplies, effects);
    if (effects.restarted) {
        streams.binaryLine.clear();
        pendingTextReplies = 0;
    }
    const bool restartedByText = effects.restarted;
    parseReplyLines(streams.binaryLine, binary, nullptr, effects);
    if (effects.restarted && !restartedByText) {
        streams.textLine.clear();
        pendingTextReplies = 0;
    }
    return text;
}
