// Test main for every test binary: each process gets its own HOME and XDG folders, so tests that
// touch settings, sockets or files never meet each other or the developer's own settings.
#include "common/leakcheck.h"
#include "common/uifont.h"
#include "resources/resources.h"
#include "tests/support/simprocess.h"
#include "tests/support/testsupport.h"
#include "tests/support/xserver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMultiHash>
#include <QProcess>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString g_root;
}

// fontconfig and libdbus keep some allocations for the process's life, and so does Qt's cache of accessibility
// interfaces (the guard of each widget whose text change it announced, allocated in the function named: Qt is
// built without frame pointers, so the stack shows nothing above it). The leak checker of the sanitizer build is
// told so here, which also covers ctest's test discovery runs (tests/lsan.supp says the same to the programs).
// Qt's libraries as a whole are not named: every slot, timer and event handler of ours has a Qt frame on its
// stack.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig\nleak:libdbus\nleak:QtSharedPointer::ExternalRefCountData::getAndRef\n";
}

namespace testsupport {

QString tempRoot()
{
    return g_root;
}

QString dataDir()
{
    const char *d = std::getenv("STRATEL_TEST_DATA");
    return QString::fromLocal8Bit(d ? d : "tests/data") + "/";
}

QPointer<QObject> answerNextModal(int standardButton, std::function<void(const QString &)> seen, int timeoutMs)
{
    auto *poll = new QTimer;
    auto waited = std::make_shared<int>(0);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [=]() {
        *waited += 10;
        QWidget *w = QApplication::activeModalWidget();
        if (!w) {
            if (*waited > timeoutMs) {
                poll->stop();
                poll->deleteLater();
            }
            return;
        }
        poll->stop();
        poll->deleteLater();
        if (auto *box = qobject_cast<QMessageBox *>(w)) {
            if (seen)
                seen(box->text());
            QAbstractButton *b = box->button(QMessageBox::StandardButton(standardButton));
            if (b)
                b->click();
            else
                box->done(standardButton);
        } else if (auto *dlg = qobject_cast<QDialog *>(w)) {
            if (seen)
                seen(dlg->windowTitle());
            dlg->done(standardButton);
        } else {
            w->close();
        }
    });
    poll->start();
    return poll;
}

void onNextFileDialog(std::function<void(QFileDialog *)> act)
{
    auto *poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        act(dialog);
        if (!dialog->isVisible()) {
            poll->stop();
            poll->deleteLater();
        }
    });
    poll->start();
}

QString writeTempFile(const QString &name, const QByteArray &data)
{
    const QString path = g_root + "/" + name;
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
    return path;
}

WaitingFifo::WaitingFifo(const QString &name, const QByteArray &bytes) : path(g_root + "/" + name)
{
    const QString source = writeTempFile(name + ".bytes", bytes);
    if (mkfifo(QFile::encodeName(path).constData(), 0600) != 0)
        ADD_FAILURE() << "cannot make the FIFO " << path.toStdString();
    writer = std::make_unique<QProcess>();
    writer->start("sh", {"-c", "cat \"$1\" > \"$0\"", path, source});
    if (!writer->waitForStarted())
        ADD_FAILURE() << "cannot start the FIFO's writer";
}

WaitingFifo::~WaitingFifo()
{
    writer->kill();
    writer->waitForFinished();
}

void withFileSizeLimit(long bytes, const std::function<void()> &fn)
{
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = rlim_t(bytes);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    fn();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
}

} // namespace testsupport

namespace {

// The processes below this one: the programs and simulators a test started, and what they started in turn (kept
// below this process, see main), but for the kept ones and what they started.
QList<pid_t> descendants(const QList<qint64> &kept)
{
    QMultiHash<pid_t, pid_t> children;
    for (const QString &entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        QFile stat("/proc/" + entry + "/stat");
        if (!number || !stat.open(QIODevice::ReadOnly) || kept.contains(pid))
            continue;
        // After the command name in parentheses (which may hold both): the state, then the parent.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[0] != "Z")
            children.insert(pid_t(fields[1].toInt()), pid);
    }
    QList<pid_t> found = children.values(getpid());
    for (int i = 0; i < found.size(); ++i)
        found += children.values(found[i]);
    return found;
}

// The X server of the process's own, when it has one; it lives as long as the process.
std::unique_ptr<testsupport::XServerProcess> g_display;

// A test that failed half-way leaves no process behind: one still running (a stopped simulator, a program that a
// failed step did not end, the host that the slicer started) would keep the test's output open, and ctest waiting
// for its time-out, or would meet the next test. The process's own X server stays for the next test.
class EndLeftProcesses : public ::testing::EmptyTestEventListener
{
    void OnTestEnd(const ::testing::TestInfo &test) override
    {
        for (const pid_t pid : descendants(g_display ? g_display->processIds() : QList<qint64>())) {
            QFile command(QString("/proc/%1/cmdline").arg(pid));
            command.open(QIODevice::ReadOnly);
            std::fprintf(stderr, "%s.%s left process %d (%s) running: ended\n", test.test_suite_name(), test.name(),
                         int(pid), command.readAll().replace('\0', ' ').trimmed().constData());
            ::kill(pid, SIGKILL);
        }
    }
};

// The locks the serial ports of this test's programs left (a program the test killed holds its ports to the end),
// named after ports in the test's folder, which no later test names. Stale once their program has ended, they
// would otherwise pile up with every run. The folders are those the serial port looks in for a writable one.
void removePortLocksBelow(const QString &root)
{
    const QString prefix = testsupport::portLockFileName(root + "/");
    for (const char *folder : {"/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp", "/tmp", "/var/tmp"})
        for (const QString &name : QDir(folder).entryList({prefix + "*"}, QDir::Files | QDir::Hidden))
            QFile::remove(QDir(folder).filePath(name));
}

} // namespace

int main(int argc, char **argv)
{
    char tmpl[] = "/tmp/stratel-test-XXXXXX";
    const char *root = mkdtemp(tmpl);
    if (!root) {
        perror("mkdtemp");
        return 2;
    }
    g_root = QString::fromLocal8Bit(root);
    const std::string r(root);
    for (const char *sub : {"/home", "/config", "/data", "/runtime", "/tmp"}) {
        const std::string p = r + sub;
        mkdir(p.c_str(), 0700);
    }
    // The worker threads started before main read the environment: change it under Qt's environment lock.
    qputenv("HOME", QByteArray::fromStdString(r + "/home"));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(r + "/config"));
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(r + "/data"));
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(r + "/runtime"));
    qputenv("TMPDIR", QByteArray::fromStdString(r + "/tmp"));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Offscreen tests draw nothing through GL. With a display named, the offscreen platform would go through
    // GLX, fail to make the OpenGL ES context of a shown 3D view and then end the process on an X error.
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen" && qEnvironmentVariableIsEmpty("QT_QPA_OFFSCREEN_NO_GLX"))
        qputenv("QT_QPA_OFFSCREEN_NO_GLX", "1");

    // A test that drives programs with real X input has an X server of its own (ctest runs each test as a process
    // of its own): on a display that other tests share, another test's window could take its keys and clicks. The
    // server comes before the application object, which connects to it where the platform is xcb.
    if (qEnvironmentVariableIntValue("STRATEL_TEST_OWN_DISPLAY") != 0) {
        g_display = std::make_unique<testsupport::XServerProcess>(g_root + "/display");
        if (g_display->name.isEmpty()) {
            std::fprintf(stderr, "no X server of the test's own: %s\n", qPrintable(g_display->why));
            QDir(g_root).removeRecursively();
            return 2;
        }
        qputenv("DISPLAY", g_display->name.toLocal8Bit());
    }

    // What the tests start stays below this process even where a program starts another detached (the slicer
    // starts the host so), so that it can be ended with its test.
    prctl(PR_SET_CHILD_SUBREAPER, 1);

    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new EndLeftProcesses);
    int rc;
    {
        QApplication app(argc, argv);
        const LeakCheckBeforeExit leakCheck;
        app.setOrganizationName("Orvanti");
        app.setApplicationName("StratelTest");
        initResources();
        // The windows under test show their texts in the programs' own font, as the programs do.
        applyUiFont(&app);
        rc = RUN_ALL_TESTS();
    }
    // After the application object, whose connection to it would otherwise end the process with an X error.
    g_display.reset();
    QDir(g_root).removeRecursively();
    removePortLocksBelow(g_root);
    return rc;
}
