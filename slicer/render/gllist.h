#pragma once
// Render lists: GL vertex buffers with a primitive mode, built once from float arrays and drawn every frame.
// The buffers are made only while a GL context is current; a list that was never built needs no GL at all.
#include <QOpenGLBuffer>
#include <QVector>

#include <memory>

class QOpenGLShaderProgram;
enum class GLKind; // uniforms.h

// What GLList::setBuffer copies into one buffer: count tuples of tupleSize floats, owned by the caller. Without
// data the buffer gets its size only, for GLList::updateBuffer to fill.
struct GLBufferSpec
{
    int count = 0;
    int tupleSize = 0;
    const float *data = nullptr;
};

// One draw of a list with 16-bit indices: indexCount indices from firstIndex on, each counted from vertex
// vertexBase, so that a list may hold more vertices than 16 bits can name.
struct GLIndexPiece
{
    int vertexBase = 0;
    int firstIndex = 0;
    int indexCount = 0;
};
Q_DECLARE_TYPEINFO(GLIndexPiece, Q_PRIMITIVE_TYPE);

// A set of GL buffers with a primitive mode. Copies share the GL buffer objects of their source; each buffer
// object lives until the last list that refers to it is cleared or destroyed, so a temporary copy of an
// object never takes the drawing away from the original.
class GLList
{
public:
    enum Kind { V, C, N, T, I, KindCount }; // positions, colours, normals, texture coordinates, indices

    GLList();

    // Drops this list's reference to its buffers and zeroes program, mode and counts (unbuilt again).
    void clear();
    // Replaces the buffer of kind 'v', 'c', 'n', 't' or 'i' with the given floats; needs a current context.
    // Throws a QString for another letter or for a tuple count that differs from the vertex count.
    void setBuffer(char kind, const GLBufferSpec &spec);
    // Writes spec.count tuples into the buffer of that kind from tuple `first` on, so that a large list can be
    // filled a piece at a time. Throws a QString when the buffer is missing, has another tuple size or is too
    // short.
    void updateBuffer(char kind, int first, const GLBufferSpec &spec);
    // Replaces the index buffer with 16-bit indices, drawn piece after piece; needs a current context. Throws a
    // QString for a piece outside the indices.
    void setIndexPieces(const QVector<quint16> &indices, const QVector<GLIndexPiece> &pieces);
    // Binds the buffers to the program's attributes and draws. Callers go through GLState::drawList, which sets
    // the blend state first.
    virtual void drawPass();

    // Whether this list holds a GL buffer object of the kind (a Kind value).
    bool hasBuffer(int kind) const { return bool(buffers[kind]); }
    // The GL name of a buffer, 0 when there is none; lists that share a buffer report the same name.
    unsigned bufferId(int kind) const;

    QOpenGLShaderProgram *program = nullptr; // chosen by the last drawPass; programs belong to their cache
    int mode = 0;                            // GL primitive mode; 0: not built
    int vertexCount = 0;
    int indexCount = 0;
    unsigned types[KindCount];
    int tupleSizes[KindCount];

protected:
    // Points the program's attribute at the buffer of the kind, from tuple firstTuple on.
    void bindAttribute(const char *name, int kind, int firstTuple = 0);
    // The kinds' drawing: program and uniforms from the render state, the reflection map where the program
    // samples it, then the base drawPass.
    void drawKind(GLKind kind);

private:
    // One GL buffer object, destroyed with the last list that holds it.
    struct Buffer
    {
        explicit Buffer(QOpenGLBuffer::Type type) : buffer(type) {}
        ~Buffer() { buffer.destroy(); }
        Buffer(const Buffer &) = delete;
        Buffer &operator=(const Buffer &) = delete;
        QOpenGLBuffer buffer;
    };
    // Binds every attribute from tuple firstTuple on.
    void bindAttributes(int firstTuple);
    void releaseBuffers();

    std::shared_ptr<Buffer> buffers[KindCount];
    int counts[KindCount] = {};   // tuples each buffer holds
    QVector<GLIndexPiece> pieces; // of 16-bit indices; empty for a list drawn without them
};

// The kinds: each picks its program from the render state, sets the uniforms and draws (uniforms.h).

// Meshes with positions ('v') and normals ('n'): Phong shading, the reflection map, the depth pass or the
// out-of-volume styles, by the render state.
class GLList_Phong final : public GLList
{
public:
    void drawPass() override;
};

// G-code tracks: positions ('v') of (x, y, code) placed at the render state's layerZ.
class GLList_GCode final : public GLList
{
public:
    void drawPass() override;
};

// The ground: positions and normals, textured by the caller's texture on slot 0, fading with the distance.
class GLList_Ground final : public GLList
{
public:
    void drawPass() override;
};

// Lit meshes textured by the caller's texture on slot 0.
class GLList_PhongTex final : public GLList
{
public:
    void drawPass() override;
};

// Unlit positions with texture coordinates ('t'), textured by the caller's texture on slot 0.
class GLList_ColorUVTex final : public GLList
{
public:
    void drawPass() override;
};

// Clip-space positions with per-vertex colours ('c'): full-screen passes.
class GLList_Color2D final : public GLList
{
public:
    void drawPass() override;
};

// The depth sampling's clip-space quad ('v', 2 floats); the caller binds the depth texture.
class GLList_DepthFill final : public GLList
{
public:
    void drawPass() override;
};
