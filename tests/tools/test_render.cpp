// The headless renderer as a user runs it on the test display: a cube on the bed, a sliced cube's G-code page,
// and the refusals that leave no picture behind.
#include "common/files.h"
#include "slicer/model/fileformats.h"
#include "slicer/model/project.h"
#include "tests/common/xcodestream.h"
#include "tests/tools/filekinds.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace test_render {

struct Outcome
{
    int status = -1;
    QString err;
    QString out;
};

// Runs a tool of the build on the X display of the test run; with home, HOME and XDG_CONFIG_HOME are there. With
// a launcher (a command that takes the program and its arguments) the tool runs through it.
Outcome runTool(const QString &name, const QStringList &args, bool withDisplay = true, const QString &home = {},
                const QStringList &launcher = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    if (!withDisplay)
        env.remove("DISPLAY");
    if (!home.isEmpty()) {
        env.insert("HOME", home);
        env.insert("XDG_CONFIG_HOME", home + "/.config");
    }
    QProcess p;
    p.setProcessEnvironment(env);
    const QString program = QDir(qEnvironmentVariable("STRATEL_TOOLS_DIR")).filePath(name);
    if (launcher.isEmpty())
        p.start(program, args);
    else
        p.start(launcher.first(), launcher.mid(1) + QStringList{program} + args);
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished(5000);
        return {};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromLocal8Bit(p.readAllStandardError()), QString::fromLocal8Bit(p.readAllStandardOutput())};
}

// A camera at eye looking at target, in the settings' JSON form.
QString cameraJson(const float eye[3], const float target[3])
{
    float d[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    const float dl = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (float &v : d)
        v /= dl;
    float l[3] = {d[2], 0, -d[0]}; // (0, 1, 0) x d
    const float ll = std::sqrt(l[0] * l[0] + l[2] * l[2]);
    l[0] /= ll, l[2] /= ll;
    const float u[3] = {d[1] * l[2] - d[2] * l[1], d[2] * l[0] - d[0] * l[2], d[0] * l[1] - d[1] * l[0]};
    const float frame[16] = {l[0], l[1], l[2], 0, u[0], u[1], u[2], 0, d[0], d[1], d[2], 0, eye[0], eye[1], eye[2], 1};
    QJsonObject o;
    for (int k = 0; k < 16; ++k)
        o["eye" + QString::number(k)] = double(frame[k]);
    for (int k = 0; k < 3; ++k)
        o["center" + QString::number(k)] = double(target[k]);
    o["fovy"] = 60.0;
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

class RenderCommand : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(runTool("stratel-genmesh", {"cube", file("cube.stl")}).status, 0);
    }
    QString file(const QString &name) const { return dir.filePath(name); }

    QTemporaryDir dir;
};

TEST_F(RenderCommand, CubeOnTheBed)
{
    // Straight down on the bed centre, where the editor places the first object.
    const float eye[3] = {0, 150, 1}, target[3] = {0, 0, 0};
    const Outcome r = runTool("stratel-render", {file("cube.stl"), "-o", file("cube.png"), "--size", "320x200",
                                                 "--camera", cameraJson(eye, target)});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QImage img(file("cube.png"));
    ASSERT_EQ(img.size(), QSize(320, 200));
    const QRgb centre = img.pixel(160, 100); // 0xCCCCCC lit from the eye
    EXPECT_LT(std::abs(qRed(centre) - qBlue(centre)), 40) << std::hex << centre;
    EXPECT_GT(qRed(centre), 0x80) << std::hex << centre;
    for (const QPoint around : {QPoint(60, 100), QPoint(260, 100), QPoint(160, 10), QPoint(160, 190)}) {
        const QRgb bed = img.pixel(around); // 0x008ABD
        EXPECT_GT(qBlue(bed), qRed(bed) + 60) << std::hex << bed;
        EXPECT_GT(qGreen(bed), qRed(bed) + 30) << std::hex << bed;
    }
}

TEST_F(RenderCommand, APictureLeavesTheSettingsAloneAndSaysNothing)
{
    const QString home = file("home");
    ASSERT_TRUE(QDir().mkpath(home + "/.config"));
    const Outcome r =
        runTool("stratel-render", {file("cube.stl"), "-o", file("cube.png"), "--size", "64x40"}, true, home);
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(QFile::exists(file("cube.png")));
    EXPECT_EQ(r.out.toStdString(), "");
    EXPECT_EQ(r.err.toStdString(), "");
    QStringList written;
    for (QDirIterator it(home, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
        written << it.next();
    EXPECT_TRUE(written.isEmpty()) << written.join(", ").toStdString();
}

// A model taken with a guess is drawn as taken, and the tool says what it took, as stratel-slice says it.
TEST_F(RenderCommand, WhatTheLoadingGuessedIsSaid)
{
    QFile bead(file("bead.stl"));
    ASSERT_TRUE(bead.open(QIODevice::WriteOnly));
    bead.write("solid bead\n"
               "facet normal 0 0 1\nouter loop\nvertex 0 0 1\nvertex 3 0 1\nvertex 3 2 1\nendloop\nendfacet\n"
               "facet normal 0 0 -1\nouter loop\nvertex 0 0 0\nvertex 3 2 0\nvertex 3 0 0\nendloop\nendfacet\n");
    bead.close();
    const Outcome r = runTool("stratel-render", {file("bead.stl"), "-o", file("bead.png"), "--size", "64x40"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QString prefix = "stratel-render: warning: " + file("bead.stl") + ": ";
    EXPECT_TRUE(r.err.contains(prefix + "the ASCII STL ends without its \"endsolid\" line")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(prefix + "the model measures 3 x 2 x 1 mm")) << r.err.toStdString();
    EXPECT_TRUE(QFile::exists(file("bead.png")));
}

// A program with a line the parser cannot read is drawn, and the error that the window shows in a box is said.
TEST_F(RenderCommand, AParserErrorIsSaid)
{
    ASSERT_TRUE(writeFile(file("bad.gcode"), "G1 Z0.2\nG1 X10 Y10 E1\nQ12\nG1 X20 Y10 E2\n"));
    const Outcome r = runTool("stratel-render", {file("bad.gcode"), "-o", file("bad.png"), "--size", "64x40"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.startsWith("stratel-render: warning: " + file("bad.gcode") + ": ")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("'Q'")) << r.err.toStdString();
    EXPECT_TRUE(QFile::exists(file("bad.png")));
}

TEST_F(RenderCommand, SlicedCubeOnTheGCodePage)
{
    ASSERT_EQ(runTool("stratel-slice", {file("cube.stl"), "-o", file("cube.gcode")}).status, 0);
    const float eye[3] = {0, 120, 1}, target[3] = {0, 0, 0}; // from above: the tubes' tops face the light
    const Outcome r = runTool("stratel-render", {file("cube.gcode"), "-o", file("g.png"), "--size", "320x200",
                                                 "--camera", cameraJson(eye, target)});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QImage img(file("g.png"));
    int white = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y);
            white += qRed(c) > 0xE0 && qGreen(c) > 0xE0 && qBlue(c) > 0xE0; // perimeters
        }
    EXPECT_GT(white, 100);
    const QRgb ground = img.pixel(30, 100); // 0x506070 of the G-code page
    EXPECT_GT(qBlue(ground), qRed(ground) + 10) << std::hex << ground;
}

// Programs drawn as the printer moves: a helix that rises with every move, and arcs along their circles (a
// picture of an arc differs from the picture of its chord).
TEST_F(RenderCommand, HelixAndArcsAreDrawnAsTheyPrint)
{
    QByteArray helix = "G90\nG1 Z0.2 F1800\nG0 X120 Y100\n";
    for (int i = 1; i <= 2000; ++i) {
        const double a = 6.283185307 * i / 100;
        helix += "G1 X" + QByteArray::number(100 + 20 * std::cos(a), 'f', 3) + " Y" +
                 QByteArray::number(100 + 20 * std::sin(a), 'f', 3) + " Z" +
                 QByteArray::number(0.2 + 0.002 * i, 'f', 3) + " E" + QByteArray::number(0.04 * i, 'f', 3) + "\n";
    }
    ASSERT_TRUE(writeFile(file("helix.gcode"), helix));
    // From 80 mm above the bed's centre, where the programs are.
    const float eye[3] = {0, 80, 1}, target[3] = {0, 0, 0};
    const QString camera = cameraJson(eye, target);
    Outcome r = runTool("stratel-render",
                        {file("helix.gcode"), "-o", file("helix.png"), "--size", "320x200", "--camera", camera});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QImage img(file("helix.png"));
    int white = 0; // the wall's colour without type tags, 0x8877DD
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            white += qBlue(img.pixel(x, y)) > qGreen(img.pixel(x, y)) + 40 && qRed(img.pixel(x, y)) > 0x50;
    EXPECT_GT(white, 100);

    const struct
    {
        const char *name;
        QByteArray arc, chord;
    } cases[] = {
        {"G2 by I and J", "G1 Z0.2 F1800\nG0 X80 Y100\nG2 X120 Y100 I20 J0 E2\n",
         "G1 Z0.2 F1800\nG0 X80 Y100\nG1 X120 Y100 E2\n"},
        {"G3 by R", "G1 Z0.2 F1800\nG0 X140 Y100\nG3 X100 Y140 R40 E2\n",
         "G1 Z0.2 F1800\nG0 X140 Y100\nG1 X100 Y140 E2\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QImage pictures[2];
        for (int k = 0; k < 2; ++k) {
            ASSERT_TRUE(writeFile(file("path.gcode"), k ? c.chord : c.arc));
            r = runTool("stratel-render",
                        {file("path.gcode"), "-o", file("path.png"), "--size", "320x200", "--camera", camera});
            ASSERT_EQ(r.status, 0) << r.err.toStdString();
            pictures[k] = QImage(file("path.png"));
        }
        int differ = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x)
                differ += pictures[0].pixel(x, y) != pictures[1].pixel(x, y);
        EXPECT_GT(differ, 100);
    }
}

// Each tool takes the file types of the kinds it works on, as the window opens them: stratel-render draws every
// model, project and G-code program (an XCode stream as the G-code it converts to), stratel-slice slices models
// and projects; both refuse what they do not work on.
TEST_F(RenderCommand, EveryToolTakesTheFileTypesOfItsKinds)
{
    Faces cube;
    cube.importFile(file("cube.stl"));
    Project project;
    project.addObject(file("cube.stl"), false);
    const auto fixture = [&](const FileType &type) -> QByteArray {
        switch (type.kind) {
        case FileKind::Model:
            return type.writeMesh(cube);
        case FileKind::Project:
            return project.saveToStr(false);
        case FileKind::GCode:
            return type.suffix == QLatin1String(".zcode") ? xcodetest::smallPrint().data
                                                          : QByteArray("G1 Z0.3\nG1 X10 Y10 E1\n");
        case FileKind::Preset:
            return R"({"DrawSpeed": 70})";
        }
        return QByteArray();
    };
    for (const FileType &type : fileTypeTable) {
        const QString input = file(QString("part") + QString(type.suffix).toUpper());
        SCOPED_TRACE(input.toStdString());
        ASSERT_TRUE(writeFile(input, fixture(type)));
        const bool drawn = type.kind != FileKind::Preset;
        const Outcome picture = runTool("stratel-render", {input, "-o", file("part.png"), "--size", "64x40"});
        EXPECT_EQ(picture.status == 0, drawn) << picture.err.toStdString();
        EXPECT_EQ(QImage(file("part.png")).size(), drawn ? QSize(64, 40) : QSize(0, 0)); // none without a picture
        const bool sliced = type.kind == FileKind::Model || type.kind == FileKind::Project;
        const Outcome slice = runTool("stratel-slice", {input, "-o", file("part.gcode")});
        EXPECT_EQ(slice.status == 0, sliced) << slice.err.toStdString();
        EXPECT_EQ(QFile::exists(file("part.gcode")), sliced);
        for (const Outcome &refused : {picture, slice}) {
            if (refused.status != 0) {
                EXPECT_TRUE(refused.err.contains(input + ": unsupported extension")) << refused.err.toStdString();
            }
        }
        QFile::remove(file("part.png"));
        QFile::remove(file("part.gcode"));
    }
}

TEST_F(RenderCommand, RefusalsWriteNothing)
{
    QFile bad(file("bad.stl"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("solid x\nfacet normal 0 0 1\nouter loop\nvertex 1 2\n");
    bad.close();
    QFile program(file("one.gcode"));
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    program.write("G1 Z0.3\nG1 X10 Y10 E1\n");
    program.close();
    const xcodetest::XCode stream = xcodetest::smallPrint();
    ASSERT_TRUE(writeFile(file("cut.zcode"), stream.cut(3, 5))); // a program cut short must not pass for a whole one
    const QString out = file("out.png");
    const struct
    {
        QStringList args;
        bool display;
        const char *says;
    } cases[] = {
        {{file("cube.stl"), "-o", out}, false, "no X server"},
        {{file("missing.stl"), "-o", out}, true, "no such file"},
        {{file("bad.stl"), "-o", out}, true, "bad.stl"},
        {{file("cube.stl")}, true, "no output"},
        {{"-o", out}, true, "no input"},
        {{file("cube.stl"), "-o", out, "--mode", "3"}, true, "--mode"},
        {{file("cube.stl"), "-o", out, "--size", "0x10"}, true, "--size"},
        {{file("cube.stl"), "-o", out, "--camera", "{eye0"}, true, "--camera"},
        {{file("cube.stl"), "-o", out, "--preview"}, true, "--preview"},
        {{file("one.gcode"), file("cube.stl"), "-o", out}, true, "alone"},
        {{file("one.gcode"), "-o", out, "--layer", "5"}, true, "--layer"},
        {{file("one.gcode"), "-o", out, "--layer", "-3"}, true, "--layer"},
        {{file("cut.zcode"), "-o", out}, true, "cut.zcode: "},
        {{file("cube.stl"), "-o", file("cube.stl/out.png")}, true, "cannot write: Not a directory"},
        // Refused before the inputs are read or anything is drawn.
        {{file("missing.stl"), "-o", file("cube.stl/out.png")}, true, "cannot write: Not a directory"},
    };
    for (const auto &c : cases) {
        const Outcome r = runTool("stratel-render", c.args, c.display);
        EXPECT_NE(r.status, 0) << c.says;
        EXPECT_TRUE(r.err.contains(c.says)) << c.says << ": " << r.err.toStdString();
        EXPECT_FALSE(QFile::exists(out)) << c.says;
    }
}

// What stands at the output path before and after a picture, and what the command says: the picture is saved as
// every user file is, a device or FIFO is written where it stands and a link's target takes the picture.
TEST_F(RenderCommand, OutputKinds)
{
    using filekinds::kindAt;
    const bool root = getuid() == 0; // device nodes take root to make
    const auto node = [&](const char *name, mode_t type, unsigned major, unsigned minor) {
        return
            [=] { ASSERT_EQ(mknod(QFile::encodeName(file(name)).constData(), type | 0666, makedev(major, minor)), 0); };
    };
    const QString fifoCopy = file("from-fifo.png");
    const struct
    {
        const char *name;
        QString path;
        std::function<void()> setUp; // makes what stands at the path
        int status;
        QString says;      // on stderr
        char kind;         // what stands at the path afterwards
        QString pictureIn; // where the picture must have arrived, when it can be looked at
        bool runsHere;
    } cases[] = {
        {"new file", file("new.png"), [] {}, 0, "", 'f', file("new.png"), true},
        {"missing folders", file("made/on/the/way.png"), [] {}, 0, "", 'f', file("made/on/the/way.png"), true},
        {"link to a file", file("link.png"),
         [&] {
             ASSERT_TRUE(writeFile(file("target.png"), "old picture"));
             ASSERT_TRUE(QFile::link("target.png", file("link.png")));
         },
         0, "", 'l', file("target.png"), true},
        {"FIFO read by a child", file("fifo"),
         [&] { ASSERT_EQ(mkfifo(QFile::encodeName(file("fifo")).constData(), 0600), 0); }, 0, "", 'p', fifoCopy, true},
        {"null device", file("null"), node("null", S_IFCHR, 1, 3), 0, "", 'c', QString(), root},
        {"device that is full", file("full"), node("full", S_IFCHR, 1, 7), 1,
         file("full") + ": cannot write: No space left on device", 'c', QString(), root},
        {"block device", file("block"), node("block", S_IFBLK, 7, 0), 1,
         file("block") + ": cannot write: not a regular file", 'b', QString(), root},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.runsHere) {
            std::printf("skipped \"%s\": takes root\n", c.name);
            continue;
        }
        c.setUp();
        QProcess reader;
        if (kindAt(c.path) == 'p') {
            reader.setStandardOutputFile(fifoCopy);
            reader.start("cat", {c.path});
            ASSERT_TRUE(reader.waitForStarted());
        }
        const Outcome r = runTool("stratel-render", {file("cube.stl"), "-o", c.path, "--size", "64x40"});
        if (reader.state() != QProcess::NotRunning) {
            EXPECT_TRUE(reader.waitForFinished());
        }
        EXPECT_EQ(r.status, c.status) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
        EXPECT_EQ(kindAt(c.path), c.kind);
        if (!c.pictureIn.isEmpty()) {
            EXPECT_EQ(QImage::fromData(readFile(c.pictureIn), "PNG").size(), QSize(64, 40));
        }
    }
}

// An output that is one of the inputs (the same path, a link to it, a hard link) is refused by every tool before
// anything is written, naming both: the input stays as it was.
TEST_F(RenderCommand, AnOutputThatIsAnInputIsRefusedByEveryTool)
{
    const QString cube = file("cube.stl"), params = file("params.json"), project = file("cube.stprj"),
                  preset = file("p.stsp");
    ASSERT_TRUE(writeFile(params, R"({"LayerHeight": 0.3})"));
    ASSERT_TRUE(writeFile(preset, R"({"DrawSpeed": 70})"));
    Project p;
    p.addObject(cube, false);
    ASSERT_TRUE(writeFile(project, p.saveToStr(false)));
    ASSERT_TRUE(QFile::link(cube, file("link.gcode")));
    ASSERT_TRUE(QFile::link("params.json", file("params-link.json")));
    ASSERT_EQ(::link(QFile::encodeName(cube).constData(), QFile::encodeName(file("hard.png")).constData()), 0);
    const QString otherSpelling = dir.path() + "/./cube.stprj";
    const QStringList inputs = {cube, params, project, preset};
    QList<QByteArray> before;
    for (const QString &input : inputs)
        before << readFile(input);
    const struct
    {
        const char *tool;
        QStringList args;
        QString output, input;
    } cases[] = {
        {"stratel-slice", {cube, "-o", cube}, cube, cube},
        {"stratel-slice", {cube, "-o", file("link.gcode")}, file("link.gcode"), cube},
        {"stratel-slice", {cube, "-o", file("hard.png")}, file("hard.png"), cube},
        {"stratel-slice", {cube, "--params", params, "-o", file("params-link.json")}, file("params-link.json"), params},
        {"stratel-slice", {project, "--preset", params, "-o", otherSpelling}, otherSpelling, project},
        {"stratel-slice", {cube, "--preset", preset, "-o", preset}, preset, preset},
        {"stratel-render", {cube, "-o", cube}, cube, cube},
        {"stratel-render", {cube, "-o", file("link.gcode")}, file("link.gcode"), cube},
        {"stratel-render", {cube, "-o", file("hard.png")}, file("hard.png"), cube},
        {"stratel-render", {project, cube, "-o", otherSpelling}, otherSpelling, project},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tool + (" " + c.args.join(' ')).toStdString());
        const Outcome r = runTool(c.tool, c.args);
        EXPECT_EQ(r.status, 2) << r.err.toStdString();
        const QString says = QString("the output \"%1\" is the same file as the input \"%2\"").arg(c.output, c.input);
        EXPECT_TRUE(r.err.contains(says)) << r.err.toStdString();
        for (int i = 0; i < inputs.size(); ++i)
            EXPECT_TRUE(readFile(inputs[i]) == before[i]) << inputs[i].toStdString();
        EXPECT_EQ(filekinds::kindAt(file("link.gcode")), 'l');
    }
}

// A read-only output of the user's own is refused by both tools before they read or draw anything: given a model
// that is missing, they name the output, not the model. As root every file is writable: there the tools run as
// the unprivileged user nobody, in a folder of that user's.
TEST_F(RenderCommand, AReadOnlyOutputIsRefusedByEveryToolAtOnce)
{
    const uid_t nobody = 65534;
    QStringList asUser;
    if (getuid() == 0) {
        asUser = QStringList{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        if (QProcess::execute(asUser.first(), asUser.mid(1) + QStringList{"true"}) != 0)
            GTEST_SKIP() << "runs as root, where every file is writable, and setpriv cannot run a program as nobody";
    }
    // Below /tmp, which every user reaches (the test's own temporary folders are private).
    QTemporaryDir place("/tmp/stratel-readonly-XXXXXX");
    ASSERT_TRUE(place.isValid());
    const QString model = place.filePath("cube.stl"), missing = place.filePath("missing.stl");
    ASSERT_TRUE(QFile::copy(file("cube.stl"), model));
    const auto own = [&](const QString &path) {
        if (!asUser.isEmpty()) {
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), nobody, nobody), 0) << path.toStdString();
        }
    };
    ASSERT_TRUE(QFile::setPermissions(place.path(), QFile::permissions(place.path()) | QFileDevice::ReadOther |
                                                        QFileDevice::ExeOther));
    own(place.path());
    own(model);
    const struct
    {
        const char *tool;
        QString input, output, says;
    } cases[] = {
        {"stratel-slice", model, place.filePath("locked.gcode"),
         "stratel-slice: cannot write " + place.filePath("locked.gcode") + ": Permission denied\n"},
        {"stratel-slice", missing, place.filePath("locked.gcode"),
         "stratel-slice: cannot write " + place.filePath("locked.gcode") + ": Permission denied\n"},
        {"stratel-render", model, place.filePath("locked.png"),
         "stratel-render: " + place.filePath("locked.png") + ": cannot write: Permission denied\n"},
        {"stratel-render", missing, place.filePath("locked.png"),
         "stratel-render: " + place.filePath("locked.png") + ": cannot write: Permission denied\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tool + (" " + c.input).toStdString());
        ASSERT_TRUE(writeFile(c.output, "old"));
        ASSERT_TRUE(
            QFile::setPermissions(c.output, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        own(c.output);
        const Outcome r = runTool(c.tool, {c.input, "-o", c.output}, true, place.path(), asUser);
        EXPECT_EQ(r.status, 1) << r.err.toStdString();
        // The slicer's progress, a load's refusal or a picture's would come before it or in its place.
        EXPECT_TRUE(r.err.endsWith(c.says)) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains("%") || r.err.contains("missing.stl")) << r.err.toStdString();
        EXPECT_EQ(readFile(c.output), "old");
    }
}

// A placement that cannot be drawn or printed (finite as its numbers are) is refused on load by every tool, in
// the same words: no empty picture, no print of a cube that the file does not describe.
TEST_F(RenderCommand, DegeneratePlacementsAreRefusedByEveryTool)
{
    const struct
    {
        const char *name;
        int element; // of the cube's placement, an identity before
        float value;
    } cases[] = {{"scale 0", 0, 0}, {"scale 1e30", 0, 1e30f}, {"w 0", 15, 0}};
    for (const auto &c : cases) {
        Project p;
        p.addObject(file("cube.stl"), false)->transform.e[c.element] = c.value;
        const QString path = file(QString(c.name).replace(' ', '_') + ".stprj");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(p.saveToStr(false));
        f.close();
        const QString says = path + ": Damaged file: object 1 has an invalid placement.";
        for (const auto &run : {runTool("stratel-slice", {path, "-o", file("out.gcode")}),
                                runTool("stratel-render", {path, "-o", file("out.png")})}) {
            EXPECT_NE(run.status, 0) << c.name;
            EXPECT_TRUE(run.err.contains(says)) << c.name << ": " << run.err.toStdString();
        }
        EXPECT_FALSE(QFile::exists(file("out.gcode")));
        EXPECT_FALSE(QFile::exists(file("out.png")));
    }
}

} // namespace test_render
