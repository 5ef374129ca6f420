#include "host/printjob.h"

#include "common/gcodesim.h"
#include "common/xcode.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QByteArray readProgramFile(const QString &path)
{
    // Not blocking: opening a FIFO would otherwise wait for a writer before its type can be looked at.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            throw QString("File not found \"%1\"").arg(path);
        throw QString("Cannot open \"%1\": %2").arg(path, qt_error_string(errno));
    }
    QFile file;
    file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    struct stat info;
    if (::fstat(fd, &info) != 0)
        throw QString("Cannot read \"%1\": %2").arg(path, qt_error_string(errno));
    if (!S_ISREG(info.st_mode))
        throw QString("\"%1\" is not a GCode file: only regular files can be printed").arg(path);
    if (info.st_size > maxProgramFileBytes)
        throw QString("\"%1\" is too large to print: %2 MB, at most %3 MB")
            .arg(path)
            .arg(info.st_size >> 20)
            .arg(maxProgramFileBytes >> 20);
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw QString("Cannot read \"%1\": %2").arg(path, file.errorString());
    return data;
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
