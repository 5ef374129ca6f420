/*
 * Answers two questions about a parameter key: which help text belongs to it, and how its preview
 * should look. The text is cut out of a page of "$" sections that is read anew for each request.
 * The preview records come from a table built once, at the first lookup, out of fixed cameras,
 * section planes and groups of keys that share a look. The feed and extrusion factor keys all lead
 * to one shared record, and its address is what tells hintText to fetch the common "Adjustments"
 * text. Records must therefore be handed out by address and not copied when they are to be
 * compared.
 */
#include "slicer/dialogs/hints.h"

#include "common/files.h"
#include "slicer/view/camera.h"
#include "slicer/view/sectionplanes.h"

#include <QHash>
#include <QList>
#include <QString>

#include <algorithm>
#include <iterator>

// Const objects at namespace scope are private to their source file by default; the extern
// declaration in the included header is what makes this one visible elsewhere.
const char *const noHintText = "No hint available. (Most control elements have hints, just click on them!)";

// Walks the page line by line with one flag that says whether the current section lists the key.
// For the key "zadjust", a header "$LayerHeight, ZAdjust" switches the flag on, and the lines
// below are collected until the next header decides again.
QByteArray hintsFor(const QByteArray &page, const QByteArray &key)
{
    const QString wanted = QString::fromUtf8(key).trimmed();
    QByteArray result;
    bool inSection = false;
    for (const QByteArray &line : page.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        // A line whose first visible character is "$" is taken as a header even in the middle of a
        // text, so body lines cannot begin with that sign.
        if (trimmed.startsWith('$')) {
            // Each header ends the section before it. Without this reset, everything after the
            // first match would be collected.
            inSection = false;
            // mid(1) drops the "$". The matches are or-ed together, so the key may stand anywhere
            // in the list and a later name that differs does not undo the match.
            for (const QByteArray &k : trimmed.mid(1).split(','))
                inSection |= QString::fromUtf8(k.trimmed()).compare(wanted, Qt::CaseInsensitive) == 0;
        } else if (inSection) {
            // Blank lines inside a section are kept as bare line ends.
            result += trimmed + '\n';
        }
    }
    return result;
}

QByteArray loadHints(const QByteArray &key)
{
    return hintsFor(readFile(resourcePath("hints.htm", true), true), key);
}

QString hintText(const QByteArray &key)
{
    // Comparing addresses is enough, because hintPreview returns the one shared record for every
    // factor key. "FFLoop" thus looks up "Adjustments", while an unknown key gives null, which
    // never equals that address, and is looked up under its own name.
    const QByteArray hint = loadHints(hintPreview(key) == &factorHintPreview() ? QByteArray("Adjustments") : key);
    return hint.isEmpty() ? QString(noHintText) : QString::fromUtf8(hint);
}

namespace {

// The preview cameras: rotation centre and the 4 x 4 frame row by row (left, up, viewing direction, eye).
struct CameraValues
{
    float center[3];
    float eye[16];
};

// V1 .. V14. V3's last element is 0; the view never reads it.
const CameraValues cameras[14] = {
    {{7.0677f, 1.35999f, 0.19944f},
     {-0.999859f, 4.75673e-07f, 0.0168139f, 0, -0.0166569f, -0.136376f, -0.990517f, 0, 0.00229255f, -0.990657f,
      0.136357f, 0, 5.02148f, 13.5497f, 0.306361f, 1}},
    {{6.28456f, 0.56553f, 2.93071f},
     {-0.952939f, 3.93391e-06f, 0.303162f, 0, -0.0731197f, 0.970475f, -0.229852f, 0, -0.294212f, -0.241202f, -0.924803f,
      0, 7.68567f, 1.93988f, 8.98209f, 1}},
    {{6.27745f, 0.311977f, 3.2241f},
     {-0.95536f, -1.13994e-06f, 0.295443f, 0, -0.077009f, 0.965433f, -0.249017f, 0, -0.28523f, -0.260652f, -0.922336f,
      0, 6.84436f, 0.790177f, 5.03755f, 0}},
    {{3.30452f, 1.10173f, -1.29629f},
     {-0.940054f, 3.70294e-06f, 0.341027f, 0, -0.071622f, 0.977695f, -0.19744f, 0, -0.333421f, -0.210029f, -0.919086f,
      0, 4.99876f, 3.40617f, 6.97407f, 1}},
    {{5.7479f, 5.40105f, -1.04162f},
     {-0.978444f, 3.69176e-06f, 0.206512f, 0, -0.0360748f, 0.984621f, -0.170938f, 0, -0.203337f, -0.174703f, -0.963397f,
      0, 7.87048f, 8.44772f, 13.0831f, 1}},
    {{-0.592831f, 10.2092f, -9.57384f},
     {-0.999928f, 3.78018e-06f, -0.0119907f, 0, 0.0119775f, 0.0471745f, -0.998815f, 0, 0.00056188f, -0.998887f,
      -0.0471711f, 0, -3.66508f, 28.0051f, -5.36497f, 1}},
    {{-4.06511f, -0.0772474f, 14.5613f},
     {-0.00436094f, 3.7296e-06f, -0.999991f, 0, 0.906778f, 0.42159f, -0.00395286f, 0, 0.421586f, -0.906787f,
      -0.00184191f, 0, -5.76567f, 4.67414f, 14.5565f, 1}},
    {{-2.54878f, 0.406937f, 10.9258f},
     {-0.0163602f, 3.73088e-06f, -0.999866f, 0, 0.908344f, 0.41796f, -0.0148611f, 0, 0.417904f, -0.908466f, -0.0068413f,
      0, -8.33306f, 10.2862f, 10.5303f, 1}},
    {{3.40119f, 0.605686f, 0.0986732f},
     {-0.999974f, 1.28057e-08f, 0.00718676f, 0, -0.00630951f, 0.478778f, -0.877913f, 0, -0.00344088f, -0.877936f,
      -0.478766f, 0, 3.21921f, 3.22896f, 1.78064f, 1}},
    {{-3.03596f, 0.226317f, -4.26177f},
     {0.00363795f, 4.10955e-06f, -0.999994f, 0, 0.998683f, 0.0511755f, 0.00363339f, 0, 0.0511752f, -0.99869f,
      0.00018207f, 0, -6.30033f, 36.54f, -1.16713f, 1}},
    {{-12.9772f, 0.479608f, -1.72041f},
     {-0.00680509f, 3.60767e-06f, -0.999977f, 0, 0.99976f, -0.0208063f, -0.00680369f, 0, -0.0208059f, -0.999784f,
      0.000137982f, 0, -12.1337f, 9.52885f, -1.73348f, 1}},
    {{-13.2011f, 0.400279f, 1.8051f},
     {-0.00836093f, 3.79316e-06f, -0.999965f, 0, 0.13914f, 0.990272f, -0.00115963f, 0, 0.990238f, -0.139145f,
      -0.00828012f, 0, -18.3496f, 1.57623f, 1.53635f, 1}},
    {{-8.48455f, 14.9008f, 1.09339f},
     {-0.603882f, 4.11272e-06f, -0.797074f, 0, 0.0602027f, 0.997144f, -0.0456058f, 0, 0.794797f, -0.0755265f,
      -0.602157f, 0, -13.8802f, 15.6967f, 4.31628f, 1}},
    {{6.36343f, -0.611591f, -8.88185f},
     {-0.999968f, 3.93717e-06f, -0.00806231f, 0, 0.00735267f, 0.410678f, -0.911751f, 0, 0.00330742f, -0.91178f,
      -0.410665f, 0, 0.468258f, 63.4472f, 32.1968f, 1}},
};

// S1 .. S7, as stored: the preview reverses the sign of side1.
const SectionPlanes planes[7] = {
    {false, {100, 100, 0}, {0, 0, 0}},  {false, {139, 138, 2}, {-1, -1, -1}}, {false, {90, 72, 4}, {-1, -1, -1}},
    {true, {102, 99, 106}, {0, -1, 0}}, {true, {102, 99, 10}, {0, 0, -1}},    {false, {102, 99, 10}, {0, 0, -1}},
    {true, {100, 100, 4}, {0, -1, 0}},
};

// Camera V<n> in the camera writer's form, Base64.
QByteArray view(int n)
{
    // Cameras are numbered from 1, so n must be 1 to 14; view(1) reads cameras[0].
    const CameraValues &v = cameras[n - 1];
    Camera c;
    // The sixteen numbers go over in stored order, so the rows of the table must keep the order of
    // the frame's elements.
    std::copy(std::begin(v.eye), std::end(v.eye), c.frame.e);
    c.center = V3f(v.center[0], v.center[1], v.center[2]);
    c.fovy = 60;
    return c.toJson().toBase64();
}

// Planes S<n> in the planes writer's form, Base64.
QByteArray cut(int n)
{
    // Numbered from 1 as well, so n must be 1 to 7.
    return planes[n - 1].toJson().toBase64();
}

// One row of the preview table: keys that share a look. camera and planes hold the numbers that
// view and cut take, counted from 1, and not array indices.
struct Group
{
    QList<QByteArray> keys;
    int highlight, layer, colorMode, camera, planes;
};

class PreviewTable
{
public:
    // Expands the rows into one record per key, so that a lookup is a single hash access. The
    // LayerHeight row, for example, becomes a record with no highlight (-1), all layers drawn
    // (1000), colours by segment type (1), camera V2 and planes S2.
    PreviewTable()
    {
        // The colour modes: 1 by segment type, 3 by feed rate.
        const Group groups[] = {
            {{"ExtrusionWidth", "UseVectorOffseter"}, 12, 0, 1, 1, 1},
            {{"LayerHeight"}, -1, 1000, 1, 2, 2},
            {{"FirstLayerHeight", "ZAdjust"}, -1, 1000, 1, 3, 3},
            {{"HShellType", "HShellDensity", "HShellMinLineLen", "HShellAngle"}, 3, 0, 1, 1, 1},
            {{"HShellAngleInc"}, 3, 1, 1, 9, 7},
            {{"HShellCnt", "VShellOffset", "HShellThickness"}, 3, 1000, 1, 4, 4},
            {{"VShellCnt", "VShellThickness"}, 12, 1000, 1, 5, 4},
            {{"InfillType", "InfillDensity", "InfillThickness", "InfillAngle", "InfillAngleInc"}, 4, 1000, 1, 6, 5},
            {{"OuterHair"}, 9, 0, 1, 7, 6},
            {{"InnerHair"}, 10, 0, 1, 8, 6},
            {{"SkirtEnable", "SkirtOffset", "SkirtMinLength", "SkirtMinCount", "BrimEnable", "BrimCount", "BrimSize"},
             7,
             0,
             1,
             10,
             6},
            // The preview draws the raft keys up to the raft row under the cursor instead of a fixed layer.
            {{"RaftEnable", "RaftOffset", "RaftConfig"}, 13, 0, 1, 10, 6},
            {{"PathSmoothing", "RepairCorners", "LoopFillOverlap"}, 12, 0, 1, 11, 5},
            {{"InitialLayerCnt", "InitialLayerSpeed"}, -1, 1000, 3, 12, 6},
            {{"MinLayerTime"}, -1, 1000, 3, 13, 6},
        };
        for (const Group &g : groups)
            for (const QByteArray &key : g.keys)
                records.insert(key, {"testobj", g.highlight, g.layer, g.colorMode, view(g.camera), cut(g.planes)});
        // These keys are known but have nothing to slice. Their empty records make hintPreview
        // return a record without an object, where an unknown key gives null, so a caller can tell
        // the two apart.
        const char *const withoutPreview[] = {"PolyFillerAlg",
                                              "PerimeterGap",
                                              "FilamentDiameter",
                                              "ExtruderSpeedRatio",
                                              "FirstLayerExtruderSpeedRatio",
                                              "DrawSpeed",
                                              "FirstLayerDrawSpeed",
                                              "TravelSpeed",
                                              "TravelMinDist",
                                              "TravelHeight",
                                              "TravelRetract",
                                              "TravelPrime",
                                              "WipeLength",
                                              "WipeSpeed",
                                              "LayerStartPos",
                                              "AlternatingLoopDir",
                                              "GCodeHeader",
                                              "GCodeFooter",
                                              "HeadTempEnabled",
                                              "HeadTemp",
                                              "BedTempEnabled",
                                              "BedTemp",
                                              "FanEnable",
                                              "FanFirstLayer",
                                              "FanSecondLayer",
                                              "FanNthLayer",
                                              "FanN"};
        for (const char *key : withoutPreview)
            records.insert(key, HintPreview());
        // V14 is used here alone; no group refers to it.
        feedRate = {QByteArray(), 0, 0, 0, view(14), cut(6)};
    }

    QHash<QByteArray, HintPreview> records; // never changed after construction: the preview keeps addresses
    // Stays at its defaults: no object, camera or planes. Its identity matters, not its content.
    HintPreview factors;
    HintPreview feedRate;
};

const PreviewTable &table()
{
    // Built at the first call and kept until the program ends, so the pointers and references
    // handed out below stay valid. The language also guarantees that threads arriving together
    // build it only once.
    static const PreviewTable t;
    return t;
}

// Ten types, each with the prefix "FF" or "EF", make the twenty factor keys. A new type must be
// added here, or its keys are treated as unknown.
const char *const factorTypes[] = {"Perimeter",   "Loop",  "HShell", "Infill",    "Support",
                                   "SoftSupport", "Skirt", "Raft",   "OuterHair", "InnerHair"};

// Accepts a prefix followed by exactly one of the type names, case included: "EFInnerHair" passes,
// "FFinfill" and a bare "FF" do not. The hint page, in contrast, is searched without regard to
// case.
bool isFactorKey(const QByteArray &key)
{
    if (!key.startsWith("FF") && !key.startsWith("EF"))
        return false;
    const QByteArray type = key.mid(2);
    return std::any_of(std::begin(factorTypes), std::end(factorTypes), [&](const char *t) { return type == t; });
}

} // namespace

const HintPreview *hintPreview(const QByteArray &key)
{
    // Factor keys are not in the hash, so they have to be caught before the lookup, which would
    // return null for them.
    if (isFactorKey(key))
        return &table().factors;
    const auto it = table().records.constFind(key);
    // Hands out the address of the value inside the hash, which holds only as long as the hash is
    // not modified.
    return it == table().records.constEnd() ? nullptr : &it.value();
}

const HintPreview &factorHintPreview()
{
    // Must be the same object that hintPreview returns for factor keys, since hintText compares
    // the two addresses.
    return table().factors;
}

const HintPreview &feedRatePreview()
{
    return table().feedRate;
}
