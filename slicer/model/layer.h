#pragma once
// The record of one layer of a slice: its cut segments, which stay in the project after slicing, and the
// work lists and G-code that exist only while the layer's batch is processed.
#include "slicer/geometry/polyline.h"
#include "slicer/geometry/vecmath.h"
#include "slicer/model/contourgroup.h"

#include <QByteArray>
#include <QList>
#include <QVector>

class Project;

struct Layer
{
    Project *project = nullptr;
    int index = 0;
    float z = 0;                 // height of the layer's middle, mm
    QVector<Seg2f> objectSegs;   // the objects' triangles cut at this layer, (x, z) in mm
    QVector<Seg2f> supportSegs;  // the support columns cut at this layer
    QList<PolyLine> paths;       // ordered tool paths in raster pixels: what the G-code writer prints
    QList<PolyLine> fills;       // shell, infill and loose hair paths before ordering
    QList<PolyLine> supports;    // support paths before ordering
    QByteArray gcode;            // the layer's G-code block
    QList<ContourGroup> islands; // perimeter loops grouped by island

    // Drops the work lists and G-code; index, z and the segments stay.
    void freeWork()
    {
        paths.clear();
        fills.clear();
        supports.clear();
        islands.clear();
        gcode.clear();
    }
};
