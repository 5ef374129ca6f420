#include "slicer/view/sceneelements.h"

#include "common/files.h"
#include "common/utils.h"
#include "slicer/render/gllist.h"
#include "slicer/render/glstate.h"
#include "slicer/view/gcodemodel.h"
#include "slicer/view/shapes.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {

constexpr float fanStep = 0.09817477f; // 2 pi / 64
constexpr float halfPi = 1.5707964f;
constexpr float outlineRadius = 0.25f;
constexpr float gridDepth = -0.5f; // the grid lies half a millimetre below the bed
constexpr quint32 headColors[4] = {0xB87333, 0xD98719, 0xD4AF37, 0xFFD700};

// The render state's blend modes that the elements use.
enum Blend { keepBlend = 0, opaque = 1, translucent = 2, additive = 3 };

QOpenGLFunctions *currentGL()
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    return context ? context->functions() : nullptr;
}

void setState(quint32 color, float alpha, Blend blendMode)
{
    glState.color = color;
    glState.alpha = alpha;
    glState.blendMode = blendMode;
}

// The point at angle a on the ellipse inscribed in the box's footprint, at height y.
V3f ellipsePoint(const Box3f &box, float a, float y)
{
    const float cx = (box.min.x + box.max.x) / 2, cz = (box.min.z + box.max.z) / 2;
    const float rx = (box.max.x - box.min.x) / 2, rz = (box.max.z - box.min.z) / 2;
    return V3f(cx + std::cos(a) * rx, y, cz + std::sin(a) * rz);
}

// Texture coordinate (x / 50, z / 50) on the plate: one grid tile per 50 mm.
M44f plateTextureMatrix(float scale)
{
    return M44f::rotationX(-halfPi).scaled(V3f(scale, scale, scale));
}

// Appends the triangles of m, carried by the transform, with their normals recomputed.
void appendTransformed(Faces &to, const Faces &m, const M44f &transform)
{
    for (const Face &f : m.faces)
        to.faces << f.transformed(transform, true);
}

// Restores what drawGCode changes of the render state, whether the model's drawing returns or throws.
class MachineTransform
{
public:
    explicit MachineTransform(const WorkArea &workArea) : mirrored(machineMirrors(workArea))
    {
        glState.pushMatrix('m');
        if (mirrored)
            toggleFrontFace();
        glState.m = glState.m * workArea.machineMatrix();
    }
    ~MachineTransform()
    {
        if (mirrored)
            toggleFrontFace();
        glState.popMatrix('m');
    }
    MachineTransform(const MachineTransform &) = delete;
    MachineTransform &operator=(const MachineTransform &) = delete;

private:
    const bool mirrored;
};

// What a platform mesh is made from.
struct PlateKey
{
    Box3f box;
    bool circular = false;

    bool operator==(const PlateKey &o) const { return box == o.box && circular == o.circular; }
};

// A render list kept across frames with what its mesh was made from. A key that differs from the last one
// empties the list, so that the caller builds it anew.
template<class List, class Key> class KeptList
{
public:
    List &forKey(const Key &k)
    {
        if (!(key == k)) {
            list.clear();
            key = k;
        }
        return list;
    }

private:
    List list;
    Key key{};
};

// The static meshes of the scene, uploaded once to the renderer's context: each frame then costs a draw call per
// list, and only a change of the box, the shape or a size uploads again.
struct SceneLists
{
    KeptList<GLList_ColorUVTex, int> sky;
    KeptList<GLList_Ground, float> grid;
    KeptList<GLList_Phong, PlateKey> outline, depthBed, shade;
    KeptList<GLList_PhongTex, PlateKey> bed;
    KeptList<GLList_Phong, PlateKey> walls[4];
    KeptList<GLList_PhongTex, PlateKey> wallLogos[4]; // sides 1 and 3 only
};

// The kept lists and the context that holds their buffers; the pointer goes null when that context is destroyed.
struct SceneListStore
{
    QPointer<QOpenGLContext> context;
    SceneLists lists;
};

SceneListStore &sceneListStore()
{
    static SceneListStore store;
    return store;
}

// The kept lists of the current context, null without one. Buffer names mean nothing in another context, so the
// lists of another or a destroyed context are dropped first.
SceneLists *currentSceneLists()
{
    QOpenGLContext *current = QOpenGLContext::currentContext();
    if (!current)
        return nullptr;
    SceneListStore &store = sceneListStore();
    if (store.context != current) {
        store.lists = SceneLists();
        store.context = current;
    }
    return &store.lists;
}

// Draws the kept list, building it from make() when it is empty; as Faces::draw, nothing at all with alpha 0.
template<class Make> void drawKept(GLList &list, const Make &make)
{
    if (list.mode == 0)
        make().draw(list);
    else if (glState.alpha != 0.0f)
        glState.drawList(list);
}

} // namespace

void releaseSceneLists()
{
    SceneListStore &store = sceneListStore();
    store.lists = SceneLists();
    store.context = nullptr;
}

// ---- Geometry

Faces platformMesh(const Box3f &box, bool circular)
{
    const float y = box.min.y;
    Faces m;
    if (!circular) {
        const V3f a(box.min.x, y, box.min.z), b(box.min.x, y, box.max.z), c(box.max.x, y, box.min.z),
            d(box.max.x, y, box.max.z);
        m.faces << Face(a, b, c) << Face(d, c, b);
        return m;
    }
    const V3f centre((box.min.x + box.max.x) / 2, y, (box.min.z + box.max.z) / 2);
    m.faces.reserve(64);
    for (int k = 0; k < 64; ++k) {
        const float a0 = k * fanStep;
        m.faces << Face(ellipsePoint(box, a0, y), centre, ellipsePoint(box, a0 + fanStep, y));
    }
    return m;
}

Faces platformOutline(const Box3f &box, bool circular)
{
    const float x0 = box.min.x, y0 = box.min.y, z0 = box.min.z, x1 = box.max.x, y1 = box.max.y, z1 = box.max.z;
    Faces posts;
    for (const V2f &corner : {V2f(x0, z0), V2f(x1, z0), V2f(x1, z1), V2f(x0, z1)})
        posts.faces +=
            tubeFaces(V3f(corner.x, y0, corner.y), V3f(corner.x, y1, corner.y), outlineRadius, outlineRadius).faces;
    Faces outline;
    if (!circular) {
        for (float y : {y0, y1}) {
            for (const auto &edge :
                 {std::make_pair(V3f(x0, y, z0), V3f(x1, y, z0)), std::make_pair(V3f(x0, y, z1), V3f(x1, y, z1)),
                  std::make_pair(V3f(x0, y, z0), V3f(x0, y, z1)), std::make_pair(V3f(x1, y, z0), V3f(x1, y, z1))})
                outline.faces += tubeFaces(edge.first, edge.second, outlineRadius, outlineRadius).faces;
        }
        outline.faces += posts.faces;
        return outline;
    }
    // A circle squeezed in z into the platform's ellipse; the corner posts, pulled in by cos 45 degrees, then
    // stand on it at 45 degrees.
    const M44f squeeze = M44f::scaling(1, 1, (z1 - z0) / (x1 - x0));
    for (float y : {y0, y1}) {
        const V3f centre((x0 + x1) / 2, y, (z0 + z1) / 2);
        appendTransformed(outline, torusFaces(centre, V3f(0, 1, 0), (x1 - x0) / 2, outlineRadius, false, V3f()),
                          squeeze);
    }
    const float c45 = std::cos(halfPi / 2);
    appendTransformed(outline, posts, M44f::scaling(c45, 1, c45));
    return outline;
}

Faces wallMesh(const Box3f &box, bool circular, int side)
{
    const float y0 = box.min.y, y1 = box.max.y;
    Faces wall;
    if (!circular) {
        const V2f corners[4] = {V2f(box.min.x, box.min.z), V2f(box.max.x, box.min.z), V2f(box.max.x, box.max.z),
                                V2f(box.min.x, box.max.z)};
        const V2f &i = corners[side], &j = corners[(side + 1) % 4];
        const V3f pi(i.x, y0, i.y), pj(j.x, y0, j.y), qi(i.x, y1, i.y), qj(j.x, y1, j.y);
        wall.faces << Face(pi, pj, qj) << Face(pi, qj, qi);
        return wall;
    }
    wall.faces.reserve(32);
    float a = halfPi / 2 + side * halfPi;
    for (int k = 0; k < 16; ++k, a += fanStep) {
        const V3f p0 = ellipsePoint(box, a, y0), p1 = ellipsePoint(box, a + fanStep, y0);
        const V3f q0 = ellipsePoint(box, a, y1), q1 = ellipsePoint(box, a + fanStep, y1);
        wall.faces << Face(p0, p1, q1) << Face(p0, q1, q0);
    }
    return wall;
}

Faces gridMesh(float s)
{
    const float y = gridDepth;
    const V3f a(-s, y, -s), b(-s, y, s), c(s, y, -s), d(s, y, s);
    Faces grid;
    grid.faces << Face(a, b, c) << Face(d, c, b)  // facing up
               << Face(a, c, b) << Face(d, b, c); // facing down
    return grid;
}

float gridOpacity(const M44f &view)
{
    const V3f eye = view.inverted().project(V3f(0, 0, 0));
    const V3f z(view.e[8], view.e[9], view.e[10]);
    const float length = z.length();
    const float k = length > 0 ? std::clamp(z.y / length, 0.0f, 1.0f) : 0.0f;
    const float f = std::clamp(std::fabs(eye.y - gridDepth) / 20, 0.0f, 1.0f);
    return (1 - 0.9f * k) * 0.4f * f;
}

SkyStrip skyDomeStrip(float radius)
{
    constexpr int rings = 32, columns = 65;
    SkyStrip strip;
    strip.positions.reserve(rings * (2 * columns + 2) * 3);
    strip.uvs.reserve(rings * (2 * columns + 2) * 2);
    auto vertex = [&](float u, float v) {
        const float theta = u * 6.2831855f, phi = v * 3.1415927f;
        strip.positions << -std::sin(phi) * std::sin(theta) * radius << std::cos(phi) * radius
                        << std::cos(theta) * std::sin(phi) * radius;
        // The panorama over the upper hemisphere, its bottom row below; the reflection programs read it alike.
        strip.uvs << u << std::clamp(2 * v, 0.01f, 0.99f);
    };
    for (int i = 0; i < rings; ++i) {
        const float s = i * 0.03125f, s1 = (i + 1) * 0.03125f;
        vertex(0, s); // repeated: the degenerate join from the ring before
        for (int j = 0; j < columns; ++j) {
            const float u = j * 0.015625f;
            vertex(u, s);
            vertex(u, s1);
        }
        vertex(1, s1); // repeated: the degenerate join to the next ring
    }
    return strip;
}

bool machineMirrors(const WorkArea &workArea)
{
    // The same tests as WorkArea::machineMatrix: a direction of 0 mirrors nothing.
    return (workArea.dirX < 0) != (workArea.dirZ < 0);
}

quint32 printHeadColor()
{
    return headColors[dailyRandom(4)];
}

// ---- Drawing

void drawBedForDepth(const Box3f &box, bool circular)
{
    if (SceneLists *lists = currentSceneLists())
        drawKept(lists->depthBed.forKey({box, circular}), [&] { return platformMesh(box, circular); });
}

void drawSkyDome(int radius)
{
    QOpenGLFunctions *gl = currentGL();
    if (!gl)
        return;
    glState.bindTexture(0, glState.envTexture, true, false);
    gl->glDisable(GL_SCISSOR_TEST);
    gl->glDisable(GL_DEPTH_TEST);
    gl->glDisable(GL_CULL_FACE);
    gl->glDepthMask(GL_FALSE);
    GLList_ColorUVTex &list = currentSceneLists()->sky.forKey(radius);
    if (list.mode == 0) {
        const SkyStrip strip = skyDomeStrip(float(radius));
        list.setBuffer('v', GLBufferSpec{strip.vertexCount(), 3, strip.positions.constData()});
        list.setBuffer('t', GLBufferSpec{strip.vertexCount(), 2, strip.uvs.constData()});
        list.mode = GL_TRIANGLE_STRIP; // last: a failed upload leaves the list to be built again
    }
    setState(0xFFFFFF, 1.0f, keepBlend);
    glState.drawList(list);
    unBindTex(0);
    gl->glDepthMask(GL_TRUE);
}

void drawGrid(float size, quint32 color)
{
    if (!currentGL())
        return;
    setState(color, gridOpacity(glState.v), translucent);
    glState.bindTexture(0, "mmGrid.png", true, false);
    glState.t = plateTextureMatrix(0.02f);
    drawKept(currentSceneLists()->grid.forKey(size), [&] { return gridMesh(size); });
    unBindTex(0);
}

void drawPlatformWalls(const Box3f &box, bool circular)
{
    SceneLists *lists = currentSceneLists();
    if (!lists)
        return;
    const PlateKey key{box, circular};
    for (int side = 0; side < 4; ++side) {
        const auto wall = [&] { return wallMesh(box, circular, side); };
        setState(0x000020, 0.1f, translucent);
        drawKept(lists->walls[side].forKey(key), wall);
        if (side % 2 == 0)
            continue;
        // The logo stands on the bed, 50 mm wide and high, centred on the wall.
        setState(0xFFFFFF, 0.9f, translucent);
        glState.bindTexture(0, "logoRep.png", true, true);
        M44f t = M44f::rotationY(-side * halfPi).scaled(V3f(0.02f, 0.02f, 0.02f));
        for (int e = 4; e <= 6; ++e)
            t.e[e] = -t.e[e];
        t.e[12] += 0.5f;
        t.e[13] += 1.0f;
        glState.t = t;
        drawKept(lists->wallLogos[side].forKey(key), wall);
    }
    unBindTex(0);
}

void drawPlatform(const Box3f &box, quint32 color, bool circular)
{
    drawPlate(box, color, circular);
    drawPlatformWalls(box, circular);
}

void drawPlate(const Box3f &box, quint32 color, bool circular)
{
    QOpenGLFunctions *gl = currentGL();
    if (!gl)
        return;
    SceneLists *lists = currentSceneLists();
    const PlateKey key{box, circular};
    setState(0xFFFFFF, 1.0f, opaque);
    drawKept(lists->outline.forKey(key), [&] { return platformOutline(box, circular); });

    const auto bed = [&] { return platformMesh(box, circular); };
    GLList_PhongTex &bedList = lists->bed.forKey(key);
    setState(color, 1.0f, opaque);
    glState.bindTexture(0, "mmGrid.png", true, false);
    glState.t = plateTextureMatrix(0.02f);
    drawKept(bedList, bed);

    // The logo, a quarter bright, added on exactly the bed pixels just drawn, over the 100 mm square at the centre.
    gl->glDepthFunc(GL_EQUAL);
    setState(0xFFFFFF, 0.25f, additive);
    M44f logo = plateTextureMatrix(0.01f);
    logo.e[12] += 0.5f;
    logo.e[13] += 0.5f;
    glState.t = logo;
    glState.bindTexture(0, "logo.png", true, true);
    drawKept(bedList, bed);
    gl->glDepthFunc(GL_LESS);
}

void drawPlatformShade(Box3f box, quint32 color, bool circular)
{
    box.min.y -= 0.1f;
    setState(color, 0.3f, translucent);
    if (SceneLists *lists = currentSceneLists())
        drawKept(lists->shade.forKey({box, circular}), [&] { return platformMesh(box, circular); });
}

bool drawGCode(GCodeModel &model, int firstLayer, int lastLayer, int firstLine, int line, const WorkArea &workArea,
               const Box3f &clip, bool showTravel, bool noBudget, int *count)
{
    if (count)
        *count = 0;
    QOpenGLFunctions *gl = currentGL();
    if (!gl)
        return false;
    gl->glEnable(GL_CULL_FACE);
    gl->glDisable(GL_BLEND);
    glState.blendMode = keepBlend;
    glState.alpha = 1.0f;
    gl->glEnable(GL_DEPTH_TEST);
    gl->glDepthMask(GL_TRUE);

    const MachineTransform frame(workArea);
    model.clip = clip;
    // With the line cursor the current layer is drawn only up to the line, every layer below it dark grey.
    const bool lineCursor = firstLine <= line;
    const bool staleLeft = model.drawLayers(firstLayer, lastLayer - (lineCursor ? 1 : 0), noBudget,
                                            lineCursor ? 0x505050 : -1, showTravel, count);
    // The cursor may still point past the layers of a model that was cleared or reloaded shorter.
    if (lineCursor && lastLayer >= 0 && lastLayer < model.layerCount())
        model.layer(lastLayer).drawLineRange(firstLine, line, showTravel, clip, count);
    return staleLeft;
}

void drawPrintHead(const V3f &position, float alpha)
{
    if (headMesh.faces.isEmpty()) {
        // Read into a copy: a failed import leaves the head empty, to be tried again at the next draw.
        Faces head;
        head.importFile(resourcePath("head.stl"));
        head.anchorToOrigin(V3f(0, -1, 0));
        headMesh = head;
    }
    setState(printHeadColor(), alpha, alpha < 1.0f ? translucent : opaque);
    glState.pushMatrix('m');
    // The nozzle tip floats 0.2 mm above the point.
    glState.m.e[12] += position.x;
    glState.m.e[13] += position.y + 0.2f;
    glState.m.e[14] += position.z;
    headMesh.drawOnce();
    glState.popMatrix('m');
}

void drawMarker(const V3f &point, quint32 color, float size)
{
    setState(color, 0.9f, additive);
    const V3f half(size / 2, size / 2, size / 2);
    drawBox(Box3f(point - half, point + half));
}

void resetSceneState()
{
    QOpenGLFunctions *gl = currentGL();
    if (!gl)
        return;
    gl->glDisable(GL_CULL_FACE);
    gl->glDisable(GL_BLEND);
    gl->glDisable(GL_DEPTH_TEST);
    gl->glDepthMask(GL_TRUE);
}
