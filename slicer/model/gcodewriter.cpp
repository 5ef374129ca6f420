#include "slicer/model/gcodewriter.h"

#include "common/files.h"
#include "common/strnum.h"
#include "common/utils.h"
#include "slicer/model/layerheights.h"
#include "slicer/model/slicerparams.h"
#include "slicer/model/workarea.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {

// Appends a literal with its known length.
template<int N> inline void put(QByteArray &out, const char (&text)[N])
{
    out.append(text, N - 1);
}

// Feeds are whole numbers. Speeds come from user settings: an infinite or not-a-number feed (a speed of 0 in
// a divisor, a huge value in a preset file) must not reach the integer conversion.
float finiteFeed(float feed)
{
    return std::isnan(feed) ? 0.0f : clamp(feed, -2147483520.0f, 2147483520.0f);
}

// Truncated toward zero, as the drawing feeds are written.
int truncatedFeed(float feed)
{
    return int(finiteFeed(feed));
}

// Halves toward plus infinity, as the travel, vertical, retract and wipe feeds are written.
int roundedFeed(float feed)
{
    return roundToInt(finiteFeed(feed));
}

bool isOneOf(int type, std::initializer_list<int> types)
{
    return std::find(types.begin(), types.end(), type) != types.end();
}

// Raster pixels to machine millimetres.
struct MachineFrame
{
    float scaleX, scaleY, offsetX, offsetY;

    MachineFrame(V2f rasterScale, V2f rasterOrigin, const WorkArea &wa)
        : scaleX(rasterScale.x * wa.dirX), scaleY(rasterScale.y * wa.dirZ),
          offsetX(rasterOrigin.x * wa.dirX - (wa.originX - wa.width * 0.5f) * wa.dirX),
          offsetY(rasterOrigin.y * wa.dirZ - (wa.originZ - wa.depth * 0.5f) * wa.dirZ)
    {
    }
    V2f map(V2f p) const { return V2f(p.x * scaleX + offsetX, p.y * scaleY + offsetY); }
};

// One G-code line, written word by word in the order of the calls; its line end follows when it goes out of
// scope (at the end of the statement for a temporary). Every move of a layer goes through it.
class MoveLine
{
public:
    template<int N> MoveLine(QByteArray &out, const char (&command)[N]) : out(out) { put(out, command); }
    ~MoveLine() { put(out, "\r\n"); }
    MoveLine(const MoveLine &) = delete;
    MoveLine &operator=(const MoveLine &) = delete;

    MoveLine &feed(int f)
    {
        put(out, " F");
        appendInt(out, f);
        return *this;
    }
    MoveLine &xy(V2f to)
    {
        put(out, " X");
        appendFloat(out, to.x);
        put(out, " Y");
        appendFloat(out, to.y);
        return *this;
    }
    MoveLine &z(float value)
    {
        put(out, " Z");
        appendFloat(out, value);
        return *this;
    }
    MoveLine &e(float value)
    {
        put(out, " E");
        appendFloat(out, value);
        return *this;
    }

private:
    QByteArray &out;
};

class LayerWriter
{
public:
    LayerWriter(const SlicerParams &params, int layer, const QList<PolyLine> &paths, const MachineFrame &frame,
                float pixelEw, float zOffset);

    // One pass over the paths at that speed factor into out (emptied first); returns the extruding time,
    // counted up to MinLayerTime.
    float pass(QByteArray &out, float factor);

    float initialSpeedFactor;

private:
    // The layer comment, units, modes and fan.
    void head(QByteArray &out);
    // A travel path: retract, wipe and lift when a lift is pending, its moves, then down and prime.
    void travel(QByteArray &out, const PolyLine &path);
    // An extruding path: its type comment when the type changes, the travel to its start, its moves, and the
    // wipe and lift it leaves pending.
    void extrude(QByteArray &out, const PolyLine &path);
    // The travel to an extruding path's start p0: lifted when a lift is pending and p0 is far, else a plain move
    // unless p0 is where the head is.
    void approach(QByteArray &out, V2f p0);
    // Before and after a lifted travel.
    void liftOff(QByteArray &out);
    void setDown(QByteArray &out);
    void setType(int type);
    void retract(QByteArray &out);
    void prime(QByteArray &out);
    void moveE(QByteArray &out);
    void moveZ(QByteArray &out, float height);
    void g0To(QByteArray &out, int feed, V2f to);
    void flushWipe(QByteArray &out);
    void updateWipe(const PolyLine &path);

    const SlicerParams &p;
    const int layer;
    const QList<PolyLine> &paths;
    const MachineFrame &frame;
    const float pixelEw;
    bool firstLayer;
    int travelF, verticalF, retractF, wipeF;
    float drawF, wipePx;
    int fan;
    float z, zHop, ePerMm;

    // State of one pass.
    float speedFactor = 1;
    float layerTime = 0;
    float e = 0;
    int currentType = Unknown;
    float eType = 0, feedType = 0, secPerMm = 0;
    V2f last;
    bool firstMove = true;
    bool liftPending = true;
    bool wipePending = false;
    V2f wipe;
};

LayerWriter::LayerWriter(const SlicerParams &params, int layer, const QList<PolyLine> &paths, const MachineFrame &frame,
                         float pixelEw, float zOffset)
    : p(params), layer(layer), paths(paths), frame(frame), pixelEw(pixelEw)
{
    // With a raft below, no object layer is the first layer.
    firstLayer = zOffset == 0 && layer == 0;
    travelF = roundedFeed(p.TravelSpeed * 60);
    verticalF = roundedFeed(p.VerticalSpeed * 60);
    retractF = roundedFeed(p.RetractSpeed * 60);
    wipeF = roundedFeed(p.WipeSpeed * 60);
    drawF = (firstLayer ? p.FirstLayerDrawSpeed : p.DrawSpeed) * 60;
    wipePx = p.WipeLength / pixelEw;

    initialSpeedFactor = 1.0f;
    if (p.InitialLayerCnt >= 1)
        initialSpeedFactor =
            std::min(mapRange(float(layer), 0, float(p.InitialLayerCnt), p.InitialLayerSpeed, 1.0f), 1.0f);

    if (layer == 0)
        fan = p.FanFirstLayer;
    else if (layer == 1)
        fan = p.FanSecondLayer;
    else if (layer >= p.FanN)
        fan = p.FanNthLayer;
    else
        fan = roundToInt(mapRange(float(layer), 1, float(p.FanN), float(p.FanSecondLayer), float(p.FanNthLayer)));

    const LayerHeights heights(p.LayerHeight, p.FirstLayerHeight);
    z = heights.printHeight(layer, zOffset) + p.ZAdjust;
    zHop = p.TravelHeight + z;
    const float layerH = heights.thickness(layer);
    const float radius = p.FilamentDiameter * 0.5f;
    const float ratio = firstLayer ? p.FirstLayerExtruderSpeedRatio : p.ExtruderSpeedRatio;
    ePerMm = layerH * p.ExtrusionWidth / (radius * radius * 3.1415927f) * (ratio * 0.01f);
}

void LayerWriter::setType(int type)
{
    currentType = type;
    // A value beyond the factor tables would read past them; such a path gets the plain rate.
    const int factor = type >= 0 && type < SlicerParams::FactorCount ? type : int(Unknown);
    eType = p.EFactor[factor] * ePerMm;
    if (type == HShell && p.HShellType == 0)
        eType /= p.HShellDensity; // parallel shell lines are spread by the density, so each carries more
    feedType = p.FFactor[factor] * drawF * speedFactor;
    secPerMm = 60 / feedType;
}

void LayerWriter::moveE(QByteArray &out)
{
    MoveLine(out, "G0").feed(retractF).e(e);
}

void LayerWriter::retract(QByteArray &out)
{
    if (p.TravelRetract <= 0)
        return;
    e -= p.TravelRetract;
    moveE(out);
}

void LayerWriter::prime(QByteArray &out)
{
    if (p.TravelPrime <= 0)
        return;
    e += p.TravelPrime;
    moveE(out);
}

void LayerWriter::moveZ(QByteArray &out, float height)
{
    MoveLine(out, "G0").feed(verticalF).z(height);
}

void LayerWriter::g0To(QByteArray &out, int feed, V2f to)
{
    MoveLine(out, "G0").feed(feed).xy(to);
}

void LayerWriter::flushWipe(QByteArray &out)
{
    if (!wipePending)
        return;
    g0To(out, wipeF, wipe);
    wipePending = false;
}

// The layer's first travel writes its Z even without a travel height: that is where the head reaches this
// layer's height.
void LayerWriter::liftOff(QByteArray &out)
{
    retract(out);
    flushWipe(out);
    if (p.TravelHeight > 0 || firstMove)
        moveZ(out, zHop);
}

void LayerWriter::setDown(QByteArray &out)
{
    if (p.TravelHeight > 0)
        moveZ(out, z);
    prime(out);
}

// After an outer wall, support, skirt or raft line the nozzle moves on along the path's end without
// extruding, so the string of material it pulls stays on the part.
void LayerWriter::updateWipe(const PolyLine &path)
{
    wipePending = false;
    const QVector<V2f> &pts = path.points;
    const int n = pts.size();
    if (!(wipePx > 0) || n < 2 || !isOneOf(path.segType, {Perimeter, Support, Skirt, Raft, OuterHair}))
        return;
    V2f dir = normalize(pts[n - 1] - pts[n - 2]);
    if (path.segType == Perimeter && path.closed) {
        // A closed wall ends where it began: wipe inward, between the directions of its two ends.
        const V2f inward = (perpCW(normalize(pts[1] - pts[0])) + perpCW(dir)) * 0.5f;
        dir = inward.x == 0 && inward.y == 0 ? inward : normalize(inward);
    }
    const V2f w = frame.map(pts[n - 1] - dir * wipePx);
    // A zero-length end segment gives no direction.
    if (std::isnan(w.x))
        return;
    wipe = w;
    wipePending = true;
}

void LayerWriter::head(QByteArray &out)
{
    put(out, "; ------------------------------------\r\n; Layer #");
    appendInt(out, layer);
    put(out, "\r\n; ------------------------------------\r\nG21 ; mm\r\nG90 ; abs\r\nG92 E0 ; reset extr\r\n");
    if (p.FanEnable) {
        put(out, "M106 S");
        appendInt(out, fan > 0 ? fan : 0);
        put(out, "\r\n");
    }
}

void LayerWriter::travel(QByteArray &out, const PolyLine &path)
{
    const QVector<V2f> &pts = path.points;
    if (pts.size() < 2) // point 0 is where the head already is
        return;
    if (path.retract)
        liftPending = true;
    if (liftPending)
        liftOff(out);
    flushWipe(out);
    for (int i = 1; i < pts.size(); ++i) {
        last = frame.map(pts[i]);
        if (i == 1)
            g0To(out, travelF, last);
        else
            MoveLine(out, "G0").xy(last);
    }
    if (liftPending)
        setDown(out);
    firstMove = false;
    liftPending = false;
}

void LayerWriter::approach(QByteArray &out, V2f p0)
{
    const float d = (p0 - last).length();
    if (liftPending && d > p.TravelMinDist) {
        liftOff(out);
        g0To(out, travelF, p0);
        setDown(out);
    } else if (d > 0.05f) {
        flushWipe(out);
        MoveLine(out, "G0").xy(p0).feed(travelF);
    }
    last = p0;
    firstMove = false;
}

void LayerWriter::extrude(QByteArray &out, const PolyLine &path)
{
    const int type = path.segType;
    const QVector<V2f> &pts = path.points;
    const int n = pts.size();
    if (n == 0)
        return;
    if (type != currentType) {
        setType(type);
        put(out, ";segType:");
        out.append(segTypeName(type));
        put(out, "\r\n");
    }
    approach(out, frame.map(pts[0]));

    const bool hasWidths = path.w.size() == n;
    const float halfPixelEw = pixelEw * 0.5f;
    for (int i = 1; i < n; ++i) {
        const V2f m = frame.map(pts[i]);
        const float s = (m - last).length();
        e += hasWidths ? s * eType * path.w[i] * halfPixelEw : s * eType;
        if (layerTime < p.MinLayerTime)
            layerTime += s * secPerMm;
        last = m;
        MoveLine line(out, "G1");
        if (i == 1)
            line.feed(truncatedFeed(feedType));
        line.xy(m).e(e);
    }

    updateWipe(path);
    liftPending = path.retract || isOneOf(type, {Support, OuterHair, Skirt, Raft}) || wipePending;
}

float LayerWriter::pass(QByteArray &out, float factor)
{
    out.clear();
    speedFactor = factor;
    layerTime = 0;
    e = 0;
    last = V2f(-9999, -9999);
    firstMove = true;
    liftPending = true;
    wipePending = false;
    // Paths of type Unknown are not made by the pipeline; should one come, it is written at the plain rate.
    setType(Unknown);

    head(out);
    for (const PolyLine &path : paths) {
        if (wipePending && currentType == Perimeter && isOneOf(path.segType, {OuterHair, HShell, Infill}))
            wipePending = false; // these are printed inside the wall just made, where a wipe would cross them
        if (path.segType == Travel)
            travel(out, path);
        else
            extrude(out, path);
    }
    flushWipe(out);
    return layerTime;
}

void appendLine(QByteArray &out, const char *command, int value, const char *comment)
{
    out.append("\r\n");
    out.append(command);
    appendInt(out, value);
    out.append(comment);
}

} // namespace

QByteArray writeLayerGCode(const SlicerParams &params, int layer, const QList<PolyLine> &paths, V2f rasterScale,
                           V2f rasterOrigin, const WorkArea &workArea, float pixelEw, float zOffset)
{
    QByteArray out;
    if (paths.isEmpty())
        return out;
    const MachineFrame frame(rasterScale, rasterOrigin, workArea);
    LayerWriter writer(params, layer, paths, frame, pixelEw, zOffset);
    const float f0 = writer.initialSpeedFactor;
    const float layerTime = writer.pass(out, f0);
    // A time that is not a number (a zero speed) is taken as long enough rather than rescaled by it.
    if (!(layerTime < params.MinLayerTime))
        return out;
    // Slow down from the factor the time was measured with, so that the layer takes MinLayerTime.
    const float factor = clamp(f0 * layerTime / std::max(params.MinLayerTime, 0.1f), 0.025f, 1.0f);
    writer.pass(out, factor);
    return out;
}

QByteArray normalizeLineEnds(const QByteArray &text)
{
    // CR LF first, so that a lone CR among LF line ends still breaks its line instead of joining two lines.
    QByteArray out = text;
    out.replace("\r\n", "\n");
    out.replace('\r', '\n');
    out.replace("\n", "\r\n");
    return out;
}

QByteArray gcodeHeader(const SlicerParams &params, const QByteArray &raftGCode)
{
    QByteArray out = normalizeLineEnds(params.GCodeHeader);
    if (params.BedTempEnabled) {
        if (params.BedTemp > 60) {
            // Heat to 60 and wait, then let the bed go on heating while the head heats.
            appendLine(out, "M190 S", 60, " ;set and wait bed temperature");
            appendLine(out, "M140 S", params.BedTemp, " ;set bed temperature");
        } else {
            appendLine(out, "M190 S", params.BedTemp, " ;set and wait bed temperature");
        }
    }
    if (params.HeadTempEnabled)
        appendLine(out, "M109 S", params.HeadTemp, " ;set and wait head temperature");
    // The bed went on heating meanwhile: the first layer waits until it is there.
    if (params.BedTempEnabled && params.BedTemp > 60)
        appendLine(out, "M190 S", params.BedTemp, " ;set and wait bed temperature");
    if (!raftGCode.isEmpty()) {
        out.append("\r\n");
        out.append(raftGCode);
    }
    return out;
}

QByteArray gcodeFooter(const SlicerParams &params)
{
    QByteArray out = normalizeLineEnds(params.GCodeFooter);
    if (params.HeadTempEnabled)
        out.append("\r\nM104 S0 ;turn off head heater");
    if (params.BedTempEnabled)
        out.append("\r\nM140 S0 ;turn off bed heater");
    if (params.FanEnable)
        out.append("\r\nM106 S0");
    out.append("\r\n;Stratel_Settings=");
    // The settings as printed: of several first-layer extras asked for, only one was built.
    SlicerParams printed = params;
    printed.keepPrintedFirstLayerExtra();
    out.append(qCompress(printed.toJson(), 9).toBase64());
    return out;
}

QByteArray frameLayerGCode(const QByteArray &block, int layerIndex, int layerCount, const SlicerParams &params,
                           const QByteArray &raftGCode, const QStringList &notes)
{
    QByteArray out;
    if (layerIndex == 0) {
        out.append("; GCode generated by Stratel\r\n");
        for (const QString &note : QStringList(params.firstLayerExtraNote()) + notes)
            if (!note.isEmpty())
                out.append("; " + note.toUtf8() + "\r\n");
        out.append(gcodeHeader(params, raftGCode));
        out.append("\r\n");
    }
    out.append(block);
    if (layerIndex == layerCount - 1) {
        out.append("\r\n");
        out.append(gcodeFooter(params));
        out.append("\r\n");
    }
    return out;
}

bool saveGCode(const QString &path, const QByteArray &gcode, QString *reason)
{
    return writeFile(path, gcode, reason);
}
