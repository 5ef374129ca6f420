// Feeds arbitrary bytes to the G-code parser twice: as a whole text through parseCommand, and as host
// traffic through feed, once in one piece and once cut into chunks. Checks that every call moves the
// cursor forward within the text, and that the chunks end in the state of the single piece.
#include "common/gcodesim.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool sameState(const GCodeParser &a, const GCodeParser &b)
{
    return sameBits(a.rec.x, b.rec.x) && sameBits(a.rec.y, b.rec.y) && sameBits(a.rec.z, b.rec.z) &&
           sameBits(a.rec.e, b.rec.e) && sameBits(a.rec.f, b.rec.f) && a.rec.fan == b.rec.fan &&
           a.rec.segType == b.rec.segType && sameBits(a.rec.time, b.rec.time) && a.rec.line == b.rec.line &&
           sameBits(a.totalE, b.totalE) && sameBits(a.printLength, b.printLength) &&
           sameBits(a.travelLength, b.travelLength) && a.relativeXYZ == b.relativeXYZ && a.relativeE == b.relativeE &&
           a.inches == b.inches && a.plane == b.plane && a.unknownAxes == b.unknownAxes && a.tagForm == b.tagForm &&
           sameBits(a.headTemp, b.headTemp) && sameBits(a.bedTemp, b.bedTemp) && a.error == b.error &&
           a.lineBuffer == b.lineBuffer;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    const std::string text(reinterpret_cast<const char *>(data), size);
    const char *begin = text.c_str();
    const char *end = begin + std::strlen(begin);

    GCodeParser whole;
    whole.text = begin;
    for (const char *cur = begin; *cur;) {
        const char *before = cur;
        whole.parseCommand(&cur);
        if (cur <= before || cur > end)
            std::abort();
    }

    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    GCodeParser one;
    const bool oneResult = one.feed(bytes);
    GCodeParser chunked;
    bool chunkedResult = false;
    // Chunk lengths from the data itself, so the fuzzer also explores the cuts.
    for (int pos = 0, i = 0; pos < bytes.size(); ++i) {
        const int len = 1 + (size ? data[i % size] % 13 : 0);
        chunkedResult |= chunked.feed(bytes.mid(pos, len));
        pos += len;
    }
    if (oneResult != chunkedResult || !sameState(one, chunked))
        std::abort();
    return 0;
}
