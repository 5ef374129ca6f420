/*
 * Builds, combines, inverts and applies 4x4 transforms, and derives clip planes, animation steps
 * and view-related axes from them. The factories return by value, so a product reads left to right
 * in the order in which its factors act. orthonormalize, setOrientation and setScale edit the axes
 * in place and leave the translation alone. approach steps through lerp, which can call
 * orthonormalize, and the view-axis queries all end in screenAxes. No state is kept between calls.
 */
#include "slicer/geometry/matrix.h"
#include <QDataStream>
#include <utility>

M44f M44f::identity()
{
    M44f m;
    m.e[0] = m.e[5] = m.e[10] = m.e[15] = 1;
    return m;
}

// approach takes an all-zero matrix as a current value that has not been set yet.
M44f M44f::zero()
{
    return M44f();
}

M44f M44f::mirrorX()
{
    M44f m = identity();
    m.e[0] = -1;
    return m;
}

M44f M44f::mirrorZ()
{
    M44f m = identity();
    m.e[10] = -1;
    return m;
}

M44f M44f::scaling(const V3f &s)
{
    return scaling(s.x, s.y, s.z);
}

M44f M44f::scaling(float s)
{
    return scaling(s, s, s);
}

M44f M44f::scaling(float x, float y, float z)
{
    M44f m = identity();
    m.e[0] = x, m.e[5] = y, m.e[10] = z;
    return m;
}

M44f M44f::translation(const V3f &t)
{
    return translation(t.x, t.y, t.z);
}

M44f M44f::translation(float x, float y, float z)
{
    M44f m = identity();
    m.e[12] = x, m.e[13] = y, m.e[14] = z;
    return m;
}

M44f M44f::rotationX(float a)
{
    const float c = std::cos(a), s = std::sin(a);
    M44f m = identity();
    m.e[5] = c, m.e[6] = s, m.e[9] = -s, m.e[10] = c;
    return m;
}

M44f M44f::rotationY(float a)
{
    const float c = std::cos(a), s = std::sin(a);
    M44f m = identity();
    m.e[0] = c, m.e[2] = s, m.e[8] = -s, m.e[10] = c;
    return m;
}

M44f M44f::rotationZ(float a)
{
    const float c = std::cos(a), s = std::sin(a);
    M44f m = identity();
    m.e[0] = c, m.e[1] = s, m.e[4] = -s, m.e[5] = c;
    return m;
}

// Turns the same way as rotationY: for axis (0, 0, 1) e1 is -sin a, so the result equals
// rotationZ(-a). The matrix starts all zero, which is why e15 is set explicitly.
M44f M44f::rotation(const V3f &axis, float a)
{
    const V3f n = normalize(axis);
    const float x = n.x, y = n.y, z = n.z;
    const float s = std::sin(a), c = std::cos(a), t = 1 - c;
    M44f m;
    m.e[0] = x * x * t + c;
    m.e[1] = x * y * t - z * s;
    m.e[2] = x * z * t + y * s;
    m.e[4] = x * y * t + z * s;
    m.e[5] = y * y * t + c;
    m.e[6] = y * z * t - x * s;
    m.e[8] = x * z * t - y * s;
    m.e[9] = y * z * t + x * s;
    m.e[10] = z * z * t + c;
    m.e[15] = 1;
    return m;
}

// Column i of the result is b applied to column i of this matrix. translation(1, 0, 0) *
// scaling(2) gives e12 = 1 * 2 = 2: the origin moves to 1, then is scaled to 2.
M44f M44f::operator*(const M44f &b) const
{
    M44f c;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            c.e[4 * i + j] =
                e[4 * i] * b.e[j] + e[4 * i + 1] * b.e[4 + j] + e[4 * i + 2] * b.e[8 + j] + e[4 * i + 3] * b.e[12 + j];
    return c;
}

M44f M44f::operator+(const M44f &b) const
{
    M44f c;
    for (int i = 0; i < 16; ++i)
        c.e[i] = e[i] + b.e[i];
    return c;
}

// Exact comparison without tolerance; a matrix holding a NaN is unequal even to itself.
bool M44f::operator==(const M44f &b) const
{
    for (int i = 0; i < 16; ++i)
        if (e[i] != b.e[i])
            return false;
    return true;
}

// Scales e15 and the projective elements too, so for a nonzero k project gives the same point
// apart from rounding, while transformPoint gives k times the point.
M44f M44f::scaledBy(float k) const
{
    M44f c;
    for (int i = 0; i < 16; ++i)
        c.e[i] = e[i] * k;
    return c;
}

// Leaves the translation and e3, e7, e11 as they are, so it matches scaling(s) * m as long as
// those three are 0.
M44f M44f::scaled(const V3f &s) const
{
    M44f c = *this;
    for (int i = 0; i < 3; ++i) {
        c.e[i] *= s.x;
        c.e[4 + i] *= s.y;
        c.e[8 + i] *= s.z;
    }
    return c;
}

// The 3x3 determinant of m without row r and column c (element (row, col) is m[4·col + row]).
static float minor3(const float *m, int r, int c)
{
    float s[9];
    int k = 0;
    for (int col = 0; col < 4; ++col) {
        if (col == c)
            continue;
        for (int row = 0; row < 4; ++row)
            if (row != r)
                s[k++] = m[4 * col + row];
    }
    // s is column-major 3x3.
    return s[0] * (s[4] * s[8] - s[7] * s[5]) - s[3] * (s[1] * s[8] - s[7] * s[2]) + s[6] * (s[1] * s[5] - s[4] * s[2]);
}

// Cofactor expansion along the first column, e0..e3.
float M44f::det() const
{
    return e[0] * minor3(e, 0, 0) - e[1] * minor3(e, 1, 0) + e[2] * minor3(e, 2, 0) - e[3] * minor3(e, 3, 0);
}

M44f M44f::inverted() const
{
    const float inv = 1.0f / det();
    M44f r;
    // inverse(row i, col j) = cofactor(row j, col i) / det.
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            // Row and column are swapped on purpose, which transposes the cofactors. For
            // translation(5, 0, 0), row 0 and column 3 give the minor 5; the odd index sum negates
            // it, so e12 becomes -5.
            const float m = minor3(e, col, row);
            r.e[4 * col + row] = ((row + col) & 1 ? -m : m) * inv;
        }
    return r;
}

bool M44f::isZero() const
{
    for (float v : e)
        if (!(v == 0))
            return false;
    return true;
}

QGenericMatrix<3, 3, float> M44f::toMatrix3x3() const
{
    QGenericMatrix<3, 3, float> m;
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 3; ++row)
            m(row, col) = e[4 * col + row];
    return m;
}

V3f M44f::transformPoint(const V3f &p) const
{
    return V3f(e[0] * p.x + e[4] * p.y + e[8] * p.z + e[12], e[1] * p.x + e[5] * p.y + e[9] * p.z + e[13],
               e[2] * p.x + e[6] * p.y + e[10] * p.z + e[14]);
}

V3f M44f::transformVector(const V3f &v) const
{
    return V3f(e[0] * v.x + e[4] * v.y + e[8] * v.z, e[1] * v.x + e[5] * v.y + e[9] * v.z,
               e[2] * v.x + e[6] * v.y + e[10] * v.z);
}

V3f M44f::project(const V3f &p) const
{
    const V3f r = transformPoint(p);
    const float w = e[3] * p.x + e[7] * p.y + e[11] * p.z + e[15];
    // An affine matrix gives exactly 1 for finite points and skips the division. A w of 0 gives
    // non-finite coordinates, and a negative w is divided by like any other.
    if (w == 1)
        return r;
    return r * (1 / w);
}

// Axis 2 contributes only its length; its direction is rebuilt from axes 0 and 1, so a left-handed
// set comes out right-handed. Axes (1, 1, 0) and (0, 2, 0) without unit become (1.414, 0, 0) and
// (0, 2, 0).
void M44f::orthonormalize(bool unit)
{
    float len[3];
    for (int i = 0; i < 3; ++i) {
        len[i] = axis(i).length();
        // Avoids dividing by zero; a zero axis stays zero.
        if (len[i] == 0)
            len[i] = 1;
    }
    const V3f x = axis(0) / len[0];
    const V3f y = axis(1) / len[1];
    // Normalised so that skewed axes still come out with the stated lengths; parallel axes leave it zero.
    V3f z = cross(x, y);
    const float lz = z.length();
    if (lz != 0)
        z = z / lz;
    if (unit) {
        // y × z is x without its part along y. When z is zero, axis 0 becomes zero as well.
        setAxis(0, cross(y, z));
        setAxis(1, y);
        setAxis(2, z);
    } else {
        setAxis(0, cross(y, z) * len[0]);
        setAxis(1, y * len[1]);
        setAxis(2, z * len[2]);
    }
}

void M44f::setOrientation(const M44f &o)
{
    for (int i = 0; i < 3; ++i) {
        // The old length is read before setAxis overwrites the axis.
        setAxis(i, normalize(o.axis(i)) * axis(i).length());
        e[4 * i + 3] = 0;
    }
}

// A negative s[i] reverses the axis; a zero one erases its direction, which a later call cannot
// recover.
void M44f::setScale(const V3f &s)
{
    for (int i = 0; i < 3; ++i) {
        setAxis(i, normalize(axis(i)) * s[i]);
        e[4 * i + 3] = 0;
    }
}

QDataStream &operator<<(QDataStream &s, const M44f &m)
{
    for (float v : m.e)
        s << v;
    return s;
}

// Reads what operator<< wrote only if both streams use the same byte order and floating-point
// precision. A short read shows in the stream's status.
QDataStream &operator>>(QDataStream &s, M44f &m)
{
    for (float &v : m.e)
        s >> v;
    return s;
}

FrustumPlanes::FrustumPlanes(const M44f &m)
{
    // Row n of the matrix: (e[n], e[4+n], e[8+n], e[12+n]).
    auto row = [&m](int n, float *r) {
        for (int k = 0; k < 4; ++k)
            r[k] = m.e[4 * k + n];
    };
    float r0[4], r1[4], r2[4], r3[4];
    row(0, r0), row(1, r1), row(2, r2), row(3, r3);
    const float *other[6] = {r0, r0, r1, r1, r2, r2};
    const float sign[6] = {-1, 1, 1, -1, -1, 1};
    for (int i = 0; i < 6; ++i) {
        float p[4];
        // x' < w' is the same as (row 3 - row 0) · (p, 1) > 0, and x' > -w' takes the sum. The
        // identity gives (-1, 0, 0, 1) for plane 0: inside while x < 1.
        for (int k = 0; k < 4; ++k)
            p[k] = sign[i] < 0 ? r3[k] - other[i][k] : r3[k] + other[i][k];
        // Brings the normal to about unit length, so the plane expression approximates a signed
        // distance.
        const float k = rsqrtApprox(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        planes[i] = {p[0] * k, p[1] * k, p[2] * k, p[3] * k};
    }
}

bool FrustumPlanes::contains(const V3f &p) const
{
    // The negated test also rejects NaN coordinates, and a point exactly on a plane is outside.
    for (const Plane &pl : planes)
        if (!(pl.a * p.x + pl.b * p.y + pl.c * p.z + pl.d > 0))
            return false;
    return true;
}

bool FrustumPlanes::intersects(const Box3f &b) const
{
    for (const Plane &pl : planes) {
        bool anyInside = false;
        for (int i = 0; i < 8 && !anyInside; ++i) {
            // The bits of i pick the corner: i = 5 is max.x, min.y, max.z.
            const float x = (i & 1) ? b.max.x : b.min.x;
            const float y = (i & 2) ? b.max.y : b.min.y;
            const float z = (i & 4) ? b.max.z : b.min.z;
            anyInside = pl.a * x + pl.b * y + pl.c * z + pl.d > 0;
        }
        if (!anyInside)
            return false;
    }
    return true;
}

// The lengths kept with ortho are those of the blended axes: halfway between (1, 0, 0) and (0, 1,
// 0) an axis is only 0.707 long.
M44f lerp(const M44f &a, const M44f &b, float t, bool ortho)
{
    M44f r;
    for (int i = 0; i < 16; ++i)
        r.e[i] = a.e[i] + (b.e[i] - a.e[i]) * t;
    if (ortho)
        r.orthonormalize(false);
    return r;
}

bool approach(M44f &cur, const M44f &target, float t, float eps, bool ortho)
{
    if (cur.isZero()) {
        cur = target;
        return true;
    }
    cur = lerp(cur, target, t, ortho);
    float sum = 0;
    // Measured after the step and summed over all 16 elements. With one translation element off by
    // 1, t = 0.5 and eps = 0.1, the remainders are 0.5, 0.25, 0.125 and 0.0625, so the fourth call
    // snaps to target and returns false. A NaN sum snaps too.
    for (int i = 0; i < 16; ++i)
        sum += std::fabs(target.e[i] - cur.e[i]);
    if (sum > eps)
        return true;
    cur = target;
    return false;
}

// out is written only after m and axes have been read, so it may be the same object as either.
void screenAxes(M44f &out, int keepMask, const M44f &m, const M44f &axes, int skip)
{
    M44f rot = m;
    rot.e[3] = rot.e[7] = rot.e[11] = rot.e[12] = rot.e[13] = rot.e[14] = 0;
    rot.e[15] = 1;
    V3f vec[3];
    float key[3];
    for (int i = 0; i < 3; ++i) {
        if (i != skip)
            vec[i] = normalize(rot.transformPoint(axes.axis(i)));
        // For a unit vector this is 1 - z², so the axis most along z ranks first: (0.6, 0, 0.8)
        // has 0.36, ahead of (0.8, 0, -0.6) with 0.64. The skipped axis has key 0 and still takes
        // a rank.
        key[i] = vec[i].x * vec[i].x + vec[i].y * vec[i].y;
    }
    // Ascending by key; only a strictly smaller key moves an axis forward, so equal keys keep index order.
    int order[3] = {0, 1, 2};
    for (int i = 1; i < 3; ++i)
        for (int j = i; j > 0 && key[order[j]] < key[order[j - 1]]; --j)
            std::swap(order[j], order[j - 1]);
    for (int rank = 0; rank < 3; ++rank)
        if (!(keepMask & (1 << rank)))
            vec[order[rank]] = V3f();
    out = M44f::identity();
    for (int i = 0; i < 3; ++i) {
        // Vectors go into rows by their original index, not by rank; viewAxisIndex relies on this
        // to read the index back.
        out.e[i] = vec[i].x;
        out.e[4 + i] = vec[i].y;
        out.e[8 + i] = vec[i].z;
    }
}

void screenAxesXYZ(M44f &out, int keepMask, const M44f &m, int skip)
{
    screenAxes(out, keepMask, m, M44f::identity(), skip);
}

int viewAxisIndex(const M44f &m, const M44f &axes, int skip)
{
    M44f out;
    // Mask 1 keeps only the first rank, so at most one row is nonzero; if that vector is zero, the
    // result is -1.
    screenAxes(out, 1, m, axes, skip);
    for (int i = 0; i < 3; ++i)
        if (out.e[i] != 0 || out.e[4 + i] != 0 || out.e[8 + i] != 0)
            return i;
    return -1;
}

int viewAxisIndexXYZ(const M44f &m, int skip)
{
    return viewAxisIndex(m, M44f::identity(), skip);
}
