#include "common/devswitch.h"
#include "common/xcode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <initializer_list>

namespace test_xcode {

const QByteArray finish = "G1X0F5000 ;finishing move\r\n";

// Builds an XCode stream: the 128-byte header, then records of a length byte, a command byte and a body.
struct XCode
{
    QByteArray data = QByteArray("ZCode").leftJustified(128, '\0');

    static QByteArray i32(int32_t v)
    {
        QByteArray b;
        for (int i = 0; i < 4; ++i)
            b += char((uint32_t(v) >> (8 * i)) & 0xFF);
        return b;
    }

    XCode &record(uint8_t command, const QByteArray &body)
    {
        data += char(1 + body.size());
        data += char(command);
        data += body;
        return *this;
    }
    XCode &move(uint8_t pathType, uint8_t mask, std::initializer_list<int32_t> values)
    {
        QByteArray body;
        body += char(pathType);
        body += char(mask);
        for (int32_t v : values)
            body += i32(v);
        return record(1, body);
    }
    XCode &feed(int32_t f) { return record(2, i32(f)); }
    XCode &home(uint8_t mask, std::initializer_list<int32_t> values)
    {
        QByteArray body(1, char(mask));
        for (int32_t v : values)
            body += i32(v);
        return record(4, body);
    }
    XCode &raw(const QByteArray &bytes)
    {
        data += bytes;
        return *this;
    }
};

// Sets the extruder-scale switch for one test; removes it again at the end.
struct EscaleSwitch
{
    QString path = devSwitchPath(QStringLiteral("c:/escale"));
    explicit EscaleSwitch(const QByteArray *text)
    {
        QFile::remove(path);
        if (!text)
            return;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(*text);
    }
    ~EscaleSwitch() { QFile::remove(path); }
};

TEST(HexBytes, Forms)
{
    const uint8_t bytes[] = {0x0a, 0xff, 0x01};
    EXPECT_EQ(hexBytes(bytes, 3), QStringLiteral("[0a ff 01]"));
    EXPECT_EQ(hexBytes(bytes, 1), QStringLiteral("[0a]"));
    EXPECT_EQ(hexBytes(bytes, 0), QStringLiteral("[]"));
    EXPECT_TRUE(hexBytes(nullptr, 3).isEmpty());
}

TEST(XCode, OtherDataPassesUnchanged)
{
    for (const QByteArray &data : {QByteArray(), QByteArray("ZCod"), QByteArray("G1 X1\r\n"), QByteArray("zcode...")})
        EXPECT_EQ(processXCode(data), data);
}

TEST(XCode, Conversion)
{
    const struct
    {
        const char *name;
        QByteArray data;
        QByteArray text;
    } cases[] = {
        {"header only", XCode().data, finish},
        {"shorter than the header", QByteArray("ZCode\1\2\3"), finish},
        {"move", XCode().move(0, 0x0F, {6400, 13120, 800, 150}).data,
         ";segType:Perimeter\r\nG1X10.000Y20.500Z1.000E0.125\r\n" + finish},
        {"one comment for moves of one type", XCode().move(3, 0x03, {640, 640}).move(3, 0x01, {1280}).data,
         ";segType:Infill\r\nG1X1.000Y1.000\r\nG1X2.000\r\n" + finish},
        {"a move without axes keeps the previous type",
         XCode().move(2, 0x01, {640}).move(5, 0x00, {}).move(2, 0x08, {1200}).data,
         ";segType:Loop\r\nG1X1.000\r\nG1E1.000\r\n" + finish},
        {"negative first value: no move, the fan value is read in its place", XCode().move(0, 0x21, {-5, 99}).data,
         ";segType:Perimeter\r\nM106S-5\r\n" + finish},
        {"values out of range are written all the same", XCode().move(128, 0x05, {640 * 200, -8000}).data,
         "G1X200.000Z-10.000\r\n" + finish},
        {"feed", XCode().feed(3000).data, "G1F3000\r\n" + finish},
        {"move with fan", XCode().move(0, 0x21, {6400, 255}).data,
         ";segType:Perimeter\r\nG1X10.000\r\nM106S255\r\n" + finish},
        {"fan alone", XCode().move(7, 0x20, {128}).data, "M106S128\r\n" + finish},
        {"unknown mask bits", XCode().move(0, 0xD1, {640}).data, ";segType:Perimeter\r\nG1X1.000\r\n" + finish},
        {"home X", XCode().home(0x01, {0}).data, "G28X0\r\n" + finish},
        {"home all", XCode().home(0x07, {1, 2, 3}).data, "G28X0Y0Z0\r\n" + finish},
        {"home Y and set extruder", XCode().home(0x0A, {7, 2400}).data, "G28Y0\r\nG92E2.000\r\n" + finish},
        {"set extruder", XCode().home(0x08, {-600}).data, "G92E-0.500\r\n" + finish},
        {"other commands are skipped", XCode().record(3, "abc").record(9, "").feed(60).data, "G1F60\r\n" + finish},
    };
    EscaleSwitch none(nullptr);
    for (const auto &c : cases)
        EXPECT_EQ(processXCode(c.data), c.text) << c.name;
}

TEST(XCode, PathTypes)
{
    const struct
    {
        int pathType;
        const char *comment;
    } cases[] = {
        {0, ";segType:Perimeter\r\n"},
        {2, ";segType:Loop\r\n"},
        {17, ";segType:Loop\r\n"},
        {19, ";segType:Loop\r\n"},
        {1, ";segType:HShell\r\n"},
        {14, ";segType:HShell\r\n"},
        {18, ";segType:HShell\r\n"},
        {3, ";segType:Infill\r\n"},
        {4, ";segType:Support\r\n"},
        {13, ";segType:Support\r\n"},
        {7, ";segType:SoftSupport\r\n"},
        {10, ";segType:Raft\r\n"},
        {12, ";segType:Raft\r\n"},
        {6, ";segType:Skirt\r\n"},
        {8, ";segType:Skirt\r\n"},
        {16, ";segType:Skirt\r\n"},
        {20, ";segType:Skirt\r\n"},
        {127, ";segType:Skirt\r\n"},
        {128, ""},
        {255, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(processXCode(XCode().move(uint8_t(c.pathType), 0x01, {0}).data),
                  c.comment + QByteArray("G1X0.000\r\n") + finish)
            << c.pathType;
}

TEST(XCode, ExtruderScaleSwitch)
{
    const struct
    {
        const char *text; // null: no switch file
        const char *e;
    } cases[] = {
        {nullptr, "1.000"}, {"200", "2.000"},  {"50\r\n", "0.500"}, {"10", "0.100"}, {"1000", "10.000"},
        {"9", "1.000"},     {"1001", "1.000"}, {"abc", "1.000"},    {"", "1.000"},
    };
    for (const auto &c : cases) {
        const QByteArray text = c.text ? QByteArray(c.text) : QByteArray();
        EscaleSwitch scale(c.text ? &text : nullptr);
        EXPECT_EQ(processXCode(XCode().move(0, 0x08, {1200}).data),
                  ";segType:Perimeter\r\nG1E" + QByteArray(c.e) + "\r\n" + finish)
            << (c.text ? c.text : "(none)");
    }
}

TEST(XCode, DamagedRecordsEndTheConversion)
{
    // Each stream has one good move, then a damaged record, then a move that must not be converted.
    const QByteArray good = ";segType:Perimeter\r\nG1X1.000\r\n";
    const struct
    {
        const char *name;
        QByteArray damage;
    } cases[] = {
        {"length 0", QByteArray(1, '\0')},
        {"negative length", QByteArray("\xff\x01", 2)},
        {"length -128", QByteArray("\x80\x01", 2)},
        {"length past the data", QByteArray("\x7f\x02\x00", 3)},
        {"move without its masks", QByteArray("\x02\x01\x00", 3)},
        {"move shorter than its axes", QByteArray("\x07\x01\x00\x0f\x00\x00\x00\x00", 8)},
        {"move without its fan value", QByteArray("\x07\x01\x00\x21\x00\x00\x00\x00", 8)},
        {"feed without its value", QByteArray("\x03\x02\x01\x02", 4)},
        {"home without its mask", QByteArray("\x01\x04", 2)},
        {"home without its extruder value", QByteArray("\x06\x04\x09\x00\x00\x00\x00", 7)},
    };
    for (const auto &c : cases) {
        const QByteArray data = XCode().move(0, 0x01, {640}).raw(c.damage).move(1, 0x01, {640}).data;
        EXPECT_EQ(processXCode(data), good + finish) << c.name;
    }
    // The damaged record as the very last bytes, where a read past it would leave the buffer.
    for (const auto &c : cases) {
        const QByteArray data = XCode().move(0, 0x01, {640}).raw(c.damage).data;
        EXPECT_EQ(processXCode(data), good + finish) << c.name << " at the end";
    }
    // A whole last record that lacks only its final byte: the length byte promises one more than the data holds.
    QByteArray cut = XCode().move(0, 0x01, {640}).move(1, 0x01, {1280}).data;
    cut.chop(1);
    EXPECT_EQ(processXCode(cut), good + finish);
}

} // namespace test_xcode
