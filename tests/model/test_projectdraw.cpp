// Project drawing without GL: the drawing order and the refusal of unknown codes. The pictures are checked in
// test_view_gl.
#include "slicer/model/project.h"
#include "tests/model/meshtestsupport.h"

#include <gtest/gtest.h>

namespace test_projectdraw {

using namespace meshtest;

void addCubeAt(Project &p, const V3f &at)
{
    p.objects.append(Obj(&p.cache));
    Obj &o = p.objects.last();
    Faces mesh = cube(box(-1, 0, -1, 1, 2, 1));
    o.mesh = p.cache.add(mesh);
    o.meshChanged();
    o.display = o.transform = M44f::translation(at);
}

TEST(ProjectDraw, TranslucentObjectsGoNearestFirst)
{
    Project p;
    for (float z : {-5.0f, 20.0f, 0.0f, 10.0f, -30.0f})
        addCubeAt(p, V3f(0, 0, z));
    // The camera stands at z = 12 (the view matrix moves the world by -12).
    const M44f view = M44f::translation(0, 0, -12);
    EXPECT_EQ(p.drawOrder(5, view), QVector<int>({3, 1, 2, 0, 4}));
    for (int mode : {0, 1, 2, 3, 4})
        EXPECT_EQ(p.drawOrder(mode, view), QVector<int>({0, 1, 2, 3, 4})) << mode;

    // Ties end up in the order the exchange sort leaves them, not in list order.
    Project ties;
    for (float z : {5.0f, -5.0f, 1.0f})
        addCubeAt(ties, V3f(0, 0, z));
    EXPECT_EQ(ties.drawOrder(5, M44f::identity()), QVector<int>({2, 1, 0}));
}

TEST(ProjectDraw, UnknownCodesAreRefusedOnlyWhenAnObjectComes)
{
    Project p;
    EXPECT_EQ(testsupport::thrownText([&] { p.draw('x', 1, 1.0f); }), "no exception");
    addCubeAt(p, V3f());
    p.objects[0].hidden = true;
    EXPECT_EQ(testsupport::thrownText([&] { p.draw('x', 1, 1.0f); }), "Project::draw() invalid 'what' parameter");
    for (char what : {'o', 'p', 'q', 'a', 's'})
        EXPECT_EQ(testsupport::thrownText([&] { p.draw(what, 1, 1.0f); }), "no exception") << what;
}

} // namespace test_projectdraw
