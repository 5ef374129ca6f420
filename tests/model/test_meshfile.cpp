#include "slicer/model/meshfile.h"
#include "tests/model/meshtestsupport.h"
#include "tests/support/testsupport.h"

#include "common/files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace test_meshfile {

using namespace meshtest;

const std::vector<std::vector<float>> oneTriangle = {{1, 2, 3, 4, 5, 6, 7, 8, 10}};

Faces stl(const QByteArray &bytes)
{
    Faces m;
    loadStl(m, bytes);
    return m;
}

Faces obj(const QByteArray &bytes)
{
    Faces m;
    loadObj(m, bytes);
    return m;
}

QByteArray asciiTriangle(const QByteArray &start, const QByteArray &eol = "\n")
{
    return start + eol + " facet normal 0 0 1" + eol + "  outer loop" + eol + "   vertex 1 2 3" + eol +
           "   vertex 4 5 6" + eol + "   vertex 7 8 9" + eol + "  endloop" + eol + " endfacet" + eol + "endsolid" + eol;
}

QByteArray toHex(const QByteArray &b)
{
    return b.toHex(' ');
}

// Every STL is Z up, whatever its header: CAD programs write their part's name after "solid" in binary files.
TEST(BinaryStl, EveryHeaderIsReadZUp)
{
    const std::vector<float> zUpToYUp = {1, 3, -2, 4, 6, -5, 7, 10, -8};
    const QByteArray headers[] = {"solid part",
                                  "  solid part",
                                  "solid",
                                  "solid Part1",
                                  "solidpart",
                                  "Solid part",
                                  "STL export ",
                                  "",
                                  QByteArray("solid").leftJustified(80, ' ')};
    for (const QByteArray &header : headers) {
        const Faces m = stl(binaryStl(header, 1, oneTriangle));
        ASSERT_EQ(m.faces.size(), 1) << header.constData();
        EXPECT_EQ(corners(m, 0), zUpToYUp) << header.constData();
        EXPECT_EQ(m.faces[0].n, triangleNormal(m.faces[0].a, m.faces[0].b, m.faces[0].c));
    }
}

// A 10 x 10 x 40 mm tower whose binary header begins "solid ": it stands 40 mm tall, not 10 mm on its side.
TEST(BinaryStl, ATowerWithASolidHeaderStandsUpright)
{
    std::vector<std::vector<float>> records;
    for (const Face &f : Faces::box(box(0, 0, 0, 10, 10, 40)).faces)
        records.push_back({f.a.x, f.a.y, f.a.z, f.b.x, f.b.y, f.b.z, f.c.x, f.c.y, f.c.z});
    for (const QByteArray &header : {QByteArray("solid Part1"), QByteArray("Part1")}) {
        const Box3f b = stl(binaryStl(header, int(records.size()), records)).boundingBox();
        EXPECT_EQ(b.max - b.min, V3f(10, 40, 10)) << header.constData();
    }
}

TEST(BinaryStl, CountRules)
{
    const std::vector<std::vector<float>> two = {{1, 2, 3, 4, 5, 6, 7, 8, 10}, {0, 0, 0, 1, 0, 0, 0, 1, 0}};
    EXPECT_EQ(stl(binaryStl("x", 2, two)).faces.size(), 2);
    EXPECT_EQ(stl(binaryStl("x", 1, two)).faces.size(), 1); // bytes after the counted records are ignored
    EXPECT_EQ(stl(binaryStl("x", 0, two)).faces.size(), 0);
    // The count is unsigned: 2^31 and more are counts the file cannot hold, not negative ones that read as none.
    const auto mismatch = [](qint64 counted, int bytes, int held) {
        return QString("STL loader: Corrupt BinarySTL, triangleCnt > filesize (the header counts %1 triangles, the "
                       "file's %2 bytes hold %3)")
            .arg(counted)
            .arg(bytes)
            .arg(held)
            .toStdString();
    };
    EXPECT_EQ(thrownText([&] { stl(binaryStl("x", 3, two)); }), mismatch(3, 184, 2));
    EXPECT_EQ(thrownText([&] { stl(binaryStl("x", qint32(0x80000000u), two)); }), mismatch(2147483648LL, 184, 2));
    EXPECT_EQ(thrownText([&] { stl(binaryStl("x", -5, two)); }), mismatch(4294967291LL, 184, 2));
    QByteArray cut = binaryStl("x", 2, two);
    cut.chop(1);
    EXPECT_EQ(thrownText([&] { stl(cut); }), mismatch(2, 183, 1));
    // A count whose high byte is 10 or more (and below 0x80) is not binary: as text it holds nothing.
    EXPECT_EQ(stl(binaryStl("x", 0x0A000000, two)).faces.size(), 0);
    EXPECT_EQ(thrownText([&] { stl(QByteArray()); }), "STL loader: empty file.");
}

TEST(BinaryStl, CountAgainstSize)
{
    // What the reader takes from the header, told from its first 84 bytes and the size: a file that holds more
    // records than it counts, or bytes beyond them, still reads its count.
    const std::vector<std::vector<float>> two = {{1, 2, 3, 4, 5, 6, 7, 8, 10}, {0, 0, 0, 1, 0, 0, 0, 1, 0}};
    const struct
    {
        const char *name;
        QByteArray bytes;
        qint64 count;
    } cases[] = {
        {"exact", binaryStl("x", 2, two), 2},
        {"fewer counted", binaryStl("x", 1, two), 1},
        {"bytes beyond the records", binaryStl("x", 2, two) + "tail", 2},
        {"more counted than held", binaryStl("x", 3, two), -1},
        {"negative count", binaryStl("x", -5, two), -1},
        {"high count byte: text", binaryStl("x", 0x0A000000, two), -1},
        {"text", asciiTriangle("solid t"), -1},
        {"shorter than a header", QByteArray(83, '\0'), -1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(binaryStlCount(c.bytes.left(84), c.bytes.size()), c.count) << c.name;
        EXPECT_EQ(binaryStlCount(c.bytes, c.bytes.size()), c.count) << c.name;
    }
}

TEST(MeshFiles, NonFiniteBinaryCornersAreRefused)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const struct
    {
        const char *name;
        QByteArray bytes;
        const char *says;
    } cases[] = {
        {"NaN", binaryStl("x", 1, {{1, 2, 3, 4, 5, 6, 7, 8, nan}}),
         "Faces::importFile() non-finite coordinates in triangle 1"},
        {"infinity", binaryStl("x", 2, {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {inf, 2, 3, 4, 5, 6, 7, 8, 9}}),
         "Faces::importFile() non-finite coordinates in triangle 2"},
    };
    for (const auto &c : cases) {
        Faces m;
        EXPECT_EQ(thrownText([&] { m.importFile(c.bytes, ".stl"); }), c.says) << c.name;
    }
}

// A number in a text mesh that no float holds would read as 0 and deform the model without a word: the readers
// refuse it and name the line. Numbers the readers pass over (a fourth vertex of a loop, tokens after the third
// coordinate) are not read.
TEST(MeshFiles, NumbersThatNoFloatHoldsAreRefusedNamingTheLine)
{
    const QByteArray objFaces = "f 1 2 3\n";
    const struct
    {
        const char *name;
        QByteArray bytes;
        const char *suffix;
        const char *says;
    } cases[] = {
        {"OBJ overflow", "v 0 0 0\nv 1 0 0\n# comment\nv 0 1e400 0\n" + objFaces, ".obj",
         "OBJ loader: line 4: \"1e400\" does not fit a float"},
        {"OBJ beyond float, within double", "v 0 0 0\r\nv -1e39 0 0\r\nv 0 1 0\r\n" + objFaces, ".obj",
         "OBJ loader: line 2: \"-1e39\" does not fit a float"},
        {"OBJ unused vertex", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv nan 0 0\n" + objFaces, ".obj",
         "OBJ loader: line 4: \"nan\" is not a finite number"},
        {"OBJ word", "v 0 0 0\nv 1 zero 0\nv 0 1 0\n" + objFaces, ".obj",
         "OBJ loader: line 2: \"zero\" is not a number"},
        {"OBJ decimal comma", "v 0 0 0\nv 1 0 0\nv 0 0,5 0\n" + objFaces, ".obj",
         "OBJ loader: line 3: \"0,5\" is not a number"},
        {"STL overflow", asciiTriangle("solid t").replace("vertex 4 5 6", "vertex 4 1e400 6"), ".stl",
         "STL loader: line 5: \"1e400\" does not fit a float"},
        {"STL overflow, CRLF", asciiTriangle("solid t", "\r\n").replace("vertex 7 8 9", "vertex 7 8 9e38"), ".stl",
         "STL loader: line 6: \"9e38\" does not fit a float"},
        {"STL infinity", asciiTriangle("solid t").replace("vertex 1 2 3", "vertex -inf 2 3"), ".stl",
         "STL loader: line 4: \"-inf\" is not a finite number"},
        {"STL tab inside a token", asciiTriangle("solid t").replace("vertex 1 2 3", "vertex 1\v2x 3"), ".stl",
         "STL loader: line 4: \"2x\" is not a number"},
        {"STL word", asciiTriangle("solid t").replace("vertex 1 2 3", "vertex 1 x 3"), ".stl",
         "STL loader: line 4: \"x\" is not a number"},
    };
    for (const auto &c : cases) {
        Faces m;
        EXPECT_EQ(thrownText([&] { m.importFile(c.bytes, c.suffix); }), c.says) << c.name;
    }

    const struct
    {
        const char *name;
        QByteArray bytes;
        const char *suffix;
        std::vector<float> corners;
    } accepted[] = {
        {"OBJ edge numbers",
         "v 0 0 0\nv 1e-400 +.5 3.4028235e38\nv -0 1E2 7. extra 1e400\n" + objFaces,
         ".obj",
         {0, 0, 0, 0, 0.5f, std::numeric_limits<float>::max(), -0.0f, 100, 7}},
        {"STL fourth vertex of a dropped loop",
         asciiTriangle("solid t").replace("vertex 7 8 9", "vertex 7 8 9\nvertex 1e400 0 0") + asciiTriangle(""),
         ".stl",
         {1, 3, -2, 4, 6, -5, 7, 9, -8}},
    };
    for (const auto &c : accepted) {
        Faces m;
        if (QByteArray(c.suffix) == ".obj")
            loadObj(m, c.bytes);
        else
            loadStl(m, c.bytes);
        ASSERT_EQ(m.faces.size(), 1) << c.name;
        EXPECT_EQ(corners(m, 0), c.corners) << c.name;
    }
}

// What every program reads for a new object: a file without a single triangle is no model, and a binary STL whose
// header counts fewer triangles than it holds, or an ASCII STL cut off before its end, is read with a warning.
TEST(MeshFiles, ImportForAnObjectRefusesAnEmptyMeshAndWarnsOfACountBelowTheSize)
{
    const std::vector<std::vector<float>> twelveTriangles(12, oneTriangle[0]);
    const QByteArray twelve = binaryStl("x", 12, twelveTriangles);
    const struct
    {
        const char *name;
        QByteArray bytes;
        const char *says; // the refusal, or the warning
        int triangles;
    } cases[] = {
        {"no triangles.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\n", "no triangles in the file", 0},
        {"prose.stl", "no triangles here\n", "no triangles in the file", 0},
        {"counts 3.stl", binaryStl("x", 3, twelveTriangles),
         "the binary STL header counts 3 triangles but the file's 684 bytes hold 12; 3 are read", 3},
        {"extra bytes.stl", binaryStl("x", 1, oneTriangle) + "tail",
         "the binary STL header counts 1 triangles but the file's 138 bytes hold 1 and 4 bytes more; 1 are read", 1},
        {"whole.stl", twelve, "", 12},
        {"whole.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "", 1},
        {"whole ascii.stl", asciiTriangle("solid t"), "", 1},
        {"upper case ascii.stl", asciiTriangle("solid t").toUpper(), "", 1},
        {"cut ascii.stl",
         asciiTriangle("solid t").chopped(9) + " facet normal 0 0 1\n  outer loop\n   vertex 1 2 3\n   ver",
         "the ASCII STL ends without its \"endsolid\" line, so it may be cut short; the 1 triangles before its end "
         "are read",
         1},
    };
    for (const auto &c : cases) {
        const QString path = testsupport::writeTempFile(c.name, c.bytes);
        if (c.triangles == 0) {
            EXPECT_EQ(thrownText([&] { importMesh(path); }), c.says) << c.name;
            continue;
        }
        const MeshImport imported = importMesh(path);
        EXPECT_EQ(imported.mesh.faces.size(), c.triangles) << c.name;
        EXPECT_EQ(imported.warnings.join('|').toStdString(), c.says) << c.name;
    }
}

TEST(AsciiStl, LinesTokensAndConversion)
{
    const std::vector<float> zUpToYUp = {1, 3, -2, 4, 6, -5, 7, 9, -8};
    struct Case
    {
        const char *name;
        QByteArray bytes;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {"LF", asciiTriangle("solid t"), zUpToYUp},
        {"CRLF", asciiTriangle("solid t", "\r\n"), zUpToYUp},
        {"space before solid", asciiTriangle(" solid t"), zUpToYUp},
        {"tab after solid", asciiTriangle("solid\tt"), zUpToYUp},
        {"solid alone", asciiTriangle("solid"), zUpToYUp},
        {"no solid line", asciiTriangle("facets"), zUpToYUp},
        {"tabs between coordinates", asciiTriangle("solid t").replace(" 1 2 3", "\t1\t2\t3"), zUpToYUp},
        {"byte-order mark", "\xEF\xBB\xBF" + asciiTriangle("solid t"), zUpToYUp},
        {"CR alone", asciiTriangle("solid t", "\r"), zUpToYUp},
        {"upper case", asciiTriangle("solid t").toUpper(), zUpToYUp},
        {"tabs and blanks around lines", asciiTriangle("solid t").replace("   vertex", "\t vertex  "), zUpToYUp},
        {"a missing token reads 0",
         asciiTriangle("solid t").replace("vertex 1 2 3", "vertex 1 2"),
         {1, 0, -2, 4, 6, -5, 7, 9, -8}},
        {"no line end at the end", asciiTriangle("solid t").chopped(1), zUpToYUp},
    };
    for (const Case &c : cases) {
        const Faces m = stl(c.bytes);
        ASSERT_EQ(m.faces.size(), 1) << c.name;
        EXPECT_EQ(corners(m, 0), c.expected) << c.name;
    }
}

TEST(AsciiStl, LoopsWithOtherThanThreeVerticesAreDropped)
{
    QByteArray text = "solid x\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 1 1 0\nvertex 0 1 0\nendloop\n"
                      "outer loop\nvertex 0 0 0\nvertex 1 0 0\nendloop\n"
                      "outer loop\nvertex 5 0 0\nvertex 6 0 0\nvertex 6 1 0\nendloop\n";
    const Faces m = stl(text);
    ASSERT_EQ(m.faces.size(), 1);
    EXPECT_EQ(m.faces[0].a, V3f(5, 0, -0.0f));
}

TEST(AsciiStl, TextThatLooksBinaryAtOffset83IsStillText)
{
    // The solid name pushes a tab or a UTF-8 byte to offset 83, where a binary file keeps the high byte of
    // its count.
    for (char at83 : {'\t', char(0xC3)}) {
        QByteArray name = QByteArray("solid ") + QByteArray(83 - 6, 'n');
        name.append(at83);
        if (at83 == char(0xC3))
            name.append(char(0xA9));
        const QByteArray text = asciiTriangle(name);
        ASSERT_EQ(text[83], at83);
        const Faces m = stl(text);
        ASSERT_EQ(m.faces.size(), 1) << int(uchar(at83));
        EXPECT_EQ(m.faces[0].a, V3f(1, 3, -2));
    }
    // A damaged binary file whose header happens to start with "solid" still reports the damage.
    QByteArray cut = binaryStl("solid part", 2, oneTriangle);
    EXPECT_EQ(thrownText([&] { stl(cut); }).rfind("STL loader: Corrupt BinarySTL, triangleCnt > filesize (", 0), 0u);
}

TEST(Obj, VerticesFacesAndIndexForms)
{
    const QByteArray verts = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";
    struct Case
    {
        const char *name;
        QByteArray faces;
        std::vector<std::vector<float>> expected;
    };
    const std::vector<float> t123 = {0, 0, 0, 1, 0, 0, 1, 1, 0};
    const std::vector<float> t134 = {0, 0, 0, 1, 1, 0, 0, 1, 0};
    const std::vector<float> t234 = {1, 0, 0, 1, 1, 0, 0, 1, 0};
    const Case cases[] = {
        {"plain", "f 1 2 3\n", {t123}},
        {"texture and normal indices", "f 1/1/1 2/2/2 3/3/3\n", {t123}},
        {"empty texture index", "f 1//1 2//2 3//3\n", {t123}},
        {"negative indices", "f -3 -2 -1\n", {t234}},
        {"quad fan", "f 1 2 3 4\n", {t123, t134}},
        {"CRLF and extra blanks", "f  1 2   3 \r\n", {t123}},
        {"CR alone", "f 1 2 3\rf 1 3 4\r", {t123, t134}},
        {"two corners only", "f 1 2\n", {}},
        {"tab separated", "f\t1\t2 3\n", {t123}},
        {"comment after the corners", "f 1 2 3 # the first\nf 1 3 4#the second\n", {t123, t134}},
    };
    for (const Case &c : cases) {
        const Faces m = obj(verts + c.faces);
        ASSERT_EQ(m.faces.size(), int(c.expected.size())) << c.name;
        for (int i = 0; i < m.faces.size(); ++i)
            EXPECT_EQ(corners(m, i), c.expected[i]) << c.name;
    }
    // Tabs in the vertex lines too, and a byte-order mark before the first one, which must not cost it.
    const Faces tabs = obj("\xEF\xBB\xBFv\t0 0 0\nv\t1\t0\t0\nv 1 1 0\t\nf 1 2 3\n");
    ASSERT_EQ(tabs.faces.size(), 1);
    EXPECT_EQ(corners(tabs, 0), t123);
}

// A face that names no vertex would leave a hole without a word: the file is refused, naming the line.
TEST(Obj, FacesThatNameNoVertexAreRefusedNamingTheLine)
{
    const QByteArray verts = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";
    const struct
    {
        QByteArray faces;
        const char *says;
    } cases[] = {
        {"f 1 2 3\nf 0 1 2\n", "OBJ loader: line 6: face corner 0: vertices count from 1"},
        {"f 1 2 5\n", "OBJ loader: line 5: face corner 5 names no vertex (the file has 4)"},
        {"f 1 2 3\r\n# note\r\nf 1 2 99999999999\r\n",
         "OBJ loader: line 7: face corner 99999999999 names no vertex (the file has 4)"},
        {"f -5 1 2\n", "OBJ loader: line 5: face corner -5 reaches back past the first vertex (4 are read before it)"},
        {"f 1 2 x\n", "OBJ loader: line 5: face corner \"x\" is not a vertex number"},
        // The first line at fault is named, a face waiting for later vertices among them.
        {"f 1 2 9\nf 0 1 2\nf -9 1 2\n", "OBJ loader: line 5: face corner 9 names no vertex (the file has 4)"},
        {"f 1 2 3\nf -9 1 2\nf 1 2 9\n",
         "OBJ loader: line 6: face corner -9 reaches back past the first vertex (4 are read before it)"},
        {"f 1 2 3.0\n", "OBJ loader: line 5: face corner \"3.0\" is not a vertex number"},
    };
    for (const auto &c : cases) {
        Faces m;
        EXPECT_EQ(thrownText([&] { m.importFile(verts + c.faces, ".obj"); }), c.says) << c.faces.constData();
    }
}

// Positive corners name vertices anywhere in the file; negative ones count back from the vertices read so far.
TEST(Obj, FacesMayComeBeforeTheirVertices)
{
    const Faces m = obj("f 1 2 4\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf -1 -2 -3\nv 0 0 1\nvn 0 0 1\n"
                        "vt 0 0 0\nv 1 1\ng x y z\n# a b c\n");
    // The face that waited for its vertex comes last.
    ASSERT_EQ(m.faces.size(), 2);
    EXPECT_EQ(corners(m, 0), std::vector<float>({0, 1, 0, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(corners(m, 1), std::vector<float>({0, 0, 0, 1, 0, 0, 0, 0, 1}));
    EXPECT_EQ(m.faces[1].n, V3f(0, -1, 0));
}

TEST(MeshExport, ObjBytes)
{
    const Faces one = triangles({{1.5f, -2.25f, 0, 0.0004f, 1, 2, 3, 4, 1e6f}});
    EXPECT_EQ(one.exportData(".obj"), QByteArray("v 1.500 -2.250 0.000\r\nv 0.000 1.000 2.000\r\n"
                                                 "v 3.000 4.000 1000000.000\r\nf 1 2 3\r\n"));

    // Shared corners are written once; -0 equals 0.
    const Faces quad = triangles({{0, 0, 0, 1, 0, 0, 1, 1, 0}, {-0.0f, 0, 0, 1, 1, 0, 0, 1, 0}});
    EXPECT_EQ(quad.exportData(".OBJ"), QByteArray("v 0.000 0.000 0.000\r\nv 1.000 0.000 0.000\r\n"
                                                  "v 1.000 1.000 0.000\r\nv 0.000 1.000 0.000\r\n"
                                                  "f 1 2 3\r\nf 1 3 4\r\n"));
    EXPECT_EQ(Faces().exportData(".obj"), QByteArray());
}

TEST(MeshExport, ObjSharesVerticesOnlyWithinTheLast1000)
{
    // Triangle 0 uses the origin; then 333 triangles of new vertices (999 of them); then the origin again,
    // which is still within the window; after one more new triangle it is not.
    Faces m = triangles({{0, 0, 0, 1, 0, 0, 0, 1, 0}});
    auto addFresh = [&m](int count) {
        for (int i = 0; i < count; ++i) {
            const float x = 10.0f + float(m.faces.size());
            m.faces.append(Face(V3f(x, 0, 0), V3f(x, 1, 0), V3f(x, 0, 1)));
        }
    };
    addFresh(332); // vertices 4 .. 999
    m.faces.append(Face(V3f(0, 0, 0), V3f(5, 5, 5), V3f(6, 6, 6)));
    addFresh(1);
    m.faces.append(Face(V3f(5, 5, 5), V3f(7, 7, 7), V3f(0, 0, 0)));
    const QList<QByteArray> lines = m.exportData(".obj").split('\n');
    const int vertexLines = 3 + 332 * 3 + 2 + 3 + 1 + 1;
    EXPECT_EQ(lines[vertexLines + 333], "f 1 1000 1001\r");
    EXPECT_EQ(lines[vertexLines + 335], "f 1000 1005 1006\r");
    EXPECT_EQ(lines[1005], "v 0.000 0.000 0.000\r");
}

TEST(MeshExport, BinaryStlBytesAndBitExactRoundTrip)
{
    const Faces one = triangles({{1, 2, 3, 4, 5, 6, 7, 8, 10}});
    const QByteArray bytes = one.exportData(".stl");
    ASSERT_EQ(bytes.size(), 84 + 50);
    EXPECT_EQ(bytes.left(80), QByteArray("STL export").leftJustified(80, ' '));
    EXPECT_EQ(toHex(bytes.mid(80, 4)), "01 00 00 00");
    QByteArray expected;
    const V3f n = one.faces[0].n;
    for (float v : {n.x, -n.z, n.y, 1.0f, -3.0f, 2.0f, 4.0f, -6.0f, 5.0f, 7.0f, -10.0f, 8.0f})
        appendFloat(expected, v);
    expected.append(2, '\0');
    EXPECT_EQ(toHex(bytes.mid(84)), toHex(expected));

    // Awkward values, a closed outward mesh (so that the import does not flip it) and -0 corners.
    Faces m = cube(box(-0.1f, 1.0f / 3, -1e-7f, 123.456f, 7.77777f, 3e5f));
    m.faces.append(Face(V3f(-0.0f, 500, 0), V3f(1, 500, 0.1f), V3f(-0.0f, 500, 1)));
    Faces back;
    back.importFile(m.exportData(".stl"), ".stl");
    ASSERT_EQ(back.faces.size(), m.faces.size());
    EXPECT_EQ(std::memcmp(back.faces.constData(), m.faces.constData(), size_t(m.faces.size()) * sizeof(Face)), 0);
}

TEST(MeshFiles, InsideOutMeshesAreTurnedOnImport)
{
    const Faces inward = cube(box(0, 0, 0, 10, 10, 10), true);
    const Faces outward = cube(box(0, 0, 0, 10, 10, 10));
    // Also a body written twice into one file: inward it is turned, outward it stays.
    for (int copies : {1, 2})
        for (const Faces *given : {&inward, &outward})
            for (const char *suffix : {".obj", ".stl"}) {
                SCOPED_TRACE(::testing::Message() << suffix << " " << copies << (given == &inward ? " in" : " out"));
                Faces file = *given;
                if (copies == 2)
                    file.faces += given->faces;
                Faces m;
                m.importFile(file.exportData(suffix), suffix);
                ASSERT_EQ(m.faces.size(), 12 * copies);
                EXPECT_TRUE(m.isOutward());
                for (int i = 0; i < m.faces.size(); ++i) {
                    EXPECT_EQ(m.faces[i].b, outward.faces[i % 12].b) << i;
                    EXPECT_EQ(m.faces[i].n, outward.faces[i % 12].n) << i;
                }
            }
}

TEST(MeshFiles, FileErrorsAndSuffixes)
{
    const QString dir = testsupport::tempRoot() + "/meshes/";
    Faces m = triangles({{0, 0, 0, 1, 0, 0, 0, 1, 0}});
    EXPECT_EQ(thrownText([&] { m.importFile(dir + "missing.stl"); }),
              ("Faces::importFile() File not found: " + dir + "missing.stl").toStdString());
    // An unknown suffix clears the mesh before it throws: another one, so m keeps its triangle.
    Faces cleared = m;
    EXPECT_EQ(thrownText([&] { cleared.importFile(QByteArray("v"), ".ply"); }),
              "Faces::importFile() unsupported extension: .ply");
    EXPECT_TRUE(cleared.faces.isEmpty());
    EXPECT_EQ(thrownText([&] { m.exportData(".ply"); }), "Faces::exportFata() unsupported extension: .ply");
    EXPECT_EQ(thrownText([&] { m.exportFile(dir + "a.3mf"); }), "Faces::exportFata() unsupported extension: .3mf");

    ASSERT_TRUE(m.exportFile(dir + "sub/Part.STL"));
    EXPECT_TRUE(readFile(dir + "sub/Part.STL").startsWith("STL export "));
    Faces back;
    back.importFile(dir + "sub/Part.STL");
    ASSERT_EQ(back.faces.size(), 1);
    EXPECT_EQ(corners(back, 0), corners(m, 0));

    ASSERT_TRUE(m.exportFile(dir + "part.obj"));
    back.importFile(dir + "part.obj");
    ASSERT_EQ(back.faces.size(), 1);
    EXPECT_EQ(corners(back, 0), corners(m, 0));

    // A failed import leaves what was read so far, starting from an empty mesh.
    back.faces = m.faces;
    EXPECT_EQ(thrownText([&] { back.importFile(QByteArray(), ".stl"); }), "STL loader: empty file.");
    EXPECT_TRUE(back.faces.isEmpty());
}

} // namespace test_meshfile
