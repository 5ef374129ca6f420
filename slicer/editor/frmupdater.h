#pragma once
// The update dialog: asks the update server whether a newer build exists, shows its description, downloads the
// update content with a progress bar and verifies it. A verified download is held until the program closes,
// which then opens the server's download page. Checks are interactive (the user asked: every outcome is said)
// or silent (only a newer build shows).
#include <QByteArray>
#include <QDialog>
#include <QUrl>
#include <functional>

class FileDownloader;
namespace Ui {
class FrmUpdater;
}

class FrmUpdater : public QDialog
{
    Q_OBJECT

public:
    explicit FrmUpdater(QWidget *parent = nullptr);
    ~FrmUpdater() override;

    // Asks for the version and the description, replacing the requests of an earlier check.
    void check(bool interactive);

    // The verified update, without its check value; empty when none is held.
    const QByteArray &downloadedUpdate() const { return content; }
    // Forgets a held update: the program no longer closes for it, and no page opens.
    void discardUpdate();
    // At program end: opens the download page when an update is held. False when the page could not be opened
    // (no browser): that is said with the page's address, and the program should stay open.
    bool openDownloadPage();

    // Whether the content is a payload followed by the CRC-32 of the payload, 4 bytes little-endian. An empty
    // payload is no update, though its check value (0) matches.
    static bool contentValid(const QByteArray &content);

    // Opens a page in the user's browser, true when it did; QDesktopServices::openUrl unless replaced.
    using PageOpener = std::function<bool(const QUrl &)>;
    void setPageOpener(PageOpener opener);

private slots:
    void downloaded_version();
    void downloaded_description();
    void downloaded_content();
    void on_bStart_clicked();
    void on_bAbort_clicked();

private:
    void requestVersion();
    // The busy cursor while an interactive check waits for the server.
    void showBusy(bool on);
    // A plain method, not a slot: the form connects every on_ slot to a widget by name.
    void on_downloadProgress(qint64 received, qint64 total);
    // The dialog for a newer build: from "Start" until the content arrives, or the user aborts.
    void offerUpdate();

    Ui::FrmUpdater *ui;
    FileDownloader *versionDownloader = nullptr;
    FileDownloader *descriptionDownloader = nullptr;
    FileDownloader *contentDownloader = nullptr;
    bool interactive = false;
    bool busy = false;            // the busy cursor is shown
    QByteArray unverified;        // the content as it arrived
    bool contentTooLarge = false; // announced or received beyond maxUpdateContent
    QByteArray content;
    PageOpener openPage;
};
