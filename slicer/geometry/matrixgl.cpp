// The matrices built with Qt Gui's QMatrix4x4: camera and projection, and the hand-over to shader programs.
// Apart from matrix.cpp, so that programs without a window do not load Qt Gui.
#include "slicer/geometry/matrix.h"

#include <QMatrix4x4>
#include <QVector3D>

static M44f fromQt(const QMatrix4x4 &q)
{
    M44f m;
    const float *d = q.constData();
    for (int i = 0; i < 16; ++i)
        m.e[i] = d[i];
    return m;
}

void M44f::frustum(float left, float right, float bottom, float top, float nearPlane, float farPlane)
{
    QMatrix4x4 q;
    q.frustum(left, right, bottom, top, nearPlane, farPlane);
    *this = fromQt(q) * *this;
}

void M44f::lookAt(const V3f &eye, const V3f &center, const V3f &up)
{
    QMatrix4x4 q;
    q.lookAt(QVector3D(eye.x, eye.y, eye.z), QVector3D(center.x, center.y, center.z), QVector3D(up.x, up.y, up.z));
    *this = fromQt(q) * *this;
}

QMatrix4x4 M44f::toQMatrix4x4() const
{
    QMatrix4x4 q;
    // data() marks the matrix general, so Qt takes no identity or affine shortcut with it.
    float *d = q.data();
    for (int i = 0; i < 16; ++i)
        d[i] = e[i];
    return q;
}
