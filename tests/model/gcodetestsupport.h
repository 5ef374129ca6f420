#pragma once
// Small fixtures for the G-code writer tests: a raster frame in which one pixel is half a millimetre and
// machine coordinates equal world coordinates, and paths given in machine millimetres.
#include "slicer/geometry/polyline.h"
#include "slicer/model/gcodewriter.h"
#include "slicer/model/slicerparams.h"
#include "slicer/model/workarea.h"

#include <QList>
#include <QStringList>
#include <initializer_list>
#include <ostream>

// Readable QStrings in test failure messages.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace gcodetest {

const V2f rasterScale(0.5f, 0.5f);
const V2f rasterOrigin(-100, -100);
const float pixelEw = 0.333f;

inline WorkArea workArea()
{
    WorkArea wa;
    wa.width = 200;
    wa.height = 200;
    wa.depth = 200;
    wa.originX = 0; // machine origin at the bed corner, axes along the world's
    wa.originZ = 0;
    wa.dirX = 1;
    wa.dirZ = 1;
    return wa;
}

// A path through the given machine positions (millimetres).
inline PolyLine path(SegType type, std::initializer_list<V2f> mm, bool closed = false, bool retract = false)
{
    PolyLine p;
    p.segType = type;
    p.closed = closed;
    p.retract = retract;
    for (const V2f &m : mm)
        p.addPoint(m * 2.0f);
    return p;
}

inline QByteArray layer(const SlicerParams &params, int index, const QList<PolyLine> &paths, float zOffset = 0)
{
    return writeLayerGCode(params, index, paths, rasterScale, rasterOrigin, workArea(), pixelEw, zOffset);
}

inline QStringList lines(const QByteArray &gcode)
{
    QStringList l = QString::fromLatin1(gcode).split(QStringLiteral("\r\n"));
    if (!l.isEmpty() && l.last().isEmpty())
        l.removeLast();
    return l;
}

// The lines that begin with prefix.
inline QStringList linesStarting(const QByteArray &gcode, const QString &prefix)
{
    QStringList out;
    for (const QString &line : lines(gcode))
        if (line.startsWith(prefix))
            out.append(line);
    return out;
}

} // namespace gcodetest
