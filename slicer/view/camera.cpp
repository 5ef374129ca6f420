#include "slicer/view/camera.h"

#include "common/utils.h"
#include "slicer/render/glstate.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace {

const float pi = 3.1415927f;
const float nearPlane = 0.8f;

QString eyeKey(int i)
{
    return QString("eye%1").arg(i);
}

QString centerKey(int i)
{
    return QString("center%1").arg(i);
}

} // namespace

void Camera::reset(bool snap)
{
    frame = M44f::rotationY(pi);
    frame.e[13] += 30;
    frame.e[14] += 270;
    frame = frame * M44f::rotationX(-0.5235988f); // tilt axes and eye down by 30 degrees about the bed centre
    center = V3f(0, 0, 0);
    fovy = 60;
    if (snap) {
        light = frame.position();
        shownFrame = frame;
    }
}

QByteArray Camera::toJson() const
{
    QJsonObject o;
    for (int i = 0; i < 16; ++i)
        o[eyeKey(i)] = double(frame.e[i]);
    for (int i = 0; i < 3; ++i)
        o[centerKey(i)] = double(center[i]);
    o["fovy"] = double(fovy);
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

void Camera::fromJson(const QByteArray &json)
{
    reset(true);
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject())
        return;
    const QJsonObject o = doc.object();
    // A view with a value missing or out of range would show nothing at all: it keeps the default instead.
    float values[20];
    for (int i = 0; i < 20; ++i) {
        const QJsonValue v = o[i < 16 ? eyeKey(i) : i < 19 ? centerKey(i - 16) : QStringLiteral("fovy")];
        values[i] = float(v.toDouble());
        if (!v.isDouble() || !std::isfinite(values[i]))
            return;
    }
    std::copy(values, values + 16, frame.e);
    center = V3f(values[16], values[17], values[18]);
    fovy = values[19];
    shownFrame = frame;
    light = frame.position();
}

void Camera::apply(int w, int h, float far, bool tiled, int x0, int y0, int x1, int y1) const
{
    applyFrame(frame, w, h, far, tiled, x0, y0, x1, y1);
}

void Camera::applyShown(int w, int h, float far, bool tiled, int x0, int y0, int x1, int y1) const
{
    applyFrame(shownFrame, w, h, far, tiled, x0, y0, x1, y1);
}

void Camera::applyFrame(const M44f &placement, int w, int h, float far, bool tiled, int x0, int y0, int x1,
                        int y1) const
{
    // The frustum spans ±tan(fovy / 2) at the near plane itself, not at unit distance: the picture is a little
    // wider than fovy, and stored views and key frames were framed that way.
    const float t = std::tan(fovy * pi / 360);
    const float a = float(w) / float(std::max(h, 1));
    glState.p = M44f::identity();
    if (tiled) {
        const float left = mapRange(float(x0), 0, float(w), -a * t, a * t);
        const float right = mapRange(float(x1), 0, float(w), -a * t, a * t);
        const float bottom = mapRange(float(y1), 0, float(h), t, -t);
        const float top = mapRange(float(y0), 0, float(h), t, -t);
        glState.p.frustum(left, right, bottom, top, nearPlane, far);
    } else {
        glState.p.frustum(-a * t, a * t, -t, t, nearPlane, far);
    }
    const V3f eye = placement.position();
    glState.v = M44f::identity();
    glState.v.lookAt(eye, eye + placement.axis(2), placement.axis(1));
    glState.light = light;
    glState.m = M44f::identity();
}

bool Camera::approach(float dt)
{
    bool moving = ::approach(shownFrame, frame, smoothingFactor(dt, 0.6f, 0.2f), 0.001f, true);
    moving |= ::approach(light, shownFrame.position(), smoothingFactor(dt, 0.8f, 0.2f), 1.0f);
    return moving;
}
