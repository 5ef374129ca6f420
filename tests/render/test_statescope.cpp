// Render state changed for a scope: put back at its end, however the scope is left.
#include "slicer/render/statescope.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <string>

namespace test_statescope {

// Leaves its scope by returning or by throwing, after the body ran.
void leave(bool throwing, const std::function<void()> &body)
{
    try {
        body();
        if (throwing)
            throw "drawing failed";
    } catch (const char *) {
    }
}

TEST(StateScope, FieldsMatricesAndActionsComeBackHoweverTheScopeEnds)
{
    for (const bool throwing : {false, true}) {
        SCOPED_TRACE(throwing ? "thrown" : "returned");
        glState.reset();
        glState.envTexture = "skydome.png";
        glState.outsideMode = 1;
        const M44f model = M44f::translation(1, 2, 3);
        glState.m = model;
        int restored = 0;
        leave(throwing, [&] {
            const StateScope env(glState.envMap, true);
            const StateScope texture(glState.envTexture, QString("other.png"));
            const StateScope outside(glState.outsideMode, 2);
            const StateScope matrix('m');
            glState.m = M44f::scaling(2, 2, 2);
            const StateScope action([&] { ++restored; });
            EXPECT_TRUE(glState.envMap);
            EXPECT_EQ(glState.envTexture, "other.png");
            EXPECT_EQ(glState.outsideMode, 2);
        });
        EXPECT_FALSE(glState.envMap);
        EXPECT_EQ(glState.envTexture, "skydome.png");
        EXPECT_EQ(glState.outsideMode, 1);
        EXPECT_EQ(glState.m, model);
        EXPECT_EQ(restored, 1);
        // The one matrix pushed was popped again.
        EXPECT_EQ(testsupport::thrownText([] { glState.popMatrix('m'); }), "pushMatrix() invalid mId");
    }
}

TEST(StateScope, AnInvalidMatrixIdThrowsAndPopsNothing)
{
    glState.reset();
    glState.pushMatrix('m');
    EXPECT_EQ(testsupport::thrownText([] { const StateScope bad('x'); }), "pushMatrix() invalid mId");
    glState.popMatrix('m'); // still there
    EXPECT_EQ(testsupport::thrownText([] { glState.popMatrix('m'); }), "pushMatrix() invalid mId");
}

} // namespace test_statescope
