#include "host/printjob.h"

#include "common/files.h"
#include "common/gcodesim.h"
#include "common/xcode.h"
#include "host/linkprotocol.h"

#include <algorithm>

QByteArray readProgramFile(const QString &path)
{
    return readDocument(path, {"GCode", "printed", "print"});
}

namespace {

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

bool hasCommand(const QByteArray &program)
{
    const char *cursor = program.constData();
    return !tokenizeCommand(cursor, program.constEnd(), nullptr).isEmpty();
}

} // namespace

QString programRefusal(const QByteArray &program)
{
    if (program.isEmpty())
        return "is empty";
    int line = 1;
    enum { Code, LineComment, BracketComment } in = Code;
    for (int at = 0; at < program.size();) {
        const uchar c = uchar(program[at]);
        // Built only for a refusal: the check reads every byte of the file.
        const auto where = [&line, &at] { return QString(" at line %1 (byte %2)").arg(line).arg(at); };
        if (c == 0)
            return "is not GCode: a NUL byte" + where();
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F)
            return QString("is not GCode: a control byte 0x%1").arg(c, 2, 16, QLatin1Char('0')) + where();
        if (c == '\n' || c == '\r') {
            // CR LF is one line end.
            at += c == '\r' && at + 1 < program.size() && program[at + 1] == '\n' ? 2 : 1;
            ++line;
            in = Code;
            continue;
        }
        if (c >= 0x80) {
            const int length = utf8Length(program, at);
            if (!length && in == Code)
                return "is not GCode: bytes that are not text" + where();
            at += std::max(length, 1);
            continue;
        }
        if (in == Code && c == ';')
            in = LineComment;
        else if (in == Code && c == '(')
            in = BracketComment;
        else if (in == BracketComment && c == ')')
            in = Code;
        ++at;
    }
    if (!hasCommand(program))
        return "holds no GCode command, only comments and blank lines";
    return QString();
}

std::vector<float> buildTimeTable(const QByteArray &program)
{
    std::vector<float> table;
    if (program.isEmpty())
        return table;
    GCodeParser parser;
    parser.reset();
    parser.text = program.constData();
    int boundary = 0; // the byte whose entry comes next
    const char *cursor = program.constData();
    while (cursor < program.constEnd()) {
        // The parser stops at a NUL; the link sends on behind one, so the estimate goes on too.
        if (!*cursor) {
            ++cursor;
            continue;
        }
        // An entry holds the time of the commands that begin before its byte: the one beginning there is still
        // to print when the link stands at it.
        const int offset = int(cursor - program.constData());
        for (; boundary <= offset; boundary += timeTableStep)
            table.push_back(parser.rec.time);
        parser.parseCommand(&cursor);
    }
    // The estimate times the head's moves; without any, what it adds up (dwells, homing, an absurd P) is no
    // print time worth showing.
    if (parser.printLength + parser.travelLength <= 0)
        return {};
    for (; boundary <= program.size(); boundary += timeTableStep)
        table.push_back(parser.rec.time);
    // The last entry is the program's end, so the total holds its last commands too.
    if (program.size() % timeTableStep)
        table.push_back(parser.rec.time);
    return table;
}

PrintJob::PrintJob(const QByteArray &data, const QString &path)
    : gcodePath(path), gcode(processXCode(data)), timeTable(buildTimeTable(gcode))
{
}

PrintJob PrintJob::load(const QString &path)
{
    PrintJob job(readProgramFile(path), path);
    const QString refusal = programRefusal(job.gcode);
    if (!refusal.isEmpty())
        throw QString("\"%1\" %2").arg(path, refusal);
    return job;
}

float PrintJob::estimatedElapsed(int position) const
{
    if (timeTable.empty())
        return 0;
    const int last = int(timeTable.size()) - 1;
    const int i = std::min(position / timeTableStep, last);
    const float a = timeTable[i];
    if (i == last)
        return a;
    // The last step ends with the program, short of a whole step.
    const int step = std::max(1, std::min(timeTableStep, int(gcode.size()) - i * timeTableStep));
    const float f = std::min(1.0f, float(position - i * timeTableStep) / step);
    return a + f * (timeTable[i + 1] - a);
}

float PrintJob::estimatedTotal() const
{
    return timeTable.empty() ? 0 : timeTable.back();
}

bool PrintJob::isInProgressAt(int position) const
{
    return position > 0 && position < gcode.size();
}

bool PrintJob::isFinishedAt(int position) const
{
    return !gcode.isEmpty() && position >= gcode.size();
}
