#include "slicer/model/faces.h"

#include "slicer/render/gllist.h"
#include "slicer/render/glstate.h"

#include <QOpenGLContext>

#include <vector>

namespace {

// Plain meshes upload at most this many triangles; support meshes always upload all of theirs.
constexpr int maxListTriangles = 4000000;
// Triangles converted and uploaded at a time (two scratch arrays of 72 KB).
constexpr int uploadPiece = 2048;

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

void Faces::listVertices(int first, int count, float *p, float *q) const
{
    for (int i = first; i < first + count; ++i) {
        const Face &f = faces[i];
        for (int corner = 0; corner < 3; ++corner) {
            const V3f &v = corner == 0 ? f.a : corner == 1 ? f.b : f.c;
            const V3f normal = supportStyle ? f.n + jitterOffset(i, corner) : f.n;
            *p++ = v.x, *p++ = v.y, *p++ = v.z;
            *q++ = normal.x, *q++ = normal.y, *q++ = normal.z;
        }
    }
}

void Faces::draw(GLList &list) const
{
    if (glState.alpha == 0.0f || !QOpenGLContext::currentContext())
        return;
    if (list.mode == 0) {
        const int n = listTriangleCount();
        list.clear();
        list.setBuffer('v', GLBufferSpec{3 * n, 3, nullptr});
        list.setBuffer('n', GLBufferSpec{3 * n, 3, nullptr});
        // A piece at a time through a small scratch: a large mesh needs no second copy in memory.
        const int piece = qMin(n, uploadPiece);
        std::vector<float> positions(size_t(piece) * 9), normals(size_t(piece) * 9);
        for (int first = 0; first < n; first += piece) {
            const int count = qMin(piece, n - first);
            listVertices(first, count, positions.data(), normals.data());
            list.updateBuffer('v', 3 * first, GLBufferSpec{3 * count, 3, positions.data()});
            list.updateBuffer('n', 3 * first, GLBufferSpec{3 * count, 3, normals.data()});
        }
        // The mode is set last: a list whose upload failed stays unbuilt and is tried again next time.
        list.mode = GL_TRIANGLES;
    }
    glState.drawList(list);
}

void Faces::drawOnce() const
{
    GLList_Phong list;
    draw(list);
}
