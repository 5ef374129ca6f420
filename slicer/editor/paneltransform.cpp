/*
 * Builds the matrices behind the panels' values, resets, drops and mirrorings. Products read from
 * left to right, the leftmost factor acting on a point first, so a correction measured on the
 * transformed box is multiplied on the right.
 */
#include "slicer/editor/paneltransform.h"

#include <QString>

#include <algorithm>

M44f panelTransform(const PanelValues &v, const Box3f &start)
{
    const V3f c = (start.min + start.max) * 0.5f;
    const V3f bottom(c.x, start.min.y, c.z);
    const float toRadians = float(3.14159265358979 / 180.0);
    return M44f::translation(v.move) * M44f::translation(-c) * M44f::rotationX(-v.rotate.x * toRadians) *
           M44f::rotationY(-v.rotate.y * toRadians) * M44f::rotationZ(-v.rotate.z * toRadians) * M44f::translation(c) *
           M44f::translation(-bottom) * M44f::scaling(v.scale.x / 100, v.scale.y / 100, v.scale.z / 100) *
           M44f::translation(bottom);
}

namespace {

V3f bottomCentre(const Box3f &b)
{
    return V3f((b.min.x + b.max.x) * 0.5f, b.min.y, (b.min.z + b.max.z) * 0.5f);
}

} // namespace

M44f keepingBottomCentre(const M44f &m, const Box3f &before, const Box3f &after)
{
    V3f to = bottomCentre(before);
    // A part turned or scaled into the plate comes back standing on it, not under it.
    to.y = std::max(to.y, 0.0f);
    // The box after already includes m, so the difference of the bottom centres is the whole
    // correction: a bottom at 5 before and 2 after is raised by 3.
    return m * M44f::translation(to - bottomCentre(after));
}

M44f droppedOnBed(const M44f &m, float minY)
{
    return m * M44f::translation(0, -minY, 0);
}

M44f mirrorAbout(unsigned axisId, const V3f &centre)
{
    if (axisId > 2)
        throw QString("FrmMain::mirror() invalid axisId %1").arg(axisId);
    M44f m = M44f::identity();
    // Elements 0, 5 and 10 are the diagonal of the 4 by 4 matrix, one for each axis.
    m.e[5 * axisId] = -1;
    return M44f::translation(-centre) * m * M44f::translation(centre);
}
