#include "slicer/geometry/blur.h"

#include "common/perf.h"
#include "slicer/geometry/parallel.h"
#include "slicer/geometry/plane.h"
#include "slicer/geometry/simdblur.h"
#include "slicer/geometry/simdraster.h"

#include <algorithm>
#include <omp.h>
#include <vector>

namespace {

// Every class but empty and full is filtered: 128, and the grey of a tile that the kernel found uniform grey.
inline bool isMixed(int cls)
{
    return cls != 0 && cls != 255;
}

struct BlurPass
{
    int radius;
    uint32_t rcp, level;
    bool fillUniform;
    const Plane8 &src;
    Plane8 &dst;
    const Plane8 &tilesIn;
    bool tilesTransposed;
    Plane8 &tilesOut;
    const HairParams *hair;
    int tw, th;

    int classAt(int band, int tile) const
    {
        return tilesTransposed ? tilesIn.data[tile * th + band] : tilesIn.data[band * tw + tile];
    }

    // Filters band i: uniform tiles are copied as constants, each run of mixed tiles goes through the kernel.
    // scratch takes the run's hair records before they join the band's list; it grows to the most that a run
    // can yield.
    void band(int i, QVector<quint32> &runs, std::vector<quint32> &scratch) const
    {
        const int w = src.width, h = src.height;
        uint8_t *classRow = tilesOut.data + i * tw;
        int j = 0;
        while (j < tw) {
            const int cls = classAt(i, j);
            if (!isMixed(cls)) {
                classRow[j] = uint8_t(cls);
                if (fillUniform)
                    fillTile16(dst.data + size_t(16 * j) * h + 16 * i, h, uint32_t(cls) * 0x01010101u);
                ++j;
                continue;
            }
            // A run takes the two tiles after a mixed tile whatever they hold, and every further mixed tile.
            const int s = j;
            int e = std::min(s + 2, tw - 1);
            while (e + 1 < tw && isMixed(classAt(i, e + 1)))
                ++e;
            const int len = e - s + 1;
            const uint32_t before = s == 0 ? 0 : uint32_t(classAt(i, s - 1));
            const uint32_t after = e == tw - 1 ? 0 : uint32_t(classAt(i, e + 1));
            uint8_t *dstBegin = dst.data + size_t(16 * s) * h + 16 * i;
            uint32_t *cursor = nullptr;
            if (hair) {
                if (scratch.size() < size_t(maxBlurRunRecords(len)))
                    scratch.resize(size_t(maxBlurRunRecords(len)));
                cursor = scratch.data();
            }
            blurTileRun(src.data + size_t(16 * i) * w + 16 * s, dstBegin - size_t(radius / 2) * h, dstBegin,
                        dstBegin + size_t(16 * len) * h, w, h, len, radius, radius / 2, rcp, classRow + s,
                        before * 0x01010101u, after * 0x01010101u, ((before + 1) * radius - 1) * 0x10001u, level,
                        hair ? &cursor : nullptr, hair ? hair->minRun : 0, hair ? hair->maxRun : 0, 16 * s,
                        hair ? hair->onBias * 0x01010101u : 0, hair ? hair->level2 * 0x10001u : 0);
            for (const uint32_t *p = scratch.data(); p < cursor; ++p)
                runs.append(*p);
            j = e + 1;
        }
    }
};

} // namespace

void blur2(int radius, int k, bool fillUniform, const Plane8 &src, Plane8 &dst, const Plane8 &tilesIn,
           bool tilesTransposed, Plane8 &tilesOut, const HairParams *hair, QVector<QVector<quint32>> *runs)
{
    // The kernel's ring holds two tiles of rows, and its average needs 65536 / radius to fit 15 bits.
    if (radius < (k == 0 ? 3 : 1) || radius > 16)
        throw "blur2() invalid radius";
    const int w = src.width, h = src.height;
    if (w % 16 != 0 || h % 16 != 0)
        throw "blur2() size must be aligned to 16";
    const int tw = w / 16, th = h / 16;
    if (tilesIn.width != (tilesTransposed ? th : tw) || tilesIn.height != (tilesTransposed ? tw : th))
        throw "blur2() tile classes do not match the plane";

    perfBegin("blur2");
    dst.resize(V2i(h, w));
    tilesOut.resize(V2i(tw, th));
    const uint32_t rcp = (65536u / uint32_t(radius)) * 0x10001u; // 1/radius in 16-bit fixed point, both halves
    const uint32_t level = uint32_t(radius * k) * 0x10001u;      // the box sum at grey level k, both halves
    const HairParams *runTest = runs ? hair : nullptr;           // runs nobody takes are not looked for
    const BlurPass pass{radius, rcp, level, fillUniform, src, dst, tilesIn, tilesTransposed, tilesOut, runTest, tw, th};

    QVector<QVector<quint32>> local(th);
    QVector<quint32> *lists = local.data(); // detached once here; each band touches only its own list
    const bool split = worthParallel(qint64(w) * h);
    const ChunkList chunks = paralell(split ? omp_get_max_threads() : 1, th, [&](int i) {
        int cost = 0;
        for (int j = 0; j < tw; ++j)
            cost += isMixed(pass.classAt(i, j)) ? 10 : 1;
        return std::max(cost, 1); // a plane without columns still has its bands
    });

#pragma omp parallel for schedule(static) if (split)
    for (int c = 0; c < chunks.size(); ++c) {
        std::vector<quint32> scratch;
        for (int i = chunks[c].first; i < chunks[c].second; ++i)
            pass.band(i, lists[i], scratch);
    }

    if (runs)
        *runs = std::move(local);
    perfEnd("blur2");
}
