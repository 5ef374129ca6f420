// Cuts an arbitrary program into the commands the link sends, the first byte choosing the bypass flags.
// Checks that the cursor only moves forward within the program and stops at its end, that every command
// is one trimmed line without a ";" comment (a ";" only in quotes) and is not bypassed, that
// the line count never passes the line ends there are, that skipping bypassed commands leaves the rest
// and the line count as they are, and that a dwell read from any command or from the raw bytes lies between
// no time and its cap; and that a program the load check passes holds a command and no NUL.
#include "host/linkprotocol.h"
#include "host/printjob.h"

#include <QList>
#include <cstdint>
#include <cstdlib>

namespace {

bool commentOutsideQuotes(const QByteArray &body)
{
    bool quoted = false;
    for (const char c : body) {
        quoted = quoted != (c == '"');
        if (c == ';' && !quoted)
            return true;
    }
    return false;
}

bool wellFormed(const QByteArray &command)
{
    const QByteArray body = command.chopped(1);
    return command.endsWith('\n') && !body.isEmpty() && body == body.trimmed() && !body.contains('\n') &&
           !body.contains('\r') && !commentOutsideQuotes(body) && !body.contains('\0');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const int bypass = data[0] & (BypassHeat | BypassFan);
    const QByteArray program(reinterpret_cast<const char *>(data) + 1, int(size - 1));
    const char *const begin = program.constData();
    const char *const end = begin + program.size();
    int lineEnds = 0;
    for (const char *p = begin; p < end; ++p)
        lineEnds += *p == '\n' || *p == '\r';

    const qint64 rawDwell = dwellMillis(program);
    if (rawDwell < 0 || rawDwell > 1000000000000)
        std::abort();
    QList<QByteArray> all, sent;
    int allLines = 0, sentLines = 0;
    for (const char *cursor = begin;;) {
        const char *before = cursor;
        const QByteArray command = tokenizeCommand(cursor, end, &allLines);
        if (cursor < before || cursor > end || (command.isEmpty() && cursor != end) ||
            (!command.isEmpty() && (cursor == before || !wellFormed(command))))
            std::abort();
        if (command.isEmpty())
            break;
        const qint64 dwell = dwellMillis(command);
        if (dwell < 0 || dwell > 1000000000000)
            std::abort();
        all.append(command);
    }
    for (const char *cursor = begin;;) {
        const QByteArray command = fetchProgramCommand(cursor, end, &sentLines, bypass);
        if (command.isEmpty())
            break;
        if (isBypassed(command, bypass))
            std::abort();
        sent.append(command);
    }
    QList<QByteArray> kept;
    for (const QByteArray &c : all)
        if (!isBypassed(c, bypass))
            kept.append(c);
    if (kept != sent || sentLines != allLines || allLines > lineEnds)
        std::abort();
    if (programRefusal(program).isEmpty() && (all.isEmpty() || program.contains('\0')))
        std::abort();
    return 0;
}
