// The key-frame panel of the running program under real keys and clicks: shown by its key, frames recorded
// with its buttons, a fly-through rendered into images, and the list saved when the key hides the panel.
#include "tests/common/waituntil.h"
#include "tests/support/programprocess.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <gtest/gtest.h>

using testsupport::ProgramUser;

TEST(KeyFramePanelProgram, RecordRenderAndSaveUnderRealInput)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs the X server that ./test.sh starts";
    ProgramUser user;
    user.seed("Stratel", {{"askForCheckUpdates", 0}});
    auto program = user.start("Stratel");
    const QStringList windows = testsupport::windowsOf(*program, "^Stratel 1\\.08", true);
    ASSERT_EQ(windows.size(), 1);
    const QString window = windows[0];
    const QString data = user.path("data/Stratel/");

    // The panel stands at (20, 90) of the window; its buttons at their form places.
    const auto click = [&](int x, int y) { testsupport::clickAt(window, 20 + x, 90 + y); };
    testsupport::pressKeys(window, "ctrl+alt+c");
    click(70, 101);  // Insert
    click(115, 101); // Ins after: two frames a second apart
    click(205, 71);  // Render
    const QString last = data + "!capture/0023.bmp";
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(last); }, 60000)) << "no 24th image";
    // The 1 s flight ends there: give it the time of a few more images before counting.
    QThread::msleep(1000);
    EXPECT_EQ(QDir(data + "!capture/").entryList(QDir::Files).size(), 24);

    testsupport::pressKeys(window, "ctrl+alt+c");
    EXPECT_TRUE(waitUntil([&] { return QFile(data + "keyframes.dat").size() == 2 * 104; }, 5000));
    program->kill();
    program->waitForFinished();
}
