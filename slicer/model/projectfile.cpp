// The project byte stream: magic, objects (name, transform, flags, mesh inline or by hash, a reserved word),
// then the support columns. Little-endian Qt data stream of version 14 with single-precision floats.
#include "slicer/model/project.h"
#include "slicer/model/supportfollow.h"

#include <QDataStream>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

constexpr quint32 projectMagic = 0xEEDAED98;
// Name length, 16 floats, two flags, the mesh reference and the reserved word.
constexpr qint64 minObjectBytes = 4 + 64 + 1 + 1 + 4 + 4;
// Two ends and the diameter.
constexpr qint64 supportBytes = 7 * 4;

void setupStream(QDataStream &s)
{
    s.setVersion(QDataStream::Qt_5_1); // stream version 14
    s.setByteOrder(QDataStream::LittleEndian);
    s.setFloatingPointPrecision(QDataStream::SinglePrecision);
}

qint64 remaining(const QDataStream &s)
{
    return s.device()->bytesAvailable();
}

void checkStatus(const QDataStream &s)
{
    if (s.status() == QDataStream::ReadCorruptData)
        throw "Project::loadFromStr() Damaged file: invalid object name.";
    if (s.status() != QDataStream::Ok)
        throw "Project::loadFromStr() Damaged file: data ends early.";
}

// NaN or infinity in a placement, a mesh or a column would spread through every box, pick and slice: such a
// file is as damaged as one that ends early. where: what holds the number, "the placement of object 2".
void checkFinite(bool finite, const QString &where)
{
    if (!finite)
        throw QString("Project::loadFromStr() Damaged file: invalid number in %1.").arg(where);
}

bool isFinite(const QVector<Face> &faces)
{
    return std::all_of(faces.begin(), faces.end(),
                       [](const Face &f) { return isFinite(f.a) && isFinite(f.b) && isFinite(f.c); });
}

// Within a kilometre of the plate's centre: no printer is larger, and the slicer's rasters span what it slices
// (a column at 1e30 mm asks for a raster of 1e30 pixels).
constexpr float maxOffset = 1e6f;

bool isNearThePlate(const V3f &p)
{
    return std::fabs(p.x) <= maxOffset && std::fabs(p.y) <= maxOffset && std::fabs(p.z) <= maxOffset;
}

// A placement the editor can draw and the slicer can print: an affine map (last row 0 0 0 1) whose axes are
// neither vanishing nor astronomically long and span a solid, and that stays within a kilometre of the plate.
// Scale 0 gives an object without volume, w = 0 one that is projected rather than placed, 1e30 boxes that
// overflow every raster.
bool isPlacement(const M44f &m)
{
    const float minAxis = 1e-6f, maxAxis = 1e6f;
    if (m.e[3] != 0 || m.e[7] != 0 || m.e[11] != 0 || m.e[15] != 1)
        return false;
    if (!isNearThePlate(m.position()))
        return false;
    double a[3][3], lengths = 1;
    for (int i = 0; i < 3; ++i) {
        const float length = m.axis(i).length();
        if (!(length >= minAxis && length <= maxAxis))
            return false;
        lengths *= double(length);
        for (int k = 0; k < 3; ++k)
            a[i][k] = double(m.e[4 * i + k]);
    }
    // Axes that lie (nearly) in one plane flatten the object just as scale 0 does.
    const double volume = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                          a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                          a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    return std::fabs(volume) >= 1e-6 * lengths;
}

struct ObjectRecord
{
    QString name;
    M44f transform;
    bool selected = false;
    bool hidden = false;
    quint32 meshHash = 0;
    int inlineMesh = -1; // index into the file's inline meshes, or -1 for a reference by hash
};

struct SupportRecord
{
    V3f a, b;
    float diameter = 0;
};

} // namespace

QByteArray Project::saveToStr(bool byHash) const
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    setupStream(s);
    s << projectMagic << qint32(objects.size());
    QSet<quint32> written;
    for (const Obj &o : objects) {
        s << o.name << o.transform << o.selected << o.hidden;
        const quint32 hash = o.mesh->hash;
        if (byHash) {
            s << hash;
        } else if (hash != 0 && written.contains(hash)) {
            s << hash;
        } else {
            // A mesh of hash 0 is always written inline: a reference of 0 announces an inline block.
            if (hash != 0)
                written.insert(hash);
            s << qint32(0);
            writeMeshBlock(s, o.mesh->faces);
        }
        s << qint32(0);
    }
    s << qint32(supports.size());
    for (const SupportBar &b : supports)
        s << b.a << b.b << b.diameter;
    return out;
}

void Project::loadFromStr(const QByteArray &data, bool byHash)
{
    // Everything is read and checked before the project is touched, so damaged data changes nothing.
    QDataStream s(data);
    setupStream(s);
    quint32 magic = 0;
    s >> magic;
    if (magic != projectMagic)
        throw "Project::loadFromStr() Invalid file signature.";

    qint32 objectCount = 0;
    s >> objectCount;
    checkStatus(s);
    if (objectCount < 0 || objectCount > remaining(s) / minObjectBytes)
        throw "Project::loadFromStr() Damaged file: object count out of range.";
    QVector<ObjectRecord> records(objectCount);
    QVector<Faces> inlineMeshes;
    QSet<quint32> inlineHashes;
    for (int i = 0; i < records.size(); ++i) {
        ObjectRecord &r = records[i];
        s >> r.name;
        s >> r.transform >> r.selected >> r.hidden >> r.meshHash;
        checkStatus(s);
        checkFinite(isFinite(r.transform), QString("the placement of object %1").arg(i + 1));
        if (!isPlacement(r.transform))
            throw QString("Project::loadFromStr() Damaged file: object %1 has an invalid placement.").arg(i + 1);
        if (!byHash && r.meshHash == 0) {
            Faces mesh;
            readMeshBlock(s, mesh.faces);
            checkFinite(isFinite(mesh.faces), QString("the mesh of object %1").arg(i + 1));
            mesh.hash = mesh.computeHash();
            inlineHashes.insert(mesh.hash);
            r.inlineMesh = inlineMeshes.size();
            inlineMeshes.append(mesh);
        } else if (!cache.contains(r.meshHash) && !inlineHashes.contains(r.meshHash)) {
            throw "FacesCache: FATAL error, hash not found.";
        }
        qint32 reserved = 0;
        s >> reserved;
        checkStatus(s);
    }

    // Files written before support columns existed end here.
    QVector<SupportRecord> supportRecords;
    if (!s.atEnd()) {
        qint32 supportCount = 0;
        s >> supportCount;
        checkStatus(s);
        if (supportCount < 0 || supportCount > remaining(s) / supportBytes)
            throw "Project::loadFromStr() Damaged file: support count out of range.";
        supportRecords.resize(supportCount);
        for (int i = 0; i < supportRecords.size(); ++i) {
            SupportRecord &r = supportRecords[i];
            s >> r.a >> r.b >> r.diameter;
            checkFinite(isFinite(r.a) && isFinite(r.b) && std::isfinite(r.diameter),
                        QString("support column %1").arg(i + 1));
            if (!isNearThePlate(r.a) || !isNearThePlate(r.b))
                throw QString("Project::loadFromStr() Damaged file: support column %1 lies far outside the build "
                              "volume.")
                    .arg(i + 1);
        }
        checkStatus(s);
    }

    clear();
    QVector<const Faces *> cached;
    cached.reserve(inlineMeshes.size());
    for (Faces &mesh : inlineMeshes)
        cached.append(cache.add(mesh));
    for (const ObjectRecord &r : records) {
        objects.append(Obj(&cache));
        Obj &o = objects.last();
        o.name = r.name;
        o.transform = r.transform;
        o.display = r.transform; // loaded objects do not ease into place
        o.dragStart = r.transform;
        o.selected = r.selected;
        o.hidden = r.hidden;
        o.mesh = r.inlineMesh >= 0 ? cached[r.inlineMesh] : cache.get(r.meshHash);
        o.meshChanged();
    }
    updateNames();
    for (const SupportRecord &r : supportRecords)
        supports.append(SupportBar(r.a, r.b, r.diameter));
    anchorSupports(*this);
    supportsValid = false;
}
