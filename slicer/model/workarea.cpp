#include "slicer/model/workarea.h"

M44f WorkArea::machineMatrix() const
{
    M44f m = M44f::identity();
    if (dirX < 0)
        m = m * M44f::mirrorX();
    if (dirZ < 0)
        m = m * M44f::mirrorZ();
    m.e[12] += originX - width / 2;
    m.e[14] += originZ - depth / 2;
    return m;
}
