// G-code in the main window: loading (files, drops, "open " and "showline " messages, XCode streams), saving and
// clearing, by the toolbar and the keys of the GCode mode.
#include "common/ipc.h"
#include "common/widgetstate.h"
#include "common/xcode.h"
#include "slicer/editor/gcodenames.h"
#include "slicer/view/overlay.h"
#include "tests/common/waituntil.h"
#include "tests/common/xcodestream.h"
#include "tests/editor/editorfixture.h"

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace test_windowgcode {

using namespace editortest;

// An XCode stream of one perimeter move.
QByteArray xcodeStream()
{
    return xcodetest::XCode().move(0, 0x03, {6400, 13120}).data;
}

Btn *button(int page, const QString &caption)
{
    for (BtnGrp *g : std::as_const(btnSys))
        if (g->page == page)
            for (Btn *b : std::as_const(*g))
                if (b->caption == caption)
                    return b;
    return nullptr;
}

bool isEnabled(Btn *b)
{
    return b && b->isEnabled();
}

class WindowGCode : public ::testing::Test
{
protected:
    void SetUp() override
    {
        seedLaterStart();
        w = openWindow();
    }
    QString label() const { return w->ui->lGCodeFileName->text(); }
    // The next file dialog: its caption and proposed file are noted, and it is accepted with path, or cancelled
    // for an empty one.
    void answerFileDialog(const QString &path)
    {
        testsupport::onNextFileDialog([this, path](QFileDialog *d) {
            caption = d->windowTitle();
            proposed = editortest::proposedFile(d);
            if (path.isEmpty()) {
                d->reject();
                return;
            }
            d->findChild<QLineEdit *>("fileNameEdit")->setText(path);
            static_cast<QDialog *>(d)->accept();
        });
    }
    // Saves by the key of the GCode mode into path; the text of a message box that follows, if any.
    QString saveTo(const QString &path)
    {
        QString said;
        answerFileDialog(path);
        const QPointer<QObject> answer = testsupport::answerNextModal(
            QMessageBox::Ok, [&](const QString &text) { said = text; }, 1500);
        w->setEditMode(EmGCode);
        EXPECT_TRUE(w->handleKeyPress("Ctrl+S"));
        QCoreApplication::processEvents();
        delete answer;
        return said;
    }
    std::unique_ptr<FrmMain> w;
    QString caption, proposed;
};

TEST_F(WindowGCode, ClearLoadAndTheirButtons)
{
    // Right after start: no program, nothing to clear or save; loading is offered.
    EXPECT_EQ(label(), "Empty GCode ");
    EXPECT_FALSE(isEnabled(button(2, "Clear")));
    EXPECT_FALSE(isEnabled(button(2, "Save")));
    EXPECT_TRUE(isEnabled(button(2, "Load")));

    const QString path = testsupport::writeTempFile("tower.gcode", towerProgram(120));
    answerFileDialog(path);
    button(2, "Load")->click();
    EXPECT_EQ(caption, "Open GCode");
    EXPECT_EQ(label(), path);
    EXPECT_EQ(w->program->text(), towerProgram(120));
    EXPECT_EQ(w->gcodeModel.layerCount(), 120);
    EXPECT_EQ(w->ui->seGCodeLayer->value(), 119);
    EXPECT_EQ(w->gcodeModel.completeLayers(), INT_MAX);
    EXPECT_TRUE(isEnabled(button(2, "Clear")));
    EXPECT_TRUE(isEnabled(button(2, "Save")));

    // A cancelled dialog changes nothing.
    answerFileDialog(QString());
    w->on_bLoadGCode_clicked();
    EXPECT_EQ(label(), path);

    w->setEditMode(EmMove);
    button(2, "Clear")->click();
    EXPECT_EQ(w->ui->viewer->mode, EmGCode);
    EXPECT_EQ(label(), "Empty GCode ");
    EXPECT_TRUE(w->program->text().isEmpty());
    EXPECT_EQ(w->gcodeModel.layerCount(), 0);
    EXPECT_FALSE(w->ui->seGCodeLayer->isEnabled());
    EXPECT_EQ(w->currentGCodeLine(), -1);
    EXPECT_FALSE(isEnabled(button(2, "Clear")));
}

TEST_F(WindowGCode, KeysOfTheGCodeMode)
{
    const QString path = testsupport::writeTempFile("k.gcode", towerProgram(3));
    w->setEditMode(EmGCode);
    answerFileDialog(path);
    EXPECT_TRUE(w->handleKeyPress("Ctrl+O"));
    EXPECT_EQ(caption, "Open GCode");
    EXPECT_EQ(label(), path);
    EXPECT_TRUE(w->fileOps.fileName.isEmpty());

    // While an operation runs, the keys that would replace the program are taken but not run.
    {
        const BusyGuard busy = w->holdBusy();
        EXPECT_TRUE(w->handleKeyPress("Ctrl+N"));
        EXPECT_EQ(label(), path);
    }
    EXPECT_TRUE(w->handleKeyPress("Ctrl+N"));
    EXPECT_EQ(label(), "Empty GCode ");
    // In the other modes the same keys are the project's.
    w->setEditMode(EmMove);
    w->addObj(writeBoxModel("a.stl"));
    testsupport::answerNextModal(QMessageBox::Discard);
    EXPECT_TRUE(w->handleKeyPress("Ctrl+N"));
    EXPECT_TRUE(w->project.objects.isEmpty());
    EXPECT_EQ(label(), "Empty GCode ");
}

TEST_F(WindowGCode, SavingProposesANameAndNamesTheFileAfterwards)
{
    const QString folder = dialogFolder("gcode");
    // No program: the label is the proposal and an empty file is written.
    EXPECT_EQ(saveTo(folder + "empty.gcode"), QString());
    EXPECT_EQ(caption, "Save GCode");
    EXPECT_EQ(proposed, folder + "Empty GCode ");
    EXPECT_EQ(readFile(folder + "empty.gcode", true), QByteArray());
    EXPECT_EQ(label(), folder + "empty.gcode");

    // A sliced project proposes its base name with ".gcode" in the remembered folder.
    const QString project = writeProject("bracket.stprj", {"part.stl"});
    ASSERT_TRUE(w->fileOps.open(project, false));
    w->sliceNow([](int, const QByteArray &) {}, false);
    ASSERT_EQ(label(), "Unsaved GCode: " + project);
    const QString saved = testsupport::tempRoot() + "/kept/bracket-1.gcode";
    const QString remembered = dialogFolder("gcode");
    EXPECT_EQ(saveTo(saved), QString());
    EXPECT_EQ(proposed, remembered + "bracket.gcode");
    EXPECT_EQ(readFile(saved, true), w->program->text());
    EXPECT_EQ(label(), saved);
    // The folder is remembered for the next time.
    EXPECT_EQ(dialogFolder("gcode"), testsupport::tempRoot() + "/kept/");

    // An untitled project proposes the name its first object gives a printed file.
    w->fileOps.clickNew();
    w->addObj(writeBoxModel("cube.stl"));
    w->sliceNow([](int, const QByteArray &) {}, false);
    ASSERT_EQ(label(), "Unsaved GCode: ");
    saveTo(QString());
    EXPECT_EQ(proposed, dialogFolder("gcode") + "cube.gcode");
    EXPECT_EQ(label(), "Unsaved GCode: ");
}

// A file that did not get the program must not become the name that printing sends.
TEST_F(WindowGCode, AFailedWriteIsSaidAndKeepsTheLabel)
{
    w->loadGCode(towerProgram(50), "Unsaved GCode: x.stprj");
    const QString notAFolder = testsupport::writeTempFile("plain-file", "x");
    const QString readOnly = testsupport::tempRoot() + "/read-only";
    ASSERT_TRUE(QDir().mkpath(readOnly));
    ASSERT_EQ(::chmod(QFile::encodeName(readOnly).constData(), 0555), 0);
    struct Case
    {
        const char *name;
        QString path;
        long sizeLimit; // bytes a file of this process may grow to; 0 for no limit
    };
    QVector<Case> cases = {
        {"below a plain file", notAFolder + "/out.gcode", 0},
        {"on a full disk", testsupport::tempRoot() + "/full.gcode", 100},
    };
    // The superuser writes into read-only folders.
    if (::geteuid() != 0)
        cases.push_back({"into a read-only folder", readOnly + "/out.gcode", 0});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString said;
        const auto save = [&] { said = saveTo(c.path); };
        if (c.sizeLimit)
            testsupport::withFileSizeLimit(c.sizeLimit, save);
        else
            save();
        EXPECT_TRUE(said.startsWith("Cannot write \"" + c.path + "\": ")) << said.toStdString();
        EXPECT_EQ(label(), "Unsaved GCode: x.stprj");
        EXPECT_FALSE(fileExists(c.path));
    }
}

TEST_F(WindowGCode, XCodeIsKeptConverted)
{
    const QString path = testsupport::writeTempFile("print.zcode", xcodeStream());
    ASSERT_TRUE(w->openFile(path, true));
    EXPECT_EQ(w->program->text(), processXCode(xcodeStream()));
    EXPECT_TRUE(w->program->text().startsWith(";segType:Perimeter\r\nG1X10.000Y20.500"));
    EXPECT_EQ(w->gcodeModel.text(), w->program->text());
    const QString saved = testsupport::tempRoot() + "/converted.gcode";
    saveTo(saved);
    EXPECT_EQ(readFile(saved, true), w->program->text());
}

// A damaged XCode file is refused with where it breaks: the window keeps the program it showed, so that neither
// Save nor Print hands on a part of a program as all of it.
TEST_F(WindowGCode, ADamagedXCodeFileIsRefusedWithWhereItBreaks)
{
    const xcodetest::XCode print = xcodetest::smallPrint();
    const struct
    {
        const char *name;
        QByteArray data;
        int damagedRecord; // index into the print's records
    } cases[] = {
        {"cut.zcode", print.cut(6, 5), 6},
        {"flipped.zcode", print.flipped(2, xcodetest::LengthByte, 0), 2},
    };
    const QString shown = testsupport::writeTempFile("shown.gcode", towerProgram(10));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = testsupport::writeTempFile(c.name, c.data);
        const QString where = QString("It reads whole only up to byte %1 of %2")
                                  .arg(print.recordStarts[c.damagedRecord])
                                  .arg(c.data.size());

        // Named at start: said in a box, and the window has no program to save or print.
        w.reset();
        seedLaterStart();
        QString said;
        {
            const QPointer<QObject> answer =
                testsupport::answerNextModal(QMessageBox::Ok, [&](const QString &text) { said = text; });
            w = openWindow(path);
            delete answer;
        }
        EXPECT_TRUE(said.startsWith("The XCode program is damaged: ")) << said.toStdString();
        EXPECT_TRUE(said.contains(where)) << said.toStdString();
        EXPECT_EQ(label(), "Empty GCode ");
        EXPECT_TRUE(w->program->text().isEmpty());
        EXPECT_EQ(w->gcodeModel.layerCount(), 0);
        EXPECT_FALSE(isEnabled(button(2, "Save")));

        // Opened over a program: that program stays, with its label and the page that was shown.
        ASSERT_TRUE(w->openFile(shown, true));
        w->setEditMode(EmMove);
        const std::string thrown = testsupport::thrownText([&] { w->openFile(path, true); });
        EXPECT_NE(thrown.find(where.toStdString()), std::string::npos) << thrown;
        EXPECT_EQ(label(), shown);
        EXPECT_EQ(w->program->text(), towerProgram(10));
        EXPECT_EQ(w->gcodeModel.layerCount(), 10);
        EXPECT_EQ(w->ui->viewer->mode, EmMove);
    }
}

// A file that holds no program (random bytes, a mesh written as text) is refused with the reason, whichever way it
// is opened; the program shown stays, an unsaved slice too.
TEST_F(WindowGCode, AFileThatIsNoProgramIsRefusedAndTheProgramShownStays)
{
    std::mt19937 random(92);
    QByteArray noise(200 * 1024, '\0');
    for (char &c : noise)
        c = char(random());
    const struct
    {
        const char *name;
        QByteArray data;
        const char *reason;
    } cases[] = {
        {"noise.gcode", noise, "is not GCode: "},
        {"part.gcode", "solid part\n facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n  endloop\nendsolid part\n",
         "is not GCode: no line holds a G, M or T command; line 1 reads \"solid part\""},
    };
    const QString unsaved = unsavedGCodeLabel(QString());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = testsupport::writeTempFile(c.name, c.data);
        w->loadGCode(towerProgram(10), unsaved);
        const std::string thrown = testsupport::thrownText([&] { w->openFile(path, true); });
        EXPECT_EQ(thrown.rfind(("\"" + path + "\" ").toStdString() + c.reason, 0), 0u) << thrown;
        EXPECT_EQ(label(), unsaved);
        EXPECT_EQ(w->program->text(), towerProgram(10));
        EXPECT_EQ(w->gcodeModel.layerCount(), 10);
    }
}

TEST_F(WindowGCode, AParserErrorIsSaidOnceAfterTheLoad)
{
    QByteArray text = towerProgram(40);
    const int at = text.indexOf("G1 Z1.00");
    text.insert(at, "G1 X1..5\n");
    const int badLine = text.left(at).count('\n') + 1; // counted from 1, as a person counts them
    int boxes = 0;
    QString said;
    int layersWhenSaid = -1;
    const auto count = [&](const QString &t) {
        ++boxes;
        said = t;
        layersWhenSaid = w->gcodeModel.layerCount();
    };
    testsupport::answerNextModal(QMessageBox::Ok, count);
    const QPointer<QObject> second = testsupport::answerNextModal(QMessageBox::Ok, count, 1000);
    w->loadGCode(text, "err.gcode");
    waitUntil([&] { return second.isNull(); }, 1500);
    EXPECT_EQ(boxes, 1);
    EXPECT_TRUE(said.startsWith("There was an ignored error in the gcode:\n")) << said.toStdString();
    EXPECT_TRUE(said.contains(QString("line(%1): Invalid float format.").arg(badLine))) << said.toStdString();
    EXPECT_EQ(layersWhenSaid, 40); // shown first, then said
    EXPECT_EQ(label(), "err.gcode");
}

TEST_F(WindowGCode, DirectLoadDrawsEveryLayer)
{
    w->loadGCodeDirect(towerProgram(30), "direct.gcode");
    EXPECT_EQ(w->gcodeModel.layerCount(), 30);
    EXPECT_EQ(w->gcodeModel.completeLayers(), INT_MAX);
    EXPECT_EQ(w->ui->seGCodeLayer->value(), 29);
    EXPECT_EQ(w->ui->viewer->mode, EmGCode);
    EXPECT_EQ(w->ui->slGCodeAdditionalLayers->value(), w->ui->slGCodeAdditionalLayers->maximum());
}

// A slice asked for while a large program loads, by the dialog's key or the background's, waits for nothing and is
// not dropped unsaid: the load's notice says to wait for it or cancel it.
TEST_F(WindowGCode, ASliceAskedForDuringALoadSaysTheLoadRuns)
{
    w->project.addObject(writeBoxModel("box.stl"), false);
    for (const char *key : {"Ctrl+L", "Ctrl+Shift+L"}) {
        SCOPED_TRACE(key);
        QString said;
        bool asked = false;
        QTimer::singleShot(0, w.get(), [&] {
            asked = w->program->isLoading();
            w->handleKeyPress(key);
            said = w->ui->lGCodeLoad->text();
        });
        w->loadGCode(towerProgram(3000), "large.gcode");
        ASSERT_TRUE(asked) << "the key came after the load";
        EXPECT_TRUE(said.contains("wait for it to end, or cancel it")) << said.toStdString();
        EXPECT_EQ(label(), "large.gcode") << "no slice in place of the program";
    }
}

TEST_F(WindowGCode, OpenedAndDroppedFiles)
{
    const QString opened = testsupport::writeTempFile("opened.GCO", towerProgram(5));
    ASSERT_TRUE(w->openFile(opened, true));
    EXPECT_EQ(label(), opened);
    EXPECT_EQ(w->gcodeModel.layerCount(), 5);

    const QString dropped = testsupport::writeTempFile("dropped.gcode", towerProgram(7));
    w->setEditMode(EmMove);
    Drag drag({dropped});
    ASSERT_TRUE(drag.enter(w.get()));
    drag.drop(w.get());
    EXPECT_EQ(workspace, 2);
    EXPECT_EQ(label(), dropped);
    EXPECT_EQ(w->program->text(), towerProgram(7));
    EXPECT_TRUE(w->project.objects.isEmpty());

    // Not into a running operation.
    const BusyGuard busy = w->holdBusy();
    EXPECT_FALSE(Drag({opened}).enter(w.get()));
}

// The printer host asks to see a line of the file it prints.
TEST_F(WindowGCode, ShowLineMessages)
{
    ASSERT_TRUE(ipc_startServer(appName()));
    const QString a = testsupport::writeTempFile("a.gcode", towerProgram(60));
    const QString b = testsupport::writeTempFile("b.gcode", towerProgram(20));
    const auto send = [&](const QByteArray &m) {
        ASSERT_TRUE(ipc_send(appName(), m));
        // Two ticks: the message is handled by the first that finds it.
        for (int i = 0; i < 2; ++i) {
            QCoreApplication::processEvents();
            w->tick(0.015f);
        }
    };
    const struct
    {
        const char *name;
        QByteArray message;
        QString label;
        int layer, line;
    } cases[] = {
        {"a line of a file", "showline 120\t" + a.toUtf8(), a, 29, 120},
        {"another line of the same file", "showline 9\t" + a.toUtf8(), a, 1, 9},
        {"another file", "showline 30\t" + b.toUtf8(), b, 7, 30},
        {"no TAB", "showline 50 " + a.toUtf8(), b, 7, 30},
        {"a second TAB", "showline 50\t" + a.toUtf8() + "\tx", b, 7, 30},
        {"a missing file", "showline 50\t" + a.toUtf8() + ".missing", b, 7, 30},
        // Line 0, before the first layer: the layer and line boxes stand at their first.
        {"no number", "showline five\t" + a.toUtf8(), a, -1, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        w->setEditMode(EmMove);
        send(c.message);
        EXPECT_EQ(label(), c.label);
        EXPECT_EQ(w->ui->seGCodeLayer->value(), std::max(c.layer, w->ui->seGCodeLayer->minimum()));
        EXPECT_EQ(w->ui->seGCodeLine->value(), c.line >= 0 ? c.line : w->ui->seGCodeLine->minimum());
    }
    // The file already shown is not read again: only the line moves.
    ASSERT_TRUE(writeFile(a, towerProgram(2)));
    send("showline 17\t" + a.toUtf8());
    EXPECT_EQ(w->gcodeModel.layerCount(), 60);
    EXPECT_EQ(w->ui->seGCodeLine->value(), 17);
    EXPECT_EQ(w->ui->viewer->mode, EmGCode);

    // A message waits while an operation runs.
    {
        const BusyGuard busy = w->holdBusy();
        send("showline 5\t" + b.toUtf8());
        EXPECT_EQ(label(), a);
    }
    w->tick(0.015f);
    EXPECT_EQ(label(), b);
    ipc_stopServer();
}

// The G-code panel keeps the size it took at start, so a long file name must not push the statistics under it.
TEST_F(WindowGCode, ALongNameLeavesTheStatisticsReadable)
{
    w->show();
    w->setEditMode(EmGCode);
    w->tick(0.015f);
    const QString longName = "/home/someone/printing/bracket holder v2/bracket holder v2 (final).gcode";
    w->loadGCodeDirect(towerProgram(30), longName);
    // The statistics come with one tick, the panel follows its texts at the next.
    for (int i = 0; i < 2; ++i) {
        w->tick(0.015f);
        QCoreApplication::processEvents();
    }
    const QLabel *name = w->ui->lGCodeFileName;
    const QLabel *stats = w->ui->lGCodeStats;
    ASSERT_FALSE(stats->text().isEmpty());
    EXPECT_LE(name->geometry().right(), stats->geometry().left());
    EXPECT_GE(stats->width(), stats->sizeHint().width());
    EXPECT_LE(stats->geometry().right(), stats->parentWidget()->contentsRect().right());
}

// The view's statistics box and the panel's line show one set of figures of the program: also when the program has
// grown since the last tick, as it does chunk by chunk while a slice or a load hands it over, and once it is whole.
TEST_F(WindowGCode, TheOverlayAndThePanelShowTheSameFigures)
{
    w->setEditMode(EmGCode);
    w->viewStats = true;
    // The box's figures side by side, as the panel's line has them; the prices below them are the box's alone.
    const auto overlayLine = [&] { return w->ui->viewer->overlayInput().statsText.split("\r\n").mid(0, 4).join("  "); };
    const auto panelLine = [&] { return w->ui->lGCodeStats->text(); };
    const QByteArray program = towerProgram(60);
    const int half = program.indexOf("\n", program.size() / 2) + 1;
    GCodeModel &model = w->gcodeModel;
    model.reset(Box3f());
    model.appendText(program.left(half));
    w->tick(0.015f);
    const QString early = panelLine();
    ASSERT_TRUE(early.startsWith("Time: ")) << early.toStdString();
    EXPECT_EQ(overlayLine().toStdString(), early.toStdString());

    model.appendText(program.mid(half));
    EXPECT_EQ(overlayLine().toStdString(), panelLine().toStdString());
    model.setComplete();
    w->tick(0.015f);
    EXPECT_NE(panelLine(), early);
    EXPECT_EQ(overlayLine().toStdString(), panelLine().toStdString());
}

} // namespace test_windowgcode
