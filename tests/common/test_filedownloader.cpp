#include "common/filedownloader.h"
#include "common/ini.h"
#include "tests/common/waituntil.h"
#include "tests/support/httpserver.h"
#include "tests/support/testsupport.h"

#include <QSemaphore>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent>
#include <gtest/gtest.h>

#include <memory>

namespace test_filedownloader {

struct Result
{
    bool done = false;
    qint64 lastReceived = -1;
    qint64 lastTotal = -1;
};

void watch(FileDownloader &d, Result &r)
{
    QObject::connect(&d, &FileDownloader::downloaded, [&r] { r.done = true; });
    QObject::connect(&d, &FileDownloader::downloadProgress, [&r](qint64 received, qint64 total) {
        r.lastReceived = received;
        r.lastTotal = total;
    });
}

QByteArray pattern(int size)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char(i * 7 + i / 251);
    return b;
}

TEST(FileDownloader, DeliversTheBodyWithProgress)
{
    const QByteArray body = pattern(300 * 1024);
    TestHttpServer server;
    server.serve("/update/version.txt", 200, body);
    FileDownloader d(server.url("/update/version.txt"));
    Result r;
    watch(d, r);
    EXPECT_TRUE(d.downloadedData().isEmpty());

    ASSERT_TRUE(waitUntil([&] { return r.done; }));
    EXPECT_EQ(server.requests(), QStringList{"GET /update/version.txt HTTP/1.1"});
    EXPECT_FALSE(d.failed());
    EXPECT_EQ(d.errorString(), "");
    EXPECT_EQ(d.downloadedData(), body);
    EXPECT_EQ(r.lastReceived, body.size());
    EXPECT_EQ(r.lastTotal, body.size());
}

TEST(FileDownloader, HttpErrorsAreFailuresWithoutData)
{
    for (int status : {404, 500}) {
        TestHttpServer server;
        server.serve("/missing", status, "<html>error page</html>");
        FileDownloader d(server.url("/missing"));
        Result r;
        watch(d, r);
        ASSERT_TRUE(waitUntil([&] { return r.done; })) << status;
        EXPECT_TRUE(d.failed()) << status;
        EXPECT_FALSE(d.errorString().isEmpty()) << status;
        EXPECT_TRUE(d.downloadedData().isEmpty()) << status;
    }
}

TEST(FileDownloader, RefusedConnectionIsAFailure)
{
    FileDownloader d(QUrl(refusedHttpUrl("/x")));
    Result r;
    watch(d, r);
    ASSERT_TRUE(waitUntil([&] { return r.done; }));
    EXPECT_TRUE(d.failed());
    EXPECT_FALSE(d.errorString().isEmpty());
    EXPECT_TRUE(d.downloadedData().isEmpty());
}

TEST(FileDownloader, DeletingAbandonsARunningRequest)
{
    TestHttpServer server;
    server.keepSilent("/slow");
    auto d = std::make_unique<FileDownloader>(server.url("/slow"));
    Result r;
    watch(*d, r);
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 1; }));
    d.reset();
    waitUntil([] { return false; }, 100);
    EXPECT_FALSE(r.done);
}

// Whether the size is announced or only shows as the bytes come, a body over the limit fails and leaves nothing.
// One announced too large fails for its size before any of it arrives, not by the silence that follows.
TEST(FileDownloader, BodyOverItsLimitFails)
{
    const qint64 limit = 100 * 1024;
    TestHttpServer server;
    server.serve("/exact", 200, pattern(int(limit)));
    server.serve("/over", 200, pattern(int(limit) + 1));
    server.serveUnannounced("/unannounced", pattern(int(limit) + 1));
    server.trickle("/stalled", limit + 1, "", 0);
    const struct
    {
        const char *path;
        bool fails;
    } cases[] = {{"/exact", false}, {"/over", true}, {"/unannounced", true}, {"/stalled", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        FileDownloader d(server.url(c.path), nullptr, limit);
        Result r;
        watch(d, r);
        ASSERT_TRUE(waitUntil([&] { return r.done; }));
        EXPECT_EQ(d.failed(), c.fails);
        EXPECT_EQ(d.tooLarge(), c.fails);
        EXPECT_EQ(d.downloadedData().size(), c.fails ? 0 : limit);
        EXPECT_LE(r.lastReceived, limit);
    }
}

// A time limit ends a request whose bytes come too slowly for it, however steadily, and says so; an answer that
// came in time stays as it came.
TEST(FileDownloader, ATimeLimitEndsATrickleAndSaysSo)
{
    TestHttpServer server;
    server.trickle("/slow", 100, QByteArray(100, 'x'), 100);
    server.serve("/quick", 200, "10238");
    const struct
    {
        const char *path;
        QString error;
        QByteArray data;
    } cases[] = {
        {"/slow", "The server gave no complete answer within 1 s.", ""},
        {"/quick", "", "10238"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        FileDownloader d(server.url(c.path));
        d.limitTime(1000);
        Result r;
        watch(d, r);
        ASSERT_TRUE(waitUntil([&] { return r.done; }));
        waitUntil([] { return false; }, 1200);
        EXPECT_EQ(d.failed(), !c.error.isEmpty());
        EXPECT_EQ(d.errorString(), c.error);
        EXPECT_EQ(d.downloadedData(), c.data);
    }
}

// A caller busy while a refused answer streams in (a window laying out its page) has taken no more of it than its
// limit and a read buffer: the transfer waits for it rather than filling memory.
TEST(FileDownloader, ARefusedAnswerIsNotReadAhead)
{
    const qint64 limit = 1024 * 1024;
    const qint64 size = 512 * 1024 * 1024;
    TestHttpServer server;
    server.stream("/announced", size, true);
    server.stream("/unannounced", size, false);
    for (const char *path : {"/announced", "/unannounced"}) {
        SCOPED_TRACE(path);
        FileDownloader d(server.url(path), nullptr, limit);
        Result r;
        watch(d, r);
        ASSERT_TRUE(waitUntil([&] { return server.count(path) == 1; }));
        QThread::msleep(3000);
        ASSERT_TRUE(waitUntil([&] { return r.done; }));
        EXPECT_TRUE(d.tooLarge());
        EXPECT_TRUE(d.downloadedData().isEmpty());
        EXPECT_LT(server.bytesSent(path), 64 * 1024 * 1024);
    }
}

TEST(ServerSetting, ReservedHostUntilOneIsNamed)
{
    EXPECT_EQ(serverSetting("someServer", "some.maker"), "https://some.maker.invalid");
    Ini::setString("someServer", "http://127.0.0.1:8080");
    EXPECT_EQ(serverSetting("someServer", "some.maker"), "http://127.0.0.1:8080");
    Ini::setString("someServer", "");
    EXPECT_EQ(serverSetting("someServer", "some.maker"), "https://some.maker.invalid");
}

TEST(HttpGet, BodyOrEmpty)
{
    TestHttpServer server;
    const QByteArray binary("body\0bytes", 10);
    server.serve("/ok", 200, binary);
    server.serve("/empty", 200, "");
    server.serve("/gone", 404, "<html>missing</html>");
    server.serve("/error", 500, "<html>broken</html>");
    server.serve("/moved", 302, "redirect page");
    const QByteArray exact = pattern(int(httpBodyLimit));
    server.serve("/limit", 200, exact);
    server.serve("/over", 200, pattern(int(httpBodyLimit) + 1));
    server.trickle("/stalled", httpBodyLimit + 1, "", 0);
    const struct
    {
        QString url;
        QByteArray body;
    } cases[] = {
        {server.url("/ok"), binary},
        {server.url("/empty"), ""},
        {server.url("/gone"), ""},
        {server.url("/error"), ""},
        // Not followed: the redirect's own body.
        {server.url("/moved"), "redirect page"},
        {server.url("/limit"), exact},
        {server.url("/over"), ""},
        // Announced too large, then nothing: refused at once rather than after the silence limit.
        {server.url("/stalled"), ""},
        {refusedHttpUrl("/ok"), ""},
        {"file://" + testsupport::writeTempFile("local.txt", "local"), ""},
        {"ftp://127.0.0.1/x", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(downloadSync(c.url), c.body) << c.url.toStdString();
    EXPECT_EQ(server.count("/over"), 1);
}

// A window that waits for a download must not have its own timers run underneath it, even when every pool
// thread is busy and a pool job would be run by the waiting thread itself.
TEST(HttpGet, TheWaitingCallerServesNoEvents)
{
    TestHttpServer server;
    server.serve("/v", 200, "1");
    QThreadPool *pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    QSemaphore release;
    QFuture<void> busy = QtConcurrent::run([&release] { release.acquire(); });
    bool served = false;
    // The timer goes with the test: unserved, it must not fire into a later test's stack.
    QObject scope;
    QTimer::singleShot(0, &scope, [&served] { served = true; });
    EXPECT_EQ(downloadSync(server.url("/v")), "1");
    EXPECT_FALSE(served);
    release.release();
    busy.waitForFinished();
    pool->setMaxThreadCount(threads);
}

} // namespace test_filedownloader
