// The 3D view widget on the test display: what its pages show, the page cache of a workspace change, the
// preview render, the scene point under the mouse and the G-code page's cursor, clip marker and key-frame path.
#include "tests/view_gl/glfixture.h"

#include "slicer/view/glviewer.h"
#include "slicer/view/plainhost.h"
#include "tests/model/meshtestsupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>

namespace test_glviewer {

using meshtest::box;
using meshtest::cube;

const QSize viewSize(400, 300);

// The camera at eye looking at target, the view jumping there.
void aim(Camera &c, const V3f &eye, const V3f &target)
{
    const V3f dir = normalize(target - eye);
    const V3f left = normalize(cross(V3f(0, 1, 0), dir));
    const V3f up = cross(dir, left);
    c.frame = M44f::identity();
    c.frame.setAxis(0, left);
    c.frame.setAxis(1, up);
    c.frame.setAxis(2, dir);
    c.frame.e[12] = eye.x, c.frame.e[13] = eye.y, c.frame.e[14] = eye.z;
    c.shownFrame = c.frame;
    c.light = eye;
}

int brightness(QRgb c)
{
    return qRed(c) + qGreen(c) + qBlue(c);
}

// A layer program of square perimeter loops around (cx, cy), the travel to each loop on the way. The bed centre
// of the default volume is (125, 100).
QByteArray squares(int layers, int cx = 125, int cy = 100)
{
    QByteArray t = "G90\nG92 E0\n";
    float e = 0;
    for (int l = 0; l < layers; ++l) {
        t += "G1 Z" + QByteArray::number(0.3 * (l + 1), 'f', 3) + " F1800\n";
        for (int r = 10; r <= 30; r += 2) {
            const float x[] = {float(cx - r), float(cx + r), float(cx + r), float(cx - r), float(cx - r)};
            const float y[] = {float(cy - r), float(cy - r), float(cy + r), float(cy + r), float(cy - r)};
            t += ";segType:Travel\nG0 X" + QByteArray::number(x[0]) + " Y" + QByteArray::number(y[0]) + "\n";
            t += ";segType:Perimeter\n";
            for (int k = 1; k < 5; ++k) {
                e += 0.3f;
                t += "G1 X" + QByteArray::number(x[k]) + " Y" + QByteArray::number(y[k]) + " E" +
                     QByteArray::number(e, 'f', 3) + "\n";
            }
        }
    }
    return t;
}

class ViewTest : public gltest::GLTest
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        workspace = 0;
        workspacePosition = 0;
        view = std::make_unique<GlViewer>();
        view->resize(viewSize);
        view->frmMain = &host;
        view->project = &project;
    }
    void TearDown() override
    {
        view.reset();
        GLTest::TearDown();
    }

    Obj &addObject(const Faces &mesh)
    {
        project.objects.append(Obj(&project.cache));
        Obj &o = project.objects.last();
        Faces cached = mesh;
        o.mesh = project.cache.add(cached);
        o.meshChanged();
        return o;
    }
    // Shows page 0, 1 or 2 in its mode, with every easing at rest.
    QImage page(int p)
    {
        const EditMode modes[] = {EmSelect, EmSupport, EmGCode};
        view->setMode(modes[p]);
        workspace = p;
        workspacePosition = float(p);
        view->animate(1.0f);
        view->animate(1.0f);
        return view->renderPage();
    }
    // The pixel of a scene point under the view's camera.
    QPoint pixelOf(const V3f &p)
    {
        view->camera.apply(viewSize.width(), viewSize.height(), 3000, false, 0, 0, 0, 0);
        const V3f n = glState.mvp().project(p);
        return QPoint(int((n.x + 1) * 0.5f * viewSize.width()), int((1 - n.y) * 0.5f * viewSize.height()));
    }
    QRgb at(const QImage &img, const V3f &p) { return img.pixel(pixelOf(p)) & 0xFFFFFF; }
    void loadGCode(const QByteArray &text)
    {
        host.gcodeModel.reset(Box3f());
        host.gcodeModel.appendText(text);
        host.gcodeModel.setComplete();
    }
    QImage paintFrame() { return view->grab().toImage(); }
    // The overlay the view paints over its page on black.
    QImage overlay()
    {
        QImage img(viewSize, QImage::Format_RGB32);
        img.fill(Qt::black);
        QPainter p(&img);
        view->paintOverlay(p, 0);
        return img;
    }
    // Where the hover label (shown only with the line cursor) changes the overlay; empty where it shows none.
    QRect labelOf(const QImage &withLabel)
    {
        host.lineCursor = false;
        const QImage without = overlay();
        host.lineCursor = true;
        QRect box;
        for (int y = 0; y < withLabel.height(); ++y)
            for (int x = 0; x < withLabel.width(); ++x)
                if (withLabel.pixel(x, y) != without.pixel(x, y))
                    box |= QRect(x, y, 1, 1);
        return box;
    }

    PlainViewHost host;
    Project project;
    std::unique_ptr<GlViewer> view;
};

TEST_F(ViewTest, ObjectsPage)
{
    addObject(cube(box(-10, 0, -10, 10, 20, 10)));
    addObject(cube(box(115, 0, -10, 135, 20, 10))); // across the right wall of the 250 mm volume
    aim(view->camera, V3f(60, 60, 170), V3f(60, 30, 0));
    const QImage img = page(0);

    const QRgb sky = img.pixel(viewSize.width() / 2, 3);
    EXPECT_GT(qBlue(sky), qRed(sky) + 40) << std::hex << sky;
    const QRgb bed = at(img, V3f(60, 0, 80));
    EXPECT_GT(qBlue(bed), qRed(bed) + 60) << std::hex << bed; // 0x008ABD, lit
    EXPECT_GT(qGreen(bed), qRed(bed) + 40) << std::hex << bed;
    const QRgb face = at(img, V3f(0, 10, 10)); // 0xCCCCCC, lit
    EXPECT_LT(std::abs(qRed(face) - qGreen(face)), 30) << std::hex << face;
    EXPECT_GT(qRed(face), 0x60) << std::hex << face;
    // The pass sees through the object: the probe inside is on a face whose far side stays inside too.
    const QRgb inside = at(img, V3f(115, 10, 0)), beyond = at(img, V3f(130, 10, 10));
    EXPECT_GT(qRed(beyond), qGreen(beyond) + 60) << std::hex << beyond;
    EXPECT_LT(qRed(inside), qGreen(inside) + 30) << std::hex << inside;

    // The selection box of two cubes 40 mm apart brightens the bed between them.
    project.objects.clear();
    Faces two = cube(box(-20, 0, -5, -10, 10, 5));
    two.faces += cube(box(10, 0, -5, 20, 10, 5)).faces;
    addObject(two);
    const QImage plain = page(0);
    project.selectAll();
    const QImage selected = page(0);
    const V3f between(0, 5, 5);
    EXPECT_GT(brightness(at(selected, between)), brightness(at(plain, between)) + 20);
}

TEST_F(ViewTest, SupportPage)
{
    // An upside-down pyramid: its sides face down, overhangs seen from the side.
    const V3f apex(0, 0, 0), a(-20, 30, -20), b(20, 30, -20), c(20, 30, 20), d(-20, 30, 20);
    Faces pyramid;
    pyramid.faces << Face(apex, c, d) << Face(apex, b, c) << Face(apex, a, b) << Face(apex, d, a) << Face(a, c, b)
                  << Face(a, d, c);
    addObject(pyramid);
    aim(view->camera, V3f(0, 40, 200), V3f(0, 20, 0));
    const V3f side(0, 15, 10), top(0, 30, 0);
    host.steepness = 0;
    const QImage untinted = page(1);
    host.steepness = 45;
    const QImage tinted = page(1);
    EXPECT_NE(at(tinted, side), at(untinted, side));
    EXPECT_TRUE(gltest::colourNear(at(tinted, top), at(untinted, top), 2));

    // A bar drawn up from the plate with Shift, its top under the mouse, not yet let go.
    host.barThickness = 4;
    const QPoint foot = pixelOf(V3f(60, 0, 0)), end = pixelOf(V3f(60, 30, 0));
    view->mouse.setState(0, Qt::ShiftModifier, foot.x(), foot.y(), 0);
    view->mouse.setState(Qt::LeftButton, Qt::ShiftModifier, foot.x(), foot.y(), 0);
    view->mouse.setState(Qt::LeftButton, Qt::ShiftModifier, end.x(), end.y(), 0);
    const GlViewer::SupportPreview &preview = view->supportPreviewState();
    ASSERT_TRUE(preview.supportPreviewValid);
    const SupportBar &shown = preview.supportPreview;
    ASSERT_NEAR(shown.b.y - shown.a.y, 30, 1);
    const V3f middle = (shown.a + shown.b) * 0.5f; // about (60, 15, 0): the pixels are a few millimetres wide there
    const QImage bar = page(1);
    EXPECT_GT(brightness(at(bar, middle)), brightness(at(tinted, middle)) + 30);
}

TEST_F(ViewTest, GCodePageShowsPerimetersWithoutTravel)
{
    aim(view->camera, V3f(0, 120, 1), V3f(0, 0, 0)); // from above: the tubes' tops face the light
    const auto count = [](const QImage &img, const std::function<bool(QRgb)> &test) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += test(img.pixel(x, y));
        return n;
    };
    const auto white = [](QRgb c) { return qRed(c) > 0xE0 && qGreen(c) > 0xE0 && qBlue(c) > 0xE0; };
    const auto travel = [](QRgb c) { return bool(gltest::colourNear(c, 0xCCFF00, 0x30)); };
    const QImage empty = page(2);
    loadGCode(squares(2));
    const QImage img = page(2);
    EXPECT_GT(count(img, white), count(empty, white) + 100);
    EXPECT_EQ(count(img, travel), 0);
    EXPECT_GT(view->lastFrameStats().gcodeDrawCount, 0);
}

TEST_F(ViewTest, PreviewOnBlackWithRectangularPlatformAndOpaqueHead)
{
    loadGCode(squares(1, 50, 50));
    host.plainOptions.circular = true;
    Camera camera;
    camera.reset(true);
    aim(camera, V3f(0, 150, 150), V3f(0, 0, 0));
    const Camera own = view->camera;
    const WorkArea small = [] {
        WorkArea w;
        w.width = w.depth = 100, w.height = 100, w.originX = w.originZ = 50, w.dirX = 1, w.dirZ = -1;
        return w;
    }();
    previewHighlight = PreviewHighlight();
    const QImage img = view->renderPreview(&host.gcodeModel, 320, 240, camera, nullptr, 0, 1, V3f(0, 0.3f, 0), small);

    // Afterwards the view is as it was.
    EXPECT_EQ(view->camera.frame, own.frame);
    EXPECT_EQ(view->camera.shownFrame, own.frame);
    EXPECT_EQ(host.workAreaOverride.width, 0);
    EXPECT_EQ(host.workArea().width, 250);
    EXPECT_FALSE(previewHighlight.enabled);

    EXPECT_EQ(img.size(), QSize(320, 240));
    EXPECT_EQ(img.pixel(2, 2) & 0xFFFFFF, 0u);
    // The corner of the 100 mm platform, outside the circle the options ask for.
    view->camera = camera;
    const auto previewPixel = [&](const V3f &p) {
        view->camera.apply(320, 240, 1000, false, 0, 0, 0, 0);
        const V3f n = glState.mvp().project(p);
        return img.pixel(int((n.x + 1) * 160), int((1 - n.y) * 120)) & 0xFFFFFF;
    };
    const QRgb corner = previewPixel(V3f(46, 0, 46));
    EXPECT_GT(brightness(corner), 0x60) << std::hex << corner;
    EXPECT_LT(std::abs(qRed(corner) - qBlue(corner)), 16) << std::hex << corner;
    const QRgb head = previewPixel(V3f(0, 8, 0)); // copper or gold
    EXPECT_GT(qRed(head), qBlue(head) + 40) << std::hex << head;
}

TEST_F(ViewTest, WithoutAProjectNothingIsDrawn)
{
    addObject(cube(box(-10, 0, -10, 10, 20, 10)));
    const QImage first = page(0);
    view->project = nullptr;
    EXPECT_EQ(page(0), first); // the frame buffer keeps what it had
    view->project = &project;
    view->frmMain = nullptr;
    EXPECT_EQ(page(0), first);
}

TEST_F(ViewTest, PageCacheOfAWorkspaceChange)
{
    const struct
    {
        int from, to;
        bool cached[3];
    } cases[] = {{0, 2, {true, true, false}}, {1, 2, {false, true, false}}, {2, 0, {false, true, true}}};
    for (const auto &c : cases) {
        view->setMode(c.to == 2 ? EmGCode : EmSelect);
        workspace = c.to;
        workspacePosition = float(c.from);
        view->previousWorkspace = c.from;
        view->pageCacheStale = true;
        paintFrame();
        EXPECT_FALSE(view->pageCacheStale);
        EXPECT_EQ(view->mode, c.to == 2 ? EmGCode : EmSelect);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(!view->cachedPage(i).isNull(), c.cached[i]) << c.from << "->" << c.to << " page " << i;
    }
    // The support page is drawn on the purple ground.
    const QRgb ground = at(view->cachedPage(1), V3f(-60, 0, 60));
    EXPECT_GT(qRed(ground), qGreen(ground) + 40) << std::hex << ground;

    // Sliding from 0 halfway toward 1, the cached page 1 stands beside the current page 0; at rest only the
    // current one shows.
    const int w = viewSize.width(), h = viewSize.height();
    const auto rightHalf = [&](const QImage &img) {
        return img.copy(w / 2, 0, w / 2, h).convertToFormat(QImage::Format_RGB32);
    };
    const QImage page1LeftHalf = view->cachedPage(1).copy(0, 0, w / 2, h).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(workspace, 0);
    workspacePosition = 0.5f;
    EXPECT_EQ(rightHalf(paintFrame()), page1LeftHalf);
    workspacePosition = 0;
    EXPECT_NE(rightHalf(paintFrame()), page1LeftHalf);
}

TEST_F(ViewTest, CursorOnACubeTopByBothDepthPaths)
{
    addObject(cube(box(-10, 0, -10, 10, 20, 10)));
    aim(view->camera, V3f(0, 150, 200), V3f(0, 0, 0));
    const QPoint mouse = pixelOf(V3f(2, 20, 3));
    view->mouse.setState(0, 0, mouse.x(), mouse.y(), 0);
    for (const bool singlePixel : {true, false}) {
        view->renderer.singlePixelDepth = singlePixel;
        workspace = 0;
        workspacePosition = 0;
        paintFrame();
        EXPECT_EQ(view->renderer.hasDepthTexture(), !singlePixel);
        const V3f &c = view->cursor3D;
        EXPECT_NEAR(c.y, 20, 0.5) << singlePixel;
        EXPECT_NEAR(c.x, 2, 1.5) << singlePixel;
        EXPECT_NEAR(c.z, 3, 1.5) << singlePixel;
    }
}

TEST_F(ViewTest, MirroredMachineXKeepsTheGCodeLit)
{
    loadGCode(squares(3, 0, 0));
    aim(view->camera, V3f(0, 90, 90), V3f(0, 0, 0));
    host.plainOptions.area.originX = 125; // the machine origin in the middle: the squares stay in place
    host.plainOptions.area.originZ = 100;
    const QImage plain = page(2);
    host.gcodeModel.reset(Box3f());
    const QImage empty = page(2);
    loadGCode(squares(3, 0, 0));
    host.plainOptions.area.dirX = -1;
    const QImage mirrored = page(2);
    qint64 a = 0, b = 0, n = 0;
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x)
            if (plain.pixel(x, y) != empty.pixel(x, y)) {
                a += brightness(plain.pixel(x, y));
                b += brightness(mirrored.pixel(x, y));
                ++n;
            }
    ASSERT_GT(n, 1000);
    EXPECT_NEAR(double(b) / double(a), 1.0, 0.05);
}

TEST_F(ViewTest, LineCursorOnAClearedModelDrawsNoRange)
{
    loadGCode(squares(3));
    host.lineCursor = true;
    host.lineBoxOn = true;
    host.firstLine = 0;
    host.line = 40;
    host.currentLayer = 2;
    const QImage before = page(2);
    EXPECT_FALSE(labelOf(overlay()).isEmpty());
    host.gcodeModel.reset(Box3f()); // the panel still points at layer 2 and line 40
    const QImage after = page(2);
    EXPECT_NE(after.pixel(viewSize.width() / 2, 3), qRgb(0, 0, 0)); // a picture, not the error text
    EXPECT_TRUE(labelOf(overlay()).isEmpty());
    EXPECT_NE(before, after);
}

TEST_F(ViewTest, HoverLabelLeadsUpFromTheHeadOfTheLineCursor)
{
    loadGCode(squares(3));
    aim(view->camera, V3f(0, 150, 150), V3f(0, 0, 0));
    host.lineCursor = true;
    host.lineBoxOn = true;
    host.line = 40;
    host.currentLayer = 2;
    page(2);
    const SelectedSegment *head = host.gcodeHead();
    ASSERT_TRUE(head && head->valid);
    const V3f &s = head->position;
    const QPoint anchor = pixelOf(host.workArea().machineMatrix().transformPoint(V3f(s.x, s.z, s.y)));
    const QRect label = labelOf(overlay());
    ASSERT_FALSE(label.isEmpty());
    EXPECT_NEAR(label.left(), anchor.x(), 2);
    EXPECT_NEAR(label.bottom(), anchor.y(), 2);
    EXPECT_GT(label.width(), 26); // the leader and the text at its end
}

TEST_F(ViewTest, FlatClipHoverBoxIsDrawnAndKeptATenthHigh)
{
    aim(view->camera, V3f(0, 120, 120), V3f(0, 0, 0));
    const QImage without = page(2);
    host.clipHoverBox = Box3f(V3f(-40, 0, -40), V3f(40, 0, 40));
    const QImage with = page(2);
    EXPECT_EQ(host.clipHoverBox.max.y, 0.1f);
    EXPECT_EQ(host.clipHoverBox.min, V3f(-40, 0, -40));
    const QRgb c = at(with, V3f(0, 0.1f, 0)), o = at(without, V3f(0, 0.1f, 0));
    EXPECT_GT(qRed(c) + qGreen(c) - 2 * qBlue(c), qRed(o) + qGreen(o) - 2 * qBlue(o) + 30) << std::hex << c << " " << o;
}

TEST_F(ViewTest, KeyFramePath)
{
    aim(view->camera, V3f(0, 100, 200), V3f(0, 40, 0));
    host.pathVisible = false;
    const QImage none = page(0);
    host.pathVisible = true;
    EXPECT_EQ(page(0), none); // no key frames: nothing

    const V3f e0(-60, 40, 0), e1(0, 70, 0), e2(60, 40, 0);
    host.keyEyes = {e1};
    host.currentKey = 0;
    const QImage one = page(0);
    const QRgb marker = at(one, e1), there = at(none, e1);
    EXPECT_GT(qRed(marker), qRed(there) + 40) << std::hex << marker;   // the red marker of the current frame
    EXPECT_GT(qBlue(marker), qBlue(there) + 20) << std::hex << marker; // the blue one of the virtual frame
    EXPECT_TRUE(gltest::colourNear(at(one, (e0 + e1) * 0.5f), at(none, (e0 + e1) * 0.5f), 2)); // no tubes

    host.keyEyes = {e0, e1, e2};
    host.currentKey = 2;
    const QImage three = page(0);
    const QRgb tube = at(three, (e0 + e1) * 0.5f), bare = at(none, (e0 + e1) * 0.5f);
    EXPECT_GT(qGreen(tube), qGreen(bare) + 40) << std::hex << tube;
    const QRgb first = at(three, e0), current = at(three, e2);
    EXPECT_GT(qBlue(first), qBlue(at(none, e0)) + 20) << std::hex << first;
    EXPECT_GT(qRed(current) - qRed(at(none, e2)), qRed(first) - qRed(at(none, e0)) + 40);
}

// The window's frames draw a large G-code page a few layers at a time over the frame buffer they keep, and end
// on the very picture drawn in one go; a job in between, or a change of what the page shows, starts it afresh.
TEST_F(ViewTest, GCodePageInFramesEndsOnThePictureDrawnInOneGo)
{
    aim(view->camera, V3f(0, 120, 120), V3f(0, 0, 0));
    loadGCode(squares(12));
    const QImage whole = page(2);
    view->gcodeFrameBudgetMs = 0; // one layer a frame
    const auto framePage = [&] {
        view->grabNextFrame = true;
        paintFrame();
        return view->grabbedFrame;
    };
    const auto framesToWhole = [&] {
        int frames = 1;
        QImage last = framePage();
        for (; !view->pictureWhole() && frames < 100; ++frames)
            last = framePage();
        return std::make_pair(frames, last);
    };

    const QImage first = framePage();
    EXPECT_FALSE(view->pictureWhole());
    EXPECT_NE(first, whole);
    framePage();
    // A preview of the view's size draws over the frame buffer between two frames: the page starts afresh.
    Camera other;
    aim(other, V3f(0, 150, 0.1f), V3f(0, 0, 0));
    view->renderPreview(&host.gcodeModel, viewSize.width(), viewSize.height(), other, nullptr, 3, 0, V3f(),
                        host.workArea());
    auto [frames, last] = framesToWhole();
    EXPECT_EQ(frames, 12);
    EXPECT_EQ(last, whole);
    EXPECT_EQ(framePage(), whole); // kept, not drawn again
    EXPECT_TRUE(view->pictureWhole());

    host.currentLayer = 5;
    std::tie(frames, last) = framesToWhole();
    EXPECT_EQ(frames, 6);
    view->gcodeFrameBudgetMs = 100000;
    EXPECT_EQ(last, page(2));
    aim(view->camera, V3f(0, 120, 100), V3f(0, 0, 0));
    const QImage turned = framePage();
    EXPECT_TRUE(view->pictureWhole());
    EXPECT_EQ(turned, page(2));
    EXPECT_NE(turned, last);
}

// What fails in one paint fails in the next: the reason is said once, not at every repaint.
TEST_F(ViewTest, AFailingPaintIsSaidOnce)
{
    struct FailingHost : PlainViewHost
    {
        bool showLegend() const override { throw QStringLiteral("the legend cannot be read"); }
    } failing;
    view->frmMain = &failing;
    view->setMode(EmGCode);
    QStringList said;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            said << box->text();
            box->done(QMessageBox::Ok);
        }
    });
    answer.start(5);
    view->show();
    for (int i = 0; i < 5; ++i) {
        view->repaint();
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 100)
            QCoreApplication::processEvents();
    }
    view->hide();
    view->frmMain = &host;
    EXPECT_EQ(said, QStringList{"the legend cannot be read"});
}

} // namespace test_glviewer
