/*
 * Keeps the state that lists are drawn with: matrices with a stack each, light, colour, blend
 * settings and textures by name. Callers change the shared glState and then call drawList, which
 * turns blendMode into GL state and runs the list's drawPass; the list kinds read their program
 * and uniforms from the same object.
 */
#include "slicer/render/glstate.h"
#include "slicer/render/gllist.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

GLState glState;

GLState::GLState()
{
    reset();
}

// The textures are left alone: a reset changes which one is named in envTexture, not what has been
// loaded.
void GLState::reset()
{
    m = v = p = t = M44f::identity();
    projectionStack.clear();
    viewStack.clear();
    modelStack.clear();
    textureStack.clear();
    light = V3f();
    color = 0xFFFFFF;
    alpha = 1.0f;
    overhangAngle = 0;
    layerZ = 0;
    invWorkAreaSize = V3f();
    outsideMode = 0;
    blendMode = 0;
    envMap = false;
    envTexture.clear();
    depthPass = false;
}

// Returns the current matrix for the letter and points stack at the stack that goes with it, so
// push and pop cannot mix up the two.
M44f *GLState::matrixOf(char id, QVector<M44f> *&stack)
{
    switch (id) {
    case 'm':
        stack = &modelStack;
        return &m;
    case 'v':
        stack = &viewStack;
        return &v;
    case 'p':
        stack = &projectionStack;
        return &p;
    case 't':
        stack = &textureStack;
        return &t;
    default:
        throw "pushMatrix() invalid mId";
    }
}

// Saves a copy and leaves the current matrix as it is, so the caller goes on from it until the
// matching popMatrix.
void GLState::pushMatrix(char id)
{
    QVector<M44f> *stack = nullptr;
    const M44f *matrix = matrixOf(id, stack);
    stack->append(*matrix);
}

void GLState::popMatrix(char id)
{
    QVector<M44f> *stack = nullptr;
    M44f *matrix = matrixOf(id, stack);
    // An unpaired pop is a caller error; refusing it keeps the current matrix usable.
    if (stack->isEmpty())
        throw "pushMatrix() invalid mId";
    *matrix = stack->takeLast();
}

M44f GLState::mvp() const
{
    return m * v * p;
}

// A name asked for the first time gets a new entry, later calls find that one.
Texture &GLState::findTexture(const QString &name)
{
    for (Texture &t : textures)
        if (t.name == name)
            return t;
    return textures.emplace_back(name);
}

void GLState::bindTexture(int slot, const QString &name, bool mipmaps, bool clamp)
{
    findTexture(name).bind(slot, mipmaps, clamp);
}

// The entries stay in the list, so findTexture still returns the same ones by name.
void GLState::releaseTextures()
{
    for (Texture &t : textures)
        t.release();
}

void GLState::drawList(GLList &list)
{
    // A mode outside 0 to 5 draws nothing at all.
    if (blendMode < 0 || blendMode > 5)
        return;
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (!context)
        return;
    QOpenGLFunctions *gl = context->functions();
    auto setState = [gl](bool cull, bool blend, GLenum src, GLenum dst, bool depth) {
        cull ? gl->glEnable(GL_CULL_FACE) : gl->glDisable(GL_CULL_FACE);
        if (blend) {
            gl->glEnable(GL_BLEND);
            gl->glBlendFunc(src, dst);
        } else {
            gl->glDisable(GL_BLEND);
        }
        depth ? gl->glEnable(GL_DEPTH_TEST) : gl->glDisable(GL_DEPTH_TEST);
    };
    if (blendMode >= 3)
        gl->glBlendColor(0, 0, 0, alpha);
    // Mode 0 draws with whatever GL state is set. The other modes set culling, blending, depth
    // test and depth mask, and nothing is put back afterwards, so a following list in mode 0
    // inherits them.
    switch (blendMode) {
    case 0:
        break;
    case 1:
        setState(true, false, 0, 0, true);
        gl->glDepthMask(GL_TRUE);
        break;
    case 2:
        setState(true, true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, true);
        gl->glDepthMask(GL_FALSE);
        break;
    case 3:
        setState(false, true, GL_CONSTANT_ALPHA, GL_ONE, false);
        gl->glDepthMask(GL_FALSE);
        break;
    case 4:
        // With alpha 0.25 this mixes a quarter of the list's colour with three quarters of what
        // lies behind; mode 3 adds the quarter without darkening.
        setState(false, true, GL_CONSTANT_ALPHA, GL_ONE_MINUS_CONSTANT_ALPHA, false);
        gl->glDepthMask(GL_FALSE);
        break;
    case 5:
        // Darken what lies behind, add the list's colour, then draw it solid where it is in front.
        setState(true, true, GL_ZERO, GL_CONSTANT_ALPHA, false);
        gl->glDepthMask(GL_FALSE);
        // With alpha 0.25 this pass leaves a quarter of what lies behind, and the next adds a
        // quarter of the list's colour. The third, solid pass is the common drawPass after the
        // switch.
        list.drawPass();
        setState(true, true, GL_CONSTANT_ALPHA, GL_ONE, false);
        list.drawPass();
        setState(true, false, 0, 0, true);
        gl->glDepthMask(GL_TRUE);
        break;
    }
    list.drawPass();
}

// A second call restores the winding. In between, the culling of modes 1, 2 and 5 hides the
// opposite side of each triangle.
void toggleFrontFace()
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (!context)
        return;
    QOpenGLFunctions *gl = context->functions();
    GLint face = 0;
    gl->glGetIntegerv(GL_FRONT_FACE, &face);
    gl->glFrontFace(face == GL_CW ? GL_CCW : GL_CW);
}
