// Rendering a fly-through with the real main window and its 3D view on the test display: one image per 1/24 s
// of the timeline, each a drawn picture of the view's size, and the faults that stop it.
#include "common/files.h"
#include "slicer/editor/keyframeplayer.h"
#include "tests/common/waituntil.h"
#include "tests/editor/editorfixture.h"

#include <QDir>
#include <QWindow>
#include <gtest/gtest.h>

namespace test_keyframerender {

using namespace editortest;

// Two key frames looking at the bed from the front and from the side, the first lasting `seconds`.
KeyFrames flight(float seconds)
{
    Camera front;
    Camera side;
    side.frame = M44f::rotationY(0.8f) * front.frame;
    KeyFrame a, b;
    a.duration = seconds;
    a.camera = front.frame;
    b.duration = 1;
    b.camera = side.frame;
    KeyFrames k;
    k.insert(0, a);
    k.insert(1, b);
    return k;
}

bool oneColour(const QImage &img)
{
    const QRgb first = img.pixel(0, 0);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != first)
                return false;
    return true;
}

QStringList capturedImages()
{
    return QDir(folderOf(KeyFramePlayer::frameImagePath(0))).entryList(QDir::Files, QDir::Name);
}

class KeyFrameRendering : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QDir(folderOf(KeyFramePlayer::frameImagePath(0))).removeRecursively();
        w = openActiveWindow();
        // Every image is a whole frame of the view: a small window draws and writes them quicker, and any size
        // shows the same.
        w->resize(480, 360);
        QCoreApplication::processEvents();
        viewer = w->findChild<GlViewer *>("viewer");
        player = w->keyFramePlayer.get();
        w->findChild<QWidget *>("pKeyFrames")->show();
        // A window manager maps the window, and grants its size, some time after the show: a view that is not on
        // the screen draws nothing to grab.
        ASSERT_TRUE(waitUntil(
            [&] { return w->windowHandle() && w->windowHandle()->isExposed() && w->size() == QSize(480, 360); }, 30000))
            << "the window is not on the screen at its size";
    }

    // Ticks until the player stops; false when it does not within `limit` ticks.
    bool runUntilStopped(int limit = 200)
    {
        for (int i = 0; i < limit && player->keyPlayState != KeyPlayState::Stopped; ++i)
            w->tick(0.015f);
        return player->keyPlayState == KeyPlayState::Stopped;
    }

    std::unique_ptr<FrmMain> w;
    GlViewer *viewer = nullptr;
    KeyFramePlayer *player = nullptr;
};

TEST_F(KeyFrameRendering, OneImagePerTwentyFourthOfASecondEachADrawnViewSizedPicture)
{
    const struct
    {
        float seconds;
        int images; // the times 0, 1/24, ... below the total, summed in single precision
    } cases[] = {{1, 24}, {2, 49}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.seconds);
        QDir(folderOf(KeyFramePlayer::frameImagePath(0))).removeRecursively();
        player->keyFrames = flight(c.seconds);
        w->findChild<QPushButton *>("bkfRender")->click();
        ASSERT_EQ(player->keyPlayState, KeyPlayState::Rendering);
        EXPECT_FALSE(w->keyFramePathVisible()); // the path is no part of the pictures
        ASSERT_TRUE(runUntilStopped());
        ASSERT_NE(viewer->renderer.glContext(), nullptr) << "the view has no GL context";
        const QStringList images = capturedImages();
        ASSERT_EQ(images.size(), c.images);
        EXPECT_EQ(images.first(), "0000.bmp");
        EXPECT_EQ(images.last(), QString::asprintf("%.4d.bmp", c.images - 1));
        QImage previous;
        for (const QString &name : {images.first(), images.at(images.size() / 2), images.last()}) {
            QImage img;
            ASSERT_TRUE(img.load(folderOf(KeyFramePlayer::frameImagePath(0)) + name)) << name.toStdString();
            EXPECT_EQ(img.size(), viewer->size()) << name.toStdString();
            EXPECT_FALSE(oneColour(img)) << name.toStdString() << " is blank: no GL picture";
            EXPECT_NE(img, previous) << name.toStdString() << ": the camera did not move";
            previous = img;
        }
    }
    EXPECT_TRUE(w->keyFramePathVisible());
}

// A shorter flight rendered after a longer one: the folder holds the new flight alone, and whatever else lies there
// stays.
TEST_F(KeyFrameRendering, TheImagesOfAnEarlierLongerFlightGoAndOtherFilesStay)
{
    const QString folder = folderOf(KeyFramePlayer::frameImagePath(0));
    ASSERT_TRUE(QDir().mkpath(folder));
    for (int i = 0; i < 49; ++i)
        ASSERT_TRUE(writeFile(KeyFramePlayer::frameImagePath(i), "an older image"));
    const QStringList others = {"0049.png", "00050.bmp", "12.bmp", "notes.txt", "0051.bmp.txt"};
    for (const QString &name : others)
        ASSERT_TRUE(writeFile(folder + name, "someone else's"));
    ASSERT_TRUE(QDir().mkpath(folder + "0052.bmp"));

    player->keyFrames = flight(1);
    w->findChild<QPushButton *>("bkfRender")->click();
    ASSERT_TRUE(runUntilStopped());
    QStringList expected = others;
    for (int i = 0; i < 24; ++i)
        expected << QString::asprintf("%.4d.bmp", i);
    expected << "0052.bmp";
    expected.sort();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name), expected);
    QImage img;
    EXPECT_TRUE(img.load(KeyFramePlayer::frameImagePath(23))) << "the new flight's last image";
}

TEST_F(KeyFrameRendering, PlayDuringRenderingStopsIt)
{
    player->keyFrames = flight(1);
    w->findChild<QPushButton *>("bkfRender")->click();
    for (int i = 0; i < 3; ++i)
        w->tick(0.015f);
    w->findChild<QPushButton *>("bkfPlay")->click();
    EXPECT_EQ(player->keyPlayState, KeyPlayState::Stopped);
    for (int i = 0; i < 5; ++i)
        w->tick(0.015f);
    EXPECT_EQ(capturedImages().size(), 3);
}

// A frame the view did not draw, or an image that cannot be written, stops the rendering with one message.
TEST_F(KeyFrameRendering, AFrameNotDrawnOrNotWrittenStopsWithOneMessage)
{
    const struct
    {
        const char *what;
        std::function<void()> spoil;
        std::function<void()> mend;
        const char *message;
        int images;
    } cases[] = {
        {"view not drawing", [&] { viewer->hide(); }, [&] { viewer->show(); },
         "Rendering stopped: the view did not draw image \"", 0},
        {"image not writable", [&] { QDir().mkpath(KeyFramePlayer::frameImagePath(2)); },
         [&] { QDir(KeyFramePlayer::frameImagePath(2)).removeRecursively(); }, "Rendering stopped: cannot write \"", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QDir(folderOf(KeyFramePlayer::frameImagePath(0))).removeRecursively();
        player->keyFrames = flight(1);
        c.spoil();
        w->findChild<QPushButton *>("bkfRender")->click();
        QStringList messages;
        auto answer = [&](const QString &t) { messages << t; };
        QPointer<QObject> first = testsupport::answerNextModal(QMessageBox::Ok, answer);
        ASSERT_TRUE(runUntilStopped(40));
        // The ticks under the box neither render nor report again.
        QPointer<QObject> second = testsupport::answerNextModal(QMessageBox::Ok, answer, 300);
        for (int i = 0; i < 10; ++i)
            w->tick(0.015f);
        delete first;
        delete second;
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages.first().startsWith(c.message)) << messages.first().toStdString();
        EXPECT_EQ(capturedImages().size(), c.images);
        c.mend();
    }
}

} // namespace test_keyframerender
