// The welcome project that the program opens at its first start: written at build time from the sample
// scene, it must read back through the project reader as objects standing side by side on the plate.
#include "common/files.h"
#include "slicer/model/project.h"
#include "slicer/model/samplescene.h"

#include <gtest/gtest.h>

namespace test_samplescene {

bool overlap(const Box3f &a, const Box3f &b)
{
    return a.min.x < b.max.x && b.min.x < a.max.x && a.min.z < b.max.z && b.min.z < a.max.z;
}

TEST(SampleScene, WelcomeProjectStandsOnThePlate)
{
    Project project;
    project.loadFromStr(readFile(":/res/welcome.stprj", true), false);
    ASSERT_GE(project.objects.size(), 2);
    // Within the build volume that a first start has: 250 x 200 mm around the centre.
    const Box3f plate(V3f(-125, 0, -100), V3f(125, 200, 100));
    for (int i = 0; i < project.objects.size(); ++i) {
        SCOPED_TRACE(project.objects[i].displayName.toStdString());
        const Box3f box = project.objects[i].boundingBox();
        EXPECT_FALSE(project.objects[i].mesh->faces.isEmpty());
        EXPECT_NEAR(box.min.y, 0, 1e-4);
        EXPECT_GE(box.min.x, plate.min.x);
        EXPECT_LE(box.max.x, plate.max.x);
        EXPECT_GE(box.min.z, plate.min.z);
        EXPECT_LE(box.max.z, plate.max.z);
        EXPECT_LE(box.max.y, plate.max.y);
        for (int j = 0; j < i; ++j)
            EXPECT_FALSE(overlap(box, project.objects[j].boundingBox())) << "touches object " << j;
    }
    // Loaded objects stand where they are shown, without gliding in.
    for (const Obj &o : project.objects)
        EXPECT_EQ(o.display, o.transform);
    // One mesh serves two objects, so the file's mesh references are read too.
    EXPECT_LT(project.cache.size(), project.objects.size());
}

TEST(SampleScene, ReplacesWhatTheProjectHeld)
{
    Project project;
    buildSampleScene(project);
    const int count = project.objects.size();
    project.appendSupport(V3f(0, 0, 0), V3f(0, 10, 0), 2);
    buildSampleScene(project);
    EXPECT_EQ(project.objects.size(), count);
    EXPECT_TRUE(project.supports.isEmpty());
}

} // namespace test_samplescene
