/*
 * Pins down the byte form of a project in its two variants: the file form, which carries the
 * triangles, and the undo form, which names meshes by hash and so depends on the project's cache.
 * Helpers build small projects with known byte offsets; the tests then compare saved bytes, load
 * them back, or damage single fields. An object is stored as name, 16 floats of placement, two
 * flags, a hash slot, an optional mesh block and four more bytes; the columns follow the objects.
 * A load that fails must leave the project as it was.
 */
#include "slicer/model/project.h"
#include "tests/model/meshtestsupport.h"

#include <QtEndian>
#include <gtest/gtest.h>

#include <limits>

namespace test_projectfile {

using namespace meshtest;

Obj &addObject(Project &p, const QString &name, Faces mesh, const M44f &transform = M44f::identity())
{
    p.objects.append(Obj(&p.cache));
    Obj &o = p.objects.last();
    o.name = name;
    o.mesh = p.cache.add(mesh);
    o.transform = transform;
    o.meshChanged();
    p.updateNames();
    return o;
}

// The last number is 10, since with 9 the three corners would lie on one line and the triangle
// would have no normal.
const Faces oneTriangle = triangles({{1, 2, 3, 4, 5, 6, 7, 8, 10}});
const Faces twoTriangles = triangles({{0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 0, 0, 1, 0, 0, 0, 1}});

// Overwrites four bytes in place, so everything after the field keeps its offset.
void putInt32(QByteArray &b, int offset, qint32 v)
{
    QByteArray le;
    appendInt32(le, v);
    b.replace(offset, 4, le);
}

QByteArray matrixBytes(const M44f &m)
{
    QByteArray out;
    for (float v : m.e)
        appendFloat(out, v);
    return out;
}

// Two objects ("a" with one triangle, "b" with two) and one column. Layout: objects 8..284, supports after.
void fillSample(Project &p)
{
    addObject(p, "a", oneTriangle, M44f::translation(1, 2, 3)).selected = true;
    addObject(p, "b", twoTriangles).hidden = true;
    p.supports << SupportBar(V3f(0, 10, 0), V3f(0, 0, 0), 2);
}

// Object a takes 6 (name) + 64 (matrix) + 2 (flags) + 4 (hash slot) + 40 (count and one triangle)
// + 4 = 120 bytes, object b with two triangles 156. After the 8 byte header, a begins at 8 and b
// at 128, which gives 284. Patched offsets below follow from this: 14 is a's matrix, 84 its
// triangle count, 88 its first corner, 134 b's matrix and 200 b's hash slot.
constexpr int sampleObjectsEnd = 284;

TEST(ProjectFile, FileFormLayout)
{
    Project p;
    addObject(p, "A", oneTriangle).selected = true;
    p.supports << SupportBar(V3f(0, 10, 0), V3f(0, 0, 0), 2);
    const QByteArray file = p.saveToStr(false);

    QByteArray expected("\x98\xED\xDA\xEE", 4);
    appendInt32(expected, 1);
    // The literal is split because a hex escape takes in all hex digits that follow, so the A
    // would become part of the zero before it. The length has to be given, as the zero bytes would
    // otherwise end the string.
    expected += QByteArray("\x02\x00\x00\x00"
                           "A\x00",
                           6);
    expected += matrixBytes(M44f::identity());
    expected += QByteArray("\x01\x00", 2);
    // A zero in the hash slot says that the block follows: the triangle count and nine floats per
    // triangle, without the normal.
    appendInt32(expected, 0);
    appendInt32(expected, 1);
    for (float v : {1, 2, 3, 4, 5, 6, 7, 8, 10})
        appendFloat(expected, v);
    appendInt32(expected, 0);
    appendInt32(expected, 1);
    for (float v : {0, 10, 0, 0, 0, 0, 2})
        appendFloat(expected, v);
    // 8 for the header, 120 for the object, 4 for the column count and 28 for the column. The undo
    // form below is 40 shorter: the triangle count and the 36 bytes of corners.
    EXPECT_EQ(file.size(), 160);
    EXPECT_EQ(file.toHex(' '), expected.toHex(' '));

    // The undo form carries the hash in place of the block.
    const QByteArray snapshot = p.saveToStr(true);
    EXPECT_EQ(snapshot.size(), 120);
    EXPECT_EQ(qFromLittleEndian<quint32>(snapshot.constData() + 80), p.objects[0].mesh->hash);

    // A never-named object writes the null string.
    Project unnamed;
    addObject(unnamed, QString(), oneTriangle);
    EXPECT_EQ(unnamed.saveToStr(false).mid(8, 4), QByteArray("\xff\xff\xff\xff", 4));
    Project back;
    back.loadFromStr(unnamed.saveToStr(false), false);
    EXPECT_TRUE(back.objects[0].name.isNull());
}

TEST(ProjectFile, SharedMeshIsWrittenOnceAndSharedOnLoad)
{
    Project p;
    for (int i = 0; i < 3; ++i)
        addObject(p, "part", oneTriangle, M44f::translation(float(i) * 10, 0, 0));
    const QByteArray file = p.saveToStr(false);
    // The first object carries the block (40 bytes), the others the hash.
    const int record = 12 + 64 + 2 + 4 + 4; // "part" is 8 bytes of UTF-16
    EXPECT_EQ(file.size(), 8 + 3 * record + 40 + 4);
    const int second = 8 + record + 40;
    EXPECT_EQ(qFromLittleEndian<qint32>(file.constData() + 8 + 12 + 64 + 2), 0); // the inline block follows
    EXPECT_EQ(qFromLittleEndian<quint32>(file.constData() + second + 12 + 64 + 2), p.objects[0].mesh->hash);

    Project back;
    back.loadFromStr(file, false);
    ASSERT_EQ(back.objects.size(), 3);
    EXPECT_EQ(back.cache.size(), 1);
    EXPECT_EQ(back.objects[1].mesh, back.objects[0].mesh);
    EXPECT_EQ(back.objects[2].mesh, back.objects[0].mesh);
    EXPECT_EQ(back.objects[2].transform, M44f::translation(20, 0, 0));
    EXPECT_EQ(back.objects[2].display, back.objects[2].transform);
    EXPECT_EQ(back.objects[2].displayName, "part(3)");
    // The normal and the box are not in the file; loading works them out from the corners.
    EXPECT_EQ(back.objects[0].mesh->faces[0].n, oneTriangle.faces[0].n);
    EXPECT_EQ(back.objects[0].localBox, oneTriangle.boundingBox());
}

TEST(ProjectFile, EmptyMeshUsedTwiceStaysReadable)
{
    Project p;
    addObject(p, "e1", Faces());
    addObject(p, "e2", Faces(), M44f::translation(0, 5, 0));
    addObject(p, "t", oneTriangle);
    p.supports << SupportBar(V3f(1, 10, 1), V3f(1, 0, 1), 3);
    // An empty mesh hashes to 0, the very value that announces an inline block. Its second use
    // must therefore be written as a block with count 0 too; a bare 0 would make the reader take
    // the following bytes as a triangle count and misread "t" and the column.
    ASSERT_EQ(p.objects[0].mesh->hash, 0u);

    Project back;
    back.loadFromStr(p.saveToStr(false), false);
    ASSERT_EQ(back.objects.size(), 3);
    EXPECT_EQ(back.objects[1].name, "e2");
    EXPECT_EQ(back.objects[1].transform, M44f::translation(0, 5, 0));
    EXPECT_TRUE(back.objects[1].mesh->faces.isEmpty());
    EXPECT_EQ(back.objects[2].mesh->faces.size(), 1);
    ASSERT_EQ(back.supports.size(), 1);
    EXPECT_EQ(back.supports[0].diameter, 3);
}

TEST(ProjectFile, UndoFormRestoresStateWhileTheCacheLives)
{
    Project p;
    fillSample(p);
    p.objects[1].name = QString::fromUtf8("Würfel σ");
    const QByteArray snapshot = p.saveToStr(true);
    EXPECT_LT(snapshot.size(), 300);

    // clear() empties the project but not its cache, so the hashes in the snapshot can still be
    // resolved.
    p.clear();
    p.loadFromStr(snapshot, true);
    ASSERT_EQ(p.objects.size(), 2);
    EXPECT_EQ(p.objects[0].transform, M44f::translation(1, 2, 3));
    EXPECT_TRUE(p.objects[0].selected);
    EXPECT_FALSE(p.objects[0].hidden);
    EXPECT_TRUE(p.objects[1].hidden);
    EXPECT_EQ(p.objects[1].name, QString::fromUtf8("Würfel σ"));
    EXPECT_EQ(p.objects[1].mesh->faces.size(), 2);
    ASSERT_EQ(p.supports.size(), 1);
    // A column is stored as two ends and a diameter; its mesh and colour are made anew on loading,
    // and the combined support mesh is marked for rebuilding.
    EXPECT_EQ(p.supports[0].mesh.faces.size(), 16);
    EXPECT_EQ(p.supports[0].colour, 0xC0FF30u);
    EXPECT_FALSE(p.supportsValid);

    // Once the cache was dropped the snapshot cannot be restored, and the project stays as it is.
    p.clear();
    p.cache.clear();
    addObject(p, "keep", oneTriangle);
    EXPECT_EQ(thrownText([&] { p.loadFromStr(snapshot, true); }), "FacesCache: FATAL error, hash not found.");
    ASSERT_EQ(p.objects.size(), 1);
    EXPECT_EQ(p.objects[0].name, "keep");
}

TEST(ProjectFile, FileWithoutSupportSectionLoads)
{
    Project p;
    fillSample(p);
    const QByteArray file = p.saveToStr(false);
    ASSERT_EQ(file.size(), sampleObjectsEnd + 4 + 28);

    Project back;
    back.loadFromStr(file.left(sampleObjectsEnd), false);
    EXPECT_EQ(back.objects.size(), 2);
    EXPECT_TRUE(back.supports.isEmpty());

    back.loadFromStr(file, false);
    ASSERT_EQ(back.supports.size(), 1);
    EXPECT_EQ(back.supports[0].a, V3f(0, 10, 0));
    EXPECT_EQ(back.supports[0].b, V3f(0, 0, 0));
    EXPECT_EQ(back.supports[0].diameter, 2);
}

TEST(ProjectFile, DamagedFilesAreRefusedAndChangeNothing)
{
    Project sample;
    fillSample(sample);
    const QByteArray good = sample.saveToStr(false);

    auto patched = [&good](int offset, qint32 v) {
        QByteArray b = good;
        putInt32(b, offset, v);
        return b;
    };
    auto patchedFloat = [&good](int offset, float v) {
        QByteArray b = good;
        QByteArray le;
        appendFloat(le, v);
        b.replace(offset, 4, le);
        return b;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    QByteArray foreignHash = good;
    // The slot holds 0 in the good file, as b's mesh is written inline. A nonzero value is looked
    // up in the cache instead.
    putInt32(foreignHash, 200, 0x12345678); // object b refers to a mesh that is nowhere

    struct Case
    {
        const char *name;
        QByteArray bytes;
        const char *error;
    };
    // Several values sit on a limit or aim past an earlier check. A name length must be even (two
    // bytes per UTF-16 unit), so the huge one is even and fails on the data running out. 308 bytes
    // follow the header and a record takes at least 78, so four objects (312) cannot fit. The huge
    // triangle count times 36 exceeds 32 bits, so the size must not be computed in that width.
    const Case cases[] = {
        {"empty", QByteArray(), "Project::loadFromStr() Invalid file signature."},
        {"wrong magic", patched(0, 0x12345678), "Project::loadFromStr() Invalid file signature."},
        {"negative object count", patched(4, -1), "Project::loadFromStr() Damaged file: object count out of range."},
        {"huge object count", patched(4, 0x7fffffff),
         "Project::loadFromStr() Damaged file: object count out of range."},
        {"object count one too high", patched(4, 4), "Project::loadFromStr() Damaged file: object count out of range."},
        {"negative triangle count", patched(84, -1),
         "Project::loadFromStr() Damaged file: a mesh has a negative number of triangles."},
        {"huge triangle count", patched(84, 0x10000000),
         "Project::loadFromStr() Damaged file: it ends inside a mesh (cut short, or its triangle count is wrong)."},
        {"odd name length", patched(8, 3), "Project::loadFromStr() Damaged file: invalid object name."},
        {"huge name length", patched(8, 0x7ffffffe), "Project::loadFromStr() Damaged file: data ends early."},
        {"negative support count", patched(sampleObjectsEnd, -1),
         "Project::loadFromStr() Damaged file: support count out of range."},
        {"support count too high", patched(sampleObjectsEnd, 2),
         "Project::loadFromStr() Damaged file: support count out of range."},
        {"unknown mesh hash", foreignHash, "FacesCache: FATAL error, hash not found."},
        {"NaN in a placement", patchedFloat(14 + 12 * 4, nan),
         "Project::loadFromStr() Damaged file: invalid number in the placement of object 1."},
        {"infinite scale", patchedFloat(134, inf),
         "Project::loadFromStr() Damaged file: invalid number in the placement of object 2."},
        {"NaN mesh corner", patchedFloat(88, nan),
         "Project::loadFromStr() Damaged file: invalid number in the mesh of object 1."},
        {"NaN column end", patchedFloat(sampleObjectsEnd + 8, nan),
         "Project::loadFromStr() Damaged file: invalid number in support column 1."},
        {"infinite column diameter", patchedFloat(sampleObjectsEnd + 28, -inf),
         "Project::loadFromStr() Damaged file: invalid number in support column 1."},
        // Placements that cannot be drawn or printed, finite as they are.
        {"scale 0", patchedFloat(14, 0), "Project::loadFromStr() Damaged file: object 1 has an invalid placement."},
        {"scale 1e30", patchedFloat(134, 1e30f),
         "Project::loadFromStr() Damaged file: object 2 has an invalid placement."},
        {"w = 0", patchedFloat(14 + 15 * 4, 0),
         "Project::loadFromStr() Damaged file: object 1 has an invalid placement."},
        {"projective row", patchedFloat(14 + 3 * 4, 0.5f),
         "Project::loadFromStr() Damaged file: object 1 has an invalid placement."},
        {"1e30 mm away", patchedFloat(14 + 12 * 4, 1e30f),
         "Project::loadFromStr() Damaged file: object 1 has an invalid placement."},
        {"a column 1e30 mm away", patchedFloat(sampleObjectsEnd + 4, 1e30f),
         "Project::loadFromStr() Damaged file: support column 1 lies far outside the build volume."},
    };

    Project p;
    addObject(p, "keep1", twoTriangles);
    addObject(p, "keep2", oneTriangle);
    p.supports << SupportBar(V3f(5, 5, 5), V3f(5, 0, 5), 1);
    // The undo form serves as a fingerprint of the state: names, placements, flags, mesh hashes
    // and columns. The cache is not part of it, hence its size is compared separately, to show
    // that a refused file leaves no meshes behind.
    const QByteArray before = p.saveToStr(true);
    const int cachedBefore = p.cache.size();

    for (const Case &c : cases) {
        EXPECT_EQ(thrownText([&] { p.loadFromStr(c.bytes, false); }), c.error) << c.name;
        EXPECT_EQ(p.saveToStr(true), before) << c.name;
        EXPECT_EQ(p.cache.size(), cachedBefore) << c.name;
    }

    // Every cut of the file is refused, except the one right after the objects (a file from before support
    // columns).
    for (int cut = 0; cut < good.size(); ++cut) {
        if (cut == sampleObjectsEnd)
            continue;
        // thrownText() gives "no exception" when nothing was thrown. The message may differ with
        // the place of the cut, so any other text will do.
        EXPECT_NE(thrownText([&] { p.loadFromStr(good.left(cut), false); }), "no exception") << cut;
        ASSERT_EQ(p.saveToStr(true), before) << cut;
    }
    EXPECT_EQ(p.cache.size(), cachedBefore);
}

} // namespace test_projectfile
