// The painted overlays: text boxes by alignment code, the legends, and what the overlay shows in which mode
// and where while the workspace slides.
#include "slicer/view/overlay.h"

#include "common/segtype.h"
#include "slicer/render/heatpal.h"
#include "slicer/view/btnsys.h"
#include "slicer/view/gcodecolor.h"
#include "slicer/view/gcodemodel.h"
#include "slicer/view/glviewer.h"
#include "slicer/view/plainhost.h"
#include "tests/view/painttestsupport.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <gtest/gtest.h>

#include <functional>

namespace test_overlay {

using namespace painttest;

// Colours in this file are bare 0xRRGGBB values without an alpha byte, so palette entries are
// masked with 0xFFFFFF before they are compared with a pixel.
constexpr QRgb black = 0x000000;
// The ground for whole-overlay pictures is grey rather than black so that both white ink and the
// darkened field behind a label differ from it.
constexpr QRgb grey = 0x404040;

bool isWhite(QRgb c)
{
    return qRed(c) >= 0xE0 && qGreen(c) >= 0xE0 && qBlue(c) >= 0xE0;
}

// Text in white or yellow on the grey ground, edges included.
bool isText(QRgb c)
{
    // Blue is left out because yellow has little of it: 0xFFFF00 and 0xFFFFFF both pass, while the
    // 0x404040 ground fails on red and green.
    return qRed(c) >= 0xA0 && qGreen(c) >= 0xA0;
}

// The limit on blue rejects white, and the limits on red and green reject the grey ground. A pixel
// half covered by pure yellow over that ground is about 0x9F in red and fails too, so only the
// solid parts of the letters count.
bool isYellow(QRgb c)
{
    return qRed(c) >= 0xC0 && qGreen(c) >= 0xC0 && qBlue(c) < 0x60;
}

// The rows of area holding a pixel for which keep holds, as runs of consecutive rows: one run per text line.
QVector<QPair<int, int>> rowRuns(const QImage &img, const QRect &area, const std::function<bool(QRgb)> &keep)
{
    // Each pair holds the first and last row of a run, both inclusive. Rows 10, 11, 12 and 20 with
    // a hit give {10, 12} and {20, 20}.
    QVector<QPair<int, int>> runs;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        bool any = false;
        // One hit settles a row, so the scan across it stops there.
        for (int x = area.left(); x <= area.right() && !any; ++x)
            any = keep(rgbAt(img, x, y));
        if (!any)
            continue;
        // A row extends the last run only when it follows directly on it; a row without a hit
        // leaves a gap and the next hit opens a new run. Text lines whose ink touches without an
        // empty row between them would therefore merge and be counted as one.
        if (!runs.isEmpty() && runs.last().second == y - 1)
            runs.last().second = y;
        else
            runs.append({y, y});
    }
    return runs;
}

// One labelled field as the legends draw it, alone on black, for comparing a legend's row with: the label in
// the field's text colour (white ones with their shadow) and in the font that fits the legend's texts in room.
QImage labelledField(const QSize &size, const QRect &field, QRgb colour, const QPoint &anchor, const QByteArray &code,
                     const QString &label, const QStringList &texts, const QSize &room)
{
    // The field is filled before the text is drawn, or it would cover the label. The font is
    // chosen from the whole list in texts, not from label alone, so that every row of one legend
    // is compared at the same letter size.
    return painted(size.width(), size.height(), black, [&](QPainter &p) {
        p.fillRect(field, QColor(0xFF000000u | colour));
        p.setFont(swatchFont(p, texts, room));
        const QRgb text = swatchTextColor(colour);
        p.setPen(QColor(0xFF000000u | text));
        drawTextBox(p, anchor.x(), anchor.y(), code, label, text == 0xFFFFFF, false);
    });
}

// The contrast ratio of two sRGB colours, from 1 (the same) to 21 (black and white).
double contrastRatio(QRgb a, QRgb b)
{
    // Relative luminance: the sRGB channels are made linear first and then weighted by the eye's
    // sensitivity. The weights add up to 1, so black gives 0 and white gives 1.
    const auto luminance = [](QRgb c) {
        const auto linear = [](int v) {
            const double f = v / 255.0;
            // The sRGB curve is a straight line near black and a power function above it.
            return f <= 0.04045 ? f / 12.92 : std::pow((f + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(qRed(c)) + 0.7152 * linear(qGreen(c)) + 0.0722 * linear(qBlue(c));
    };
    const double la = luminance(a), lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. The 0.05
    // keeps the divisor above zero: white on black is 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The order matters: entry i is the name drawn on the field coloured segTypeColors[i].
const QStringList typeNames = {"Unknown",     "Perimeter", "Loop", "HShell",    "Infill",    "Support",
                               "SoftSupport", "Skirt",     "Raft", "OuterHair", "InnerHair", "Travel"};

TEST(OverlayText, AlignmentCodes)
{
    // The cases cover both letter cases, the empty code, and letters that are ignored. In "xxL"
    // the L comes third and has no effect, so both axes stay centred; in "cl" the L decides the
    // horizontal axis and the vertical one stays centred.
    const struct
    {
        QByteArray code;
        Qt::Alignment alignment;
    } cases[] = {
        {"xyz", Qt::AlignHCenter | Qt::AlignVCenter}, // only the first two letters count, neither is known
        {"LR", Qt::AlignRight | Qt::AlignVCenter},    // the later letter of an axis wins
        {"tr", Qt::AlignTop | Qt::AlignRight},        {"TR", Qt::AlignTop | Qt::AlignRight},
        {"cl", Qt::AlignLeft | Qt::AlignVCenter},     {"bl", Qt::AlignBottom | Qt::AlignLeft},
        {"BC", Qt::AlignBottom | Qt::AlignHCenter},   {"TC", Qt::AlignTop | Qt::AlignHCenter},
        {"xxL", Qt::AlignHCenter | Qt::AlignVCenter}, {"", Qt::AlignHCenter | Qt::AlignVCenter},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code.toStdString());
        EXPECT_EQ(alignmentFromCode(c.code), c.alignment);
    }
}

TEST(OverlayText, BoxesSitAtTheirAnchorByCode)
{
    const struct
    {
        QByteArray code;
        char horizontal; // which side of the box the anchor is on: 'L' left, 'R' right, 'C' centre
        char vertical;   // 'T' top, 'B' bottom, 'C' centre
    } cases[] = {{"tr", 'R', 'T'}, {"cl", 'L', 'C'}, {"bl", 'L', 'B'}, {"BC", 'C', 'B'}, {"xyz", 'C', 'C'}};
    const QPoint anchor(200, 150);
    const QString text = "Time: 1:02:03\r\nLength: 2.0 m";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code.toStdString());
        QRectF box;
        const QImage img = painted(400, 300, black, [&](QPainter &p) {
            p.setPen(Qt::white);
            // The box is measured with the same painter that draws the text, so both use one font
            // and one device resolution. It is written to the outer variable for the checks after
            // painting.
            box = textBoxRect(p, anchor.x(), anchor.y(), c.code, text);
            drawTextBox(p, anchor.x(), anchor.y(), c.code, text, false, false);
        });
        // Picks the edge or centre line of the box that the code should have put on the anchor; a
        // wrong alignment would miss it by half the box or more.
        const qreal x = c.horizontal == 'L' ? box.left() : c.horizontal == 'R' ? box.right() : box.center().x();
        const qreal y = c.vertical == 'T' ? box.top() : c.vertical == 'B' ? box.bottom() : box.center().y();
        EXPECT_NEAR(x, anchor.x(), 1.0);
        EXPECT_NEAR(y, anchor.y(), 1.0);
        // Two lines of text, and their ink inside the box.
        EXPECT_NEAR(box.height(), 2 * QFontMetrics(testFont()).height(), 3);
        const QRect ink = inkBox(img, black);
        // One pixel of slack on each side allows for smoothed glyph edges and the rounding of the
        // fractional box.
        EXPECT_TRUE(box.adjusted(-1, -1, 1, 1).contains(QRectF(ink)));
    }
}

TEST(OverlayText, TextInPointsFollowsTheDevicesResolution)
{
    QFont font("DejaVu Sans");
    font.setPointSize(10);
    const QString text = "Length: 2.0 m";
    QSizeF sizes[2];
    for (int i = 0; i < 2; ++i) {
        // The two passes paint at 96 and 192 dots per inch. QImage stores the resolution per
        // metre, hence the division by 0.0254: 96 becomes 3780 and 192 becomes 7559.
        const int dpi = 96 * (i + 1);
        QImage img(300, 100, QImage::Format_RGB32);
        img.setDotsPerMeterX(qRound(dpi / 0.0254));
        img.setDotsPerMeterY(qRound(dpi / 0.0254));
        img.fill(black);
        QRectF box;
        {
            // The painter lives only in this inner block, so painting has ended before the image
            // is examined below.
            QPainter p(&img);
            p.setFont(font);
            p.setPen(Qt::white);
            box = textBoxRect(p, 10, 10, "TL", text);
            drawTextBox(p, 10, 10, "TL", text, true, false);
        }
        sizes[i] = box.size();
        const QRect ink = inkBox(img, black);
        // The right and bottom get two pixels of slack instead of one because the text is drawn
        // with its shadow here.
        EXPECT_TRUE(box.adjusted(-1, -1, 2, 2).contains(QRectF(ink))) << dpi;
        // Containment alone would also hold for text drawn far too small, so the ink has to fill
        // most of the measured width as well.
        EXPECT_GT(ink.width(), box.width() * 0.8) << dpi;
    }
    // The same point size at twice the resolution needs twice the pixels; the tolerance leaves
    // room for font metrics that round to whole pixels.
    EXPECT_NEAR(sizes[1].height() / sizes[0].height(), 2.0, 0.2);
}

TEST(OverlayText, ShadowAndDarkField)
{
    const int W = 400;
    const QString text = "Time: 1:02:03\r\nFinish: 10:0 am";
    QRectF box;
    // Paints the same text each time and varies only the shadow and the field, so any difference
    // between the pictures comes from those two flags. Every call stores the box again for the
    // checks below.
    const auto draw = [&](bool shadow, bool background) {
        return painted(W, 300, 0x808080, [&](QPainter &p) {
            p.setPen(QColor(0x00FF00));
            box = textBoxRect(p, W - 100, 100, "tr", text);
            drawTextBox(p, W - 100, 100, "tr", text, shadow, background);
        });
    };
    const QImage plain = draw(false, false), shadowed = draw(true, false), full = draw(true, true);
    EXPECT_NEAR(box.right(), W - 100, 1.0);
    EXPECT_EQ(box.top(), 100);
    // The text keeps the pen it was given.
    EXPECT_FALSE(pixelsWhere(plain, plain.rect(), [](QRgb c) { return c == 0x00FF00; }).isEmpty());

    // The shadow lies one pixel right and down.
    const QRect ink = inkBox(plain, 0x808080);
    const QRect shadowInk = inkBox(shadowed, 0x808080);
    // The shadow's offset leaves the left and top edges of the ink where they were and moves the
    // right and bottom ones out by one.
    EXPECT_EQ(shadowInk, ink.adjusted(0, 0, 1, 1));
    EXPECT_FALSE(pixelsWhere(shadowed, shadowed.rect(), [](QRgb c) { return c == 0x010101; }).isEmpty());

    // The dark field reaches two pixels beyond the text box on every side.
    const QRgb dark = rgbAt(full, int(box.left()) - 2, int(box.top()) - 2);
    // Darker than the 0x80 ground but not black: the ground still shows through the field.
    EXPECT_LT(qRed(dark), 0x80);
    EXPECT_GT(qRed(dark), 0x30);
    // The corner pixel lies outside the text box and so has the pure field colour. All pixels of
    // exactly that colour then give the extent of the field.
    const QRect field = pixelsWhere(full, full.rect(), [dark](QRgb c) { return c == dark; });
    EXPECT_EQ(field.topLeft(), QPoint(int(box.left()) - 2, int(box.top()) - 2));
    // QRect::right() is the last column inside the rectangle, one less than the edge a QRectF
    // reports, hence the + 1; the same goes for bottom() below.
    EXPECT_NEAR(field.right() + 1, box.right() + 2, 1.0);
    EXPECT_NEAR(field.bottom() + 1, box.bottom() + 2, 1.0);
}

TEST(OverlayLegend, TypeLegendHasARowPerSegmentType)
{
    // These numbers fix the expected layout. Row i starts at 40 + 18 * i, so row 3 fills 94 to 110
    // and leaves 111 black.
    const int x = 10, y = 40, w = 70, rowHeight = 18;
    const QSize size(200, 300);
    const QImage img =
        painted(size.width(), size.height(), black, [&](QPainter &p) { drawTypeLegend(p, x, y, w, rowHeight); });
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(typeNames[i].toStdString());
        const int top = y + i * rowHeight;
        const QRect field(x, top, w, rowHeight - 1);
        // 17 pixel fields and a gap of one; the text leaves the first two columns free.
        for (int row = top; row < top + 17; ++row)
            EXPECT_EQ(rgbAt(img, x, row), segTypeColors[i]) << row;
        EXPECT_EQ(rgbAt(img, x, top + 17), black);
        // The font must fit every type name in 67 by 17 pixels, which is the field less the
        // columns kept free beside the text.
        const QImage expected = labelledField(size, field, segTypeColors[i], QPoint(x + 2, top + 1), "TL", typeNames[i],
                                              typeNames, QSize(w - 3, rowHeight - 1));
        // A shift of zero compares the two pictures in place, within the field only.
        EXPECT_TRUE(sameShifted(img, expected, field, 0, 0));
    }
    // "Legend" centred above, ending 4 pixels above the first field (its shadow one lower).
    const QRect title = inkBox(img, black, QRect(0, 0, size.width(), y));
    EXPECT_NEAR(title.center().x(), x + w / 2, 2);
    EXPECT_LE(title.bottom(), y - 4);
    EXPECT_GE(title.bottom(), y - 8);
}

TEST(OverlayLegend, ColourScales)
{
    HeatPal pal;
    pal.load();
    // The palette column of each scale entry, from the bottom. The steps are 6 except the one from
    // 24 to 32, so a plain i * 6 would be right only for the first five entries.
    const int columns[11] = {0, 6, 12, 18, 24, 32, 38, 44, 50, 56, 62};
    const int x = 10, y = 40, w = 40, rowHeight = 18;
    const QSize size(200, 300);
    const struct
    {
        const char *title;
        int row;
        float min, max;
        int decimals;
        const char *unit;
        bool logarithmic;
        // On the logarithmic scale the entries are equal ratios apart: the middle one is the
        // square root of 3.33 * 150, about 22. On the linear scale they are equal differences
        // apart, here 0.010.
        QStringList labels; // from the bottom
    } cases[] = {
        {"FeedRate",
         3,
         3.3333333f,
         150.0f,
         0,
         "mm/s",
         true,
         {"3", "5", "7", "10", "15", "22", "33", "48", "70", "103", "150"}},
        {"Extrusion",
         5,
         0.0f,
         0.1f,
         3,
         "mm/mm",
         false,
         {"0.000", "0.010", "0.020", "0.030", "0.040", "0.050", "0.060", "0.070", "0.080", "0.090", "0.100"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        const QImage img = painted(size.width(), size.height(), black, [&](QPainter &p) {
            drawColorScale(p, c.row, x, y, w, rowHeight, c.min, c.max, 11, c.decimals, c.title, c.unit, c.logarithmic);
        });
        for (int i = 0; i < 11; ++i) {
            SCOPED_TRACE(c.labels[i].toStdString());
            // Entries count upwards while y grows downwards: entry 0 starts at 40 + 180 = 220 and
            // entry 10 at 40.
            const int top = y + (10 - i) * rowHeight;
            // The table holds 64 colours per row. Entry 5 of row 3 is at 3 * 64 + 32 = 224.
            const QRgb colour = pal.table[c.row * 64 + columns[i]] & 0xFFFFFF;
            EXPECT_EQ(rgbAt(img, x + 1, top + 16), colour); // below the digits
            const QRect field(x, top, w, rowHeight - 1);
            const QImage expected = labelledField(size, field, colour, QPoint(x + w - 2, top + 1), "TR", c.labels[i],
                                                  c.labels, QSize(w - 2, rowHeight - 1));
            EXPECT_TRUE(sameShifted(img, expected, field, 0, 0));
        }
        // The title ends 4 pixels above the top field, the unit's box starts 4 below the bottom one, at 242.
        const QRect title = inkBox(img, black, QRect(0, 0, size.width(), y));
        EXPECT_LE(title.bottom(), y - 4);
        EXPECT_GE(title.bottom(), y - 8);
        EXPECT_NEAR(title.center().x(), x + w / 2, 2);
        const QRect unit = inkBox(img, black, QRect(0, y + 11 * rowHeight, size.width(), 100));
        EXPECT_GE(unit.top(), 242);
        EXPECT_LE(unit.top(), 246);
        EXPECT_NEAR(unit.center().x(), x + w / 2, 2);
    }
}

TEST(OverlayLegend, ColourScaleOfOneEntryShowsItsValue)
{
    HeatPal pal;
    pal.load();
    const int x = 10, y = 40, w = 40, rowHeight = 18;
    const QSize size(200, 120);
    const QRect field(x, y, w, rowHeight - 1);
    // A single entry leaves no interval to spread the range over. Either kind of scale has to show
    // the minimum, 2.500, in the row's first colour and ignore the maximum of 7.
    for (const bool logarithmic : {false, true}) {
        SCOPED_TRACE(logarithmic ? "logarithmic" : "linear");
        const QImage img = painted(size.width(), size.height(), black, [&](QPainter &p) {
            drawColorScale(p, 5, x, y, w, rowHeight, 2.5f, 7.0f, 1, 3, "Extrusion", "mm/mm", logarithmic);
        });
        const QRgb colour = pal.table[5 * 64] & 0xFFFFFF;
        const QImage expected =
            labelledField(size, field, colour, QPoint(x + w - 2, y + 1), "TR", "2.500", {"2.500"}, QSize(w - 2, 17));
        EXPECT_TRUE(sameShifted(img, expected, field, 0, 0));
    }
}

TEST(OverlayLegend, EveryLabelIsReadableOnItsField)
{
    HeatPal pal;
    pal.load();
    // The twelve type colours and all 64 columns of the two palette rows used by the scales make
    // 140 fields, so a colour between the eleven legend entries is covered too.
    QVector<QRgb> fields(segTypeColors, segTypeColors + 12);
    for (const int row : {3, 5})
        for (int column = 0; column < 64; ++column)
            fields << (pal.table[row * 64 + column] & 0xFFFFFF);
    for (const QRgb field : fields) {
        const QRgb text = swatchTextColor(field);
        EXPECT_TRUE(text == 0x000000 || text == 0xFFFFFF);
        // 4.5 is the contrast that the WCAG guidelines ask for normal text at level AA.
        EXPECT_GE(contrastRatio(text, field), 4.5) << std::hex << field;
    }
    // Those that were hard to read: a white name on white and on lime.
    EXPECT_EQ(swatchTextColor(segTypeColors[1]), 0x000000u);
    EXPECT_EQ(swatchTextColor(segTypeColors[11]), 0x000000u);
}

// Every label stays inside its field, under the desktop fonts at the usual sizes and larger.
TEST(OverlayLegend, LabelsFitTheirFields)
{
    const int x = 10, y = 40, rowHeight = 18;
    const QSize size(300, 320);
    for (const char *family : {"DejaVu Sans", "Noto Sans"}) {
        for (const int pixels : {12, 14, 18}) {
            QFont font(family);
            font.setPixelSize(pixels);
            // Qt silently substitutes a font that is missing, and the test would then measure
            // another one. Stop here instead of passing for the wrong family.
            ASSERT_EQ(QFontInfo(font).family(), family) << "the font is installed";
            SCOPED_TRACE(std::string(family) + " " + std::to_string(pixels));
            const struct
            {
                const char *name;
                int width, rows;
                std::function<void(QPainter &)> paint;
            } legends[] = {
                {"types", 70, 12, [&](QPainter &p) { drawTypeLegend(p, x, y, 70, rowHeight); }},
                {"feed rate", 40, 11,
                 [&](QPainter &p) {
                     drawColorScale(p, 3, x, y, 40, rowHeight, 3.3333333f, 150.0f, 11, 0, "FeedRate", "mm/s", true);
                 }},
                {"extrusion", 40, 11,
                 [&](QPainter &p) {
                     drawColorScale(p, 5, x, y, 40, rowHeight, 0.0f, 0.1f, 11, 3, "Extrusion", "mm/mm", false);
                 }},
            };
            for (const auto &l : legends) {
                SCOPED_TRACE(l.name);
                const QImage img = painted(size.width(), size.height(), black, [&](QPainter &p) {
                    p.setFont(font);
                    l.paint(p);
                });
                // The area spans the full picture width, so ink sticking out on either side is
                // found. It leaves out the rows of the title and the unit, which are not bound to
                // the field width.
                const QRect rows(0, y, size.width(), l.rows * rowHeight);
                const QRect fields(x, y, l.width, l.rows * rowHeight);
                const QRect ink = inkBox(img, black, rows);
                EXPECT_TRUE(fields.contains(ink)) << "ink reaches " << ink.right() << ", the fields " << fields.right();
            }
        }
    }
}

// ---- The whole overlay

class OverlayTest : public ::testing::Test
{
protected:
    // Brings the fixture and the global button state back to a known start.
    // SlidingMovesTheLegendAndTheBandOnly also calls it directly between its cases, so it has to
    // work repeatedly on the same object.
    void SetUp() override
    {
        in = OverlayInput();
        // The button system and the workspace position are globals that outlive a test. Groups
        // left there by an earlier test would be painted into this one's pictures, so they are
        // deleted along with their buttons before the list is cleared.
        for (BtnGrp *g : btnSys) {
            qDeleteAll(*g);
            delete g;
        }
        btnSys.clear();
        workspace = workspacePosition = 0;
        QByteArray text = "G1 Z0.2 F1200\n";
        // 199 moves of 1 mm, each raising E by 1, after a first line that sets the speed: 200
        // lines at 1200 mm/min, or 20 mm/s.
        for (int i = 1; i < 200; ++i)
            text += QByteArray("G1 X") + QByteArray::number(i) + " Y0 E" + QByteArray::number(i) + "\n";
        // The model is emptied before the text is appended and marked complete afterwards; the
        // totals for the statistics text below are read only after that.
        model.reset(Box3f());
        model.appendText(text);
        model.setComplete();

        in.width = 800;
        in.height = 600;
        in.mode = 6;
        // The input holds a pointer, so a test that reloads the model sees the new program in its
        // next picture without setting this again.
        in.gcodeModel = &model;
        // A fixed time of day keeps the text the same on every run.
        in.statsText = printStatsText(model.totals(), false, QString(), QTime(12, 0));
        // Far enough from both ends of the 200 lines that the longest block, 16 lines on each
        // side, is never cut short.
        in.currentGCodeLine = 100;
        in.hoverLabel = "Len: 2.000 mm";
        in.hoverLabelPos = QPoint(500, 400);
        in.hoverLabelVisible = true;
        in.gcodeColoring = ColorMode::Type;
    }

    // Reads the input afresh on each call, so a test changes a field and paints again.
    QImage paint(int xOffset = 0) const
    {
        return painted(in.width, in.height, grey, [&](QPainter &p) { paintOverlay(p, xOffset, in); });
    }
    bool blank(const QImage &img) const { return inkBox(img, grey).isEmpty(); }

    // Switches on every optional part, including the rubber band through the tool and its two
    // points. The hover label already has its text and position from SetUp and lacks only the line
    // cursor.
    void allOn()
    {
        in.lineCursor = in.viewStats = in.viewGCode = in.showLegend = true;
        in.tool = 1;
        in.mouse = QPoint(300, 200);
        in.press = QPoint(350, 260);
    }

    GCodeModel model;
    OverlayInput in;
};

TEST_F(OverlayTest, GCodeTextsOnlyInTheGCodeMode)
{
    allOn();
    // The rubber band also shows outside the G-code mode, as RubberBandSpansPressAndCurrentPoint
    // relies on, and would leave ink in the modes that have to be blank.
    in.tool = 0;
    for (int mode = 0; mode <= 5; ++mode) {
        in.mode = mode;
        EXPECT_TRUE(blank(paint())) << mode;
    }
    in.mode = 6;
    const QImage img = paint();
    EXPECT_FALSE(inkBox(img, grey, QRect(10, 40, 70, 12 * 18)).isEmpty());         // legend
    EXPECT_FALSE(inkBox(img, grey, QRect(in.width - 200, 98, 200, 40)).isEmpty()); // statistics
    EXPECT_FALSE(inkBox(img, grey, QRect(100, 200, 150, 200)).isEmpty());          // G-code
    EXPECT_TRUE(isWhite(rgbAt(img, 513, 387)));                                    // the hover label's leader
}

TEST_F(OverlayTest, LegendByColouring)
{
    const struct
    {
        bool showLegend;
        ColorMode coloring;
        bool shown;
    } cases[] = {{true, ColorMode::Type, true},       {true, ColorMode::Sequence, false},
                 {true, ColorMode::FeedRate, true},   {true, ColorMode::Extrusion, true},
                 {true, ColorMode::Direction, false}, {false, ColorMode::Type, false},
                 {false, ColorMode::FeedRate, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.showLegend) + " " + std::to_string(int(c.coloring)));
        in.showLegend = c.showLegend;
        in.gcodeColoring = c.coloring;
        // The other parts stay off after SetUp, so any ink at all is the legend.
        EXPECT_EQ(blank(paint()), !c.shown);
    }
}

// The program prints at 20 mm/s with 1 mm of filament per mm: its lines have one colour of each scale, and the
// scale shows the others dark.
TEST_F(OverlayTest, ColourScalesMarkTheColoursTheLinesHave)
{
    HeatPal pal;
    pal.load();
    const int columns[11] = {0, 6, 12, 18, 24, 32, 38, 44, 50, 56, 62};
    const struct
    {
        ColorMode coloring;
        int row;
        // With the ranges used in ColourScales, 20 mm/s lies at log 6 / log 45 = 0.47 of the
        // logarithmic scale, nearest to entry 5, while 1 mm/mm is beyond the 0.1 maximum and falls
        // on the top entry, 10.
        int entry; // of the lines, from the bottom
    } cases[] = {{ColorMode::FeedRate, 3, 5}, {ColorMode::Extrusion, 5, 10}};
    in.showLegend = true;
    for (const auto &c : cases) {
        in.gcodeColoring = c.coloring;
        const QImage img = paint();
        for (int i = 0; i < 11; ++i) {
            const QRgb colour = pal.table[c.row * 64 + columns[i]] & 0xFFFFFF;
            // The last pixel row of the field, one column in from its left edge: entry 5 is read
            // at y 40 + 90 + 16 = 146.
            const QRgb shown = rgbAt(img, 11, 40 + (10 - i) * 18 + 16); // below the digits
            SCOPED_TRACE(std::to_string(int(c.coloring)) + " entry " + std::to_string(i));
            if (i == c.entry) {
                EXPECT_EQ(shown, colour);
            } else {
                const int sum = qRed(colour) + qGreen(colour) + qBlue(colour);
                // An entry no line uses keeps at most four tenths of its brightness; the + 1
                // allows for rounding in the channels.
                EXPECT_LE(qRed(shown) + qGreen(shown) + qBlue(shown), sum * 4 / 10 + 1) << std::hex << colour;
            }
        }
    }
    // A program without a line drawn in the scale's colours has nothing to contradict it.
    model.reset(Box3f());
    // Moves without E extrude nothing, so no line takes a colour from the scale and the bottom
    // entry keeps its full colour.
    model.appendText("G1 X10 F1200\nG1 X20\n");
    in.gcodeColoring = ColorMode::FeedRate;
    EXPECT_EQ(rgbAt(paint(), 11, 40 + 10 * 18 + 16), pal.table[3 * 64] & 0xFFFFFF);
}

// A program loaded in place of another of as many lines, at another speed, shows its own colours on the scale.
TEST_F(OverlayTest, ColourScaleIsThatOfTheProgramLoadedNow)
{
    in.showLegend = true;
    in.gcodeColoring = ColorMode::FeedRate;
    // A copy of its own, so it stays usable after the model is reset below.
    QByteArray faster = model.text();
    faster.replace("F1200", "F6000");
    // The reference is a model that never held another program, so nothing of the slower one can
    // be left in it.
    GCodeModel alone;
    alone.appendText(faster);
    alone.setComplete();
    const QImage slow = paint();

    model.reset(Box3f());
    model.appendText(faster);
    model.setComplete();
    // With equal counts, the number of records cannot tell the two programs apart; a scale
    // remembered from the first one would show up as a difference below.
    ASSERT_EQ(model.records().size(), alone.records().size());
    const QImage reloaded = paint();
    in.gcodeModel = &alone;
    EXPECT_EQ(reloaded, paint());
    // Without this the comparison above would also hold if the speed had no effect on the picture.
    EXPECT_NE(reloaded, slow);
}

TEST_F(OverlayTest, HoverLabelNeedsTheLineCursorAndAPointInFront)
{
    // Only the first case meets all three conditions; each of the others drops exactly one.
    const struct
    {
        bool lineCursor;
        bool visible;
        const char *label;
        bool shown;
    } cases[] = {{true, true, "F: 30.0 mm/s", true},
                 {false, true, "F: 30.0 mm/s", false},
                 {true, false, "F: 30.0 mm/s", false},
                 {true, true, "", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        in.lineCursor = c.lineCursor;
        in.hoverLabelVisible = c.visible;
        in.hoverLabel = c.label;
        const QImage img = paint();
        EXPECT_EQ(blank(img), !c.shown);
        if (c.shown) {
            // The leader runs from the anchor 26 pixels up and right; the label on its field beyond.
            EXPECT_TRUE(isWhite(rgbAt(img, 500, 400)));
            EXPECT_TRUE(isWhite(rgbAt(img, 513, 387)));
            EXPECT_LT(qRed(img.pixel(524, 365)), qRed(grey)); // the dark field, 2 pixels beyond the box
            // The dark field begins at column 524, two left of the text box at 500 + 26 = 526, so
            // this column is still bare ground.
            EXPECT_EQ(rgbAt(img, 523, 365), grey);
            // Just below the field: the text box ends 26 pixels above the anchor, at about 374,
            // and the field two pixels further down.
            EXPECT_EQ(rgbAt(img, 540, 377), grey);
        }
    }
}

TEST_F(OverlayTest, GCodeBlockFitsTheViewHeight)
{
    const int fh = QFontMetrics(testFont()).height();
    const struct
    {
        int height;
        // The expected count is (height - 150) / fh / 2 in whole numbers, held between 1 and 16.
        // One pixel less than 150 + 28 * fh leaves 27 whole lines, so 13 on each side instead of
        // 14.
        int each; // lines before and after the selected one
    } cases[] = {
        {150 + 28 * fh, 14}, {150 + 28 * fh - 1, 13}, {150, 1}, {100, 1}, {1200, 16}, {2000, 16},
    };
    in.viewGCode = true;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.height);
        in.height = c.height;
        const QImage img = paint();
        const QRect text(100, 0, 400, c.height);
        const auto lines = rowRuns(img, text, isText);
        // An assertion that stops the test, because the checks below index into these runs.
        ASSERT_EQ(lines.size(), 2 * c.each + 1);
        // The selected line, in the middle, is yellow; nothing else is.
        const auto yellow = rowRuns(img, text, isYellow);
        ASSERT_EQ(yellow.size(), 1);
        // The two searches use different colour limits, so the rows they find for the same line
        // may differ by one at its edges.
        EXPECT_GE(yellow[0].first, lines[c.each].first - 1);
        EXPECT_LE(yellow[0].second, lines[c.each].second + 1);
        // Left-aligned at x 100 and centred on half the height.
        EXPECT_GE(inkBox(img, grey).left(), 100);
        EXPECT_LE(inkBox(img, grey).left(), 103);
        // Compares the middle of the ink, not of the box. The ink is uneven at the top and bottom,
        // so up to one line height of difference is accepted.
        EXPECT_NEAR((lines.first().first + lines.last().second) / 2, c.height / 2, fh);
    }
}

TEST_F(OverlayTest, SlidingMovesTheLegendAndTheBandOnly)
{
    const int dx = 40;
    const struct
    {
        const char *name;
        std::function<void(OverlayInput &)> only;
        bool moves;
    } cases[] = {
        {"legend", [](OverlayInput &i) { i.showLegend = true; }, true},
        {"rubber band",
         [](OverlayInput &i) {
             i.tool = 1, i.mouse = {300, 200}, i.press = {350, 260};
         },
         true},
        {"statistics", [](OverlayInput &i) { i.viewStats = true; }, false},
        {"G-code", [](OverlayInput &i) { i.viewGCode = true; }, false},
        {"hover label", [](OverlayInput &i) { i.lineCursor = true; }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Turns everything off again; otherwise the parts from earlier cases would stay on and mix
        // with the one under test.
        SetUp();
        c.only(in);
        const QImage still = paint(0), slid = paint(dx);
        const QRect ink = inkBox(still, grey);
        // An empty area would make the shifted comparison meaningless, so the part has to be
        // visible first.
        ASSERT_FALSE(ink.isEmpty());
        if (c.moves) {
            EXPECT_TRUE(sameShifted(still, slid, ink, dx, 0));
            EXPECT_NE(still, slid);
        } else {
            EXPECT_EQ(still, slid);
        }
    }
}

TEST_F(OverlayTest, RubberBandSpansPressAndCurrentPoint)
{
    in.mode = 0;
    in.tool = 1;
    const struct
    {
        QPoint mouse, press;
        int xOffset;
    } cases[] = {{{100, 80}, {300, 200}, 0}, {{300, 200}, {100, 80}, 0}, {{100, 200}, {300, 80}, 25}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.xOffset);
        in.mouse = c.mouse;
        in.press = c.press;
        const QImage img = paint(c.xOffset);
        const QRect band = inkBox(img, grey);
        // The press may lie on any side of the current point, so the corners are sorted before the
        // slide is added. The third case runs from (125, 80) to (325, 200).
        const QRect corners = QRect(c.mouse, c.press).normalized().translated(c.xOffset, 0);
        EXPECT_NEAR(band.left(), corners.left(), 1);
        EXPECT_NEAR(band.right(), corners.right(), 1);
        EXPECT_NEAR(band.top(), corners.top(), 1);
        EXPECT_NEAR(band.bottom(), corners.bottom(), 1);
        EXPECT_TRUE(isWhite(rgbAt(img, corners.center().x(), band.top())));
        EXPECT_EQ(rgbAt(img, corners.center().x(), corners.center().y()), grey); // an outline
    }
    in.tool = 2;
    // The two points are still set, so it is the tool that decides whether the band is drawn.
    EXPECT_TRUE(blank(paint()));
}

TEST_F(OverlayTest, ButtonsComeLastInTheViewsSize)
{
    allOn();
    // Created with new because SetUp frees the groups in the button system, and the buttons in
    // them, with delete.
    auto *g = new BtnGrp(2, 'b', 0, false);
    g->slide = 1;
    new Btn(g, "Print", 0, 0x00FF00);
    workspace = 2;
    workspacePosition = 2;
    // A size different from SetUp's, so the checks on btnSys show that painting passes the view's
    // current size on.
    in.width = 900;
    in.height = 500;
    const QImage img = paint();
    EXPECT_EQ(btnSys.width, 900);
    EXPECT_EQ(btnSys.height, 500);
    const QRect bar = g->rect();
    // The bar reaches three rows past the last row of the view, 499, and so ends at 502.
    EXPECT_EQ(bar.bottom(), 500 - 1 + 3);
    EXPECT_EQ(rgbAt(img, bar.left() + 2, bar.top() + 30), 0x393E40u);
}

// ---- The view's overlay step

// The view's hover label comes from its G-code page render (tests/view_gl): here the view has none.
TEST_F(OverlayTest, TheViewPaintsWhatItAndItsHostHold)
{
    // The host and the project are declared before the view, which holds pointers to both, so they
    // are destroyed after it.
    PlainViewHost host;
    Project project;
    GlViewer view;
    view.frmMain = &host;
    view.project = &project;
    view.resize(in.width, in.height);
    host.gcodeModel.reset(Box3f());
    host.gcodeModel.appendText(model.text());
    host.gcodeModel.setComplete();
    host.gcodeModel.setColorMode(ColorMode::FeedRate);
    host.lineBoxOn = true;
    host.line = 120;
    host.lineCursor = host.viewStats = host.viewGCode = host.legend = true;
    view.tool = TmDragSelect;
    // The first call presses the left button at (300, 200) and the second moves the mouse with it
    // held, which should give the press and current points set in the input below.
    view.mouse.setState(Qt::LeftButton, 0, 300, 200, 0);
    view.mouse.setState(Qt::LeftButton, 0, 350, 260, 0);

    // From here the input is filled by hand with what the view should gather from its host, so
    // that the fixture's paint gives the expected picture.
    in.gcodeModel = &host.gcodeModel;
    in.currentGCodeLine = 120;
    in.gcodeColoring = ColorMode::FeedRate;
    in.lineCursor = in.viewStats = in.viewGCode = in.showLegend = true;
    // Uses the same fixed time as the expected text below; the finish time would differ otherwise.
    host.programStats.take(host.gcodeModel, QTime(12, 0));
    in.statsText = printStatsText(host.gcodeModel.totals(), false, host.plainOptions.prices, QTime(12, 0));
    in.hoverLabel.clear();
    in.tool = TmDragSelect;
    in.press = QPoint(300, 200);
    in.mouse = QPoint(350, 260);
    for (const EditMode mode : {EmGCode, EmSelect, EmSupport}) {
        for (int xOffset : {0, 30}) {
            SCOPED_TRACE(mode * 100 + xOffset);
            view.setMode(mode);
            in.mode = mode;
            const QImage byView =
                painted(in.width, in.height, grey, [&](QPainter &p) { view.paintOverlay(p, xOffset); });
            EXPECT_EQ(byView, paint(xOffset));
            // Two blank pictures would be equal as well. The selection tool keeps the rubber band
            // visible in all three modes.
            EXPECT_FALSE(blank(byView));
        }
    }
}

} // namespace test_overlay
