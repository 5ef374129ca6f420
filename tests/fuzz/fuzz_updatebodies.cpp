// Reads arbitrary bytes as the update server's answers: as a version body, a description, and a content both as
// it comes and with a matching check value after it. A version must be what toInt reads from a body that does
// not end in white space; content with a matching check value after a payload must be valid exactly when the
// payload is not empty.
#include "slicer/editor/frmupdater.h"
#include "slicer/editor/updatecheck.h"

#include "common/crc32.h"

#include <QtEndian>
#include <cstdint>
#include <cstdlib>

namespace {

void checkContent(const QByteArray &content)
{
    // Valid content holds a payload and its check value.
    if (FrmUpdater::contentValid(content) && content.size() <= 4)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));

    bool ok = false;
    const int read = bytes.toInt(&ok, 10);
    const bool endsInSpace = !bytes.isEmpty() && QByteArray(" \t\n\v\f\r").contains(bytes.back());
    const VersionVerdict verdict = versionVerdict(bytes, 10237);
    const VersionVerdict expected = !ok || endsInSpace ? VersionVerdict::NoVersion
                                    : read > 10237     ? VersionVerdict::Newer
                                                       : VersionVerdict::UpToDate;
    if (verdict != expected)
        std::abort();

    descriptionText(bytes);

    checkContent(bytes);
    QByteArray trailer(4, '\0');
    qToLittleEndian<quint32>(crc32(bytes.constData(), bytes.size()), trailer.data());
    if (FrmUpdater::contentValid(bytes + trailer) != !bytes.isEmpty())
        std::abort();

    if (bytes.size() >= 16) {
        const auto received = qFromLittleEndian<qint64>(bytes.constData());
        const auto total = qFromLittleEndian<qint64>(bytes.constData() + 8);
        if (const std::optional<int> percent = progressPercent(received, total);
            percent && (*percent < 0 || *percent > 100))
            std::abort();
    }
    return 0;
}
