// Project drawing into pictures: which objects appear, culling of mirrored objects, the out-of-volume style and
// the repaint of highlighted support columns.
#include "tests/view_gl/glfixture.h"

#include "slicer/model/project.h"
#include "tests/model/meshtestsupport.h"

namespace test_projectdraw {

using namespace gltest;
using meshtest::box;
using meshtest::cube;

// The alpha byte is zero because at() masks alpha out; a value with alpha set would never equal a
// pixel read through at().
const QRgb background = 0x404040;

// Callers must finish with the returned reference before adding another object, as the append may
// move the elements.
Obj &addObject(Project &p, const Faces &mesh, const M44f &transform = M44f::identity())
{
    p.objects.append(Obj(&p.cache));
    Obj &o = p.objects.last();
    // The cache is handed a copy, so the caller's mesh stays as it is and one mesh can serve
    // several projects.
    Faces cached = mesh;
    o.mesh = p.cache.add(cached);
    o.meshChanged();
    // All three transforms start equal, so the object is at rest; the ghost check below moves
    // display alone and leaves dragStart behind.
    o.transform = o.display = o.dragStart = transform;
    o.colour = 0xFFFFFF;
    return o;
}

// Pixel of the world point (x, y) in the front view.
QRgb at(const QImage &img, float x, float y)
{
    // Assumes a 64 x 64 picture showing [-1, 1): x = -0.6 gives int(0.4 * 32) = column 12, and y =
    // 0.6 gives row 12 because rows count downward. A coordinate of x = 1 would land on column 64,
    // outside the picture.
    return img.pixel(int((x + 1) * 32), int((1 - y) * 32)) & 0xFFFFFF;
}

void frontLitScene()
{
    frontView();
    glState.light = V3f(0, 0, 10);
}

TEST_F(GLTest, ProjectDrawsTheObjectsOfItsCode)
{
    Project p;
    addObject(p, cube(box(-0.8f, -0.2f, -0.2f, -0.4f, 0.2f, 0.2f))).selected = true; // left
    addObject(p, cube(box(0.4f, -0.2f, -0.2f, 0.8f, 0.2f, 0.2f)));                   // right
    Obj &hidden = addObject(p, cube(box(-0.2f, -0.2f, -0.2f, 0.2f, 0.2f, 0.2f)));    // middle
    hidden.hidden = true;
    hidden.selected = true;
    // 'p' is expected to show only the selected object and 'q' only the unselected one. The middle
    // object is selected as well as hidden, which proves that hiding wins over selection.
    const struct
    {
        char what;
        bool left, right;
    } cases[] = {{'o', true, true}, {'p', true, false}, {'q', false, true}, {'a', true, true}};
    frontLitScene();
    for (const auto &c : cases) {
        const QImage img = render([&] { p.draw(c.what, 1, 1.0f); }, background);
        EXPECT_EQ(at(img, -0.6f, 0) != background, c.left) << c.what;
        EXPECT_EQ(at(img, 0.6f, 0) != background, c.right) << c.what;
        EXPECT_EQ(at(img, 0, 0), background) << c.what;
        if (c.what == 'a') { // translucent boxes: a little brighter than what lies behind
            EXPECT_LT(qRed(at(img, -0.6f, 0)), 0x90);
        }
    }

    // The ghost of a copy-drag stands where the drag began.
    p.objects[0].display = M44f::translation(0, 0.6f, 0);
    // Only display was moved, so the left box must appear at y = 0.6 and once more at y = 0, where
    // dragStart still places it.
    p.showDragOrigin = true;
    const QImage ghost = render([&] { p.draw('o', 1, 1.0f); }, background);
    EXPECT_NE(at(ghost, -0.6f, 0.6f), background);
    EXPECT_NE(at(ghost, -0.6f, 0), background);
    EXPECT_EQ(at(ghost, 0, 0), background);
}

TEST_F(GLTest, MirroredOneSidedQuadsAndBothSides)
{
    const Faces facing = quad(V3f(-0.5f, -0.5f, 0), V3f(1, 0, 0), V3f(0, 1, 0)); // outward toward the camera
    // Swapping the two edge vectors reverses the winding: cross(x, y) points to +z, toward the
    // camera, and cross(y, x) away from it.
    const Faces away = quad(V3f(-0.5f, -0.5f, 0), V3f(0, 1, 0), V3f(1, 0, 0));
    const struct
    {
        const char *name;
        const Faces *mesh;
        bool mirrored, twoSided, shown;
    } cases[] = {
        {"facing", &facing, false, false, true},
        {"away", &away, false, false, false},
        {"away, two-sided", &away, false, true, true},
        {"mirrored facing", &facing, true, false, true},
        {"mirrored away", &away, true, false, false},
        {"mirrored away, two-sided", &away, true, true, true},
        {"mirrored facing, two-sided", &facing, true, true, true},
    };
    frontLitScene();
    for (const auto &c : cases) {
        Project p;
        // The quad is symmetric about x = 0, so mirroring maps it onto itself and the centre pixel
        // stays a valid probe. The winding on screen is reversed, though, so with plain back-face
        // culling "mirrored facing" would vanish.
        addObject(p, *c.mesh, c.mirrored ? M44f::scaling(-1, 1, 1) : M44f::identity());
        p.twoSided = c.twoSided;
        GLint culledAfter = 0;
        const QImage img = render(
            [&] {
                p.draw('o', 1, 1.0f);
                // Read within the job, straight after the draw: a cull mode left at GL_FRONT by a
                // mirrored object would hide the wrong faces of whatever is drawn next.
                gl()->glGetIntegerv(GL_CULL_FACE_MODE, &culledAfter);
            },
            background);
        EXPECT_EQ(at(img, 0, 0) != background, c.shown) << c.name;
        EXPECT_EQ(culledAfter, GL_BACK) << c.name;
    }
}

TEST_F(GLTest, OutOfVolumeShowsOnlyWhatLeavesTheVolume)
{
    Project p;
    addObject(p, cube(box(0.2f, 0.2f, -0.2f, 0.8f, 0.6f, 0.2f)));                   // through the wall at x = 0.5
    addObject(p, cube(box(-0.3f, 0.1f, -0.2f, 0, 0.4f, 0.2f)));                     // inside
    addObject(p, cube(box(-0.9f, -0.6f, -0.2f, -0.3f, -0.2f, 0.2f))).hidden = true; // below the plate, hidden
    // Touching the walls is inside; the disc would colour its corner, but the object is left out.
    addObject(p, cube(box(0.3f, 0, 0.3f, 0.5f, 0.4f, 0.5f)));
    frontLitScene();
    for (bool circular : {false, true}) {
        // Reset for each pass, so the check at the end of the loop tells what this call left
        // behind.
        glState.outsideMode = 0;
        const QImage img = render(
            [&] {
                glState.color = 0xFF0000;
                glState.alpha = 1;
                p.drawOutOfVolume(V3f(1, 1, 1), circular);
            },
            background);
        EXPECT_EQ(at(img, 0.7f, 0.4f), 0xFF0000u) << circular;
        // The box's front face lies at z = 0.2. There x = 0.48 is within the wall at 0.5, but
        // 0.48² + 0.2² = 0.27 exceeds 0.5² = 0.25, so the point is outside the disc only.
        EXPECT_EQ(at(img, 0.48f, 0.5f), circular ? 0xFF0000u : background) << circular;
        EXPECT_EQ(at(img, -0.1f, 0.3f), background) << circular;
        EXPECT_EQ(at(img, -0.6f, -0.4f), background) << circular;
        // The touching box has its front at z = 0.5, where 0.45² + 0.5² = 0.45 is beyond the
        // disc's 0.25. The pixel therefore stays background only if the whole object is skipped.
        EXPECT_EQ(at(img, 0.45f, 0.1f), background) << circular;
        EXPECT_EQ(glState.outsideMode, 0);
        EXPECT_EQ(glState.blendMode, 4);
    }
}

TEST_F(GLTest, HighlightedSupportColumnsAreRepainted)
{
    Project p;
    p.supports << SupportBar(V3f(-0.5f, 0.8f, 0), V3f(-0.5f, -0.8f, 0), 0.3f)
               << SupportBar(V3f(0.5f, 0.8f, 0), V3f(0.5f, -0.8f, 0), 0.3f);
    p.supports[1].colour = 0xDDFFFF;
    frontView();
    glState.light = V3f(10, 0, 10);
    GLint depthFuncAfter = 0;
    const QImage img = render(
        [&] {
            p.draw('s', 1, 1.0f);
            gl()->glGetIntegerv(GL_DEPTH_FUNC, &depthFuncAfter);
        },
        background);
    for (float y : {-0.6f, 0.0f, 0.5f}) {
        // Blue separates the two colours best, 0x30 against 0xFF, and the bounds leave room for
        // shading. Three heights are probed so that a column repainted only in part is noticed.
        EXPECT_LT(qBlue(at(img, -0.5f, y)), 0x50) << y; // plain 0xC0FF30
        EXPECT_GT(qBlue(at(img, 0.5f, y)), 0x80) << y;  // 0xDDFFFF
        EXPECT_GT(qGreen(at(img, 0.5f, y)), 0x80) << y;
    }
    EXPECT_EQ(at(img, 0, 0), background);
    // A second pass at equal depth fails under GL_LESS, so a repaint may have to change the depth
    // function; later draws rely on finding GL_LESS again.
    EXPECT_EQ(depthFuncAfter, GL_LESS);
}

} // namespace test_projectdraw
