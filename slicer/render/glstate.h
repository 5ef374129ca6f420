#pragma once
// The one render state of the program. Callers set the fields they rely on, then hand a render list to
// drawList; the list's kind reads the state to choose its program and uniforms. Never reset between frames.
#include "slicer/geometry/matrix.h"
#include "slicer/render/texture.h"

#include <QString>
#include <QVector>

#include <deque>

class GLList;

class GLState
{
public:
    GLState();
    GLState(const GLState &) = delete;
    GLState &operator=(const GLState &) = delete;

    // Matrices identity, stacks empty, colour white, alpha 1, everything else zero or off.
    void reset();

    // Saves the matrix of id 'm', 'v', 'p' or 't' on its stack; popMatrix makes the saved one current again.
    // Another id, or popping an empty stack, throws "pushMatrix() invalid mId" and changes nothing.
    void pushMatrix(char id);
    void popMatrix(char id);

    // Model, then view, then projection.
    M44f mvp() const;

    // The cached record of that file name, appended unloaded when there is none. Records never move.
    Texture &findTexture(const QString &name);
    // findTexture, then Texture::bind with the slot and flags.
    void bindTexture(int slot, const QString &name, bool mipmaps, bool clamp);
    // Deletes every loaded GL texture while their context is still current; the records stay, unloaded.
    void releaseTextures();

    // Applies the blend state of blendMode and draws the list once (three times for mode 5). Needs a current
    // GL context; without one nothing is drawn. A blendMode outside 0..5 draws nothing.
    void drawList(GLList &list);

    M44f m = M44f::identity(); // model
    M44f v = M44f::identity(); // view
    M44f p = M44f::identity(); // projection
    M44f t = M44f::identity(); // texture
    V3f light;
    quint32 color = 0xFFFFFF; // 0xRRGGBB as shown on screen
    float alpha = 1.0f;
    float overhangAngle = 0; // degrees; 0 or less: no steepness tint
    float layerZ = 0;
    V3f invWorkAreaSize;    // 1/width, 1/height, 1/depth of the build volume
    qint32 outsideMode = 0; // 0 normal, 1 outside style, other values circular outside style
    qint32 blendMode = 0;   // 0 unchanged, 1 opaque, 2 alpha, 3 additive, 4 constant alpha, 5 three passes
    bool envMap = false;
    QString envTexture;
    bool depthPass = false;
    std::deque<Texture> textures; // the texture cache: records stay where they are as it grows

private:
    M44f *matrixOf(char id, QVector<M44f> *&stack);

    QVector<M44f> projectionStack, viewStack, modelStack, textureStack;
};

extern GLState glState;

// Swaps the front-face winding of the current context (GL_CW to GL_CCW, anything else to GL_CW), for drawing
// mirrored geometry. Nothing happens without a current context.
void toggleFrontFace();
