// The slicer dialogs show every text whole in the programs' look, whatever the desktop's font: ctest runs these
// once per common desktop font.
#include "frmslicerfixture.h"
#include "slicer/dialogs/frmslicersimple.h"
#include "tests/support/formtexts.h"
#include "tests/support/testsupport.h"

#include <QMessageBox>
#include <gtest/gtest.h>

namespace test_formtexts {

using namespace frmslicertest;

class FormTextsSlicerDialogs : public FrmSlicerTest
{
protected:
    const testsupport::ProgramLook look;
};

TEST_F(FormTextsSlicerDialogs, ExpertDialogOnEveryTab)
{
    QStringList complaints;
    QPointer<QObject> watcher =
        testsupport::answerNextModal(QMessageBox::Ok, [&](const QString &text) { complaints << text; });
    open();
    delete watcher;
    EXPECT_EQ(complaints, QStringList());
    dlg().show();
    QApplication::processEvents();
    EXPECT_EQ(dlg().size(), QSize(1024, 670));
    EXPECT_EQ(testsupport::cutTexts(&dlg()).join("\n").toStdString(), "");
}

TEST_F(FormTextsSlicerDialogs, EasyDialog)
{
    PlainSlicerHost host;
    FrmSlicerSimple easy;
    easy.frmMain = &host;
    easy.show();
    QApplication::processEvents();
    EXPECT_EQ(easy.size(), QSize(240, 406));
    EXPECT_LE(easy.minimumSizeHint().height(), 406);
    EXPECT_EQ(testsupport::cutTexts(&easy).join("\n").toStdString(), "");
}

} // namespace test_formtexts
