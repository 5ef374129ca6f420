// The marks of change: which widgets and tabs show the accent colour against the selected preset (or the
// defaults), and the derived size boxes that follow their count boxes.
#include "tests/dialogs/frmslicerfixture.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <cmath>
#include <limits>

namespace test_changemarks {

using namespace frmslicertest;

using ChangeMarksTest = FrmSlicerTest;

// The form shows the preset itself (in the table of references); no value typed (in the table of sizes).
const double loaded = std::numeric_limits<double>::quiet_NaN();
const double focusOnly = loaded;

// One widget against the reference: the selected preset holding `reference`, or the defaults without one. The
// widget shows `shown`, or the preset itself where the preset was loaded into the form.
TEST_F(ChangeMarksTest, OneWidgetAgainstTheReference)
{
    const struct
    {
        const char *key;
        const char *widget;
        bool preset; // false: no preset, the defaults are the reference
        double reference;
        double shown;
        bool changed;
    } cases[] = {
        {"ExtrusionWidth", "seExtrusionWidth", false, 0, 0.4, false},
        {"InfillDensity", "seInfillDensity", true, 0.1, 10, false},
        {"InfillDensity", "seInfillDensity", true, 0.1, 11, true},
        {"ZAdjust", "seZAdjust", false, 0, 0.001, true},
        {"SkirtMinLength", "seSkirtMinLength", true, 200.001, 200, false},
        {"LayerHeight", "seLayerHeight", true, 0.2001, 0.2, true},
        // The box shows 0.235; the record holds the preset's value.
        {"LayerHeight", "seLayerHeight", true, 0.2345, loaded, false},
        {"FFactor_Loop", "seFFLoop", false, 0, 101, true},
        {"HeadTemp", "seHeadTemp", true, 230, 230, false},
        {"HeadTemp", "seHeadTemp", true, 230, 231, true},
        {"InfillType", "cbInfillType", false, 0, 2, true},
        {"FanEnable", "chFanEnable", false, 0, 0, true},
        {"SkirtEnable", "gbSkirtEnable", false, 0, 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.widget << " shows " << c.shown << " against " << c.reference);
        SlicerParams reference;
        if (c.preset)
            setField(reference, infoOf(c.key), c.reference);
        seedPresets(c.preset ? QList<QPair<QString, SlicerParams>>{{"R", reference}}
                             : QList<QPair<QString, SlicerParams>>{},
                    c.preset ? "R" : "");
        host.slicerParams = SlicerParams();
        open();
        QWidget *widget = w(c.widget);
        if (std::isnan(c.shown))
            dlg().writeParams(reference);
        else
            setWidget(widget, c.shown);

        const bool group = qobject_cast<QGroupBox *>(widget);
        EXPECT_EQ(widget->styleSheet(), !c.changed ? "" : group ? "QGroupBox { color:#CCFF00; }" : "color:#CCFF00;");
        const int tab = tabOf(widget);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(tabColour(i), c.changed && i == tab ? "#ccff00" : "#ffffff") << "tab " << i;
        EXPECT_EQ(w<QPushButton>("bLoadPreset")->isEnabled(), c.changed);
        for (const ParamWidget &p : findParamWidgets(&dlg())) {
            if (p.widget != widget) {
                EXPECT_EQ(p.widget->styleSheet(), "") << p.info->key;
            }
        }
    }
}

// Texts compare character for character, case and line ends included.
TEST_F(ChangeMarksTest, TextsCompareExactly)
{
    auto *header = w<QPlainTextEdit>("mGCodeHeader");
    const QString defaults = header->toPlainText();
    for (const QString &text : {defaults.trimmed(), defaults.toLower(), defaults + "\n"}) {
        header->setPlainText(text);
        EXPECT_EQ(header->styleSheet(), "color:#CCFF00;") << text.toStdString();
        EXPECT_EQ(tabColour(5), "#ccff00");
    }
    header->setPlainText(defaults);
    EXPECT_EQ(header->styleSheet(), "");
    EXPECT_EQ(tabColour(5), "#ffffff");
}

// A tab stays marked while any of its widgets differs; the derived sizes take their count's style.
TEST_F(ChangeMarksTest, TabsAndDerivedBoxesFollowTheirWidgets)
{
    auto *width = w<QDoubleSpinBox>("seExtrusionWidth");
    auto *vCount = w<QSpinBox>("seVShellCnt");
    vCount->setValue(3);
    width->setValue(0.5);
    EXPECT_EQ(tabColour(0), "#ccff00");
    EXPECT_EQ(w("seVShellThickness")->styleSheet(), "color:#CCFF00;");
    EXPECT_EQ(w("seHShellThickness")->styleSheet(), "");
    width->setValue(0.4);
    EXPECT_EQ(tabColour(0), "#ccff00");
    vCount->setValue(2);
    EXPECT_EQ(tabColour(0), "#ffffff");
    EXPECT_EQ(w("seVShellThickness")->styleSheet(), "");

    const struct
    {
        const char *count, *size;
        int value;
    } derived[] = {{"seHShellCnt", "seHShellThickness", 4}, {"seBrimCount", "seBrimSize", 5}};
    for (const auto &d : derived) {
        const int before = w<QSpinBox>(d.count)->value();
        w<QSpinBox>(d.count)->setValue(d.value);
        EXPECT_EQ(w(d.size)->styleSheet(), "color:#CCFF00;") << d.size;
        w<QSpinBox>(d.count)->setValue(before);
        EXPECT_EQ(w(d.size)->styleSheet(), "") << d.size;
    }
}

// The derived sizes: while the unit or the size box has the focus the count follows the size, otherwise the size
// follows the count.
TEST_F(ChangeMarksTest, CountsAndSizesKeepInStep)
{
    struct Shown
    {
        int vCount;
        double vSize;
        int hCount;
        double hSize;
        int brimCount;
        double brimSize;
    };
    const struct
    {
        const char *what;
        float width, layerHeight;
        int vCount, hCount, brimCount;
        const char *focus; // the box the user is in
        double typed;      // into it, or focusOnly
        Shown focused, afterwards;
    } cases[] = {
        // clang-format off
        {"size from the count", 0.4f, 0.2f, 2, 3, 4, "seLayerHeight", focusOnly,
         {2, 0.8, 3, 0.6, 4, 1.6}, {2, 0.8, 3, 0.6, 4, 1.6}},
        {"a thicker wall sets the count, which then keeps the size", 0.4f, 0.2f, 2, 3, 4, "seVShellThickness", 1.0,
         {3, 1.0, 3, 0.6, 4, 1.6}, {3, 1.0, 3, 0.6, 4, 1.6}},
        {"a thinner line: more loops, the same sizes", 0.4f, 0.2f, 2, 3, 4, "seExtrusionWidth", 0.3,
         {3, 0.8, 3, 0.6, 6, 1.6}, {3, 0.8, 3, 0.6, 6, 1.6}},
        {"no brim loops: the smallest size, its count on focus", 0.4f, 0.2f, 2, 3, 0, "seBrimSize", focusOnly,
         {2, 0.8, 3, 0.6, 3, 1.0}, {2, 0.8, 3, 0.6, 3, 1.0}},
        {"a size beyond the counts: the most loops, then their size", 0.4f, 0.2f, 2, 3, 4, "seHShellThickness", 30,
         {2, 0.8, 20, 30, 4, 1.6}, {2, 0.8, 20, 4, 4, 1.6}},
        {"an exact multiple stays that count", 0.35f, 0.2f, 3, 3, 4, "seVShellThickness", focusOnly,
         {3, 1.05, 3, 0.6, 4, 1.4}, {3, 1.05, 3, 0.6, 4, 1.4}},
        // clang-format on
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        host.slicerParams = SlicerParams();
        host.slicerParams.ExtrusionWidth = c.width;
        host.slicerParams.LayerHeight = c.layerHeight;
        host.slicerParams.VShellCnt = c.vCount;
        host.slicerParams.HShellCnt = c.hCount;
        host.slicerParams.BrimCount = c.brimCount;
        host.slicerParams.BrimEnable = true;
        open();
        showActive();
        auto *box = w<QAbstractSpinBox>(c.focus);
        box->setFocus();
        QApplication::processEvents();
        ASSERT_TRUE(box->hasFocus());
        if (!std::isnan(c.typed))
            static_cast<QDoubleSpinBox *>(box)->setValue(c.typed);
        auto shown = [&] {
            return Shown{w<QSpinBox>("seVShellCnt")->value(), w<QDoubleSpinBox>("seVShellThickness")->value(),
                         w<QSpinBox>("seHShellCnt")->value(), w<QDoubleSpinBox>("seHShellThickness")->value(),
                         w<QSpinBox>("seBrimCount")->value(), w<QDoubleSpinBox>("seBrimSize")->value()};
        };
        auto expectShown = [](const Shown &got, const Shown &expected) {
            EXPECT_EQ(got.vCount, expected.vCount);
            EXPECT_DOUBLE_EQ(got.vSize, expected.vSize);
            EXPECT_EQ(got.hCount, expected.hCount);
            EXPECT_DOUBLE_EQ(got.hSize, expected.hSize);
            EXPECT_EQ(got.brimCount, expected.brimCount);
            EXPECT_DOUBLE_EQ(got.brimSize, expected.brimSize);
        };
        {
            SCOPED_TRACE("while focused");
            expectShown(shown(), c.focused);
        }
        w("bSlice")->setFocus(); // the focus leaves
        QApplication::processEvents();
        {
            SCOPED_TRACE("afterwards");
            expectShown(shown(), c.afterwards);
        }
    }
}

} // namespace test_changemarks
