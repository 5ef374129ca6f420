#pragma once
// The slicer's parameter record: every setting of one slicing run, exchanged as one JSON object.
//
// One list, SLICER_PARAMS, names each JSON-keyed setting with its kind, default and the range of its box in the
// settings dialog. The record's fields, its defaults, its JSON form and the checks at slice entry all come from
// that list (through slicerParamTable), so a new setting is one line there plus its use in the stage.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <type_traits>
#include <variant>

// How a setting is stored and edited.
enum class ParamKind {
    Real,    // float; a box for real numbers
    Percent, // float fraction; a box in per cent, of which the record holds the value times 0.01
    Integer, // int; a box for whole numbers
    Choice,  // int; the index of a combo box item, minimum .. maximum
    Flag,    // bool; a check box or a checkable group box; no range
    Text,    // QByteArray (UTF-8); a plain-text editor; no range
};

// The field type of a kind.
template<ParamKind K>
using ParamType = std::conditional_t<K == ParamKind::Real || K == ParamKind::Percent, float,
                                     std::conditional_t<K == ParamKind::Integer || K == ParamKind::Choice, int,
                                                        std::conditional_t<K == ParamKind::Flag, bool, QByteArray>>>;

// X(kind, name, default, minimum, maximum, decimals) for every keyed setting, in declared order; the name is the
// field and its JSON key. Minimum, maximum and decimals are those of the setting's box in the settings dialog, in
// the box's units (per cent for Percent, item indices for Choice); flags and texts have none (0, 0, 0).
// Defaults of real settings are float literals, so that the record holds exactly that float.
// clang-format off
#define SLICER_PARAMS(X)                                                   \
    X(Real,    ExtrusionWidth,               0.4f,  0.1,  20,    3)        \
    X(Real,    LayerHeight,                  0.2f,  0.01, 20,    3)        \
    X(Real,    FirstLayerHeight,             0.2f,  0.01, 20,    3)        \
    X(Real,    ZAdjust,                      0.0f,  -20,  20,    3)        \
    X(Flag,    UseVectorOffseter,            false, 0,    0,     0)        \
    X(Integer, HShellCnt,                    3,     1,    20,    0)        \
    X(Integer, VShellCnt,                    2,     1,    20,    0)        \
    X(Real,    VShellOffset,                 0.0f,  -1,   1,     3)        \
    X(Real,    PathSmoothing,                0.08f, 0,    9,     2)        \
    X(Flag,    RepairCorners,                false, 0,    0,     0)        \
    X(Choice,  PolyFillerAlg,                0,     0,    2,     0)        \
    X(Real,    PerimeterGap,                 0.1f,  0,    3,     1)        \
    X(Choice,  HShellType,                   0,     0,    1,     0)        \
    X(Percent, HShellDensity,                1.0f,  0,    200,   0)        \
    X(Real,    HShellMinLineLen,             0.7f,  0.1,  3,     1)        \
    X(Real,    HShellAngle,                  45.0f, -360, 360,   0)        \
    X(Real,    HShellAngleInc,               90.0f, -360, 360,   0)        \
    X(Percent, InfillDensity,                0.1f,  0,    100,   0)        \
    X(Choice,  InfillType,                   3,     0,    3,     0)        \
    X(Integer, InfillThickness,              1,     0,    20,    0)        \
    X(Real,    InfillAngle,                  0.0f,  -360, 360,   0)        \
    X(Real,    InfillAngleInc,               0.0f,  -360, 360,   0)        \
    X(Integer, LoopFillOverlap,              0,     -5,   5,     0)        \
    X(Flag,    SkirtEnable,                  true,  0,    0,     0)        \
    X(Real,    SkirtOffset,                  5.0f,  1,    20,    0)        \
    X(Integer, SkirtMinCount,                0,     0,    100,   0)        \
    X(Real,    SkirtMinLength,               200.0f, 0,   1000,  0)        \
    X(Flag,    BrimEnable,                   false, 0,    0,     0)        \
    X(Integer, BrimCount,                    4,     0,    100,   0)        \
    X(Flag,    RaftEnable,                   false, 0,    0,     0)        \
    X(Real,    RaftOffset,                   10.0f, 1,    20,    0)        \
    X(Text,    RaftConfig,                                                 \
      "Type ; LayerHeight ; FillDensity ; Angle\n"                          \
      "3       ;  0.4              ; 0.1            ; 45\n"                 \
      "3       ;  0.4              ; 0.1            ; 0\n"                  \
      "1       ;  0.1              ; 0.3           ; 20\n"                  \
      "1       ;  0.1              ; 0.3           ; 90\n", 0, 0, 0)        \
    X(Real,    DrawSpeed,                    50.0f, 1,    500,   0)        \
    X(Real,    FirstLayerDrawSpeed,          20.0f, 1,    500,   0)        \
    X(Real,    VerticalSpeed,                10.0f, 1,    500,   0)        \
    X(Real,    RetractSpeed,                 40.0f, 1,    500,   0)        \
    X(Real,    FilamentDiameter,             1.75f, 0.1,  10,    3)        \
    X(Real,    ExtruderSpeedRatio,           100.0f, 20,  500,   1)        \
    X(Real,    FirstLayerExtruderSpeedRatio, 100.0f, 20,  500,   1)        \
    X(Real,    TravelSpeed,                  90.0f, 1,    500,   0)        \
    X(Real,    TravelMinDist,                1.0f,  0,    1000,  3)        \
    X(Real,    TravelHeight,                 0.0f,  0,    10,    3)        \
    X(Real,    TravelRetract,                4.5f,  0,    20,    3)        \
    X(Real,    TravelPrime,                  4.5f,  0,    20,    3)        \
    X(Real,    WipeLength,                   2.0f,  0,    20,    1)        \
    X(Real,    WipeSpeed,                    30.0f, 1,    500,   0)        \
    X(Integer, InitialLayerCnt,              5,     0,    20,    0)        \
    X(Percent, InitialLayerSpeed,            0.5f,  10,   100,   0)        \
    X(Real,    MinLayerTime,                 5.0f,  0,    20,    0)        \
    X(Choice,  LayerStartPos,                0,     0,    6,     0)        \
    X(Flag,    AlternatingLoopDir,           false, 0,    0,     0)        \
    X(Flag,    OuterHair,                    true,  0,    0,     0)        \
    X(Flag,    InnerHair,                    true,  0,    0,     0)        \
    X(Flag,    HeadTempEnabled,              true,  0,    0,     0)        \
    X(Integer, HeadTemp,                     220,   0,    300,   0)        \
    X(Flag,    BedTempEnabled,               true,  0,    0,     0)        \
    X(Integer, BedTemp,                      60,    0,    300,   0)        \
    X(Flag,    FanEnable,                    true,  0,    0,     0)        \
    X(Integer, FanFirstLayer,                0,     0,    255,   0)        \
    X(Integer, FanSecondLayer,               33,    0,    255,   0)        \
    X(Integer, FanNthLayer,                  100,   0,    255,   0)        \
    X(Integer, FanN,                         3,     2,    100,   0)        \
    X(Text,    GCodeHeader,                  "G28 X0 Y0\nG28 Z0\n", 0, 0, 0) \
    X(Text,    GCodeFooter,                  "G0X0Y0\n", 0, 0, 0)

// X(segment type, speed factor, extrusion factor): the defaults of the factor entries that travel as JSON, under
// "FFactor_" and "EFactor_" followed by the type's name. Their boxes offer 10 to 1000 per cent.
#define SLICER_FACTORS(X)          \
    X(Perimeter,   1.0f,  1.0f)    \
    X(Loop,        1.0f,  1.0f)    \
    X(HShell,      1.0f,  1.0f)    \
    X(Infill,      1.0f,  1.0f)    \
    X(Support,     1.5f,  1.0f)    \
    X(SoftSupport, 1.5f,  0.5f)    \
    X(Skirt,       1.0f,  2.0f)    \
    X(Raft,        1.0f,  2.0f)    \
    X(OuterHair,   1.0f,  1.0f)    \
    X(InnerHair,   1.0f,  1.0f)
// clang-format on

// The extras of the first layer. The settings dialog keeps them apart; a file may ask for more than one.
enum class FirstLayerExtra { None, Skirt, Brim, Raft };

class SlicerParams
{
public:
    // Entries of FFactor and EFactor: one per segment type (Unknown .. Travel) plus a spare.
    static constexpr int FactorCount = 13;

#define SLICER_PARAM_FIELD(kind, name, ...) ParamType<ParamKind::kind> name;
    SLICER_PARAMS(SLICER_PARAM_FIELD)
#undef SLICER_PARAM_FIELD
    float FFactor[FactorCount];
    float EFactor[FactorCount];
    // The height range that is sliced; not part of the JSON form.
    float SliceHeightMin;
    float SliceHeightMax;

#define SLICER_PARAM_COUNT(...) +1
    // Members of the JSON form: the keyed settings and two factors per listed type.
    static constexpr int JsonMemberCount =
        0 SLICER_PARAMS(SLICER_PARAM_COUNT) + 2 * (0 SLICER_FACTORS(SLICER_PARAM_COUNT));
#undef SLICER_PARAM_COUNT

    SlicerParams();

    void setDefaults();
    // Copies ff into FFactor[1..12] and ef into EFactor[1..12].
    void setFactors(const float ff[FactorCount - 1], const float ef[FactorCount - 1]);

    // Indented JSON object of the keyed settings and the factors of the types Perimeter .. InnerHair.
    QByteArray toJson() const;
    // Starts from the defaults and takes every member of the text that has the right JSON type; never fails.
    void fromJson(const QByteArray &json);

    // The first-layer extra that prints: the skirt before the brim before the raft, whatever else is enabled. The
    // skirt is on by default, so a file that enables a raft and leaves the skirt on gets the skirt: the note says so.
    FirstLayerExtra firstLayerExtra() const;
    // Which extra prints when more than one is enabled, for the user ("RaftEnable and SkirtEnable are both set:
    // only the skirt prints"); empty when at most one is.
    QString firstLayerExtraNote() const;
    // Clears the enable flags of the extras that do not print, so that the record says what printed.
    void keepPrintedFirstLayerExtra();
};

// The first number in the JSON text of a parameter file that no float holds, named with its line:
// "line 3: \"1e300\" does not fit a float". Empty when every number fits. The text must be valid JSON.
QString parameterNumberFault(const QByteArray &json);

// The first value of a parameter file that the record would not hold as written, named by its key: a number no
// float holds (parameterNumberFault), a whole-number setting given a fraction ("InfillType wants a whole number
// (1.7)") or a number beyond what its field holds ("HeadTemp out of range (1e+10)"). fromJson would round the one
// and take the default for the other without a word. Empty when the record holds every value, or when the text
// is no JSON object (which callers refuse themselves).
QString parameterValueFault(const QByteArray &json);

// The first setting of the record, in the table's order, outside the range the settings dialog offers, named with
// its value ("HeadTemp out of range (350)"); empty when every setting lies inside. Slicing refuses such a record.
QString parameterRangeFault(const SlicerParams &params);

// Sets every setting outside the range the settings dialog offers to the nearest end of that range, and says
// each that it set, in table order: "HeadTemp 350: now 300". A choice outside its items takes the nearest item.
QStringList holdToRanges(SlicerParams &params);

// What the layers of a record within its ranges would print that no printer can, named with the values: a layer
// taller than its lines are wide ("FirstLayerHeight 20 is more than the ExtrusionWidth 0.4: a line is printed no
// taller than it is wide"), or a first layer whose Z, with ZAdjust, reaches the bed ("ZAdjust -0.3 puts the first
// layer at Z -0.1: ..."; with a raft that prints, the first raft layer). Empty when the layers print. Slicing
// refuses such a record.
QString parameterLayerFault(const SlicerParams &params);

// What a slice whose layers start at the height sliceBottom of the scene (Project::sliceBottom) prints otherwise
// than the scene and the settings show, each said in a sentence: a first layer raised by ZAdjust more than its own
// height ("ZAdjust 2 puts the first layer at Z 2.2: ..."), and a scene whose lowest point stands above the plate,
// which prints lowered onto it ("the slice starts at Z 5 mm, ..."). Empty when the print is what they show.
QStringList sliceNotes(const SlicerParams &params, float sliceBottom);

// What the settings dialog refuses of a parameter file or a stored preset: parameterValueFault, then
// parameterRangeFault of the record the text gives. Its boxes would show the nearest value they offer without a
// word, and the slice would then print that in place of what the file says.
QString parameterSetFault(const QByteArray &json);

// One member of the JSON form: its key, the field it is stored in, its default and the range the settings dialog
// offers. The dialog builds its boxes from these, the slice entry refuses what lies outside them.
struct SlicerParamInfo
{
    // Entry `type` of one of the per-type factor arrays.
    struct Factor
    {
        float (SlicerParams::*array)[SlicerParams::FactorCount];
        int type;
    };
    using Field = std::variant<float SlicerParams::*, int SlicerParams::*, bool SlicerParams::*,
                               QByteArray SlicerParams::*, Factor>;

    const char *key;
    ParamKind kind;
    Field field;
    double defaultValue;     // numbers and flags (0 or 1)
    const char *defaultText; // texts
    double minimum;          // the box's range in the box's units; none for flags and texts
    double maximum;
    int decimals;

    // Calls f with the field of p (a const reference when p is const).
    template<class P, class F> void visit(P &p, F &&f) const;
    void setDefault(SlicerParams &p) const;
    // The value a real or per-cent box value gives the record: the float nearest to it (per cent: to a hundredth
    // of it), so that a record shown in the dialog and read back is unchanged.
    float fromBox(double boxValue) const;
    // Whether p holds a value within minimum .. maximum (not a number is outside); flags and texts always do.
    bool accepts(const SlicerParams &p) const;
    // p's value in the form the refusal at slice entry shows.
    QString valueText(const SlicerParams &p) const;
};

// Every member of the JSON form: the keyed settings in declared order, then the factors type by type.
extern const std::array<SlicerParamInfo, SlicerParams::JsonMemberCount> slicerParamTable;

template<class P, class F> void SlicerParamInfo::visit(P &p, F &&f) const
{
    std::visit(
        [&](auto member) {
            if constexpr (std::is_same_v<decltype(member), Factor>)
                f((p.*member.array)[member.type]);
            else
                f(p.*member);
        },
        field);
}
