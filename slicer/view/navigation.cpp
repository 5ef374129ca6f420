#include "slicer/view/glviewer.h"

#include "common/utils.h"

#include <algorithm>

namespace {

const float radiansPerPixel = 0.004f;
const float maxEyeDistance = 1000;

// Tilts the frame about its own axis 0 by the vertical mouse motion and turns it about the world vertical by
// the horizontal one, both through pivot.
void turnAbout(M44f &frame, const V3f &pivot, int dx, int dy)
{
    const V3f across = frame.axis(0);
    frame.e[12] -= pivot.x, frame.e[13] -= pivot.y, frame.e[14] -= pivot.z;
    frame = frame * M44f::rotation(across, -radiansPerPixel * float(dy));
    frame = frame * M44f::rotationY(radiansPerPixel * float(dx));
    frame.e[12] += pivot.x, frame.e[13] += pivot.y, frame.e[14] += pivot.z;
    frame.orthonormalize(true);
}

void setEye(M44f &frame, const V3f &eye)
{
    frame.e[12] = eye.x, frame.e[13] = eye.y, frame.e[14] = eye.z;
}

} // namespace

void GlViewer::navigate()
{
    wheelZoom();
    if (mouse.current.buttons & (Qt::RightButton | Qt::MiddleButton)) {
        const int mods = mouse.current.keys();
        if (mods == Qt::ShiftModifier)
            pan();
        else if (mods == Qt::ControlModifier)
            lookAround();
        else if (mods == 0)
            orbit();
    }
    const V3f eye = camera.frame.position();
    const float d = eye.length();
    if (d > maxEyeDistance)
        setEye(camera.frame, eye * (maxEyeDistance / d));
}

void GlViewer::wheelZoom()
{
    if (mouse.wheelDelta == 0 || !picked.mouseInside)
        return;
    const V3f old = camera.center;
    camera.center = cursor3D;
    const V3f eye = camera.frame.position();
    const V3f v = camera.center - eye;
    const float length = v.length();
    // Nothing to zoom toward when the point under the mouse is the eye itself.
    if (length > 0) {
        const float step = clamp(length * float(mouse.wheelDelta) * 0.0025f, -16.0f, 16.0f);
        setEye(camera.frame, eye + v * (step / length));
    }
    // Over the background there is no point to turn about afterwards.
    if (depthAtMouse >= 0.999f)
        camera.center = old;
}

void GlViewer::orbit()
{
    turnAbout(camera.frame, camera.center, mouse.dx, mouse.dy);
}

void GlViewer::lookAround()
{
    turnAbout(camera.frame, camera.frame.position(), mouse.dx, mouse.dy);
}

void GlViewer::pan()
{
    const M44f &f = camera.frame;
    const float k = clamp((camera.center - f.position()).length() * 0.003f, 0.0f, 0.5f);
    const V3f m = f.axis(0) * (float(mouse.dx) * k) + f.axis(1) * (float(mouse.dy) * k);
    setEye(camera.frame, f.position() + m);
    camera.center = camera.center + m;
}
