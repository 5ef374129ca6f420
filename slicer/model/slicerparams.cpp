#include "slicer/model/slicerparams.h"

#include "common/segtype.h"
#include "common/strnum.h"
#include "common/utils.h"
#include "slicer/model/rafttable.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The boxes of the speed and extrusion factors, in per cent.
constexpr double factorMinimum = 10;
constexpr double factorMaximum = 1000;

template<class Member, class Default>
constexpr SlicerParamInfo entry(const char *key, ParamKind kind, Member member, Default value, double minimum,
                                double maximum, int decimals)
{
    if constexpr (std::is_same_v<Default, const char *>)
        return {key, kind, member, 0, value, minimum, maximum, decimals};
    else
        return {key, kind, member, double(value), nullptr, minimum, maximum, decimals};
}

} // namespace

#define SLICER_PARAM_ENTRY(kind, name, value, minimum, maximum, decimals)                                              \
    entry(#name, ParamKind::kind, &SlicerParams::name, value, minimum, maximum, decimals),
#define SLICER_FACTOR_ENTRIES(segType, speed, extrusion)                                                               \
    entry("FFactor_" #segType, ParamKind::Percent, SlicerParamInfo::Factor{&SlicerParams::FFactor, segType}, speed,    \
          factorMinimum, factorMaximum, 0),                                                                            \
        entry("EFactor_" #segType, ParamKind::Percent, SlicerParamInfo::Factor{&SlicerParams::EFactor, segType},       \
              extrusion, factorMinimum, factorMaximum, 0),
const std::array<SlicerParamInfo, SlicerParams::JsonMemberCount> slicerParamTable = {
    {SLICER_PARAMS(SLICER_PARAM_ENTRY) SLICER_FACTORS(SLICER_FACTOR_ENTRIES)}};
#undef SLICER_PARAM_ENTRY
#undef SLICER_FACTOR_ENTRIES

namespace {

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
    // A number beyond the float range cannot be stored; it is treated like a member of the wrong type.
    if (v.isDouble() && std::isfinite(float(v.toDouble())))
        field = float(v.toDouble());
}

// Whether an int field holds the number as the reader takes it (narrowed to float, then rounded).
bool fitsIntField(double value)
{
    const float f = float(value);
    return std::isfinite(f) && std::fabs(f) < 2147483520.0f;
}

void readValue(const QJsonValue &v, int &field)
{
    // A number beyond the int range cannot be stored; it is treated like a member of the wrong type.
    if (v.isDouble() && fitsIntField(v.toDouble()))
        field = roundToInt(float(v.toDouble()));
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

// One overload per field type; the entry's kind decides the type of its field.
void setDefaultValue(const SlicerParamInfo &info, float &field)
{
    field = float(info.defaultValue);
}

void setDefaultValue(const SlicerParamInfo &info, int &field)
{
    field = int(info.defaultValue);
}

void setDefaultValue(const SlicerParamInfo &info, bool &field)
{
    field = info.defaultValue != 0;
}

void setDefaultValue(const SlicerParamInfo &info, QByteArray &field)
{
    field = QByteArray(info.defaultText);
}

bool inRange(const SlicerParamInfo &info, float value)
{
    return value >= info.fromBox(info.minimum) && value <= info.fromBox(info.maximum);
}

bool inRange(const SlicerParamInfo &info, int value)
{
    return value >= info.minimum && value <= info.maximum;
}

bool inRange(const SlicerParamInfo &, bool)
{
    return true;
}

bool inRange(const SlicerParamInfo &, const QByteArray &)
{
    return true;
}

QString numberText(float value)
{
    return QString::number(double(value));
}

QString numberText(int value)
{
    return QString::number(value);
}

QString numberText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString numberText(const QByteArray &text)
{
    return QString::fromUtf8(text);
}

} // namespace

void SlicerParamInfo::setDefault(SlicerParams &p) const
{
    visit(p, [this](auto &field) { setDefaultValue(*this, field); });
}

float SlicerParamInfo::fromBox(double boxValue) const
{
    // The float nearest to the fraction, as the JSON reader gives it: scaling by the float 0.01f instead would
    // turn the 10 % that a default of 0.1 shows into 0.099999994, so that the record changed on its way through
    // the dialog untouched.
    return kind == ParamKind::Percent ? float(boxValue / 100) : float(boxValue);
}

bool SlicerParamInfo::accepts(const SlicerParams &p) const
{
    bool ok = true;
    visit(p, [&](const auto &field) { ok = inRange(*this, field); });
    return ok;
}

QString SlicerParamInfo::valueText(const SlicerParams &p) const
{
    QString text;
    visit(p, [&](const auto &field) { text = numberText(field); });
    return text;
}

SlicerParams::SlicerParams()
{
    setDefaults();
}

void SlicerParams::setDefaults()
{
    for (const SlicerParamInfo &info : slicerParamTable)
        info.setDefault(*this);
    // The entries without a JSON key. Paths of type Unknown never reach the writer; a neutral factor keeps the
    // entry harmless all the same.
    FFactor[Unknown] = EFactor[Unknown] = 1;
    FFactor[Travel] = EFactor[Travel] = 0;
    FFactor[FactorCount - 1] = EFactor[FactorCount - 1] = 0;
    SliceHeightMin = 0;
    SliceHeightMax = 1000;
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
    for (const SlicerParamInfo &info : slicerParamTable)
        info.visit(*this, [&](const auto &field) { obj.insert(QLatin1String(info.key), toValue(field)); });
    return QJsonDocument(obj).toJson();
}

void SlicerParams::fromJson(const QByteArray &json)
{
    setDefaults();
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject())
        return;
    const QJsonObject obj = doc.object();
    for (const SlicerParamInfo &info : slicerParamTable)
        info.visit(*this, [&](auto &field) { readValue(obj.value(QLatin1String(info.key)), field); });
}

FirstLayerExtra SlicerParams::firstLayerExtra() const
{
    if (SkirtEnable)
        return FirstLayerExtra::Skirt;
    if (BrimEnable)
        return FirstLayerExtra::Brim;
    return RaftEnable ? FirstLayerExtra::Raft : FirstLayerExtra::None;
}

QString SlicerParams::firstLayerExtraNote() const
{
    QStringList enabled;
    if (SkirtEnable)
        enabled << QStringLiteral("SkirtEnable");
    if (BrimEnable)
        enabled << QStringLiteral("BrimEnable");
    if (RaftEnable)
        enabled << QStringLiteral("RaftEnable");
    if (enabled.size() < 2)
        return QString();
    const QString printed = firstLayerExtra() == FirstLayerExtra::Skirt ? "skirt" : "brim";
    if (enabled.size() == 3)
        return QString("SkirtEnable, BrimEnable and RaftEnable are all set: only the %1 prints").arg(printed);
    return QString("%1 and %2 are both set: only the %3 prints").arg(enabled[1], enabled[0], printed);
}

void SlicerParams::keepPrintedFirstLayerExtra()
{
    const FirstLayerExtra printed = firstLayerExtra();
    SkirtEnable = printed == FirstLayerExtra::Skirt;
    BrimEnable = printed == FirstLayerExtra::Brim;
    RaftEnable = printed == FirstLayerExtra::Raft;
}

QString parameterNumberFault(const QByteArray &json)
{
    const char *p = json.constData(), *end = p + json.size();
    int line = 1;
    bool inString = false;
    for (; p < end; ++p) {
        const char c = *p;
        if (c == '\n') {
            ++line;
        } else if (inString) {
            if (c == '\\')
                ++p; // the escaped character
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            const char *start = p;
            while (p < end && ((*p >= '0' && *p <= '9') || (*p && std::strchr("+-.eE", *p))))
                ++p;
            float value;
            if (!parseFloat(start, p, &value))
                return QString("line %1: %2").arg(line).arg(floatRefusal(QByteArray(start, int(p - start))));
            --p;
        }
    }
    return QString();
}

QString parameterValueFault(const QByteArray &json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject())
        return QString();
    // Whole-number settings first: a number that no float holds is then named by its setting where it has one.
    const QJsonObject obj = doc.object();
    for (const SlicerParamInfo &info : slicerParamTable) {
        if (info.kind != ParamKind::Integer && info.kind != ParamKind::Choice)
            continue;
        const QJsonValue v = obj.value(QLatin1String(info.key));
        if (!v.isDouble())
            continue;
        const double value = v.toDouble();
        const QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
        if (!fitsIntField(value))
            return QString("%1 out of range (%2)").arg(QLatin1String(info.key), text);
        if (value != std::floor(value))
            return QString("%1 wants a whole number (%2)").arg(QLatin1String(info.key), text);
    }
    return parameterNumberFault(json);
}

QString parameterRangeFault(const SlicerParams &params)
{
    for (const SlicerParamInfo &info : slicerParamTable)
        if (!info.accepts(params))
            return QString("%1 out of range (%2)").arg(QLatin1String(info.key), info.valueText(params));
    return QString();
}

namespace {

template<class T> QString holdToRange(const SlicerParamInfo &info, T &field)
{
    if constexpr (std::is_same_v<T, float> || std::is_same_v<T, int>) {
        if (inRange(info, field))
            return QString();
        const QString was = numberText(field);
        // Not a number lies below every range.
        const bool below = !(field > T(info.fromBox(info.maximum)));
        field = std::is_same_v<T, float> ? T(info.fromBox(below ? info.minimum : info.maximum))
                                         : T(below ? info.minimum : info.maximum);
        return QString("%1 %2: now %3").arg(QLatin1String(info.key), was, numberText(field));
    }
    return QString();
}

} // namespace

QStringList holdToRanges(SlicerParams &params)
{
    QStringList held;
    for (const SlicerParamInfo &info : slicerParamTable)
        info.visit(params, [&](auto &field) {
            const QString said = holdToRange(info, field);
            if (!said.isEmpty())
                held << said;
        });
    return held;
}

namespace {

// The thinnest first layer a nozzle lays: thinner, the bed's own unevenness takes the whole line.
constexpr float thinnestFirstLayer = 0.05f;

// How far apart the lines of a raft layer may lie for the layer printed on them to bridge the gaps: 10 mm, or ten
// line widths for lines wider than a millimetre (the default table's spacing, whatever the width).
float longestRaftSpan(float extrusionWidth)
{
    return std::max(10.0f, 10 * extrusionWidth);
}

// The layer that prints on the bed: the objects' first, or the raft's lowest under a raft that prints (a gap can
// lie only above the raft's printing rows).
struct BedLayer
{
    float height;
    const char *name;
};

BedLayer bedLayer(const SlicerParams &params)
{
    if (params.firstLayerExtra() == FirstLayerExtra::Raft) {
        const RaftTable raft = readRaftTable(params.RaftConfig);
        if (raft.fault.isEmpty() && !raft.rows.isEmpty())
            return {raft.rows.first().height, "the first raft layer"};
    }
    return {params.FirstLayerHeight, "the first layer"};
}

// A height as the G-code writes it, to the thousandth.
float writtenZ(float z)
{
    return std::floor(z * 1000 + 0.5f) / 1000;
}

} // namespace

QString parameterLayerFault(const SlicerParams &params)
{
    const auto number = [](float value) { return QString::number(double(value)); };
    const struct
    {
        const char *key;
        float value;
    } heights[] = {{"LayerHeight", params.LayerHeight}, {"FirstLayerHeight", params.FirstLayerHeight}};
    for (const auto &h : heights)
        if (h.value > params.ExtrusionWidth)
            return QString("%1 %2 is more than the ExtrusionWidth %3: a line is printed no taller than it is wide")
                .arg(QLatin1String(h.key), number(h.value), number(params.ExtrusionWidth));
    if (params.FirstLayerHeight < thinnestFirstLayer)
        return QString("FirstLayerHeight %1 is less than %2 mm: no nozzle lays a first layer that thin, the bed's "
                       "unevenness takes all of it")
            .arg(number(params.FirstLayerHeight), number(thinnestFirstLayer));
    if (params.firstLayerExtra() == FirstLayerExtra::Raft) {
        const RaftTable raft = readRaftTable(params.RaftConfig);
        // The gaps over the last printing row are the air that lets the raft come off: the objects' first layer
        // bridges no more than a layer of it.
        float gap = 0;
        const QVector<RaftRow> rows = raft.fault.isEmpty() ? raft.rows : QVector<RaftRow>();
        const float longestSpan = longestRaftSpan(params.ExtrusionWidth);
        for (const RaftRow &row : rows) {
            // Each family of a row's lines lies ExtrusionWidth / FillDensity apart; the raft layer over it, or the
            // objects' first layer over the last, bridges from line to line.
            const float span = params.ExtrusionWidth / row.density;
            if (row.prints() && span > longestSpan) {
                const bool last = std::none_of(&row + 1, rows.end(), [](const RaftRow &r) { return r.prints(); });
                return QString("RaftConfig row %1: FillDensity %2 lays its lines %3 mm apart (ExtrusionWidth %4), more "
                               "than %5 mm: %6 would print over nothing between them")
                    .arg(row.number)
                    .arg(number(row.density), number(span), number(params.ExtrusionWidth), number(longestSpan),
                         last ? "the objects' first layer" : "the raft layer over it");
            }
            gap = row.prints() ? 0 : gap + row.height;
            if (gap > params.LayerHeight + 1e-6f)
                return QString("RaftConfig row %1: the gap over the raft's last printing row reaches %2 mm, more than "
                               "a layer (LayerHeight %3): the objects' first layer would print over nothing")
                    .arg(row.number)
                    .arg(number(gap), number(params.LayerHeight));
        }
    }
    const BedLayer bed = bedLayer(params);
    const float z = writtenZ(bed.height + params.ZAdjust);
    if (!(z > 0))
        return QString("ZAdjust %1 puts %2 at Z %3: the nozzle would reach into the bed (the first layer's Z must "
                       "stay above 0)")
            .arg(number(params.ZAdjust), QLatin1String(bed.name), number(z == 0 ? 0.0f : z));
    return QString();
}

QStringList sliceNotes(const SlicerParams &params, float sliceBottom)
{
    QStringList notes;
    // Raised by more than its own height, the first layer's lines reach only a bed that lies higher than Z 0
    // (a plate laid on it); on any other they are drawn in the air.
    const BedLayer bed = bedLayer(params);
    if (params.ZAdjust > bed.height)
        notes << QString("ZAdjust %1 puts %2 at Z %3: it is printed on the bed only where the bed's surface lies %1 "
                         "mm above Z 0")
                     .arg(numberText(params.ZAdjust), QLatin1String(bed.name),
                          numberText(writtenZ(bed.height + params.ZAdjust)));
    // The print starts at the lowest point of what is sliced, on the plate, however high that point stands. A
    // column from the plate under a raised part keeps it where it stands; without one the part comes down.
    const float lowered = writtenZ(sliceBottom);
    if (lowered >= 0.01f)
        notes << QString("the slice starts at Z %1 mm, the lowest point of the objects and supports: everything prints "
                         "%1 mm lower than it stands in the scene, from the plate up")
                     .arg(numberText(lowered));
    return notes;
}

QString parameterSetFault(const QByteArray &json)
{
    const QString valueFault = parameterValueFault(json);
    if (!valueFault.isEmpty() || !QJsonDocument::fromJson(json).isObject())
        return valueFault;
    SlicerParams params;
    params.fromJson(json);
    return parameterRangeFault(params);
}
