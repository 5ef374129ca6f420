#include "common/gcodesim.h"

#include "common/strnum.h"
#include "common/utils.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// A comment form by which a generator names the type of the paths that follow: a tag and one word per
// SegType value. Empty words never match.
struct TagForm
{
    const char *tag;
    const char *const *words;
    uint8_t tagForm;
};

const char *const upperCaseWords[segTypeCount] = {"",     "WALL-OUTER", "WALL-INNER", "FILL",
                                                  "FILL", "SUPPORT",    "",           "SKIRT"};
const char *const quotedWords[segTypeCount] = {
    "", "Perimeter'", "Loop'", "Solid'", "Sparse Infill'", "Support Interface'", "", "Skirt'", "Raft'", "Crown'"};
const char *const plainWords[segTypeCount] = {"", "Outline", "Inset", "Infill", "", "Support"};
const char *const parenWords[segTypeCount] = {"", "edge>", "loop>",         "infill>", "", "supportLayer>",
                                              "", "",      "raftPerimeter>"};

// Tried in this order at every ";" after a command.
const TagForm semicolonForms[] = {
    {";segType:", segTypeNames, 0}, {";TYPE:", upperCaseWords, 0}, {"; TYPE:", upperCaseWords, 0},
    {"; '", quotedWords, 0},        {"; ", plainWords, 1},
};
// Tried at every "(" comment.
const TagForm parenForm = {"(<", parenWords, 0};

// A byte as an error names it: a character a person can read in quotes, any other byte by its value.
QString byteName(char c)
{
    const uchar b = uchar(c);
    if (b > 0x20 && b < 0x7F)
        return QStringLiteral("'%1'").arg(QLatin1Char(c));
    return QStringLiteral("byte 0x%1").arg(b, 2, 16, QLatin1Char('0'));
}

inline int letterIndex(char c)
{
    return c - 'A';
}

inline bool isWordChar(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// Start of the terminating CR, LF or zero of the line at p.
inline const char *toLineEnd(const char *p)
{
    while (*p && !isLineEnd(*p))
        ++p;
    return p;
}

// Bare words at the top of a program that begin with "do", "pl" or "nu" are passed over silently while fewer
// than 20 line ends have been seen.
inline bool startsSkippedWord(const char *p)
{
    const char a = p[0];
    if (a != 'd' && a != 'p' && a != 'n')
        return false;
    const char b = p[1];
    return (a == 'd' && b == 'o') || (a == 'p' && b == 'l') || (a == 'n' && b == 'u');
}

// Rounds a G or M number to its code; -1 (no code) for numbers too large for an int, and for NaN.
inline int codeNumber(float v)
{
    return v > -1e6f && v < 1e6f ? roundToInt(v) : -1;
}

} // namespace

GCodeParser::GCodeParser()
{
    reset();
}

void GCodeParser::reset()
{
    rec = GCodeRecord();
    machineFeed = 0;
    totalE = 0;
    printLength = 0;
    travelLength = 0;
    arc = GCodeArc();
    arcCount = 0;
    relativeXYZ = false;
    relativeE = false;
    inches = false;
    plane = ArcPlane::XY;
    frame = GCodeFrame();
    frameChanges = 0;
    unknownAxes = 0;
    setAxes = 0;
    tagForm = 0;
    bedTemp = 0;
    headTemp = 0;
    error.clear();
    lineBuffer.clear();
}

bool GCodeParser::stateChanged(const GCodeRecord &before) const
{
    return rec.x != before.x || rec.y != before.y || rec.z != before.z || rec.e != before.e || rec.fan != before.fan;
}

// Tries one comment form at p; on a match sets the segment type and the form's tagForm value.
static bool matchSegTypeTag(const char *p, const TagForm &form, GCodeRecord &rec, uint8_t &tagForm)
{
    const char *tag = form.tag;
    while (*tag) {
        if (*p != *tag)
            return false;
        ++p;
        ++tag;
    }
    for (int type = Perimeter; type <= InnerHair; ++type) {
        const char *word = form.words[type];
        if (!word || !*word)
            continue;
        int i = 0;
        while (word[i] && p[i] == word[i])
            ++i;
        if (word[i] || isWordChar(p[i]))
            continue;
        rec.segType = SegType(type);
        tagForm = form.tagForm;
        return true;
    }
    return false;
}

void GCodeParser::consumeLineEnd(const char *&p)
{
    // Offsets are taken as plain address differences: in feed mode `text` need not point into the line.
    rec.lineEnd = int32_t(reinterpret_cast<intptr_t>(p) - reinterpret_cast<intptr_t>(text));
    const char first = *p++;
    if (isLineEnd(*p) && *p != first)
        ++p;
    ++rec.line;
}

void GCodeParser::finishLine(const char *&p)
{
    for (;;) {
        const char c = *p;
        if (!c)
            return;
        if (isLineEnd(c)) {
            consumeLineEnd(p);
            return;
        }
        if (c == ';') {
            for (const TagForm &form : semicolonForms)
                if (matchSegTypeTag(p, form, rec, tagForm))
                    break;
        }
        ++p;
    }
}

void GCodeParser::recordError(const QString &message)
{
    if (error.isEmpty())
        error = QStringLiteral("GCodeParser error at line(%1): %2").arg(QString::number(commandLine + 1), message);
}

void GCodeParser::recordUnknownCommand(float number)
{
    if (error.isEmpty())
        recordError(QStringLiteral("Unknown GCode '%1'").arg("G" + QString::number(number, 'g', 6)));
}

// Records the error (its text is built only when it is the first) and skips the rest of the line.
bool GCodeParser::failLine(const char *&p, const char **cursor, const char *message, char letter)
{
    if (error.isEmpty()) {
        const QString text = QString::fromLatin1(message);
        recordError(letter ? text.arg(byteName(letter)) : text);
    }
    // The firmware moves the axes of a G command it reads otherwise, or not at all: where they are is unknown.
    if (has[letterIndex('G')])
        loseAxes(namedAxes());
    p = toLineEnd(p);
    if (*p)
        consumeLineEnd(p);
    *cursor = p;
    return false;
}

bool GCodeParser::parseCommand(const char **cursor)
{
    if (!cursor || !*cursor)
        return false;
    const char *p = *cursor;
    const GCodeRecord before = rec;
    commandLine = rec.line;
    std::memset(has, 0, sizeof has);
    char command = 0;
    bool text = false; // the command's argument is free text, read no further
    // Where the command ends as the reader cuts it (common/gcodereader.h), once its first word is found.
    const char *end = nullptr;
    const auto tagComment = [this](const char *comment) { matchSegTypeTag(comment, parenForm, rec, tagForm); };
    for (;;) {
        if (rec.line < 20 && startsSkippedWord(p))
            p = toLineEnd(p);
        if (!end) {
            const char *const start = commandStart(p, nullptr, tagComment);
            if (start != p) {
                p = start;
                continue;
            }
        }
        char c = *p;
        if (p == end && c && !isLineEnd(c) && c != ';' && c != '*') {
            // The next command of the line begins here.
            *cursor = p;
            bool unknown = false;
            const bool result = execute(before, unknown);
            if (unknown) {
                p = toLineEnd(p);
                if (*p)
                    consumeLineEnd(p);
                *cursor = p;
            }
            return result;
        }
        switch (c) {
        case 0:
        case '\n':
        case '\r':
        case '*':
        case ';': {
            finishLine(p);
            *cursor = p;
            bool unknown = false;
            // An unknown G found here needs no skipping: its line end is already consumed.
            return command && execute(before, unknown);
        }
        case '(': {
            matchSegTypeTag(p, parenForm, rec, tagForm);
            p = bracketCommentEnd(p, nullptr);
            continue;
        }
        case ' ':
        case '\t':
            ++p;
            continue;
        default:
            break;
        }
        if (!end) {
            end = commandEnd(p, nullptr);
            // A numbered line: the command follows its number, the line's checksum ends it.
            if (commandKind(p, nullptr) == CommandKind::Numbered) {
                p = afterLineNumber(p, nullptr);
                continue;
            }
        }
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        if (c < 'A' || c > 'Z')
            return failLine(p, cursor, "Invalid Char %1 in GCode stream.", c);
        const bool commandLetter = c == 'G' || c == 'M' || c == 'T';
        if (!command) {
            if (!commandLetter) {
                return failLine(p, cursor, "Invalid gcode command (first param) %1. Valid commands are [G, M, T].", c);
            }
            command = c;
            text = commandKind(p, nullptr) == CommandKind::Text;
        } else if (c == command) {
            // The command's own letter again, where the line takes it as a parameter (M42's pin mode): the
            // simulation has no use for it.
            for (++p; *p == '.' || *p == '-' || *p == '+' || (*p >= '0' && *p <= '9');)
                ++p;
            continue;
        } else if (has[letterIndex(c)]) {
            return failLine(p, cursor, "Param already specified %1.", c);
        }
        const int k = letterIndex(c);
        has[k] = true;
        param[k] = 0;
        ++p;
        const char n = *p;
        if ((n >= '0' && n <= '9') || n == '-' || n == '+' || n == '.') {
            if (!strToNormalFloat(&p, &param[k]))
                return failLine(p, cursor, "Invalid float format.");
        }
        // A message, a file name or a stored macro is free text: a "G28" in it is no command.
        if (text) {
            text = false;
            p = end;
        }
    }
}

float GCodeParser::axisTarget(int k, bool relative, float current) const
{
    const float v = inches ? param[k] * 25.4f : param[k];
    return relative ? current + v : v;
}

void GCodeParser::applyAxis(char letter, bool relative, float &target) const
{
    const int k = letterIndex(letter);
    if (has[k])
        target = axisTarget(k, relative, target);
}

// Applies the axes and the feed rate of a move command to the state.
void GCodeParser::moveTarget()
{
    applyAxis('X', relativeXYZ, rec.x);
    applyAxis('Y', relativeXYZ, rec.y);
    applyAxis('Z', relativeXYZ, rec.z);
    applyAxis('E', relativeE, rec.e);
    applyAxis('A', relativeE, rec.e);
    // A retraction with its own F leaves the travel feed rate alone.
    const bool movesXYZ = has[letterIndex('X')] || has[letterIndex('Y')] || has[letterIndex('Z')];
    const bool movesE = has[letterIndex('E')] || has[letterIndex('A')];
    // A feed of 0 or less is no feed: the firmware goes on at the one it had.
    if (has[letterIndex('F')] && param[letterIndex('F')] > 0) {
        const float f = param[letterIndex('F')];
        machineFeed = inches ? f * 25.4f : f;
        if (movesXYZ || !movesE)
            rec.f = machineFeed;
    }
    const uint8_t named = namedAxes();
    findAxes((relativeXYZ ? 0 : named & (AxisX | AxisY | AxisZ)) | (relativeE ? 0 : named & AxisE));
    // A relative move goes on from wherever the axis was; the extruder's count is the program's own either way.
    setAxes |= uint8_t(named & AxisE & ~unknownAxes);
}

// Counts a move that drew `length` mm in XY since `before` in the totals and the time.
bool GCodeParser::countMove(const GCodeRecord &before, float length)
{
    const float dE = rec.e - before.e;
    totalE += dE;
    if (dE > 0)
        printLength += length;
    else
        travelLength += length;
    rec.time += length * 60.0f / clamp(rec.f, 0.01f, 10000000.0f);
    return stateChanged(before);
}

bool GCodeParser::linearMove(const GCodeRecord &before)
{
    moveTarget();
    const float dx = rec.x - before.x;
    const float dy = rec.y - before.y;
    return countMove(before, std::sqrt(dx * dx + dy * dy));
}

// G2 (clockwise) and G3 in the XY plane, by centre (I, J from the start, whatever the mode) or radius (R: positive
// the short way, negative the long way round); Z and E move along. Ends that are the same point draw a full circle.
bool GCodeParser::arcMove(const GCodeRecord &before, float number, bool &unknown)
{
    const bool clockwise = codeNumber(number) == 2;
    const int kI = letterIndex('I'), kJ = letterIndex('J'), kR = letterIndex('R');
    // Scaled in float as the axes are, so that a radius of half the chord meets the ends exactly.
    const float scale = inches ? 25.4f : 1.0f;
    const bool byCentre = has[kI] || has[kJ];
    if (!byCentre && !has[kR]) {
        // As for a G command the parser does not know: it records the error and skips the rest of the line.
        unknown = true;
        recordUnknownCommand(number);
        loseAxes(namedAxes());
        return false;
    }
    if (plane != ArcPlane::XY) {
        loseAxes(namedAxes());
        return false;
    }
    // The end as the move sets it, in the same float steps, so that a circle closes exactly.
    float endX = before.x, endY = before.y;
    applyAxis('X', relativeXYZ, endX);
    applyAxis('Y', relativeXYZ, endY);
    const bool closed = endX == before.x && endY == before.y;
    const double sx = before.x, sy = before.y, tx = endX, ty = endY;
    // Without a centre found the radius stays 0.
    double cx = sx, cy = sy;
    if (byCentre) {
        cx = sx + (has[kI] ? double(param[kI] * scale) : 0.0);
        cy = sy + (has[kJ] ? double(param[kJ] * scale) : 0.0);
    } else if (!closed && param[kR] != 0) {
        const double r = param[kR] * scale;
        const double dx = tx - sx, dy = ty - sy;
        const double d = std::sqrt(dx * dx + dy * dy);
        // A radius shorter than half the chord gives the half circle over it.
        const double h = std::sqrt(std::max(r * r - d * d / 4, 0.0));
        const double side = clockwise != (r < 0) ? -1.0 : 1.0;
        cx = (sx + tx) / 2 - side * h * dy / d;
        cy = (sy + ty) / 2 + side * h * dx / d;
    }
    const double radius = std::hypot(sx - cx, sy - cy);
    if (!(radius > 0)) {
        loseAxes(namedAxes());
        return false;
    }
    constexpr double fullTurn = 6.283185307179586;
    double sweep = std::atan2(ty - cy, tx - cx) - std::atan2(sy - cy, sx - cx);
    if (clockwise)
        sweep = -sweep;
    if (closed)
        sweep = fullTurn;
    else if (sweep < 0)
        sweep += fullTurn;
    moveTarget();
    arc = GCodeArc{float(cx), float(cy), float(clockwise ? -sweep : sweep)};
    ++arcCount;
    return countMove(before, float(radius * sweep));
}

// G4 waits P milliseconds or S seconds, the longer when both are given.
bool GCodeParser::dwell()
{
    const int kP = letterIndex('P'), kS = letterIndex('S');
    if (!has[kP] && !has[kS])
        return false;
    float seconds = 0; // NaN is no dwell
    if (has[kP] && param[kP] * 0.001f > seconds)
        seconds = param[kP] * 0.001f;
    if (has[kS] && param[kS] > seconds)
        seconds = param[kS];
    rec.time += seconds;
    return true;
}

uint8_t GCodeParser::namedAxes() const
{
    return (has[letterIndex('X')] ? AxisX : 0) | (has[letterIndex('Y')] ? AxisY : 0) |
           (has[letterIndex('Z')] ? AxisZ : 0) | (has[letterIndex('E')] || has[letterIndex('A')] ? AxisE : 0);
}

void GCodeParser::loseAxes(uint8_t axes)
{
    unknownAxes |= axes;
    setAxes &= uint8_t(~axes);
}

void GCodeParser::findAxes(uint8_t axes)
{
    unknownAxes &= uint8_t(~axes);
    setAxes |= axes;
}

bool GCodeParser::home(const GCodeRecord &before)
{
    const int kx = letterIndex('X'), ky = letterIndex('Y'), kz = letterIndex('Z');
    if (!has[kx] && !has[ky] && !has[kz]) {
        rec.x = rec.y = rec.z = 0;
    } else {
        if (has[kx])
            rec.x = param[kx];
        if (has[ky])
            rec.y = param[ky];
        if (has[kz])
            rec.z = param[kz];
    }
    rec.time += 4.0f;
    const uint8_t homed = has[kx] || has[ky] || has[kz] ? namedAxes() & (AxisX | AxisY | AxisZ) : AxisX | AxisY | AxisZ;
    for (int axis = 0; axis < 3; ++axis)
        if (homed & (1 << axis)) {
            frame.shift[axis] = 0;
            frame.origin[axis] = 0;
        }
    findAxes(homed);
    return stateChanged(before);
}

bool GCodeParser::setPosition(const GCodeRecord &before)
{
    // The shift of an axis whose place is known grows by what the new coordinate differs from it.
    const auto set = [this](char letter, float &target, int axis = -1) {
        const int k = letterIndex(letter);
        if (!has[k])
            return;
        const float v = inches ? param[k] * 25.4f : param[k];
        if (axis >= 0 && (setAxes & (1 << axis)))
            frame.shift[axis] += v - target;
        else if (axis >= 0)
            frame.origin[axis] = ++frameChanges;
        target = v;
    };
    set('X', rec.x, 0);
    set('Y', rec.y, 1);
    set('Z', rec.z, 2);
    set('E', rec.e);
    set('A', rec.e);
    findAxes(namedAxes());
    return stateChanged(before);
}

void GCodeParser::newFrameOrigin(uint8_t axes)
{
    if (!axes)
        return;
    ++frameChanges;
    for (int axis = 0; axis < 3; ++axis)
        if (axes & (1 << axis))
            frame.origin[axis] = frameChanges;
}

bool GCodeParser::execute(const GCodeRecord &before, bool &unknown)
{
    const int kS = letterIndex('S');
    if (has[letterIndex('G')]) {
        const float number = param[letterIndex('G')];
        switch (codeNumber(number)) {
        case 0:
        case 1:
            return linearMove(before);
        case 2:
        case 3:
            return arcMove(before, number, unknown);
        case 4:
            return dwell();
        case 17:
            plane = ArcPlane::XY;
            return false;
        case 18:
            plane = ArcPlane::ZX;
            return false;
        case 19:
            plane = ArcPlane::YZ;
            return false;
        case 20:
            inches = true;
            return false;
        case 21:
            inches = false;
            return false;
        case 28:
        case 161:
        case 162:
            return home(before);
        case 29:
        case 130:
            return false;
        case 90:
            relativeXYZ = relativeE = false;
            return false;
        case 91:
            relativeXYZ = relativeE = true;
            return false;
        case 92:
            // G92.1, G92.9 and their kin reset or set the coordinates by the firmware's own offsets.
            if (number != 92) {
                const uint8_t named = namedAxes() & (AxisX | AxisY | AxisZ);
                newFrameOrigin(named ? named : AxisX | AxisY | AxisZ);
                return false;
            }
            return setPosition(before);
        case 54:
        case 55:
        case 56:
        case 57:
        case 58:
        case 59:
            newFrameOrigin(AxisX | AxisY | AxisZ); // a work coordinate system, its offsets the firmware's
            [[fallthrough]];
        default:
            unknown = true;
            recordUnknownCommand(number);
            loseAxes(namedAxes());
            return false;
        }
    }
    if (has[letterIndex('M')]) {
        switch (codeNumber(param[letterIndex('M')])) {
        case 82:
            relativeE = false;
            return false;
        case 83:
            relativeE = true;
            return false;
        case 104:
        case 109:
            if (has[kS])
                headTemp = param[kS];
            return false;
        case 140:
        case 190:
            if (has[kS])
                bedTemp = param[kS];
            return false;
        case 106: {
            if (!has[kS])
                return false;
            // Limited before rounding, so huge or NaN values cannot overflow the conversion.
            const float s = param[kS];
            rec.fan = uint8_t(s > 0 ? (s < 255 ? roundToInt(s) : 255) : 0);
            return true;
        }
        case 107:
        case 127:
            rec.fan = 0;
            return true;
        case 126:
            rec.fan = 255;
            return true;
        case 206: // home offsets, which shift the coordinates by what they differ from the firmware's last ones
            newFrameOrigin(namedAxes() & (AxisX | AxisY | AxisZ));
            return false;
        case 428: // home offsets set so that the place is the home position
            newFrameOrigin(AxisX | AxisY | AxisZ);
            return false;
        default:
            return false;
        }
    }
    return false;
}

bool GCodeParser::feed(const QByteArray &chunk)
{
    lineBuffer.append(chunk);
    bool result = false;
    int start = 0;
    QByteArray line;
    while (nextLine(lineBuffer, start, line)) {
        const char *cur = line.constData();
        const char *const end = cur + line.size();
        // A zero byte inside the line ends it: the parser stops at zeros and would never get past it.
        while (cur < end && *cur)
            result |= parseCommand(&cur);
    }
    // The taken lines leave the buffer in one step, not one by one.
    lineBuffer.remove(0, start);
    return result;
}

bool nextLine(const QByteArray &buffer, int &start, QByteArray &line)
{
    const int lf = buffer.indexOf('\n', start);
    if (lf < 0) {
        line.clear();
        return false;
    }
    const char *const begin = buffer.constData() + start;
    const char *end = buffer.constData() + lf;
    if (end > begin && end[-1] == '\r')
        --end;
    line.resize(int(end - begin));
    char *const out = line.data();
    char *w = out;
    for (const char *r = begin; r < end; ++r) {
        if (*r != '\b')
            *w++ = *r;
        else if (w > out)
            --w;
    }
    line.truncate(int(w - out));
    start = lf + 1;
    return true;
}

bool takeLine(QByteArray &buffer, QByteArray &line)
{
    int start = 0;
    if (!nextLine(buffer, start, line))
        return false;
    buffer.remove(0, start);
    return true;
}
