// The key-frame panel of the running program under real keys and clicks: shown by its key, frames recorded
// with its buttons, a fly-through rendered into images, and the list saved when the key hides the panel.
#include "common/files.h"
#include "slicer/editor/keyframes.h"
#include "tests/common/waituntil.h"
#include "tests/editor/editorfixture.h"
#include "tests/support/programprocess.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QScopeGuard>
#include <gtest/gtest.h>

namespace test_keyframeprogram {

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

    testsupport::pressKeys(window, "ctrl+alt+c");
    ASSERT_TRUE(testsupport::clickWidget(window, "bkfInsert"));
    ASSERT_TRUE(testsupport::clickWidget(window, "bkfInsertAfter")); // two frames a second apart
    ASSERT_TRUE(testsupport::clickWidget(window, "bkfRender"));
    const QString last = data + "!capture/0023.bmp";
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(last); }, 60000)) << "no 24th image";
    // The 1 s flight ends there: give it the time of a few more images before counting.
    QThread::msleep(1000);
    EXPECT_EQ(QDir(data + "!capture/").entryList(QDir::Files).size(), 24);

    testsupport::pressKeys(window, "ctrl+alt+c");
    EXPECT_TRUE(waitUntil([&] { return QFile(data + "keyframes.dat").size() == 2 * 104; }));
    program->kill();
    program->waitForFinished();
}

// A key-frame file of a hundred thousand long frames: the program reads as many as a fly-through may have, says
// so, and the window answers keys with the panel and its path shown.
TEST(KeyFramePanelProgram, AHugeKeyFrameFileIsReadUpToTheLimitAndTheWindowAnswers)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs the X server that ./test.sh starts";
    ProgramUser user;
    user.seed("Stratel", editortest::withSmallWindow({{"askForCheckUpdates", 0}}));
    KeyFrames frames;
    for (int i = 0; i < 100000; ++i) {
        KeyFrame f;
        f.duration = 99;
        f.camera = M44f::rotationY(0.001f * float(i));
        f.camera.e[12] = float(i % 200) - 100;
        f.camera.e[13] = 50;
        frames.insert(i, f);
    }
    ASSERT_TRUE(QDir().mkpath(user.path("data/Stratel")));
    ASSERT_TRUE(writeFile(user.path("data/Stratel/keyframes.dat"), frames.toFileData()));

    auto program = user.start("Stratel");
    const auto end = qScopeGuard([&] {
        program->kill();
        program->waitForFinished();
    });
    // A message box has no title of its own.
    const QStringList boxes = testsupport::windowsOf(*program, "^$", true);
    ASSERT_EQ(boxes.size(), 1) << "the limit said";
    testsupport::pressKeys(boxes[0], "Return");
    ASSERT_TRUE(waitUntil([&] { return testsupport::windowsOf(*program, "^$", false).isEmpty(); })) << "box closed";
    const QStringList windows = testsupport::windowsOf(*program, "^Stratel 1\\.08", true);
    ASSERT_EQ(windows.size(), 1);
    const QString window = windows[0];
    testsupport::pressKeys(window, "ctrl+alt+c");
    // The page keys are pressed once the panel stands in the window: the window has taken the key that opens it.
    // Whichever of its controls then holds the keyboard, none of them keeps a page key from the window.
    QString why;
    ASSERT_TRUE(testsupport::widgetRect(window, "pKeyFrames", &why).isValid())
        << "panel not shown: " << why.toStdString();
    for (const char *page : {"g", "1", "g"}) {
        ASSERT_TRUE(testsupport::pressKeys(window, page));
        const QString title = QString(page) == "g" ? "GCode:\\[" : "Project:\\[";
        ASSERT_EQ(testsupport::windowsOf(*program, "^Stratel 1\\.08.*" + title, true).size(), 1)
            << page << ": " << testsupport::displayEvidence(window, QString("page-") + page);
    }
}

// Key-frame files the program reads only in part: the box says so, and showing and hiding the panel with its key
// leaves the file whole; a change of the frames then saves what the panel holds.
TEST(KeyFramePanelProgram, APartlyReadFileStaysWholeUntilTheFramesChange)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs the X server that ./test.sh starts";
    const struct
    {
        const char *name;
        int frames;
        int longFrames; // of 150 s, more than a frame may last
        int read;
    } cases[] = {
        {"2000 frames", 2000, 0, KeyFrames::maxFileFrames},
        {"50 frames, 5 of 150 s", 50, 5, 45},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ProgramUser user;
        user.seed("Stratel", editortest::withSmallWindow({{"askForCheckUpdates", 0}}));
        KeyFrames frames;
        for (int i = 0; i < c.frames; ++i) {
            KeyFrame f;
            f.duration = i % 10 == 3 && i / 10 < c.longFrames ? 150 : 2;
            f.camera.e[12] = float(i % 200) - 100;
            f.camera.e[13] = 50;
            frames.insert(i, f);
        }
        const QString path = user.path("data/Stratel/keyframes.dat");
        ASSERT_TRUE(QDir().mkpath(user.path("data/Stratel")));
        const QByteArray file = frames.toFileData();
        ASSERT_TRUE(writeFile(path, file));

        auto program = user.start("Stratel");
        const auto end = qScopeGuard([&] {
            program->kill();
            program->waitForFinished();
        });
        const QStringList boxes = testsupport::windowsOf(*program, "^$", true);
        ASSERT_EQ(boxes.size(), 1) << "what was not read is said";
        testsupport::pressKeys(boxes[0], "Return");
        ASSERT_TRUE(waitUntil([&] { return testsupport::windowsOf(*program, "^$", false).isEmpty(); }));
        const QStringList windows = testsupport::windowsOf(*program, "^Stratel 1\\.08", true);
        ASSERT_EQ(windows.size(), 1);
        const QString window = windows[0];
        ASSERT_TRUE(testsupport::pressKeys(window, "ctrl+alt+c"));
        QString why;
        ASSERT_TRUE(testsupport::widgetRect(window, "pKeyFrames", &why).isValid())
            << "panel not shown: " << why.toStdString();
        ASSERT_TRUE(testsupport::pressKeys(window, "ctrl+alt+c"));
        // The panel hides at once; a save would follow within the same key press.
        waitUntil([] { return false; }, 1000);
        EXPECT_EQ(readFile(path), file) << "the panel shown and hidden";

        ASSERT_TRUE(testsupport::pressKeys(window, "ctrl+alt+c"));
        ASSERT_TRUE(testsupport::clickWidget(window, "bkfDelete"));
        ASSERT_TRUE(testsupport::pressKeys(window, "ctrl+alt+c"));
        EXPECT_TRUE(waitUntil([&] { return QFile(path).size() == qint64(c.read - 1) * 104; }))
            << "the changed frames saved: " << QFile(path).size() << " bytes";
    }
}

} // namespace test_keyframeprogram
