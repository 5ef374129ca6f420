// The headless slicing command as a user runs it: stratel-slice starts the slicer with passive waiting and
// passes every argument on.
#include "slicer/model/project.h"
#include "tests/model/meshtestsupport.h"
#include "tests/support/testsupport.h"
#include "tests/tools/filekinds.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <list>
#include <memory>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace test_slicecommand {

struct Result
{
    int status = -1;
    QByteArray out, err;
};

QString tool(const QString &name)
{
    return QDir(qEnvironmentVariable("STRATEL_TOOLS_DIR")).filePath(name);
}

// A program started at once and read once it has finished, so that runs that do not depend on each other go side
// by side.
class StartedRun
{
public:
    StartedRun(const QString &program, const QStringList &args,
               const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
    {
        p.setProcessEnvironment(env);
        p.start(program, args);
    }
    Result result()
    {
        Result r;
        if (!p.waitForStarted(10000) || !p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished(5000);
            return r;
        }
        r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        return r;
    }

private:
    QProcess p;
};

Result runProgram(const QString &program, const QStringList &args,
                  const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    return StartedRun(program, args, env).result();
}

Result run(const QString &name, const QStringList &args,
           const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    return runProgram(tool(name), args, env);
}

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

using filekinds::kindAt;

// The command's words with each place on the printer ("begins at X 100.21 Y 99.97 Z") written "X * Y *": where a
// part begins is checked on the slicer's own refusals.
QByteArray placesMasked(const QByteArray &err)
{
    static const QRegularExpression place("begins at X -?[0-9.]+ Y -?[0-9.]+ Z");
    return QString::fromUtf8(err).replace(place, "begins at X * Y * Z").toUtf8();
}

// The twelve triangles of a box, as corners in the file's frame (Z up), outward.
using Triangle = std::array<std::array<float, 3>, 3>;
std::vector<Triangle> box(float x0, float y0, float z0, float x1, float y1, float z1)
{
    auto corner = [&](int i) { return std::array<float, 3>{i & 4 ? x1 : x0, i & 2 ? y1 : y0, i & 1 ? z1 : z0}; };
    const int quads[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
    std::vector<Triangle> t;
    for (const auto &q : quads) {
        t.push_back({corner(q[0]), corner(q[1]), corner(q[2])});
        t.push_back({corner(q[0]), corner(q[2]), corner(q[3])});
    }
    return t;
}

std::vector<Triangle> inward(std::vector<Triangle> triangles)
{
    for (Triangle &t : triangles)
        std::swap(t[1], t[2]);
    return triangles;
}

// The bodies as one mesh.
std::vector<Triangle> joined(std::initializer_list<std::vector<Triangle>> bodies)
{
    std::vector<Triangle> all;
    for (const auto &b : bodies)
        all.insert(all.end(), b.begin(), b.end());
    return all;
}

// The triangles but those whose corners all lie at height z (a box without its top or its bottom).
std::vector<Triangle> withoutFaceAt(std::vector<Triangle> triangles, float z)
{
    triangles.erase(std::remove_if(triangles.begin(), triangles.end(),
                                   [z](const Triangle &t) { return t[0][2] == z && t[1][2] == z && t[2][2] == z; }),
                    triangles.end());
    return triangles;
}

std::vector<Triangle> withoutFirst(std::vector<Triangle> triangles)
{
    triangles.erase(triangles.begin());
    return triangles;
}

// Binary STL; count is what the header claims (-1: the true count).
QByteArray binaryStl(const std::vector<Triangle> &triangles, qint64 count = -1)
{
    QByteArray out = QByteArray("test box").leftJustified(80, ' ');
    auto put = [&](quint32 v) {
        uchar b[4];
        qToLittleEndian(v, b);
        out.append(reinterpret_cast<const char *>(b), 4);
    };
    put(quint32(count < 0 ? qint64(triangles.size()) : count));
    for (const Triangle &t : triangles) {
        for (int i = 0; i < 3; ++i)
            put(0);
        for (const auto &c : t)
            for (float v : c) {
                quint32 bits;
                std::memcpy(&bits, &v, 4);
                put(bits);
            }
        out.append(2, '\0');
    }
    return out;
}

QByteArray asciiStl(const std::vector<Triangle> &triangles)
{
    QByteArray out = "solid box\n";
    for (const Triangle &t : triangles) {
        out += "facet normal 0 0 0\nouter loop\n";
        for (const auto &c : t)
            out += "vertex " + QByteArray::number(c[0]) + ' ' + QByteArray::number(c[1]) + ' ' +
                   QByteArray::number(c[2]) + '\n';
        out += "endloop\nendfacet\n";
    }
    return out + "endsolid box\n";
}

class SliceCommand : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(run("stratel-genmesh", {"overhang", model()}).status, 0);
    }
    QString model() const { return dir.filePath("overhang.stl"); }
    QString out() const { return dir.filePath("out.gcode"); }
    QString file(const QString &name) const { return dir.filePath(name); }
    // Writes a model file into the test's folder and returns its path.
    QString modelFile(const QString &name, const QByteArray &bytes) const
    {
        write(file(name), bytes);
        return file(name);
    }

    QTemporaryDir dir;
};

TEST_F(SliceCommand, SupportsOnlyWhenAskedFor)
{
    const Result plain = run("stratel-slice", {model(), "-o", out(), "--threads", "2"});
    ASSERT_EQ(plain.status, 0) << plain.err.toStdString();
    QFile f(out());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray without = f.readAll();
    f.close();
    EXPECT_TRUE(without.contains(";segType:Perimeter"));
    EXPECT_FALSE(without.contains(";segType:Support"));

    const Result supported = run("stratel-slice", {model(), "-o", out(), "--threads", "2", "--supports", "2,45"});
    ASSERT_EQ(supported.status, 0) << supported.err.toStdString();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains(";segType:Support"));
}

TEST_F(SliceCommand, BadSupportValuesAreUsageErrors)
{
    for (const char *value : {"0,45", "2", "2,91", "x,45"}) {
        const Result r = run("stratel-slice", {model(), "-o", out(), "--supports", value});
        EXPECT_EQ(r.status, 2) << value;
        EXPECT_TRUE(r.err.contains("--supports")) << value << ": " << r.err.toStdString();
        EXPECT_FALSE(QFile::exists(out())) << value;
    }
}

// The support columns' printed moves: each extruding move between a ";segType:Support" or ";segType:SoftSupport"
// comment and the next type comment, at the Z it prints at.
struct SupportMove
{
    double z, x0, y0, x1, y1;
};

std::vector<SupportMove> supportMoves(const QByteArray &gcode)
{
    std::vector<SupportMove> moves;
    double x = 0, y = 0, z = 0, e = 0;
    bool support = false;
    for (QByteArray line : gcode.split('\n')) {
        line = line.trimmed();
        if (line.startsWith(";segType:")) {
            support = line == ";segType:Support" || line == ";segType:SoftSupport";
            continue;
        }
        const bool g1 = line.startsWith("G1 "), g92 = line.startsWith("G92 ");
        if (!g1 && !line.startsWith("G0 ") && !g92)
            continue;
        double nx = x, ny = y, ne = e;
        for (const QByteArray &word : line.split(';').first().split(' ')) {
            const char axis = word.isEmpty() ? 0 : word[0];
            const double v = word.mid(1).toDouble();
            if (axis == 'X')
                nx = v;
            else if (axis == 'Y')
                ny = v;
            else if (axis == 'Z')
                z = v;
            else if (axis == 'E')
                ne = v;
        }
        if (g1 && support && ne > e && (nx != x || ny != y))
            moves.push_back({z, x, y, nx, ny});
        x = nx;
        y = ny;
        e = ne;
    }
    return moves;
}

// How much of a move lies inside the rectangle x0..x1, y0..y1.
double lengthWithin(const SupportMove &m, double x0, double y0, double x1, double y1)
{
    const int steps = 200;
    const double length = std::hypot(m.x1 - m.x0, m.y1 - m.y0);
    int inside = 0;
    for (int i = 0; i < steps; ++i) {
        const double t = (i + 0.5) / steps, x = m.x0 + (m.x1 - m.x0) * t, y = m.y0 + (m.y1 - m.y0) * t;
        inside += x >= x0 && x <= x1 && y >= y0 && y <= y1;
    }
    return length * inside / steps;
}

// A bar 30 mm long and W wide, 5 mm up beside a box on the plate, one mesh: whatever the spacing, generated
// columns carry it, some of what they print on the layer under the bar lies under it, and nothing of them is
// printed beside it. The bar lies along the lines between the columns' cells, where the grid of every spacing
// passes it by.
TEST_F(SliceCommand, GeneratedColumnsCarryAThinBarWhateverTheSpacing)
{
    const struct
    {
        float width;
        std::vector<int> spacings;
    } bars[] = {{0.8f, {1, 2, 5, 20}}, {1.2f, {3, 4, 5, 13}}, {1.6f, {4, 7}}, {2.5f, {2, 3, 7, 20}}};
    for (const auto &bar : bars) {
        // Centred on the mesh's middle, which the command places on the middle of the 250 x 200 mm bed.
        const QString mesh = modelFile(
            QString("bar%1.stl").arg(double(bar.width)),
            binaryStl(joined({box(-25, -5, 0, -15, 5, 10), box(-5, -bar.width / 2, 5, 25, bar.width / 2, 8)})));
        for (int spacing : bar.spacings) {
            SCOPED_TRACE(QString("bar %1 mm wide, spacing %2").arg(double(bar.width)).arg(spacing).toStdString());
            const Result r = run("stratel-slice", {mesh, "-o", out(), "--supports", QString("%1,45").arg(spacing)});
            EXPECT_EQ(r.status, 0) << r.err.toStdString();
            if (r.status != 0)
                continue;
            double under = 0, higher = 0;
            for (const SupportMove &m : supportMoves(contents(out()))) {
                const double length = std::hypot(m.x1 - m.x0, m.y1 - m.y0);
                if (m.z > 5.1)
                    higher += length;
                else if (m.z > 4.9)
                    under += lengthWithin(m, 120, 100 - bar.width / 2, 150, 100 + bar.width / 2);
            }
            EXPECT_GT(under, 0.5);
            EXPECT_EQ(higher, 0);
        }
    }
}

// A shelf 1 mm deep against a tower's side, touching nothing else, stands on its columns at every spacing. Columns
// under it are sunk into the tower and print on the first layer only the far ends of their sides, beside the tower:
// that is their foot on the plate all the same.
TEST_F(SliceCommand, AShelfAgainstATowersSideStandsOnItsColumns)
{
    const QString mesh =
        modelFile("shelf.stl", binaryStl(joined({box(0, 0, 0, 10, 20, 20), box(10, 0, 10, 11, 20, 11)})));
    for (int spacing : {1, 5, 8, 10, 15, 20}) {
        SCOPED_TRACE(spacing);
        const Result r = run("stratel-slice", {mesh, "-o", out(), "--supports", QString("%1,45").arg(spacing)});
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
    }
}

// A cube floating inside a cup with 2 mm walls: the columns under it that lean to stand wholly on the floor keep
// out of the walls, so none of them comes out of a wall's outside, where nothing lies under it. Every support path
// over the floor's height stays within the cup's 20 mm square (the cup sits on the middle of the 250 x 200 mm bed).
TEST_F(SliceCommand, ColumnsInACupKeepOutOfItsWalls)
{
    const QString mesh = modelFile(
        "incup.stl", binaryStl(joined({box(0, 0, 0, 20, 20, 2), box(0, 0, 2, 2, 20, 15), box(18, 0, 2, 20, 20, 15),
                                       box(2, 0, 2, 18, 2, 15), box(2, 18, 2, 18, 20, 15), box(7, 7, 6, 13, 13, 10)})));
    for (double spacing : {7.0, 8.0, 8.5, 9.0}) {
        SCOPED_TRACE(spacing);
        const Result r = run("stratel-slice", {mesh, "-o", out(), "--supports", QString("%1,45").arg(spacing)});
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        double outside = 0;
        for (const SupportMove &m : supportMoves(contents(out())))
            if (m.z > 2.5)
                outside += std::hypot(m.x1 - m.x0, m.y1 - m.y0) - lengthWithin(m, 115, 90, 135, 110);
        EXPECT_LT(outside, 0.01);
    }
}

// A 13 mm box with a ledge out of its top, 3 mm thick: the columns under the ledge end at its underside, however
// wide they are, and print nothing beside it or on the box's top.
TEST_F(SliceCommand, GeneratedColumnsEndUnderWhatTheyCarry)
{
    const QString mesh =
        modelFile("ledge.stl", binaryStl(joined({box(-15, -10, 0, 5, 10, 13), box(5, -10, 10, 15, 10, 13)})));
    for (int spacing : {8, 13, 20}) {
        SCOPED_TRACE(spacing);
        const Result r = run("stratel-slice", {mesh, "-o", out(), "--supports", QString("%1,45").arg(spacing)});
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        const std::vector<SupportMove> moves = supportMoves(contents(out()));
        ASSERT_FALSE(moves.empty());
        double highest = 0;
        for (const SupportMove &m : moves)
            highest = std::max(highest, m.z);
        EXPECT_EQ(highest, 10.0); // the layer under the ledge's first
    }
}

// The user reads the reason alone, without the slicer's inner names.
TEST_F(SliceCommand, SlicerErrorsEndTheCommandWithTheirText)
{
    const struct
    {
        const char *params;
        const char *refusal;
    } cases[] = {
        {R"({"InfillType": 99})", "InfillType out of range (99)"},
        {R"({"SkirtEnable": false, "RaftEnable": true, "RaftConfig": "Type;LayerHeight;FillDensity;Angle\n1;abc;0.3;0\n"})",
         "RaftConfig row 1: LayerHeight \"abc\" is not a number"},
        {R"({"SkirtEnable": false, "RaftEnable": true, "RaftConfig": "Type;LayerHeight;FillDensity;Angle\n0;0.4;0.1;45\n1;0.2;0.3;0\n"})",
         "RaftConfig row 1: Type 0 leaves a gap of 0.4 mm under row 2, whose raft layer would print over nothing (a "
         "gap belongs above the last row that prints)"},
        {R"({"ZAdjust": -0.3})",
         "ZAdjust -0.3 puts the first layer at Z -0.1: the nozzle would reach into the bed (the first layer's Z must "
         "stay above 0)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.params);
        const QString params = modelFile("params.json", c.params);
        const Result r = run("stratel-slice", {model(), "-o", out(), "--params", params});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.toStdString(), std::string("stratel-slice: ") + c.refusal + "\n");
        EXPECT_FALSE(QFile::exists(out()));
    }
}

// An output that cannot be written is refused before the slicing, which may take minutes, begins.
TEST_F(SliceCommand, AnOutputThatCannotBeWrittenIsRefusedAtOnce)
{
    ASSERT_TRUE(QDir().mkpath(file("folder.gcode")));
    const struct
    {
        QString path;
        const char *reason;
    } cases[] = {
        {model() + "/out.gcode", "Not a directory"},
        {file("folder.gcode"), "Is a directory"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const Result r = run("stratel-slice", {model(), "-o", c.path});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.toStdString(),
                  ("stratel-slice: cannot write " + c.path + ": " + c.reason + "\n").toStdString());
    }
}

// Parameter and preset files are small: they are read from regular files of a few MB only and anything else is
// refused at once (/dev/zero would take the memory, a FIFO would hold the command until someone writes to it).
TEST_F(SliceCommand, ParameterFilesAreSmallRegularFiles)
{
    const QString folder = file("folder.json");
    ASSERT_TRUE(QDir().mkpath(folder));
    const testsupport::WaitingFifo waiting("preset.fifo", "{}");
    const QString fifo = waiting.path;
    const QString large = modelFile("large.json", QByteArray(R"({"LayerHeight": 0.2})").leftJustified(5 << 20, ' '));
    const struct
    {
        const char *option;
        QString path;
        QString says;
    } cases[] = {
        {"--params", "/dev/zero",
         "\"/dev/zero\" is a character device, not a parameter file: only regular files can be read"},
        {"--preset", fifo, "\"" + fifo + "\" is a FIFO, not a parameter file: only regular files can be read"},
        {"--params", large, "\"" + large + "\" is too large to read: 5 MB, at most 4 MB"},
        {"--preset", folder, "\"" + folder + "\" is a folder, not a parameter file: only regular files can be read"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const Result r = run("stratel-slice", {model(), c.option, c.path, "-o", out()});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.toStdString(), "stratel-slice: " + c.says.toStdString() + "\n");
        EXPECT_FALSE(QFile::exists(out()));
    }
}

// A parameter or preset file whose number no float holds is refused naming the line, before anything is sliced.
TEST_F(SliceCommand, ParameterNumbersThatNoFloatHoldsAreRefusedNamingTheLine)
{
    const struct
    {
        const char *option;
        QByteArray json;
        QString says;
    } cases[] = {
        {"--params", "{\n    \"LayerHeight\": 1e300\n}\n", "line 2: \"1e300\" does not fit a float"},
        {"--preset", "{\"SkirtEnable\": false,\n\"InfillSpacing\": -4e38}", "line 2: \"-4e38\" does not fit a float"},
        {"--params", "{\n\n    \"LayerHeight\": 1e400\n}\n", "not valid JSON at line 3 (offset 27): illegal number"},
    };
    for (const auto &c : cases) {
        const QString json = modelFile("numbers.json", c.json);
        const Result r = run("stratel-slice", {model(), "-o", out(), c.option, json});
        EXPECT_EQ(r.status, 1) << c.json.toStdString();
        EXPECT_EQ(r.err.toStdString(), ("stratel-slice: " + json + ": " + c.says + "\n").toStdString());
        EXPECT_FALSE(QFile::exists(out()));
    }
}

// A whole-number setting given a fraction, or a number beyond what its field holds, is refused by its name, as a
// value outside its range is: the record would round the one and put the default in place of the other.
TEST_F(SliceCommand, WholeNumberSettingsTakeOnlyWholeNumbersTheirFieldHolds)
{
    const struct
    {
        const char *option;
        QByteArray json;
        const char *says;
    } cases[] = {
        {"--params", R"({"HeadTemp": 1e10})", "HeadTemp out of range (1e+10)"},
        {"--params", R"({"HShellCnt": 2147483648})", "HShellCnt out of range (2147483648)"},
        {"--params", R"({"InfillType": 1.7})", "InfillType wants a whole number (1.7)"},
        {"--preset", R"({"SkirtEnable": true, "FanN": 1.5})", "FanN wants a whole number (1.5)"},
    };
    for (const auto &c : cases) {
        const QString json = modelFile("whole.json", c.json);
        const Result r = run("stratel-slice", {model(), "-o", out(), c.option, json});
        EXPECT_EQ(r.status, 1) << c.json.toStdString();
        EXPECT_EQ(r.err.toStdString(), ("stratel-slice: " + json + ": " + c.says + "\n").toStdString());
        EXPECT_FALSE(QFile::exists(out()));
    }
}

// The settings embedded at the end of a program.
QJsonObject embeddedSettings(const QByteArray &gcode)
{
    const int at = gcode.lastIndexOf(";Stratel_Settings=");
    const int end = gcode.indexOf('\r', at);
    const QByteArray base64 = gcode.mid(at + 18, end - at - 18);
    return QJsonDocument::fromJson(qUncompress(QByteArray::fromBase64(base64))).object();
}

// A file may enable more than one first-layer extra, which the settings dialog keeps apart. The raft prints rather
// than a brim or the skirt (on by default, so the others were asked for), the brim rather than the skirt; standard
// error and the program's comments say so, and the settings embedded in the program say what printed.
TEST_F(SliceCommand, OneFirstLayerExtraPrintsAndTheCommandSaysWhich)
{
    const struct
    {
        QByteArray json;
        bool skirt, brim, raft; // as printed
        QByteArray note;
    } cases[] = {
        {R"({"RaftEnable": true})", true, false, false,
         "RaftEnable and SkirtEnable are both set: only the skirt prints"},
        {R"({"RaftEnable": true, "BrimEnable": true, "SkirtEnable": false})", false, true, false,
         "RaftEnable and BrimEnable are both set: only the brim prints"},
        {R"({"BrimEnable": true})", true, false, false,
         "BrimEnable and SkirtEnable are both set: only the skirt prints"},
        {R"({"RaftEnable": true, "SkirtEnable": false})", false, false, true, ""},
        {R"({"RaftEnable": false})", true, false, false, ""},
    };
    std::vector<std::unique_ptr<StartedRun>> runs;
    for (size_t i = 0; i < std::size(cases); ++i)
        runs.push_back(std::make_unique<StartedRun>(
            tool("stratel-slice"), QStringList{model(), "-o", file(QString("extra%1.gcode").arg(i)), "--threads", "2",
                                               "--params", modelFile(QString("extra%1.json").arg(i), cases[i].json)}));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto &c = cases[i];
        SCOPED_TRACE(c.json.toStdString());
        const Result r = runs[i]->result();
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        const QByteArray gcode = contents(file(QString("extra%1.gcode").arg(i)));
        EXPECT_EQ(gcode.contains(";segType:Raft"), c.raft);
        EXPECT_EQ(gcode.contains(";segType:Skirt"), c.skirt || c.brim);
        const QJsonObject settings = embeddedSettings(gcode);
        EXPECT_EQ(settings.value("SkirtEnable").toBool(true), c.skirt);
        EXPECT_EQ(settings.value("BrimEnable").toBool(true), c.brim);
        EXPECT_EQ(settings.value("RaftEnable").toBool(true), c.raft);
        if (c.note.isEmpty()) {
            EXPECT_FALSE(r.err.contains("both set")) << r.err.toStdString();
            EXPECT_TRUE(gcode.startsWith("; GCode generated by Stratel\r\nG28"));
        } else {
            EXPECT_TRUE(r.err.contains("stratel-slice: warning: " + c.note + "\n")) << r.err.toStdString();
            EXPECT_TRUE(gcode.startsWith("; GCode generated by Stratel\r\n; " + c.note + "\r\n"));
        }
    }
}

TEST_F(SliceCommand, ParallelRuntimeWaitsPassivelyUnlessTold)
{
    // The runtime shows its settings when asked; passive waiting means no spinning at all.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("OMP_WAIT_POLICY");
    env.insert("OMP_DISPLAY_ENV", "verbose");
    Result r = run("stratel-slice", {"--help"}, env);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.err.contains("GOMP_SPINCOUNT = '0'")) << r.err.toStdString();

    env.insert("OMP_WAIT_POLICY", "active");
    r = run("stratel-slice", {"--help"}, env);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.err.contains("OMP_WAIT_POLICY = 'ACTIVE'")) << r.err.toStdString();
}

TEST_F(SliceCommand, LoadsNoGuiLibrary)
{
    // Slicing needs Qt Core only: Qt Gui with its GL, X11 and font libraries would add megabytes to every run.
    // The dynamic loader names every library it loads, those opened while slicing included.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_DEBUG", "files");
    const Result r = run("stratel-slice", {model(), "-o", out(), "--threads", "2", "--supports", "2,45"}, env);
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    ASSERT_TRUE(r.err.contains("libQt5Core")) << "no loader log: " << r.err.toStdString();
    for (const char *library : {"libQt5Gui", "libGL", "libX11", "libfreetype"})
        EXPECT_FALSE(r.err.contains(library)) << library;
}

// What stands at the output path before and after a slice, and what the command says.
TEST_F(SliceCommand, OutputKinds)
{
    const QString cube = file("cube.stl");
    ASSERT_EQ(run("stratel-genmesh", {"cube", cube}).status, 0);
    const QStringList slice = {cube, "--threads", "2", "-o"};
    const Result first = run("stratel-slice", slice + QStringList{file("reference.gcode")});
    ASSERT_EQ(first.status, 0) << first.err.toStdString();
    const QByteArray gcode = contents(file("reference.gcode"));
    ASSERT_TRUE(gcode.contains("\nG1 "));

    // As root, permission bits bind only without the capability that overrides them.
    const bool root = getuid() == 0;
    const QStringList withoutOverride = {"--inh-caps=-dac_override", "--bounding-set=-dac_override"};
    const bool canDropOverride = !root || runProgram("setpriv", withoutOverride + QStringList{"true"}).status == 0;
    const QString fifoCopy = file("from-fifo");
    const auto inFile = [](const QString &path) { return [path](const Result &) { return contents(path); }; };
    const auto device = [&](const char *name, unsigned minor) {
        return
            [=] { ASSERT_EQ(mknod(QFile::encodeName(file(name)).constData(), S_IFCHR | 0666, makedev(1, minor)), 0); };
    };

    const struct Case
    {
        const char *name;
        QString path;
        std::function<void()> setUp; // makes what stands at the path
        int status;
        QString says;                                  // in what the command writes to stdout and stderr
        char kind;                                     // what stands at the path afterwards
        std::function<QByteArray(const Result &)> got; // where the program arrived, when it must have
        bool runsHere;                                 // device nodes take root to make
        bool dropOverride; // as root, runs without the capability that overrides permission bits
    } cases[] = {
        {"new file", file("new.gcode"), [] {}, 0, file("new.gcode") + ": ", 'f', inFile(file("new.gcode")), true,
         false},
        {"existing file", file("old.gcode"), [&] { write(file("old.gcode"), "old program"); }, 0,
         file("old.gcode") + ": ", 'f', inFile(file("old.gcode")), true, false},
        {"link to a file", file("link.gcode"),
         [&] {
             write(file("target.gcode"), "old program");
             ASSERT_TRUE(QFile::link("target.gcode", file("link.gcode")));
         },
         0, file("link.gcode") + ": ", 'l', inFile(file("target.gcode")), true, false},
        {"missing folder", file("made/on/the/way.gcode"), [] {}, 0, file("made/on/the/way.gcode") + ": ", 'f',
         inFile(file("made/on/the/way.gcode")), true, false},
        {"FIFO read by a child", file("fifo"),
         [&] { ASSERT_EQ(mkfifo(QFile::encodeName(file("fifo")).constData(), 0600), 0); }, 0, file("fifo") + ": ", 'p',
         inFile(fifoCopy), true, false},
        // The summary goes to stderr there, so stdout carries the program alone.
        {"standard output", "/dev/stdout", [] {}, 0, "/dev/stdout: ", 'l', [](const Result &r) { return r.out; }, true,
         false},
        {"null device", file("null"), device("null", 3), 0, file("null") + ": ", 'c', nullptr, root, false},
        {"device that is full", file("full"), device("full", 7), 1,
         "cannot write " + file("full") + ": No space left on device", 'c', nullptr, root, false},
        {"read-only folder", file("locked/out.gcode"),
         [&] {
             ASSERT_TRUE(QDir().mkpath(file("locked")));
             ASSERT_TRUE(QFile::setPermissions(file("locked"), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
         },
         1, "cannot write " + file("locked/out.gcode") + ": Permission denied", '-', nullptr, canDropOverride, root},
    };
    // The cases' paths differ: their runs go side by side.
    struct Started
    {
        Started(const Case &c, const QString &program, const QStringList &args) : c(c), run(program, args) {}
        const Case &c;
        StartedRun run;
    };
    std::list<Started> started;
    QProcess reader; // of the FIFO
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.runsHere) {
            std::printf("skipped \"%s\": %s\n", c.name, root ? "cannot drop the override" : "takes root");
            continue;
        }
        c.setUp();
        if (kindAt(c.path) == 'p') {
            reader.setStandardOutputFile(fifoCopy);
            reader.start("cat", {c.path});
            ASSERT_TRUE(reader.waitForStarted());
        }
        if (c.dropOverride)
            started.emplace_back(c, "setpriv",
                                 withoutOverride + QStringList{tool("stratel-slice")} + slice + QStringList{c.path});
        else
            started.emplace_back(c, tool("stratel-slice"), slice + QStringList{c.path});
    }
    for (Started &s : started) {
        const Case &c = s.c;
        SCOPED_TRACE(c.name);
        const Result r = s.run.result();
        if (kindAt(c.path) == 'p') {
            EXPECT_TRUE(reader.waitForFinished());
        }
        EXPECT_EQ(r.status, c.status) << r.err.toStdString();
        EXPECT_TRUE((r.out + r.err).contains(c.says.toUtf8())) << r.out.left(200).toStdString() << r.err.toStdString();
        EXPECT_EQ(kindAt(c.path), c.kind);
        if (c.got) {
            EXPECT_TRUE(c.got(r) == gcode);
        }
    }
}

// Meshes that slice into layers without one extruding move are refused, and so are those whose first layer has
// none; the old output stays.
TEST_F(SliceCommand, NothingToPrint)
{
    const std::vector<Triangle> closed = box(-10, -10, 0, 10, 10, 20);
    const QByteArray text = asciiStl(closed);
    // Pseudo-random bytes behind a binary header that counts as many records as the file holds.
    QByteArray noise = binaryStl(closed);
    quint32 seed = 12345;
    for (int i = 84; i < noise.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        noise[i] = char(seed >> 16);
    }
    // Half a line thick: the first layer's outline gets a skirt, brim or raft, the model not a single path.
    const QByteArray thinWall = binaryStl(box(-10, -0.1f, 0, 10, 0.1f, 10));
    const struct
    {
        const char *name;
        QByteArray bytes;
        const char *says;
        const char *params = nullptr;
    } cases[] = {
        {"header counts 3 of 12", binaryStl(closed, 3), "nothing to print: no layer of "},
        {"text cut in half", text.left(text.size() / 2), "nothing to print: no layer of "},
        {"a flat sheet", binaryStl(box(-10, -10, 0, 10, 10, 0)), "nothing to print: no layer of "},
        {"garbage", noise, "beyond the build volume"},
        {"a wall thinner than a line", thinWall, "nothing to print: no layer of "},
        {"a wall thinner than a line with a brim", thinWall, "nothing to print: no layer of ",
         R"({"SkirtEnable": false, "BrimEnable": true})"},
        {"a wall thinner than a line on a raft", thinWall, "nothing to print: no layer of ",
         R"({"SkirtEnable": false, "RaftEnable": true})"},
        {"a pyramid on its tip", meshtest::pyramidOnItsTip(20, 10).exportData(".stl"),
         "begins at X * Y * Z 0.6 mm: the model touches the plate only at points or edges, and would be printed in "
         "mid-air"},
        {"a box on a needle", meshtest::boxOnANeedle().exportData(".stl"),
         "begins at X * Y * Z 0.4 mm: the model touches the plate only at points or edges, and would be printed in "
         "mid-air"},
    };
    // Each case slices into an output of its own, so that the runs go side by side.
    std::list<StartedRun> runs;
    const auto start = [&](const QString &stem, const QString &mesh, const QStringList &more = {}) {
        write(file(stem + ".gcode"), "old program");
        runs.emplace_back(tool("stratel-slice"), QStringList{mesh, "-o", file(stem + ".gcode")} + more);
    };
    for (const auto &c : cases) {
        const QString stem = QString(c.name).replace(' ', '-');
        const QString mesh = modelFile(stem + ".stl", c.bytes);
        start(stem, mesh, c.params ? QStringList{"--params", modelFile(stem + ".json", c.params)} : QStringList());
    }
    // Moves of the user's own start and end code are no print.
    const QString headerMoves =
        modelFile("header-moves.json", R"({"GCodeHeader": "G28\nG1 Z5 F3000\n", "GCodeFooter": "G1 E-2 F1800\n"})");
    start("header-moves", modelFile("three-of-twelve.stl", binaryStl(closed, 3)), {"--params", headerMoves});
    // The reader takes the count of the header: a mismatch with the size is worth a word, also when the
    // records it counts make a whole model.
    start("counts-3", modelFile("counts-3.stl", binaryStl(closed, 3)));
    start("padded", modelFile("padded.stl", binaryStl(closed) + "pad"), {"--threads", "2"});
    // A real model on the ends of its legs.
    const QString spider =
        meshtest::samplesDir().isEmpty() ? QString() : meshtest::samplesDir() + "STL/Spider_binary.stl";
    if (!spider.isEmpty())
        start("spider", spider);

    auto next = runs.begin();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString stem = QString(c.name).replace(' ', '-');
        const Result r = (next++)->result();
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(placesMasked(r.err).contains(c.says)) << r.err.toStdString();
        if (r.err.contains("nothing to print")) {
            EXPECT_TRUE(r.err.contains(file(stem + ".stl").toUtf8())) << r.err.toStdString();
        }
        EXPECT_EQ(contents(file(stem + ".gcode")), "old program");
    }
    {
        SCOPED_TRACE("moves of the start and end code");
        const Result r = (next++)->result();
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.contains("nothing to print: no layer of ")) << r.err.toStdString();
        EXPECT_EQ(contents(file("header-moves.gcode")), "old program");
    }
    const Result r = (next++)->result();
    EXPECT_TRUE(r.err.contains("counts 3 triangles but the file's 684 bytes hold 12; 3 are read"))
        << r.err.toStdString();
    const Result padded = (next++)->result();
    EXPECT_EQ(padded.status, 0) << padded.err.toStdString();
    EXPECT_TRUE(padded.err.contains("counts 12 triangles but the file's 687 bytes hold 12 and 3 bytes more"))
        << padded.err.toStdString();
    if (!spider.isEmpty()) {
        const Result legs = (next++)->result();
        EXPECT_EQ(legs.status, 1);
        EXPECT_TRUE(placesMasked(legs.err).contains("nothing to print on the first layer: the first layer of " +
                                                    spider.toUtf8() +
                                                    " that holds a path to extrude begins at X * Y * Z 1.4 mm"))
            << legs.err.toStdString();
        EXPECT_EQ(contents(file("spider.gcode")), "old program");
    }
}

// A cube stood on one corner beside a cube on the plate would begin in mid-air a few layers up: the command names
// it by its file, and says raft in place of plate when a raft lies under it.
TEST_F(SliceCommand, AnObjectInMidAirBesideAStandingOneIsNamed)
{
    const QString cube = file("cube.stl");
    ASSERT_EQ(run("stratel-genmesh", {"cube", cube}).status, 0);
    const QString corner = modelFile("corner.obj", meshtest::cubeOnCorner(20).exportData(".obj"));
    const QString raft = modelFile("raft.json", R"({"SkirtEnable": false, "RaftEnable": true})");
    const struct
    {
        const char *name;
        QStringList more;
        const char *z;
        const char *surface;
    } cases[] = {
        {"on the plate", {}, "0.8", "plate"},
        {"on a raft", {"--params", raft}, "1.8", "raft"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write(out(), "old program");
        const Result r = run("stratel-slice", QStringList{cube, corner, "-o", out()} + c.more);
        EXPECT_EQ(r.status, 1);
        const QString says =
            QString("\nstratel-slice: nothing to print on the first layer: the first layer of %1 "
                    "that holds a path to extrude begins at X * Y * Z %2 mm: the model touches the %3 only "
                    "at points or edges, and would be printed in mid-air\n")
                .arg(corner, c.z, c.surface);
        EXPECT_TRUE(placesMasked(r.err).endsWith(says.toUtf8())) << r.err.toStdString();
        EXPECT_EQ(contents(out()), "old program");
    }
    // Alone, the cube slices.
    const Result alone = run("stratel-slice", {cube, "-o", out()});
    EXPECT_EQ(alone.status, 0) << alone.err.toStdString();
}

// Each object of a print must print something, and stand on what lies under its own lowest paths: a plate 0.1 mm
// beside a pillar, 10 mm up, would be printed in mid-air, as would a body of one mesh floating beside another, and
// a sheet thinner than a layer beside a cube would be left out. Each is named, and the old program stays.
TEST_F(SliceCommand, ObjectsInMidAirOrPrintingNothingAreNamed)
{
    Project beside;
    const auto place = [&](const QString &model, float x, float y) {
        Obj *o = beside.addObject(model, false);
        o->transform = M44f::translation(x, y, 0) * o->transform;
    };
    // Centred on their places: the pillar's side at x = 21, the plate's at 21.1.
    place(modelFile("pillar.stl", binaryStl(box(0, 0, 0, 1, 1, 15))), 20.5f, 0);
    place(modelFile("plate.stl", binaryStl(box(0, 0, 0, 60, 60, 2))), 51.1f, 10);
    write(file("beside.stprj"), beside.saveToStr(false));
    const QString cube = file("cube.stl");
    ASSERT_EQ(run("stratel-genmesh", {"cube", cube}).status, 0);
    const QString nothing = ": nothing to print: no layer of %1 holds a path to extrude: the model is thinner than a "
                            "layer or a line, or open, and would be left out of the print\n";
    const struct
    {
        const char *name;
        QStringList models;
        QString says;
    } cases[] = {
        {"a plate beside a pillar",
         {file("beside.stprj")},
         "\nstratel-slice: nothing to print on the first layer: the first layer of plate that holds a path to extrude "
         "begins at X * Y * Z 10.2 mm: the model touches what is printed below it only at points or edges, if at all, "
         "and would "
         "be printed in mid-air\n"},
        {"a sheet beside a cube",
         {cube, modelFile("sheet.stl", binaryStl(box(0, 0, 0, 20, 20, 0.05f)))},
         "\nstratel-slice" + nothing.arg(file("sheet.stl"))},
        {"a flat sheet beside a cube",
         {cube, modelFile("flat.stl", binaryStl(box(0, 0, 0, 20, 20, 0)))},
         "\nstratel-slice" + nothing.arg(file("flat.stl"))},
        {"a body of one mesh floating 5 mm over the plate beside another",
         {modelFile("two.stl", binaryStl(joined({box(-20, -5, 0, -10, 5, 10), box(10, -5, 5, 20, 5, 10)})))},
         "\nstratel-slice: nothing to print on the first layer: the first layer of a part of " + file("two.stl") +
             " that holds a path to extrude begins at X * Y * Z 5.2 mm: the model touches what is printed below it "
             "only at "
             "points or edges, if at all, and would be printed in mid-air\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write(out(), "old program");
        const Result r = run("stratel-slice", c.models + QStringList{"-o", out()});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(placesMasked(r.err).endsWith(c.says.toUtf8())) << r.err.toStdString();
        EXPECT_EQ(contents(out()), "old program");
    }
    // A body of one mesh floats whatever the mesh's defects: open, wound inward, beside a body one triangle short;
    // and bodies that meet at a corner or along an edge are two.
    const auto floating = [&](const char *z) {
        return "\nstratel-slice: nothing to print on the first layer: the first layer of a part of " +
               file("body.stl") + " that holds a path to extrude begins at X * Y * Z " + z +
               " mm: the model touches what is printed below it only at points or edges, if at all, and would be "
               "printed in mid-air\n";
    };
    const std::vector<Triangle> onPlate = box(0, 0, 0, 10, 10, 10), up = box(15, 0, 5, 25, 10, 10);
    const struct
    {
        const char *name;
        std::vector<Triangle> mesh;
        QString says;
    } defective[] = {
        {"a box 5 mm up beside a box, one triangle short", joined({onPlate, withoutFirst(up)}), floating("5.2")},
        {"a box 5 mm up beside a box, without its top", joined({onPlate, withoutFaceAt(up, 10)}), floating("5.2")},
        {"a box 5 mm up beside a box, wound inward", joined({onPlate, inward(up)}), floating("5.2")},
        {"an open slab 8 mm up beside a box", joined({onPlate, withoutFaceAt(box(15, 0, 8, 55, 40, 11), 11)}),
         floating("8.2")},
        {"a box 5 mm up beside a box one triangle short", joined({withoutFirst(onPlate), up}), floating("5.2")},
        {"a cube on a cube's corner", joined({box(0, 0, 0, 20, 20, 20), box(20, 20, 20, 40, 40, 40)}),
         floating("20.2")},
        {"a cube beside a cube's top edge", joined({box(0, 0, 0, 20, 20, 20), box(20, 0, 20, 40, 20, 40)}),
         floating("20.2")},
    };
    for (const auto &c : defective) {
        SCOPED_TRACE(c.name);
        const Result r = run("stratel-slice", {modelFile("body.stl", binaryStl(c.mesh)), "-o", out()});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(placesMasked(r.err).endsWith(c.says.toUtf8())) << r.err.toStdString();
    }
    // Bodies of one mesh that rest on the rest of it print: a hollow box's inner wall, a knob sunk into a box's
    // side, a box standing on another.
    const struct
    {
        const char *name;
        std::vector<Triangle> mesh;
    } printable[] = {
        {"a hollow box", joined({box(0, 0, 0, 20, 20, 20), inward(box(2, 2, 2, 18, 18, 18))})},
        {"a knob sunk into a box's side", joined({box(0, 0, 0, 20, 20, 20), box(18, 5, 12, 24, 15, 16)})},
        {"a box on a box", joined({box(0, 0, 0, 20, 20, 10), box(5, 5, 10, 15, 15, 20)})},
        {"a box on a box of the same size", joined({box(0, 0, 0, 20, 20, 10), box(0, 0, 10, 20, 20, 20)})},
        {"a hollow box one triangle short",
         joined({withoutFirst(box(0, 0, 0, 20, 20, 20)), inward(box(2, 2, 2, 18, 18, 18))})},
        // Loose triangles beside a box hold nothing to print, so nothing of them is printed in mid-air.
        {"a stray triangle beside a box", joined({box(0, 0, 0, 20, 20, 20), {{{{30, 0, 5}, {35, 0, 5}, {32, 3, 9}}}}})},
        {"a sheet floating beside a box",
         joined({box(0, 0, 0, 20, 20, 20),
                 {{{{30, 0, 5}, {40, 0, 5}, {40, 10, 5}}}, {{{30, 0, 5}, {40, 10, 5}, {30, 10, 5}}}}})},
    };
    for (const auto &c : printable) {
        SCOPED_TRACE(c.name);
        const Result r = run("stratel-slice", {modelFile("body.stl", binaryStl(c.mesh)), "-o", out()});
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
    }
}

// The lowest and highest Z that the program prints perimeters at.
std::pair<double, double> perimeterHeights(const QByteArray &gcode)
{
    double z = 0, lowest = 1e30, highest = -1e30;
    for (const QByteArray &line : gcode.split('\n')) {
        if (line.trimmed() == ";segType:Perimeter")
            lowest = std::min(lowest, z), highest = std::max(highest, z);
        else if (line.startsWith("G0 ") || line.startsWith("G1 "))
            for (const QByteArray &word : line.trimmed().split(' '))
                if (word.startsWith('Z'))
                    z = word.mid(1).toDouble();
    }
    return {lowest, highest};
}

// What prints otherwise than the scene and the settings show is said as a warning and in the program: a project's
// tile raised 5 mm comes down to the plate, unless generated columns hold it where it stands; a first layer raised
// 2 mm by ZAdjust reaches only a bed that lies that much higher.
TEST_F(SliceCommand, WhatPrintsOtherwiseThanShownIsSaid)
{
    const QString tile = modelFile("tile.stl", binaryStl(box(0, 0, 0, 30, 30, 10)));
    Project raised;
    Obj *o = raised.addObject(tile, false);
    o->transform = M44f::translation(0, 5, 0) * o->transform;
    raised.updateNames();
    write(file("raised.stprj"), raised.saveToStr(false));
    const QString lowered = "the slice starts at Z 5 mm, the lowest point of the objects and supports: everything "
                            "prints 5 mm lower than it stands in the scene, from the plate up";
    const struct
    {
        const char *name;
        QStringList args;
        QString note; // empty: none
        double lowest, highest;
    } cases[] = {
        {"a raised tile", {file("raised.stprj")}, lowered, 0.2, 10},
        {"a raised tile on columns", {file("raised.stprj"), "--supports", "3,45"}, "", 5.2, 15},
        {"a tile on the plate", {tile}, "", 0.2, 10},
        {"a first layer raised by ZAdjust",
         {tile, "--params", modelFile("zadjust.json", R"({"ZAdjust": 2})")},
         "ZAdjust 2 puts the first layer at Z 2.2: it is printed on the bed only where the bed's surface lies 2 mm "
         "above Z 0",
         2.2,
         12},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = run("stratel-slice", c.args + QStringList{"-o", out(), "--threads", "2"});
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        const QByteArray gcode = contents(out());
        if (c.note.isEmpty()) {
            EXPECT_FALSE(r.err.contains("warning")) << r.err.toStdString();
            EXPECT_TRUE(gcode.startsWith("; GCode generated by Stratel\r\nG28"));
        } else {
            EXPECT_TRUE(r.err.contains("stratel-slice: warning: " + c.note.toUtf8() + "\n")) << r.err.toStdString();
            EXPECT_TRUE(gcode.startsWith("; GCode generated by Stratel\r\n; " + c.note.toUtf8() + "\r\n"));
        }
        const auto heights = perimeterHeights(gcode);
        EXPECT_NEAR(heights.first, c.lowest, 1e-3);
        EXPECT_NEAR(heights.second, c.highest, 1e-3);
    }
}

// A shell given twice (an export that wrote a body twice) is the shell: it prints as the shell does, byte for byte.
TEST_F(SliceCommand, AShellGivenTwicePrintsAsTheShell)
{
    const QString sphere = file("sphere.stl");
    ASSERT_EQ(run("stratel-genmesh", {"sphere", sphere, "--triangles", "2000"}).status, 0);
    const QByteArray once[] = {binaryStl(box(0, 0, 0, 20, 20, 20)), contents(sphere)};
    for (const QByteArray &stl : once) {
        const quint32 count = qFromLittleEndian<quint32>(stl.constData() + 80);
        QByteArray twice = stl.left(80);
        uchar doubled[4];
        qToLittleEndian(2 * count, doubled);
        twice += QByteArray(reinterpret_cast<const char *>(doubled), 4) + stl.mid(84) + stl.mid(84);
        const Result single = run("stratel-slice", {modelFile("once.stl", stl), "-o", file("once.gcode")});
        ASSERT_EQ(single.status, 0) << single.err.toStdString();
        const Result repeated = run("stratel-slice", {modelFile("twice.stl", twice), "-o", out()});
        EXPECT_EQ(repeated.status, 0) << repeated.err.toStdString();
        EXPECT_TRUE(contents(out()) == contents(file("once.gcode")));
    }
}

// Objects placed as the editor places them must lie within the build volume; the command names each one that
// does not, and by how much it passes which side.
TEST_F(SliceCommand, BuildVolume)
{
    const QString tile = modelFile("tile.stl", binaryStl(box(0, 0, 0, 60, 60, 10)));
    const QString sphere = file("sphere.stl");
    ASSERT_EQ(run("stratel-genmesh", {"sphere", sphere, "--triangles", "100"}).status, 0);
    QStringList spheres;
    for (int i = 0; i < 40; ++i)
        spheres << sphere;
    const QString edge = modelFile("edge.stl", binaryStl(box(0, 0, 0, 50, 40, 10)));
    auto params = [&](const QString &name, const QByteArray &json) {
        write(file(name), json);
        return file(name);
    };
    // Projects: a tile in the middle, then an object without a name or a support column, 200 mm to the right.
    auto project = [&](const QString &name, bool column) {
        Project p;
        p.addObject(tile, false);
        if (column) {
            p.supports << SupportBar(V3f(200, 10, 0), V3f(200, 0, 0), 2);
        } else {
            Obj *unnamed = p.addObject(tile, false);
            unnamed->name.clear();
            unnamed->transform = M44f::translation(200, 0, 0) * unnamed->transform;
        }
        p.updateNames();
        write(file(name), p.saveToStr(false));
        return file(name);
    };
    // A project whose tile reaches down through the plate, as a typed move or a reset of a turned part can leave it.
    auto sunk = [&](const QString &name, float depth) {
        Project p;
        Obj *o = p.addObject(tile, false);
        o->transform = o->transform * M44f::translation(0, -depth, 0);
        p.updateNames();
        write(file(name), p.saveToStr(false));
        return file(name);
    };
    const QString noSkirt = params("noskirt.json", R"({"SkirtEnable": false})");
    const QString brim = params("brim.json", R"({"SkirtEnable": false, "BrimEnable": true})");
    const QString raft = params("raft.json", R"({"SkirtEnable": false, "RaftEnable": true})");
    const struct
    {
        const char *name;
        QStringList args;
        int status;
        QStringList says;
    } cases[] = {
        // Copies go right, left, front and back of the first, 10 mm apart: on a 150 mm bed each passes by 25.
        {"each side",
         {tile, tile, tile, tile, tile, "--bed", "150,150,100"},
         1,
         {"tile(2) reaches 25 mm beyond the right side of the 150 x 150 x 100 mm build volume",
          "tile(3) reaches 25 mm beyond the left side of", "tile(4) reaches 25 mm beyond the front of",
          "tile(5) reaches 25 mm beyond the back of", "4 of 5 objects reach beyond the build volume"}},
        {"too wide for both sides",
         {modelFile("wide.stl", binaryStl(box(0, 0, 0, 300, 20, 20)))},
         1,
         {"wide reaches 25 mm beyond the left side and 25 mm beyond the right side of the 250 x 200 x 200 mm"}},
        {"tall part",
         {modelFile("tall.stl", binaryStl(box(0, 0, 0, 20, 20, 300)))},
         1,
         {"tall reaches 100 mm beyond the top of the 250 x 200 x 200 mm build volume"}},
        {"sunk into the plate",
         {sunk("sunk.stprj", 5)},
         1,
         {"tile reaches 5 mm below the plate of the 250 x 200 x 200 mm build volume",
          "1 of 1 objects reach beyond the build volume"}},
        {"many arranged copies", spheres, 1, {"sphere(40) reaches", "of 40 objects reach beyond the build volume"}},
        {"an object without a name",
         {project("unnamed.stprj", false)},
         1,
         {"object 2 reaches ", " beyond the right side of the 250 x 200 x 200 mm build volume",
          "1 of 2 objects reach beyond the build volume"}},
        {"a support column",
         {project("column.stprj", true)},
         1,
         {"support column 1 reaches 76 mm beyond the right side of the 250 x 200 x 200 mm build volume",
          "1 of 1 support columns reach beyond the build volume"}},
        {"exactly at every edge",
         {edge, "--bed", "50,40,10", "--params", noSkirt, "--threads", "2"},
         0,
         {"out.gcode: 50 layers"}},
        // What is printed counts, not only the objects: the skirt and the brim run around them, the raft lifts them.
        {"skirt around an object at every edge",
         {edge, "--bed", "50,40,10"},
         1,
         {"the Skirt paths reach ", " beyond the left side and ",
          " beyond the front of the 50 x 40 x 10 mm build volume", "the printed paths reach beyond the build volume"}},
        {"brim around an object at every edge",
         {edge, "--bed", "50,40,10", "--params", brim},
         1,
         {"the Skirt paths reach ", "the printed paths reach beyond the build volume"}},
        // Lengths to the hundredth, as a user reads them, not to the float's seven digits.
        {"raft under an object as tall as the volume",
         {edge, "--bed", "100,100,10.443", "--params", raft},
         1,
         {"the Perimeter paths reach 0.56 mm beyond the top of the 100 x 100 x 10.44 mm build volume"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write(out(), "old program");
        const Result r = run("stratel-slice", c.args + QStringList{"-o", out()});
        EXPECT_EQ(r.status, c.status) << r.err.toStdString();
        for (const QString &s : c.says)
            EXPECT_TRUE((r.out + r.err).contains(s.toUtf8())) << s.toStdString() << "\n" << r.err.toStdString();
        if (c.status) {
            EXPECT_EQ(contents(out()), "old program");
            EXPECT_FALSE(r.err.contains("tile(1)"));
        }
    }
}

// Every load error names its file; a folder is called one.
TEST_F(SliceCommand, LoadErrorsNameTheFile)
{
    const QString folder = file("models.stl"), fifo = file("fifo.stl"), loop = file("loop.stl");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link("round.stl", loop) && QFile::link("loop.stl", file("round.stl")));
    const struct
    {
        QString path;
        QString says;
    } cases[] = {
        {folder, folder + ": a folder, not a model file"},
        {file("missing.stl"), file("missing.stl") + ": no such file"},
        {loop, "\"" + loop + "\" is a loop of symbolic links that leads to no file"},
        // At once, though no one writes to it.
        {fifo, fifo + ": \"" + fifo + "\" is a FIFO, not a mesh file: only regular files can be opened"},
        {modelFile("empty.stl", ""), file("empty.stl") + ": STL loader: empty file."},
        {modelFile("short.stl", binaryStl(box(0, 0, 0, 1, 1, 1), 13)),
         file("short.stl") + ": STL loader: Corrupt BinarySTL, triangleCnt > filesize (the header counts 13 "
                             "triangles, the file's 684 bytes hold 12)"},
        {modelFile("huge.stl", binaryStl(box(0, 0, 0, 1, 1, 1), 0x80000000LL)),
         file("huge.stl") + ": STL loader: Corrupt BinarySTL, triangleCnt > filesize (the header counts 2147483648 "
                            "triangles, the file's 684 bytes hold 12)"},
        // A number no float holds would read as 0 and deform the model: the line is named.
        {modelFile("huge.obj", "v 0 0 0\nv 10 0 0\nv 0 10 1e400\nf 1 2 3\n"),
         file("huge.obj") + ": OBJ loader: line 3: \"1e400\" does not fit a float"},
        {modelFile("word.obj", "v 0 0 0\nv ten 0 0\nv 0 10 0\nf 1 2 3\n"),
         file("word.obj") + ": OBJ loader: line 2: \"ten\" is not a number"},
        {modelFile("wide.stl", asciiStl({{{{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}}}).replace("vertex 10 ", "vertex 1e39 ")),
         file("wide.stl") + ": STL loader: line 5: \"1e39\" does not fit a float"},
        {modelFile("nan.stl",
                   asciiStl({{{{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}}}).replace("vertex 0 10 ", "vertex 0 nan ")),
         file("nan.stl") + ": STL loader: line 6: \"nan\" is not a finite number"},
        {modelFile("points.obj", "v 0 0 0\nv 10 0 0\nv 0 10 0\n"), file("points.obj") + ": no triangles in the file"},
        {modelFile("part.ply", "ply\n"), file("part.ply") + ": unsupported extension: .ply"},
        {modelFile("prose.stl", "no triangles here\n"), file("prose.stl") + ": no triangles in the file"},
    };
    for (const auto &c : cases) {
        const Result r = run("stratel-slice", {model(), c.path, "-o", out()});
        EXPECT_EQ(r.status, 1) << c.path.toStdString();
        EXPECT_EQ(r.err, "stratel-slice: " + c.says.toUtf8() + "\n");
        EXPECT_FALSE(QFile::exists(out())) << c.path.toStdString();
    }
}

TEST_F(SliceCommand, TimingTableOnlyWhenVerbose)
{
    for (const bool verbose : {false, true}) {
        QStringList args = {model(), "-o", out(), "--threads", "2"};
        if (verbose)
            args << "--verbose";
        const Result r = run("stratel-slice", args);
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("stratel-slice: 100%\n"));
        EXPECT_EQ(r.err.contains("TOTAL"), verbose) << r.err.toStdString();
        if (!verbose)
            continue;
        // The slicer's table names the steps of the cut; the table of the whole run names the reading, the checks of
        // the triangles and bodies, and the slice as one of them, so that a slow step before or after the cut shows.
        const int whole = r.err.indexOf("stratel-slice: the steps of the whole run:\n");
        ASSERT_GE(whole, 0) << r.err.toStdString();
        const QString cut = r.err.left(whole), run = r.err.mid(whole);
        for (const char *step : {"SliceFaces", "WeldCorners", "SurfaceTriangles", "RepeatedTriangles", "CutTriangles"})
            EXPECT_TRUE(cut.contains(QString(" %1\r\n").arg(step))) << step << "\n" << cut.toStdString();
        for (const char *step :
             {"ReadFile", "ParseMesh", "OrientationVote", "SurfaceTriangles", "MeshHash", "PlaceMesh", "ArrangeObjects",
              "Slice", "CheckObjectsInVolume", "CheckObjectsStand", "MeshParts", "CheckPrintedVolume"})
            EXPECT_TRUE(run.contains(QString(" %1\r\n").arg(step))) << step << "\n" << run.toStdString();
        EXPECT_TRUE(run.contains(" TOTAL\r\n")) << run.toStdString();
    }
}

TEST(GenMesh, HelpAndOutputNames)
{
    const Result help = run("stratel-genmesh", {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.startsWith("usage: stratel-genmesh")) << help.out.toStdString();
    EXPECT_TRUE(help.err.isEmpty());
    EXPECT_EQ(run("stratel-genmesh", {}).status, 2);

    QTemporaryDir dir;
    // Binary STL unless the name ends in .obj; 16 triangles of 50 bytes behind the 84-byte header.
    for (const char *name : {"cube.stl", "cube", "cube.bin", "cube.obj"}) {
        const Result r = run("stratel-genmesh", {"cube", dir.filePath(name)});
        EXPECT_EQ(r.status, 0) << name << ": " << r.err.toStdString();
        const QByteArray bytes = contents(dir.filePath(name));
        if (QByteArray(name).endsWith(".obj")) {
            EXPECT_TRUE(bytes.startsWith("v ")) << name;
        } else {
            EXPECT_TRUE(bytes.startsWith("STL export ") && bytes.size() == 84 + 16 * 50) << name;
        }
    }
    const Result blocked = run("stratel-genmesh", {"cube", dir.filePath("cube.stl/inside.stl")});
    EXPECT_EQ(blocked.status, 1);
    EXPECT_TRUE(blocked.err.endsWith(": Not a directory\n")) << blocked.err.toStdString();
}

// The corners' box of a binary STL file: min x, y, z, then max x, y, z.
std::vector<float> stlBox(const QByteArray &bytes)
{
    std::vector<float> box{1e30f, 1e30f, 1e30f, -1e30f, -1e30f, -1e30f};
    for (int at = 84 + 12; at + 36 <= bytes.size(); at += 50)
        for (int k = 0; k < 9; ++k) {
            float v;
            std::memcpy(&v, bytes.constData() + at + 4 * k, 4);
            box[size_t(k % 3)] = std::min(box[size_t(k % 3)], v);
            box[size_t(k % 3 + 3)] = std::max(box[size_t(k % 3 + 3)], v);
        }
    return box;
}

TEST(GenMesh, FitScalesDownIntoTheModelsFrame)
{
    QTemporaryDir dir;
    const QString cube = dir.filePath("cube.stl"), moved = dir.filePath("moved.stl");
    ASSERT_EQ(run("stratel-genmesh", {"cube", cube}).status, 0);
    // The 20 mm cube, off the axis and lifted, comes back centred and standing on z = 0.
    QByteArray bytes = contents(cube);
    for (int at = 84 + 12; at + 36 <= bytes.size(); at += 50)
        for (int k = 0; k < 9; ++k) {
            float v;
            std::memcpy(&v, bytes.constData() + at + 4 * k, 4);
            v += k % 3 == 0 ? 70.0f : 5.0f;
            std::memcpy(bytes.data() + at + 4 * k, &v, 4);
        }
    QFile f(moved);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
    f.close();
    struct Case
    {
        const char *size;
        float side;
    };
    for (const Case &c : {Case{"5", 5}, Case{"100", 20}}) {
        const QString out = dir.filePath(QString("fit-%1.stl").arg(c.size));
        const Result r = run("stratel-genmesh", {"fit", moved, out, "--size", c.size});
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        const std::vector<float> box = stlBox(contents(out));
        const std::vector<float> want{-c.side / 2, -c.side / 2, 0, c.side / 2, c.side / 2, c.side};
        for (size_t k = 0; k < 6; ++k)
            EXPECT_NEAR(box[k], want[k], 1e-4f) << c.size << ", coordinate " << k;
    }
    EXPECT_EQ(run("stratel-genmesh", {"fit", dir.filePath("none.stl"), dir.filePath("x.stl"), "--size", "5"}).status,
              1);
    EXPECT_EQ(run("stratel-genmesh", {"fit", moved, dir.filePath("x.stl"), "--size", "0"}).status, 2);
    EXPECT_EQ(run("stratel-genmesh", {"fit", moved, dir.filePath("x.stl")}).status, 2);
}

// Every STL is Z up whatever its first bytes say, the text readers take any white space and a byte-order mark,
// and a triangle without area counts in no size: each model here is a 10 x 10 x 40 mm tower (200 layers of
// 0.2 mm) or a 20 mm cube (100). What the reader passed over, and a unit it guessed, is said on stderr.
TEST_F(SliceCommand, ModelsComeInUprightAtTheirSizeAndSaySo)
{
    const std::vector<Triangle> tower = box(0, 0, 0, 10, 10, 40), cube = box(0, 0, 0, 20, 20, 20);
    QByteArray solidHeader = binaryStl(tower);
    solidHeader.replace(0, 11, "solid Part1");
    // OBJ is taken as it is, Y up.
    QByteArray towerObj;
    for (const Triangle &t : tower)
        for (const auto &c : t)
            towerObj += "v " + QByteArray::number(c[0]) + ' ' + QByteArray::number(c[2]) + ' ' +
                        QByteArray::number(-c[1]) + '\n';
    for (int i = 0; i < int(tower.size()); ++i)
        towerObj += "f " + QByteArray::number(3 * i + 1) + ' ' + QByteArray::number(3 * i + 2) + ' ' +
                    QByteArray::number(3 * i + 3) + '\n';
    const Triangle point300 = {{{300, 300, 300}, {300, 300, 300}, {300, 300, 300}}};
    const Triangle point100 = {{{100, 100, 100}, {100, 100, 100}, {100, 100, 100}}};
    const QByteArray text = asciiStl(tower);
    const struct
    {
        const char *name;
        QByteArray bytes;
        int layers;
        QString warning; // after "stratel-slice: warning: PATH: "
    } cases[] = {
        {"binary, header solid Part1.stl", solidHeader, 200, ""},
        {"ascii, solid.stl", asciiStl(tower).replace("solid box\n", "solid\n"), 200, ""},
        {"ascii, solid tab.stl", asciiStl(tower).replace("solid box\n", "solid\tbox\n"), 200, ""},
        {"ascii, blanks first.stl", "   " + asciiStl(tower), 200, ""},
        {"ascii, tabs.stl", QByteArray(asciiStl(tower)).replace("vertex ", "vertex\t").replace(' ', '\t'), 200, ""},
        {"ascii, mark.stl", "\xEF\xBB\xBF" + asciiStl(tower), 200, ""},
        {"tower.obj", towerObj, 200, ""},
        {"mark.obj", "\xEF\xBB\xBF" + towerObj, 200, ""},
        {"tabs.obj", QByteArray(towerObj).replace(' ', '\t'), 200, ""},
        {"cr.obj", QByteArray(towerObj).replace('\n', '\r'), 200, ""},
        {"faces first.obj", towerObj.mid(towerObj.indexOf("f ")) + towerObj.left(towerObj.indexOf("f ")), 200, ""},
        {"point at 300.stl", binaryStl(joined({cube, {point300}})), 100, ""},
        {"point at 100.stl", binaryStl(joined({cube, {point100}})), 100, ""},
        {"cut.stl", text.left(text.size() - 40), 200,
         "the ASCII STL ends without its \"endsolid\" line, so it may be cut short; the 11 triangles before its end "
         "are read"},
        {"bead.stl", binaryStl(box(0, 0, 0, 3, 2, 1)), 127,
         "the model measures 3 x 2 x 1 mm, under 4 mm on its largest side: taken as modelled in inches, it is scaled "
         "by 25.4 to 76.2 x 50.8 x 25.4 mm"},
        {"rod.stl", binaryStl(box(0, 0, 0, 401, 10, 10)), 5,
         "the model measures 401 x 10 x 10 mm, over 400 mm on its largest side: taken as modelled in tenths of a "
         "millimetre, it is scaled by 0.1 to 40.1 x 1 x 1 mm"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = modelFile(c.name, c.bytes);
        const Result r = run("stratel-slice", {path, "-o", out(), "--threads", "2"});
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.contains(QString(": %1 layers,").arg(c.layers).toUtf8())) << r.out.toStdString();
        if (c.warning.isEmpty())
            EXPECT_FALSE(r.err.contains("warning")) << r.err.toStdString();
        else
            EXPECT_TRUE(r.err.startsWith("stratel-slice: warning: " + path.toUtf8() + ": " + c.warning.toUtf8() + "\n"))
                << r.err.toStdString();
    }
}

} // namespace test_slicecommand
