// The print job as a value, without a link: its time table, its estimates at a program position and where a
// print stands.
#include "host/printjob.h"

#include "common/gcodesim.h"
#include "common/xcode.h"
#include "tests/common/xcodestream.h"
#include "tests/support/testsupport.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <random>

namespace test_printjob {

// Moves with changing feeds, every fourth line with a comment.
QByteArray timedProgram(int lines)
{
    QByteArray program;
    for (int i = 0; i < lines; ++i)
        program += "G1 X" + QByteArray::number(i % 50) + " Y" + QByteArray::number(i % 13) + " F" +
                   QByteArray::number(600 + 100 * (i % 9)) + (i % 4 ? "\n" : " ; a longer comment here\n");
    return program;
}

// The parser's run over the program: for every command the offset it starts at and the time after it.
std::vector<std::pair<int, float>> commandTimes(const QByteArray &program)
{
    std::vector<std::pair<int, float>> times;
    GCodeParser parser;
    parser.reset();
    parser.text = program.constData();
    for (const char *cursor = program.constData(); *cursor;) {
        const int start = int(cursor - program.constData());
        parser.parseCommand(&cursor);
        times.emplace_back(start, parser.rec.time);
    }
    return times;
}

// The whole literal, NUL bytes included.
template<size_t N> QByteArray bytes(const char (&text)[N])
{
    return QByteArray(text, int(N - 1));
}

TEST(ProgramRefusal, TextProgramsPassBinaryAndEmptyOnesAreRefusedSayingWhere)
{
    const std::pair<QByteArray, const char *> cases[] = {
        {"G28\nG1 X10\n", ""},
        {"; Pi\xC3\xA8"
         "ce r\xC3\xA9gl\xC3\xA9"
         "e\nG28 ; c\xC3\xB4t\xC3\xA9 (\xE2\x82\xAC)\n",
         ""},
        {"; Pi\xE8"
         "ce\nG28 (\xE8)\n",
         ""}, // a comment may hold any byte from 0x80 up
        {"M117 Temp\xC3\xA9rature\n", ""},
        {"G28\rG1 X1\r", ""},
        {"\xEF\xBB\xBFG28\r\n\tG1 X1\r\n", ""},
        {bytes("G28\nG1 X1\0\n"), "is not GCode: a NUL byte at line 2 (byte 9)"},
        {"G28\r\n;\r\nM117 a\x07"
         "b\n",
         "is not GCode: a control byte 0x07 at line 3 (byte 14)"},
        {"G28\rG1\x7F\n", "is not GCode: a control byte 0x7f at line 2 (byte 6)"},
        {"; ok \x1B[0m\n", "is not GCode: a control byte 0x1b at line 1 (byte 5)"},
        {"G28\nM117 Pi\xE8"
         "ce\n",
         "is not GCode: bytes that are not text at line 2 (byte 11)"},
        {"G28 (\xE8)\nG1 X\xC3\n", "is not GCode: bytes that are not text at line 2 (byte 12)"},
        {"M117 \xC0\xAF\n", "is not GCode: bytes that are not text at line 1 (byte 5)"},     // overlong
        {"M117 \xED\xA0\x80\n", "is not GCode: bytes that are not text at line 1 (byte 5)"}, // a surrogate
        {"M117 \xE2\x82\n", "is not GCode: bytes that are not text at line 1 (byte 5)"},     // cut short
        {"", "is empty"},
        {"; only a comment\n\n(and another)\n \t\n", "holds no GCode command, only comments and blank lines"},
        {"\xEF\xBB\xBF", "holds no GCode command, only comments and blank lines"},
        // What goes to the printer is judged as the link cuts it: a message's quotes and brackets are text.
        {"M117 \"a;\xE8\"\n", "is not GCode: bytes that are not text at line 1 (byte 8)"},
        {"M117 (\xE8)\n", "is not GCode: bytes that are not text at line 1 (byte 6)"},
        {"N10 G28*12\n", ""},
        {"N1 M117 Hi*37\nN2 M117 There*9\n", ""},
        // Text that holds no command the printer knows, as a mesh written as text.
        {"solid cube\n  facet normal 0 0 1\n    outer loop\n      vertex 0 0 10\n    endloop\n  endfacet\n"
         "endsolid cube\n",
         "is not GCode: no line holds a G, M or T command; line 1 reads \"solid cube\""},
        {"; macros only\r\nPRINT_START BED=60\n", "is not GCode: no line holds a G, M or T command; line 2 reads "
                                                  "\"PRINT_START BED=60\""},
    };
    for (const auto &[program, refusal] : cases) {
        SCOPED_TRACE(program.toStdString());
        EXPECT_EQ(programRefusal(program).toStdString(), refusal);
    }
}

// Every way a file comes in loads it through this: the refusal names the file, and an XCode stream, whose bytes
// are no text, is judged by the program it holds.
TEST(PrintJob, LoadChecksTheProgramOfTheFile)
{
    std::mt19937 random(83);
    QByteArray noise(64 * 1024, '\0');
    for (char &c : noise)
        c = char(random());
    const QString binary = testsupport::writeTempFile("noise.gcode", noise);
    const std::string thrown = testsupport::thrownText([&] { PrintJob::load(binary); });
    EXPECT_EQ(thrown.rfind("\"" + binary.toStdString() + "\" is not GCode: ", 0), 0u) << thrown;

    const QString empty = testsupport::writeTempFile("empty.gcode", "");
    EXPECT_EQ(testsupport::thrownText([&] { PrintJob::load(empty); }), "\"" + empty.toStdString() + "\" is empty");

    const QByteArray xcode = xcodetest::smallPrint().data;
    const QString zcode = testsupport::writeTempFile("part.zcode", xcode);
    const PrintJob job = PrintJob::load(zcode);
    EXPECT_EQ(job.gcode, processXCode(xcode));
    EXPECT_EQ(job.gcodePath, zcode);
    EXPECT_FALSE(job.timeTable.empty());
}

TEST(PrintJob, TimeTableHasAnEntryEvery256BytesAndAtTheEnd)
{
    const QByteArray program = timedProgram(300);
    ASSERT_NE(program.size() % 256, 0);
    const PrintJob job(program, "/p/timed.gcode");
    EXPECT_EQ(job.gcode, program);
    EXPECT_EQ(job.gcodePath, "/p/timed.gcode");
    const auto times = commandTimes(program);
    ASSERT_EQ(job.timeTable.size(), size_t(program.size() / 256 + 2));
    EXPECT_EQ(job.timeTable[0], 0);
    for (size_t k = 1; k < job.timeTable.size(); ++k) {
        // The time of the commands that begin before the entry's byte.
        const int byte = std::min(int(256 * k), int(program.size()));
        auto next = std::find_if(times.begin(), times.end(), [&](auto t) { return t.first >= byte; });
        const float expected = next == times.begin() ? 0 : std::prev(next)->second;
        EXPECT_FLOAT_EQ(job.timeTable[k], expected) << "entry " << k;
    }
    EXPECT_EQ(job.estimatedTotal(), times.back().second);
    EXPECT_GT(job.estimatedTotal(), 0);
    // The last, shorter step runs from its entry to the total over what is left of the program.
    const int lastStep = program.size() / 256 * 256;
    const float before = job.timeTable[job.timeTable.size() - 2];
    EXPECT_FLOAT_EQ(job.estimatedElapsed((lastStep + program.size()) / 2), (before + job.estimatedTotal()) / 2);
    EXPECT_FLOAT_EQ(job.estimatedElapsed(program.size()), job.estimatedTotal());
}

TEST(PrintJob, NulByteInsideTheProgramKeepsTheTimeEstimate)
{
    QByteArray program = timedProgram(300), blank = program;
    const int at = program.indexOf('\n', program.size() / 2) + 1;
    program.insert(at, '\0');
    blank.insert(at, ' ');
    const PrintJob withNul(program, QString());
    EXPECT_EQ(withNul.gcode, program);
    EXPECT_EQ(withNul.timeTable, PrintJob(blank, QString()).timeTable);
    EXPECT_GT(withNul.estimatedTotal(), 0);
}

TEST(PrintJob, XCodeIsConvertedBeforeItIsTimed)
{
    const QByteArray xcode = xcodetest::smallPrint().data;
    const PrintJob job(xcode, "part.xcode");
    EXPECT_EQ(job.gcode, processXCode(xcode));
    EXPECT_FALSE(job.gcode.startsWith("ZCode"));
    EXPECT_EQ(job.timeTable, buildTimeTable(job.gcode));
    EXPECT_GT(job.estimatedTotal(), 0);
}

TEST(PrintJob, EmptyDataIsNoJob)
{
    const PrintJob job("", "empty.gcode");
    EXPECT_TRUE(job.timeTable.empty());
    EXPECT_EQ(job.estimatedElapsed(0), 0);
    EXPECT_EQ(job.estimatedTotal(), 0);
    EXPECT_FALSE(job.isInProgressAt(0));
    EXPECT_FALSE(job.isFinishedAt(0));
}

// A program that takes time without moving the head is timed as the simulation runs it; one that takes none, or an
// absurd time, shows none.
TEST(PrintJob, AProgramIsTimedAsTheSimulationRunsIt)
{
    const QByteArray padding = ";" + QByteArray(600, '-') + '\n';
    const std::pair<QByteArray, float> cases[] = {
        {"; wait for the part to cool\nG4 S120 ; two minutes\n", 120},
        {"M104 S200\nG28\nG1 Z5\n", 4},
        {"M104 S200\nM106 S255\n", 0},
        {"G4 P1099511627776000\n", 0},
    };
    for (const auto &[program, total] : cases) {
        SCOPED_TRACE(program.toStdString());
        const PrintJob job(program + padding, "nomoves.gcode");
        EXPECT_EQ(job.timeTable.empty(), total == 0);
        EXPECT_FLOAT_EQ(job.estimatedTotal(), total);
        EXPECT_TRUE(job.isInProgressAt(10));
    }
}

TEST(PrintJob, EstimatesAndStateAtAPosition)
{
    PrintJob job;
    job.gcode = QByteArray(1000, ' ');
    job.timeTable = {0, 10, 30, 60};
    const struct
    {
        int position;
        float elapsed;
        bool inProgress, finished;
    } cases[] = {
        {0, 0, false, false},
        {128, 5, true, false},
        {256, 10, true, false},
        {300, 10 + 44.0f / 256 * 20, true, false},
        {767, 30 + 255.0f / 256 * 30, true, false},
        {768, 60, true, false},
        {999, 60, true, false},
        {1000, 60, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.position);
        EXPECT_FLOAT_EQ(job.estimatedElapsed(c.position), c.elapsed);
        EXPECT_EQ(job.isInProgressAt(c.position), c.inProgress);
        EXPECT_EQ(job.isFinishedAt(c.position), c.finished);
    }
    EXPECT_EQ(job.estimatedTotal(), 60);
}

// A dwell in seconds and a feed of 0 count as the firmware runs them: a wait of its length, and no change of feed.
TEST(PrintJob, DwellsAndAFeedOfZeroAreTimedAsTheyRun)
{
    const PrintJob dwell("G1 X10 F600\nG4 S120\nG1 X20\n", "dwell.gcode");
    EXPECT_FLOAT_EQ(dwell.estimatedTotal(), 1 + 120 + 1);
    // Ten circles of radius 10 at 600 mm/min: 62.8 s, behind a 1 s move to the start.
    QByteArray arcs = "G90\nM82\nG1 X10 Y0 F600\nG1 F0\n";
    for (int i = 1; i <= 10; ++i)
        arcs += "G2 X10 Y0 I-10 J0 E" + QByteArray::number(i * 2.1) + "\n";
    EXPECT_NEAR(PrintJob(arcs, "arcs.gcode").estimatedTotal(), 1 + 10 * 2 * M_PI, 0.1);
}

// Arcs are timed by the length they draw, so the estimate and the panel's "Finished" follow a file of arcs.
TEST(PrintJobArcs, ArcsCountTheirTimeInTheEstimate)
{
    // 100 circles of radius 10 at 600 mm/min: 100 x 62.83 mm, 10 min 28 s, behind a 1 s move to the start.
    QByteArray circles = "G90\nM82\nG1 X10 Y0 F600\n";
    for (int i = 1; i <= 100; ++i)
        circles += "G2 X10 Y0 I-10 J0 E" + QByteArray::number(i * 2.1) + "\n";
    const PrintJob circleJob(circles, "circles.gcode");
    EXPECT_NEAR(circleJob.estimatedTotal(), 1 + 100 * 2 * M_PI, 1);

    // Half circles to and fro, 5 min at 1200 mm/min in inches, behind a 1 s lead-in.
    QByteArray halves = "G20\nG90\nG1 X-0.3937 Y0 F47.244\nG1 X0 Y0\n";
    std::vector<int> arcStarts;
    for (int i = 0; i < 200; ++i) {
        arcStarts.push_back(halves.size());
        halves += i % 2 ? "G2 X0 Y0 I-0.3937 J0 E" : "G2 X0.7874 Y0 I0.3937 J0 E";
        halves += QByteArray::number(0.04 * (i + 1)) + "\n";
    }
    const PrintJob halfJob(halves, "halves.gcode");
    const float total = halfJob.estimatedTotal();
    EXPECT_NEAR(total, 1 + 200 * 10 * M_PI * 60 / 1200, 1);
    for (const int at : {arcStarts[4], arcStarts[100], arcStarts[199]}) {
        SCOPED_TRACE(at);
        const float elapsed = halfJob.estimatedElapsed(at);
        EXPECT_NEAR(elapsed / total, double(at) / halves.size(), 0.02);
        // The panel says "Finished" once the elapsed estimate reaches the total.
        EXPECT_LT(elapsed, total - 1);
        EXPECT_FALSE(halfJob.isFinishedAt(at));
    }
    EXPECT_FLOAT_EQ(halfJob.estimatedElapsed(halves.size()), total);
}

} // namespace test_printjob
