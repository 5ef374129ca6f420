#include "slicer/model/slicerparams.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QVariant>
#include <gtest/gtest.h>

namespace {

QJsonObject parse(const QByteArray &json)
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
    EXPECT_EQ(err.error, QJsonParseError::NoError) << err.errorString().toStdString();
    return doc.object();
}

// The defaults as the settings dialog documents them, member by member.
const QVariantMap &expectedDefaults()
{
    static const QVariantMap m = [] {
        QVariantMap d;
        auto f = [&d](const char *key, float v) { d.insert(key, double(v)); };
        auto i = [&d](const char *key, int v) { d.insert(key, v); };
        auto b = [&d](const char *key, bool v) { d.insert(key, v); };
        f("ExtrusionWidth", 0.4f);
        f("LayerHeight", 0.2f);
        f("FirstLayerHeight", 0.2f);
        f("ZAdjust", 0);
        b("UseVectorOffseter", false);
        i("HShellCnt", 3);
        i("VShellCnt", 2);
        f("VShellOffset", 0);
        f("PathSmoothing", 0.08f);
        b("RepairCorners", false);
        i("PolyFillerAlg", 0);
        f("PerimeterGap", 0.1f);
        i("HShellType", 0);
        f("HShellDensity", 1);
        f("HShellMinLineLen", 0.7f);
        f("HShellAngle", 45);
        f("HShellAngleInc", 90);
        f("InfillDensity", 0.1f);
        i("InfillType", 3);
        i("InfillThickness", 1);
        f("InfillAngle", 0);
        f("InfillAngleInc", 0);
        i("LoopFillOverlap", 0);
        b("SkirtEnable", true);
        f("SkirtOffset", 5);
        i("SkirtMinCount", 0);
        f("SkirtMinLength", 200);
        b("BrimEnable", false);
        i("BrimCount", 4);
        b("RaftEnable", false);
        f("RaftOffset", 10);
        d.insert("RaftConfig", "Type ; LayerHeight ; FillDensity ; Angle\n"
                               "3       ;  0.4              ; 0.1            ; 45\n"
                               "3       ;  0.4              ; 0.1            ; 0\n"
                               "1       ;  0.1              ; 0.3           ; 20\n"
                               "1       ;  0.1              ; 0.3           ; 90\n");
        f("DrawSpeed", 50);
        f("FirstLayerDrawSpeed", 20);
        f("VerticalSpeed", 10);
        f("RetractSpeed", 40);
        f("FilamentDiameter", 1.75f);
        f("ExtruderSpeedRatio", 100);
        f("FirstLayerExtruderSpeedRatio", 100);
        f("TravelSpeed", 90);
        f("TravelMinDist", 1);
        f("TravelHeight", 0);
        f("TravelRetract", 4.5f);
        f("TravelPrime", 4.5f);
        f("WipeLength", 2);
        f("WipeSpeed", 30);
        i("InitialLayerCnt", 5);
        f("InitialLayerSpeed", 0.5f);
        f("MinLayerTime", 5);
        i("LayerStartPos", 0);
        b("AlternatingLoopDir", false);
        b("OuterHair", true);
        b("InnerHair", true);
        b("HeadTempEnabled", true);
        i("HeadTemp", 220);
        b("BedTempEnabled", true);
        i("BedTemp", 60);
        b("FanEnable", true);
        i("FanFirstLayer", 0);
        i("FanSecondLayer", 33);
        i("FanNthLayer", 100);
        i("FanN", 3);
        d.insert("GCodeHeader", "G28 X0 Y0\nG28 Z0\n");
        d.insert("GCodeFooter", "G0X0Y0\n");
        const char *types[] = {"Perimeter",   "Loop",  "HShell", "Infill",    "Support",
                               "SoftSupport", "Skirt", "Raft",   "OuterHair", "InnerHair"};
        const float ff[] = {1, 1, 1, 1, 1.5f, 1.5f, 1, 1, 1, 1};
        const float ef[] = {1, 1, 1, 1, 1, 0.5f, 2, 2, 1, 1};
        for (int t = 0; t < 10; ++t) {
            f(qPrintable(QString("FFactor_") + types[t]), ff[t]);
            f(qPrintable(QString("EFactor_") + types[t]), ef[t]);
        }
        return d;
    }();
    return m;
}

// A record in which every member of the JSON form differs from its default.
QByteArray allChangedJson()
{
    QJsonObject o = parse(SlicerParams().toJson());
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QJsonValue v = it.value();
        if (v.isBool())
            it.value() = !v.toBool();
        else if (v.isString())
            it.value() = v.toString() + QString::fromUtf8("; Grüße \xe2\x9c\x93");
        else
            it.value() = double(float(v.toDouble() + 7.0)); // exact as float; whole for the ints
    }
    return QJsonDocument(o).toJson();
}

} // namespace

TEST(SlicerParams, DefaultsMatchTheTableExactly)
{
    const QJsonObject o = parse(SlicerParams().toJson());
    const QVariantMap &want = expectedDefaults();
    ASSERT_EQ(want.size(), 84);
    EXPECT_EQ(o.size(), 84);
    for (auto it = want.constBegin(); it != want.constEnd(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        ASSERT_TRUE(o.contains(it.key()));
        const QJsonValue v = o.value(it.key());
        switch (it.value().type()) {
        case QVariant::Bool:
            ASSERT_TRUE(v.isBool());
            EXPECT_EQ(v.toBool(), it.value().toBool());
            break;
        case QVariant::String:
            ASSERT_TRUE(v.isString());
            EXPECT_EQ(v.toString(), it.value().toString());
            break;
        default:
            ASSERT_TRUE(v.isDouble());
            // Floats travel widened to double, so the comparison is exact.
            EXPECT_EQ(v.toDouble(), it.value().toDouble());
        }
    }

    const SlicerParams p;
    EXPECT_EQ(p.SliceHeightMin, 0.0f);
    EXPECT_EQ(p.SliceHeightMax, 1000.0f);
    EXPECT_EQ(p.FFactor[11], 0.0f);
    EXPECT_EQ(p.EFactor[12], 0.0f);
}

TEST(SlicerParams, JsonTextIsSortedAndIndentedByFourBlanks)
{
    const QByteArray json = SlicerParams().toJson();
    const QList<QByteArray> lines = json.split('\n');
    EXPECT_EQ(lines.first(), "{");
    EXPECT_FALSE(json.contains('\r'));
    QByteArray previousKey;
    int members = 0;
    for (const QByteArray &line : lines) {
        if (!line.startsWith("    \""))
            continue;
        EXPECT_NE(line.at(4), ' ');
        const QByteArray key = line.mid(5, line.indexOf('"', 5) - 5);
        EXPECT_LT(previousKey, key);
        previousKey = key;
        ++members;
    }
    EXPECT_EQ(members, 84);
    // A float goes out as the double nearest to it, not as its short decimal form.
    EXPECT_TRUE(json.contains("\"LayerHeight\": 0.20000000298023224,")) << json.constData();
    EXPECT_TRUE(json.contains("\"HeadTemp\": 220,"));
    EXPECT_TRUE(json.contains("\"BrimEnable\": false,"));
}

TEST(SlicerParams, RoundTripKeepsEveryMember)
{
    const QByteArray changed = allChangedJson();
    SlicerParams a;
    a.SliceHeightMin = 3;
    a.SliceHeightMax = 40;
    a.FFactor[11] = 9;
    a.EFactor[12] = 9;
    a.fromJson(changed);
    const QJsonObject want = parse(changed);
    const QJsonObject got = parse(a.toJson());
    EXPECT_EQ(got, want);
    // Every member really changed, so the comparison above covers each of them.
    const QJsonObject defaults = parse(SlicerParams().toJson());
    for (auto it = defaults.constBegin(); it != defaults.constEnd(); ++it)
        EXPECT_NE(it.value(), want.value(it.key())) << it.key().toStdString();

    EXPECT_EQ(a.GCodeHeader, QByteArray("G28 X0 Y0\nG28 Z0\n; Grüße \xe2\x9c\x93"));
    EXPECT_EQ(a.HShellCnt, 10);
    EXPECT_FLOAT_EQ(a.FFactor[5], 8.5f);
    // What the JSON does not carry starts from the defaults again.
    EXPECT_EQ(a.SliceHeightMin, 0.0f);
    EXPECT_EQ(a.SliceHeightMax, 1000.0f);
    EXPECT_EQ(a.FFactor[11], 0.0f);
    EXPECT_EQ(a.EFactor[12], 0.0f);

    SlicerParams b;
    b.fromJson(a.toJson());
    EXPECT_EQ(b.toJson(), a.toJson());
}

TEST(SlicerParams, FromJsonTakesOnlyMembersOfTheRightType)
{
    const QByteArray defaults = SlicerParams().toJson();
    struct Case
    {
        const char *json;
        void (*check)(const SlicerParams &);
    };
    const Case cases[] = {
        {"{\"HShellCnt\": 2.5}", [](const SlicerParams &p) { EXPECT_EQ(p.HShellCnt, 3); }},
        {"{\"HShellCnt\": -2.5}", [](const SlicerParams &p) { EXPECT_EQ(p.HShellCnt, -2); }},
        {"{\"HShellCnt\": \"4\"}", [](const SlicerParams &p) { EXPECT_EQ(p.HShellCnt, 3); }},
        {"{\"HShellCnt\": 1e20}", [](const SlicerParams &p) { EXPECT_EQ(p.HShellCnt, 3); }},
        {"{\"HShellCnt\": true}", [](const SlicerParams &p) { EXPECT_EQ(p.HShellCnt, 3); }},
        {"{\"SkirtEnable\": 0}", [](const SlicerParams &p) { EXPECT_TRUE(p.SkirtEnable); }},
        {"{\"LayerHeight\": \"0.3\"}", [](const SlicerParams &p) { EXPECT_EQ(p.LayerHeight, 0.2f); }},
        {"{\"LayerHeight\": 0.3}", [](const SlicerParams &p) { EXPECT_EQ(p.LayerHeight, 0.3f); }},
        {"{\"GCodeFooter\": 5}", [](const SlicerParams &p) { EXPECT_EQ(p.GCodeFooter, QByteArray("G0X0Y0\n")); }},
        {"{\"GCodeHeader\": \"G28\\u0000M84\"}",
         [](const SlicerParams &p) { EXPECT_EQ(p.GCodeHeader, QByteArray("G28")); }},
        {"{\"FFactor_Support\": 2, \"EFactor_Travel\": 3, \"FFactor_Unknown\": 4}",
         [](const SlicerParams &p) {
             EXPECT_EQ(p.FFactor[5], 2.0f);
             EXPECT_EQ(p.EFactor[11], 0.0f);
             EXPECT_EQ(p.FFactor[0], SlicerParams().FFactor[0]);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        SlicerParams p;
        p.fromJson(c.json);
        c.check(p);
    }

    for (const char *notAnObject : {"", "[]", "[{\"HShellCnt\": 5}]", "not json", "{\"HShellCnt\": 5"}) {
        SCOPED_TRACE(notAnObject);
        SlicerParams p;
        p.HShellCnt = 9;
        p.GCodeHeader = "M84";
        p.fromJson(notAnObject);
        EXPECT_EQ(p.toJson(), defaults);
    }
}
