/*
 * Swaps a leading "c:/", in either case, for dataLocation(); other names are appended whole.
 */
#include "common/devswitch.h"

#include "common/files.h"

QString devSwitchPath(const QString &switchName)
{
    const QString drive = QStringLiteral("c:/");
    const QString rest = switchName.startsWith(drive, Qt::CaseInsensitive) ? switchName.mid(drive.size()) : switchName;
    return dataLocation() + rest;
}
