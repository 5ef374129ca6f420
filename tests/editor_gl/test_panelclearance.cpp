// The floating panels against the overlay toolbar on the test display, where the panels take the sizes of the
// desktop's font: at the default window size and larger, at every alignment and in every edit mode, neither the
// mode panel nor the key-frame panel covers a button of the page shown.
#include "slicer/editor/frmoptions.h"
#include "tests/editor/editorfixture.h"

#include <QComboBox>
#include <gtest/gtest.h>

namespace test_panelclearance {

using namespace editortest;

class PanelClearance : public ::testing::Test
{
protected:
    void SetUp() override { w = openActiveWindow(); }
    void TearDown() override { w.reset(); }
    Ui::FrmMain *ui() const { return w->ui; }
    GlViewer *view() const { return w->ui->viewer; }
    std::unique_ptr<FrmMain> w;
};

TEST_F(PanelClearance, NoPanelCoversAToolbarButton)
{
    auto *alignment = w->frmOptions->findChild<QComboBox *>("cbEditorPanelAlignment");
    ASSERT_NE(alignment, nullptr);
    w->show();
    ui()->pKeyFrames->show();
    // Only where the panels and buttons stand counts: the view need not draw the pages that every change of
    // workspace would draw at once.
    view()->setUpdatesEnabled(false);
    // The default size first, then larger ones.
    for (const QSize size : {QSize(911, 711), QSize(1024, 768), QSize(1280, 1024), QSize(1920, 1080)}) {
        w->resize(size);
        QCoreApplication::processEvents();
        for (int a : {0, 1, 2}) {
            alignment->setCurrentIndex(a);
            for (int mode = EmSelect; mode <= EmGCode; ++mode) {
                w->setEditMode(mode);
                for (int i = 0; i < 10; ++i)
                    w->animatePanels();
                // The buttons of the mode's page as they stand while it is shown.
                btnSys.width = view()->width();
                btnSys.height = view()->height();
                workspacePosition = float(workspace);
                QWidget *panels[] = {ui()->pSelect,    ui()->pMove,    ui()->pRotate, ui()->pScale,
                                     ui()->pDropPlane, ui()->pSupport, ui()->pGCode,  ui()->pKeyFrames};
                for (QWidget *panel : panels) {
                    if (!panel->isVisible())
                        continue;
                    for (BtnGrp *g : btnSys) {
                        if (g->page != workspace)
                            continue;
                        const float slide = g->slide;
                        g->slide = 1;
                        for (Btn *b : *g)
                            EXPECT_FALSE(panel->geometry().intersects(b->cell()))
                                << size.width() << "x" << size.height() << " alignment " << a << " mode " << mode
                                << ": " << panel->objectName().toStdString() << " covers \"" << b->caption.toStdString()
                                << "\" in a view " << view()->width() << "x" << view()->height() << ", panel at "
                                << panel->x() << "," << panel->y() << " " << panel->width() << "x" << panel->height()
                                << ", button at " << b->cell().x() << "," << b->cell().y();
                        g->slide = slide;
                    }
                }
            }
        }
    }
}

} // namespace test_panelclearance
