// The G-code view model without GL: layers and runs from parsed programs, chunked loading, lookups by line,
// line context and selection.
#include "tests/view/gcodeviewsupport.h"

#include "common/files.h"
#include "slicer/geometry/parallel.h"
#include "slicer/view/sectionplanes.h"
#include "tests/support/testsupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <climits>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace test_gcodemodel {

using namespace gcodeview;

// A text with zero bytes in it.
template<int N> QByteArray bytes(const char (&text)[N])
{
    return QByteArray(text, N - 1);
}

// Each line of these programs is one record, record i on line i (0-based), and rec.line = i + 1.
const QByteArray raisedTravel = program({
    "G1 Z0.2 F1200", // 0
    "G1 X10 Y0 E1",  // 1  extrudes at 0.2
    "G1 X10 Y10 E2", // 2
    "G1 Z0.6",       // 3  lift
    "G1 X30 Y10",    // 4  travel at 0.6
    "G1 X30 Y30",    // 5
    "G1 Z0.2",       // 6  back down
    "G1 X40 Y30 E3", // 7  extrudes at 0.2 again
    "G1 Z0.4",       // 8  next layer
    "G1 X50 Y30 E4", // 9
    "G1 X50 Y40 E5", // 10
});

class GCodeModelTest : public GCodeViewTest
{
protected:
    GCodeModel m;
};

TEST_F(GCodeModelTest, LayersByDistinctZInOrderOfFirstAppearance)
{
    load(m, raisedTravel);
    ASSERT_EQ(m.layerCount(), 2);
    EXPECT_FLOAT_EQ(m.layer(0).z, 0.2f);
    EXPECT_FLOAT_EQ(m.layer(1).z, 0.4f);

    // The raised travel makes no layer: it is drawn with the layer printed around it.
    const GCodeLayer &first = m.layer(0);
    ASSERT_EQ(first.parts.size(), 2u);
    EXPECT_EQ(first.parts[0].color, segTypeColors[Unknown]);
    EXPECT_EQ(first.parts[0].ranges, (QVector<RecordRange>{{0, 2}, {6, 7}}));
    EXPECT_EQ(first.parts[1].color, travelColor);
    EXPECT_EQ(first.parts[1].ranges, (QVector<RecordRange>{{3, 5}}));
    EXPECT_EQ(first.firstRecord, 0);
    EXPECT_EQ(first.lastRecord, 7);
    EXPECT_EQ(first.firstLine, 1);
    EXPECT_EQ(first.lastLine, 8);

    EXPECT_EQ(m.layer(1).parts[0].ranges, (QVector<RecordRange>{{8, 10}}));
    for (int i = 0; i < m.layerCount(); ++i) {
        EXPECT_FALSE(m.layer(i).needsGeometry);
        EXPECT_TRUE(m.layer(i).needsUpload); // built while loading, uploaded when drawn
    }
}

TEST_F(GCodeModelTest, TinyAndTypeChangingMovesAreNeverDrawnRisingPrintIs)
{
    load(m, program({
                "G1 Z0.2 F1200 ;segType:Loop",  // 0
                "G1 X10 Y0 E1",                 // 1
                "G1 X10.005 Y0.008 E1.1",       // 2  under 0.01 in X and in Y
                "G1 X20 Y0 E2",                 // 3
                "G1 X30 Y0 Z0.3 E3",            // 4  rises as it prints
                "G1 X40 Y0 Z0.3 E4",            // 5
                "G1 X50 Y0 E5 ;segType:Infill", // 6  changes type
                "G1 X60 Y0 E6",                 // 7
            }));
    for (int a : {1, 5})
        EXPECT_FALSE(drawsMove(m, a)) << "move " << a << " -> " << a + 1;
    for (int a : {0, 2, 3, 4, 6})
        EXPECT_TRUE(drawsMove(m, a)) << "move " << a << " -> " << a + 1;
}

TEST_F(GCodeModelTest, SequenceModeCountsRunsFromZeroAtEveryLayer)
{
    m.setColorMode(ColorMode::Sequence);
    load(m, program({
                "G1 Z0.2 F1200",    // 0
                "G1 X10 Y0 E1",     // 1  run 0
                "G1 X10 Y0.005",    // 2
                "G1 X20 Y0 E2",     // 3  run 1 (after a move too short to draw)
                "G1 Z5",            // 4  a height without any run
                "G1 Z0.2",          // 5
                "G1 X30 Y0 E3",     // 6  run 2: the lone record at Z 5 started no layer
                "G1 Z0.4",          // 7
                "G1 X40 Y0 E4",     // 8  run 0 of the next layer
                "G1 X40 Y0.005 E4", // 9
                "G1 X50 Y0 E5",     // 10 run 1
            }));
    ASSERT_EQ(m.layerCount(), 2);
    const QVector<uint32_t> &hues = runPalette();
    const auto colours = [](const GCodeLayer &l) {
        QVector<uint32_t> c;
        for (const GCodeLayerPart &p : l.parts)
            c.append(p.color);
        return c;
    };
    EXPECT_EQ(colours(m.layer(0)), (QVector<uint32_t>{hues[0], hues[1], hues[2]}));
    EXPECT_EQ(colours(m.layer(1)), (QVector<uint32_t>{hues[0], hues[1]}));
}

TEST_F(GCodeModelTest, RefreshRegroupsAndRecutsOnlyWhatChanged)
{
    load(m, raisedTravel);
    m.setColorMode(ColorMode::Sequence);
    m.clip = SectionPlanes{true, {0, 0, 0.3f}, {0, 0, -1}}.clipBox(); // everything from 0.3 up
    m.refreshLayers(0, 0);
    const GCodeLayer &first = m.layer(0), &last = m.layer(1);
    EXPECT_EQ(first.builtColorMode, ColorMode::Sequence);
    // Regrouping cuts the whole span, the raised travel inside it included, counting runs from 0.
    ASSERT_EQ(first.parts.size(), 3u);
    EXPECT_EQ(first.parts[0].color, runPalette()[0]);
    EXPECT_EQ(first.parts[1].color, travelColor);
    EXPECT_EQ(first.parts[2].color, runPalette()[2]);
    EXPECT_EQ(first.parts[0].pending.size(), 48);
    EXPECT_TRUE(first.needsUpload);
    // Outside the range nothing changed.
    EXPECT_EQ(last.builtColorMode, ColorMode::Type);
    EXPECT_EQ(last.parts[0].color, segTypeColors[Unknown]);
    EXPECT_EQ(last.parts[0].pending.size(), 48);
}

TEST_F(GCodeModelTest, GeometryIsTheSameOnOneAndEightThreads)
{
    // Enough records for the layers to be built on the threads, with turns, travel, a cut and a colour switch.
    QByteArray text = "G1 F1200\n";
    for (int layer = 0; layer < 40; ++layer) {
        text += "G1 Z" + QByteArray::number(0.2 + 0.2 * layer, 'f', 3) + "\n";
        for (int i = 0; i < 800; ++i)
            text += "G1 X" + QByteArray::number(50 + 30 * std::sin(i * 0.05 + layer), 'f', 3) + " Y" +
                    QByteArray::number(50 + 30 * std::cos(i * 0.07), 'f', 3) +
                    (i % 100 < 90 ? " E" + QByteArray::number(layer * 1000 + i) : QByteArray()) + "\n";
    }
    const auto build = [&](int threads) {
        setThreads(threads, QThread::NormalPriority);
        auto m = std::make_unique<GCodeModel>();
        m->reset(SectionPlanes{true, {60, 0, 0}, {1, 0, 0}}.clipBox());
        m->loadText(text, nullptr, 1 << 20);
        m->setComplete();
        QVector<QVector<V3f>> loaded;
        for (int i = 0; i < m->layerCount(); ++i)
            for (const GCodeLayerPart &p : m->layer(i).parts)
                loaded.append(p.pending.strip());
        m->setColorMode(ColorMode::Direction);
        m->clip = Box3f();
        m->refreshLayers(0, INT_MAX);
        for (int i = 0; i < m->layerCount(); ++i)
            for (const GCodeLayerPart &p : m->layer(i).parts)
                loaded.append(p.pending.strip());
        return loaded;
    };
    const QVector<QVector<V3f>> one = build(1), eight = build(8);
    setThreads(QThread::idealThreadCount(), QThread::NormalPriority);
    ASSERT_EQ(one.size(), eight.size());
    for (int i = 0; i < one.size(); ++i) {
        ASSERT_EQ(one[i].size(), eight[i].size()) << "part " << i;
        ASSERT_EQ(0, std::memcmp(one[i].constData(), eight[i].constData(), size_t(one[i].size()) * sizeof(V3f)))
            << "part " << i;
    }
}

TEST_F(GCodeModelTest, ChunkBoundaryKeepsOnlyTheExtrudingJoin)
{
    const struct
    {
        const char *name;
        QByteArray first, second;
        bool joined;
    } cases[] = {
        {"extrusion", program({"G1 Z0.2 F1200", "G1 X10 Y0 E1"}), program({"G1 X20 Y0 E2", "G1 X30 Y0 E3"}), true},
        {"travel", program({"G1 Z0.2 F1200", "G1 X10 Y0"}), program({"G1 X20 Y0", "G1 X30 Y0"}), false},
        {"rising print", program({"G1 Z0.2 F1200", "G1 X10 Y0 E1"}), program({"G1 X20 Y0 Z0.4 E2", "G1 X30 Y0 E3"}),
         true},
        {"new height", program({"G1 Z0.2 F1200", "G1 X10 Y0 E1"}), program({"G1 Z0.4", "G1 X30 Y0 E3"}), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m.reset(Box3f());
        m.appendText(c.first);
        EXPECT_EQ(m.completeLayers(), m.layerCount() - 1); // the last layer may still grow
        m.appendText(c.second);
        // Travel waits for the printing after it, and a climb for its turn to end: the program's end files both.
        m.setComplete();
        EXPECT_EQ(m.completeLayers(), INT_MAX);
        EXPECT_EQ(drawsMove(m, 1), c.joined);
        EXPECT_TRUE(drawsMove(m, 2));
    }
}

TEST_F(GCodeModelTest, LoadTextCutsChunksAfterWholeLineBreaks)
{
    // After each chunk: the records so far and the line count of the last. A pair of line-break bytes cut
    // apart would show as one more, empty, line.
    struct Seen
    {
        int records, lines;
        bool operator==(const Seen &o) const { return records == o.records && lines == o.lines; }
    };
    const struct
    {
        const char *name;
        QByteArray text;
        int chunkBytes;
        QVector<Seen> chunks;
    } cases[] = {
        {"no line break", "G1 X10 Y0 E1", 4, {{1, 0}}},
        {"CR LF split by the size", "G1 X1\r\nG1 X2\r\n", 6, {{1, 1}, {2, 2}}},
        {"LF CR pair", "G1 X1\n\rG1 X2", 5, {{1, 1}, {2, 1}}},
        {"size on a LF before another CR LF", "G1 X1\r\n\r\nG1 X2\r\n", 6, {{1, 1}, {3, 3}}},
        {"lone LF", "G1 X1\nG1 X2\nG1 X3\n", 1, {{1, 1}, {2, 2}, {3, 3}}},
        {"rest shorter than a chunk", "G1 X1\nG1 X2\n", 100, {{2, 2}}},
        {"copied for a comment", "G1 X1 (a)\r\nG1 X2\r\n", 8, {{1, 1}, {2, 2}}},
        {"empty", "", 10, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m.reset(Box3f());
        QVector<Seen> seen;
        m.loadText(
            c.text,
            [&] {
                seen.append({int(m.records().size()), m.records().back().line});
            },
            c.chunkBytes);
        EXPECT_TRUE(seen == c.chunks);
        EXPECT_EQ(m.text(), c.text);
    }
}

TEST_F(GCodeModelTest, ChunkedLoadEqualsOnePass)
{
    // Parsed in place, and copied chunk by chunk where "(" comments could run over a chunk's end.
    for (const QByteArray &comment : {QByteArray(), QByteArray(" (x)")}) {
        SCOPED_TRACE(comment.constData());
        QByteArray text = "G1 Z0.2 F1200\r\n";
        for (int i = 0; i < 200; ++i)
            text += QByteArray("G1 X") + QByteArray::number(i % 2 ? 10 : 20) + " Y" + QByteArray::number(i) + " E" +
                    QByteArray::number(i) + comment + "\r\n" +
                    (i % 50 == 49 ? "G1 Z" + QByteArray::number(i) + "\r\n" : "");
        GCodeModel whole;
        load(whole, text);
        m.reset(Box3f());
        m.loadText(text, nullptr, 64);
        EXPECT_EQ(m.text(), text);
        ASSERT_EQ(m.records().size(), whole.records().size());
        for (size_t i = 0; i < m.records().size(); ++i) {
            const GCodeRecord &a = m.records()[i], &b = whole.records()[i];
            EXPECT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z && a.e == b.e) << "record " << i;
            EXPECT_EQ(a.line, b.line);
            EXPECT_EQ(a.lineEnd, b.lineEnd);
        }
        ASSERT_EQ(m.layerCount(), whole.layerCount());
        // Runs break at the chunk boundaries, but every move is drawn as in one pass.
        for (int a = 0; a + 1 < int(m.records().size()); ++a)
            EXPECT_EQ(drawsMove(m, a), drawsMove(whole, a)) << "move " << a;
    }
}

TEST_F(GCodeModelTest, ZeroBytesDoNotEndTheText)
{
    const struct
    {
        const char *name;
        QByteArray text;
    } cases[] = {
        {"zero line", bytes("G1 Z0.2 F1200\nG1 X10 Y0 E1\n\0\0\nG1 X20 Y0 E2\nG1 X30 Y0 E3\n")},
        {"zero inside a comment", bytes("G1 Z0.2 F1200\nG1 X10 Y0 E1\n;a\0b\nG1 X20 Y0 E2\nG1 X30 Y0 E3\n")},
        {"zero after a command", bytes("G1 Z0.2 F1200\nG1 X10 Y0 E1\nG4\0\nG1 X20 Y0 E2\nG1 X30 Y0 E3\n")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        load(m, c.text);
        EXPECT_EQ(m.text(), c.text);
        // The moves after the zero are parsed, on the lines where the file has them.
        const GCodeRecord &last = m.records().back();
        EXPECT_EQ(last.line, 5);
        EXPECT_EQ(last.lineEnd, c.text.size() - 1);
        EXPECT_FLOAT_EQ(last.x, 30);
        EXPECT_EQ(m.recordAtLine(5), int(m.records().size()) - 1);
        EXPECT_EQ(m.lineContextAtLine(5, 0, 0), "G1 X30 Y0 E3\r\n");
        ASSERT_EQ(m.layerCount(), 1);
        EXPECT_EQ(m.layer(0).lastLine, 5);
        EXPECT_TRUE(drawsMove(m, int(m.records().size()) - 2));
    }
}

TEST_F(GCodeModelTest, LookupsByLine)
{
    load(m, program({
                "; header",      // 0
                "M104 S200",     // 1
                "G1 Z0.2 F1200", // 2
                "G1 X10 Y0 E1",  // 3
                "G1 X20 Y0 E2",  // 4
                "G1 Z0.4",       // 5
                "G1 X30 Y0 E3",  // 6
                "G1 X40 Y0 E4",  // 7
            }));
    // Layer 0.2 starts at record 2 (line 3), layer 0.4 at record 5 (line 6).
    const struct
    {
        int line, layer, record;
    } cases[] = {
        {0, -1, -1}, {2, -1, -1}, {3, 0, 2}, {4, 0, 3}, {5, 0, 4}, {6, 1, 5}, {7, 1, 6}, {100, 1, 7},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(m.layerAtLine(c.line), c.layer) << "line " << c.line;
        EXPECT_EQ(m.recordAtLine(c.line), c.record) << "line " << c.line;
    }
    // Before the first layer the context is that of the first record.
    EXPECT_EQ(m.lineContextAtLine(1, 0, 1), "; header\r\nM104 S200\r\n");
    EXPECT_EQ(m.lineContextAtLine(5, 1, 1), "G1 X10 Y0 E1\r\nG1 X20 Y0 E2\r\nG1 Z0.4\r\n");
}

TEST_F(GCodeModelTest, LineContextJoinsWithCrLfWhateverTheFileUses)
{
    const struct
    {
        const char *name;
        QByteArray text;
    } cases[] = {
        {"LF", ";a\n;b\n;c\n;d\n;e\n"},
        {"CR LF", ";a\r\n;b\r\n;c\r\n;d\r\n;e\r\n"},
        {"LF CR", ";a\n\r;b\n\r;c\n\r;d\n\r;e\n\r"},
        {"CR", ";a\r;b\r;c\r;d\r;e\r"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        load(m, c.text);
        ASSERT_EQ(m.records().size(), 5u);
        EXPECT_EQ(m.lineContext(2, 1, 1), ";b\r\n;c\r\n;d\r\n");
        EXPECT_EQ(m.lineContext(0, 3, 0), "\r\n\r\n\r\n;a\r\n"); // nothing above the first line
        EXPECT_EQ(m.lineContext(4, 0, 2), ";e\r\n\r\n\r\n");     // nothing below the last
        EXPECT_EQ(m.lineContext(99, 0, 0), ";e\r\n");
    }
    m.reset(Box3f());
    EXPECT_EQ(m.lineContext(0, 1, 1), "");
}

TEST_F(GCodeModelTest, SelectRecord)
{
    load(m, program({"G1 X10 Y5 Z0.2 E1 F1200", "G1 X13 Y9 Z0.2 E3.5 F900"}));
    ASSERT_TRUE(m.selectRecord(1));
    const SelectedSegment &s = m.selection();
    EXPECT_TRUE(s.valid);
    EXPECT_EQ(s.position, V3f(13, 9, 0.2f));
    EXPECT_EQ(s.delta, V3f(3, 4, 0));
    EXPECT_FLOAT_EQ(s.feed, 900);
    EXPECT_FLOAT_EQ(s.extrusion, 2.5f);

    ASSERT_TRUE(m.selectRecord(0));
    EXPECT_EQ(m.selection().delta, V3f());
    EXPECT_EQ(m.selection().extrusion, 0);
    EXPECT_EQ(m.selection().position, V3f(10, 5, 0.2f));

    for (int bad : {2, -1}) {
        EXPECT_FALSE(m.selectRecord(bad));
        EXPECT_FALSE(m.selection().valid);
        EXPECT_EQ(m.selection().position, V3f());
    }
}

TEST_F(GCodeModelTest, ResetLeavesNothingOfTheProgram)
{
    m.setColorMode(ColorMode::Extrusion);
    load(m, raisedTravel + "G2 X1\n"); // with a parse error
    ASSERT_FALSE(m.parser().error.isEmpty());
    m.selectRecord(3);

    Box3f box(V3f(1, 2, 3), V3f(4, 5, 6));
    m.reset(box);
    EXPECT_TRUE(m.text().isEmpty());
    EXPECT_TRUE(m.records().empty());
    EXPECT_EQ(m.layerCount(), 0);
    EXPECT_TRUE(m.parser().error.isEmpty());
    EXPECT_EQ(m.parser().totalE, 0);
    EXPECT_EQ(m.clip, box);
    // Settings survive.
    EXPECT_EQ(m.colorMode(), ColorMode::Extrusion);
    EXPECT_EQ(m.paletteRow(), 5);
    EXPECT_TRUE(m.selection().valid);
    EXPECT_EQ(m.completeLayers(), INT_MAX);

    const QByteArray other = program({"G1 Z1 F600", "G1 X5 Y5 E1"});
    load(m, other);
    EXPECT_EQ(m.text(), other);
    EXPECT_EQ(m.records().size(), 2u);
    ASSERT_EQ(m.layerCount(), 1);
    EXPECT_FLOAT_EQ(m.layer(0).z, 1);
}

// The legend's scales mark the entries of the records held when asked: those added since, the move across a
// chunk boundary among them, and none of a program dropped by reset.
TEST_F(GCodeModelTest, ScaleEntriesAreThoseOfTheRecordsHeld)
{
    const auto marked = [this](ColorMode mode) {
        const QVector<bool> present = m.scaleEntriesPresent(mode);
        EXPECT_EQ(present.size(), GCodeModel::scaleEntries);
        QVector<int> entries;
        for (int i = 0; i < present.size(); ++i)
            if (present[i])
                entries.append(i);
        return entries;
    };
    const QVector<int> all = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(marked(ColorMode::FeedRate), all) << "nothing to contradict any entry";

    m.appendText(program({"G1 Z0.2 F1200", "G1 X10 Y0 E1", "G1 X20 Y0 E2"}));
    EXPECT_EQ(marked(ColorMode::FeedRate), QVector<int>{5});
    EXPECT_EQ(marked(ColorMode::Extrusion), QVector<int>{10});
    m.appendText(program({"G1 X30 Y0 E2.5 F3000", "G1 X40 Y0 E3 F6000", "G1 X50 Y0 F9000", "G1 Z0.4 E4"}));
    EXPECT_EQ(marked(ColorMode::FeedRate), (QVector<int>{5, 7, 9}));
    EXPECT_EQ(marked(ColorMode::Extrusion), (QVector<int>{5, 10}));

    m.reset(Box3f());
    m.appendText(program({"G1 Z0.2 F600", "G1 X10 Y0 E0.5"}));
    EXPECT_EQ(marked(ColorMode::FeedRate), QVector<int>{3});
    EXPECT_EQ(marked(ColorMode::Extrusion), QVector<int>{5});
    m.reset(Box3f());
    EXPECT_EQ(marked(ColorMode::Extrusion), all);
}

TEST_F(GCodeModelTest, LayersOfAVaseAreFoundByHeight)
{
    // Z rises before every move, as in a spiral vase: one layer per move, each found again by its height.
    QByteArray text = "G1 F1200\n";
    for (int i = 1; i <= 3000; ++i)
        text += "G1 Z" + QByteArray::number(i * 0.001, 'f', 3) + "\nG1 X" + QByteArray::number(i % 2 ? 10 : 20) +
                " Y0 E" + QByteArray::number(i) + "\n";
    text += "G1 Z0\nG1 X30 Y0 E4000\nG1 Z0.001\nG1 X50 Y0 E4002\n";
    load(m, text);
    ASSERT_EQ(m.layerCount(), 3001);
    EXPECT_EQ(m.layer(3000).z, 0.0f);
    EXPECT_EQ(m.layer(0).parts[0].ranges, (QVector<RecordRange>{{1, 2}, {6003, 6004}})); // seen before
    for (int i = 1; i < 3000; ++i)
        ASSERT_FLOAT_EQ(m.layer(i).z, (i + 1) * 0.001f);
}

QByteArray num(double v)
{
    return QByteArray::number(v, 'f', 3);
}

// A spiral of 50 moves, ten to a turn around (50, 50), each rising 0.02 as it prints, after a travel to its start.
QByteArray spiral()
{
    QByteArray text = "G90\nG1 Z0.2 F1200\nG0 X60 Y50\n";
    for (int i = 1; i <= 50; ++i) {
        const double a = 0.62831853 * i;
        text += "G1 X" + num(50 + 10 * std::cos(a)) + " Y" + num(50 + 10 * std::sin(a)) + " Z" + num(0.2 + 0.02 * i) +
                " E" + num(0.2 * i) + "\n";
    }
    return text;
}

// The moves each layer draws, by the record each starts at, in rising order.
QVector<QVector<int>> movesByLayer(const GCodeModel &m)
{
    QVector<QVector<int>> layers;
    for (int i = 0; i < m.layerCount(); ++i) {
        QVector<int> moves;
        for (const GCodeLayerPart &part : m.layer(i).parts)
            for (const RecordRange &r : part.ranges)
                for (int a = r.first; a < r.last; ++a)
                    moves.append(a);
        std::sort(moves.begin(), moves.end());
        layers.append(moves);
    }
    return layers;
}

TEST_F(GCodeModelTest, ASpiralIsDrawnInLayersOfOneTurn)
{
    const QByteArray text = spiral();
    load(m, text);
    for (int a = 1; a <= 51; ++a)
        EXPECT_TRUE(drawsMove(m, a)) << "move " << a; // the travel to the start, and every move of the spiral
    // A turn ends where the heading has come round once: the first move has no heading to turn from, so the first
    // turn takes 11 moves; the last one ends with the program.
    const QVector<QVector<int>> layers = movesByLayer(m);
    ASSERT_EQ(layers.size(), 5);
    EXPECT_EQ(layers[0].size(), 12); // the travel and 11 moves
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(layers[i].size(), 10) << "layer " << i;
    EXPECT_EQ(layers[4].size(), 9);
    // Each turn is a layer at the height it began at.
    for (int i = 0; i < m.layerCount(); ++i)
        EXPECT_FLOAT_EQ(m.layer(i).z, m.records()[size_t(layers[i][i == 0 ? 1 : 0])].z) << "layer " << i;
    EXPECT_LT(m.layer(0).z, m.layer(1).z);

    // Line by line the same layers, as the climb goes on from chunk to chunk.
    GCodeModel chunked;
    chunked.reset(Box3f());
    chunked.loadText(text, nullptr, 20);
    chunked.setComplete();
    EXPECT_EQ(movesByLayer(chunked), layers);
}

// The layer drawing the move from record a; -1 when none does.
int layerOfMove(const GCodeModel &m, int a)
{
    for (int i = 0; i < m.layerCount(); ++i)
        for (const GCodeLayerPart &part : m.layer(i).parts)
            for (const RecordRange &r : part.ranges)
                if (r.first <= a && a < r.last)
                    return i;
    return -1;
}

TEST_F(GCodeModelTest, TravelIsDrawnWithTheLayerItServes)
{
    // Travel goes with the layer printed next when it ran at that layer's height, else with the layer printed
    // before. The lifts are of exactly one layer height: their travel runs at the height of the next layer, which
    // it must not join.
    load(m, program({
                "G1 Z0.2 F1200", // 0
                "G0 X5 Y5",      // 1  to the first island, before anything printed
                "G1 X10 Y5 E1",  // 2
                "G1 X10 Y10 E2", // 3
                "G1 Z0.4",       // 4  a lift between two islands of the layer
                "G0 X30 Y10",    // 5
                "G1 Z0.2",       // 6
                "G1 X40 Y10 E3", // 7  the second island
                "G1 X40 Y20 E4", // 8
                "G0 X20 Y20",    // 9  on at the layer's height
                "G1 Z0.4",       // 10 the layer change
                "G0 X5 Y5",      // 11 to the next layer's start, at its height
                "G1 X10 Y5 E5",  // 12
                "G1 X10 Y10 E6", // 13
                "G1 Z0.6",       // 14 the way home
                "G0 X0 Y200",    // 15
            }));
    ASSERT_EQ(m.layerCount(), 2);
    // The travel across the plate; moves straight up or down are too short across to be drawn.
    const struct
    {
        int move;
        int layer;
    } moves[] = {{0, 0}, {4, 0}, {8, 0}, {10, 1}, {14, 1}};
    for (const auto &c : moves)
        EXPECT_EQ(layerOfMove(m, c.move), c.layer) << "move " << c.move << " -> " << c.move + 1;
}

TEST_F(GCodeModelTest, OnlyATurnThatRoseAllAlongIsOneSpiralLayer)
{
    // Squares of 5 mm at 0.2, then a square whose first `rises` moves each rise 0.2 as they print, then a square at
    // the top. A turn that rose in fewer than four moves prints each move into the layer of its height; a square
    // spiral rises along its four sides and is one layer, at the height the turn began.
    const char *corners[] = {"X5 Y0", "X5 Y5", "X0 Y5", "X0 Y0"};
    for (int rises = 1; rises <= 4; ++rises) {
        SCOPED_TRACE(rises);
        QByteArray text = "G1 Z0.2 F1200\nG0 X0 Y0\n";
        double e = 0, z = 0.2;
        for (const char *c : corners)
            text += QByteArray("G1 ") + c + " E" + num(e += 1) + "\n";
        for (int i = 0; i < 4; ++i) {
            if (i < rises)
                z += 0.2;
            text += QByteArray("G1 ") + corners[i] + " Z" + num(z) + " E" + num(e += 1) + "\n";
        }
        for (const char *c : corners)
            text += QByteArray("G1 ") + c + " E" + num(e += 1) + "\n";
        load(m, text);
        // Records 6..9 are the square that rises, 10..13 the one at the top.
        QVector<float> heights; // of the layer drawing each move of the square that rises
        for (int a = 5; a < 9; ++a)
            heights.append(layerOfMove(m, a) < 0 ? -1 : m.layer(layerOfMove(m, a)).z);
        if (rises < 4) {
            ASSERT_EQ(m.layerCount(), 1 + rises);
            for (int a = 5; a < 9; ++a)
                EXPECT_FLOAT_EQ(heights[a - 5], m.records()[size_t(a + 1)].z) << "move " << a;
        } else {
            EXPECT_EQ(heights, QVector<float>(4, 0.2f));
        }
    }
}

TEST_F(GCodeModelTest, ASpiralLeftForATripTurnsOnFromWhereItStartsAgain)
{
    // The spiral of ten moves a turn, left after its 15th move for a trip out and back that lands six moves on:
    // the heading before the trip says nothing of the turning after it (which would count the 216 degrees between
    // the two as 144 back). The turn of the trip counts from the first move after it, as a spiral's first turn
    // does: 11 moves and the trip's two; the turns after it ten each, the last one the six left.
    QByteArray text = "G90\nG1 Z0.2 F1200\nG0 X60 Y50\n";
    for (int i = 1; i <= 53; ++i) {
        if (i == 16) {
            const double a = 0.62831853 * 20;
            text += "G0 X0 Y0\nG0 X" + num(50 + 10 * std::cos(a)) + " Y" + num(50 + 10 * std::sin(a)) + "\n";
            i = 21;
        }
        const double a = 0.62831853 * i;
        text += "G1 X" + num(50 + 10 * std::cos(a)) + " Y" + num(50 + 10 * std::sin(a)) + " Z" + num(0.2 + 0.02 * i) +
                " E" + num(0.2 * i) + "\n";
    }
    load(m, text);
    QVector<int> sizes;
    for (const QVector<int> &layer : movesByLayer(m))
        sizes.append(layer.size());
    EXPECT_EQ(sizes, QVector<int>({12, 13, 10, 10, 6}));
}

TEST_F(GCodeModelTest, ArcsAreBuiltAlongTheirCircles)
{
    const struct
    {
        const char *name;
        QByteArray text;
        V2f centre;
        float radius;
        V2f apex; // the point of the arc farthest from its chord
    } cases[] = {
        {"G2 by I and J", program({"G1 Z0.2 F1200", "G0 X0 Y0", "G2 X40 Y0 I20 J0 E2"}), {20, 0}, 20, {20, 20}},
        {"G3 by R", program({"G1 Z0.2 F1200", "G0 X10 Y0", "G3 X0 Y10 R10 E0.5"}), {0, 0}, 10, {7.0711f, 7.0711f}},
        {"whole circle", program({"G1 Z0.2 F1200", "G0 X30 Y0", "G2 X30 Y0 I-10 J0 E2"}), {20, 0}, 10, {10, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        load(m, c.text);
        ASSERT_EQ(m.layerCount(), 1);
        // The ridge vertices stand on the path's points: all on the circle, one at its apex.
        float nearest = 1e9f;
        int ridges = 0;
        for (const GCodeLayerPart &part : m.layer(0).parts) {
            if (part.color == travelColor)
                continue;
            for (const V3f &v : part.pending.strip()) {
                if (std::fabs(v.z) <= 4)
                    continue;
                ++ridges;
                EXPECT_NEAR((V2f(v.x, v.y) - c.centre).length(), c.radius, 0.02f) << v.x << ", " << v.y;
                nearest = std::min(nearest, (V2f(v.x, v.y) - c.apex).length());
            }
        }
        EXPECT_GT(ridges, 8);
        EXPECT_LT(nearest, 0.7f); // within half a chord that strays 0.01 from a circle of radius 20
    }
}

TEST_F(GCodeModelTest, EveryLayerShownPrints)
{
    // Ten printed layers, with travel before the first, a lift between two places of a layer and the way home;
    // the layer changes by a Z move or by the first move of the layer rising as it prints.
    for (const bool risingChange : {false, true}) {
        SCOPED_TRACE(risingChange ? "rising print" : "Z move");
        QByteArray text = "G28\nG1 X5 Y5 F3000\n";
        double e = 0;
        for (int l = 0; l < 10; ++l) {
            const QByteArray z = num(0.2 * (l + 1));
            text += risingChange ? "G1 X10 Y10 Z" + z + " E" + num(e += 0.5) + "\n" : "G1 Z" + z + "\nG0 X10 Y10\n";
            for (const char *corner : {"X40 Y10", "X40 Y40", "X10 Y40", "X10 Y10"})
                text += QByteArray("G1 ") + corner + " E" + num(e += 1) + "\n";
            text += "G1 Z" + num(0.2 * (l + 1) + 0.4) + "\nG0 X60 Y60\nG1 Z" + z + "\n";
            text += "G1 X70 Y60 E" + num(e += 0.5) + "\n";
            text += "G1 X70 Y70 E" + num(e += 0.5) + "\n";
        }
        text += "G1 Z30\nG0 X0 Y200\n";
        load(m, text);
        ASSERT_EQ(m.layerCount(), 10);
        for (int i = 0; i < 10; ++i) {
            EXPECT_NEAR(m.layer(i).z, 0.2 * (i + 1), 1e-5) << "layer " << i;
            EXPECT_GE(m.layer(i).parts.size(), 2u) << "layer " << i; // printing and travel
        }
        EXPECT_TRUE(drawsMove(m, 0));                           // the travel before the first layer
        EXPECT_TRUE(drawsMove(m, int(m.records().size()) - 2)); // and the way home
    }
}

// About 2.5 MB with every move at one height: islands of a wall, zig-zag infill and travel between them.
QByteArray oneLayerProgram()
{
    QByteArray text = "G1 Z0.2 F1800\n";
    double e = 0;
    for (int island = 0; text.size() < 2500000; ++island) {
        const double cx = 20 + island % 10 * 15, cy = 20 + island / 10 % 10 * 15;
        text += "G0 X" + num(cx + 5) + " Y" + num(cy) + "\n;segType:Perimeter\n";
        for (int i = 1; i <= 60; ++i) {
            e += 0.05;
            text += "G1 X" + num(cx + 5 * std::cos(i * 0.10472)) + " Y" + num(cy + 5 * std::sin(i * 0.10472)) + " E" +
                    num(e) + "\n";
        }
        text += ";segType:Infill\n";
        for (int i = 0; i < 16; ++i) {
            e += 0.2;
            text += "G1 X" + num(cx + (i % 2 ? 3 : -3)) + " Y" + num(cy - 4 + i * 0.5) + " E" + num(e) + "\n";
        }
    }
    return text;
}

// The colour of the part drawing each move, 0xFFFFFFFF for a move not drawn.
std::vector<uint32_t> moveColours(const GCodeModel &m)
{
    std::vector<uint32_t> colours(m.records().size(), 0xFFFFFFFF);
    for (int i = 0; i < m.layerCount(); ++i)
        for (const GCodeLayerPart &part : m.layer(i).parts)
            for (const RecordRange &r : part.ranges)
                std::fill(colours.begin() + r.first, colours.begin() + r.last, part.color);
    return colours;
}

TEST_F(GCodeModelTest, OneLayerInChunksEqualsTheWholeAndItsOwnRebuild)
{
    const QByteArray text = oneLayerProgram();
    for (ColorMode mode : {ColorMode::Type, ColorMode::Direction}) {
        SCOPED_TRACE(int(mode));
        GCodeModel whole, chunked;
        whole.setColorMode(mode);
        chunked.setColorMode(mode);
        load(whole, text);
        chunked.reset(Box3f());
        QVector<int> chunkEnds; // the record count after each chunk
        chunked.loadText(
            text, [&] { chunkEnds.append(int(chunked.records().size())); }, 1 << 20);
        chunked.setComplete();
        ASSERT_EQ(chunkEnds.size(), 3);

        ASSERT_EQ(chunked.records().size(), whole.records().size());
        for (size_t i = 0; i < whole.records().size(); ++i) {
            const GCodeRecord &a = chunked.records()[i], &b = whole.records()[i];
            ASSERT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z && a.e == b.e && a.f == b.f && a.segType == b.segType &&
                        a.time == b.time && a.line == b.line && a.lineEnd == b.lineEnd)
                << "record " << i;
        }
        ASSERT_EQ(whole.layerCount(), 1);
        ASSERT_EQ(chunked.layerCount(), 1);
        const GCodeLayer &c = chunked.layer(0), &w = whole.layer(0);
        EXPECT_EQ(c.z, w.z);
        EXPECT_EQ(c.firstRecord, w.firstRecord);
        EXPECT_EQ(c.lastRecord, w.lastRecord);
        EXPECT_EQ(c.firstLine, w.firstLine);
        EXPECT_EQ(c.lastLine, w.lastLine);
        EXPECT_EQ(c.thickness, w.thickness);
        EXPECT_EQ(printStatsText(chunked.totals(), false, "", QTime(12, 0)),
                  printStatsText(whole.totals(), false, "", QTime(12, 0)));
        // Runs break at the chunk boundaries, but every move is drawn, and in the same colour, as in one pass;
        // of the moves across a boundary only one that extrudes.
        std::vector<uint32_t> colours = moveColours(chunked), wholeColours = moveColours(whole);
        for (int end : chunkEnds.mid(0, 2)) {
            const bool extrudes = whole.records()[size_t(end)].e > whole.records()[size_t(end - 1)].e;
            EXPECT_EQ(colours[size_t(end - 1)], extrudes ? wholeColours[size_t(end - 1)] : 0xFFFFFFFF);
            colours[size_t(end - 1)] = wholeColours[size_t(end - 1)];
        }
        EXPECT_TRUE(colours == wholeColours);

        // A colour's runs fill several parts in a row, so the colours still draw one after the other.
        QVector<uint32_t> order;
        for (const GCodeLayerPart &part : c.parts)
            if (order.isEmpty() || order.last() != part.color) {
                EXPECT_FALSE(order.contains(part.color)) << std::hex << part.color;
                order.append(part.color);
            }
        EXPECT_GT(c.parts.size(), size_t(order.size()));

        // The geometry grown chunk by chunk is the geometry built at once.
        QVector<QVector<V3f>> grown;
        for (const GCodeLayerPart &part : c.parts)
            grown.append(part.pending.strip());
        const float grownThickness = c.thickness;
        chunked.layer(0).needsGeometry = true;
        chunked.layer(0).rebuildGeometry();
        for (int i = 0; i < grown.size(); ++i) {
            const QVector<V3f> built = c.parts[size_t(i)].pending.strip();
            ASSERT_EQ(grown[i].size(), built.size()) << "part " << i;
            ASSERT_EQ(0, std::memcmp(grown[i].constData(), built.constData(), size_t(built.size()) * sizeof(V3f)))
                << "part " << i;
        }
        EXPECT_EQ(c.thickness, grownThickness);
    }
}

// A reader that draws some layers once leaves the geometry out of loading: the layers it refreshes are built
// then, in one go each, as loading would have built them; the others are never built.
TEST_F(GCodeModelTest, GeometryLeftOutOfLoadingIsBuiltForTheLayersRefreshed)
{
    const QByteArray text = oneLayerProgram() + program({"G1 Z0.6", "G1 X5 Y5 E9000", "G1 X9 Y5 E9001"});
    GCodeModel now, later;
    later.buildWhileLoading = false;
    for (GCodeModel *model : {&now, &later}) {
        model->reset(Box3f());
        model->loadText(text, nullptr, 1 << 20); // the first layer spans three chunks
        model->setComplete();
    }
    ASSERT_EQ(later.layerCount(), 2);
    ASSERT_EQ(now.layerCount(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(later.layer(i).needsGeometry) << i;
        for (const GCodeLayerPart &part : later.layer(i).parts)
            EXPECT_TRUE(part.pending.isEmpty()) << i;
    }
    later.refreshLayers(0, 0);
    EXPECT_TRUE(later.layer(1).needsGeometry);
    const GCodeLayer &built = later.layer(0), &loaded = now.layer(0);
    EXPECT_FALSE(built.needsGeometry);
    EXPECT_EQ(built.thickness, loaded.thickness);
    ASSERT_EQ(built.parts.size(), loaded.parts.size());
    for (size_t i = 0; i < built.parts.size(); ++i) {
        const QVector<V3f> a = built.parts[i].pending.strip(), b = loaded.parts[i].pending.strip();
        ASSERT_EQ(a.size(), b.size()) << "part " << i;
        EXPECT_EQ(0, std::memcmp(a.constData(), b.constData(), size_t(a.size()) * sizeof(V3f))) << "part " << i;
    }
}

TEST_F(GCodeModelTest, TubesPastWhatAListHoldsAreRefusedWithTheirLines)
{
    QByteArray oneLine = "G1 Z0.2 F1200", lines = "G1 Z0.2 F1200\n";
    for (int i = 0; i < 10; ++i) {
        oneLine += " G1 X1 Y1 E" + QByteArray::number(2 * i + 1) + " G1 X2 Y1 E" + QByteArray::number(2 * i + 2);
        lines += "G1 X1 Y1 E" + QByteArray::number(2 * i + 1) + "\nG1 X2 Y1 E" + QByteArray::number(2 * i + 2) + "\n";
    }
    const struct
    {
        const char *name;
        QByteArray text;
        QString error;
    } cases[] = {
        {"one long line", oneLine,
         "GCodeModel: line 1 is too long to draw: its moves at Z 0.2 need more than the 100 tube vertices one list "
         "can hold"},
        {"one huge layer", lines,
         "GCodeModel: the layer at Z 0.2 (lines 1 to 21) is too large to draw: its moves need more than the 100 "
         "tube vertices one list can hold"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m.reset(Box3f());
        m.listVertexLimit = 100;
        QString error;
        try {
            m.loadText(c.text, nullptr, 1 << 20);
        } catch (const QString &e) {
            error = e;
        }
        EXPECT_EQ(error, c.error);
        // Within the limit the same moves are drawn.
        m.listVertexLimit = maxListVertices;
        load(m, c.text);
        EXPECT_EQ(m.layerCount(), 1);
        EXPECT_GT(m.layer(0).parts[0].pending.size(), 100);
    }
}

// Virtual memory of this process, bytes (Linux).
qint64 addressSpace()
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmSize:"))
            return line.mid(7).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

TEST_F(GCodeModelTest, AShortageOfMemoryIsTheProgramsNotALayers)
{
    // One layer whose tubes take about 20 MB, in a process that has 16 MB of address space left when the text and
    // the records are in: memory runs out at the layer, which is not too large by itself. The process is this test
    // program again, running this test alone: an address sanitizer in it is told at start to let an allocation
    // fail as the system's allocator does, where it would end the process.
    const QByteArray saidFile = qgetenv("GCODEMODEL_SHORTAGE_SAID");
    if (!saidFile.isEmpty()) {
        QByteArray text = "G1 Z0.2 F1200\n";
        for (int i = 0; i < 200000; ++i)
            text += "G1 X" + QByteArray::number(10 + i % 2 * 30) + " Y" + QByteArray::number(i * 0.0005, 'f', 4) +
                    " E" + QByteArray::number(i) + "\n";
        const int fd = open(saidFile.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        QString said = "no error";
        {
            GCodeModel big;
            big.buildWhileLoading = false;
            big.appendText(text);
            big.setComplete();
            const rlimit limit{rlim_t(addressSpace() + (16 << 20)), RLIM_INFINITY};
            setrlimit(RLIMIT_AS, &limit);
            try {
                big.refreshLayers(0, 0);
            } catch (const QString &e) {
                said = e;
            }
        }
        const QByteArray bytes = said.toUtf8();
        (void)!write(fd, bytes.constData(), size_t(bytes.size()));
        _exit(0);
    }
    const QString saidPath = testsupport::tempRoot() + "/shortage-said.txt";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("GCODEMODEL_SHORTAGE_SAID", saidPath);
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":allocator_may_return_null=1");
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    child.start(QCoreApplication::applicationFilePath(),
                {QString("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
    ASSERT_TRUE(child.waitForFinished(120000));
    EXPECT_EQ(readFile(saidPath).toStdString(),
              "GCodeModel: not enough memory to draw the program (lines: 200001, layers: 1): its tubes need more "
              "than there is");
}

} // namespace test_gcodemodel
