#include "slicer/render/gllist.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>

namespace {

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

GLList::GLList() : types{GL_FLOAT, GL_FLOAT, GL_FLOAT, GL_FLOAT, GL_INT}, tupleSizes{3, 3, 3, 2, 1} {}

void GLList::clear()
{
    for (auto &b : buffers)
        b.reset();
    for (int &c : counts)
        c = 0;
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
    if (k == I)
        indexCount = spec.count;
    else
        vertexCount = spec.count;
}

void GLList::updateBuffer(char kind, int first, const GLBufferSpec &spec)
{
    const int k = kindIndex(kind);
    if (k < 0)
        throw QString("GLList::updateBuffer() invalid buffer parameter: ") + QChar::fromLatin1(kind);
    if (!buffers[k] || tupleSizes[k] != spec.tupleSize || first < 0 || spec.count < 0 || first > counts[k] - spec.count)
        throw QString("GLList::updateBuffer() tuples %1..%2 outside the buffer").arg(first).arg(first + spec.count);
    QOpenGLBuffer &b = buffers[k]->buffer;
    b.bind();
    const int tupleBytes = spec.tupleSize * int(sizeof(float));
    b.write(first * tupleBytes, spec.data, spec.count * tupleBytes);
}

void GLList::bindAttribute(const char *name, int kind)
{
    if (!buffers[kind])
        return;
    QOpenGLBuffer &b = buffers[kind]->buffer;
    b.bind();
    const int location = program->attributeLocation(name);
    program->setAttributeBuffer(location, types[kind], 0, tupleSizes[kind], 0);
    program->enableAttributeArray(location);
}

void GLList::drawPass()
{
    if (indexCount != 0)
        throw "Fatal Error: GLList::drawPass() index buffer not yet implemented.";
    // Without a program (none chosen by the list's kind) there is nothing to draw with.
    if (mode == 0 || vertexCount == 0 || !program)
        return;
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (!context)
        return;
    program->bind();
    bindAttribute("a_vertex", V);
    bindAttribute("a_color", C);
    bindAttribute("a_normal", N);
    bindAttribute("a_texture1", T);
    context->functions()->glDrawArrays(GLenum(mode), 0, vertexCount);
    for (int k = V; k <= T; ++k)
        if (buffers[k])
            buffers[k]->buffer.release();
}
