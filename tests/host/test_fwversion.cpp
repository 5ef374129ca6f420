// The latest firmware version as the host fetches it from the firmware server, on the first tick and every minute.
#include "common/filedownloader.h"
#include "host/frmmain.h"
#include "tests/common/logcapture.h"
#include "tests/common/waituntil.h"
#include "tests/host/hostfakes.h"
#include "tests/support/httpserver.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace test_fwversion {

// The first tick's fetch against the server, to its end; the version it stored.
int fetchedVersion(const QString &server)
{
    latestFirmwareVersion = 99;
    TestHost host(server);
    host.window->onTimer();
    EXPECT_TRUE(host.window->firstTickDone);
    EXPECT_TRUE(waitUntil([&] { return host.window->fwVersionJob.isFinished(); }, 10000));
    return latestFirmwareVersion;
}

TEST(FirmwareVersion, LeadingDigitsOfTheAnswerElseZero)
{
    TestHttpServer server;
    const struct
    {
        int status;
        QByteArray body;
        int version;
    } cases[] = {
        {200, "1234", 1234}, {200, "1949", 1949}, {200, "57 xyz", 57},     {200, "0042\n", 42},
        {200, "v2", 0},      {200, "", 0},        {200, "99999999999", 0}, {404, "1234", 0},
    };
    for (const auto &c : cases) {
        server.serve("/version", c.status, c.body);
        EXPECT_EQ(fetchedVersion(server.url()), c.version) << c.status << " " << c.body.toStdString();
    }
    EXPECT_EQ(server.count("/version"), int(std::size(cases)));
    EXPECT_EQ(fetchedVersion(refusedHttpUrl(QString())), 0);
}

TEST(FirmwareVersion, OneFetchAtATimeAndASilentServerEndsIt)
{
    TestHttpServer server;
    server.keepSilent("/version");
    latestFirmwareVersion = 7;
    LogCapture log;
    TestHost host(server.url());
    host.window->onTimer();
    ASSERT_TRUE(waitUntil([&] { return server.count("/version") == 1; }));
    QElapsedTimer waited;
    waited.start();

    // While it waits, neither the minute tick nor the start-up slot starts another, and the old version stands.
    host.window->onTimerMinute();
    host.window->startup();
    host.window->onTimer();
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(server.count("/version"), 1);
    EXPECT_TRUE(host.window->fwVersionJob.isRunning());
    EXPECT_EQ(latestFirmwareVersion, 7);
    EXPECT_EQ(log.count("getting fw version from server"), 1);

    ASSERT_TRUE(waitUntil([&] { return host.window->fwVersionJob.isFinished(); }, httpSilenceLimitMs + 5000));
    EXPECT_GE(waited.elapsed(), httpSilenceLimitMs - 1000);
    EXPECT_EQ(latestFirmwareVersion, 0);
    EXPECT_EQ(log.count("fw ver: 0"), 1);

    // The next minute asks again.
    server.serve("/version", 200, "58");
    host.window->onTimerMinute();
    ASSERT_TRUE(waitUntil([&] { return host.window->fwVersionJob.isFinished(); }));
    EXPECT_EQ(server.count("/version"), 2);
    EXPECT_EQ(latestFirmwareVersion, 58);
}

// The program ends with its window: a fetch waiting on a silent server ends with the close, and none starts after.
TEST(FirmwareVersion, ClosingTheWindowEndsAFetchThatWaits)
{
    TestHttpServer server;
    server.keepSilent("/version");
    TestHost host(server.url());
    host.window->show();
    host.window->onTimer();
    ASSERT_TRUE(waitUntil([&] { return server.count("/version") == 1; }));
    ASSERT_TRUE(host.window->fwVersionJob.isRunning());

    QElapsedTimer closing;
    closing.start();
    EXPECT_TRUE(host.window->close());
    EXPECT_TRUE(host.window->fwVersionJob.isFinished());
    EXPECT_LT(closing.elapsed(), 1000);

    host.window->onTimerMinute();
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(server.count("/version"), 1);
    EXPECT_FALSE(host.window->fwVersionJob.isRunning());

    closing.restart();
    host.window.reset();
    EXPECT_LT(closing.elapsed(), 1000);
}

} // namespace test_fwversion
