// Slicing from the main window: in the background with the program shown as it comes, for the slicer dialogs
// with or without showing the result, and through the developer switch; the slicer's refusals and a slice
// started while one runs.
#include "common/devswitch.h"
#include "slicer/editor/gcodenames.h"
#include "tests/common/logcapture.h"
#include "tests/editor/editorfixture.h"
#include "tests/model/meshtestsupport.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <climits>

namespace test_windowslicing {

using namespace editortest;

// What the window shows of its program, and whether it is free again.
struct WindowState
{
    QByteArray text;
    QString label;
    QString name;
    int layers = 0;
    QByteArray modelText;
    bool busy = false;
    bool inputEnabled = true;
    bool buttonsEnabled = true;
};

WindowState stateOf(const FrmMain &w)
{
    return {w.program->text(),
            w.ui->lGCodeFileName->text(),
            w.program->name(),
            w.gcodeModel.layerCount(),
            w.gcodeModel.text(),
            w.isBusy(),
            w.ui->centralWidget->isEnabled(),
            btnSys.enabled};
}

void expectSame(const WindowState &got, const WindowState &want)
{
    EXPECT_EQ(got.text, want.text);
    EXPECT_EQ(got.label, want.label);
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.layers, want.layers);
    EXPECT_EQ(got.modelText, want.modelText);
    EXPECT_FALSE(got.busy);
    EXPECT_TRUE(got.inputEnabled);
    EXPECT_TRUE(got.buttonsEnabled);
}

// Runs fn at the first chance the window's running operation gives the event loop.
void duringRun(std::function<void()> fn)
{
    QTimer::singleShot(0, std::move(fn));
}

class WindowSlicing : public ::testing::Test
{
public:
    void SetUp() override
    {
        seedLaterStart();
        w = openWindow();
    }
    void addBox(const QString &file, const V3f &size = V3f(20, 10, 30)) { w->addObj(writeBoxModel(file, size)); }
    // A program loaded from a file, to see whether a failed slice puts it back.
    void showEarlierProgram()
    {
        const QString path = testsupport::writeTempFile("earlier.gcode", "G1 Z0.2\nG1 X10 Y10 E1\nG1 Z0.4\nG1 X5 E2\n");
        w->loadGCode(readFile(path, true), path);
        w->program->setName("earlier");
    }
    std::unique_ptr<FrmMain> w;
};

TEST_F(WindowSlicing, BackgroundSliceShowsTheProgramAsItComes)
{
    addBox("cube.stl");
    // The slicer hands the window a chunk only every 200 ms: this block slices for well past that span, so chunks
    // come while the slice runs (a small project's program would come whole at its end).
    addBox("block.stl", V3f(100, 100, 180));
    LogCapture log;
    int shownBytes = -1; // the least of the program shown with layers while the window was busy
    bool busySeen = false, lockedSeen = false;
    QString labelSeen;
    // Whenever the slice lets events through.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!w->isBusy())
            return;
        busySeen = true;
        lockedSeen = !w->ui->centralWidget->isEnabled() && !btnSys.enabled;
        if (w->gcodeModel.layerCount() > 0 && shownBytes < 0)
            shownBytes = w->gcodeModel.text().size();
        labelSeen = w->ui->lGCodeFileName->text();
    });
    watch.start(0);
    w->sliceBackground();

    EXPECT_TRUE(busySeen);
    EXPECT_TRUE(lockedSeen);
    // Layers showed while part of the program was still to come: the last chunk alone would bring all of it.
    EXPECT_GT(shownBytes, 0);
    EXPECT_LT(shownBytes, w->program->text().size());
    EXPECT_EQ(labelSeen, "Unsaved GCode: ");
    const QStringList lines = log.lines();
    const int start = int(lines.indexOf("bkg slicer"));
    ASSERT_GE(start, 0);
    ASSERT_GE(lines.size(), start + 4);
    EXPECT_EQ(lines[start + 1], "bkg slicer 1");
    const int end = int(lines.indexOf("bkg slicer 2", start + 2));
    ASSERT_GT(end, start);
    ASSERT_GT(lines.size(), end + 1);
    bool isNumber = false;
    EXPECT_GE(lines[end + 1].toInt(&isNumber), 0);
    EXPECT_TRUE(isNumber) << lines[end + 1].toStdString();

    EXPECT_EQ(w->program->name(), "cube");
    EXPECT_EQ(w->ui->viewer->mode, EmGCode);
    EXPECT_EQ(w->ui->lGCodeFileName->text(), "Unsaved GCode: ");
    EXPECT_TRUE(w->program->text().contains(";segType:"));
    EXPECT_EQ(w->gcodeModel.text(), w->program->text());
    EXPECT_EQ(w->gcodeModel.completeLayers(), INT_MAX);
    EXPECT_EQ(w->ui->slGCodeAdditionalLayers->value(), w->ui->slGCodeAdditionalLayers->maximum());
    EXPECT_EQ(w->ui->seGCodeLayer->maximum(), w->gcodeModel.layerCount() - 1);
    EXPECT_FALSE(w->isBusy());
    EXPECT_TRUE(w->ui->centralWidget->isEnabled());
    EXPECT_TRUE(btnSys.enabled);
}

// A request while a slice runs would empty the model that the running slice fills.
TEST_F(WindowSlicing, RequestsDuringASliceAreIgnored)
{
    addBox("cube.stl");
    w->sliceNow([](int, const QByteArray &) {}, true);
    const QByteArray alone = w->program->text();
    w->program->keepText(QByteArray());

    LogCapture log;
    w->setEditMode(EmGCode);
    std::string nested = "not run";
    duringRun([&] {
        EXPECT_TRUE(w->handleKeyPress("Ctrl+Shift+L"));
        w->sliceBackground();
        nested = testsupport::thrownText([&] { w->sliceNow([](int, const QByteArray &) {}, true); });
        EXPECT_TRUE(w->handleKeyPress("Ctrl+N")); // clearing is no way around it either
    });
    w->sliceBackground();
    EXPECT_EQ(nested, "FATAL ERROR: Already slicing.");
    EXPECT_EQ(log.count("bkg slicer"), 1);
    EXPECT_EQ(w->program->text(), alone);
    EXPECT_EQ(w->gcodeModel.text(), alone);
    EXPECT_EQ(w->ui->lGCodeFileName->text(), "Unsaved GCode: ");
}

// Every slice refuses what cannot be printed, with the slicer's own words; the window is free again and shows
// what it showed before, also when the refusal came after the program had begun to show.
TEST_F(WindowSlicing, RefusedSlicesPutBackWhatWasShown)
{
    const struct
    {
        const char *name;
        std::function<void(WindowSlicing &)> build;
        QStringList says;
    } cases[] = {
        {"an object beyond the volume",
         [](WindowSlicing &t) {
             t.addBox("small.stl");
             testsupport::answerNextModal(QMessageBox::Ok); // the window says that it does not fit
             t.addBox("wide.stl", V3f(300, 10, 20));
         },
         {"wide reaches 25 mm beyond the left side and 25 mm beyond the right side of the 250 x 200 x 200 mm build "
          "volume",
          "1 of 2 objects reach beyond the build volume"}},
        {"an empty project", [](WindowSlicing &) {}, {"nothing to print: no layer of the empty project"}},
        {"a flat sheet",
         [](WindowSlicing &t) { t.addBox("sheet.stl", V3f(20, 0, 20)); },
         {"nothing to print: no layer of sheet holds a path to extrude"}},
        {"a pyramid on its tip",
         [](WindowSlicing &t) {
             t.w->addObj(testsupport::writeTempFile("tip.stl", meshtest::pyramidOnItsTip(20, 10).exportData(".stl")));
         },
         {"nothing to print on the first layer: the first layer of tip that holds a path to extrude begins at X ",
          " Z 0.6 mm: the model touches the plate only at points or edges"}},
        {"a cube on one corner beside one on the plate",
         [](WindowSlicing &t) {
             t.addBox("cube.stl");
             t.w->addObj(testsupport::writeTempFile("corner.stl", meshtest::cubeOnCorner(20).exportData(".stl")));
         },
         {"nothing to print on the first layer: the first layer of corner that holds a path to extrude begins at X ",
          " mm: the model touches the plate only at points or edges"}},
        {"a skirt around an object at the edge",
         [](WindowSlicing &t) { t.addBox("edge.stl", V3f(249, 5, 199)); },
         {"the Skirt paths reach ", "the printed paths reach beyond the build volume"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        w.reset();
        w = openWindow();
        c.build(*this);
        showEarlierProgram();
        const WindowState before = stateOf(*w);
        for (bool background : {true, false}) {
            SCOPED_TRACE(background ? "in the background" : "for a dialog");
            const QString said = QString::fromStdString(testsupport::thrownText([&] {
                if (background)
                    w->sliceBackground();
                else
                    w->sliceNow([](int, const QByteArray &) {}, false);
            }));
            for (const QString &s : c.says)
                EXPECT_TRUE(said.contains(s)) << said.toStdString();
            expectSame(stateOf(*w), before);
        }
    }
}

TEST_F(WindowSlicing, SliceForTheDialogsKeepsTheProgramAndShowsItWhenAsked)
{
    const QString project = writeProject("bracket.stprj", {"part.stl"});
    ASSERT_TRUE(w->fileOps.open(project, false));
    showEarlierProgram();
    const WindowState shown = stateOf(*w);
    int calls = 0;
    w->sliceNow([&](int, const QByteArray &) { ++calls; }, true);
    EXPECT_GT(calls, 0);
    EXPECT_TRUE(w->program->text().contains(";segType:"));
    EXPECT_EQ(w->program->name(), "bracket");
    // Not shown: the view and its label stay with the earlier program until the dialogs load it.
    EXPECT_EQ(w->ui->lGCodeFileName->text(), shown.label);
    EXPECT_EQ(w->gcodeModel.text(), shown.modelText);

    w->sliceNow([](int, const QByteArray &) {}, false);
    EXPECT_EQ(w->ui->lGCodeFileName->text(), "Unsaved GCode: " + project);
    EXPECT_EQ(w->gcodeModel.text(), w->program->text());
    EXPECT_EQ(w->ui->viewer->mode, EmGCode);
}

// A part raised 5 mm prints from the plate up: the window says so once the slice is done. On generated columns it
// prints where it stands, and nothing is said.
TEST_F(WindowSlicing, APartBroughtDownToThePlateIsSaid)
{
    addBox("raised.stl", V3f(20, 10, 20));
    Obj &o = w->project.objects.first();
    o.transform = M44f::translation(0, 5, 0) * o.transform;
    const QString note = "the slice starts at Z 5 mm, the lowest point of the objects and supports: everything prints "
                         "5 mm lower than it stands in the scene, from the plate up";
    for (bool columns : {false, true}) {
        if (columns)
            w->project.generateSupports({3, 45, w->slicerParams.ExtrusionWidth}, [] {});
        for (bool background : {false, true}) {
            SCOPED_TRACE(testing::Message() << (columns ? "on columns" : "alone") << ", "
                                            << (background ? "in the background" : "for a dialog"));
            QString seen;
            QPointer<QObject> answer =
                testsupport::answerNextModal(QMessageBox::Ok, [&](const QString &text) { seen = text; });
            if (background)
                w->sliceBackground();
            else
                w->sliceNow([](int, const QByteArray &) {}, false);
            EXPECT_TRUE(seen.isEmpty()) << "said during the slice";
            QCoreApplication::processEvents();
            delete answer;
            EXPECT_EQ(seen, columns ? QString() : note);
            EXPECT_EQ(w->program->text().contains(note.toUtf8()), !columns);
        }
    }
}

TEST_F(WindowSlicing, DeveloperSwitchSlicesAtEveryTick)
{
    addBox("cube.stl");
    const QString sw = devSwitchPath("c:/hdConsts.dat");
    ASSERT_TRUE(writeFile(sw, QByteArray()));
    LogCapture log;
    w->tick(0.015f);
    EXPECT_TRUE(w->program->text().contains(";segType:"));
    EXPECT_EQ(w->gcodeModel.text(), w->program->text());
    w->project.objects.first().selected = true;
    w->removeObj();
    addBox("other.stl", V3f(10, 10, 10));
    w->tick(0.015f);
    EXPECT_EQ(w->program->name(), "other");

    // Not into a running operation.
    w->program->keepText(QByteArray());
    {
        const BusyGuard busy = w->holdBusy();
        w->tick(0.015f);
    }
    EXPECT_TRUE(w->program->text().isEmpty());
    ASSERT_TRUE(removeFile(sw));
    w->tick(0.015f);
    EXPECT_TRUE(w->program->text().isEmpty());
}

} // namespace test_windowslicing
