#include "common/filedownloader.h"

#include "common/ini.h"

#include <QEventLoop>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>
#include <functional>
#include <memory>

namespace {

QNetworkRequest plainGet(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Restarted by every byte that arrives.
    request.setTransferTimeout(httpSilenceLimitMs);
    return request;
}

// Network buffers hold at most this much of a body that no one has read yet: a caller that is busy for a while
// (a window laying out its page) must not find a whole refused answer waiting in memory.
constexpr qint64 readChunk = 256 * 1024;

// Gathers the reply's body into `body` as it arrives and ends the reply as soon as the body is known to pass the
// limit: by the length its headers announce, before any of the body is taken (a server that announces too much
// and then stalls is not waited for), or by the bytes received. `refused` is told before the reply ends; `body`
// is then emptied. The body must outlive the reply.
void gatherBody(QNetworkReply *reply, qint64 limit, QByteArray *body, const std::function<void()> &refused = {})
{
    reply->setReadBufferSize(readChunk);
    const auto refuse = [reply, body, refused] {
        body->clear();
        if (refused)
            refused();
        reply->abort();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, limit, refuse] {
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > limit)
            refuse();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, limit, body, refuse] {
        // Read in any case: an unread buffer holds the transfer still.
        const QByteArray more = reply->readAll();
        if (body->size() + more.size() > limit)
            refuse();
        else
            body->append(more);
    });
}

} // namespace

QString serverSetting(const QString &key, const QString &reservedName)
{
    const QString named = Ini::getString(key, QString());
    return named.isEmpty() ? "https://" + reservedName + ".invalid" : named;
}

FileDownloader::FileDownloader(const QUrl &url, QObject *parent, qint64 bodyLimit)
    : QObject(parent), bodyLimit(bodyLimit)
{
    connect(&manager, &QNetworkAccessManager::finished, this, &FileDownloader::fileDownloaded);
    reply = manager.get(plainGet(url));
    if (reply) {
        // The reply then ends at once and reports through fileDownloaded.
        gatherBody(reply, bodyLimit, &receivedData, [this] { bodyTooLarge = true; });
        connect(reply, &QNetworkReply::downloadProgress, this, &FileDownloader::on_downloadProgress);
    }
}

FileDownloader::~FileDownloader()
{
    // A request still running is abandoned; its end must not reach this half-destroyed object.
    manager.disconnect(this);
}

void FileDownloader::limitTime(int ms)
{
    QTimer::singleShot(ms, this, [this, ms] {
        if (!reply || reply->isFinished())
            return;
        timeLimit = ms;
        reply->abort();
    });
}

void FileDownloader::cancel()
{
    if (!reply || reply->isFinished())
        return;
    cancelled = true;
    reply->abort();
}

QByteArray FileDownloader::downloadedData() const
{
    return reply ? QByteArray() : receivedData;
}

bool FileDownloader::failed() const
{
    return hasFailed;
}

QString FileDownloader::errorString() const
{
    return error;
}

bool FileDownloader::tooLarge() const
{
    return bodyTooLarge;
}

void FileDownloader::fileDownloaded(QNetworkReply *finished)
{
    const int status = finished->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    hasFailed = true;
    if (bodyTooLarge) {
        error = QStringLiteral("The answer is larger than %1 bytes.").arg(bodyLimit);
    } else if (cancelled) {
        error = QStringLiteral("The download was cancelled.");
    } else if (timeLimit > 0) {
        error = QStringLiteral("The server gave no complete answer within %1 s.").arg(timeLimit / 1000.0);
    } else if (status >= 400) {
        const QString reason = finished->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        error = QStringLiteral("The server answered with HTTP status %1 %2.").arg(status).arg(reason).simplified();
    } else if (finished->error() == QNetworkReply::OperationCanceledError) {
        // Nothing here ends a reply otherwise: the request's transfer time-out did.
        error = QStringLiteral("The server sent nothing for %1 s.").arg(httpSilenceLimitMs / 1000);
    } else if (finished->error() != QNetworkReply::NoError) {
        error = finished->errorString();
        if (!error.endsWith('.'))
            error += '.';
    } else {
        hasFailed = false;
    }
    if (hasFailed)
        receivedData.clear();
    reply = nullptr;
    finished->deleteLater();
    emit downloaded();
}

void FileDownloader::on_downloadProgress(qint64 received, qint64 total)
{
    if (!bodyTooLarge)
        emit downloadProgress(received, total);
}

void HttpCancel::cancel()
{
    flag = true;
    emit cancelled();
}

bool HttpCancel::isCancelled() const
{
    return flag;
}

QByteArray httpGetBody(const QString &url, const HttpCancel *cancel)
{
    const QUrl target(url, QUrl::TolerantMode);
    const QString scheme = target.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return {};
    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(plainGet(target));
    if (cancel) {
        // Queued into the loop below; the flag covers a cancel that came before the connection.
        QObject::connect(cancel, &HttpCancel::cancelled, reply, &QNetworkReply::abort);
        if (cancel->isCancelled())
            reply->abort();
    }
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QByteArray body;
    gatherBody(reply, httpBodyLimit, &body);
    if (!reply->isFinished())
        loop.exec();
    // The manager deletes the reply.
    return reply->error() == QNetworkReply::NoError ? body : QByteArray();
}

QByteArray downloadSync(const QString &url, const HttpCancel *cancel)
{
    // A thread of its own rather than the pool: a pool job that has not started yet is run by the thread that
    // waits for it, and the GET's event loop would then serve that thread's events (a window's timers) in the
    // middle of whatever the caller is doing.
    QByteArray body;
    std::unique_ptr<QThread> thread(QThread::create([&body, &url, cancel] { body = httpGetBody(url, cancel); }));
    thread->start();
    thread->wait();
    return body;
}
