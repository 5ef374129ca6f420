#pragma once
// The firmware container: a 512-byte header, the two images (main board, display board) scrambled, and a
// CRC-32 trailer over the header and the plain images. All numbers little-endian 32-bit.
//
//   68 offset of the main image    72 its size
//   76 offset of the display image 80 its size
//   512 .. 512 + n                 payload, n = both sizes
//   file size - 4                  CRC-32 of the first 512 + n bytes after descrambling
#include <QByteArray>
#include <QString>

constexpr int firmwareHeaderSize = 512;
constexpr int firmwareMinimumSize = 84; // the header up to its last field

// Checks a container and takes its images out of a descrambled copy; the file itself is left alone. Empty for a
// sound container, else the reason it is refused: "Crc error loading firmware" for a damaged file, followed for one
// that is cut short (too short for the header's fields, or shorter than the sizes it declares) by ": the file is cut
// short: " and its size against what it needs, and for one whose header declares more than it holds in ranges no
// container has (its images not one after the other behind the header) by ": the file is not a firmware container:"
// and the ranges; a range error naming the image that is
// empty, starts inside the header, reaches past the payload or overlaps the other. The images are then left as
// they were.
QString readFirmware(const QByteArray &file, QByteArray *mainImage, QByteArray *displayImage);

// A container of the given header (padded or cut to 512 bytes) and plain payload: appends the trailer and
// scrambles the payload. The header's fields are taken as they are, so that tests can make bad ones.
QByteArray sealFirmware(const QByteArray &header, const QByteArray &payload);

// A container of two images placed one after the other.
QByteArray makeFirmware(const QByteArray &mainImage, const QByteArray &displayImage);

// Writes or reads a little-endian 32-bit number in bytes at pos; bytes must hold pos + 4.
void putLe32(QByteArray &bytes, int pos, quint32 value);
quint32 getLe32(const QByteArray &bytes, int pos);
