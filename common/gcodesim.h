#pragma once
// G-code tokenizer and machine simulator shared by the slicer's G-code view and the printer host.
// It reads one command per call, keeps the simulated position, feed, fan, segment type and time, and
// records the first error it meets instead of throwing.
#include "common/gcodereader.h"
#include "common/segtype.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

// The machine state after one command; callers copy it whole and keep arrays of it.
struct GCodeRecord
{
    float x = 0, y = 0, z = 0;
    float e = 0;         // extruder position, mm of filament
    float f = 0;         // feed rate, mm/min
    uint8_t fan = 0;     // 0..255
    bool arcEnd = false; // the move into this record follows an arc; kept by readers that draw, not by the parser
    SegType segType = Unknown;
    float time = 0;      // estimated seconds since the last reset
    int32_t line = 0;    // line ends consumed since the last reset
    int32_t lineEnd = 0; // offset from GCodeParser::text of the CR or LF that ended the last consumed line
};

// The circle of an arc move (G2, G3) that the parser followed: its centre, and the angle the head turns through
// about it, in radians, counter-clockwise positive.
struct GCodeArc
{
    float centreX = 0, centreY = 0;
    float sweep = 0;
};

// The plane in which G2 and G3 draw their arcs (G17, G18, G19).
enum class ArcPlane : uint8_t { XY, ZX, YZ };

// Bits of GCodeParser::unknownAxes.
enum AxisBit : uint8_t { AxisX = 1, AxisY = 2, AxisZ = 4, AxisE = 8 };

// The coordinates a printer reads X, Y and Z in, as far as the lines it was sent tell: a host that must put a
// program's coordinates back after lines of its own compares two of these.
struct GCodeFrame
{
    // What G92 has shifted each axis by from the coordinates it was homed in; homing clears it, as firmwares do.
    float shift[3] = {};
    // Per axis, 0 while its shift counts from the coordinates it was homed in; otherwise the number of the command that
    // set its coordinates by an amount the parser cannot know: a G92 of a place not known, home offsets (M206, M428),
    // a work coordinate system (G54 to G59), G92.1 and its kin. Two frames with equal numbers differ by their shifts,
    // with different ones by an amount unknown.
    uint32_t origin[3] = {};
};

class GCodeParser
{
public:
    GCodeParser();

    // Starts a new program: zero state, totals, modes and temperatures; no error, no buffered line.
    void reset();
    // Parses the command at *cursor (a zero-terminated text), advances the cursor past it and updates the
    // state. True when the command moved an axis or the extruder, changed the fan, or dwelt. A call with a
    // non-zero byte under the cursor always advances it. Commands are cut as the printer link cuts them
    // (common/gcodereader.h); a numbered line's command is read behind its number, up to its checksum. An error
    // names its line counting from 1.
    bool parseCommand(const char **cursor);
    // Appends bytes to the line buffer and parses every complete line, cut as takeLine cuts them.
    // Returns the OR of the results.
    bool feed(const QByteArray &chunk);
    // True when position, extruder or fan differ from `before` (NaN counts as different).
    bool stateChanged(const GCodeRecord &before) const;

    const char *text = nullptr; // start of the caller's buffer; lineEnd offsets count from here
    GCodeRecord rec;
    // The feed rate (mm/min) the firmware moves at next: the F of the last move that had one, a retraction's too,
    // unlike rec.f, which times the head's moves. 0 while no move has set one.
    float machineFeed = 0;
    float totalE = 0;       // sum of the extruder changes of all moves (G0 to G3)
    float printLength = 0;  // XY length drawn by the moves that extrude (an arc counts along its curve)
    float travelLength = 0; // XY length drawn by all other moves
    // The last arc followed, and how many were since the last reset: a drawing that keeps records learns of an
    // arc by the count.
    GCodeArc arc;
    int32_t arcCount = 0;
    bool relativeXYZ = false;
    bool relativeE = false;
    bool inches = false;
    ArcPlane plane = ArcPlane::XY;
    GCodeFrame frame;
    uint32_t frameChanges = 0; // the number of the last command that set a GCodeFrame::origin
    // The axes (AxisBit) whose place is unknown since a command the parser could not follow named them; each is known
    // again once a command sets it outright: an absolute move, G92 or homing.
    uint8_t unknownAxes = 0;
    // The axes (AxisBit) a command has given a place since the reset and that are not unknown: set by an absolute move,
    // G92 or homing; the extruder also by a relative move, as the program counts its filament from there. An axis
    // neither set nor unknown was never named: a host restores nothing of it.
    uint8_t setAxes = 0;
    uint8_t tagForm = 0; // 1 when the last type tag was the plain "; " form, which names the move before it
    float bedTemp = 0;
    float headTemp = 0;
    QString error; // first error since the last reset
    QByteArray lineBuffer;
    float param[26] = {}; // numbers of the letters A..Z of the command being parsed
    bool has[26] = {};

private:
    int32_t commandLine = 0; // rec.line when the command being parsed began
    bool execute(const GCodeRecord &before, bool &unknown);
    void moveTarget();
    bool countMove(const GCodeRecord &before, float length);
    bool linearMove(const GCodeRecord &before);
    bool arcMove(const GCodeRecord &before, float number, bool &unknown);
    bool dwell();
    uint8_t namedAxes() const;
    void loseAxes(uint8_t axes);
    void findAxes(uint8_t axes);
    bool home(const GCodeRecord &before);
    bool setPosition(const GCodeRecord &before);
    // The coordinates of the axes (AxisBit) change by an amount unknown.
    void newFrameOrigin(uint8_t axes);
    float axisTarget(int k, bool relative, float current) const;
    void applyAxis(char letter, bool relative, float &target) const;
    void finishLine(const char *&p);
    void consumeLineEnd(const char *&p);
    bool failLine(const char *&p, const char **cursor, const char *message, char letter = 0);
    void recordError(const QString &message);
    void recordUnknownCommand(float number);
};

// The line rules of host traffic: a line ends at LF, which is removed; a CR right before the LF is dropped;
// each backspace (0x08) deletes the byte before it. takeLine removes the first complete line from the
// buffer; without a LF it returns false, leaves the buffer as it is and empties `line`.
bool takeLine(QByteArray &buffer, QByteArray &line);
// The same line read from `start` on without changing the buffer; `start` moves past the LF.
bool nextLine(const QByteArray &buffer, int &start, QByteArray &line);
