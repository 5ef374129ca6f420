// Real mesh files that nobody here wrote: the STL and OBJ samples of the assimp test-model package.
#include "slicer/model/faces.h"
#include "tests/model/meshtestsupport.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <gtest/gtest.h>

#include <cmath>

namespace test_meshsamples {

using meshtest::samplesDir;

#define REQUIRE_SAMPLES(dir)                                                                                           \
    const QString dir = samplesDir();                                                                                  \
    if (dir.isEmpty())                                                                                                 \
        GTEST_SKIP() << "assimp-testmodels is not installed";

Faces load(const QString &path)
{
    Faces m;
    m.importFile(path);
    return m;
}

float maxCornerDifference(const Faces &a, const Faces &b, const M44f &bToA)
{
    float worst = 0;
    for (int i = 0; i < a.faces.size(); ++i) {
        const Face &fa = a.faces[i];
        const Face fb = b.faces[i].transformed(bToA, false);
        for (const auto &d : {fa.a - fb.a, fa.b - fb.b, fa.c - fb.c})
            worst = std::max({worst, std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)});
    }
    return worst;
}

bool allFinite(const Faces &m)
{
    const Box3f b = m.boundingBox();
    return std::isfinite(b.min.x) && std::isfinite(b.min.y) && std::isfinite(b.min.z) && std::isfinite(b.max.x) &&
           std::isfinite(b.max.y) && std::isfinite(b.max.z);
}

TEST(MeshSamples, TriangleCounts)
{
    REQUIRE_SAMPLES(dir);
    struct Case
    {
        const char *file;
        int triangles;
    };
    const Case cases[] = {
        {"STL/Spider_ascii.stl", 1368},
        {"STL/Spider_binary.stl", 1368},
        {"STL/Wuson.stl", 3732},
        {"STL/3DSMaxExport.STL", 2000},
        {"STL/sphereWithHole.stl", 285}, // "solid" followed by a tab
        {"STL/triangle.stl", 1},
        {"STL/triangle_with_two_solids.stl", 2},
        {"STL/triangle_with_empty_solid.stl", 1},
        {"OBJ/box.obj", 12},
        {"OBJ/box_longline.obj", 944},
        {"OBJ/box_without_lineending.obj", 12},
        {"OBJ/concave_polygon.obj", 64},
        {"OBJ/cube_with_vertexcolors.obj", 12}, // six numbers on each v line
        {"OBJ/multiple_spaces.obj", 1},
        {"OBJ/point_cloud.obj", 0},
        {"OBJ/regr01.obj", 2710},
        {"OBJ/spider.obj", 1368},
        {"OBJ/testline.obj", 0},
        {"OBJ/testmixed.obj", 12},
        {"OBJ/WusonOBJ.obj", 3732},
        {"OBJ/box_UTF16BE.obj", 0}, // UTF-16 text is not read
        {"invalid/empty.obj", 0},
        {"invalid/malformed2.obj", 10},
    };
    for (const Case &c : cases) {
        const QString path = dir + c.file;
        if (!QFile::exists(path))
            continue;
        const Faces m = load(path);
        EXPECT_EQ(m.faces.size(), c.triangles) << c.file;
        EXPECT_TRUE(allFinite(m)) << c.file;
    }
    // A face that names no vertex would leave a hole: the file is refused at its first such line.
    const QString malformed = dir + "invalid/malformed.obj";
    if (QFile::exists(malformed)) {
        EXPECT_EQ(testsupport::thrownText([&] { load(malformed); }),
                  "OBJ loader: line 23: face corner 12 names no vertex (the file has 8)");
    }
    // Every number form another program writes reads, but "3.1+e2" is none: the file is refused at its line.
    const QString formats = dir + "OBJ/number_formats.obj";
    if (QFile::exists(formats)) {
        EXPECT_EQ(testsupport::thrownText([&] { load(formats); }), "OBJ loader: line 11: \"3.1+e2\" is not a number");
    }
}

TEST(MeshSamples, AsciiAndBinaryTwinsGiveTheSameTriangles)
{
    REQUIRE_SAMPLES(dir);
    const Faces ascii = load(dir + "STL/Spider_ascii.stl");
    const Faces binary = load(dir + "STL/Spider_binary.stl");
    ASSERT_EQ(ascii.faces.size(), binary.faces.size());
    // The text has six decimals.
    EXPECT_LT(maxCornerDifference(ascii, binary, M44f::identity()), 1e-6f);
    // Normals agree wherever the triangle has one (a few sliver triangles have none).
    int compared = 0;
    for (int i = 0; i < ascii.faces.size(); ++i) {
        const float d = dot(ascii.faces[i].n, binary.faces[i].n);
        if (std::isnan(d))
            continue;
        ++compared;
        EXPECT_NEAR(d, 1.0f, 1e-3f) << i;
    }
    EXPECT_GT(compared, 1300);
}

TEST(MeshSamples, StlIsZUpAndObjIsTakenAsItIs)
{
    REQUIRE_SAMPLES(dir);
    // The same model as binary STL and as OBJ with the same numbers: the STL comes in turned to Y up.
    const Faces stl = load(dir + "STL/Wuson.stl");
    const Faces obj = load(dir + "OBJ/WusonOBJ.obj");
    ASSERT_EQ(stl.faces.size(), obj.faces.size());
    M44f zUpToYUp = M44f::identity();
    zUpToYUp.setAxis(1, V3f(0, 0, -1));
    zUpToYUp.setAxis(2, V3f(0, 1, 0));
    EXPECT_LT(maxCornerDifference(stl, obj, zUpToYUp), 1e-6f);
    EXPECT_TRUE(stl.isOutward());
    EXPECT_TRUE(obj.isOutward());
}

} // namespace test_meshsamples
