// The program runner on a plain view: what the window shows after loads and slices that end, fail midway or
// come while another runs.
#include "slicer/editor/programrunner.h"

#include "tests/support/testsupport.h"

#include <QThread>
#include <gtest/gtest.h>

#include <climits>

namespace test_programrunner {

// A tower of layers, each one Z move and one extruded move.
QByteArray program(int layers, int firstE = 0)
{
    QByteArray text;
    for (int i = 0; i < layers; ++i)
        text += "G1 Z" + QByteArray::number(0.2 * (i + 1), 'f', 2) + "\nG1 X" + QByteArray::number(i % 2 ? 10 : 20) +
                " E" + QByteArray::number(firstE + i + 1) + "\n";
    return text;
}

class PlainView : public ProgramView
{
public:
    GCodeModel &programModel() override { return model; }
    ShownProgram shownProgram() const override { return shown; }
    void setShownProgram(const ShownProgram &p) override { shown = p; }
    Box3f programClip() const override { return Box3f(); }
    void setInputLocked(bool l) override
    {
        locked = l;
        ++lockChanges;
    }
    void programGrew() override
    {
        EXPECT_TRUE(locked);
        EXPECT_TRUE(isBusy());
        ++updates;
        if (duringRun)
            duringRun();
    }
    void paintProgram() override { ++paints; }
    void programSettled() override { ++settled; }
    bool isBusy() const override { return depth > 0; }
    BusyGuard holdBusy() override { return BusyGuard(depth); }

    GCodeModel model;
    ShownProgram shown{"", "Empty GCode ", ""};
    bool locked = false;
    int lockChanges = 0, paints = 0, updates = 0, settled = 0, depth = 0;
    std::function<void()> duringRun;
};

// The model shows the program the window would send: the same text, every layer drawn.
void expectShows(const PlainView &v, const ShownProgram &want, int layers)
{
    EXPECT_EQ(v.shown.text, want.text);
    EXPECT_EQ(v.shown.label, want.label);
    EXPECT_EQ(v.shown.name, want.name);
    EXPECT_EQ(v.model.text(), want.text);
    EXPECT_EQ(v.model.layerCount(), layers);
    EXPECT_FALSE(v.locked);
    EXPECT_FALSE(v.isBusy());
}

// Parses in chunks as the window does, but throws after the given number of chunks.
ProgramRunner::ChunkedParse failingAfter(int chunks)
{
    return [chunks](GCodeModel &model, const QByteArray &text, const std::function<void()> &progress) {
        int done = 0;
        model.loadText(
            text,
            [&] {
                progress();
                if (++done == chunks)
                    throw QString("out of luck");
            },
            64);
    };
}

TEST(ProgramRunner, Loads)
{
    const ShownProgram earlier{program(5), "earlier.gcode", "earlier"};
    const struct
    {
        const char *name;
        ProgramRunner::ChunkedParse parse;
        QByteArray text;
        bool fails;
    } cases[] = {
        {"in chunks", [](GCodeModel &m, const QByteArray &t, const std::function<void()> &p) { m.loadText(t, p, 64); },
         program(40), false},
        {"failing midway", failingAfter(3), program(40), true},
        {"failing at the last chunk", failingAfter(1), program(2), true},
        {"nothing", failingAfter(1), QByteArray(), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PlainView v;
        ProgramRunner runner(v, c.parse);
        runner.loadDirect(earlier.text, earlier.label);
        v.shown.name = earlier.name;
        const std::string thrown = testsupport::thrownText([&] { runner.load(c.text, "new.gcode"); });
        if (c.fails) {
            EXPECT_EQ(thrown, "out of luck");
            expectShows(v, earlier, 5);
            EXPECT_GT(v.updates, 0);
        } else {
            EXPECT_EQ(thrown, "no exception");
            expectShows(v, {c.text, "new.gcode", "earlier"}, c.text.isEmpty() ? 0 : 40);
        }
        if (!c.text.isEmpty()) {
            EXPECT_EQ(v.model.completeLayers(), INT_MAX);
        }
        EXPECT_EQ(v.paints, v.updates); // a picture that costs nothing is painted after every chunk
    }
}

TEST(ProgramRunner, Slices)
{
    const ShownProgram earlier{program(5), "earlier.gcode", "earlier"};
    const QByteArray sliced = program(12, 100);
    // Hands the program over in three chunks, then ends or throws.
    const auto slicer = [&](bool fails) {
        return [&, fails](const SliceProgress &progress) {
            for (int i = 0; i < 3; ++i) {
                // As far apart as the slicer's chunks: events after each.
                QThread::msleep(ProgramRunner::minEventIntervalMs + 5);
                progress(i * 33,
                         sliced.mid(i * sliced.size() / 3, (i + 1) * sliced.size() / 3 - i * sliced.size() / 3));
            }
            if (fails)
                throw QString("refused");
            return sliced;
        };
    };
    for (bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "refused at the end" : "ending");
        PlainView v;
        ProgramRunner runner(v);
        runner.loadDirect(earlier.text, earlier.label);
        v.shown.name = earlier.name;
        QByteArray textMeanwhile;
        QString labelMeanwhile;
        v.duringRun = [&] {
            textMeanwhile = v.shown.text;
            labelMeanwhile = v.shown.label;
            // A request meanwhile is ignored; a load is refused.
            EXPECT_FALSE(runner.slice("other", "other", slicer(false)));
            EXPECT_NE(testsupport::thrownText([&] { runner.load(program(1), "x.gcode"); }), "no exception");
        };
        const std::string thrown =
            testsupport::thrownText([&] { EXPECT_TRUE(runner.slice("Unsaved GCode: ", "cube", slicer(fails))); });
        EXPECT_EQ(v.paints, 4); // the page the program grows on, then after each chunk
        // Until the slice ends, whatever reads the text gets the earlier program whole.
        EXPECT_EQ(textMeanwhile, earlier.text);
        EXPECT_EQ(labelMeanwhile, "Unsaved GCode: ");
        if (fails) {
            EXPECT_EQ(thrown, "refused");
            expectShows(v, earlier, 5);
        } else {
            expectShows(v, {sliced, "Unsaved GCode: ", "cube"}, 12);
        }
        EXPECT_EQ(v.model.completeLayers(), INT_MAX);
        EXPECT_EQ(v.settled, 1);
    }
}

// Painting a large program takes long: pictures get their share of the run while they are quick, predicted
// from the size of the program by the cost of the pictures before.
TEST(PaintBudget, QuickPicturesInTheirShareOfTheRun)
{
    double msPerMB = PaintBudget::softwareMsPerMB;
    PaintBudget budget(4, 100, msPerMB);
    const struct
    {
        qint64 now, bytes;
        bool due;
        qint64 paintedUntil; // 0: not painted
    } steps[] = {
        {0, 100000, true, 10},     // the first picture at once; a small program tells nothing of the cost
        {30, 200000, false, 0},    // four times the 10 ms of the last picture to wait
        {50, 200000, true, 0},     //
        {50, 700000, false, 0},    // 105 ms for 0.7 MB at a software renderer's 150 ms per MB
        {50, 600000, true, 110},   // 60 ms: 100 ms per MB from now on
        {349, 900000, false, 0},   //
        {350, 900000, true, 0},    // 90 ms
        {350, 1100000, false, 0},  // 110 ms would keep the heartbeat waiting
        {5000, 1100000, false, 0}, //
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.now);
        EXPECT_EQ(budget.due(s.now, s.bytes), s.due) << s.bytes;
        if (s.paintedUntil)
            budget.paintedBetween(s.now, s.paintedUntil, s.bytes);
    }
    // The next run starts from the cost learnt.
    EXPECT_EQ(msPerMB, 100);
    const PaintBudget next(4, 100, msPerMB);
    EXPECT_TRUE(next.due(0, 900000));
    EXPECT_FALSE(next.due(0, 1100000));
}

} // namespace test_programrunner
