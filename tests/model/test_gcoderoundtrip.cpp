// The writer's programs read back through the G-code parser: every line parses, and the extrusion, print
// length, time, height, fan and segment types that the parser sees are those the paths and parameters ask for.
#include "tests/model/gcodetestsupport.h"

#include "common/gcodesim.h"

#include <QVector>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace test_gcoderoundtrip {

using namespace gcodetest;

struct Block
{
    int layer;
    float zOffset;
    QList<PolyLine> paths;
};

// What one layer block should make the machine do.
struct Expected
{
    double z = 0;
    int fan = 0;
    double filament = 0;
    double printLength = 0;
    double time = 0;
    bool slowed = false;
    QVector<int> types; // one entry per extruding segment
};

// What the parser saw of the extruding moves of one block.
struct Seen
{
    double z = 0;
    int fan = 0;
    double filament = 0;
    double printLength = 0;
    double time = 0;
    QVector<int> types;
};

PolyLine hairWithWidths(V2f start)
{
    PolyLine h;
    h.segType = InnerHair;
    const float widths[] = {2, 4.5f, 3, 5};
    for (int i = 0; i < 4; ++i)
        h.addPointWithWidth((start + V2f(float(i) * 4, float(i % 2))) * 2.0f, widths[i]);
    return h;
}

// A varied layer: skirt, walls with hairs, shells or infill, support, and travels between the islands. From
// layer 4 on the island is small, so those layers are too quick and get slowed down.
QList<PolyLine> objectLayer(int layer)
{
    const float w = layer < 4 ? 30 + 4.5f * float(layer) : 6; // every layer a little different
    const float h = layer < 4 ? 30 : 6;
    QList<PolyLine> paths;
    if (layer == 0)
        paths << path(Skirt, {{5, 5}, {95, 5}, {95, 95}, {5, 95}, {5, 5.3f}});
    paths << path(Perimeter, {{20, 20}, {20 + w, 20}, {20 + w, 20 + h}, {20, 20 + h}, {20, 20.4f}})
          << path(Loop, {{21, 21}, {19 + w, 21}, {19 + w, 19 + h}, {21, 19 + h}, {21, 21.4f}})
          << hairWithWidths(V2f(24, 20 + h / 2)) << path(OuterHair, {{20, 22 + h}, {40, 22.5f + h}});
    const SegType fill = layer % 2 ? HShell : Infill;
    for (int i = 0; i < 4; ++i) {
        const float y = 22 + (h - 4) * float(i) / 3;
        paths << path(fill, {{22, y}, {18 + w, y}});
    }
    paths << path(Travel, {{18 + w, 18 + h}, {60, 60}, {70, 70}}, false, true)
          << path(Support, {{70, 70}, {80, 70}, {80, 80}}) << path(SoftSupport, {{81, 80}, {81, 70}})
          << path(Travel, {{81, 70}, {85, 60}}) << path(Loop, {{85, 60}, {85 + w / 6, 60}, {85 + w / 6, 65}});
    return paths;
}

QList<PolyLine> raftLayer(int layer)
{
    QList<PolyLine> paths;
    for (int i = 0; i < 5; ++i)
        paths << path(Raft, {{10, 10 + 4 * float(i) + float(layer)}, {90, 10 + 4 * float(i) + float(layer)}});
    return paths;
}

// The machine's view of a block, worked out from the parameters and the paths alone.
Expected expect(const SlicerParams &p, const Block &b)
{
    Expected x;
    const bool firstLayer = b.zOffset == 0 && b.layer == 0;
    x.z = p.LayerHeight * double(b.layer) + p.FirstLayerHeight + b.zOffset + p.ZAdjust;
    if (b.layer == 0)
        x.fan = p.FanFirstLayer;
    else if (b.layer == 1)
        x.fan = p.FanSecondLayer;
    else if (b.layer >= p.FanN)
        x.fan = p.FanNthLayer;
    else
        x.fan = int(std::floor(p.FanSecondLayer +
                               (p.FanNthLayer - p.FanSecondLayer) * double(b.layer - 1) / double(p.FanN - 1) + 0.5));
    const double layerH = b.layer == 0 ? p.FirstLayerHeight : p.LayerHeight;
    const double ratio = firstLayer ? p.FirstLayerExtruderSpeedRatio : p.ExtruderSpeedRatio;
    const double r = p.FilamentDiameter / 2.0;
    const double ePerMm = layerH * p.ExtrusionWidth / (r * r * M_PI) * ratio / 100;
    const double drawF = (firstLayer ? p.FirstLayerDrawSpeed : p.DrawSpeed) * 60.0;
    double f0 = 1;
    if (p.InitialLayerCnt >= 1)
        f0 = std::min(1.0, p.InitialLayerSpeed + (1.0 - p.InitialLayerSpeed) * b.layer / p.InitialLayerCnt);

    // Time at a given speed factor, with the feed as written (whole mm/min) or as computed.
    auto timeAt = [&](double f, bool written) {
        double t = 0;
        for (const PolyLine &path : b.paths) {
            if (path.segType == Travel)
                continue;
            const double feed = p.FFactor[path.segType] * drawF * f;
            t += path.length() * 0.5 * 60 / (written ? std::trunc(feed) : feed);
        }
        return t;
    };
    const double t0 = timeAt(f0, false);
    double f = f0;
    if (t0 < p.MinLayerTime) {
        f = std::clamp(f0 * t0 / p.MinLayerTime, 0.025, 1.0);
        x.slowed = true;
    }
    x.time = timeAt(f, true);

    for (const PolyLine &path : b.paths) {
        if (path.segType == Travel)
            continue;
        double eType = p.EFactor[path.segType] * ePerMm;
        if (path.segType == HShell && p.HShellType == 0)
            eType /= p.HShellDensity;
        for (int i = 1; i < path.points.size(); ++i) {
            const double len = (path.points[i] - path.points[i - 1]).length() * 0.5;
            x.printLength += len;
            x.filament += len * eType * (path.w.isEmpty() ? 1.0 : path.w[i] * pixelEw * 0.5);
            x.types << path.segType;
        }
    }
    return x;
}

TEST(GCodeRoundTrip, ParserReadsBackWhatTheWriterMeant)
{
    SlicerParams params;
    params.TravelHeight = 0.3f;
    params.HShellDensity = 0.8f;
    params.ZAdjust = 0.05f;
    params.GCodeHeader = "G28 X0 Y0\r\nG28 Z0\r\nM117 Printing...";

    QVector<Block> raft;
    for (int l = 0; l < 2; ++l)
        raft.append({l, 0, raftLayer(l)});
    QByteArray raftGCode;
    for (const Block &b : raft)
        raftGCode += layer(params, b.layer, b.paths, b.zOffset);

    const float zOffset = 0.4f;
    const int layerCount = 7;
    QVector<Block> blocks = raft;
    QByteArray program;
    for (int l = 0; l < layerCount; ++l) {
        blocks.append({l, zOffset, objectLayer(l)});
        program += frameLayerGCode(layer(params, l, blocks.last().paths, zOffset), l, layerCount, params, raftGCode);
    }

    QVector<Expected> expected;
    for (const Block &b : blocks)
        expected.append(expect(params, b));
    ASSERT_TRUE(std::any_of(expected.begin(), expected.end(), [](const Expected &x) { return x.slowed; }));
    ASSERT_TRUE(std::any_of(expected.begin(), expected.end(), [](const Expected &x) { return !x.slowed; }));

    GCodeParser parser;
    parser.reset();
    parser.text = program.constData();
    const char *cursor = program.constData();
    QVector<Seen> seen;
    float lastTravelZ = -1;
    while (*cursor) {
        const GCodeRecord before = parser.rec;
        parser.parseCommand(&cursor);
        const GCodeRecord &now = parser.rec;
        const double dx = now.x - before.x, dy = now.y - before.y;
        const double d = std::sqrt(dx * dx + dy * dy);
        if (!(now.e > before.e && d > 0)) {
            if (d > 0)
                lastTravelZ = now.z;
            continue;
        }
        // Every move between paths happens at the layer's height or above it.
        EXPECT_GE(lastTravelZ, now.z - 1e-4f);
        if (seen.isEmpty() || std::fabs(seen.last().z - now.z) > 1e-4) {
            seen.append(Seen());
            seen.last().z = now.z;
            seen.last().fan = now.fan;
        }
        Seen &s = seen.last();
        EXPECT_EQ(now.fan, s.fan);
        s.filament += now.e - before.e;
        s.printLength += d;
        s.time += now.time - before.time;
        s.types << now.segType;
    }
    EXPECT_TRUE(parser.error.isEmpty()) << parser.error.toStdString();
    EXPECT_EQ(parser.rec.line, program.count("\r\n"));
    EXPECT_EQ(program.count('\n'), program.count("\r\n"));
    EXPECT_EQ(program.count('\r'), program.count("\r\n"));
    EXPECT_TRUE(program.endsWith("\r\n"));

    ASSERT_EQ(seen.size(), expected.size());
    double totalFilament = 0;
    for (int i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        const Seen &s = seen[i];
        const Expected &x = expected[i];
        EXPECT_NEAR(s.z, x.z, 1e-3);
        EXPECT_EQ(s.fan, x.fan);
        EXPECT_NEAR(s.filament, x.filament, 2e-3);
        EXPECT_NEAR(s.printLength, x.printLength, 1e-3 * x.types.size());
        EXPECT_NEAR(s.time, x.time, x.time * 2e-3);
        if (x.slowed) {
            EXPECT_NEAR(s.time, params.MinLayerTime, 0.05);
        }
        EXPECT_EQ(s.types, x.types);
        totalFilament += x.filament;
    }
    // Every retraction is primed again, so the program's extruder total is the material laid down.
    EXPECT_NEAR(parser.totalE, totalFilament, 0.01);
    EXPECT_EQ(parser.headTemp, 0.0f); // the footer switched the heaters off again
    EXPECT_EQ(parser.bedTemp, 0.0f);
    EXPECT_EQ(parser.rec.fan, 0);
}

} // namespace test_gcoderoundtrip
