/*
 * Turns a program's layers and lines and the build volume into plain numbers for the controls,
 * touching no widget. Clip values come in as slider positions across the scene and leave as planes
 * relative to the machine origin. The functions keep no state, so a caller must ask again when the
 * program or the volume changes.
 */
#include "slicer/editor/gcodepanel.h"

#include "common/utils.h"
#include "slicer/view/gcodemodel.h"

#include <algorithm>
#include <cmath>

ControlRange layerControlRange(int layerCount)
{
    ControlRange r;
    r.maximum = std::max(layerCount - 1, 0);
    r.value = r.maximum;
    r.enabled = layerCount > 0;
    return r;
}

ControlRange lineControlRange(const GCodeModel &model, int layer)
{
    ControlRange r;
    if (layer < 0 || layer >= model.layerCount())
        return r;
    const GCodeLayer &l = model.layer(layer);
    r.minimum = l.firstLine;
    r.maximum = l.lastLine;
    r.value = l.lastLine;
    r.enabled = true;
    return r;
}

int firstVisibleLayer(int layer, int highestLayer, int additionalPercent)
{
    // With layer 50, highest layer 200 and 30 percent, 60 layers are taken off and the result is
    // -10.
    return layer - roundToInt(float(highestLayer * additionalPercent) / 100.0f);
}

void clipRanges(const WorkArea &area, ControlRange ranges[3])
{
    // Rounded outwards so that whole-number sliders reach both edges: a width of 205 gives -103 to
    // 103.
    ranges[0].minimum = int(std::floor(-area.width / 2));
    ranges[0].maximum = int(std::ceil(area.width / 2));
    ranges[1].minimum = int(std::floor(-area.depth / 2));
    ranges[1].maximum = int(std::ceil(area.depth / 2));
    ranges[2].minimum = 0;
    ranges[2].maximum = int(std::ceil(area.height));
}

SectionPlanes sectionPlanesFrom(bool enabled, const ClipControl controls[3], const WorkArea &area)
{
    SectionPlanes s;
    s.enabled = enabled;
    const float extents[3] = {area.width, area.depth, area.height};
    const int sideByIndex[3] = {0, -1, 1};
    for (int i = 0; i < 3; ++i) {
        const ClipControl &c = controls[i];
        s.side[i] = sideByIndex[std::clamp(c.sideIndex, 0, 2)];
        s.pos[i] = mapRange(float(c.value), float(c.minimum), float(c.maximum), 0, extents[i]);
    }
    // The sliders run across the scene; the planes are cut in the machine's frame.
    s.pos[0] -= area.originX;
    s.side[0] = int(float(s.side[0]) * area.dirX);
    // Depth runs against the slider, so the position is taken from the origin and the side changes
    // sign with it: index 2 gives 1, and with dirZ 1 it ends as -1.
    s.pos[1] = area.originZ - s.pos[1];
    s.side[1] = int(-(float(s.side[1]) * area.dirZ));
    return s;
}

int clipSceneAxis(int pair)
{
    const int axes[3] = {0, 2, 1};
    return axes[std::clamp(pair, 0, 2)];
}

Box3f clipHoverMarker(const WorkArea &area, int sceneAxis, float value)
{
    Box3f b(V3f(-area.width / 2, 0, -area.depth / 2), V3f(area.width / 2, area.height, area.depth / 2));
    float *lo[3] = {&b.min.x, &b.min.y, &b.min.z};
    float *hi[3] = {&b.max.x, &b.max.y, &b.max.z};
    *lo[sceneAxis] = value;
    *hi[sceneAxis] = value;
    return b;
}
