#pragma once
// Turns the ordered tool paths of a layer into G-code, and builds the program's header and footer around
// the layer blocks. Every line ends with CR LF; decimals are written with three places, feeds as integers.
#include "slicer/geometry/polyline.h"
#include "slicer/geometry/vecmath.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class SlicerParams;
struct WorkArea;

// The block of one layer: layer comment, units and modes, fan, then every path with its travel (retract,
// wipe, lift, prime where needed), type comment and extruding moves. Paths are in raster pixels: pixel p is
// at p * rasterScale + rasterOrigin millimetres in the world, mapped into machine coordinates by workArea.
// pixelEw is a pixel in extrusion widths; zOffset lifts every object layer (the raft's height, else 0).
// A layer printed faster than MinLayerTime is written a second time, slower. No paths give an empty text.
QByteArray writeLayerGCode(const SlicerParams &params, int layer, const QList<PolyLine> &paths, V2f rasterScale,
                           V2f rasterOrigin, const WorkArea &workArea, float pixelEw, float zOffset);

// The text with every line break (CR LF, lone LF or lone CR) made a CR LF.
QByteArray normalizeLineEnds(const QByteArray &text);

// The user's start text, the bed and head heating commands and the raft layers' G-code.
QByteArray gcodeHeader(const SlicerParams &params, const QByteArray &raftGCode);
// The user's end text, heaters and fan off, and the settings line with the parameters as Base64 of the
// compressed JSON (of several first-layer extras enabled, only the one that printed).
QByteArray gcodeFooter(const SlicerParams &params);

// What layer layerIndex of layerCount contributes to the program: its block, with the banner (and a comment on
// which first-layer extra prints when several are enabled, and one for each of the notes) and header in front of
// layer 0 and the footer behind the last layer.
QByteArray frameLayerGCode(const QByteArray &block, int layerIndex, int layerCount, const SlicerParams &params,
                           const QByteArray &raftGCode, const QStringList &notes = QStringList());

// Writes a G-code program to a file (writeFile); false when the file could not be written whole, with the
// system's reason in *reason when given.
bool saveGCode(const QString &path, const QByteArray &gcode, QString *reason = nullptr);
