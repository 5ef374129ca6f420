/*
 * Answers HTTP requests from a table of prepared replies on a separate thread, so a test may block
 * while it waits. The setters fill the table and answer() looks the path up once a request's
 * header is complete, so a reply has to be set before its request arrives. The table, the request
 * log and the counters are shared between the threads under one mutex. After the header, the body
 * goes out in one of three ways: in generated chunks, at once, or a byte at a time from a timer.
 */
#include "tests/support/httpserver.h"

#include <QHostAddress>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <memory>

TestHttpServer::TestHttpServer()
{
    thread.start();
    context = new QObject;
    context->moveToThread(&thread);
    // Blocks until the server thread has run the function, so port is set when the constructor
    // returns and url() can read it without the lock. The server is created in there because a
    // child must live in its parent's thread.
    QMetaObject::invokeMethod(
        context,
        [this] {
            server = new QTcpServer(context);
            // Port 0 lets the system pick a free one, so several servers can run side by side.
            server->listen(QHostAddress::LocalHost, 0);
            port = server->serverPort();
            QObject::connect(server, &QTcpServer::newConnection, context, [this] {
                while (QTcpSocket *client = server->nextPendingConnection()) {
                    {
                        QMutexLocker lock(&mutex);
                        ++connections;
                    }
                    QObject::connect(client, &QTcpSocket::readyRead, context, [this, client] { answer(client); });
                    QObject::connect(client, &QTcpSocket::disconnected, context, [this, client] {
                        {
                            QMutexLocker lock(&mutex);
                            --connections;
                        }
                        // Deleted later because the socket is still emitting the signal that led
                        // here.
                        client->deleteLater();
                    });
                }
            });
        },
        Qt::BlockingQueuedConnection);
}

TestHttpServer::~TestHttpServer()
{
    context->deleteLater(); // the thread deletes it, with the server and its connections, as it ends
    thread.quit();
    // The slots use this object's mutex and maps, so the thread must have ended before the members
    // go.
    thread.wait();
}

void TestHttpServer::serve(const QString &path, int status, const QByteArray &body)
{
    QMutexLocker lock(&mutex);
    answers[path] = {status, body};
}

void TestHttpServer::serveUnannounced(const QString &path, const QByteArray &body)
{
    QMutexLocker lock(&mutex);
    answers[path] = {200, body, false};
}

void TestHttpServer::keepSilent(const QString &path)
{
    QMutexLocker lock(&mutex);
    // An empty answer has status 0, which answer() takes as silence.
    answers[path] = {};
}

void TestHttpServer::trickle(const QString &path, qint64 announcedLength, const QByteArray &body, int msPerByte)
{
    QMutexLocker lock(&mutex);
    Answer a{200, body};
    // May exceed the body: 10 announced with a 4-byte body leaves the client waiting for 6 more.
    a.announcedLength = announcedLength;
    a.msPerByte = msPerByte;
    answers[path] = a;
}

void TestHttpServer::stream(const QString &path, qint64 size, bool announced)
{
    QMutexLocker lock(&mutex);
    Answer a{200, {}, announced, size};
    a.streamed = size;
    answers[path] = a;
}

// Counts what the sockets have written for the path, response headers included; 0 for a path not
// answered yet.
qint64 TestHttpServer::bytesSent(const QString &path) const
{
    QMutexLocker lock(&mutex);
    return sent.value(path);
}

int TestHttpServer::openConnections() const
{
    QMutexLocker lock(&mutex);
    return connections;
}

QString TestHttpServer::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port) + path;
}

QStringList TestHttpServer::requests() const
{
    QMutexLocker lock(&mutex);
    return received;
}

int TestHttpServer::count(const QString &path) const
{
    QMutexLocker lock(&mutex);
    int n = 0;
    for (const QString &line : received)
        n += line.section(' ', 1, 1) == path ? 1 : 0;
    return n;
}

void TestHttpServer::answer(QTcpSocket *client)
{
    // A request may arrive in pieces; what has come so far is kept on the socket until the blank
    // line ends the header.
    QByteArray request = client->property("request").toByteArray() + client->readAll();
    client->setProperty("request", request);
    if (!request.contains("\r\n\r\n"))
        return;
    const QString line = QString::fromLatin1(request.left(request.indexOf("\r\n")));
    Answer reply{404, "not found"};
    {
        // The reply is copied out so that the writing happens without the lock, which the
        // bytesWritten slot below takes too.
        QMutexLocker lock(&mutex);
        received.append(line);
        reply = answers.value(line.section(' ', 1, 1), reply);
    }
    client->setProperty("request", QByteArray());
    // Tested after the logging, so a request met with silence still shows in requests().
    if (reply.status == 0)
        return;
    const QString path = line.section(' ', 1, 1);
    QObject::connect(client, &QTcpSocket::bytesWritten, client, [this, path](qint64 n) {
        QMutexLocker lock(&mutex);
        sent[path] += n;
    });
    const qint64 announced = reply.announcedLength >= 0 ? reply.announcedLength : reply.body.size();
    const QByteArray length =
        reply.announced ? "Content-Length: " + QByteArray::number(announced) + "\r\n" : QByteArray();
    client->write("HTTP/1.1 " + QByteArray::number(reply.status) + " Status\r\n" + length +
                  "Connection: close\r\n\r\n");
    if (reply.streamed > 0) {
        // A chunk at a time, the next once the connection has taken most of the last.
        const QByteArray chunk(64 * 1024, 's');
        // Shared, because the connection below holds a copy of the function and both must count
        // down the same number.
        auto left = std::make_shared<qint64>(reply.streamed);
        const auto fill = [client, chunk, left] {
            // Refills only while less than a chunk is waiting, so a slow reader holds the stream
            // back instead of filling memory. 150 KiB go out as 64, 64 and 22.
            while (*left > 0 && client->bytesToWrite() < chunk.size()) {
                client->write(chunk.left(int(std::min<qint64>(*left, chunk.size()))));
                *left -= std::min<qint64>(*left, chunk.size());
            }
            if (*left == 0 && client->bytesToWrite() == 0)
                client->disconnectFromHost();
        };
        QObject::connect(client, &QTcpSocket::bytesWritten, client, fill);
        fill();
        return;
    }
    if (reply.msPerByte == 0) {
        client->write(reply.body);
        // Closing also marks the end of a body sent without a length. If the announced length
        // differs, the connection stays open.
        if (announced == reply.body.size())
            client->disconnectFromHost();
        return;
    }
    // As a child of the socket the timer goes with it, so no tick writes to a deleted connection.
    auto *timer = new QTimer(client);
    auto sent = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, client, [client, timer, sent, body = reply.body, announced] {
        if (*sent < body.size()) {
            client->write(body.mid((*sent)++, 1));
            return;
        }
        // Reached one interval after the last byte: 3 bytes at 50 ms go out at about 50, 100 and
        // 150, and the end comes at 200.
        timer->stop();
        if (announced == body.size())
            client->disconnectFromHost();
    });
    timer->start(reply.msPerByte);
}

QString refusedHttpUrl(const QString &path)
{
    // Listening briefly obtains a free port number; the server closes on return, which leaves the
    // port without a listener.
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    return QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort()) + path;
}
