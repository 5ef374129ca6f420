#include "common/filedownloader.h"

#include <QNetworkReply>
#include <QNetworkRequest>

FileDownloader::FileDownloader(const QUrl &url, QObject *parent) : QObject(parent)
{
    connect(&manager, &QNetworkAccessManager::finished, this, &FileDownloader::fileDownloaded);
    if (QNetworkReply *reply = manager.get(QNetworkRequest(url)))
        connect(reply, &QNetworkReply::downloadProgress, this, &FileDownloader::on_downloadProgress);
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

void FileDownloader::fileDownloaded(QNetworkReply *reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError) {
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
    emit downloadProgress(received, total);
}
