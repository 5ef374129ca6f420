#include "slicer/editor/frmupdater.h"

#include "common/crc32.h"
#include "common/filedownloader.h"
#include "common/widgets.h"
#include "slicer/editor/frmoptions.h"
#include "slicer/editor/updatecheck.h"
#include "ui_frmupdater.h"

#include <QApplication>
#include <QDesktopServices>
#include <QTextDocument>
#include <QtEndian>

namespace {

// The description is the server's text: it may name images and style sheets, here or elsewhere, and none of
// them is fetched or read from disk.
class ServerTextDocument : public QTextDocument
{
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int, const QUrl &) override { return QVariant(); }
};

} // namespace

FrmUpdater::FrmUpdater(QWidget *parent)
    : QDialog(parent), ui(new Ui::FrmUpdater), openPage([](const QUrl &url) { return QDesktopServices::openUrl(url); })
{
    ui->setupUi(this);
    ui->lDescription->setDocument(new ServerTextDocument(ui->lDescription));
    // Selectable, but a link in the server's text is not followed.
    ui->lDescription->setTextInteractionFlags(Qt::TextSelectableByMouse);
}

FrmUpdater::~FrmUpdater()
{
    showBusy(false);
    delete ui;
}

void FrmUpdater::check(bool interactive)
{
    // The dialog is already offering an update; a second check could only offer it again.
    if (isVisible())
        return;
    ui->lDescription->clear();
    this->interactive = interactive;
    requestVersion();
    // The user asked and waits for the answer: the check shows that it runs, and ends within the silence limit
    // however slowly the server trickles.
    showBusy(interactive);
}

void FrmUpdater::showBusy(bool on)
{
    if (on == busy)
        return;
    busy = on;
    if (on)
        QApplication::setOverrideCursor(Qt::BusyCursor);
    else
        QApplication::restoreOverrideCursor();
}

void FrmUpdater::discardUpdate()
{
    content.clear();
}

bool FrmUpdater::openDownloadPage()
{
    if (content.isEmpty())
        return true;
    const QUrl page = updateResourceUrl("download.html");
    if (openPage(page))
        return true;
    messageBox("Unable to open the download page in a web browser. The new version is at:\n" + page.toString());
    return false;
}

bool FrmUpdater::contentValid(const QByteArray &content)
{
    if (content.size() <= 4)
        return false;
    const int payloadSize = content.size() - 4;
    return qFromLittleEndian<quint32>(content.constData() + payloadSize) == crc32(content.constData(), payloadSize);
}

void FrmUpdater::setPageOpener(PageOpener opener)
{
    openPage = std::move(opener);
}

void FrmUpdater::requestVersion()
{
    delete versionDownloader;
    delete descriptionDownloader;
    versionDownloader = new FileDownloader(updateResourceUrl("version"), this, maxVersionAnswer);
    versionDownloader->limitTime(httpSilenceLimitMs);
    connect(versionDownloader, &FileDownloader::downloaded, this, &FrmUpdater::downloaded_version);
    descriptionDownloader = new FileDownloader(updateResourceUrl("description"), this, maxUpdateDescription);
    descriptionDownloader->limitTime(httpSilenceLimitMs);
    connect(descriptionDownloader, &FileDownloader::downloaded, this, &FrmUpdater::downloaded_description);
}

void FrmUpdater::downloaded_version()
{
    // This runs inside the request's own signal, and the boxes and the dialog below run event loops in which a
    // new check may start: the finished request goes once this has returned, not by the next check.
    const QByteArray body = versionDownloader->downloadedData();
    const QString failure = versionDownloader->failed() ? versionDownloader->errorString() : QString();
    versionDownloader->deleteLater();
    versionDownloader = nullptr;
    showBusy(false);
    switch (versionVerdict(body, buildNumber())) {
    case VersionVerdict::NoVersion:
        if (interactive)
            messageBox("Unable to get version information from server.",
                       failure.isEmpty() ? noVersionReason(body) : failure);
        return;
    case VersionVerdict::UpToDate:
        if (interactive)
            messageBox("The local version is up to date.");
        return;
    case VersionVerdict::Newer:
        offerUpdate();
        return;
    }
}

void FrmUpdater::offerUpdate()
{
    delete contentDownloader;
    contentDownloader = nullptr;
    ui->bStart->show();
    ui->bAbort->hide();
    ui->progressBar->setValue(0);
    content.clear();
    unverified.clear();
    contentTooLarge = false;
    // The content is held only once the dialog has closed: while it is open, the window's tick must not end the
    // program for it.
    const int result = exec();
    // Closing the dialog ends its downloads, the description's too: a slow server would hold them open.
    delete contentDownloader;
    contentDownloader = nullptr;
    delete descriptionDownloader;
    descriptionDownloader = nullptr;
    if (result == Accepted) {
        content = !contentTooLarge && contentValid(unverified) ? unverified.left(unverified.size() - 4) : QByteArray();
        if (contentTooLarge)
            messageBox(QString("Error: The update is larger than %1 MB.").arg(maxUpdateContent / (1024 * 1024)));
        else if (content.isEmpty())
            messageBox("Error: Downloaded update is corrupted.");
    }
    unverified.clear();
}

void FrmUpdater::downloaded_description()
{
    if (descriptionDownloader->tooLarge()) {
        ui->lDescription->setPlainText(QString("The description of this version is larger than %1 KB and is not shown.")
                                           .arg(maxUpdateDescription / 1024));
        return;
    }
    const QString text = descriptionText(descriptionDownloader->downloadedData());
    if (!Qt::mightBeRichText(text))
        ui->lDescription->setPlainText(text);
    else if (descriptionLayoutBounded(text))
        ui->lDescription->setHtml(text);
    else
        ui->lDescription->setPlainText(descriptionAsPlainText(text));
}

void FrmUpdater::on_bStart_clicked()
{
    ui->bStart->hide();
    ui->bAbort->show();
    delete contentDownloader;
    contentDownloader = new FileDownloader(updateResourceUrl("content"), this, maxUpdateContent);
    connect(contentDownloader, &FileDownloader::downloaded, this, &FrmUpdater::downloaded_content);
    connect(contentDownloader, &FileDownloader::downloadProgress, this, &FrmUpdater::on_downloadProgress);
}

void FrmUpdater::on_downloadProgress(qint64 received, qint64 total)
{
    if (const std::optional<int> percent = progressPercent(received, total))
        ui->progressBar->setValue(*percent);
}

void FrmUpdater::downloaded_content()
{
    unverified = contentDownloader->downloadedData();
    contentTooLarge = contentDownloader->tooLarge();
    accept();
}

void FrmUpdater::on_bAbort_clicked()
{
    reject();
}
