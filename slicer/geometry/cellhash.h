#pragma once
// The one hash of the spatial indexes: of a cell of a grid in space or in the plan, and the multiplier that spreads
// a key over the top bits of a table's hash.
#include <QtGlobal>

// 2^64 over the golden ratio: any bit of a key moves the top bits of the product.
constexpr quint64 hashMultiplier = 0x9E3779B97F4A7C15ull;

// The key of a cell of a grid in space, or in the plan (z = 0): 21 bits of each coordinate, then steps that lose no
// bit, so that no two cells within a million cells of each other share it.
inline quint64 cellKey(qint64 x, qint64 y, qint64 z = 0)
{
    const quint64 key = (quint64(x) & 0x1FFFFF) << 42 | (quint64(y) & 0x1FFFFF) << 21 | (quint64(z) & 0x1FFFFF);
    return (key ^ key >> 29) * hashMultiplier;
}
