/*
 * Exercises a project as a whole: filling it from STL files or by hand, then selecting, dragging,
 * copying, arranging, picking and animating its objects and support columns, plus the matrix of a
 * work area. Helpers build cubes of known size, so expected boxes and positions can be worked out
 * by hand. Objects share meshes through the project's cache and are addressed by index in one
 * list, which is why several tests check indices after copying or deleting. Three matrices per
 * object recur: transform is where it stands, display follows it during animation, and dragStart
 * is where a drag began.
 */
#include "slicer/model/project.h"
#include "slicer/model/workarea.h"
#include "tests/model/meshtestsupport.h"
#include "tests/support/testsupport.h"

#include "common/crc32.h"
#include "common/utils.h"

#include <gtest/gtest.h>

namespace test_project {

using namespace meshtest;

// The cube has one corner at the origin, so in the file its x centre lies at size / 2. A loaded
// centre of 0 therefore shows that the import moved the mesh.
QString cubeFile(const QString &name, float size)
{
    return testsupport::writeTempFile("project/" + name, cube(box(0, 0, 0, size, size, size)).exportData(".stl"));
}

// Appends an object with a cube mesh of the given size, bottom centre at `at`.
Obj &addCube(Project &p, const QString &name, float size, const V3f &at = V3f())
{
    // Built by hand, an object gets no unit guess, and its display and dragStart are not set here.
    // Tests that need them set them, or let animate() bring display up.
    p.objects.append(Obj(&p.cache));
    Obj &o = p.objects.last();
    Faces mesh = cube(box(-size / 2, 0, -size / 2, size / 2, size, size / 2));
    o.mesh = p.cache.add(mesh);
    o.name = name;
    o.meshChanged();
    o.transform = M44f::translation(at);
    p.updateNames();
    // The reference points into p.objects, so use it before the list changes again and go by index
    // afterwards.
    return o;
}

V3f centre(const Box3f &b)
{
    return (b.min + b.max) * 0.5f;
}

QStringList displayNames(const Project &p)
{
    QStringList names;
    for (const Obj &o : p.objects)
        names << o.displayName;
    return names;
}

TEST(Project, AddObjectGuessesTheUnit)
{
    struct Case
    {
        float size;
        float scale;
    };
    // Sizes on both sides of the two limits. Below 4 the file is taken as inches (3 becomes 76.2),
    // from 4 up to and including 400 it is kept, and above that it is scaled down by ten (500
    // becomes 50).
    const Case cases[] = {{3, 25.4f}, {3.999f, 25.4f}, {4, 1}, {100, 1}, {400, 1}, {400.01f, 0.1f}, {500, 0.1f}};
    for (const Case &c : cases) {
        Project p;
        Obj *o = p.addObject(cubeFile("cube.v2.stl", c.size), true);
        ASSERT_EQ(p.objects.size(), 1);
        EXPECT_EQ(o, &p.objects.last());
        EXPECT_EQ(o->transform, M44f::scaling(c.scale)) << c.size;
        EXPECT_EQ(o->display, o->transform) << c.size;
        EXPECT_EQ(o->name, "cube.v2");
        EXPECT_EQ(o->displayName, "cube.v2");
        EXPECT_TRUE(o->selected);
        EXPECT_EQ(o->localBox.min.y, 0);
        EXPECT_EQ(centre(o->localBox).x, 0);
    }
}

TEST(Project, AddObjectSelectionAndFailure)
{
    Project p;
    p.addObject(cubeFile("a.stl", 10), true);
    // Adding with false leaves the earlier selection alone, while adding with true, as for "b.stl"
    // below, takes the selection away from the others.
    p.addObject(cubeFile("a.stl", 10), false);
    EXPECT_TRUE(p.objects[0].selected);
    EXPECT_FALSE(p.objects[1].selected);
    EXPECT_EQ(p.cache.size(), 1); // one mesh for both
    EXPECT_EQ(p.objects[0].mesh, p.objects[1].mesh);
    EXPECT_EQ(displayNames(p), QStringList({"a(1)", "a(2)"}));
    p.addObject(cubeFile("b.stl", 20), true);
    EXPECT_FALSE(p.objects[0].selected);
    EXPECT_TRUE(p.objects[2].selected);

    // A failed import must leave both the list and the selection as they were: "b" is still
    // selected afterwards, although the failed calls asked to select their own object.
    const QString bad = testsupport::writeTempFile("project/bad.stl", QByteArray());
    EXPECT_EQ(thrownText([&] { p.addObject(bad, true); }), "STL loader: empty file.");
    EXPECT_EQ(thrownText([&] { p.addObject(testsupport::tempRoot() + "/x.3mf", true); }),
              ("Faces::importFile() File not found: " + testsupport::tempRoot() + "/x.3mf").toStdString());
    EXPECT_EQ(p.objects.size(), 3);
    EXPECT_TRUE(p.objects[2].selected);
}

TEST(Project, DisplayNamesAndFingerprint)
{
    Project p;
    for (const char *n : {"A", "B", "A", "A"})
        addCube(p, n, 1);
    EXPECT_EQ(displayNames(p), QStringList({"A(1)", "B", "A(2)", "A(3)"}));

    // Rebuilds the value by hand: one CRC runs on through the objects in list order, taking each
    // display name as UTF-8 and then two bytes that are zero while the object is neither selected
    // nor hidden.
    quint32 expected = 0;
    for (const Obj &o : p.objects) {
        expected = crc32UpdateBytes(expected, o.displayName.toUtf8());
        expected = crc32UpdateBytes(expected, QByteArray(2, '\0'));
    }
    EXPECT_EQ(p.fingerprint(), expected);
    const quint32 before = p.fingerprint();
    p.objects[1].hidden = true;
    EXPECT_NE(p.fingerprint(), before);
    p.objects[1].hidden = false;
    p.objects[1].selected = true;
    EXPECT_NE(p.fingerprint(), before);
    p.objects[1].selected = false;
    EXPECT_EQ(p.fingerprint(), before);
    EXPECT_EQ(Project().fingerprint(), 0u);
}

TEST(Project, SelectionDeletionAndBoxes)
{
    Project p;
    addCube(p, "a", 2, V3f(-10, 0, 0));
    addCube(p, "b", 2, V3f(10, 0, 0));
    addCube(p, "c", 4, V3f(0, 0, 20));
    EXPECT_FALSE(p.hasSelection());
    // The argument picks the objects: 1 the selected, 0 the unselected, 2 all of them, and 7 below
    // acts like 2. With nothing to measure the result is a default box.
    EXPECT_EQ(p.boundingBox(1), Box3f());
    EXPECT_EQ(p.selectedBoundingBox(), Box3f());
    EXPECT_EQ(p.boundingBox(2), box(-11, 0, -1, 11, 4, 22));

    p.objects[1].selected = true;
    EXPECT_TRUE(p.hasSelection());
    EXPECT_EQ(p.selectedObjects(), QVector<Obj *>({&p.objects[1]}));
    EXPECT_EQ(p.boundingBox(1), box(9, 0, -1, 11, 2, 1));
    EXPECT_EQ(p.boundingBox(0), box(-11, 0, -1, 2, 4, 22));

    // An object whose world box is all zero does not count.
    p.objects.append(Obj(&p.cache));
    EXPECT_EQ(p.boundingBox(7), box(-11, 0, -1, 11, 4, 22));
    p.objects.removeLast();

    p.selectAll();
    EXPECT_EQ(p.selectedObjects().size(), 3);
    p.selectNone();
    EXPECT_FALSE(p.hasSelection());

    // Indices 5 and -1 have no object and are skipped, as can happen when the list shrank after
    // the selection was saved.
    p.savedSelection = {2, 5, -1, 0};
    p.restoreSelection();
    EXPECT_TRUE(p.objects[0].selected);
    EXPECT_FALSE(p.objects[1].selected);
    EXPECT_TRUE(p.objects[2].selected);

    p.deleteSelected();
    ASSERT_EQ(p.objects.size(), 1);
    EXPECT_EQ(p.objects[0].name, "b");
    EXPECT_EQ(p.triangleCount(), 12);
}

TEST(Project, CollectTriangles)
{
    Project p;
    addCube(p, "a", 2, V3f(-10, 0, 0));
    addCube(p, "b", 2, V3f(10, 0, 0)).selected = true;
    p.objects[0].hidden = true;
    const Faces all = p.collectTriangles(true, false);
    ASSERT_EQ(all.faces.size(), 24);
    EXPECT_EQ(all.boundingBox(), box(-11, 0, -1, 11, 2, 1));
    // The triangles of "b" follow the 12 of "a". Its placement is a pure shift, which leaves
    // normals as they are, so they can be compared with the untransformed mesh.
    EXPECT_EQ(all.faces[12].n, p.objects[1].mesh->faces[0].n);
    const Faces selected = p.collectTriangles(false, true);
    ASSERT_EQ(selected.faces.size(), 12);
    EXPECT_EQ(selected.boundingBox(), box(9, 0, -1, 11, 2, 1));
    EXPECT_EQ(selected.faces[0].n, V3f());
}

// An edit that opens before anything stores the drag start must find every object where it stands: restoring
// an all-zero drag start would collapse it.
TEST(Project, AddedAndLoadedObjectsStartTheirDragWhereTheyStand)
{
    Project p;
    p.addObject(cubeFile("tiny.stl", 2), true); // scaled from inches
    addCube(p, "b", 2, V3f(10, 0, 0));
    p.objects[1].selected = true;
    p.objects[1].dragStart = p.objects[1].transform;
    const QByteArray saved = p.saveToStr(false);
    EXPECT_EQ(p.objects[0].dragStart, M44f::scaling(25.4f));

    Project loaded;
    loaded.loadFromStr(saved, false);
    // The loaded project gets no drag at all and no storeDragStart(), so restoring there relies on
    // what loading put into dragStart.
    p.applyDragTransform(M44f::translation(0, 5, 0));
    for (Project *q : {&p, &loaded}) {
        q->restoreDragStart();
        EXPECT_EQ(q->objects[0].transform, M44f::scaling(25.4f));
        EXPECT_EQ(q->objects[1].transform, M44f::translation(10, 0, 0));
    }
}

TEST(Project, FindObjectByDisplayNameWithoutCase)
{
    Project p;
    addCube(p, "Bracket", 2);
    addCube(p, "bracket", 2);
    addCube(p, "Lid", 2);
    // Names differing only in case are both plain; the first one is found for either.
    EXPECT_EQ(p.findObject("bracket"), &p.objects[0]);
    EXPECT_EQ(p.findObject("lid"), &p.objects[2]);
    // Numbering tells upper from lower case, the search does not: both names count as unique and
    // get no "(1)" to be found by.
    EXPECT_EQ(p.findObject("Bracket(1)"), nullptr);
}

TEST(Project, DragTransformsAndCopyDrag)
{
    Project p;
    addCube(p, "a", 2, V3f(0, 0, 0));
    addCube(p, "b", 2, V3f(10, 0, 0));
    addCube(p, "c", 2, V3f(20, 0, 0));
    p.objects[0].selected = p.objects[1].selected = true;
    p.storeDragStart();
    EXPECT_FALSE(p.dragMoved());
    p.applyDragTransform(M44f::translation(0, 0, 5));
    EXPECT_TRUE(p.dragMoved());
    EXPECT_EQ(p.objects[1].transform.position(), V3f(10, 0, 5));
    EXPECT_EQ(p.objects[2].transform.position(), V3f(20, 0, 0));
    // Each call starts again from dragStart, not from the last position, and the distance is held
    // to 600. So the 5 applied next ends at z = 5 and not at 605.
    p.applyDragTransform(M44f::translation(0, 0, 5000));
    EXPECT_NEAR(p.objects[0].transform.position().length(), 600, 1e-3);
    p.applyDragTransform(M44f::translation(0, 0, 5));

    p.cloneDragged();
    ASSERT_EQ(p.objects.size(), 5);
    // The copies stay at the dragged place and take over the selection, while the originals jump
    // back. They are appended from the last dragged object to the first, hence "b(2)" before
    // "a(2)".
    EXPECT_EQ(displayNames(p), QStringList({"a(1)", "b(1)", "c", "b(2)", "a(2)"}));
    for (int i : {0, 1}) {
        EXPECT_FALSE(p.objects[i].selected);
        EXPECT_EQ(p.objects[i].transform, p.objects[i].dragStart);
        EXPECT_EQ(p.objects[i].display, p.objects[i].dragStart);
    }
    EXPECT_TRUE(p.objects[3].selected);
    EXPECT_EQ(p.objects[3].transform.position(), V3f(10, 0, 5));
    EXPECT_EQ(p.objects[4].transform.position(), V3f(0, 0, 5));
    EXPECT_EQ(p.objects[4].mesh, p.objects[0].mesh);

    const int i = p.duplicateObject(2, true);
    EXPECT_EQ(i, 5);
    EXPECT_EQ(p.objects[5].displayName, "c(2)");
    EXPECT_EQ(p.objects[2].displayName, "c(1)");
    EXPECT_EQ(p.objects[5].transform, p.objects[2].transform);
}

TEST(Project, CentringAndOverlaps)
{
    Project p;
    addCube(p, "a", 2, V3f(10, 5, 10));
    addCube(p, "b", 2, V3f(14, 0, 10)).selected = true;
    p.centerSelected();
    EXPECT_EQ(p.objects[1].transform.position(), V3f(0, 0, 0));
    EXPECT_EQ(p.objects[0].transform.position(), V3f(10, 5, 10));
    // The common box runs from -1 to 11 in x and z, so both objects shift by -5 there. Heights
    // stay, which keeps "a" at y = 5.
    p.centerAll();
    EXPECT_EQ(p.objects[0].transform.position(), V3f(5, 5, 5));
    EXPECT_EQ(p.objects[1].transform.position(), V3f(-5, 0, -5));

    Project q;
    addCube(q, "a", 2, V3f(0, 0, 0));
    addCube(q, "b", 2, V3f(2, 0, 0)); // touching faces overlap
    addCube(q, "c", 2, V3f(2.01f, 0, 10));
    // The second argument is the last index to compare with, inclusive: -1 compares with nothing,
    // and 5 may lie past the end of the list. An object is not compared with itself, as (2, 2)
    // shows.
    EXPECT_TRUE(q.overlapsAny(0, 5));
    EXPECT_TRUE(q.overlapsAny(1, 0));
    EXPECT_FALSE(q.overlapsAny(0, -1));
    EXPECT_FALSE(q.overlapsAny(2, 2));
}

TEST(Project, Arrangement)
{
    Project one;
    addCube(one, "a", 20, V3f(50, 7, -3));
    one.arrangeAll();
    EXPECT_EQ(one.objects[0].boundingBox(), box(-10, 0, -10, 10, 20, 10));

    Project p;
    addCube(p, "a", 20, V3f(100, 3, 100));
    addCube(p, "b", 20, V3f(-40, 9, 0));
    p.arrangeAll();
    // Each cube is 20 wide, so centres at -15 and 15 leave a gap of 10 around the middle; y = 10
    // means it stands on the plate.
    EXPECT_EQ(centre(p.objects[0].boundingBox()), V3f(-15, 10, 0));
    EXPECT_EQ(centre(p.objects[1].boundingBox()), V3f(15, 10, 0));

    // A third object goes next to them without the pair being centred again.
    addCube(p, "c", 10, V3f(0, 0, 0));
    p.arrangeLast();
    EXPECT_EQ(centre(p.objects[0].boundingBox()), V3f(-15, 10, 0));
    EXPECT_FALSE(p.overlapsAny(2, 1));
    const V3f c = centre(p.objects[2].boundingBox());
    EXPECT_EQ(p.objects[2].boundingBox().min.y, 0);
    EXPECT_EQ(qMax(std::fabs(c.x), std::fabs(c.z)), 25); // beside "a" along z: 10 + 5 + 10

    // Only the selected objects move, around each other, then they are centred.
    p.objects[1].selected = p.objects[2].selected = true;
    p.arrangeSelected();
    EXPECT_EQ(centre(p.objects[0].boundingBox()), V3f(-15, 10, 0));
    EXPECT_FALSE(p.overlapsAny(2, 1));
    const Box3f sel = p.selectedBoundingBox();
    EXPECT_EQ(sel.min.x + sel.max.x, 0);
    EXPECT_EQ(sel.min.z + sel.max.z, 0);
}

TEST(Project, HoverHighlightMarksOneObjectAndOneColumn)
{
    Project p;
    for (const char *name : {"a", "b", "c"})
        addCube(p, name, 2);
    p.appendSupport(V3f(0, 0, 0), V3f(0, 5, 0), 1);
    p.appendSupport(V3f(3, 0, 0), V3f(3, 5, 0), 1);
    const auto lit = [](const auto &list) {
        QVector<bool> flags;
        for (const auto &item : list)
            flags << item.highlighted;
        return flags;
    };
    p.setHighlightedObject(1);
    p.setHighlightedSupport(0);
    EXPECT_EQ(lit(p.objects), (QVector<bool>{false, true, false}));
    EXPECT_EQ(lit(p.supports), (QVector<bool>{true, false}));
    p.setHighlightedObject(2);
    p.setHighlightedSupport(-1);
    EXPECT_EQ(lit(p.objects), (QVector<bool>{false, false, true}));
    EXPECT_EQ(lit(p.supports), (QVector<bool>{false, false}));
    p.setHighlightedObject(7); // past the end: none
    EXPECT_EQ(lit(p.objects), (QVector<bool>{false, false, false}));
}

TEST(Project, PickingObjectsAndSupports)
{
    Project p;
    addCube(p, "a", 2, V3f(0, 0, 0));
    addCube(p, "b", 2, V3f(0, 0, 5)).selected = true;
    const V3f from(0, 0.5f, 20), to(0, 0.5f, 19);

    V3f point, normal;
    EXPECT_EQ(p.rayIntersect('o', from, to, point, normal), 1);
    EXPECT_EQ(point, V3f(0, 0.5f, 6));
    EXPECT_EQ(normal, V3f(0, 0, 1));
    // 'q' passes over the selected "b" and reaches the face of "a" at z = 1. The second point just
    // gives the direction: the ray goes on far beyond z = 19.
    EXPECT_EQ(p.rayIntersect('q', from, to, point, normal), 0);
    EXPECT_EQ(point, V3f(0, 0.5f, 1));
    EXPECT_EQ(p.rayIntersect('o', V3f(50, 1, 20), V3f(50, 1, 19), point, normal), -1);

    const RayHit hit = p.rayHit('q', from, to);
    EXPECT_EQ(hit.index, 0);
    EXPECT_EQ(hit.what, 'o');
    EXPECT_EQ(hit.distance, 19);
    const RayHit none = p.rayHit('o', V3f(50, 1, 20), V3f(50, 1, 19));
    EXPECT_EQ(none.index, -1);
    EXPECT_EQ(none.what, 0);
    EXPECT_EQ(none.normal, V3f(1, 0, 0));
    EXPECT_EQ(none.distance, 1e30f);
    EXPECT_EQ(thrownText([&] { p.rayHit('x', from, to); }), "Obj::rayIntersect() invalid 'what' parameter");

    EXPECT_EQ(p.rayIntersect('s', V3f(0, 50, 0), V3f(0, 0, 0), point, normal), -1);
    EXPECT_EQ(p.minSupportDiameter(), 0);
    p.supports << SupportBar(V3f(30, 10, 0), V3f(30, 0, 0), 2) << SupportBar(V3f(40, 10, 0), V3f(40, 0, 0), 1.5f);
    // Columns put into the list directly do not reach the combined mesh by themselves. Clearing
    // the flag makes the next pick rebuild it, with 16 triangles for each column in list order.
    p.supportsValid = false;
    // Onto the flat top of the second column, which lies on the surface over its end.
    const RayHit s = p.rayHit('s', V3f(40.2f, 50, 0.1f), V3f(40.2f, 0, 0.1f));
    EXPECT_EQ(s.index, 1);
    EXPECT_EQ(s.what, 's');
    EXPECT_NEAR(s.point.y, 10 + SupportBar::surfaceGap, 1e-4);
    EXPECT_EQ(p.supportMesh.faces.size(), 32);
    EXPECT_TRUE(p.supportMesh.supportStyle);
    EXPECT_EQ(p.supportMesh.faces[16].a, p.supports[1].mesh.faces[0].a);
    EXPECT_EQ(p.minSupportDiameter(), 1.5f);

    EXPECT_EQ(p.objectAt(V3f(0, 1, 5.5f)), 1);
    EXPECT_EQ(p.objectAt(V3f(0, 1, 3)), -1);
    // Hidden objects are still found by position.
    p.objects[0].hidden = true;
    EXPECT_EQ(p.objectAt(V3f(0.5f, 0.5f, 0.2f)), 0);
}

TEST(Project, AnimationEasesDisplayAndColours)
{
    Project p;
    Obj &o = addCube(p, "a", 2, V3f(5, 0, 0));
    p.supports << SupportBar(V3f(0, 10, 0), V3f(0, 0, 0), 2);
    EXPECT_TRUE(p.animate(0.016f, false, false, false));
    EXPECT_EQ(o.display, o.transform); // an all-zero display jumps at once
    int frames = 0;
    while (p.animate(0.016f, false, false, false) && frames < 1000)
        ++frames;
    EXPECT_LT(frames, 1000);
    EXPECT_EQ(o.colour, 0xCCCCCCu);
    EXPECT_EQ(p.supports[0].colour, 0xC0FF30u);

    struct Case
    {
        bool selected, highlighted, plain, noHighlight;
        quint32 colour;
    };
    // Selected and highlighted together give an even mix. The plain flag drops the selection
    // colour and noHighlight the highlight colour, so with both set the resting grey is left.
    const Case cases[] = {
        {true, false, false, false, 0x3FBEF2},
        {false, true, false, false, 0xDDFFFF},
        {true, true, false, false, blendRgb(0x3FBEF2, 0xDDFFFF, 128)},
        {true, true, true, false, 0xDDFFFF},
        {true, true, false, true, 0x3FBEF2},
        {true, true, true, true, 0xCCCCCC},
    };
    for (const Case &c : cases) {
        o.selected = c.selected;
        o.highlighted = c.highlighted;
        for (int i = 0; i < 1000 && p.animate(0.25f, c.plain, false, c.noHighlight); ++i) {
        }
        EXPECT_EQ(o.colour, c.colour) << c.selected << c.highlighted << c.plain << c.noHighlight;
    }
    p.supports[0].highlighted = true;
    for (int i = 0; i < 1000 && p.animate(0.25f, false, true, false); ++i) {
    }
    EXPECT_EQ(p.supports[0].colour, 0xFF6040u);
    // display is no longer all zero here, so it eases: one frame of 0.016 leaves it short of the
    // new place.
    o.transform = M44f::translation(0, 0, 9);
    EXPECT_TRUE(p.animate(0.016f, false, true, false));
    EXPECT_NE(o.display, o.transform);
}

TEST(WorkArea, MachineMatrix)
{
    WorkArea wa;
    wa.width = 200;
    wa.depth = 200;
    wa.originX = 0;
    wa.originZ = 200;
    wa.dirX = 1;
    wa.dirZ = -1;
    M44f expected = M44f::mirrorZ();
    expected.e[12] = -100;
    expected.e[14] = 100;
    // In effect each coordinate is multiplied by its direction and shifted by origin minus half
    // the size: x by 0 - 100, z by 200 - 100. With the directions swapped, x = 10 gives -10 - 100
    // = -110 and z = 10 gives 10 + 100 = 110.
    EXPECT_EQ(wa.machineMatrix(), expected);
    wa.dirX = -1;
    wa.dirZ = 1;
    EXPECT_EQ(wa.machineMatrix().transformPoint(V3f(10, 5, 10)), V3f(-110, 5, 110));
}

} // namespace test_project
