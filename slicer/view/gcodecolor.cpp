#include "slicer/view/gcodecolor.h"

#include "common/utils.h"
#include "slicer/render/heatpal.h"

#include <QColor>
#include <cmath>

const uint32_t segTypeColors[12] = {0x8877DD, 0xFFFFFF, 0xFF8000, 0x40FFCC, 0x1EFF00, 0x0070DD,
                                    0xFD50C0, 0xFF0020, 0x102060, 0x573BF6, 0x372BB6, travelColor};

QVector<uint32_t> makeHuePalette(int n)
{
    QVector<uint32_t> palette;
    const int step = (360 + n - 1) / n;
    for (int h = 0; h < 360; h += step) {
        const QColor c = QColor::fromHsv((h + 10) % 360, 255, 255);
        const auto scaled = [](int channel) { return uint32_t(channel * 160 / 256); };
        palette.append(scaled(c.red()) | scaled(c.green()) << 8 | scaled(c.blue()) << 16);
    }
    return palette;
}

const QVector<uint32_t> &runPalette()
{
    static const QVector<uint32_t> palette = makeHuePalette(8);
    return palette;
}

const QVector<uint32_t> &directionPalette()
{
    static const QVector<uint32_t> palette = makeHuePalette(24);
    return palette;
}

HeatPal &gcodeHeatPal()
{
    static HeatPal palette;
    return palette;
}

float extrusionPerLength(const GCodeRecord &r0, const GCodeRecord &r1)
{
    const float dx = r1.x - r0.x, dy = r1.y - r0.y, dz = r1.z - r0.z;
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    return length > 0.0001f ? (r1.e - r0.e) / length : 0.0f;
}

float heatPlace(ColorMode mode, const GCodeRecord &r0, const GCodeRecord &r1)
{
    if (mode == ColorMode::Extrusion)
        return 10 * extrusionPerLength(r0, r1);
    // 200 mm/min and slower take the first colour, 9000 and faster the last. A negative feed gives NaN, which
    // the palette maps to its first colour.
    static const float lo = std::log2(200.0f), span = std::log2(9000.0f) - lo;
    return (std::log2(r1.f) - lo) / span;
}

bool RunSplitter::accept(const GCodeRecord &r0, const GCodeRecord &r1)
{
    const bool still = r0.e >= r1.e;
    if (newRun)
        noExtrusion = still;
    // Printing may climb (a spiral vase raises Z with every move); travel keeps to one height.
    if (still != noExtrusion || (still && r1.z != r0.z) || r1.segType != r0.segType)
        return false;
    if (!movesAlong(r0, r1))
        return false;
    if (newRun) {
        color = colorOf(r0, r1);
        ++runIndex;
        newRun = false;
        return true;
    }
    // Type and sequence colour a whole run alike; the other modes colour each move by itself.
    const bool perMove = mode == ColorMode::FeedRate || mode == ColorMode::Extrusion || mode == ColorMode::Direction;
    return !perMove || colorOf(r0, r1) == color;
}

uint32_t RunSplitter::colorOf(const GCodeRecord &r0, const GCodeRecord &r1) const
{
    if (r0.e >= r1.e)
        return travelColor;
    switch (mode) {
    case ColorMode::Type:
        return segTypeColors[uint32_t(r0.segType) < 12 ? r0.segType : Unknown];
    case ColorMode::Sequence:
        return runPalette()[wrapMod(runIndex, 8)];
    case ColorMode::FeedRate:
    case ColorMode::Extrusion:
        return gcodeHeatPal().entry(heatPlace(mode, r0, r1)) & 0xFFFFFF;
    case ColorMode::Direction: {
        // One entry per 15 degrees, measured from +Y towards +X, entry 0 centred on +Y.
        const int i = roundToInt(std::atan2(r1.x - r0.x, r1.y - r0.y) * 3.8197186f + 24);
        return directionPalette()[wrapMod(i, 24)];
    }
    default:
        return 0xFFFFFF;
    }
}
