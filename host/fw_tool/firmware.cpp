#include "host/fw_tool/firmware.h"

#include "common/crc32.h"

#include <QString>

#include <array>
#include <cstdint>

namespace {

constexpr int mainOffsetField = 68;
constexpr int displayOffsetField = 76;

// The second scrambling pass; the tool that makes the containers uses the same table.
constexpr std::array<uint8_t, 256> scrambleTable()
{
    std::array<uint8_t, 256> table{};
    uint32_t state = 0x6D2B79F5u;
    for (uint8_t &entry : table) {
        state = state * 1664525u + 1013904223u;
        entry = uint8_t(state >> 24);
    }
    return table;
}
constexpr std::array<uint8_t, 256> scramble = scrambleTable();

quint32 le32(const char *p)
{
    const auto *b = reinterpret_cast<const uint8_t *>(p);
    return quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 | quint32(b[3]) << 24;
}

// Both passes are their own inverse, so one function scrambles and descrambles.
void xorPayload(char *payload, qint64 n, const char *trailer)
{
    for (qint64 p = 0; p < n; ++p)
        payload[p] = char(payload[p] ^ trailer[p % 4] ^ char(scramble[size_t(p % 256)]));
}

struct ImageRange
{
    const char *name;
    qint64 offset;
    qint64 size;
    qint64 end() const { return offset + size; }
};

ImageRange imageRange(const char *name, const char *field)
{
    return {name, le32(field), le32(field + 4)};
}

QString rangeError(const QString &reason)
{
    return "Range error loading firmware: " + reason;
}

// An image must hold at least one byte and lie inside the payload.
QString imageRangeFault(const ImageRange &image, qint64 payloadEnd)
{
    if (image.size == 0)
        return rangeError(QString("the %1 image is empty").arg(image.name));
    if (image.offset < firmwareHeaderSize)
        return rangeError(QString("the %1 image starts at %2, inside the %3-byte header")
                              .arg(image.name)
                              .arg(image.offset)
                              .arg(firmwareHeaderSize));
    if (image.end() > payloadEnd)
        return rangeError(QString("the %1 image (%2 bytes at %3) reaches past the images' end at %4")
                              .arg(image.name)
                              .arg(image.size)
                              .arg(image.offset)
                              .arg(payloadEnd));
    return {};
}

} // namespace

void putLe32(QByteArray &bytes, int pos, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[pos + i] = char(value >> (8 * i));
}

quint32 getLe32(const QByteArray &bytes, int pos)
{
    return le32(bytes.constData() + pos);
}

QString readFirmware(const QByteArray &file, QByteArray *mainImage, QByteArray *displayImage)
{
    // A file cut short, one shorter than its header declares and one whose checksum does not match are all
    // damaged: the checksum comes before the ranges, which a damaged header would give wrongly. One cut short is said
    // as such, so that a person looks at the download or the copy rather than at the firmware.
    const QString damaged = "Crc error loading firmware";
    if (file.size() < firmwareMinimumSize)
        return damaged + QString(": the file is cut short: %1 bytes, less than the %2 of a container's header fields")
                             .arg(file.size())
                             .arg(firmwareMinimumSize);
    const ImageRange main = imageRange("main", file.constData() + mainOffsetField);
    const ImageRange display = imageRange("display", file.constData() + displayOffsetField);
    const qint64 n = main.size + display.size;
    const qint64 payloadEnd = firmwareHeaderSize + n;
    // A container's images follow its header one after the other, in either order; a header that declares
    // anything else belongs to a file that is no container at all, not to one cut short.
    const bool laidOut = (main.offset == firmwareHeaderSize && display.offset == main.end()) ||
                         (display.offset == firmwareHeaderSize && main.offset == display.end());
    if (payloadEnd + 4 > file.size() && !laidOut)
        return damaged + QString(": the file is not a firmware container: its header declares a main image of %1 "
                                 "bytes at %2 and a display image of %3 bytes at %4, not one after the other behind "
                                 "its %5-byte header")
                             .arg(main.size)
                             .arg(main.offset)
                             .arg(display.size)
                             .arg(display.offset)
                             .arg(firmwareHeaderSize);
    if (payloadEnd + 4 > file.size())
        return damaged + QString(": the file is cut short: %1 bytes, where its header declares %2")
                             .arg(file.size())
                             .arg(payloadEnd + 4);
    QByteArray plain = file.left(int(payloadEnd));
    const char *trailer = file.constData() + file.size() - 4;
    xorPayload(plain.data() + firmwareHeaderSize, n, trailer);
    if (crc32(plain.constData(), plain.size()) != le32(trailer))
        return damaged;
    for (const ImageRange &image : {main, display}) {
        const QString fault = imageRangeFault(image, payloadEnd);
        if (!fault.isEmpty())
            return fault;
    }
    // Each board gets its own bytes: a display image inside the main one would flash part of the main program
    // into the display board.
    if (main.offset < display.end() && display.offset < main.end())
        return rangeError(QString("the display image (bytes %1 to %2) overlaps the main image (bytes %3 to %4)")
                              .arg(display.offset)
                              .arg(display.end() - 1)
                              .arg(main.offset)
                              .arg(main.end() - 1));
    *mainImage = plain.mid(int(main.offset), int(main.size));
    *displayImage = plain.mid(int(display.offset), int(display.size));
    return {};
}

QByteArray sealFirmware(const QByteArray &header, const QByteArray &payload)
{
    QByteArray file = header.left(firmwareHeaderSize);
    file.append(QByteArray(firmwareHeaderSize - file.size(), '\0'));
    file += payload;
    QByteArray trailer(4, '\0');
    putLe32(trailer, 0, crc32(file.constData(), file.size()));
    xorPayload(file.data() + firmwareHeaderSize, payload.size(), trailer.constData());
    return file + trailer;
}

QByteArray makeFirmware(const QByteArray &mainImage, const QByteArray &displayImage)
{
    QByteArray header(firmwareHeaderSize, '\0');
    putLe32(header, mainOffsetField, firmwareHeaderSize);
    putLe32(header, mainOffsetField + 4, quint32(mainImage.size()));
    putLe32(header, displayOffsetField, quint32(firmwareHeaderSize + mainImage.size()));
    putLe32(header, displayOffsetField + 4, quint32(displayImage.size()));
    return sealFirmware(header, mainImage + displayImage);
}
