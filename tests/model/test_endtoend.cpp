// Whole slices of generated and real models, read back twice: by the program's own G-code parser and by the
// independent reader of the tests (gcodecheck). They check what a print needs: the layers and their heights,
// every extrusion over the model (or in the skirt around it), the kinds of path where each belongs, an
// amount of filament that fits the volume, fan and temperatures, the settings line, and the same bytes
// whatever the thread count.
#include "common/gcodesim.h"
#include "slicer/geometry/parallel.h"
#include "tests/model/gcodecheck.h"
#include "tests/model/meshtestsupport.h"
#include "tests/model/slicetestsupport.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

namespace test_endtoend {

using namespace slicetest;
using gcodecheck::Extrusion;
using gcodecheck::Program;
using meshtest::samplesDir;

class EndToEnd : public OneThread
{
};

// Part of a model's footprint on the bed, world millimetres (x, z).
struct Shape
{
    enum Kind { Box, Ring } kind;
    float a, b, c, d; // Box: x0, z0, x1, z1; Ring: centre x, centre z, outer radius, inner radius

    // Distance from p to the shape; 0 inside.
    float distance(V2f p) const
    {
        if (kind == Box) {
            const float dx = qMax(qMax(a - p.x, p.x - c), 0.0f);
            const float dz = qMax(qMax(b - p.y, p.y - d), 0.0f);
            return std::hypot(dx, dz);
        }
        const float r = std::hypot(p.x - a, p.y - b);
        return qMax(qMax(r - c, this->d - r), 0.0f);
    }
};

struct Model
{
    const char *name;
    void (*make)(Project &);
    QVector<Shape> footprint;
    float height;
    float volume;                 // mm³
    QStringList everyLayer;       // path kinds that every layer has
    bool fills;                   // shells at the bottom and the top, infill between; else neither
    float filamentLo, filamentHi; // filament volume / model volume, skirt left out
};

void cube(Project &p)
{
    addMesh(p, boxMesh(-10, 0, -10, 10, 20, 10));
}

void cylinderWithHole(Project &p)
{
    Faces mesh = cylinderMesh(0, 0, 10, 0, 10, 64);
    Faces hole = cylinderMesh(0, 0, 4, 0, 10, 64);
    hole.flipAll();
    mesh.faces += hole.faces;
    addMesh(p, mesh);
}

void twoParts(Project &p)
{
    addMesh(p, boxMesh(-25, 0, -5, -15, 5, 5));
    addMesh(p, boxMesh(15, 0, -5, 25, 5, 5));
}

// Three lines thick: one perimeter with a hair down its middle.
void thinWall(Project &p)
{
    addMesh(p, boxMesh(-10, 0, -0.6f, 10, 10, 0.6f));
}

void tower(Project &p)
{
    addMesh(p, boxMesh(-7.5f, 0, -7.5f, 7.5f, 150, 7.5f));
}

Model model(const char *name, void (*make)(Project &), const QVector<Shape> &footprint, float height, float volume,
            const QStringList &everyLayer, bool fills, float filamentLo, float filamentHi)
{
    return Model{name, make, footprint, height, volume, everyLayer, fills, filamentLo, filamentHi};
}

QVector<Model> models()
{
    const float pi = 3.14159265f;
    const QStringList walls{"Perimeter", "Loop"};
    const Shape twoBoxes[] = {{Shape::Box, -25, -5, -15, 5}, {Shape::Box, 15, -5, 25, 5}};
    return {
        model("cube 20 mm", cube, {{Shape::Box, -10, -10, 10, 10}}, 20, 8000, walls, true, 0.2f, 0.6f),
        model("cylinder with a hole", cylinderWithHole, {{Shape::Ring, 0, 0, 10, 4}}, 10, pi * (100 - 16) * 10, walls,
              true, 0.25f, 0.8f),
        model("two parts", twoParts, {twoBoxes[0], twoBoxes[1]}, 5, 1000, walls, true, 0.4f, 1.1f),
        model("thin wall", thinWall, {{Shape::Box, -10, -0.6f, 10, 0.6f}}, 10, 240, {"Perimeter", "InnerHair"}, false,
              0.6f, 1.2f),
        model("tower 150 mm", tower, {{Shape::Box, -7.5f, -7.5f, 7.5f, 7.5f}}, 150, 15 * 15 * 150, walls, true, 0.15f,
              0.5f),
    };
}

// The test scenes lie on a 200 mm bed whose machine origin is its corner: machine = world + 100.
V2f world(double x, double y)
{
    return V2f(float(x) - 100, float(y) - 100);
}

float footprintDistance(const QVector<Shape> &shapes, V2f p)
{
    float d = 1e30f;
    for (const Shape &s : shapes)
        d = qMin(d, s.distance(p));
    return d;
}

// The parser's reading of the extruding moves: type names in order, their XY length and the E it summed.
struct ParserView
{
    QStringList types;
    double printLength = 0;
    double totalE = 0;
    QString error;
};

ParserView parse(const QByteArray &gcode)
{
    ParserView v;
    GCodeParser parser;
    parser.reset();
    parser.text = gcode.constData();
    const char *cursor = gcode.constData();
    while (*cursor) {
        const GCodeRecord before = parser.rec;
        parser.parseCommand(&cursor);
        if (parser.rec.e > before.e && (parser.rec.x != before.x || parser.rec.y != before.y))
            v.types.append(segTypeName(parser.rec.segType));
    }
    v.printLength = parser.printLength;
    v.totalE = parser.totalE;
    v.error = parser.error;
    return v;
}

double length(const Extrusion &m)
{
    return std::hypot(m.x1 - m.x0, m.y1 - m.y0);
}

bool hasType(const gcodecheck::Block &b, const char *type)
{
    return b.types.contains(type);
}

TEST_F(EndToEnd, GeneratedModels)
{
    for (const Model &model : models()) {
        SCOPED_TRACE(model.name);
        SliceRun run;
        model.make(run.project);
        const QByteArray gcode = run.slice();
        const Program p = gcodecheck::read(gcode);
        ASSERT_TRUE(p.errors.isEmpty()) << p.errors.mid(0, 5).join("\n").toStdString();
        EXPECT_TRUE(p.crlf);
        EXPECT_EQ(p.banner, "; GCode generated by Stratel");

        // One block per layer of 0.2 mm, numbered in order, each at its height.
        const int layers = int(std::lround(model.height / 0.2f));
        ASSERT_EQ(p.blocks.size(), layers);
        for (int k = 0; k < layers; ++k) {
            EXPECT_EQ(p.blocks[k].number, k);
            EXPECT_NEAR(p.blocks[k].z, 0.2 * (k + 1), 1e-6) << "layer " << k;
        }

        // Every extrusion lies over the model (sampled along the move, so that none crosses a hole or the
        // gap between parts), the skirt a few millimetres around it.
        double filament = 0;
        int stray = 0;
        std::string firstStray;
        for (const Extrusion &m : p.extrusions) {
            const bool skirt = m.type == "Skirt";
            for (double t : {0.0, 0.25, 0.5, 0.75, 1.0}) {
                const V2f q = world(m.x0 + (m.x1 - m.x0) * t, m.y0 + (m.y1 - m.y0) * t);
                const float d = footprintDistance(model.footprint, q);
                if (skirt ? (d > 3.0f && d < 6.5f) : d < 0.1f)
                    continue;
                if (stray++ == 0)
                    firstStray = QString("%1 at %2, %3 on layer %4, %5 mm from the model")
                                     .arg(m.type)
                                     .arg(double(q.x))
                                     .arg(double(q.y))
                                     .arg(p.blocks[m.block].number)
                                     .arg(double(d))
                                     .toStdString();
            }
            if (!skirt)
                filament += m.e;
        }
        EXPECT_EQ(stray, 0) << "first: " << firstStray;

        // The kinds of path: the skirt first of all, walls everywhere, shells in the three layers at the
        // bottom and the top, infill between.
        ASSERT_FALSE(p.blocks[0].types.isEmpty());
        EXPECT_EQ(p.blocks[0].types.first(), "Skirt");
        for (int k = 0; k < layers; ++k) {
            const gcodecheck::Block &b = p.blocks[k];
            if (k > 0) {
                EXPECT_FALSE(hasType(b, "Skirt")) << "layer " << k;
            }
            for (const QString &type : model.everyLayer)
                EXPECT_TRUE(b.types.contains(type)) << type.toStdString() << " on layer " << k;
            const bool solid = k < 3 || k >= layers - 3;
            EXPECT_EQ(hasType(b, "HShell"), model.fills && solid) << "layer " << k;
            EXPECT_EQ(hasType(b, "Infill"), model.fills && !solid) << "layer " << k;
        }

        // Filament for the volume: walls, shells and sparse infill lie well between nothing and solid.
        const double r = 1.75 / 2;
        const double ratio = filament * M_PI * r * r / model.volume;
        EXPECT_GT(ratio, model.filamentLo);
        EXPECT_LT(ratio, model.filamentHi);

        // The program's own parser reads the same extrusions.
        const ParserView v = parse(gcode);
        EXPECT_TRUE(v.error.isEmpty()) << v.error.toStdString();
        QStringList types;
        double printLength = 0;
        for (const Extrusion &m : p.extrusions) {
            types.append(m.type);
            printLength += length(m);
        }
        EXPECT_EQ(v.types, types);
        EXPECT_NEAR(v.printLength, printLength, 1e-4 * printLength);
        EXPECT_NEAR(v.totalE, p.filament + p.primed - p.retracted, 1e-4 * p.filament);

        EXPECT_EQ(p.settingsJson, run.params.toJson());
        EXPECT_TRUE(p.settingsLast);
    }
}

TEST_F(EndToEnd, IslandsArePrintedOneAfterTheOther)
{
    SliceRun run;
    models()[2].make(run.project);
    const Program p = gcodecheck::read(run.slice());
    ASSERT_EQ(p.blocks.size(), 25);
    // Per layer: walls, then the fills, of one part, then of the other; the head changes parts once.
    QVector<QString> sequence(p.blocks.size());
    QVector<int> switches(p.blocks.size(), 0);
    QVector<int> side(p.blocks.size(), 0);
    for (const Extrusion &m : p.extrusions) {
        if (m.type == "Skirt")
            continue;
        const int s = m.x1 < 100 ? -1 : 1;
        if (side[m.block] != 0 && side[m.block] != s)
            ++switches[m.block];
        side[m.block] = s;
        const QString kind = (m.type == "Perimeter" || m.type == "Loop") ? "w" : "f";
        if (!sequence[m.block].endsWith(kind))
            sequence[m.block] += kind;
    }
    for (int k = 0; k < p.blocks.size(); ++k) {
        EXPECT_EQ(switches[k], 1) << "layer " << k;
        EXPECT_EQ(sequence[k], "wfwf") << "layer " << k;
    }
}

TEST_F(EndToEnd, FanAndTemperaturesFollowTheParameters)
{
    struct Case
    {
        bool fan, head, bed;
        int bedTemp;
        QVector<gcodecheck::Command> header, footer;
    };
    using C = gcodecheck::Command;
    const Case cases[] = {
        {true,
         true,
         true,
         110,
         {C{"M190", 60}, C{"M140", 110}, C{"M109", 215}, C{"M190", 110}},
         {C{"M104", 0}, C{"M140", 0}, C{"M106", 0}}},
        {true, true, true, 55, {C{"M190", 55}, C{"M109", 215}}, {C{"M104", 0}, C{"M140", 0}, C{"M106", 0}}},
        {false, false, false, 55, {}, {}},
    };
    for (const Case &c : cases) {
        SliceRun run;
        run.params.FanEnable = c.fan;
        run.params.FanFirstLayer = 0;
        run.params.FanSecondLayer = 50;
        run.params.FanNthLayer = 200;
        run.params.FanN = 4;
        run.params.HeadTempEnabled = c.head;
        run.params.HeadTemp = 215;
        run.params.BedTempEnabled = c.bed;
        run.params.BedTemp = c.bedTemp;
        addMesh(run.project, boxMesh(-5, 0, -5, 5, 1.2f, 5));
        const Program p = gcodecheck::read(run.slice());
        ASSERT_TRUE(p.errors.isEmpty()) << p.errors.join("\n").toStdString();
        ASSERT_EQ(p.blocks.size(), 6);
        const int fans[6] = {0, 50, 100, 150, 200, 200};
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(p.blocks[k].fan, c.fan ? fans[k] : -1) << "layer " << k;
        auto text = [](const QVector<C> &list) {
            QStringList t;
            for (const C &x : list)
                t << QString("%1 S%2").arg(x.code).arg(x.s);
            return t.join(", ").toStdString();
        };
        EXPECT_EQ(text(p.header), text(c.header));
        EXPECT_EQ(text(p.footer), text(c.footer));
        EXPECT_EQ(p.settingsJson, run.params.toJson());
    }
}

// The faults of meshes as users get them, on a 20 mm cube. The import turns an inside-out body, the slicer closes
// outlines left open by a missing face and passes over triangles without area: each prints as the sound cube
// does, by both perimeter methods, byte for byte. A body written twice fills the raster a little more at its
// grey edges, so there only its layers and their kinds of path must agree.
TEST_F(EndToEnd, FaultyMeshesPrintAsTheSoundOne)
{
    const Faces sound = meshtest::cube(meshtest::box(0, 0, 0, 20, 20, 20));
    Faces open;
    for (const Face &f : sound.faces)
        if (qMin(f.a.y, qMin(f.b.y, f.c.y)) < 20)
            open.faces.append(f);
    Faces twice = sound;
    twice.faces += sound.faces;
    Faces slivers = sound;
    slivers.faces += meshtest::triangles({{5, 5, 5, 5, 5, 5, 5, 5, 5},           // one point
                                          {0, 10, 0, 10, 10, 0, 20, 10, 0},      // three in a row
                                          {0, 0, 0, 20, 1e-6f, 0, 0, 2e-6f, 0}}) // a needle
                         .faces;
    const struct
    {
        const char *name;
        Faces mesh;
        bool sameBytes[2]; // by the raster method, by the vector method
    } cases[] = {
        {"inside out", meshtest::cube(meshtest::box(0, 0, 0, 20, 20, 20), true), {true, true}},
        {"top face missing", open, {true, true}},
        {"written twice", twice, {false, true}},
        {"triangles without area", slivers, {true, true}},
    };
    for (bool vector : {false, true}) {
        auto slice = [vector](const Faces &mesh) {
            SliceRun run;
            run.params.UseVectorOffseter = vector;
            Faces imported;
            imported.importFile(mesh.exportData(".stl"), ".stl");
            addMesh(run.project, imported);
            return run.slice();
        };
        const QByteArray expected = slice(sound);
        const Program reference = gcodecheck::read(expected);
        for (const auto &c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << (vector ? ", vector" : ", raster"));
            const QByteArray gcode = slice(c.mesh);
            if (c.sameBytes[vector]) {
                EXPECT_EQ(gcode, expected);
                continue;
            }
            const Program p = gcodecheck::read(gcode);
            EXPECT_TRUE(p.errors.isEmpty()) << p.errors.mid(0, 5).join("\n").toStdString();
            ASSERT_EQ(p.blocks.size(), reference.blocks.size());
            for (int k = 0; k < p.blocks.size(); ++k) {
                EXPECT_EQ(p.blocks[k].z, reference.blocks[k].z) << "layer " << k;
                EXPECT_EQ(p.blocks[k].types, reference.blocks[k].types) << "layer " << k;
            }
            EXPECT_NEAR(p.filament, reference.filament, 0.01 * reference.filament);
        }
    }
}

class EndToEndThreads : public ::testing::Test
{
protected:
    void TearDown() override { setThreads(QThread::idealThreadCount(), QThread::NormalPriority); }
};

TEST_F(EndToEndThreads, SameBytesWithOneAndEightThreads)
{
    const QVector<Model> all = models();
    // Layers that start where the previous one ended are ordered on the slicing thread, layers with a start
    // point of their own (north, spinning) on the worker threads.
    for (int startPos : {0, 2, 6}) {
        for (int m : {1, 2, 3}) {
            QByteArray results[2];
            for (int t = 0; t < 2; ++t)
                results[t] = sliceOnThreads(t == 0 ? 1 : 8, [&](SliceRun &run) {
                    run.params.LayerStartPos = startPos;
                    run.params.AlternatingLoopDir = true;
                    all[m].make(run.project);
                });
            EXPECT_FALSE(results[0].isEmpty());
            EXPECT_TRUE(results[0] == results[1]) << all[m].name << ", LayerStartPos " << startPos;
        }
    }
}

TEST_F(EndToEnd, RealMeshesSliceWithoutError)
{
    const QString dir = samplesDir();
    if (dir.isEmpty())
        GTEST_SKIP() << "assimp-testmodels is not installed";
    struct Sample
    {
        const char *file;
        bool solid; // a closed surface, which gives extrusions; the others need only slice without error
    };
    const Sample samples[] = {{"STL/Spider_binary.stl", true},   {"STL/Wuson.stl", true},
                              {"STL/sphereWithHole.stl", true},  {"STL/3DSMaxExport.STL", true},
                              {"OBJ/WusonOBJ.obj", true},        {"OBJ/box.obj", true},
                              {"OBJ/concave_polygon.obj", false}};
    for (const Sample &sample : samples) {
        SCOPED_TRACE(sample.file);
        SliceRun run;
        try {
            // As the editor adds them: scaled by the unit guess and placed on the bed.
            run.project.addObject(dir + sample.file, false);
            run.project.arrangeLast();
            const QByteArray gcode = run.slice();
            const Program p = gcodecheck::read(gcode);
            EXPECT_TRUE(p.errors.isEmpty()) << p.errors.mid(0, 5).join("\n").toStdString();
            // Layers left without paths (details thinner than a line) write no block.
            EXPECT_LE(p.blocks.size(), run.project.layers.size());
            if (sample.solid) {
                EXPECT_GT(p.extrusions.size(), 0);
            }
            EXPECT_EQ(p.settingsJson, run.params.toJson());
        } catch (const QString &e) {
            ADD_FAILURE() << e.toStdString();
        } catch (const char *e) {
            ADD_FAILURE() << e;
        }
    }
}

} // namespace test_endtoend
