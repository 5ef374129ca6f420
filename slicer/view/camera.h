#pragma once
// The camera of the 3D view. `frame` is where navigation, settings and key frames put the camera; the scene is
// drawn from `shownFrame`, which glides toward `frame` once per animation step, and the light follows its eye.
#include "slicer/geometry/matrix.h"

#include <QByteArray>

struct Camera
{
    // Axis 0 (to the viewer's left) in e0..e2, up axis in e4..e6, viewing direction in e8..e10, eye in e12..e14.
    M44f frame;
    M44f shownFrame;
    V3f center;     // rotation centre and zoom target of the mouse navigation
    float fovy = 0; // vertical field of view, degrees
    V3f light;      // light position; eases toward the eye of shownFrame

    // The default camera, snapped.
    Camera() { reset(true); }

    // The default view: looking down 30 degrees onto the bed centre from the front. With snap the shown
    // placement and the light jump there; without, they glide there through approach.
    void reset(bool snap);

    // The indented JSON object "eye0".."eye15" (frame), "center0".."center2", "fovy".
    QByteArray toJson() const;
    // Every field from toJson's form, snapped. Text that is not a JSON object, a missing key, a value that is not a
    // number or one beyond the float range keeps the default: a stored view that cannot be read is no error.
    void fromJson(const QByteArray &json);

    // Writes projection, view, light and an identity model matrix into the render state for a w x h window.
    // tiled narrows the frustum to the window rectangle (x0, y0)..(x1, y1), y growing downward.
    void apply(int w, int h, float far, bool tiled, int x0 = 0, int y0 = 0, int x1 = 0, int y1 = 0) const;
    // apply from shownFrame: what the scene is drawn with.
    void applyShown(int w, int h, float far, bool tiled, int x0 = 0, int y0 = 0, int x1 = 0, int y1 = 0) const;

    // One easing step of dt seconds (0.2 s or more snaps); true while the shown placement or the light moves.
    bool approach(float dt);

private:
    void applyFrame(const M44f &placement, int w, int h, float far, bool tiled, int x0, int y0, int x1, int y1) const;
};
