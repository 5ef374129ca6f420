// The slicer program as a process on the test display: one instance per user, files handed over by a second
// start, recovery after a crash, the toolbar under real mouse clicks.
#include "slicer/model/meshgen.h"
#include "slicer/model/placement.h"
#include "slicer/model/slicecheck.h"
#include "tests/common/waituntil.h"
#include "tests/editor/editorfixture.h"
#include "tests/support/httpserver.h"
#include "tests/support/programprocess.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSettings>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iostream>
#include <random>
#include <signal.h>
#include <thread>
#include <unistd.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace test_stratel {

using testsupport::onDisplay;
using testsupport::OwnDisplay;
using testsupport::ProgramUser;
using testsupport::titleLiteral;

const QString titleBase = "Stratel 1.08 beta #10237  ";
// A message box has no title of its own (the desktop shows the program's name).
const QString messageBoxTitle = "^$";

// Waits until the condition holds while the program works: a sanitized build or a loaded machine may take long,
// but a program that stops using the processor for stallMs without the condition waits on something that will
// not come. The default allows for writes (kept work, settings) that wait on a disk other runs keep busy.
bool waitWhileWorking(const QProcess &program, const std::function<bool()> &condition, int stallMs = 20000)
{
    const qint64 pid = program.processId();
    return waitWhileAdvancing(
        condition, [pid] { return testsupport::cpuTicks(pid); }, stallMs);
}

// Whether a start that hands its work to the running program ends, without waiting on anything.
bool endsWhileWorking(const QProcess &program, int stallMs = 20000)
{
    return waitWhileWorking(
        program, [&] { return program.state() == QProcess::NotRunning; }, stallMs);
}

// Whether the process comes to rest: a second in which it uses under a tenth of a second of the processor.
bool comesToRest(qint64 pid)
{
    QElapsedTimer clock;
    clock.start();
    for (qint64 last = testsupport::cpuTicks(pid); clock.elapsed() < 120000;) {
        waitUntil([] { return false; }, 1000);
        const qint64 now = testsupport::cpuTicks(pid);
        if (now - last < 10)
            return true;
        last = now;
    }
    return false;
}

QString projectTitle(const QString &file, bool modified)
{
    return "^" + titleLiteral(titleBase + " Project:[" + file + "]" + (modified ? "*" : "")) + "$";
}

QStringList windowsOf(const QProcess &process, const QString &pattern, bool wait = true)
{
    return testsupport::windowsOf(process, pattern, wait);
}

void stop(QProcess &process)
{
    process.kill();
    process.waitForFinished();
}

// The names of the objects of a project file, in order.
QString objectNames(const QString &projectFile)
{
    Project p;
    p.loadFromStr(readFile(projectFile, true), false);
    QStringList names;
    for (const Obj &o : p.objects)
        names << o.displayName;
    return names.join(", ");
}

// The untitled project that the user's program kept in its data folder: its objects' names, or "none" without one.
QString keptUntitled(const ProgramUser &user)
{
    QDirIterator found(user.home.path(), {"_lastUnsavedProject.stprj"}, QDir::Files, QDirIterator::Subdirectories);
    return found.hasNext() ? objectNames(found.next()) : "none";
}

// Every project the user's program kept, by the names of its objects, in order.
QStringList keptProjects(const ProgramUser &user)
{
    QStringList kept;
    QDirIterator found(user.home.path(), {"_lastUnsavedProject*.stprj"}, QDir::Files, QDirIterator::Subdirectories);
    while (found.hasNext())
        kept << objectNames(found.next());
    kept.sort();
    return kept;
}

// The claims that windows hold on the user's kept projects (lock files beside them), by their files' names: a
// window claims the file whose work it shows or wrote, and lets go of it when it ends.
std::string keptClaims(const ProgramUser &user)
{
    QStringList claims;
    QDirIterator found(user.home.path(), {"_lastUnsavedProject*.lock"}, QDir::Files | QDir::Hidden,
                       QDirIterator::Subdirectories);
    while (found.hasNext()) {
        found.next();
        claims << found.fileName();
    }
    claims.sort();
    return claims.join(" ").toStdString();
}

// Whether the program, sent a signal that ends it, finishes by itself.
bool endedCleanly(QProcess &program)
{
    if (!endsWhileWorking(program)) {
        std::cerr << "the program is still running, its processor time at a stand for 20 s\n";
        return false;
    }
    if (program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0)
        return true;
    std::cerr << "the program ended " << (program.exitStatus() == QProcess::NormalExit ? "with status " : "on signal ")
              << program.exitCode() << ": " << program.readAllStandardError().constData() << '\n';
    return false;
}

// Sends the signal to the process while it runs: the id of one that has gone is 0, which would name the test's
// whole process group (ctest included).
void sendSignal(const QProcess &process, int signalNumber)
{
    if (process.processId() > 0)
        ::kill(pid_t(process.processId()), signalNumber);
}

// Ends the program with the signal and waits for it to finish by itself.
bool endsOn(QProcess &program, int signalNumber)
{
    sendSignal(program, signalNumber);
    return endedCleanly(program);
}

// A model file of one tetrahedron, 20 mm across.
void writeTetrahedron(const QString &path)
{
    EXPECT_TRUE(writeFile(path, "v 0 0 0\nv 20 0 0\nv 0 20 0\nv 0 0 20\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n"));
}

class StratelProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs the X server that ./test.sh starts";
    }
    // A test that ends early leaves no program behind.
    void TearDown() override
    {
        if (program && program->state() != QProcess::NotRunning)
            stop(*program);
    }

    // A user who started the program before: no first-start question.
    std::unique_ptr<QProcess> startSeeded(const QStringList &arguments = {})
    {
        user.seed("Stratel", {{"askForCheckUpdates", 0}});
        return user.start("Stratel", arguments);
    }
    // A user who last worked on a project of one box in the Select mode (projectFile): the program started with
    // it; its window, "" when none showed.
    // shape: what is done to the placed box before the project is written.
    QString startWithBoxProject(const QString &name, const std::function<void(Obj &)> &shape = nullptr,
                                EditMode mode = EmSelect)
    {
        Project p;
        Obj *box = p.addObject(editortest::writeBoxModel("box.stl"), false);
        if (shape)
            shape(*box);
        return startWithProject(name, p, mode);
    }
    // The same for the project p.
    QString startWithProject(const QString &name, Project &p, EditMode mode)
    {
        projectFile = user.path(name);
        EXPECT_TRUE(writeFile(projectFile, p.saveToStr(false)));
        user.seed("Stratel", {{"askForCheckUpdates", 0}, {"lastProject", projectFile}, {"lastEditMode", int(mode)}});
        program = user.start("Stratel");
        return windowsOf(*program, projectTitle(projectFile, false)).value(0);
    }
    // The program the window shows, saved through "Save GCode" under the name it proposes once the window has
    // shown it whole; the program then ends. Empty when no file came.
    QByteArray savedProgramThenStop(const QString &window)
    {
        QString saved;
        if (comesToRest(program->processId()) && testsupport::pressKeys(window, "ctrl+s")) {
            const QStringList dialogs = windowsOf(*program, "^Save GCode$");
            if (dialogs.size() == 1 && testsupport::pressKeys(dialogs[0], "Return")) { // the name it proposes
                waitWhileWorking(*program, [&] {
                    QDirIterator files(user.home.path(), {"*.gcode"}, QDir::Files, QDirIterator::Subdirectories);
                    saved = files.hasNext() ? files.next() : QString();
                    return !saved.isEmpty() && windowsOf(*program, "^Save GCode$", false).isEmpty();
                });
            }
        }
        stop(*program);
        EXPECT_FALSE(saved.isEmpty()) << "the program saved";
        return saved.isEmpty() ? QByteArray() : readFile(saved);
    }
    // Clicks a button of the mode's panel until done() holds. The window starts in the mode, whose panel slides up
    // from below the window's bottom edge in steps that a busy machine spaces out, even a second apart: the click
    // waits until the button has stood still inside the window for a second, and is made again where the button
    // then stands when it met nothing (the buttons clicked here act once when clicked twice).
    bool clickPanelButton(const QString &window, const QString &button, const std::function<bool()> &done)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            QRect was;
            QElapsedTimer still;
            const bool stood = waitUntil([&] {
                const QRect now = testsupport::widgetRect(window, button);
                if (!now.isValid() || now != was ||
                    !QRect(QPoint(), testsupport::windowLayout(window).size).contains(now))
                    still.start();
                was = now;
                return still.elapsed() >= 1000;
            });
            if (!stood || !testsupport::clickWidget(window, button))
                return false;
            if (waitUntil(done, 10000))
                return true;
        }
        return false;
    }

    // Once the program's start has ended, Options' "Check for updates now" by real clicks.
    void checkForUpdatesFromOptions(const QString &window)
    {
        ASSERT_TRUE(comesToRest(program->processId())) << "the window's start does not end";
        ASSERT_TRUE(testsupport::clickWidget(window, "viewer/Options"));
        const QStringList options = windowsOf(*program, "^Options$");
        ASSERT_EQ(options.size(), 1);
        ASSERT_TRUE(testsupport::clickWidget(options[0], "bCheckForUpdates"));
    }

    ProgramUser user;
    std::unique_ptr<QProcess> program;
    QString projectFile;
};

TEST_F(StratelProgram, FirstStartInAFreshHomeStartsAgainUnderItsNameWithPassiveWaiting)
{
    auto first = user.start("Stratel", {}, [](QProcessEnvironment &env) { env.remove("OMP_WAIT_POLICY"); });
    EXPECT_EQ(windowsOf(*first, projectTitle("", false)).size(), 1);
    QFile environ(QString("/proc/%1/environ").arg(first->processId()));
    ASSERT_TRUE(environ.open(QIODevice::ReadOnly));
    EXPECT_TRUE(environ.readAll().split('\0').contains("OMP_WAIT_POLICY=passive"));
    // Started again under its own name: process lists and "pkill Stratel" find it.
    EXPECT_EQ(readFile(QString("/proc/%1/comm").arg(first->processId())), "Stratel\n");
    stop(*first);
}

TEST_F(StratelProgram, SecondStartWithoutArgumentEndsAtOnce)
{
    auto first = startSeeded();
    ASSERT_EQ(windowsOf(*first, projectTitle("", false)).size(), 1);
    auto second = user.start("Stratel");
    ASSERT_TRUE(endsWhileWorking(*second, 2000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(windowsOf(*first, "^Stratel", false).size(), 1);
    EXPECT_EQ(first->state(), QProcess::Running);
    stop(*first);
}

TEST_F(StratelProgram, SecondStartHandsItsFileToTheFirst)
{
    auto first = startSeeded();
    ASSERT_EQ(windowsOf(*first, projectTitle("", false)).size(), 1);

    // A relative project name reaches the first instance as an absolute path.
    Project p;
    p.addObject(editortest::writeBoxModel("handed.stl"), false);
    ASSERT_TRUE(writeFile(user.path("handed.stprj"), p.saveToStr(false)));
    auto second = user.start("Stratel", {"handed.stprj"});
    ASSERT_TRUE(endsWhileWorking(*second));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(windowsOf(*first, projectTitle(user.path("handed.stprj"), false)).size(), 1);

    // A mesh is added to the open project.
    ASSERT_TRUE(QFile::copy(editortest::writeBoxModel("cube.stl"), user.path("cube.stl")));
    auto third = user.start("Stratel", {"cube.stl"});
    ASSERT_TRUE(endsWhileWorking(*third));
    EXPECT_EQ(third->exitCode(), 0);
    EXPECT_EQ(windowsOf(*first, projectTitle(user.path("handed.stprj"), true)).size(), 1);

    // A missing file is named in the first instance's message.
    auto fourth = user.start("Stratel", {"nowhere.stl"});
    ASSERT_TRUE(endsWhileWorking(*fourth));
    EXPECT_EQ(fourth->exitCode(), 0);
    QByteArray log;
    const QByteArray expected = "File not found: \"" + user.path("nowhere.stl").toUtf8() + "\"";
    EXPECT_TRUE(waitUntil([&] {
        log += first->readAllStandardError();
        return log.contains(expected);
    }));
    // The message box is a window of its own beside the main window.
    EXPECT_TRUE(waitUntil([&] { return windowsOf(*first, ".*", false).size() >= 2; }));
    stop(*first);
}

TEST_F(StratelProgram, HandedFilesThatAreNoRegularFilesAreRefusedAtOnce)
{
    // A test that ends early stops it in TearDown: a FIFO may hold it for good.
    user.seed("Stratel", editortest::withSmallWindow({{"askForCheckUpdates", 0}}));
    program = user.start("Stratel");
    QProcess &first = *program;
    const QString window = windowsOf(first, projectTitle("", false)).value(0);
    ASSERT_FALSE(window.isEmpty());

    // A FIFO would hold the window until someone writes to it, /dev/zero until memory runs out, and a folder or a
    // file too large to hold would read as an empty program or mesh.
    ASSERT_EQ(::mkfifo(QFile::encodeName(user.path("fifo.gcode")).constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(user.path("fifo.stprj")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link("/dev/zero", user.path("zero.gcode")));
    ASSERT_TRUE(QFile::link("/dev/zero", user.path("zero.stl")));
    ASSERT_TRUE(QDir().mkpath(user.path("folder.gcode")));
    ASSERT_TRUE(QDir().mkpath(user.path("folder.stl")));
    {
        QFile sparse(user.path("huge.gcode"));
        ASSERT_TRUE(sparse.open(QIODevice::WriteOnly) && sparse.resize(qint64(5) << 29));
    }
    // Random bytes are no program either: refused as Vantor refuses them.
    {
        std::mt19937 random(92);
        QByteArray noise(200 * 1024, '\0');
        for (char &c : noise)
            c = char(random());
        ASSERT_TRUE(writeFile(user.path("noise.gcode"), noise));
    }
    const struct
    {
        const char *name;
        const char *refusal;
    } refused[] = {
        {"fifo.gcode", "is a FIFO, not a GCode file: only regular files can be opened"},
        {"fifo.stprj", "is a FIFO, not a Stratel project file: only regular files can be opened"},
        {"zero.gcode", "is a character device, not a GCode file: only regular files can be opened"},
        {"zero.stl", "is a character device, not a mesh file: only regular files can be opened"},
        {"folder.gcode", "is a folder, not a GCode file: only regular files can be opened"},
        {"folder.stl", "is a folder, not a mesh file: only regular files can be opened"},
        {"huge.gcode", "is too large to open: 2560 MB, at most 1024 MB"},
        {"noise.gcode", "is not GCode: "},
    };
    // The window's own windows; a message box comes beside them.
    const QStringList windows = windowsOf(first, ".*");
    auto newWindow = [&] {
        for (const QString &w : windowsOf(first, ".*", false))
            if (!windows.contains(w))
                return w;
        return QString();
    };
    QByteArray log;
    for (const auto &c : refused) {
        SCOPED_TRACE(c.name);
        auto second = user.start("Stratel", {c.name});
        ASSERT_TRUE(endsWhileWorking(*second));
        const QByteArray expected = "\"" + user.path(c.name).toUtf8() + "\" " + c.refusal;
        EXPECT_TRUE(waitWhileWorking(first, [&] {
            log += first.readAllStandardError();
            return log.contains(expected);
        })) << log.toStdString();
        // The message box holds the next message until it is answered.
        QString box;
        ASSERT_TRUE(waitWhileWorking(first, [&] { return !(box = newWindow()).isEmpty(); }));
        testsupport::pressKeys(box, "Return");
        EXPECT_TRUE(waitWhileWorking(first, [&] { return newWindow().isEmpty(); }));
    }
    // The window still answers: a project handed over now opens.
    Project p;
    p.addObject(editortest::writeBoxModel("after.stl"), false);
    ASSERT_TRUE(writeFile(user.path("after.stprj"), p.saveToStr(false)));
    auto last = user.start("Stratel", {"after.stprj"});
    ASSERT_TRUE(endsWhileWorking(*last));
    const QString opened = titleBase + " Project:[" + user.path("after.stprj") + "]";
    EXPECT_TRUE(waitUntil([&] { return testsupport::windowTitle(window) == opened; }))
        << testsupport::windowTitle(window).toStdString();
    stop(first);
}

TEST_F(StratelProgram, ALastProjectThatIsNoLongerAFileIsReportedAndTheWindowStarts)
{
    // Opened as before, the FIFO would hold the start until someone wrote to it.
    const QString fifo = user.path("last.stprj");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    user.seed("Stratel", {{"askForCheckUpdates", 0}, {"lastProject", fifo}, {"lastEditMode", 0}});
    program = user.start("Stratel");
    QByteArray log;
    EXPECT_TRUE(waitUntil([&] {
        log += program->readAllStandardError();
        return log.contains("\"" + fifo.toUtf8() + "\" is a FIFO, not a Stratel project file");
    })) << log.toStdString();
    // The message box comes before the window; once it is answered the window opens with an untitled project.
    EXPECT_TRUE(waitUntil(
        [&] {
            for (const QString &w : windowsOf(*program, ".*", false))
                if (!testsupport::windowTitle(w).startsWith(titleBase))
                    testsupport::pressKeys(w, "Return");
            return !windowsOf(*program, projectTitle("", false), false).isEmpty();
        },
        15000));
    stop(*program);
}

// A file named at start that cannot be read is said in a box; the session's ending while that box is open ends the
// program as it does elsewhere, keeping what it keeps.
TEST_F(StratelProgram, ASignalWhileTheBoxAboutTheStartFileIsOpenEndsTheProgram)
{
    user.seed("Stratel", editortest::withSmallWindow({{"askForCheckUpdates", 0}, {"lastEditMode", 0}}));
    ASSERT_TRUE(writeFile(user.path("broken.stl"), "solid broken\nnot a facet\n"));
    program = user.start("Stratel", {"broken.stl"});
    ASSERT_TRUE(waitWhileWorking(*program, [&] { return !windowsOf(*program, messageBoxTitle, false).isEmpty(); }));
    const QString settings = user.path("config/Orvanti/Stratel.conf");
    const QByteArray seeded = readFile(settings, true);
    sendSignal(*program, SIGTERM);
    EXPECT_TRUE(endedCleanly(*program));
    // The window's settings were written on the way out, as at any ending.
    EXPECT_TRUE(readFile(settings, true) != seeded);
}

// The window as the display shows it; null when it cannot be grabbed.
QImage grabWindow(const QString &window)
{
    QProcess grab;
    grab.start("import", {"-window", window, "png:-"});
    // A grab waits for the display, which a loaded machine may leave waiting for many seconds.
    if (!grab.waitForFinished(60000) || grab.exitCode() != 0)
        return QImage();
    return QImage::fromData(grab.readAllStandardOutput(), "PNG").convertToFormat(QImage::Format_RGB32);
}

// The share of the window's pixels that are not black, as the display shows them (0 when it cannot be grabbed).
double drawnShare(const QString &window)
{
    const QImage image = grabWindow(window);
    if (image.isNull())
        return 0;
    qint64 drawn = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            drawn += qGray(image.pixel(x, y)) > 16;
    return double(drawn) / (qint64(image.width()) * image.height());
}

// A box about the file named at start stands over the window drawn, not over nothing or an empty frame.
TEST_F(StratelProgram, AStartUpBoxComesOverTheDrawnWindow)
{
    ASSERT_TRUE(writeFile(user.path("bad.gcode"), "G1 Z0.2\nG1 X10 Y10 E1\nQ12\nG1 X20 Y10 E2\n"));
    user.seed("Stratel", editortest::withSmallWindow({{"askForCheckUpdates", 0}}));
    program = user.start("Stratel", {"bad.gcode"});
    const QStringList boxes = windowsOf(*program, messageBoxTitle);
    ASSERT_EQ(boxes.size(), 1);
    const QStringList windows = windowsOf(*program, "^" + titleLiteral(titleBase + " GCode:["), false);
    ASSERT_EQ(windows.size(), 1) << "the box came before the window";
    EXPECT_GT(drawnShare(windows[0]), 0.5);
    testsupport::pressKeys(boxes[0], "Return");
    EXPECT_TRUE(waitWhileWorking(*program, [&] { return windowsOf(*program, messageBoxTitle, false).isEmpty(); }));
    stop(*program);
}

// The update question of a first start is drawn as it opens, with a window manager or without one.
TEST_F(StratelProgram, TheFirstStartQuestionIsDrawn)
{
    user.seed("Stratel", editortest::withSmallWindow({}));
    program = user.start("Stratel");
    QStringList boxes;
    ASSERT_TRUE(waitWhileWorking(*program, [&] {
        boxes = windowsOf(*program, messageBoxTitle, false);
        return !boxes.isEmpty();
    }));
    double share = 0;
    EXPECT_TRUE(waitUntil([&] { return (share = drawnShare(boxes[0])) > 0.5; }, 5000)) << share;
}

// A G-code program of many layers of many short lines each, whose first picture takes the window several frames.
void writeLargeProgram(const QString &path, int layers, int linesPerLayer)
{
    QByteArray text = "G21\nG90\nM82\nG28\nG92 E0\n";
    double e = 0;
    for (int layer = 0; layer < layers; ++layer) {
        text += "; Layer #" + QByteArray::number(layer) + "\nG1 Z" + QByteArray::number(0.2 * (layer + 1)) + "\n";
        for (int i = 0; i < linesPerLayer; ++i) {
            const double a = 6.2831853 * i / linesPerLayer, r = 40 + 0.6 * std::sin(7 * a + 0.05 * layer);
            e += 0.05;
            text += "G1 X" + QByteArray::number(100 + r * std::cos(a), 'f', 3) + " Y" +
                    QByteArray::number(100 + r * std::sin(a), 'f', 3) + " E" + QByteArray::number(e, 'f', 4) + "\n";
        }
    }
    EXPECT_TRUE(writeFile(path, text));
}

// The pixels of two grabs of a window that differ, outside the rectangle (in window coordinates) that another
// window covered in one of them. The overlay buttons fade by a level or two as they come to rest: not a difference.
int differingPixels(const QImage &a, const QImage &b, const QRect &covered)
{
    if (a.size() != b.size())
        return a.width() * a.height();
    const auto near = [](QRgb p, QRgb q) {
        return std::abs(qRed(p) - qRed(q)) <= 8 && std::abs(qGreen(p) - qGreen(q)) <= 8 &&
               std::abs(qBlue(p) - qBlue(q)) <= 8;
    };
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differing += !covered.contains(x, y) && !near(a.pixel(x, y), b.pixel(x, y));
    return differing;
}

// The update question of a first start with a large program named waits until the program's picture is whole:
// a modal box meanwhile would stand over half a picture until answered.
TEST_F(StratelProgram, TheFirstStartQuestionWaitsForTheStartFilesPicture)
{
    const QString file = user.path("large.gcode");
    writeLargeProgram(file, 300, 5000);
    user.seed("Stratel", editortest::withSmallWindow({}));
    program = user.start("Stratel", {file});
    const QString window = windowsOf(*program, "^" + titleLiteral(titleBase + " GCode:[")).value(0);
    ASSERT_FALSE(window.isEmpty());
    QStringList boxes;
    ASSERT_TRUE(waitWhileWorking(*program, [&] {
        boxes = windowsOf(*program, messageBoxTitle, false);
        return !boxes.isEmpty();
    }));
    const QImage asked = grabWindow(window);
    const QRect where = testsupport::windowGeometry(window);
    const QRect covered = testsupport::windowGeometry(boxes[0]).translated(-where.topLeft());
    ASSERT_FALSE(asked.isNull());
    ASSERT_TRUE(testsupport::pressKeys(boxes[0], "Escape"));
    ASSERT_TRUE(waitWhileWorking(*program, [&] { return windowsOf(*program, messageBoxTitle, false).isEmpty(); }));
    // The picture at rest: two grabs a second apart are the same.
    QImage settled = grabWindow(window);
    ASSERT_TRUE(waitWhileWorking(*program, [&] {
        QThread::msleep(1000);
        const QImage again = grabWindow(window);
        return std::exchange(settled, again) == again;
    }));
    EXPECT_LT(differingPixels(asked, settled, covered), asked.width() * asked.height() / 200)
        << "the picture was not whole when the question came";
}

TEST_F(StratelProgram, StartsAgainAfterBeingKilled)
{
    auto first = startSeeded();
    ASSERT_EQ(windowsOf(*first, projectTitle("", false)).size(), 1);
    stop(*first); // SIGKILL: the local socket stays behind
    auto again = user.start("Stratel");
    EXPECT_EQ(windowsOf(*again, projectTitle("", false)).size(), 1);
    EXPECT_EQ(again->state(), QProcess::Running);
    stop(*again);
}

TEST_F(StratelProgram, ToolbarUndoUnderARealClick)
{
    ASSERT_TRUE(QFile::copy(editortest::writeBoxModel("cube.stl"), user.path("cube.stl")));
    auto first = startSeeded();
    const QStringList windows = windowsOf(*first, projectTitle("", false));
    ASSERT_EQ(windows.size(), 1);
    auto second = user.start("Stratel", {"cube.stl"});
    ASSERT_TRUE(endsWhileWorking(*second));
    ASSERT_EQ(windowsOf(*first, projectTitle("", true)).size(), 1);

    // Below the windows of the other tests, which open at the top-left corner of the shared display.
    testsupport::moveWindow(windows[0], 0, 720);
    ASSERT_TRUE(testsupport::clickWidget(windows[0], "viewer/Undo"));
    EXPECT_EQ(windowsOf(*first, projectTitle("", false)).size(), 1) << "undone";
    stop(*first);
}

// The resets of the Rotate and Scale panels under real clicks: a part turned, or turned and scaled, standing on
// the plate stands there again under its own middle, as the saved project shows.
TEST_F(StratelProgram, AResetLeavesThePartStandingOnThePlate)
{
    const float degree = float(3.14159265358979 / 180);
    const struct
    {
        const char *what;
        M44f change;
        EditMode mode;
        const char *reset;
    } cases[] = {
        {"rotation", M44f::rotationX(30 * degree), EmRotate, "bRotReset"},
        {"scale", M44f::scaling(0.5f) * M44f::rotationZ(90 * degree), EmScale, "bScaleReset"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Box3f before;
        const QString window = startWithBoxProject(
            QString("reset-%1.stprj").arg(c.what),
            [&](Obj &o) {
                o.transform = c.change * o.transform;
                o.transform.e[13] -= o.boundingBox().min.y;
                before = o.boundingBox();
                // Selected as the project was saved: a key that selects could go to the panel's focused box.
                o.selected = true;
            },
            c.mode);
        ASSERT_FALSE(window.isEmpty());
        ASSERT_TRUE(clickPanelButton(window, c.reset, [&] {
            return windowsOf(*program, projectTitle(projectFile, true), false).size() == 1;
        })) << testsupport::displayEvidence(window, QString("reset-%1").arg(c.what));
        testsupport::pressKeys(window, "ctrl+s");
        ASSERT_EQ(windowsOf(*program, projectTitle(projectFile, false)).size(), 1) << "saved";
        stop(*program);
        Project saved;
        saved.loadFromStr(readFile(projectFile), false);
        ASSERT_EQ(saved.objects.size(), 1);
        const Box3f after = saved.objects[0].boundingBox();
        EXPECT_NEAR(after.min.y, 0, 1e-3);
        EXPECT_NEAR(after.min.x + after.max.x, before.min.x + before.max.x, 2e-3);
        EXPECT_NEAR(after.min.z + after.max.z, before.min.z + before.max.z, 2e-3);
    }
}

// Runs xdotool with the arguments on the test's display; false when it fails.
bool xdotool(const QStringList &arguments)
{
    QProcess x;
    x.start("xdotool", arguments);
    return x.waitForFinished(-1) && x.exitStatus() == QProcess::NormalExit && x.exitCode() == 0;
}

// A Move drag copies with Alt held as the button is let go. Window managers that take Alt held at the press to move
// windows (openbox) never pass such a press on, so the README says to press Alt once the drag runs: that copies;
// without Alt the drag moves.
TEST_F(StratelProgram, AMoveDragWithAltPressedOnceItRunsCopies)
{
    for (const bool alt : {false, true}) {
        SCOPED_TRACE(alt ? "Alt pressed during the drag" : "no Alt");
        // A box three times its size, standing in the middle of the plate, under the middle of the view.
        const QString window = startWithBoxProject(
            QString("drag-%1.stprj").arg(alt),
            [](Obj &o) {
                o.transform = M44f::scaling(3) * o.transform;
                o.transform.e[13] -= o.boundingBox().min.y;
                o.selected = true;
            },
            EmMove);
        ASSERT_FALSE(window.isEmpty());
        const QRect view = testsupport::widgetRect(window, "viewer");
        ASSERT_TRUE(view.isValid());
        const QPoint at = view.center();
        const auto moveTo = [&](int dx) {
            return xdotool({"mousemove", "--window", window, QString::number(at.x() + dx), QString::number(at.y())});
        };
        ASSERT_TRUE(xdotool({"windowraise", window}));
        ASSERT_TRUE(moveTo(0));
        ASSERT_TRUE(xdotool({"mousedown", "1"}));
        for (int dx = 10; dx <= 80; dx += 10) {
            ASSERT_TRUE(moveTo(dx));
        }
        if (alt) {
            ASSERT_TRUE(xdotool({"keydown", "alt"}));
        }
        ASSERT_TRUE(moveTo(100));
        ASSERT_TRUE(xdotool({"mouseup", "1"}));
        if (alt) {
            ASSERT_TRUE(xdotool({"keyup", "alt"}));
        }
        ASSERT_EQ(windowsOf(*program, projectTitle(projectFile, true)).size(), 1)
            << testsupport::displayEvidence(window, "altdrag");
        testsupport::pressKeys(window, "ctrl+s");
        ASSERT_EQ(windowsOf(*program, projectTitle(projectFile, false)).size(), 1) << "saved";
        stop(*program);
        Project saved;
        saved.loadFromStr(readFile(projectFile), false);
        EXPECT_EQ(saved.objects.size(), alt ? 2 : 1);
    }
}

// Realign under a real click on a plate with more parts than it holds: every part that lay inside the build volume
// lies inside in the saved project, and a box says which parts lie outside.
TEST_F(StratelProgram, RealignOnACrowdedPlateKeepsInsideWhatLayInside)
{
    const WorkArea area = defaultWorkArea();
    Project p;
    for (int i = 0; i < 24; ++i) {
        p.addObject(editortest::writeBoxModel(QString("part%1.stl").arg(i),
                                              V3f(float(20 + 13 * (i % 4)), 10, float(20 + 11 * (i % 3)))),
                    false);
        placeLastInVolume(p, area);
    }
    QVector<bool> wasInside;
    for (Obj &o : p.objects)
        wasInside << liesInVolume(o.boundingBox(), area);
    ASSERT_LT(wasInside.count(true), 24);
    const QString window = startWithProject("crowded.stprj", p, EmMove);
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(clickPanelButton(window, "bRealign", [&] {
        return windowsOf(*program, projectTitle(projectFile, true), false).size() == 1;
    })) << testsupport::displayEvidence(window, "realign");
    const QStringList boxes = windowsOf(*program, messageBoxTitle);
    ASSERT_EQ(boxes.size(), 1) << "the parts outside said";
    testsupport::pressKeys(boxes[0], "Return");
    ASSERT_TRUE(waitWhileWorking(*program, [&] { return windowsOf(*program, messageBoxTitle, false).isEmpty(); }));
    testsupport::pressKeys(window, "ctrl+s");
    ASSERT_EQ(windowsOf(*program, projectTitle(projectFile, false)).size(), 1) << "saved";
    stop(*program);
    Project saved;
    saved.loadFromStr(readFile(projectFile), false);
    ASSERT_EQ(saved.objects.size(), 24);
    for (int i = 0; i < 24; ++i) {
        if (wasInside[i]) {
            EXPECT_TRUE(liesInVolume(saved.objects[i].boundingBox(), area)) << "part " << i << " pushed out";
        }
    }
}

// Two windows (or two users) on one project: this window's save over the file that the other saved since asks
// first; Escape keeps the other's file and this window's changes, Save writes over it.
TEST_F(StratelProgram, ASaveOverAProjectChangedOnDiskAsksFirst)
{
    const QString window = startWithBoxProject("shared.stprj");
    ASSERT_FALSE(window.isEmpty());
    Project other;
    other.addObject(editortest::writeBoxModel("box.stl"), false);
    other.addObject(editortest::writeBoxModel("other.stl"), false);
    const QByteArray theirs = other.saveToStr(false);
    ASSERT_TRUE(writeFile(projectFile, theirs));

    testsupport::pressKeys(window, "ctrl+a");
    testsupport::pressKeys(window, "Delete");
    ASSERT_EQ(windowsOf(*program, projectTitle(projectFile, true)).size(), 1) << "removed";
    for (const char *answer : {"Escape", "alt+o"}) {
        SCOPED_TRACE(answer);
        testsupport::pressKeys(window, "ctrl+s");
        QStringList boxes;
        ASSERT_TRUE(waitWhileWorking(*program, [&] {
            boxes = windowsOf(*program, messageBoxTitle, false);
            return !boxes.isEmpty();
        }));
        testsupport::pressKeys(boxes[0], answer);
        EXPECT_TRUE(waitWhileWorking(*program, [&] { return windowsOf(*program, messageBoxTitle, false).isEmpty(); }));
        const bool saved = QByteArray(answer) != "Escape";
        EXPECT_EQ(windowsOf(*program, projectTitle(projectFile, !saved)).size(), 1);
        EXPECT_EQ(readFile(projectFile) == theirs, !saved);
    }
    stop(*program);
}

TEST_F(StratelProgram, KeysThroughTheWindowHandle)
{
    const QString window = startWithBoxProject("keys.stprj");
    ASSERT_FALSE(window.isEmpty());
    const QString gcodeTitle = "^" + titleLiteral(titleBase + " GCode:[");

    testsupport::pressKeys(window, "g");
    EXPECT_EQ(windowsOf(*program, gcodeTitle).size(), 1);
    testsupport::pressKeys(window, "1");
    EXPECT_EQ(windowsOf(*program, projectTitle(projectFile, false)).size(), 1);

    testsupport::pressKeys(window, "ctrl+a");
    testsupport::pressKeys(window, "Delete");
    EXPECT_EQ(windowsOf(*program, projectTitle(projectFile, true)).size(), 1) << "removed";
    testsupport::pressKeys(window, "ctrl+z");
    EXPECT_EQ(windowsOf(*program, projectTitle(projectFile, false)).size(), 1) << "undone";

    // The export's file dialog is active: its keys are its own.
    testsupport::pressKeys(window, "ctrl+a");
    testsupport::pressKeys(window, "ctrl+e");
    const QStringList dialogs = windowsOf(*program, "^Export");
    ASSERT_EQ(dialogs.size(), 1);
    testsupport::pressKeys(dialogs[0], "m g Delete");
    testsupport::pressKeys(dialogs[0], "Escape");
    EXPECT_TRUE(waitUntil([&] { return windowsOf(*program, "^Export", false).isEmpty(); }));
    EXPECT_EQ(windowsOf(*program, projectTitle(projectFile, false)).size(), 1) << "neither mode nor objects changed";
    stop(*program);
}

// "Slice..." with Shift held slices in the background without a dialog; "ctrl+l" opens the slicer dialog used last
// (the easy one at first), whose slice is shown once it has closed.
TEST_F(StratelProgram, SlicingFromTheWindowUnderRealInput)
{
    const QString window = startWithBoxProject("slice.stprj");
    ASSERT_FALSE(window.isEmpty());
    const QString gcodeTitle = "^" + titleLiteral(titleBase + " GCode:[Unsaved GCode: ");
    QByteArray log;
    auto logged = [&](const QByteArray &line) {
        return waitUntil(
            [&] {
                log += program->readAllStandardError();
                return log.contains(line);
            },
            30000);
    };

    ASSERT_TRUE(testsupport::clickWidget(window, "viewer/Slice...", "shift"));
    EXPECT_TRUE(logged("bkg slicer 2"));
    EXPECT_EQ(windowsOf(*program, gcodeTitle).size(), 1);
    EXPECT_TRUE(windowsOf(*program, "^Slice$", false).isEmpty());

    testsupport::pressKeys(window, "1");
    ASSERT_EQ(windowsOf(*program, projectTitle(projectFile, false)).size(), 1);
    testsupport::pressKeys(window, "ctrl+l");
    const QStringList dialogs = windowsOf(*program, "^Slice$");
    ASSERT_EQ(dialogs.size(), 1);
    QProcess geometry;
    geometry.start("xdotool", {"getwindowgeometry", "--shell", dialogs[0]});
    geometry.waitForFinished(5000);
    EXPECT_EQ(QString::fromLatin1(geometry.readAllStandardOutput()).split('\n').filter(QRegExp("^(WIDTH|HEIGHT)=")),
              QStringList({"WIDTH=240", "HEIGHT=406"}));
    // Past "Switch to Expert mode" to "High", checked with the space bar, and Return for the default button,
    // "Slice!".
    for (const char *key : {"Tab", "Tab", "space", "Return"})
        testsupport::pressKeys(dialogs[0], key);
    EXPECT_TRUE(waitUntil([&] { return windowsOf(*program, "^Slice$", false).isEmpty(); }, 30000));
    EXPECT_EQ(windowsOf(*program, gcodeTitle).size(), 1) << "the dialog's slice shown";
    stop(*program);
}

// High and ABS chosen in the easy dialog under real keys reach the background slice that follows: its program, saved
// through "Save GCode", prints 0.1 mm layers at ABS's temperatures.
TEST_F(StratelProgram, TheEasyDialogsChoicesReachTheBackgroundSlice)
{
    const QString window = startWithBoxProject("choices.stprj");
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(testsupport::pressKeys(window, "ctrl+l"));
    const QStringList dialogs = windowsOf(*program, "^Slice$");
    ASSERT_EQ(dialogs.size(), 1);
    // Past "Switch to Expert mode" to "High", checked with the space bar; on to the material and down from PLA to
    // ABS; Return for the default button, "Slice!".
    for (const char *key : {"Tab", "Tab", "space", "Tab", "Down", "Return"})
        ASSERT_TRUE(testsupport::pressKeys(dialogs[0], key));
    ASSERT_TRUE(waitWhileWorking(*program, [&] { return windowsOf(*program, "^Slice$", false).isEmpty(); }));
    const QString sliceTitle = "^" + titleLiteral(titleBase + " GCode:[Unsaved GCode: ");
    ASSERT_EQ(windowsOf(*program, sliceTitle).size(), 1) << "the dialog's slice shown";

    // The window slices once it has loaded the dialog's program.
    ASSERT_TRUE(comesToRest(program->processId()));
    QByteArray log = program->readAllStandardError();
    ASSERT_TRUE(testsupport::pressKeys(window, "ctrl+shift+l"));
    ASSERT_TRUE(waitWhileWorking(*program, [&] {
        log += program->readAllStandardError();
        return log.contains("bkg slicer 2");
    }));
    const QByteArray text = savedProgramThenStop(window);
    const QByteArray header = text.left(text.indexOf("; Layer #"));
    for (const char *line : {"M140 S110 ", "M109 S230 ", "M190 S110 "})
        EXPECT_TRUE(header.contains(line)) << line << "\n" << header.constData();
    EXPECT_FALSE(header.contains("M109 S220 "));
    EXPECT_GE(text.count("; Layer #"), 95) << "0.1 mm layers of a part 10 mm tall";
}

// The easy dialog under real clicks: a slice with "Generate support" leaves columns in the project; the next slice
// without it says they will print and, answered with Return, clears them, so the program saved holds no support.
TEST_F(StratelProgram, AnEasySliceWithoutSupportsOffersToClearTheColumns)
{
    Project p;
    p.addObject(testsupport::writeTempFile("t.stl", meshgen::overhang().exportData(".stl")), false);
    const QString window = startWithProject("columns.stprj", p, EmSelect);
    ASSERT_FALSE(window.isEmpty());
    const QString sliceTitle = "^" + titleLiteral(titleBase + " GCode:[Unsaved GCode: ");
    auto slice = [&](const QStringList &clicks, bool asked) {
        // The window opens the dialog once it has loaded the program of the slice before.
        ASSERT_TRUE(comesToRest(program->processId()));
        ASSERT_TRUE(testsupport::pressKeys(window, "ctrl+l"));
        const QStringList dialogs = windowsOf(*program, "^Slice$");
        ASSERT_EQ(dialogs.size(), 1);
        // On the button's mark: a radio button or check box takes no click beyond its text.
        for (const QString &name : clicks)
            ASSERT_TRUE(testsupport::clickInWidget(dialogs[0], name,
                                                   QPoint(8, testsupport::widgetRect(dialogs[0], name).height() / 2)));
        ASSERT_TRUE(testsupport::pressKeys(dialogs[0], "Return")); // "Slice!"
        if (asked) {
            const QStringList boxes = windowsOf(*program, messageBoxTitle);
            ASSERT_EQ(boxes.size(), 1) << "the columns said";
            ASSERT_TRUE(testsupport::pressKeys(boxes[0], "Return")); // Clear
        }
        ASSERT_TRUE(waitWhileWorking(*program, [&] { return windowsOf(*program, "^Slice$", false).isEmpty(); }));
        ASSERT_EQ(windowsOf(*program, sliceTitle).size(), 1) << "the dialog's slice shown";
    };
    slice({"chSupport"}, false);
    slice({"chSupport", "rbLow"}, true);

    const QByteArray text = savedProgramThenStop(window);
    const int layers = text.count("; Layer #");
    EXPECT_TRUE(layers > 100 && layers < 130) << layers << " layers: 0.3 mm layers of a part 35 mm tall";
    EXPECT_EQ(text.count(";segType:Support"), 0);
    EXPECT_EQ(text.count(";segType:SoftSupport"), 0);
}

// A program of layers of zig-zag lines 50 mm long, linesPerLayer to a layer: 400 layers of 5000 lines are 2 million
// lines, about 80 MB.
QByteArray zigzagProgram(int layers, int linesPerLayer)
{
    QByteArray text;
    text.reserve(layers * linesPerLayer * 40);
    double e = 0;
    for (int l = 0; l < layers; ++l) {
        text += "G1 Z" + QByteArray::number(0.2 * (l + 1), 'f', 3) + "\n";
        for (int i = 0; i < linesPerLayer; ++i) {
            e += 1.7;
            text += "G1 X" + QByteArray::number(i % 2 ? 75.0 : 125.0, 'f', 3) + " Y" +
                    QByteArray::number(75 + 50.0 * i / linesPerLayer, 'f', 3) + " E" + QByteArray::number(e, 'f', 3) +
                    "\n";
        }
    }
    return text;
}

QString gcodeTitle(const QString &label)
{
    return "^" + titleLiteral(titleBase + " GCode:[" + label + "]") + "$";
}

// A large program handed to the window loads while the window answers: a notice says that it loads and its Cancel
// ends the load with the program shown before put back; the toolbar's Options opens at a click during a load.
TEST_F(StratelProgram, ALargeProgramLoadsWhileTheWindowAnswersAndCanBeCancelled)
{
    const QString large = user.path("large.gcode");
    ASSERT_TRUE(writeFile(large, zigzagProgram(400, 5000)));
    auto first = startSeeded();
    const QStringList windows = windowsOf(*first, projectTitle("", false));
    ASSERT_EQ(windows.size(), 1);
    const QString window = windows[0];

    auto second = user.start("Stratel", {large});
    ASSERT_TRUE(endsWhileWorking(*second));
    ASSERT_TRUE(testsupport::clickWidget(window, "bGCodeLoadCancel"));
    EXPECT_EQ(windowsOf(*first, gcodeTitle("Empty GCode ")).size(), 1) << "the program shown before";

    auto third = user.start("Stratel", {large});
    ASSERT_TRUE(endsWhileWorking(*third));
    ASSERT_TRUE(testsupport::widgetRect(window, "lGCodeLoad").isValid()) << "the load is said";
    ASSERT_TRUE(testsupport::clickWidget(window, "viewer/Options"));
    const QStringList options = windowsOf(*first, "^Options$");
    ASSERT_EQ(options.size(), 1) << "a click during the load is acted on";
    testsupport::pressKeys(options[0], "Escape");
    EXPECT_EQ(windowsOf(*first, gcodeTitle(large)).size(), 1) << "loaded";
    stop(*first);
}

// Started with a large program, the window shows its buttons while the program loads.
TEST_F(StratelProgram, AStartWithALargeProgramShowsTheWindowWhileItLoads)
{
    const QString large = user.path("large.gcode");
    ASSERT_TRUE(writeFile(large, zigzagProgram(400, 5000)));
    auto started = startSeeded({large});
    // On a busy machine the window may take long to come: it waits for nothing while the program works.
    QStringList windows;
    ASSERT_TRUE(waitWhileWorking(*started, [&] {
        windows = windowsOf(*started, gcodeTitle(large), false);
        return !windows.isEmpty();
    }));
    EXPECT_TRUE(testsupport::widgetRect(windows[0], "lGCodeLoad").isValid()) << "the buttons before the whole load";
    stop(*started);
}

// A program handed to a window that shows a slice in no file yet asks first: Cancel keeps the slice, Discard
// opens the program.
TEST_F(StratelProgram, AProgramOpenedOverAnUnsavedSliceAsksFirst)
{
    const QString window = startWithBoxProject("slice.stprj");
    ASSERT_FALSE(window.isEmpty());
    const QString other = user.path("other.gcode");
    ASSERT_TRUE(writeFile(other, zigzagProgram(3, 10)));
    const QString sliceTitle = "^" + titleLiteral(titleBase + " GCode:[Unsaved GCode: ");
    ASSERT_TRUE(testsupport::clickWidget(window, "viewer/Slice...", "shift"));
    ASSERT_EQ(windowsOf(*program, sliceTitle).size(), 1);
    QByteArray log;
    ASSERT_TRUE(waitWhileWorking(*program, [&] {
        log += program->readAllStandardError();
        return log.contains("bkg slicer 2");
    }));

    for (const char *answer : {"Escape", "alt+d"}) {
        SCOPED_TRACE(answer);
        auto handing = user.start("Stratel", {other});
        ASSERT_TRUE(endsWhileWorking(*handing));
        QStringList boxes;
        ASSERT_TRUE(waitWhileWorking(*program, [&] {
            boxes = windowsOf(*program, ".*", false);
            boxes.removeAll(window);
            return !boxes.isEmpty();
        })) << "asked";
        testsupport::pressKeys(boxes[0], answer);
        if (QString(answer) == "Escape") {
            EXPECT_EQ(windowsOf(*program, sliceTitle).size(), 1) << "the slice kept";
        }
    }
    EXPECT_EQ(windowsOf(*program, gcodeTitle(other)).size(), 1) << "discarded";
    stop(*program);
}

// A build volume typed in Options and left with Escape, or with Cancel, is not kept: the next start has the one
// from before. Ok keeps it.
TEST_F(StratelProgram, OptionsCancelPutsBackWhatWasTyped)
{
    const struct
    {
        const char *leave;
        int width; // in the settings once the program has ended
    } cases[] = {{"Escape", 250}, {"bCancel", 250}, {"bOk", 100}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.leave);
        user.seed("Stratel", {{"askForCheckUpdates", 0}, {"FrmOptions.seWidth", 250}});
        program = user.start("Stratel");
        const QStringList windows = windowsOf(*program, projectTitle("", false));
        ASSERT_EQ(windows.size(), 1);
        ASSERT_TRUE(testsupport::clickWidget(windows[0], "viewer/Options"));
        const QStringList options = windowsOf(*program, "^Options$");
        ASSERT_EQ(options.size(), 1);
        ASSERT_TRUE(testsupport::clickWidget(options[0], "seWidth"));
        for (const char *key : {"ctrl+a", "1", "0", "0", "Tab"})
            ASSERT_TRUE(testsupport::pressKeys(options[0], key));
        if (QString(c.leave) == "Escape")
            ASSERT_TRUE(testsupport::pressKeys(options[0], "Escape"));
        else
            ASSERT_TRUE(testsupport::clickWidget(options[0], c.leave));
        ASSERT_TRUE(waitWhileWorking(*program, [&] { return windowsOf(*program, "^Options$", false).isEmpty(); }));
        ::kill(pid_t(program->processId()), SIGTERM);
        ASSERT_TRUE(waitWhileWorking(*program, [&] { return program->state() == QProcess::NotRunning; }));
        const QSettings settings(user.path("config/Orvanti/Stratel.conf"), QSettings::IniFormat);
        const QJsonObject ini = QJsonDocument::fromJson(settings.value("iniData").toByteArray()).object();
        EXPECT_EQ(ini.value("FrmOptions.seWidth").toInt(), c.width);
    }
}

// A slice in the background that the slicer refuses (an object beyond the build volume) is said in a box; the
// window then answers its keys, and once the object is removed it slices the rest.
TEST_F(StratelProgram, ARefusedBackgroundSliceIsSaidAndTheWindowSlicesAgainAfterAnEdit)
{
    Project p;
    p.addObject(editortest::writeBoxModel("inside.stl"), false);
    Obj *outside = p.addObject(editortest::writeBoxModel("outside.stl"), false);
    outside->transform.e[12] += 200;
    outside->selected = true; // as the project was saved: the key that removes takes it alone
    projectFile = user.path("refused.stprj");
    ASSERT_TRUE(writeFile(projectFile, p.saveToStr(false)));
    user.seed("Stratel", {{"askForCheckUpdates", 0}, {"lastProject", projectFile}, {"lastEditMode", int(EmSelect)}});
    program = user.start("Stratel");
    const QStringList windows = windowsOf(*program, projectTitle(projectFile, false));
    ASSERT_EQ(windows.size(), 1);
    const QString window = windows[0];
    QByteArray log;
    auto logged = [&](const QByteArray &line) {
        return waitWhileWorking(*program, [&] {
            log += program->readAllStandardError();
            return log.contains(line);
        });
    };

    testsupport::pressKeys(window, "ctrl+shift+l");
    ASSERT_TRUE(logged("### EXCEPTION: outside reaches "));
    EXPECT_TRUE(log.contains("beyond the right side of the 250 x 200 x 200 mm build volume")) << log.constData();
    const QStringList boxes = windowsOf(*program, messageBoxTitle);
    ASSERT_EQ(boxes.size(), 1) << "the refusal said";
    testsupport::pressKeys(boxes[0], "Return");
    ASSERT_TRUE(waitWhileWorking(*program, [&] { return windowsOf(*program, messageBoxTitle, false).isEmpty(); }));

    testsupport::pressKeys(window, "1");
    ASSERT_EQ(windowsOf(*program, projectTitle(projectFile, false)).size(), 1) << "the objects shown again";
    testsupport::pressKeys(window, "Delete");
    ASSERT_EQ(windowsOf(*program, projectTitle(projectFile, true)).size(), 1) << "the outside object removed";
    log.clear();
    testsupport::pressKeys(window, "ctrl+shift+l");
    EXPECT_TRUE(logged("bkg slicer 2"));
    EXPECT_FALSE(log.contains("### EXCEPTION")) << log.constData();
    EXPECT_EQ(windowsOf(*program, "^" + titleLiteral(titleBase + " GCode:[Unsaved GCode: ")).size(), 1);
    EXPECT_TRUE(windowsOf(*program, messageBoxTitle, false).isEmpty());
    stop(*program);
}

// A session that ends (logout, shutdown, kill, Ctrl+C, or the display going away under the program) keeps the
// work without asking: the next start shows it, counted as changed until it is saved or discarded. A changed named
// project comes back untitled with its changes, and the user's file keeps its last save. Each case is a user of its
// own, so the cases run side by side, one step at a time; a case whose display ends runs on an X server of its own
// and comes back on a new one.
TEST_F(StratelProgram, EndingTheSessionKeepsTheWork)
{
    const int displayEnds = 0;
    struct Session
    {
        Session(const char *what, int signalNumber, bool named) : what(what), signalNumber(signalNumber), named(named)
        {
        }
        const char *what;
        int signalNumber; // displayEnds: the program's X server is ended instead
        bool named;
        ProgramUser user;
        QString shown; // the project the window shows at first, "" for untitled
        QByteArray saved;
        std::unique_ptr<OwnDisplay> display;
        std::unique_ptr<QProcess> program, second;

        QString displayName() const { return display ? display->name : QString(); }
        std::unique_ptr<QProcess> start(const QStringList &arguments = {})
        {
            const QString on = displayName();
            return user.start("Stratel", arguments, [&](QProcessEnvironment &env) {
                if (!on.isEmpty())
                    env.insert("DISPLAY", on);
            });
        }
        QStringList windows(const QString &pattern)
        {
            return onDisplay(displayName(), [&] { return windowsOf(*program, pattern); });
        }
        void startOwnDisplay()
        {
            if (signalNumber == 0)
                display = std::make_unique<OwnDisplay>(user.path("display"));
        }
    };
    Session sessions[] = {
        {"untitled, SIGTERM", SIGTERM, false},
        {"named, SIGTERM", SIGTERM, true},
        {"named, SIGHUP", SIGHUP, true},
        {"untitled, SIGINT", SIGINT, false},
        {"untitled, the display ends", displayEnds, false},
        {"named, the display ends", displayEnds, true},
    };
    // A case that ends early leaves no program behind.
    const auto stopAll = qScopeGuard([&] {
        for (Session &s : sessions)
            if (s.program && s.program->state() != QProcess::NotRunning)
                stop(*s.program);
    });
    const QString cube = editortest::writeBoxModel("cube.stl");
    for (Session &s : sessions) {
        if (s.named) {
            Project p;
            p.addObject(editortest::writeBoxModel("box.stl"), false);
            s.shown = s.user.path("named.stprj");
            s.saved = p.saveToStr(false);
            ASSERT_TRUE(writeFile(s.shown, s.saved));
        }
        s.user.seed("Stratel", editortest::withSmallWindow({{"askForCheckUpdates", 0}, {"lastProject", s.shown}}));
        ASSERT_TRUE(QFile::copy(cube, s.user.path("cube.stl")));
        s.startOwnDisplay();
        s.program = s.start();
    }
    for (Session &s : sessions) {
        SCOPED_TRACE(s.what);
        ASSERT_EQ(s.windows(projectTitle(s.shown, false)).size(), 1);
        s.second = s.start({"cube.stl"});
    }
    for (Session &s : sessions) {
        SCOPED_TRACE(s.what);
        ASSERT_TRUE(endsWhileWorking(*s.second));
        ASSERT_EQ(s.windows(projectTitle(s.shown, true)).size(), 1);
    }
    for (Session &s : sessions) {
        if (s.signalNumber == displayEnds)
            s.display->end();
        else
            sendSignal(*s.program, s.signalNumber);
    }
    for (Session &s : sessions) {
        SCOPED_TRACE(s.what);
        // Without its display the program cannot end cleanly: the window system ends it.
        // A program that did not end makes every later step meaningless: the test stops here.
        if (s.signalNumber == displayEnds)
            ASSERT_TRUE(endsWhileWorking(*s.program));
        else
            ASSERT_TRUE(endedCleanly(*s.program));
        EXPECT_EQ(keptUntitled(s.user), s.named ? "box, cube" : "cube");
        EXPECT_EQ(keptClaims(s.user), "") << "the claim on the work it wrote, let go";
        if (s.named) {
            EXPECT_EQ(readFile(s.shown, true), s.saved) << "the user's file as last saved";
        }
        s.startOwnDisplay();
        s.program = s.start();
    }
    for (Session &s : sessions) {
        SCOPED_TRACE(s.what);
        ASSERT_EQ(s.windows(projectTitle("", true)).size(), 1) << "the work shown untitled, unsaved";
        EXPECT_EQ(keptClaims(s.user), "_lastUnsavedProject.stprj.lock") << "claimed while shown";
    }
    {
        // Nothing saved it: New asks before it goes.
        Session &s = sessions[std::size(sessions) - 1];
        onDisplay(s.displayName(), [&] {
            testsupport::pressKeys(s.windows(projectTitle("", true)).value(0), "ctrl+n");
            const QStringList boxes = windowsOf(*s.program, messageBoxTitle);
            ASSERT_EQ(boxes.size(), 1) << "the question whether to save";
            testsupport::pressKeys(boxes[0], "Escape");
            EXPECT_TRUE(
                waitWhileWorking(*s.program, [&] { return windowsOf(*s.program, messageBoxTitle, false).isEmpty(); }));
        });
        EXPECT_EQ(s.windows(projectTitle("", true)).size(), 1) << "cancelled: the work stays";
    }
    // As it came back, it is kept again.
    for (Session &s : sessions)
        sendSignal(*s.program, SIGTERM);
    for (Session &s : sessions) {
        SCOPED_TRACE(s.what);
        ASSERT_TRUE(endedCleanly(*s.program));
        EXPECT_EQ(keptUntitled(s.user), s.named ? "box, cube" : "cube");
        EXPECT_EQ(keptClaims(s.user), "") << "the claim on the work it showed, let go";
    }
}

// Work kept when a session ended stays until a start shows it: starts that open a model by its file and quit leave
// it where it is, and the next start without a file shows it, still counted as changed. A start that opens
// something else (a file named, the last named project) says in a box that the kept work waits, and where.
// The starts after show each kept project in turn, work nobody has seen first; a kept file that cannot be read
// is named, stays as it is, and the next kept work comes up in its place.
TEST_F(StratelProgram, KeptWorkThatWasNeverShownIsNotDropped)
{
    user.seed("Stratel", editortest::withSmallWindow({{"askForCheckUpdates", 0}}));
    ASSERT_TRUE(QFile::copy(editortest::writeBoxModel("cube.stl"), user.path("cube.stl")));
    writeTetrahedron(user.path("model.obj"));
    const QString named = user.path("named.stprj");
    ASSERT_TRUE(writeFile(named, readFile(editortest::writeProject("named.stprj", {"named.stl"}), true)));
    program = user.start("Stratel");
    ASSERT_EQ(windowsOf(*program, projectTitle("", false)).size(), 1);
    auto second = user.start("Stratel", {"cube.stl"});
    ASSERT_TRUE(endsWhileWorking(*second));
    ASSERT_EQ(windowsOf(*program, projectTitle("", true)).size(), 1);
    ASSERT_TRUE(endsOn(*program, SIGTERM));
    ASSERT_EQ(keptUntitled(user), "cube");
    const QString kept = QDir(user.path("data/Stratel/_lastUnsavedProject.stprj")).absolutePath();
    // The box that says so, answered; whether the log says it as well.
    const auto saysKeptWorkWaits = [&] {
        const QStringList boxes = windowsOf(*program, messageBoxTitle);
        EXPECT_EQ(boxes.size(), 1) << "what waits, in a box";
        if (boxes.isEmpty())
            return false;
        testsupport::pressKeys(boxes[0], "Return");
        EXPECT_TRUE(waitWhileWorking(*program, [&] { return windowsOf(*program, messageBoxTitle, false).isEmpty(); }));
        const QByteArray log = program->readAllStandardError();
        EXPECT_TRUE(log.contains("waits in \"" + QFile::encodeName(kept) + "\"")) << log.constData();
        return true;
    };
    const struct
    {
        QStringList arguments;
        QString shown;
    } starts[] = {{{"model.obj"}, ""}, {{"model.obj"}, ""}, {{named}, named}, {{}, named}};
    for (const auto &start : starts) {
        SCOPED_TRACE(start.arguments.join(" ").toStdString());
        program = user.start("Stratel", start.arguments);
        const QStringList windows = windowsOf(*program, projectTitle(start.shown, false));
        ASSERT_EQ(windows.size(), 1);
        ASSERT_TRUE(saysKeptWorkWaits());
        testsupport::pressKeys(windows[0], "ctrl+q");
        ASSERT_TRUE(endedCleanly(*program));
    }
    EXPECT_EQ(keptUntitled(user), "cube");
    // A start with a model, changed and ended by the session, keeps its work beside the unseen work.
    program = user.start("Stratel", {"model.obj"});
    ASSERT_EQ(windowsOf(*program, projectTitle("", false)).size(), 1);
    ASSERT_TRUE(saysKeptWorkWaits());
    second = user.start("Stratel", {"cube.stl"});
    ASSERT_TRUE(endsWhileWorking(*second));
    ASSERT_EQ(windowsOf(*program, projectTitle("", true)).size(), 1);
    ASSERT_TRUE(endsOn(*program, SIGTERM));
    EXPECT_EQ(keptProjects(user), QStringList({"cube", "model, cube"}));
    // Once no named project is left to open, the starts without a file show each in turn, still counted as
    // changed; which one a window shows, its claim says. Shown and ended untouched, the first waits behind the
    // second, which nobody has seen yet.
    user.seed("Stratel", editortest::withSmallWindow({{"askForCheckUpdates", 0}}));
    for (const char *shown : {"_lastUnsavedProject.stprj", "_lastUnsavedProject-2.stprj"}) {
        SCOPED_TRACE(shown);
        program = user.start("Stratel");
        ASSERT_EQ(windowsOf(*program, projectTitle("", true)).size(), 1) << "the kept work shown, unsaved";
        EXPECT_EQ(keptClaims(user), std::string(shown) + ".lock");
        ASSERT_TRUE(endsOn(*program, SIGTERM));
    }
    EXPECT_EQ(keptProjects(user), QStringList({"cube", "model, cube"}));

    // A kept file cut short as it was written (a full disk, a crash of the machine), the one kept longest ago: its
    // name and reason are said in a box, it stays as it is, and the next kept work is shown in its place, at this
    // start and the next.
    const QDateTime written = QFileInfo(kept).lastModified();
    const QByteArray damaged = readFile(kept, true).left(400);
    ASSERT_TRUE(writeFile(kept, damaged));
    {
        QFile file(kept);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite) && file.setFileTime(written, QFileDevice::FileModificationTime));
    }
    program = user.start("Stratel");
    const QStringList boxes = windowsOf(*program, messageBoxTitle);
    ASSERT_EQ(boxes.size(), 1) << "the damaged file, said";
    QByteArray log;
    EXPECT_TRUE(waitWhileWorking(*program, [&] {
        log += program->readAllStandardError();
        return log.contains("Cannot read the work kept in \"" + QFile::encodeName(kept) +
                            "\": Project::loadFromStr() Damaged file") &&
               log.contains("It stays there as it is");
    })) << log.constData();
    testsupport::pressKeys(boxes[0], "Return");
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "the start that found it damaged" : "the start after");
        if (start > 0)
            program = user.start("Stratel");
        ASSERT_EQ(windowsOf(*program, projectTitle("", true)).size(), 1) << "the next kept work shown, unsaved";
        EXPECT_EQ(keptClaims(user), "_lastUnsavedProject-2.stprj.lock");
        // Said once: neither the damaged file again nor a box that it waits.
        waitUntil([] { return false; }, 2000);
        EXPECT_TRUE(windowsOf(*program, messageBoxTitle, false).isEmpty());
        ASSERT_TRUE(endsOn(*program, SIGTERM));
        EXPECT_EQ(readFile(kept, true), damaged) << "the damaged file as it was";
        EXPECT_TRUE(fileExists(kept + ".changed"));
    }
    EXPECT_EQ(keptClaims(user), "");
}

// Where the data folder cannot hold the work, a signal keeps it in the next place that can (beside the settings,
// then the runtime folder), without a box that waits for a person; a second signal changes nothing. When no place
// can, the log says so and the program ends with a status that is not 0.
TEST_F(StratelProgram, ASignalKeepsTheWorkWhereItCanWithoutAsking)
{
    const struct
    {
        const char *what;
        QStringList blocked; // files standing where the places' folders should be
        bool kept;
    } cases[] = {
        {"the data folder unusable", {"data/Stratel"}, true},
        {"no place left", {"data/Stratel", "config/Orvanti/Stratel", "runtime/Stratel"}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ProgramUser u;
        u.seed("Stratel", editortest::withSmallWindow({{"askForCheckUpdates", 0}}));
        for (const QString &b : c.blocked)
            ASSERT_TRUE(writeFile(u.path(b), "in the way"));
        ASSERT_TRUE(QFile::copy(editortest::writeBoxModel("cube.stl"), u.path("cube.stl")));
        program = u.start("Stratel", {"cube.stl"});
        ASSERT_EQ(windowsOf(*program, projectTitle("", false)).size(), 1);
        auto second = u.start("Stratel", {"cube.stl"});
        ASSERT_TRUE(endsWhileWorking(*second));
        ASSERT_EQ(windowsOf(*program, projectTitle("", true)).size(), 1);
        sendSignal(*program, SIGTERM);
        sendSignal(*program, SIGTERM);
        ASSERT_TRUE(endsWhileWorking(*program)) << "no box waits";
        EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program->exitCode(), c.kept ? 0 : 1);
        const QByteArray log = program->readAllStandardError();
        if (!c.kept) {
            EXPECT_EQ(keptUntitled(u), "none");
            EXPECT_TRUE(log.contains("Nothing could keep the project")) << log.constData();
            continue;
        }
        EXPECT_EQ(keptUntitled(u), "cube(1), cube(2)");
        EXPECT_TRUE(log.contains("Kept the project in " + QFile::encodeName(u.path("config/Orvanti/Stratel/"))))
            << log.constData();
        program = u.start("Stratel");
        EXPECT_EQ(windowsOf(*program, projectTitle("", true)).size(), 1) << "the work shown, unsaved";
        EXPECT_TRUE(endsOn(*program, SIGTERM));
    }
}

// Where no place can hold the work, Ctrl+Q closes a window with nothing to keep; one with something to keep asks,
// and closes without it only when told so.
TEST_F(StratelProgram, QuittingWhereNothingCanBeKept)
{
    const struct
    {
        const char *what;
        QStringList arguments;
    } cases[] = {
        {"nothing to keep", {}},
        {"a model to keep", {"model.obj"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ProgramUser u;
        u.seed("Stratel", editortest::withSmallWindow({{"askForCheckUpdates", 0}}));
        for (const char *b : {"data/Stratel", "config/Orvanti/Stratel", "runtime/Stratel"})
            ASSERT_TRUE(writeFile(u.path(b), "in the way"));
        writeTetrahedron(u.path("model.obj"));
        program = u.start("Stratel", c.arguments);
        const QStringList windows = windowsOf(*program, projectTitle("", false));
        ASSERT_EQ(windows.size(), 1);
        testsupport::pressKeys(windows[0], "ctrl+q");
        if (!c.arguments.isEmpty()) {
            QStringList boxes = windowsOf(*program, messageBoxTitle);
            ASSERT_EQ(boxes.size(), 1) << "what cannot be kept, and whether to close without it";
            testsupport::pressKeys(boxes[0], "Escape");
            ASSERT_TRUE(
                waitWhileWorking(*program, [&] { return windowsOf(*program, messageBoxTitle, false).isEmpty(); }));
            ASSERT_EQ(program->state(), QProcess::Running) << "cancelled: the window stays";
            testsupport::pressKeys(windows[0], "ctrl+q");
            boxes = windowsOf(*program, messageBoxTitle);
            ASSERT_EQ(boxes.size(), 1);
            testsupport::pressKeys(boxes[0], "alt+w");
        }
        EXPECT_TRUE(endedCleanly(*program));
    }
}

// Settings that cannot be stored (a folder where the settings file should be) are said once in the window; such
// a start is no first start while work is kept, and the welcome project never replaces the kept work.
TEST_F(StratelProgram, SettingsThatCannotBeStoredLoseNoKeptWork)
{
    ASSERT_TRUE(QDir().mkpath(user.path("config/Orvanti/Stratel.conf")));
    Project kept;
    kept.addObject(editortest::writeBoxModel("kept box.stl"), false);
    ASSERT_TRUE(writeFile(user.path("data/Stratel/_lastUnsavedProject.stprj"), kept.saveToStr(false)));
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        program = user.start("Stratel");
        ASSERT_EQ(windowsOf(*program, projectTitle("", false)).size(), 1);
        const QStringList boxes = windowsOf(*program, messageBoxTitle);
        ASSERT_EQ(boxes.size(), 1) << "the settings that cannot be stored, said";
        testsupport::pressKeys(boxes[0], "Return");
        ASSERT_TRUE(waitWhileWorking(*program, [&] { return windowsOf(*program, messageBoxTitle, false).isEmpty(); }));
        // No more boxes: neither the first start's question nor the settings again.
        waitUntil([] { return false; }, 2000);
        EXPECT_TRUE(windowsOf(*program, messageBoxTitle, false).isEmpty());
        EXPECT_TRUE(program->readAllStandardError().contains("Settings cannot be stored"));
        EXPECT_TRUE(endsOn(*program, SIGTERM));
        EXPECT_EQ(keptUntitled(user), "kept box");
        EXPECT_FALSE(fileExists(user.path("data/Stratel/_lastUnsavedProject.stprj.bak")));
    }
}

// A file named at the very first start is what the window shows, not the welcome project; also when a second
// start without a file comes at the same moment (either may become the instance). Each case is a user of its own:
// all start at once, and each is then checked in turn.
TEST_F(StratelProgram, AFileNamedAtTheFirstStartIsShown)
{
    // The update question of a first start, a second after the first tick: a window beside the main window. The
    // first start checked waits while all of them share the processor.
    const auto asksAboutUpdates = [](const QProcess &p) {
        return waitUntil([&] { return windowsOf(p, ".*", false).size() >= 2; }, 60000);
    };
    const auto writeNamedProject = [](const ProgramUser &u) {
        Project p;
        p.addObject(editortest::writeBoxModel("named.stl"), false);
        const QString named = u.path("named.stprj");
        EXPECT_TRUE(writeFile(named, p.saveToStr(false)));
        return named;
    };
    std::vector<std::unique_ptr<QProcess>> started;
    // A case that ends early leaves no program behind.
    const auto stopAll = qScopeGuard([&] {
        for (auto &p : started)
            if (p->state() != QProcess::NotRunning)
                stop(*p);
    });
    const auto start = [&](ProgramUser &u, const QStringList &arguments) {
        started.push_back(u.start("Stratel", arguments));
        return started.back().get();
    };

    ProgramUser projectAlone;
    const QString projectAloneNamed = writeNamedProject(projectAlone);
    QProcess *withProjectAlone = start(projectAlone, {projectAloneNamed});

    writeTetrahedron(user.path("Stratel model.obj"));
    QProcess *withModelAlone = start(user, {"Stratel model.obj"});

    // Started back to back, the one naming the project first or second.
    struct TwoStarts
    {
        bool namedFirst;
        ProgramUser user;
        QString named;
        QProcess *withFile = nullptr, *plain = nullptr;
    };
    TwoStarts twoStarts[4];
    for (int i = 0; i < 4; ++i) {
        TwoStarts &t = twoStarts[i];
        t.namedFirst = i % 2 == 0;
        t.named = writeNamedProject(t.user);
        if (t.namedFirst)
            t.withFile = start(t.user, {t.named});
        t.plain = start(t.user, {});
        if (!t.namedFirst)
            t.withFile = start(t.user, {t.named});
    }

    {
        SCOPED_TRACE("a project alone");
        EXPECT_TRUE(asksAboutUpdates(*withProjectAlone));
        EXPECT_EQ(windowsOf(*withProjectAlone, projectTitle(projectAloneNamed, false)).size(), 1);
        stop(*withProjectAlone);
    }
    {
        SCOPED_TRACE("a model alone");
        ASSERT_EQ(windowsOf(*withModelAlone, projectTitle("", false)).size(), 1);
        EXPECT_TRUE(asksAboutUpdates(*withModelAlone));
        EXPECT_TRUE(endsOn(*withModelAlone, SIGTERM));
        EXPECT_EQ(keptUntitled(user), "Stratel model");
    }
    for (TwoStarts &t : twoStarts) {
        SCOPED_TRACE(t.namedFirst ? "two starts at once, the one naming the project first"
                                  : "two starts at once, the one naming the project second");
        // One becomes the instance; the other hands over and ends.
        ASSERT_TRUE(waitUntil(
            [&] { return t.plain->state() == QProcess::NotRunning || t.withFile->state() == QProcess::NotRunning; },
            15000));
        QProcess &ended = t.plain->state() == QProcess::NotRunning ? *t.plain : *t.withFile;
        QProcess &instance = &ended == t.plain ? *t.withFile : *t.plain;
        EXPECT_EQ(ended.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(ended.exitCode(), 0);
        EXPECT_TRUE(asksAboutUpdates(instance));
        EXPECT_EQ(windowsOf(instance, projectTitle(t.named, false)).size(), 1);
        stop(instance);
    }
}

// Geometry stored on other screens (a monitor unplugged since, a hand-edited file) opens on this one, whole.
TEST_F(StratelProgram, StoredGeometryBeyondTheScreenIsHeldToIt)
{
    const struct
    {
        const char *what;
        int x, y, width, height;
    } cases[] = {
        {"larger than any screen", 0, 0, 100000, 100000},
        {"larger and far off the screen", 90000, 90000, 100000, 100000},
        {"off the screen to the top-left", -50000, -50000, 400, 300},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        user.seed("Stratel", {{"askForCheckUpdates", 0},
                              {"FrmMain.PosX", c.x},
                              {"FrmMain.PosY", c.y},
                              {"FrmMain.Width", c.width},
                              {"FrmMain.Height", c.height}});
        program = user.start("Stratel");
        const QStringList windows = windowsOf(*program, projectTitle("", false));
        ASSERT_EQ(windows.size(), 1);
        EXPECT_TRUE(testsupport::comesOntoTheScreen(windows[0]));
        stop(*program);
    }
}

// Without a runtime folder the messages go through a folder of ours in the temporary folder; one that another
// user made first is refused, and the window says so once: on stderr alone no desktop user would learn why every
// start opens a window of its own.
TEST_F(StratelProgram, AMessageFolderTakenByAnotherUserIsSaidInTheWindow)
{
    const QString taken = user.path(QString("tmp/orvanti-%1").arg(getuid()));
    ASSERT_TRUE(QDir().mkpath(taken));
    ASSERT_EQ(::chown(QFile::encodeName(taken).constData(), getuid() + 4242, getgid()), 0);
    user.seed("Stratel", {{"askForCheckUpdates", 0}});
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "first start" : "second start");
        auto process = user.start("Stratel", {}, [](QProcessEnvironment &env) { env.remove("XDG_RUNTIME_DIR"); });
        ASSERT_EQ(windowsOf(*process, projectTitle("", false)).size(), 1) << "a window of its own";
        const QStringList boxes = windowsOf(*process, messageBoxTitle);
        ASSERT_EQ(boxes.size(), 1) << "the refusal in a box";
        testsupport::pressKeys(boxes[0], "Return");
        EXPECT_TRUE(waitWhileWorking(*process, [&] { return windowsOf(*process, messageBoxTitle, false).isEmpty(); }));
        process->kill();
        process->waitForFinished();
        EXPECT_TRUE(process->readAllStandardError().contains("Not using " + QFile::encodeName(taken)));
    }
}

// A slow update server: the dialog closed during the download ends its connections, and the keys go to the main
// window again (there is no window manager on the test display to hand them back).
TEST_F(StratelProgram, ClosingTheUpdateDialogDuringASlowDownloadEndsItAndGivesTheKeysBack)
{
    TestHttpServer server;
    server.serve("/update/win_dx/version", 200, "10238");
    server.trickle("/update/win_dx/description", 2000, QByteArray(2000, 'd'), 1000);
    server.trickle("/update/win_dx/content", 1000, QByteArray(1000, 'c'), 1000);
    user.seed(
        "Stratel",
        {{"askForCheckUpdates", 0}, {"FrmOptions.chCheckForUpdatesOnStartup", 1}, {"updateServer", server.url()}});
    program = user.start("Stratel");
    const QStringList windows = windowsOf(*program, projectTitle("", false));
    ASSERT_EQ(windows.size(), 1);
    const QStringList dialogs = windowsOf(*program, "^Stratel updater$");
    ASSERT_EQ(dialogs.size(), 1);
    testsupport::pressKeys(dialogs[0], "Return"); // Start
    ASSERT_TRUE(waitUntil([&] { return server.count("/update/win_dx/content") == 1; }));
    testsupport::typeKeys("Escape");
    EXPECT_TRUE(waitUntil([&] { return server.openConnections() == 0; })) << "downloads still open";
    testsupport::typeKeys("g");
    EXPECT_EQ(windowsOf(*program, "^" + titleLiteral(titleBase + " GCode:[")).size(), 1) << "the key went nowhere";
    stop(*program);
}

// An update whose description runs to megabytes, found by a check the user asks for once the window has started:
// the program, once it has the description, does not spend seconds of the processor laying the text out, and
// the dialog answers Escape.
TEST_F(StratelProgram, AnUpdateDescriptionOfMegabytesLeavesTheDialogAnswering)
{
    TestHttpServer server;
    const QByteArray description =
        "<html><body>" + QByteArray("<p><b>Faster</b> slicing and <i>better</i> supports.</p>\n").repeated(80000);
    server.serve("/update/win_dx/version", 200, "10238");
    server.serve("/update/win_dx/description", 200, description);
    user.seed("Stratel", {{"askForCheckUpdates", 0}, {"updateServer", server.url()}});
    program = user.start("Stratel");
    const QStringList windows = windowsOf(*program, projectTitle("", false));
    ASSERT_EQ(windows.size(), 1);
    const qint64 pid = program->processId();
    ASSERT_NO_FATAL_FAILURE(checkForUpdatesFromOptions(windows[0]));
    const QStringList dialogs = windowsOf(*program, "^Stratel updater$");
    ASSERT_EQ(dialogs.size(), 1);
    ASSERT_TRUE(waitUntil([&] { return server.count("/update/win_dx/description") == 1; }));
    ASSERT_TRUE(waitUntil([&] { return server.openConnections() == 0; })) << "the description is not taken";
    const qint64 before = testsupport::eventLoopTicks(pid);
    waitUntil([] { return false; }, 5000);
    // In hundredths of a second.
    EXPECT_LT(testsupport::eventLoopTicks(pid) - before, 100)
        << "processor time of the windows' thread in the 5 s after the description came";
    testsupport::pressKeys(dialogs[0], "Escape");
    EXPECT_TRUE(waitWhileWorking(*program, [&] { return windowsOf(*program, "^Stratel updater$", false).isEmpty(); }));
    stop(*program);
}

// A small description of tables nested in tables, found by the check at start or by one the user asks for: the
// updater shows it, the window's thread comes to rest, and Escape and a click on Options are answered.
TEST_F(StratelProgram, AnUpdateDescriptionOfNestedTablesLeavesTheWindowAnswering)
{
    const QByteArray cell = "<table border=1><tr><td>";
    const struct
    {
        const char *name;
        QByteArray description;
        bool atStart;
    } cases[] = {
        {"132 deep (4 KB), checked at start", cell.repeated(132) + "Faster slicing", true},
        {"1555 deep (64 KB), asked for", cell.repeated(1555) + "x" + QByteArray("</td></tr></table>").repeated(1555),
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LE(c.description.size(), 64 * 1024);
        TestHttpServer server;
        server.serve("/update/win_dx/version", 200, "10238");
        server.serve("/update/win_dx/description", 200, c.description);
        user.seed("Stratel", {{"askForCheckUpdates", 0},
                              {"FrmOptions.chCheckForUpdatesOnStartup", c.atStart ? 1 : 0},
                              {"updateServer", server.url()}});
        program = user.start("Stratel");
        const QStringList windows = windowsOf(*program, projectTitle("", false));
        ASSERT_EQ(windows.size(), 1);
        const qint64 pid = program->processId();
        if (!c.atStart) {
            ASSERT_NO_FATAL_FAILURE(checkForUpdatesFromOptions(windows[0]));
        }
        const QStringList dialogs = windowsOf(*program, "^Stratel updater$");
        ASSERT_EQ(dialogs.size(), 1) << "the updater never shows";
        ASSERT_TRUE(waitUntil([&] { return server.count("/update/win_dx/description") == 1; }));
        ASSERT_TRUE(waitUntil([&] { return server.openConnections() == 0; })) << "the description is not taken";
        EXPECT_TRUE(comesToRest(pid)) << "the window's thread does not come to rest";
        testsupport::pressKeys(dialogs[0], "Escape");
        ASSERT_TRUE(
            waitWhileWorking(*program, [&] { return windowsOf(*program, "^Stratel updater$", false).isEmpty(); }));
        if (c.atStart) {
            ASSERT_TRUE(testsupport::clickWidget(windows[0], "viewer/Options"));
            const QStringList options = windowsOf(*program, "^Options$");
            EXPECT_EQ(options.size(), 1) << "Options does not open";
        }
        stop(*program);
    }
}

// Starts of the two programs whose runtime folder cannot hold a socket. Each opens its window, says why once,
// and gives up only the messages between the programs.
class StartProgram : public StratelProgram
{
};

// A private runtime folder of the user's so deep that the socket's path passes the system's 107 bytes.
QString runtimeFolderTooDeepForTheSocket(const ProgramUser &user)
{
    QString deep = user.path("run/");
    while (deep.size() < 100)
        deep += "deeper/";
    EXPECT_TRUE(QDir().mkpath(deep));
    EXPECT_EQ(::chmod(QFile::encodeName(deep).constData(), 0700), 0);
    return deep;
}

TEST_F(StartProgram, AFolderTooDeepForTheSocketIsSaidAndTheWindowOpens)
{
    const QString deep = runtimeFolderTooDeepForTheSocket(user);
    user.seed("Stratel", {{"askForCheckUpdates", 0}});
    user.seed("Vantor", {{"firmwareServer", refusedHttpUrl(QString())}});
    const struct
    {
        const char *program;
        QString title;
    } programs[] = {{"Stratel", projectTitle("", false)}, {"Vantor", "^Vantor 1\\.00 beta #1004  $"}};
    for (const auto &p : programs) {
        SCOPED_TRACE(p.program);
        program = user.start(p.program, {}, [&](QProcessEnvironment &env) { env.insert("XDG_RUNTIME_DIR", deep); });
        ASSERT_EQ(windowsOf(*program, p.title).size(), 1)
            << "no window; stderr: " << program->readAllStandardError().constData();
        const QStringList boxes = windowsOf(*program, messageBoxTitle);
        ASSERT_EQ(boxes.size(), 1) << "the reason in a box";
        testsupport::pressKeys(boxes[0], "Return");
        EXPECT_TRUE(waitWhileWorking(*program, [&] { return windowsOf(*program, messageBoxTitle, false).isEmpty(); }));
        EXPECT_EQ(program->state(), QProcess::Running);
        stop(*program);
        EXPECT_TRUE(program->readAllStandardError().contains("more than the system's 107"));
    }
}

// Two windows of their own, started where two untitled projects were kept, each changed and ended by the session
// at the same moment: each kept project shows in one window only, and each window keeps its work, neither over
// the other's. The projects take a while to write, as a large model's do.
TEST_F(StartProgram, TwoWindowsEndedAtOnceKeepTheirWorkApart)
{
    const QString deep = runtimeFolderTooDeepForTheSocket(user);
    user.seed("Stratel", editortest::withSmallWindow({{"askForCheckUpdates", 0}, {"lastEditMode", 0}}));
    const QByteArray large = meshgen::sphere(300000).exportData(".stl");
    const struct
    {
        QString name, file;
    } kept[] = {{"p", "data/Stratel/_lastUnsavedProject.stprj"},
                {"q", "config/Orvanti/Stratel/_lastUnsavedProject.stprj"}};
    for (const auto &k : kept) {
        // Its first object stays, the second is selected and goes.
        Project p;
        p.addObject(testsupport::writeTempFile(k.name + " stays.stl", large), false);
        p.addObject(editortest::writeBoxModel(k.name + " goes.stl"), true);
        ASSERT_TRUE(writeFile(user.path(k.file), p.saveToStr(false)));
    }
    std::unique_ptr<QProcess> windows[2];
    const auto stopAll = qScopeGuard([&] {
        for (auto &w : windows)
            if (w && w->state() != QProcess::NotRunning)
                stop(*w);
    });
    QString shown[2];
    for (int i = 0; i < 2; ++i) {
        windows[i] = user.start("Stratel", {}, [&](QProcessEnvironment &env) { env.insert("XDG_RUNTIME_DIR", deep); });
        QProcess &w = *windows[i];
        shown[i] = windowsOf(w, projectTitle("", false)).value(0);
        ASSERT_FALSE(shown[i].isEmpty());
        const QStringList boxes = windowsOf(w, messageBoxTitle);
        ASSERT_EQ(boxes.size(), 1) << "why the socket cannot be made";
        testsupport::pressKeys(boxes[0], "Return");
        ASSERT_TRUE(waitWhileWorking(w, [&] { return windowsOf(w, messageBoxTitle, false).isEmpty(); }));
    }
    for (int i = 0; i < 2; ++i) {
        testsupport::pressKeys(shown[i], "Delete");
        ASSERT_EQ(windowsOf(*windows[i], projectTitle("", true)).size(), 1);
    }
    EXPECT_EQ(keptClaims(user), "_lastUnsavedProject.stprj.lock _lastUnsavedProject.stprj.lock")
        << "each window claims the work it shows";
    for (auto &w : windows)
        sendSignal(*w, SIGTERM);
    for (auto &w : windows)
        EXPECT_TRUE(endedCleanly(*w));
    EXPECT_EQ(keptProjects(user), QStringList({"p stays", "q stays"}));
    EXPECT_EQ(keptClaims(user), "") << "both claims let go";
}

// A display that goes away while the program starts (a logout at the wrong moment, an X server that dies) ends
// it as a lost display does at any other moment: exit status 1 and the log line, never a crash. The display ends
// at moments spread over the start-up, counted from when the program connects to it, a few programs at a time,
// each with a model that takes a moment to load.
TEST_F(StartProgram, ADisplayLostDuringStartUpEndsTheProgramAsALostDisplay)
{
    const QString model = testsupport::writeTempFile("sphere.stl", meshgen::sphere(600000).exportData(".stl"));
    struct Start
    {
        int moment; // ms after the program connected
        ProgramUser user;
        std::unique_ptr<OwnDisplay> display;
        std::unique_ptr<QProcess> program;
        QElapsedTimer connected;
    };
    const int starts = 16, together = 4, step = 150;
    for (int first = 0; first < starts; first += together) {
        std::vector<std::unique_ptr<Start>> batch;
        const auto stopAll = qScopeGuard([&] {
            for (auto &s : batch)
                if (s->program && s->program->state() != QProcess::NotRunning)
                    stop(*s->program);
        });
        for (int i = first; i < first + together; ++i) {
            auto s = std::make_unique<Start>();
            s->moment = i * step;
            s->display = std::make_unique<OwnDisplay>(s->user.path("display"));
            s->user.seed("Stratel", {{"askForCheckUpdates", 0}});
            const QString on = s->display->name;
            s->program =
                s->user.start("Stratel", {model}, [&](QProcessEnvironment &env) { env.insert("DISPLAY", on); });
            batch.push_back(std::move(s));
        }
        // A loaded machine may take long to start four programs at once: the wait lasts while they work.
        const auto work = [&] {
            qint64 ticks = 0;
            for (auto &s : batch)
                ticks += testsupport::cpuTicks(s->program->processId());
            return ticks;
        };
        ASSERT_TRUE(waitWhileAdvancing(
            [&] {
                bool allEnded = true;
                for (auto &s : batch) {
                    if (!s->connected.isValid() && s->display->connected(s->program->processId()))
                        s->connected.start();
                    if (s->connected.isValid() && s->connected.elapsed() >= s->moment)
                        s->display->end();
                    allEnded = allEnded && s->display->server.state() == QProcess::NotRunning;
                }
                return allEnded;
            },
            work, 15000, 180000))
            << "a program never connected to its display";
        for (auto &s : batch) {
            SCOPED_TRACE(QString("display ended %1 ms after the program connected").arg(s->moment).toStdString());
            ASSERT_TRUE(endsWhileWorking(*s->program));
            const QByteArray log = s->program->readAllStandardError();
            EXPECT_EQ(s->program->exitStatus(), QProcess::NormalExit) << log.right(2000).constData();
            EXPECT_EQ(s->program->exitCode(), 1);
            // Lost while the window system still connects, the display is one the program could not open.
            EXPECT_TRUE(log.contains("The X11 connection broke") ||
                        log.contains("Stratel needs a display: could not open"))
                << log.right(2000).constData();
        }
    }
}

// A display whose server greets each program that connects and hangs up on it at once, as a server does that ends
// while a program opens the display: each connection is relayed to a real server until the server's greeting has
// passed, then closed. The display's number lies above the test servers' and below the one that no server serves.
class HangingUpDisplay
{
public:
    explicit HangingUpDisplay(const QString &server)
    {
        listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        std::mt19937 random(std::random_device{}());
        for (int attempt = 0; attempt < 50 && name.isEmpty(); ++attempt) {
            const int number = 2900 + int(random() % 99);
            const sockaddr_un address = socketAddress(":" + QString::number(number));
            if (::bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
                name = ":" + QString::number(number);
                path = address.sun_path;
            }
        }
        EXPECT_FALSE(name.isEmpty()) << "no free display number";
        EXPECT_EQ(::listen(listener, 8), 0);
        relay = std::thread([this, server] {
            for (int client; (client = ::accept(listener, nullptr, nullptr)) >= 0; ::close(client))
                relayGreeting(client, server);
        });
    }
    ~HangingUpDisplay()
    {
        ::shutdown(listener, SHUT_RDWR);
        relay.join();
        ::close(listener);
        if (!path.isEmpty())
            ::unlink(path.constData());
    }

    QString name;

private:
    static sockaddr_un socketAddress(const QString &display)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray file = "/tmp/.X11-unix/X" + display.mid(1).toLatin1();
        std::memcpy(address.sun_path, file.constData(), size_t(file.size()));
        return address;
    }
    // Passes what the client sends on to the server and the server's answer back until the answer to the
    // connection setup is whole: 8 bytes and as many 4-byte units as they say.
    static void relayGreeting(int client, const QString &server)
    {
        const int upstream = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un address = socketAddress(server);
        if (::connect(upstream, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
            ::close(upstream);
            return;
        }
        QByteArray answered;
        char byteOrder = 0;
        const auto whole = [&] {
            if (answered.size() < 8)
                return false;
            const auto b = [&](int i) { return unsigned(uchar(answered[i])); };
            const unsigned units = byteOrder == 'B' ? b(6) << 8 | b(7) : b(7) << 8 | b(6);
            return answered.size() >= 8 + int(units) * 4;
        };
        while (!whole()) {
            pollfd both[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
            if (::poll(both, 2, 10000) <= 0)
                break;
            char buffer[4096];
            if (both[0].revents) {
                const ssize_t n = ::read(client, buffer, sizeof buffer);
                if (n <= 0 || ::write(upstream, buffer, size_t(n)) != n)
                    break;
                if (!byteOrder)
                    byteOrder = buffer[0];
            }
            if (both[1].revents) {
                const ssize_t n = ::read(upstream, buffer, sizeof buffer);
                if (n <= 0 || ::write(client, buffer, size_t(n)) != n)
                    break;
                answered.append(buffer, int(n));
            }
        }
        ::close(upstream);
    }

    int listener = -1;
    QByteArray path;
    std::thread relay;
};

// A start without a display (none named, one with no server, one whose server goes as the program starts) says in
// one line that the program needs a display and which one it could not open, and ends with status 1: no abort, no
// core file, no advice to reinstall.
TEST_F(StartProgram, WithoutADisplayEitherProgramSaysSoAndEndsWithStatus1)
{
    user.seed("Stratel", {{"askForCheckUpdates", 0}});
    user.seed("Vantor", {{"firmwareServer", refusedHttpUrl(QString())}});
    // A display that no server serves: the test servers draw their numbers from below it (tests/support/xserver.h).
    const QString noServer = ":2999";
    OwnDisplay server(user.path("display"));
    const HangingUpDisplay hangingUp(server.name);
    for (const char *name : {"Stratel", "Vantor"}) {
        const struct
        {
            const char *what;
            QString display; // empty: DISPLAY is not set
            QString said;
        } starts[] = {
            {"no DISPLAY", QString(), "DISPLAY is not set"},
            {"no server", noServer, "could not open display \"" + noServer + "\""},
            {"a server that hangs up as the program opens the display", hangingUp.name,
             "could not open display \"" + hangingUp.name + "\""},
        };
        for (const auto &s : starts) {
            SCOPED_TRACE(std::string(name) + ", " + s.what);
            program = user.start(name, {}, [&](QProcessEnvironment &env) {
                env.remove("DISPLAY");
                env.remove("QT_QPA_PLATFORM");
                if (!s.display.isEmpty())
                    env.insert("DISPLAY", s.display);
            });
            ASSERT_TRUE(endsWhileWorking(*program));
            EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(program->exitCode(), 1);
            EXPECT_EQ(program->readAllStandardError().toStdString(),
                      QString("%1 needs a display: %2\n").arg(name, s.said).toStdString());
        }
        // The server ends at moments spread over the first 30 ms of the start.
        for (int moment = 0; moment <= 30; moment += 5) {
            SCOPED_TRACE(std::string(name) + QString(", the display ends %1 ms in").arg(moment).toStdString());
            OwnDisplay display(user.path("display"));
            const QString on = display.name;
            program = user.start(name, {}, [&](QProcessEnvironment &env) { env.insert("DISPLAY", on); });
            QElapsedTimer started;
            started.start();
            ASSERT_TRUE(waitUntil([&] { return started.elapsed() >= moment; }));
            display.end();
            // What the program keeps goes to disk first, which on a busy machine waits without using the processor.
            ASSERT_TRUE(endsWhileWorking(*program));
            const QByteArray log = program->readAllStandardError();
            EXPECT_EQ(program->exitStatus(), QProcess::NormalExit) << log.constData();
            EXPECT_EQ(program->exitCode(), 1) << log.constData();
            EXPECT_TRUE(log.contains(" needs a display: could not open display") ||
                        log.contains("The X11 connection broke"))
                << log.constData();
            EXPECT_FALSE(log.contains("Reinstalling")) << log.constData();
        }
    }
}

} // namespace test_stratel
