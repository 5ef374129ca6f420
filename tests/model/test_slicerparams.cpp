#include "slicer/model/slicerparams.h"

#include "common/segtype.h"
#include "tests/model/slicetestsupport.h"
#include "tests/support/testsupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QVariant>
#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <type_traits>

namespace test_slicerparams {

using testsupport::thrownText;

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
        {"{\"LayerHeight\": 1e300}", [](const SlicerParams &p) { EXPECT_EQ(p.LayerHeight, 0.2f); }},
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

// A parameter file's numbers must fit the floats they are stored in: the first that does not is named with its line.
TEST(SlicerParams, NumberFaultNamesTheLine)
{
    const struct
    {
        const char *json;
        const char *fault;
    } cases[] = {
        {"{\n    \"LayerHeight\": 1e300,\n    \"HShellCnt\": 3\n}", "line 2: \"1e300\" does not fit a float"},
        {"{\"HShellCnt\": 3,\r\n\"InfillSpacing\": -4e38}", "line 2: \"-4e38\" does not fit a float"},
        {"{\"FFactor_Support\": [1, 2,\n 3E+39]}", "line 2: \"3E+39\" does not fit a float"},
        // Text is no number, also where it spells one or holds a quote or a line break of its own.
        {"{\"GCodeHeader\": \"G1 X1e400\\\" 1e400\\n\",\n\"LayerHeight\": 9e99}",
         "line 2: \"9e99\" does not fit a float"},
        {"{\"LayerHeight\": 0.25, \"Extrusion\": -1.5e-3, \"Tiny\": 1e-300, \"GCodeHeader\": \"1e400\"}", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parameterNumberFault(c.json).toStdString(), c.fault) << c.json;
}

// What fromJson would round or drop without a word in a whole-number setting is named by its key; whole numbers,
// also written with a point, and everything fromJson takes as written pass.
TEST(SlicerParams, ValueFaultNamesWholeNumberSettingsAFileCannotGive)
{
    const struct
    {
        const char *json;
        const char *fault;
    } cases[] = {
        {R"({"HeadTemp": 1e10})", "HeadTemp out of range (1e+10)"},
        {R"({"LayerHeight": 0.3, "HShellCnt": 2147483648})", "HShellCnt out of range (2147483648)"},
        {R"({"BedTemp": -2147483649})", "BedTemp out of range (-2147483649)"},
        {R"({"InfillType": 1.7})", "InfillType wants a whole number (1.7)"},
        {R"({"FanN": 1.5, "HeadTemp": 1e10})", "HeadTemp out of range (1e+10)"}, // the first in the table's order
        {R"({"FanN": 1.5})", "FanN wants a whole number (1.5)"},
        {R"({"LayerStartPos": -0.25})", "LayerStartPos wants a whole number (-0.25)"},
        // A whole-number setting that no float holds is named as such; any other number by its line.
        {"{\n  \"HeadTemp\": 1e300\n}", "HeadTemp out of range (1e+300)"},
        {"{\n  \"LayerHeight\": 1e300\n}", "line 2: \"1e300\" does not fit a float"},
        // Left to the range check at slice entry, which names them with the value the record holds.
        {R"({"HShellCnt": 3.0, "InfillType": 99, "HeadTemp": -5, "LayerHeight": 0.25, "InfillDensity": 0.15})", ""},
        // Not a parameter object: its readers refuse it themselves.
        {"[1.5]", ""},
        {"not json 1.5", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parameterValueFault(c.json).toStdString(), c.fault) << c.json;
    SlicerParams p;
    p.fromJson(R"({"HShellCnt": 3.0, "InfillType": 99, "HeadTemp": -5})");
    EXPECT_EQ(p.HShellCnt, 3);
    EXPECT_EQ(p.InfillType, 99);
    EXPECT_EQ(p.HeadTemp, -5);
}

// One first-layer extra prints: the raft over a brim and the skirt, the brim over the skirt (the skirt is on by
// default, so the other two were asked for). The note says which where more than one is enabled, and the record
// kept to what printed enables only that one.
TEST(SlicerParams, OneFirstLayerExtraPrintsAndTheNoteSaysWhich)
{
    const struct
    {
        bool skirt, brim, raft;
        FirstLayerExtra printed;
        const char *note;
    } cases[] = {
        {true, false, false, FirstLayerExtra::Skirt, ""},
        {false, true, false, FirstLayerExtra::Brim, ""},
        {false, false, true, FirstLayerExtra::Raft, ""},
        {false, false, false, FirstLayerExtra::None, ""},
        {true, false, true, FirstLayerExtra::Skirt, "RaftEnable and SkirtEnable are both set: only the skirt prints"},
        {true, true, false, FirstLayerExtra::Skirt, "BrimEnable and SkirtEnable are both set: only the skirt prints"},
        {false, true, true, FirstLayerExtra::Brim, "RaftEnable and BrimEnable are both set: only the brim prints"},
        {true, true, true, FirstLayerExtra::Skirt,
         "SkirtEnable, BrimEnable and RaftEnable are all set: only the skirt prints"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.note);
        SlicerParams p;
        p.SkirtEnable = c.skirt;
        p.BrimEnable = c.brim;
        p.RaftEnable = c.raft;
        EXPECT_EQ(p.firstLayerExtra(), c.printed);
        EXPECT_EQ(p.firstLayerExtraNote().toStdString(), c.note);
        SlicerParams kept = p;
        kept.keepPrintedFirstLayerExtra();
        EXPECT_EQ(kept.firstLayerExtra(), c.printed);
        EXPECT_EQ(kept.firstLayerExtraNote(), QString());
        EXPECT_EQ(int(kept.SkirtEnable) + int(kept.BrimEnable) + int(kept.RaftEnable),
                  c.printed == FirstLayerExtra::None ? 0 : 1);
        kept.SkirtEnable = p.SkirtEnable;
        kept.BrimEnable = p.BrimEnable;
        kept.RaftEnable = p.RaftEnable;
        EXPECT_EQ(kept.toJson(), p.toJson()) << "only the three flags change";
    }
}

using slicetest::SliceRun;

class ParamRanges : public slicetest::OneThread
{
};

// A box one millimetre high, five layers at the default heights, wide enough for lines of 20 mm.
void addBox(SliceRun &run)
{
    slicetest::addMesh(run.project, slicetest::boxMesh(0, 0, 0, 45, 1, 45));
}

enum class Bound { Minimum, Maximum, BelowMinimum, AboveMaximum };

const char *boundName(Bound b)
{
    static const char *const names[] = {"minimum", "maximum", "below the minimum", "above the maximum"};
    return names[int(b)];
}

// Puts the setting at an end of its box's range, or at the next value beyond it: the next float, the next integer.
// Returns the value as the refusal shows it.
QString setAt(const SlicerParamInfo &info, SlicerParams &p, Bound b)
{
    const bool upper = b == Bound::Maximum || b == Bound::AboveMaximum;
    const bool beyond = b == Bound::BelowMinimum || b == Bound::AboveMaximum;
    const double box = upper ? info.maximum : info.minimum;
    QString text;
    info.visit(p, [&](auto &field) {
        using T = std::decay_t<decltype(field)>;
        if constexpr (std::is_same_v<T, float>) {
            field = info.fromBox(box);
            if (beyond)
                field = std::nextafter(field, upper ? HUGE_VALF : -HUGE_VALF);
            text = QString::number(double(field));
        } else if constexpr (std::is_same_v<T, int>) {
            field = int(box) + (beyond ? (upper ? 1 : -1) : 0);
            text = QString::number(field);
        }
    });
    return text;
}

const SlicerParamInfo *infoOf(const char *key)
{
    const auto it = std::find_if(slicerParamTable.begin(), slicerParamTable.end(),
                                 [&](const SlicerParamInfo &info) { return qstrcmp(info.key, key) == 0; });
    return it == slicerParamTable.end() ? nullptr : &*it;
}

bool hasRange(const SlicerParamInfo &info)
{
    return info.kind != ParamKind::Flag && info.kind != ParamKind::Text;
}

TEST(SlicerParamTable, KeysDefaultsAndTheDialogsRanges)
{
    const SlicerParams defaults;
    QSet<QString> keys;
    for (const SlicerParamInfo &info : slicerParamTable) {
        SCOPED_TRACE(info.key);
        keys.insert(QLatin1String(info.key));
        EXPECT_TRUE(info.accepts(defaults)) << "the default lies outside the range";
        if (hasRange(info)) {
            EXPECT_LT(info.minimum, info.maximum);
        }
    }
    EXPECT_EQ(keys.size(), int(slicerParamTable.size())) << "a key stands twice";
    const QStringList jsonKeys = parse(defaults.toJson()).keys();
    EXPECT_EQ(keys, QSet<QString>(jsonKeys.begin(), jsonKeys.end()));

    // A few ranges as the dialog's boxes give them, in the boxes' units.
    struct Case
    {
        const char *key;
        ParamKind kind;
        double minimum, maximum;
        int decimals;
    };
    const Case cases[] = {
        {"ExtrusionWidth", ParamKind::Real, 0.1, 20, 3},
        {"InfillDensity", ParamKind::Percent, 0, 100, 0},
        {"InfillType", ParamKind::Choice, 0, 3, 0},
        {"LayerStartPos", ParamKind::Choice, 0, 6, 0},
        {"FanN", ParamKind::Integer, 2, 100, 0},
        {"PathSmoothing", ParamKind::Real, 0, 9, 2},
        {"EFactor_InnerHair", ParamKind::Percent, 10, 1000, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        const SlicerParamInfo *it = infoOf(c.key);
        ASSERT_TRUE(it);
        EXPECT_EQ(it->kind, c.kind);
        EXPECT_EQ(it->minimum, c.minimum);
        EXPECT_EQ(it->maximum, c.maximum);
        EXPECT_EQ(it->decimals, c.decimals);
    }
    // Per-cent boxes give the record the float nearest to a hundredth of their value: the 10 % that the default
    // density shows is the default again (not 0.099999994, ten times the float 0.01f).
    EXPECT_EQ(infoOf("InfillDensity")->fromBox(25), 0.25f);
    EXPECT_EQ(infoOf("InfillDensity")->fromBox(10), 0.1f);
    EXPECT_EQ(infoOf("InfillDensity")->fromBox(12), 0.12f);
    EXPECT_EQ(infoOf("ExtrusionWidth")->fromBox(0.1), 0.1f);
}

TEST_F(ParamRanges, EveryRangeEndSlicesAndOneStepBeyondIsRefused)
{
    // Settings that act only with another one.
    struct Setup
    {
        const char *key;
        void (*apply)(SlicerParams &);
    };
    const Setup setups[] = {
        {"BrimCount", [](SlicerParams &p) { p.SkirtEnable = false, p.BrimEnable = true; }},
        {"RaftOffset", [](SlicerParams &p) { p.SkirtEnable = false, p.RaftEnable = true; }},
        // No layer is taller than its lines are wide.
        {"ExtrusionWidth", [](SlicerParams &p) { p.LayerHeight = p.FirstLayerHeight = 0.1f; }},
        {"LayerHeight", [](SlicerParams &p) { p.ExtrusionWidth = 20; }},
        {"FirstLayerHeight", [](SlicerParams &p) { p.ExtrusionWidth = 20; }},
    };
    for (const SlicerParamInfo &info : slicerParamTable) {
        if (!hasRange(info))
            continue;
        for (Bound b : {Bound::Minimum, Bound::Maximum}) {
            SliceRun run;
            addBox(run);
            // A layer is cut through its middle: the thickest first layer is cut above the box, so a tower
            // stands on it.
            if (qstrcmp(info.key, "FirstLayerHeight") == 0)
                slicetest::addMesh(run.project, slicetest::boxMesh(0, 0, 0, 10, 25, 10));
            const auto setup = std::find_if(std::begin(setups), std::end(setups),
                                            [&](const Setup &s) { return qstrcmp(s.key, info.key) == 0; });
            if (setup != std::end(setups))
                setup->apply(run.params);
            const QString value = setAt(info, run.params, b);
            QByteArray gcode;
            // No first layer of a height that prints goes so low: the nozzle would reach into the bed.
            if (qstrcmp(info.key, "ZAdjust") == 0 && b == Bound::Minimum) {
                EXPECT_EQ(thrownText([&] { run.slice(); }),
                          "ZAdjust -20 puts the first layer at Z -19.8: the nozzle would reach into the bed (the "
                          "first layer's Z must stay above 0)");
                continue;
            }
            // Nor is a first layer so thin.
            if (qstrcmp(info.key, "FirstLayerHeight") == 0 && b == Bound::Minimum) {
                EXPECT_EQ(thrownText([&] { run.slice(); }),
                          "FirstLayerHeight 0.01 is less than 0.05 mm: no nozzle lays a first layer that thin, the "
                          "bed's unevenness takes all of it");
                continue;
            }
            EXPECT_EQ(thrownText([&] { gcode = run.slice(); }, ""), "")
                << info.key << " at its " << boundName(b) << " " << value.toStdString();
            EXPECT_TRUE(gcode.contains("; Layer #0")) << info.key << " at its " << boundName(b);
        }
        for (Bound b : {Bound::BelowMinimum, Bound::AboveMaximum}) {
            SliceRun run;
            addBox(run);
            const QString value = setAt(info, run.params, b);
            EXPECT_EQ(thrownText([&] { run.slice(); }),
                      QString("%1 out of range (%2)").arg(info.key, value).toStdString())
                << boundName(b);
        }
    }
}

TEST_F(ParamRanges, RefusesWhatTheDialogCannotSet)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        std::function<void(SlicerParams &)> set;
        const char *message;
    };
    const Case cases[] = {
        {[](SlicerParams &p) { p.LoopFillOverlap = 10; }, "LoopFillOverlap out of range (10)"},
        {[](SlicerParams &p) { p.FilamentDiameter = 1e-20f; }, "FilamentDiameter out of range (1e-20)"},
        {[](SlicerParams &p) { p.FFactor[Infill] = 1e30f; }, "FFactor_Infill out of range (1e+30)"},
        {[](SlicerParams &p) { p.EFactor[Perimeter] = 1e30f; }, "EFactor_Perimeter out of range (1e+30)"},
        {[](SlicerParams &p) { p.TravelRetract = 1e30f; }, "TravelRetract out of range (1e+30)"},
        {[](SlicerParams &p) { p.ZAdjust = -100; }, "ZAdjust out of range (-100)"},
        {[](SlicerParams &p) { p.FFactor[Perimeter] = 0; }, "FFactor_Perimeter out of range (0)"},
        {[](SlicerParams &p) { p.FFactor[Perimeter] = -1; }, "FFactor_Perimeter out of range (-1)"},
        {[](SlicerParams &p) { p.DrawSpeed = 1e-30f; }, "DrawSpeed out of range (1e-30)"},
        {[](SlicerParams &p) { p.TravelSpeed = 1e30f; }, "TravelSpeed out of range (1e+30)"},
        {[](SlicerParams &p) { p.HeadTemp = -300; }, "HeadTemp out of range (-300)"},
        {[](SlicerParams &p) { p.BrimCount = -5; }, "BrimCount out of range (-5)"},
        {[](SlicerParams &p) { p.FanN = -1; }, "FanN out of range (-1)"},
        {[](SlicerParams &p) { p.LayerStartPos = -5; }, "LayerStartPos out of range (-5)"},
        {[](SlicerParams &p) { p.InfillType = 99; }, "InfillType out of range (99)"},
        {[=](SlicerParams &p) { p.LayerHeight = nan; }, "LayerHeight out of range (nan)"},
        {[=](SlicerParams &p) { p.FirstLayerDrawSpeed = inf; }, "FirstLayerDrawSpeed out of range (inf)"},
        {[=](SlicerParams &p) { p.InfillAngle = -inf; }, "InfillAngle out of range (-inf)"},
        {[](SlicerParams &p) { p.InfillDensity = -0.1f; }, "InfillDensity out of range (-0.1)"},
        // The first setting out of range in the list's order is the one named.
        {[](SlicerParams &p) { p.GCodeHeader.clear(), p.FanN = 0, p.LayerHeight = 0; }, "LayerHeight out of range (0)"},
    };
    for (const Case &c : cases) {
        SliceRun run;
        addBox(run);
        c.set(run.params);
        EXPECT_EQ(thrownText([&] { run.slice(); }), std::string(c.message));
    }
    // A refused slice does not block the next one.
    SliceRun next;
    addBox(next);
    EXPECT_TRUE(next.slice().contains("; Layer #4"));
}

// Settings within their ranges whose layers no printer prints: a layer taller than its lines are wide (one first
// layer of 4.8 m of filament), a first layer whose Z with ZAdjust lies in the bed. The raft's lowest layer is the
// first layer when the raft prints.
// A raft of two printing rows and the gap rows given over them, under layers of the given height.
void raftWithGaps(SlicerParams &p, const char *gapRows, float layerHeight = 0.2f)
{
    p.SkirtEnable = false;
    p.RaftEnable = true;
    p.LayerHeight = layerHeight;
    p.RaftConfig = QByteArray("Type;LayerHeight;FillDensity;Angle\n1;0.3;0.3;0\n1;0.2;1.0;90\n") + gapRows;
}

std::string spanRefusal(int row, const char *density, const char *span, const char *onIt)
{
    return QString("RaftConfig row %1: FillDensity %2 lays its lines %3 mm apart (ExtrusionWidth 0.4), more than 10 "
                   "mm: %4 would print over nothing between them")
        .arg(row)
        .arg(density, span, onIt)
        .toStdString();
}

std::string gapRefusal(int row, const char *gap)
{
    return QString("RaftConfig row %1: the gap over the raft's last printing row reaches %2 mm, more than a layer "
                   "(LayerHeight 0.2): the objects' first layer would print over nothing")
        .arg(row)
        .arg(gap)
        .toStdString();
}

TEST_F(ParamRanges, LayersNoPrinterPrintsAreRefused)
{
    const char *intoTheBed = ": the nozzle would reach into the bed (the first layer's Z must stay above 0)";
    struct Case
    {
        std::function<void(SlicerParams &)> set;
        std::string refusal; // empty: slices
    };
    const Case cases[] = {
        {[](SlicerParams &p) { p.FirstLayerHeight = 20; },
         "FirstLayerHeight 20 is more than the ExtrusionWidth 0.4: a line is printed no taller than it is wide"},
        {[](SlicerParams &p) { p.LayerHeight = 0.41f; },
         "LayerHeight 0.41 is more than the ExtrusionWidth 0.4: a line is printed no taller than it is wide"},
        {[](SlicerParams &p) { p.LayerHeight = p.FirstLayerHeight = 0.4f; }, ""},
        {[](SlicerParams &p) { p.ZAdjust = -0.3f; },
         std::string("ZAdjust -0.3 puts the first layer at Z -0.1") + intoTheBed},
        {[](SlicerParams &p) { p.ZAdjust = -20; },
         std::string("ZAdjust -20 puts the first layer at Z -19.8") + intoTheBed},
        {[](SlicerParams &p) { p.ZAdjust = -0.2f; },
         std::string("ZAdjust -0.2 puts the first layer at Z 0") + intoTheBed},
        {[](SlicerParams &p) { p.ZAdjust = -0.1996f; },
         std::string("ZAdjust -0.1996 puts the first layer at Z 0") + intoTheBed}, // written Z0.000
        {[](SlicerParams &p) { p.ZAdjust = -0.199f; }, ""},
        {[](SlicerParams &p) { p.ZAdjust = 0.5f; }, ""},
        // Under the default raft the first layer is 0.4 mm high.
        {[](SlicerParams &p) { p.SkirtEnable = false, p.RaftEnable = true, p.ZAdjust = -0.3f; }, ""},
        {[](SlicerParams &p) { p.SkirtEnable = false, p.RaftEnable = true, p.ZAdjust = -0.4f; },
         std::string("ZAdjust -0.4 puts the first raft layer at Z 0") + intoTheBed},
        // With a raft enabled that does not print (the skirt does), the object's first layer counts.
        {[](SlicerParams &p) { p.RaftEnable = true, p.ZAdjust = -0.3f; },
         std::string("ZAdjust -0.3 puts the first layer at Z -0.1") + intoTheBed},
        // The air gap over the raft is at most a layer: the objects' first layer bridges that much.
        {[](SlicerParams &p) { raftWithGaps(p, "0;0.2;0.1;0\n"); }, ""},
        {[](SlicerParams &p) { raftWithGaps(p, "0;0.4;0.1;0\n"); }, gapRefusal(3, "0.4")},
        {[](SlicerParams &p) { raftWithGaps(p, "0;3;0.1;0\n"); }, gapRefusal(3, "3")},
        {[](SlicerParams &p) { raftWithGaps(p, "0;0.1;0.1;0\n0;0.15;0.1;0\n"); }, gapRefusal(4, "0.25")},
        {[](SlicerParams &p) { raftWithGaps(p, "0;0.3;0.1;0\n", 0.3f); }, ""},
        // A first layer thinner than the bed is even prints nothing, under a raft too.
        {[](SlicerParams &p) { p.FirstLayerHeight = 0.049f; },
         "FirstLayerHeight 0.049 is less than 0.05 mm: no nozzle lays a first layer that thin, the bed's unevenness "
         "takes all of it"},
        {[](SlicerParams &p) { p.SkirtEnable = false, p.RaftEnable = true, p.FirstLayerHeight = 0.01f; },
         "FirstLayerHeight 0.01 is less than 0.05 mm: no nozzle lays a first layer that thin, the bed's unevenness "
         "takes all of it"},
        {[](SlicerParams &p) { p.FirstLayerHeight = 0.05f; }, ""},
        // What prints on a raft layer bridges its lines: ten millimetres at most, or ten lines of a wider width.
        {[](SlicerParams &p) { raftWithGaps(p, ""), p.RaftConfig.replace("0.3;0.3", "0.3;0.01"); },
         spanRefusal(1, "0.01", "40", "the raft layer over it")},
        {[](SlicerParams &p) { raftWithGaps(p, "0;0.2;0.1;0\n"), p.RaftConfig.replace("1.0;90", "0.039;90"); },
         spanRefusal(2, "0.039", "10.2564", "the objects' first layer")},
        {[](SlicerParams &p) { raftWithGaps(p, ""), p.RaftConfig.replace("1.0;90", "0.04;90"); }, ""},
        {[](SlicerParams &p) { p.SkirtEnable = false, p.RaftEnable = true, p.ExtrusionWidth = 1.5f; }, ""},
    };
    for (const Case &c : cases) {
        SliceRun run;
        addBox(run);
        c.set(run.params);
        EXPECT_EQ(thrownText([&] { run.slice(); }, ""), c.refusal);
    }
}

// What prints otherwise than the scene and the settings show: a first layer raised off a bed at Z 0 by more than
// its height, a scene lowered onto the plate. Less is said by nothing.
TEST(SliceNotes, SayWhatPrintsOtherwiseThanShown)
{
    const QString lowered = "the slice starts at Z %1 mm, the lowest point of the objects and supports: everything "
                            "prints %1 mm lower than it stands in the scene, from the plate up";
    const QString raised = "ZAdjust %1 puts the first %2 at Z %3: it is printed on the bed only where the bed's "
                           "surface lies %1 mm above Z 0";
    struct Case
    {
        std::function<void(SlicerParams &)> set;
        float sliceBottom;
        QStringList notes;
    };
    const auto none = [](SlicerParams &) {};
    const auto onARaft = [](SlicerParams &p) { p.SkirtEnable = false, p.RaftEnable = true; };
    const Case cases[] = {
        {none, 0, {}},
        {none, -1, {}}, // columns reach into the plate
        {none, 0.004f, {}},
        {none, 5, {lowered.arg(5)}},
        {none, 0.05f, {lowered.arg(0.05)}},
        {[](SlicerParams &p) { p.ZAdjust = 0.2f; }, 0, {}},
        {[](SlicerParams &p) { p.ZAdjust = 2; }, 0, {raised.arg(2).arg("layer").arg(2.2)}},
        {[](SlicerParams &p) { p.ZAdjust = 0.3f; }, 12.5f, {raised.arg(0.3).arg("layer").arg(0.5), lowered.arg(12.5)}},
        // Under the raft the raft's lowest layer, 0.4 mm high, is the one on the bed.
        {[&](SlicerParams &p) { onARaft(p), p.ZAdjust = 0.3f; }, 0, {}},
        {[&](SlicerParams &p) { onARaft(p), p.ZAdjust = 2; }, 0, {raised.arg(2).arg("raft layer").arg(2.4)}},
    };
    for (const Case &c : cases) {
        SlicerParams p;
        c.set(p);
        EXPECT_EQ(sliceNotes(p, c.sliceBottom), c.notes) << c.sliceBottom << " ZAdjust " << p.ZAdjust;
    }
}

TEST_F(ParamRanges, StagesStillRefuseWhatTheirInputMakesOfValuesInRange)
{
    struct Case
    {
        std::function<void(SliceRun &)> set;
        const char *message;
    };
    const Case cases[] = {
        // The thinnest lines over a scene a metre wide: the raster would pass its side limit.
        {[](SliceRun &r) {
             r.params.ExtrusionWidth = r.params.LayerHeight = r.params.FirstLayerHeight = 0.1f;
             slicetest::addMesh(r.project, slicetest::boxMesh(0, 0, 0, 1100, 1, 4));
         },
         "the layer raster (33040 x 127 pixels) is too large for ExtrusionWidth 0.1"},
        // The thinnest layers over a scene 20 m high, sliced whole.
        {[](SliceRun &r) {
             r.params.LayerHeight = 0.01f;
             r.params.SliceHeightMax = 1e5f;
             slicetest::addMesh(r.project, slicetest::boxMesh(0, 0, 0, 4, 20000, 4));
         },
         "too many layers"},
    };
    for (const Case &c : cases) {
        SliceRun run;
        c.set(run);
        const std::string text = thrownText([&] { run.slice(); });
        EXPECT_EQ(text.rfind(c.message, 0), 0u) << text;
    }
}

} // namespace test_slicerparams
