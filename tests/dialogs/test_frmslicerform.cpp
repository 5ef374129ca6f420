// The expert form as built: every box's numbers against the form's description, the combo items, the tabs, the
// keyboard focus chain and the dialog's size.
#include "tests/dialogs/frmslicerfixture.h"
#include "tests/support/formtexts.h"
#include "tests/support/testsupport.h"
#include "ui_frmslicer.h"

#include "slicer/dialogs/paramwidgets.h"

#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <cmath>
#include <limits>

namespace test_frmslicerform {

using namespace frmslicertest;

// NaN marks an absent number here. It compares unequal even to itself, so it has to be recognised
// with std::isnan and never with ==.
const double none = std::numeric_limits<double>::quiet_NaN();

// The expected state of one spin box. Both kinds share the row: the limits are doubles, which hold
// the whole numbers of a QSpinBox exactly.
struct BoxRow
{
    const char *name;
    // Chooses the class that the box is cast to, and with it the set of checks. A row with the
    // wrong kind fails at the cast.
    bool real; // QDoubleSpinBox, else QSpinBox
    double minimum, maximum, step;
    // Compared for real boxes only, since a QSpinBox has no decimals; those rows carry 0.
    int decimals;
    // UTF-8 text, because of the degree sign. The leading space is part of the suffix and is
    // compared too.
    const char *suffix;
    double initial; // none: the form sets no value
};

// clang-format off
const BoxRow boxes[] = {
    // Basic
    {"seExtrusionWidth",               true,  0.1,  20,   0.01, 3, " mm",     0.4},
    {"seLayerHeight",                  true,  0.01, 20,   0.01, 3, " mm",     0.2},
    {"seFirstLayerHeight",             true,  0.01, 20,   0.01, 3, " mm",     0.2},
    {"seZAdjust",                      true,  -20,  20,   0.01, 3, " mm",     none},
    {"seFilamentDiameter",             true,  0.1,  10,   0.1,  3, " mm",     1.75},
    {"seExtruderSpeedRatio",           true,  20,   500,  1,    1, "%",       100},
    {"seFirstLayerExtruderSpeedRatio", true,  20,   500,  1,    1, "%",       100},
    {"seInfillDensity",                true,  0,    100,  1,    0, "%",       100},
    {"seInfillThickness",              false, 0,    20,   1,    0, " lines",  none},
    {"seInfillAngle",                  true,  -360, 360,  5,    0, "°",       none},
    {"seInfillAngleInc",               true,  -360, 360,  5,    0, "°",       none},
    {"seHShellCnt",                    false, 1,    20,   1,    0, " layers", none},
    {"seHShellThickness",              true,  0.1,  30,   0.01, 3, " mm",     0.4},
    {"seHShellDensity",                true,  0,    200,  1,    0, "%",       100},
    {"seHShellMinLineLen",             true,  0.1,  3,    0.1,  1, " EW",     1},
    {"seHShellAngle",                  true,  -360, 360,  5,    0, "°",       none},
    {"seHShellAngleInc",               true,  -360, 360,  5,    0, "°",       none},
    {"seVShellCnt",                    false, 1,    20,   1,    0, " loops",  none},
    {"seVShellThickness",              true,  0.1,  30,   0.01, 3, " mm",     0.4},
    {"seVShellOffset",                 true,  -1,   1,    0.01, 3, " mm",     0.4},
    {"seLoopFillOverlap",              false, -5,   5,    1,    0, " EW/3",   0},
    {"sePathSmoothing",                true,  0,    9,    0.01, 2, "",        none},
    {"sePerimeterGap",                 true,  0,    3,    0.1,  1, " EW",     0.1},
    // Raft/Brim/Skirt
    {"seSkirtOffset",                  true,  1,    20,   1,    0, " mm",     4},
    {"seSkirtMinLength",               true,  0,    1000, 50,   0, " mm",     150},
    {"seSkirtMinCount",                false, 0,    100,  1,    0, " loops",  none},
    {"seBrimCount",                    false, 0,    100,  1,    0, " loops",  none},
    {"seBrimSize",                     true,  1,    100,  1,    1, " mm",     4},
    {"seRaftOffset",                   true,  1,    20,   1,    0, " mm",     4},
    // Toolpath
    {"seDrawSpeed",                    true,  1,    500,  10,   0, " mm/s",   none},
    {"seFirstLayerDrawSpeed",          true,  1,    500,  10,   0, " mm/s",   none},
    {"seTravelSpeed",                  true,  1,    500,  10,   0, " mm/s",   none},
    {"seWipeSpeed",                    true,  1,    500,  10,   0, " mm/s",   none},
    {"seVerticalSpeed",                true,  1,    500,  10,   0, " mm/s",   none},
    {"seRetractSpeed",                 true,  1,    500,  10,   0, " mm/s",   none},
    {"seInitialLayerSpeed",            true,  10,   100,  10,   0, "%",       100},
    {"seInitialLayerCnt",              false, 0,    20,   1,    0, " layers", none},
    {"seMinLayerTime",                 true,  0,    20,   1,    0, " s",      0},
    {"seTravelMinDist",                true,  0,    1000, 0.1,  3, " mm",     none},
    {"seTravelHeight",                 true,  0,    10,   0.1,  3, " mm",     none},
    {"seTravelRetract",                true,  0,    20,   0.1,  3, " mm",     none},
    {"seTravelPrime",                  true,  0,    20,   0.1,  3, " mm",     none},
    {"seWipeLength",                   true,  0,    20,   0.5,  1, " mm",     2},
    // Heating/Cooling
    {"seHeadTemp",                     false, 0,    300,  1,    0, " °C",     none},
    {"seBedTemp",                      false, 0,    300,  1,    0, " °C",     none},
    {"seFanFirstLayer",                false, 0,    255,  1,    0, "",        none},
    {"seFanSecondLayer",               false, 0,    255,  1,    0, "",        50},
    {"seFanNthLayer",                  false, 0,    255,  1,    0, "",        100},
    {"seFanN",                         false, 2,    100,  1,    0, "",        5},
};
// clang-format on

const char *const segTypes[] = {"Perimeter",   "Loop",  "HShell", "Infill",    "Support",
                                "SoftSupport", "Skirt", "Raft",   "OuterHair", "InnerHair"};

// The form built on a plain dialog, before any dialog code touches it.
class FormTest : public ::testing::Test
{
protected:
    // setupUi creates the widgets as children of the plain dialog, which is why w() can find them
    // by their object names.
    void SetUp() override { form.setupUi(&plain); }
    // Finds a widget by class and object name. A missing one is recorded as a failure but still
    // returned as null, because a gtest ASSERT cannot be used in a function that returns a value;
    // a caller that wants to go on after that has to check the pointer.
    template<class W = QWidget> W *w(const QString &name)
    {
        W *found = plain.findChild<W *>(name);
        EXPECT_TRUE(found) << name.toStdString();
        return found;
    }

    // Owns the widgets through Qt's parent relation, while the form holds mere pointers to them.
    // gtest makes a new fixture for each test, so no test sees values changed by another.
    QDialog plain;
    Ui::FrmSlicer form;
};

// Merges the table with generated rows and puts them through the same checks. A box is checked
// here only if it has a row, so a new box in the form needs one too.
TEST_F(FormTest, EveryBoxAsDescribed)
{
    // The twenty factor boxes of the "Adjustments" tab are alike.
    std::vector<std::pair<QString, BoxRow>> rows;
    // The name travels beside the row as a QString, since the names of the factor boxes are put
    // together at run time and could not live in the row's bare pointer.
    for (const BoxRow &row : boxes)
        rows.emplace_back(QLatin1String(row.name), row);
    // Ten types with two prefixes give the twenty boxes, for instance "seFF" and "Loop" make
    // seFFLoop. The row's own name stays null and is not read after this.
    for (const char *type : segTypes)
        for (const char *prefix : {"seFF", "seEF"})
            rows.emplace_back(QLatin1String(prefix) + type, BoxRow{nullptr, true, 10, 1000, 1, 0, "%", 100});
    for (const auto &[name, row] : rows) {
        SCOPED_TRACE(name.toStdString());
        QAbstractSpinBox *box = w<QAbstractSpinBox>(name);
        // Ends the whole test at the first missing box, as the lines below dereference the
        // pointer.
        ASSERT_TRUE(box);
        // The prefix picks out the four fan boxes, which are left-aligned. In Qt AlignTrailing is
        // the same bit as AlignRight, so naming both adds no further demand. The complete flag set
        // is compared, vertical centring included.
        const Qt::Alignment aligned = name.startsWith("seFan")
                                          ? Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter)
                                          : (Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);
        EXPECT_EQ(int(box->alignment()), int(aligned));
        // A spin box starts at 0 and is moved into its range when the limits are set. Without a
        // value from the form, seZAdjust (-20 to 20) therefore shows 0, while seDrawSpeed (1 to
        // 500) shows 1. Taking the larger of minimum and 0 is enough as long as no maximum lies
        // below 0.
        const double initial = std::isnan(row.initial) ? std::max(row.minimum, 0.0) : row.initial;
        if (row.real) {
            auto *d = qobject_cast<QDoubleSpinBox *>(box);
            ASSERT_TRUE(d) << box->metaObject()->className();
            // QDoubleSpinBox rounds its limits and value to its decimals, so a box with too few
            // decimals can fail here as well: a minimum of 0.01 would become 0 at one decimal.
            EXPECT_EQ(d->minimum(), row.minimum);
            EXPECT_EQ(d->maximum(), row.maximum);
            EXPECT_EQ(d->singleStep(), row.step);
            EXPECT_EQ(d->decimals(), row.decimals);
            EXPECT_EQ(d->suffix(), QString::fromUtf8(row.suffix));
            EXPECT_EQ(d->value(), initial);
        } else {
            auto *i = qobject_cast<QSpinBox *>(box);
            ASSERT_TRUE(i) << box->metaObject()->className();
            EXPECT_EQ(i->minimum(), row.minimum);
            EXPECT_EQ(i->maximum(), row.maximum);
            EXPECT_EQ(i->singleStep(), row.step);
            EXPECT_EQ(i->suffix(), QString::fromUtf8(row.suffix));
            EXPECT_EQ(i->value(), initial);
        }
    }
}

// The boxes that edit the record offer what the parameter table says the slicer takes.
TEST_F(FormTest, ParameterBoxesOfferTheTablesRanges)
{
    // Walks the pairs of widget and table entry, so a parameter widget added later is covered
    // without a row here. The single step is not compared, as the form alone decides it.
    for (const ParamWidget &p : findParamWidgets(&plain)) {
        SCOPED_TRACE(p.info->key);
        if (auto *d = qobject_cast<QDoubleSpinBox *>(p.widget)) {
            EXPECT_EQ(d->minimum(), p.info->minimum);
            EXPECT_EQ(d->maximum(), p.info->maximum);
            EXPECT_EQ(d->decimals(), p.info->decimals);
        } else if (auto *i = qobject_cast<QSpinBox *>(p.widget)) {
            EXPECT_EQ(i->minimum(), p.info->minimum);
            EXPECT_EQ(i->maximum(), p.info->maximum);
        } else if (auto *c = qobject_cast<QComboBox *>(p.widget)) {
            // A combo box offers its choices by index, counted from 0, so the highest allowed
            // number is one less than the count of items. The four items of cbInfillType need a
            // maximum of 3.
            EXPECT_EQ(p.info->minimum, 0);
            EXPECT_EQ(c->count(), p.info->maximum + 1);
        }
    }
}

TEST_F(FormTest, CombosTabsAndStartState)
{
    // Texts and order both count: the index stands for the choice, so moving an item would give an
    // existing number another meaning.
    const struct
    {
        const char *name;
        QStringList items;
    } combos[] = {
        {"cbInfillType", {"Disabled", "Paralell lines", "Square grid", "Triangle grid"}},
        {"cbHShellType", {"Paralell lines", "Concentric"}},
        {"cbPolyFillerAlg", {"NonZero", "Positive", "Odd"}},
        {"cbLayerStartPos", {"Last head position", "Random position", "North", "South", "East", "West", "Spinning"}},
        {"cbPreset", {}},
    };
    for (const auto &c : combos) {
        auto *combo = w<QComboBox>(c.name);
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        EXPECT_EQ(items, c.items) << c.name;
        EXPECT_FALSE(combo->isEditable()) << c.name;
        // QComboBox selects the first item it is given and has index -1 while it is empty, as the
        // preset list is before the dialog fills it.
        EXPECT_EQ(combo->currentIndex(), c.items.isEmpty() ? -1 : 0) << c.name;
    }

    // Other tests address the pages by position, such as 1 for the skirt and brim boxes and 5 for
    // the G-code header. Moving a page means adjusting those numbers too.
    const QStringList pages = {"tabBasic",       "tabRaftBrimSkirt",  "tabToolpath",
                               "tabAdjustments", "tabHeatingCooling", "tabGCode"};
    const QStringList titles = {"Basic",       "Raft/Brim/Skirt", "Toolpath",
                                "Adjustments", "Heating/Cooling", "GCode scripts"};
    auto *tabs = w<QTabWidget>("tabWidget");
    // Stops the test on a wrong count, because widget(i) is null for a page that does not exist
    // and the loop would dereference it.
    ASSERT_EQ(tabs->count(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(tabs->widget(i)->objectName(), pages[i]);
        EXPECT_EQ(tabs->tabText(i), titles[i]);
    }
    EXPECT_EQ(tabs->currentIndex(), 0);

    EXPECT_EQ(plain.objectName(), "FrmSlicer");
    EXPECT_EQ(plain.windowTitle(), "Slice");
    EXPECT_EQ(plain.size(), QSize(1024, 670));
    for (const char *name : {"gbSkirtEnable", "gbBrimEnable", "gbRaftEnable"}) {
        EXPECT_TRUE(w<QGroupBox>(name)->isCheckable()) << name;
        // Qt checks a group box when it is made checkable, so the form has to uncheck each of
        // these explicitly.
        EXPECT_FALSE(w<QGroupBox>(name)->isChecked()) << name;
    }
    for (QCheckBox *check : plain.findChildren<QCheckBox *>())
        EXPECT_FALSE(check->isChecked()) << check->objectName().toStdString();
    EXPECT_EQ(w<QProgressBar>("progressBar")->value(), 0);
    EXPECT_FALSE(w<QProgressBar>("progressBar")->isTextVisible());
    EXPECT_TRUE(w<QPushButton>("bSlice")->isDefault());
    EXPECT_EQ(w<QPlainTextEdit>("mRaftConfig")->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(w<QPlainTextEdit>("mGCodeHeader")->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(w<QPlainTextEdit>("mGCodeFooter")->lineWrapMode(), QPlainTextEdit::NoWrap);
    for (QWidget *widget : plain.findChildren<QWidget *>())
        EXPECT_TRUE(widget->toolTip().isEmpty()) << widget->objectName().toStdString();
}

// The Tab key walks the listed widgets in this order, from "Switch to Easy mode" to "Slice!", in one chain
// with every other widget that takes the focus.
TEST_F(FrmSlicerTest, FocusChain)
{
    // Only the start of the chain is fixed. Focusable widgets left out of this list, such as
    // seInfillAngle, have to come after "bSlice"; one placed in between breaks the comparison.
    QStringList expected = {
        "bBasicSettings",  "cbPreset",           "bLoadPreset",          "bSavePreset",       "bDeletePreset",
        "bLoadDefaults",   "tabWidget",          "seExtrusionWidth",     "seLayerHeight",     "seFirstLayerHeight",
        "seZAdjust",       "seFilamentDiameter", "seExtruderSpeedRatio", "seVShellCnt",       "seVShellThickness",
        "cbPolyFillerAlg", "sePathSmoothing",    "chOuterHair",          "chInnerHair",       "cbHShellType",
        "seHShellCnt",     "seHShellThickness",  "seHShellDensity",      "cbInfillType",      "seInfillDensity",
        "seSkirtOffset",   "seSkirtMinLength",   "mRaftConfig",          "seDrawSpeed",       "seTravelSpeed",
        "seVerticalSpeed", "seRetractSpeed",     "seInitialLayerSpeed",  "seInitialLayerCnt", "seMinLayerTime",
        "seTravelMinDist", "seTravelHeight",     "seTravelRetract",      "seTravelPrime"};
    // The factor boxes alternate by type: seFFPerimeter, seEFPerimeter, seFFLoop, seEFLoop and so
    // on.
    for (const char *type : segTypes)
        expected << QString("seFF") + type << QString("seEF") + type;
    expected << "cbLayerStartPos"
             << "chHeadTempEnabled"
             << "seHeadTemp"
             << "chBedTempEnabled"
             << "seBedTemp"
             << "chFanEnable"
             << "seFanFirstLayer"
             << "seFanSecondLayer"
             << "seFanNthLayer"
             << "seFanN"
             << "mGCodeHeader"
             << "mGCodeFooter"
             << "bSlice";

    // The Tab stops round the whole chain, as Tab chooses them: widgets that take the focus by Tab and hand it to
    // no proxy. Parts of a widget (a spin box's editor, the tab bar) stand for the widget.
    QStringList stops;
    QWidget *first = w("bBasicSettings");
    QWidget *at = first;
    // The chain is a ring, so the walk ends on returning to its start. The condition has to come
    // last, since it is already met before the first step.
    do {
        if ((at->focusPolicy() & Qt::TabFocus) && !at->focusProxy()) {
            QWidget *owner = at;
            // Climbs from an unnamed or Qt-internal part to the nearest widget with a name of its
            // own. It relies on such an ancestor existing, at the latest the dialog itself.
            while (owner->objectName().isEmpty() || owner->objectName().startsWith("qt_"))
                owner = owner->parentWidget();
            // Neighbouring parts of one widget count as a single stop. A widget that is met again
            // later in the ring is listed twice and so upsets the order.
            if (stops.isEmpty() || stops.last() != owner->objectName())
                stops << owner->objectName();
        }
        at = at->nextInFocusChain();
    } while (at != first);
    EXPECT_EQ(stops.mid(0, expected.size()).join(" "), expected.join(" "));
    // Every widget that takes the focus by Tab is on the way.
    for (QWidget *widget : dlg().findChildren<QWidget *>()) {
        const QString name = widget->objectName();
        // The same conditions as in the walk above, so each widget asked for here is one that the
        // walk could record. Disabled widgets and those on hidden tabs count too, because the
        // chain holds them all.
        if ((widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy() && !name.isEmpty() &&
            !name.startsWith("qt_")) {
            EXPECT_TRUE(stops.contains(name)) << name.toStdString();
        }
    }
}

// The dialog fits the small screens it is made for, with the programs' font.
TEST_F(FrmSlicerTest, SizeWithinTheLimits)
{
    QStringList messages;
    // Has to be in place before open(): a modal box blocks until it is answered, and the test
    // would hang on it.
    QPointer<QObject> watcher =
        testsupport::answerNextModal(QMessageBox::Ok, [&](const QString &text) { messages << text; });
    open();
    // Takes away a watcher that had nothing to answer, so that it does not catch a later box. If
    // it is already gone, the QPointer is null and the delete does nothing.
    delete watcher;
    EXPECT_EQ(messages, QStringList());
    dlg().show();
    // Lets the layouts settle first; a layout that needs more room than the form gives would
    // enlarge the dialog, and the size below would show it.
    QApplication::processEvents();
    EXPECT_EQ(dlg().size(), QSize(1024, 670));
    const QSize least = dlg().minimumSizeHint();
    EXPECT_LE(least.width(), 1024);
    EXPECT_LE(least.height(), 670);
    // All six tab titles fit: no scroll buttons.
    QTabBar *bar = w<QTabWidget>("tabWidget")->tabBar();
    EXPECT_LE(bar->sizeHint().width(), w<QTabWidget>("tabWidget")->width());
}

// The captions inside the "Skirt" and "Brim" boxes stand right-aligned in the programs' look, as on screen: their
// right edges line up whatever their lengths.
TEST_F(FrmSlicerTest, SkirtAndBrimCaptionsStandRightAligned)
{
    const testsupport::ProgramLook look;
    open();
    dlg().show();
    // Qt lays out a tab page only when it is shown, so the geometry read below would be
    // meaningless while another tab is in front.
    w<QTabWidget>("tabWidget")->setCurrentIndex(1);
    QApplication::processEvents();
    for (const char *name : {"gbSkirtEnable", "gbBrimEnable"}) {
        SCOPED_TRACE(name);
        QList<int> rightEdges, leftEdges;
        for (QLabel *caption : w<QGroupBox>(name)->findChildren<QLabel *>()) {
            EXPECT_TRUE(caption->alignment() & Qt::AlignRight) << caption->text().toStdString();
            rightEdges << caption->geometry().right();
            leftEdges << caption->geometry().left();
        }
        // Guards first() against an empty list, and a single caption would line up with itself and
        // prove nothing.
        ASSERT_GE(rightEdges.size(), 2);
        // All values are equal when the first one occurs as often as the list is long.
        EXPECT_EQ(rightEdges.count(rightEdges.first()), rightEdges.size());
        // The left edges must not all agree, otherwise equal right edges could merely come from
        // captions of equal width. Left edges of 20, 35 and 20 pass: 20 occurs twice among three.
        EXPECT_NE(leftEdges.count(leftEdges.first()), leftEdges.size());
    }
}

} // namespace test_frmslicerform
