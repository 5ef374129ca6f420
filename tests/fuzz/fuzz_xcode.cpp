// Converts arbitrary bytes as XCode, both as they come and behind a valid header, and parses the result:
// the converter must end on any input, what it writes must be G-code that the parser takes without error, and
// only a whole stream may end with the finishing move.
#include "common/gcodesim.h"
#include "common/xcode.h"

#include <QtGlobal>
#include <cstdint>
#include <cstdlib>

namespace {

void check(const QByteArray &data)
{
    const XCodeConversion result = convertXCode(data);
    const QByteArray &text = result.text;
    if (!data.startsWith("ZCode")) {
        if (text != data || !result.damage.isEmpty())
            std::abort();
        return;
    }
    if (result.wholeBytes > data.size() || text.endsWith("G1X0F5000 ;finishing move\r\n") != result.damage.isEmpty())
        std::abort();
    GCodeParser parser;
    parser.text = text.constData();
    for (const char *cur = text.constData(); *cur;)
        parser.parseCommand(&cur);
    if (!parser.error.isEmpty())
        std::abort();
}

} // namespace

// The converter's diagnostics go to the debug log; here they would only slow the search down.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    check(bytes);
    check(QByteArray("ZCode").leftJustified(128, '\0') + bytes);
    return 0;
}
