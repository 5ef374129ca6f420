// The update check against a local update server, in the slicer's main window: what each answer of the server
// leads to, the download dialog and its progress, the description, and the ways into and out of a check. The
// page opener is replaced; everything else is the real thing.
#include "common/crc32.h"
#include "common/filedownloader.h"
#include "slicer/editor/frmoptions.h"
#include "slicer/editor/frmupdater.h"
#include "tests/common/waituntil.h"
#include "tests/editor/editorfixture.h"
#include "tests/support/httpserver.h"
#include "tests/support/programprocess.h"

#include <QDesktopServices>
#include <QFile>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QtEndian>
#include <gtest/gtest.h>

namespace test_frmupdater {

using namespace editortest;

// "123456789" and its CRC-32, little-endian.
const QByteArray validContent = "123456789" + QByteArray::fromHex("2639F4CB");

// Lists as one readable text for the comparisons.
std::string joined(const QStringList &list)
{
    return list.join(" | ").toStdString();
}

QString resource(const char *name)
{
    return QString("/update/win_dx/") + name;
}

// Answers the modal windows of a check while it lives: message boxes get `boxAnswer` and their texts are kept;
// the update dialog, when it shows, is handed once to `onDialog`.
class ModalDriver
{
public:
    explicit ModalDriver(std::function<void(FrmUpdater &)> onDialog = {}, int boxAnswer = QMessageBox::Ok)
    {
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [this, onDialog, boxAnswer] {
            QWidget *w = QApplication::activeModalWidget();
            if (auto *box = qobject_cast<QMessageBox *>(w)) {
                boxes << box->text();
                details << box->informativeText();
                if (QAbstractButton *b = box->button(QMessageBox::StandardButton(boxAnswer)))
                    b->click();
                else
                    box->done(boxAnswer);
            } else if (auto *dialog = qobject_cast<FrmUpdater *>(w); dialog && !dialogShown) {
                dialogShown = true;
                if (onDialog)
                    onDialog(*dialog);
            }
        });
        poll.start();
    }
    QStringList boxes;
    QStringList details; // what each box says below its text
    bool dialogShown = false;

private:
    QTimer poll;
};

void clickStart(FrmUpdater &u)
{
    u.findChild<QPushButton *>("bStart")->click();
}

// The check has come to its end: the version request is answered and gone and no dialog is open. Only the
// description request stays until the next check.
bool checkDone(FrmUpdater &u)
{
    return waitUntil(
        [&u] { return u.findChildren<FileDownloader *>().size() <= 1 && !QApplication::activeModalWidget(); });
}

class UpdateCheck : public testing::Test
{
protected:
    void SetUp() override
    {
        seedLaterStart();
        Ini::setString("updateServer", server.url());
    }
    void serveUpdate(const QByteArray &content)
    {
        server.serve(resource("version"), 200, "10238");
        server.serve(resource("content"), 200, content);
    }
    // A shown window of a later start whose opener only notes the pages; no check at start, as in a fresh store.
    std::unique_ptr<FrmMain> window()
    {
        auto w = openWindow();
        w->frmOptions->setCheckForUpdatesOnStartup(false);
        w->frmUpdater->setPageOpener([this](const QUrl &url) {
            opened << url.toString();
            return pageOpens;
        });
        w->show();
        return w;
    }

    TestHttpServer server;
    QStringList opened;
    bool pageOpens = true; // false: no browser could be started
};

TEST_F(UpdateCheck, WhatEachAnswerLeadsTo)
{
    const QString upToDate = "The local version is up to date.";
    const QString noVersion = "Unable to get version information from server.";
    const QString corrupted = "Error: Downloaded update is corrupted.";
    QByteArray changed = validContent;
    changed[4] = '0';
    const QByteArray page = "<html><body>Update server maintenance: back soon</body></html>";
    const struct
    {
        const char *what;
        int versionStatus; // 0: the server refuses the connection; -1: it announces 200 MB
        QByteArray version;
        QByteArray content;
        QString interactiveBox, silentBox;
        bool dialog, closes;
        QString why; // below the interactive box's text
    } cases[] = {
        {"up to date", 200, "10237", "", upToDate, "", false, false, ""},
        {"a line break after the number", 200, "10238\n", "", noVersion, "", false, false,
         "The server's answer is not a build number: \"10238\\n\""},
        {"an empty answer", 200, "", "", noVersion, "", false, false, "The server's answer is empty."},
        {"a page", 200, page, "", noVersion, "", false, false,
         "The server's answer is not a build number: \"<html><body>Update server maintenance: b...\""},
        {"no version resource", 404, "10238", "", noVersion, "", false, false,
         "The server answered with HTTP status 404 Status."},
        {"an answer of 200 MB", -1, "", "", noVersion, "", false, false, "The answer is larger than 4096 bytes."},
        {"no server", 0, "", "", noVersion, "", false, false, "Connection refused."},
        {"a verified update", 200, "10238", validContent, "", "", true, true, ""},
        {"empty content", 200, "10238", "", corrupted, corrupted, true, false, ""},
        {"content under four bytes", 200, "10238", "abc", corrupted, corrupted, true, false, ""},
        {"four zero bytes", 200, "10238", QByteArray(4, '\0'), corrupted, corrupted, true, false, ""},
        {"one byte changed", 200, "10238", changed, corrupted, corrupted, true, false, ""},
    };
    for (const auto &c : cases) {
        for (const bool interactive : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (interactive ? ", interactive" : ", silent"));
            if (c.versionStatus < 0)
                server.stream(resource("version"), 200 * 1024 * 1024, true);
            else
                server.serve(resource("version"), c.versionStatus, c.version);
            server.serve(resource("content"), 200, c.content);
            Ini::setString("updateServer", c.versionStatus ? server.url() : refusedHttpUrl(QString()));
            opened.clear();
            auto w = window();
            ModalDriver driver(clickStart);
            w->frmUpdater->check(interactive);
            ASSERT_TRUE(checkDone(*w->frmUpdater));
            const QString box = interactive ? c.interactiveBox : c.silentBox;
            EXPECT_EQ(joined(driver.boxes), box.toStdString());
            if (box == noVersion) {
                EXPECT_EQ(joined(driver.details), c.why.toStdString());
            }
            EXPECT_EQ(driver.dialogShown, c.dialog);
            if (c.closes) {
                EXPECT_EQ(w->frmUpdater->downloadedUpdate(), "123456789");
                EXPECT_TRUE(waitUntil([&] { return !w->isVisible(); }));
                // Ticks that come before the program ends change nothing.
                w->tick(0.015f);
                EXPECT_EQ(joined(opened), server.url(resource("download.html")).toStdString());
                continue;
            }
            EXPECT_EQ(w->frmUpdater->downloadedUpdate(), "");
            w->tick(0.015f);
            EXPECT_TRUE(w->isVisible());
            ASSERT_TRUE(w->close());
            EXPECT_EQ(joined(opened), "");
        }
    }
}

// A check the user asked for shows that it runs, and a server that trickles its answer, a byte now and then, holds
// it no longer than the silence limit: the user then learns why.
TEST_F(UpdateCheck, AnAskedCheckShowsItRunsAndEndsWithinTheSilenceLimit)
{
    server.trickle(resource("version"), 100, "10238" + QByteArray(40, ' '), 1000);
    auto w = window();
    ModalDriver driver;
    w->frmUpdater->check(true);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
    ASSERT_TRUE(waitUntil([&] { return !driver.boxes.isEmpty(); }, 25000));
    EXPECT_EQ(joined(driver.boxes), "Unable to get version information from server.");
    EXPECT_EQ(joined(driver.details), "The server gave no complete answer within 15 s.");
    ASSERT_TRUE(checkDone(*w->frmUpdater));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// An update announced beyond what the program takes is refused for its size before any of it arrives, and the
// connection ends.
TEST_F(UpdateCheck, AnUpdateAnnouncedAsTooLargeIsRefusedForItsSize)
{
    server.serve(resource("version"), 200, "10238");
    server.trickle(resource("content"), 300 * 1024 * 1024, "", 0);
    for (const bool interactive : {true, false}) {
        SCOPED_TRACE(interactive ? "interactive" : "silent");
        auto w = window();
        ModalDriver driver(clickStart);
        w->frmUpdater->check(interactive);
        ASSERT_TRUE(checkDone(*w->frmUpdater));
        EXPECT_EQ(joined(driver.boxes), "Error: The update is larger than 256 MB.");
        EXPECT_EQ(w->frmUpdater->downloadedUpdate(), "");
        EXPECT_TRUE(waitUntil([&] { return server.openConnections() == 0; }));
    }
}

// Abort, or closing the dialog, during the download: nothing is held, the program stays and no page opens. A check
// asked for meanwhile leaves the open dialog as it is.
TEST_F(UpdateCheck, AbortingTheDownloadOpensNoPage)
{
    server.serve(resource("version"), 200, "10238");
    server.serve(resource("description"), 200, "Faster slicing.");
    server.keepSilent(resource("content"));
    const struct
    {
        const char *what;
        std::function<void(FrmUpdater &)> end;
    } cases[] = {
        {"Abort", [](FrmUpdater &u) { u.findChild<QPushButton *>("bAbort")->click(); }},
        {"the dialog closed", [](FrmUpdater &u) { u.close(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto w = window();
        const int requested = server.count(resource("content"));
        ModalDriver driver([&](FrmUpdater &u) {
            clickStart(u);
            EXPECT_FALSE(u.findChild<QPushButton *>("bStart")->isVisibleTo(&u));
            EXPECT_TRUE(u.findChild<QPushButton *>("bAbort")->isVisibleTo(&u));
            waitUntil([&] { return server.count(resource("content")) > requested; });
            auto *description = u.findChild<QTextEdit *>("lDescription");
            EXPECT_TRUE(waitUntil([&] { return !description->toPlainText().isEmpty(); }));
            u.check(true);
            EXPECT_EQ(description->toPlainText(), "Faster slicing.");
            c.end(u);
        });
        w->frmUpdater->check(true);
        ASSERT_TRUE(checkDone(*w->frmUpdater));
        EXPECT_TRUE(driver.dialogShown);
        EXPECT_EQ(joined(driver.boxes), "");
        EXPECT_EQ(w->frmUpdater->downloadedUpdate(), "");
        w->tick(0.015f);
        EXPECT_TRUE(w->isVisible());
        ASSERT_TRUE(w->close());
        EXPECT_EQ(joined(opened), "");
    }
}

TEST_F(UpdateCheck, CancellingTheSaveQuestionKeepsTheWindowAndDropsTheUpdate)
{
    serveUpdate(validContent);
    auto w = window();
    w->addObj(writeBoxModel("changed.stl"));
    ModalDriver driver(clickStart, QMessageBox::Cancel);
    w->frmUpdater->check(false);
    ASSERT_TRUE(checkDone(*w->frmUpdater));
    ASSERT_TRUE(waitUntil([&] { return !driver.boxes.isEmpty(); }));
    EXPECT_EQ(joined(driver.boxes), "The Stratel project has been modified.");
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->frmUpdater->downloadedUpdate(), "");
    // Later ticks neither close nor ask again.
    for (int i = 0; i < 3; ++i)
        w->tick(0.015f);
    QCoreApplication::processEvents();
    EXPECT_EQ(driver.boxes.size(), 1);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(joined(opened), "");
}

// Without a browser the user learns where the update is, and the program stays open: the window closes only for
// a page that opened.
TEST_F(UpdateCheck, ADownloadPageThatCannotBeOpenedIsNamedAndTheProgramStays)
{
    serveUpdate(validContent);
    pageOpens = false;
    auto w = window();
    ModalDriver driver(clickStart);
    w->frmUpdater->check(false);
    ASSERT_TRUE(checkDone(*w->frmUpdater));
    ASSERT_TRUE(waitUntil([&] { return !driver.boxes.isEmpty(); }));
    const QString page = server.url(resource("download.html"));
    EXPECT_EQ(joined(opened), page.toStdString());
    EXPECT_EQ(joined(driver.boxes),
              ("Unable to open the download page in a web browser. The new version is at:\n" + page).toStdString());
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->frmUpdater->downloadedUpdate(), "");
    for (int i = 0; i < 3; ++i)
        w->tick(0.015f);
    QCoreApplication::processEvents();
    EXPECT_EQ(driver.boxes.size(), 1);
    EXPECT_EQ(opened.size(), 1);
    EXPECT_TRUE(w->isVisible());
}

// The bar follows the download to 100; a body announced as 0 bytes leaves it (and divides nothing by zero). A size
// the server does not announce (-1) is left to the table of percentages: on this machine's loopback the body
// comes in one piece, whose progress already carries its size.
TEST_F(UpdateCheck, ProgressOnlyOfAKnownTotal)
{
    QByteArray payload(512 * 1024, 'p');
    for (int i = 0; i < payload.size(); ++i)
        payload[i] = char(i * 13 + i / 509);
    QByteArray trailer(4, '\0');
    qToLittleEndian<quint32>(crc32(payload.constData(), payload.size()), trailer.data());
    const struct
    {
        const char *what;
        QByteArray content;
        QByteArray held;
        int last; // the bar's last change; -1 none
    } cases[] = {
        {"half a megabyte", payload + trailer, payload, 100},
        {"announced as 0", "", "", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        serveUpdate(c.content);
        FrmUpdater u;
        QList<int> shown;
        QObject::connect(u.findChild<QProgressBar *>("progressBar"), &QProgressBar::valueChanged,
                         [&](int v) { shown << v; });
        ModalDriver driver(clickStart);
        u.check(false);
        ASSERT_TRUE(checkDone(u));
        EXPECT_EQ(u.downloadedUpdate(), c.held);
        EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
        EXPECT_EQ(shown.isEmpty() ? -1 : shown.back(), c.last);
    }
}

// Notes every page that anything in the program asks the desktop to open.
class UrlWatch : public QObject
{
    Q_OBJECT
public:
    UrlWatch()
    {
        for (const char *scheme : {"http", "https", "file"})
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~UrlWatch() override
    {
        for (const char *scheme : {"http", "https", "file"})
            QDesktopServices::unsetUrlHandler(scheme);
    }
    QStringList urls;
public slots:
    void open(const QUrl &url) { urls << url.toString(); }
};

// A point of the box's viewport over the link, if any.
std::optional<QPoint> linkPoint(QTextEdit *box)
{
    for (int y = 0; y < box->viewport()->height(); y += 2)
        for (int x = 0; x < box->viewport()->width(); x += 2)
            if (!box->anchorAt(QPoint(x, y)).isEmpty())
                return QPoint(x, y);
    return std::nullopt;
}

TEST_F(UpdateCheck, TheDescriptionIsShownButNothingInItIsFollowedOrFetched)
{
    const QString localImage = testsupport::writeTempFile("local.png", QByteArray());
    {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(localImage));
    }
    const QString remoteImage = server.url("/pic.png");
    server.serve("/pic.png", 200, "not fetched");
    server.serve(resource("version"), 200, "10237");
    const struct
    {
        const char *what;
        QByteArray body;
        QString shown;
    } cases[] = {
        {"plain text up to a zero byte", QByteArray("Faster <slicing>\0rest", 21), "Faster <slicing>"},
        {"rich text",
         "<html><body><p><b>New:</b> <a href=\"https://example.org/page\">the page</a></p><img src=\"" +
             remoteImage.toUtf8() + "\"><img src=\"file://" + localImage.toUtf8() + "\"></body></html>",
         "New: the page"},
        {"a few megabytes", "<html><body>" + QByteArray("<p><b>Faster</b> slicing.</p>\n").repeated(100000),
         "The description of this version is larger than 64 KB and is not shown."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        server.serve(resource("description"), 200, c.body);
        FrmUpdater u;
        u.setPageOpener([this](const QUrl &url) {
            opened << url.toString();
            return true;
        });
        u.check(false);
        auto *box = u.findChild<QTextEdit *>("lDescription");
        ASSERT_TRUE(waitUntil([&] { return !box->toPlainText().isEmpty(); }));
        EXPECT_EQ(box->toPlainText().trimmed().left(c.shown.size()), c.shown);
        u.show();
        u.grab();
        UrlWatch watch;
        if (const std::optional<QPoint> at = linkPoint(box)) {
            for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                QMouseEvent e(type, *at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(box->viewport(), &e);
            }
        } else {
            EXPECT_EQ(c.body.indexOf("<a "), -1) << "the link is shown";
        }
        QCoreApplication::processEvents();
        u.hide();
        EXPECT_EQ(joined(watch.urls), "");
        EXPECT_EQ(joined(opened), "");
        EXPECT_EQ(server.count("/pic.png"), 0);
        EXPECT_FALSE(
            box->document()->resource(QTextDocument::ImageResource, QUrl::fromLocalFile(localImage)).isValid());
    }
}

TEST_F(UpdateCheck, CheckForUpdatesNowChecksAtTheNextTick)
{
    server.serve(resource("version"), 200, "10237");
    auto w = window();
    ModalDriver driver;
    w->frmOptions->findChild<QPushButton *>("bCheckForUpdates")->click();
    EXPECT_EQ(w->frmUpdater->findChildren<FileDownloader *>().size(), 0);
    w->tick(0.015f);
    EXPECT_EQ(w->frmUpdater->findChildren<FileDownloader *>().size(), 2);
    ASSERT_TRUE(checkDone(*w->frmUpdater));
    EXPECT_EQ(joined(driver.boxes), "The local version is up to date.");
    EXPECT_EQ(server.count(resource("version")), 1);
}

// The first start's question sets the option; a yes checks silently at once.
TEST_F(UpdateCheck, TheFirstStartAnswerSetsTheStartupCheck)
{
    server.serve(resource("version"), 200, "10237");
    for (const int answer : {QMessageBox::Yes, QMessageBox::No}) {
        const bool yes = answer == QMessageBox::Yes;
        SCOPED_TRACE(yes ? "yes" : "no");
        Ini::setInt("askForCheckUpdates", 1);
        auto w = window();
        const int asked = server.count(resource("version"));
        ModalDriver driver({}, answer);
        ASSERT_TRUE(waitUntil([] { return Ini::getInt("askForCheckUpdates", 1) == 0; }));
        EXPECT_EQ(w->frmOptions->checkForUpdatesOnStartup(), yes);
        if (!yes) {
            EXPECT_EQ(w->frmUpdater->findChildren<FileDownloader *>().size(), 0);
        }
        ASSERT_TRUE(checkDone(*w->frmUpdater));
        EXPECT_EQ(server.count(resource("version")), asked + (yes ? 1 : 0));
        EXPECT_EQ(joined(driver.boxes), "Looks like Stratel started for the first time.");
        w->frmOptions->setCheckForUpdatesOnStartup(false);
    }
}

// The whole program: the silent check at start finds an update, a real Return presses "Start", the dialog's default
// button, and the program ends by itself, handing the download page to the desktop's opener (here an xdg-open of
// the test's own).
TEST(UpdateProgram, StartedByARealKeyTheUpdateEndsTheProgramWithTheDownloadPage)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs the X server that ./test.sh starts";
    TestHttpServer server;
    server.serve(resource("version"), 200, "10238");
    server.serve(resource("description"), 200, "Faster slicing.");
    server.serve(resource("content"), 200, validContent);
    testsupport::ProgramUser user;
    user.seed(
        "Stratel",
        {{"askForCheckUpdates", 0}, {"updateServer", server.url()}, {"FrmOptions.chCheckForUpdatesOnStartup", 1}});
    const QString opener = user.path("bin/xdg-open");
    const QString opened = user.path("opened.txt");
    ASSERT_TRUE(writeFile(opener, "#!/bin/sh\necho \"$1\" > " + opened.toUtf8() + ".part && mv " + opened.toUtf8() +
                                      ".part " + opened.toUtf8() + "\n"));
    ASSERT_TRUE(QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    auto program = user.start("Stratel", {}, [&](QProcessEnvironment &env) {
        env.insert("PATH", user.path("bin") + ":" + env.value("PATH"));
    });
    const QStringList dialogs = testsupport::windowsOf(*program, "^Stratel updater$", true);
    ASSERT_EQ(dialogs.size(), 1);
    testsupport::pressKeys(dialogs[0], "Return");
    ASSERT_TRUE(program->waitForFinished(15000));
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program->exitCode(), 0);
    EXPECT_EQ(server.count(resource("content")), 1);
    ASSERT_TRUE(waitUntil([&] { return fileExists(opened); }));
    EXPECT_EQ(readFile(opened, true).toStdString(), server.url(resource("download.html")).toStdString() + "\n");
}

} // namespace test_frmupdater

#include "test_frmupdater.moc"
