#include "slicer/model/project.h"
#include "slicer/model/supportfollow.h"
#include "tests/model/meshtestsupport.h"
#include "tests/model/slicetestsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace test_supportfollow {

using namespace meshtest;
using slicetest::addMesh;

// A post 8 x 8 x 20 mm with an arm reaching from it to X 30 at Y 15-20, as one mesh.
Faces lShape()
{
    Faces m = cube(box(-4, 0, -4, 4, 20, 4));
    m.faces += cube(box(4, 15, -4, 30, 20, 4)).faces;
    return m;
}

void expectNear(const V3f &got, const V3f &want, const char *what)
{
    EXPECT_NEAR(got.x, want.x, 1e-3) << what;
    EXPECT_NEAR(got.y, want.y, 1e-3) << what;
    EXPECT_NEAR(got.z, want.z, 1e-3) << what;
}

// A column drawn by hand under the arm, then the object moved, turned, scaled or mirrored: the column goes with the
// point of the arm it held, upright down to the plate, or is removed when the arm no longer lies over it.
TEST(SupportFollow, AColumnGoesWithThePartItHoldsOrIsRemoved)
{
    const float pi = float(M_PI);
    const struct
    {
        const char *name;
        M44f change;
        bool kept;
    } cases[] = {
        {"moved to the front", M44f::translation(0, 0, 40), true},
        {"moved aside and up", M44f::translation(-15, 5, 3), true},
        {"turned on the plate", M44f::rotationY(pi / 2), true},
        {"turned on the plate and moved", M44f::rotationY(0.3f) * M44f::translation(10, 0, 10), true},
        {"scaled", M44f::scaling(1.5f), true},
        {"mirrored", M44f::mirrorX(), true},
        {"turned over on its side", M44f::rotationZ(pi / 2) * M44f::translation(30, 0, 0), false},
        {"turned upside down", M44f::rotationX(pi) * M44f::translation(0, 20, 0), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Project p;
        Obj &o = addMesh(p, lShape());
        const V3f top(20, 14.9f, 0);
        p.appendSupport(top, V3f(20, 0, 0), 2);
        o.transform = o.transform * c.change;
        const FollowResult r = followSupports(p);
        if (!c.kept) {
            EXPECT_EQ(r.dropped, 1);
            EXPECT_TRUE(p.supports.isEmpty());
            continue;
        }
        EXPECT_EQ(r.moved, 1);
        ASSERT_EQ(p.supports.size(), 1);
        const SupportBar &b = p.supports.first();
        const V3f want = c.change.transformPoint(top);
        expectNear(b.a, want, "top");
        expectNear(b.b, V3f(want.x, 0, want.z), "foot");
        EXPECT_EQ(b.mesh.faces.size(), 16);
        // Followed once: nothing more to do until the object changes again.
        const FollowResult again = followSupports(p);
        EXPECT_EQ(again.moved + again.dropped + again.orphaned, 0);
    }
}

// Generated columns under a slab, the object moved 40 mm: every column still stands under the slab, none beside it.
TEST(SupportFollow, GeneratedColumnsStayUnderTheirPart)
{
    Project p;
    Faces t = cube(box(-4, 0, -4, 4, 30, 4));
    t.faces += cube(box(-20, 30, -20, 20, 35, 20)).faces;
    Obj &o = addMesh(p, t);
    p.generateSupports({5, 45, 0.4f}, [] {});
    const int columns = p.supports.size();
    ASSERT_GT(columns, 4);
    o.transform = o.transform * M44f::translation(0, 0, 40);
    EXPECT_EQ(followSupports(p).moved, columns);
    for (const SupportBar &b : p.supports) {
        EXPECT_GE(b.a.z, 20 - 0.01f);
        EXPECT_LE(b.a.z, 60 + 0.01f);
        EXPECT_NEAR(b.b.y, 0, 1e-4);
    }
}

// A column from the arm down to a block under it, then the block moved or removed: a column whose foot rests on
// nothing prints nothing and leaves the arm over nothing, so it stands again on what lies below, or goes.
TEST(SupportFollow, AColumnWhoseFootingGoesStandsAgainBelow)
{
    const V3f top(20, 14.9f, 0);
    const struct
    {
        const char *name;
        bool leaning;
        std::function<void(Project &)> change;
        int moved, dropped;
        float footY;
    } cases[] = {
        {"block moved away", false, [](Project &p) { p.objects[1].transform = M44f::translation(0, 0, 60); }, 1, 0, 0},
        {"block removed", false, [](Project &p) { p.objects.removeAt(1); }, 1, 0, 0},
        {"block lowered", false, [](Project &p) { p.objects[1].transform = M44f::scaling(1, 0.5f, 1); }, 1, 0, 4},
        {"block moved under it still", false, [](Project &p) { p.objects[1].transform = M44f::translation(2, 0, 1); },
         0, 0, 8},
        {"block removed from under a leaning column", true, [](Project &p) { p.objects.removeAt(1); }, 0, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Project p;
        addMesh(p, lShape());
        addMesh(p, cube(box(10, 0, -6, 26, 8, 6)));
        p.appendSupport(top, V3f(c.leaning ? 18 : 20, 8, 0), 2);
        c.change(p);
        const FollowResult r = followSupports(p);
        EXPECT_EQ(r.moved, c.moved);
        EXPECT_EQ(r.dropped, c.dropped);
        if (c.dropped > 0) {
            EXPECT_TRUE(p.supports.isEmpty());
            continue;
        }
        ASSERT_EQ(p.supports.size(), 1);
        expectNear(p.supports.first().a, top, "top");
        expectNear(p.supports.first().b, V3f(20, c.footY, 0), "foot");
        const FollowResult again = followSupports(p);
        EXPECT_EQ(again.moved + again.dropped + again.orphaned, 0);
    }
}

// What holds what is found again when a project is read (a file, an undo step); a column under nothing stays where
// it stands, and the columns of a removed object go with it.
TEST(SupportFollow, HoldersAreFoundAgainOnReadingAndGoWithTheirObject)
{
    Project p;
    addMesh(p, lShape());
    p.appendSupport(V3f(20, 14.9f, 0), V3f(20, 0, 0), 2);
    p.appendSupport(V3f(80, 10, 80), V3f(80, 0, 80), 2); // under nothing
    Project q;
    q.loadFromStr(p.saveToStr(false), false);
    ASSERT_EQ(q.supports.size(), 2);
    q.objects.first().transform = M44f::translation(0, 0, 40);
    const FollowResult moved = followSupports(q);
    EXPECT_EQ(moved.moved, 1);
    expectNear(q.supports[0].a, V3f(20, 14.9f, 40), "held column");
    expectNear(q.supports[1].a, V3f(80, 10, 80), "column under nothing");
    q.objects.clear();
    const FollowResult removed = followSupports(q);
    EXPECT_EQ(removed.orphaned, 1);
    ASSERT_EQ(q.supports.size(), 1);
    expectNear(q.supports[0].a, V3f(80, 10, 80), "column under nothing");
}

} // namespace test_supportfollow
