#pragma once
// Cutting the scene into layers (Project::SliceFaces): every triangle of the objects and of the support
// columns becomes one 2D segment per layer that it crosses, in the layer's (x, z) plane, in millimetres.
#include "slicer/geometry/vecmath.h"

class Project;

// The most layers a slice may have; a smaller layer height for the scene is refused.
constexpr int maxSliceLayers = 1000000;

// A triangle with two corners at one height, cut as the parallelogram it spans with its fourth corner.
// Throws "FATAL error: paralelogramProcess() invalid input" when no two corners share a height.
void paralelogramProcess(Project &project, V3f a, V3f b, V3f c);
