/*
 * Turns a binary program that starts with the signature into G-code text, and passes other data
 * through unchanged. After the header come records of a length byte, a command byte and a body.
 * convertXCode walks them: recordFault checks a record first, and only then does Converter read
 * its body without further bounds checks and append the text. Converter lives for the whole walk,
 * as the last path type carries over between records. convertXCode reports damage next to the text
 * gained so far, while processXCode throws instead.
 */
#include "common/xcode.h"

#include "common/devswitch.h"
#include "common/files.h"
#include "common/segtype.h"
#include "common/strnum.h"

#include <QDebug>
#include <QStringList>
#include <set>

namespace {

// Only the signature at its start is looked at; the rest of the header is skipped unread.
constexpr int headerSize = 128;
constexpr const char *signature = "ZCode";

enum Command : uint8_t { MoveCommand = 1, FeedCommand = 2, HomeCommand = 4 };

int32_t readInt32(const uint8_t *p)
{
    // Put together byte by byte as little-endian, because values in a body can start at any
    // address. The casts keep the top byte from being shifted into the sign bit of an int.
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

int bitCount(unsigned bits)
{
    int n = 0;
    // Each round clears the lowest set bit: 1010 becomes 1000, then 0, which counts 2.
    for (; bits; bits &= bits - 1)
        ++n;
    return n;
}

// The extruder scale in percent from the developer switch; 100 when absent or out of 10..1000.
int escalePercent()
{
    bool ok = false;
    // Text that is not a whole number, such as "95.5", fails to parse and also gives 100.
    const int v = readFile(devSwitchPath(QStringLiteral("c:/escale"))).trimmed().toInt(&ok, 10);
    return ok && v >= 10 && v <= 1000 ? v : 100;
}

// Segment type of a path type below 128; Unknown for types that the slicer has no name for.
SegType segTypeOfPath(int pathType)
{
    static const SegType table[20] = {Perimeter,   HShell,  Loop,    Infill, Support, Support, Unknown,
                                      SoftSupport, Unknown, Support, Raft,   Raft,    Raft,    Support,
                                      HShell,      HShell,  Unknown, Loop,   HShell,  Loop};
    // The bounds check also covers 20 to 127, for which the table has no entry.
    return pathType >= 0 && pathType < 20 ? table[pathType] : Unknown;
}

// The body (the bytes after the command byte) that a record's command and masks lay out. Masks with bits of
// unknown meaning may announce more, so such a body may be longer; any other body is exactly its layout.
struct BodyLayout
{
    int bytes;
    bool mayBeLonger;
};

BodyLayout bodyLayout(uint8_t command, const uint8_t *body, int bodyLen)
{
    switch (command) {
    case MoveCommand: {
        // Too short to hold the mask: asking for 2 bytes makes recordFault reject the record, and
        // the mask is not read.
        if (bodyLen < 2)
            return {2, false};
        const uint8_t mask = body[1];
        // Path type and mask, then 4 bytes per axis and 4 for the fan value. Mask 0x27 has three
        // axes and the fan: 2 + 12 + 4 = 18 bytes, with no extra allowed.
        return {2 + 4 * bitCount(mask & 0x0F) + ((mask & 0x20) ? 4 : 0), (mask & 0xD0) != 0};
    }
    case FeedCommand:
        return {4, false};
    case HomeCommand: {
        if (bodyLen < 1)
            return {1, false};
        const uint8_t mask = body[0];
        return {1 + 4 * bitCount(mask & 0x07) + ((mask & 0x08) ? 4 : 0), (mask & 0xF0) != 0};
    }
    default:
        // An unknown command fits at any length, so the walk can step over it.
        return {0, true};
    }
}

// What is wrong with the record at pos, empty when it reads whole. Damage to a length byte or a mask shows as a
// length that runs past the data or does not fit the command's layout; nothing after it can be trusted.
QString recordFault(const uint8_t *d, int size, int pos, int recordNo)
{
    // The length is a signed byte, so 127 is the most a record can announce. 0xFF reads as -1, and
    // a step of 1 + -1 would leave the walk in convertXCode standing still.
    const int len = int8_t(d[pos]);
    if (len <= 0)
        return QString("record %1 has the impossible length %2").arg(recordNo).arg(len);
    // Has to come before the command byte and the body are read, since it proves that they lie
    // inside the data.
    if (len > size - pos - 1)
        return QString("record %1 is cut short (%2 of its %3 bytes are there)")
            .arg(recordNo)
            .arg(size - pos)
            .arg(1 + len);
    const uint8_t command = d[pos + 1];
    const BodyLayout layout = bodyLayout(command, d + pos + 2, len - 1);
    // len counts the command byte but not itself, so the body is len - 1 bytes, while the message
    // gives whole record sizes.
    if (len - 1 < layout.bytes || (len - 1 > layout.bytes && !layout.mayBeLonger))
        return QString("record %1 does not fit its command %2 (%3 bytes where the command takes %4)")
            .arg(recordNo)
            .arg(command)
            .arg(1 + len)
            .arg(2 + layout.bytes);
    return QString();
}

struct Converter
{
    QByteArray out;
    float eFactor = 1.0f / 1200.0f;
    // No path type byte can be -1, so the first record with axes counts as a change of type.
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
                // Types from 128 on write no comment but are still remembered: the sequence 3,
                // 200, 3 writes the comment for 3 twice.
                if (pathType < 128) {
                    SegType type = segTypeOfPath(pathType);
                    if (type == Unknown) {
                        // A type without a name is written as Skirt and collected, so that
                        // convertXCode can report each such type once at the end.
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
                // At 100 percent, raw values of 6400 for X, 800 for Z and 1200 for E come out as
                // 10, 1 and 1.
                const float factors[4] = {1.0f / 640.0f, 1.0f / 640.0f, 1.0f / 800.0f, eFactor};
                out += "G1";
                for (int axis = 0; axis < 4; ++axis) {
                    // Absent axes take no space in the body, so v moves on only for those whose
                    // bit is set.
                    if (!(mask & (1 << axis)))
                        continue;
                    const float value = float(readInt32(v)) * factors[axis];
                    v += 4;
                    // Only logged; the value is written all the same.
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
            // The stored axis values are not used, as homing writes 0 for each axis, but they must
            // be stepped over to reach the E value.
            v += 4 * bitCount(mask & 0x07);
        }
        if (mask & 0x08) {
            out += "G92E";
            // Uses the same factor as the E values in move, so that the position set here and
            // later moves agree in scale.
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
    // Null gives an empty string, while a count of 0 gives "[]". The bytes 10 and 255 give "[0a
    // ff]".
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

XCodeConversion convertXCode(const QByteArray &data)
{
    XCodeConversion result;
    if (!data.startsWith(signature)) {
        result.text = data;
        result.wholeBytes = data.size();
        return result;
    }
    const int size = data.size();
    if (size < headerSize) {
        qDebug() << "error out of code";
        result.damage = QString("the header is cut short (%1 of its %2 bytes are there)").arg(size).arg(headerSize);
        return result;
    }
    Converter c;
    // A scale of 50 percent gives 1/2400, so a raw E of 1200 becomes 0.5.
    c.eFactor = float(escalePercent()) / 100.0f * (1.0f / 1200.0f);
    const uint8_t *d = reinterpret_cast<const uint8_t *>(data.constData());
    int pos = headerSize;
    int recordNo = 0;
    // The step rereads the length byte that recordFault has just accepted. A break skips the step
    // and leaves pos at the start of the damaged record.
    for (; pos < size; pos += 1 + int8_t(d[pos])) {
        ++recordNo;
        result.damage = recordFault(d, size, pos, recordNo);
        if (!result.damage.isEmpty()) {
            qDebug() << "error out of code";
            break;
        }
        const uint8_t command = d[pos + 1];
        const uint8_t *body = d + pos + 2;
        const int bodyLen = int8_t(d[pos]) - 1;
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
        // Set only after the record is converted, so on damage it holds the number of the last
        // good one.
        result.wholeRecords = recordNo;
    }
    // Without damage this equals the data size, since no accepted record reaches past the end.
    result.wholeBytes = pos;
    // A damaged program gets no finishing move; its text stops after the last whole record.
    if (result.damage.isEmpty())
        c.line("G1X0F5000 ;finishing move");
    if (!c.unknownPathTypes.empty()) {
        QStringList types;
        for (int t : c.unknownPathTypes)
            types << QString::number(t);
        qDebug().noquote() << "code unknown path types" << types.join(QLatin1Char(' '));
    }
    result.text = std::move(c.out);
    return result;
}

QByteArray processXCode(const QByteArray &data)
{
    XCodeConversion result = convertXCode(data);
    // All or nothing: the text converted before the damage is dropped with the throw.
    if (!result.damage.isEmpty())
        throw QString("The XCode program is damaged: %1. It reads whole only up to byte %2 of %3.")
            .arg(result.damage)
            .arg(result.wholeBytes)
            .arg(data.size());
    // A member is not moved on return by itself; without std::move the byte array would be copied.
    return std::move(result.text);
}
