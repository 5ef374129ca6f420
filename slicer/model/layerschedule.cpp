/*
 * Plans the layer loop by integer arithmetic over layer numbers. After construction only madeAhead
 * changes: rastersFor and rastersWithBatch both test it and replace it. Calls must therefore
 * follow the loop's layer order, or rasters could be planned twice.
 */
#include "slicer/model/layerschedule.h"

#include <algorithm>

LayerSchedule::LayerSchedule(int threads, int layerCount, int hShells, bool serialOrdering,
                             const ScheduleOptions &options)
    : batch(options.batchSize > 0 ? options.batchSize : threads), layerCount(layerCount), hShells(hShells),
      aheadGroup(threads > 1 ? 2 * threads : 1), deferOrdering(threads > 1 && serialOrdering),
      holdAll(options.fifosHoldAll)
{
}

bool LayerSchedule::closesBatch(int i) const
{
    return i % batch == batch - 1 || i == layerCount - 1;
}

LayerRange LayerSchedule::batchEndingAt(int i) const
{
    // With batch 4 and 10 layers, i = 9 gives first 8 and count 2.
    const int first = (i / batch) * batch;
    return {first, i - first + 1};
}

bool LayerSchedule::ordersLater(int i) const
{
    return deferOrdering && i < layerCount - 1;
}

int LayerSchedule::lastRasterLayer() const
{
    return layerCount - 1 + hShells;
}

LayerRange LayerSchedule::rastersFor(int L)
{
    if (madeAhead.contains(L))
        return {L, 0};
    const int i = L - hShells;
    // Division rounds towards zero, so without the test i = -5 with batch 4 would give -1 instead
    // of 3.
    const int batchEnd = i < 0 ? batch - 1 : (i / batch + 1) * batch - 1;
    const int end = std::min(std::min(L + aheadGroup - 1, batchEnd + hShells), lastRasterLayer());
    madeAhead = {L, std::max(end - L + 1, 0)};
    return madeAhead;
}

LayerRange LayerSchedule::rastersWithBatch(int i)
{
    const int next = i + hShells + 1;
    // If the group limit stopped rastersFor short of next, going on from next would skip the
    // rasters between.
    if (!makesAhead() || next > lastRasterLayer() || madeAhead.end() != next)
        return {next, 0};
    madeAhead = {next, std::min(batch, lastRasterLayer() - next + 1)};
    return madeAhead;
}

FifoCapacities LayerSchedule::capacities() const
{
    const int N = hShells;
    const int B = batch;
    // Every id a buffer can see: layers -N .. layerCount + N - 1 and the runs up to layerCount.
    const int all = layerCount + 2 * N + 2;
    // Holding all only ever raises a capacity, never below what the stages need.
    auto capacity = [&](int n) { return holdAll ? std::max(n, all) : n; };
    // A batch ordered in the next batch's loop still reads its loops, hairs and outside masks then.
    const int lag = deferOrdering ? B : 0;
    return {capacity(B + N + lag),
            capacity(B + N + lag),
            capacity(B + N + 1 + lag),
            capacity(N + 1),
            capacity((N + 1) / 2),
            capacity(N + 2),
            capacity(B),
            capacity(B)};
}
