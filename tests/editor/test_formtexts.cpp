// The slicer's window, its panels and its dialogs show every text whole in the programs' look, whatever the
// desktop's font: ctest runs these once per common desktop font.
#include "editorfixture.h"
#include "slicer/editor/frmoptions.h"
#include "slicer/editor/frmupdater.h"
#include "tests/support/formtexts.h"

#include <QLabel>
#include <gtest/gtest.h>

namespace test_formtexts {

using namespace editortest;

TEST(FormTexts, MainWindowAndItsPanels)
{
    const testsupport::ProgramLook look;
    const auto w = openActiveWindow();
    EXPECT_EQ(testsupport::cutTexts(w.get()).join("\n").toStdString(), "");
    // The panels slide in by edit mode; each is checked laid out as it is when shown.
    for (const char *name :
         {"pSelect", "pMove", "pRotate", "pScale", "pSupport", "pGCode", "pKeyFrames", "pDropPlane"}) {
        SCOPED_TRACE(name);
        QWidget *panel = w->findChild<QWidget *>(name);
        ASSERT_TRUE(panel);
        const bool shown = panel->isVisible();
        panel->show();
        QApplication::processEvents();
        EXPECT_EQ(testsupport::cutTexts(panel).join("\n").toStdString(), "");
        panel->setVisible(shown);
    }
}

TEST(FormTexts, OptionsAndUpdater)
{
    const testsupport::ProgramLook look;
    FrmOptions options;
    options.show();
    QApplication::processEvents();
    EXPECT_EQ(testsupport::cutTexts(&options).join("\n").toStdString(), "");
    for (const char *name : {"label_4", "label_6"}) {
        auto *origin = options.findChild<QLabel *>(name);
        ASSERT_TRUE(origin);
        EXPECT_EQ(origin->text(), "Origin:");
        EXPECT_LE(origin->width(), 32);
        EXPECT_LE(origin->maximumWidth(), 32);
    }

    FrmUpdater updater;
    updater.show();
    QApplication::processEvents();
    EXPECT_EQ(testsupport::cutTexts(&updater).join("\n").toStdString(), "");
}

} // namespace test_formtexts
