#include "slicer/model/fifo.h"
#include "slicer/model/layerschedule.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

// Test output: "[first +count]".
static void PrintTo(const LayerRange &r, std::ostream *out)
{
    *out << "[" << r.first << " +" << r.count << "]";
}

namespace test_layerschedule {

struct Plan
{
    int threads, batchSize, hShells, layerCount;
    bool serialOrdering = true;
};

LayerSchedule scheduleOf(const Plan &p)
{
    ScheduleOptions options;
    options.batchSize = p.batchSize;
    return LayerSchedule(p.threads, p.layerCount, p.hShells, p.serialOrdering, options);
}

std::ostream &operator<<(std::ostream &out, const Plan &p)
{
    return out << p.threads << " threads, batch " << p.batchSize << ", " << p.hShells << " shells, " << p.layerCount
               << " layers";
}

// The raster groups made ahead as the layer loop asks for them: for layer L when its turn comes, and beside
// each batch's layers when the batch closes.
std::vector<LayerRange> rasterGroups(LayerSchedule &s, int hShells, int layerCount)
{
    std::vector<LayerRange> groups;
    for (int i = -2 * hShells; i < layerCount; ++i) {
        const int L = i + hShells;
        const LayerRange now = s.rastersFor(L);
        if (now.count > 0) {
            EXPECT_EQ(now.first, L) << "a layer's raster is made when its turn comes at the latest";
            groups.push_back(now);
        }
        EXPECT_TRUE(s.ahead().contains(L)) << "layer " << L;
        if (i >= 0 && s.closesBatch(i)) {
            const LayerRange next = s.rastersWithBatch(i);
            if (next.count > 0)
                groups.push_back(next);
        }
    }
    return groups;
}

TEST(LayerSchedule, BatchesAndWhenTheyAreOrdered)
{
    // A batch waits to be ordered in the next batch's loop only with several threads and layers that start
    // where the one below ended; the last batch never waits.
    struct Case
    {
        Plan plan;
        std::vector<LayerRange> batches;
        std::vector<bool> later;
    };
    const Case cases[] = {
        {{4, 0, 2, 10}, {{0, 4}, {4, 4}, {8, 2}}, {true, true, false}}, // one layer per thread, short at the end
        {{1, 0, 2, 3}, {{0, 1}, {1, 1}, {2, 1}}, {false, false, false}},
        {{4, 0, 2, 10, false}, {{0, 4}, {4, 4}, {8, 2}}, {false, false, false}}, // start points of their own
        {{8, 3, 2, 7}, {{0, 3}, {3, 3}, {6, 1}}, {true, true, false}},           // a batch size apart from the threads
        {{2, 16, 2, 10}, {{0, 10}}, {false}},
        {{3, 0, 2, 0}, {}, {}},
    };
    for (const Case &c : cases) {
        const LayerSchedule s = scheduleOf(c.plan);
        std::vector<LayerRange> batches;
        std::vector<bool> later;
        for (int i = 0; i < c.plan.layerCount; ++i)
            if (s.closesBatch(i)) {
                batches.push_back(s.batchEndingAt(i));
                later.push_back(s.ordersLater(i));
            }
        EXPECT_EQ(batches, c.batches) << c.plan;
        EXPECT_EQ(later, c.later) << c.plan;
    }
}

TEST(LayerSchedule, RastersMadeAheadInGroups)
{
    struct Case
    {
        Plan plan;
        std::vector<LayerRange> groups;
    };
    const Case cases[] = {
        // Up to what the first batch needs, then each batch's loop makes the next batch's rasters.
        {{2, 0, 1, 6}, {{-1, 4}, {3, 2}, {5, 2}}},
        // A group stops where the batch of its first layer's shells ends; the last group is cut at the top.
        {{2, 3, 2, 7}, {{-2, 4}, {2, 3}, {5, 3}, {8, 1}}},
        // One thread makes each raster when its turn comes.
        {{1, 0, 3, 5}, {}},
    };
    for (const Case &c : cases) {
        LayerSchedule s = scheduleOf(c.plan);
        EXPECT_EQ(s.makesAhead(), !c.groups.empty()) << c.plan;
        if (s.makesAhead()) {
            EXPECT_EQ(rasterGroups(s, c.plan.hShells, c.plan.layerCount), c.groups) << c.plan;
        }
    }

    // Whatever the threads, batch size, shells and layers: every raster from the empty layers below the scene
    // to the last one the loop needs is made once, in layer order.
    for (int threads = 2; threads <= 8; threads += 3)
        for (int batch = 0; batch <= 5; ++batch)
            for (int shells = 1; shells <= 4; ++shells)
                for (int layers = 1; layers <= 12; ++layers) {
                    const Plan plan{threads, batch, shells, layers};
                    LayerSchedule s = scheduleOf(plan);
                    int next = -shells;
                    for (const LayerRange &g : rasterGroups(s, shells, layers)) {
                        ASSERT_EQ(g.first, next) << plan;
                        next = g.end();
                    }
                    ASSERT_EQ(next, s.lastRasterLayer() + 1) << plan;
                }
}

// The loops, hairs and outside masks that a batch reads, its own layers' and, when it waits, those of the
// batch before it, ordered in its loop: still in their ring buffers, put in layer order by the layer loop.
TEST(LayerSchedule, RingBuffersHoldWhatTheBatchesRead)
{
    for (int threads : {1, 2, 5, 8})
        for (int batch : {0, 1, 3, 7})
            for (int shells = 1; shells <= 5; ++shells)
                for (bool serial : {true, false}) {
                    const int layers = 23;
                    const Plan plan{threads, batch, shells, layers, serial};
                    const LayerSchedule s = scheduleOf(plan);
                    const FifoCapacities c = s.capacities();
                    FIFO<int> loops(c.perimeter), hairs(c.hair), outside(c.layer);
                    auto reads = [&](const LayerRange &r) {
                        for (int k = r.first; k < r.end(); ++k) {
                            ASSERT_TRUE(loops.contains(k) && hairs.contains(k)) << plan << ", layer " << k;
                            // Supports are kept off the solid parts of the layers around.
                            for (int n : {std::max(k - 1, 0), k, std::min(k + 1, layers - 1)})
                                ASSERT_TRUE(outside.contains(n)) << plan << ", layer " << k;
                        }
                    };
                    LayerRange waiting;
                    for (int i = -2 * shells; i < layers; ++i) {
                        const int L = i + shells;
                        loops.put(L);
                        hairs.put(L);
                        outside.put(L);
                        if (i < 0 || !s.closesBatch(i))
                            continue;
                        const LayerRange batchRange = s.batchEndingAt(i);
                        reads(batchRange);
                        reads(waiting);
                        waiting = s.ordersLater(i) ? batchRange : LayerRange();
                    }
                    EXPECT_EQ(waiting.count, 0) << plan;
                }

    // Holding every layer: no buffer evicts anything of the slice.
    ScheduleOptions options;
    options.fifosHoldAll = true;
    const int layers = 9, shells = 3;
    const FifoCapacities c = LayerSchedule(4, layers, shells, true, options).capacities();
    for (int capacity : {c.perimeter, c.hair, c.layer, c.inner, c.pair, c.cover, c.shell, c.infill})
        EXPECT_GE(capacity, layers + 2 * shells + 2);
}

} // namespace test_layerschedule
