#pragma once
// The offscreen renderer: every picture of the 3D view is drawn into frame buffers of an OpenGL ES 2.0 context
// of its own and read back into a QImage. A drawing that throws gives a picture of the error instead.
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

class GLList_DepthFill;
class QOffscreenSurface;
class QOpenGLContext;

class GLRenderer
{
public:
    // The GL names of the frame buffers; 0 where there is none.
    struct FrameBuffers
    {
        unsigned main = 0, color = 0, depth = 0, depthTexture = 0;
        unsigned depthSampling = 0, depthSamplingColor = 0; // the 1 x 1 target of the depth sampling
    };

    // No GL call: surface and context come with the first job.
    GLRenderer();
    // Releases the render state's textures, the shader programs and the scene's kept lists while the context
    // is current, then the context and the surface.
    ~GLRenderer();
    GLRenderer(const GLRenderer &) = delete;
    GLRenderer &operator=(const GLRenderer &) = delete;

    // Runs `job` into frame buffers of width x height and returns the picture, top row first, in true colours.
    // With depth, also the depth-buffer value (0..1, 1 where nothing was drawn) under the mouse pixel: from the
    // depth texture, or from a single-pixel pass that runs the job once more with glState.depthPass set. Nothing
    // thrown leaves: the picture then shows "EXCEPTION:\r\n" and the text, or "UNKNOWN EXCEPTION".
    QImage renderJob(int width, int height, const std::function<void()> &job, int mouseX, int mouseY, float *depth);

    // Makes the context current on the surface, creating both on first use; throws
    // "GLRenderer::makeCurrent() failed" when that cannot be done.
    void makeCurrent();
    // Creates or resizes the frame buffers, leaves the main one bound and the viewport set.
    bool prepareFBO(int width, int height);

    // Black picture of the size last asked for, with the text centred in white.
    QImage errorImage(const QString &text);

    const FrameBuffers &frameBuffers() const { return fb; }
    // Whether the main frame buffer has a depth texture (the context offers depth textures).
    bool hasDepthTexture() const { return fb.depthTexture != 0; }
    // The jobs run so far, this one included while a job runs: a job that finds the count one above the one it
    // saw last knows the frame buffer holds what it left there.
    quint64 jobCount() const { return jobs; }
    // The context, null before the first job.
    QOpenGLContext *glContext() const { return context.get(); }

    int timeRead = 0;   // microseconds of the last read-back
    int timeRender = 0; // microseconds of the last job's drawing (depth pass and full pass)
    // Forces the single-pixel depth pass even where depth textures exist.
    bool singlePixelDepth = false;
    // The viewport of the last job's full pass, for unprojecting the mouse.
    QRect viewport;

private:
    QImage &imageBuffer();
    QImage readBack();
    float readDepthPixel();
    float sampleDepthTexture(int mouseX, int mouseY);
    void deleteSizedBuffers();
    bool depthTexturesOffered() const;

    std::unique_ptr<QOffscreenSurface> surface;
    std::unique_ptr<QOpenGLContext> context;
    int width = 0, height = 0;   // of the frame buffers
    QSize askedSize;             // of the pictures, error pictures included
    bool extensionsRead = false; // asked once the context was first current
    bool depthTextureExtension = false;
    quint64 jobs = 0;
    QImage image;
    FrameBuffers fb;
    std::unique_ptr<GLList_DepthFill> depthQuad; // the depth sampling's full-screen quad, built once
};
