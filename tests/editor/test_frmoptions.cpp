// The options dialog: its answers without settings, the build volume it gives for every origin and
// direction, the preset buttons, the settings it keeps between runs and the ways it closes.
#include "slicer/editor/frmoptions.h"
#include "slicer/view/plainhost.h"
#include "ui_frmoptions.h"

#include "common/ini.h"
#include "common/widgetstate.h"
#include "tests/support/testsupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

namespace test_frmoptions {

class FrmOptionsTest : public testing::Test
{
protected:
    // What a dialog keeps goes back to the form's own values, so that each test starts as a first run would.
    void TearDown() override
    {
        options.reset();
        QDialog plain;
        Ui::FrmOptions form;
        form.setupUi(&plain);
        for (QWidget *w : plain.findChildren<QWidget *>()) {
            const QString kind = w->metaObject()->className();
            if (kind == "QSpinBox" || kind == "QComboBox" || kind == "QCheckBox" || kind == "QLineEdit")
                saveWidget(w);
        }
    }

    FrmOptions &dialog()
    {
        if (!options)
            options = std::make_unique<FrmOptions>();
        return *options;
    }
    // The next dialog, as the next run of the program builds it.
    FrmOptions &reopened()
    {
        options.reset();
        return dialog();
    }
    template<class W> W *widget(const char *name) { return dialog().findChild<W *>(name); }
    void setCombos(int widthDirection, int widthOrigin, int depthDirection, int depthOrigin)
    {
        widget<QComboBox>("cbWidthDirection")->setCurrentIndex(widthDirection);
        widget<QComboBox>("cbWidthOrigin")->setCurrentIndex(widthOrigin);
        widget<QComboBox>("cbDepthDirection")->setCurrentIndex(depthDirection);
        widget<QComboBox>("cbDepthOrigin")->setCurrentIndex(depthOrigin);
    }
    // 'f' front-left, 'c' centre, '-' neither.
    char presetShown()
    {
        const bool frontLeft = widget<QPushButton>("bOriginFrontLeft")->isChecked();
        const bool centre = widget<QPushButton>("bOriginCenter")->isChecked();
        return frontLeft && centre ? '!' : frontLeft ? 'f' : centre ? 'c' : '-';
    }

    std::unique_ptr<FrmOptions> options;
};

void expectArea(const WorkArea &w, const WorkArea &expected)
{
    EXPECT_EQ(w.width, expected.width);
    EXPECT_EQ(w.height, expected.height);
    EXPECT_EQ(w.depth, expected.depth);
    EXPECT_EQ(w.originX, expected.originX);
    EXPECT_EQ(w.originZ, expected.originZ);
    EXPECT_EQ(w.dirX, expected.dirX);
    EXPECT_EQ(w.dirZ, expected.dirZ);
}

// Without settings the dialog answers as the plain options that the headless renderer draws by.
TEST_F(FrmOptionsTest, FirstRunAnswersAsThePlainOptions)
{
    const PlainViewOptions plain;
    FrmOptions &o = dialog();
    expectArea(o.workArea(), plain.workArea());
    EXPECT_EQ(o.circularPlatform(), plain.circularPlatform());
    EXPECT_EQ(o.editorEnvMap(), plain.editorEnvMap());
    EXPECT_EQ(o.gcodeEnvMap(), plain.gcodeEnvMap());
    EXPECT_EQ(o.transparentObjects(), plain.transparentObjects());
    EXPECT_EQ(o.showBackFaces(), plain.showBackFaces());
    EXPECT_EQ(o.filamentPrices(), plain.filamentPrices());
    EXPECT_EQ(o.editorPanelAlignment(), 1);
    EXPECT_FALSE(o.editorPanelAutoHide());
    EXPECT_FALSE(o.checkForUpdatesOnStartup());
    EXPECT_EQ(o.maxCores(), 64);
    EXPECT_EQ(o.threadPriority(), QThread::NormalPriority);
    EXPECT_EQ(presetShown(), 'f');
    EXPECT_EQ(o.objectName(), "FrmOptions");
    EXPECT_EQ(o.windowTitle(), "Options");
    EXPECT_EQ(o.size(), QSize(389, 571));
}

// The machine origin lies at the edge, the middle or the far edge: a centred origin on an odd size is half way,
// on the half millimetre.
TEST_F(FrmOptionsTest, WorkAreaPlacesTheOriginAtAnEdgeOrTheMiddle)
{
    const struct
    {
        int width, depth, height;
        int widthDirection, widthOrigin, depthDirection, depthOrigin;
        WorkArea expected; // width, height, depth, originX, originZ, dirX, dirZ
    } cases[] = {
        {250, 200, 200, 0, 0, 0, 0, {250, 200, 200, 0, 200, 1, -1}},
        {250, 200, 180, 0, 1, 0, 1, {250, 180, 200, 125, 100, 1, -1}},
        {251, 201, 200, 0, 1, 0, 1, {251, 200, 201, 125.5f, 100.5f, 1, -1}},
        {251, 201, 200, 0, 2, 0, 2, {251, 200, 201, 251, 0, 1, -1}},
        {251, 201, 200, 0, 0, 0, 0, {251, 200, 201, 0, 201, 1, -1}},
        {300, 200, 200, 1, 2, 1, 2, {300, 200, 200, 300, 0, -1, 1}},
        {999, 11, 1000, 1, 1, 1, 1, {999, 1000, 11, 499.5f, 5.5f, -1, 1}},
        {10, 1000, 10, 0, 1, 1, 0, {10, 10, 1000, 5, 1000, 1, 1}},
        {250, 15, 200, 0, 0, 0, 1, {250, 200, 15, 0, 7.5f, 1, -1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.depth << ", origins " << c.widthOrigin << " "
                                        << c.depthOrigin << ", directions " << c.widthDirection << " "
                                        << c.depthDirection);
        widget<QSpinBox>("seWidth")->setValue(c.width);
        widget<QSpinBox>("seDepth")->setValue(c.depth);
        widget<QSpinBox>("seHeight")->setValue(c.height);
        setCombos(c.widthDirection, c.widthOrigin, c.depthDirection, c.depthOrigin);
        expectArea(dialog().workArea(), c.expected);
    }
}

// A preset button sets the four combos and stays checked, also when clicked again; it shows checked exactly
// while the combos stand at its setting, however they got there.
TEST_F(FrmOptionsTest, PresetButtonsFollowTheCombos)
{
    QPushButton *frontLeft = widget<QPushButton>("bOriginFrontLeft");
    QPushButton *centre = widget<QPushButton>("bOriginCenter");
    widget<QSpinBox>("seWidth")->setValue(300);

    centre->click();
    EXPECT_EQ(presetShown(), 'c');
    EXPECT_EQ(dialog().workArea().originX, 150);
    EXPECT_EQ(dialog().workArea().originZ, 100);
    centre->click();
    EXPECT_EQ(presetShown(), 'c');

    const struct
    {
        int widthDirection, widthOrigin, depthDirection, depthOrigin;
        char shown;
    } byHand[] = {
        {0, 2, 0, 1, '-'}, {0, 1, 0, 1, 'c'}, {1, 1, 0, 1, '-'}, {0, 1, 1, 1, '-'},
        {0, 0, 0, 0, 'f'}, {0, 0, 0, 1, '-'}, {1, 0, 1, 0, '-'},
    };
    for (const auto &c : byHand) {
        SCOPED_TRACE(testing::Message() << c.widthDirection << c.widthOrigin << c.depthDirection << c.depthOrigin);
        setCombos(c.widthDirection, c.widthOrigin, c.depthDirection, c.depthOrigin);
        EXPECT_EQ(presetShown(), c.shown);
    }

    frontLeft->click();
    EXPECT_EQ(presetShown(), 'f');
    expectArea(dialog().workArea(), {300, 200, 200, 0, 200, 1, -1});
    frontLeft->click();
    EXPECT_EQ(presetShown(), 'f');
}

// Every persisted widget comes back in the next run; the editor's environment mapping starts on whatever it
// was.
TEST_F(FrmOptionsTest, SettingsComeBackInTheNextRun)
{
    widget<QSpinBox>("seWidth")->setValue(301);
    widget<QSpinBox>("seDepth")->setValue(221);
    widget<QSpinBox>("seHeight")->setValue(150);
    setCombos(1, 1, 1, 2);
    widget<QCheckBox>("chCircularPlatform")->setChecked(true);
    widget<QLineEdit>("eFilamentPrices")->setText("PETG=0.12");
    dialog().setCheckForUpdatesOnStartup(true);
    widget<QCheckBox>("chShareUsageStats")->setChecked(false);
    widget<QComboBox>("cbEditorPanelAlignment")->setCurrentIndex(2);
    widget<QCheckBox>("chEditorPanelAutoHide")->setChecked(true);
    widget<QCheckBox>("chEditorEnvMap")->setChecked(false);
    widget<QCheckBox>("chGCodeEnvMap")->setChecked(true);
    widget<QCheckBox>("chTransparentObjects")->setChecked(true);
    widget<QCheckBox>("chShowBackFaces")->setChecked(false);
    widget<QSpinBox>("seMaxCores")->setValue(3);
    widget<QComboBox>("cbThreadPriority")->setCurrentIndex(1);
    EXPECT_FALSE(dialog().editorEnvMap());

    FrmOptions &o = reopened();
    expectArea(o.workArea(), {301, 150, 221, 150.5f, 0, -1, 1});
    EXPECT_TRUE(o.circularPlatform());
    EXPECT_EQ(o.filamentPrices(), "PETG=0.12");
    EXPECT_TRUE(o.checkForUpdatesOnStartup());
    EXPECT_FALSE(widget<QCheckBox>("chShareUsageStats")->isChecked());
    EXPECT_EQ(o.editorPanelAlignment(), 2);
    EXPECT_TRUE(o.editorPanelAutoHide());
    EXPECT_TRUE(o.editorEnvMap());
    EXPECT_TRUE(o.gcodeEnvMap());
    EXPECT_TRUE(o.transparentObjects());
    EXPECT_FALSE(o.showBackFaces());
    EXPECT_EQ(o.maxCores(), 3);
    EXPECT_EQ(o.threadPriority(), QThread::HighPriority);
    EXPECT_EQ(presetShown(), '-');
    // Combos are kept by their text, as the other forms keep theirs.
    EXPECT_EQ(Ini::getString("FrmOptions.cbDepthOrigin", ""), "Back");
}

TEST_F(FrmOptionsTest, StoredComboTextThatIsNoItemLeavesTheDefault)
{
    Ini::setString("FrmOptions.cbEditorPanelAlignment", "Middle");
    Ini::setString("FrmOptions.cbWidthOrigin", "Centre");
    Ini::setString("FrmOptions.cbThreadPriority", "Realtime");
    EXPECT_EQ(dialog().editorPanelAlignment(), 1);
    EXPECT_EQ(dialog().workArea().originX, 0);
    EXPECT_EQ(dialog().threadPriority(), QThread::NormalPriority);
}

// The owner hears of every value the accessors answer as it changes.
TEST_F(FrmOptionsTest, ChangedValuesAreSignalled)
{
    int changed = 0;
    QObject::connect(&dialog(), &FrmOptions::optionsChanged, [&changed] { ++changed; });
    widget<QSpinBox>("seDepth")->setValue(300);
    widget<QComboBox>("cbWidthOrigin")->setCurrentIndex(2);
    widget<QComboBox>("cbEditorPanelAlignment")->setCurrentIndex(0);
    widget<QCheckBox>("chShowBackFaces")->setChecked(false);
    widget<QLineEdit>("eFilamentPrices")->setText("PLA=0.1");
    dialog().setCheckForUpdatesOnStartup(true);
    EXPECT_EQ(changed, 6);
}

// Both buttons close the dialog as accepted; only "Check for updates now" asks the owner for a check, once
// the dialog is closed.
TEST_F(FrmOptionsTest, ButtonsCloseTheDialog)
{
    const struct
    {
        const char *button;
        int checks;
    } cases[] = {{"bOk", 0}, {"bCheckForUpdates", 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.button);
        FrmOptions &o = dialog();
        int checks = 0;
        bool closedFirst = false;
        QObject::connect(&o, &FrmOptions::updateCheckRequested, [&] {
            ++checks;
            closedFirst = !o.isVisible();
        });
        QTimer::singleShot(0, widget<QPushButton>(c.button), &QPushButton::click);
        EXPECT_EQ(o.exec(), QDialog::Accepted);
        EXPECT_EQ(checks, c.checks);
        EXPECT_EQ(closedFirst, c.checks > 0);
        reopened();
    }
}

} // namespace test_frmoptions
