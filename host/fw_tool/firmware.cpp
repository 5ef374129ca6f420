#include "host/fw_tool/firmware.h"

#include "common/crc32.h"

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

// An image must lie inside the payload and hold at least one byte.
bool takeImage(const QByteArray &plain, const char *field, qint64 payloadEnd, QByteArray *image)
{
    const qint64 offset = le32(field);
    const qint64 size = le32(field + 4);
    if (size <= 0 || offset < firmwareHeaderSize || offset + size > payloadEnd)
        return false;
    *image = plain.mid(int(offset), int(size));
    return true;
}

} // namespace

void putLe32(QByteArray &bytes, int pos, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[pos + i] = char(value >> (8 * i));
}

bool readFirmware(const QByteArray &file, QByteArray *mainImage, QByteArray *displayImage)
{
    if (file.size() < firmwareMinimumSize)
        return false;
    const qint64 n =
        qint64(le32(file.constData() + mainOffsetField + 4)) + le32(file.constData() + displayOffsetField + 4);
    const qint64 payloadEnd = firmwareHeaderSize + n;
    if (payloadEnd + 4 > file.size())
        return false;
    QByteArray plain = file.left(int(payloadEnd));
    const char *trailer = file.constData() + file.size() - 4;
    xorPayload(plain.data() + firmwareHeaderSize, n, trailer);
    if (!takeImage(plain, plain.constData() + mainOffsetField, payloadEnd, mainImage) ||
        !takeImage(plain, plain.constData() + displayOffsetField, payloadEnd, displayImage))
        return false;
    return crc32(plain.constData(), plain.size()) == le32(trailer);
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
