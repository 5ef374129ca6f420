// The geometry of the scene elements: bed, outline and walls of rectangular and circular platforms, the floor grid
// and its fading, the sky strip, and when the G-code's machine transform mirrors.
#include "slicer/view/sceneelements.h"

#include <gtest/gtest.h>

#include <cmath>

namespace test_sceneelements {

V3f centroid(const Face &f)
{
    return (f.a + f.b + f.c) * (1.0f / 3);
}

// How far p lies outside (> 1) or inside (< 1) the ellipse of radii rx, rz around the y axis.
float ellipseRadius(const V3f &p, float rx, float rz)
{
    return std::sqrt((p.x / rx) * (p.x / rx) + (p.z / rz) * (p.z / rz));
}

Box3f volume(float width, float height, float depth)
{
    return Box3f(V3f(-width / 2, 0, -depth / 2), V3f(width / 2, height, depth / 2));
}

struct PlatformCase
{
    const char *name;
    float width, depth;
    bool circular;
    float postX, postZ; // where the outline's corner posts stand
};

const PlatformCase platformCases[] = {
    {"square box", 200, 200, false, 100, 100},
    {"wide box", 200, 100, false, 100, 50},
    {"circle", 200, 200, true, 70.711f, 70.711f},
    {"ellipse", 200, 100, true, 70.711f, 35.355f},
};

TEST(SceneElements, BedLiesFlatAndFillsItsShape)
{
    for (const PlatformCase &c : platformCases) {
        SCOPED_TRACE(c.name);
        const Box3f box(V3f(-c.width / 2, 3, -c.depth / 2), V3f(c.width / 2, 150, c.depth / 2));
        const Faces bed = platformMesh(box, c.circular);
        ASSERT_EQ(bed.faces.size(), c.circular ? 64 : 2);
        float area = 0;
        for (const Face &f : bed.faces) {
            EXPECT_NEAR(f.n.y, 1.0f, 1e-6f);
            area += cross(f.b - f.a, f.c - f.a).length() / 2;
            for (const V3f &p : {f.a, f.b, f.c}) {
                EXPECT_EQ(p.y, 3.0f);
                // The fan's rim lies on the inscribed ellipse with radii half the width and half the depth.
                if (c.circular && !(p.x == 0 && p.z == 0)) {
                    EXPECT_NEAR(ellipseRadius(p, c.width / 2, c.depth / 2), 1.0f, 1e-5f);
                }
            }
        }
        const double want = c.circular ? M_PI * c.width * c.depth / 4 : c.width * c.depth;
        EXPECT_NEAR(area / want, 1.0, c.circular ? 2e-3 : 1e-6);
    }
}

TEST(SceneElements, OutlineRingsAndPostsFollowThePlatform)
{
    for (const PlatformCase &c : platformCases) {
        SCOPED_TRACE(c.name);
        const float height = 150;
        const Faces outline = platformOutline(volume(c.width, height, c.depth), c.circular);
        ASSERT_FALSE(outline.faces.isEmpty());
        // Distance in x and z from the nearest of the four posts.
        const auto fromPost = [&](const V3f &p) {
            const float dx = std::fabs(p.x) - c.postX, dz = std::fabs(p.z) - c.postZ;
            return std::sqrt(dx * dx + dz * dz);
        };
        int postSides[4] = {};
        for (const Face &f : outline.faces) {
            const float low = std::min({f.a.y, f.b.y, f.c.y}), high = std::max({f.a.y, f.b.y, f.c.y});
            if (high - low > height / 2) {
                // Only the posts reach from the bed to the top.
                const V3f m = centroid(f);
                EXPECT_LT(fromPost(m), 0.26f) << m.x << " " << m.z;
                ++postSides[(m.x > 0) + 2 * (m.z > 0)];
                continue;
            }
            for (const V3f &p : {f.a, f.b, f.c}) {
                EXPECT_TRUE(std::fabs(p.y) <= 0.2501f || std::fabs(p.y - height) <= 0.2501f) << p.y;
                if (fromPost(p) < 0.26f)
                    continue;
                if (c.circular) {
                    // The rings: radii 100 and 50 for the 200 x 100 ellipse, give or take the tube.
                    EXPECT_NEAR(ellipseRadius(p, c.width / 2, c.depth / 2), 1.0f, 0.25f / (c.width / 2) + 1e-5f);
                } else {
                    // The box's edges.
                    EXPECT_TRUE(std::fabs(std::fabs(p.x) - c.width / 2) < 0.26f ||
                                std::fabs(std::fabs(p.z) - c.depth / 2) < 0.26f);
                }
            }
        }
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(postSides[k], 32) << "post " << k; // two triangles on each of 16 sides
        const Box3f bounds = outline.boundingBox();
        EXPECT_NEAR(bounds.max.x, c.width / 2 + 0.25f, 1e-3f);
        EXPECT_NEAR(bounds.min.y, -0.25f, 1e-3f);
        EXPECT_NEAR(bounds.max.y, height + 0.25f, 1e-3f);
    }
}

TEST(SceneElements, WallsFaceIntoTheVolumeAndCarryTheLogoAtTheXEnds)
{
    for (const PlatformCase &c : platformCases) {
        SCOPED_TRACE(c.name);
        const Box3f box = volume(c.width, 150, c.depth);
        for (int side = 0; side < 4; ++side) {
            SCOPED_TRACE(side);
            const Faces wall = wallMesh(box, c.circular, side);
            ASSERT_EQ(wall.faces.size(), c.circular ? 32 : 2);
            V3f mean;
            for (const Face &f : wall.faces) {
                const V3f m = centroid(f);
                EXPECT_GT(dot(f.n, V3f(-m.x, 0, -m.z)), 0) << "faces outward";
                EXPECT_EQ(f.n.y, 0.0f);
                mean += m * (1.0f / wall.faces.size());
                for (const V3f &p : {f.a, f.b, f.c})
                    EXPECT_TRUE(p.y == 0 || p.y == 150);
            }
            // Sides 1 and 3, which show the logo, stand at the x ends.
            if (side % 2)
                EXPECT_GT(std::fabs(mean.x), 0.6f * c.width / 2);
            else
                EXPECT_GT(std::fabs(mean.z), 0.6f * c.depth / 2);
        }
    }
}

TEST(SceneElements, GridFadesAsTheEyeNearsItsPlane)
{
    const Faces grid = gridMesh(6000);
    ASSERT_EQ(grid.faces.size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(grid.faces[i].n, V3f(0, i < 2 ? 1 : -1, 0)) << i;
    EXPECT_EQ(grid.boundingBox(), Box3f(V3f(-6000, -0.5f, -6000), V3f(6000, -0.5f, 6000)));

    // Looking level along -z from the given eye height; the grid lies at y = -0.5.
    const struct
    {
        float eyeY, opacity;
    } cases[] = {
        {100, 0.4f}, {19.5f, 0.4f}, {9.5f, 0.2f}, {1.5f, 0.04f}, {-0.5f, 0}, {-2.5f, 0.04f}, {-100, 0.4f},
    };
    for (const auto &c : cases) {
        M44f view = M44f::identity();
        view.lookAt(V3f(0, c.eyeY, 300), V3f(0, c.eyeY, 0), V3f(0, 1, 0));
        EXPECT_NEAR(gridOpacity(view), c.opacity, 1e-4f) << "eye at " << c.eyeY;
    }
    // Seen from far above with the world's z axis pointing up the screen the grid is dimmed to a tenth.
    M44f above = M44f::identity();
    above.lookAt(V3f(0, 500, 0), V3f(), V3f(0, 0, 1));
    EXPECT_NEAR(gridOpacity(above), 0.04f, 1e-4f);
}

TEST(SceneElements, SkyStripCoversTheSphereInOneStrip)
{
    const float radius = 6000;
    const SkyStrip strip = skyDomeStrip(radius);
    ASSERT_EQ(strip.vertexCount(), 4224);
    ASSERT_EQ(strip.uvs.size(), 4224 * 2);
    const auto position = [&](int i) {
        return V3f(strip.positions[3 * i], strip.positions[3 * i + 1], strip.positions[3 * i + 2]);
    };
    for (int i = 0; i < strip.vertexCount(); ++i) {
        EXPECT_NEAR(position(i).length(), radius, 0.01f) << i;
        const float u = strip.uvs[2 * i], v = strip.uvs[2 * i + 1];
        EXPECT_TRUE(u >= 0 && u <= 1 && v >= 0.01f && v <= 0.99f) << i;
        // The upper half of the panorama covers the upper hemisphere; the lower one shows its bottom row.
        if (v < 0.99f) {
            EXPECT_GT(position(i).y, 0) << i;
        }
        if (position(i).y < -0.01f) {
            EXPECT_EQ(v, 0.99f) << i;
        }
    }
    // Each ring of 132 starts and ends with a repeated vertex: the degenerate triangles that join the rings.
    for (int ring = 0; ring < 32; ++ring) {
        const int first = ring * 132, last = first + 131;
        EXPECT_EQ(position(first), position(first + 1)) << ring;
        EXPECT_EQ(position(last), position(last - 1)) << ring;
    }
    EXPECT_NEAR(position(0).y, radius, 1e-3f);                        // the zenith
    EXPECT_NEAR(position(strip.vertexCount() - 1).y, -radius, 1e-3f); // the nadir
}

TEST(SceneElements, GCodeWindingSwapsExactlyWhenTheMachineFrameMirrors)
{
    const struct
    {
        float dirX, dirZ;
        bool mirrors;
    } cases[] = {
        {1, 1, false}, {-1, 1, true}, {1, -1, true}, {-1, -1, false}, {1, 0, false}, {-1, 0, true}, {0, 0, false},
    };
    for (const auto &c : cases) {
        WorkArea w;
        w.width = 200;
        w.depth = 100;
        w.height = 150;
        w.dirX = c.dirX;
        w.dirZ = c.dirZ;
        EXPECT_EQ(machineMirrors(w), c.mirrors) << c.dirX << " " << c.dirZ;
        EXPECT_EQ(machineMirrors(w), w.machineMatrix().det() < 0) << c.dirX << " " << c.dirZ;
    }
}

} // namespace test_sceneelements
