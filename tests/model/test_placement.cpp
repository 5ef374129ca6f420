// Where a model added to the scene goes: the arrangement's place when it lies inside the build volume, else a free
// place inside, and the arrangement's place, reported, when the volume has no room.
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

} // namespace test_placement
