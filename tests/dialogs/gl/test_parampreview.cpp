// The expert dialog's per-parameter preview with the real dialog, drawn by a real 3D view on the test display: a
// host that records what it is asked to draw, and a clock that the test steps by one 16 ms tick at a time.
#include "common/ini.h"
#include "common/segtype.h"
#include "slicer/dialogs/frmslicer.h"
#include "slicer/dialogs/parampreview.h"
#include "slicer/dialogs/plainslicerhost.h"
#include "slicer/model/meshgen.h"
#include "slicer/view/camera.h"
#include "slicer/view/sectionplanes.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTimer>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace test_parampreview {

const double tickSeconds = 0.016;

// One picture the dialog asked for.
struct Render
{
    double time;
    int layer;
    int highlight;
    V3f head;
    ColorMode colorMode;
    int modelLayers;
    WorkArea area;
    SectionPlanes planes;
    QImage image;
};

class RecordingHost : public PlainSlicerHost
{
public:
    explicit RecordingHost(const double &now) : now(now) {}

    QImage renderPreview(GCodeModel *model, int width, int height, Camera &camera, SectionPlanes *section, int layer,
                         int highlightKind, V3f headPosition, WorkArea area) override
    {
        const QImage img = PlainSlicerHost::renderPreview(model, width, height, camera, section, layer, highlightKind,
                                                          headPosition, area);
        renders.append({now, layer, highlightKind, headPosition, model->colorMode(), model->layerCount(), area,
                        section ? *section : SectionPlanes(), img});
        return img;
    }
    void sliceNow(const SliceProgress &progress, bool noLoad) override
    {
        PlainSlicerHost::sliceNow(
            [&](int percent, const QByteArray &chunk) {
                progress(percent, chunk);
                if (duringSlice)
                    duringSlice();
            },
            noLoad);
    }

    const double &now;
    QVector<Render> renders;
    std::function<void()> duringSlice; // after each of the dialog's progress reports
};

class ParamPreviewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs the X server that ./test.sh starts";
        Ini::setString("Presets", QString());
        Ini::setString("FrmSlicer.cbPreset", QString());
        ParamPreview::release();
        ParamPreview::instance().clock = [this] { return now; };
        host.project.objects.append(Obj(&host.project.cache));
        Obj &cube = host.project.objects.last();
        Faces mesh = meshgen::cube();
        cube.mesh = host.project.cache.add(mesh);
        cube.meshChanged();
    }
    void TearDown() override
    {
        dialog.reset();
        // The model's buffers go while the view's GL context is still there.
        ParamPreview::release();
    }

    // The dialog as the window opens it, shown and active so that its boxes take the focus. The test steps its
    // preview: the dialog's own steps are silenced.
    FrmSlicer &open()
    {
        dialog.reset();
        dialog = std::make_unique<FrmSlicer>();
        silenceOwnSteps();
        dialog->frmMain = &host;
        dialog->writeParams(host.slicerParams);
        dialog->show();
        QApplication::setActiveWindow(dialog.get());
        dialog->activateWindow();
        QApplication::processEvents();
        QObject::connect(w<QTextBrowser>("eHint"), &QTextBrowser::textChanged, [this] { ++hintsSet; });
        return *dialog;
    }
    template<class W = QWidget> W *w(const char *name)
    {
        W *found = dialog->findChild<W *>(name);
        EXPECT_TRUE(found) << name;
        return found;
    }
    void focus(const char *name)
    {
        QWidget *target = w(name);
        target->setFocus();
        QApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), target) << name;
    }
    void silenceOwnSteps() { dialog->findChild<QTimer *>("previewTimer")->blockSignals(true); }
    // One step of the preview a display frame after the last, as the dialog's timer runs it while it animates.
    void tick(int n = 1)
    {
        for (int i = 0; i < n; ++i) {
            now += tickSeconds;
            dialog->updatePreview();
        }
    }
    // Ticks until the clock has run the given seconds more.
    void run(double seconds) { tick(int(std::ceil(seconds / tickSeconds))); }
    QImage picture() { return w<QLabel>("lPreview")->pixmap(Qt::ReturnByValue).toImage(); }
    bool showsNoPreview()
    {
        return picture() == QImage(":/res/noPreviewAvailable.png").convertToFormat(picture().format());
    }
    QString hint() { return w<QTextBrowser>("eHint")->toPlainText(); }
    const char *gcodeData() { return ParamPreview::instance().gcode().constData(); }

    double now = 0;
    RecordingHost host{now};
    std::unique_ptr<FrmSlicer> dialog;
    int hintsSet = 0;
};

const char *const noHint = "No hint available. (Most control elements have hints, just click on them!)";

// The widgets without a sliced preview: what the picture and the hint show once the focus arrives, and that later
// ticks change neither.
TEST_F(ParamPreviewTest, WidgetsWithoutASlicedPreview)
{
    enum Picture { NoPreview, Head };
    const struct
    {
        const char *widget; // null: none in focus
        Picture picture;
        const char *hint; // the start of the hint's text
        int hintsSet;     // at the first tick: the constructor's update already showed what no key shows
    } cases[] = {
        {nullptr, NoPreview, noHint, 0},
        {"seVerticalSpeed", NoPreview, noHint, 0},
        {"seEFInfill", NoPreview, "Adjustments", 1},
        {"seFFInfill", Head, "Adjustments", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.widget ? c.widget : "no focus");
        host.slicerParams.DrawSpeed = 50;
        host.slicerParams.FFactor[Infill] = 1;
        ParamPreview::release();
        ParamPreview::instance().clock = [this] { return now; };
        open();
        if (c.widget)
            focus(c.widget);
        else if (QApplication::focusWidget())
            QApplication::focusWidget()->clearFocus();
        host.renders.clear();
        hintsSet = 0;
        tick();
        EXPECT_TRUE(hint().startsWith(c.hint)) << hint().toStdString();
        if (c.picture == NoPreview) {
            EXPECT_TRUE(showsNoPreview());
            EXPECT_TRUE(host.renders.isEmpty());
            const qint64 shown = w<QLabel>("lPreview")->pixmap(Qt::ReturnByValue).cacheKey();
            tick(50);
            EXPECT_EQ(w<QLabel>("lPreview")->pixmap(Qt::ReturnByValue).cacheKey(), shown);
            EXPECT_EQ(hintsSet, c.hintsSet);
            EXPECT_TRUE(host.renders.isEmpty());
            continue;
        }
        // The head sweeps between -40 and 40 mm at 50 mm/s, a render at every tick: up, down and past the turn
        // at the bottom, where it goes up again.
        tick(205);
        ASSERT_EQ(host.renders.size(), 206);
        float lo = 1e9f, hi = -1e9f;
        for (const Render &r : host.renders) {
            EXPECT_FLOAT_EQ(r.head.y, 0.1f);
            EXPECT_FLOAT_EQ(r.head.z, 0);
            lo = std::min(lo, r.head.x);
            hi = std::max(hi, r.head.x);
            EXPECT_EQ(r.layer, 0);
            EXPECT_EQ(r.highlight, 0);
            EXPECT_EQ(r.modelLayers, 0);
            EXPECT_FALSE(r.planes.enabled);
        }
        EXPECT_NEAR(lo, -40, 50 * tickSeconds);
        EXPECT_NEAR(hi, 40, 50 * tickSeconds);
        EXPECT_NEAR(host.renders[1].head.x - host.renders[0].head.x, 50 * tickSeconds, 1e-4);
        QImage captioned = host.renders.last().image;
        QPainter p(&captioned);
        p.setPen(Qt::white);
        p.drawText(QPointF(8, 18), "Visualizing FeedRate: 50.0 mm/s, 3000 mm/min");
        p.end();
        EXPECT_EQ(picture(), captioned.convertToFormat(picture().format()));
        EXPECT_EQ(hintsSet, c.hintsSet);
    }
}

// The click that first focuses a box can come before the window is active (the window manager, or the click
// itself, activates it a moment later): the box's hint shows at once all the same, not the fallback text.
TEST_F(ParamPreviewTest, TheFirstClickIntoABoxOfAWindowNotYetActiveShowsItsHint)
{
    dialog = std::make_unique<FrmSlicer>();
    silenceOwnSteps();
    dialog->frmMain = &host;
    dialog->writeParams(host.slicerParams);
    dialog->show();
    QApplication::processEvents();
    QApplication::setActiveWindow(nullptr);
    tick();
    ASSERT_EQ(hint().toStdString(), noHint);

    // What the click does: the focus to the box, which the window passes on once it is active.
    auto *box = w<QDoubleSpinBox>("seLayerHeight");
    box->setFocus(Qt::MouseFocusReason);
    ASSERT_EQ(dialog->focusWidget(), box);
    ASSERT_NE(QApplication::focusWidget(), box) << "the window is not active yet";
    tick();
    EXPECT_TRUE(hint().startsWith("Layer Height settings")) << hint().toStdString();
}

// Two factor boxes share one record: the move still counts as a change of focus, and the caption follows.
TEST_F(ParamPreviewTest, FromOneFactorBoxToAnother)
{
    host.slicerParams.DrawSpeed = 50;
    host.slicerParams.FFactor[Loop] = 1;
    host.slicerParams.FFactor[HShell] = 0.4f;
    open();
    focus("seFFLoop");
    tick(5);
    hintsSet = 0;
    focus("seFFHShell");
    host.renders.clear();
    tick();
    EXPECT_EQ(hintsSet, 1);
    ASSERT_EQ(host.renders.size(), 1);
    QImage captioned = host.renders.last().image;
    QPainter p(&captioned);
    p.setPen(Qt::white);
    p.drawText(QPointF(8, 18), "Visualizing FeedRate: 20.0 mm/s, 1200 mm/min");
    p.end();
    EXPECT_EQ(picture(), captioned.convertToFormat(picture().format()));
}

// An open list stands for its combo box, whichever box has the keyboard focus.
TEST_F(ParamPreviewTest, AnOpenListStandsForItsComboBox)
{
    open();
    focus("seVerticalSpeed");
    tick();
    auto *combo = w<QComboBox>("cbInfillType");
    combo->showPopup();
    QApplication::processEvents();
    ASSERT_TRUE(QApplication::activePopupWidget());
    host.renders.clear();
    tick();
    combo->hidePopup();
    ASSERT_FALSE(host.renders.isEmpty());
    EXPECT_EQ(host.renders.first().highlight, 4);
    EXPECT_TRUE(hint().startsWith("Infill")) << hint().toStdString();
}

// The raft keys draw the raft up to the row under the cursor of the raft table (a header and four rows); without
// raft they draw no layer.
TEST_F(ParamPreviewTest, RaftRowsUnderTheCursor)
{
    open();
    focus("gbRaftEnable");
    tick();
    ASSERT_FALSE(host.renders.isEmpty());
    EXPECT_EQ(host.renders.last().layer, -1);
    EXPECT_EQ(host.renders.last().highlight, 13);

    w<QGroupBox>("gbRaftEnable")->setChecked(true);
    host.renders.clear();
    tick();
    ASSERT_FALSE(host.renders.isEmpty());
    EXPECT_EQ(host.renders.last().layer, 3); // the top raft layer
    run(2);                                  // the settling behind

    auto *table = w<QPlainTextEdit>("mRaftConfig");
    ASSERT_EQ(table->toPlainText().split('\n', Qt::SkipEmptyParts).size(), 5);
    const auto cursorOn = [&](int line) {
        table->setTextCursor(QTextCursor(table->document()->findBlockByNumber(line)));
    };
    cursorOn(4);
    focus("mRaftConfig");
    run(1); // the camera came to rest
    const struct
    {
        int line;
        int layer; // -1: the same row as before, nothing drawn
    } rows[] = {{0, 0}, {1, -1}, {3, 2}, {4, 3}, {2, 1}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.line);
        cursorOn(row.line);
        host.renders.clear();
        hintsSet = 0;
        tick(5);
        // Another row changes the focus once: one render, the hint set again.
        const bool moved = row.layer >= 0;
        EXPECT_EQ(host.renders.size(), moved ? 1 : 0);
        EXPECT_EQ(hintsSet, moved ? 1 : 0);
        if (moved) {
            EXPECT_EQ(host.renders.first().layer, row.layer);
        }
    }
    focus("seRaftOffset");
    host.renders.clear();
    tick();
    ASSERT_FALSE(host.renders.isEmpty());
    EXPECT_EQ(host.renders.first().layer, 3);
}

// Moving between keys of other colour modes rebuilds the model from the kept G-code; the camera eases over.
TEST_F(ParamPreviewTest, AnotherColourModeRebuildsWithoutSlicing)
{
    open();
    focus("seInfillDensity");
    run(2);
    ASSERT_FALSE(ParamPreview::instance().gcode().isEmpty());
    ASSERT_EQ(ParamPreview::instance().model().colorMode(), ColorMode::Type);
    const char *sliced = gcodeData();
    const int layers = ParamPreview::instance().model().layerCount();
    focus("seInitialLayerCnt");
    host.renders.clear();
    run(2);
    EXPECT_EQ(gcodeData(), sliced);
    EXPECT_EQ(ParamPreview::instance().model().colorMode(), ColorMode::FeedRate);
    EXPECT_EQ(ParamPreview::instance().model().layerCount(), layers);
    // Eased: a render at every tick for a while, then none.
    ASSERT_GT(host.renders.size(), 10);
    EXPECT_LT(host.renders.size(), 120);
    EXPECT_EQ(host.renders.first().colorMode, ColorMode::FeedRate);
    EXPECT_EQ(host.renders.first().layer, 1000);
    EXPECT_EQ(host.renders.first().highlight, -1);
    EXPECT_EQ(host.renders.first().area.width, 200);
    EXPECT_EQ(host.renders.first().area.originZ, 200);
    EXPECT_EQ(host.renders.first().area.dirZ, -1);
    const int settled = host.renders.size();
    tick(10);
    EXPECT_EQ(host.renders.size(), settled);
}

// A change renders at once with the old G-code; the sample is sliced on the first tick at which the parameters
// have stayed for more than 0.6 s, and the highlighted paths then flash grey four times.
TEST_F(ParamPreviewTest, ChangeThenWait)
{
    open();
    focus("seInfillDensity");
    run(2.5);
    const char *old = gcodeData();
    host.renders.clear();
    w<QDoubleSpinBox>("seLayerHeight")->setValue(0.3);
    tick();
    ASSERT_EQ(host.renders.size(), 1);
    EXPECT_EQ(host.renders[0].highlight, 4);
    EXPECT_EQ(gcodeData(), old);
    const double changed = now;
    int ticks = 0;
    while (gcodeData() == old && ticks < 100) {
        tick();
        ++ticks;
    }
    // 38 ticks of 16 ms: 0.608 s.
    EXPECT_EQ(ticks, 38);
    EXPECT_GT(now - changed, 0.6);
    EXPECT_EQ(host.renders.size(), 2);
    const double sliced = now;
    run(1.5);
    QVector<double> grey;
    QVector<int> kinds;
    for (int i = 1; i < host.renders.size(); ++i) {
        kinds << host.renders[i].highlight;
        if (host.renders[i].highlight == 0)
            grey << host.renders[i].time - sliced;
    }
    EXPECT_EQ(kinds, QVector<int>({0, 4, 0, 4, 0, 4, 0, 4}));
    ASSERT_EQ(grey.size(), 4);
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(grey[k], 0.25 * k, tickSeconds);
}

// Changes every 0.5 s never slice; once they stop, the sample is sliced.
TEST_F(ParamPreviewTest, ChangesEveryHalfSecondNeverSlice)
{
    open();
    focus("seInfillDensity");
    run(2.5);
    const char *old = gcodeData();
    auto *box = w<QSpinBox>("seInitialLayerCnt");
    for (int i = 0; i < 6; ++i) {
        box->setValue(box->value() % 5 + 1);
        run(0.5);
        EXPECT_EQ(gcodeData(), old);
    }
    run(0.2);
    EXPECT_NE(gcodeData(), old);
}

// A preview slice that the slicer refuses (the dialog's own slice runs) keeps the last G-code; the edge is spent.
TEST_F(ParamPreviewTest, RefusedSliceKeepsTheGCode)
{
    open();
    focus("seInfillDensity");
    run(2.5);
    const char *old = gcodeData();
    const QByteArray oldText = ParamPreview::instance().gcode();
    w<QDoubleSpinBox>("seLayerHeight")->setValue(0.3);
    run(0.5);
    host.renders.clear();
    host.duringSlice = [&] { run(0.2); };
    w<QWidget>("bSlice")->setFocus();
    QMetaObject::invokeMethod(w<QWidget>("bSlice"), "click");
    host.duringSlice = nullptr;
    ASSERT_TRUE(host.sliceRequested);
    EXPECT_EQ(ParamPreview::instance().gcode(), oldText);
    EXPECT_EQ(gcodeData(), old);
    run(1.5);
    EXPECT_EQ(gcodeData(), old);
}

// Reopened with the parameters of the last update, the dialog shows picture and hint again and slices nothing;
// the window's project and parameters are never touched.
TEST_F(ParamPreviewTest, ReopenedDialogSlicesNothing)
{
    const QByteArray params = host.slicerParams.toJson();
    const int objects = host.project.objects.size();
    open();
    focus("seInfillDensity");
    run(2.5);
    const char *old = gcodeData();
    dialog.reset();
    host.renders.clear();
    open();
    EXPECT_TRUE(showsNoPreview());
    EXPECT_EQ(hint().toStdString(), noHint);
    focus("seInfillDensity");
    tick();
    ASSERT_FALSE(host.renders.isEmpty());
    EXPECT_GT(host.renders.first().modelLayers, 10);
    EXPECT_TRUE(hint().startsWith("Infill"));
    run(2);
    EXPECT_EQ(gcodeData(), old);
    EXPECT_EQ(host.slicerParams.toJson(), params);
    EXPECT_EQ(host.project.objects.size(), objects);
    EXPECT_TRUE(host.gcode.isEmpty());
}

// The highlight greys every path of the other segment types: all grey with kind 0, the walls' loops in colour with
// 12.
TEST_F(ParamPreviewTest, HighlightedPicture)
{
    open();
    focus("seVShellCnt");
    run(0.3);
    w<QDoubleSpinBox>("seLayerHeight")->setValue(0.25);
    run(2);
    const auto greyOnly = [](const QImage &img) {
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QRgb c = img.pixel(x, y);
                if (qRed(c) != qGreen(c) || qGreen(c) != qBlue(c))
                    return false;
            }
        return true;
    };
    const auto lit = [](const QImage &img) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += qGray(img.pixel(x, y)) > 0x20;
        return n;
    };
    QImage none, pair;
    for (const Render &r : host.renders) {
        if (r.highlight == 0)
            none = r.image;
        else if (r.highlight == 12)
            pair = r.image;
    }
    ASSERT_FALSE(none.isNull());
    ASSERT_FALSE(pair.isNull());
    EXPECT_GT(lit(none), 1000);
    EXPECT_TRUE(greyOnly(none));
    EXPECT_FALSE(greyOnly(pair));
}

} // namespace test_parampreview
