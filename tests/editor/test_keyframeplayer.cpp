// The key-frame panel and player on the real main window: the panel's buttons, the player's ticks, the key
// that shows and hides the panel, and the key-frame file at start and close.
#include "common/widgets.h"
#include "editorfixture.h"
#include "slicer/editor/keyframeplayer.h"

#include <QDir>
#include <QStyle>
#include <QStyleFactory>
#include <gtest/gtest.h>

namespace test_keyframeplayer {

using namespace editortest;

// Watches for one message box while it lives and keeps its text.
struct Reported
{
    Reported() : watcher(testsupport::answerNextModal(QMessageBox::Ok, [this](const QString &t) { text = t; })) {}
    ~Reported() { delete watcher; }
    QString text;
    QPointer<QObject> watcher;
};

// A key frame told apart by its layer and its eye.
KeyFrame marked(float duration, int mark)
{
    KeyFrame f;
    f.duration = duration;
    f.camera = M44f::identity();
    f.camera.e[12] = float(mark);
    f.gcodeLayer = mark;
    return f;
}

// The style, palette and style sheet the program gives itself at start, for as long as it lives.
struct ProgramLook
{
    ProgramLook() : style(qApp->style()->objectName()), palette(qApp->palette()) { applyDarkStyle(qApp); }
    ~ProgramLook()
    {
        qApp->setStyleSheet(QString());
        qApp->setPalette(palette);
        qApp->setStyle(QStyleFactory::create(style));
    }
    const QString style;
    const QPalette palette;
};

class KeyFramePanel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        removeFile(KeyFramePlayer::keyFramesPath());
        w = openActiveWindow();
        panel = w->findChild<QWidget *>("pKeyFrames");
        player = w->keyFramePlayer.get();
        panel->show();
    }
    // The file lies in the data folder, where every later window of the process would read it at start.
    void TearDown() override { removeFile(KeyFramePlayer::keyFramesPath()); }

    // Frames with these durations, each marked by its index.
    void setFrames(std::initializer_list<float> durations)
    {
        player->keyFrames.clear();
        int i = 0;
        for (float d : durations)
            player->keyFrames.insert(i, marked(d, i)), ++i;
    }
    // The marks of the frames in order.
    QVector<int> marks() const
    {
        QVector<int> m;
        for (int i = 0; i < player->keyFrames.size(); ++i)
            m << int(player->keyFrames.at(i).camera.e[12]);
        return m;
    }
    QString label() const { return w->findChild<QLabel *>("lKeyFrame")->text(); }
    void click(const char *button) { w->findChild<QPushButton *>(button)->click(); }
    // The view's camera as a frame taken from the view would carry it.
    void markView(int mark) { w->findChild<GlViewer *>("viewer")->camera.frame = marked(1, mark).camera; }

    std::unique_ptr<FrmMain> w;
    QWidget *panel = nullptr;
    KeyFramePlayer *player = nullptr;
};

TEST_F(KeyFramePanel, StatusLine)
{
    w->tick(0.015f);
    EXPECT_EQ(label(), "No frames");
    setFrames({1, 1, 1});
    player->keyTime = 1.5f;
    player->keyPlayState = KeyPlayState::Playing;
    w->tick(0.015f);
    EXPECT_EQ(label(), "Pos: 1.5 Count:3 playing");
    player->keyPlayState = KeyPlayState::Stopped;
    w->tick(0.015f);
    EXPECT_EQ(label(), "Pos: 1.5 Count:3 stopped");
}

// The panel's captions are whole in the program's look (its style and style sheet): each label and button holds
// its text within its place on the form.
TEST(KeyFramePanelLook, CaptionsFitTheirWidgets)
{
    const ProgramLook look;
    removeFile(KeyFramePlayer::keyFramesPath());
    const auto w = openActiveWindow();
    QWidget *panel = w->findChild<QWidget *>("pKeyFrames");
    panel->show();
    for (const QWidget *item : panel->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        SCOPED_TRACE(item->objectName().toStdString());
        QString text;
        int frame = 0;
        if (const auto *label = qobject_cast<const QLabel *>(item)) {
            text = label->text();
        } else if (const auto *button = qobject_cast<const QPushButton *>(item)) {
            text = button->text();
            frame = 2 * item->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, item);
        }
        EXPECT_LE(QFontMetrics(item->font()).horizontalAdvance(text) + frame, item->width());
    }
    // Its place on the form, or to the right of a toolbar bar beside it there.
    EXPECT_EQ(panel->size(), QSize(241, 121));
    EXPECT_EQ(panel->y(), 90);
    EXPECT_GE(panel->x(), 20);
    EXPECT_EQ(w->findChild<QWidget *>("bkfInsertAfter")->geometry(), QRect(90, 90, 51, 23));
}

TEST_F(KeyFramePanel, InsertOnAnEmptyListTakesTheViewWithOneSecond)
{
    w->findChild<QDoubleSpinBox *>("seKeyDuration")->setValue(4.5);
    w->tick(0.015f); // an empty list leaves the duration of new frames at 1 s, whatever the box says
    markView(42);
    player->keyTime = 3;
    click("bkfInsert");
    ASSERT_EQ(marks(), QVector<int>({42}));
    EXPECT_EQ(player->keyFrames.at(0).duration, 1.0f);
    EXPECT_EQ(player->keyTime, 0);
}

// Frames at 0, 2 and 5 and the time at 2.6 (frame position 1.2).
TEST_F(KeyFramePanel, ButtonsAtATimeBetweenFrames)
{
    const struct
    {
        const char *button;
        QVector<int> marks;
        float time;
        KeyPlayState state; // after the click, from Playing
    } cases[] = {
        {"bkfInsert", {0, 9, 1, 2}, 2, KeyPlayState::Playing},
        {"bkfInsertAfter", {0, 1, 9, 2}, 5, KeyPlayState::Playing},
        {"bkfSet", {0, 9, 2}, 2.6f, KeyPlayState::Playing},
        {"bkfDelete", {0, 2}, 2.6f, KeyPlayState::Playing},
        {"bkfNext", {0, 1, 2}, 5, KeyPlayState::Stopped},
        {"bkfPrev", {0, 1, 2}, 0, KeyPlayState::Stopped},
        {"bkfHome", {0, 1, 2}, 0, KeyPlayState::Stopped},
        {"bkfEnd", {0, 1, 2}, 5, KeyPlayState::Stopped},
        {"bkfDeleteAll", {}, 2.6f, KeyPlayState::Playing},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.button);
        setFrames({2, 3, 1});
        player->keyTime = 2.6f;
        player->keyPlayState = KeyPlayState::Playing;
        player->keyDuration = 3;
        markView(9);
        click(c.button);
        EXPECT_EQ(marks(), c.marks);
        EXPECT_FLOAT_EQ(player->keyTime, c.time);
        EXPECT_EQ(player->keyPlayState, c.state);
    }
    // Next and Prev show the frame they go to, camera and slider.
    setFrames({2, 3, 1});
    player->keyTime = 2.6f;
    click("bkfNext");
    EXPECT_EQ(w->findChild<GlViewer *>("viewer")->camera.frame.e[12], 2);
    EXPECT_EQ(w->findChild<GlViewer *>("viewer")->camera.shownFrame.e[12], 2);
}

TEST_F(KeyFramePanel, NextAtTheEndAndPrevAtTheStartStay)
{
    setFrames({2, 3, 1});
    player->keyTime = 5;
    click("bkfNext");
    EXPECT_EQ(player->keyTime, 5);
    player->keyTime = 0;
    click("bkfPrev");
    EXPECT_EQ(player->keyTime, 0);
    // On an empty list the buttons do nothing harmful.
    player->keyFrames.clear();
    for (const char *b : {"bkfNext", "bkfPrev", "bkfEnd", "bkfSet", "bkfDelete", "bkfPlay"})
        click(b);
    w->tick(0.015f);
    EXPECT_TRUE(player->keyFrames.isEmpty());
}

TEST_F(KeyFramePanel, PlayWithoutTimeShowsTheFrameOnceAndStops)
{
    setFrames({1});
    markView(7);
    click("bkfPlay");
    ASSERT_EQ(player->keyPlayState, KeyPlayState::Playing);
    w->tick(0.015f);
    EXPECT_EQ(player->keyPlayState, KeyPlayState::Stopped);
    EXPECT_EQ(w->findChild<GlViewer *>("viewer")->camera.frame.e[12], 0);
}

TEST_F(KeyFramePanel, PlayingAdvancesByTheTickAndAHiddenPanelFreezesTime)
{
    setFrames({1, 1, 1});
    click("bkfPlay");
    w->tick(0.25f);
    EXPECT_FLOAT_EQ(player->keyTime, 0.25f);
    panel->hide();
    for (int i = 0; i < 3; ++i)
        w->tick(0.25f);
    EXPECT_FLOAT_EQ(player->keyTime, 0.25f);
    EXPECT_FALSE(w->keyFramePathVisible());
    panel->show();
    EXPECT_TRUE(w->keyFramePathVisible());
    w->tick(0.25f);
    EXPECT_FLOAT_EQ(player->keyTime, 0.5f);
    // The view's path follows the list.
    EXPECT_EQ(w->keyFrameCount(), 3);
    EXPECT_EQ(w->currentKeyFrame(), 1);
    EXPECT_EQ(w->keyFrameEye(2).x, 2);
    EXPECT_EQ(w->keyFrameEye(3).x, 0); // past the end: nothing
    EXPECT_EQ(w->virtualFrameCount(), 3);
    // Reaching the end stops.
    w->tick(0.5f);
    w->tick(0.5f);
    w->tick(0.5f);
    EXPECT_EQ(player->keyPlayState, KeyPlayState::Stopped);
    EXPECT_FLOAT_EQ(player->keyTime, 2);
}

TEST_F(KeyFramePanel, DurationBoxFollowsTheFrameWithoutWritingIt)
{
    QDoubleSpinBox *box = w->findChild<QDoubleSpinBox *>("seKeyDuration");
    setFrames({2.26f, 3});
    w->tick(0.015f);
    // The box shows 2.3 (one decimal); the frame keeps its own value.
    EXPECT_DOUBLE_EQ(box->value(), 2.3);
    EXPECT_EQ(player->keyFrames.at(0).duration, 2.26f);
    EXPECT_FLOAT_EQ(player->keyDuration, 2.3f);
    // What the user types goes into the frame at the time.
    box->setValue(7.5);
    EXPECT_EQ(player->keyFrames.at(0).duration, 7.5f);
    EXPECT_EQ(player->keyFrames.at(1).duration, 3.0f);
}

TEST_F(KeyFramePanel, KeyShowsAndHidesThePanelSavingWhenItHides)
{
    const QString path = KeyFramePlayer::keyFramesPath();
    panel->hide();
    setFrames({2, 3});
    ASSERT_TRUE(w->handleKeyPress("Ctrl+Alt+C"));
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(fileExists(path));
    ASSERT_TRUE(w->handleKeyPress("Ctrl+Alt+C"));
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(readFile(path), player->keyFrames.toFileData());
    EXPECT_EQ(readFile(path).size(), 208);
}

TEST_F(KeyFramePanel, CloseWritesTheFileOnlyWithThePanelShown)
{
    const QString path = KeyFramePlayer::keyFramesPath();
    setFrames({2, 3, 1});
    panel->hide();
    ASSERT_TRUE(w->close());
    EXPECT_FALSE(fileExists(path));

    w.reset();
    w = openActiveWindow();
    player = w->keyFramePlayer.get();
    w->findChild<QWidget *>("pKeyFrames")->show();
    setFrames({2, 3, 1});
    ASSERT_TRUE(w->close());
    EXPECT_EQ(readFile(path).size(), 3 * 104);

    // The next start reads them back.
    w.reset();
    w = openActiveWindow();
    EXPECT_EQ(w->keyFramePlayer->keyFrames.toFileData(), readFile(path));
}

TEST_F(KeyFramePanel, AFileThatCannotBeWrittenIsReported)
{
    // A folder where the file belongs: no one, root included, can write the file there.
    const QString path = KeyFramePlayer::keyFramesPath();
    ASSERT_TRUE(QDir().mkpath(path));
    setFrames({2, 3});
    {
        Reported r;
        ASSERT_TRUE(w->handleKeyPress("Ctrl+Alt+C"));
        EXPECT_TRUE(r.text.startsWith("Cannot save the key frames to \"" + path + "\": ")) << r.text.toStdString();
    }
    w->findChild<QWidget *>("pKeyFrames")->show();
    {
        Reported r;
        EXPECT_TRUE(w->close()); // the window still closes
        EXPECT_TRUE(r.text.startsWith("Cannot save the key frames to")) << r.text.toStdString();
    }
    QDir(path).removeRecursively();
}

// Records the timeline cannot run on are left out and said, with what a save would drop from the file; showing and
// hiding the panel leaves the file as it is, and only changed frames are written.
TEST_F(KeyFramePanel, UnplayableRecordsAreLeftOutAtStartAndTheFileKeptUntilAChange)
{
    KeyFrames written;
    written.insert(0, marked(2, 0));
    written.insert(1, marked(std::numeric_limits<float>::infinity(), 1));
    written.insert(2, marked(0, 2));
    written.insert(3, marked(3, 3));
    const QByteArray file = written.toFileData() + QByteArray(50, 1);
    ASSERT_TRUE(writeFile(KeyFramePlayer::keyFramesPath(), file));
    w.reset();
    {
        Reported r;
        w = openActiveWindow();
        EXPECT_EQ(r.text.toStdString(),
                  ("Key frames of \"" + KeyFramePlayer::keyFramesPath() +
                   "\":\n2 of the key frames were left out (the first is number 2): a number that is not finite or a "
                   "duration outside 0.1..100 s.\n\nThe file keeps all 4 of its frames until you change the key "
                   "frames. Saving changed key frames removes the 2 not read from the file.")
                      .toStdString());
    }
    ASSERT_EQ(w->keyFramePlayer->keyFrames.size(), 2);
    EXPECT_EQ(w->keyFramePlayer->keyFrames.at(1).gcodeLayer, 3);
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(w->handleKeyPress("Ctrl+Alt+C"));
    EXPECT_EQ(readFile(KeyFramePlayer::keyFramesPath()), file) << "the panel shown and hidden";
    w->findChild<QWidget *>("pKeyFrames")->show();
    w->keyFramePlayer->on_bkfDelete_clicked();
    ASSERT_TRUE(w->handleKeyPress("Ctrl+Alt+C"));
    EXPECT_EQ(readFile(KeyFramePlayer::keyFramesPath()).size(), 104) << "a changed list is saved";
}

} // namespace test_keyframeplayer
