#include "slicer/model/slicerparams.h"

#include "common/segtype.h"
#include "common/utils.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <cmath>

namespace {

const char defaultRaftConfig[] = "Type ; LayerHeight ; FillDensity ; Angle\n"
                                 "3       ;  0.4              ; 0.1            ; 45\n"
                                 "3       ;  0.4              ; 0.1            ; 0\n"
                                 "1       ;  0.1              ; 0.3           ; 20\n"
                                 "1       ;  0.1              ; 0.3           ; 90\n";

// Calls v(key, field) for every keyed setting in declared order; P is SlicerParams or const SlicerParams.
template<class P, class V> void visitKeyed(P &p, V &&v)
{
    v("ExtrusionWidth", p.ExtrusionWidth);
    v("LayerHeight", p.LayerHeight);
    v("FirstLayerHeight", p.FirstLayerHeight);
    v("ZAdjust", p.ZAdjust);
    v("UseVectorOffseter", p.UseVectorOffseter);
    v("HShellCnt", p.HShellCnt);
    v("VShellCnt", p.VShellCnt);
    v("VShellOffset", p.VShellOffset);
    v("PathSmoothing", p.PathSmoothing);
    v("RepairCorners", p.RepairCorners);
    v("PolyFillerAlg", p.PolyFillerAlg);
    v("PerimeterGap", p.PerimeterGap);
    v("HShellType", p.HShellType);
    v("HShellDensity", p.HShellDensity);
    v("HShellMinLineLen", p.HShellMinLineLen);
    v("HShellAngle", p.HShellAngle);
    v("HShellAngleInc", p.HShellAngleInc);
    v("InfillDensity", p.InfillDensity);
    v("InfillType", p.InfillType);
    v("InfillThickness", p.InfillThickness);
    v("InfillAngle", p.InfillAngle);
    v("InfillAngleInc", p.InfillAngleInc);
    v("LoopFillOverlap", p.LoopFillOverlap);
    v("SkirtEnable", p.SkirtEnable);
    v("SkirtOffset", p.SkirtOffset);
    v("SkirtMinCount", p.SkirtMinCount);
    v("SkirtMinLength", p.SkirtMinLength);
    v("BrimEnable", p.BrimEnable);
    v("BrimCount", p.BrimCount);
    v("RaftEnable", p.RaftEnable);
    v("RaftOffset", p.RaftOffset);
    v("RaftConfig", p.RaftConfig);
    v("DrawSpeed", p.DrawSpeed);
    v("FirstLayerDrawSpeed", p.FirstLayerDrawSpeed);
    v("VerticalSpeed", p.VerticalSpeed);
    v("RetractSpeed", p.RetractSpeed);
    v("FilamentDiameter", p.FilamentDiameter);
    v("ExtruderSpeedRatio", p.ExtruderSpeedRatio);
    v("FirstLayerExtruderSpeedRatio", p.FirstLayerExtruderSpeedRatio);
    v("TravelSpeed", p.TravelSpeed);
    v("TravelMinDist", p.TravelMinDist);
    v("TravelHeight", p.TravelHeight);
    v("TravelRetract", p.TravelRetract);
    v("TravelPrime", p.TravelPrime);
    v("WipeLength", p.WipeLength);
    v("WipeSpeed", p.WipeSpeed);
    v("InitialLayerCnt", p.InitialLayerCnt);
    v("InitialLayerSpeed", p.InitialLayerSpeed);
    v("MinLayerTime", p.MinLayerTime);
    v("LayerStartPos", p.LayerStartPos);
    v("AlternatingLoopDir", p.AlternatingLoopDir);
    v("OuterHair", p.OuterHair);
    v("InnerHair", p.InnerHair);
    v("HeadTempEnabled", p.HeadTempEnabled);
    v("HeadTemp", p.HeadTemp);
    v("BedTempEnabled", p.BedTempEnabled);
    v("BedTemp", p.BedTemp);
    v("FanEnable", p.FanEnable);
    v("FanFirstLayer", p.FanFirstLayer);
    v("FanSecondLayer", p.FanSecondLayer);
    v("FanNthLayer", p.FanNthLayer);
    v("FanN", p.FanN);
    v("GCodeHeader", p.GCodeHeader);
    v("GCodeFooter", p.GCodeFooter);
}

QJsonValue toValue(float f)
{
    return QJsonValue(double(f));
}

QJsonValue toValue(int i)
{
    return QJsonValue(i);
}

QJsonValue toValue(bool b)
{
    return QJsonValue(b);
}

QJsonValue toValue(const QByteArray &text)
{
    return QJsonValue(QString::fromUtf8(text));
}

// Each reader leaves the field as it is when the member is missing or of another JSON type.
void readValue(const QJsonValue &v, float &field)
{
    if (v.isDouble())
        field = float(v.toDouble());
}

void readValue(const QJsonValue &v, int &field)
{
    if (!v.isDouble())
        return;
    const float f = float(v.toDouble());
    // A number beyond the int range cannot be stored; it is treated like a member of the wrong type.
    if (std::isfinite(f) && std::fabs(f) < 2147483520.0f)
        field = roundToInt(f);
}

void readValue(const QJsonValue &v, bool &field)
{
    if (v.isBool())
        field = v.toBool();
}

void readValue(const QJsonValue &v, QByteArray &field)
{
    if (!v.isString())
        return;
    QByteArray text = v.toString().toUtf8();
    const int nul = text.indexOf('\0');
    if (nul >= 0)
        text.truncate(nul);
    field = text;
}

} // namespace

SlicerParams::SlicerParams()
{
    setDefaults();
}

void SlicerParams::setDefaults()
{
    ExtrusionWidth = 0.4f;
    LayerHeight = 0.2f;
    FirstLayerHeight = 0.2f;
    ZAdjust = 0;
    UseVectorOffseter = false;
    HShellCnt = 3;
    VShellCnt = 2;
    VShellOffset = 0;
    PathSmoothing = 0.08f;
    RepairCorners = false;
    PolyFillerAlg = 0;
    PerimeterGap = 0.1f;
    HShellType = 0;
    HShellDensity = 1.0f;
    HShellMinLineLen = 0.7f;
    HShellAngle = 45;
    HShellAngleInc = 90;
    InfillDensity = 0.1f;
    InfillType = 3;
    InfillThickness = 1;
    InfillAngle = 0;
    InfillAngleInc = 0;
    LoopFillOverlap = 0;
    SkirtEnable = true;
    SkirtOffset = 5;
    SkirtMinCount = 0;
    SkirtMinLength = 200;
    BrimEnable = false;
    BrimCount = 4;
    RaftEnable = false;
    RaftOffset = 10;
    RaftConfig = QByteArray(defaultRaftConfig);
    DrawSpeed = 50;
    FirstLayerDrawSpeed = 20;
    VerticalSpeed = 10;
    RetractSpeed = 40;
    FilamentDiameter = 1.75f;
    ExtruderSpeedRatio = 100;
    FirstLayerExtruderSpeedRatio = 100;
    TravelSpeed = 90;
    TravelMinDist = 1;
    TravelHeight = 0;
    TravelRetract = 4.5f;
    TravelPrime = 4.5f;
    WipeLength = 2;
    WipeSpeed = 30;
    InitialLayerCnt = 5;
    InitialLayerSpeed = 0.5f;
    MinLayerTime = 5;
    LayerStartPos = 0;
    AlternatingLoopDir = false;
    OuterHair = true;
    InnerHair = true;
    HeadTempEnabled = true;
    HeadTemp = 220;
    BedTempEnabled = true;
    BedTemp = 60;
    FanEnable = true;
    FanFirstLayer = 0;
    FanSecondLayer = 33;
    FanNthLayer = 100;
    FanN = 3;
    GCodeHeader = QByteArray("G28 X0 Y0\nG28 Z0\n");
    GCodeFooter = QByteArray("G0X0Y0\n");
    SliceHeightMin = 0;
    SliceHeightMax = 1000;

    // Paths of type Unknown never reach the writer; a neutral factor keeps the entry harmless all the same.
    FFactor[0] = 1;
    EFactor[0] = 1;
    static const float ff[FactorCount - 1] = {1, 1, 1, 1, 1.5f, 1.5f, 1, 1, 1, 1, 0, 0};
    static const float ef[FactorCount - 1] = {1, 1, 1, 1, 1, 0.5f, 2, 2, 1, 1, 0, 0};
    setFactors(ff, ef);
}

void SlicerParams::setFactors(const float ff[FactorCount - 1], const float ef[FactorCount - 1])
{
    for (int i = 1; i < FactorCount; ++i) {
        FFactor[i] = ff[i - 1];
        EFactor[i] = ef[i - 1];
    }
}

QByteArray SlicerParams::toJson() const
{
    QJsonObject obj;
    visitKeyed(*this, [&obj](const char *key, const auto &field) { obj.insert(QLatin1String(key), toValue(field)); });
    for (int t = SegType::Perimeter; t <= SegType::InnerHair; ++t) {
        const QString name = QLatin1String(segTypeName(t));
        obj.insert(QLatin1String("FFactor_") + name, toValue(FFactor[t]));
        obj.insert(QLatin1String("EFactor_") + name, toValue(EFactor[t]));
    }
    return QJsonDocument(obj).toJson();
}

void SlicerParams::fromJson(const QByteArray &json)
{
    setDefaults();
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject())
        return;
    const QJsonObject obj = doc.object();
    visitKeyed(*this, [&obj](const char *key, auto &field) { readValue(obj.value(QLatin1String(key)), field); });
    for (int t = SegType::Perimeter; t <= SegType::InnerHair; ++t) {
        const QString name = QLatin1String(segTypeName(t));
        readValue(obj.value(QLatin1String("FFactor_") + name), FFactor[t]);
        readValue(obj.value(QLatin1String("EFactor_") + name), EFactor[t]);
    }
}
