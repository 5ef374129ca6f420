#pragma once
// The heights of a slice's layers: where each layer is cut from the meshes, the height its record keeps, its
// thickness and the height the nozzle prints it at. Triangle slicing, the G-code writer and the check of what
// stands on what all take them from here, so that one expression, and with it one rounding, serves them all.
#include <algorithm>
#include <cmath>

struct LayerHeights
{
    float layerHeight;      // every layer above the first, mm
    float firstLayerHeight; // mm
    float bottom;           // base of the lowest layer, mm; the writer prints from 0
    float invLayerHeight;   // 1 / layerHeight: layer coordinates are products with it, not quotients
    // Where the first layer is cut, in layer coordinates: 0 when it is as thick as the others, below 0 when
    // thicker, above when thinner.
    float firstCut;

    LayerHeights(float layerHeight, float firstLayerHeight, float bottom = 0)
        : layerHeight(layerHeight), firstLayerHeight(firstLayerHeight), bottom(bottom), invLayerHeight(1 / layerHeight),
          firstCut(float(0.5 - double(firstLayerHeight) / (2.0 * double(layerHeight))))
    {
    }

    // Every layer is cut through the middle of its thickness as printed, so that what the nozzle lays there is
    // the model at that height: the first at bottom + firstLayerHeight / 2, layer k above it at
    // bottom + firstLayerHeight + (k - 0.5) * layerHeight.
    float cutHeight(int k) const { return k == 0 ? bottom + firstLayerHeight * 0.5f : middle(k); }
    // The layer coordinate of a height, in double precision then rounded: layer k >= 1 is cut where it equals k,
    // the first layer where it equals firstCut. With both heights alike it is (y - bottom) / layerHeight - 0.5.
    float layerCoord(float y) const
    {
        return float((double(y) - double(bottom) - (double(firstLayerHeight) - double(layerHeight))) *
                         double(invLayerHeight) -
                     0.5);
    }
    float cutCoord(int k) const { return k == 0 ? firstCut : float(k); }
    // The lowest layer cut at or above layer coordinate t, and the lowest cut strictly above it; floats, so
    // that an absurd coordinate is compared before it becomes an int.
    float firstCutFrom(float t) const { return t <= firstCut ? 0.0f : std::max(1.0f, std::ceil(t)); }
    float firstCutAbove(float t) const { return t < firstCut ? 0.0f : std::max(1.0f, std::floor(t) + 1); }
    // The highest layer cut at or below layer coordinate t; -1 when none is.
    float lastCutUpTo(float t) const { return t >= 1 ? std::floor(t) : (t >= firstCut ? 0.0f : -1.0f); }
    // The first layer and as many above it as reach up to top; a float, so that an absurd count can be refused
    // before it becomes an int.
    float layersUpTo(float top) const { return 1 + std::ceil((top - bottom - firstLayerHeight) * invLayerHeight); }
    // The height of layer k's middle as its record keeps it (the first layer's without the bottom).
    float middle(int k) const
    {
        return k == 0 ? firstLayerHeight * 0.5f : (float(k) - 0.5f) * layerHeight + (bottom + firstLayerHeight);
    }
    float thickness(int k) const { return k == 0 ? firstLayerHeight : layerHeight; }
    // The nozzle height over the bed for layer k, lifted by zOffset (a raft below).
    float printHeight(int k, float zOffset) const { return layerHeight * float(k) + (firstLayerHeight + zOffset); }
    // The layer that the nozzle prints at height z (printHeight, written to the thousandth), lifted by zOffset; -1
    // where it prints none.
    int layerPrintedAt(float z, float zOffset) const
    {
        const double k = std::round((double(z) - double(firstLayerHeight + zOffset)) * double(invLayerHeight));
        if (!(k >= 0 && k < double(1 << 30)))
            return -1;
        return std::fabs(printHeight(int(k), zOffset) - z) <= 0.002f ? int(k) : -1;
    }
};
