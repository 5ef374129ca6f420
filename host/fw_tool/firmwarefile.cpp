/*
 * Reads a firmware file through readDocument under a size cap, which the compiler checks against
 * the largest valid container.
 */
#include "host/fw_tool/firmwarefile.h"

#include "common/files.h"
#include "host/fw_tool/firmware.h"
#include "host/fw_tool/sam-ba.h"

static_assert(maxFirmwareFileBytes >= firmwareHeaderSize + 2 * qint64(flashCapacity) + 4,
              "a valid container must be readable");

QByteArray readFirmwareFile(const QString &path)
{
    return readDocument(path, {"firmware", "loaded", "load", maxFirmwareFileBytes});
}
