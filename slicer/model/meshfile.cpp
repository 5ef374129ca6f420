#include "slicer/model/meshfile.h"

#include "common/files.h"
#include "common/perf.h"
#include "common/strnum.h"
#include "common/utils.h"
#include "slicer/model/fileformats.h"
#include "slicer/model/meshkeys.h"

#include <QVarLengthArray>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace {

// STL files are Z up, the program Y up, whatever a file's header says: a header that begins with "solid" is
// as often a CAD program's part name as a sign of text.
inline V3f fromStl(const V3f &p)
{
    return V3f(p.x, p.z, -p.y);
}

inline float readFloatLE(const uchar *p)
{
    const quint32 bits = qFromLittleEndian<quint32>(p);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

inline void writeFloatLE(uchar *&p, float v)
{
    quint32 bits;
    std::memcpy(&bits, &v, 4);
    qToLittleEndian(bits, p);
    p += 4;
}

inline bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One text line at a time, trimmed of white space at both ends and split at white space (empty parts dropped).
// A line ends at LF, CR or CRLF; a UTF-8 byte-order mark before the first line is passed over. Tokens point
// into the file's bytes.
class LineTokens
{
public:
    // reader: the name that starts a refusal, "OBJ loader"; comment: the character that starts a comment to
    // the end of the line, 0 for none.
    LineTokens(const QByteArray &bytes, const char *reader, char comment = 0)
        : pos(bytes.constData()), end(bytes.constData() + bytes.size()), reader(reader), comment(comment)
    {
        if (bytes.startsWith("\xEF\xBB\xBF"))
            pos += 3;
    }

    bool next()
    {
        tokens.clear();
        if (pos >= end)
            return false;
        ++lineNumber;
        const char *a = pos;
        // The next LF is kept: a file of CR line ends would otherwise be searched to its end for every line.
        if (!nextLf || nextLf < pos) {
            nextLf = static_cast<const char *>(std::memchr(pos, '\n', size_t(end - pos)));
            if (!nextLf)
                nextLf = end;
        }
        const char *b = nextLf;
        const char *cr = static_cast<const char *>(std::memchr(pos, '\r', size_t(b - pos)));
        if (cr)
            b = cr;
        pos = b == end ? end : b + (b + 1 < end && b[0] == '\r' && b[1] == '\n' ? 2 : 1);
        if (comment) {
            const char *c = static_cast<const char *>(std::memchr(a, comment, size_t(b - a)));
            if (c)
                b = c;
        }
        while (a < b) {
            while (a < b && isBlank(*a))
                ++a;
            const char *tokenEnd = a;
            while (tokenEnd < b && !isBlank(*tokenEnd))
                ++tokenEnd;
            if (tokenEnd > a)
                tokens.append(QByteArray::fromRawData(a, int(tokenEnd - a)));
            a = tokenEnd;
        }
        return true;
    }

    int count() const { return tokens.size(); }
    qint64 line() const { return lineNumber; }
    const QByteArray &operator[](int i) const { return tokens[i]; }
    // Token i as a float in the C locale; a missing token is 0. A token that is no number a float can hold
    // throws, naming the line: read as 0 it would deform the model without a word.
    float number(int i) const
    {
        if (i >= tokens.size())
            return 0;
        const QByteArray &token = tokens[i];
        float v;
        if (!parseFloat(token.constData(), token.constData() + token.size(), &v))
            fail(floatRefusal(token));
        return v;
    }
    // Throws the reason, naming the reader and the line.
    [[noreturn]] void fail(const QString &reason) const
    {
        throw QString("%1: line %2: %3").arg(QLatin1String(reader)).arg(lineNumber).arg(reason);
    }

private:
    const char *pos, *end;
    const char *nextLf = nullptr;
    const char *reader;
    char comment;
    qint64 lineNumber = 0;
    QVarLengthArray<QByteArray, 8> tokens;
};

// Some exporters write the ASCII STL keywords in upper case.
bool isKeyword(const QByteArray &token, const char *keyword)
{
    return token.compare(keyword, Qt::CaseInsensitive) == 0;
}

bool startsWithSolid(const QByteArray &bytes)
{
    int i = 0;
    while (i < bytes.size() && isBlank(bytes[i]))
        ++i;
    return bytes.mid(i, 5) == "solid";
}

// Key of a vertex for exact comparison: the bit patterns, with -0 taken as 0 (they compare equal as floats).
struct VertexKey
{
    quint32 x, y, z;
    bool operator==(const VertexKey &o) const { return x == o.x && y == o.y && z == o.z; }
};

struct VertexKeyHash
{
    size_t operator()(const VertexKey &k) const { return size_t(hashOfBits(CornerBits{k.x, k.y, k.z})); }
};

inline quint32 floatKey(float v)
{
    if (v == 0)
        return 0;
    quint32 bits;
    std::memcpy(&bits, &v, 4);
    return bits;
}

// The header's triangle count, read as the unsigned number it is.
quint32 headerCount(const QByteArray &bytes)
{
    return qFromLittleEndian<quint32>(bytes.constData() + 80);
}

// A header that counts more triangles than the file holds, with both counts: a count of 2^31 or more must not
// read as a negative one, which would pass for an empty model.
QString countMismatch(const QByteArray &bytes)
{
    const qint64 records = bytes.size() < 84 ? 0 : (bytes.size() - 84) / 50;
    return QString("STL loader: Corrupt BinarySTL, triangleCnt > filesize (the header counts %1 triangles, the "
                   "file's %2 bytes hold %3)")
        .arg(bytes.size() < 84 ? 0 : headerCount(bytes))
        .arg(bytes.size())
        .arg(records);
}

} // namespace

namespace {

bool readsAsBinaryStl(const QByteArray &bytes)
{
    // A header count that the size holds decides; the word "solid" only tells a damaged binary file (its count
    // beyond the size) from text, which never has a byte below 10 at offset 83.
    const bool binary = bytes.size() >= 84 && qint8(bytes[83]) < 10;
    return binaryStlCount(bytes, bytes.size()) >= 0 || (binary && !startsWithSolid(bytes));
}

} // namespace

void loadStl(Faces &mesh, const QByteArray &bytes)
{
    if (bytes.isEmpty())
        throw "STL loader: empty file.";
    if (readsAsBinaryStl(bytes)) {
        loadBinaryStl(mesh, bytes);
        return;
    }
    const int before = mesh.faces.size();
    loadAsciiStl(mesh, bytes);
    if (bytes.size() >= 84 && qint8(bytes[83]) < 10 && mesh.faces.size() == before)
        throw countMismatch(bytes);
}

qint64 binaryStlCount(const QByteArray &head, qint64 size)
{
    if (size < 84 || head.size() < 84 || qint8(head[83]) >= 10)
        return -1;
    const qint64 count = headerCount(head);
    return count <= (size - 84) / 50 ? count : -1;
}

void loadBinaryStl(Faces &mesh, const QByteArray &bytes)
{
    if (bytes.size() < 84 || headerCount(bytes) > quint32((bytes.size() - 84) / 50))
        throw countMismatch(bytes);
    const int count = int(headerCount(bytes));
    if (count == 0)
        return;
    const int first = mesh.faces.size();
    mesh.faces.resize(first + count);
    Face *out = mesh.faces.data() + first;
    const uchar *p = reinterpret_cast<const uchar *>(bytes.constData()) + 84;
    for (int i = 0; i < count; ++i, p += 50) {
        V3f c[3];
        for (int k = 0; k < 3; ++k)
            c[k] =
                fromStl(V3f(readFloatLE(p + 12 + 12 * k), readFloatLE(p + 16 + 12 * k), readFloatLE(p + 20 + 12 * k)));
        out[i] = Face(c[0], c[1], c[2]);
    }
}

void loadAsciiStl(Faces &mesh, const QByteArray &bytes)
{
    LineTokens line(bytes, "STL loader");
    V3f corners[3];
    int pending = 0;
    while (line.next()) {
        if (line.count() == 0)
            continue;
        if (isKeyword(line[0], "vertex")) {
            if (pending < 3)
                corners[pending] = fromStl(V3f(line.number(1), line.number(2), line.number(3)));
            ++pending;
        } else if (isKeyword(line[0], "endloop")) {
            if (pending == 3)
                mesh.faces.append(Face(corners[0], corners[1], corners[2]));
            pending = 0;
        }
    }
}

namespace {

// Text that ends before its "endsolid" line was most likely cut off in a transfer.
bool asciiStlIsCutShort(const QByteArray &bytes)
{
    // The last line that holds anything, read from the end.
    int end = bytes.size();
    while (end > 0 && isBlank(bytes[end - 1]))
        --end;
    int start = end;
    while (start > 0 && bytes[start - 1] != '\n' && bytes[start - 1] != '\r')
        --start;
    const QByteArray last = bytes.mid(start, end - start);
    LineTokens line(last, "STL loader");
    return !line.next() || line.count() == 0 || !isKeyword(line[0], "endsolid");
}

} // namespace

void loadObj(Faces &mesh, const QByteArray &bytes)
{
    QVector<V3f> vertices;
    // A face that names a vertex given further on waits for the end of the file.
    struct Waiting
    {
        qint64 line;
        int first, count; // in waitingCorners
    };
    std::vector<Waiting> waiting;
    std::vector<qint64> waitingCorners;
    // The first refusal found while reading; a waiting face on an earlier line may still be refused first.
    QString refusal;
    qint64 refusalLine = 0;
    const auto refuse = [&](qint64 lineNumber, const QString &reason) {
        if (refusal.isEmpty()) {
            refusal = QString("OBJ loader: line %1: %2").arg(lineNumber).arg(reason);
            refusalLine = lineNumber;
        }
    };
    const auto appendFan = [&](const qint64 *c, int count) {
        for (int j = 2; j < count; ++j)
            mesh.faces.append(Face(vertices[int(c[0])], vertices[int(c[j - 1])], vertices[int(c[j])]));
    };
    QVarLengthArray<qint64, 16> corners;
    LineTokens line(bytes, "OBJ loader", '#');
    while (line.next()) {
        if (line.count() < 4)
            continue;
        if (line[0] == "v") {
            vertices.append(V3f(line.number(1), line.number(2), line.number(3)));
        } else if (line[0] == "f" && refusal.isEmpty()) {
            const qint64 n = vertices.size();
            bool later = false;
            corners.clear();
            for (int i = 1; i < line.count() && refusal.isEmpty(); ++i) {
                const QByteArray &token = line[i];
                const int slash = token.indexOf('/');
                bool ok = false;
                const qint64 k = (slash < 0 ? token : token.left(slash)).toLongLong(&ok, 10);
                if (!ok)
                    line.fail(QString("face corner \"%1\" is not a vertex number").arg(QString::fromUtf8(token)));
                if (k == 0)
                    refuse(line.line(), "face corner 0: vertices count from 1");
                // A negative corner counts back from the vertices read so far.
                else if (k < -n)
                    refuse(line.line(),
                           QString("face corner %1 reaches back past the first vertex (%2 are read before it)")
                               .arg(k)
                               .arg(n));
                later = later || k > n;
                corners.append(k > 0 ? k - 1 : k + n);
            }
            if (!refusal.isEmpty())
                continue;
            if (!later) {
                appendFan(corners.constData(), corners.size());
                continue;
            }
            waiting.push_back({line.line(), int(waitingCorners.size()), corners.size()});
            waitingCorners.insert(waitingCorners.end(), corners.begin(), corners.end());
        }
    }
    for (const Waiting &w : waiting) {
        const qint64 *c = waitingCorners.data() + w.first;
        for (int j = 0; j < w.count; ++j)
            if (c[j] >= vertices.size() && (refusal.isEmpty() || w.line < refusalLine))
                throw QString("OBJ loader: line %1: face corner %2 names no vertex (the file has %3)")
                    .arg(w.line)
                    .arg(c[j] + 1)
                    .arg(vertices.size());
        if (refusal.isEmpty())
            appendFan(c, w.count);
    }
    if (!refusal.isEmpty())
        throw refusal;
}

QByteArray writeBinaryStl(const Faces &mesh)
{
    const int count = mesh.faces.size();
    if (count > (std::numeric_limits<int>::max() - 84) / 50)
        throw "STL export: mesh too large for one file";
    QByteArray out = QString("STL export %1").arg(QString()).toLatin1().leftJustified(80, ' ', true);
    uchar countBytes[4];
    qToLittleEndian(quint32(count), countBytes);
    out.append(reinterpret_cast<const char *>(countBytes), 4);
    out.resize(84 + 50 * count);
    uchar *p = reinterpret_cast<uchar *>(out.data()) + 84;
    for (const Face &f : mesh.faces) {
        // Y up to Z up: (x, y, z) goes out as (x, -z, y).
        for (const V3f *v : {&f.n, &f.a, &f.b, &f.c}) {
            writeFloatLE(p, v->x);
            writeFloatLE(p, -v->z);
            writeFloatLE(p, v->y);
        }
        *p++ = 0;
        *p++ = 0;
    }
    return out;
}

QByteArray writeObj(const Faces &mesh)
{
    constexpr int window = 1000;
    QByteArray vertexBlock, faceBlock;
    vertexBlock.reserve(mesh.faces.size() * 40);
    faceBlock.reserve(mesh.faces.size() * 24);
    // Latest index of each vertex written; an equal vertex older than the window is written again.
    std::unordered_map<VertexKey, int, VertexKeyHash> latest;
    int written = 0;
    for (const Face &f : mesh.faces) {
        faceBlock += 'f';
        for (const V3f *v : {&f.a, &f.b, &f.c}) {
            // NaN equals nothing, so such a vertex is always written anew.
            const bool comparable = v->x == v->x && v->y == v->y && v->z == v->z;
            const VertexKey key{floatKey(v->x), floatKey(v->y), floatKey(v->z)};
            int index = -1;
            if (comparable) {
                const auto it = latest.find(key);
                if (it != latest.end() && it->second >= written - window)
                    index = it->second;
            }
            if (index < 0) {
                index = written++;
                if (comparable)
                    latest[key] = index;
                vertexBlock += "v " + QByteArray::number(double(v->x), 'f', 3) + ' ' +
                               QByteArray::number(double(v->y), 'f', 3) + ' ' +
                               QByteArray::number(double(v->z), 'f', 3) + "\r\n";
            }
            faceBlock += ' ';
            faceBlock += QByteArray::number(index + 1);
        }
        faceBlock += "\r\n";
    }
    return vertexBlock + faceBlock;
}

namespace {

QByteArray readMeshFile(const QString &path)
{
    // A loop of links is said as one by the reader.
    if (!fileExists(path) && !isLinkLoop(path))
        throw QString("Faces::importFile() File not found: ") + path;
    return readDocument(path, {"mesh", "opened", "open"});
}

// The reader takes as many triangles as a binary STL header counts and ignores further bytes, so a header that
// disagrees with the size may drop part of the model: worth a word. Empty when the size matches the count.
QString countWarning(const QByteArray &bytes)
{
    const qint64 size = bytes.size();
    const qint64 count = binaryStlCount(bytes, size);
    if (count < 0 || 84 + 50 * count == size)
        return QString();
    const qint64 records = (size - 84) / 50, rest = (size - 84) % 50;
    return QString("the binary STL header counts %1 triangles but the file's %2 bytes hold %3%4; %1 are read")
        .arg(count)
        .arg(size)
        .arg(records)
        .arg(rest ? QString(" and %1 bytes more").arg(rest) : QString());
}

} // namespace

void Faces::importFile(const QString &path)
{
    importFile(readMeshFile(path), dotSuffix(path));
}

void Faces::importFile(const QByteArray &bytes, const QString &suffix)
{
    clear();
    const FileType *type = fileTypeOf(suffix);
    if (!type || !type->readMesh)
        throw QString("Faces::importFile() unsupported extension: ") + suffix;
    {
        PerfScope timer("ParseMesh");
        type->readMesh(*this, bytes);
        // Binary files hold any bit pattern; no placement, arrangement or slice can work with such a corner.
        for (int i = 0; i < faces.size(); ++i) {
            const Face &f = faces[i];
            if (!isFinite(f.a) || !isFinite(f.b) || !isFinite(f.c))
                throw QString("Faces::importFile() non-finite coordinates in triangle %1").arg(i + 1);
        }
    }
    PerfScope timer("OrientationVote");
    if (!isOutward())
        flipAll();
}

MeshImport importMesh(const QString &path)
{
    QByteArray bytes;
    {
        PerfScope timer("ReadFile");
        bytes = readMeshFile(path);
    }
    MeshImport result;
    result.mesh.importFile(bytes, dotSuffix(path));
    // The readers take what they can; a file that gives no triangle at all is no mesh.
    if (result.mesh.faces.isEmpty())
        throw QString("no triangles in the file");
    if (fileTypeOf(path)->readMesh == loadStl) {
        const QString warning = countWarning(bytes);
        if (!warning.isEmpty())
            result.warnings << warning;
        if (!readsAsBinaryStl(bytes) && asciiStlIsCutShort(bytes))
            result.warnings << QString("the ASCII STL ends without its \"endsolid\" line, so it may be cut short; "
                                       "the %1 triangles before its end are read")
                                   .arg(result.mesh.faces.size());
    }
    return result;
}

bool Faces::exportFile(const QString &path) const
{
    return writeFile(path, exportData(dotSuffix(path)));
}

QByteArray Faces::exportData(const QString &suffix) const
{
    const FileType *type = fileTypeOf(suffix);
    if (!type || !type->writeMesh)
        throw QString("Faces::exportFata() unsupported extension: ") + suffix;
    return type->writeMesh(*this);
}
