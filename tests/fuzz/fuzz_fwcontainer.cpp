// Reads arbitrary bytes as a firmware container, as they come and with a header whose fields the data picks
// and a matching trailer (so the reader's range checks are reached past the CRC): a container that passes
// must give two non-empty images that lie apart inside its payload, and the file must stay as it was.
#include "host/fw_tool/firmware.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(const QByteArray &file)
{
    const QByteArray before = file;
    QByteArray mainImage, displayImage;
    const bool valid = readFirmware(file, &mainImage, &displayImage).isEmpty();
    if (file != before)
        std::abort();
    if (!valid)
        return;
    if (mainImage.isEmpty() || displayImage.isEmpty() ||
        firmwareHeaderSize + qint64(mainImage.size()) + displayImage.size() + 4 > file.size())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    check(bytes);
    if (size >= 16) {
        QByteArray header(firmwareHeaderSize, '\0');
        for (int i = 0; i < 4; ++i)
            putLe32(header, 68 + 4 * i,
                    quint32(data[4 * i]) | quint32(data[4 * i + 1]) << 8 | quint32(data[4 * i + 2]) << 16 |
                        quint32(data[4 * i + 3]) << 24);
        check(sealFirmware(header, bytes.mid(16)));
    }
    return 0;
}
