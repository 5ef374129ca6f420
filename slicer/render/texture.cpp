#include "slicer/render/texture.h"

#include "common/files.h"

#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

namespace {

// From GL_EXT_texture_filter_anisotropic.
constexpr GLenum textureMaxAnisotropy = 0x84FE;
constexpr GLenum maxTextureMaxAnisotropy = 0x84FF;

QOpenGLFunctions *currentFunctions()
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (!context)
        throw "Texture: no current GL context";
    return context->functions();
}

} // namespace

// A loaded texture goes with its context, and its owner releases it while that context is current. Asking Qt for
// the current context here could not be answered when the record is a static's, destroyed at exit after Qt's
// thread storage.
Texture::~Texture() = default;

void Texture::release()
{
    if (id != 0)
        currentFunctions()->glDeleteTextures(1, &id);
    id = 0;
    mipmapped = false;
}

void Texture::load()
{
    QString path = appDir() + name;
    if (!fileExists(path))
        path = ":/res/" + name;
    if (!fileExists(path))
        throw QString("Texture::bind() file not found ") + name;
    const QImage loaded(path);
    if (loaded.width() == 0)
        throw QString("Texture::bind() Error loading image ") + name;
    // ARGB32 words with red and blue exchanged are R, G, B, A bytes on a little-endian machine.
    const QImage img = loaded.convertToFormat(QImage::Format_ARGB32).rgbSwapped();
    QOpenGLFunctions *gl = currentFunctions();
    gl->glGenTextures(1, &id);
    gl->glBindTexture(GL_TEXTURE_2D, id);
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, img.width(), img.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     img.constBits());
}

void Texture::bind(int slot, bool mipmaps, bool clamp)
{
    if (slot < 0 || slot > 7)
        throw "Texture::bind() slot out of range";
    QOpenGLFunctions *gl = currentFunctions();
    gl->glActiveTexture(GL_TEXTURE0 + GLenum(slot));
    if (id == 0)
        load();
    else
        gl->glBindTexture(GL_TEXTURE_2D, id);
    if (mipmaps && !mipmapped) {
        gl->glGenerateMipmap(GL_TEXTURE_2D);
        mipmapped = true;
    }
    gl->glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    gl->glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    const GLfloat wrap = clamp ? GL_CLAMP_TO_EDGE : GL_REPEAT;
    gl->glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    gl->glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    if (mipmaps && QOpenGLContext::currentContext()->hasExtension("GL_EXT_texture_filter_anisotropic")) {
        GLfloat largest = 1;
        gl->glGetFloatv(maxTextureMaxAnisotropy, &largest);
        gl->glTexParameterf(GL_TEXTURE_2D, textureMaxAnisotropy, largest);
    }
}

void unBindTex(int slot)
{
    if (slot < 0 || slot > 7)
        throw "unBindTex() slot out of range";
    currentFunctions()->glActiveTexture(GL_TEXTURE0 + GLenum(slot));
}
