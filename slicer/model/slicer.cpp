#include "slicer/model/slicer.h"

#include "common/perf.h"
#include "slicer/geometry/parallel.h"
#include "slicer/model/gcodewriter.h"
#include "slicer/model/project.h"
#include "slicer/model/slicerparams.h"

#include <QDebug>
#include <cmath>
#include <exception>
#include <omp.h>
#include <vector>

namespace {

// The slicer that is slicing; null when none is. Only the GUI thread slices.
Slicer *slicingGuard = nullptr;

// Takes the guard for one slice and clears it on every exit, the exceptional ones included, so that a
// failed slice does not block later ones.
class SlicingGuard
{
public:
    explicit SlicingGuard(Slicer *slicer)
    {
        if (slicingGuard)
            throw "FATAL ERROR: Already slicing.";
        slicingGuard = slicer;
    }
    ~SlicingGuard() { slicingGuard = nullptr; }
    SlicingGuard(const SlicingGuard &) = delete;
    SlicingGuard &operator=(const SlicingGuard &) = delete;
};

} // namespace

QByteArray sliceProject(Project *project, SlicerParams *params, WorkArea *workArea, SliceProgress progress)
{
    Slicer slicer(project, params, workArea, std::move(progress));
    return slicer.slice();
}

Slicer::Slicer(Project *project, const SlicerParams *params, const WorkArea *workArea, SliceProgress progress,
               const ScheduleOptions &scheduleOptions)
    : project(project), params(params), workArea(workArea), progress(std::move(progress)),
      scheduleOptions(scheduleOptions)
{
    // A slicer built while another slices (from inside its progress callback) is refused when it starts;
    // it must not wipe the running slice's timings.
    if (!slicingGuard)
        perfClear();
    progressTimer.start();
}

QByteArray Slicer::slice()
{
    SlicingGuard guard(this);
    QElapsedTimer whole;
    whole.start();
    checkParams();
    // The G-code so far; the callback gets the part of it made since its last call, cut out only then.
    QByteArray result;
    int reported = 0;
    init();
    sliceFaces();
    initFifos();
    const int N = hShells;
    for (int i = -2 * N; i < layerCount; ++i) {
        layerRasterStage(i + N);
        shellPlanes(i);
        if (i >= 0) {
            if (params->HShellType == 1)
                concentricShells(project->layers[i]);
            if (schedule.closesBatch(i))
                closeBatch(i, result);
        }
        if (i >= 0 && progressTimer.elapsed() > 200) {
            QByteArray pending = result.mid(reported);
            reported = result.size();
            reportProgress(i, pending, true);
        }
    }
    // Shared, not copied, when no report came before.
    progress(100, reported == 0 ? result : result.mid(reported));
    qDebug().noquote() << perfReport();
    // A caller that times more than the slice (the command line, with the reading and the checks) names the whole
    // slice as one step of its own table.
    PerfData &slice = perfRecords()["Slice"];
    slice.name = "Slice";
    slice.totalMs += whole.nsecsElapsed() * 0.000001;
    ++slice.count;
    return result;
}

// Parameters come from shared files and presets: every value outside the range the settings dialog offers is
// refused before anything is made (beyond it lie divisions by zero, fills without end, unbounded buffers and
// G-code no printer should run), and so are layers no printer can print. The user reads the reason alone.
void Slicer::checkParams() const
{
    QString fault = parameterRangeFault(*params);
    if (fault.isEmpty())
        fault = parameterLayerFault(*params);
    if (!fault.isEmpty())
        throw fault;
}

void Slicer::init()
{
    aheadRasters.clear();
    aheadToMake = 0;
    unordered = LayerRange();
    toOrder = LayerRange();
    hShells = params->HShellCnt;
    vShells = params->VShellCnt;
    frame = RasterFrame(params->ExtrusionWidth);
    smoothTolerance = raster.pixelsPerLine * raster.pixelsPerLine * params->PathSmoothing;
    minSupportDiameter = project->minSupportDiameter();
    zOffset = 0;
    headPos = V2f(0, 0);
    repairCount = 0;
    raftGCode.clear();
    customStart = params->LayerStartPos > 0;
}

void Slicer::initFifos()
{
    schedule = LayerSchedule(threadCount(), layerCount, hShells, params->LayerStartPos == 0, scheduleOptions);
    const FifoCapacities c = schedule.capacities();
    perimeterFifo.setCapacity(c.perimeter);
    hairFifo.setCapacity(c.hair);
    layerFifo.setCapacity(c.layer);
    innerFifo.setCapacity(c.inner);
    pairFifo.setCapacity(c.pair);
    coverFifo.setCapacity(c.cover);
    shellFifo.setCapacity(c.shell);
    infillFifo.setCapacity(c.infill);
    work8[0].resize(raster.size);
}

void Slicer::layerRasterStage(int L)
{
    if (!schedule.makesAhead()) {
        rasteriseLayer(L);
        if (L == 0 && layerCount > 0)
            BrimSkirtRaft(0);
        if (params->UseVectorOffseter)
            VOffseter(L);
        else
            hairMasking(L);
        return;
    }
    const LayerRange toMake = schedule.rastersFor(L);
    if (toMake.count > 0)
        makeRastersAhead(toMake);
    LayerRaster &r = aheadRasters[size_t(L - schedule.ahead().first)];
    perfMerge(r.timings);
    if (!r.repaired && repairCount > 20) {
        // The layers made ahead did not know that more than 20 layers below them would need repairs, from
        // which point every layer is repaired before it is scanned: this one is made again that way.
        r = LayerRaster();
        makeLayerRaster(L, true, planes, r);
    } else if (r.error) {
        std::rethrow_exception(r.error);
    }
    if (r.repaired)
        ++repairCount;
    layerFifo.put(L) = std::move(r.outside);
    if (L == 0 && layerCount > 0)
        BrimSkirtRaft(0);
    storePerimeters(L, r);
}

void Slicer::makeLayerRaster(int L, bool forceRepair, WorkPlanes &w, LayerRaster &out)
{
    out.repaired = rasteriseLayer(L, forceRepair, w, out.outside);
    if (params->UseVectorOffseter)
        VOffseter(L, w, out);
    else
        hairMasking(w, out);
}

void Slicer::prepareRastersAhead(const LayerRange &layers)
{
    aheadRasters.clear();
    aheadRasters.resize(size_t(qMax(layers.count, 0)));
    aheadForceRepair = repairCount > 20;
    // The slicing thread is thread 0 of the loops and uses its own planes: nothing else uses them meanwhile.
    const int threads = qMax(omp_get_max_threads(), 1);
    while (int(threadPlanes.size()) < threads - 1)
        threadPlanes.push_back(std::make_unique<WorkPlanes>());
    // The repair of a layer writes its segments: the layer list must not be shared when the threads start.
    project->layers.detach();
}

void Slicer::makeRasterAhead(int n)
{
    LayerRaster &r = aheadRasters[size_t(n)];
    PerfLocal timings(r.timings);
    try {
        const int t = omp_get_thread_num();
        makeLayerRaster(schedule.ahead().first + n, aheadForceRepair, t == 0 ? planes : *threadPlanes[size_t(t - 1)],
                        r);
    } catch (...) {
        r.error = std::current_exception();
    }
}

void Slicer::makeRastersAhead(const LayerRange &layers)
{
    prepareRastersAhead(layers);
    PerfScope timer("LayerRasterAhead");
    const int count = layers.count;
#pragma omp parallel for schedule(dynamic, 1)
    for (int n = 0; n < count; ++n)
        makeRasterAhead(n);
}

void Slicer::storePerimeters(int L, LayerRaster &r)
{
    if (!r.perimeters.isEmpty())
        perimeterFifo.put(L) = std::move(r.perimeters);
    if (r.hasHairs)
        hairFifo.put(L) = std::move(r.hairs);
    innerFifo.put(L) = std::move(r.inner);
}

void Slicer::reportProgress(int i, QByteArray &pending, bool force)
{
    if (i < 0)
        return;
    if (!force && progressTimer.elapsed() <= 200)
        return;
    progressTimer.restart();
    const float percent = std::floor(float(i + 1) * 100.0f / float(layerCount) + 0.5f);
    progress(int(percent), pending);
    pending.clear();
}

void Slicer::closeBatch(int i, QByteArray &result)
{
    PerfScope timer("LineFill_OptToolPath_MakeGCode");
    const LayerRange batch = schedule.batchEndingAt(i);
    const int first = batch.first;
    const int count = batch.count;
    // The rasters of the next batch's layers are made in the same parallel loop: one wake-up of the threads
    // for both.
    const LayerRange withBatch = schedule.rastersWithBatch(i);
    aheadToMake = withBatch.count;
    if (aheadToMake > 0)
        prepareRastersAhead(withBatch);
    // So is the ordering of the batch before, which only the slicing thread could do otherwise.
    toOrder = unordered;
    unordered = LayerRange();
    paralellLayerProcessing(count, first);
    emitBatch(toOrder.first, toOrder.count, result);
    toOrder = LayerRange();
    if (customStart) {
        emitBatch(first, count, result);
    } else if (schedule.ordersLater(i)) {
        unordered = batch;
    } else {
        {
            PerfScope orderTimer("OptToolPath");
            orderBatch(first, count);
        }
        PerfScope writeTimer("MakeGCode");
        writeBatchGCode(count, first);
        emitBatch(first, count, result);
    }
}

void Slicer::orderBatch(int first, int count)
{
    // Each layer starts where the one below ended, so the ordering goes up the batch one layer after the other.
    for (int k = first; k < first + count; ++k) {
        Layer &layer = project->layers[k];
        routeSupports(layer, headPos);
        processIslands_and_RemainingHairs(layer, headPos);
        notePrinted(layer);
    }
}

void Slicer::emitBatch(int first, int count, QByteArray &result)
{
    for (int k = first; k < first + count; ++k) {
        Layer &layer = project->layers[k];
        result += layer.gcode;
        layer.freeWork();
    }
}

void Slicer::writeBatchGCode(int count, int first)
{
    Layer *layers = project->layers.data();
    std::vector<std::exception_ptr> errors(size_t(qMax(count, 0)));
    // A point takes about 0.15 us to write and waking the threads about 0.2 ms: small batches are written here.
    constexpr qint64 minParallelPoints = 4000;
    qint64 points = 0;
    for (int n = 0; n < count; ++n)
        for (const PolyLine &path : layers[first + n].paths)
            points += path.points.size();
#pragma omp parallel for schedule(dynamic, 1) if (points >= minParallelPoints)
    for (int n = 0; n < count; ++n) {
        try {
            makeLayerGCode(layers[first + n]);
        } catch (...) {
            errors[size_t(n)] = std::current_exception();
        }
    }
    for (const std::exception_ptr &e : errors)
        if (e)
            std::rethrow_exception(e);
}

void Slicer::paralellLayerProcessing(int count, int first)
{
    Layer *layers = project->layers.data();
    // An exception must not leave an OpenMP region (that ends the process): each layer keeps its own.
    std::vector<std::exception_ptr> errors(qMax(count, 0));
    // The ordering of an earlier batch first, as it runs one layer after the other; then the rasters of layers
    // ahead, which cost more than finishing a layer.
    const int orders = toOrder.count > 0 ? 1 : 0;
    const int rasters = aheadToMake;
    aheadToMake = 0;
    QMap<QString, PerfData> orderTimings;
    std::exception_ptr orderError;
#pragma omp parallel for schedule(dynamic, 1)
    for (int item = 0; item < orders + rasters + count; ++item) {
        if (item < orders) {
            PerfLocal timings(orderTimings);
            try {
                PerfScope orderTimer("OptToolPath");
                orderBatch(toOrder.first, toOrder.count);
                PerfScope writeTimer("MakeGCode");
                for (int k = toOrder.first; k < toOrder.end(); ++k)
                    makeLayerGCode(layers[k]);
            } catch (...) {
                orderError = std::current_exception();
            }
            continue;
        }
        if (item < orders + rasters) {
            makeRasterAhead(item - orders);
            continue;
        }
        const int n = item - orders - rasters;
        const int k = first + n;
        try {
            Layer &layer = layers[k];
            attachHairs(k);
            supportPaths(layer);
            fillLayer(layer);
            layer.islands = groupContours(perimeterFifo.get(k), vShells, params->AlternatingLoopDir && k % 2 == 1);
            if (customStart) {
                V2f position = startPoint(k);
                routeSupports(layer, position);
                processIslands_and_RemainingHairs(layer, position);
                makeLayerGCode(layer);
            }
        } catch (...) {
            errors[n] = std::current_exception();
        }
    }
    perfMerge(orderTimings);
    if (orderError)
        std::rethrow_exception(orderError);
    for (const std::exception_ptr &e : errors)
        if (e)
            std::rethrow_exception(e);
}

void Slicer::makeLayerGCode(Layer &layer)
{
    const QByteArray block = writeLayerGCode(*params, layer.index, layer.paths, raster.scale, raster.origin, *workArea,
                                             raster.pixelEw, zOffset);
    const QStringList notes = layer.index == 0 ? sliceNotes(*params, project->sliceBottom) : QStringList();
    layer.gcode = frameLayerGCode(block, layer.index, layerCount, *params, raftGCode, notes);
}
