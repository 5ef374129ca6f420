#include "tests/support/httpserver.h"

#include <QHostAddress>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>

TestHttpServer::TestHttpServer()
{
    thread.start();
    context = new QObject;
    context->moveToThread(&thread);
    QMetaObject::invokeMethod(
        context,
        [this] {
            server = new QTcpServer(context);
            server->listen(QHostAddress::LocalHost, 0);
            port = server->serverPort();
            QObject::connect(server, &QTcpServer::newConnection, context, [this] {
                while (QTcpSocket *client = server->nextPendingConnection())
                    QObject::connect(client, &QTcpSocket::readyRead, context, [this, client] { answer(client); });
            });
        },
        Qt::BlockingQueuedConnection);
}

TestHttpServer::~TestHttpServer()
{
    context->deleteLater(); // the thread deletes it, with the server and its connections, as it ends
    thread.quit();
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
    answers[path] = {};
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
    QByteArray request = client->property("request").toByteArray() + client->readAll();
    client->setProperty("request", request);
    if (!request.contains("\r\n\r\n"))
        return;
    const QString line = QString::fromLatin1(request.left(request.indexOf("\r\n")));
    Answer reply{404, "not found"};
    {
        QMutexLocker lock(&mutex);
        received.append(line);
        reply = answers.value(line.section(' ', 1, 1), reply);
    }
    client->setProperty("request", QByteArray());
    if (reply.status == 0)
        return;
    const QByteArray length =
        reply.announced ? "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n" : QByteArray();
    client->write("HTTP/1.1 " + QByteArray::number(reply.status) + " Status\r\n" + length +
                  "Connection: close\r\n\r\n" + reply.body);
    client->disconnectFromHost();
}

QString refusedHttpUrl(const QString &path)
{
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    return QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort()) + path;
}
