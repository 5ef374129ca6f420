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

WorkArea defaultWorkArea()
{
    WorkArea wa;
    wa.width = 250;
    wa.height = wa.depth = 200;
    wa.originZ = wa.depth; // the machine origin at the front left corner (originX 0)
    wa.dirX = 1;           // X from left to right
    wa.dirZ = -1;          // Y from front to back
    return wa;
}
