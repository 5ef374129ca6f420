#pragma once
// A G-code program loaded for printing: its text as the link sends it, the file it came from and the estimated
// print time along it. A plain value: the panel keeps one and gives its text to the link; where the link stands
// in it (the link's program position, a byte offset) is passed in.
#include "common/programcheck.h"

#include <QByteArray>
#include <QString>
#include <vector>

// The bytes of a program file to print, read as readDocument reads; the link walks it by int offsets, which
// maxDocumentBytes keeps within reach. Throws a QString message as readDocument does.
QByteArray readProgramFile(const QString &path);

// Program bytes per entry of a time table.
constexpr int timeTableStep = 256;

// Seconds of print at every timeTableStep bytes and at the end: entry k is the time of the commands that begin
// before byte k * timeTableStep, and a last entry, the total, stands for the program's end when its size is not a
// whole number of steps; so there are ceil(size / timeTableStep) + 1 entries. Empty for a program the simulation
// gives no time (an empty one too) or more than a year. The estimate goes on behind a NUL byte, as the link does.
std::vector<float> buildTimeTable(const QByteArray &program);

struct PrintJob
{
    PrintJob() = default;
    // The data as G-code (an XCode stream is converted) with its time table. A damaged XCode stream throws, as
    // processXCode does: a part of it would print as a shorter program.
    PrintJob(const QByteArray &data, const QString &path);

    // Seconds of print up to the position, between the table's entries in proportion (the last step as long as
    // what is left of the program); 0 without a table.
    float estimatedElapsed(int position) const;
    // Seconds of the whole print; 0 without a table.
    float estimatedTotal() const;
    // Started and not completely sent.
    bool isInProgressAt(int position) const;
    // Loaded and completely sent.
    bool isFinishedAt(int position) const;

    // The file as a job to print: read with readProgramFile, converted, and checked by programRefusal. Throws the
    // reason as a QString naming the file: "\"PATH\" " and programRefusal's, or readDocument's or processXCode's.
    static PrintJob load(const QString &path);

    QString gcodePath;
    QByteArray gcode;
    std::vector<float> timeTable;
};
