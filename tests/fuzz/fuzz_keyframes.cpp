// Reads arbitrary bytes as a key-frame file: every frame kept must have finite numbers and a duration in the
// panel's range, the timeline of what was kept must give finite times and valid indices (the view walks it when
// it draws the path), and writing the kept frames and reading them again must give the same bytes.
#include "slicer/editor/keyframes.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

void check(const QByteArray &file)
{
    QVector<int> refused;
    const KeyFrames k = KeyFrames::fromFileData(file, 0.1f, 100, &refused);
    if (k.size() + refused.size() != file.size() / KeyFrames::recordSize)
        std::abort();
    for (int i = 0; i < k.size(); ++i)
        if (!(k.at(i).duration >= 0.1f && k.at(i).duration <= 100) || !isFinite(k.at(i).camera))
            std::abort();
    const float total = k.totalTime();
    if (!std::isfinite(total) || total < 0)
        std::abort();
    if (!k.isEmpty()) {
        // Finite cameras of extreme values may blend to infinities; what must hold is that no conversion
        // overflows (the sanitizer's watch) and the walks end.
        for (float t : {-1.0f, 0.0f, total * 0.37f, total, total + 1})
            k.interpolate(t);
        for (int i = -1; i <= k.virtualCount(); ++i)
            k.virtualKeyFrame(i);
        if (k.nearestIndex(total * 0.5f) < 0 || k.nearestIndex(total * 0.5f) >= k.size())
            std::abort();
    }
    if (KeyFrames::fromFileData(k.toFileData(), 0.1f, 100).toFileData() != k.toFileData())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    check(QByteArray(reinterpret_cast<const char *>(data), int(size)));
    return 0;
}
