#include "slicer/model/supportbar.h"
#include "tests/model/meshtestsupport.h"

#include <gtest/gtest.h>

namespace test_supportbar {

using namespace meshtest;

TEST(SupportBar, ColumnMesh)
{
    const SupportBar bar(V3f(0, 10, 0), V3f(0, 0, 0), 2);
    EXPECT_EQ(bar.slope, 0);
    EXPECT_EQ(bar.colour, 0xC0FF30u);
    EXPECT_FALSE(bar.highlighted);
    ASSERT_EQ(bar.mesh.faces.size(), 16);
    EXPECT_TRUE(bar.mesh.supportStyle);
    // The foot is pointed half a diameter down; the top reaches the surface that the column carries and no
    // further, whatever the diameter.
    EXPECT_EQ(bar.mesh.boundingBox(), box(-1, -1, -1, 1, 10 + SupportBar::surfaceGap, 1));
    EXPECT_EQ(SupportBar(V3f(0, 10, 0), V3f(0, 0, 0), 20).mesh.boundingBox(),
              box(-10, -10, -10, 10, 10 + SupportBar::surfaceGap, 10));
    EXPECT_EQ(SupportBar(V3f(0, 10, 0), V3f(0, 0, 0), 0.1f).mesh.boundingBox(),
              box(-0.05f, -0.05f, -0.05f, 0.05f, 10.05f, 0.05f));
    EXPECT_TRUE(bar.mesh.isOutward());
    for (int k = 0; k < 4; ++k) {
        // The second triangle of each side has its horizontal edge at the top, where the sides reach the surface;
        // the top over them is flat.
        const Face &f = bar.mesh.faces[4 * k + 1];
        EXPECT_EQ(f.b.y, 10 + SupportBar::surfaceGap);
        EXPECT_EQ(f.c.y, 10 + SupportBar::surfaceGap);
        EXPECT_EQ(f.a.y, 0);
        EXPECT_EQ(bar.mesh.faces[4 * k + 3].n, V3f(0, 1, 0));
    }
    // The lower end is chosen by height, not by field order.
    const SupportBar swapped(V3f(0, 0, 0), V3f(0, 10, 0), 2);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(corners(swapped.mesh, i), corners(bar.mesh, i)) << i;

    const SupportBar slanted(V3f(3, 10, -1), V3f(1, 2, 1), 1);
    EXPECT_EQ(slanted.slope, 0.5f);
    EXPECT_TRUE(slanted.mesh.isOutward());

    SupportBar preview;
    EXPECT_EQ(preview.colour, 0xC0FF30u);
    EXPECT_TRUE(preview.mesh.faces.isEmpty());
    preview.a = V3f(0, 4, 0);
    preview.diameter = 1;
    preview.buildMesh();
    EXPECT_EQ(preview.mesh.faces.size(), 16);
}

} // namespace test_supportbar
