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
