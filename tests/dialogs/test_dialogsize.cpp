// The size check of the dialogs: each dimension beyond its limit is reported in a box of its own, width
// first, and nothing else happens.
#include "slicer/dialogs/dialogsize.h"
#include "tests/support/testsupport.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <gtest/gtest.h>

namespace test_dialogsize {

// Answers the message boxes that open one after another while it lives, keeping their texts.
struct BoxAnswers
{
    BoxAnswers() { next(); }
    ~BoxAnswers() { delete watcher; }
    void next()
    {
        watcher = testsupport::answerNextModal(QMessageBox::Ok, [this](const QString &text) {
            texts.append(text);
            next();
        });
    }

    QStringList texts;
    QPointer<QObject> watcher;
};

TEST(DialogSize, ReportsEachDimensionBeyondItsLimit)
{
    const struct
    {
        int width, height;
        QStringList texts;
    } cases[] = {
        {1024, 700, {}},
        {1025, 600, {"Fatal error: The width of FrmTest is damn too high. (1025)"}},
        {800, 701, {"Fatal error: The height of FrmTest is damn too high. (701)"}},
        {1100,
         750,
         {"Fatal error: The width of FrmTest is damn too high. (1100)",
          "Fatal error: The height of FrmTest is damn too high. (750)"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        QDialog dialog;
        dialog.setObjectName("FrmTest");
        dialog.resize(c.width, c.height);
        BoxAnswers answers;
        checkDialogSize(&dialog);
        EXPECT_EQ(answers.texts, c.texts);
        EXPECT_EQ(dialog.size(), QSize(c.width, c.height));
    }
}

} // namespace test_dialogsize
