#pragma once
// The two presets that the dialog tests store: A with 33 % infill, B with 10 %, every other value the default.
#include "slicer/model/presets.h"
#include "slicer/model/slicerparams.h"

struct TwoPresets
{
    SlicerParams a, b;
    SlicerPresets presets; // A and B stored
};

inline TwoPresets twoPresets()
{
    TwoPresets t;
    t.a.InfillDensity = 0.33f;
    t.b.InfillDensity = 0.1f;
    t.presets.StorePreset("A", t.a);
    t.presets.StorePreset("B", t.b);
    return t;
}
