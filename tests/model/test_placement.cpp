// Where a model added to the scene goes: the arrangement's place when it lies inside the build volume, else a free
// place inside, and the arrangement's place, reported, when the volume has no room. Realign arranges anew without
// pushing out what lay inside.
#include "slicer/model/placement.h"
#include "slicer/model/project.h"
#include "slicer/model/slicecheck.h"
#include "tests/model/meshtestsupport.h"

#include <gtest/gtest.h>

namespace test_placement {

using namespace meshtest;

struct Block
{
    float width, height, depth; // X, Y, Z
    float x, z;                 // bottom centre
};

void addBlock(Project &p, const Block &b)
{
    p.objects.append(Obj(&p.cache));
    Obj &o = p.objects.last();
    Faces mesh = cube(box(-b.width / 2, 0, -b.depth / 2, b.width / 2, b.height, b.depth / 2));
    o.mesh = p.cache.add(mesh);
    o.name = "block";
    o.meshChanged();
    o.transform = M44f::translation(V3f(b.x, 0, b.z));
    p.updateNames();
}

WorkArea volume(float width, float depth, float height = 200)
{
    WorkArea a = defaultWorkArea();
    a.width = width;
    a.depth = depth;
    a.height = height;
    return a;
}

TEST(Placement, InsideTheVolumeWheneverThereIsRoom)
{
    const struct
    {
        const char *what;
        WorkArea area;
        std::vector<Block> scene;
        Block added;
        bool fits;
        float x, z; // where the added block's bottom centre lands when it fits
    } cases[] = {
        {"an empty bed: the centre", volume(250, 200), {}, {20, 20, 20, 90, 90}, true, 0, 0},
        {"the arrangement's place beside the others",
         volume(250, 200),
         {{60, 20, 60, 0, 0}},
         {20, 20, 20, 0, 0},
         true,
         50,
         0},
        // The arrangement's first choice, right of the block, passes the narrow bed's right edge by 10 mm.
        {"past an edge, room in front", volume(100, 250), {{60, 20, 60, 0, 0}}, {20, 20, 20, 0, 0}, true, 0, 50},
        // 30 mm strips in front of and behind the block: no room for the 10 mm gap, but for the block touching.
        {"room only touching the others", volume(250, 200), {{200, 20, 140, 0, 0}}, {30, 20, 30, 0, 0}, true, 0, -85},
        {"the others at the edges, room between",
         volume(250, 200),
         {{100, 20, 200, -75, 0}, {100, 20, 200, 75, 0}},
         {40, 20, 40, 0, 0},
         true,
         -5,
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Project p;
        for (const Block &b : c.scene)
            addBlock(p, b);
        addBlock(p, c.added);
        ASSERT_EQ(placeLastInVolume(p, c.area) == Placement::Inside, c.fits);
        Obj &placed = p.objects.last();
        const Box3f box = placed.boundingBox();
        EXPECT_FLOAT_EQ((box.min.x + box.max.x) / 2, c.x);
        EXPECT_FLOAT_EQ((box.min.z + box.max.z) / 2, c.z);
        EXPECT_FLOAT_EQ(box.min.y, 0);
        EXPECT_TRUE(liesInVolume(box, c.area));
        for (int k = 0; k + 1 < p.objects.size(); ++k) {
            const Box3f other = p.objects[k].boundingBox();
            const float tolerance = 0.001f; // touching is no overlap
            EXPECT_TRUE(box.max.x <= other.min.x + tolerance || other.max.x <= box.min.x + tolerance ||
                        box.max.z <= other.min.z + tolerance || other.max.z <= box.min.z + tolerance)
                << "clear of object " << k;
        }
    }
}

// Without room the model goes where the arrangement puts it, and the caller learns whether it would fit alone.
TEST(Placement, WithoutRoomTheArrangementsPlace)
{
    const struct
    {
        const char *what;
        std::vector<Block> scene;
        Block added;
        Placement placement;
    } cases[] = {
        {"taller than the volume", {}, {20, 250, 20, 40, 0}, Placement::LargerThanVolume},
        {"wider than the bed", {}, {300, 20, 20, 0, 0}, Placement::LargerThanVolume},
        {"deeper than the bed, beside another", {{20, 20, 20, 0, 0}}, {20, 20, 201, 0, 0}, Placement::LargerThanVolume},
        {"the bed full", {{240, 20, 190, 0, 0}}, {30, 20, 30, 0, 0}, Placement::NoRoomBeside},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Project p, arranged;
        for (Project *q : {&p, &arranged}) {
            for (const Block &b : c.scene)
                addBlock(*q, b);
            addBlock(*q, c.added);
        }
        EXPECT_EQ(placeLastInVolume(p, volume(250, 200)), c.placement);
        arranged.arrangeLast();
        EXPECT_EQ(p.objects.last().transform, arranged.objects.last().transform);
    }
}

// A 20 mm cube with a triangle of no area out at (300, 300, 300) fits the bed as the cube it is.
TEST(Placement, ATriangleWithoutAreaTakesNoRoom)
{
    Project p;
    addBlock(p, {20, 20, 20, 0, 0});
    Faces mesh = *p.objects.last().mesh;
    mesh.faces.append(Face(V3f(300, 300, 300), V3f(300, 300, 300), V3f(300, 300, 300)));
    Obj &o = p.objects.last();
    o.mesh = p.cache.add(mesh);
    o.meshChanged();
    EXPECT_EQ(placeLastInVolume(p, volume(250, 200)), Placement::Inside);
    const Box3f b = o.boundingBox();
    EXPECT_EQ(b.max - b.min, V3f(20, 20, 20));
    EXPECT_EQ(placementMessage(Placement::Inside, "cube", b, volume(250, 200)), "");
}

bool overlap(const Box3f &a, const Box3f &b)
{
    const float tolerance = 0.001f; // touching is no overlap
    return a.max.x > b.min.x + tolerance && b.max.x > a.min.x + tolerance && a.max.z > b.min.z + tolerance &&
           b.max.z > a.min.z + tolerance;
}

// Blocks added one after another as the window adds models: each placed inside where there is room.
void addAsModels(Project &p, const std::vector<Block> &blocks, const WorkArea &area)
{
    for (const Block &b : blocks) {
        addBlock(p, b);
        placeLastInVolume(p, area);
    }
}

// Realign keeps inside the volume every object that lay inside, clear of the others, and brings in what lay outside
// where there is room; what ends outside, or keeps its place, is said by name.
TEST(Placement, RealignKeepsInsideWhatLayInside)
{
    const WorkArea bed = volume(250, 200);
    // Parts of mixed sizes, more than the bed holds: as added, the first ones inside and the later ones beyond it.
    std::vector<Block> mixed;
    for (int i = 0; i < 30; ++i)
        mixed.push_back({float(30 + 15 * (i % 4)), 10, float(30 + 12 * (i % 3)), 0, 0});
    const struct
    {
        const char *what;
        std::vector<Block> added;       // as models, one after another
        std::vector<Block> placedAfter; // put where they stand, after the models
        int insideAfter;                // of all objects; -1: at least as many as before
        QString said;                   // part of what is said; empty: whether anything lies outside
    } cases[] = {
        {"30 mixed parts", mixed, {}, -1, ""},
        {"12 mixed parts", std::vector<Block>(mixed.begin(), mixed.begin() + 12), {}, -1, ""},
        // A block of 150 x 200 beside two of 100 x 100: the arrangement puts the large one in the middle, where the
        // others no longer fit beside it, so all three stay.
        {"a bed filled by hand",
         {},
         {{150, 10, 200, -50, 0}, {100, 10, 100, 75, -50}, {100, 10, 100, 75, 50}},
         3,
         "beside the other objects: the objects that were inside stay where they were."},
        {"a part left beyond the bed comes in", {{40, 10, 40, 0, 0}}, {{30, 10, 30, 400, 0}}, 2, ""},
        {"a part larger than the bed stays out",
         {{40, 10, 40, 0, 0}},
         {{300, 10, 30, 0, 150}},
         1,
         "\"block(2)\" does not fit inside the build volume beside the other objects."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Project p;
        addAsModels(p, c.added, bed);
        for (const Block &b : c.placedAfter)
            addBlock(p, b);
        QVector<bool> wasInside;
        QVector<M44f> before;
        for (Obj &o : p.objects) {
            wasInside << liesInVolume(o.boundingBox(), bed);
            before << o.transform;
        }

        const QString said = realignInVolume(p, bed);

        int inside = 0;
        for (int i = 0; i < p.objects.size(); ++i) {
            const Box3f box = p.objects[i].boundingBox();
            EXPECT_FLOAT_EQ(box.min.y, 0);
            if (!liesInVolume(box, bed)) {
                EXPECT_FALSE(wasInside[i]) << "object " << i << " pushed out";
                EXPECT_NE(said.indexOf(p.objects[i].displayName), -1) << said.toStdString();
                continue;
            }
            ++inside;
            for (int k = 0; k < i; ++k)
                EXPECT_FALSE(overlap(box, p.objects[k].boundingBox())) << "objects " << k << " and " << i;
        }
        if (c.insideAfter >= 0)
            EXPECT_EQ(inside, c.insideAfter);
        else
            EXPECT_GE(inside, wasInside.count(true));
        if (c.said.isEmpty())
            EXPECT_EQ(said.isEmpty(), inside == p.objects.size()) << said.toStdString();
        else
            EXPECT_NE(said.indexOf(c.said), -1) << said.toStdString();
        if (said.contains("stay where they were")) {
            for (int i = 0; i < p.objects.size(); ++i) {
                if (wasInside[i]) {
                    EXPECT_EQ(p.objects[i].transform, before[i]) << "object " << i;
                }
            }
        }
    }
}

} // namespace test_placement
