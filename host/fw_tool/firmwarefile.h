#pragma once
// A firmware file that the user names (a file dialog, a tool's argument), read whole before it is checked.
#include <QByteArray>
#include <QString>

// The largest firmware file read: a container whose images fit the boards' flash (the header, two images of at
// most the flash's size, the trailer) stays well within it.
constexpr qint64 maxFirmwareFileBytes = qint64(1) << 20;

// The bytes of a firmware container or image file, read as documents are (readDocument): a regular file only,
// opened without blocking, of at most maxFirmwareFileBytes. Throws a QString message that names the file
// otherwise.
QByteArray readFirmwareFile(const QString &path);
