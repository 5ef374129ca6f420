// The refusals of a slice that the slicer itself cannot word for the user.
#include "slicer/model/slicecheck.h"
#include "tests/model/slicetestsupport.h"

#include <gtest/gtest.h>

using namespace slicetest;

namespace {

class SliceCheck : public OneThread
{
};

// Two loose faces that both begin at the edge they share, beside a sound box: the outline of a layer leaves
// that edge twice and never comes back to it.
Faces flaps()
{
    Faces m = boxMesh(-5, 0, -5, 5, 2, 5);
    const V2f a(-0.579871774f, -4.40541077f), b1(-0.589758337f, -4.40413141f), b2(-0.618944526f, -4.40009117f);
    for (const V2f &b : {b1, b2}) {
        const V3f p0(a.x, 0, a.y), q0(b.x, 0, b.y), p1(a.x, 2, a.y), q1(b.x, 2, b.y);
        m.faces.append(Face(p0, q0, q1));
        m.faces.append(Face(p0, q1, p1));
    }
    return m;
}

} // namespace

TEST_F(SliceCheck, OutlinesTheVectorOffsetsCannotCloseAreExplained)
{
    for (bool vector : {false, true}) {
        SCOPED_TRACE(vector ? "vector" : "raster");
        SliceRun run;
        run.params.UseVectorOffseter = vector;
        addMesh(run.project, flaps());
        LogCapture quiet;
        try {
            const QByteArray gcode = sliceChecked(run.project, run.params, run.area, run.collector(), "flaps.stl");
            EXPECT_FALSE(vector);
            EXPECT_TRUE(gcode.contains(";segType:Perimeter"));
        } catch (const QString &e) {
            EXPECT_TRUE(vector) << e.toStdString();
            EXPECT_EQ(e, "the vector offsets cannot follow the outlines of flaps.stl: holes or loose faces of the mesh "
                         "leave them open; the raster perimeters close them\n"
                         "StripeGraph::repairJoints(): Maximum no of passes reached, and there are still terminal "
                         "joints.");
        }
    }
}
