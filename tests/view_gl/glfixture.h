#pragma once
// GL test fixture: a fresh offscreen renderer per test on the test display, jobs on a cleared frame, cameras,
// pixel probes and child runs of this test program.
#include "slicer/model/faces.h"
#include "slicer/render/gllist.h"
#include "slicer/render/glstate.h"
#include "slicer/view/glrenderer.h"
#include "tests/support/testsupport.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QMatrix4x4>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPainter>
#include <QProcess>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace gltest {

inline QOpenGLFunctions *gl()
{
    return QOpenGLContext::currentContext()->functions();
}

// ---- Cameras

inline M44f fromQt(const QMatrix4x4 &q)
{
    M44f m;
    for (int i = 0; i < 16; ++i)
        m.e[i] = q.constData()[i];
    return m;
}

// Orthographic projection of [-1, 1] x [-1, 1] in eye space.
inline M44f orthographic(float nearPlane, float farPlane)
{
    QMatrix4x4 q;
    q.ortho(-1, 1, -1, 1, nearPlane, farPlane);
    return fromQt(q);
}

inline M44f lookAt(const V3f &eye, const V3f &centre, const V3f &up)
{
    M44f v = M44f::identity();
    v.lookAt(eye, centre, up);
    return v;
}

// The camera at (0, 0, 5) looking down -z at [-1, 1]^2: pixel (px, py) of a 64 x 64 picture shows the world point
// (pixelX(px), pixelY(py)).
inline void frontView()
{
    glState.v = M44f::translation(0, 0, -5);
    glState.p = orthographic(0.1f, 10);
}
// Above the plate looking down at [-1, 1]^2 of x and z: pixel (px, py) shows (pixelX(px), z = -pixelY(py)).
inline void topView()
{
    glState.v = lookAt(V3f(0, 5, 0), V3f(), V3f(0, 0, -1));
    glState.p = orthographic(0.1f, 10);
}
inline float pixelX(int px)
{
    return (px + 0.5f) / 32 - 1;
}
inline float pixelY(int py)
{
    return 1 - (py + 0.5f) / 32;
}

// A rectangle corner, corner + u, corner + u + v, corner + v: counter-clockwise around u x v.
inline Faces quad(const V3f &corner, const V3f &u, const V3f &v)
{
    Faces q;
    q.faces << Face(corner, corner + u, corner + u + v) << Face(corner, corner + u + v, corner + v);
    return q;
}

// ---- Pixels

inline QRgb rgbOf(double r, double g, double b)
{
    auto byte = [](double c) { return int(std::lround(std::min(1.0, std::max(0.0, c)) * 255)); };
    return qRgb(byte(r), byte(g), byte(b));
}

inline ::testing::AssertionResult colourNear(QRgb got, QRgb want, int tolerance)
{
    const int d = std::max(
        {std::abs(qRed(got) - qRed(want)), std::abs(qGreen(got) - qGreen(want)), std::abs(qBlue(got) - qBlue(want))});
    if (d <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << QString::asprintf("got 0x%06X, want 0x%06X", got & 0xFFFFFF, want & 0xFFFFFF).toStdString();
}

// The picture that a job which threw shows: black, the text centred in white.
inline QImage errorPicture(QSize size, const QString &text)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    p.setPen(Qt::white);
    p.drawText(img.rect(), Qt::AlignCenter, text);
    return img;
}

// A texture of one colour made directly in GL and entered into the render state's cache under name.
inline void uniformTexture(const QString &name, QRgb colour)
{
    Texture &t = glState.findTexture(name);
    t.release();
    QImage img(4, 4, QImage::Format_ARGB32);
    img.fill(colour | 0xFF000000);
    img = img.rgbSwapped();
    gl()->glGenTextures(1, &t.id);
    gl()->glBindTexture(GL_TEXTURE_2D, t.id);
    gl()->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, img.constBits());
}

// ---- The fixture

class GLTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        glState.reset();
        renderer = std::make_unique<GLRenderer>();
        // No fallback to another kind of context: the program draws with OpenGL ES 2.0 only.
        ASSERT_EQ(testsupport::thrownText([&] { renderer->makeCurrent(); }), "no exception");
        ASSERT_TRUE(renderer->glContext()->isOpenGLES());
        ASSERT_EQ(renderer->glContext()->format().majorVersion(), 2);
    }
    void TearDown() override { renderer.reset(); }

    // Runs draw in a job on a frame cleared to background with depth 1 and front faces clockwise, as the scene
    // pass starts. The camera is set beforehand; in the single-pixel depth pass the projection is narrowed to the
    // mouse pixel the way the scene does it. Whatever draw throws fails the test.
    QImage render(const std::function<void()> &draw, QRgb background = 0, QSize size = QSize(64, 64),
                  QPoint mouse = QPoint(), float *depth = nullptr)
    {
        const M44f projection = glState.p;
        auto job = [&] {
            glState.p = projection;
            if (glState.depthPass)
                glState.p = projection * pickMatrix(mouse, size);
            QOpenGLFunctions *f = gl();
            f->glFrontFace(GL_CW);
            f->glEnable(GL_CULL_FACE);
            f->glCullFace(GL_BACK);
            f->glEnable(GL_DEPTH_TEST);
            f->glDepthMask(GL_TRUE);
            f->glDepthFunc(GL_LESS);
            f->glDisable(GL_BLEND);
            const QColor c(background);
            // The frame buffer holds red and blue exchanged; the depth pass clears to white.
            if (glState.depthPass)
                f->glClearColor(1, 1, 1, 1);
            else
                f->glClearColor(c.blueF(), c.greenF(), c.redF(), 1);
            f->glClearDepthf(1);
            f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            try {
                draw();
            } catch (const QString &e) {
                ADD_FAILURE() << "draw threw " << e.toStdString();
                throw;
            } catch (const char *e) {
                ADD_FAILURE() << "draw threw " << e;
                throw;
            }
        };
        const QImage img = renderer->renderJob(size.width(), size.height(), job, mouse.x(), mouse.y(), depth);
        glState.p = projection;
        return img;
    }

    float depthAt(const std::function<void()> &draw, QPoint mouse, QSize size = QSize(64, 64))
    {
        float depth = -1;
        render(draw, 0, size, mouse, &depth);
        return depth;
    }

    // Clip space narrowed so that the mouse pixel fills the 1 x 1 viewport (before the flip of y).
    static M44f pickMatrix(QPoint mouse, QSize size)
    {
        const float cx = (mouse.x() + 0.5f) * 2 / size.width() - 1;
        const float cy = -((mouse.y() + 0.5f) * 2 / size.height() - 1);
        M44f s = M44f::identity();
        s.e[0] = float(size.width());
        s.e[5] = float(size.height());
        s.e[12] = -cx * size.width();
        s.e[13] = -cy * size.height();
        return s;
    }

    std::unique_ptr<GLRenderer> renderer;
};

// ---- Child runs

// Set in a child run: the name of the case to run; the tests that serve as children skip without it.
constexpr char childSwitch[] = "STRATEL_GL_CHILD";

struct ChildResult
{
    int exitCode = -1;
    QString output;
};

// Runs the test `filter` of this program as a child with childSwitch = mode and the environment changes. With
// files, the child is a copy of this program in a folder of its own beside those files.
inline ChildResult runChild(const QString &filter, const QString &mode, const QMap<QString, QString> &environment,
                            const QMap<QString, QByteArray> &files = {})
{
    QString program = QCoreApplication::applicationFilePath();
    if (!files.isEmpty()) {
        const QString dir = testsupport::tempRoot() + "/child-" + mode + "/";
        QDir().mkpath(dir);
        const QString copy = dir + QFileInfo(program).fileName();
        QFile::remove(copy);
        if (!QFile::copy(program, copy))
            return {-1, "cannot copy the test program"};
        for (auto it = files.begin(); it != files.end(); ++it) {
            QFile f(dir + it.key());
            if (!f.open(QIODevice::WriteOnly) || f.write(it.value()) != it.value().size())
                return {-1, "cannot write " + it.key()};
        }
        program = copy;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(childSwitch, mode);
    for (auto it = environment.begin(); it != environment.end(); ++it) {
        if (it.value().isNull())
            env.remove(it.key());
        else
            env.insert(it.key(), it.value());
    }
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(program, {"--gtest_filter=" + filter});
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished(5000);
        return {-1, "the child did not end"};
    }
    return {child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1,
            QString::fromLocal8Bit(child.readAll())};
}

} // namespace gltest
