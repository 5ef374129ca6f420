#include "slicer/editor/updatecheck.h"

#include "common/filedownloader.h"

#include <limits>

QUrl updateBaseUrl()
{
    const QUrl server(serverSetting("updateServer", "update.pylmar"), QUrl::TolerantMode);
    return server.resolved(QUrl("/update/win_dx/"));
}

QUrl updateResourceUrl(const QString &name)
{
    return updateBaseUrl().resolved(QUrl(name));
}

VersionVerdict versionVerdict(const QByteArray &body, int localBuild)
{
    // The white space that toInt skips after the digits.
    if (!body.isEmpty() && QByteArray(" \t\n\v\f\r").contains(body.back()))
        return VersionVerdict::NoVersion;
    bool ok = false;
    const int version = body.toInt(&ok, 10);
    if (!ok)
        return VersionVerdict::NoVersion;
    return version > localBuild ? VersionVerdict::Newer : VersionVerdict::UpToDate;
}

QString noVersionReason(const QByteArray &body)
{
    if (body.isEmpty())
        return "The server's answer is empty.";
    constexpr int shownBytes = 40;
    QString shown;
    for (const QChar c : QString::fromUtf8(body.left(shownBytes))) {
        if (c == '\n')
            shown += "\\n";
        else if (c == '\r')
            shown += "\\r";
        else if (c == '\t')
            shown += "\\t";
        else if (c.isPrint())
            shown += c;
        else
            shown += QString("\\x%1").arg(c.unicode(), 2, 16, QChar('0'));
    }
    if (body.size() > shownBytes)
        shown += "...";
    return QString("The server's answer is not a build number: \"%1\"").arg(shown);
}

QString descriptionText(const QByteArray &body)
{
    const int end = body.indexOf('\0');
    return QString::fromUtf8(end < 0 ? body : body.left(end));
}

std::optional<int> progressPercent(qint64 received, qint64 total)
{
    if (total <= 0 || received < 0 || received > total)
        return std::nullopt;
    // Sizes near the top of 64 bits are scaled down alike, so that the product stays within them.
    const qint64 scale = received > std::numeric_limits<qint64>::max() / 100 ? 1024 : 1;
    return int(received / scale * 100 / (total / scale));
}
