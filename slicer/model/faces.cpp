#include "slicer/model/faces.h"

#include "common/crc32.h"

#include <QDataStream>
#include <QIODevice>
#include <QtEndian>

#include <cstring>

static_assert(sizeof(Face) == 48, "Face must be twelve packed floats");

const Faces emptyFaces;

Face::Face(const V3f &a, const V3f &b, const V3f &c) : a(a), b(b), c(c), n(triangleNormal(a, b, c)) {}

Face Face::transformed(const M44f &m, bool withNormal) const
{
    Face f;
    f.a = m.transformPoint(a);
    f.b = m.transformPoint(b);
    f.c = m.transformPoint(c);
    if (withNormal)
        f.n = triangleNormal(f.a, f.b, f.c);
    return f;
}

void Face::flip()
{
    std::swap(b, c);
    n = -n;
}

Faces::Faces(int count) : faces(count) {}

quint32 Faces::computeHash() const
{
    quint32 crc = 0;
    for (const Face &f : faces) {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        crc = crc32Update(crc, &f.a, 36);
#else
        quint32 le[9];
        const float *src = &f.a.x;
        for (int i = 0; i < 9; ++i) {
            quint32 bits;
            std::memcpy(&bits, src + i, 4);
            le[i] = qToLittleEndian(bits);
        }
        crc = crc32Update(crc, le, 36);
#endif
    }
    return crc;
}

void Faces::clear()
{
    faces = QVector<Face>();
}

Box3f Faces::boundingBox() const
{
    if (faces.isEmpty())
        return Box3f();
    Box3f box(faces[0].a, faces[0].a);
    for (const Face &f : faces) {
        box.min = minV3f(minV3f(minV3f(box.min, f.a), f.b), f.c);
        box.max = maxV3f(maxV3f(maxV3f(box.max, f.a), f.b), f.c);
    }
    return box;
}

Box3f Faces::boundingBox(const M44f &m) const
{
    if (faces.isEmpty())
        return Box3f();
    const V3f first = m.transformPoint(faces[0].a);
    Box3f box(first, first);
    for (const Face &f : faces) {
        const V3f a = m.transformPoint(f.a), b = m.transformPoint(f.b), c = m.transformPoint(f.c);
        box.min = minV3f(minV3f(minV3f(box.min, a), b), c);
        box.max = maxV3f(maxV3f(maxV3f(box.max, a), b), c);
    }
    return box;
}

void Faces::translate(const V3f &offset)
{
    if (offset == V3f())
        return;
    for (Face &f : faces) {
        f.a += offset;
        f.b += offset;
        f.c += offset;
    }
}

void Faces::anchorToOrigin(const V3f &anchor)
{
    const Box3f b = boundingBox();
    const V3f centre = (b.min + b.max) * 0.5f;
    const V3f half = (b.max - b.min) * 0.5f;
    translate(-(centre + V3f(anchor.x * half.x, anchor.y * half.y, anchor.z * half.z)));
}

void Faces::flipAll()
{
    for (Face &f : faces)
        f.flip();
}

Faces Faces::box(const Box3f &b)
{
    const float x0 = b.min.x, y0 = b.min.y, z0 = b.min.z;
    const float x1 = b.max.x, y1 = b.max.y, z1 = b.max.z;
    struct Row
    {
        V3f a, b, c, n;
    };
    const Row rows[12] = {
        {{x1, y1, z0}, {x0, y1, z0}, {x1, y1, z1}, {0, 1, 0}},  {{x1, y1, z1}, {x0, y1, z0}, {x0, y1, z1}, {0, 1, 0}},
        {{x0, y0, z0}, {x1, y0, z0}, {x0, y0, z1}, {0, -1, 0}}, {{x0, y0, z1}, {x1, y0, z0}, {x1, y0, z1}, {0, -1, 0}},
        {{x1, y0, z0}, {x1, y1, z0}, {x1, y0, z1}, {1, 0, 0}},  {{x1, y0, z1}, {x1, y1, z0}, {x1, y1, z1}, {1, 0, 0}},
        {{x0, y1, z0}, {x0, y0, z0}, {x0, y1, z1}, {-1, 0, 0}}, {{x0, y1, z1}, {x0, y0, z0}, {x0, y0, z1}, {-1, 0, 0}},
        {{x0, y0, z1}, {x1, y0, z1}, {x0, y1, z1}, {0, 0, 1}},  {{x0, y1, z1}, {x1, y0, z1}, {x1, y1, z1}, {0, 0, 1}},
        {{x1, y0, z0}, {x0, y0, z0}, {x1, y1, z0}, {0, 0, -1}}, {{x1, y1, z0}, {x0, y0, z0}, {x0, y1, z0}, {0, 0, -1}},
    };
    Faces m;
    m.faces.reserve(12);
    for (const Row &r : rows) {
        Face f;
        f.a = r.a;
        f.b = r.b;
        f.c = r.c;
        f.n = r.n;
        m.faces.append(f);
    }
    return m;
}

int Faces::nearestHit(const V3f &from, const V3f &to, V3f &hit, V3f &normal, bool backFaces) const
{
    const V3f dir = to - from;
    float best = 1e30f;
    int bestIndex = -1;
    V3f bestPoint;
    for (int i = 0; i < faces.size(); ++i) {
        const Face &f = faces[i];
        if ((dot(dir, f.n) > 0) != backFaces)
            continue;
        V3f p;
        if (!rayTriangle(from, dir, f.a, f.b, f.c, p))
            continue;
        const float d = std::fabs(from.x - p.x) + std::fabs(from.y - p.y) + std::fabs(from.z - p.z);
        if (d < best) {
            best = d;
            bestIndex = i;
            bestPoint = p;
        }
    }
    if (bestIndex >= 0) {
        hit = bestPoint;
        normal = faces[bestIndex].n;
    }
    return bestIndex;
}

int Faces::countCrossings(const V3f &from, const V3f &to, int skip) const
{
    const V3f dir = to - from;
    int count = 0;
    V3f p;
    for (int i = 0; i < faces.size(); ++i)
        if (i != skip && rayTriangle(from, dir, faces[i].a, faces[i].b, faces[i].c, p))
            ++count;
    return count;
}

bool Faces::isOutward() const
{
    if (faces.isEmpty())
        return true;
    const int samplesPerPass[2] = {150, 25};
    int even = 0, odd = 0;
    for (int k : samplesPerPass) {
        even = 0;
        odd = 0;
        const int stride = faces.size() / k;
        // Each sample is a whole pass over the mesh; the counts are whole numbers, so the split over threads
        // cannot change the result.
#pragma omp parallel for reduction(+ : even, odd) schedule(dynamic, 1) if (faces.size() > 20000)
        for (int s = 0; s < k; ++s) {
            const int i = s * stride;
            const Face &f = faces[i];
            const V3f g = (f.a + f.b + f.c) * 0.3333333f;
            if (countCrossings(g, g + f.n, i) % 2 == 0)
                ++even;
            else
                ++odd;
        }
        if (odd == 0)
            break;
    }
    return even > odd;
}

bool Faces::inFrustum(const FrustumPlanes &planes, bool whole) const
{
    for (const Face &f : faces) {
        for (const V3f *p : {&f.a, &f.b, &f.c}) {
            const bool inside = planes.contains(*p);
            if (!whole && inside)
                return true;
            if (whole && !inside)
                return false;
        }
    }
    return whole;
}

void readMeshBlock(QDataStream &s, QVector<Face> &faces)
{
    faces.clear();
    qint32 count = 0;
    s >> count;
    const qint64 remaining = s.device() ? s.device()->bytesAvailable() : 0;
    if (s.status() != QDataStream::Ok || count < 0 || qint64(count) * 36 > remaining)
        throw "Project::loadFromStr() Damaged file: triangle count out of range.";
    QByteArray raw(count * 36, Qt::Uninitialized);
    if (s.readRawData(raw.data(), raw.size()) != raw.size())
        throw "Project::loadFromStr() Damaged file: data ends early.";
    const bool little = s.byteOrder() == QDataStream::LittleEndian;
    const uchar *p = reinterpret_cast<const uchar *>(raw.constData());
    auto next = [&p, little]() {
        const quint32 bits = little ? qFromLittleEndian<quint32>(p) : qFromBigEndian<quint32>(p);
        p += 4;
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    };
    faces.resize(count);
    for (Face &f : faces) {
        for (V3f *corner : {&f.a, &f.b, &f.c}) {
            corner->x = next();
            corner->y = next();
            corner->z = next();
        }
        f.n = triangleNormal(f.a, f.b, f.c);
    }
}

void writeMeshBlock(QDataStream &s, const QVector<Face> &faces)
{
    s << qint32(faces.size());
    const bool little = s.byteOrder() == QDataStream::LittleEndian;
    // In chunks, so that a large mesh needs no second copy of itself.
    constexpr int chunk = 65536;
    QByteArray raw(qMin(faces.size(), chunk) * 36, Qt::Uninitialized);
    for (int first = 0; first < faces.size(); first += chunk) {
        const int n = qMin(chunk, faces.size() - first);
        uchar *p = reinterpret_cast<uchar *>(raw.data());
        for (int i = first; i < first + n; ++i) {
            const Face &f = faces[i];
            for (const V3f *corner : {&f.a, &f.b, &f.c}) {
                for (float v : {corner->x, corner->y, corner->z}) {
                    quint32 bits;
                    std::memcpy(&bits, &v, 4);
                    little ? qToLittleEndian(bits, p) : qToBigEndian(bits, p);
                    p += 4;
                }
            }
        }
        s.writeRawData(raw.constData(), n * 36);
    }
}
