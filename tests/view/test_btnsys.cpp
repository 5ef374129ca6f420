// The overlay buttons: bar geometry on every edge and while pages slide, their looks, clicks through a real
// mouse state, the hover fade and the icon sheet.
#include "slicer/view/btnsys.h"

#include "slicer/model/project.h"
#include "slicer/view/glviewer.h"
#include "slicer/view/mousestate.h"
#include "slicer/view/plainhost.h"
#include "tests/support/testsupport.h"
#include "tests/view/painttestsupport.h"

#include "common/utils.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>

namespace test_btnsys {

using namespace painttest;

constexpr QRgb black = 0x000000;
constexpr uint32_t barFrame = 0x393E40;

// A transparent sheet with a block of one colour inside icon 0, which lands at (19, 4)-(39, 14) of the cell.
QImage markedSheet(QRgb colour)
{
    QImage img(512, 512, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter(&img).fillRect(QRect(21, 10, 21, 11), QColor::fromRgba(colour));
    return img;
}

QRect corners(int ax, int ay, int bx, int by)
{
    return QRect(QPoint(ax, ay), QPoint(bx, by));
}

class BtnSysTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clearButtons();
        btnSys.width = 1000;
        btnSys.height = 600;
        workspace = 0;
        workspacePosition = 0;
    }
    void TearDown() override
    {
        clearButtons();
        // Some tests put sheets of their own in place; the next draw prepares the built-in one again.
        btnSys.icons = btnSys.iconsGrey = QImage();
    }
    static void clearButtons()
    {
        for (BtnGrp *g : btnSys) {
            qDeleteAll(*g);
            delete g;
        }
        btnSys.clear();
        btnSys.enabled = true;
        btnSys.pressStarted = btnSys.suspended = btnSys.clicked = false;
    }

    // A bar fully slid in, one button per letter of names, each adding its letter to `clicks`.
    BtnGrp *bar(char edge, float position, const QString &names, int page = 0, bool radio = false,
                uint32_t colour = 0x336699)
    {
        auto *g = new BtnGrp(page, edge, position, radio);
        g->slide = 1;
        for (QChar c : names)
            new Btn(g, QString(c), 0, colour, [this, c] { clicks += c; });
        return g;
    }

    // Sheets without glyphs, so the cells show only their own fill and frames.
    static void blankSheets() { btnSys.icons = btnSys.iconsGrey = markedSheet(0x00000000); }

    static QImage drawn(QRgb background = black)
    {
        return painted(btnSys.width, btnSys.height, background, [](QPainter &p) { btnSys.draw(p); });
    }

    QString clicks;
};

TEST_F(BtnSysTest, TopBarOfTwoButtons)
{
    BtnGrp *g = bar('t', -5.0f, "AB");
    EXPECT_EQ(g->rect(), corners(112, -3, 247, 68));
    EXPECT_EQ(g->at(0)->cell(), corners(118, 3, 177, 62));
    EXPECT_EQ(g->at(1)->cell(), corners(182, 3, 241, 62));
}

TEST_F(BtnSysTest, BarsOnEveryEdge)
{
    // Three buttons make a bar 200 long; the view is 1000 x 600 unless the row says otherwise.
    const struct
    {
        char edge;
        int viewWidth;
        QRect bar;
        QRect lastCell;
        QPoint inward;
    } cases[] = {
        {'t', 1000, corners(400, -3, 599, 68), corners(534, 3, 593, 62), {0, 1}},
        {'b', 1000, corners(400, 531, 599, 602), corners(534, 537, 593, 596), {0, -1}},
        {'l', 1000, corners(-3, 200, 68, 399), corners(3, 334, 62, 393), {1, 0}},
        {'r', 1000, corners(931, 200, 1002, 399), corners(937, 334, 996, 393), {-1, 0}},
        // An odd difference is floored, also when the bar is wider than the view.
        {'t', 1001, corners(400, -3, 599, 68), corners(534, 3, 593, 62), {0, 1}},
        {'t', 101, corners(-50, -3, 149, 68), corners(84, 3, 143, 62), {0, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(1, c.edge) + " in " + std::to_string(c.viewWidth));
        clearButtons();
        btnSys.width = c.viewWidth;
        BtnGrp *g = bar(c.edge, 0, "ABC");
        EXPECT_EQ(g->rect(), c.bar);
        EXPECT_EQ(g->at(2)->cell(), c.lastCell);
        EXPECT_EQ(g->inwardDirection(), c.inward);
        EXPECT_EQ(g->isHorizontal(), c.edge == 't' || c.edge == 'b');
    }
}

TEST_F(BtnSysTest, PositionShiftsByWholePixelsTowardZero)
{
    const struct
    {
        float position;
        int shift;
    } cases[] = {{1.5f, 96}, {-0.54f, -34}, {0.54f, 34}, {-5.0f, -320}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.position);
        clearButtons();
        const QRect centred = bar('t', 0, "AB")->rect();
        const QRect across = bar('l', 0, "AB")->rect();
        EXPECT_EQ(bar('t', c.position, "AB")->rect(), centred.translated(c.shift, 0));
        EXPECT_EQ(bar('l', c.position, "AB")->rect(), across.translated(0, c.shift));
    }
}

TEST_F(BtnSysTest, SlideMovesBarsAcrossTheirEdge)
{
    const struct
    {
        char edge;
        float slide;
        int near; // top for 't' and 'b', left for 'l' and 'r'
        int far;
    } cases[] = {
        {'t', 1.0f, -3, 68},  {'t', 0.0f, -75, -4},    {'t', -0.2f, -89, -18}, {'b', 0.0f, 603, 674},
        {'l', 0.0f, -75, -4}, {'r', 0.0f, 1003, 1074}, {'t', 0.5f, -39, 32},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(1, c.edge) + " at " + std::to_string(c.slide));
        clearButtons();
        BtnGrp *g = bar(c.edge, 0, "AB");
        g->slide = c.slide;
        const QRect r = g->rect();
        if (g->isHorizontal()) {
            EXPECT_EQ(r.top(), c.near);
            EXPECT_EQ(r.bottom(), c.far);
        } else {
            EXPECT_EQ(r.left(), c.near);
            EXPECT_EQ(r.right(), c.far);
        }
    }
}

TEST_F(BtnSysTest, BarsSlideWithTheirPages)
{
    const QRect atRest = bar('t', 0, "AB")->rect();
    clearButtons();
    workspace = 1;
    workspacePosition = 0.25f;
    EXPECT_EQ(bar('t', 0, "AB", 0)->rect(), atRest.translated(-250, 0));
    EXPECT_EQ(bar('t', 0, "AB", 1)->rect(), atRest.translated(750, 0));
    EXPECT_EQ(bar('t', 0, "AB", 2)->rect(), atRest.translated(1750, 0));
}

TEST_F(BtnSysTest, SlidingFramesStayOnTheirPageButtonsDoNot)
{
    blankSheets();
    workspace = 1;
    workspacePosition = 0.25f; // page 0 spans x -250..749, page 1 from 750
    // One button of page 0 whose bar, at x 700..771, straddles the pages' border.
    BtnGrp *g = bar('t', 486.0f / 64, "A", 0, false, 0xFF0000);
    ASSERT_EQ(g->rect(), corners(700, -3, 771, 68));
    const QImage img = drawn();
    EXPECT_EQ(rgbAt(img, 702, 30), barFrame); // left frame, on page 0
    EXPECT_EQ(rgbAt(img, 720, 1), barFrame);  // top frame, on page 0
    EXPECT_EQ(rgbAt(img, 768, 30), black);    // right frame, on page 1
    EXPECT_EQ(rgbAt(img, 760, 1), black);     // top frame, on page 1
    EXPECT_EQ(rgbAt(img, 720, 66), barFrame); // bottom frame
    EXPECT_NE(rgbAt(img, 760, 30), black);    // the button itself reaches into page 1
    EXPECT_EQ(qRed(img.pixel(760, 30)) > 0xC0, true);
}

TEST_F(BtnSysTest, AtRestOnlyTheCurrentPageShowsBars)
{
    blankSheets();
    bar('t', 0, "AB", 1);
    workspace = 0;
    workspacePosition = 0;
    EXPECT_TRUE(inkBox(drawn(), black).isEmpty());
    workspace = 1;
    workspacePosition = 1;
    EXPECT_FALSE(inkBox(drawn(), black).isEmpty());
    // While sliding every bar is drawn, wherever its page is.
    workspacePosition = 0.5f;
    EXPECT_FALSE(inkBox(drawn(), black).isEmpty());
}

TEST_F(BtnSysTest, FrameShowsHoverPressAndIdle)
{
    blankSheets();
    const uint32_t colour = 0x204080;
    const uint32_t idleFrame = blendRgb(0x808080, blendRgb(colour, 0xFFFFFF, 64), 255);
    const uint32_t outer = blendRgb(barFrame, 0xFFFFFF, 32);
    const struct
    {
        const char *name;
        float idle;
        bool hover;
        bool pressed;
        uint32_t frame;
        int width;
    } cases[] = {
        {"idle", 1.0f, false, false, idleFrame, 1},
        {"hover look", 0.0f, true, false, 0x808080, 2},
        {"pressed", 0.0f, true, true, 0xC0C0C0, 3},
        {"new, untouched", 0.0f, false, false, 0x808080, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        clearButtons();
        Btn *b = bar('t', 0, "A", 0, false, colour)->at(0);
        b->idle = c.idle;
        b->hover = c.hover;
        b->pressed = c.pressed;
        const QRect cell = b->cell();
        const int mid = cell.center().y();
        const QImage img = drawn();
        for (int i = 0; i < c.width; ++i) {
            EXPECT_EQ(rgbAt(img, cell.left() + i, mid), c.frame) << i;
            EXPECT_EQ(rgbAt(img, cell.right() - i, mid), c.frame) << i;
        }
        EXPECT_NE(rgbAt(img, cell.left() + c.width, mid), c.frame);
        EXPECT_EQ(rgbAt(img, cell.left() - 1, mid), outer);
        EXPECT_EQ(rgbAt(img, cell.right() + 1, cell.bottom() + 1), outer);
        // The fill runs from lighter at the top left to darker at the bottom right.
        EXPECT_GT(qGray(img.pixel(cell.left() + 4, cell.top() + 4)),
                  qGray(img.pixel(cell.right() - 4, cell.bottom() - 4)));
    }
    // The hover look is a quarter of the way toward white.
    clearButtons();
    Btn *b = bar('t', 0, "A", 0, false, colour)->at(0);
    const QPoint centre = b->cell().center();
    b->idle = 1;
    const int idleGrey = qGray(drawn().pixel(centre));
    b->idle = 0;
    EXPECT_GT(qGray(drawn().pixel(centre)), idleGrey + 20);
}

TEST_F(BtnSysTest, DisabledButtonsAreDarkAndGreyAndTheirTestsWait)
{
    btnSys.icons = markedSheet(0xFFFF0000);
    btnSys.iconsGrey = markedSheet(0xFF00FF00);
    int tests = 0;
    BtnGrp *g = bar('l', 0, "AB");
    g->at(1)->isEnabled = [&tests] {
        ++tests;
        return false;
    };
    const QRect on = g->at(0)->cell(), off = g->at(1)->cell();
    const auto glyph = [](const QRect &cell) { return QPoint(cell.left() + 30, cell.top() + 10); };

    QImage img = drawn();
    EXPECT_EQ(rgbAt(img, glyph(on).x(), glyph(on).y()), 0xFF0000u);
    EXPECT_EQ(rgbAt(img, glyph(off).x(), glyph(off).y()), 0x00FF00u);
    EXPECT_EQ(rgbAt(img, off.right(), off.center().y()), barFrame);
    EXPECT_GT(tests, 0);

    // Switched off as a whole: every button disabled, and no enabled test runs.
    tests = 0;
    btnSys.enabled = false;
    img = drawn();
    for (const QRect &cell : {on, off}) {
        EXPECT_EQ(rgbAt(img, glyph(cell).x(), glyph(cell).y()), 0x00FF00u);
        EXPECT_EQ(rgbAt(img, cell.left(), cell.center().y()), barFrame);
        EXPECT_EQ(rgbAt(img, cell.right(), cell.center().y()), barFrame);
        // A faint fill of the button's colour.
        const QRgb fill = img.pixel(cell.left() + 20, cell.bottom() - 1);
        EXPECT_GT(qBlue(fill), 0);
        EXPECT_LT(qBlue(fill), 0x40);
    }
    g->at(0)->click();
    g->at(1)->click();
    EXPECT_EQ(clicks, QString());
    EXPECT_EQ(tests, 0);
}

TEST_F(BtnSysTest, IconsComeUnscaledFromTheirSheetCell)
{
    // Every sheet pixel tells where it came from.
    QImage sheet(512, 512, QImage::Format_ARGB32);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x)
            sheet.setPixel(x, y, qRgb(x & 0xFF, y & 0xFF, (x >> 8) * 16 + (y >> 8)));
    btnSys.icons = sheet;
    btnSys.iconsGrey = sheet;
    Btn *b = bar('l', 0, "A")->at(0);
    b->icon = 20; // column 4, row 1
    b->caption.clear();
    const QRect cell = b->cell();
    const QImage img = drawn();
    for (const QPoint &d : {QPoint(0, 0), QPoint(62, 0), QPoint(0, 44), QPoint(62, 44), QPoint(31, 20)}) {
        SCOPED_TRACE(d.x() * 100 + d.y());
        EXPECT_EQ(rgbAt(img, cell.left() - 1 + d.x(), cell.top() - 5 + d.y()),
                  sheet.pixel(257 + d.x(), 65 + d.y()) & 0xFFFFFF);
    }
    // Nothing of the sheet lands left of or above the glyph's square.
    EXPECT_NE(rgbAt(img, cell.left() - 2, cell.top() + 10), sheet.pixel(256, 75) & 0xFFFFFF);
}

TEST_F(BtnSysTest, CaptionIsCentredAndClippedBelowTheIcon)
{
    blankSheets();
    BtnGrp *g = bar('l', 0, "AB", 0, false, 0x000000);
    g->at(0)->caption = "Print";
    g->at(1)->caption = "Slice and print it all now";
    g->at(0)->idle = g->at(1)->idle = 1;
    for (bool enabled : {true, false}) {
        SCOPED_TRACE(enabled);
        btnSys.enabled = enabled;
        const QImage img = drawn();
        for (Btn *b : *g) {
            const QRect cell = b->cell();
            const QRect inside = cell.adjusted(1, 1, -1, -1);
            const QRect ink = inkBox(img, black, inside);
            ASSERT_FALSE(ink.isEmpty());
            EXPECT_GE(ink.top(), cell.top() + 40);
            EXPECT_LE(ink.bottom(), cell.top() + 57);
            if (b->caption == "Print") {
                EXPECT_NEAR(ink.center().x(), cell.center().x(), 3);
            }
            int brightest = 0;
            for (int y = ink.top(); y <= ink.bottom(); ++y)
                for (int x = ink.left(); x <= ink.right(); ++x)
                    brightest = std::max(brightest, qRed(img.pixel(x, y)));
            EXPECT_NEAR(brightest, enabled ? 0xFF : 0x80, 8);
        }
    }
}

// The desktop's sans is wider than the 60-pixel cell for some captions: they are set smaller, not cut to their
// first word.
TEST_F(BtnSysTest, ACaptionTooWideForTheCellStaysOnOneLine)
{
    blankSheets();
    BtnGrp *g = bar('l', 0, "AB", 0, false, 0x000000);
    g->at(0)->caption = "Drop";
    g->at(1)->caption = "Drop plane";
    g->at(0)->idle = g->at(1)->idle = 1;
    const QImage img = drawn();
    const QRect word = inkBox(img, black, g->at(0)->cell().adjusted(1, 1, -1, -1));
    const QRect whole = inkBox(img, black, g->at(1)->cell().adjusted(1, 1, -1, -1));
    ASSERT_FALSE(word.isEmpty());
    EXPECT_GT(whole.width(), word.width() * 3 / 2);
    EXPECT_LE(whole.bottom(), g->at(1)->cell().top() + 57);
}

TEST_F(BtnSysTest, SelectedRadioButtonIsLowered)
{
    blankSheets();
    BtnGrp *g = bar('t', 0, "AB", 0, true);
    g->at(0)->select();
    const QRect cell = g->at(0)->cell(); // where it stands in the bar
    const int a = cell.left(), b = cell.top(), c = cell.right(), d = cell.bottom();
    const QImage img = drawn();
    EXPECT_EQ(rgbAt(img, a + 30, b + 1), 0xF0FF00u);                 // the accent line
    EXPECT_EQ(rgbAt(img, a + 30, b + 4), barFrame);                  // the gap it leaves
    EXPECT_EQ(rgbAt(img, a, b + 7 + 30), rgbAt(img, c, b + 7 + 30)); // the frame, 7 lower
    EXPECT_NE(rgbAt(img, a, b + 7 + 30), barFrame);
    // The tab under it, two pixels wider on the outside for the first button.
    EXPECT_EQ(rgbAt(img, a - 6, d + 10), barFrame);
    EXPECT_EQ(rgbAt(img, a - 7, d + 10), black);
    EXPECT_EQ(rgbAt(img, c + 4, d + 13), barFrame);
    EXPECT_EQ(rgbAt(img, c + 5, d + 13), black);
    EXPECT_EQ(rgbAt(img, a, d + 14), black);
    // The other button stands in its place.
    const QRect other = g->at(1)->cell();
    EXPECT_EQ(rgbAt(img, other.center().x(), other.bottom() + 10), black);

    // Disabled, it is not lowered.
    btnSys.enabled = false;
    const QImage off = drawn();
    EXPECT_EQ(rgbAt(off, a + 30, b + 1), rgbAt(off, other.left() + 30, b + 1));
    EXPECT_EQ(rgbAt(off, a - 6, d + 10), black);
}

TEST_F(BtnSysTest, ThrownTexts)
{
    const struct
    {
        const char *name;
        std::function<void()> fn;
        const char *text;
    } cases[] = {
        {"unknown edge measured", [this] { bar('x', 0, "A")->rect(); }, "BtnGrp.edge unknown enum"},
        {"unknown edge's direction", [this] { bar('x', 0, "A")->inwardDirection(); }, "BtnGrp.edge unknown enum"},
        {"selected radio button off the top",
         [this] {
             BtnGrp *g = bar('b', 0, "AB", 0, true);
             g->at(1)->select();
             blankSheets();
             drawn();
         },
         "Btn::draw() selected: not inmplemented on this edge"},
        {"button gone from its group",
         [this] {
             const std::unique_ptr<Btn> b(bar('t', 0, "AB")->takeFirst());
             b->index();
         },
         "Fatal error: Btn::index() failed"},
        {"sheet missing",
         [] {
             btnSys.icons = QImage();
             btnSys.prepareImage(testsupport::tempRoot() + "/nothing.png");
         },
         "Fatal error: BtnSys::prepareImage() file not found"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        clearButtons();
        EXPECT_EQ(testsupport::thrownText(c.fn), c.text);
    }
}

TEST_F(BtnSysTest, PreparedSheetTurnsBrightnessIntoOpacity)
{
    const struct
    {
        QRgb source;
        QRgb icon; // ARGB
        QRgb grey; // ARGB
    } cases[] = {
        {0xFF000000, 0x00000000, 0x00303030}, // black: transparent
        {0xFFFFFFFF, 0xFFFFFFFF, 0x7FAFAFAF}, // white: opaque, grey half opaque
        // lum (5 * 50 + 16 * 100 + 11 * 200) / 32 = 126, halfway to 0x60 is 111.
        {0xFFC86432, 0xC8C86432, 0x646F6F6F},
        {0xFF00FF00, 0xFF00FF00, 0x7F6F6F6F},
    };
    QImage sheet(512, 512, QImage::Format_RGB32);
    sheet.fill(0xFF000000);
    for (int i = 0; i < int(std::size(cases)); ++i)
        sheet.setPixel(100 + i, 200, cases[i].source);
    const QString path = testsupport::tempRoot() + "/sheet.png";
    ASSERT_TRUE(sheet.save(path));

    // A sheet that is not there leaves the images empty, and the next call tries again.
    EXPECT_EQ(testsupport::thrownText([] { btnSys.prepareImage(testsupport::tempRoot() + "/none.png"); }),
              "Fatal error: BtnSys::prepareImage() file not found");
    EXPECT_TRUE(btnSys.icons.isNull());
    btnSys.prepareImage(path);
    ASSERT_EQ(btnSys.icons.size(), QSize(512, 512));
    EXPECT_EQ(btnSys.iconsGrey.format(), QImage::Format_ARGB32);
    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(btnSys.icons.pixel(100 + i, 200), cases[i].icon);
        EXPECT_EQ(btnSys.iconsGrey.pixel(100 + i, 200), cases[i].grey);
    }
    // Once prepared, the sheet stays.
    btnSys.prepareImage(testsupport::tempRoot() + "/none.png");
    EXPECT_EQ(btnSys.icons.size(), QSize(512, 512));
}

TEST_F(BtnSysTest, FailedSheetIsPreparedAgainAtTheNextDraw)
{
    EXPECT_ANY_THROW(btnSys.prepareImage(testsupport::tempRoot() + "/none.png"));
    bar('t', 0, "A");
    drawn(); // the built-in sheet
    EXPECT_EQ(btnSys.icons.size(), QSize(512, 512));
    EXPECT_EQ(btnSys.iconsGrey.size(), QSize(512, 512));
}

// The built-in glyphs of the toolbar: each stands above its caption, undo and redo mirror each other, and
// the buttons of one page differ in much of their ink.
TEST(BuiltInIcons, ToolbarGlyphsAreTellableApart)
{
    const QImage sheet(":/res/icons.png");
    ASSERT_EQ(sheet.size(), QSize(512, 512));
    const struct
    {
        int page;
        const char *caption;
        int icon;
    } buttons[] = {
        {0, "New Proj", 20}, {0, "Open", 19},     {0, "Save", 18},     {0, "SaveAs", 21},     {0, "Export", 52},
        {0, "Undo", 16},     {0, "Redo", 17},     {0, "Add", 5},       {0, "Remove", 6},      {0, "Select", 1},
        {0, "Move", 2},      {0, "Rotate", 3},    {0, "Scale", 4},     {0, "Drop plane", 53}, {0, "Auto drop", 22},
        {0, "Support", 34},  {0, "Slice...", 39}, {0, "Options", 54},  {1, "Undo", 16},       {1, "Redo", 17},
        {1, "Objects", 38},  {1, "GCode", 35},    {1, "Slice...", 39}, {1, "Options", 54},    {2, "Support", 37},
        {2, "Objects", 38},  {2, "GCode", 55},    {2, "Stats", 64},    {2, "Slice...", 23},   {2, "Clear", 50},
        {2, "Load", 49},     {2, "Save", 48},     {2, "Print", 51},    {2, "Options", 54},
    };
    // Pixel (x, y) of a cell, counted from the cell's corner.
    const auto grey = [&sheet](int icon, int x, int y) {
        return qGray(sheet.pixel(64 * (icon % 16) + x, 64 * (icon / 16) + y));
    };
    const auto inked = [&grey](int icon, int x, int y) { return grey(icon, x, y) > 128; };
    // A button shows the block from (1, 1) of its cell; from row 46 on it lies under the caption.
    for (const auto &b : buttons) {
        SCOPED_TRACE(testing::Message() << b.caption << " " << b.icon);
        int shown = 0, underCaption = 0;
        for (int y = 1; y < 64; ++y)
            for (int x = 1; x < 64; ++x)
                (y < 46 ? shown : underCaption) += inked(b.icon, x, y);
        EXPECT_GT(shown, 100);
        EXPECT_EQ(underCaption, 0);
    }
    for (const auto &a : buttons) {
        for (const auto &b : buttons) {
            if (&a >= &b || a.page != b.page)
                continue;
            int either = 0, differ = 0;
            for (int y = 1; y < 46; ++y) {
                for (int x = 1; x < 64; ++x) {
                    either += inked(a.icon, x, y) || inked(b.icon, x, y);
                    differ += inked(a.icon, x, y) != inked(b.icon, x, y);
                }
            }
            EXPECT_GT(differ * 3, either) << a.caption << " and " << b.caption << " look alike on page " << a.page;
        }
    }
    // Redo is undo seen in a mirror: the cells' drawing centres lie at x = 32.
    int unlike = 0;
    for (int y = 1; y < 64; ++y)
        for (int x = 1; x < 63; ++x)
            unlike += std::abs(grey(16, x, y) - grey(17, 63 - x, y)) > 32;
    EXPECT_EQ(unlike, 0);
}

TEST_F(BtnSysTest, FindIgnoresCaseAndTakesTheFirstCreated)
{
    BtnGrp *first = bar('t', 0, "");
    BtnGrp *second = bar('b', 0, "");
    new Btn(first, "Open", 1, 0);
    Btn *print = new Btn(first, "Print", 2, 0);
    new Btn(second, "PRINT", 3, 0);
    EXPECT_EQ(btnSys.find("print"), print);
    EXPECT_EQ(btnSys.find("OPEN")->icon, 1);
    EXPECT_EQ(second->find("print")->icon, 3);
    EXPECT_EQ(btnSys.find("Prin"), nullptr);
}

TEST_F(BtnSysTest, NewButtonsFadeToIdleAtTheTwentyNinthStep)
{
    BtnGrp *g = bar('t', 0, "A");
    Btn *b = g->at(0);
    for (int step = 1; step <= 28; ++step)
        EXPECT_TRUE(g->animate(0.015f)) << step;
    EXPECT_LT(b->idle, 1.0f);
    EXPECT_FALSE(g->animate(0.015f));
    EXPECT_EQ(b->idle, 1.0f);
    // Under the mouse it fades back to the hover look the same way, whatever the frame time.
    b->hover = true;
    int steps = 0;
    while (b->idle > 0 && steps < 100) {
        g->animate(steps % 2 ? 0.001f : 1.0f);
        ++steps;
    }
    EXPECT_EQ(steps, 29);
}

TEST_F(BtnSysTest, GroupsSlideInAndOut)
{
    auto *g = new BtnGrp(0, 't', 0, false);
    EXPECT_EQ(g->slide, 0.0f);
    int steps = 0;
    while (btnSys.animate(0.03f) && steps < 1000)
        ++steps;
    EXPECT_EQ(g->slide, 1.0f);
    EXPECT_GT(steps, 5); // eased, not jumped: steps longer than 0.05 s count as 0.05 s
    btnSys.setSlideTarget(-0.2f);
    for (int i = 0; i < 200; ++i)
        btnSys.animate(1.0f);
    EXPECT_EQ(g->slide, -0.2f);
    EXPECT_FALSE(btnSys.animate(0.03f));
}

// ---- The mouse, through a real mouse state

struct MouseEvent
{
    int buttons;
    QPoint at;
};

class BtnMouseTest : public BtnSysTest
{
protected:
    void SetUp() override
    {
        BtnSysTest::SetUp();
        group = bar('t', -5.0f, "AB"); // A at (118, 3)-(177, 62), B at (182, 3)-(241, 62)
        QObject::connect(&mouse, &MouseState::mouseChanged,
                         [this](MouseState &m) { taken += btnSys.handleMouse(m) ? 'T' : 'F'; });
    }

    void run(std::initializer_list<MouseEvent> events)
    {
        for (const MouseEvent &e : events)
            mouse.setState(e.buttons, 0, e.at.x(), e.at.y(), 0);
    }

    const QPoint overA{147, 32}, overB{211, 32}, outside{500, 300};
    BtnGrp *group = nullptr;
    MouseState mouse;
    QString taken; // T or F per event: whether the buttons kept it from the view
};

TEST_F(BtnMouseTest, ClicksHappenAtTheReleaseOverAButton)
{
    const int L = Qt::LeftButton, R = Qt::RightButton;
    const struct
    {
        const char *name;
        std::initializer_list<MouseEvent> events;
        const char *clicks;
        const char *taken;
    } cases[] = {
        {"press and release on A", {{0, overA}, {L, overA}, {0, overA}}, "A", "FTF"},
        {"press on A, release on B", {{0, overA}, {L, overA}, {L, overB}, {0, overB}}, "B", "FTTF"},
        {"press on A, release outside", {{0, overA}, {L, overA}, {L, outside}, {0, outside}}, "", "FTTF"},
        {"press outside, release on A", {{0, outside}, {L, outside}, {L, overA}, {0, overA}}, "", "FFFF"},
        {"right press on A", {{0, overA}, {R, overA}, {0, overA}}, "", "FFF"},
        {"right held, left added on A", {{R, overA}, {R | L, overA}, {0, overA}}, "", "FFF"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        clicks.clear();
        taken.clear();
        run(c.events);
        EXPECT_EQ(clicks, QString(c.clicks));
        EXPECT_EQ(taken, QString(c.taken));
        EXPECT_FALSE(btnSys.pressStarted);
        EXPECT_FALSE(btnSys.suspended);
    }
}

TEST_F(BtnMouseTest, PressedOnlyWhileTheLeftButtonAloneIsHeld)
{
    Btn *a = group->at(0);
    run({{0, overA}});
    EXPECT_TRUE(a->hover);
    EXPECT_FALSE(a->pressed);
    run({{Qt::LeftButton, overA}});
    EXPECT_TRUE(a->pressed);
    run({{Qt::LeftButton | Qt::RightButton, overA}});
    EXPECT_FALSE(a->pressed);
    EXPECT_TRUE(a->hover);
    run({{Qt::LeftButton, overB}});
    EXPECT_FALSE(a->pressed);
    EXPECT_TRUE(group->at(1)->pressed);
}

TEST_F(BtnMouseTest, PressElsewhereSuspendsHoverUntilAllButtonsAreUp)
{
    Btn *a = group->at(0);
    run({{Qt::RightButton, outside}, {Qt::RightButton, overA}});
    EXPECT_TRUE(btnSys.suspended);
    EXPECT_FALSE(a->hover);
    EXPECT_FALSE(a->pressed);
    run({{0, overA}});
    EXPECT_FALSE(btnSys.suspended);
    EXPECT_TRUE(a->hover); // at once, in the release event itself
}

TEST_F(BtnMouseTest, RadioClickSelectsAndKeyboardClicksCount)
{
    group->radio = true;
    run({{0, overB}, {Qt::LeftButton, overB}, {0, overB}});
    EXPECT_FALSE(group->at(0)->selected);
    EXPECT_TRUE(group->at(1)->selected);
    EXPECT_TRUE(btnSys.clicked);
    run({{0, overA}});
    EXPECT_FALSE(btnSys.clicked);

    group->at(0)->click(); // as a keyboard shortcut does
    EXPECT_TRUE(group->at(0)->selected);
    EXPECT_FALSE(group->at(1)->selected);
    EXPECT_TRUE(btnSys.clicked);
    EXPECT_EQ(clicks, "BA");
}

TEST_F(BtnMouseTest, NoClicksWhileSwitchedOffOrDisabled)
{
    int tests = 0;
    group->at(1)->isEnabled = [&tests] {
        ++tests;
        return false;
    };
    run({{Qt::LeftButton, overB}, {0, overB}});
    EXPECT_EQ(tests, 1);
    btnSys.enabled = false;
    run({{Qt::LeftButton, overA}, {0, overA}, {Qt::LeftButton, overB}, {0, overB}});
    group->at(0)->click();
    EXPECT_EQ(clicks, QString());
    EXPECT_EQ(tests, 1);
}

TEST_F(BtnMouseTest, TheViewHandsItsMouseToTheButtonsFirst)
{
    PlainViewHost host;
    Project project;
    GlViewer view;
    view.frmMain = &host;
    view.resize(1000, 600);
    btnSys.width = btnSys.height = 10;
    const auto send = [&view](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent e(type, at, type == QEvent::MouseButtonRelease ? Qt::LeftButton : Qt::MouseButton(int(buttons)),
                      buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &e);
    };
    // Without a project the view leaves the mouse alone.
    send(QEvent::MouseButtonPress, overA, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, overA, Qt::NoButton);
    EXPECT_EQ(clicks, QString());
    EXPECT_EQ(btnSys.width, 10);

    view.project = &project;
    send(QEvent::MouseButtonPress, overB, Qt::LeftButton);
    EXPECT_EQ(btnSys.width, 1000);
    EXPECT_EQ(btnSys.height, 600);
    EXPECT_TRUE(group->at(1)->pressed);
    EXPECT_TRUE(btnSys.pressStarted);
    send(QEvent::MouseButtonRelease, overB, Qt::NoButton);
    EXPECT_EQ(clicks, "B");
}

} // namespace test_btnsys
