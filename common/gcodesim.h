#pragma once
// G-code tokenizer and machine simulator shared by the slicer's G-code view and the printer host.
// It reads one command per call, keeps the simulated position, feed, fan, segment type and time, and
// records the first error it meets instead of throwing.
#include "common/segtype.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

// The machine state after one command; callers copy it whole and keep arrays of it.
struct GCodeRecord
{
    float x = 0, y = 0, z = 0;
    float e = 0;     // extruder position, mm of filament
    float f = 0;     // feed rate, mm/min
    uint8_t fan = 0; // 0..255
    SegType segType = Unknown;
    float time = 0;      // estimated seconds since the last reset
    int32_t line = 0;    // line ends consumed since the last reset
    int32_t lineEnd = 0; // offset from GCodeParser::text of the CR or LF that ended the last consumed line
};

class GCodeParser
{
public:
    GCodeParser();

    // Starts a new program: zero state, totals, modes and temperatures; no error, no buffered line.
    void reset();
    // Parses the command at *cursor (a zero-terminated text), advances the cursor past it and updates the
    // state. True when the command moved an axis or the extruder, changed the fan, or dwelt. A call with a
    // non-zero byte under the cursor always advances it.
    bool parseCommand(const char **cursor);
    // Appends bytes to the line buffer and parses every complete line, cut as takeLine cuts them.
    // Returns the OR of the results.
    bool feed(const QByteArray &chunk);
    // True when position, extruder or fan differ from `before` (NaN counts as different).
    bool stateChanged(const GCodeRecord &before) const;

    const char *text = nullptr; // start of the caller's buffer; lineEnd offsets count from here
    GCodeRecord rec;
    float totalE = 0;       // sum of the extruder changes of all G0/G1 moves
    float printLength = 0;  // XY length of the moves that extrude
    float travelLength = 0; // XY length of all other moves
    bool relativeXYZ = false;
    bool relativeE = false;
    bool inches = false;
    uint8_t tagForm = 0; // 1 when the last type tag was the plain "; " form, which names the move before it
    float bedTemp = 0;
    float headTemp = 0;
    QString error; // first error since the last reset
    QByteArray lineBuffer;
    float param[26] = {}; // numbers of the letters A..Z of the command being parsed
    bool has[26] = {};

private:
    bool execute(const GCodeRecord &before, bool &unknown);
    bool linearMove(const GCodeRecord &before);
    bool home(const GCodeRecord &before);
    bool setPosition(const GCodeRecord &before);
    void applyAxis(char letter, bool relative, float &target) const;
    void finishLine(const char *&p);
    void consumeLineEnd(const char *&p);
    bool failLine(const char *&p, const char **cursor, const char *message, char letter = 0);
    void recordError(const QString &message);
};

// M commands whose argument is free text (a message, a file name), which the firmware reads whole to the line's
// end: M0, M1, M23, M28, M30, M32, M117, M118, M928. A code that is not one of them (-1 too) is false.
bool isTextMCode(int code);

// The line rules of host traffic: a line ends at LF, which is removed; a CR right before the LF is dropped;
// each backspace (0x08) deletes the byte before it. takeLine removes the first complete line from the
// buffer; without a LF it returns false, leaves the buffer as it is and empties `line`.
bool takeLine(QByteArray &buffer, QByteArray &line);
// The same line read from `start` on without changing the buffer; `start` moves past the LF.
bool nextLine(const QByteArray &buffer, int &start, QByteArray &line);
