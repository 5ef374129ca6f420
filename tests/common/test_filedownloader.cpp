#include "common/filedownloader.h"
#include "tests/common/waituntil.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <memory>

namespace {

// A one-reply HTTP server on 127.0.0.1: answers every request with the set status and body, or never answers.
class TinyHttpServer
{
public:
    TinyHttpServer(int status, QByteArray body, bool answer = true) : status(status), body(std::move(body))
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this, answer] {
            QTcpSocket *client = server.nextPendingConnection();
            QObject::connect(client, &QTcpSocket::readyRead, [this, client, answer] {
                request += client->readAll();
                if (!answer || !request.contains("\r\n\r\n"))
                    return;
                client->write(QByteArray("HTTP/1.1 ") + QByteArray::number(this->status) + " Status\r\n" +
                              "Content-Length: " + QByteArray::number(this->body.size()) +
                              "\r\nConnection: close\r\n\r\n" + this->body);
                client->disconnectFromHost();
            });
        });
    }

    QUrl url(const QString &path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(path));
    }

    QTcpServer server;
    QByteArray request;

private:
    int status;
    QByteArray body;
};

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

} // namespace

TEST(FileDownloader, DeliversTheBodyWithProgress)
{
    const QByteArray body = pattern(300 * 1024);
    TinyHttpServer server(200, body);
    FileDownloader d(server.url("/update/version.txt"));
    Result r;
    watch(d, r);
    EXPECT_TRUE(d.downloadedData().isEmpty());

    ASSERT_TRUE(waitUntil([&] { return r.done; }));
    EXPECT_TRUE(server.request.startsWith("GET /update/version.txt HTTP/1.1\r\n"));
    EXPECT_FALSE(d.failed());
    EXPECT_EQ(d.errorString(), "");
    EXPECT_EQ(d.downloadedData(), body);
    EXPECT_EQ(r.lastReceived, body.size());
    EXPECT_EQ(r.lastTotal, body.size());
}

TEST(FileDownloader, HttpErrorsAreFailuresWithoutData)
{
    for (int status : {404, 500}) {
        TinyHttpServer server(status, "<html>error page</html>");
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
    quint16 port;
    {
        QTcpServer closed;
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
        port = closed.serverPort();
    }
    FileDownloader d(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(port)));
    Result r;
    watch(d, r);
    ASSERT_TRUE(waitUntil([&] { return r.done; }));
    EXPECT_TRUE(d.failed());
    EXPECT_FALSE(d.errorString().isEmpty());
    EXPECT_TRUE(d.downloadedData().isEmpty());
}

TEST(FileDownloader, DeletingAbandonsARunningRequest)
{
    TinyHttpServer server(200, "never sent", false);
    auto d = std::make_unique<FileDownloader>(server.url("/slow"));
    Result r;
    watch(*d, r);
    ASSERT_TRUE(waitUntil([&] { return server.request.contains("\r\n\r\n"); }));
    d.reset();
    waitUntil([] { return false; }, 100);
    EXPECT_FALSE(r.done);
}
