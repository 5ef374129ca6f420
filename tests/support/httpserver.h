#pragma once
// A small HTTP server on 127.0.0.1 for the tests, on a thread of its own so that a caller that blocks on a GET
// still gets its answer. Each GET is answered by its path: the set status and body, silence (the connection
// stays open, nothing is sent), or 404.
#include <QByteArray>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

class QTcpServer;

class TestHttpServer
{
public:
    TestHttpServer();
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer &) = delete;
    TestHttpServer &operator=(const TestHttpServer &) = delete;

    void serve(const QString &path, int status, const QByteArray &body);
    // Status 200 without a Content-Length: the body ends when the connection closes, its size unknown before.
    void serveUnannounced(const QString &path, const QByteArray &body);
    void keepSilent(const QString &path);
    // Status 200 announcing the length, then the body one byte every interval; a body shorter than announced
    // leaves the connection open once it is sent, a slow or stalled server.
    void trickle(const QString &path, qint64 announcedLength, const QByteArray &body, int msPerByte);
    // "http://127.0.0.1:<port>" followed by the path.
    QString url(const QString &path = QString()) const;
    // The request lines received so far ("GET /version HTTP/1.1"), in order.
    QStringList requests() const;
    // How many requests asked for the path.
    int count(const QString &path) const;
    // Connections that neither side has closed yet.
    int openConnections() const;

private:
    struct Answer
    {
        int status = 0; // 0: keep silent
        QByteArray body;
        bool announced = true;
        qint64 announcedLength = -1; // -1: the body's size
        int msPerByte = 0;           // 0: the body at once
    };
    void answer(class QTcpSocket *client);

    QThread thread;
    QObject *context = nullptr; // lives in the thread; parent of the server and its connections
    QTcpServer *server = nullptr;
    quint16 port = 0;
    mutable QMutex mutex;
    QMap<QString, Answer> answers;
    QStringList received;
    int connections = 0;
};

// An http URL on 127.0.0.1 on which nothing listens: connecting is refused at once.
QString refusedHttpUrl(const QString &path);
