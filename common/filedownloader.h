#pragma once
// Fetches the body of one URL with an HTTP GET into memory. One object serves one request: it starts at once,
// reports progress and emits downloaded() once; the caller then reads the bytes and deletes the object.
#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>
#include <atomic>

class QNetworkReply;

// A GET that receives no byte for this long ends as failed: a silent server must not hold its caller for ever.
constexpr int httpSilenceLimitMs = 15000;
// A body beyond this size fails; nothing the programs fetch comes near it.
constexpr qint64 httpBodyLimit = 16 * 1024 * 1024;

// Ends the GETs given it, from any thread: a GET fails at once when cancel() is called, also one that starts
// later. Lives in the thread that calls cancel().
class HttpCancel : public QObject
{
    Q_OBJECT
public:
    void cancel();
    bool isCancelled() const;

signals:
    void cancelled();

private:
    std::atomic<bool> flag{false};
};

// One GET of an http or https URL (parsed tolerantly) in the calling thread. The whole body on success; empty
// after any failure: no connection, an HTTP error status, silence, a body over the limit, another scheme, a
// cancel. Redirects are not followed: a redirect's own body is the result.
QByteArray httpGetBody(const QString &url, const HttpCancel *cancel = nullptr);
// httpGetBody on a thread of its own; the caller waits until it has ended and serves no events meanwhile.
QByteArray downloadSync(const QString &url, const HttpCancel *cancel = nullptr);

// Scheme and host of a server the programs fetch from, kept under the settings key; https unless the user says
// otherwise. Without one (no key, or an empty one) it names a host in the reserved .invalid domain, which no one
// can own: nothing is fetched until the user or the packager names a server. Read on the GUI thread.
QString serverSetting(const QString &key, const QString &reservedName);

// One GET that the event loop of the calling thread carries. Like httpGetBody it ends after httpSilenceLimitMs
// of silence, refuses a body over its limit (by the length announced, before reading it, or as soon as the bytes
// pass it, holding no more than the limit meanwhile) and follows no redirect.
class FileDownloader : public QObject
{
    Q_OBJECT
public:
    explicit FileDownloader(const QUrl &url, QObject *parent = nullptr, qint64 bodyLimit = httpBodyLimit);
    ~FileDownloader() override;

    // Ends the request as failed when it has not completed within ms of this call, however its bytes trickle: for
    // a short answer that someone waits for.
    void limitTime(int ms);
    // Ends a running request as failed, as the person asked; downloaded() follows.
    void cancel();

    // The body of a successful reply; empty before downloaded() and after a failure.
    QByteArray downloadedData() const;
    // After downloaded(): whether the request failed (network error, HTTP status 400 and above, silence, the time
    // limit, a body over the limit, a cancel), and why, as a sentence for the user.
    bool failed() const;
    QString errorString() const;
    // After downloaded(): whether it failed because the body, announced or received, was over the limit.
    bool tooLarge() const;

signals:
    void downloaded();
    void downloadProgress(qint64 received, qint64 total);

private slots:
    void fileDownloaded(QNetworkReply *finished);
    void on_downloadProgress(qint64 received, qint64 total);

private:
    QNetworkAccessManager manager;
    QNetworkReply *reply = nullptr; // while the request runs
    const qint64 bodyLimit;
    QByteArray receivedData; // gathered as it arrives
    int timeLimit = 0;       // the limit that ended the request, in ms
    bool cancelled = false;
    bool bodyTooLarge = false;
    bool hasFailed = false;
    QString error;
};
