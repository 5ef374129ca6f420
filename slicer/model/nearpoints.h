#pragma once
// Points filed in cubic cells, for the question which of them lie near a point: the corners of a mesh that a file
// rounds apart, the ends of support columns that crowd each other.
#include "slicer/geometry/cellhash.h"
#include "slicer/geometry/pathindex.h"
#include "slicer/geometry/vecmath.h"
#include "slicer/model/meshkeys.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <vector>

// Corners nearer than this (along every axis) are one corner where the triangles that meet there are larger: a
// file that writes each triangle on its own rounds the corners apart, by a float step or by the hundredths of a
// millimetre that its decimals keep.
constexpr float cornerReach = 0.04f; // mm

// Points with a number each, in cells of a fixed side: a point lies in one cell, and the points within a reach of a
// point lie in the cells that the reach's cube about it meets: at most eight where the reach is no more than half
// the side, at most 27 where it is the side. A point that is not finite is filed in no cell and is near nothing.
class NearPoints
{
public:
    // expected: about how many points will be filed, so that the storage is made once.
    explicit NearPoints(float side, size_t expected = 0) : side(side)
    {
        filed.reserve(expected);
        if (expected == 0)
            return;
        tableBits = 10;
        while ((size_t(1) << tableBits) < 2 * expected)
            ++tableBits;
        table.assign(size_t(1) << tableBits, Slot{0, -1});
    }

    void add(const V3f &p, int id)
    {
        if (!isFinite(p))
            return;
        if (2 * (cells + 1) > table.size())
            grow();
        Slot &slot = slotOf(cellKey(cellOf(p.x), cellOf(p.y), cellOf(p.z)));
        if (slot.head < 0)
            ++cells;
        filed.push_back({p, id, slot.head});
        slot.head = int(filed.size() - 1);
    }

    // Takes back the point p that add was given with id.
    void remove(const V3f &p, int id)
    {
        if (!isFinite(p) || table.empty())
            return;
        const Slot *slot = find(cellKey(cellOf(p.x), cellOf(p.y), cellOf(p.z)));
        for (int c = slot ? slot->head : -1; c >= 0; c = filed[size_t(c)].next)
            if (filed[size_t(c)].id == id && filed[size_t(c)].p == p) {
                filed[size_t(c)].id = removed;
                return;
            }
    }

    // Calls visit(id, q) for each filed point q within reach (no more than the side) of p along every axis, until
    // it returns false; whether it never did.
    template<typename Visit> bool forEachWithin(const V3f &p, float reach, const Visit &visit) const
    {
        return forEachCell(p, reach, [&](quint64 key) {
            const Slot *slot = find(key);
            for (int c = slot ? slot->head : -1; c >= 0; c = filed[size_t(c)].next) {
                const Filed &f = filed[size_t(c)];
                if (f.id != removed && std::fabs(f.p.x - p.x) <= reach && std::fabs(f.p.y - p.y) <= reach &&
                    std::fabs(f.p.z - p.z) <= reach && !visit(f.id, f.p))
                    return false;
            }
            return true;
        });
    }

    // Asks the memory for the table slots that forEachWithin(p, reach) starts from: the cells of points far apart
    // lie anywhere in the table, and a loop over many points waits on each unless it asks a few points ahead.
    void prefetchWithin(const V3f &p, float reach) const
    {
        forEachCell(p, reach, [&](quint64 key) {
            __builtin_prefetch(&table[slotFor(key)]);
            return true;
        });
    }

private:
    struct Filed
    {
        V3f p;
        int id, next; // the point filed before in the same cell, -1 for none
    };
    struct Slot
    {
        quint64 key;
        int head; // -1: free
    };
    static constexpr int removed = -1 - (1 << 30);

    // Calls visit(key) for the key of each cell that the cube of reach about p meets, until it returns false;
    // whether it never did.
    template<typename Visit> bool forEachCell(const V3f &p, float reach, const Visit &visit) const
    {
        if (table.empty() || !isFinite(p))
            return true;
        const qint64 x0 = cellOf(p.x - reach), x1 = cellOf(p.x + reach), y0 = cellOf(p.y - reach),
                     y1 = cellOf(p.y + reach), z0 = cellOf(p.z - reach), z1 = cellOf(p.z + reach);
        for (qint64 x = x0; x <= x1; ++x)
            for (qint64 y = y0; y <= y1; ++y)
                for (qint64 z = z0; z <= z1; ++z)
                    if (!visit(cellKey(x, y, z)))
                        return false;
        return true;
    }

    // Clamped: a coordinate far beyond any bed, or one that no integer holds, still has a cell.
    qint64 cellOf(float v) const { return CellGrid::cellNumber(double(v) / double(side)); }

    // The key's top bits, which its every bit moves: the bottom ones of a product follow the bottom ones of the cell
    // alone, and the cells of a mesh then crowd a few runs of the table.
    size_t slotFor(quint64 key) const { return size_t(key >> (64 - tableBits)); }

    const Slot *find(quint64 key) const
    {
        for (size_t i = slotFor(key); table[i].head >= 0; i = (i + 1) & (table.size() - 1))
            if (table[i].key == key)
                return &table[i];
        return nullptr;
    }

    Slot &slotOf(quint64 key)
    {
        size_t i = slotFor(key);
        while (table[i].head >= 0 && table[i].key != key)
            i = (i + 1) & (table.size() - 1);
        table[i].key = key;
        return table[i];
    }

    void grow()
    {
        tableBits = table.empty() ? 10 : tableBits + 1;
        std::vector<Slot> old(size_t(1) << tableBits, Slot{0, -1});
        old.swap(table);
        for (const Slot &s : old)
            if (s.head >= 0)
                slotOf(s.key).head = s.head;
    }

    float side;
    std::vector<Filed> filed;
    std::vector<Slot> table;
    int tableBits = 0; // the table has 2^tableBits slots, or none
    size_t cells = 0;
};
