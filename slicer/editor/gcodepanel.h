#pragma once
// What the G-code panel's controls mean, apart from the widgets: the ranges of the layer and line controls for
// a program, the first layer drawn, and the clip row's ranges, section planes and hover marker for a build
// volume. The main window moves its widgets by these.
#include "slicer/geometry/vecmath.h"
#include "slicer/model/workarea.h"
#include "slicer/view/sectionplanes.h"

class GCodeModel;

// The range and value of a spin box or slider, and whether it is enabled.
struct ControlRange
{
    int minimum = 0;
    int maximum = 0;
    int value = 0;
    bool enabled = false;

    bool operator==(const ControlRange &o) const
    {
        return minimum == o.minimum && maximum == o.maximum && value == o.value && enabled == o.enabled;
    }
};

// The layer controls for a program of layerCount layers: 0 to the last layer, standing on it; disabled and
// 0..0 without layers.
ControlRange layerControlRange(int layerCount);
// The line controls at that layer: its first to its last line, standing on the last; disabled and 0..0 when
// the model has no such layer.
ControlRange lineControlRange(const GCodeModel &model, int layer);
// The lowest layer drawn: layer less additionalPercent of the highest layer; may be negative.
int firstVisibleLayer(int layer, int highestLayer, int additionalPercent);

// One clip control pair: the side box's index (0 off, 1 and 2 the two sides) and the slider.
struct ClipControl
{
    int sideIndex = 0;
    int value = 0;
    int minimum = 0;
    int maximum = 0;
};

// The clip sliders' ranges in millimetres of the scene, in the order X (width), Y (depth), Z (height): X and Y
// around the plate's centre, Z from the plate up. Only minimum and maximum are set.
void clipRanges(const WorkArea &area, ControlRange ranges[3]);
// The section planes of the clip row in the printer's frame (X width, Y depth, Z height).
SectionPlanes sectionPlanesFrom(bool enabled, const ClipControl controls[3], const WorkArea &area);
// The scene axis that a clip pair moves: 0 for X, 2 (the depth) for Y and 1 (the height) for Z.
int clipSceneAxis(int pair);
// The marker of a clip plane at value on that scene axis: the build volume flattened to the plane.
Box3f clipHoverMarker(const WorkArea &area, int sceneAxis, float value);
