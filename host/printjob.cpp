#include "host/printjob.h"

#include "common/files.h"
#include "common/gcodesim.h"
#include "common/xcode.h"

#include <algorithm>

QByteArray readProgramFile(const QString &path)
{
    return readDocument(path, {"GCode", "printed", "print"});
}

namespace {

constexpr float longestEstimateSeconds = 366 * 24 * 3600.0f;

} // namespace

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
    // A program that takes no time (no move, dwell or homing) has nothing to show, and a total beyond a year is an
    // absurd dwell's, no print time.
    if (!(parser.rec.time > 0 && parser.rec.time <= longestEstimateSeconds))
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
