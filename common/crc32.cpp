/*
 * Computes the checksum one byte at a time through a 256-entry table built at compile time; the
 * one-shot and QByteArray forms both run through crc32Update.
 */
#include "common/crc32.h"

#include <array>

namespace {

constexpr std::array<uint32_t, 256> makeTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> table = makeTable();

} // namespace

uint32_t crc32(const void *bytes, int count)
{
    if (count < 1)
        return 0;
    return crc32Update(0, bytes, count);
}

uint32_t crc32Update(uint32_t crc, const void *bytes, int count)
{
    const auto *p = static_cast<const unsigned char *>(bytes);
    // Undoes the inversion that ended the previous call, so pieces chain; a crc of 0 gives the
    // all-ones start.
    uint32_t c = ~crc;
    for (int i = 0; i < count; ++i)
        c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return ~c;
}

uint32_t crc32UpdateBytes(uint32_t crc, const QByteArray &bytes)
{
    return crc32Update(crc, bytes.constData(), bytes.size());
}
