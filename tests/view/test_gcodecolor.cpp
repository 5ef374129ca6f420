// Colouring of G-code moves: colours per mode, where runs split, palette rows and the hue palettes.
#include "tests/view/gcodeviewsupport.h"

#include <QColor>
#include <cmath>

namespace test_gcodecolor {

using namespace gcodeview;

// All records made here share z 0.2, so the length between two of them is their distance in x and
// y. Whether a pair counts as extruding depends only on e rising from the first to the second.
GCodeRecord at(float x, float y, float e, float f = 1200, SegType type = Perimeter)
{
    GCodeRecord r;
    r.x = x;
    r.y = y;
    r.z = 0.2f;
    r.e = e;
    r.f = f;
    r.segType = type;
    return r;
}

// The runs that the model's cut makes of the records under the mode.
QVector<RecordRange> runs(ColorMode mode, const std::vector<GCodeRecord> &recs)
{
    // The splitter carries state from move to move, so each call starts with a fresh one. Both
    // ends of a range are record indices and inclusive: {0, 1}, {1, 3} are two runs that meet at
    // record 1.
    RunSplitter splitter(mode);
    QVector<RecordRange> cut;
    cutRuns(splitter, recs.data(), 0, int(recs.size()) - 1, RunCount::Continuous, [&](int first, int last) {
        cut.append(RecordRange{first, last});
    });
    return cut;
}

// Listed by hand: a mode added to the enum is covered by the travel test only once it is added
// here too.
const ColorMode allModes[] = {ColorMode::Type, ColorMode::Sequence, ColorMode::FeedRate, ColorMode::Extrusion,
                              ColorMode::Direction};

class GCodeColorTest : public GCodeViewTest
{
};

TEST_F(GCodeColorTest, TravelIsTheSameColourInEveryMode)
{
    // A value that names no mode, to pin the fallback: travel keeps its colour and extruding moves
    // turn white.
    const ColorMode noMode = ColorMode(9);
    for (ColorMode mode : allModes) {
        RunSplitter s(mode);
        EXPECT_EQ(s.colorOf(at(0, 0, 1), at(10, 0, 1)), travelColor) << int(mode);
        EXPECT_EQ(s.colorOf(at(0, 0, 1), at(10, 0, 0.5f)), travelColor) << int(mode); // retracting
        EXPECT_NE(s.colorOf(at(0, 0, 1), at(10, 0, 2)), travelColor) << int(mode);
    }
    EXPECT_EQ(RunSplitter(noMode).colorOf(at(0, 0, 1), at(10, 0, 1)), travelColor);
    // The two records differ in type. Asked directly, colorOf still gives such a move a colour,
    // although cutting leaves it out of every run.
    EXPECT_EQ(RunSplitter(ColorMode::Type).colorOf(at(0, 0, 0, 1200, Loop), at(1, 0, 1)), 0xFF8000u);
    EXPECT_EQ(RunSplitter(noMode).colorOf(at(0, 0, 0), at(1, 0, 1)), 0xFFFFFFu);
}

TEST_F(GCodeColorTest, FeedRateAndExtrusionUseTheHeatPalette)
{
    // The row is shared palette state and becomes part of the returned colour, so it is set before
    // any colour is asked for.
    gcodeHeatPal().row = 3;
    const struct
    {
        float feed;
        // The scale is logarithmic from 200 to 9000: 1342 is about their geometric mean (sqrt(200
        // * 9000) = 1341.6) and lands on 32, the middle of 64 columns. Feeds outside the range,
        // zero and negative ones included, clamp to column 0 or 62.
        int column;
    } feeds[] = {
        {200, 0}, {9000, 62}, {1342, 32}, {100, 0}, {0, 0}, {-100, 0}, {1e6f, 62},
    };
    for (const auto &c : feeds) {
        const uint32_t color = RunSplitter(ColorMode::FeedRate).colorOf(at(0, 0, 0), at(10, 0, 1, c.feed));
        EXPECT_EQ(paletteRowOf(color), 3) << c.feed;
        EXPECT_EQ(paletteColumnOf(color), c.column) << c.feed;
    }
    // Extrusion per length 0 .. 0.1 over the row; the length is measured in 3D.
    const struct
    {
        // The move to (6, 8) is 10 long, so e 0.5 is 0.05 per length, half the scale, and e 1 is
        // 0.1, its upper end.
        float e, column;
    } extrusions[] = {{0.5f, 32}, {1, 62}, {0.001f, 0}};
    for (const auto &c : extrusions)
        EXPECT_EQ(paletteColumnOf(RunSplitter(ColorMode::Extrusion).colorOf(at(0, 0, 0), at(6, 8, c.e))), c.column)
            << c.e;
    EXPECT_FLOAT_EQ(extrusionPerLength(at(0, 0, 0), at(6, 8, 1)), 0.1f);
    // A move this short counts as having no length and gives 0, where the division would give
    // 20000.
    EXPECT_EQ(extrusionPerLength(at(0, 0, 0), at(0.00005f, 0, 1)), 0);
}

TEST_F(GCodeColorTest, NegativeFeedTakesTheFirstColourInALoadedModel)
{
    GCodeModel m;
    m.setColorMode(ColorMode::FeedRate);
    // The feed is modal: the last move names none and keeps -100, so both moves share one colour
    // and form one part.
    load(m, program({"G1 Z0.2", "G1 X10 F-100 E1", "G1 X20 E2"}));
    ASSERT_EQ(m.layerCount(), 1);
    ASSERT_EQ(m.layer(0).parts.size(), 1u);
    // The table holds 64 entries a row, so this is column 0 of row 3, the row that feed rate mode
    // picks by default. The mask drops the top byte.
    EXPECT_EQ(m.layer(0).parts[0].color, gcodeHeatPal().table[3 * 64] & 0xFFFFFF);
}

TEST_F(GCodeColorTest, DirectionEntries)
{
    const QVector<uint32_t> &hues = directionPalette();
    const struct
    {
        float dx, dy;
        // Entries are 15 degrees wide and run clockwise from +y: +x is 90 / 15 = 6. The last case
        // heads 11.3 degrees short of +y, so 348.7 / 15 = 23.2 gives the last entry, not entry 0.
        int entry;
    } cases[] = {{0, 1, 0}, {1, 0, 6}, {0, -1, 12}, {-1, 0, 18}, {1, 1, 3}, {-0.2f, 1, 23}};
    for (const auto &c : cases)
        EXPECT_EQ(RunSplitter(ColorMode::Direction).colorOf(at(5, 5, 0), at(5 + c.dx, 5 + c.dy, 1)), hues[c.entry])
            << c.entry;
}

TEST_F(GCodeColorTest, SequenceCyclesThroughEightHues)
{
    RunSplitter s(ColorMode::Sequence);
    for (int run = 0; run < 10; ++run) {
        // Ends the current run by hand, since these moves would otherwise continue it. Runs 8 and
        // 9 take hues 0 and 1 again, while runIndex counts on to 10.
        s.newRun = true;
        ASSERT_TRUE(s.accept(at(0, 0, run), at(10, 0, run + 1)));
        EXPECT_EQ(s.color, runPalette()[run % 8]) << run;
    }
    EXPECT_EQ(s.runIndex, 10);
}

TEST_F(GCodeColorTest, WhichModesSplitRuns)
{
    gcodeHeatPal().row = 3;
    // Straight along +x, extruding 0.02 per mm: only the named quantity changes halfway.
    const std::vector<GCodeRecord> feedChange = {at(0, 0, 0, 600), at(10, 0, 0.2f, 600), at(20, 0, 0.4f, 6000),
                                                 at(30, 0, 0.6f, 6000)};
    // 0.02 per mm on the first move, then 0.08 on the other two.
    const std::vector<GCodeRecord> rateChange = {at(0, 0, 0), at(10, 0, 0.2f), at(20, 0, 1), at(30, 0, 1.8f)};
    const std::vector<GCodeRecord> turn = {at(0, 0, 0), at(10, 0, 0.2f), at(10, 10, 0.4f), at(10, 20, 0.6f)};
    const std::vector<GCodeRecord> retract = {at(0, 0, 0), at(10, 0, 0.2f), at(20, 0, 0.2f), at(30, 0, 0.4f)};
    const std::vector<GCodeRecord> typeChange = {at(0, 0, 0), at(10, 0, 0.2f), at(20, 0, 0.4f, 1200, Infill),
                                                 at(30, 0, 0.6f, 1200, Infill)};
    // A move takes its feed, rate and direction up to its end record, so a change at record 2
    // already applies to the move from 1 to 2 and the cut falls at record 1.
    const QVector<RecordRange> whole = {{0, 3}}, split = {{0, 1}, {1, 3}};
    const struct
    {
        ColorMode mode;
        bool feed, rate, direction; // whether a change of it ends the run
    } cases[] = {
        {ColorMode::Type, false, false, false},     {ColorMode::Sequence, false, false, false},
        {ColorMode::FeedRate, true, false, false},  {ColorMode::Extrusion, false, true, false},
        {ColorMode::Direction, false, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.mode));
        EXPECT_EQ(runs(c.mode, feedChange), c.feed ? split : whole);
        EXPECT_EQ(runs(c.mode, rateChange), c.rate ? split : whole);
        EXPECT_EQ(runs(c.mode, turn), c.direction ? split : whole);
        // In every mode travel is a run of its own, and the move onto another segment type belongs to no run.
        EXPECT_EQ(runs(c.mode, retract), (QVector<RecordRange>{{0, 1}, {1, 2}, {2, 3}}));
        EXPECT_EQ(runs(c.mode, typeChange), (QVector<RecordRange>{{0, 1}, {2, 3}}));
    }
}

TEST_F(GCodeColorTest, ColourModeChoosesThePaletteRow)
{
    const struct
    {
        ColorMode mode;
        // Asking for -1 leaves the choice to the mode; any other row here overrides the mode's
        // own.
        int rowAsked, row;
    } cases[] = {{ColorMode::FeedRate, -1, 3}, {ColorMode::Extrusion, -1, 5}, {ColorMode::Sequence, -1, 0},
                 {ColorMode::Type, -1, 0},     {ColorMode::Direction, -1, 0}, {ColorMode::Extrusion, 7, 7},
                 {ColorMode::Type, 0, 0}};
    GCodeModel m;
    EXPECT_EQ(m.colorMode(), ColorMode::Type);
    // A new model reports row 3 although its mode is Type, for which setColorMode would choose 0.
    // This has to be checked before the loop changes it.
    EXPECT_EQ(m.paletteRow(), 3);
    for (const auto &c : cases) {
        m.setColorMode(c.mode, c.rowAsked);
        EXPECT_EQ(m.colorMode(), c.mode);
        EXPECT_EQ(m.paletteRow(), c.row) << int(c.mode) << " " << c.rowAsked;
    }
    // A row beyond the palette is kept as set and clamped where runs are cut.
    m.setColorMode(ColorMode::FeedRate, 12);
    load(m, program({"G1 Z0.2", "G1 X10 F9000 E1"}));
    EXPECT_EQ(paletteRowOf(m.layer(0).parts[0].color), 8);
}

TEST_F(GCodeColorTest, HuePalettes)
{
    const struct
    {
        // The step is 360 / n rounded up to whole degrees: 360 / 7 = 51.4 becomes 52. At entry 6
        // that is hue 322 instead of 318.6, which the tolerance of 2 tells apart. No case reaches
        // 360, so the expected hue needs no wrapping.
        int n, entries, firstHue, step;
    } cases[] = {{8, 8, 10, 45}, {24, 24, 10, 15}, {7, 7, 10, 52}};
    for (const auto &c : cases) {
        const QVector<uint32_t> p = makeHuePalette(c.n);
        ASSERT_EQ(p.size(), c.entries);
        for (int i = 0; i < p.size(); ++i) {
            // Red in the lowest byte.
            const int r = p[i] & 0xFF, g = (p[i] >> 8) & 0xFF, b = (p[i] >> 16) & 0xFF;
            EXPECT_EQ(p[i] >> 24, 0u);
            // Full brightness scaled by 160/256 is 255 * 160 / 256 = 159.4, cut to 159.
            EXPECT_LE(std::max({r, g, b}), 159);
            EXPECT_NEAR(QColor(r, g, b).hsvHue(), c.firstHue + i * c.step, 2) << c.n << " entry " << i;
        }
    }
    EXPECT_EQ(makeHuePalette(8)[0], 0x001A9Fu); // hue 10: (255, 42, 0) scaled by 160/256
    EXPECT_EQ(runPalette(), makeHuePalette(8));
    EXPECT_EQ(directionPalette(), makeHuePalette(24));
}

} // namespace test_gcodecolor
