#pragma once
// What the mesh passes agree on: when two corners are the same, in which order corners go, how boxes meet, and the
// sets that triangles or pieces are joined in. The pass that joins triangles by their edges and
// the one that cuts a repeated triangle once take their keys from here, so that they cannot disagree about what is
// the same.
#include "slicer/geometry/cellhash.h"
#include "slicer/model/faces.h"

#include <QVector>

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <type_traits>
#include <utility>
#include <vector>

inline const V3f &cornerOf(const Face &f, int i)
{
    return i == 0 ? f.a : i == 1 ? f.b : f.c;
}

// The fixed order of corners: by x, then y, then z.
inline bool cornerBefore(const V3f &p, const V3f &q)
{
    return p.x != q.x ? p.x < q.x : p.y != q.y ? p.y < q.y : p.z < q.z;
}

// A corner bit for bit: two corners are the same where their bits are, as a file that shares them writes them.
using CornerBits = std::array<quint32, 3>;

inline CornerBits cornerBits(const V3f &p)
{
    CornerBits bits;
    const float v[3] = {p.x, p.y, p.z};
    std::memcpy(bits.data(), v, sizeof v);
    return bits;
}

// One step of the hash of a key's bits.
inline quint64 mixBits(quint64 hash, quint32 bits)
{
    return (hash ^ bits) * hashMultiplier;
}

// A triangle's corners, bit for bit, beginning at the least in the corner order, so that the same triangle listed
// from another corner has the same key; the other way round it is another triangle.
using TriangleBits = std::array<quint32, 9>;

inline TriangleBits triangleKey(const Face &f)
{
    int first = 0;
    for (int i = 1; i < 3; ++i)
        if (cornerBefore(cornerOf(f, i), cornerOf(f, first)))
            first = i;
    TriangleBits bits;
    for (int i = 0; i < 3; ++i) {
        const CornerBits corner = cornerBits(cornerOf(f, (first + i) % 3));
        std::copy(corner.begin(), corner.end(), bits.begin() + 3 * i);
    }
    return bits;
}

template<size_t N> quint64 hashOfBits(const std::array<quint32, N> &bits)
{
    quint64 hash = 0;
    for (quint32 b : bits)
        hash = mixBits(hash, b);
    return hash;
}

inline void growBox(Box3f &box, const V3f &p)
{
    box.min = minV3f(box.min, p);
    box.max = maxV3f(box.max, p);
}

inline void growBox(Box3f &box, const Face &f)
{
    growBox(box, f.a);
    growBox(box, f.b);
    growBox(box, f.c);
}

inline bool boxesMeet(const Box3f &p, const Box3f &q)
{
    return p.min.x <= q.max.x && q.min.x <= p.max.x && p.min.y <= q.max.y && q.min.y <= p.max.y && p.min.z <= q.max.z &&
           q.min.z <= p.max.z;
}

inline bool boxHolds(const Box3f &outer, const Box3f &inner)
{
    return outer.min.x <= inner.min.x && outer.min.y <= inner.min.y && outer.min.z <= inner.min.z &&
           outer.max.x >= inner.max.x && outer.max.y >= inner.max.y && outer.max.z >= inner.max.z;
}

// Sets of the numbers 0 .. count - 1, joined two at a time; each set is named by one of its members.
class UnionFind
{
public:
    explicit UnionFind(size_t count) : parent(count) { std::iota(parent.begin(), parent.end(), 0); }

    int find(int i)
    {
        while (parent[size_t(i)] != i)
            i = parent[size_t(i)] = parent[size_t(parent[size_t(i)])];
        return i;
    }

    void unite(int a, int b) { parent[size_t(find(a))] = find(b); }

private:
    std::vector<int> parent;
};

// An allocator that leaves the new items of a plain type unset, for buffers that are written whole before they are
// read: clearing a buffer of millions of corners first costs about as much as filling it.
template<typename T> struct UnsetAllocator : std::allocator<T>
{
    template<typename U> struct rebind
    {
        using other = UnsetAllocator<U>;
    };
    UnsetAllocator() = default;
    template<typename U> UnsetAllocator(const UnsetAllocator<U> &) {}
    template<typename U> void construct(U *p) noexcept(std::is_nothrow_default_constructible<U>::value)
    {
        ::new (static_cast<void *>(p)) U;
    }
    template<typename U, typename... Args> void construct(U *p, Args &&...args)
    {
        ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }
};
template<typename T> using Buffer = std::vector<T, UnsetAllocator<T>>;

// Sorts items whose 64-bit hashes (hashOf) are spread evenly, by less: dealt into 2^bucketBits buckets by the
// hash's top bits, each bucket then sorted on its own, side by side; less must order by the hash first. then(first,
// last) runs on each bucket once it is sorted: items of one hash lie in one bucket.
template<typename Items, typename HashOf, typename Less, typename Then>
void sortInBuckets(Items &items, int bucketBits, HashOf hashOf, Less less, Then then)
{
    using T = typename Items::value_type;
    const auto bucketOf = [&](const T &item) { return size_t(quint64(hashOf(item)) >> (64 - bucketBits)); };
    std::vector<size_t> start((size_t(1) << bucketBits) + 1, 0);
    for (const T &item : items)
        ++start[bucketOf(item) + 1];
    std::partial_sum(start.begin(), start.end(), start.begin());
    Items dealt(items.size());
    std::vector<size_t> next(start.begin(), start.end() - 1);
    for (const T &item : items)
        dealt[next[bucketOf(item)]++] = item;
    const int buckets = int(start.size() - 1);
    // Threads cost more to wake than a few thousand items take to sort.
#pragma omp parallel for schedule(dynamic, 256) if (items.size() > 50000)
    for (int b = 0; b < buckets; ++b) {
        const auto first = dealt.begin() + long(start[size_t(b)]), last = dealt.begin() + long(start[size_t(b) + 1]);
        std::sort(first, last, less);
        then(first, last);
    }
    items.swap(dealt);
}

// The corner before c alike to it to the bit among those of its own triangle and of the few triangles listed just
// before it, as a strip or a fan repeats them; -1 for none.
inline int alikeJustBefore(const QVector<Face> &faces, int c)
{
    constexpr int nearby = 4;
    const CornerBits bits = cornerBits(cornerOf(faces[c / 3], c % 3));
    for (int d = c - 1; d >= 0 && d >= 3 * (c / 3 - nearby); --d)
        if (cornerBits(cornerOf(faces[d / 3], d % 3)) == bits)
            return d;
    return -1;
}

// Whether most corners of the first triangles repeat one listed just before them: a mesh written as strips and fans
// that shares its corners, rather than a soup whose corners are all its own.
inline bool sharesCornersNextTo(const QVector<Face> &faces)
{
    const int sample = std::min(3 * faces.size(), 3000);
    int met = 0;
    for (int c = 0; c < sample; ++c)
        met += alikeJustBefore(faces, c) >= 0;
    return sample >= 300 && 2 * met >= sample;
}

// firstAlike corner by corner in their order: a corner alike to one just before it has that one's first, any other
// is looked up in a table of the first corner of each point, where it is the first unless found. No sort of every
// corner: where a mesh shares its corners the table holds about a sixth of them, and has twice the slots.
inline Buffer<int> firstAlikeInTurn(const QVector<Face> &faces)
{
    const int corners = 3 * faces.size();
    const auto bitsOf = [&](int c) { return cornerBits(cornerOf(faces[c / 3], c % 3)); };
    struct Slot
    {
        quint32 tag; // the hash's low bits
        int corner;  // -1: free
    };
    size_t size = 1024;
    while (size < size_t(corners) / 3)
        size *= 2;
    std::vector<Slot> table(size, Slot{0, -1});
    size_t points = 0;
    const auto place = [&](std::vector<Slot> &into, quint64 hash) {
        size_t i = size_t(hash >> 20) & (into.size() - 1);
        while (into[i].corner >= 0)
            i = (i + 1) & (into.size() - 1);
        return i;
    };
    // First the corners alike to one just before, which need no table; then the others are looked up, the slot of
    // the one a few lookups ahead asked of the memory while one is made: the points of a mesh lie anywhere in the
    // table, and each lookup would wait on the memory.
    Buffer<int> first(static_cast<size_t>(corners));
#pragma omp parallel for if (corners > 50000)
    for (int c = 0; c < corners; ++c)
        first[size_t(c)] = alikeJustBefore(faces, c);
    int scout = 0; // the next corner to look up whose slot is not asked for yet
    const auto askAhead = [&] {
        while (scout < corners && first[size_t(scout)] >= 0)
            ++scout;
        if (scout < corners)
            __builtin_prefetch(&table[size_t(hashOfBits(bitsOf(scout++)) >> 20) & (size - 1)]);
    };
    for (int k = 0; k < 8; ++k)
        askAhead();
    for (int c = 0; c < corners; ++c) {
        if (first[size_t(c)] >= 0) {
            first[size_t(c)] = first[size_t(first[size_t(c)])];
            continue;
        }
        askAhead();
        const CornerBits bits = bitsOf(c);
        const quint64 hash = hashOfBits(bits);
        size_t i = size_t(hash >> 20) & (size - 1);
        for (; table[i].corner >= 0; i = (i + 1) & (size - 1))
            if (table[i].tag == quint32(hash) && bitsOf(table[i].corner) == bits)
                break;
        if (table[i].corner >= 0) {
            first[size_t(c)] = table[i].corner;
            continue;
        }
        first[size_t(c)] = c;
        table[i] = {quint32(hash), c};
        if (2 * ++points > size) {
            std::vector<Slot> grown(2 * size, Slot{0, -1});
            for (const Slot &slot : table)
                if (slot.corner >= 0)
                    grown[place(grown, hashOfBits(bitsOf(slot.corner)))] = slot;
            table.swap(grown);
            size *= 2;
        }
    }
    return first;
}

// For each corner of the triangles (3 i + k), the first corner alike to it to the bit: a mesh that shares its corners
// has about a sixth as many points as corners.
inline Buffer<int> firstAlike(const QVector<Face> &faces)
{
    const int corners = 3 * faces.size();
    const auto corner = [&](int c) -> const V3f & { return cornerOf(faces[c / 3], c % 3); };
    if (sharesCornersNextTo(faces))
        return firstAlikeInTurn(faces);
    struct Key
    {
        quint64 hash; // of the bits
        int corner;
    };
    Buffer<Key> keys(static_cast<size_t>(corners));
#pragma omp parallel for if (corners > 50000)
    for (int c = 0; c < corners; ++c)
        keys[size_t(c)] = {hashOfBits(cornerBits(corner(c))), c};
    int bucketBits = 1;
    while (bucketBits < 16 && (size_t(8) << bucketBits) < keys.size())
        ++bucketBits;
    Buffer<int> first(static_cast<size_t>(corners));
    using Keys = Buffer<Key>::iterator;
    sortInBuckets(
        keys, bucketBits, [](const Key &k) { return k.hash; },
        [](const Key &p, const Key &q) { return p.hash != q.hash ? p.hash < q.hash : p.corner < q.corner; },
        [&](Keys from, Keys to) {
            for (Keys r = from; r != to;) {
                Keys end = r + 1;
                while (end != to && end->hash == r->hash)
                    ++end;
                for (Keys i = r; i != end; ++i) {
                    Keys j = r;
                    while (cornerBits(corner(j->corner)) != cornerBits(corner(i->corner)))
                        ++j;
                    first[size_t(i->corner)] = j->corner;
                }
                r = end;
            }
        });
    return first;
}
