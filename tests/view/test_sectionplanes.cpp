// Section planes: the cut box, its JSON form, the rectangle per layer and what the model keeps of a layer.
#include "slicer/view/sectionplanes.h"

#include "tests/view/gcodeviewsupport.h"

namespace test_sectionplanes {

using namespace gcodeview;

// Checks section planes from their settings down to the vertices a model keeps. Positions and
// sides per axis become a box through clipBox(), and that box marks the region taken away, not the
// one kept. clipRectAtZ() reduces it to a rectangle for one layer height, and GCodeModel takes it
// in reset() before any text arrives. A zero side leaves its axis uncut, a positive one cuts below
// the position and a negative one above it.
SectionPlanes planes(bool enabled, V3f pos, V3f side)
{
    SectionPlanes s;
    s.enabled = enabled;
    for (int i = 0; i < 3; ++i) {
        s.pos[i] = pos[i];
        s.side[i] = int(side[i]);
    }
    return s;
}

void expectBox(const Box3f &got, const Box3f &want)
{
    EXPECT_EQ(got.min, want.min);
    EXPECT_EQ(got.max, want.max);
}

TEST(SectionPlanes, ClipBox)
{
    // Stands in for infinity on the open sides. The boxes are compared exactly, so it must equal
    // the extent that clipBox() uses.
    const float big = 10000;
    const struct
    {
        const char *name;
        SectionPlanes planes;
        Box3f box;
    } cases[] = {
        {"disabled", planes(false, V3f(1, 2, 3), V3f(1, 1, 1)), Box3f()},
        {"no plane", planes(true, V3f(1, 2, 3), V3f(0, 0, 0)), Box3f()},
        {"from height 5 up", planes(true, V3f(0, 0, 5), V3f(0, 0, -1)), Box3f(V3f(-big, -big, 5), V3f(big, big, big))},
        {"x up to 20", planes(true, V3f(20, 0, 0), V3f(1, 0, 0)), Box3f(V3f(-big, -big, -big), V3f(20, big, big))},
        {"a corner", planes(true, V3f(20, 30, 5), V3f(1, -1, -1)), Box3f(V3f(-big, 30, 5), V3f(20, big, big))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        expectBox(c.planes.clipBox(), c.box);
    }
}

TEST(SectionPlanes, ClipRectAtZ)
{
    const Box3f box(V3f(1, 2, 5), V3f(3, 4, 7));
    const struct
    {
        float z;
        bool cut;
    } cases[] = {{4.9f, false}, {5, true}, {6, true}, {7, true}, {7.1f, false}};
    // Both ends of the height range belong to the box: 5 and 7 are cut, 4.9 and 7.1 are not. A
    // zero rectangle means no cut.
    for (const auto &c : cases) {
        const Box2f r = clipRectAtZ(box, c.z);
        EXPECT_EQ(isZero(r), !c.cut) << c.z;
        if (c.cut) {
            EXPECT_EQ(r.min, V2f(1, 2));
            EXPECT_EQ(r.max, V2f(3, 4));
        }
    }
    EXPECT_TRUE(isZero(clipRectAtZ(Box3f(), 0)));
}

TEST(SectionPlanes, JsonRoundTripIsExact)
{
    const SectionPlanes s = planes(true, V3f(0.1f, -123.456f, 1e-7f), V3f(-1, 0, 3));
    const QByteArray json = s.toJson();
    EXPECT_TRUE(json.contains("\n    \"enabled\": true,\n")); // indented, members in key order
    EXPECT_LT(json.indexOf("\"pos2\""), json.indexOf("\"side0\""));
    EXPECT_TRUE(json.contains("\"side0\": -1"));
    // Starts with every field different from s, so a member that fromJson() skipped would show.
    // The side of 3 must come back as 3, not reduced to its sign.
    SectionPlanes back = planes(false, V3f(9, 9, 9), V3f(1, 1, 1));
    back.fromJson(json);
    EXPECT_TRUE(back.enabled);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(back.pos[i], s.pos[i]) << i;
        EXPECT_EQ(back.side[i], s.side[i]) << i;
    }
}

TEST(SectionPlanes, FromJsonRoundsSidesAndRejectsNonObjects)
{
    // Halves round upward, as floor(x + 0.5) does: -0.5 gives 0 and -1.5 gives -1. Huge numbers
    // stop at 1000000000, and a string counts as 0 even if it spells a number.
    const struct
    {
        QByteArray json;
        int side0;
    } sides[] = {{R"({"side0": 0.5})", 1},
                 {R"({"side0": -0.5})", 0},
                 {R"({"side0": -1.5})", -1},
                 {R"({"side0": 1e300})", 1000000000},
                 {R"({"side0": "1"})", 0}};
    for (const auto &c : sides) {
        SectionPlanes s;
        s.fromJson(c.json);
        EXPECT_EQ(s.side[0], c.side0) << c.json.constData();
        EXPECT_FALSE(s.enabled);
    }
    for (const QByteArray &json : {QByteArray("[1, 2]"), QByteArray("not json"), QByteArray(""), QByteArray("7")}) {
        // Begins enabled with all planes set, because input that is no object must clear the old
        // state rather than leave it.
        SectionPlanes s = planes(true, V3f(1, 2, 3), V3f(1, 1, 1));
        s.fromJson(json);
        EXPECT_FALSE(s.enabled) << json.constData();
        EXPECT_EQ(s.pos[2], 0);
        EXPECT_EQ(s.side[0], 0);
        expectBox(s.clipBox(), Box3f());
    }
}

class SectionedModel : public GCodeViewTest
{
};

TEST_F(SectionedModel, LayersLoseWhatLiesInTheBox)
{
    const QByteArray text =
        program({"G1 Z0.2 F1200", "G1 X10 Y0 E1", "G1 X30 Y0 E2", "G1 Z0.4", "G1 X10 Y0 E3", "G1 X30 Y0 E4"});
    // A run takes 8 vertices per point, 16 for its two tips and 8 per sharp turn. Whole, the low
    // layer runs 0, 10, 30: 8 * (3 + 2) = 40; the upper one turns back at 10: 40 + 8 = 48. Cut at
    // 20, the low layer keeps two points, 8 * (2 + 2) = 32, while the upper one still turns, now
    // at 20.
    const struct
    {
        const char *name;
        SectionPlanes planes;
        int low, high; // vertices of the two layers
        float lowestX; // of any vertex, give or take a half-width
    } cases[] = {
        {"whole", SectionPlanes(), 40, 48, 0}, // a straight pair of moves; there and back
        {"from 0.3 up", planes(true, V3f(0, 0, 0.3f), V3f(0, 0, -1)), 40, 0, 0},
        {"x up to 20", planes(true, V3f(20, 0, 0), V3f(1, 0, 0)), 32, 48, 20},
        {"x up to 20 below 0.3", planes(true, V3f(20, 0, 0.3f), V3f(1, 0, 1)), 32, 48, 10},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        GCodeModel m;
        m.reset(c.planes.clipBox());
        m.appendText(text);
        // A layer cut away entirely still counts, so the indexes below hold in each case.
        ASSERT_EQ(m.layerCount(), 2);
        // Pending vertices are there to count only until a draw uploads them; nothing is drawn
        // here.
        EXPECT_EQ(m.layer(0).parts[0].pending.size(), c.low);
        EXPECT_EQ(m.layer(1).parts[0].pending.size(), c.high);
        float lowest = 1e9f;
        for (int i = 0; i < 2; ++i)
            for (const V3f &v : m.layer(i).parts[0].pending.strip())
                lowest = std::min(lowest, v.x);
        EXPECT_NEAR(lowest, c.lowestX, 0.5f);
    }
}

} // namespace test_sectionplanes
