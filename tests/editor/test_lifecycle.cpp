// The main window's life: which project a start opens, what closing asks and keeps, the first start, the
// settings kept between runs and their flush. Windows come one after the other on the test's one settings store.
#include "slicer/editor/frmoptions.h"
#include "tests/common/logcapture.h"
#include "tests/common/waituntil.h"
#include "tests/editor/editorfixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QScopeGuard>
#include <gtest/gtest.h>

namespace test_lifecycle {

using namespace editortest;

// The bytes of a project file of n boxes.
QByteArray projectBytes(int n)
{
    Project p;
    for (int i = 0; i < n; ++i)
        p.addObject(writeBoxModel(QString("saved%1.stl").arg(i)), false);
    return p.saveToStr(false);
}

int objectsIn(const QString &projectFile)
{
    Project p;
    p.loadFromStr(readFile(projectFile), false);
    return p.objects.size();
}

// The names of the objects the window shows, in order.
QString objectNames(const FrmMain &w)
{
    QStringList names;
    for (const Obj &o : w.project.objects)
        names << o.displayName;
    return names.join(", ");
}

// Watches for one message box while it lives and keeps its text.
struct Reported
{
    explicit Reported(int button = QMessageBox::Ok)
        : watcher(testsupport::answerNextModal(button, [this](const QString &t) { text = t; }))
    {
    }
    ~Reported() { delete watcher; }
    QString text;
    QPointer<QObject> watcher;
};

TEST(MainWindowStart, WhichProjectOpens)
{
    const QString last = writeProject("last.stprj", {"l.stl"});
    const QString model = writeBoxModel("arg.stl");
    const QString damaged = testsupport::writeTempFile("damaged.stprj", "not a project at all");
    const QString missing = testsupport::tempRoot() + "/missing.stprj";
    QByteArray bad(84, '\0');
    bad[80] = char(9);
    const QString refused = testsupport::writeTempFile("refused.stl", bad);
    const QByteArray twoObjects = projectBytes(2);
    const QString cut = testsupport::writeTempFile("cut.stprj", twoObjects.left(200)); // inside the first mesh
    const struct
    {
        const char *what;
        QString lastProject;
        QByteArray autoSave; // none when empty
        QString startFile;
        int objects;
        QString fileName;
        QString reported; // the start of a message shown; none when empty
    } cases[] = {
        {"nothing kept", "", "", "", 0, "", ""},
        {"the untitled project of the last run", "", twoObjects, "", 2, "", ""},
        {"the last project before the untitled one", last, twoObjects, "", 1, last, ""},
        {"a last project that is gone", missing, twoObjects, "", 0, "", ""},
        {"a file argument before the last project", last, "", model, 1, "", ""},
        {"a project argument", "", twoObjects, last, 1, last, ""},
        {"a damaged last project", damaged, "", "", 0, "", "Cannot open \"" + damaged + "\": Invalid file signature."},
        {"a project argument cut short", last, "", cut, 0, "",
         "Cannot open \"" + cut +
             "\": Damaged file: it ends inside a mesh (cut short, or its triangle count is wrong)."},
        {"a damaged untitled project", "", "garbage", "", 0, "",
         "Cannot read the work kept in \"" + autoSavePath() + "\": Invalid file signature."},
        {"a missing argument", last, "", missing, 0, "", "File not found: \"" + missing + "\""},
        {"a model argument the importer refuses", last, "", refused, 0, "",
         "\"" + refused + "\": STL loader: Corrupt BinarySTL"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        seedLaterStart();
        Ini::setString("lastProject", c.lastProject);
        if (!c.autoSave.isEmpty()) {
            ASSERT_TRUE(writeFile(autoSavePath(), c.autoSave));
        }
        std::unique_ptr<FrmMain> w;
        QString reported;
        {
            Reported box;
            w = openWindow(c.startFile);
            reported = box.text;
        }
        EXPECT_EQ(w->project.objects.size(), c.objects);
        EXPECT_EQ(w->fileOps.fileName, c.fileName);
        EXPECT_TRUE(w->fileOps.undoList.isEmpty());
        EXPECT_EQ(w->fileOps.savedCnt, 0);
        if (c.reported.isEmpty()) {
            EXPECT_EQ(reported, "");
        } else {
            EXPECT_TRUE(reported.startsWith(c.reported)) << reported.toStdString();
        }
    }
}

// A file named at start is shown on its own page, whichever page the last run ended on.
TEST(MainWindowStart, TheStartFileIsShown)
{
    const QString gcode = testsupport::writeTempFile("start.gcode", towerProgram(10));
    const QString model = writeBoxModel("start.stl");
    const QString project = writeProject("start.stprj", {"p.stl"});
    const struct
    {
        const char *what;
        QString startFile;
        int lastEditMode;
        int mode;
    } cases[] = {
        {"G-code after an object mode", gcode, EmRotate, EmGCode},
        {"a model after the G-code page", model, EmGCode, EmScale},
        {"a project after the G-code page", project, EmGCode, EmScale},
        {"a model after an object mode", model, EmRotate, EmRotate},
        {"no file after the G-code page", "", EmGCode, EmGCode},
        {"a missing G-code file after an object mode", testsupport::tempRoot() + "/gone.gcode", EmRotate, EmRotate},
    };
    // The modes stored as a window reads them (a first start's where none is stored), put back at the end: the next
    // window of the process would otherwise start in the modes of the last case.
    Ini::setInt("lastEditMode", Ini::getInt("lastEditMode", EmMove));
    Ini::setInt("lastNonGCodeMode", Ini::getInt("lastNonGCodeMode", EmSelect));
    const auto putBack = qScopeGuard([found = storedSettings()] { putBackSettings(found); });
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        seedLaterStart();
        Ini::setInt("lastEditMode", c.lastEditMode);
        Ini::setInt("lastNonGCodeMode", EmScale);
        std::unique_ptr<FrmMain> w;
        {
            Reported missing;
            w = openWindow(c.startFile);
        }
        EXPECT_EQ(w->ui->viewer->mode, c.mode);
        if (c.startFile == gcode) {
            EXPECT_EQ(w->ui->lGCodeFileName->text(), gcode);
        }
    }
}

// A later start's window on the project of one box, "named.stprj" (project) when named, else an empty untitled
// one, and a box model added when changed.
std::unique_ptr<FrmMain> openWork(bool named, bool changed, QString *project)
{
    seedLaterStart();
    *project = writeProject("named.stprj", {"n.stl"});
    auto w = openWindow(named ? *project : QString());
    if (changed)
        w->addObj(writeBoxModel("m.stl"));
    return w;
}

TEST(MainWindowClose, WhatClosingAsksAndKeeps)
{
    const struct
    {
        const char *what;
        bool named, changed;
        int answer; // to the save question; 0: none is expected
        bool closes, autoSaved;
        int reopenedObjects;
    } cases[] = {
        {"untitled, unchanged", false, false, 0, true, true, 0},
        {"untitled, changes discarded: still kept", false, true, QMessageBox::Discard, true, true, 1},
        {"untitled, cancelled", false, true, QMessageBox::Cancel, false, false, 0},
        {"untitled, save without a name", false, true, QMessageBox::Save, false, false, 0},
        {"named, changes discarded", true, true, QMessageBox::Discard, true, false, 1},
        {"named, changes saved", true, true, QMessageBox::Save, true, false, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QString project;
        auto w = openWork(c.named, c.changed, &project);
        QString asked;
        QPointer<QObject> answer = testsupport::answerNextModal(c.answer ? c.answer : QMessageBox::Cancel,
                                                                [&](const QString &t) { asked = t; });
        // An untitled document saved from the question asks for a name: none is given.
        if (c.answer == QMessageBox::Save && !c.named)
            testsupport::onNextFileDialog([](QFileDialog *d) { d->reject(); });
        EXPECT_EQ(w->close(), c.closes);
        delete answer;
        EXPECT_EQ(asked, c.answer ? "The Stratel project has been modified." : "");
        EXPECT_EQ(fileExists(autoSavePath()), c.autoSaved);
        if (!c.closes) {
            EXPECT_EQ(w->project.objects.size(), 1);
            continue;
        }
        EXPECT_EQ(Ini::getString("lastProject", "?"), c.named ? project : "");
        w.reset();
        auto again = openWindow();
        EXPECT_EQ(again->project.objects.size(), c.reopenedObjects);
        EXPECT_EQ(again->fileOps.fileName, c.named ? project : "");
        EXPECT_EQ(again->fileOps.savedCnt, 0) << "the user answered: nothing comes back unsaved";
    }
}

// A session that ends keeps the work without asking (a changed named project as the untitled one); what nobody
// saved comes back counted as changed, so that New asks, until it is saved or discarded.
TEST(MainWindowClose, WorkOfAnEndedSessionComesBackUnsaved)
{
    const struct
    {
        const char *what;
        bool named, changed, displayLost;
        int reopenedObjects;
        bool reopenedNamed, reopenedChanged;
    } cases[] = {
        {"untitled, changed", false, true, false, 1, false, true},
        {"named, changed", true, true, false, 2, false, true},
        {"named, changed, the display gone", true, true, true, 2, false, true},
        {"untitled, changed, the display gone", false, true, true, 1, false, true},
        {"untitled, unchanged", false, false, false, 0, false, false},
        {"named, unchanged, the display gone", true, false, true, 1, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QString project;
        auto w = openWork(c.named, c.changed, &project);
        if (c.displayLost)
            w->keepSessionWithoutDisplay();
        else
            w->keepSession();
        w.reset();
        auto again = openWindow();
        EXPECT_EQ(again->project.objects.size(), c.reopenedObjects);
        EXPECT_EQ(again->fileOps.fileName, c.reopenedNamed ? project : "");
        EXPECT_EQ(again->fileOps.savedCnt != 0, c.reopenedChanged);
        if (!c.reopenedChanged)
            continue;
        {
            Reported cancel(QMessageBox::Cancel);
            EXPECT_FALSE(again->fileOps.clickNew());
            EXPECT_EQ(cancel.text, "The Stratel project has been modified.");
        }
        EXPECT_EQ(again->project.objects.size(), c.reopenedObjects);
        // Discarded at close, it is kept as the untitled project of a closed window is: unchanged.
        {
            Reported discard(QMessageBox::Discard);
            ASSERT_TRUE(again->close());
        }
        again.reset();
        auto third = openWindow();
        EXPECT_EQ(third->project.objects.size(), c.reopenedObjects);
        EXPECT_EQ(third->fileOps.savedCnt, 0);
    }
}

// Work kept at an ended session, shown at the next start and then saved under a name, is that project from then
// on: later starts open it by its name, unchanged, and the kept file is gone.
TEST(MainWindowClose, KeptWorkSavedUnderANameDoesNotComeBack)
{
    for (const bool endedAgain : {false, true}) {
        SCOPED_TRACE(endedAgain ? "the session ends again" : "the window is closed");
        QString project;
        auto w = openWork(false, true, &project);
        w->keepSession();
        w.reset();
        auto again = openWindow();
        ASSERT_NE(again->fileOps.savedCnt, 0);
        const QString named = QFileInfo(project).absolutePath() + "/from-kept.stprj";
        ASSERT_TRUE(again->fileOps.save(named));
        if (endedAgain) {
            again->keepSession();
        } else {
            ASSERT_TRUE(again->close());
        }
        again.reset();
        for (const QString &kept : KeptWork::files())
            EXPECT_FALSE(QFileInfo::exists(kept)) << kept.toStdString();
        auto third = openWindow();
        EXPECT_EQ(third->fileOps.fileName, named);
        EXPECT_EQ(third->fileOps.savedCnt, 0);
        EXPECT_EQ(third->project.objects.size(), 1);
        third.reset();
        QFile::remove(named);
    }
}

// A changed named project that cannot be kept (a full disk stands in) leaves its name for the next start, which
// opens its last save rather than an older run's untitled work or nothing.
TEST(MainWindowClose, WorkThatCannotBeKeptLeavesTheLastSave)
{
    QString project;
    auto w = openWork(true, true, &project);
    testsupport::withFileSizeLimit(10, [&] { w->keepSessionWithoutDisplay(); });
    EXPECT_FALSE(Ini::problem().isEmpty());
    iniStore();
    EXPECT_EQ(Ini::problem(), "") << "storable again";
    EXPECT_FALSE(fileExists(autoSavePath()));
    EXPECT_EQ(Ini::getString("lastProject", "?"), project);
    w.reset();
    auto again = openWindow();
    EXPECT_EQ(again->fileOps.fileName, project);
    EXPECT_EQ(again->project.objects.size(), 1);
}

TEST(MainWindowClose, TheUntitledProjectOfAnotherRunIsKeptOnceBeforeItIsReplaced)
{
    const QByteArray earlier = projectBytes(3);
    const QString model = writeBoxModel("m.stl");
    const struct
    {
        const char *what;
        QString startFile, lastProject;
        QByteArray autoSave;
        bool welcome;
        bool backedUp;
        QString keptIn = autoSavePath(); // where the run's own work goes
    } cases[] = {
        {"a file argument", model, "", earlier, false, true},
        {"a last project that is gone", "", testsupport::tempRoot() + "/gone.stprj", earlier, false, true},
        // Left as it is for whoever wants to look at it.
        {"an untitled project that did not load", "", "", "damaged bytes", false, false,
         dataLocation() + "_lastUnsavedProject-2.stprj"},
        {"a first start that finds kept work: no welcome project", "", "", earlier, true, false},
        {"the untitled project itself", "", "", earlier, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        seedLaterStart();
        Ini::setString("lastProject", c.lastProject);
        Ini::setInt("askForCheckUpdates", c.welcome ? 1 : 0);
        ASSERT_TRUE(writeFile(autoSavePath(), c.autoSave));
        std::unique_ptr<FrmMain> w;
        {
            Reported damaged; // the damaged file's message
            w = openWindow(c.startFile);
        }
        w->tick(0.015f); // the first tick: the welcome project of a first start
        const int objects = w->project.objects.size();
        ASSERT_TRUE(w->close());
        EXPECT_EQ(objectsIn(c.keptIn), objects);
        EXPECT_EQ(fileExists(autoSavePath() + ".bak"), c.backedUp);
        if (c.keptIn != autoSavePath()) {
            EXPECT_EQ(readFile(autoSavePath()), c.autoSave);
        }
        if (!c.backedUp)
            continue;
        EXPECT_EQ(readFile(autoSavePath() + ".bak"), c.autoSave);
        // Once: this run's own file is not kept again.
        w->addObj(model);
        Reported discard(QMessageBox::Discard);
        ASSERT_TRUE(w->close());
        EXPECT_EQ(objectsIn(autoSavePath()), objects + 1);
        EXPECT_EQ(readFile(autoSavePath() + ".bak"), c.autoSave);
    }
}

// Files standing where the folders of every place for kept work should be, while it lives.
struct EveryPlaceUnusable
{
    EveryPlaceUnusable()
    {
        for (const QString &kept : KeptWork::places()) {
            const QString folder = QFileInfo(kept).absolutePath();
            EXPECT_TRUE(QDir(folder).removeRecursively());
            EXPECT_TRUE(writeFile(folder, "in the way"));
            folders << folder;
        }
    }
    ~EveryPlaceUnusable()
    {
        for (const QString &folder : folders) {
            QFile::remove(folder);
            QDir().mkpath(folder);
        }
    }
    QStringList folders;
};

// Untitled work is kept for the user's sake, in the first place that can hold it. Where none can: an empty
// project closes as if kept, discarded work closes with the reasons said, and otherwise the user chooses between
// closing without it and staying.
TEST(MainWindowClose, WorkThatNoPlaceCanHold)
{
    const struct
    {
        const char *what;
        bool model, changed;
        int answer; // to the box after the question whether to save; 0: none is expected
        bool closes;
    } cases[] = {
        {"empty and unchanged", false, false, 0, true},
        {"a model, unchanged: stays", true, false, QMessageBox::Cancel, false},
        {"a model, unchanged: closed without it", true, false, QMessageBox::Close, true},
        {"changes discarded", true, true, QMessageBox::Ok, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        seedLaterStart();
        auto w = openWindow(c.model ? writeBoxModel("m.stl") : QString());
        if (c.changed)
            w->addObj(writeBoxModel("more.stl"));
        EveryPlaceUnusable unusable;
        QString reported;
        const auto answer = [&] { testsupport::answerNextModal(c.answer, [&](const QString &t) { reported = t; }); };
        // Discard the changes first, then take the box that follows.
        if (c.changed)
            testsupport::answerNextModal(QMessageBox::Discard, [&](const QString &) { answer(); });
        else if (c.answer)
            answer();
        EXPECT_EQ(w->close(), c.closes);
        if (c.answer) {
            EXPECT_TRUE(reported.contains("Cannot write \"" + autoSavePath() + "\"")) << reported.toStdString();
        } else {
            EXPECT_EQ(reported, "");
        }
        EXPECT_FALSE(KeptWork::exists());
    }
    // Under a full disk as well.
    seedLaterStart();
    auto w = openWindow();
    for (int i = 0; i < 3; ++i)
        w->addObj(writeBoxModel(QString("m%1.stl").arg(i)));
    QString reported;
    testsupport::withFileSizeLimit(300, [&] {
        testsupport::answerNextModal(QMessageBox::Discard, [&](const QString &) {
            testsupport::answerNextModal(QMessageBox::Ok, [&](const QString &t) { reported = t; });
        });
        EXPECT_TRUE(w->close());
    });
    EXPECT_TRUE(reported.contains("Cannot write \"" + autoSavePath() + "\": File too large")) << reported.toStdString();
    EXPECT_FALSE(KeptWork::exists());

    // A failed Save of a named project still holds the window: the user asked for the work to be written.
    seedLaterStart();
    const QString named = writeProject("named.stprj", {"n.stl"});
    w = openWindow(named);
    w->addObj(writeBoxModel("more.stl"));
    testsupport::withFileSizeLimit(300, [&] {
        testsupport::answerNextModal(QMessageBox::Save,
                                     [&](const QString &) { testsupport::answerNextModal(QMessageBox::Ok); });
        EXPECT_FALSE(w->close());
    });
    EXPECT_NE(w->fileOps.savedCnt, 0);
    Reported discard(QMessageBox::Discard);
    EXPECT_TRUE(w->close());
}

// A session that ends without a box: the work goes to the first place that can hold it, and comes back from there
// marked changed; false when none can.
TEST(MainWindowClose, AnEndedSessionKeepsTheWorkWhereItCan)
{
    const QString besideSettings = KeptWork::places().value(1);
    seedLaterStart();
    auto w = openWindow();
    w->addObj(writeBoxModel("m.stl"));
    const QString dataFolder = dataLocation();
    ASSERT_TRUE(QDir(dataFolder).removeRecursively());
    ASSERT_TRUE(writeFile(dataFolder.chopped(1), "in the way"));
    {
        Reported none;
        EXPECT_TRUE(w->keepSession());
        EXPECT_EQ(none.text, "");
    }
    EXPECT_EQ(objectsIn(besideSettings), 1);
    w.reset();
    ASSERT_TRUE(QFile::remove(dataFolder.chopped(1)));
    auto again = openWindow();
    EXPECT_EQ(again->project.objects.size(), 1);
    EXPECT_NE(again->fileOps.savedCnt, 0);
    // Kept where it now can, and gone from where it was.
    Reported discard(QMessageBox::Discard);
    ASSERT_TRUE(again->close());
    EXPECT_EQ(objectsIn(autoSavePath()), 1);
    EXPECT_FALSE(fileExists(besideSettings));
    EXPECT_FALSE(fileExists(besideSettings + ".changed"));

    seedLaterStart();
    w = openWindow();
    w->addObj(writeBoxModel("m.stl"));
    {
        EveryPlaceUnusable unusable;
        Reported none;
        EXPECT_FALSE(w->keepSession());
        EXPECT_EQ(none.text, "");
    }
}

// Work kept when a session ended is never replaced by a run that has not shown it: a run that opened a file keeps
// its own answered-for work not at all, and its own unanswered work in the next place. Each comes back in turn.
TEST(MainWindowClose, WorkNobodyHasSeenIsNeverReplaced)
{
    seedLaterStart();
    auto w = openWindow();
    w->addObj(writeBoxModel("first.stl"));
    ASSERT_TRUE(w->keepSession());
    w.reset();
    const QString model = writeBoxModel("arg.stl");
    for (int start = 0; start < 2; ++start) {
        w = openWindow(model);
        ASSERT_TRUE(w->close());
        w.reset();
        EXPECT_EQ(objectsIn(autoSavePath()), 1);
        EXPECT_FALSE(fileExists(autoSavePath() + ".bak"));
    }
    // Unanswered work of its own is kept under a name of its own, and the log says where and why.
    w = openWindow(model);
    w->addObj(writeBoxModel("second.stl"));
    {
        LogCapture log;
        ASSERT_TRUE(w->keepSession());
        const QStringList said = log.lines().filter("Kept the project in ");
        ASSERT_EQ(said.size(), 1) << log.lines().join("\n").toStdString();
        EXPECT_TRUE(said[0].contains("\"" + autoSavePath() + "\" holds work not shown yet")) << said[0].toStdString();
    }
    w.reset();
    const QStringList kept{"first", "arg, second"};
    for (const QString &names : kept) {
        SCOPED_TRACE(names.toStdString());
        auto again = openWindow();
        EXPECT_EQ(objectNames(*again), names);
        EXPECT_NE(again->fileOps.savedCnt, 0);
        Reported discard(QMessageBox::Discard);
        ASSERT_TRUE(again->close());
    }
    // Both shown: the last one closed is what is kept.
    auto last = openWindow();
    EXPECT_EQ(last->project.objects.size(), 2);
    EXPECT_EQ(last->fileOps.savedCnt, 0);
}

// Work that a start showed and that was kept again unsaved waits behind work nobody has seen, though kept longer
// ago; the log says of each which it is.
TEST(MainWindowClose, WorkAlreadyShownWaitsBehindUnseenWork)
{
    seedLaterStart();
    auto w = openWindow();
    w->addObj(writeBoxModel("first.stl"));
    ASSERT_TRUE(w->keepSession());
    w.reset();
    w = openWindow();
    ASSERT_EQ(objectNames(*w), "first");
    ASSERT_TRUE(w->keepSession());
    w.reset();
    ASSERT_EQ(readFile(autoSavePath() + ".changed"), "shown\n");
    const QString shownWork = "work already shown and kept again unsaved";
    const QString model = writeBoxModel("arg.stl");
    {
        LogCapture log;
        w = openWindow(model);
        ASSERT_TRUE(w->close());
        const QStringList said = log.lines().filter("Not keeping the untitled project");
        ASSERT_EQ(said.size(), 1) << log.lines().join("\n").toStdString();
        EXPECT_TRUE(said[0].contains(shownWork)) << said[0].toStdString();
    }
    // Kept after the shown work, by a start with a model that the session ended.
    w = openWindow(model);
    w->addObj(writeBoxModel("second.stl"));
    {
        LogCapture log;
        ASSERT_TRUE(w->keepSession());
        const QStringList said = log.lines().filter("Kept the project in ");
        ASSERT_EQ(said.size(), 1) << log.lines().join("\n").toStdString();
        EXPECT_TRUE(said[0].contains(shownWork)) << said[0].toStdString();
    }
    w.reset();
    for (const char *names : {"arg, second", "first"}) {
        SCOPED_TRACE(names);
        auto again = openWindow();
        EXPECT_EQ(objectNames(*again).toStdString(), names);
        EXPECT_NE(again->fileOps.savedCnt, 0);
        Reported discard(QMessageBox::Discard);
        ASSERT_TRUE(again->close());
    }
}

// Starts whose messages cannot go through the socket open windows of their own. Kept work is shown in one window
// only, and no window keeps its work over what another running window kept, whether asked at close or not: the
// starts after show each kept project in turn, work nobody has seen first.
TEST(MainWindowClose, WindowsSideBySideKeepTheirWorkApart)
{
    seedLaterStart();
    auto w = openWindow();
    w->addObj(writeBoxModel("kept.stl"));
    ASSERT_TRUE(w->keepSession());
    w.reset();
    auto first = openWindow();
    auto second = openWindow();
    auto third = openWindow();
    EXPECT_EQ(objectNames(*first), "kept");
    EXPECT_EQ(objectNames(*second), "") << "shown by the first window";
    first->addObj(writeBoxModel("first.stl"));
    second->addObj(writeBoxModel("second.stl"));
    third->addObj(writeBoxModel("third.stl"));
    ASSERT_TRUE(second->keepSession());
    ASSERT_TRUE(first->keepSession());
    {
        Reported discard(QMessageBox::Discard);
        ASSERT_TRUE(third->close());
    }
    first.reset();
    second.reset();
    third.reset();
    QStringList shown;
    for (int start = 0; start < 3; ++start) {
        auto again = openWindow();
        shown << objectNames(*again);
        EXPECT_EQ(again->fileOps.savedCnt != 0, start < 2) << shown.last().toStdString() << ": counted as changed";
        Reported discard(QMessageBox::Discard);
        ASSERT_TRUE(again->close());
    }
    QStringList unseen = shown.mid(0, 2);
    unseen.sort();
    EXPECT_EQ(unseen, QStringList({"kept, first", "second"}));
    EXPECT_EQ(shown[2], "third");
}

TEST(MainWindowStart, TheStoredCameraOrTheDefault)
{
    Camera stored;
    stored.frame = stored.frame * M44f::translation(10, 20, 30);
    stored.fovy = 45;
    QJsonObject noFovy = QJsonDocument::fromJson(stored.toJson()).object();
    noFovy.remove("fovy");
    QJsonObject huge = QJsonDocument::fromJson(stored.toJson()).object();
    huge["eye13"] = 1e300;
    const struct
    {
        const char *what;
        QByteArray json;
        Camera expected;
    } cases[] = {
        {"stored", stored.toJson(), stored},
        {"without a field of view", QJsonDocument(noFovy).toJson(), Camera()},
        {"beyond float", QJsonDocument(huge).toJson(), Camera()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        seedLaterStart();
        Ini::setString("cam", QString::fromUtf8(c.json));
        auto w = openWindow();
        const Camera &cam = w->ui->viewer->camera;
        EXPECT_EQ(cam.frame, c.expected.frame);
        EXPECT_EQ(cam.fovy, c.expected.fovy);
        EXPECT_EQ(cam.center, c.expected.center);
    }
}

TEST(MainWindowStart, AFirstStartShowsTheWelcomeProjectThenAsksAboutUpdates)
{
    seedLaterStart();
    Ini::setInt("askForCheckUpdates", 1);
    auto w = openWindow();
    EXPECT_TRUE(w->project.objects.isEmpty());
    QElapsedTimer sinceFirstTick;
    sinceFirstTick.start();
    w->tick(0.015f);
    const QList<Obj> &objects = w->project.objects;
    ASSERT_GE(objects.size(), 2);
    EXPECT_EQ(w->fileOps.fileName, "");
    for (int i = 0; i < objects.size(); ++i) {
        M44f raised = objects[i].transform;
        raised.e[13] += 300.0f * float(i);
        EXPECT_EQ(objects[i].display, raised) << i;
    }

    QString asked;
    qint64 askedAfter = 0;
    testsupport::answerNextModal(
        QMessageBox::No,
        [&](const QString &t) {
            asked = t;
            askedAfter = sinceFirstTick.elapsed();
        },
        5000);
    w->frmOptions->setCheckForUpdatesOnStartup(true);
    EXPECT_TRUE(waitUntil([&] { return Ini::getInt("askForCheckUpdates", 1) == 0; }));
    EXPECT_EQ(asked, "Looks like Stratel started for the first time.");
    EXPECT_GE(askedAfter, 990);
    EXPECT_FALSE(w->frmOptions->checkForUpdatesOnStartup());
    const int welcomeObjects = objects.size();
    ASSERT_TRUE(w->close());
    w.reset();

    // The next start neither shows the welcome project nor asks.
    auto next = openWindow();
    Reported anything;
    waitUntil([] { return false; }, 1500);
    EXPECT_EQ(anything.text, "");
    EXPECT_EQ(next->project.objects.size(), welcomeObjects); // the untitled project kept at close
}

TEST(MainWindowStart, UpdaterLeftoversGo)
{
    seedLaterStart();
    const QString inTemp = tempDir() + "Stratel_updater";
    ASSERT_TRUE(writeFile(inTemp, "old updater"));
    auto w = openWindow();
    w->delayedStartup();
    EXPECT_FALSE(fileExists(inTemp));
}

TEST(MainWindowSettings, KeptBetweenRuns)
{
    seedLaterStart();
    // What a window that changed nothing keeps, put back at the end: the next window of the process would otherwise
    // start with the values below.
    openWindow()->close();
    const auto putBack = qScopeGuard([found = storedSettings()] { putBackSettings(found); });
    auto w = openWindow();
    Ui::FrmMain *ui = w->ui;
    ui->seMinSteepness->setValue(60);
    ui->seSupportBarScale->setValue(3);
    ui->seSupportBarThickness->setValue(2.5);
    ui->cbGCodeColoring->setCurrentIndex(3);
    ui->chAngleSnap_1->setChecked(false);
    ui->seAngleSnap_1->setValue(7.5);
    ui->chClipping->setChecked(true);
    ui->chShowTravel->setChecked(true);
    ui->chShowLegend->setChecked(false);
    ui->cbClipSideX->setCurrentIndex(1);
    ui->cbClipSideY->setCurrentIndex(2);
    ui->cbClipSideZ->setCurrentIndex(1);
    ui->slClipX->setValue(-40);
    ui->slClipY->setValue(35);
    ui->slClipZ->setValue(90);
    ui->seMoveX->setValue(12); // not kept
    w->autoDrop = false;
    w->viewGCode = true;
    w->viewStats = false;
    w->setEditMode(EmRotate);
    w->setEditMode(EmScale);
    w->setEditMode(EmSupport);
    w->slicerParams.fromJson(R"({"LayerHeight": 0.3})");
    const QByteArray params = w->slicerParams.toJson();
    w->resize(700, 500); // within the test screen: restored geometry is held to the screen
    ASSERT_TRUE(w->close());
    w.reset();

    auto again = openWindow();
    ui = again->ui;
    EXPECT_EQ(ui->seMinSteepness->value(), 60);
    EXPECT_EQ(ui->seSupportBarScale->value(), 3);
    EXPECT_EQ(ui->seSupportBarThickness->value(), 2.5);
    EXPECT_EQ(ui->cbGCodeColoring->currentIndex(), 3);
    EXPECT_FALSE(ui->chAngleSnap_1->isChecked());
    EXPECT_EQ(ui->seAngleSnap_1->value(), 7.5);
    EXPECT_TRUE(ui->chClipping->isChecked());
    EXPECT_TRUE(ui->chShowTravel->isChecked());
    EXPECT_FALSE(ui->chShowLegend->isChecked());
    EXPECT_EQ(ui->cbClipSideX->currentIndex(), 1);
    EXPECT_EQ(ui->cbClipSideY->currentIndex(), 2);
    EXPECT_EQ(ui->cbClipSideZ->currentIndex(), 1);
    EXPECT_EQ(ui->slClipX->value(), -40);
    EXPECT_EQ(ui->slClipY->value(), 35);
    EXPECT_EQ(ui->slClipZ->value(), 90);
    EXPECT_EQ(ui->seMoveX->value(), 0);
    EXPECT_FALSE(again->autoDrop);
    EXPECT_TRUE(again->viewGCode);
    EXPECT_FALSE(again->viewStats);
    EXPECT_EQ(again->ui->viewer->mode, EmSupport);
    EXPECT_EQ(workspace, 1);
    EXPECT_EQ(workspacePosition, 1); // no slide at start
    EXPECT_EQ(again->ui->viewer->lastObjectMode, EmScale);
    EXPECT_EQ(again->ui->viewer->lastNonGCodeMode, EmSupport);
    EXPECT_EQ(again->slicerParams.toJson(), params);
    EXPECT_EQ(again->size(), QSize(700, 500));
}

TEST(MainWindowSettings, WrittenEveryFiveSeconds)
{
    seedLaterStart();
    auto w = openWindow();
    const auto stored = [] {
        const QByteArray json = QSettings(settingsFile(), QSettings::IniFormat).value("iniData").toByteArray();
        return QJsonDocument::fromJson(json).object().value("flushProbe").toString();
    };
    w->tick(0.5f);
    Ini::setString("flushProbe", "set");
    for (int i = 0; i < 9; ++i)
        w->tick(0.5f);
    EXPECT_EQ(stored(), ""); // 5.0 s: not yet
    w->tick(0.5f);
    EXPECT_EQ(stored(), "set");
    Ini::setString("flushProbe", "again");
    for (int i = 0; i < 10; ++i)
        w->tick(0.5f);
    EXPECT_EQ(stored(), "set");
    w->tick(0.5f);
    EXPECT_EQ(stored(), "again");
}

} // namespace test_lifecycle
