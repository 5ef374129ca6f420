// Handing the G-code to the printer host: which file, the temporary names, and the messages a listening host gets
// from the real window (stratel-ipclisten stands in for the host on its local server).
#include "slicer/editor/gcodenames.h"
#include "slicer/editor/printhandoff.h"
#include "tests/common/waituntil.h"
#include "tests/editor/editorfixture.h"
#include "tests/support/simprocess.h"

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QTimer>
#include <gtest/gtest.h>

namespace test_printhandoff {

using namespace editortest;

// The host's local server, with the messages it received in order.
class HostListener
{
public:
    HostListener()
    {
        process.start(testsupport::simulatorProgram("stratel-ipclisten"), {"Vantor"});
        QByteArray said;
        listening = waitUntil([&] {
            said += process.readAllStandardError();
            return said.contains("listening\n");
        });
    }
    ~HostListener()
    {
        process.kill();
        process.waitForFinished();
    }
    QList<QByteArray> messages()
    {
        received += process.readAllStandardOutput();
        QList<QByteArray> lines = received.split('\n');
        lines.removeLast(); // the line still coming, or nothing after the last end
        return lines;
    }
    bool waitForMessages(int n)
    {
        return waitUntil([&] { return messages().size() >= n; });
    }
    QProcess process;
    bool listening = false;

private:
    QByteArray received;
};

class PrintHandOff : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host.listening);
        w = openActiveWindow();
        // The tests of one process share the data folder: what an earlier one printed is not this one's.
        for (const QString &file : tempFiles())
            QFile::remove(dataLocation() + file);
    }
    // The project bracket.stprj sliced under "Ctrl+Shift+L", not saved.
    void sliceBracket()
    {
        const QString project = writeProject("bracket.stprj", {"part.stl"});
        ASSERT_TRUE(w->fileOps.open(project, false));
        ASSERT_TRUE(w->handleKeyPress("Ctrl+Shift+L"));
        ASSERT_EQ(w->ui->lGCodeFileName->text(), "Unsaved GCode: " + project);
        ASSERT_FALSE(w->program->text().isEmpty());
    }
    // "Save GCode" into path through its dialog.
    void saveAs(const QString &path)
    {
        testsupport::onNextFileDialog([path](QFileDialog *d) {
            d->findChild<QLineEdit *>("fileNameEdit")->setText(path);
            static_cast<QDialog *>(d)->accept();
        });
        w->on_bSaveGCode_clicked();
    }
    QStringList tempFiles() const { return QDir(dataLocation()).entryList({"temp_*"}, QDir::Files); }
    HostListener host;
    std::unique_ptr<FrmMain> w;
};

// Records what reaches the host; takes messages when running.
class FakeHost : public PrintHost
{
public:
    explicit FakeHost(bool running, bool startable = true) : running(running), startable(startable) {}
    bool handOver(const QString &file, QString &refusal) override
    {
        if (running)
            handedOver << file;
        refusal = refuses;
        return running;
    }
    QString start(const QString &file) override
    {
        if (!startable)
            return "cannot start";
        started << file;
        return QString();
    }
    bool running, startable;
    QString refuses; // the running host's answer
    QStringList handedOver, started;
};

TEST(PrintSource, FromTheLabel)
{
    const struct
    {
        const char *label;
        PrintSource source;
    } cases[] = {
        {"Empty GCode ", PrintSource::None},
        {"Unsaved GCode: /home/u/bracket.stprj", PrintSource::Unsaved},
        {"Unsaved GCode: ", PrintSource::Unsaved}, // a slice of an untitled project
        {"/home/u/bracket.gcode", PrintSource::SavedFile},
        {"Empty GCode", PrintSource::SavedFile},                  // the trailing blank belongs to the form
        {"unsaved gcode: bracket.stprj", PrintSource::SavedFile}, // compared as written
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(printSourceOf(c.label), c.source);
    }
}

TEST(ProposedGCodeFileName, FromTheLabelOrTheObjectsName)
{
    const struct
    {
        QString label, baseName, proposal;
    } cases[] = {
        {"Unsaved GCode: /home/u/bracket.stprj", "ignored", "bracket.gcode"},
        {"Unsaved GCode: ", "bracket", "bracket.gcode"},
        {"Unsaved GCode: ", "parts/left", "parts_left.gcode"}, // an object's name, read from a file
        {"Unsaved GCode: ", QString(300, 'x'), QString(249, 'x') + ".gcode"},
        {"/home/u/bracket.gcode", "ignored", "/home/u/bracket.gcode"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.proposal.toStdString());
        EXPECT_EQ(proposedGCodeFileName(c.label, c.baseName), c.proposal);
    }
}

TEST(TempPrintPath, FirstFreeNumber)
{
    const auto numbered = [](int first, int last) {
        QSet<QString> names;
        for (int n = first; n <= last; ++n)
            names << (n == 0 ? QString("/d/temp_bracket.gco") : QString("/d/temp_bracket(%1).gco").arg(n));
        return names;
    };
    const struct
    {
        QSet<QString> existing;
        const char *name;
        QString path;
    } cases[] = {
        {{}, "bracket", "/d/temp_bracket.gco"},
        {numbered(0, 0), "bracket", "/d/temp_bracket(1).gco"},
        {numbered(0, 2), "bracket", "/d/temp_bracket(3).gco"},
        {numbered(0, 0) + numbered(2, 2), "bracket", "/d/temp_bracket(1).gco"}, // a gap is used again
        {numbered(1, 1), "bracket", "/d/temp_bracket.gco"},
        {numbered(0, 998), "bracket", "/d/temp_bracket(999).gco"},
        {numbered(0, 999), "bracket", "/d/temp_bracket(999).gco"}, // all taken: the last is overwritten
        {{}, "", "/d/temp_.gco"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(tempPrintPath("/d/", c.name, [&](const QString &p) { return c.existing.contains(p); }), c.path);
    }
}

// Project and object names come from files and may hold what no file name can; printing still writes the
// program, under the name's own characters where a file name can hold them.
TEST(TempPrintPath, AnyNameGivesAFileThatPrintingWrites)
{
    const QChar euro(0x20AC);                              // 3 bytes in UTF-8
    const QString clef = QString::fromUcs4(U"\U0001D11E"); // 4 bytes
    const struct
    {
        QString name;
        QString file;
    } cases[] = {
        {"bracket v2 (final)", "temp_bracket v2 (final).gco"},
        {"parts/left", "temp_parts_left.gco"},
        {"../../x", "temp_.._.._x.gco"},
        {"/", "temp__.gco"},
        {QString("a") + QChar(0) + "b", "temp_a_b.gco"},
        {QString(300, 'x'), "temp_" + QString(241, 'x') + ".gco"},
        {QString(100, euro), "temp_" + QString(80, euro) + ".gco"},       // 240 bytes: one more passes 241
        {QString(240, 'x') + clef, "temp_" + QString(240, 'x') + ".gco"}, // whole characters only
    };
    const QString folder = testsupport::tempRoot() + "/names/";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        const QString path = tempPrintPath(folder, c.name, fileExists);
        EXPECT_EQ(path, folder + c.file);
        FakeHost host(false);
        EXPECT_EQ(handOverToHost({"Unsaved GCode: ", c.name, "G28\n"}, folder, host), "");
        EXPECT_EQ(host.started, QStringList{path});
        EXPECT_EQ(readFile(path), "G28\n");
        // The longest name of all, taken when the numbers run out, is written too.
        QString reason;
        EXPECT_TRUE(writeFile(tempPrintPath(folder, c.name, [](const QString &) { return true; }), "G28\n", &reason))
            << reason.toStdString();
    }
}

TEST(HandOverToHost, WithNoHostRunningTheHostIsStartedWithTheFile)
{
    const QString folder = testsupport::tempRoot() + "/data/";
    FakeHost host(false);
    EXPECT_EQ(handOverToHost({"Unsaved GCode: /p/bracket.stprj", "bracket", "G28\n"}, folder, host), "");
    EXPECT_EQ(handOverToHost({"Empty GCode ", "bracket", ""}, folder, host), "");
    EXPECT_EQ(host.started, QStringList({folder + "temp_bracket.gco", ""}));
    EXPECT_EQ(readFile(folder + "temp_bracket.gco"), "G28\n");
}

TEST(HandOverToHost, AHostThatCannotBeStartedIsReported)
{
    const QString folder = testsupport::tempRoot() + "/data/";
    FakeHost host(false, false);
    EXPECT_EQ(handOverToHost({"/p/bracket.gcode", "bracket", "G28\n"}, folder, host), "cannot start");
    EXPECT_EQ(handOverToHost({"Empty GCode ", "bracket", ""}, folder, host), "cannot start");
}

TEST(HandOverToHost, ARunningHostsRefusalIsReported)
{
    const QString folder = testsupport::tempRoot() + "/data/";
    FakeHost host(true);
    host.refuses = "Not loaded, Vantor is closing: /p/bracket.gcode";
    EXPECT_EQ(handOverToHost({"/p/bracket.gcode", "bracket", "G28\n"}, folder, host), host.refuses);
    EXPECT_EQ(host.handedOver, QStringList{"/p/bracket.gcode"});
    EXPECT_TRUE(host.started.isEmpty());
}

TEST_F(PrintHandOff, AnUnsavedProgramGoesInANewTempFileEachTime)
{
    sliceBracket();
    const QString first = dataLocation() + "temp_bracket.gco", second = dataLocation() + "temp_bracket(1).gco";
    // Ctrl+P, then "4" through the toolbar's Print button, then the form's hidden button.
    EXPECT_TRUE(w->handleKeyPress("Ctrl+P"));
    EXPECT_TRUE(w->handleKeyPress("4"));
    w->ui->bPrintGCode->click();
    ASSERT_TRUE(host.waitForMessages(6));
    const QString third = dataLocation() + "temp_bracket(2).gco";
    EXPECT_EQ(host.messages(), QList<QByteArray>({"focus", "open " + first.toUtf8(), "focus", "open " + second.toUtf8(),
                                                  "focus", "open " + third.toUtf8()}));
    for (const QString &path : {first, second, third})
        EXPECT_EQ(readFile(path), w->program->text()) << path.toStdString();
}

TEST_F(PrintHandOff, AFileGoesByItsPathNoProgramOnlyFocusesABusyWindowSendsNothing)
{
    // No program: the host only comes to the front.
    w->handleKeyPress("Ctrl+P");
    // A slice still coming in: the label names it while the text is the program shown before.
    const QString project = writeProject("bracket.stprj", {"part.stl"});
    ASSERT_TRUE(w->fileOps.open(project, false));
    QTimer::singleShot(0, [&] { EXPECT_TRUE(w->handleKeyPress("Ctrl+P")); });
    w->handleKeyPress("Ctrl+Shift+L");
    // A saved slice, and an opened file, go by their paths.
    const QString saved = testsupport::tempRoot() + "/kept/bracket.gcode";
    saveAs(saved);
    ASSERT_EQ(w->ui->lGCodeFileName->text(), saved);
    w->handleKeyPress("Ctrl+P");
    const QString opened = testsupport::writeTempFile("tower.gcode", "G1 Z0.2\nG1 X10 Y10 E1\n");
    ASSERT_TRUE(w->openFile(opened, true));
    w->handleKeyPress("Ctrl+P");
    ASSERT_TRUE(host.waitForMessages(5));
    EXPECT_EQ(host.messages(),
              QList<QByteArray>({"focus", "focus", "open " + saved.toUtf8(), "focus", "open " + opened.toUtf8()}));
    EXPECT_EQ(tempFiles(), QStringList());
}

TEST_F(PrintHandOff, AnUnwritableTempFileIsReportedAndNotHandedOver)
{
    sliceBracket();
    ASSERT_GT(w->program->text().size(), 100);
    QString seen;
    testsupport::withFileSizeLimit(100, [&] {
        QPointer<QObject> answer =
            testsupport::answerNextModal(QMessageBox::Ok, [&](const QString &text) { seen = text; });
        w->handleKeyPress("Ctrl+P");
        delete answer;
    });
    const QString path = dataLocation() + "temp_bracket.gco";
    EXPECT_EQ(seen.toStdString(), ("Cannot write \"" + path + "\": File too large").toStdString());
    EXPECT_EQ(tempFiles(), QStringList());
    // Nothing reached the host before the next hand-off.
    w->ui->lGCodeFileName->setText("Empty GCode ");
    w->handleKeyPress("Ctrl+P");
    ASSERT_TRUE(host.waitForMessages(1));
    EXPECT_EQ(host.messages(), QList<QByteArray>({"focus"}));
}

} // namespace test_printhandoff
