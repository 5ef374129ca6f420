/*
 * Looks up the firmware server in the settings and reads the version out of its answer.
 */
#include "host/fwserver.h"

#include "common/filedownloader.h"

#include <QUrl>

QString firmwareServer()
{
    return serverSetting("firmwareServer", "firmware.pylmar");
}

QString firmwareServerDomain()
{
    return QUrl(firmwareServer(), QUrl::TolerantMode).host();
}

int firmwareVersionFromBody(const QByteArray &body)
{
    // Counting stops at the first other byte: "57\r\n" gives 57, "v57" gives 0.
    int digits = 0;
    while (digits < body.size() && body[digits] >= '0' && body[digits] <= '9')
        ++digits;
    return body.left(digits).toInt(nullptr, 10); // 0 when empty or too large
}
