#include "host/printjob.h"

#include "common/files.h"
#include "common/gcodesim.h"
#include "common/xcode.h"

#include <algorithm>

QByteArray readProgramFile(const QString &path)
{
    return readDocument(path, {"GCode", "printed", "print"});
}

std::vector<float> buildTimeTable(const QByteArray &program)
{
    std::vector<float> table;
    if (program.isEmpty())
        return table;
    GCodeParser parser;
    parser.reset();
    parser.text = program.constData();
    table.push_back(0);
    int blocks = 0;
    const char *cursor = program.constData();
    while (cursor < program.constEnd()) {
        // The parser stops at a NUL; the link sends on behind one, so the estimate goes on too.
        if (!*cursor) {
            ++cursor;
            continue;
        }
        const int offset = int(cursor - program.constData());
        parser.parseCommand(&cursor);
        while (blocks < offset / timeTableStep) {
            table.push_back(parser.rec.time);
            ++blocks;
        }
    }
    // The estimate times the head's moves; without any, what it adds up (dwells, homing, an absurd P) is no
    // print time worth showing.
    if (parser.printLength + parser.travelLength <= 0)
        return {};
    for (; blocks < program.size() / timeTableStep; ++blocks)
        table.push_back(parser.rec.time);
    return table;
}

PrintJob::PrintJob(const QByteArray &data, const QString &path)
    : gcodePath(path), gcode(processXCode(data)), timeTable(buildTimeTable(gcode))
{
}

float PrintJob::estimatedElapsed(int position) const
{
    if (timeTable.empty())
        return 0;
    const int last = int(timeTable.size()) - 1;
    const int i = std::min(position / timeTableStep, last);
    const float a = timeTable[i];
    const float b = timeTable[std::min(i + 1, last)];
    return a + float(position % timeTableStep) / timeTableStep * (b - a);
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
