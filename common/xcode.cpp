#include "common/xcode.h"

#include "common/devswitch.h"
#include "common/files.h"
#include "common/segtype.h"
#include "common/strnum.h"

#include <QDebug>
#include <QStringList>
#include <set>

namespace {

constexpr int headerSize = 128;
constexpr const char *signature = "ZCode";

enum Command : uint8_t { MoveCommand = 1, FeedCommand = 2, HomeCommand = 4 };

int32_t readInt32(const uint8_t *p)
{
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

int bitCount(unsigned bits)
{
    int n = 0;
    for (; bits; bits &= bits - 1)
        ++n;
    return n;
}

// The extruder scale in percent from the developer switch; 100 when absent or out of 10..1000.
int escalePercent()
{
    bool ok = false;
    const int v = readFile(devSwitchPath(QStringLiteral("c:/escale"))).trimmed().toInt(&ok, 10);
    return ok && v >= 10 && v <= 1000 ? v : 100;
}

// Segment type of a path type below 128; Unknown for types that the slicer has no name for.
SegType segTypeOfPath(int pathType)
{
    static const SegType table[20] = {Perimeter,   HShell,  Loop,    Infill, Support, Support, Unknown,
                                      SoftSupport, Unknown, Support, Raft,   Raft,    Raft,    Support,
                                      HShell,      HShell,  Unknown, Loop,   HShell,  Loop};
    return pathType >= 0 && pathType < 20 ? table[pathType] : Unknown;
}

// Bytes that a record's body (the bytes after its command byte) must hold for what its masks announce.
int bodyBytesNeeded(uint8_t command, const uint8_t *body, int bodyLen)
{
    switch (command) {
    case MoveCommand: {
        if (bodyLen < 2)
            return 2;
        const uint8_t mask = body[1];
        return 2 + 4 * bitCount(mask & 0x0F) + ((mask & 0x20) ? 4 : 0);
    }
    case FeedCommand:
        return 4;
    case HomeCommand: {
        if (bodyLen < 1)
            return 1;
        const uint8_t mask = body[0];
        return 1 + 4 * bitCount(mask & 0x07) + ((mask & 0x08) ? 4 : 0);
    }
    default:
        return 0;
    }
}

struct Converter
{
    QByteArray out;
    float eFactor = 1.0f / 1200.0f;
    int prevPathType = -1;
    std::set<int> unknownPathTypes;

    void line(const char *text)
    {
        out += text;
        out += "\r\n";
    }

    void move(int recordNo, const uint8_t *body, int bodyLen)
    {
        const int pathType = body[0];
        const uint8_t mask = body[1];
        const uint8_t *v = body + 2;
        if (mask & 0x0F) {
            if (pathType != prevPathType) {
                prevPathType = pathType;
                if (pathType < 128) {
                    SegType type = segTypeOfPath(pathType);
                    if (type == Unknown) {
                        type = Skirt;
                        unknownPathTypes.insert(pathType);
                    }
                    out += ";segType:";
                    line(segTypeName(type));
                }
            }
            // A negative first value marks a move that is not to be made; its values stay unread.
            if (readInt32(v) >= 0) {
                static const char letters[4] = {'X', 'Y', 'Z', 'E'};
                const float factors[4] = {1.0f / 640.0f, 1.0f / 640.0f, 1.0f / 800.0f, eFactor};
                out += "G1";
                for (int axis = 0; axis < 4; ++axis) {
                    if (!(mask & (1 << axis)))
                        continue;
                    const float value = float(readInt32(v)) * factors[axis];
                    v += 4;
                    if (value < -1.0f || value > 150.0f)
                        qDebug().noquote()
                            << recordNo << QStringLiteral("out of range(%1)1").arg(axis) << hexBytes(body, bodyLen - 1);
                    out += letters[axis];
                    appendFloat(out, value);
                }
                out += "\r\n";
            }
        }
        if (mask & 0x20) {
            out += "M106S";
            appendInt(out, readInt32(v));
            out += "\r\n";
        }
        if (mask & 0xD0)
            qDebug().noquote() << recordNo << "unknown cmd 1" << hexBytes(body, bodyLen - 1);
    }

    void home(int recordNo, const uint8_t *body, int bodyLen)
    {
        const uint8_t mask = body[0];
        const uint8_t *v = body + 1;
        if (mask & 0x07) {
            out += "G28";
            if (mask & 1)
                out += "X0";
            if (mask & 2)
                out += "Y0";
            if (mask & 4)
                out += "Z0";
            out += "\r\n";
            v += 4 * bitCount(mask & 0x07);
        }
        if (mask & 0x08) {
            out += "G92E";
            appendFloat(out, float(readInt32(v)) * eFactor);
            out += "\r\n";
        }
        if (bodyLen > 1 && (body[1] & 0xF0))
            qDebug().noquote() << recordNo << "unknown cmd 4" << hexBytes(body, bodyLen - 1);
    }
};

} // namespace

QString hexBytes(const uint8_t *bytes, int count)
{
    if (!bytes)
        return QString();
    static const char digits[] = "0123456789abcdef";
    QString s = QStringLiteral("[");
    for (int i = 0; i < count; ++i) {
        if (i)
            s += QLatin1Char(' ');
        s += QLatin1Char(digits[bytes[i] >> 4]);
        s += QLatin1Char(digits[bytes[i] & 15]);
    }
    s += QLatin1Char(']');
    return s;
}

QByteArray processXCode(const QByteArray &data)
{
    if (!data.startsWith(signature))
        return data;
    Converter c;
    c.eFactor = float(escalePercent()) / 100.0f * (1.0f / 1200.0f);
    const uint8_t *d = reinterpret_cast<const uint8_t *>(data.constData());
    const int size = data.size();
    int recordNo = 0;
    for (int pos = headerSize; pos < size;) {
        ++recordNo;
        // A record is its length byte and that many bytes, the first being the command. A length of 0 or
        // less, or one that runs past the data, or masks that announce more values than the record holds,
        // mean the stream is damaged: nothing after that point can be trusted.
        const int len = int8_t(d[pos]);
        if (len <= 0 || len > size - pos - 1) {
            qDebug() << "error out of code";
            break;
        }
        const uint8_t command = d[pos + 1];
        const uint8_t *body = d + pos + 2;
        const int bodyLen = len - 1;
        if (bodyBytesNeeded(command, body, bodyLen) > bodyLen) {
            qDebug() << "error out of code";
            break;
        }
        switch (command) {
        case MoveCommand:
            c.move(recordNo, body, bodyLen);
            break;
        case FeedCommand:
            c.out += "G1F";
            appendInt(c.out, readInt32(body));
            c.out += "\r\n";
            break;
        case HomeCommand:
            c.home(recordNo, body, bodyLen);
            break;
        default:
            break;
        }
        pos += 1 + len;
    }
    c.line("G1X0F5000 ;finishing move");
    if (!c.unknownPathTypes.empty()) {
        QStringList types;
        for (int t : c.unknownPathTypes)
            types << QString::number(t);
        qDebug().noquote() << "code unknown path types" << types.join(QLatin1Char(' '));
    }
    return c.out;
}
