/*
 * Turns the scene into draw calls by setting the shared glState and then drawing meshes, which
 * pick up whatever colour, alpha, blend mode and matrix it holds at that moment. Objects go
 * through an ordering step, a filter on visibility and selection, and then one or two culling
 * passes. Support columns take a separate path that relies on the depth left by their joined mesh.
 * Scope guards put the matrix, depth test and culling back, while colour, alpha and blend mode are
 * simply overwritten.
 */
#include "slicer/model/project.h"

#include "slicer/render/glstate.h"
#include "slicer/render/statescope.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

namespace {

constexpr quint32 plainSupportColour = 0xC0FF30;

QOpenGLFunctions *currentFunctions()
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    return context ? context->functions() : nullptr;
}

void cullFace(GLenum face)
{
    if (QOpenGLFunctions *gl = currentFunctions())
        gl->glCullFace(face);
}

void depthFunc(GLenum func)
{
    if (QOpenGLFunctions *gl = currentFunctions())
        gl->glDepthFunc(func);
}

// Testing two opposite corners is enough because both box and volume are axis-aligned. Limits are
// inclusive, with x and z centred on the plate and y rising from 0: a width of 200 allows x from
// -100 to 100.
bool inVolume(const Box3f &b, const V3f &size)
{
    auto inside = [&size](const V3f &p) {
        return p.x >= -size.x / 2 && p.x <= size.x / 2 && p.y >= 0 && p.y <= size.y && p.z >= -size.z / 2 &&
               p.z <= size.z / 2;
    };
    return inside(b.min) && inside(b.max);
}

} // namespace

QVector<int> Project::drawOrder(int blendMode, const M44f &view) const
{
    QVector<int> order(objects.size());
    for (int i = 0; i < order.size(); ++i)
        order[i] = i;
    if (blendMode != 5)
        return order;
    // Translucent objects blend correctly only nearest first.
    const V3f eye = view.inverted().position();
    QVector<float> distance(objects.size());
    for (int i = 0; i < order.size(); ++i)
        distance[i] = (objects[i].display.position() - eye).length();
    // Distances are swapped together with the indices so that the two stay paired: distances 5, 2,
    // 9 give the order 1, 0, 2.
    for (int i = 0; i < order.size(); ++i)
        for (int j = i + 1; j < order.size(); ++j)
            if (distance[i] > distance[j]) {
                std::swap(distance[i], distance[j]);
                std::swap(order[i], order[j]);
            }
    return order;
}

void Project::draw(char what, int blendMode, float alpha)
{
    glState.blendMode = blendMode;
    if (what == 's') {
        glState.color = plainSupportColour;
        glState.alpha = alpha;
        rebuildSupportGeometry();
        supportMesh.draw(supportList.get());
        // Bars of another colour (highlighted or fading) repaint exactly their own pixels; GL_LESS again after.
        const StateScope depthLess([] { depthFunc(GL_LESS); });
        // The joined mesh has to be drawn first, since only fragments matching the depth it wrote
        // pass this test.
        depthFunc(GL_EQUAL);
        for (const SupportBar &bar : supports) {
            if (bar.colour == plainSupportColour)
                continue;
            glState.color = bar.colour;
            bar.mesh.drawOnce();
        }
        return;
    }

    const int passes = twoSided ? 2 : 1;
    auto drawAt = [&](Obj &o, const M44f &matrix) {
        const StateScope model('m');
        // The scope undoes this product on return, so the ghost and the next object start from the
        // caller's matrix.
        glState.m = matrix * glState.m;
        glState.color = o.colour;
        glState.alpha = alpha;
        const bool mirrored = glState.m.det() < 0;
        const StateScope cullBack([] { cullFace(GL_BACK); }); // back faces culled again after the passes
        for (int pass = 0; pass < passes; ++pass) {
            // A mirroring matrix turns the winding over, so the culled side swaps with it.
            cullFace((pass == 1) != mirrored ? GL_FRONT : GL_BACK);
            if (what == 'a') {
                // Boxes replace the caller's alpha and blend mode with fixed values.
                glState.alpha = 0.15f;
                glState.blendMode = 3;
                o.boxMesh.draw(o.boxList.get());
            } else {
                o.mesh->draw(o.meshList.get());
            }
        }
    };
    for (int i : drawOrder(blendMode, glState.v)) {
        if (what != 'o' && what != 'p' && what != 'q' && what != 'a')
            throw "Project::draw() invalid 'what' parameter";
        Obj &o = objects[i];
        if (o.hidden || (what == 'p' && !o.selected) || (what == 'q' && o.selected))
            continue;
        drawAt(o, o.display);
        // The ghost at the place where a copy-drag began.
        if (showDragOrigin && o.selected)
            drawAt(o, o.dragStart);
    }
}

void Project::drawOutOfVolume(const V3f &size, bool circular)
{
    // Reciprocals are taken, so no extent of size may be zero.
    glState.invWorkAreaSize = V3f(1 / size.x, 1 / size.y, 1 / size.z);
    const StateScope outside(glState.outsideMode, circular ? 2 : 1);
    glState.blendMode = 4;
    for (Obj &o : objects) {
        if (o.hidden || inVolume(o.boundingBox(), size))
            continue;
        const StateScope model('m');
        glState.m = o.display * glState.m;
        o.mesh->draw(o.meshList.get());
    }
}
