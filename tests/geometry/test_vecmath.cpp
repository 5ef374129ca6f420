/*
 * These tests pin the conventions of the vector, matrix, box and segment helpers, either against
 * Qt's matrix class or against values worked out by hand. Random matrices come from generators
 * with fixed seeds, so a failure repeats on the next run. The two expectNear overloads take
 * results that carry rounding, while plain equality is used where the value must come out exact.
 * Several helpers write through reference arguments, so the table-driven tests hand them fresh
 * variables for each case and name the case in the failure text.
 */
#include "slicer/geometry/matrix.h"
#include "slicer/geometry/vechelpers.h"
#include "slicer/geometry/vecmath.h"
#include <QBuffer>
#include <QDataStream>
#include <QMatrix4x4>
#include <QVector3D>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <random>

namespace test_vecmath {

// The float is not exactly pi, so a quarter turn leaves tiny residues where 0 is expected; turned
// points are therefore compared with a tolerance.
const float kPi = 3.14159265f;

// Fills all sixteen elements, bottom row included, so the result is in general not affine. Tests
// that need w' = 1 must overwrite that row themselves.
M44f randomMatrix(std::mt19937 &rng)
{
    std::uniform_real_distribution<float> u(-2, 2);
    M44f m;
    for (float &v : m.e)
        v = u(rng);
    return m;
}

void expectNear(const V3f &a, const V3f &b, float tol = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// constData() hands out Qt's elements column by column, so comparing by index also checks that
// M44f stores its columns in the same order.
void expectNear(const M44f &m, const QMatrix4x4 &q, float tol = 1e-4f)
{
    const float *d = q.constData();
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(m.e[i], d[i], tol) << "element " << i;
}

// Infinity and NaN both count as not finite, so one bad element is enough to mark a failed
// inversion.
bool allFinite(const M44f &m)
{
    for (float v : m.e)
        if (!std::isfinite(v))
            return false;
    return true;
}

TEST(Matrix, ProductAppliesLeftOperandFirstUnlikeQt)
{
    std::mt19937 rng(7);
    for (int i = 0; i < 20; ++i) {
        const M44f a = randomMatrix(rng), b = randomMatrix(rng);
        // On the same data, Qt's B·A is our a*b.
        expectNear(a * b, b.toQMatrix4x4() * a.toQMatrix4x4());
        // transformPoint drops w, so the composition holds for affine matrices.
        M44f fa = a, fb = b;
        // In column order these are the bottom row. With 0, 0, 0, 1 there, w' is 1 for every point
        // and nothing is lost between the two transform steps.
        fa.e[3] = fa.e[7] = fa.e[11] = fb.e[3] = fb.e[7] = fb.e[11] = 0;
        fa.e[15] = fb.e[15] = 1;
        const V3f p(0.5f, -1.25f, 2);
        expectNear((fa * fb).transformPoint(p), fb.transformPoint(fa.transformPoint(p)), 1e-4f);
    }
    // Translation first, then the turn about y: (1,0,0) + (1,0,0) turned a quarter maps to (0,0,2).
    const M44f m = M44f::translation(1, 0, 0) * M44f::rotationY(kPi / 2);
    // The order matters here: turning first and translating second would give (0,0,1) + (1,0,0) =
    // (1,0,1).
    expectNear(m.transformPoint(V3f(1, 0, 0)), V3f(0, 0, 2));
}

TEST(Matrix, RotationsTurnTheStatedWay)
{
    // The turn about y runs from x to z, against the right-hand rule, while those about z and x
    // follow it. Code that mixes the three must allow for this.
    expectNear(M44f::rotationY(kPi / 2).transformPoint(V3f(1, 0, 0)), V3f(0, 0, 1));
    expectNear(M44f::rotationZ(kPi / 2).transformPoint(V3f(1, 0, 0)), V3f(0, 1, 0));
    expectNear(M44f::rotationX(kPi / 2).transformPoint(V3f(0, 1, 0)), V3f(0, 0, 1));
    // rotation() turns opposite to Qt's rotate about the same axis.
    const V3f axis(1, 2, -0.5f);
    QMatrix4x4 q;
    // Qt takes degrees and rotation() takes radians, hence the conversion below. The axis is
    // deliberately not of unit length, so both sides have to normalize it.
    q.rotate(-40, QVector3D(axis.x, axis.y, axis.z));
    expectNear(M44f::rotation(axis, 40 * kPi / 180), q);
    // rotation(a x b, -acos(a·b)) maps a onto b.
    const V3f a = normalize(V3f(1, 1, 0)), b = normalize(V3f(0, 0.3f, 1));
    expectNear(M44f::rotation(cross(a, b), -std::acos(dot(a, b))).transformPoint(a), b, 1e-3f);
}

TEST(Matrix, FrustumAndLookAtMatchQt)
{
    std::mt19937 rng(3);
    // Starting from a random matrix instead of the identity shows that both calls multiply onto
    // the existing contents, on the same side as Qt does.
    const M44f m = randomMatrix(rng);
    M44f f = m;
    f.frustum(-1, 1.5f, -0.75f, 1, 0.8f, 500);
    QMatrix4x4 qf = m.toQMatrix4x4();
    qf.frustum(-1, 1.5f, -0.75f, 1, 0.8f, 500);
    expectNear(f, qf, 1e-3f);

    M44f l = m;
    l.lookAt(V3f(10, 20, 30), V3f(0, 1, 0), V3f(0, 1, 0));
    QMatrix4x4 ql = m.toQMatrix4x4();
    ql.lookAt(QVector3D(10, 20, 30), QVector3D(0, 1, 0), QVector3D(0, 1, 0));
    expectNear(l, ql, 1e-3f);
}

TEST(Matrix, InverseDeterminantAndProjection)
{
    std::mt19937 rng(11);
    for (int i = 0; i < 10; ++i) {
        const M44f m = randomMatrix(rng) + M44f::identity().scaledBy(5); // well conditioned
        const double qdet = m.toQMatrix4x4().determinant();
        // The tolerance is scaled by the determinant, because its size varies from one random
        // matrix to the next.
        EXPECT_NEAR(m.det(), qdet, 1e-5 * std::fabs(qdet));
        expectNear(m * m.inverted(), QMatrix4x4(), 2e-3f);
    }
    // The zero scale on y makes the matrix impossible to invert. inverted() returns a matrix all
    // the same, so a caller notices only by looking at the elements or at the determinant.
    const M44f singular = M44f::scaling(1, 0, 1);
    EXPECT_FALSE(allFinite(singular.inverted()));
    EXPECT_EQ(singular.det(), 0.0f);

    // w' exactly 1: the very bits of transformPoint.
    M44f a = M44f::rotationY(0.3f) * M44f::translation(0.1f, 0.2f, 0.3f);
    // Comparing bytes is stricter than ==, which would also accept -0 for +0. It holds only if the
    // division by w' changes nothing.
    const V3f p(1.1f, 2.2f, 3.3f);
    const V3f t = a.transformPoint(p), pr = a.project(p);
    EXPECT_EQ(std::memcmp(&t, &pr, sizeof t), 0);
    // The whole bottom row is now 0, so w' is 0 for any point and the division yields a non-finite
    // x.
    a.e[15] = 0;
    EXPECT_FALSE(std::isfinite(a.project(V3f()).x));
    M44f persp;
    // e[11] = 1 copies z into w', so (2,4,2) is divided by 2 and becomes (1,2,1).
    persp.e[0] = persp.e[5] = persp.e[10] = 1, persp.e[11] = 1;
    expectNear(persp.project(V3f(2, 4, 2)), V3f(1, 2, 1));
}

TEST(Matrix, StreamFormIsSixteenFloatsInElementOrder)
{
    M44f m;
    for (int i = 0; i < 16; ++i)
        m.e[i] = float(i) + 0.25f;
    QByteArray bytes;
    {
        QDataStream s(&bytes, QIODevice::WriteOnly);
        s.setByteOrder(QDataStream::LittleEndian);
        // At QDataStream's default double precision each float would take eight bytes, and the
        // size check below would fail.
        s.setFloatingPointPrecision(QDataStream::SinglePrecision);
        s << m << V3f(1, 2, 3);
    }
    // 64 bytes of matrix and 12 of vector make 76: there is no header or padding, so the bytes can
    // be copied straight into 19 floats.
    ASSERT_EQ(bytes.size(), 16 * 4 + 3 * 4);
    float raw[19];
    std::memcpy(raw, bytes.constData(), sizeof raw);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(raw[i], m.e[i]);
    EXPECT_EQ(raw[16], 1.0f);
    EXPECT_EQ(raw[18], 3.0f);

    QDataStream in(bytes);
    // Byte order and precision are not recorded in the data, so the reader must set the same
    // values as the writer.
    in.setByteOrder(QDataStream::LittleEndian);
    in.setFloatingPointPrecision(QDataStream::SinglePrecision);
    M44f back;
    V3f v;
    in >> back >> v;
    EXPECT_EQ(back, m);
    EXPECT_EQ(v, V3f(1, 2, 3));
}

TEST(Matrix, ConversionsToQtKeepTheLayout)
{
    M44f m;
    for (int i = 0; i < 16; ++i)
        m.e[i] = float(i + 1);
    const QMatrix4x4 q = m.toQMatrix4x4();
    EXPECT_EQ(q(1, 0), 2.0f); // row 1 of column 0 is e1
    // Row 0 of column 3 is e12, the x translation, filled with 12 + 1.
    EXPECT_EQ(q(0, 3), 13.0f);
    const QGenericMatrix<3, 3, float> n = m.toMatrix3x3();
    // Row 0 of column 1 is e4. Copying the first nine elements in sequence would put e3, which is
    // 4, here.
    EXPECT_EQ(n(0, 1), 5.0f);
    EXPECT_EQ(n(2, 2), 11.0f);
}

TEST(Matrix, AxisRebuilding)
{
    M44f m = M44f::rotationZ(0.4f).scaled(V3f(2, 3, 4));
    m.e[4] += 0.3f; // axis 1 skewed
    m.e[12] = 7;
    M44f o = m;
    // With false the axes become perpendicular but keep their lengths. Axis 1 also keeps its
    // direction, so the other axes are the ones that give way; the translation stays as it was.
    o.orthonormalize(false);
    EXPECT_NEAR(dot(o.axis(0), o.axis(1)), 0, 1e-5);
    EXPECT_NEAR(dot(o.axis(0), o.axis(2)), 0, 1e-5);
    EXPECT_NEAR(o.axis(0).length(), m.axis(0).length(), 1e-5);
    EXPECT_NEAR(o.axis(1).length(), m.axis(1).length(), 1e-5);
    expectNear(normalize(o.axis(1)), normalize(m.axis(1)));
    EXPECT_EQ(o.e[12], 7.0f);
    EXPECT_NEAR(o.axis(2).length(), m.axis(2).length(), 1e-5);
    o = m;
    o.orthonormalize(true);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(o.axis(i).length(), 1, 1e-5) << "axis " << i;

    M44f s = M44f::rotationY(1).scaled(V3f(2, 3, 4));
    s.e[3] = 0.5f;
    // setScale replaces the axis lengths instead of multiplying them: axis 2 goes from 4 to 5. It
    // also clears e[3].
    s.setScale(V3f(1, 1, 5));
    EXPECT_NEAR(s.axis(2).length(), 5, 1e-3);
    EXPECT_EQ(s.e[3], 0.0f);
    // The new orientation keeps the lengths set before, so axis 2 ends as the z direction times 5.
    s.setOrientation(M44f::identity());
    expectNear(s.axis(2), V3f(0, 0, 5), 1e-3f);
    EXPECT_TRUE(M44f::zero().isZero());
    M44f nan;
    // Every other element is 0, so the NaN alone has to make the matrix count as non-zero.
    nan.e[5] = NAN;
    EXPECT_FALSE(nan.isZero());
}

TEST(Matrix, ApproachSnapsFromZeroThenSettles)
{
    M44f cur;
    const M44f target = M44f::translation(1, 2, 3);
    // The return value says whether the value was still on its way. The jump from the zero matrix
    // counts as a move, so true comes back although the target is already reached; the next call
    // returns false.
    EXPECT_TRUE(approach(cur, target, 0.5f, 0.01f, false));
    EXPECT_EQ(cur, target);
    EXPECT_FALSE(approach(cur, target, 0.5f, 0.01f, false));

    cur = M44f::identity();
    int steps = 0;
    // The loop ends at the first false, and the equality below shows that the value is then
    // exactly the target, not merely close to it.
    while (approach(cur, target, 0.5f, 0.01f, true))
        ++steps;
    EXPECT_GT(steps, 3);
    EXPECT_EQ(cur, target);

    V3f v(0, 0, 0);
    // Half of the way from 0 to 4 is 2. The next target is only 0.05 away, less than the 0.1
    // threshold, so that call lands on it and returns false.
    EXPECT_TRUE(approach(v, V3f(4, 0, 0), 0.5f, 0.1f));
    EXPECT_EQ(v, V3f(2, 0, 0));
    EXPECT_FALSE(approach(v, V3f(2.05f, 0, 0), 0.5f, 0.1f));
    EXPECT_EQ(v, V3f(2.05f, 0, 0));
}

TEST(Frustum, PlanesOfAPerspectiveView)
{
    M44f view = M44f::identity(), proj = M44f::identity();
    view.lookAt(V3f(0, 0, 10), V3f(0, 0, 0), V3f(0, 1, 0));
    proj.frustum(-1, 1, -1, 1, 1, 100);
    // The view comes first in the product because the left operand is applied first.
    const FrustumPlanes f(view * proj);
    EXPECT_TRUE(f.contains(V3f(0, 0, 0)));
    EXPECT_FALSE(f.contains(V3f(0, 0, 20))); // behind the eye
    // The eye is at z = 10 and the half width equals the depth, so at z = 0 the view reaches only
    // to x = 10.
    EXPECT_FALSE(f.contains(V3f(50, 0, 0)));
    // Planes are unit-normal: the distance of the origin to the near plane (z = 9) is 9.
    EXPECT_NEAR(f.planes[5].d, 9, 1e-3);
    EXPECT_TRUE(f.intersects(Box3f(V3f(-1, -1, -1), V3f(1, 1, 1))));
    // All eight corners of this box lie outside the view, so a test that only looked for corners
    // inside would miss it.
    EXPECT_TRUE(f.intersects(Box3f(V3f(-100, -100, -1), V3f(100, 100, 1)))); // encloses the cone
    EXPECT_FALSE(f.intersects(Box3f(V3f(40, -1, -1), V3f(42, 1, 1))));
}

TEST(ScreenAxes, OrderByExtentInTheScreenPlane)
{
    // Identity view looks along z: z has no extent on screen.
    EXPECT_EQ(viewAxisIndexXYZ(M44f::identity(), -1), 2);
    M44f out;
    // Here 6 keeps the two axes lying in the screen plane and drops z, so the 5 becomes 0.
    screenAxesXYZ(out, 6, M44f::identity(), -1);
    EXPECT_EQ(out.transformPoint(V3f(3, 4, 5)), V3f(3, 4, 0));
    // Turned about x so that y points at the viewer; translation is ignored.
    const M44f m = M44f::rotationX(kPi / 2) * M44f::translation(5, 5, 5);
    EXPECT_EQ(viewAxisIndexXYZ(m, -1), 1);
    screenAxesXYZ(out, 1, m, -1);
    // The result maps from the turned space back to the axes: m sends y to z, so (0,0,2) comes
    // back as y = 2.
    expectNear(out.transformPoint(V3f(0, 0, 2)), V3f(0, 2, 0)); // only y is kept; it shows as z
    screenAxesXYZ(out, 4, m, -1); // the axis most in the screen plane: x and z tie, the lower index first
    expectNear(out.transformPoint(V3f(1, 0, 0)), V3f(0, 0, 0));
    // In the tie x is placed before z, so 4 selects z. m sends z to -y, which is why (0,-1,0)
    // comes back as z = 1.
    expectNear(out.transformPoint(V3f(0, -1, 0)), V3f(0, 0, 1));
}

TEST(Vectors, RoundingHelpers)
{
    // Halves go up, not away from zero: -0.5 gives 0 and -1.5 gives -1, where std::round would
    // give -1 and -2.
    EXPECT_EQ(roundV2i(V2f(-0.5f, 2.5f)), V2i(0, 3));
    EXPECT_EQ(roundV2i(V2f(-1.5f, 0.5f)), V2i(-1, 1));
    EXPECT_EQ(roundV2i(V2f(-1.6f, 1.49f)), V2i(-2, 1));
    EXPECT_EQ(truncV2i(V2f(-1.7f, 1.7f)), V2i(-1, 1));
    EXPECT_EQ(V2i(V2f(-0.9f, 2.9f)), V2i(0, 2));
    EXPECT_EQ(ceilV2i(V2f(-1.5f, 1.2f)), V2i(-1, 2));
    EXPECT_EQ(absV2i(V2i(-3, 4)), V2i(3, 4));
    EXPECT_EQ(alignUpV2i(V2i(33, 32), 32), V2i(64, 32));
    EXPECT_EQ(alignUpV2i(V2i(0, 1), 16), V2i(0, 16));
    EXPECT_EQ(alignUpV2i(V2i(-40, -5), 32), V2i(0, 0)); // signed division truncates toward zero
}

TEST(Vectors, HelperRules)
{
    EXPECT_EQ(perpendicular(V3f(0, 0, 0)), V3f(0, 0, 0));
    EXPECT_EQ(perpendicular(V3f(1, 0, 0)), V3f(0, 0, 1));
    EXPECT_EQ(perpendicular(V3f(0, 1, 0)), V3f(0, 0, -1));
    // The result is not normalized: this one has length sqrt(2).
    EXPECT_EQ(perpendicular(V3f(1, 1, 1)), V3f(-1, 0, 1)); // tie: the second
    EXPECT_EQ(perpCW(V2f(1, 2)), V2f(2, -1));
    EXPECT_EQ(perpCCW(V2f(1, 2)), V2f(-2, 1));
    const V2f r = rotated(V2f(1, 0), kPi / 2);
    EXPECT_NEAR(r.x, 0, 1e-6);
    EXPECT_NEAR(r.y, 1, 1e-6);
    EXPECT_EQ(axisVector(1), V3f(0, 1, 0));
    // An index out of range yields the zero vector, not an error.
    EXPECT_EQ(axisVector(3), V3f(0, 0, 0));
    EXPECT_TRUE(lessXY(V2f(1, 5), V2f(2, 0)));
    EXPECT_TRUE(lessXY(V2f(1, 0), V2f(1, 5)));
    // Equal points are not less than each other, which sorting with this comparison requires.
    EXPECT_FALSE(lessXY(V2f(1, 5), V2f(1, 5)));
    // min keeps the first operand unless it is greater: -0 vs +0 keeps the first.
    EXPECT_TRUE(std::signbit(minV2f(V2f(-0.0f, 0), V2f(0.0f, 0)).x));
    EXPECT_FALSE(std::signbit(maxV2f(V2f(0.0f, 0), V2f(-0.0f, 0)).x));
    EXPECT_EQ(minV3f(V3f(1, 5, 3), V3f(2, 4, 3)), V3f(1, 4, 3));
    EXPECT_EQ(maxV2i(V2i(1, 5), V2i(2, 4)), V2i(2, 5));
    const V3f n = triangleNormal(V3f(0, 0, 0), V3f(1, 0, 0), V3f(0, 1, 0));
    EXPECT_NEAR(n.z, 1, 1e-6);
    // A zero vector has no direction and gives NaN, so callers must rule it out beforehand.
    EXPECT_TRUE(std::isnan(normalize(V2f(0, 0)).x));
    EXPECT_EQ(cross2D(V2f(1, 0), V2f(0, 1)), 1.0);
    // Products in double: the exact difference of two large nearly equal products survives.
    EXPECT_EQ(cross2D(V2f(8193, 8191), V2f(8191, 8189)), -4.0);
}

TEST(Vectors, AxisRoundingAndSignHelpers)
{
    const struct
    {
        V3f v;
        int axis;
    } axes[] = {
        {{1, 1, 1}, 0},  {{1, 2, 2}, 1}, {{-1, 0.5f, -1}, 0}, {{0.5f, -1, 0.5f}, 1},
        {{1, 1, -2}, 2}, {{0, 0, 0}, 0}, {{0, 3, -3}, 1},     {{-4, 3, 4}, 0},
    };
    for (const auto &a : axes)
        EXPECT_EQ(dominantAxis(a.v), a.axis) << a.v.x << " " << a.v.y << " " << a.v.z; // ties keep the lower axis
    EXPECT_EQ(roundV3f(V3f(0.5f, -0.5f, -1.5f)), V3f(1, 0, -1));                       // halves up
    EXPECT_EQ(roundV3f(V3f(999.4f, -0.2f, 2.6f)), V3f(999, 0, 3));
    EXPECT_EQ(sign(2.5f), 1.0f);
    EXPECT_EQ(sign(0.0f), 0.0f);
    // == treats both zeros as equal, so the sign of the returned zero is left open.
    EXPECT_EQ(sign(-0.0f), 0.0f);
    EXPECT_EQ(sign(-1e-30f), -1.0f);
    EXPECT_EQ(sign(std::nanf("")), -1.0f); // neither positive nor zero
}

// a and b are the input and ca and cb the expected ends, which are compared only when inside is
// true.
struct ClipCase
{
    const char *name;
    V2f a, b;
    bool inside;
    V2f ca, cb;
};

TEST(Box2f, ClipSegmentCases)
{
    const Box2f box(0, 0, 10, 10);
    // The ends of "missing past a corner" lie left of and below the box and share no outcode bit.
    // Only clipping shows the miss: at x = 0 the line is already at y = -1.
    const ClipCase cases[] = {
        {"inside", {1, 1}, {9, 2}, true, {1, 1}, {9, 2}},
        {"wholly left", {-5, 1}, {-1, 9}, false, {}, {}},
        {"crossing horizontally", {-5, 5}, {15, 5}, true, {0, 5}, {10, 5}},
        {"crossing vertically", {5, 20}, {5, -20}, true, {5, 10}, {5, 0}},
        {"diagonal through corners", {-1, -1}, {11, 11}, true, {0, 0}, {10, 10}},
        {"along the border", {-2, 0}, {3, 0}, true, {0, 0}, {3, 0}},
        {"touching a corner", {-1, 1}, {1, -1}, true, {0, 0}, {0, 0}},
        {"missing past a corner", {-2, 1}, {1, -2}, false, {}, {}},
        {"one end inside", {5, 5}, {5, 30}, true, {5, 5}, {5, 10}},
    };
    for (const ClipCase &c : cases) {
        // clipSegment moves its arguments, so the table entries are copied first.
        V2f a = c.a, b = c.b;
        EXPECT_EQ(box.clipSegment(a, b), c.inside) << c.name;
        if (c.inside) {
            EXPECT_NEAR(a.x, c.ca.x, 1e-5) << c.name;
            EXPECT_NEAR(a.y, c.ca.y, 1e-5) << c.name;
            EXPECT_NEAR(b.x, c.cb.x, 1e-5) << c.name;
            EXPECT_NEAR(b.y, c.cb.y, 1e-5) << c.name;
        }
    }
    EXPECT_EQ(box.outcode(V2f(-1, 11)), Box2f::Left | Box2f::Above);
    // The border belongs to the box: a point on it has no outcode bits.
    EXPECT_EQ(box.outcode(V2f(10, 0)), 0);
    EXPECT_EQ(box.clamp(V2f(-3, 12)), V2f(0, 10));
}

TEST(Box2f, ClipEndsThatGrazeACornerInsideRounding)
{
    // Moving (0, 0) onto y = y0 rounds its x below x0, and onto x = x0 rounds its y below y0, again and again.
    const Box2f box(0x1.0a0606p-123f, 0x1.814p-111f, 0x1.3e9cp-5f, 20);
    V2f a(1, 10), b(0, 0);
    // What matters is that the call returns at all. A loop running until both outcodes are 0 would
    // move b between the two borders without end.
    EXPECT_FALSE(box.clipSegment(a, b));
}

TEST(Box2f, ClipRandomSegmentsEndOnTheBox)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-30, 40);
    const Box2f box(0, 0, 10, 10);
    // Computed ends may miss the border by a rounding error, so they are checked against a
    // slightly larger box.
    const Box2f slack(-1e-4f, -1e-4f, 10.0001f, 10.0001f);
    for (int i = 0; i < 20000; ++i) {
        V2f a(u(rng), u(rng)), b(u(rng), u(rng));
        // The original ends are kept because clipping overwrites a and b. The cross product
        // divided by the original length is the distance of the clipped a from that line.
        const V2f a0 = a, b0 = b;
        if (box.clipSegment(a, b)) {
            ASSERT_EQ(slack.outcode(a), 0);
            ASSERT_EQ(slack.outcode(b), 0);
            // The clipped ends stay on the original line.
            ASSERT_NEAR(cross2D(b0 - a0, a - a0) / (b0 - a0).length(), 0, 1e-3);
        }
    }
}

struct SegCase
{
    const char *name;
    Seg2f s, t;
    bool bounded;
    bool hit;
    V2f at;
};

TEST(Segments, IntersectSegs2DCases)
{
    // Collinear overlap counts as no hit, since there is no single point to return. The two
    // "beyond the end" rows use the same segments and differ only in bounded, which decides
    // whether the extended lines may meet.
    const SegCase cases[] = {
        {"crossing", {0, 0, 2, 2}, {0, 2, 2, 0}, true, true, {1, 1}},
        {"parallel", {0, 0, 1, 0}, {0, 1, 1, 1}, false, false, {}},
        {"collinear overlapping", {0, 0, 2, 0}, {1, 0, 3, 0}, true, false, {}},
        {"touching ends", {0, 0, 1, 0}, {1, 0, 1, 1}, true, true, {1, 0}},
        {"start on start", {0, 0, 1, 1}, {0, 0, 1, -1}, true, true, {0, 0}},
        {"beyond the end, bounded", {0, 0, 1, 0}, {2, -1, 2, 1}, true, false, {}},
        {"beyond the end, unbounded", {0, 0, 1, 0}, {2, -1, 2, 1}, false, true, {2, 0}},
        {"T-junction", {0, 0, 4, 0}, {2, 3, 2, 0}, true, true, {2, 0}},
    };
    for (const SegCase &c : cases) {
        // No expected point is (-99,-99), so a hit that leaves out unwritten fails.
        V2f out(-99, -99);
        EXPECT_EQ(intersectSegs2D(c.s, c.t, out, c.bounded), c.hit) << c.name;
        if (c.hit) {
            EXPECT_EQ(out, c.at) << c.name;
        }
    }
}

TEST(Segments, IntersectAxisPlaneSides)
{
    const V3f plane(0, 5, 0);
    const V3f up(1, 10, 0), down(3, 0, 2);
    V3f out(9, 9, 9);
    // Side 1 accepts only a segment that starts above the plane. From y = 10 to y = 0 the plane at
    // 5 is halfway, which gives (2,5,1).
    ASSERT_TRUE(intersectAxisPlane(plane, 1, 1, up, down, out));
    EXPECT_EQ(out.y, 5.0f);
    expectNear(out, V3f(2, 5, 1));
    EXPECT_FALSE(intersectAxisPlane(plane, -1, 1, up, down, out));
    // A miss overwrites out with zeros, so an earlier result does not survive it.
    EXPECT_EQ(out, V3f(0, 0, 0));
    EXPECT_TRUE(intersectAxisPlane(plane, -1, 1, down, up, out));
    // Side 0 accepts the crossing in either direction.
    EXPECT_TRUE(intersectAxisPlane(plane, 0, 1, down, up, out));
    EXPECT_FALSE(intersectAxisPlane(plane, 0, 1, V3f(0, 1, 0), V3f(5, 1, 5), out)); // parallel
}

TEST(Segments, RayTriangleFromBothSides)
{
    const V3f A(0, 0, 0), B(1, 0, 0), C(0, 1, 0);
    struct Ray
    {
        const char *name;
        V3f origin, dir;
        bool hit;
        V3f at;
    } rays[] = {
        {"front", {0.25f, 0.25f, 5}, {0, 0, -1}, true, {0.25f, 0.25f, 0}},
        {"back", {0.25f, 0.25f, -5}, {0, 0, 2}, true, {0.25f, 0.25f, 0}},
        {"starts on the triangle", {0.25f, 0.25f, 0}, {0, 0, 1}, true, {0.25f, 0.25f, 0}},
        {"through an edge", {0.5f, 0.5f, 1}, {0, 0, -1}, true, {0.5f, 0.5f, 0}},
        {"through a corner", {0, 0, 1}, {0, 0, -1}, true, {0, 0, 0}},
        {"pointing away", {0.25f, 0.25f, 5}, {0, 0, 1}, false, {}},
        {"beside", {0.75f, 0.75f, 5}, {0, 0, -1}, false, {}},
        {"parallel to the plane", {0.25f, 0.25f, 1}, {1, 0, 0}, false, {}},
    };
    for (const Ray &r : rays) {
        V3f hit(-9, -9, -9);
        EXPECT_EQ(rayTriangle(r.origin, r.dir, A, B, C, hit), r.hit) << r.name;
        if (r.hit) {
            SCOPED_TRACE(r.name);
            expectNear(hit, r.at);
        }
    }
}

TEST(Segments, ClosestPoints)
{
    V3f out;
    closestPointOnSeg(out, V3f(5, 3, 0), V3f(0, 0, 0), V3f(10, 0, 0));
    EXPECT_EQ(out, V3f(5, 0, 0));
    EXPECT_EQ(closestPointOnSeg(V3f(-5, 3, 0), V3f(0, 0, 0), V3f(10, 0, 0)), V3f(0, 0, 0));
    EXPECT_EQ(closestPointOnSeg(V3f(15, 3, 0), V3f(0, 0, 0), V3f(10, 0, 0)), V3f(10, 0, 0));
    // With both ends equal there is no direction to project on, and the end itself is returned
    // instead of NaN.
    EXPECT_EQ(closestPointOnSeg(V3f(1, 1, 1), V3f(2, 2, 2), V3f(2, 2, 2)), V3f(2, 2, 2)); // zero length

    V3f p, q;
    closestPointsSegSeg(V3f(-1, 0, 0), V3f(1, 0, 0), V3f(0, -1, 1), V3f(0, 1, 1), p, q); // skew, crossing
    expectNear(p, V3f(0, 0, 0));
    expectNear(q, V3f(0, 0, 1));
    // The extended lines would meet at (3,0,0). Each segment stops short of that point, so both
    // results are clamped to an end.
    closestPointsSegSeg(V3f(0, 0, 0), V3f(1, 0, 0), V3f(3, 1, 0), V3f(3, 5, 0), p, q); // beyond both ends
    expectNear(p, V3f(1, 0, 0));
    expectNear(q, V3f(3, 1, 0));
    closestPointsSegSeg(V3f(0, 0, 0), V3f(4, 0, 0), V3f(1, 2, 0), V3f(3, 2, 0), p, q); // parallel
    // Every x from 1 to 3 gives an equally close pair, so only the distance is checked and not the
    // points.
    EXPECT_NEAR((p - q).length(), 2, 1e-5);
    closestPointsSegSeg(V3f(0, 0, 0), V3f(0, 0, 0), V3f(1, 1, 0), V3f(1, 1, 0), p, q); // two points
    EXPECT_EQ(p, V3f(0, 0, 0));
    EXPECT_EQ(q, V3f(1, 1, 0));
}

} // namespace test_vecmath
