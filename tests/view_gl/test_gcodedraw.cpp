// Drawing the G-code view model: the refresh budget after a colour switch, vertex counts with and without
// travel, the colour override and the preview highlight, hidden travel, the last layer and line ranges.
#include "tests/view_gl/glfixture.h"

#include "slicer/view/gcodecolor.h"
#include "slicer/view/gcodemodel.h"

#include <climits>

namespace test_gcodedraw {

using namespace gltest;

constexpr QRgb background = 0x202020;

// Layers of a wall around [-0.8, 0.8]^2 with its travel in, and an infill zig-zag inside.
QByteArray layeredProgram(int layers, int infillLines)
{
    QByteArray t = "G90\nG92 E0\n";
    float e = 0;
    const auto move = [&](const char *g, float x, float y, float de) {
        e += de;
        t += QByteArray(g) + " X" + QByteArray::number(x, 'f', 3) + " Y" + QByteArray::number(y, 'f', 3);
        if (de > 0)
            t += " E" + QByteArray::number(e, 'f', 4);
        t += '\n';
    };
    for (int l = 0; l < layers; ++l) {
        t += "G1 Z" + QByteArray::number(0.2 + 0.1 * l, 'f', 3) + " F1200\n";
        move("G0", -0.8f, -0.8f, 0);
        t += ";segType:Perimeter\n";
        move("G1", 0.8f, -0.8f, 0.05f);
        move("G1", 0.8f, 0.8f, 0.05f);
        move("G1", -0.8f, 0.8f, 0.05f);
        move("G1", -0.8f, -0.8f, 0.05f);
        t += ";segType:Infill\n";
        move("G0", -0.6f, -0.6f, 0);
        for (int i = 0; i < infillLines; ++i) {
            const float y = -0.6f + 1.2f * i / std::max(infillLines - 1, 1);
            move("G1", i % 2 ? -0.6f : 0.6f, y, 0.04f);
            if (i + 1 < infillLines)
                move("G1", i % 2 ? -0.6f : 0.6f, y + 1.2f / std::max(infillLines - 1, 1), 0.01f);
        }
    }
    return t;
}

void loadComplete(GCodeModel &m, const QByteArray &text)
{
    m.reset(Box3f());
    m.appendText(text);
    m.setComplete();
}

// Vertices built for each layer, travel and the rest apart, before anything is uploaded.
struct Built
{
    qint64 travel = 0, other = 0;
};

Built built(const GCodeModel &m, int layer)
{
    Built b;
    for (const GCodeLayerPart &p : m.layer(layer).parts)
        (p.color == travelColor ? b.travel : b.other) += p.pending.size();
    return b;
}

int layersBuiltInMode(const GCodeModel &m, ColorMode mode)
{
    int n = 0;
    for (int i = 0; i < m.layerCount(); ++i)
        n += m.layer(i).builtColorMode == mode;
    return n;
}

bool yellowish(QRgb c)
{
    return qRed(c) > qBlue(c) + 40 && qGreen(c) > qBlue(c) + 40;
}

void lightFromAbove()
{
    topView();
    glState.light = V3f(0, 3, 0);
    glState.blendMode = 1;
}

TEST_F(GLTest, ColourSwitchRefreshesOverSeveralFramesWithinBudget)
{
    // Ten times the layers that a spent budget refreshes in a frame: every frame draws them all.
    GCodeModel m;
    loadComplete(m, layeredProgram(50, 4));
    ASSERT_EQ(m.layerCount(), 50);
    lightFromAbove();
    render([&] { EXPECT_FALSE(m.drawLayers(0, INT_MAX, true, -1, false, nullptr)); });

    // A spent budget still refreshes a few layers each frame, so the switch spreads over frames and ends.
    m.refreshBudgetMs = 0;
    m.setColorMode(ColorMode::Sequence);
    QVector<int> handled; // layers rebuilt in the new mode, per frame
    bool more = true;
    for (int frame = 0; more && frame < 1000; ++frame) {
        const int before = layersBuiltInMode(m, ColorMode::Sequence);
        render([&] { more = m.drawLayers(0, INT_MAX, false, -1, false, nullptr); });
        handled.append(layersBuiltInMode(m, ColorMode::Sequence) - before);
    }
    EXPECT_FALSE(more);
    EXPECT_EQ(handled, QVector<int>(10, 5));
    EXPECT_EQ(layersBuiltInMode(m, ColorMode::Sequence), 50);

    // Within the budget the whole switch is one frame.
    m.refreshBudgetMs = 3600 * 1000;
    m.setColorMode(ColorMode::FeedRate);
    render([&] { EXPECT_FALSE(m.drawLayers(0, INT_MAX, false, -1, false, nullptr)); });
    EXPECT_EQ(layersBuiltInMode(m, ColorMode::FeedRate), 50);

    // Without a budget too.
    m.refreshBudgetMs = 0;
    m.setColorMode(ColorMode::Type);
    render([&] { EXPECT_FALSE(m.drawLayers(0, INT_MAX, true, -1, false, nullptr)); });
    EXPECT_EQ(layersBuiltInMode(m, ColorMode::Type), 50);
}

TEST_F(GLTest, VertexCountsOfTravelAndTheLastLayer)
{
    GCodeModel m;
    m.reset(Box3f());
    m.appendText(layeredProgram(3, 4));
    const Built b0 = built(m, 0), b1 = built(m, 1), b2 = built(m, 2);
    ASSERT_GT(b0.travel, 0);
    lightFromAbove();
    const auto count = [&](bool showTravel) {
        int n = 0;
        render([&] { m.drawLayers(0, INT_MAX, false, -1, showTravel, &n); });
        return qint64(n);
    };
    // While chunks arrive the last layer waits.
    EXPECT_EQ(count(false), b0.other + b1.other);
    EXPECT_EQ(count(true), b0.other + b0.travel + b1.other + b1.travel);
    m.setComplete();
    EXPECT_EQ(count(false), b0.other + b1.other + b2.other);
    EXPECT_EQ(count(true), b0.other + b0.travel + b1.other + b1.travel + b2.other + b2.travel);
    EXPECT_TRUE(m.layer(2).parts[0].pending.isEmpty()); // uploaded
}

TEST_F(GLTest, WithoutABudgetLayersBuiltBatchByBatchDrawTheWholeProgram)
{
    // As stratel-render draws: nothing built while loading, every layer at the picture, in batches of layers; a
    // model that gives its layers back once drawn (with no budget of its own, drawn as a page is) holds no render
    // list afterwards and draws the same picture again.
    const QByteArray text = layeredProgram(12, 6);
    lightFromAbove();
    const struct
    {
        qint64 batch;
        bool keep;
    } cases[] = {{GCodeModel().refreshBatchRecords, true}, {1, true}, {25, true}, {25, false}};
    QImage first;
    int firstCount = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "batch " << c.batch << (c.keep ? ", kept" : ", given back"));
        GCodeModel m;
        m.buildWhileLoading = false;
        m.refreshBatchRecords = c.batch;
        m.keepDrawnLayers = c.keep;
        if (!c.keep)
            m.refreshBudgetMs = -1;
        loadComplete(m, text);
        for (int draw = 0; draw < (c.keep ? 1 : 2); ++draw) {
            int count = 0;
            const QImage picture = render([&] { EXPECT_FALSE(m.drawLayers(0, INT_MAX, c.keep, -1, true, &count)); });
            if (first.isNull()) {
                first = picture;
                firstCount = count;
            }
            EXPECT_EQ(count, firstCount);
            EXPECT_TRUE(picture == first);
        }
        for (int l = 0; l < m.layerCount(); ++l) {
            const GCodeLayer &layer = m.layer(l);
            EXPECT_FALSE(layer.needsUpload) << "layer " << l;
            EXPECT_EQ(layer.needsGeometry, !c.keep) << "layer " << l;
            for (const GCodeLayerPart &part : layer.parts)
                EXPECT_EQ(part.list.mode == 0, !c.keep) << "layer " << l;
        }
    }
    EXPECT_GT(firstCount, 0);
}

TEST_F(GLTest, OverrideColourHighlightGreyAndHiddenTravel)
{
    GCodeModel m;
    loadComplete(m, layeredProgram(1, 6));
    lightFromAbove();
    // A point on the wall's top ridge and one on the infill.
    const QPoint wall(int((0.8f + 1) * 32), 32), infill(32, int((1 + 0.6f) * 32) - 1);
    const auto draw = [&](int override, bool showTravel) {
        return render([&] { m.drawLayers(0, 0, true, override, showTravel, nullptr); }, background);
    };

    const QImage red = draw(0xFF0000, false), green = draw(0x00FF00, false);
    for (const QPoint &p : {wall, infill}) {
        EXPECT_GT(qRed(red.pixel(p)), qGreen(red.pixel(p)) + 60);
        EXPECT_GT(qGreen(green.pixel(p)), qRed(green.pixel(p)) + 60);
    }

    // The highlight keeps the wall's colour (white) and greys everything else.
    previewHighlight = PreviewHighlight{true, segTypeColors[Perimeter], 0xFFFFFFFF};
    const QImage highlighted = draw(-1, false);
    previewHighlight = PreviewHighlight();
    const QImage own = draw(-1, false);
    const QRgb grey = highlighted.pixel(infill), white = highlighted.pixel(wall);
    EXPECT_TRUE(colourNear(qRgb(qRed(grey), qRed(grey), qRed(grey)), grey, 2)); // equal channels
    EXPECT_LT(qRed(grey), qRed(white) - 40);
    EXPECT_EQ(white, own.pixel(wall));
    EXPECT_GT(qGreen(own.pixel(infill)), qBlue(own.pixel(infill)) + 60); // the infill's own green

    // Travel (0xCCFF00) shows only when asked for.
    const auto yellowPixels = [](const QImage &img) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += yellowish(img.pixel(x, y));
        return n;
    };
    EXPECT_GT(yellowPixels(draw(-1, true)), 0);
    EXPECT_EQ(yellowPixels(draw(-1, false)), 0);
}

TEST_F(GLTest, LineRangeDrawsOnlyItsMoves)
{
    GCodeModel m;
    loadComplete(m, layeredProgram(2, 4));
    lightFromAbove();
    const GCodeLayer &l = m.layer(1);
    int whole = 0;
    render([&] { m.drawLayers(1, 1, true, -1, true, &whole); });
    const auto range = [&](int firstLine, int lastLine, bool showTravel = true) {
        int n = 0;
        render([&] { m.layer(1).drawLineRange(firstLine, lastLine, showTravel, Box3f(), &n); });
        return n;
    };
    EXPECT_EQ(range(0, INT_MAX), whole); // from before the layer's first line: from its first record
    EXPECT_EQ(range(l.firstLine, l.lastLine), whole);
    EXPECT_EQ(range(0, l.firstLine - 1), 0);
    // The wall alone: its run opens on the type comment after the Z line and the travel in, and its four moves
    // end on the next four lines; a closed square has three sharp corners between its two tips.
    const int wallOpen = l.firstLine + 2;
    EXPECT_EQ(range(wallOpen, wallOpen + 4, false), 8 * (5 + 2) + 8 * 3);
    EXPECT_EQ(range(wallOpen, wallOpen + 3, false), 8 * (4 + 2) + 8 * 2);
    EXPECT_LT(range(l.firstLine, wallOpen + 4), whole);
}

TEST_F(GLTest, ArcsAreDrawnAlongTheirCircles)
{
    const struct
    {
        const char *name;
        QByteArray text;
        QPoint apex, chordMiddle;
    } cases[] = {
        // Clockwise about (0, 0) from (-0.8, 0) over (0, 0.8) to (0.8, 0).
        {"G2 by I and J", "G1 Z0.2 F1200\nG0 X-0.8 Y0\nG2 X0.8 Y0 I0.8 J0 E0.02\n", {32, 57}, {32, 32}},
        // Counter-clockwise about (0, 0) from (0.9, 0) over (0.636, 0.636) to (0, 0.9).
        {"G3 by R", "G1 Z0.2 F1200\nG0 X0.9 Y0\nG3 X0 Y0.9 R0.9 E0.011\n", {52, 52}, {46, 46}},
    };
    lightFromAbove();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        GCodeModel m;
        loadComplete(m, c.text);
        const QImage img = render([&] { m.drawLayers(0, 0, true, -1, false, nullptr); }, background);
        EXPECT_NE(img.pixel(c.apex) & 0xFFFFFF, background);
        EXPECT_EQ(img.pixel(c.chordMiddle) & 0xFFFFFF, background);
    }
}

} // namespace test_gcodedraw
