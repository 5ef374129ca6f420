#pragma once
// The small value types of the slicer: 2D and 3D vectors, boxes, 2D segments, and the geometry helpers on them.
// All plain single-precision value code: no allocation, no shared state, nothing thrown.
// The 4x4 matrix and the view-frustum planes are in matrix.h.
#include <QtGlobal>
#include <cmath>

class QDataStream;

// Approximate reciprocal square root used for every normalisation. 1/sqrt is within the error of the hardware
// estimate and gives the same bits on every processor, so golden outputs stay stable.
inline float rsqrtApprox(float x)
{
    return 1.0f / std::sqrt(x);
}

struct V2i;
struct V3f;

struct V2f
{
    float x = 0, y = 0;

    V2f() = default;
    V2f(float x, float y) : x(x), y(y) {}
    explicit V2f(const V2i &v);

    V2f operator+(const V2f &o) const { return V2f(x + o.x, y + o.y); }
    V2f operator-(const V2f &o) const { return V2f(x - o.x, y - o.y); }
    V2f operator-() const { return V2f(-x, -y); }
    V2f operator*(float k) const { return V2f(x * k, y * k); }
    V2f operator/(float k) const { return V2f(x / k, y / k); }
    V2f &operator+=(const V2f &o)
    {
        x += o.x, y += o.y;
        return *this;
    }
    V2f &operator-=(const V2f &o)
    {
        x -= o.x, y -= o.y;
        return *this;
    }
    V2f &operator*=(float k)
    {
        x *= k, y *= k;
        return *this;
    }
    V2f &operator/=(float k)
    {
        x /= k, y /= k;
        return *this;
    }
    bool operator==(const V2f &o) const { return x == o.x && y == o.y; }
    bool operator!=(const V2f &o) const { return !(*this == o); }

    float lengthSq() const { return x * x + y * y; }
    // True length (square root).
    float length() const { return std::sqrt(x * x + y * y); }
    // (x, 0, y): the layer plane maps onto the build plate (XZ).
    V3f toXZ() const;
};
inline V2f operator*(float k, const V2f &v)
{
    return v * k;
}

struct V3f
{
    float x = 0, y = 0, z = 0;

    V3f() = default;
    V3f(float x, float y, float z) : x(x), y(y), z(z) {}

    V3f operator+(const V3f &o) const { return V3f(x + o.x, y + o.y, z + o.z); }
    V3f operator-(const V3f &o) const { return V3f(x - o.x, y - o.y, z - o.z); }
    V3f operator-() const { return V3f(-x, -y, -z); }
    V3f operator*(float k) const { return V3f(x * k, y * k, z * k); }
    V3f operator/(float k) const { return V3f(x / k, y / k, z / k); }
    V3f &operator+=(const V3f &o)
    {
        x += o.x, y += o.y, z += o.z;
        return *this;
    }
    V3f &operator-=(const V3f &o)
    {
        x -= o.x, y -= o.y, z -= o.z;
        return *this;
    }
    V3f &operator*=(float k)
    {
        x *= k, y *= k, z *= k;
        return *this;
    }
    V3f &operator/=(float k)
    {
        x /= k, y /= k, z /= k;
        return *this;
    }
    bool operator==(const V3f &o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const V3f &o) const { return !(*this == o); }

    // Component 0, 1 or 2 (x, y, z); any other index gives z.
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
    float &operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }

    float lengthSq() const { return x * x + y * y + z * z; }
    // True length (square root).
    float length() const { return std::sqrt(x * x + y * y + z * z); }
};
inline V3f operator*(float k, const V3f &v)
{
    return v * k;
}

inline V3f V2f::toXZ() const
{
    return V3f(x, 0, y);
}

struct V2i
{
    qint32 x = 0, y = 0;

    V2i() = default;
    V2i(int x, int y) : x(x), y(y) {}
    // Each component truncated toward zero.
    explicit V2i(const V2f &v) : x(int(v.x)), y(int(v.y)) {}

    V2i operator+(const V2i &o) const { return V2i(x + o.x, y + o.y); }
    V2i operator-(const V2i &o) const { return V2i(x - o.x, y - o.y); }
    V2i operator*(int k) const { return V2i(x * k, y * k); }
    V2i &operator+=(const V2i &o)
    {
        x += o.x, y += o.y;
        return *this;
    }
    V2i &operator-=(const V2i &o)
    {
        x -= o.x, y -= o.y;
        return *this;
    }
    bool operator==(const V2i &o) const { return x == o.x && y == o.y; }
    bool operator!=(const V2i &o) const { return !(*this == o); }
};

inline V2f::V2f(const V2i &v) : x(float(v.x)), y(float(v.y)) {}

// Inclusive bounds; there is no validity flag.
struct Box2f
{
    V2f min, max;

    Box2f() = default;
    Box2f(const V2f &min, const V2f &max) : min(min), max(max) {}
    Box2f(float x0, float y0, float x1, float y1) : min(x0, y0), max(x1, y1) {}

    enum Outcode { Left = 1, Right = 2, Below = 4, Above = 8 };
    // Bit 1 x < x0, else bit 2 x > x1; bit 4 y < y0, else bit 8 y > y1.
    int outcode(const V2f &p) const;
    // Cohen-Sutherland clipping of a..b to the box (border inside); true when a part lies in the box, and then
    // a and b are the ends of that part. On false the ends may have moved and mean nothing.
    bool clipSegment(V2f &a, V2f &b) const;
    V2f clamp(const V2f &p) const;
};

struct Box3f
{
    V3f min, max;

    Box3f() = default;
    Box3f(const V3f &min, const V3f &max) : min(min), max(max) {}
    bool operator==(const Box3f &o) const { return min == o.min && max == o.max; }
    bool operator!=(const Box3f &o) const { return !(*this == o); }
};

// 16 bytes: x1, y1, x2, y2. The input unit of scan conversion and of the segment kernels.
struct Seg2f
{
    V2f a, b;

    Seg2f() = default;
    Seg2f(const V2f &a, const V2f &b) : a(a), b(b) {}
    Seg2f(float x1, float y1, float x2, float y2) : a(x1, y1), b(x2, y2) {}
};

Q_DECLARE_TYPEINFO(V2f, Q_PRIMITIVE_TYPE);
Q_DECLARE_TYPEINFO(V3f, Q_PRIMITIVE_TYPE);
Q_DECLARE_TYPEINFO(V2i, Q_PRIMITIVE_TYPE);
Q_DECLARE_TYPEINFO(Box2f, Q_PRIMITIVE_TYPE);
Q_DECLARE_TYPEINFO(Box3f, Q_PRIMITIVE_TYPE);
Q_DECLARE_TYPEINFO(Seg2f, Q_PRIMITIVE_TYPE);

// ---- Vector helpers

inline V3f cross(const V3f &a, const V3f &b)
{
    return V3f(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

inline float dot(const V3f &a, const V3f &b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Manhattan distance: the sum of the absolute coordinate differences.
inline float manhattan(const V2f &a, const V2f &b)
{
    return std::fabs(a.x - b.x) + std::fabs(a.y - b.y);
}

inline float manhattan(const V3f &a, const V3f &b)
{
    return std::fabs(a.x - b.x) + std::fabs(a.y - b.y) + std::fabs(a.z - b.z);
}

// The 2D products are formed in double precision: the products of two floats are exact there, so signs and
// near-zero results are reliable. They round to float where the caller stores them in a float.
inline double dot2D(const V2f &a, const V2f &b)
{
    return double(a.x) * double(b.x) + double(a.y) * double(b.y);
}

inline double cross2D(const V2f &a, const V2f &b)
{
    return double(a.x) * double(b.y) - double(a.y) * double(b.x);
}

// Normalised with rsqrtApprox; a zero vector gives components that are not numbers.
inline V2f normalize(const V2f &v)
{
    return v * rsqrtApprox(v.lengthSq());
}

inline V3f normalize(const V3f &v)
{
    return v * rsqrtApprox(v.lengthSq());
}

// normalize(cross(b - a, c - a)): counter-clockwise corners face the viewer.
inline V3f triangleNormal(const V3f &a, const V3f &b, const V3f &c)
{
    return normalize(cross(b - a, c - a));
}

// A vector perpendicular to v (not normalised): of (0, z, -y) and (-z, 0, x) the longer in |x|+|y|+|z|,
// the second on a tie.
V3f perpendicular(const V3f &v);

inline V2f perpCW(const V2f &v)
{
    return V2f(v.y, -v.x);
}

inline V2f perpCCW(const V2f &v)
{
    return V2f(-v.y, v.x);
}

// v turned by a radians counter-clockwise (y up).
V2f rotated(const V2f &v, float a);

// Unit vector along axis 0, 1 or 2; the zero vector for any other index.
inline V3f axisVector(int i)
{
    return V3f(i == 0 ? 1.0f : 0.0f, i == 1 ? 1.0f : 0.0f, i == 2 ? 1.0f : 0.0f);
}

// Per component; min takes b only when a is greater, max takes b only when b is greater.
inline V2f minV2f(const V2f &a, const V2f &b)
{
    return V2f(a.x > b.x ? b.x : a.x, a.y > b.y ? b.y : a.y);
}

inline V2f maxV2f(const V2f &a, const V2f &b)
{
    return V2f(b.x > a.x ? b.x : a.x, b.y > a.y ? b.y : a.y);
}

// The smallest box holding both boxes.
inline Box2f boxUnion(const Box2f &a, const Box2f &b)
{
    return Box2f(minV2f(a.min, b.min), maxV2f(a.max, b.max));
}

// The boxes share a point; touching borders count.
inline bool boxesMeet(const Box2f &a, const Box2f &b)
{
    return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y;
}

inline V3f minV3f(const V3f &a, const V3f &b)
{
    return V3f(a.x > b.x ? b.x : a.x, a.y > b.y ? b.y : a.y, a.z > b.z ? b.z : a.z);
}

inline V3f maxV3f(const V3f &a, const V3f &b)
{
    return V3f(b.x > a.x ? b.x : a.x, b.y > a.y ? b.y : a.y, b.z > a.z ? b.z : a.z);
}

inline V2i maxV2i(const V2i &a, const V2i &b)
{
    return V2i(b.x > a.x ? b.x : a.x, b.y > a.y ? b.y : a.y);
}

// x first, then y: the sort order of the stripe graph.
inline bool lessXY(const V2f &a, const V2f &b)
{
    return a.x < b.x || (a.x == b.x && a.y < b.y);
}

// ---- Rounding to integer vectors

// Toward zero.
inline V2i truncV2i(const V2f &v)
{
    return V2i(v);
}

// floor(v + 0.5) in single precision: halves round up (-0.5 -> 0, -1.5 -> -1, 0.5 -> 1).
inline V2i roundV2i(const V2f &v)
{
    return V2i(int(std::floor(v.x + 0.5f)), int(std::floor(v.y + 0.5f)));
}

inline V2i ceilV2i(const V2f &v)
{
    return V2i(int(std::ceil(v.x)), int(std::ceil(v.y)));
}

inline V2i absV2i(const V2i &v)
{
    return V2i(v.x < 0 ? -v.x : v.x, v.y < 0 ? -v.y : v.y);
}

// Each component rounded up to a multiple of n (n > 0); signed division truncates toward zero.
inline V2i alignUpV2i(const V2i &v, int n)
{
    return V2i((v.x + n - 1) / n * n, (v.y + n - 1) / n * n);
}

// No coordinate is NaN or infinite.
inline bool isFinite(const V2f &p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

inline bool isFinite(const V3f &p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// ---- Geometric helpers

// The point of segment a..b nearest to p. A segment of zero length gives a.
void closestPointOnSeg(V3f &out, const V3f &p, const V3f &a, const V3f &b);
inline V3f closestPointOnSeg(const V3f &p, const V3f &a, const V3f &b)
{
    V3f out;
    closestPointOnSeg(out, p, a, b);
    return out;
}

// The mutually nearest points of segments p0..p1 and q0..q1 (parallel below 1e-9).
void closestPointsSegSeg(const V3f &p0, const V3f &p1, const V3f &q0, const V3f &q1, V3f &outP, V3f &outQ);

// Crossing of the lines through s and t; false when they are parallel (|det| < 1e-30), or with bounded when the
// crossing lies outside either segment (the ends count as inside).
bool intersectSegs2D(const Seg2f &s, const Seg2f &t, V2f &out, bool bounded);

// Crossing of the line a-b with the plane coordinate[axis] = planePoint[axis]. side > 0 accepts only a line whose
// a lies above b on that axis, side < 0 only below, 0 either; otherwise (or when parallel) out = 0 and false.
bool intersectAxisPlane(const V3f &planePoint, int side, int axis, const V3f &a, const V3f &b, V3f &out);

// Möller-Trumbore test of the half-line origin + t·dir (t >= 0) against triangle A, B, C from either side;
// edges and t = 0 count as hits.
bool rayTriangle(const V3f &origin, const V3f &dir, const V3f &A, const V3f &B, const V3f &C, V3f &hit);

// One animation step of cur toward target by factor t; false (and cur = target) once within eps.
bool approach(V3f &cur, const V3f &target, float t, float eps);

// Stream form of a vector in the project file: three floats with the stream's float operator.
QDataStream &operator<<(QDataStream &s, const V3f &v);
QDataStream &operator>>(QDataStream &s, V3f &v);
