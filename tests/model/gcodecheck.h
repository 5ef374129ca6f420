#pragma once
// An independent reader of the slicer's G-code for the end-to-end tests. It shares no code with the
// program's parser: it splits the text into lines, follows the absolute positions, E resets and type
// comments of this slicer's dialect, and collects what the tests assert on. Anything it does not expect
// (a malformed number, an unknown command, a relative mode) is listed in errors.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

namespace gcodecheck {

// One G1 move that pushes filament.
struct Extrusion
{
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0; // machine mm
    double z = 0;
    double e = 0;   // filament pushed, mm
    QString type;   // the name of the last ";segType:" comment
    int block = -1; // index into Program::blocks
};

// The text between two "; Layer #" heads.
struct Block
{
    int number = -1; // the number in the head
    double z = -1;   // Z of the first extrusion; -1 when the block extrudes nothing
    int fan = -1;    // the S of its M106 line; -1 when it has none
    int extrusions = 0;
    double filament = 0;
    QStringList types; // type names in the order of their first extrusion in the block
};

// A temperature or fan command outside the layer blocks, in program order.
struct Command
{
    QString code; // "M104", "M106", "M109", "M140", "M190"
    int s = 0;
};

struct Program
{
    QString banner;        // the first line
    QVector<Block> blocks; // in program order (raft layers included)
    QVector<Extrusion> extrusions;
    QVector<Command> header;   // before the first block
    QVector<Command> footer;   // after the last extrusion of the last block
    QByteArray settingsJson;   // the decoded settings line; empty when there is none
    bool settingsLast = false; // the settings line is the last line of the text
    double filament = 0;       // sum of all forward E of G1 moves
    double retracted = 0;      // sum of all backward E moves
    double primed = 0;         // sum of all forward E of G0 moves
    int lines = 0;
    bool crlf = true; // every line ended with CR LF
    QStringList errors;
};

Program read(const QByteArray &gcode);

// Blocks that extrude, with their Z; raft layers included.
QVector<double> extrudingHeights(const Program &p);

using Pick = std::function<bool(const Extrusion &)>;

// How much of a layer lies over what the layer below prints: of the extrusions that `own` picks on the lowest block
// that holds any, the share of their length (0 to 1) within `reach` in the plan of an extrusion that `under` picks on
// the block before it that extrudes. -1 when `own` picks nothing.
double shareOver(const Program &p, const Pick &own, const Pick &under, double reach);
// The length of the extrusions that `own` picks on the block that lies within `reach` in the plan of one that
// `other` picks on it.
double lengthNear(const Program &p, int block, const Pick &own, const Pick &other, double reach);

} // namespace gcodecheck
