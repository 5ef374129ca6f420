#include "slicer/model/fileops.h"

#include "common/files.h"
#include "slicer/model/project.h"
#include "slicer/model/projectfileop.h"
#include "tests/model/meshtestsupport.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace test_fileops {

using namespace meshtest;

struct DialogCall
{
    QString caption, start, filter, key;
};

// A FileOps for projects whose owner is a real Project, with the dialogs, the question and the error report
// answered by the test.
class FileOpsTest : public ::testing::Test
{
protected:
    FileOpsTest()
    {
        QObject::connect(&ops, &FileOps::fileOp, [this](FileOpEnum op) {
            requests.append(op);
            if (op == refuse)
                throw "owner refused";
            projectFileOp(project, op, ops.buffer);
        });
        const auto dialog = [this](const QString &caption, const QString &start, const QString &filter,
                                   const QString &key) {
            dialogs.append(DialogCall{caption, start, filter, key});
            return dialogAnswer;
        };
        ops.openDialog = dialog;
        ops.saveDialog = dialog;
        ops.askSaveChanges = [this](const QString &text, const QString &informativeText) {
            questions.append(text + " / " + informativeText);
            return answer;
        };
        ops.reportError = [this](const QString &text) { errors.append(text); };
    }

    // Adds an object with a cube mesh of the given size (so each size is its own mesh) and records the change.
    void addCube(const QString &name, float size)
    {
        project.objects.append(Obj(&project.cache));
        Obj &o = project.objects.last();
        o.name = name;
        Faces mesh = cube(box(0, 0, 0, size, size, size));
        o.mesh = project.cache.add(mesh);
        o.meshChanged();
        project.updateNames();
        ops.chg("add(" + name + ")");
    }

    void moveFirst(float x)
    {
        project.objects[0].transform = M44f::translation(x, 0, 0);
        ops.chg("Move");
    }

    // The document as the tests compare it: names with their x positions.
    QString state() const
    {
        QStringList parts;
        for (const Obj &o : project.objects)
            parts << QString("%1@%2").arg(o.name).arg(o.transform.e[12]);
        return parts.join(' ');
    }

    static QString path(const QString &name) { return testsupport::tempRoot() + "/" + name; }

    Project project;
    FileOps ops{"Stratel project", ".stprj"};
    QList<FileOpEnum> requests;
    int refuse = -1; // a request the owner throws for
    QList<DialogCall> dialogs;
    QString dialogAnswer;
    QStringList questions;
    QMessageBox::StandardButton answer = QMessageBox::Cancel;
    QStringList errors;
};

const QString question = "The Stratel project has been modified. / Do you want to save your changes?";

TEST_F(FileOpsTest, NewSaveOpenRoundTrip)
{
    EXPECT_TRUE(ops.isNew);
    EXPECT_TRUE(ops.fileName.isEmpty());
    addCube("a", 10);
    addCube("b", 20);
    moveFirst(5);
    const QString file = path("round/trip.stprj");
    ASSERT_TRUE(ops.save(file));
    EXPECT_EQ(ops.fileName, file);
    EXPECT_FALSE(ops.isNew);
    EXPECT_EQ(ops.savedCnt, 0);
    EXPECT_EQ(ops.undoList.size(), 3); // saving keeps the history
    EXPECT_EQ(readFile(file), project.saveToStr(false));

    ASSERT_TRUE(ops.new_(false));
    EXPECT_EQ(state(), "");
    EXPECT_EQ(project.cache.size(), 0);
    EXPECT_TRUE(ops.isNew);
    EXPECT_TRUE(ops.fileName.isEmpty());
    EXPECT_TRUE(ops.undoList.isEmpty());
    EXPECT_EQ(ops.stats(), "undoCnt:0 redoCnt:0 isChanged:0 isNew:1 undoSize:0 savedCnt:0 fileName:");

    requests.clear();
    ASSERT_TRUE(ops.open(file, false));
    EXPECT_EQ(requests, (QList<FileOpEnum>{LoadDocument, TakeSnapshot}));
    EXPECT_EQ(state(), "a@5 b@0");
    EXPECT_EQ(project.cache.size(), 2);
    EXPECT_EQ(ops.fileName, file);
    EXPECT_FALSE(ops.isNew);
    EXPECT_EQ(ops.savedCnt, 0);
    EXPECT_TRUE(ops.undoList.isEmpty() && ops.redoList.isEmpty());
    EXPECT_EQ(ops.snapshot, project.saveToStr(true));
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(questions.isEmpty());
}

TEST_F(FileOpsTest, UndoRedoAcrossSteps)
{
    addCube("a", 10);
    moveFirst(7);
    addCube("b", 20);
    const QStringList states{"", "a@0", "a@7", "a@7 b@0"};
    EXPECT_EQ(ops.savedCnt, 3);

    for (int i = 2; i >= 0; --i) {
        ops.undo();
        EXPECT_EQ(state(), states[i]);
        EXPECT_EQ(ops.savedCnt, i);
        EXPECT_EQ(ops.redoList.size(), 3 - i);
    }
    // The first change was undone to the empty snapshot of the new document.
    EXPECT_EQ(requests.last(), RestoreSnapshot);
    EXPECT_TRUE(ops.snapshot.isEmpty());
    EXPECT_EQ(project.cache.size(), 2); // meshes stay for redo
    EXPECT_TRUE(ops.askToSave());
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_EQ(ops.undoSize(), 0); // the redo list is not counted

    requests.clear();
    ops.undo(); // nothing left
    EXPECT_TRUE(requests.isEmpty());

    for (int i = 1; i <= 3; ++i) {
        ops.redo();
        EXPECT_EQ(state(), states[i]);
        EXPECT_EQ(ops.savedCnt, i);
    }
    ops.redo();
    EXPECT_EQ(state(), states[3]);

    int size = 0;
    for (const UndoEntry &e : ops.undoList)
        size += e.snapshot.size();
    EXPECT_EQ(ops.undoSize(), size);

    // A new change after undo drops the redo steps.
    ops.undo();
    ops.undo();
    moveFirst(3);
    EXPECT_TRUE(ops.redoList.isEmpty());
    EXPECT_EQ(ops.savedCnt, 2);
    ops.undo();
    EXPECT_EQ(state(), "a@0");
}

// A change is recorded with the support columns where their object took them, so Undo and Redo bring back both.
TEST_F(FileOpsTest, AColumnIsRecordedWhereItsObjectTookIt)
{
    addCube("raised", 10);
    project.objects[0].transform = M44f::translation(0, 5, 0);
    ops.chg("Move");
    project.appendSupport(V3f(5, 4.9f, 5), V3f(5, 0, 5), 2);
    ops.chg("SupportBar create");
    project.objects[0].transform = M44f::translation(20, 5, 0);
    ops.chg("Move");
    const auto column = [this] {
        return project.supports.size() == 1 ? QString("%1 %2").arg(project.supports[0].a.x).arg(project.supports[0].b.x)
                                            : QString("%1 columns").arg(project.supports.size());
    };
    EXPECT_EQ(column(), "25 25");
    ops.undo();
    EXPECT_EQ(column(), "5 5");
    ops.redo();
    EXPECT_EQ(column(), "25 25");
    // Lowered onto the plate, the cube leaves its column no room: it is removed with the change, and Undo brings it
    // back.
    project.objects[0].transform = M44f::translation(20, 0, 0);
    ops.chg("Move");
    EXPECT_EQ(column(), "0 columns");
    ops.undo();
    EXPECT_EQ(column(), "25 25");
}

TEST_F(FileOpsTest, CountsAroundTheSavePoint)
{
    addCube("a", 10);
    moveFirst(1);
    ASSERT_TRUE(ops.save(path("point.stprj")));

    ops.undo();
    EXPECT_EQ(ops.savedCnt, -1);
    EXPECT_TRUE(ops.stats().contains("isChanged:1"));
    ops.redo();
    EXPECT_EQ(ops.savedCnt, 0);
    EXPECT_EQ(state(), "a@1");

    // Undo past the save point, then change: the document stays changed until the next save.
    ops.undo();
    moveFirst(2);
    EXPECT_EQ(ops.savedCnt, -1);
    EXPECT_TRUE(ops.redoList.isEmpty());
    ops.undo();
    ops.undo();
    ops.redo();
    ops.redo();
    EXPECT_NE(ops.savedCnt, 0);
    EXPECT_FALSE(ops.askToSave());
    EXPECT_EQ(questions, QStringList{question});
    EXPECT_EQ(ops.stats(), QString("undoCnt:2 redoCnt:0 isChanged:1 isNew:0 undoSize:%1 savedCnt:-1 fileName:%2")
                               .arg(ops.undoSize())
                               .arg(path("point.stprj")));
}

TEST_F(FileOpsTest, QuestionToSave)
{
    struct Case
    {
        QMessageBox::StandardButton answer;
        bool named;
        QString savePath; // what the save dialog answers for an unnamed document
        bool proceeds;
        bool written;
    };
    const Case cases[] = {
        {QMessageBox::Save, true, "", true, true},       {QMessageBox::Save, false, "chosen.stprj", true, true},
        {QMessageBox::Save, false, "", false, false}, // save dialog cancelled
        {QMessageBox::Discard, true, "", true, false},   {QMessageBox::Cancel, true, "", false, false},
        {QMessageBox::NoButton, true, "", false, false}, // box closed
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString("answer %1 named %2").arg(c.answer).arg(c.named).toStdString());
        ops.new_(false);
        const QString file = path(QString("question-%1-%2.stprj").arg(c.answer).arg(c.named));
        if (c.named) {
            ASSERT_TRUE(ops.save(file));
        }
        addCube("a", 10);
        answer = c.answer;
        dialogAnswer = c.savePath.isEmpty() ? QString() : path(c.savePath);
        questions.clear();
        removeFile(dialogAnswer);
        const QByteArray before = readFile(file);

        EXPECT_EQ(ops.new_(true), c.proceeds);
        EXPECT_EQ(questions, QStringList{question});
        const QString written = c.named ? file : dialogAnswer;
        EXPECT_EQ(readFile(written) != before, c.written);
        // A new document only when the user let it go.
        EXPECT_EQ(state(), c.proceeds ? "" : "a@0");
        EXPECT_EQ(ops.savedCnt, c.proceeds ? 0 : 1);
    }
    EXPECT_TRUE(errors.isEmpty());
}

TEST(FileOpsQuestion, MessageBox)
{
    struct Case
    {
        QMessageBox::StandardButton button;
        bool result;
    };
    for (const Case &c :
         {Case{QMessageBox::Save, true}, Case{QMessageBox::Discard, true}, Case{QMessageBox::Cancel, false}}) {
        FileOps ops("Stratel project", ".stprj");
        QObject::connect(&ops, &FileOps::fileOp, [&ops](FileOpEnum) { ops.buffer = "document"; });
        ops.fileName = testsupport::tempRoot() + "/box.stprj";
        removeFile(ops.fileName);
        ops.savedCnt = 2;
        QString seen;
        testsupport::answerNextModal(c.button, [&](const QString &text) { seen = text; });
        EXPECT_EQ(ops.canCloseApp(), c.result);
        EXPECT_EQ(seen, "The Stratel project has been modified.");
        EXPECT_EQ(fileExists(ops.fileName), c.button == QMessageBox::Save);
    }
}

TEST_F(FileOpsTest, ClickCommands)
{
    // A new, unchanged document: New does nothing, Save goes to the save dialog.
    EXPECT_TRUE(ops.clickNew());
    EXPECT_TRUE(requests.isEmpty());
    ops.clickSave();
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0].caption, "Save Stratel project");
    EXPECT_EQ(dialogs[0].start, "");
    EXPECT_EQ(dialogs[0].filter, "Stratel project (*.stprj)");
    EXPECT_EQ(dialogs[0].key, "Stratel project");
    EXPECT_TRUE(requests.isEmpty()); // cancelled before anything was asked of the owner

    const QString file = path("click.stprj");
    dialogAnswer = file;
    addCube("a", 10);
    ops.clickSaveAs();
    EXPECT_EQ(ops.fileName, file);
    EXPECT_EQ(ops.savedCnt, 0);

    // Named and unchanged: Save does nothing; changed: it saves under the name without a dialog.
    dialogs.clear();
    requests.clear();
    ops.clickSave();
    EXPECT_TRUE(requests.isEmpty());
    moveFirst(4);
    ops.clickSave();
    EXPECT_TRUE(dialogs.isEmpty());
    EXPECT_EQ(ops.savedCnt, 0);
    EXPECT_EQ(readFile(file), project.saveToStr(false));

    ops.clickSaveAs();
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0].start, file);

    // Open: the dialog, and a cancelled one changes nothing.
    dialogs.clear();
    dialogAnswer.clear();
    moveFirst(6);
    answer = QMessageBox::Discard;
    ops.clickOpen();
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0].caption, "Open Stratel project");
    EXPECT_EQ(dialogs[0].start, "");
    EXPECT_EQ(dialogs[0].filter, "Stratel project (*.stprj)");
    EXPECT_EQ(dialogs[0].key, "Stratel project");
    EXPECT_EQ(state(), "a@6");
    EXPECT_EQ(ops.savedCnt, 1);

    dialogAnswer = file;
    ops.clickOpen();
    EXPECT_EQ(state(), "a@4");
    EXPECT_EQ(ops.savedCnt, 0);

    // New on a named document starts an untitled one.
    EXPECT_TRUE(ops.clickNew());
    EXPECT_TRUE(ops.isNew);
    EXPECT_TRUE(ops.fileName.isEmpty());
    EXPECT_EQ(state(), "");
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(FileOpsTest, DamagedFileKeepsTheOpenDocument)
{
    addCube("a", 10);
    const QString file = path("good.stprj");
    ASSERT_TRUE(ops.save(file));
    const QByteArray good = readFile(file);
    moveFirst(8);

    QByteArray badMagic = good;
    badMagic[0] = 'x';
    struct Case
    {
        const char *name;
        QByteArray bytes;
        QString error;
    };
    const Case cases[] = {
        {"signature", badMagic, "Cannot open \"%1\": Invalid file signature."},
        {"cut short", good.left(good.size() - 40),
         "Cannot open \"%1\": Damaged file: it ends inside a mesh (cut short, or its triangle count is wrong)."},
        {"empty", QByteArray(), "Cannot read \"%1\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString damaged = testsupport::writeTempFile(QString("damaged-%1.stprj").arg(c.name), c.bytes);
        errors.clear();
        EXPECT_FALSE(ops.open(damaged, false));
        EXPECT_EQ(errors, QStringList{QString(c.error).arg(damaged)});
        EXPECT_EQ(state(), "a@8");
        EXPECT_EQ(project.cache.size(), 1);
        EXPECT_EQ(ops.fileName, file);
        EXPECT_FALSE(ops.isNew);
        EXPECT_EQ(ops.savedCnt, 1);
        EXPECT_EQ(ops.undoList.size(), 2);
        EXPECT_EQ(readFile(damaged), c.bytes);
    }

    // The history still works, and saving goes to the document's own file.
    ops.undo();
    EXPECT_EQ(state(), "a@0");
    ops.redo();
    ops.clickSave();
    EXPECT_EQ(readFile(file), project.saveToStr(false));
    EXPECT_NE(readFile(file), good);
}

TEST_F(FileOpsTest, MissingFileThrowsAndKeepsTheName)
{
    addCube("a", 10);
    const QString file = path("named.stprj");
    ASSERT_TRUE(ops.save(file));
    const QString missing = path("missing.stprj");
    EXPECT_EQ(thrownText([&] { ops.open(missing, false); }),
              QString("File not found \"%1\"").arg(missing).toStdString());
    EXPECT_EQ(ops.fileName, file);
    EXPECT_FALSE(ops.isNew);
    EXPECT_EQ(state(), "a@0");

    // What is no regular file is refused as it stands, without waiting for a FIFO's writer or reading a device
    // that never ends.
    const QString folder = path("folder.stprj"), fifo = path("fifo.stprj");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const struct
    {
        QString path;
        const char *what;
    } special[] = {{folder, "folder"}, {fifo, "FIFO"}, {"/dev/zero", "character device"}};
    for (const auto &c : special) {
        EXPECT_EQ(thrownText([&] { ops.open(c.path, false); }),
                  QString("\"%1\" is a %2, not a Stratel project file: only regular files can be opened")
                      .arg(c.path, c.what)
                      .toStdString());
        EXPECT_EQ(ops.fileName, file);
        EXPECT_EQ(state(), "a@0");
    }

    ops.new_(false);
    EXPECT_THROW(ops.open(missing, false), QString);
    EXPECT_TRUE(ops.fileName.isEmpty());
    EXPECT_TRUE(ops.isNew);
}

TEST_F(FileOpsTest, FailedSaveLeavesTheDocumentModified)
{
    // Meshes big enough that the file passes the size limit of the full-disk case.
    addCube("a", 10);
    addCube("b", 20);
    addCube("c", 30);
    const QString file = path("kept/original.stprj");
    ASSERT_TRUE(ops.save(file));
    const QByteArray original = readFile(file);

    moveFirst(9);
    testsupport::writeTempFile("plain", "a regular file");

    enum How { UnusableFolder, FullDisk };
    for (How how : {UnusableFolder, FullDisk}) {
        SCOPED_TRACE(how);
        errors.clear();
        const QString target = how == UnusableFolder ? path("plain/doc.stprj") : file;
        bool ok = true;
        if (how == FullDisk)
            testsupport::withFileSizeLimit(512, [&] { ok = ops.save(target); });
        else
            ok = ops.save(target);
        EXPECT_FALSE(ok);
        const QString reason = how == UnusableFolder ? "Not a directory" : "File too large";
        EXPECT_EQ(errors, QStringList{QString("Cannot write \"%1\": %2").arg(target, reason)});
        EXPECT_EQ(ops.savedCnt, 1);
        EXPECT_EQ(ops.fileName, file);
        EXPECT_FALSE(ops.isNew);
        EXPECT_EQ(readFile(file), original);
    }
    EXPECT_EQ(readFile(path("plain")), "a regular file");

    // Closing asks, and a save that fails again keeps the program open.
    answer = QMessageBox::Save;
    ops.fileName = path("plain/doc.stprj");
    EXPECT_FALSE(ops.canCloseApp());
}

// Two windows (or two users) on one project: a save over a file that the other saved since this one opened or
// saved it asks first, and the other's work stays unless the user chooses to overwrite it.
TEST_F(FileOpsTest, ASaveOverAFileChangedSinceAsksFirst)
{
    addCube("a", 10);
    addCube("b", 20);
    const QString file = path("shared.stprj");
    ASSERT_TRUE(ops.save(file));

    Project otherProject;
    FileOps other{"Stratel project", ".stprj"};
    QObject::connect(&other, &FileOps::fileOp, [&](FileOpEnum op) { projectFileOp(otherProject, op, other.buffer); });
    other.reportError = [this](const QString &text) { errors.append(text); };
    ASSERT_TRUE(other.open(file, false));
    otherProject.objects[1].transform = M44f::translation(7, 0, 0);
    other.chg("Move");
    ASSERT_TRUE(other.save(file));
    const QByteArray theirs = readFile(file);

    QStringList asked;
    bool overwrite = false;
    ops.askOverwriteChanged = [&](const QString &text) {
        asked << text;
        return overwrite;
    };
    moveFirst(3);
    EXPECT_FALSE(ops.save(file));
    EXPECT_EQ(asked, QStringList{QString("\"%1\" was changed on disk since it was opened or saved here.").arg(file)});
    EXPECT_EQ(readFile(file), theirs);
    EXPECT_EQ(ops.savedCnt, 1) << "the refused save leaves the document changed, so closing still asks";

    overwrite = true;
    EXPECT_TRUE(ops.save(file));
    EXPECT_EQ(asked.size(), 2);
    EXPECT_EQ(ops.savedCnt, 0);

    // Once saved, its own later saves ask nothing; nor does a file deleted meanwhile.
    moveFirst(4);
    EXPECT_TRUE(ops.save(file));
    moveFirst(5);
    ASSERT_TRUE(QFile::remove(file));
    EXPECT_TRUE(ops.save(file));
    EXPECT_EQ(asked.size(), 2);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

TEST_F(FileOpsTest, OwnerFailuresKeepTheHistoryConsistent)
{
    addCube("a", 10);
    moveFirst(2);
    const QString file = path("owner.stprj");
    ASSERT_TRUE(ops.save(file));
    const QByteArray original = readFile(file);
    moveFirst(3);
    const QByteArray snapshot = ops.snapshot;

    // A snapshot the owner refuses: the document and the history stay where they were.
    refuse = RestoreSnapshot;
    ops.undo();
    EXPECT_EQ(errors, QStringList{"owner refused"});
    EXPECT_EQ(state(), "a@3");
    EXPECT_EQ(ops.snapshot, snapshot);
    EXPECT_EQ(ops.undoList.size(), 3);
    EXPECT_TRUE(ops.redoList.isEmpty());
    EXPECT_EQ(ops.savedCnt, 1);

    // A document that cannot be serialised is not written.
    refuse = SaveDocument;
    EXPECT_FALSE(ops.save(file));
    EXPECT_EQ(readFile(file), original);
    EXPECT_EQ(ops.savedCnt, 1);

    // A change without a snapshot still counts, so closing asks.
    refuse = TakeSnapshot;
    moveFirst(4);
    EXPECT_EQ(ops.savedCnt, 2);
    EXPECT_EQ(ops.undoList.size(), 3);
    EXPECT_EQ(errors.size(), 3);

    refuse = -1;
    ops.undo();
    EXPECT_EQ(state(), "a@2");
    EXPECT_EQ(ops.savedCnt, 1);
}

} // namespace test_fileops
