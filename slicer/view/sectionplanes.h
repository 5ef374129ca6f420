#pragma once
// The clipping setting: up to one axis-aligned plane per axis, each cutting away one side of the G-code view.
// Together they make one box, the region cut away; a layer loses the part of that box at its height.
#include "slicer/geometry/vecmath.h"

#include <QByteArray>

struct SectionPlanes
{
    bool enabled = false;
    float pos[3] = {}; // plane position on axis 0, 1, 2 (X, Y and Z of the program)
    // Per axis: 0 no plane; negative cuts away everything at or above pos, positive everything at or below.
    int side[3] = {};

    // The region cut away; the zero box when disabled or without a plane.
    Box3f clipBox() const;
    // An indented JSON object: "enabled", "pos0".."pos2", "side0".."side2".
    QByteArray toJson() const;
    // Replaces every field from toJson's form; text that is not a JSON object leaves the record disabled and
    // zero. Missing members read as false or 0; sides are rounded to integers, halves up.
    void fromJson(const QByteArray &json);
};

// The cut rectangle of a layer at height z: the box's x/y rectangle when z lies in its height range, else the
// zero rectangle (nothing cut). The zero box gives the zero rectangle.
Box2f clipRectAtZ(const Box3f &clip, float z);

inline bool isZero(const Box3f &b)
{
    return b == Box3f();
}

inline bool isZero(const Box2f &r)
{
    return r.min.x == 0 && r.min.y == 0 && r.max.x == 0 && r.max.y == 0;
}
