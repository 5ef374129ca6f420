#include "common/filedownloader.h"

#include "common/ini.h"

#include <QEventLoop>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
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

// Ends the reply as soon as its body is known to pass the limit: by the length its headers announce, before any
// of the body arrives (a server that announces too much and then stalls is not waited for), or by the bytes
// received. `refused` is told before the reply ends.
void limitBody(QNetworkReply *reply, qint64 limit, const std::function<void()> &refused = {})
{
    const auto check = [reply, limit, refused](qint64 received) {
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (received <= limit && announced <= limit)
            return;
        if (refused)
            refused();
        reply->abort();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [check] { check(0); });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [check](qint64 received, qint64) { check(received); });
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
    if (QNetworkReply *reply = manager.get(plainGet(url))) {
        // The reply then ends at once and reports through fileDownloaded.
        limitBody(reply, bodyLimit, [this] { bodyTooLarge = true; });
        connect(reply, &QNetworkReply::downloadProgress, this, &FileDownloader::on_downloadProgress);
    }
}

FileDownloader::~FileDownloader()
{
    // A request still running is abandoned; its end must not reach this half-destroyed object.
    manager.disconnect(this);
}

QByteArray FileDownloader::downloadedData() const
{
    return receivedData;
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

void FileDownloader::fileDownloaded(QNetworkReply *reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (bodyTooLarge) {
        hasFailed = true;
        error = QStringLiteral("The answer is larger than %1 bytes").arg(bodyLimit);
    } else if (reply->error() != QNetworkReply::NoError) {
        hasFailed = true;
        error = reply->errorString();
    } else if (status >= 400) {
        hasFailed = true;
        error = QStringLiteral("HTTP status %1").arg(status);
    } else {
        receivedData = reply->readAll();
    }
    reply->deleteLater();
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
    limitBody(reply, httpBodyLimit);
    if (!reply->isFinished())
        loop.exec();
    // The manager deletes the reply.
    return reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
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
