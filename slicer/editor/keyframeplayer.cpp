/*
 * Keeps a fly-through of key frames, each a camera pose with the layer, line and clipping settings
 * of the view, and edits, plays, renders and stores it. Button slots change the frame list, the
 * play state or the timeline position keyTime; the work of playing is done in playKeyFrames, which
 * expects to be called again and again with the time passed. Each such tick applies the
 * interpolated frame to the sliders and the viewer, and while rendering also writes the drawn
 * picture as a numbered image. Loading and saving compare the list's revision with the last one
 * known to match the file, so unchanged frames are not rewritten.
 */
#include "slicer/editor/keyframeplayer.h"

#include "common/devswitch.h"
#include "common/files.h"
#include "common/utils.h"
#include "common/widgets.h"
#include "slicer/view/glviewer.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QStyle>

#include <algorithm>

namespace {

// Rendering advances by this fixed step and not by the real time passed, so slow drawing or
// writing does not change the motion: image n shows about n/24 s, and a timeline of 2 s gives
// about 48 images.
const float renderStep = 1.0f / 24; // seconds of the timeline per rendered image
// Key frames hold the line as a share of the slider's range, because that range can differ from
// layer to layer.
const float lineScale = 1000000.0f; // the line slider's range as key frames keep it

QString stateName(KeyPlayState s)
{
    switch (s) {
    case KeyPlayState::Playing:
        return "playing";
    case KeyPlayState::Rendering:
        return "rendering";
    case KeyPlayState::Stopped:
        break;
    }
    return "stopped";
}

// The folder of the rendered images, with its slash, and the name of image number n in it.
QString captureFolder()
{
    return devSwitchPath("c:/!capture/");
}

// The precision pads to at least four digits and never cuts: 7 gives "0007.bmp", 12345 gives
// "12345.bmp". removeOlderImages recognises its files by this exact form, so the two must change
// together.
QString frameImageName(int n)
{
    return QString::asprintf("%.4d", n) + ".bmp";
}

// Whether every caption of the panel is whole in a font: a button draws its text inside its frame.
bool captionsFit(const QWidget *panel, const QFont &font)
{
    const QFontMetrics metrics(font);
    // Widgets other than labels and push buttons need 0 and so always pass.
    for (const QWidget *w : panel->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        int needed = 0;
        if (const auto *label = qobject_cast<const QLabel *>(w))
            needed = metrics.horizontalAdvance(label->text());
        else if (const auto *button = qobject_cast<const QPushButton *>(w))
            needed = metrics.horizontalAdvance(button->text()) +
                     2 * w->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, w);
        if (needed > w->width())
            return false;
    }
    return true;
}

// The panel places its widgets by fixed geometry made for a smaller font than this desktop's: its font shrinks
// in half points (or pixels, for a font sized in pixels) until the captions are whole again, down to a size that
// stays legible.
void fitCaptions(QWidget *panel)
{
    QFont font = panel->font();
    // A font sized in points reports a pixel size of -1, so this tells the two kinds apart.
    if (font.pixelSize() > 0) {
        while (font.pixelSize() > 8 && !captionsFit(panel, font))
            font.setPixelSize(font.pixelSize() - 1);
    } else {
        // The test looks one step ahead so that the result never falls below 6 points: 6.5 may
        // still shrink to 6, but 6 stays even when a caption does not fit.
        while (font.pointSizeF() - 0.5 >= 6 && !captionsFit(panel, font))
            font.setPointSizeF(font.pointSizeF() - 0.5);
    }
    // Each widget takes it itself: under the application's style sheet a font set on the panel alone does not
    // reach the widgets on it.
    panel->setFont(font);
    for (QWidget *w : panel->findChildren<QWidget *>())
        w->setFont(font);
}

} // namespace

KeyFramePlayer::KeyFramePlayer(const KeyFramePlayerWidgets &widgets, GlViewer *viewer) : ui(widgets), viewer(viewer)
{
    const std::pair<QPushButton *, void (KeyFramePlayer::*)()> buttons[] = {
        {ui.bkfPrev, &KeyFramePlayer::on_bkfPrev_clicked},
        {ui.bkfNext, &KeyFramePlayer::on_bkfNext_clicked},
        {ui.bkfHome, &KeyFramePlayer::on_bkfHome_clicked},
        {ui.bkfEnd, &KeyFramePlayer::on_bkfEnd_clicked},
        {ui.bkfPlay, &KeyFramePlayer::on_bkfPlay_clicked},
        {ui.bkfRender, &KeyFramePlayer::on_bkfRender_clicked},
        {ui.bkfSet, &KeyFramePlayer::on_bkfSet_clicked},
        {ui.bkfInsert, &KeyFramePlayer::on_bkfInsert_clicked},
        {ui.bkfInsertAfter, &KeyFramePlayer::on_bkfInsertAfter_clicked},
        {ui.bkfDelete, &KeyFramePlayer::on_bkfDelete_clicked},
        {ui.bkfDeleteAll, &KeyFramePlayer::on_bkfDeleteAll_clicked},
    };
    for (const auto &b : buttons)
        connect(b.first, &QPushButton::clicked, this, b.second);
    // The signal also fires when playKeyFrames sets the box itself; keyDurationGuard tells that
    // from an edit by the user.
    connect(ui.seKeyDuration, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &KeyFramePlayer::on_seKeyDuration_valueChanged);
    fitCaptions(ui.pKeyFrames);
}

QString KeyFramePlayer::keyFramesPath()
{
    return devSwitchPath("c:/keyframes.dat");
}

QString KeyFramePlayer::frameImagePath(int n)
{
    return captureFolder() + frameImageName(n);
}

KeyFrame KeyFramePlayer::keyFrameFromView() const
{
    KeyFrame f;
    // Not read from the box here: this is the value the last playKeyFrames left, which is 1 s when
    // there were no frames yet.
    f.duration = keyDuration;
    f.camera = viewer->camera.frame;
    f.gcodeLayer = ui.slGCodeLayer->value();
    const QSlider *line = ui.slGCodeLine;
    // An empty range maps to 0.
    f.gcodeLine =
        roundToInt(mapRange(float(line->value()), float(line->minimum()), float(line->maximum()), 0, lineScale));
    f.clipX = ui.slClipX->value();
    f.clipY = ui.slClipY->value();
    f.clipZ = ui.slClipZ->value();
    f.clipping = ui.chClipping->isChecked() ? 1 : 0;
    f.clipSideX = ui.cbClipSideX->currentIndex();
    f.clipSideY = ui.cbClipSideY->currentIndex();
    f.clipSideZ = ui.cbClipSideZ->currentIndex();
    return f;
}

// With nearest set the view snaps to a whole key frame, otherwise it gets the blend at time t. It
// does not move keyTime; callers do that themselves where they want it.
void KeyFramePlayer::applyKeyFrame(float t, bool nearest)
{
    if (keyFrames.isEmpty())
        return;
    const KeyFrame f = nearest ? keyFrames.at(keyFrames.nearestIndex(t)) : keyFrames.interpolate(t);
    viewer->camera.frame = f.camera;
    viewer->camera.shownFrame = f.camera;
    // The layer has to be set before the line is mapped. A stored line of 250000 is a quarter of
    // the range: 50 on a layer whose lines run from 0 to 200, but 100 on one from 0 to 400.
    ui.slGCodeLayer->setValue(f.gcodeLayer);
    // The layer may have changed the line range.
    QSlider *line = ui.slGCodeLine;
    const float lo = float(line->minimum()), hi = float(line->maximum());
    line->setValue(roundToInt(clamp(mapRange(float(f.gcodeLine), 0, lineScale, lo, hi), lo, hi)));
    ui.slClipX->setValue(f.clipX);
    ui.slClipY->setValue(f.clipY);
    ui.slClipZ->setValue(f.clipZ);
    ui.chClipping->setChecked(f.clipping != 0);
    ui.cbClipSideX->setCurrentIndex(f.clipSideX);
    ui.cbClipSideY->setCurrentIndex(f.clipSideY);
    ui.cbClipSideZ->setCurrentIndex(f.clipSideZ);
    viewer->repaint();
}

// One tick of the timeline. While the panel is hidden nothing advances, and the play state stays
// as it was, so playing goes on when the panel is shown again.
void KeyFramePlayer::playKeyFrames(float dt)
{
    keyDuration = 1.0f;
    if (!ui.pKeyFrames->isVisible())
        return;
    if (keyFrames.isEmpty()) {
        keyTime = 0;
        ui.lKeyFrame->setText("No frames");
        return;
    }
    // Deleting frames or shortening one can leave keyTime beyond the end; it is pulled back here
    // before a position is derived from it.
    keyTime = clamp(keyTime, 0.0f, keyFrames.totalTime());

    const float fp = framePosition();
    const int i = int(fp);
    // The box follows the frame under the timeline. It rounds to its own decimals, so without the
    // guard merely showing a duration would write the rounded value back into a frame and count as
    // a change.
    if (i >= 0 && i < keyFrames.size() && float(ui.seKeyDuration->value()) != keyFrames.at(i).duration) {
        keyDurationGuard = true;
        ui.seKeyDuration->setValue(keyFrames.at(i).duration);
        keyDurationGuard = false;
    }
    keyDuration = float(ui.seKeyDuration->value());
    ui.lKeyFrame->setText(QString("Pos: %1 Count:%2 %3")
                              .arg(QString::number(fp, 'g', 2))
                              .arg(keyFrames.size())
                              .arg(stateName(keyPlayState)));
    if (keyPlayState == KeyPlayState::Stopped)
        return;

    const bool rendering = keyPlayState == KeyPlayState::Rendering;
    // Set before applyKeyFrame, whose repaint is expected to fill grabbedFrame before
    // writeRenderedFrame looks at it.
    viewer->grabNextFrame = rendering;
    // A frame the view did not draw (a minimised window paints nothing) must not pass for the last one.
    viewer->grabbedFrame = QImage();
    applyKeyFrame(keyTime, false);
    // The image is written before the time advances, so image 0 shows time 0. On failure the state
    // is already Stopped and neither counter moves.
    if (rendering) {
        if (!writeRenderedFrame())
            return;
        ++keyRenderFrame;
        keyTime += renderStep;
    } else {
        keyTime += dt;
    }
    // Checked after the step, so a rendering draws no image for the end time itself.
    if (keyTime >= keyFrames.totalTime())
        keyPlayState = KeyPlayState::Stopped;
}

bool KeyFramePlayer::writeRenderedFrame()
{
    const QString path = frameImagePath(keyRenderFrame);
    if (viewer->grabbedFrame.isNull()) {
        // Withdraws the request, which would otherwise stay set for a later paint after the
        // rendering has stopped.
        viewer->grabNextFrame = false;
        stopWithMessage(
            QString("Rendering stopped: the view did not draw image \"%1\". Is the window minimised?").arg(path));
        return false;
    }
    // Older images go only once the first new one has been drawn, so a rendering that gets no
    // picture at all leaves the earlier set alone. Without the removal, a shorter rendering would
    // end in leftovers of a longer one.
    if (keyRenderFrame == 0 && !removeOlderImages())
        return false;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QString reason = "the image could not be encoded";
    // A failed encoding skips writeFile, and the reason set above stands; otherwise writeFile
    // supplies its own.
    if (!viewer->grabbedFrame.save(&buffer, "BMP") || !writeFile(path, bytes, &reason)) {
        stopWithMessage(QString("Rendering stopped: cannot write \"%1\": %2").arg(path, reason));
        return false;
    }
    return true;
}

// Stops at the first image that cannot be removed; those removed before it are gone by then.
bool KeyFramePlayer::removeOlderImages()
{
    const QDir folder(captureFolder());
    static const QRegularExpression numbered("^[0-9]{4,}\\.bmp$");
    for (const QString &name : folder.entryList(QDir::Files | QDir::System | QDir::Hidden)) {
        // Only the names a rendering writes: "00123.bmp" or "12.bmp" are someone else's.
        if (!numbered.match(name).hasMatch() || frameImageName(name.chopped(4).toInt()) != name)
            continue;
        QFile image(folder.filePath(name));
        if (!image.remove()) {
            stopWithMessage(QString("Rendering stopped: cannot remove the image \"%1\" of an earlier rendering: %2")
                                .arg(image.fileName(), image.errorString()));
            return false;
        }
    }
    return true;
}

void KeyFramePlayer::stopWithMessage(const QString &text)
{
    // Stopped before the box opens: the ticks go on under it and must not render or report again.
    keyPlayState = KeyPlayState::Stopped;
    messageBox(text);
}

void KeyFramePlayer::loadKeyFrames()
{
    const QString path = keyFramesPath();
    // Taken before the early return, so that with no file and no frames a later save writes
    // nothing.
    savedRevision = keyFrames.revision();
    if (!fileExists(path))
        return;
    QVector<int> refused;
    int fileFrames = 0;
    // The durations the box can give; a frame of another cannot be edited there and may stall the timeline.
    const double lo = ui.seKeyDuration->minimum(), hi = ui.seKeyDuration->maximum();
    keyFrames = KeyFrames::fromFileData(readFile(path), float(lo), float(hi), &refused, &fileFrames);
    // The file stays as it is until the frames are changed here: only a save of changed frames drops what was not
    // read.
    savedRevision = keyFrames.revision();
    QStringList notes;
    // Each arg call replaces every occurrence of the lowest marker left, so one value fills both
    // places of %1.
    if (fileFrames > KeyFrames::maxFileFrames)
        notes << QString("Only the first %1 of the %2 key frames were read: a fly-through takes at most %1.")
                     .arg(KeyFrames::maxFileFrames)
                     .arg(fileFrames);
    // The refused indices count from 0, the message from 1.
    if (!refused.isEmpty())
        notes << QString("%1 of the key frames were left out (the first is number %2): a number that is not finite "
                         "or a duration outside %3..%4 s.")
                     .arg(refused.size())
                     .arg(refused.first() + 1)
                     .arg(lo)
                     .arg(hi);
    if (notes.isEmpty())
        return;
    messageBox(QString("Key frames of \"%1\":\n").arg(path) + notes.join('\n') +
               QString("\n\nThe file keeps all %1 of its frames until you change the key frames. Saving changed "
                       "key frames removes the %2 not read from the file.")
                   .arg(fileFrames)
                   .arg(fileFrames - keyFrames.size()));
}

// A failed save leaves savedRevision as it was, so the next call tries again. With inBox false the
// failure goes only to the log.
bool KeyFramePlayer::saveKeyFrames(bool inBox)
{
    // Frames as the file holds them (or no file and no frames) are not written again.
    if (keyFrames.revision() == savedRevision)
        return true;
    const QString path = keyFramesPath();
    QString reason;
    if (writeFile(path, keyFrames.toFileData(), &reason)) {
        savedRevision = keyFrames.revision();
        return true;
    }
    const QString text = QString("Cannot save the key frames to \"%1\": %2").arg(path, reason);
    if (inBox)
        messageBox(text);
    else
        qWarning().noquote() << text;
    return false;
}

void KeyFramePlayer::togglePanel()
{
    QWidget *panel = ui.pKeyFrames;
    const bool shown = panel->isVisible();
    // The panel closes even when saving fails; the frames stay in memory.
    if (shown)
        saveKeyFrames();
    panel->setVisible(!shown);
}

bool KeyFramePlayer::pathVisible() const
{
    return ui.pKeyFrames->isVisible() && keyPlayState != KeyPlayState::Rendering;
}

V3f KeyFramePlayer::keyFrameEye(int i) const
{
    return i >= 0 && i < keyFrames.size() ? keyFrames.at(i).camera.position() : V3f();
}

// Only the empty list is caught here; the index goes on to virtualKeyFrame unchecked, unlike in
// keyFrameEye.
V3f KeyFramePlayer::virtualFrameEye(int i) const
{
    return keyFrames.isEmpty() ? V3f() : keyFrames.virtualKeyFrame(i).camera.position();
}

int KeyFramePlayer::currentKeyFrame() const
{
    return keyFrames.nearestIndex(keyTime);
}

// Ends a rendering as well as playing. The view shows the key frame nearest to t, while keyTime
// takes t as it is until the next tick clamps it.
void KeyFramePlayer::goTo(float t)
{
    keyPlayState = KeyPlayState::Stopped;
    keyTime = t;
    applyKeyFrame(keyTime, true);
}

void KeyFramePlayer::on_bkfPrev_clicked()
{
    // The whole part of the position is the frame's index. From 2.6 this goes to frame 1, not to
    // the start of frame 2; from 0.4 the cast cuts -0.6 to 0.
    goTo(keyFrames.startTime(int(framePosition() - 1)));
}

void KeyFramePlayer::on_bkfNext_clicked()
{
    goTo(keyFrames.startTime(int(framePosition() + 1)));
}

void KeyFramePlayer::on_bkfHome_clicked()
{
    goTo(0);
}

void KeyFramePlayer::on_bkfEnd_clicked()
{
    goTo(keyFrames.totalTime());
}

// keyTime is left alone, so playing goes on from where it stopped.
void KeyFramePlayer::on_bkfPlay_clicked()
{
    // Play also ends a rendering.
    keyPlayState = keyPlayState == KeyPlayState::Stopped ? KeyPlayState::Playing : KeyPlayState::Stopped;
}

void KeyFramePlayer::on_bkfRender_clicked()
{
    if (keyPlayState != KeyPlayState::Stopped) {
        keyPlayState = KeyPlayState::Stopped;
        return;
    }
    // Only sets the start; the images are made by the following ticks, one each.
    keyPlayState = KeyPlayState::Rendering;
    keyTime = 0;
    keyRenderFrame = 0;
}

void KeyFramePlayer::on_bkfSet_clicked()
{
    // Rounds to the nearer frame: 1.6 replaces frame 2. With two frames that index does not exist,
    // and nothing is replaced.
    const int i = roundToInt(framePosition());
    if (i >= 0 && i < keyFrames.size())
        keyFrames.replace(i, keyFrameFromView());
    viewer->repaint();
}

void KeyFramePlayer::insertAt(int i)
{
    keyFrames.insert(i, keyFrameFromView());
    // Makes the new frame the current one. It need not be applied, since it was just taken from
    // the view.
    keyTime = keyFrames.startTime(i);
    viewer->repaint();
}

void KeyFramePlayer::on_bkfInsert_clicked()
{
    // The new frame takes the place of the one under the timeline, which moves back by one: at 2.6
    // it becomes frame 2 and the old frame 2 becomes 3.
    insertAt(int(framePosition()));
}

void KeyFramePlayer::on_bkfInsertAfter_clicked()
{
    // An index equal to the size appends. With three frames, position 2.6 rounds to 3, gives 4 and
    // is cut to 3.
    insertAt(std::min(std::max(roundToInt(framePosition()) + 1, 0), keyFrames.size()));
}

void KeyFramePlayer::on_bkfDelete_clicked()
{
    if (keyFrames.isEmpty())
        return;
    const int i = roundToInt(framePosition());
    keyFrames.remove(i);
    applyKeyFrame(keyFrames.startTime(i), true);
    // Needed when the last frame is gone: applyKeyFrame returns on an empty list without
    // repainting.
    viewer->repaint();
}

void KeyFramePlayer::on_bkfDeleteAll_clicked()
{
    // The file keeps its frames until the next save; the next tick with the panel open sets
    // keyTime to 0.
    keyFrames.clear();
    viewer->repaint();
}

void KeyFramePlayer::on_seKeyDuration_valueChanged(double v)
{
    if (keyDurationGuard)
        return;
    const int i = roundToInt(framePosition());
    if (i >= 0 && i < keyFrames.size()) {
        // Works on a copy put back through replace, so the frame's camera and settings stay as
        // they were.
        KeyFrame f = keyFrames.at(i);
        f.duration = float(v);
        keyFrames.replace(i, f);
    }
    viewer->repaint();
}
