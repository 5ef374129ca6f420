#include "common/devswitch.h"
#include "common/xcode.h"
#include "tests/common/xcodestream.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace test_xcode {

using namespace xcodetest;

const QByteArray finish = "G1X0F5000 ;finishing move\r\n";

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
        {"unknown mask bits may bring more bytes", XCode().move(0, 0x11, {640, 7}).data,
         ";segType:Perimeter\r\nG1X1.000\r\n" + finish},
        {"unknown home bits may bring more bytes", XCode().home(0x41, {0, 7}).data, "G28X0\r\n" + finish},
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

// A damaged stream converts no further than its last whole record, and processXCode refuses it, saying where.
void expectDamagedAt(const QByteArray &data, int wholeBytes, int wholeRecords, const QByteArray &text)
{
    const XCodeConversion result = convertXCode(data);
    EXPECT_FALSE(result.damage.isEmpty());
    EXPECT_EQ(result.wholeBytes, wholeBytes);
    EXPECT_EQ(result.wholeRecords, wholeRecords);
    EXPECT_EQ(result.text, text);
    const std::string thrown = testsupport::thrownText([&] { processXCode(data); });
    EXPECT_EQ(thrown.rfind("The XCode program is damaged: " + result.damage.toStdString(), 0), 0u) << thrown;
    const std::string where =
        QString("It reads whole only up to byte %1 of %2.").arg(wholeBytes).arg(data.size()).toStdString();
    EXPECT_NE(thrown.find(where), std::string::npos) << thrown;
}

TEST(XCode, DamagedRecordsEndTheConversion)
{
    // Each stream has one good move, then a damaged record, then a move that must not be converted.
    const QByteArray good = ";segType:Perimeter\r\nG1X1.000\r\n";
    const int damageAt = 128 + 8; // after the header and the good move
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
        {"move longer than its axes", QByteArray("\x08\x01\x00\x01\x00\x00\x00\x00\x00", 9)},
        {"feed without its value", QByteArray("\x03\x02\x01\x02", 4)},
        {"feed longer than its value", QByteArray("\x06\x02\x01\x02\x03\x04\x05", 7)},
        {"home without its mask", QByteArray("\x01\x04", 2)},
        {"home without its extruder value", QByteArray("\x06\x04\x09\x00\x00\x00\x00", 7)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        expectDamagedAt(XCode().move(0, 0x01, {640}).raw(c.damage).move(1, 0x01, {640}).data, damageAt, 1, good);
        // The damaged record as the very last bytes, where a read past it would leave the buffer.
        expectDamagedAt(XCode().move(0, 0x01, {640}).raw(c.damage).data, damageAt, 1, good);
    }
}

TEST(XCode, ACutOrAFlippedBitInAPrintIsDamage)
{
    const XCode print = smallPrint();
    ASSERT_TRUE(convertXCode(print.data).damage.isEmpty());
    const int last = int(print.recordStarts.size()) - 1;
    const struct
    {
        const char *name;
        QByteArray data;
        int wholeRecords; // the damage is in the record of this index
    } cases[] = {
        {"cut after a length byte", print.cut(3, 1), 3},
        {"cut after a command byte", print.cut(1, 2), 1},
        {"cut amid a value", print.cut(5, FirstValueByte + 2), 5},
        {"cut before the last byte", print.data.chopped(1), last},
        {"length one less", print.flipped(2, LengthByte, 0), 2},
        {"length two less", print.flipped(3, LengthByte, 1), 3},
        {"length sixteen more", print.flipped(5, LengthByte, 4), 5},
        {"length negative", print.flipped(4, LengthByte, 7), 4},
        {"feed length four less", print.flipped(1, LengthByte, 2), 1},
        {"home length one more", print.flipped(0, LengthByte, 0), 0},
        {"mask announces another axis", print.flipped(2, MaskByte, 3), 2},
        {"mask drops an axis", print.flipped(4, MaskByte, 0), 4},
        {"mask drops the fan value", print.flipped(3, MaskByte, 5), 3},
        {"mask announces a fan value", print.flipped(last, MaskByte, 5), last},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const int at = print.recordStarts[c.wholeRecords];
        QByteArray before = processXCode(print.data.left(at));
        before.chop(finish.size());
        expectDamagedAt(c.data, at, c.wholeRecords, before);
    }
    // A stream cut inside its header holds no record at all.
    for (int size : {5, 60, 127})
        expectDamagedAt(print.data.left(size), 0, 0, QByteArray());
}

} // namespace test_xcode
