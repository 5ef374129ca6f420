// QMyApp has to be the program's one application object, so its event delivery is checked in a child run of this
// binary that builds a QMyApp before the test main makes its own application object.
#include "common/qmyapp.h"
#include "tests/common/logcapture.h"
#include "tests/common/waituntil.h"
#include "tests/support/testsupport.h"

#include <QEvent>
#include <QMessageBox>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace test_qmyapp {

const char childSwitch[] = "STRATEL_QMYAPP_CHILD";

enum class Throw { CString, NullCString, QStringValue, Integer };

const QEvent::Type throwEvent = QEvent::Type(QEvent::User + 1);
const QEvent::Type plainEvent = QEvent::Type(QEvent::User + 2);

struct ThrowingEvent : QEvent
{
    explicit ThrowingEvent(Throw what) : QEvent(throwEvent), what(what) {}
    Throw what;
};

class Thrower : public QObject
{
public:
    int plainEvents = 0;

    bool event(QEvent *e) override
    {
        if (e->type() == plainEvent) {
            ++plainEvents;
            return true;
        }
        if (e->type() != throwEvent)
            return QObject::event(e);
        switch (static_cast<ThrowingEvent *>(e)->what) {
        case Throw::CString:
            throw "FATAL ERROR: Already slicing.";
        case Throw::NullCString:
            throw static_cast<const char *>(nullptr);
        case Throw::QStringValue:
            throw QStringLiteral("Project::loadFromStr() Invalid file signature.");
        case Throw::Integer:
            throw 42;
        }
        return true;
    }
};

void print(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
}

// Child run: reports, one line each, what the log and the boxes showed and whether events went on.
int qmyappChild()
{
    static int argc = 1;
    static char name[] = "test_common";
    static char *argv[] = {name, nullptr};
    QMyApp app(argc, argv);
    // The boxes are the only windows here; closing one must not end the event loop.
    app.setQuitOnLastWindowClosed(false);
    LogCapture log;
    Thrower target;

    for (Throw what : {Throw::CString, Throw::NullCString, Throw::QStringValue, Throw::Integer}) {
        testsupport::answerNextModal(QMessageBox::Ok, [](const QString &text) { print("box:" + text); });
        ThrowingEvent e(what);
        print(QCoreApplication::sendEvent(&target, &e) ? "handled" : "not handled");
    }

    // A throwing timer slot inside the running event loop, then further events in the same loop.
    QTimer thrower;
    thrower.setSingleShot(true);
    QObject::connect(&thrower, &QTimer::timeout, [] { throw QStringLiteral("from a timer slot"); });
    testsupport::answerNextModal(QMessageBox::Ok, [](const QString &text) { print("box:" + text); });
    thrower.start(0);
    QTimer::singleShot(20, [&] {
        QCoreApplication::postEvent(&target, new QEvent(plainEvent));
        QCoreApplication::postEvent(&target, new QEvent(plainEvent));
        QTimer::singleShot(20, &app, &QCoreApplication::quit);
    });
    QTimer::singleShot(10000, &app, &QCoreApplication::quit);
    app.exec();

    for (const QString &line : log.lines()) {
        if (line.startsWith("###"))
            print("log:" + line);
    }
    print(QStringLiteral("plain:%1").arg(target.plainEvents));
    return 0;
}

// Before the test main: a child run does its work here and ends.
const bool childRan = [] {
    if (!std::getenv(childSwitch))
        return false;
    const int rc = qmyappChild();
    std::fflush(stdout);
    _exit(rc);
}();

TEST(QMyApp, ReportsEachKindOfExceptionAndGoesOn)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(childSwitch, "1");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    ASSERT_TRUE(child.waitForFinished(30000));
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    const QString out = QString::fromUtf8(child.readAllStandardOutput());

    const QString expected =
        QStringList{
            "box:FATAL ERROR: Already slicing.",
            "not handled",
            "box:",
            "not handled",
            "box:Project::loadFromStr() Invalid file signature.",
            "not handled",
            "box:unknown exception type",
            "not handled",
            "box:from a timer slot",
            "log:### EXCEPTION: FATAL ERROR: Already slicing.",
            "log:### EXCEPTION: ",
            "log:### EXCEPTION: Project::loadFromStr() Invalid file signature.",
            "log:### EXCEPTION: unknown exception type",
            "log:### EXCEPTION: from a timer slot",
            "plain:2",
        }
            .join('\n') +
        '\n';
    EXPECT_EQ(out.toStdString(), expected.toStdString());
}

TEST(QMyApp, ExceptionOnWorkerThreadIsShownOnGuiThread)
{
    LogCapture log;
    QThread *worker = QThread::create([] { handleException(QStringLiteral("from a worker")); });
    worker->start();
    ASSERT_TRUE(worker->wait(5000));
    delete worker;
    EXPECT_EQ(log.count("### EXCEPTION: from a worker"), 1);

    QString shown;
    testsupport::answerNextModal(QMessageBox::Ok, [&](const QString &text) { shown = text; });
    EXPECT_TRUE(waitUntil([&] { return !shown.isEmpty(); }));
    EXPECT_EQ(shown, "from a worker");
}

} // namespace test_qmyapp
