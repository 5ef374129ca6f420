#pragma once
// When the layer loop does what: which layers make a batch, which rasters are made ahead of the layer loop on
// the worker threads, when a batch is ordered, and what the ring buffers must hold for that. Arithmetic over
// layer numbers only; the slicer does the work it plans.

// Layers first .. first + count - 1.
struct LayerRange
{
    int first = 0;
    int count = 0;

    int end() const { return first + count; }
    bool contains(int k) const { return k >= first && k < end(); }
    bool operator==(const LayerRange &other) const { return first == other.first && count == other.count; }
};

// What tests of the layer window change.
struct ScheduleOptions
{
    int batchSize = 0;         // layers per batch; 0: as many as there are threads
    bool fifosHoldAll = false; // ring buffers large enough for every layer of the slice
};

// Capacities of the slicer's eight ring buffers.
struct FifoCapacities
{
    int perimeter, hair, layer, inner, pair, cover, shell, infill;
};

class LayerSchedule
{
public:
    LayerSchedule() = default;
    // hShells: the raster stage runs that many layers ahead of the shells. serialOrdering: every layer starts
    // where the one below ended, so layers are ordered one after the other.
    LayerSchedule(int threads, int layerCount, int hShells, bool serialOrdering, const ScheduleOptions &options);

    // Whether the batch ends with layer i, and that batch.
    bool closesBatch(int i) const;
    LayerRange batchEndingAt(int i) const;
    // Whether the batch ending with layer i is ordered and written in the next batch's loop, beside that
    // batch's layers (several threads, serial ordering), rather than at once; the last batch never waits.
    bool ordersLater(int i) const;
    // The last layer whose raster the layer loop needs: the loop runs hShells layers ahead of the shells.
    int lastRasterLayer() const;
    // Whether rasters are made ahead at all; otherwise each layer's is made when its turn comes, on the
    // slicing thread.
    bool makesAhead() const { return aheadGroup > 1; }

    // The rasters to make ahead when layer L's turn comes: none when it was made ahead, else from L on, at most
    // a group, up to the last raster that the batch of layer L - hShells needs (so that the batches' own
    // loops can make the following batches' rasters). They become the rasters made ahead.
    LayerRange rastersFor(int L);
    // The rasters that the loop of the batch ending with layer i makes beside its layers: the next batch's,
    // when those made ahead end where this batch's needs end. They become the rasters made ahead.
    LayerRange rastersWithBatch(int i);
    // The layers whose rasters were made ahead last.
    const LayerRange &ahead() const { return madeAhead; }

    // What every ring buffer must hold so that no item is evicted while a stage still reads it.
    FifoCapacities capacities() const;

    int batchSize() const { return batch; }

private:
    int batch = 1;
    int layerCount = 0;
    int hShells = 0;
    int aheadGroup = 1; // at most two layers per thread at once, so that a thread with cheap layers takes more
    bool deferOrdering = false;
    bool holdAll = false;
    LayerRange madeAhead;
};
