// Loads arbitrary bytes into the G-code view model and works it over as the view does: colour switch and
// regrouping, a cut box from the data, geometry, lookups, line context, selection and statistics. Checks that
// runs stay inside the records, tubes come in whole cross-sections, and that loading in chunks (in place or
// copied) gives the records of one appendText; only segment types may differ, as a "; " tag names the move
// before it only within its chunk.
#include "slicer/render/heatpal.h"
#include "slicer/view/gcodecolor.h"
#include "slicer/view/gcodemodel.h"
#include "slicer/view/sectionplanes.h"

#include <QImage>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Settings taken from the head of the data.
struct Settings
{
    ColorMode mode = ColorMode::Type;
    int row = -1, chunkBytes = 1;
    Box3f clip;
    QString prices;
};

float floatAt(const uint8_t *data, size_t size, size_t at)
{
    float f = 0;
    if (at + sizeof f <= size)
        std::memcpy(&f, data + at, sizeof f);
    return f;
}

void check(bool ok)
{
    if (!ok)
        std::abort();
}

void checkModel(const GCodeModel &m)
{
    const int n = int(m.records().size());
    for (int i = 0; i < m.layerCount(); ++i) {
        const GCodeLayer &l = m.layer(i);
        check(l.firstRecord >= 0 && l.lastRecord < n);
        for (size_t j = 0; j < l.parts.size(); ++j) {
            const GCodeLayerPart &part = l.parts[j];
            check(part.layer == &l);
            check(part.pending.size() % 8 == 0);
            for (const RecordRange &r : part.ranges)
                check(r.first >= l.firstRecord && r.first < r.last && r.last <= l.lastRecord);
            // The parts of one colour follow each other.
            for (size_t k = j + 2; k < l.parts.size(); ++k)
                check(l.parts[k].color != part.color || l.parts[k - 1].color == part.color);
            // Geometry grown run by run while loading is the geometry built at once.
            if (!l.needsGeometry && l.needsUpload) {
                float thickness = 0;
                const QVector<V3f> built = buildPartVertices(m.moves(), part.ranges, l.clipRect, thickness);
                const QVector<V3f> pending = part.pending.strip();
                check(built.size() == pending.size() &&
                      std::memcmp(built.constData(), pending.constData(), sizeof(V3f) * size_t(built.size())) == 0);
            }
        }
    }
}

bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool sameRecords(const GCodeModel &a, const GCodeModel &b)
{
    if (a.records().size() != b.records().size())
        return false;
    for (size_t i = 0; i < a.records().size(); ++i) {
        const GCodeRecord &p = a.records()[i], &q = b.records()[i];
        if (!sameBits(p.x, q.x) || !sameBits(p.y, q.y) || !sameBits(p.z, q.z) || !sameBits(p.e, q.e) ||
            !sameBits(p.f, q.f) || p.fan != q.fan || !sameBits(p.time, q.time) || p.line != q.line ||
            p.lineEnd != q.lineEnd)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    constexpr size_t head = 32;
    if (size < head || size > (1 << 16))
        return 0;
    static bool paletteLoaded = [] {
        QImage img(64, 9, QImage::Format_RGB32);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 64; ++x)
                img.setPixel(x, y, qRgb(y * 20, x * 4, 128));
        gcodeHeatPal().load(img);
        return true;
    }();
    (void)paletteLoaded;

    Settings s;
    s.mode = ColorMode(data[0] % 7); // 0 and 6 are no mode
    s.row = int(data[1] % 12) - 2;
    s.chunkBytes = 1 + data[2] * 4;
    s.clip = Box3f(V3f(floatAt(data, size, 4), floatAt(data, size, 8), floatAt(data, size, 12)),
                   V3f(floatAt(data, size, 16), floatAt(data, size, 20), floatAt(data, size, 24)));
    s.prices = QString::fromLatin1(reinterpret_cast<const char *>(data + 28), 4);
    const QByteArray text(reinterpret_cast<const char *>(data + head), int(size - head));

    GCodeModel m;
    m.setColorMode(s.mode, s.row);
    m.reset(data[3] & 1 ? s.clip : Box3f());
    m.loadText(
        text, [] {}, s.chunkBytes);
    m.setComplete();
    checkModel(m);

    GCodeModel whole;
    whole.appendText(text);
    if (!text.contains('('))
        check(sameRecords(m, whole));

    // A colour switch and a new cut, as the next frame would bring them.
    m.setColorMode(ColorMode(int(data[3] >> 1) % 7));
    m.clip = s.clip;
    m.refreshLayers(0, m.layerCount());
    checkModel(m);

    const int lines = m.records().empty() ? 0 : m.records().back().line;
    for (int line : {-1, 0, lines / 2, lines, lines + 1}) {
        const int layer = m.layerAtLine(line);
        check(layer >= -1 && layer < m.layerCount());
        const int record = m.recordAtLine(line);
        check(record >= -1 && record < int(m.records().size()));
        m.lineContextAtLine(line, data[1] % 4, data[2] % 4);
        m.selectRecord(record);
    }
    printStatsText(m.totals(), false, s.prices, QTime(12, 0));
    printStatsText(m.totals(), true, QString(), QTime(0, 0));
    return 0;
}
