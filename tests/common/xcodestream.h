#pragma once
// Builds XCode streams for tests: the 128-byte header, then records of a length byte, a command byte and a body,
// with where each record starts, so that a test can cut a stream or flip a bit at a named place.
#include <QByteArray>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace xcodetest {

struct XCode
{
    QByteArray data = QByteArray("ZCode").leftJustified(128, '\0');
    std::vector<int> recordStarts;

    static QByteArray i32(int32_t v)
    {
        QByteArray b;
        for (int i = 0; i < 4; ++i)
            b += char((uint32_t(v) >> (8 * i)) & 0xFF);
        return b;
    }

    XCode &record(uint8_t command, const QByteArray &body)
    {
        recordStarts.push_back(data.size());
        data += char(1 + body.size());
        data += char(command);
        data += body;
        return *this;
    }
    XCode &move(uint8_t pathType, uint8_t mask, std::initializer_list<int32_t> values)
    {
        QByteArray body;
        body += char(pathType);
        body += char(mask);
        for (int32_t v : values)
            body += i32(v);
        return record(1, body);
    }
    XCode &feed(int32_t f) { return record(2, i32(f)); }
    XCode &home(uint8_t mask, std::initializer_list<int32_t> values)
    {
        QByteArray body(1, char(mask));
        for (int32_t v : values)
            body += i32(v);
        return record(4, body);
    }
    XCode &raw(const QByteArray &bytes)
    {
        data += bytes;
        return *this;
    }

    // The stream with one bit of the byte at offset `at` into the given record inverted.
    QByteArray flipped(int recordNo, int at, int bit) const
    {
        QByteArray d = data;
        d[recordStarts[recordNo] + at] = char(d[recordStarts[recordNo] + at] ^ (1 << bit));
        return d;
    }
    // The stream cut `at` bytes into the given record.
    QByteArray cut(int recordNo, int at) const { return data.left(recordStarts[recordNo] + at); }
};

// Record offsets of a move: length, command, path type, axis mask, then the values.
enum MoveByte { LengthByte = 0, CommandByte = 1, MaskByte = 3, FirstValueByte = 4 };

// A small print as the slicer's printers get it: homing, a feed, a square perimeter with the fan on, infill and
// the next layer.
inline XCode smallPrint()
{
    XCode x;
    x.home(0x0F, {0, 0, 0, 0})
        .feed(3000)
        .move(0, 0x07, {6400, 6400, 160})
        .move(0, 0x2B, {12800, 6400, 1200, 255})
        .move(0, 0x0B, {12800, 12800, 2400})
        .move(0, 0x0B, {6400, 12800, 3600})
        .move(0, 0x0B, {6400, 6400, 4800})
        .feed(4800)
        .move(3, 0x0B, {12800, 12800, 7200})
        .move(2, 0x0F, {6400, 6400, 320, 8400});
    return x;
}

} // namespace xcodetest
