// Feeds arbitrary printer output to the link's reply reader, cut into reads by the data itself. Checks that
// no frame byte reaches the received text, that the text does not depend on how the bytes were cut, that
// the outstanding count never goes below 0 nor falls by more than the lines received, and that the
// unfinished lines stay bounded.
#include "host/linkprotocol.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const int outstanding = 1 << 30;

    ReplyStreams whole;
    std::atomic<int> wholePending{outstanding};
    ReplyEffects wholeEffects;
    const QByteArray wholeText = readReplies(whole, bytes, wholePending, wholeEffects);

    ReplyStreams cut;
    std::atomic<int> cutPending{outstanding};
    QByteArray cutText;
    for (int pos = 0, i = 0; pos < bytes.size(); ++i) {
        const int len = 1 + data[i % size] % 17;
        ReplyEffects effects;
        cutText += readReplies(cut, bytes.mid(pos, len), cutPending, effects);
        if (cut.textLine.size() > maxReplyLine || cut.binaryLine.size() > maxReplyLine)
            std::abort();
        pos += len;
    }

    if (wholeText != cutText || wholeText.contains('@') || wholeText.contains('#'))
        std::abort();
    for (const std::atomic<int> *pending : {&wholePending, &cutPending}) {
        const int acks = outstanding - *pending;
        if (*pending < 0 || (acks > wholeText.count('\n') && *pending != 0))
            std::abort();
    }
    std::atomic<int> none{0};
    ReplyStreams fresh;
    ReplyEffects effects;
    readReplies(fresh, bytes, none, effects);
    if (none != 0)
        std::abort();
    return 0;
}
