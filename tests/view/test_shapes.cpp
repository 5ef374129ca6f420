// The shapes the scene builds on the fly, and the print-head mesh among the resources.
#include "slicer/view/shapes.h"

#include "common/files.h"

#include <gtest/gtest.h>

#include <cmath>

namespace test_shapes {

V3f centroid(const Face &f)
{
    return (f.a + f.b + f.c) * (1.0f / 3);
}

// Distance of p from the line through a along the unit vector axis.
float fromAxis(const V3f &p, const V3f &a, const V3f &axis)
{
    const V3f d = p - a;
    return (d - axis * dot(d, axis)).length();
}

TEST(Shapes, TubeIsClosedAndFacesOutward)
{
    const V3f a(1, 2, 3), b(4, -2, 3);
    const V3f axis = (b - a) * (1 / (b - a).length());
    const Faces tube = tubeFaces(a, b, 2.0f, 0.5f);
    ASSERT_EQ(tube.faces.size(), 64);
    const V3f middle = (a + b) * 0.5f; // inside the convex tube
    for (int i = 0; i < tube.faces.size(); ++i) {
        const Face &f = tube.faces[i];
        EXPECT_GT(dot(f.n, centroid(f) - middle), 0) << i;
        for (const V3f &p : {f.a, f.b, f.c}) {
            // Every corner is an end point or on the rim of its end.
            const bool atA = std::fabs(dot(p - a, axis)) < 1e-4f, atB = std::fabs(dot(p - b, axis)) < 1e-4f;
            ASSERT_TRUE(atA || atB) << i;
            const float r = fromAxis(p, a, axis);
            EXPECT_TRUE(r < 1e-4f || std::fabs(r - (atA ? 2.0f : 0.5f)) < 2e-3f) << i << " " << r;
        }
    }
    // Closed: the sum of the area vectors of a closed surface vanishes.
    V3f area;
    for (const Face &f : tube.faces)
        area += cross(f.b - f.a, f.c - f.a);
    EXPECT_LT(area.length(), 1e-3f);
}

TEST(Shapes, ArrowHeadIsFiveWidthsLong)
{
    const Faces arrow = arrowFaces(V3f(0, 0, 0), V3f(0, 10, 0), 0.5f);
    ASSERT_EQ(arrow.faces.size(), 128);
    Faces head;
    head.faces = arrow.faces.mid(64);
    const Box3f box = head.boundingBox();
    EXPECT_NEAR(box.min.y, 7.5f, 1e-4f);
    EXPECT_NEAR(box.max.y, 10.0f, 1e-4f);
    EXPECT_NEAR(box.max.x - box.min.x, 2.5f, 5e-3f); // base radius 1.25
    Faces shaft;
    shaft.faces = arrow.faces.mid(0, 64);
    EXPECT_NEAR(shaft.boundingBox().max.x, 0.5f, 1e-3f);
}

TEST(Shapes, TorusRingAndItsFrontHalf)
{
    const V3f c(5, 1, -2), axis(0, 2, 0); // the scene passes the vertical axis
    const Faces ring = torusFaces(c, axis, 10, 1, false, V3f());
    ASSERT_EQ(ring.faces.size(), 1440);
    for (int i = 0; i < ring.faces.size(); ++i) {
        const Face &f = ring.faces[i];
        // Outward: away from the nearest point of the centre circle.
        V3f radial = centroid(f) - c;
        radial.y = 0;
        const V3f nearest = c + radial * (10 / radial.length());
        EXPECT_GT(dot(f.n, centroid(f) - nearest), 0) << i;
    }

    // Seen from +x (and a little off, so no step lies exactly across), only the steps toward -x are kept.
    const V3f view = c + V3f(std::cos(0.05f), 0, std::sin(0.05f)) * 30;
    const Faces front = torusFaces(c, axis, 10, 1, true, view);
    ASSERT_EQ(front.faces.size(), 720);
    float sum = 0;
    for (const Face &f : front.faces)
        sum += dot(centroid(f) - c, view - c);
    EXPECT_LT(sum, 0);
}

TEST(Shapes, PrintHeadStandsOnItsTip)
{
    Faces head;
    head.importFile(resourcePath("head.stl", true));
    const Box3f box = head.boundingBox();
    EXPECT_NEAR(box.max.x - box.min.x, 30, 1);
    EXPECT_NEAR(box.max.z - box.min.z, 30, 1);
    EXPECT_NEAR(box.max.y - box.min.y, 40, 1); // y is up in the scene
    int lowest = 0;
    for (const Face &f : head.faces)
        for (const V3f &p : {f.a, f.b, f.c})
            if (p.y < box.min.y + 0.01f) {
                ++lowest;
                EXPECT_LT(std::fabs(p.x - (box.min.x + box.max.x) / 2), 0.5f);
                EXPECT_LT(std::fabs(p.z - (box.min.z + box.max.z) / 2), 0.5f);
            }
    EXPECT_GT(lowest, 0);
    EXPECT_TRUE(head.isOutward());
}

} // namespace test_shapes
