// The offscreen renderer: frame buffers, pictures, errors and the depth under the mouse.
#include "tests/view_gl/glfixture.h"

namespace test_renderer {

using namespace gltest;

TEST_F(GLTest, FrameBuffersAreKeptForTheirSize)
{
    const auto nothing = [] {};
    render(nothing, 0, QSize(64, 48));
    // Held by value, so the names can be compared after later renders have changed the renderer's
    // own.
    const GLRenderer::FrameBuffers first = renderer->frameBuffers();
    EXPECT_TRUE(renderer->hasDepthTexture()); // Mesa offers GL_OES_depth_texture
    for (unsigned name : {first.main, first.color, first.depthTexture, first.depthSampling, first.depthSamplingColor})
        EXPECT_NE(name, 0u);

    render(nothing, 0, QSize(64, 48));
    const GLRenderer::FrameBuffers same = renderer->frameBuffers();
    EXPECT_EQ(std::tie(same.main, same.color, same.depthTexture, same.depthSampling, same.depthSamplingColor),
              std::tie(first.main, first.color, first.depthTexture, first.depthSampling, first.depthSamplingColor));

    // After a change of size only main, depthSampling and depthSamplingColor must keep their
    // names. Nothing is asked of the names of color and depthTexture; the width query below shows
    // that the colour storage follows the picture.
    const QImage img = render(nothing, 0xFF8000, QSize(80, 40));
    EXPECT_EQ(img.size(), QSize(80, 40));
    // The last pixel of the 80 x 40 picture shows that the clear reaches the far corner. Alpha
    // comes out as 0xFF although the background was given without it.
    EXPECT_EQ(img.pixel(79, 39), 0xFFFF8000);
    EXPECT_EQ(renderer->viewport, QRect(0, 0, 80, 40));
    const GLRenderer::FrameBuffers resized = renderer->frameBuffers();
    EXPECT_EQ(resized.main, first.main);
    EXPECT_EQ(resized.depthSampling, first.depthSampling);
    EXPECT_EQ(resized.depthSamplingColor, first.depthSamplingColor);
    GLint width = 0;
    gl()->glBindRenderbuffer(GL_RENDERBUFFER, resized.color);
    gl()->glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
    EXPECT_EQ(width, 80);
    // Eight bits a channel: a four-bit buffer would show 0x3FBEF2 as 0x44BBEE.
    EXPECT_EQ(render(nothing, 0x3FBEF2).pixel(5, 5), 0xFF3FBEF2);
}

TEST_F(GLTest, PicturesOfEarlierJobsStayAndTheBufferIsReused)
{
    const auto nothing = [] {};
    // Both pictures stay alive to the end of the test, so a renderer that wrote each job into the
    // same pixels would turn red into blue.
    const QImage red = render(nothing, 0xFF0000);
    const QImage blue = render(nothing, 0x0000FF);
    EXPECT_EQ(red.pixel(10, 10), 0xFFFF0000);
    EXPECT_EQ(blue.pixel(10, 10), 0xFF0000FF);

    // Only compared, never read through: once dropped is gone the pointer may dangle. The inner
    // scope ends the picture's life before the next job, which must then get the same memory for
    // the same size.
    const uchar *bits = nullptr;
    {
        const QImage dropped = render(nothing, 0x00FF00);
        bits = dropped.constBits();
    }
    EXPECT_EQ(render(nothing, 0x00FF00).constBits(), bits);
}

TEST_F(GLTest, WhatAJobThrowsBecomesThePicture)
{
    // A QString and a C string carry their text into the picture; the int stands for every other
    // type, for which no text is available.
    const struct
    {
        std::function<void()> job;
        QString text;
    } cases[] = {
        {[] { throw QString("abc"); }, "EXCEPTION:\r\nabc"},
        {[] { throw "GLList::drawPass() failed"; }, "EXCEPTION:\r\nGLList::drawPass() failed"},
        {[] { throw 42; }, "UNKNOWN EXCEPTION"},
    };
    for (const auto &c : cases) {
        const QImage img = renderer->renderJob(64, 48, c.job, 0, 0, nullptr);
        EXPECT_EQ(img, errorPicture(QSize(64, 48), c.text)) << c.text.toStdString();
    }
    // The next job starts afresh.
    EXPECT_EQ(render([] {}, 0x123456).pixel(0, 0), 0xFF123456);
}

// Depth-buffer value of the pixel centre (mx, my) of a w x h picture on the plane through c with unit normal n,
// for a camera at the origin looking down -z through frustum(-0.1, 0.1, -0.1, 0.1, 0.1, farPlane).
double planeDepth(int mx, int my, int w, int h, const V3f &c, const V3f &n, double farPlane)
{
    const double nearPlane = 0.1;
    // Pixel centre to [-1, 1], with y turned over because rows count downward: column 20 of 64
    // gives 20.5 * 2 / 64 - 1 = -0.359. As the frustum's half width equals its near distance,
    // these values are also the slopes of the ray.
    const double x = (mx + 0.5) * 2 / w - 1, y = 1 - (my + 0.5) * 2 / h;
    // The ray is t * (x, y, -1), so n · c = t * (n.x * x + n.y * y - n.z) gives t, which is the
    // distance along -z and not the length of the ray. A plane seen edge-on would make the divisor
    // zero.
    const double t = (double(n.x) * c.x + double(n.y) * c.y + double(n.z) * c.z) / (n.x * x + n.y * y - n.z);
    const double ze = -t;
    // The perspective depth formula: ze = -nearPlane yields -1 and ze = -farPlane yields 1. For ze
    // = -5 and farPlane = 100 it is 1.0020 - 0.0400 = 0.9620, a depth of 0.981.
    const double ndc =
        (farPlane + nearPlane) / (farPlane - nearPlane) + 2 * farPlane * nearPlane / ((farPlane - nearPlane) * ze);
    return (ndc + 1) / 2;
}

TEST_F(GLTest, DepthUnderTheMouseByTextureAndBySinglePixel)
{
    const V3f centre(0, 0, -5);
    const V3f n = normalize(V3f(0.3f, 0.2f, 1));
    // Both a and b lie in the plane, at right angles and 4 long, and cross(a, b) points along n,
    // so the quad is 8 x 8 and faces the camera.
    const V3f a = normalize(cross(V3f(0, 1, 0), n)) * 4, b = cross(n, a);
    const Faces tilted = quad(centre - a - b, a * 2, b * 2);
    int runs = 0;
    auto draw = [&] {
        ++runs;
        glState.color = 0xFFFFFF;
        glState.blendMode = 1;
        tilted.drawOnce();
    };
    glState.v = M44f::identity();
    glState.p = M44f::identity();
    // Must match the frustum assumed by planeDepth(), including the far plane of 100 passed to it
    // below.
    glState.p.frustum(-0.1f, 0.1f, -0.1f, 0.1f, 0.1f, 100);
    const QSize size(64, 48);

    for (bool singlePixel : {false, true}) {
        renderer->singlePixelDepth = singlePixel;
        const char *path = singlePixel ? "single pixel" : "depth texture";
        for (QPoint mouse : {QPoint(20, 30), QPoint(45, 10), QPoint(32, 24)}) {
            runs = 0;
            const float depth = depthAt(draw, mouse, size);
            EXPECT_NEAR(depth, planeDepth(mouse.x(), mouse.y(), 64, 48, centre, n, 100), 3e-5)
                << path << " at " << mouse.x() << ", " << mouse.y();
            // The single-pixel path has to draw the scene a second time to get the depth, while
            // the texture path gets it from the one run.
            EXPECT_EQ(runs, singlePixel ? 2 : 1) << path;
        }
        // At distance 5 the view reaches about 5 to each side and the quad only 4, so the corner
        // pixel keeps the cleared depth of 1.
        EXPECT_EQ(depthAt(draw, QPoint(0, 0), size), 1.0f) << path << ": nothing under the mouse";
        EXPECT_EQ(renderer->hasDepthTexture(), !singlePixel);
        // Without a depth pointer there is no depth pass.
        runs = 0;
        render(draw, 0, size);
        EXPECT_EQ(runs, 1) << path;
        EXPECT_FALSE(glState.depthPass);
    }
}

TEST(GLChild, RendersWithoutAnXServer)
{
    // In an ordinary run this test skips itself; it does its work only in the child process, whose
    // environment lacks a display.
    if (qgetenv(childSwitch) != "noserver")
        GTEST_SKIP() << "run by GLRendererChild.NoXServerGivesTheErrorPicture";
    GLRenderer r;
    const QImage img = r.renderJob(
        70, 50, [] {}, 0, 0, nullptr);
    EXPECT_EQ(img, errorPicture(QSize(70, 50), "EXCEPTION:\r\nGLRenderer::makeCurrent() failed"));
}

TEST(GLRendererChild, NoXServerGivesTheErrorPicture)
{
    const ChildResult r = runChild("GLChild.RendersWithoutAnXServer", "noserver",
                                   {{"DISPLAY", QString()}, {"QT_QPA_PLATFORM", "offscreen"}});
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
    // The exit code alone is not enough, since a run whose only test was skipped also ends with 0
    // but reports no passed test.
    EXPECT_TRUE(r.output.contains("[  PASSED  ] 1 test")) << r.output.toStdString();
}

} // namespace test_renderer
