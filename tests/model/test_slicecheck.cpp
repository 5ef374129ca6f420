// The refusals of a slice that the slicer itself cannot word for the user, and of objects and support columns
// beyond the build volume.
#include "slicer/model/slicecheck.h"
#include "tests/model/gcodecheck.h"
#include "tests/model/meshtestsupport.h"
#include "tests/model/slicetestsupport.h"
#include "tests/support/testsupport.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace test_slicecheck {

using namespace slicetest;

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

std::string volumeRefusal(Project &p)
{
    return testsupport::thrownText([&] { checkObjectsInVolume(p, workArea()); });
}

bool says(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// Each place that a line of the refusal names ("begins at X 100.21 Y 99.97 Z") must lie, on the printer, within the
// plan of the object that the line names (the whole scene for a name that is none of them, as the input); the
// refusal comes back with the places written "X * Y *", and each place found elsewhere is a failure.
std::string placesChecked(SliceRun &run, const QString &refusal, const QStringList &names)
{
    static const QRegularExpression place("the first layer of (?:a part of )?(.+) that holds a path to extrude "
                                          "begins at X (-?[0-9.]+) Y (-?[0-9.]+) Z");
    const M44f toMachine = run.area.machineMatrix().inverted();
    QStringList lines = refusal.split('\n');
    for (QString &line : lines) {
        const QRegularExpressionMatch m = place.match(line);
        if (!m.hasMatch())
            continue;
        Box3f box = run.project.boundingBox(2);
        for (int i = 0; i < run.project.objects.size(); ++i)
            if (names.value(i, run.project.objects[i].displayName) == m.captured(1))
                box = run.project.objects[i].boundingBox();
        const V3f a = toMachine.transformPoint(box.min), b = toMachine.transformPoint(box.max);
        const float x = m.captured(2).toFloat(), y = m.captured(3).toFloat(), margin = 0.5f;
        EXPECT_TRUE(x >= std::min(a.x, b.x) - margin && x <= std::max(a.x, b.x) + margin &&
                    y >= std::min(a.z, b.z) - margin && y <= std::max(a.z, b.z) + margin)
            << "named off its object: " << line.toStdString();
        line.replace(m.capturedStart(2), m.capturedEnd(3) - m.capturedStart(2), "* Y *");
    }
    return lines.join('\n').toStdString();
}

// The refusal of a slice, or "sliced" when there is none. The objects are called as names says, where it does.
std::string sliceRefusal(SliceRun &run, const QString &input, const QStringList &names = {})
{
    LogCapture quiet;
    try {
        sliceChecked(run.project, run.params, run.area, run.collector(), input, names);
        return "sliced";
    } catch (const QString &e) {
        return placesChecked(run, e, names);
    }
}

// A model that touches the plate only at a point starts in mid-air, whatever runs around or under its first layer
// alone (the default raft lifts it by 1 mm), and so it does beside another object on the plate, or on a support column
// that meets it only higher up.
TEST_F(SliceCheck, APrintThatWouldStartInMidAirIsRefused)
{
    const std::string midAir = "nothing to print on the first layer: the first layer of tip.stl that holds a path "
                               "to extrude begins at X * Y * Z ";
    const std::string touches = " mm: the model touches the plate only at points or edges, and would be printed in "
                                "mid-air";
    const struct
    {
        const char *name;
        std::function<void(SliceRun &)> setup;
        std::string says; // "sliced" or the refusal
    } cases[] = {
        {"on its tip, with a skirt", [](SliceRun &) {}, midAir + "0.6" + touches},
        {"on its tip, with a brim", [](SliceRun &r) { r.params.SkirtEnable = false, r.params.BrimEnable = true; },
         midAir + "0.6" + touches},
        {"on its tip, on a raft", [](SliceRun &r) { r.params.SkirtEnable = false, r.params.RaftEnable = true; },
         midAir + "1.6" + " mm: the model touches the raft only at points or edges, and would be printed in mid-air"},
        {"on its tip, alone", [](SliceRun &r) { r.params.SkirtEnable = false; }, midAir + "0.6" + touches},
        {"on its tip, after a purge line of the start code",
         [](SliceRun &r) { r.params.GCodeHeader = "G1 Z0.3 F3000\nG1 X60 E9 F1000\n"; }, midAir + "0.6" + touches},
        {"on its tip, a support column under a corner of its base",
         [](SliceRun &r) { r.project.supports << SupportBar(V3f(8, 8, 8), V3f(8, 0, 8), 2); },
         midAir + "0.6" + touches},
        {"on its tip, beside a box on the plate", [](SliceRun &r) { addMesh(r.project, boxMesh(20, 0, -5, 30, 5, 5)); },
         midAir + "0.6" + touches},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SliceRun run;
        addMesh(run.project, meshtest::pyramidOnItsTip(20, 10));
        c.setup(run);
        EXPECT_EQ(sliceRefusal(run, "tip.stl", {"tip.stl"}), c.says);
    }
    SliceRun standing;
    Faces upright = meshtest::pyramidOnItsTip(20, 10);
    for (Face &f : upright.faces)
        f = Face(V3f(f.a.x, 10 - f.a.y, f.a.z), V3f(f.c.x, 10 - f.c.y, f.c.z), V3f(f.b.x, 10 - f.b.y, f.b.z));
    addMesh(standing.project, upright);
    EXPECT_EQ(sliceRefusal(standing, "upright.stl"), "sliced");
}

// Each object must stand on something: its own paths on the first layer, the paths of another object just below
// its lowest ones, or a support column that reaches the plate or such an object. Those that do not are named, each
// on a line of its own, by their names in the list.
TEST_F(SliceCheck, EachObjectMustStandOnSomething)
{
    const auto refusal = [](const char *object, const char *z, const char *why) {
        return QString("nothing to print on the first layer: the first layer of %1 that holds a path to extrude begins "
                       "at X * Y * Z %2 mm: %3, and would be printed in mid-air")
            .arg(object, z, why)
            .toStdString();
    };
    const auto lowRefusal = [](const char *x, const char *z) {
        return QString("a part of mesh2 begins at X %1 Y 100 Z %2 mm with nothing under it: no support column holds "
                       "it up, and its first layer would be printed in mid-air")
            .arg(x, z)
            .toStdString();
    };
    const char *onPlate = "the model touches the plate only at points or edges";
    const char *onNothing = "the model touches what is printed below it only at points or edges, if at all";
    const auto corner = [](float x) {
        Faces m = meshtest::cubeOnCorner(20);
        for (Face &f : m.faces)
            f = Face(f.a + V3f(x, 0, 0), f.b + V3f(x, 0, 0), f.c + V3f(x, 0, 0));
        return m;
    };
    // A tower whose arm ends at x = 50, 20 mm up, and a block 20 mm wide on top of it from x0 on.
    const auto blockBesideArm = [](float x0) {
        return [x0](SliceRun &r) {
            addMesh(r.project, boxMesh(20, 0, -5, 30, 20, 5));
            addMesh(r.project, boxMesh(25, 18, -2, 50, 20, 2));
            addMesh(r.project, boxMesh(x0, 20, -10, x0 + 20, 30, 10));
        };
    };
    // A box on a support column 2 mm wide from foot to top.
    const auto onColumn = [](const Faces &box, const V3f &top, const V3f &foot) {
        return [=](SliceRun &r) {
            addMesh(r.project, box);
            r.project.supports << SupportBar(top, foot, 2);
        };
    };
    // A pyramid on its tip 5 mm over the plate.
    Faces raisedTip = meshtest::pyramidOnItsTip(20, 10);
    for (Face &f : raisedTip.faces)
        f = Face(f.a + V3f(40, 5, 0), f.b + V3f(40, 5, 0), f.c + V3f(40, 5, 0));
    // Two posts 10 mm wide and 2D deep, 30 mm tall, 40 mm apart, and a shelf 3 mm thick between them 15 mm up;
    // gap apart from each post, or beside the left one alone.
    const auto shelf = [](float depth, float gap, bool bothPosts = true) {
        return [=](SliceRun &r) {
            addMesh(r.project, boxMesh(-30, 0, -depth, -20 - gap, 30, depth));
            if (bothPosts)
                addMesh(r.project, boxMesh(20 + gap, 0, -depth, 30, 30, depth));
            addMesh(r.project, boxMesh(-20, 15, -depth, 20, 18, depth));
        };
    };
    // A cup of 2 mm walls and floor, 40 mm wide and 35 mm tall, as one mesh (the walls stand on the floor), at
    // x = 50, and a plug that fills it from 25 to 32 mm, touching its walls all round.
    const auto plugInCup = [](SliceRun &r) {
        Faces cup = boxMesh(30, 0, -20, 70, 2, 20);
        cup.faces += tubeMesh(50, 0, 40, 36, 2, 35).faces;
        addMesh(r.project, cup);
        addMesh(r.project, boxMesh(32, 25, -18, 68, 32, 18));
    };
    const struct
    {
        const char *name;
        std::function<void(SliceRun &)> setup; // after a box on the plate, mesh1
        std::string says;
    } cases[] = {
        {"a cube on one corner", [&](SliceRun &r) { addMesh(r.project, corner(40)); },
         refusal("mesh2", "0.8", onPlate)},
        {"a cube on one corner, on a raft",
         [&](SliceRun &r) {
             r.params.SkirtEnable = false, r.params.RaftEnable = true;
             addMesh(r.project, corner(40));
         },
         refusal("mesh2", "1.8", "the model touches the raft only at points or edges")},
        {"two cubes on their corners",
         [&](SliceRun &r) {
             addMesh(r.project, corner(40));
             addMesh(r.project, corner(-50));
         },
         refusal("mesh2", "0.8", onPlate) + "\n" + refusal("mesh3", "0.8", onPlate)},
        {"a box 5 mm over the plate", [](SliceRun &r) { addMesh(r.project, boxMesh(20, 5, -5, 30, 10, 5)); },
         refusal("mesh2", "5.2", onNothing)},
        {"a box 5 mm over the plate, on a column from the plate",
         onColumn(boxMesh(20, 5, -5, 30, 10, 5), V3f(25, 4.9f, 0), V3f(25, 0, 0)), "sliced"},
        // Both bodies of one mesh are its lowest: the one beside the column is named.
        {"two boxes of one mesh 5 mm over the plate, a column under one",
         [](SliceRun &r) {
             Faces two = boxMesh(20, 5, -5, 30, 10, 5);
             two.faces += boxMesh(35, 5, -5, 45, 10, 5).faces;
             addMesh(r.project, two);
             r.project.supports << SupportBar(V3f(25, 4.9f, 0), V3f(25, 0, 0), 2);
         },
         refusal("mesh2", "5.2", onNothing)},
        {"two overlapping boxes 5 mm over the plate",
         [](SliceRun &r) {
             addMesh(r.project, boxMesh(20, 5, -5, 30, 10, 5));
             addMesh(r.project, boxMesh(25, 5, -3, 35, 10, 7));
         },
         refusal("mesh2", "5.2", onNothing) + "\n" + refusal("mesh3", "5.2", onNothing)},
        // A column's pointed foot half a diameter below its end: 0.5 mm up, it still reaches into the first layer
        // and the program prints it from there; 1.3 mm up, its first path lies three layers up, on nothing.
        {"a box 5 mm over the plate, on a column whose foot is 0.5 mm up",
         onColumn(boxMesh(20, 5, -5, 30, 10, 5), V3f(25, 4.9f, 0), V3f(25, 0.5f, 0)), "sliced"},
        // 1.05 mm up, its point still reaches into the first layer, but too little of it for a path there.
        {"a box 5 mm over the plate, on a column whose foot is 1.05 mm up",
         onColumn(boxMesh(20, 5, -5, 30, 10, 5), V3f(25, 4.9f, 0), V3f(25, 1.05f, 0)),
         refusal("mesh2", "5.2", onNothing)},
        {"a box 5 mm over the plate, on a column whose foot is 1.3 mm up",
         onColumn(boxMesh(20, 5, -5, 30, 10, 5), V3f(25, 4.9f, 0), V3f(25, 1.3f, 0)),
         refusal("mesh2", "5.2", onNothing)},
        {"a pyramid on its tip 5 mm up, on a column that stops 6 mm under its slope",
         onColumn(raisedTip, V3f(45, 4, 0), V3f(45, 0, 0)), refusal("mesh2", "5.6", onNothing)},
        // What a column carries begins where it meets the object: the tip's first paths over nothing, and the
        // layers up to the column, print in mid-air when the column stands under a corner of the base. Under the
        // tip, the column's last paths lie two layers under the tip's first, which print over nothing as they do
        // over a box.
        {"a pyramid on its tip 5 mm up, on a column under its tip",
         onColumn(raisedTip, V3f(40, 4.9f, 0), V3f(40, 0, 0)), lowRefusal("140", "5")},
        {"a pyramid on its tip 5 mm up, on a column under a corner of its base",
         onColumn(raisedTip, V3f(48, 13, 8), V3f(48, 0, 8)), refusal("mesh2", "5.6", onNothing)},
        {"a box over the box, on a column from it",
         onColumn(boxMesh(-5, 15, -5, 5, 20, 5), V3f(0, 14.9f, 0), V3f(0, 10.1f, 0)), "sliced"},
        // A column stands on what lies beyond its end along its axis, or what its end is sunk into: one whose
        // foot only passes beside a wall starts in mid-air, however near; a slanted one leaning its foot against
        // the wall (a bracket) does not.
        {"a box beside the box, on a column whose foot passes beside the box's side",
         onColumn(boxMesh(10.5f, 8, -5, 20.5f, 12, 5), V3f(10.8f, 7.9f, 0), V3f(10.8f, 4, 0)),
         refusal("mesh2", "8.2", onNothing)},
        // An upright column stands only with the whole of its foot on something: one half over the box's edge
        // would print the outer half of its pointed foot over nothing.
        {"a box over the box's edge, on a column whose foot hangs half over it",
         onColumn(boxMesh(5, 15, -5, 15, 20, 5), V3f(10, 14.9f, 0), V3f(10, 10, 0)),
         refusal("mesh2", "15.2", onNothing)},
        {"a box over the box's edge, on a column wholly on it",
         onColumn(boxMesh(5, 15, -5, 15, 20, 5), V3f(8.9f, 14.9f, 0), V3f(8.9f, 10, 0)), "sliced"},
        // A slanted column's last paths lie a layer under its top: the box's first layer prints over nothing.
        {"a box beside the box, on a slanted column from the box's side",
         onColumn(boxMesh(12, 8, -5, 22, 12, 5), V3f(13, 7.9f, 0), V3f(10.1f, 5, 0)), lowRefusal("117", "8")},
        {"a box over the box, on a column sunk into both",
         onColumn(boxMesh(-5, 15, -5, 5, 20, 5), V3f(0, 17, 0), V3f(0, 8, 0)), "sliced"},
        {"a box over a cube on its corner, on a column from it",
         [&](SliceRun &r) {
             addMesh(r.project, corner(40));
             addMesh(r.project, boxMesh(30, 40, -10, 50, 45, 10));
             r.project.supports << SupportBar(V3f(40, 39.9f, 0), V3f(40, 34.7f, 0), 2);
         },
         refusal("mesh2", "0.8", onPlate) + "\n" + refusal("mesh3", "40.2", onNothing)},
        {"a box on a needle, its paths from the second layer on",
         [](SliceRun &r) {
             Faces m = meshtest::boxOnANeedle();
             for (Face &f : m.faces)
                 f = Face(f.a + V3f(40, 0, 0), f.b + V3f(40, 0, 0), f.c + V3f(40, 0, 0));
             addMesh(r.project, m);
         },
         refusal("mesh2", "0.4", onPlate)},
        {"a box standing on the box", [](SliceRun &r) { addMesh(r.project, boxMesh(-3, 10, -3, 3, 15, 3)); }, "sliced"},
        {"a box sunk into the box", [](SliceRun &r) { addMesh(r.project, boxMesh(-3, 8, -3, 3, 15, 3)); }, "sliced"},
        // What an object stands on lies under its own lowest paths: the paths of a neighbour beside them, however
        // near, carry nothing.
        {"a plate 0.1 mm beside a pillar",
         [](SliceRun &r) {
             addMesh(r.project, boxMesh(20, 0, -0.5f, 21, 15, 0.5f));
             addMesh(r.project, boxMesh(21.1f, 10, -30, 81.1f, 12, 30));
         },
         refusal("mesh3", "10.2", onNothing)},
        {"a cube whose side touches the box's side",
         [](SliceRun &r) { addMesh(r.project, boxMesh(10, 5, -10, 30, 25, 10)); }, refusal("mesh2", "5.2", onNothing)},
        {"a thin plate touching the box's side along 2 mm",
         [](SliceRun &r) { addMesh(r.project, boxMesh(10, 5, 8, 40, 6, 30)); }, refusal("mesh2", "5.2", onNothing)},
        // Touching at the sides carries nothing, however long the contact and on however many sides: the shelf's
        // line ends beside the posts' perimeters, many as they are, hold nothing up.
        {"a shelf 20 mm deep between two posts", shelf(10, 0), refusal("mesh4", "15.2", onNothing)},
        {"a shelf 60 mm deep between two posts", shelf(30, 0), refusal("mesh4", "15.2", onNothing)},
        {"a shelf 160 mm deep between two posts", shelf(80, 0), refusal("mesh4", "15.2", onNothing)},
        {"a shelf 0.1 mm from two posts", shelf(30, 0.1f), refusal("mesh4", "15.2", onNothing)},
        {"a shelf beside one post", shelf(30, 0, false), refusal("mesh3", "15.2", onNothing)},
        {"a plug touching a cup's walls all round", plugInCup, refusal("mesh3", "25.2", onNothing)},
        {"a box half off the box's top", [](SliceRun &r) { addMesh(r.project, boxMesh(0, 10, -5, 20, 15, 5)); },
         "sliced"},
        {"a box 99 % off the box's top", [](SliceRun &r) { addMesh(r.project, boxMesh(9.8f, 10, -10, 29.8f, 30, 10)); },
         "sliced"},
        {"a box 0.2 mm over the box", [](SliceRun &r) { addMesh(r.project, boxMesh(-3, 10.2f, -3, 3, 15, 3)); },
         refusal("mesh2", "10.4", onNothing)},
        // An arm sunk into a tower beside the box, reaching out 20 mm at its top: a block on its end stands, one
        // that meets only the arm's end face, or a sliver of it, does not.
        {"a block on the end of an arm", blockBesideArm(45), "sliced"},
        {"a block against the end of an arm", blockBesideArm(50), refusal("mesh4", "20.2", onNothing)},
        {"a block over a sliver of the end of an arm", blockBesideArm(49.8f), refusal("mesh4", "20.2", onNothing)},
        {"a small box sunk into the box, its infill turning each layer",
         [](SliceRun &r) {
             r.params.InfillType = 1, r.params.InfillDensity = 0.2f, r.params.InfillAngleInc = 90;
             addMesh(r.project, boxMesh(-1.5f, 5, -1.5f, 1.5f, 15, 1.5f));
         },
         "sliced"},
        {"a pyramid on its tip on the box",
         [](SliceRun &r) {
             Faces tip = meshtest::pyramidOnItsTip(10, 5);
             for (Face &f : tip.faces)
                 f = Face(f.a + V3f(0, 10, 0), f.b + V3f(0, 10, 0), f.c + V3f(0, 10, 0));
             addMesh(r.project, tip);
         },
         refusal("mesh2", "10.6", onNothing)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SliceRun run;
        addMesh(run.project, boxMesh(-10, 0, -10, 10, 10, 10));
        c.setup(run);
        EXPECT_EQ(sliceRefusal(run, "scene.stprj"), c.says);
    }
    // Named as the caller calls them: a command line by the files it was given.
    SliceRun named;
    addMesh(named.project, boxMesh(-10, 0, -10, 10, 10, 10));
    addMesh(named.project, corner(40));
    EXPECT_EQ(sliceRefusal(named, "cube.stl, corner.obj", {"cube.stl", "corner.obj"}),
              refusal("corner.obj", "0.8", onPlate));
}

// A body of one mesh that floats is named however it is damaged and wherever it lies: under the arm of an L (within
// the L's box), in a cup, against a tower's side. A body that rests on the rest (sunk into it, an inner wall, a shell
// given twice, from whatever corner) prints; one given twice, once wound inward, would vanish and is named.
// An L written as a post and an arm that share the post's side prints as the same L written as boxes that overlap,
// byte for byte, as it does in inches (scaled on loading) and with its corners rounded apart.
TEST_F(SliceCheck, AnLOfBoxesThatShareAFacePrintsAsOneSolid)
{
    const auto gcodeOf = [](float armFrom, float scale, float apart) {
        Faces l = boxMesh(0, 0, 0, 10 * scale, 40 * scale, 10 * scale);
        l.faces += boxMesh(armFrom * scale, 30 * scale, 0, 30 * scale, 40 * scale, 10 * scale).faces;
        unsigned state = 7;
        for (Face &f : l.faces)
            for (V3f *p : {&f.a, &f.b, &f.c})
                for (float *v : {&p->x, &p->y, &p->z}) {
                    state = state * 1103515245u + 12345u;
                    *v += apart * (float((state >> 8) % 2001) - 1000) * 1e-3f;
                }
        SliceRun run;
        addMesh(run.project, l).transform = M44f::scaling(1 / scale);
        LogCapture quiet;
        return sliceChecked(run.project, run.params, run.area, run.collector(), "l.stl");
    };
    const QByteArray overlapping = gcodeOf(5, 1, 0);
    EXPECT_TRUE(gcodeOf(10, 1, 0) == overlapping);
    EXPECT_NO_THROW(gcodeOf(10, 1, 1e-4f));
    EXPECT_NO_THROW(gcodeOf(10, 1 / 25.4f, 0));
}

// A box 5 mm over the plate on a column 2.05 mm wide from the plate: the column stands where a support path of the
// first layer lies anywhere on its foot's square or within the raster's tenth of a millimetre of it (that is, up to
// 1.125 mm from the foot's middle on either axis), and only there. The program's first layer is replaced by one
// support path, there and back; the edge of that tenth lies on a whole millimetre, which a number without decimals
// gives exactly.
TEST_F(SliceCheck, AColumnStandsOnAFirstLayerPathOnItsFootsSquare)
{
    const struct
    {
        const char *what;
        V2f from, to; // the path in the scene's plan (x, z)
        bool stands;
    } cases[] = {
        {"along the square's side", {25.9f, -0.5f}, {25.9f, 0.5f}, true},
        {"0.05 mm beyond the square's side", {25.95f, -0.5f}, {25.95f, 0.5f}, true},
        {"from the edge of the raster's tenth outward", {26, 0}, {27, 0}, true},
        {"0.3 mm beyond the square's side", {26.2f, -0.5f}, {26.2f, 0.5f}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SliceRun run;
        addMesh(run.project, boxMesh(20, 5, -5, 30, 10, 5));
        run.project.supports << SupportBar(V3f(24.875f, 4.9f, 0), V3f(24.875f, 0, 0), 2.05f);
        QByteArray gcode = run.slice();
        const int first = gcode.indexOf("\n; Layer #0"), second = gcode.indexOf("\n; Layer #1\r\n");
        ASSERT_GE(first, 0);
        ASSERT_GT(second, first);
        const int body = gcode.indexOf('\n', first + 1) + 1;
        const M44f toMachine = run.area.machineMatrix().inverted();
        const auto at = [&](const V2f &p) {
            const V3f m = toMachine.transformPoint(V3f(p.x, 0, p.y));
            return QByteArray("X") + QByteArray::number(double(m.x), 'g', 9) + " Y" +
                   QByteArray::number(double(m.z), 'g', 9);
        };
        gcode.replace(body, second + 1 - body,
                      "G92 E0\r\n;segType:Support\r\nG0 " + at(c.from) + " Z0.2\r\nG1 " + at(c.to) + " E0.1\r\nG1 " +
                          at(c.from) + " E0.2\r\n");
        const std::string refusal = testsupport::thrownText([&] {
            PrintedProgram program(gcode, run.params, run.area);
            checkObjectsStand(run.project, program, run.params, {"box"});
        });
        EXPECT_EQ(refusal == "no exception", c.stands) << refusal;
    }
}

TEST_F(SliceCheck, EachBodyOfAMeshMustStandOrIsNamed)
{
    const auto floating = [](const char *z) {
        return QString("nothing to print on the first layer: the first layer of a part of mesh1 that holds a path to "
                       "extrude begins at X * Y * Z %1 mm: the model touches what is printed below it only at points "
                       "or edges, "
                       "if at all, and would be printed in mid-air")
            .arg(z)
            .toStdString();
    };
    const auto mesh = [](std::initializer_list<Faces> bodies) {
        Faces all;
        for (const Faces &b : bodies)
            all.faces += b.faces;
        return all;
    };
    const auto inward = [](Faces m) {
        for (Face &f : m.faces)
            f = Face(f.a, f.c, f.b);
        return m;
    };
    const Faces l = mesh({boxMesh(0, 0, 0, 5, 30, 20), boxMesh(0, 25, 0, 30, 30, 20)});
    const Faces under = boxMesh(15, 8, 5, 22, 15, 12);
    Faces oneShort = under, oneInward = under;
    oneShort.faces.removeFirst();
    oneInward.faces[3] = Face(under.faces[3].a, under.faces[3].c, under.faces[3].b);
    const Faces cup = mesh({boxMesh(30, 0, -20, 70, 2, 20), tubeMesh(50, 0, 40, 36, 2, 35)});
    Faces openBeside;
    for (const Face &f : boxMesh(10, 20, 0, 20, 30, 10).faces)
        if (!(f.a.y == 30 && f.b.y == 30 && f.c.y == 30))
            openBeside.faces.append(f);
    const Faces cube = boxMesh(0, 0, 0, 20, 20, 20);
    Faces fromSecondCorner = cube;
    for (Face &f : fromSecondCorner.faces)
        f = Face(f.b, f.c, f.a);
    const struct
    {
        const char *name;
        Faces mesh;
        std::string says;
    } cases[] = {
        {"a box under the arm of an L", mesh({l, under}), floating("8.2")},
        {"a box one triangle short under the arm of an L", mesh({l, oneShort}), floating("8.2")},
        {"a box wound inward under the arm of an L", mesh({l, inward(under)}), floating("8.2")},
        {"a box with one triangle inward under the arm of an L", mesh({l, oneInward}), floating("8.2")},
        {"a cylinder wound inward floating in a cup", mesh({cup, inward(cylinderMesh(50, 0, 6, 12, 24))}),
         floating("12.2")},
        {"an open box against a tower's side", mesh({boxMesh(0, 0, 0, 10, 40, 10), openBeside}), floating("20.2")},
        {"a box given twice, once wound inward, beside a cube",
         mesh({cube, boxMesh(30, 5, 0, 40, 15, 10), inward(boxMesh(30, 5, 0, 40, 15, 10))}),
         "nothing to print: no layer of a part of mesh1 holds a path to extrude: its surface is given twice, once "
         "wound inward, so that the two cancel, and it would be left out of the print"},
        {"a hollow cube", mesh({cube, boxMesh(2, 2, 2, 18, 18, 18, true)}), "sliced"},
        {"an open knob sunk into a cube's side",
         mesh({cube, meshtest::triangles({{18, 5, 8, 24, 5, 8, 21, 15, 12}, {18, 5, 8, 21, 15, 12, 18, 15, 12}})}),
         "sliced"},
        {"a cube given twice, the copy listed from other corners", mesh({cube, fromSecondCorner}), "sliced"},
        {"a plug in a cup, of one mesh", mesh({cup, boxMesh(32, 2, -18, 68, 20, 18)}), "sliced"},
        {"an L of a post and an arm that share the post's side",
         mesh({boxMesh(0, 0, 0, 10, 40, 10), boxMesh(10, 30, 0, 30, 40, 10)}), "sliced"},
        {"a T of a post and two arms that share its sides",
         mesh({boxMesh(0, 0, 0, 10, 40, 10), boxMesh(10, 30, 0, 30, 40, 10), boxMesh(-20, 30, 0, 0, 40, 10)}),
         "sliced"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SliceRun run;
        addMesh(run.project, c.mesh);
        EXPECT_EQ(sliceRefusal(run, "scene.stprj"), c.says);
    }
}

// A box a hair above a 20 mm cube, in one mesh, rests on it however the file rounds its corners: a box whose flat
// bottom lies on the cut at 20.1 prints there, and the same box with every corner of every face moved on its own
// (as an exporter that computes each face apart writes it) straddles that cut, prints from the next layer and rests
// all the same, also where a support column elsewhere has the program print the layer it skips. Half a millimetre
// above, it floats either way.
TEST_F(SliceCheck, ABoxWithinTheMeshsPrecisionOfTheCutRestsOnWhatIsBelow)
{
    for (const float jitter : {0.0f, 1e-6f, 1e-3f, 0.01f})
        for (const float gap : {0.0f, 0.05f, 0.1f, 0.5f})
            for (const bool column : {false, true}) {
                SCOPED_TRACE(testing::Message() << "gap " << gap << ", corners moved by up to " << jitter
                                                << (column ? ", a column beside it" : ""));
                Faces m = boxMesh(0, 0, 0, 20, 20, 20);
                m.faces += boxMesh(5, 20 + gap, 5, 15, 30 + gap, 15).faces;
                m.faces = meshtest::jittered(m.faces, jitter, 7);
                float lowest = 0;
                for (const Face &f : m.faces)
                    lowest = std::min({lowest, f.a.y, f.b.y, f.c.y});
                // Set on the plate, as a file is.
                for (Face &f : m.faces)
                    f = Face(f.a - V3f(0, lowest, 0), f.b - V3f(0, lowest, 0), f.c - V3f(0, lowest, 0));
                SliceRun run;
                addMesh(run.project, m);
                if (column)
                    run.project.supports << SupportBar(V3f(40, 25, 10), V3f(40, 0, 10), 2);
                const std::string said = sliceRefusal(run, "scene.stprj");
                if (gap < 0.2f)
                    EXPECT_EQ(said, "sliced");
                else
                    EXPECT_EQ(said.rfind("nothing to print on the first layer: the first layer of a part of mesh1", 0),
                              0u)
                        << said;
            }
}

// A T whose arm ends in a wedge tipped down to 20 mm, over a block on the plate, with generated supports: a column
// stands under the tip where there is room, the tip rests on the block that it touches or nearly, and where the
// block comes nearer than a column's length the supports beside it still print under the tip. A place where a part
// begins with nothing printed under it is refused, saying where it begins: also where a person removed the column
// under the tip, and in the project saved and opened again, which keeps the columns alone.
TEST_F(SliceCheck, ATipThatNoColumnCarriesIsNamed)
{
    const Faces t = meshtest::profiledBar({{-5, 0}, {5, 0}, {5, 30}, {18, 30}, {20, 20}, {22, 30}, {25, 30}}, 34, 10);
    for (const float gap : {-1.0f, 0.0f, 0.1f, 0.5f}) { // from the block's top up to the tip; none without a block
        SCOPED_TRACE(gap);
        SliceRun run;
        Faces m = t;
        if (gap >= 0)
            m.faces += boxMesh(15, 0, -5, 25, 20 - gap, 5).faces;
        addMesh(run.project, m);
        run.project.generateSupports({5, 45, run.params.ExtrusionWidth}, [] {});
        EXPECT_EQ(sliceRefusal(run, "scene.stprj"), "sliced");
        SliceRun reopened;
        reopened.project.loadFromStr(run.project.saveToStr(false), false);
        EXPECT_EQ(sliceRefusal(reopened, "scene.stprj"), "sliced");
    }
    // At a pitch of 2 mm no side of a column passes under the tip.
    const std::string refused = "a part of mesh1 begins at X 120 Y 100 Z 20 mm with nothing under it: no support "
                                "column holds it up, and its first layer would be printed in mid-air";
    for (const bool block : {true, false}) {
        SCOPED_TRACE(block ? "half a millimetre over a block" : "the column under the tip removed");
        SliceRun run;
        Faces m = t;
        if (block)
            m.faces += boxMesh(15, 0, -5, 25, 19.5f, 5).faces;
        addMesh(run.project, m);
        run.project.generateSupports({2, 45, run.params.ExtrusionWidth}, [] {});
        if (!block) {
            // The column under the tip rises into it while the tip is too narrow to print.
            const auto intoTip = [](const SupportBar &b) {
                const V3f &top = b.a.y >= b.b.y ? b.a : b.b;
                return std::fabs(top.x - 20) < 0.5f && std::fabs(top.z) < 0.5f && top.y > 19.5f;
            };
            const auto under = std::find_if(run.project.supports.begin(), run.project.supports.end(), intoTip);
            ASSERT_NE(under, run.project.supports.end());
            run.project.removeSupport(int(under - run.project.supports.begin()));
        }
        EXPECT_EQ(sliceRefusal(run, "scene.stprj"), refused);
        SliceRun reopened;
        reopened.project.loadFromStr(run.project.saveToStr(false), false);
        EXPECT_EQ(sliceRefusal(reopened, "scene.stprj"), refused);
    }
}

// The slicer closes the outlines of a box without one of its sides, and prints it whole: a box standing on it
// stands on its paths.
TEST_F(SliceCheck, AnObjectStandsOnABoxWithoutASide)
{
    SliceRun run;
    Faces open;
    for (const Face &f : boxMesh(-10, 0, -10, 10, 10, 10).faces)
        if (!(f.a.x == 10 && f.b.x == 10 && f.c.x == 10))
            open.faces.append(f);
    addMesh(run.project, open);
    addMesh(run.project, boxMesh(-10, 10, -10, 10, 20, 10));
    EXPECT_EQ(sliceRefusal(run, "scene.stprj"), "sliced");
}

// An object that no layer prints a path of would be left out of the print without a word: it is named, whatever
// stands beside it.
TEST_F(SliceCheck, AnObjectThatPrintsNothingIsNamed)
{
    const std::string nothing = "nothing to print: no layer of mesh2 holds a path to extrude: the model is thinner "
                                "than a layer or a line, or open, and would be left out of the print";
    const struct
    {
        const char *name;
        Faces mesh;
    } cases[] = {
        {"a sheet 0.05 mm thick", boxMesh(20, 0, -5, 30, 0.05f, 5)},
        {"a sheet without thickness", boxMesh(20, 0, -5, 30, 0, 5)},
        {"a wall thinner than a line", boxMesh(20, 0, -0.1f, 30, 10, 0.1f)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SliceRun run;
        addMesh(run.project, boxMesh(-10, 0, -10, 10, 10, 10));
        addMesh(run.project, c.mesh);
        EXPECT_EQ(sliceRefusal(run, "scene.stprj"), nothing);
    }
}

// The print as a whole: its first layer must hold a path of the objects or their supports, the second layer
// being as far up as any.
TEST_F(SliceCheck, APrintWhoseFirstPathsAreOnTheSecondLayerIsRefused)
{
    SliceRun run;
    addMesh(run.project, meshtest::boxOnANeedle());
    const QByteArray gcode = run.slice();
    const QString refusal = QString::fromStdString(testsupport::thrownText([&] {
        PrintedProgram program(gcode, run.params, run.area);
        checkFirstLayer(program, "needle.stl");
    }));
    EXPECT_EQ(placesChecked(run, refusal, {}),
              "nothing to print on the first layer: the first layer of needle.stl that holds a path to extrude begins "
              "at X * Y * Z 0.4 mm: the model touches the plate only at points or edges, and would be printed in "
              "mid-air");
}

// The checks know a path's layer by the height the program prints it at, over a raft and moved by ZAdjust as the
// writer puts it, not by the comments between the layers: a program without them is judged alike, and the user's
// own end code, which extrudes above the print, is no layer of it.
TEST_F(SliceCheck, LayersAreKnownByTheirHeight)
{
    for (bool raft : {false, true})
        for (float zAdjust : {0.0f, 0.15f})
            for (bool comments : {true, false}) {
                SCOPED_TRACE(testing::Message() << (raft ? "on a raft" : "with a skirt") << ", ZAdjust " << zAdjust
                                                << (comments ? "" : ", without the layer comments"));
                // What the checks of the slice of the mesh say.
                const auto checked = [&](const Faces &mesh, int *topLayer, bool *raftRead) {
                    SliceRun run;
                    run.params.SkirtEnable = !raft;
                    run.params.RaftEnable = raft;
                    run.params.ZAdjust = zAdjust;
                    run.params.GCodeFooter = "G92 E0\nG1 Z50.05 F600\nG1 X10 Y10 E5\n";
                    addMesh(run.project, mesh);
                    QByteArray gcode = run.slice();
                    if (!comments)
                        gcode.replace("; Layer #", "; ");
                    PrintedProgram program(gcode, run.params, run.area);
                    *topLayer = -1;
                    for (size_t n = 0; const PrintedLayer *layer = program.layer(n); ++n)
                        *topLayer = layer->index;
                    *raftRead = program.raft();
                    return testsupport::thrownText([&] {
                        checkObjectsStand(run.project, program, run.params, {"box"});
                        checkFirstLayer(program, "box");
                    });
                };
                int top = 0;
                bool raftRead = false;
                EXPECT_EQ(checked(Faces::box(meshtest::box(-10, 0, -10, 10, 5, 10)), &top, &raftRead), "no exception");
                EXPECT_EQ(top, 24);
                EXPECT_EQ(raftRead, raft);
                // The raft follows the first layer, which holds nothing of the box on a needle: it has none.
                const std::string needle = checked(meshtest::boxOnANeedle(), &top, &raftRead);
                EXPECT_NE(needle.find("the model touches the plate only at points or edges"), std::string::npos)
                    << needle;
            }
}

TEST_F(SliceCheck, TheSpiderOnItsLegTipsIsRefused)
{
    const QString dir = meshtest::samplesDir();
    if (dir.isEmpty())
        GTEST_SKIP() << "assimp-testmodels is not installed";
    SliceRun run;
    // As the editor adds it: scaled by the unit guess and placed on the bed.
    run.project.addObject(dir + "STL/Spider_binary.stl", false);
    run.project.arrangeLast();
    EXPECT_EQ(sliceRefusal(run, "Spider_binary.stl", {"Spider_binary.stl"}),
              "nothing to print on the first layer: the first layer of Spider_binary.stl that holds a path to "
              "extrude begins at X * Y * Z 1.4 mm: the model touches the plate only at points or edges, and would be "
              "printed in mid-air");
}

// A real model open at its bottom: the slicer prints nothing of it until the hole closes, 1.4 mm up. Columns under
// that first layer carry it; columns that meet the ball only further out, at wider spacings, leave it in mid-air.
TEST_F(SliceCheck, TheBallOpenAtItsBottomIsCarriedOrRefused)
{
    const QString dir = meshtest::samplesDir();
    if (dir.isEmpty())
        GTEST_SKIP() << "assimp-testmodels is not installed";
    const struct
    {
        float spacing;
        std::string says;
    } cases[] = {
        {3, "sliced"},
        {15, "nothing to print on the first layer: the first layer of sphereWithHole.stl that holds a path "
             "to extrude begins at X * Y * Z 1.4 mm: the model touches the plate only at points or edges, and would be "
             "printed in mid-air"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "spacing " << c.spacing);
        SliceRun run;
        run.project.addObject(dir + "STL/sphereWithHole.stl", false);
        run.project.arrangeLast();
        run.project.generateSupports({c.spacing, 45, run.params.ExtrusionWidth}, [] {});
        EXPECT_EQ(sliceRefusal(run, "sphereWithHole.stl", {"sphereWithHole.stl"}), c.says);
    }
}

// Real models with generated supports: each place where a part begins in mid-air gets a column, where its foot
// stands beside the feet of the columns about it, and where the middle of a dip's bottom lies off the surface; none
// is named as a place that no column can carry. Nor when the file's corners are moved apart by a hundredth of a
// millimetre, as an exporter that computes each face on its own writes them: Wuson's lips begin on its flat back,
// which then leans a hair either way.
TEST_F(SliceCheck, EveryLowPointOfARealModelGetsAColumn)
{
    const QString dir = meshtest::samplesDir();
    if (dir.isEmpty())
        GTEST_SKIP() << "assimp-testmodels is not installed";
    const struct
    {
        const char *file;
        float spacing;
        float jitter = 0; // mm
        quint32 seed = 0;
    } cases[] = {{"STL/Wuson.stl", 2},           {"STL/Wuson.stl", 3},           {"STL/Wuson.stl", 5},
                 {"STL/Spider_binary.stl", 1},   {"STL/Spider_binary.stl", 2},   {"STL/Wuson.stl", 3, 0.01f, 8},
                 {"STL/Wuson.stl", 5, 0.01f, 8}, {"STL/Wuson.stl", 5, 0.01f, 33}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << " at spacing " << c.spacing << ", corners moved by " << c.jitter
                                        << " (seed " << c.seed << ")");
        SliceRun run;
        run.project.addObject(dir + c.file, false);
        if (c.jitter > 0) {
            // The file is in inches, which the unit guess scales by 25.4.
            Obj &o = run.project.objects.last();
            Faces moved = *o.mesh;
            moved.faces = meshtest::jittered(moved.faces, c.jitter / 25.4f, c.seed);
            o.mesh = run.project.cache.add(moved);
            o.meshChanged();
        }
        run.project.arrangeLast();
        run.project.generateSupports({c.spacing, 45, run.params.ExtrusionWidth}, [] {});
        EXPECT_FALSE(says(sliceRefusal(run, "model.stl"), "no support column holds it up"));
    }
}

// Less than a thousandth of a millimetre past an edge is the G-code's own rounding and fits; two thousandths
// do not. Each side of the 200 mm cube is tried alone.
TEST_F(SliceCheck, AnObjectFitsUpToAThousandthPastEachSide)
{
    const struct
    {
        const char *side;
        Faces (*at)(float past);
    } sides[] = {
        {"the right side", [](float past) { return boxMesh(90, 0, -5, 100 + past, 10, 5); }},
        {"the left side", [](float past) { return boxMesh(-100 - past, 0, -5, -90, 10, 5); }},
        {"the front", [](float past) { return boxMesh(-5, 0, 90, 5, 10, 100 + past); }},
        {"the back", [](float past) { return boxMesh(-5, 0, -100 - past, 5, 10, -90); }},
        {"the top", [](float past) { return boxMesh(-5, 190, -5, 5, 200 + past, 5); }},
    };
    for (const auto &s : sides) {
        SCOPED_TRACE(s.side);
        for (float past : {0.0f, 0.0005f, 0.0009f}) {
            Project p;
            addMesh(p, s.at(past));
            EXPECT_EQ(volumeRefusal(p), "no exception") << past;
        }
        Project p;
        addMesh(p, s.at(0.002f));
        const std::string text = volumeRefusal(p);
        // Lengths are given to the hundredth, and an overshoot too small for that still reads as one.
        EXPECT_TRUE(says(text, "mesh1 reaches 0.01 mm")) << text;
        EXPECT_TRUE(says(text, std::string(" mm beyond ") + s.side + " of the 200 x 200 x 200 mm build volume"))
            << text;
        EXPECT_TRUE(says(text, "1 of 1 objects reach beyond the build volume")) << text;
    }
}

// Only the columns outside are named, and they are counted against all of them.
TEST_F(SliceCheck, SupportColumnsOutsideAreCountedAmongAll)
{
    Project p;
    addMesh(p, boxMesh(-5, 0, -5, 5, 10, 5));
    p.supports << SupportBar(V3f(0, 10, 0), V3f(0, 0, 0), 2) << SupportBar(V3f(120, 10, 0), V3f(120, 0, 0), 2)
               << SupportBar(V3f(10, 10, 0), V3f(10, 0, 0), 2);
    const std::string one = volumeRefusal(p);
    EXPECT_TRUE(says(one, "support column 2 reaches 21 mm beyond the right side")) << one;
    EXPECT_FALSE(says(one, "support column 1 ")) << one;
    EXPECT_FALSE(says(one, "support column 3 ")) << one;
    EXPECT_TRUE(says(one, "1 of 3 support columns reach beyond the build volume")) << one;
    EXPECT_FALSE(says(one, "objects reach")) << one;

    p.supports[0] = SupportBar(V3f(0, 10, -105), V3f(0, 0, -105), 2);
    const std::string two = volumeRefusal(p);
    EXPECT_TRUE(says(two, "support column 1 reaches 6 mm beyond the back")) << two;
    EXPECT_TRUE(says(two, "2 of 3 support columns reach beyond the build volume")) << two;
}

} // namespace test_slicecheck

namespace test_slicecheck {

// A slab that fits the plate with a millimetre to spare, on a post: the grid's columns under its edges would stand
// half a column past the plate's edges; they move in until they lie on the plate, and the print is not refused.
TEST_F(SliceCheck, GeneratedColumnsKeepWithinThePlate)
{
    for (float spacing : {7.0f, 10.0f, 15.0f}) {
        SCOPED_TRACE(spacing);
        slicetest::SliceRun run;
        run.area.width = 60;
        run.area.depth = 50;
        addMesh(run.project, boxMesh(-3, 0, -3, 3, 10, 3));
        addMesh(run.project, boxMesh(-29, 10, -24, 29, 12, 24));
        run.project.generateSupports(supportOptions(spacing, 45, run.params, run.area), [] {});
        EXPECT_EQ(testsupport::thrownText([&] { checkObjectsInVolume(run.project, run.area); }), "no exception");
        // Moved in to the edge, not left out.
        float reach = 0;
        for (const SupportBar &bar : run.project.supports)
            reach = std::max(reach, std::max(std::fabs(bar.a.x) - 30, std::fabs(bar.a.z) - 25) + 0.5f * bar.diameter);
        EXPECT_NEAR(reach, 0, 0.01f);
    }
    // A part wider than the plate is named, alone: its columns stay on the plate.
    slicetest::SliceRun run;
    run.area.width = 60;
    run.area.depth = 50;
    addMesh(run.project, boxMesh(-3, 0, -3, 3, 10, 3));
    addMesh(run.project, boxMesh(-31, 10, -24, 31, 12, 24));
    run.project.generateSupports(supportOptions(10, 45, run.params, run.area), [] {});
    ASSERT_FALSE(run.project.supports.isEmpty());
    EXPECT_EQ(testsupport::thrownText([&] { checkObjectsInVolume(run.project, run.area); }),
              "mesh2 reaches 1 mm beyond the left side and 1 mm beyond the right side of the 60 x 50 x 200 mm build "
              "volume\n1 of 2 objects reach beyond the build volume");
}

} // namespace test_slicecheck

namespace test_slicecheck {

// A slab 2 mm thick, 10 mm up on two posts, and under its middle a bump 1 x 2 mm and 0.5 mm deep written as a box
// open at one side, its top inside the slab, as a model made of pieces stuck together writes a small feature: the
// slicer closes the bump's outline and prints its first lines as an island of their own.
Faces slabWithOpenBump()
{
    Faces m = boxMesh(-20, 0, -10, -15, 10, 10);
    m.faces += boxMesh(15, 0, -10, 20, 10, 10).faces;
    m.faces += boxMesh(-20, 10, -10, 20, 12, 10).faces;
    for (const Face &f : boxMesh(-0.5f, 9.5f, -1, 0.5f, 10.5f, 1).faces)
        if (cross(f.b - f.a, f.c - f.a).x <= 0)
            m.faces.append(f);
    return m;
}

// The bump's first lines print on the layer under them only where a column prints a side under them: a column as
// wide as a spacing of 10 mm stands under the bump with its sides 5 mm to either side, and is named.
TEST_F(SliceCheck, APartsFirstLinesRestOnWhatTheLayerBelowPrints)
{
    {
        SliceRun run;
        addMesh(run.project, slabWithOpenBump());
        run.project.supports << SupportBar(V3f(0, 9.4f, 0), V3f(0, 0, 0), 10);
        EXPECT_EQ(sliceRefusal(run, "scene.stprj"),
                  "a part of mesh1 begins at X 100 Y 100 Z 9.5 mm with nothing under it: no support column holds it "
                  "up, and its first layer would be printed in mid-air");
    }
    // assimp's spider on a 300 mm bed: a bump under its head, written so, prints its first lines between the sides of
    // the column under it and is named; the columns generated beside that column print a side under them.
    const QString dir = meshtest::samplesDir();
    if (dir.isEmpty())
        GTEST_SKIP() << "assimp-testmodels is not installed";
    SliceRun run;
    run.area.width = run.area.depth = 300;
    run.project.addObject(dir + "OBJ/spider.obj", false);
    run.project.arrangeLast();
    run.project.generateSupports(supportOptions(10, 45, run.params, run.area), [] {});
    EXPECT_EQ(sliceRefusal(run, "spider.obj"), "sliced");
}

} // namespace test_slicecheck
