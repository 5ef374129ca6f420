#pragma once
// Mesh fixtures: boxes wound either way, binary STL bytes made by hand, and a Faces made of listed corners.
#include "slicer/model/faces.h"
#include "tests/support/testsupport.h"

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace meshtest {

// The folder of the real STL and OBJ files of the assimp test models (with a slash), empty when not installed.
inline QString samplesDir()
{
    for (const char *d :
         {"/usr/share/assimp/models", "/usr/share/assimp-testmodels/models", "/usr/share/assimp-testmodels"})
        if (QDir(QString(d) + "/STL").exists() && QDir(QString(d) + "/OBJ").exists())
            return QString(d) + "/";
    return QString();
}

inline Box3f box(float x0, float y0, float z0, float x1, float y1, float z1)
{
    return Box3f(V3f(x0, y0, z0), V3f(x1, y1, z1));
}

// A closed box with its normals recomputed from the corners, outward, or inward (every triangle clockwise).
inline Faces cube(const Box3f &b, bool inward = false)
{
    Faces m;
    for (const Face &f : Faces::box(b).faces)
        m.faces.append(inward ? Face(f.a, f.c, f.b) : Face(f.a, f.b, f.c));
    return m;
}

// A bar 3.35 mm deep, its top at 30 mm, over a floor profile that runs through (x, y) from left to right: one closed
// body, wound outward.
inline Faces profiledBar(const std::vector<V2f> &profile, float top = 30, float depth = 3.35f)
{
    Faces m;
    const float f = -depth / 2, b = depth / 2;
    const auto quad = [&](const V3f &p, const V3f &q, const V3f &r, const V3f &t) {
        m.faces.append(Face(p, q, r));
        m.faces.append(Face(p, r, t));
    };
    for (size_t i = 0; i + 1 < profile.size(); ++i) {
        const V2f l = profile[i], r = profile[i + 1];
        quad(V3f(l.x, l.y, f), V3f(l.x, top, f), V3f(r.x, top, f), V3f(r.x, r.y, f));
        quad(V3f(l.x, l.y, b), V3f(r.x, r.y, b), V3f(r.x, top, b), V3f(l.x, top, b));
        quad(V3f(l.x, l.y, f), V3f(r.x, r.y, f), V3f(r.x, r.y, b), V3f(l.x, l.y, b));
        quad(V3f(l.x, top, f), V3f(l.x, top, b), V3f(r.x, top, b), V3f(r.x, top, f));
    }
    const V2f l = profile.front(), r = profile.back();
    quad(V3f(l.x, l.y, f), V3f(l.x, l.y, b), V3f(l.x, top, b), V3f(l.x, top, f));
    quad(V3f(r.x, r.y, f), V3f(r.x, top, f), V3f(r.x, top, b), V3f(r.x, r.y, b));
    return m;
}

// The faces with every corner of every face moved on its own by up to `by` along each axis, as an exporter that
// computes each face apart writes them; the same moves for the same seed.
inline QVector<Face> jittered(const QVector<Face> &faces, float by, quint32 seed)
{
    const auto step = [&] {
        seed = seed * 1664525u + 1013904223u;
        return by * (float(seed >> 8) / float(1 << 24) * 2 - 1);
    };
    const auto moved = [&](const V3f &p) {
        const float x = step(), y = step(), z = step();
        return p + V3f(x, y, z);
    };
    QVector<Face> out;
    for (const Face &f : faces) {
        const V3f a = moved(f.a), b = moved(f.b), c = moved(f.c);
        out.append(Face(a, b, c));
    }
    return out;
}

// A square pyramid standing on its tip at the origin, its base of side `side` up at y = height: the model
// touches the plate at one point.
inline Faces pyramidOnItsTip(float side, float height)
{
    const float r = side / 2;
    const V3f tip(0, 0, 0), p0(-r, height, -r), p1(r, height, -r), p2(r, height, r), p3(-r, height, r);
    Faces m;
    for (const Face &f : {Face(tip, p0, p1), Face(tip, p1, p2), Face(tip, p2, p3), Face(tip, p3, p0), Face(p0, p3, p2),
                          Face(p0, p2, p1)})
        m.faces.append(f);
    return m;
}

// A cube of the given side stood on one corner: its long diagonal upright, the corner at the origin. Like the
// pyramid on its tip, it touches the plate at one point, and it has nothing to print on the first layers.
inline Faces cubeOnCorner(float side)
{
    // The basis that takes the diagonal (1, 1, 1) to the vertical, right-handed so that faces stay outward.
    const float r3 = std::sqrt(3.0f), r2 = std::sqrt(2.0f);
    const V3f up(1 / r3, 1 / r3, 1 / r3), across(1 / r2, -1 / r2, 0), depth = cross(across, up);
    const float h = side / 2;
    const auto stand = [&](const V3f &p) { return V3f(dot(p, across), dot(p, up) + h * r3, dot(p, depth)); };
    Faces m;
    for (const Face &f : Faces::box(box(-h, -h, -h, h, h, h)).faces)
        m.faces.append(Face(stand(f.a), stand(f.b), stand(f.c)));
    float lowest = m.faces.first().a.y;
    for (const Face &f : m.faces)
        lowest = std::min({lowest, f.a.y, f.b.y, f.c.y});
    for (Face &f : m.faces)
        f = Face(f.a - V3f(0, lowest, 0), f.b - V3f(0, lowest, 0), f.c - V3f(0, lowest, 0));
    return m;
}

// A 20 mm box lifted 0.2 mm off the plate on a needle far thinner than a line: at 0.2 mm layers the first layer
// holds nothing to print and the second (printed at Z 0.4) the whole box.
inline Faces boxOnANeedle()
{
    Faces m = Faces::box(box(-0.05f, 0, -0.05f, 0.05f, 0.25f, 0.05f));
    m.faces += Faces::box(box(-10, 0.2f, -10, 10, 5, 10)).faces;
    return m;
}

inline Faces triangles(std::initializer_list<std::initializer_list<float>> corners9)
{
    Faces m;
    for (const auto &t : corners9) {
        const std::vector<float> v(t);
        m.faces.append(Face(V3f(v[0], v[1], v[2]), V3f(v[3], v[4], v[5]), V3f(v[6], v[7], v[8])));
    }
    return m;
}

inline void appendFloat(QByteArray &out, float v)
{
    quint32 bits;
    std::memcpy(&bits, &v, 4);
    uchar b[4];
    qToLittleEndian(bits, b);
    out.append(reinterpret_cast<const char *>(b), 4);
}

inline void appendInt32(QByteArray &out, qint32 v)
{
    uchar b[4];
    qToLittleEndian(v, b);
    out.append(reinterpret_cast<const char *>(b), 4);
}

// Binary STL: the header padded with NULs, the given count, then one record per triangle (file corners as
// listed, a zero normal and attribute).
inline QByteArray binaryStl(const QByteArray &header, qint32 count, const std::vector<std::vector<float>> &tris)
{
    QByteArray out = header.leftJustified(80, '\0', true);
    appendInt32(out, count);
    for (const auto &t : tris) {
        for (int i = 0; i < 3; ++i)
            appendFloat(out, 0);
        for (float v : t)
            appendFloat(out, v);
        out.append(2, '\0');
    }
    return out;
}

// Corners of face i as a flat list of nine floats.
inline std::vector<float> corners(const Faces &m, int i)
{
    const Face &f = m.faces[i];
    return {f.a.x, f.a.y, f.a.z, f.b.x, f.b.y, f.b.z, f.c.x, f.c.y, f.c.z};
}

} // namespace meshtest

namespace meshtest {

using testsupport::thrownText;

} // namespace meshtest
