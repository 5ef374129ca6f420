/*
 * Builds GL buffers from arrays and draws them with the program that the list points to. setBuffer
 * and setIndexPieces put a new buffer object into a slot, updateBuffer writes into the existing
 * one, and drawPass binds the buffers that are there and draws either all vertices or piece after
 * piece. Vertex buffers have to be set before index pieces, because the pieces are checked against
 * vertexCount.
 */
#include "slicer/render/gllist.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>

namespace {

// Maps a buffer letter to its Kind, the index into the per-kind arrays; -1 marks an unknown letter
// and must be tested before indexing.
int kindIndex(char kind)
{
    switch (kind) {
    case 'v':
        return GLList::V;
    case 'c':
        return GLList::C;
    case 'n':
        return GLList::N;
    case 't':
        return GLList::T;
    case 'i':
        return GLList::I;
    default:
        return -1;
    }
}

} // namespace

// The values follow the order of Kind. The tuple sizes are only defaults: setBuffer replaces them
// with those of its spec.
GLList::GLList() : types{GL_FLOAT, GL_FLOAT, GL_FLOAT, GL_FLOAT, GL_INT}, tupleSizes{3, 3, 3, 2, 1} {}

void GLList::clear()
{
    for (auto &b : buffers)
        b.reset();
    for (int &c : counts)
        c = 0;
    pieces.clear();
    program = nullptr;
    mode = 0;
    vertexCount = 0;
    indexCount = 0;
}

unsigned GLList::bufferId(int kind) const
{
    return buffers[kind] ? buffers[kind]->buffer.bufferId() : 0;
}

void GLList::setBuffer(char kind, const GLBufferSpec &spec)
{
    const int k = kindIndex(kind);
    if (k < 0)
        throw QString("GLList::setBuffer() invalid buffer parameter: ") + QChar::fromLatin1(kind);
    // The first vertex buffer fixes the count until clear: after 300 positions, 299 colours are
    // refused, and so are 299 new positions.
    if (k != I && vertexCount != 0 && vertexCount != spec.count)
        throw QString("GLList::setBuffer() Inconsistent buffer sizes: %1 != %2").arg(vertexCount).arg(spec.count);

    // A fresh buffer object: copies of this list keep drawing the one they share.
    auto b = std::make_shared<Buffer>(k == I ? QOpenGLBuffer::IndexBuffer : QOpenGLBuffer::VertexBuffer);
    b->buffer.setUsagePattern(QOpenGLBuffer::StaticDraw);
    if (!b->buffer.create())
        throw QString("GLList::setBuffer() no GL context to create a buffer in");
    b->buffer.bind();
    b->buffer.allocate(spec.data, spec.count * spec.tupleSize * int(sizeof(float)));
    buffers[k] = std::move(b);

    tupleSizes[k] = spec.tupleSize;
    counts[k] = spec.count;
    if (k == I) {
        indexCount = spec.count;
        pieces.clear();
    } else {
        vertexCount = spec.count;
    }
}

// Writes in place, so copies of this list that share the buffer show the change too, unlike after
// setBuffer.
void GLList::updateBuffer(char kind, int first, const GLBufferSpec &spec)
{
    const int k = kindIndex(kind);
    if (k < 0)
        throw QString("GLList::updateBuffer() invalid buffer parameter: ") + QChar::fromLatin1(kind);
    // The range test subtracts rather than adds, so a large first cannot overflow it: with 100
    // tuples in the buffer and 40 to write, first may be at most 60.
    if (!buffers[k] || tupleSizes[k] != spec.tupleSize || first < 0 || spec.count < 0 || first > counts[k] - spec.count)
        throw QString("GLList::updateBuffer() tuples %1..%2 outside the buffer").arg(first).arg(first + spec.count);
    QOpenGLBuffer &b = buffers[k]->buffer;
    b.bind();
    const int tupleBytes = spec.tupleSize * int(sizeof(float));
    b.write(first * tupleBytes, spec.data, spec.count * tupleBytes);
}

void GLList::setIndexPieces(const QVector<quint16> &indices, const QVector<GLIndexPiece> &newPieces)
{
    // All pieces are checked before a buffer is made, so a refused call leaves the list as it was.
    // Without vertices every piece is refused. The index values themselves are the caller's to
    // keep in range.
    for (const GLIndexPiece &p : newPieces)
        if (p.firstIndex < 0 || p.indexCount < 0 || p.firstIndex > indices.size() - p.indexCount || p.vertexBase < 0 ||
            p.vertexBase >= vertexCount)
            throw QString("GLList::setIndexPieces() indices %1..%2 from vertex %3 outside the %4 indices and %5 "
                          "vertices")
                .arg(p.firstIndex)
                .arg(p.firstIndex + p.indexCount)
                .arg(p.vertexBase)
                .arg(indices.size())
                .arg(vertexCount);
    auto b = std::make_shared<Buffer>(QOpenGLBuffer::IndexBuffer);
    b->buffer.setUsagePattern(QOpenGLBuffer::StaticDraw);
    if (!b->buffer.create())
        throw QString("GLList::setIndexPieces() no GL context to create a buffer in");
    b->buffer.bind();
    b->buffer.allocate(indices.constData(), indices.size() * int(sizeof(quint16)));
    b->buffer.release();
    buffers[I] = std::move(b);
    tupleSizes[I] = 1;
    counts[I] = indices.size();
    indexCount = indices.size();
    pieces = newPieces;
}

void GLList::bindAttribute(const char *name, int kind, int firstTuple)
{
    if (!buffers[kind])
        return;
    QOpenGLBuffer &b = buffers[kind]->buffer;
    // The attribute takes its data from the buffer bound at the moment of setAttributeBuffer, so
    // the bind has to come first.
    b.bind();
    const int location = program->attributeLocation(name);
    // The offset is in bytes: firstTuple 100 with 3 floats per tuple starts at byte 1200. The
    // stride 0 means tightly packed tuples.
    program->setAttributeBuffer(location, types[kind], firstTuple * tupleSizes[kind] * int(sizeof(float)),
                                tupleSizes[kind], 0);
    program->enableAttributeArray(location);
}

void GLList::bindAttributes(int firstTuple)
{
    bindAttribute("a_vertex", V, firstTuple);
    bindAttribute("a_color", C, firstTuple);
    bindAttribute("a_normal", N, firstTuple);
    bindAttribute("a_texture1", T, firstTuple);
}

// While a vertex or index buffer stays bound, GL reads pointers as offsets into it; later drawing
// from client memory needs them released.
void GLList::releaseBuffers()
{
    for (auto &b : buffers)
        if (b)
            b->buffer.release();
}

void GLList::drawPass()
{
    if (indexCount != 0 && pieces.isEmpty())
        throw "Fatal Error: GLList::drawPass() index buffer not yet implemented.";
    // Without a program (none chosen by the list's kind) there is nothing to draw with.
    if (mode == 0 || vertexCount == 0 || !program)
        return;
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (!context)
        return;
    program->bind();
    if (pieces.isEmpty()) {
        bindAttributes(0);
        context->functions()->glDrawArrays(GLenum(mode), 0, vertexCount);
    } else {
        // Bound once for all pieces: the vertex buffers bound in the loop use another target and
        // leave it in place.
        buffers[I]->buffer.bind();
        // GL ES 2 has no base vertex: each piece points the attributes at its own first vertex instead.
        for (const GLIndexPiece &p : pieces) {
            // With vertexBase 70000, index 5 draws vertex 70005, which 16 bits alone could not
            // name.
            bindAttributes(p.vertexBase);
            // The last argument is a byte offset into the index buffer: firstIndex 600 becomes
            // 1200.
            context->functions()->glDrawElements(
                GLenum(mode), p.indexCount, GL_UNSIGNED_SHORT,
                reinterpret_cast<const void *>(qintptr(p.firstIndex) * qintptr(sizeof(quint16))));
        }
    }
    releaseBuffers();
}
