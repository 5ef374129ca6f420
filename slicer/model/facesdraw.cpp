#include "slicer/model/faces.h"

#include "slicer/view/render/gllist.h"
#include "slicer/view/render/glstate.h"

#include <QOpenGLContext>

#include <vector>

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

void Faces::draw(GLList &list) const
{
    if (glState.alpha == 0.0f || !QOpenGLContext::currentContext())
        return;
    if (list.mode == 0) {
        const int n = supportStyle ? faces.size() : qMin(faces.size(), maxListTriangles);
        std::vector<float> positions, normals;
        positions.reserve(size_t(n) * 9);
        normals.reserve(size_t(n) * 9);
        for (int i = 0; i < n; ++i) {
            const Face &f = faces[i];
            int corner = 0;
            for (const V3f *p : {&f.a, &f.b, &f.c}) {
                const V3f normal = supportStyle ? f.n + jitterOffset(i, corner) : f.n;
                positions.insert(positions.end(), {p->x, p->y, p->z});
                normals.insert(normals.end(), {normal.x, normal.y, normal.z});
                ++corner;
            }
        }
        // The mode is set last: a list whose upload failed stays unbuilt and is tried again next time.
        list.clear();
        list.setBuffer('v', GLBufferSpec{3 * n, 3, positions.data()});
        list.setBuffer('n', GLBufferSpec{3 * n, 3, normals.data()});
        list.mode = GL_TRIANGLES;
    }
    glState.drawList(list);
}
