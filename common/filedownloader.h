#pragma once
// Fetches the body of one URL with an HTTP GET into memory. One object serves one request: it starts at once,
// reports progress and emits downloaded() once; the caller then reads the bytes and deletes the object.
#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkReply;

class FileDownloader : public QObject
{
    Q_OBJECT
public:
    explicit FileDownloader(const QUrl &url, QObject *parent = nullptr);
    ~FileDownloader() override;

    // The body of a successful reply; empty before downloaded() and after a failure.
    QByteArray downloadedData() const;
    // After downloaded(): whether the request failed (network error or HTTP status 400 and above), and why.
    bool failed() const;
    QString errorString() const;

signals:
    void downloaded();
    void downloadProgress(qint64 received, qint64 total);

private slots:
    void fileDownloaded(QNetworkReply *reply);
    void on_downloadProgress(qint64 received, qint64 total);

private:
    QNetworkAccessManager manager;
    QByteArray receivedData;
    bool hasFailed = false;
    QString error;
};
