#include "slicer/model/faces.h"

#include "slicer/view/render/gllist.h"
#include "slicer/view/render/glstate.h"

#include <QOpenGLContext>

namespace {

// Plain meshes upload at most this many triangles; support meshes always upload all of theirs.
constexpr int maxListTriangles = 4000000;

// Offsets of the three corner normals of support triangles: i mod 8 picks the pattern, bit 3 of i the sign,
// so neighbouring faces of a column shade unevenly.
V3f jitterOffset(int i, int corner)
{
    const float d = (i & 8) ? -0.14f : 0.14f;
    static const int sign[8][3] = {{1, -1, 1}, {-1, -1, 1}, {0, -1, 1}, {0, 1, -1},
                                   {1, -1, 1}, {-1, -1, 1}, {0, -1, 1}, {0, 1, -1}};
    const float s = float(sign[i & 7][corner]) * d;
    return (i & 4) ? V3f(s, 0, 0) : V3f(0, 0, s);
}

} // namespace

int Faces::listTriangleCount() const
{
    return supportStyle ? faces.size() : qMin(faces.size(), maxListTriangles);
}

Faces::ListVertices Faces::listVertices() const
{
    const int n = listTriangleCount();
    ListVertices out;
    out.positions.reserve(size_t(n) * 9);
    out.normals.reserve(size_t(n) * 9);
    for (int i = 0; i < n; ++i) {
        const Face &f = faces[i];
        int corner = 0;
        for (const V3f *p : {&f.a, &f.b, &f.c}) {
            const V3f normal = supportStyle ? f.n + jitterOffset(i, corner) : f.n;
            out.positions.insert(out.positions.end(), {p->x, p->y, p->z});
            out.normals.insert(out.normals.end(), {normal.x, normal.y, normal.z});
            ++corner;
        }
    }
    return out;
}

void Faces::draw(GLList &list) const
{
    if (glState.alpha == 0.0f || !QOpenGLContext::currentContext())
        return;
    if (list.mode == 0) {
        const ListVertices v = listVertices();
        const int points = int(v.positions.size() / 3);
        // The mode is set last: a list whose upload failed stays unbuilt and is tried again next time.
        list.clear();
        list.setBuffer('v', GLBufferSpec{points, 3, v.positions.data()});
        list.setBuffer('n', GLBufferSpec{points, 3, v.normals.data()});
        list.mode = GL_TRIANGLES;
    }
    glState.drawList(list);
}

void Faces::drawOnce() const
{
    GLList_Phong list;
    draw(list);
}
