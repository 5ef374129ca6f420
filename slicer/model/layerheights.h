#pragma once
// The heights of a slice's layers: where each layer is cut from the meshes, the height its record keeps, its
// thickness and the height the nozzle prints it at. Triangle slicing and the G-code writer both take them
// from here, so that one expression, and with it one rounding, serves both.
#include <cmath>

struct LayerHeights
{
    float layerHeight;      // every layer above the first, mm
    float firstLayerHeight; // mm
    float bottom;           // base of the lowest layer, mm; the writer prints from 0
    float invLayerHeight;   // 1 / layerHeight: layer coordinates are products with it, not quotients

    LayerHeights(float layerHeight, float firstLayerHeight, float bottom = 0)
        : layerHeight(layerHeight), firstLayerHeight(firstLayerHeight), bottom(bottom), invLayerHeight(1 / layerHeight)
    {
    }

    // The layer coordinate of a height, in double precision then rounded: layer k is cut where it equals k,
    // at bottom + (k + 0.5) * layerHeight.
    float layerCoord(float y) const { return float((double(y) - double(bottom)) * double(invLayerHeight) - 0.5); }
    // The first layer and as many above it as reach up to top; a float, so that an absurd count can be refused
    // before it becomes an int.
    float layersUpTo(float top) const { return 1 + std::ceil((top - bottom - firstLayerHeight) * invLayerHeight); }
    // The height of layer k's middle as its record keeps it.
    float middle(int k) const
    {
        return k == 0 ? firstLayerHeight * 0.5f : (float(k) - 0.5f) * layerHeight + (bottom + firstLayerHeight);
    }
    float thickness(int k) const { return k == 0 ? firstLayerHeight : layerHeight; }
    // The nozzle height over the bed for layer k, lifted by zOffset (a raft below).
    float printHeight(int k, float zOffset) const { return layerHeight * float(k) + (firstLayerHeight + zOffset); }
};
