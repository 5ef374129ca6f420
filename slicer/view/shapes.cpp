/*
 * Builds triangle meshes for tubes, arrows and rings by stepping corner points around an axis, and
 * draws each from a temporary that lasts for one call. An arrow is two tubes joined in one mesh.
 * The builders work from their arguments alone; drawTorus also reads the view matrix from the
 * shared render state, so that must be current before the call.
 */
#include "slicer/view/shapes.h"

#include "slicer/render/glstate.h"

#include <cmath>

Faces headMesh;

namespace {

constexpr float tubeStep = 0.392699f;     // pi / 8
constexpr float ringStep = 0.10471976f;   // 6 degrees
constexpr float sectionStep = 0.5235988f; // pi / 6

} // namespace

Faces tubeFaces(const V3f &a, const V3f &b, float ra, float rb)
{
    const V3f axis = normalize(b - a);
    const V3f u = normalize(perpendicular(axis));
    // One step about the line through a along the axis, in the sense that makes the corner order below outward.
    const M44f turn = M44f::translation(-a) * M44f::rotation(axis, tubeStep) * M44f::translation(a);
    // Both rims start in the same direction u, and one matrix turns both, since the line through a
    // along the axis also passes through b.
    V3f pa = a + u * ra, pb = b + u * rb;
    Faces tube;
    tube.faces.reserve(64);
    for (int i = 0; i < 16; ++i) {
        const V3f pa2 = turn.transformPoint(pa), pb2 = turn.transformPoint(pb);
        tube.faces << Face(a, pa, pa2) << Face(b, pb2, pb) << Face(pa, pb, pa2) << Face(pb, pb2, pa2);
        pa = pa2;
        pb = pb2;
    }
    return tube;
}

Faces arrowFaces(const V3f &from, const V3f &to, float w)
{
    const V3f dir = normalize(to - from);
    // With w = 2 and a length of 100 the shaft ends at 90 and the head spans the last 10. The
    // length must exceed 5 w, or p falls behind from.
    const V3f p = to - dir * (5 * w);
    Faces arrow = tubeFaces(from, p, w, w);
    // The tip radius is tiny but not zero, so the side triangles ending there keep an area.
    arrow.faces += tubeFaces(p, to, 2.5f * w, 0.0025f * w).faces;
    return arrow;
}

Faces torusFaces(const V3f &c, const V3f &axis, float R, float r, bool frontHalfOnly, const V3f &viewTranslation)
{
    const V3f n = normalize(axis);
    const V3f u = perpendicular(n);
    const V3f w = cross(u, n);
    float sinPhi[13], cosPhi[13];
    // Thirteen samples for twelve sections: the last, at 360 degrees, closes the tube when j + 1
    // reaches 12.
    for (int j = 0; j <= 12; ++j) {
        sinPhi[j] = std::sin(j * sectionStep);
        cosPhi[j] = std::cos(j * sectionStep);
    }
    auto ringDir = [&](float t) { return u * std::sin(t) + w * std::cos(t); };
    // The angle counts from the axis: j = 0 lies r along n, j = 3 (90 degrees) on the outer side
    // at R + r, j = 9 on the inner at R - r.
    auto surface = [&](const V3f &d, int j) { return c + d * (R + r * sinPhi[j]) + n * (r * cosPhi[j]); };
    Faces torus;
    torus.faces.reserve(frontHalfOnly ? 720 : 1440);
    float t = 0;
    for (int step = 0; step < 60; ++step, t += ringStep) {
        const V3f d0 = ringDir(t), d1 = ringDir(t + ringStep);
        // The start direction decides for the whole step, so the cut edge moves in jumps of 6
        // degrees; a right angle is left out too.
        if (frontHalfOnly && dot(viewTranslation - c, d0) >= 0)
            continue;
        for (int j = 0; j < 12; ++j) {
            torus.faces << Face(surface(d0, j), surface(d1, j + 1), surface(d1, j))
                        << Face(surface(d0, j + 1), surface(d1, j + 1), surface(d0, j));
        }
    }
    return torus;
}

void drawBox(const Box3f &box)
{
    Faces::box(box).drawOnce();
}

void drawTube(const V3f &a, const V3f &b, float ra, float rb)
{
    tubeFaces(a, b, ra, rb).drawOnce();
}

void drawArrow(const V3f &from, const V3f &to, float w)
{
    arrowFaces(from, to, w).drawOnce();
}

void drawTorus(const V3f &centre, const V3f &axis, float ringRadius, float tubeRadius, bool frontHalfOnly)
{
    const V3f viewTranslation(glState.v.e[12], glState.v.e[13], glState.v.e[14]);
    torusFaces(centre, axis, ringRadius, tubeRadius, frontHalfOnly, viewTranslation).drawOnce();
}
