#include "common/gcodesim.h"

#include <gtest/gtest.h>

#include <vector>

namespace test_gcodesim {

struct Parsed
{
    GCodeParser parser;
    bool any = false;  // OR of all results
    bool last = false; // result of the last call
    int calls = 0;
};

// Parses a whole text the way the G-code view does: one call per command until the terminating zero.
Parsed parseAll(const char *text)
{
    Parsed r;
    r.parser.text = text;
    const char *cur = text;
    while (*cur) {
        const char *before = cur;
        r.last = r.parser.parseCommand(&cur);
        r.any |= r.last;
        ++r.calls;
        if (cur <= before) {
            ADD_FAILURE() << "cursor did not advance at offset " << (before - text);
            break;
        }
    }
    return r;
}

TEST(SegTypeNames, ByValue)
{
    EXPECT_STREQ(segTypeName(Unknown), "Unknown");
    EXPECT_STREQ(segTypeName(HShell), "HShell");
    EXPECT_STREQ(segTypeName(SoftSupport), "SoftSupport");
    EXPECT_STREQ(segTypeName(Travel), "Travel");
    EXPECT_STREQ(segTypeName(12), "");
    EXPECT_STREQ(segTypeName(-1), "");
}

TEST(GCodeParser, CommandsAndErrors)
{
    const struct
    {
        const char *text;
        float x, y, e;
        int line;
        const char *error;
    } cases[] = {
        {"g1 x10 y5\n", 10, 5, 0, 1, ""},
        {"G1 X1 G1 X2\n", 2, 0, 0, 1, ""},
        {"\n\nG1 X-2.5 Y+.5 E.25\n", -2.5f, 0.5f, 0.25f, 3, ""},
        {"G1 X5*71 Y9\nG1 Y2\n", 5, 2, 0, 2, ""},
        {"G1 X1 ; comment with G1 X9\n", 1, 0, 0, 1, ""},
        {"G0.6 X7\n", 7, 0, 0, 1, ""},
        {"G1 X5\nG1 X\n", 0, 0, 0, 2, ""},
        {"T0\nM82\nM999 S1\n", 0, 0, 0, 3, ""},
        {"M117 Hello G1 X5\nG1 Y1\n", 0, 1, 0, 2, ""},
        // Messages and file names are text: neither a homing nor a move in them runs.
        {"G1 X3 E2\nM0 Change filament\n", 3, 0, 2, 2, ""},
        {"G1 X3\nm1 Clip G28 X\n", 3, 0, 0, 2, ""},
        {"G1 X3 E2\nM23 gear.gco\n", 3, 0, 2, 2, ""},
        // A file that begins with a UTF-8 byte-order mark: the mark is no command.
        {"\xEF\xBB\xBFG1 X2 E1\n", 2, 0, 1, 1, ""},
        // A "(" comment ends at its ")" or its line's end, as the link reads it.
        {"(comment\nG1 X4 (a) Y1\n", 4, 1, 0, 2, ""},
        // Long numbers from other generators.
        {"G1 X1234567890123 Y0.1234567890123\n", 1234567890123.0f, 0.1234567890123f, 0, 1, ""},
        // The printer runs a numbered line's command: so does the simulation.
        {"N10 G1 X5 E1*97\nn11 G1 Y2\n", 5, 2, 1, 2, ""},
        // Lines the printer takes as one command: a pin's mode, a stored macro, a printer name.
        {"M42 P4 S255 M1\nG1 X1\n", 1, 0, 0, 2, ""},
        {"M810 G28|G1 X5 Y5\n", 0, 0, 0, 1, ""},
        {"M819 G28|G1 X5 Y5\n", 0, 0, 0, 1, ""},
        {"G1 X1\nM16 Printer M3 G1 X9\n", 1, 0, 0, 2, ""},
        {"G28M84 X3\n", 3, 0, 0, 1, ""},
        {"G1 X1 X2\n", 0, 0, 0, 1, "GCodeParser error at line(1): Param already specified 'X'."},
        {"G1 X1 X2\nG1 Y1 Y2\n", 0, 0, 0, 2, "GCodeParser error at line(1): Param already specified 'X'."},
        {"G2 X1 Y1\nG1 X3\n", 3, 0, 0, 2, "GCodeParser error at line(1): Unknown GCode 'G2'"},
        {"G1 X1\nG2 X1 G1 X5\nG1 Y3\n", 1, 3, 0, 3, "GCodeParser error at line(2): Unknown GCode 'G2'"},
        {"G1.5 X1\n", 0, 0, 0, 1, "GCodeParser error at line(1): Unknown GCode 'G1.5'"},
        {"G-3\n", 0, 0, 0, 1, "GCodeParser error at line(1): Unknown GCode 'G-3'"},
        {"G12345678901 X1\n", 0, 0, 0, 1, "GCodeParser error at line(1): Unknown GCode 'G1.23457e+10'"},
        {"G1 X1 Q%\n", 0, 0, 0, 1, "GCodeParser error at line(1): Invalid Char '%' in GCode stream."},
        {"G1 X 10\nG1 Y1\n", 0, 1, 0, 2, "GCodeParser error at line(1): Invalid Char '1' in GCode stream."},
        {"G1 X1\nG1 X1.2.3\n", 1, 0, 0, 2, "GCodeParser error at line(2): Invalid float format."},
        // A byte that is no character a person can read is named by its value.
        {"G1 X1\n\nG1 Y\xC3\xA9\n", 1, 0, 0, 3,
         "GCodeParser error at line(3): Invalid Char byte 0xc3 in GCode stream."},
        {"G1 X1 \x01\n", 0, 0, 0, 1, "GCodeParser error at line(1): Invalid Char byte 0x01 in GCode stream."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const Parsed r = parseAll(c.text);
        EXPECT_FLOAT_EQ(r.parser.rec.x, c.x);
        EXPECT_FLOAT_EQ(r.parser.rec.y, c.y);
        EXPECT_FLOAT_EQ(r.parser.rec.e, c.e);
        EXPECT_EQ(r.parser.rec.line, c.line);
        EXPECT_EQ(r.parser.error, QString::fromLatin1(c.error));
    }
}

TEST(GCodeParser, SeveralCommandsOnALine)
{
    const char *text = "G1 X1 G1 X2\nG1 X3 T0\nM104 T1 S200\n";
    GCodeParser p;
    p.text = text;
    const char *cur = text;
    EXPECT_TRUE(p.parseCommand(&cur));
    EXPECT_EQ(cur, text + 6); // stops on the second G, line end not yet counted
    EXPECT_EQ(p.rec.line, 0);
    EXPECT_FLOAT_EQ(p.rec.x, 1);
    EXPECT_TRUE(p.parseCommand(&cur));
    EXPECT_FLOAT_EQ(p.rec.x, 2);
    EXPECT_EQ(p.rec.line, 1);
    EXPECT_EQ(p.rec.lineEnd, 11);
    // A first T is a word of the move's own, as the link sends it.
    EXPECT_TRUE(p.parseCommand(&cur));
    EXPECT_FLOAT_EQ(p.rec.x, 3);
    EXPECT_EQ(p.rec.line, 2);
    // After M the T is a parameter.
    EXPECT_FALSE(p.parseCommand(&cur));
    EXPECT_EQ(*cur, 0);
    EXPECT_FLOAT_EQ(p.headTemp, 200);
    EXPECT_TRUE(p.error.isEmpty());
}

TEST(GCodeParser, LineEndsAndLastLine)
{
    // CR LF and LF CR count as one line end, two CRs as two; the last line needs no line end.
    const char *text = "G1 X1\r\nG1 X2\n\rG1 X3\r\rG1 X4";
    const struct
    {
        bool result;
        int line, lineEnd;
        float x;
    } steps[] = {{true, 1, 5, 1}, {true, 2, 12, 2}, {true, 3, 19, 3}, {false, 4, 20, 3}, {true, 4, 20, 4}};
    GCodeParser p;
    p.text = text;
    const char *cur = text;
    for (const auto &s : steps) {
        EXPECT_EQ(p.parseCommand(&cur), s.result);
        EXPECT_EQ(p.rec.line, s.line);
        EXPECT_EQ(p.rec.lineEnd, s.lineEnd);
        EXPECT_FLOAT_EQ(p.rec.x, s.x);
    }
    EXPECT_EQ(*cur, 0);
    EXPECT_FALSE(p.parseCommand(&cur)); // at the end nothing moves
    EXPECT_EQ(p.rec.line, 4);
    EXPECT_FALSE(p.parseCommand(nullptr));
    const char *null = nullptr;
    EXPECT_FALSE(p.parseCommand(&null));
}

TEST(GCodeParser, FeedRateTimeAndLengths)
{
    const struct
    {
        const char *text;
        float x, y, z, e, f, time, totalE, printLength, travelLength;
        bool last;
    } cases[] = {
        // The first move after a reset runs at the lowest counted feed rate, 0.01 mm/min.
        {"G1 X10\n", 10, 0, 0, 0, 0, 60000, 0, 0, 10, true},
        // A retraction with its own F leaves the feed rate and takes no time.
        {"G1 X10 F1200\nG1 E-1 F2400\n", 10, 0, 0, -1, 1200, 0.5f, -1, 0, 10, true},
        {"G1 F600\n", 0, 0, 0, 0, 600, 0, 0, 0, 0, false},
        {"G1 F600\nG1 E5 F3000\nG1 X10\n", 10, 0, 0, 5, 600, 1, 5, 0, 10, true},
        {"G1 X3 Y4 E1 F600\n", 3, 4, 0, 1, 600, 0.5f, 1, 5, 0, true},
        {"G1 X3 Y4 F600\nG1 Z5\n", 3, 4, 5, 0, 600, 0.5f, 0, 0, 5, true},
        {"G1 X0\n", 0, 0, 0, 0, 0, 0, 0, 0, 0, false},
        {"G1 E1 A2\n", 0, 0, 0, 2, 0, 0, 2, 0, 0, true},
        {"G20\nG1 X1 F10\n", 25.4f, 0, 0, 0, 254, 6, 0, 0, 25.4f, true},
        {"G20\nG21\nG1 X1 F60\n", 1, 0, 0, 0, 60, 1, 0, 0, 1, true},
        {"G91\nG1 X1 E1 F60\nG1 X1 E1\n", 2, 0, 0, 2, 60, 2, 2, 2, 0, true},
        {"G91\nG90\nG1 X1 F60\nG1 X1\n", 1, 0, 0, 0, 60, 1, 0, 0, 1, false},
        {"M83\nG1 X1 E1 F60\nG1 X1 E1\n", 1, 0, 0, 2, 60, 1, 2, 1, 0, true},
        {"M83\nM82\nG1 E1\nG1 E1\n", 0, 0, 0, 1, 0, 0, 1, 0, 0, false},
        // Homing: all axes without parameters, else the named ones to their number as written.
        {"G92 X5 Y5 Z5\nG28\n", 0, 0, 0, 0, 0, 4, 0, 0, 0, true},
        {"G92 X5 Y5 Z5 E2\nG28 X\n", 0, 5, 5, 2, 0, 4, 0, 0, 0, true},
        {"G20\nG161 X2\nG162 Z3\n", 2, 0, 3, 0, 0, 8, 0, 0, 0, true},
        // Set position: no relative mode, inches apply, no time or length.
        {"G91\nG92 X5 E3\n", 5, 0, 0, 3, 0, 0, 0, 0, 0, true},
        {"G20\nG92 X1 A1\n", 25.4f, 0, 0, 25.4f, 0, 0, 0, 0, 0, true},
        {"G92\n", 0, 0, 0, 0, 0, 0, 0, 0, 0, false},
        {"G4 P500\n", 0, 0, 0, 0, 0, 0.5f, 0, 0, 0, true},
        {"G4 S120\n", 0, 0, 0, 0, 0, 120, 0, 0, 0, true},
        {"G4 P500 S2\nG4 S1 P3000\n", 0, 0, 0, 0, 0, 5, 0, 0, 0, true},
        // A feed of 0 or less is no feed: the firmware goes on at the one it had.
        {"G1 X10 F1200\nG1 F0\nG1 X20 F-5\n", 20, 0, 0, 0, 1200, 1, 0, 0, 20, true},
        {"G29\nG130\n", 0, 0, 0, 0, 0, 0, 0, 0, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const Parsed r = parseAll(c.text);
        const GCodeParser &p = r.parser;
        EXPECT_FLOAT_EQ(p.rec.x, c.x);
        EXPECT_FLOAT_EQ(p.rec.y, c.y);
        EXPECT_FLOAT_EQ(p.rec.z, c.z);
        EXPECT_FLOAT_EQ(p.rec.e, c.e);
        EXPECT_FLOAT_EQ(p.rec.f, c.f);
        EXPECT_FLOAT_EQ(p.rec.time, c.time);
        EXPECT_FLOAT_EQ(p.totalE, c.totalE);
        EXPECT_FLOAT_EQ(p.printLength, c.printLength);
        EXPECT_FLOAT_EQ(p.travelLength, c.travelLength);
        EXPECT_EQ(r.last, c.last);
        EXPECT_TRUE(p.error.isEmpty()) << p.error.toStdString();
    }
}

// Arcs end where their end point says and count the length they draw, in time and in the totals, as a line does.
TEST(GCodeParser, ArcsMoveAndCountTheLengthTheyDraw)
{
    const float pi = 3.14159265f;
    const struct
    {
        const char *text;
        float x, y, z, e, time, totalE, printLength, travelLength;
    } cases[] = {
        // Centre form, a quarter counter-clockwise and three quarters clockwise between the same points.
        {"G1 X10 F600\nG3 X0 Y10 I-10 J0 E2\n", 0, 10, 0, 2, 1 + 0.5f * pi, 2, 5 * pi, 10},
        {"G1 X10 F600\nG2 X0 Y10 I-10 J0 E2\n", 0, 10, 0, 2, 1 + 1.5f * pi, 2, 15 * pi, 10},
        // A full circle when the end is the start, with or without the end written.
        {"G1 X10 F600\nG2 X10 Y0 I-10 J0 E1\n", 10, 0, 0, 1, 1 + 2 * pi, 1, 20 * pi, 10},
        {"G1 X10 F600\nG3 I-10 E1\n", 10, 0, 0, 1, 1 + 2 * pi, 1, 20 * pi, 10},
        // Radius form: a positive R takes the short way, a negative R the long way round.
        {"G1 F600\nG2 X20 Y0 R10\n", 20, 0, 0, 0, pi, 0, 0, 10 * pi},
        {"G1 F600\nG2 X10 Y10 R10 E1\n", 10, 10, 0, 1, 0.5f * pi, 1, 5 * pi, 0},
        {"G1 F600\nG2 X10 Y10 R-10 E1\n", 10, 10, 0, 1, 1.5f * pi, 1, 15 * pi, 0},
        {"G1 F600\nG3 X10 Y10 R10 E1\n", 10, 10, 0, 1, 0.5f * pi, 1, 5 * pi, 0},
        // Helical: Z moves along, the time is that of the drawn circle.
        {"G1 X10 F600\nG17 G2 I-10 Z5 E1\n", 10, 0, 5, 1, 1 + 2 * pi, 1, 20 * pi, 10},
        // Relative axes and extruder: the end is from the start; I and J are from the start in either mode.
        {"G1 X10 F600\nG91\nG3 X-10 Y10 I-10 E1\nG3 X-10 Y-10 J-10 E1\n", -10, 0, 0, 2, 1 + pi, 2, 10 * pi, 10},
        {"G1 X10 F600\nM83\nG1 E1\nG3 X0 Y10 I-10 E2\n", 0, 10, 0, 3, 1 + 0.5f * pi, 3, 5 * pi, 10},
        // A retraction on an arc is travel.
        {"G1 X10 E5 F600\nG3 X0 Y10 I-10 E4\n", 0, 10, 0, 4, 1 + 0.5f * pi, 4, 10, 5 * pi},
        // Inches: the end, I, J, R and F all scale.
        {"G20\nG1 X1 F60\nG3 X0 Y1 I-1 J0 E0.1\n", 0, 25.4f, 0, 2.54f, 1 + 0.5f * pi, 2.54f, 12.7f * pi, 25.4f},
        {"G20\nG1 F60\nG2 X2 R1\n", 50.8f, 0, 0, 0, pi, 0, 0, 25.4f * pi},
        {"G20\nG1 X1 F60\nG2 X1 Y0 I-1 E0.1\n", 25.4f, 0, 0, 2.54f, 1 + 2 * pi, 2.54f, 50.8f * pi, 25.4f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const Parsed r = parseAll(c.text);
        const GCodeParser &p = r.parser;
        EXPECT_NEAR(p.rec.x, c.x, 1e-4);
        EXPECT_NEAR(p.rec.y, c.y, 1e-4);
        EXPECT_FLOAT_EQ(p.rec.z, c.z);
        EXPECT_FLOAT_EQ(p.rec.e, c.e);
        EXPECT_NEAR(p.rec.time, c.time, 1e-4);
        EXPECT_FLOAT_EQ(p.totalE, c.totalE);
        EXPECT_NEAR(p.printLength, c.printLength, 1e-3);
        EXPECT_NEAR(p.travelLength, c.travelLength, 1e-3);
        EXPECT_TRUE(r.last);
        EXPECT_TRUE(p.error.isEmpty()) << p.error.toStdString();
        EXPECT_EQ(p.unknownAxes, 0);
    }
}

// A move the parser cannot follow leaves the axes it names unknown until commands set them outright again; relative
// moves do not.
TEST(GCodeParser, PositionNotFollowedIsKnownToBeUnknown)
{
    const struct
    {
        const char *text;
        uint8_t unknown;
        float x, y;
    } cases[] = {
        {"G1 X1 Y2 Z3\nG92 E0\nG1 X5 Y6 E1\n", 0, 5, 6},
        // No centre: the firmware refuses it or draws something else.
        {"G1 X1 Y2\nG2 X10 Y10 E1\n", AxisX | AxisY | AxisE, 1, 2},
        {"G1 X1 Y2\nG2 X10 I0 J0\n", AxisX, 1, 2},
        {"G1 X1 Y2\nG3 X1 Y2 R5\n", AxisX | AxisY, 1, 2},
        // Arcs in the other planes are not followed; back in XY they are.
        {"G18\nG2 X10 Z5 I5 K0\n", AxisX | AxisZ, 0, 0},
        {"G19\nG3 Y10 Z2 J5\nG17\nG3 X20 Y10 Z0 I10\n", 0, 20, 10},
        // A G command the parser does not know loses the axes it names.
        {"G1 X1\nG5 X10 Y10 I1 J1 P1 Q1\n", AxisX | AxisY, 1, 0},
        {"G38.2 Z-10\n", AxisZ, 0, 0},
        {"G10\nG11\n", 0, 0, 0},
        // Found again by absolute moves, G92 and homing; relative moves leave the guess a guess.
        {"G2 X1 Y1 Z1 E1\nG1 X0 Y0 Z0 E0\n", 0, 0, 0},
        {"G2 X1 Y1 Z1 E1\nG1 X0 Y0\n", AxisZ | AxisE, 0, 0},
        {"G2 X1 Y1 E1\nG91\nG1 X1 Y1 E1\n", AxisX | AxisY | AxisE, 1, 1},
        {"G2 X1 Y1 E1\nM83\nG1 X3 Y4 E1\n", AxisE, 3, 4},
        {"G2 X1 Y1 E1\nG92 X0 Y0 E0\n", 0, 0, 0},
        {"G2 X1 Y1 Z1\nG28\n", 0, 0, 0},
        {"G2 X1 Y1 Z1\nG28 X\n", AxisY | AxisZ, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const Parsed r = parseAll(c.text);
        const GCodeParser &p = r.parser;
        EXPECT_EQ(p.unknownAxes, c.unknown);
        EXPECT_FLOAT_EQ(p.rec.x, c.x);
        EXPECT_FLOAT_EQ(p.rec.y, c.y);
    }
    // A reset forgets the loss; the host's feed finds it too.
    Parsed r = parseAll("G18\nG2 X1 I1\n");
    ASSERT_NE(r.parser.unknownAxes, 0);
    r.parser.reset();
    EXPECT_EQ(r.parser.unknownAxes, 0);
    GCodeParser fed;
    fed.feed("G1 X1\nG2 X3 Y3 E1\n");
    EXPECT_EQ(fed.unknownAxes, AxisX | AxisY | AxisE);
}

// The coordinates the lines leave a printer in: G92 of a known place shifts them by a known amount, homing takes the
// shift away; what shifts them by an amount the lines do not tell gives the axis a new origin.
TEST(GCodeParser, FrameFollowsOffsets)
{
    const struct
    {
        const char *text;
        float shift[3];
        bool newOrigin[3]; // the axis's coordinates changed by an amount unknown
    } cases[] = {
        {"G28\nG1 X10 Y20 Z0.3\nG92 Z5\n", {0, 0, 4.7f}, {}},
        {"G28\nG1 X10 Y20 Z0.3\nG92 X0 Y0\nG92 X5\n", {-5, -20, 0}, {}},
        {"G20\nG28\nG1 Z1\nG92 Z2\n", {0, 0, 25.4f}, {}},
        {"G28\nG1 Z1\nG92 Z5\nG28 Z\n", {}, {}},
        {"G28\nG92 E100\nG1 X1 E101\n", {}, {}},
        // A place never set, or lost: the new coordinates' distance from the old ones is unknown.
        {"G92 X0 Y0 Z0\n", {}, {true, true, true}},
        {"G28\nG38.2 Z-10\nG92 Z0\n", {}, {false, false, true}},
        {"G28\nM206 X10\n", {}, {true, false, false}},
        {"G28\nM206\n", {}, {}},
        {"G28\nM428\n", {}, {true, true, true}},
        {"G28\nG55\n", {}, {true, true, true}},
        {"G28\nG92.1\n", {}, {true, true, true}},
        {"G28\nM206 X10\nG28\n", {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const Parsed r = parseAll(c.text);
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(r.parser.frame.shift[axis], c.shift[axis], 1e-4) << axis;
            EXPECT_EQ(r.parser.frame.origin[axis] != 0, c.newOrigin[axis]) << axis;
        }
    }
    // Each change unknown is one of its own: two frames that had one apart are not the same.
    GCodeParser p;
    p.feed("G28\nM206 X10\n");
    const GCodeFrame first = p.frame;
    p.feed("M206 X20\n");
    EXPECT_NE(p.frame.origin[0], first.origin[0]);
}

TEST(GCodeParser, FanAndTemperatures)
{
    const struct
    {
        const char *text;
        int fan;
        bool last;
    } cases[] = {
        {"M106 S100\nM106\n", 100, false}, {"M106 S300\n", 255, true},
        {"M106 S-5\n", 0, true},           {"M106 S127.5\n", 128, true},
        {"M106 S1e9\n", 1, true},          {"M106 S99999999999999\n", 255, true},
        {"M106 S9\nM107\n", 0, true},      {"M126\n", 255, true},
        {"M126\nM127\n", 0, true},         {"M106 S0\n", 0, true}, // a fan command counts even when the value stays
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const Parsed r = parseAll(c.text);
        EXPECT_EQ(r.parser.rec.fan, c.fan);
        EXPECT_EQ(r.last, c.last);
    }
    const Parsed t = parseAll("M104 S210\nM140 S60\nM109 S215\nM190 S65\nM104\nM140 T0\n");
    EXPECT_FLOAT_EQ(t.parser.headTemp, 215);
    EXPECT_FLOAT_EQ(t.parser.bedTemp, 65);
    EXPECT_FALSE(t.any);
}

TEST(GCodeParser, CommentForms)
{
    const struct
    {
        const char *text;
        SegType type;
        int tagForm;
    } cases[] = {
        {";segType:Perimeter\n", Perimeter, 0},
        {";segType:InnerHair\n", InnerHair, 0},
        {";segType:SoftSupport rest\n", SoftSupport, 0},
        {";segType:Travel\n", Unknown, 0}, // the own form never names Unknown or Travel
        {";segType:Loop\n;segType:Unknown\n", Loop, 0},
        {";segType:Perimeter2\n", Unknown, 0},
        {";segType:Loop_\n", Unknown, 0},
        {";segtype:Loop\n", Unknown, 0}, // case-sensitive
        {";TYPE:FILL\n", HShell, 0},     // FILL is listed for shells and infill: the shell wins
        {";TYPE:WALL-INNER\n", Loop, 0},
        {";TYPE:\n", Unknown, 0},
        {"; TYPE:SKIRT\n", Skirt, 0},
        {"; TYPE:SUPPORT_1\n", Unknown, 0},
        {"; 'Sparse Infill'\n", Infill, 0},
        {"; 'Crown'\n", OuterHair, 0},
        {"; 'Support Interface'\n", Support, 0},
        {"; Inset\n", Loop, 1},
        {"; Infill\n", HShell, 1},
        {"; Support\n", Support, 1},
        {"; Inset\n;segType:Raft\n", Raft, 0},
        {"; Outlines\n", Unknown, 0},
        {"(<supportLayer>)\n", Support, 0},
        {"(<raftPerimeter>) G1 X1\n", Raft, 0},
        {"(<edge>x)\n", Unknown, 0},
        {"( <edge>)\n", Unknown, 0},
        {"G1 X5 ;segType:Loop\n", Loop, 0},
        {"G1 X5 *12 ;TYPE:SKIRT\n", Skirt, 0},
        {"G1 X5 ; note ;segType:Skirt\n", Skirt, 0},
        // Tags in a line skipped for an error are not read.
        {"G1 X1 X2 ;segType:Loop\n", Unknown, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const Parsed r = parseAll(c.text);
        EXPECT_EQ(r.parser.rec.segType, c.type);
        EXPECT_EQ(r.parser.tagForm, c.tagForm);
    }
}

TEST(GCodeParser, TagAppliesToTheMoveOnItsLine)
{
    const char *text = "G1 X5 ;segType:Loop\n";
    GCodeParser p;
    p.text = text;
    const char *cur = text;
    EXPECT_TRUE(p.parseCommand(&cur));
    EXPECT_EQ(p.rec.segType, Loop);
}

TEST(GCodeParser, BareTextAtTheTop)
{
    const struct
    {
        int linesBefore;
        const char *word;
        const char *error;
    } cases[] = {
        {0, "done printing", ""},
        {5, "plate 1", ""},
        {19, "nuts", ""},
        {20, "done",
         "GCodeParser error at line(21): Invalid gcode command (first param) 'D'. Valid commands are [G, M, T]."},
        {20, "plate",
         "GCodeParser error at line(21): Invalid gcode command (first param) 'P'. Valid commands are [G, M, T]."},
        {25, "nuts",
         "GCodeParser error at line(26): Invalid gcode command (first param) 'N'. Valid commands are [G, M, T]."},
        {0, "Done",
         "GCodeParser error at line(1): Invalid gcode command (first param) 'D'. Valid commands are [G, M, T]."},
    };
    for (const auto &c : cases) {
        QByteArray text;
        for (int i = 0; i < c.linesBefore; ++i)
            text += "G21\n";
        text += c.word;
        text += "\nG1 X1\n";
        SCOPED_TRACE(text.constData());
        const Parsed r = parseAll(text.constData());
        EXPECT_EQ(r.parser.error, QString::fromLatin1(c.error));
        EXPECT_FLOAT_EQ(r.parser.rec.x, 1);
    }
    // The test is made before every token, not only at line starts.
    const Parsed r = parseAll("G1 X1 do Y2\n");
    EXPECT_TRUE(r.parser.error.isEmpty());
    EXPECT_FLOAT_EQ(r.parser.rec.x, 1);
    EXPECT_FLOAT_EQ(r.parser.rec.y, 0);
}

// The message is text up to its comment, which the printer never gets: a tag there is read as in any comment.
TEST(GCodeParser, DisplayMessageIsNotParsed)
{
    const Parsed r = parseAll("M117 X G28 \"a;b\";segType:Loop\n");
    EXPECT_EQ(r.parser.rec.segType, Loop);
    EXPECT_TRUE(r.parser.error.isEmpty());
    EXPECT_FALSE(r.any);
    EXPECT_EQ(r.parser.rec.line, 1);
}

TEST(GCodeParser, ResetKeepsOnlyBuffersOfTheCaller)
{
    Parsed r = parseAll("G20\nG91\nM104 S200\nM140 S50\nM106 S9\n; Inset\nG1 X1 E1 F60\nG1 X1 X1\n");
    GCodeParser &p = r.parser;
    p.lineBuffer = "G1";
    ASSERT_FALSE(p.error.isEmpty());
    const char *text = p.text;
    p.reset();
    const GCodeRecord zero;
    EXPECT_EQ(p.rec.x, zero.x);
    EXPECT_EQ(p.rec.e, zero.e);
    EXPECT_EQ(p.rec.f, zero.f);
    EXPECT_EQ(p.rec.time, 0);
    EXPECT_EQ(p.rec.line, 0);
    EXPECT_EQ(p.rec.lineEnd, 0);
    EXPECT_EQ(p.rec.fan, 0);
    EXPECT_EQ(p.rec.segType, Unknown);
    EXPECT_EQ(p.totalE, 0);
    EXPECT_EQ(p.printLength, 0);
    EXPECT_EQ(p.travelLength, 0);
    EXPECT_FALSE(p.relativeXYZ || p.relativeE || p.inches);
    EXPECT_EQ(p.tagForm, 0);
    EXPECT_EQ(p.headTemp, 0);
    EXPECT_EQ(p.bedTemp, 0);
    EXPECT_TRUE(p.error.isEmpty());
    EXPECT_TRUE(p.lineBuffer.isEmpty());
    EXPECT_EQ(p.text, text);
}

void expectSameState(const GCodeParser &a, const GCodeParser &b)
{
    EXPECT_EQ(a.rec.x, b.rec.x);
    EXPECT_EQ(a.rec.y, b.rec.y);
    EXPECT_EQ(a.rec.z, b.rec.z);
    EXPECT_EQ(a.rec.e, b.rec.e);
    EXPECT_EQ(a.rec.f, b.rec.f);
    EXPECT_EQ(a.rec.fan, b.rec.fan);
    EXPECT_EQ(a.rec.segType, b.rec.segType);
    EXPECT_EQ(a.rec.time, b.rec.time);
    EXPECT_EQ(a.rec.line, b.rec.line);
    EXPECT_EQ(a.totalE, b.totalE);
    EXPECT_EQ(a.printLength, b.printLength);
    EXPECT_EQ(a.travelLength, b.travelLength);
    EXPECT_EQ(a.relativeXYZ, b.relativeXYZ);
    EXPECT_EQ(a.relativeE, b.relativeE);
    EXPECT_EQ(a.inches, b.inches);
    EXPECT_EQ(a.tagForm, b.tagForm);
    EXPECT_EQ(a.headTemp, b.headTemp);
    EXPECT_EQ(a.bedTemp, b.bedTemp);
    EXPECT_EQ(a.plane, b.plane);
    EXPECT_EQ(a.unknownAxes, b.unknownAxes);
    EXPECT_EQ(a.error, b.error);
    EXPECT_EQ(a.lineBuffer, b.lineBuffer);
}

TEST(TakeLine, Rules)
{
    const struct
    {
        QByteArray buffer;
        bool taken;
        QByteArray line, left;
    } cases[] = {
        {"ab\r\ncd", true, "ab", "cd"},     {"cd", false, "", "cd"},
        {"ab\bc\n", true, "ac", ""},        {"\b\bx\n", true, "x", ""},
        {"a\rb\r\r\n", true, "a\rb\r", ""}, // only the CR right before the LF goes
        {"\nx\n", true, "", "x\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.buffer.toStdString());
        QByteArray buffer = c.buffer;
        QByteArray line = "stale";
        EXPECT_EQ(takeLine(buffer, line), c.taken);
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(buffer, c.left);
    }
}

TEST(GCodeParserFeed, Lines)
{
    const struct
    {
        std::vector<QByteArray> chunks;
        float x;
        bool any;
        QByteArray left;
    } cases[] = {
        {{"G1 X1", "0\n"}, 10, true, ""},
        {{"G1 X1\r\n"}, 1, true, ""},
        {{"G1 X12\b5\n"}, 15, true, ""},
        {{"\b\bG1 X7\n"}, 7, true, ""},
        {{"G1 X7\r\b8\n"}, 78, true, ""},  // the CR is not the last byte, so the backspace removes it
        {{"G1 X5"}, 0, false, "G1 X5"},    // no line feed: only buffered
        {{"G1 X0\n\n\r\n"}, 0, false, ""}, // no change, empty lines skipped
        {{"G4 P1\n"}, 0, true, ""},
        {{QByteArray("G1 X3\0G1 X9\n", 12)}, 3, true, ""}, // a zero byte ends the line
        {{"G1 X1\nG1 X2\nG1"}, 2, true, "G1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.chunks.front().toStdString());
        GCodeParser p;
        bool any = false;
        for (const QByteArray &chunk : c.chunks)
            any |= p.feed(chunk);
        EXPECT_FLOAT_EQ(p.rec.x, c.x);
        EXPECT_EQ(any, c.any);
        EXPECT_EQ(p.lineBuffer, c.left);
        EXPECT_EQ(p.rec.line, 0);
    }
}

TEST(GCodeParserFeed, NoLineCountSoBareTextStaysAllowed)
{
    GCodeParser p;
    for (int i = 0; i < 30; ++i)
        p.feed("G1 X1\n");
    p.feed("done\n");
    EXPECT_TRUE(p.error.isEmpty());
    EXPECT_EQ(p.rec.line, 0);
}

TEST(GCodeParserFeed, ChunksGiveTheSameStateAsOnePass)
{
    const QByteArray text = "G21\r\nG90\r\nM83\nG1 X1 F600 E0.5\r\nG1 X2\b3 Y4 E1\n; Inset\nM106 S200\r\n"
                            "G1 E-1 F2400\r\nG1 X1 G1 Y1 ;segType:Support\n(<edge>) G1 X5\nM104 S215 T0\n"
                            "G91\nG1 X1 E1\n\rG28 X\nG4 P250\nG1 X1 X2\nG2 X1\nM107\nG1 Y9\r\nG90\nG3 X5 Y9 I-2 E3\r\n"
                            "G18\nG2 Z1 X1 K1\ntail G1 X5";
    GCodeParser whole;
    const bool wholeResult = whole.feed(text);
    ASSERT_FALSE(whole.error.isEmpty());
    ASSERT_EQ(whole.lineBuffer, QByteArray("tail G1 X5"));

    const int crlf = text.indexOf("\r\n");
    const int backspace = text.indexOf('\b');
    std::vector<std::vector<int>> cutTables = {
        {},
        {crlf + 1},                 // between CR and LF
        {crlf, crlf + 1, crlf + 2}, // CR and LF alone
        {backspace, backspace + 1}, // the backspace alone, the byte it deletes in the chunk before
        {3, 17, 18, 40, 41, 42, 90, 150},
        {int(text.size()) - 3},
    };
    std::vector<int> everyByte;
    for (int i = 1; i < text.size(); ++i)
        everyByte.push_back(i);
    cutTables.push_back(everyByte);

    for (const auto &cuts : cutTables) {
        SCOPED_TRACE(::testing::PrintToString(cuts));
        GCodeParser p;
        bool result = false;
        int from = 0;
        for (int cut : cuts) {
            result |= p.feed(text.mid(from, cut - from));
            from = cut;
        }
        result |= p.feed(text.mid(from));
        EXPECT_EQ(result, wholeResult);
        expectSameState(p, whole);
    }
}

} // namespace test_gcodesim
