/*
 * Runs a drawing job off screen under OpenGL ES 2.0 and returns the result as a QImage, on request
 * with the depth under the mouse. renderJob leads: it makes the context current, has prepareFBO
 * fit the frame buffers to the asked size, runs the job and reads the pixels back. The depth is
 * sampled from a depth texture where one is offered, else it takes an extra run of the job into a
 * single pixel. Buffers are kept from job to job until the size or the kind of depth changes.
 * Failures travel as thrown text and end up painted in the returned picture.
 */
#include "slicer/view/glrenderer.h"

#include "slicer/render/gllist.h"
#include "slicer/render/glstate.h"
#include "slicer/render/shaders.h"
#include "slicer/render/statescope.h"
#include "slicer/view/sceneelements.h"

#include <QElapsedTimer>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPainter>

namespace {

// Colour buffers are RGBA8: RGBA4 shows 0xF2BE3F as 0xEEBB44 and would cut the packed depth to 12 bits.
constexpr GLenum colorFormat = 0x8058; // GL_RGBA8 (GL_OES_rgb8_rgba8)

// Needs a current context: currentContext() is null without one, so every GL helper here runs
// after makeCurrent.
QOpenGLFunctions *functions()
{
    return QOpenGLContext::currentContext()->functions();
}

// The step name stays a C string until there is an error to report: no allocation in a good frame.
void glChk(const char *where)
{
    // GL keeps an error until it is asked for, so the step named may be blamed for an earlier
    // unchecked call. The code is printed in decimal: out of memory, 0x0505, at "rbs color" reads
    // "glChk() error:1285 at:rbs color".
    const GLenum code = functions()->glGetError();
    if (code != GL_NO_ERROR)
        throw QString("glChk() error:%1 at:%2").arg(code).arg(QLatin1String(where));
}

// Asks for no depth bits, because the jobs draw into frame buffer objects that bring their own
// depth.
QSurfaceFormat esFormat()
{
    QSurfaceFormat f;
    f.setRenderableType(QSurfaceFormat::OpenGLES);
    f.setVersion(2, 0);
    f.setRedBufferSize(8);
    f.setGreenBufferSize(8);
    f.setBlueBufferSize(8);
    f.setAlphaBufferSize(8);
    return f;
}

// A pixel of packed depth: the third byte is the highest.
double unpackDepth(const unsigned char *rgba)
{
    // 16777215 is 2^24 - 1, so bytes 255, 255, 255 give exactly 1, and 255, 255, 63 give 4194303 /
    // 16777215, about 0.25. The fourth byte is ignored.
    return (rgba[2] * 65536.0 + rgba[1] * 256.0 + rgba[0]) / 16777215.0;
}

} // namespace

GLRenderer::GLRenderer() = default;

GLRenderer::~GLRenderer()
{
    if (context && surface && context->makeCurrent(surface.get())) {
        // The cached textures, programs and scene lists belong to this context: they go while it is current.
        glState.releaseTextures();
        releaseSceneLists();
        releaseShaderPrograms();
        depthQuad.reset();
        QOpenGLFunctions *gl = functions();
        gl->glBindFramebuffer(GL_FRAMEBUFFER, 0);
        deleteSizedBuffers();
        // Names never generated are still 0, which GL skips when deleting.
        gl->glDeleteRenderbuffers(1, &fb.depthSamplingColor);
        gl->glDeleteFramebuffers(1, &fb.depthSampling);
        gl->glDeleteFramebuffers(1, &fb.main);
        context->doneCurrent();
    }
    // The context goes before the surface it was made current on.
    context.reset();
    surface.reset();
}

void GLRenderer::makeCurrent()
{
    if (!surface) {
        surface = std::make_unique<QOffscreenSurface>();
        surface->setFormat(esFormat());
        surface->create();
    }
    if (!context) {
        context = std::make_unique<QOpenGLContext>();
        context->setFormat(esFormat());
        if (!context->create()) {
            // Dropping the failed context lets the next job try again instead of using one that
            // was never created.
            context.reset();
            throw "GLRenderer::makeCurrent() failed";
        }
    }
    if (!surface->isValid() || !context->makeCurrent(surface.get()))
        throw "GLRenderer::makeCurrent() failed";
    // Extensions can only be asked of a current context, and they stay the same for its life, so
    // one look is enough.
    if (!extensionsRead) {
        // The ANGLE extension is the OES one with fewer formats; either serves.
        depthTextureExtension =
            context->hasExtension("GL_ANGLE_depth_texture") || context->hasExtension("GL_OES_depth_texture");
        extensionsRead = true;
    }
}

bool GLRenderer::depthTexturesOffered() const
{
    return !singlePixelDepth && depthTextureExtension;
}

void GLRenderer::deleteSizedBuffers()
{
    QOpenGLFunctions *gl = functions();
    if (fb.color)
        gl->glDeleteRenderbuffers(1, &fb.color);
    if (fb.depth)
        gl->glDeleteRenderbuffers(1, &fb.depth);
    if (fb.depthTexture)
        gl->glDeleteTextures(1, &fb.depthTexture);
    // Zeroed names are what tells prepareFBO to create the buffers anew.
    fb.color = fb.depth = fb.depthTexture = 0;
}

// Leaves the main frame buffer bound, complete and with its viewport set. It creates only what is
// missing, and every failure is thrown, so true is the only value returned.
bool GLRenderer::prepareFBO(int w, int h)
{
    QOpenGLFunctions *gl = functions();
    const bool depthTexture = depthTexturesOffered();
    // True when the buffer left from the last job is of the other kind, such as a depth
    // renderbuffer although textures are now offered. Both kinds share one attachment point, so
    // the old one must go first.
    const bool depthKindChanged = depthTexture ? fb.depth != 0 : fb.depthTexture != 0;
    if (w != width || h != height || depthKindChanged) {
        deleteSizedBuffers();
        width = w;
        height = h;
    }
    gl->glGetError(); // an old error must not fail this job

    if (!fb.depthSampling) {
        gl->glGenFramebuffers(1, &fb.depthSampling);
        glChk("gfb depth");
    }
    gl->glBindFramebuffer(GL_FRAMEBUFFER, fb.depthSampling);
    glChk("bfb depth");
    // One pixel whatever the picture size, so it survives deleteSizedBuffers.
    if (!fb.depthSamplingColor) {
        gl->glGenRenderbuffers(1, &fb.depthSamplingColor);
        glChk("grb dcolor");
        gl->glBindRenderbuffer(GL_RENDERBUFFER, fb.depthSamplingColor);
        glChk("brb dcolor");
        gl->glRenderbufferStorage(GL_RENDERBUFFER, colorFormat, 1, 1);
        glChk("rbs dcolor");
        gl->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, fb.depthSamplingColor);
        glChk("fbrb dcolor");
    }
    if (gl->glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        throw "GLRenderer::prepareFBO() (depth) FAILED";

    if (!fb.main) {
        gl->glGenFramebuffers(1, &fb.main);
        glChk("gfb main");
    }
    gl->glBindFramebuffer(GL_FRAMEBUFFER, fb.main);
    glChk("bfb main");
    if (!fb.color) {
        gl->glGenRenderbuffers(1, &fb.color);
        glChk("grb color");
        gl->glBindRenderbuffer(GL_RENDERBUFFER, fb.color);
        glChk("brb color");
        gl->glRenderbufferStorage(GL_RENDERBUFFER, colorFormat, w, h);
        glChk("rbs color");
        gl->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, fb.color);
        glChk("fbrb color");
    }
    if (depthTexture) {
        if (!fb.depthTexture) {
            gl->glGenTextures(1, &fb.depthTexture);
            glChk("gt depth");
            gl->glBindTexture(GL_TEXTURE_2D, fb.depthTexture);
            glChk("bt gepth");
            // Nearest, because blended neighbouring depths would belong to no surface, and because
            // the default minifying filter expects mip levels that are not made here.
            gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glChk("tp depth min");
            gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glChk("tp depth max");
            gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, w, h, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT,
                             nullptr);
            glChk("ti2d depth");
            gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, fb.depthTexture, 0);
            glChk("fbt2d depth");
        }
    } else if (!fb.depth) {
        gl->glGenRenderbuffers(1, &fb.depth);
        gl->glBindRenderbuffer(GL_RENDERBUFFER, fb.depth);
        gl->glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, w, h);
        glChk("rbs depth");
        gl->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, fb.depth);
        glChk("fbrb depth");
    }
    if (gl->glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        throw "GLRenderer::prepareFBO() (main) FAILED";
    gl->glViewport(0, 0, w, h);
    return true;
}

// Without a depth texture a depth request runs the job twice, so a job must bear repeating. When
// something throws before the depth is read, *depth keeps the caller's value.
QImage GLRenderer::renderJob(int w, int h, const std::function<void()> &job, int mouseX, int mouseY, float *depth)
{
    // Stored before anything can throw, so that an error picture has the asked size even if the
    // buffers were never resized.
    askedSize = QSize(w, h);
    ++jobs;
    try {
        makeCurrent();
        prepareFBO(w, h);
        QOpenGLFunctions *gl = functions();
        QElapsedTimer timer;
        timer.start();
        if (depth && !hasDepthTexture()) {
            const StateScope pass(glState.depthPass, true);
            gl->glViewport(0, 0, 1, 1);
            gl->glScissor(0, 0, 1, 1);
            // glClear ignores the viewport, and only the scissor keeps a clear within the one
            // pixel.
            gl->glEnable(GL_SCISSOR_TEST);
            job();
            *depth = 1.0f - readDepthPixel();
        }
        viewport = QRect(0, 0, w, h);
        gl->glViewport(0, 0, w, h);
        // Left on, the scissor of the depth run would confine the picture to one pixel.
        gl->glDisable(GL_SCISSOR_TEST);
        job();
        // Microseconds spent issuing the commands, an extra depth run included. GL may still be
        // drawing, and that wait falls into timeRead, as glReadPixels returns only when the pixels
        // are there.
        timeRender = int(timer.nsecsElapsed() / 1000);
        if (depth && hasDepthTexture())
            *depth = sampleDepthTexture(mouseX, mouseY);
        return readBack();
    } catch (const QString &e) {
        return errorImage("EXCEPTION:\r\n" + e);
    } catch (const char *e) {
        return errorImage("EXCEPTION:\r\n" + QString::fromUtf8(e));
    } catch (...) {
        return errorImage("UNKNOWN EXCEPTION");
    }
}

QImage &GLRenderer::imageBuffer()
{
    // A buffer still shared with a picture handed out earlier is replaced rather than copied on write.
    if (image.format() != QImage::Format_RGB32 || image.size() != askedSize || !image.isDetached())
        image = QImage(askedSize, QImage::Format_RGB32);
    return image;
}

QImage GLRenderer::readBack()
{
    QImage &img = imageBuffer();
    QElapsedTimer timer;
    timer.start();
    // Rows arrive bottom first, which is the top of the upside-down picture; the exchanged red and blue of the
    // frame buffer land in their true places of the 32-bit pixels.
    functions()->glReadPixels(0, 0, img.width(), img.height(), GL_RGBA, GL_UNSIGNED_BYTE, img.bits());
    timeRead = int(timer.nsecsElapsed() / 1000);
    return img;
}

// Painted by QPainter without any GL call, so it works even when no context could be made.
QImage GLRenderer::errorImage(const QString &text)
{
    QImage &img = imageBuffer();
    img.fill(Qt::black);
    QPainter p(&img);
    p.setPen(Qt::white);
    p.drawText(img.rect(), Qt::AlignCenter, text);
    p.end();
    return img;
}

// Reads the corner pixel the depth run drew into. An unpacked 0.25 returns as 0.75, which
// renderJob subtracts from 1 again, storing 0.25.
float GLRenderer::readDepthPixel()
{
    unsigned char rgba[4] = {};
    functions()->glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return float(1.0 - unpackDepth(rgba));
}

float GLRenderer::sampleDepthTexture(int mouseX, int mouseY)
{
    if (!fb.depthTexture)
        return 1.0f;
    QOpenGLFunctions *gl = functions();
    // The depth texture is attached to the main frame buffer, and reading a texture while drawing
    // into its own frame buffer is undefined in GL, hence the separate one-pixel target.
    gl->glBindFramebuffer(GL_FRAMEBUFFER, fb.depthSampling);
    if (!depthQuad) {
        depthQuad = std::make_unique<GLList_DepthFill>();
        const float quad[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
        depthQuad->setBuffer('v', GLBufferSpec{4, 2, quad});
        depthQuad->mode = GL_TRIANGLE_STRIP;
    }
    gl->glDisable(GL_DEPTH_TEST);
    gl->glDepthMask(GL_FALSE);
    gl->glDisable(GL_CULL_FACE);
    gl->glDisable(GL_SCISSOR_TEST);
    gl->glActiveTexture(GL_TEXTURE0);
    gl->glBindTexture(GL_TEXTURE_2D, fb.depthTexture);
    gl->glViewport(0, 0, 1, 1);
    glState.blendMode = 0;
    // The depth sampling's coordinate travels in layerZ and invWorkAreaSize.x. No flip of y: the frame buffer
    // holds the picture upside down, as the mouse counts.
    glState.layerZ = (mouseX + 0.5f) / width;
    glState.invWorkAreaSize.x = (mouseY + 0.5f) / height;
    glState.drawList(*depthQuad);
    gl->glEnable(GL_DEPTH_TEST);
    gl->glDepthMask(GL_TRUE);
    gl->glEnable(GL_CULL_FACE);
    gl->glViewport(0, 0, width, height);
    unsigned char rgba[4] = {};
    gl->glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    // readBack reads from whatever is bound, so without this it would fetch the one-pixel buffer
    // instead of the picture.
    gl->glBindFramebuffer(GL_FRAMEBUFFER, fb.main);
    return float(1.0 - unpackDepth(rgba));
}
