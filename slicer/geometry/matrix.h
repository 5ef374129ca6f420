#pragma once
// The 4x4 single-precision transform matrix and the view-frustum planes.
#include "slicer/geometry/vecmath.h"
#include <QGenericMatrix>

class QDataStream;
class QMatrix4x4;

// Column-major like OpenGL and QMatrix4x4: e[4i..4i+2] is the image of axis i, e[4i+3] its projective part,
// e12..e14 the translation. A point maps as x' = e0·x + e4·y + e8·z + e12 (likewise y', z', w').
// a * b applies a first, then b: the reverse of QMatrix4x4::operator* on the same data.
struct M44f
{
    float e[16] = {};

    static M44f identity();
    static M44f zero();
    static M44f mirrorX();
    static M44f mirrorZ();
    static M44f scaling(const V3f &s);
    static M44f scaling(float s);
    static M44f scaling(float x, float y, float z);
    static M44f translation(const V3f &t);
    static M44f translation(float x, float y, float z);
    // rotationX and rotationZ turn counter-clockwise about their axis; rotationY and rotation the other way
    // (rotationY(a) maps x to (cos a, 0, sin a)). Radians.
    static M44f rotationX(float a);
    static M44f rotationY(float a);
    static M44f rotationZ(float a);
    // The axis is normalised inside; rotation(a × b, -acos(a·b)) maps unit vector a onto unit vector b.
    static M44f rotation(const V3f &axis, float a);

    M44f operator*(const M44f &b) const;
    M44f operator+(const M44f &b) const;
    bool operator==(const M44f &b) const;
    bool operator!=(const M44f &b) const { return !(*this == b); }
    M44f scaledBy(float k) const;
    // The scale s applied before the matrix: axis i times s[i].
    M44f scaled(const V3f &s) const;
    float det() const;
    // Adjugate over the determinant; a singular matrix gives non-finite elements.
    M44f inverted() const;
    // Every element equal to 0 (a NaN element makes it false).
    bool isZero() const;

    // this := F * this with F the frustum matrix of QMatrix4x4::frustum (F applied first).
    void frustum(float left, float right, float bottom, float top, float nearPlane, float farPlane);
    // this := L * this with L the look-at matrix of QMatrix4x4::lookAt.
    void lookAt(const V3f &eye, const V3f &center, const V3f &up);

    QMatrix4x4 toQMatrix4x4() const;
    // The upper-left 3x3 block (the normal matrix for the shaders).
    QGenericMatrix<3, 3, float> toMatrix3x3() const;

    V3f axis(int i) const { return V3f(e[4 * i], e[4 * i + 1], e[4 * i + 2]); }
    void setAxis(int i, const V3f &v) { e[4 * i] = v.x, e[4 * i + 1] = v.y, e[4 * i + 2] = v.z; }
    V3f position() const { return V3f(e[12], e[13], e[14]); }

    // Without division by w.
    V3f transformPoint(const V3f &p) const;
    // transformPoint without the translation.
    V3f transformVector(const V3f &v) const;
    // transformPoint divided by w' unless w' is exactly 1.
    V3f project(const V3f &p) const;

    // Makes the axes orthogonal (axis 1 keeps its direction); with unit they get length 1, else their lengths.
    void orthonormalize(bool unit);
    // Each axis takes the direction of the same axis of o and keeps its own length.
    void setOrientation(const M44f &o);
    // Each axis keeps its direction and gets length s[i].
    void setScale(const V3f &s);
};
Q_DECLARE_TYPEINFO(M44f, Q_PRIMITIVE_TYPE);

// No element is NaN or infinite.
inline bool isFinite(const M44f &m)
{
    for (float v : m.e)
        if (!std::isfinite(v))
            return false;
    return true;
}

// Stream form in the project file: e0..e15 with the stream's float operator.
QDataStream &operator<<(QDataStream &s, const M44f &m);
QDataStream &operator>>(QDataStream &s, M44f &m);

// The six clip planes of a view-projection matrix, in the order x < w, x > -w, y > -w, y < w, z < w, z > -w.
// A point is inside a plane when a·x + b·y + c·z + d > 0.
struct FrustumPlanes
{
    struct Plane
    {
        float a = 0, b = 0, c = 0, d = 0;
    };
    Plane planes[6];

    FrustumPlanes() = default;
    explicit FrustumPlanes(const M44f &m);
    bool contains(const V3f &p) const;
    // Conservative: false only when one plane has all eight corners outside; a box near a corner of the
    // frustum may be reported although it lies outside.
    bool intersects(const Box3f &b) const;
};

// Element-wise a + (b - a)·t; with ortho the axes are then made orthogonal again keeping their lengths.
M44f lerp(const M44f &a, const M44f &b, float t, bool ortho);

// One animation step of cur toward target. An all-zero cur jumps to target and returns true; otherwise true while
// the summed absolute element difference exceeds eps, and false (with cur = target) once it does not.
bool approach(M44f &cur, const M44f &target, float t, float eps, bool ortho);

// The axes of `axes` mapped by m without translation and normalised, ordered by their extent in the screen plane
// (x² + y², ascending); those not kept by keepMask (bit 1 the first of that order, 2 the second, 4 the third) and
// the axis skip become zero. out.transformPoint(p) then gives the dot products of p with the three vectors.
void screenAxes(M44f &out, int keepMask, const M44f &m, const M44f &axes, int skip);
void screenAxesXYZ(M44f &out, int keepMask, const M44f &m, int skip);

// Index 0..2 of the axis most along the view direction, or -1.
int viewAxisIndex(const M44f &m, const M44f &axes, int skip);
int viewAxisIndexXYZ(const M44f &m, int skip);
