/*
 * Checks that the grid loses no triangle: whatever the exact crossing test hits must be among the
 * candidates listed for the same half-line. Extra candidates are allowed, so the grid may be
 * coarse. The first test runs this over varied meshes with aimed and random rays; the second
 * covers rays and corners that cannot be placed in a grid, where the answer falls back to listing
 * more.
 */
#include "slicer/model/meshgen.h"
#include "slicer/model/raygrid.h"
#include "tests/model/meshtestsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace test_raygrid {

using namespace meshtest;
using meshgen::sphere;
using meshgen::torus;

// Every triangle that the half-line crosses is a candidate, and the candidates come in ascending order, each once.
void expectCandidatesHoldCrossings(const Faces &m, const V3f &from, const V3f &dir, const RayGrid &grid,
                                   const std::string &what)
{
    std::vector<int> listed;
    grid.candidates(from, dir, listed);
    // greater_equal finds a neighbour pair that does not strictly rise, so this one check covers
    // both order and duplicates. It has to hold first, because the binary search below needs a
    // sorted list.
    ASSERT_TRUE(std::adjacent_find(listed.begin(), listed.end(), std::greater_equal<int>()) == listed.end()) << what;
    const CrossingRay ray(from, dir);
    for (int i = 0; i < m.faces.size(); ++i) {
        const Face &f = m.faces[i];
        if (ray.crosses(f.a, f.b, f.c)) {
            EXPECT_TRUE(std::binary_search(listed.begin(), listed.end(), i)) << what << ": triangle " << i;
        }
    }
}

TEST(RayGrid, CandidatesHoldEveryTriangleTheHalfLineCrosses)
{
    Faces far = cube(box(-1000, -1000, -1000, -999, -999, -999));
    far.faces += sphere(2000).faces; // a small body far from a fine one: cells much larger than its triangles
    // All corners have y = 0, so the bounding box has no thickness in y.
    Faces flat = triangles({{0, 0, 0, 1, 0, 0, 0, 0, 1}, {1, 0, 0, 1, 0, 1, 0, 0, 1}});
    const struct
    {
        const char *what;
        Faces mesh;
    } meshes[] = {{"sphere", sphere(5000)},
                  {"torus", torus(8000)},
                  {"box", cube(box(0, 0, 0, 10, 20, 30))},
                  {"far pair", far},
                  {"flat", flat}};
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(-1, 1);
    for (const auto &c : meshes) {
        const Faces &m = c.mesh;
        const RayGrid grid(m.faces);
        const Box3f b = m.boundingBox();
        auto inBox = [&] {
            return V3f(b.min.x + (b.max.x - b.min.x) * (unit(random) + 1) / 2,
                       b.min.y + (b.max.y - b.min.y) * (unit(random) + 1) / 2,
                       b.min.z + (b.max.z - b.min.z) * (unit(random) + 1) / 2);
        };
        // Takes about 60 triangles from a large mesh (6000 give a step of 100); the max keeps the
        // step at 1 when there are fewer than 60, where the division gives 0.
        for (int i = 0; i < m.faces.size(); i += std::max(1, m.faces.size() / 60)) {
            // As the orientation vote casts them: from the middle along the normal, and straight through corners.
            const Face &f = m.faces[i];
            const V3f g = (f.a + f.b + f.c) * 0.3333333f;
            expectCandidatesHoldCrossings(m, g, (g + f.n) - g, grid, std::string(c.what) + " along a normal");
            expectCandidatesHoldCrossings(m, f.a - V3f(0, 100, 0), V3f(0, 1, 0), grid,
                                          std::string(c.what) + " up through a corner");
            expectCandidatesHoldCrossings(m, f.b + V3f(50, 50, 50), f.b - (f.b + V3f(50, 50, 50)), grid,
                                          std::string(c.what) + " slanted through a corner from outside");
        }
        for (int k = 0; k < 100; ++k)
            expectCandidatesHoldCrossings(m, inBox(), V3f(unit(random), unit(random), unit(random)), grid,
                                          std::string(c.what) + " at random");
    }
}

TEST(RayGrid, UnusableHalfLinesAndCornersThatAreNoNumbers)
{
    Faces m = sphere(200);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    m.faces.append(Face(V3f(0, 0, 0), V3f(inf, 0, 0), V3f(0, 0, 1)));
    m.faces.append(Face(V3f(nan, 0, 0), V3f(1, 0, 0), V3f(0, 0, 1)));
    const RayGrid grid(m.faces);
    std::vector<int> listed;
    // Far beside the mesh, the half-line meets only the triangles that are not finite.
    grid.candidates(V3f(500, 500, 500), V3f(0, 1, 0), listed);
    EXPECT_EQ(listed, (std::vector<int>{m.faces.size() - 2, m.faces.size() - 1}));
    // A direction that is zero or not a number cannot be followed through cells, so all triangles
    // are listed; an infinite start below is treated alike.
    for (const V3f &dir : {V3f(0, 0, 0), V3f(nan, 1, 0)}) {
        grid.candidates(V3f(0, 0, 0), dir, listed);
        EXPECT_EQ(int(listed.size()), m.faces.size());
    }
    grid.candidates(V3f(inf, 0, 0), V3f(0, 1, 0), listed);
    EXPECT_EQ(int(listed.size()), m.faces.size());
    // Braces, because with parentheses this would declare a function. The vector still holds the
    // result of the call before, so finding it empty also shows that candidates() clears it.
    const RayGrid none{QVector<Face>()};
    none.candidates(V3f(0, 0, 0), V3f(0, 1, 0), listed);
    EXPECT_TRUE(listed.empty());
}

} // namespace test_raygrid
