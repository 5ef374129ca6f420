// The link's queues, program cursor and resume commands, on a link that stays Offline.
#include "host/comthread.h"
#include "tests/host/simprinter.h"

#include <gtest/gtest.h>

namespace test_comthread {

TEST(ComThread, CommandsAndProgramCursor)
{
    LinkUnderTest link;
    EXPECT_TRUE(link.isProgramAtStart());
    EXPECT_TRUE(link.isProgramAtEnd());
    link.setProgram("G28\n");
    EXPECT_TRUE(link.isProgramAtStart());
    EXPECT_FALSE(link.isProgramAtEnd());

    link.sendCommand("");
    EXPECT_EQ(link.takeQueued(), "");
    link.sendCommand("G28");
    EXPECT_EQ(link.takeQueued(), "G28\n");
    link.sendCommand("G28\nM84");
    EXPECT_EQ(link.takeQueued(), "G28\nM84\n");

    link.setRepeatCommand("G91 G1 X1");
    EXPECT_EQ(link.repeatCommand(), "G91 G1 X1");
    link.setRepeatCommand("");
    EXPECT_EQ(link.repeatCommand(), "");
}

TEST(ComThread, ResumeCommands)
{
    const struct
    {
        const char *name;
        QByteArray printed; // what the printer was sent before the pause
        float parkX, parkY, parkFeed;
        QByteArray park;
        QByteArray whilePaused; // sent between the park move and the resume
        QByteArray resume;
        QByteArray queuedAtPlay = {}; // still waiting to be sent when Play comes (a Set Z behind a heating wait)
        bool parkSent = true;         // false: Play came before the park move went out
        bool refused = false;         // Play does not go on: the way back is unknown
        bool refusalShown = true;     // the panel can say why: the line that makes it unknown went out
    } cases[] = {
        {"absolute", "G1 X10.5 Y20 F1800 E53.3\n", 0, 0, 5000, "G90\nG0 X0 Y0 F5000\n", "",
         "G90\nG0 X10.5 Y20 F5000\nG1 F1800\nG92 E53.300\n"},
        // The firmware moves on at a retraction's feed rate, as the next line expects.
        {"after a retraction with its own feed", "G1 X10.5 Y20 F1800 E53.3\nG1 E49.3 F2400\n", 0, 0, 5000,
         "G90\nG0 X0 Y0 F5000\n", "", "G90\nG0 X10.5 Y20 F5000\nG1 F2400\nG92 E49.300\n"},
        {"relative extruder gets M83 back", "M83\nG1 X10 Y20 F1800 E1\n", 0, 0, 5000, "G90\nG0 X0 Y0 F5000\n", "",
         "G90\nG0 X10 Y20 F5000\nG1 F1800\nG92 E1.000\nM83\n"},
        // The printer took a way back that the link then cut short: the next one still sets the extruder's mode after
        // its own G90.
        {"relative extruder, a way back taken before", "M83\nG1 X10 Y20 F1800 E1\n", 0, 0, 5000,
         "G90\nG0 X0 Y0 F5000\n", "G90\nG0 X10 Y20 F5000\nG1 F1800\nG92 E1.000\nM83\n",
         "G90\nG0 X10 Y20 F5000\nG1 F1800\nG92 E1.000\nM83\n"},
        {"relative axes get G91 back", "G28\nG91\nG1 X1 Y2 F600 E0.5\n", 0, 0, 5000, "G90\nG0 X0 Y0 F5000\n", "",
         "G90\nG0 X1 Y2 F5000\nG1 F600\nG92 E0.500\nG91\nM83\n"},
        // An absolute extruder under relative axes gets M82 after the G91.
        {"relative axes, absolute extruder", "G28\nG91\nM82\nG1 X1 Y2 F600 E0.5\n", 0, 0, 5000, "G90\nG0 X0 Y0 F5000\n",
         "", "G90\nG0 X1 Y2 F5000\nG1 F600\nG92 E0.500\nG91\nM82\n"},
        {"park place and feed", "G1 X1 Y1 F1200 E2\n", 200, 190.5f, 3000.4f, "G90\nG0 X200 Y190.5 F3000\n", "",
         "G90\nG0 X1 Y1 F3000\nG1 F1200\nG92 E2.000\n"},
        // Back over the part at the higher height: lowered once there, or raised before it moves.
        {"raised while paused", "G1 Z25.6\nG1 X10 Y20 F1800 E5\n", 0, 0, 5000, "G90\nG0 X0 Y0 F5000\n",
         "G1 F1200 Z30\n", "G90\nG0 X10 Y20 F5000\nG0 Z25.6 F1200\nG1 F1800\nG92 E5.000\n"},
        {"lowered while paused", "G1 Z25.6\nG1 X10 Y20 F1800 E5\n", 0, 0, 5000, "G90\nG0 X0 Y0 F5000\n",
         "G1 F1200 Z20\n", "G90\nG0 Z25.6 F1200\nG0 X10 Y20 F5000\nG1 F1800\nG92 E5.000\n"},
        {"Z homed while paused", "G28\nG91\nG1 Z0.3\nG1 X1 Y2 F600 E0.5\n", 0, 0, 5000, "G90\nG0 X0 Y0 F5000\n",
         "G28Z0\n", "G90\nG0 Z0.3 F1200\nG0 X1 Y2 F5000\nG1 F600\nG92 E0.500\nG91\nM83\n"},
        {"moved in Z and back", "G1 Z25.6\nG1 X10 Y20 F1800 E5\n", 0, 0, 5000, "G90\nG0 X0 Y0 F5000\n",
         "G1 F1200 Z30\nG1 F1200 Z25.6\n", "G90\nG0 X10 Y20 F5000\nG1 F1800\nG92 E5.000\n"},
        // The resume starts from where the commands still queued leave the head and the modes.
        {"raised while paused, not yet sent", "G1 Z25.6\nG1 X10 Y20 F1800 E5\n", 0, 0, 5000, "G90\nG0 X0 Y0 F5000\n",
         "", "G90\nG0 X10 Y20 F5000\nG0 Z25.6 F1200\nG1 F1800\nG92 E5.000\n", "G1 F1200 Z30\n"},
        {"relative program, park move not yet sent", "G28\nG91\nG1 X1 Y2 F600 E0.5\n", 0, 0, 5000,
         "G90\nG0 X0 Y0 F5000\n", "", "G90\nG0 X1 Y2 F5000\nG1 F600\nG92 E0.500\nG91\nM83\n", "", false},
        // Only what a line sent has set: no feed of 0, no extruder place and no position the host never saw.
        {"paused in the heat-up before any move", "M190 S60\nM109 S200\n", 0, 0, 5000, "G90\nG0 X0 Y0 F5000\n", "", ""},
        {"paused in a dwell before any feed", "G4 P4000\n", 0, 0, 5000, "G90\nG0 X0 Y0 F5000\n", "", ""},
        {"moves without a feed or the extruder", "G1 X5 Y6\n", 0, 0, 5000, "G90\nG0 X0 Y0 F5000\n", "",
         "G90\nG0 X5 Y6 F5000\n"},
        {"Z only", "G1 Z0.3 F600\n", 0, 0, 5000, "G90\nG0 X0 Y0 F5000\n", "G1 F1200 Z10\n",
         "G90\nG0 Z0.3 F1200\nG1 F600\n"},
        {"relative moves from a place never set", "G91\nG1 X1 Y2 F600\n", 0, 0, 5000, "G90\nG0 X0 Y0 F5000\n", "",
         "G1 F600\nG91\nM83\n"},
        // A file in inches: the host's lines too, as the firmware reads them after G20.
        {"inches", "G20\nG1 X2 Y1 F100 E3.2\n", 0, 0, 5000, "G90\nG0 X0 Y0 F197\n", "",
         "G90\nG0 X2 Y1 F197\nG1 F100\nG92 E3.200\n"},
        {"inches, raised while paused", "G20\nG1 Z1\nG1 X2 Y1 F100 E3.2\n", 0, 0, 5000, "G90\nG0 X0 Y0 F197\n",
         "G1 Z2\n", "G90\nG0 X2 Y1 F197\nG0 Z1 F47\nG1 F100\nG92 E3.200\n"},
        // A move the host cannot follow: the way back would be a guess. A line that sets the place again ends that.
        {"after a move that cannot be followed", "G1 X10 Y10 F1800 E1.5\nG1 X0 Y{machine_depth} E4.5\n", 0, 0, 5000,
         "G90\nG0 X0 Y0 F5000\n", "", "", "", true, true},
        // An arc goes back to its end with the extruder's place there; one without a centre cannot be followed.
        {"after an arc", "G1 X30 Y20 F1800 E1.5\nG3 X20 Y30 I-10 J0 E4.5\n", 0, 0, 5000, "G90\nG0 X0 Y0 F5000\n", "",
         "G90\nG0 X20 Y30 F5000\nG1 F1800\nG92 E4.500\n"},
        {"after an arc in inches", "G20\nG1 X3 Y2 F100 E1\nG2 X2 Y1 R1 E2\n", 0, 0, 5000, "G90\nG0 X0 Y0 F197\n", "",
         "G90\nG0 X2 Y1 F197\nG1 F100\nG92 E2.000\n"},
        {"after an arc without a centre", "G1 X30 Y20 F1800 E1.5\nG2 X20 Y30 E4.5\n", 0, 0, 5000,
         "G90\nG0 X0 Y0 F5000\n", "", "", "", true, true},
        {"after an unknown move", "G1 X10 Y10 F1800 E1.5\nG38.2 Z-10\n", 0, 0, 5000, "G90\nG0 X0 Y0 F5000\n", "", "",
         "", true, true},
        {"placed again after it", "G1 X10 Y10 F1800 E1.5\nG38.2 Z-10\nG28 Z\nG1 X3 Y4\n", 0, 0, 5000,
         "G90\nG0 X0 Y0 F5000\n", "", "G90\nG0 X3 Y4 F5000\nG1 F1800\nG92 E1.500\n"},
        // A second move the host cannot follow finds nothing the first lost.
        {"after two arcs in the XZ plane", "G1 X20 Y40 F1800 E0.5\nG18\nG2 X30 Z0.3 I5 K0 E1\nG2 X40 Z0.3 I5 K0 E1.5\n",
         0, 0, 5000, "G90\nG0 X0 Y0 F5000\n", "", "", "", true, true},
        {"after two arcs of no radius", "G1 X20 Y40 F1800 E0.5\nG2 X20 Y40 I0 J0 E1\nG2 X20 Y40 I0 J0 E1.5\n", 0, 0,
         5000, "G90\nG0 X0 Y0 F5000\n", "", "", "", true, true},
        // What was set while paused for the printer's sake comes back to what the print had.
        {"units typed while paused", "G1 X10 Y20 F1800 E5\n", 0, 0, 5000, "G90\nG0 X0 Y0 F5000\n", "G20\n",
         "G21\nG90\nG0 X10 Y20 F5000\nG1 F1800\nG92 E5.000\n"},
        {"heaters turned off while paused", "M140 S60\nM104 S210\nG1 X10 Y20 F1800 E5\n", 0, 0, 5000,
         "G90\nG0 X0 Y0 F5000\n", "M104 S0\nM140 S0\n",
         "M140 S60\nM109 S210\nM190 S60\nG90\nG0 X10 Y20 F5000\nG1 F1800\nG92 E5.000\n"},
        // Coordinates shifted by G92 while paused are the print's again before the head moves: the shift is known.
        {"G92 Z typed while paused", "G1 Z0.3\nG1 X10 Y20 F1800 E5\n", 0, 0, 5000, "G90\nG0 X0 Y0 F5000\n", "G92 Z5\n",
         "G92 Z0.300\nG90\nG0 X10 Y20 F5000\nG1 F1800\nG92 E5.000\n"},
        {"G92 X Y typed at the park", "G1 Z0.3\nG1 X10 Y20 F1800 E5\n", 0, 0, 5000, "G90\nG0 X0 Y0 F5000\n",
         "G92 X10 Y10\n", "G92 X0.000 Y0.000\nG90\nG0 X10 Y20 F5000\nG1 F1800\nG92 E5.000\n"},
        {"raised, then G92 Z", "G1 Z25.6\nG1 X10 Y20 F1800 E5\n", 0, 0, 5000, "G90\nG0 X0 Y0 F5000\n",
         "G1 F1200 Z30\nG92 Z0\n", "G92 Z30.000\nG90\nG0 X10 Y20 F5000\nG0 Z25.6 F1200\nG1 F1800\nG92 E5.000\n"},
        {"G92 Z in inches", "G20\nG1 Z1\nG1 X2 Y1 F100 E3.2\n", 0, 0, 5000, "G90\nG0 X0 Y0 F197\n", "G92 Z3\n",
         "G92 Z1.000\nG90\nG0 X2 Y1 F197\nG1 F100\nG92 E3.200\n"},
        // Homing takes the print's own G92 shift away: it comes back.
        {"homed while paused after the file's G92 Z", "G28\nG1 Z0.3\nG92 Z0.2\nG1 X10 Y20 F1800 E5\n", 0, 0, 5000,
         "G90\nG0 X0 Y0 F5000\n", "G28\n", "G92 Z-0.100\nG90\nG0 Z0.2 F1200\nG0 X10 Y20 F5000\nG1 F1800\nG92 E5.000\n"},
        {"not yet sent", "G1 Z0.3\nG1 X10 Y20 F1800 E5\n", 0, 0, 5000, "G90\nG0 X0 Y0 F5000\n", "",
         "G92 Z0.300\nG90\nG0 X10 Y20 F5000\nG1 F1800\nG92 E5.000\n", "G92 Z5\n"},
        {"arc plane typed while paused", "G1 X10 Y20 F1800 E5\n", 0, 0, 5000, "G90\nG0 X0 Y0 F5000\n", "G18\n",
         "G17\nG90\nG0 X10 Y20 F5000\nG1 F1800\nG92 E5.000\n"},
        {"the file's plane kept", "G19\nG1 X10 Y20 F1800 E5\n", 0, 0, 5000, "G90\nG0 X0 Y0 F5000\n", "G17\n",
         "G19\nG90\nG0 X10 Y20 F5000\nG1 F1800\nG92 E5.000\n"},
        // Coordinates moved by an amount the host cannot know, or a head whose place a line since lost: no way back.
        {"home offsets typed while paused", "G1 Z0.3\nG1 X10 Y20 F1800 E5\n", 0, 0, 5000, "G90\nG0 X0 Y0 F5000\n",
         "M206 X10\n", "", "", true, true},
        {"home offsets not yet sent", "G1 Z0.3\nG1 X10 Y20 F1800 E5\n", 0, 0, 5000, "G90\nG0 X0 Y0 F5000\n", "", "",
         "M206 X10\n", true, true, false},
        {"a work coordinate system", "G1 Z0.3\nG1 X10 Y20 F1800 E5\n", 0, 0, 5000, "G90\nG0 X0 Y0 F5000\n", "G55\n", "",
         "", true, true},
        {"G92 after a probe while paused", "G1 Z0.3\nG1 X10 Y20 F1800 E5\n", 0, 0, 5000, "G90\nG0 X0 Y0 F5000\n",
         "G38.2 Z-10\nG92 Z0\n", "", "", true, true},
        {"a probe while paused", "G1 Z0.3\nG1 X10 Y20 F1800 E5\n", 0, 0, 5000, "G90\nG0 X0 Y0 F5000\n", "G38.2 Z-10\n",
         "", "", true, true},
        {"a probe while paused, then homed", "G28\nG1 Z0.3\nG1 X10 Y20 F1800 E5\n", 0, 0, 5000, "G90\nG0 X0 Y0 F5000\n",
         "G38.2 Z-10\nG28 Z\n", "G90\nG0 Z0.3 F1200\nG0 X10 Y20 F5000\nG1 F1800\nG92 E5.000\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LinkUnderTest link;
        link.setParkPosition(c.parkX, c.parkY, c.parkFeed);
        link.simulateSent(c.printed);
        EXPECT_TRUE(link.restoreResumeState());
        EXPECT_EQ(link.takeQueued(), "") << "no capture, nothing queued";

        link.captureResumeState();
        const QByteArray park = link.takeQueued();
        EXPECT_EQ(park, c.park);
        // As the link does when it sends the park move and what follows it.
        link.simulateSent((c.parkSent ? park : QByteArray()) + c.whilePaused);
        const QByteArray queued = (c.parkSent ? QByteArray() : park) + c.queuedAtPlay;
        link.queueLines(queued);
        EXPECT_EQ(link.restoreResumeState(), !c.refused);
        const LinkSnapshot seen = link.snapshot();
        EXPECT_EQ(!seen.wayBackUnknownAfter.isEmpty() || !seen.coordinatesChangedBy.isEmpty(),
                  c.refused && c.refusalShown);
        EXPECT_EQ(link.takeQueued(), queued + c.resume);
        // A refusal that came of a line still queued ends with that line, which takeQueued dropped.
        if (!c.refused || c.refusalShown) {
            link.restoreResumeState();
            EXPECT_EQ(link.takeQueued(), "") << "the capture is used once";
        }
    }
}

// Set Z in the printer's units, absolute for the move: a printer in G91 would take the height as a step up, one in
// G20 as inches. The modes the printer had come back after it, the extruder's too.
TEST(HostLines, SetZFitsThePrinterModes)
{
    const struct
    {
        const char *name;
        PrinterModes modes;
        const char *lines;
    } cases[] = {
        {"millimetres, absolute", {}, "G1 F1200 Z10\n"},
        {"inches", {true, false, false}, "G1 F47 Z0.393701\n"},
        {"relative extruder only", {false, false, true}, "G1 F1200 Z10\n"},
        {"relative", {false, true, true}, "G90\nG1 F1200 Z10\nG91\nM83\n"},
        {"relative axes, absolute extruder", {false, true, false}, "G90\nG1 F1200 Z10\nG91\nM82\n"},
        {"inches, relative", {true, true, true}, "G90\nG1 F47 Z0.393701\nG91\nM83\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(setZLines(10, c.modes), c.lines);
        // The printer's simulation, fed what it was left in and then the lines, is at the height in those modes.
        LinkUnderTest link;
        link.simulateSent(QByteArray(c.modes.inches ? "G20\n" : "") + (c.modes.relativeXYZ ? "G91\n" : "") +
                          (c.modes.relativeE != c.modes.relativeXYZ ? (c.modes.relativeE ? "M83\n" : "M82\n") : ""));
        link.simulateSent("G1 Z2.5\n" + setZLines(10, link.modesAhead()));
        EXPECT_NEAR(link.snapshot().printer.z, 10, 1e-3);
        const PrinterModes after = link.modesAhead();
        EXPECT_EQ(std::tie(after.inches, after.relativeXYZ, after.relativeE),
                  std::tie(c.modes.inches, c.modes.relativeXYZ, c.modes.relativeE));
    }
}

// Lines leave in the order queued, an out-of-band one ahead of all, and a line counts answered only once every line
// queued before it has gone and been answered: the owed park and stop notice are not taken for answered while a line
// before them waits, whatever jumped the queue.
TEST(OutgoingLines, OrderWithdrawalAndAnswers)
{
    OutgoingLines lines;
    EXPECT_EQ(lines.queue(LineOrigin::Command, "M105\n \nG28\n"), 2);
    EXPECT_EQ(lines.queue(LineOrigin::WayBack, "G90\nG0 X1 Y1 F5000"), 4);
    EXPECT_EQ(lines.queue(LineOrigin::Command, "M110 S2"), 5);
    EXPECT_EQ(lines.queue(LineOrigin::OutOfBand, "M112"), 6);
    EXPECT_EQ(lines.answeredThrough(), 0);

    const std::optional<OutgoingLine> outOfBand = lines.takeOutOfBand();
    ASSERT_TRUE(outOfBand);
    EXPECT_EQ(outOfBand->text, "M112");
    EXPECT_FALSE(lines.inFlight()) << "an out-of-band line owes no answer";
    EXPECT_EQ(lines.takeNext()->text, "M105");
    EXPECT_EQ(lines.answeredThrough(), 0);
    EXPECT_TRUE(lines.isPending("M105"));
    EXPECT_EQ(lines.answerCame(), OutgoingLines::Answered::Line);
    EXPECT_EQ(lines.answeredThrough(), 1);
    EXPECT_FALSE(lines.isPending("M105"));

    EXPECT_EQ(lines.withdraw(LineOrigin::WayBack), 2);
    EXPECT_EQ(lines.queuedTexts(), (QList<QByteArray>{"G28", "M110 S2"}));
    EXPECT_EQ(lines.takeNext()->nature.kind, linkpolicy::LineKind::Homing);
    lines.answerCame();
    EXPECT_EQ(lines.answeredThrough(), 4) << "the withdrawn lines count as gone";
    lines.takeNext();
    EXPECT_EQ(lines.answeredThrough(), 4);
    lines.answerCame();
    EXPECT_EQ(lines.answeredThrough(), 6) << "the out-of-band line went long before";

    // A program line takes the next id as it goes out, and goes back to the start once the program is rewound.
    EXPECT_EQ(lines.sendProgramLine("G1 X1", 300, 12).id, 7);
    lines.programRewound();
    EXPECT_EQ(lines.inFlight()->programCursor, 0);
    EXPECT_EQ(lines.answeredThrough(), 6);
}

// A question about the line owed brings one answer more, never more than one however often it is asked: a printer
// that was late answers the line and then the question, and nothing goes out before the second; one that lost the
// line's answer sends only the question's, which answers the line.
TEST(OutgoingLines, AQuestionOwesOneAnswerMore)
{
    OutgoingLines lines;
    lines.queue(LineOrigin::Command, "G1 X1\nG1 X2");
    lines.asked();
    EXPECT_EQ(lines.answersOwed(), 0) << "no line owed, nothing to ask about";
    lines.takeNext();
    lines.asked();
    lines.asked();
    EXPECT_EQ(lines.answersOwed(), 2);
    EXPECT_EQ(lines.answerCame(), OutgoingLines::Answered::Line);
    EXPECT_EQ(lines.answeredThrough(), 1);
    EXPECT_EQ(lines.answersOwed(), 1) << "the question's answer is still to come";
    EXPECT_EQ(lines.answerCame(), OutgoingLines::Answered::Question);
    EXPECT_EQ(lines.answerCame(), OutgoingLines::Answered::Nothing);
    EXPECT_EQ(lines.answersOwed(), 0);

    lines.takeNext();
    lines.asked();
    lines.settleAnswers(true);
    EXPECT_TRUE(lines.lineOwed()) << "a line kept over a reopen";
    EXPECT_FALSE(lines.questionOwed());
    lines.settleAnswers();
    EXPECT_EQ(lines.answersOwed(), 0);
}

} // namespace test_comthread
