#pragma once
// The key-frame panel and its player. The panel records the view state (camera, G-code layer and line, clip
// controls) as key frames, steps through them, plays them in real time or renders them into numbered images,
// one per 1/24 s of the timeline. The main tick drives the player; playing and rendering pause while the
// panel is hidden. The list lives in one file in the data folder, read at start and written when the panel
// is hidden by its key and when the window closes with the panel shown.
#include "slicer/editor/keyframes.h"

#include <QObject>
#include <QString>

class GlViewer;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSlider;
class QWidget;

// The widgets the player drives, by their names on the form: the key-frame panel, and the G-code panel's
// controls that a key frame records.
struct KeyFramePlayerWidgets
{
    QWidget *pKeyFrames = nullptr;
    QLabel *lKeyFrame = nullptr;
    QDoubleSpinBox *seKeyDuration = nullptr;
    QPushButton *bkfPrev = nullptr;
    QPushButton *bkfNext = nullptr;
    QPushButton *bkfHome = nullptr;
    QPushButton *bkfEnd = nullptr;
    QPushButton *bkfPlay = nullptr;
    QPushButton *bkfRender = nullptr;
    QPushButton *bkfSet = nullptr;
    QPushButton *bkfInsert = nullptr;
    QPushButton *bkfInsertAfter = nullptr;
    QPushButton *bkfDelete = nullptr;
    QPushButton *bkfDeleteAll = nullptr;

    QSlider *slGCodeLayer = nullptr;
    QSlider *slGCodeLine = nullptr;
    QSlider *slClipX = nullptr;
    QSlider *slClipY = nullptr;
    QSlider *slClipZ = nullptr;
    QCheckBox *chClipping = nullptr;
    QComboBox *cbClipSideX = nullptr;
    QComboBox *cbClipSideY = nullptr;
    QComboBox *cbClipSideZ = nullptr;
};

enum class KeyPlayState { Stopped = 0, Playing = 1, Rendering = 2 };

class KeyFramePlayer : public QObject
{
    Q_OBJECT

public:
    // Drives the widgets and the view's camera; the panel's buttons are connected here.
    KeyFramePlayer(const KeyFramePlayerWidgets &widgets, GlViewer *viewer);

    // The key-frame file and the rendered image of frame number n.
    static QString keyFramesPath();
    static QString frameImagePath(int n);

    // The view state as a key frame of keyDuration.
    KeyFrame keyFrameFromView() const;
    // The frame at time t (with nearest, the key frame nearest to it) onto the view state, then the view
    // repainted at once. Nothing for an empty list.
    void applyKeyFrame(float t, bool nearest);
    // One tick of dt seconds: the panel's status line and duration box, and a step of playing or rendering.
    void playKeyFrames(float dt);

    // Replaces the list by the file's records; a missing file gives an empty list. Records that cannot be
    // played, and those past the most a list takes, are left out and said in a message box, which says too that
    // the file keeps them until the frames are changed.
    void loadKeyFrames();
    // The list into the file when it changed since it was read or saved; false when it could not be written (said
    // in a message box, or in the log without inBox).
    bool saveKeyFrames(bool inBox = true);
    // The panel's key: a shown panel saves the list first, then the panel is shown or hidden.
    void togglePanel();
    // The view draws the path while the panel is shown and no rendering runs.
    bool pathVisible() const;
    // The eyes of the path: of key frame i and of virtual frame i; no eye (zero) for an empty list or an index
    // out of range.
    V3f keyFrameEye(int i) const;
    V3f virtualFrameEye(int i) const;
    // The key frame nearest to keyTime; -1 without key frames.
    int currentKeyFrame() const;

    KeyFrames keyFrames;
    float keyTime = 0; // seconds on the timeline
    KeyPlayState keyPlayState = KeyPlayState::Stopped;
    int keyRenderFrame = 0;        // number of the next image
    float keyDuration = 1.0f;      // what new and replaced frames get
    bool keyDurationGuard = false; // set while the player itself writes the duration box
    quint64 savedRevision = 0;     // the list's revision when it was read from or written to the file

public slots:
    void on_bkfPrev_clicked();
    void on_bkfNext_clicked();
    void on_bkfHome_clicked();
    void on_bkfEnd_clicked();
    void on_bkfPlay_clicked();
    void on_bkfRender_clicked();
    void on_bkfSet_clicked();
    void on_bkfInsert_clicked();
    void on_bkfInsertAfter_clicked();
    void on_bkfDelete_clicked();
    void on_bkfDeleteAll_clicked();
    void on_seKeyDuration_valueChanged(double v);

private:
    float framePosition() const { return keyFrames.framePosition(keyTime); }
    // Stops the player and shows the frame at time t.
    void goTo(float t);
    void insertAt(int i);
    // Writes the grabbed frame as the next image; false (said once in a message box, the rendering stopped)
    // when the view drew nothing or the image could not be written.
    bool writeRenderedFrame();
    // Before the first image of a rendering: the images an earlier rendering left in the folder go, so that the
    // folder holds this flight alone, however long the earlier one was. Other files stay. False (said in a
    // message box, the rendering stopped) when one cannot be removed.
    bool removeOlderImages();
    void stopWithMessage(const QString &text);

    const KeyFramePlayerWidgets ui;
    GlViewer *viewer;
};
