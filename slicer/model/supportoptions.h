#pragma once
// What support generation is told of the print it makes columns for.
#include <limits>

class SlicerParams;
struct WorkArea;

// What generated supports are made for: the columns' spacing and the overhang angle, how the print lays the lines
// that the columns carry, and the plate they stand on.
struct SupportOptions
{
    float spacing = 0;             // mm: columns of this diameter stand on a grid of twice that pitch
    float angle = 0;               // degrees: 0 asks for support under every downward-facing triangle, 90 under none
    float lineWidth = 0.4f;        // the width of the lines that the print lays (the settings' extrusion width)
    float layerHeight = 0.2f;      // the height of the print's layers above the first
    float firstLayerHeight = 0.2f; // the height of its first layer
    // The build volume in plan about the bed's centre (width along x, depth along z): every column's square lies
    // within it. Unbounded by default.
    float plateWidth = std::numeric_limits<float>::infinity();
    float plateDepth = std::numeric_limits<float>::infinity();
};

// The step of the slicing timing table that support generation is timed under.
constexpr char supportGenerationStep[] = "GenerateSupports";

// The options for columns of that spacing under overhangs steeper than angle, for a print with these settings on the
// plate of that build volume.
SupportOptions supportOptions(float spacing, float angle, const SlicerParams &params, const WorkArea &area);
