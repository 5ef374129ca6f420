/*
 * Clips and clamps to boxes, rotates, finds nearest points and crossings, steps animations and
 * streams 3D vectors. The functions keep no state and work from their arguments alone. The
 * crossing tests compare their divisor with 1e-30 before dividing. On failure intersectSegs2D and
 * rayTriangle leave the output as it was, while intersectAxisPlane zeroes it.
 */
#include "slicer/geometry/vecmath.h"
#include <QDataStream>

int Box2f::outcode(const V2f &p) const
{
    int code = 0;
    if (p.x < min.x)
        code |= Left;
    else if (p.x > max.x)
        code |= Right;
    if (p.y < min.y)
        code |= Below;
    else if (p.y > max.y)
        code |= Above;
    return code;
}

bool Box2f::clipSegment(V2f &a, V2f &b) const
{
    int ca = outcode(a);
    int cb = outcode(b);
    // Exactly, each end reaches the box after at most two moves. Rounding can make an end that grazes a corner
    // hop between the two edges there for ever; such a segment only touches the box, and counts as outside.
    for (int moves = 0; !(ca & cb); ++moves) {
        if (!(ca | cb))
            return true;
        if (moves == 8)
            return false;
        const bool moveA = ca != 0;
        const int code = moveA ? ca : cb;
        V2f p;
        // The divisor cannot be zero: the ends share no bit, so when one is above or below, the
        // other is not and their y differ. The same holds for x in the other branch.
        if (code & (Above | Below)) {
            p.y = (code & Above) ? max.y : min.y;
            p.x = a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y);
        } else {
            p.x = (code & Right) ? max.x : min.x;
            p.y = a.y + (p.x - a.x) * (b.y - a.y) / (b.x - a.x);
        }
        if (moveA) {
            a = p;
            ca = outcode(a);
        } else {
            b = p;
            cb = outcode(b);
        }
    }
    return false;
}

V2f Box2f::clamp(const V2f &p) const
{
    return V2f(p.x < min.x ? min.x : (p.x > max.x ? max.x : p.x), p.y < min.y ? min.y : (p.y > max.y ? max.y : p.y));
}

V3f perpendicular(const V3f &v)
{
    // Two candidates are needed because a vanishes for v along x and b for v along y.
    const V3f a(0, v.z, -v.y);
    const V3f b(-v.z, 0, v.x);
    const float la = std::fabs(a.x) + std::fabs(a.y) + std::fabs(a.z);
    const float lb = std::fabs(b.x) + std::fabs(b.y) + std::fabs(b.z);
    return la > lb ? a : b;
}

V2f rotated(const V2f &v, float a)
{
    const float c = std::cos(a);
    const float s = std::sin(a);
    return V2f(v.x * c - v.y * s, v.y * c + v.x * s);
}

void closestPointOnSeg(V3f &out, const V3f &p, const V3f &a, const V3f &b)
{
    const V3f ab = b - a;
    const float len2 = dot(ab, ab);
    if (len2 == 0) {
        out = a;
        return;
    }
    float t = dot(p - a, ab) / len2;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    out = a + ab * t;
}

void closestPointsSegSeg(const V3f &p0, const V3f &p1, const V3f &q0, const V3f &q1, V3f &outP, V3f &outQ)
{
    const float small = 1e-9f;
    const V3f u = p1 - p0;
    const V3f v = q1 - q0;
    const V3f w = p0 - q0;
    const float a = dot(u, u);
    const float b = dot(u, v);
    const float c = dot(v, v);
    const float d = dot(u, w);
    const float e = dot(v, w);
    const float D = a * c - b * b;
    // Both parameters stay fractions, sN/sD and tN/tD, so the range checks need no division.
    // Clamping s changes the best t: e/c at s = 0, (e + b)/c at s = 1.
    float sN, sD, tN, tD;
    if (D < small) {
        sN = 0, sD = 1, tN = e, tD = c;
    } else {
        sD = tD = D;
        sN = b * e - c * d;
        tN = a * e - b * d;
        if (sN < 0) {
            sN = 0, tN = e, tD = c;
        } else if (sN > sD) {
            sN = sD, tN = e + b, tD = c;
        }
    }
    // Clamping t in turn requires s again, as (-d + b·t)/a limited to 0..1.
    if (tN < 0) {
        tN = 0;
        if (-d < 0)
            sN = 0;
        else if (-d > a)
            sN = sD;
        else
            sN = -d, sD = a;
    } else if (tN > tD) {
        tN = tD;
        if (-d + b < 0)
            sN = 0;
        else if (-d + b > a)
            sN = sD;
        else
            sN = -d + b, sD = a;
    }
    // A tiny numerator gives 0 without dividing, which also avoids 0/0 for a segment of zero
    // length.
    const float sc = std::fabs(sN) < small ? 0 : sN / sD;
    const float tc = std::fabs(tN) < small ? 0 : tN / tD;
    outP = p0 + u * sc;
    outQ = q0 + v * tc;
}

bool intersectSegs2D(const Seg2f &s, const Seg2f &t, V2f &out, bool bounded)
{
    const V2f d1 = s.b - s.a;
    const V2f d2 = t.b - t.a;
    const float den = d2.y * d1.x - d1.y * d2.x;
    if (std::fabs(den) < 1e-30f)
        return false;
    const float dy = s.a.y - t.a.y;
    const float dx = s.a.x - t.a.x;
    // u runs along s and v along t. For (0,0)-(4,0) and (1,-1)-(1,3), den is 16 and both are 0.25,
    // giving (1,0).
    const float u = (dy * d2.x - dx * d2.y) / den;
    const float v = (dy * d1.x - dx * d1.y) / den;
    if (bounded && !(u >= 0 && u <= 1 && v >= 0 && v <= 1))
        return false;
    out = s.a + d1 * u;
    return true;
}

bool intersectAxisPlane(const V3f &planePoint, int side, int axis, const V3f &a, const V3f &b, V3f &out)
{
    const float d = a[axis] - b[axis];
    const bool accepted = side >= 1 ? d > 1e-30f : (side < 0 ? d < -1e-30f : std::fabs(d) > 1e-30f);
    if (!accepted) {
        out = V3f();
        return false;
    }
    // t is 0 at b and 1 at a, and is not limited, so the crossing may lie beyond either end.
    const float t = (planePoint[axis] - b[axis]) / d;
    out = b + (a - b) * t;
    // Set exactly, since rounding could leave the point slightly off the plane.
    out[axis] = planePoint[axis];
    return true;
}

bool rayTriangle(const V3f &origin, const V3f &dir, const V3f &A, const V3f &B, const V3f &C, V3f &hit)
{
    const V3f edge1 = B - A;
    const V3f edge2 = C - A;
    const V3f p = cross(dir, edge2);
    const float det = dot(edge1, p);
    if (std::fabs(det) < 1e-30f)
        return false;
    const V3f s = origin - A;
    // u and v are the weights of B and C. Dividing by the signed det makes the tests hold for both
    // sides of the triangle.
    const float u = dot(s, p) / det;
    if (u < 0 || u > 1)
        return false;
    const V3f q = cross(s, edge1);
    const float v = dot(dir, q) / det;
    if (v < 0)
        return false;
    const float t = dot(edge2, q) / det;
    if (u + v > 1 || t < 0)
        return false;
    hit = origin + dir * t;
    return true;
}

bool approach(V3f &cur, const V3f &target, float t, float eps)
{
    // Steps shrink with the remaining distance, so the snap within eps is what ends the motion:
    // from 8 away with t = 0.5 and eps = 1, it goes 4, 2, then lands.
    cur = cur + (target - cur) * t;
    if ((target - cur).length() > eps)
        return true;
    cur = target;
    return false;
}

QDataStream &operator<<(QDataStream &s, const V3f &v)
{
    // The stream's precision setting decides the bytes per component, so reader and writer must
    // agree on it and on the order.
    return s << v.x << v.y << v.z;
}

QDataStream &operator>>(QDataStream &s, V3f &v)
{
    return s >> v.x >> v.y >> v.z;
}
