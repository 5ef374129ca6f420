// The program tokenizer, the bypass rules and the reply reader of the printer link, without a port.
#include "host/linkprotocol.h"

#include <gtest/gtest.h>

#include <vector>

namespace test_linkprotocol {

// Checks the text side of the printer link in both directions, as tables of input and expected
// result. Going out, fetchAll drains a program through the tokenizer and its bypass filter, and
// the tests compare the commands, the line count and the bytes passed. A dwell's time is read from
// a single command. Coming in, replies are fed read by read through stream state that outlives
// each read, while the count of owed answers and the reported effects are watched.
struct Fetched
{
    std::vector<QByteArray> commands;
    int lines = 0;
    long consumed = 0; // bytes the cursor passed
};

Fetched fetchAll(const QByteArray &program, int bypass)
{
    Fetched f;
    const char *cursor = program.constData();
    // An empty command is the only end mark, so the fetch itself must step over comments, blank
    // lines and bypassed commands; an empty result for one of them would end the loop with the
    // program half read. The cursor moves on with each call, and the line count adds up in
    // f.lines.
    for (QByteArray c; !(c = fetchProgramCommand(cursor, program.constEnd(), &f.lines, bypass)).isEmpty();)
        f.commands.push_back(c);
    f.consumed = cursor - program.constData();
    return f;
}

// The whole literal, NUL bytes included.
template<size_t N> QByteArray bytes(const char (&text)[N])
{
    // N includes the NUL that closes the literal: "\0\0" has N = 3 and gives two bytes. The length
    // must be passed, as QByteArray would otherwise stop at the first NUL.
    return QByteArray(text, int(N - 1));
}

TEST(TokenizeCommand, Programs)
{
    const struct
    {
        QByteArray program;
        std::vector<QByteArray> commands;
        // Line ends passed, not commands: "G28 M84\n" gives two commands and 1 line, "G1X10E1.5"
        // one command and 0 lines, since its last line has no end.
        int lines;
    } cases[] = {
        {"G1X10E1.5", {"G1X10 E1.5\n"}, 0},
        {"G1 X10 Y10 E1.5 ; perimeter\n", {"G1 X10 Y10 E1.5\n"}, 1},
        {"G28 M84\n", {"G28\n", "M84\n"}, 1},
        {"T0 T1\n", {"T0\n", "T1\n"}, 1},
        // Commands with a text argument go out whole and as written.
        {"M117 HELLO\n", {"M117 HELLO\n"}, 1},
        {"M117 Printing cube\nG28\n", {"M117 Printing cube\n", "G28\n"}, 2},
        {"m118 E1 (50%) G1 ; note\n", {"m118 E1 (50%) G1\n"}, 1},
        {"M23 gear.gco\rM24\n", {"M23 gear.gco\n", "M24\n"}, 2},
        {"M28 a.g\nM30 b.g\nM32 c.g\nM928 d.g", {"M28 a.g\n", "M30 b.g\n", "M32 c.g\n", "M928 d.g\n"}, 3},
        {"M1170 HELLO M2\n", {"M1170 HELLO\n", "M2\n"}, 1},
        {"G1 X20 (unclosed comment\nG1 X30\nG1 X40 (closed)\n", {"G1 X20\n", "G1 X30\n", "G1 X40\n"}, 3},
        {"M104 S200 T0\n", {"M104 S200 T0\n"}, 1}, // an M command keeps its first T
        {"g1 x1 m84\n", {"g1 x1\n", "m84\n"}, 1},
        {"G1 e5\n", {"G1 e5\n"}, 1},
        {"( )\n", {}, 1},
        {"G1 (c) X5\n", {"G1 X5\n"}, 1},
        {"G1 X1(c)Y2\n", {"G1 X1 Y2\n"}, 1},
        {"(c) G28 (d)\n", {"G28\n"}, 1},
        {"G1 (no end", {"G1\n"}, 0},
        {"G1\r\nG2\r\n", {"G1\n", "G2\n"}, 2},
        {"G1\n\rG2\r\rG3", {"G1\n", "G2\n", "G3\n"}, 3}, // LF CR is one line end, CR CR two
        {"\n \t\n; only a comment\n\tG1 X1 \n", {"G1 X1\n"}, 4},
        {"", {}, 0},
        // A stray NUL ends a command like a line end, counts no line, and the program goes on behind it.
        {bytes("G1 X1\n\0G1 X2\n"), {"G1 X1\n", "G1 X2\n"}, 2},
        {bytes("G1 X1\0 Y2\n"), {"G1 X1\n", "Y2\n"}, 1},
        {bytes("G1 ; a \0 comment\n(\0)G2"), {"G1\n", "G2\n"}, 1},
        {bytes("\0\0"), {}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.program.toStdString());
        const Fetched f = fetchAll(c.program, 0);
        EXPECT_EQ(f.commands, c.commands);
        EXPECT_EQ(f.lines, c.lines);
        // Tells the true end of the program from an early stop: a fetch that gave up at a stray
        // NUL would leave bytes behind.
        EXPECT_EQ(f.consumed, c.program.size());
    }
    const char *none = nullptr;
    // An empty range may be two null pointers, and the line counter may be null too, so neither
    // can be used before it is tested.
    EXPECT_TRUE(tokenizeCommand(none, none, nullptr).isEmpty());
}

// A line is cut only where a G, M or T code begins a word of its own; messages, quotes, placeholders, named
// commands and numbered lines go to the printer as the file writes them.
TEST(TokenizeCommand, OnlyACodeWordBeginsACommand)
{
    // Some rows come in pairs that mark a rule's edge. M42 takes one M1 as its own word but is cut
    // before M84. M819 keeps its text whole, M820 is cut before G28, yet not at the G1 behind the
    // bar, which begins no word. A checksum stays on a line that starts with N; in "G1 X5*71 Y9"
    // everything from the star on is dropped. In a new row, a hex digit right after \xBF would
    // become part of the escape, so split the literal there.
    const std::pair<QByteArray, std::vector<QByteArray>> cases[] = {
        {"M0 Change filament\n", {"M0 Change filament\n"}},
        {"M1 Fit 4 M3 nuts, G28 when done\n", {"M1 Fit 4 M3 nuts, G28 when done\n"}},
        {"M0 Check T1 nozzle ; then go on\n", {"M0 Check T1 nozzle\n"}},
        {"m00 Check\n", {"m00 Check\n"}},
        {"M01\n", {"M01\n"}},
        {"G28 M0 Remove the G28 clip\n", {"G28\n", "M0 Remove the G28 clip\n"}},
        {"PRINT_START BED=60 EXTRUDER=210\n", {"PRINT_START BED=60 EXTRUDER=210\n"}},
        {"BED_MESH_CALIBRATE\n", {"BED_MESH_CALIBRATE\n"}},
        {"TEMPERATURE_WAIT SENSOR=extruder MINIMUM=200 ; wait\n", {"TEMPERATURE_WAIT SENSOR=extruder MINIMUM=200\n"}},
        {"GET_POSITION\n", {"GET_POSITION\n"}},
        {"M98 P\"GetReady.g\"\n", {"M98 P\"GetReady.g\"\n"}},
        {"M291 P\"Insert Extruder now\" S3\n", {"M291 P\"Insert Extruder now\" S3\n"}},
        {"M291 P\"a; G28 (b)\" S3 ; comment\n", {"M291 P\"a; G28 (b)\" S3\n"}},
        {"M291 P\"unclosed G28\nG1 X1\n", {"M291 P\"unclosed G28\n", "G1 X1\n"}},
        {"N10 G1 X1*80\n", {"N10 G1 X1*80\n"}},
        {"N11 G1X1E2 M84*91 ; c\n", {"N11 G1X1E2 M84*91\n"}},
        {"G1 X0 Y{machine_depth}\n", {"G1 X0 Y{machine_depth}\n"}},
        {"G1 Z{layer_z + 0.2} F{travel_speed} M84\n", {"G1 Z{layer_z + 0.2} F{travel_speed}\n", "M84\n"}},
        {"{if x}G28{endif} M84\n", {"{if x}G28{endif} M84\n"}},
        {"G1 X{unclosed ; comment\n", {"G1 X{unclosed\n"}},
        {"\xEF\xBB\xBFG28\nG1 X1\n", {"G28\n", "G1 X1\n"}},
        {"\xEF\xBB\xBF; only a comment\n", {}},
        {"G28M84\n", {"G28M84\n"}},
        {"G28 X0 M84\tG1 X5\n", {"G28 X0\n", "M84\n", "G1 X5\n"}},
        {"T0 M104 S200 T1 T2\n", {"T0\n", "M104 S200 T1\n", "T2\n"}},
        {"M3 S1000\n", {"M3 S1000\n"}},
        // The extruder letter is spaced only where it follows a number.
        {"G92E0\n", {"G92 E0\n"}},
        {"G1X10.E-1\n", {"G1X10. E-1\n"}},
        {"M906 E800 ; Extruder current\n", {"M906 E800\n"}},
        {"G1 X1 (GE3) Y2\n", {"G1 X1 Y2\n"}},
        {"M117 G1X1E1 Ready\n", {"M117 G1X1E1 Ready\n"}},
        {"%\nG28\n", {"%\n", "G28\n"}},
        // The printer reads these as one command each: a pin's mode, a stored macro, a printer's name.
        {"M42 P4 S255 M1\n", {"M42 P4 S255 M1\n"}},
        {"M42 P4 M1 M84\n", {"M42 P4 M1\n", "M84\n"}},
        {"M810 G28|G1 X0 Y0\n", {"M810 G28|G1 X0 Y0\n"}},
        {"M819 G28|G1 X0\n", {"M819 G28|G1 X0\n"}},
        {"M820 G28|G1 X0\n", {"M820\n", "G28|G1 X0\n"}},
        {"M16 Printer M3\n", {"M16 Printer M3\n"}},
        {"M117 \"a;b\" ;c\n", {"M117 \"a;b\"\n"}},
        // A checksum belongs to a numbered line; behind a code command it goes nowhere, like a comment.
        {"G1 X5*71 Y9\nG1 Z{layer*2}\n", {"G1 X5\n", "G1 Z{layer*2}\n"}},
        {"*71 G28\n \t*9\nG1 X1\n", {"G1 X1\n"}},
        {"X10 Y20\n", {"X10 Y20\n"}},
    };
    for (const auto &[program, commands] : cases) {
        SCOPED_TRACE(program.toStdString());
        const Fetched f = fetchAll(program, 0);
        EXPECT_EQ(f.commands, commands);
        EXPECT_EQ(f.consumed, program.size());
    }
}

TEST(TokenizeCommand, BypassedCommandsAreSkippedButCounted)
{
    // The code is compared as a number right behind its letter, in either case: M0104 is 104,
    // while M1040, "M 104" and a number too large for an int are not and go out. The first row
    // passes six line ends and sends three commands, so the line count keeps to the place in the
    // file, not to what was sent. The bypass values are flags and can be joined.
    const struct
    {
        int bypass;
        QByteArray program;
        std::vector<QByteArray> sent;
        int lines;
    } cases[] = {
        {BypassHeat, "M104 S200\nM190 S60\nM1040\nM 104\nm109 S1\nM140\nG1 X1", {"M1040\n", "M 104\n", "G1 X1\n"}, 6},
        {BypassHeat, "M106 S255\nM107\n", {"M106 S255\n", "M107\n"}, 2},
        {BypassFan, "M106 S255\nM107\nM126\nM127\nM104 S200\n", {"M104 S200\n"}, 5},
        {BypassHeat | BypassFan, "M0104 M106\nM99999999999999104\n", {"M99999999999999104\n"}, 2},
        {0, "M104 S200\n", {"M104 S200\n"}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.program.toStdString());
        const Fetched f = fetchAll(c.program, c.bypass);
        EXPECT_EQ(f.commands, c.sent);
        EXPECT_EQ(f.lines, c.lines);
    }
}

TEST(DwellMillis, OnlyADwellKeepsThePrinterBusy)
{
    // P counts milliseconds and S seconds, so "g04s1.5" is 1500. A negative time or one that is no
    // number counts as 0, and a huge one is capped at 1000000000000, which a qint64 holds.
    // Comments are passed over, and a further command ends the dwell's words: the S60 behind M84
    // is not read.
    const std::pair<QByteArray, qint64> cases[] = {
        {"G4 P500\n", 500},
        {"G4 S2", 2000},
        {"g04s1.5", 1500},
        {"G4 P500 S2", 2000},
        {"G4 S1 P3000", 3000},
        {"G4", 0},
        {"G4 P-5", 0},
        {"G4 Snan", 0},
        {"G4 S1e300", 1000000000000},
        {"G4 ; S60", 0},
        {"G4 (S60) P10", 10},
        {"G4 P10 M84 S60", 10},
        {"G40 S5", 0},
        {"G1 X10 S5", 0},
        {"M4 S5", 0},
        {"G S5", 0},
        {"", 0},
    };
    for (const auto &[command, ms] : cases)
        EXPECT_EQ(dwellMillis(command), ms) << command.toStdString();
}

TEST(ReadReplies, ChannelsAndReplyLines)
{
    const QByteArray longTail(maxReplyLine * 2, 'x');
    // The bytes between @ and # are a channel of their own, left out of the returned text. An "ok"
    // there answers nothing, but "start" and a fault count on either channel. "start" sets the
    // owed answers to 0 and ends the reading for effects: the "Error:x" behind it is not reported,
    // though its text is still returned. A fault line leaves the count as it is, so in the "error
    // line" row 1 stays 1.
    const struct
    {
        const char *name;
        // Each entry is one read from the port; a cut may fall inside a word, a frame or a CR LF.
        std::vector<QByteArray> reads;
        int pendingBefore, pendingAfter;
        QByteArray text;
        bool restarted;
        QByteArray fault;
    } cases[] = {
        {"framed ok does not ack", {"ok\n@ok\n#"}, 2, 1, "ok\n", false, ""},
        {"frame across reads", {"@o", "k\n", "#ok", "\n"}, 2, 1, "ok\n", false, ""},
        {"close without open", {"#ok\n"}, 1, 0, "ok\n", false, ""},
        {"CR LF ends a line", {"ok\r", "\n", "ok T:1\r\n"}, 2, 0, "ok\r\nok T:1\r\n", false, ""},
        {"CR LF fault", {"Error:x\r\n"}, 1, 1, "Error:x\r\n", false, "Error:x"},
        {"CR alone ends nothing", {"ok\rok\r\r\n"}, 1, 1, "ok\rok\r\r\n", false, ""},
        {"report acks", {"ok T:200 B:60\n"}, 1, 0, "ok T:200 B:60\n", false, ""},
        {"not an ack", {"okay\n", " ok\n"}, 1, 1, "okay\n ok\n", false, ""},
        {"never below 0", {"ok\nok\n"}, 1, 0, "ok\nok\n", false, ""},
        // A USB serial adapter's NULs at a reopen, in the read of the reply or in one of their own.
        {"NULs before ok", {bytes("\0\0ok\n")}, 1, 0, bytes("\0\0ok\n"), false, ""},
        {"NULs read before ok", {bytes("\0"), "ok\n"}, 1, 0, bytes("\0ok\n"), false, ""},
        {"NUL before a fault", {bytes("\0Error:x\n")}, 1, 1, bytes("\0Error:x\n"), false, "Error:x"},
        {"line cut over reads", {"o", "k", "\n"}, 1, 0, "ok\n", false, ""},
        {"start drops the rest", {"ok\nstart\nError:x\nok\n"}, 2, 0, "ok\nstart\nError:x\nok\n", true, ""},
        {"framed start", {"@start\n#"}, 1, 0, "", true, ""},
        {"error line", {"Error:x\n"}, 1, 1, "Error:x\n", false, "Error:x"},
        {"bang bang", {"!!\n"}, 0, 0, "!!\n", false, "!!"},
        {"bang bang text", {"!! hot\n"}, 0, 0, "!! hot\n", false, "!! hot"},
        {"bang bang word", {"!!x\n"}, 0, 0, "!!x\n", false, ""},
        {"framed error", {"@Error:bin\n#"}, 0, 0, "", false, "Error:bin"},
        {"long report still acks",
         {"ok " + longTail, longTail + "\n"},
         1,
         0,
         "ok " + longTail + longTail + "\n",
         false,
         ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Kept over all reads of a row, so that "o", "k" and "\n" still make one answer, and made
        // anew for each row, so that no half line or open frame reaches the next.
        ReplyStreams streams;
        std::atomic<int> pending{c.pendingBefore};
        ReplyEffects effects;
        QByteArray text;
        for (const QByteArray &read : c.reads)
            text += readReplies(streams, read, pending, effects);
        EXPECT_EQ(pending, c.pendingAfter);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(effects.restarted, c.restarted);
        EXPECT_EQ(effects.hardwareError, c.fault);
        // The long report is "ok " and four times maxReplyLine of text: its start is enough for
        // the answer to count, and the caller gets the text whole, while the line kept in streams
        // stays within the limit.
        EXPECT_LE(streams.textLine.size(), maxReplyLine);
    }
}

} // namespace test_linkprotocol
