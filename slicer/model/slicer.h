#pragma once
// The slicing run: cuts a project into layers and walks them from the bottom, each stage running for the
// layer it needs, with per-layer results kept in ring buffers so that only a window of layers is held.
// Finished layers are processed in batches of as many layers as there are threads, turned into G-code in
// layer order and handed to the caller in chunks.
//
// Where the stages live: the run, its set-up and the batches: slicer.cpp (which layers make a batch and which
// rasters are made ahead: layerschedule.cpp); cutting the scene: slicefaces.cpp, into the layer raster:
// sliceraster.cpp; skirt, brim and raft: brimskirtraft.cpp; perimeters: perimeters.cpp (raster) and
// vperimeters.cpp (vector); shells, infill and support paths: shells.cpp; hairs, start points and the
// ordering of a layer's paths: ordering.cpp (each path added through postprocess.cpp); G-code: gcodewriter.cpp.
#include "common/perf.h"
#include "slicer/geometry/plane.h"
#include "slicer/geometry/polyline.h"
#include "slicer/geometry/vecmath.h"
#include "slicer/model/fifo.h"
#include "slicer/model/layer.h"
#include "slicer/model/layerschedule.h"
#include "slicer/model/sliceraster.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QVector>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

class Project;
class SlicerParams;
struct WorkArea;

// Receives the percentage done (0..100) and the G-code made since the previous call, which continues the
// text of all earlier chunks.
using SliceProgress = std::function<void(int percent, QByteArray chunk)>;

// Slices the project into the whole G-code text. The caller keeps the three records alive and unchanged
// during the call. Refuses a second slice while one runs ("FATAL ERROR: Already slicing.") and, with the reason
// alone, parameters outside their ranges and layers no printer prints; the exceptions of the stages pass through.
QByteArray sliceProject(Project *project, SlicerParams *params, WorkArea *workArea, SliceProgress progress);

class Slicer
{
public:
    using PathSets = QVector<QList<PolyLine>>;

    // The work planes of the raster stage: the slicing thread's own are the member planes; layers made ahead
    // on the worker threads get one set per thread.
    struct WorkPlanes
    {
        Plane8 work8[4];
        Plane1 work1[2];
    };

    // What the raster stage makes of one layer, on whichever thread, before it goes into the ring buffers in
    // layer order.
    struct LayerRaster
    {
        Plane1 outside;      // layerFifo
        PathSets perimeters; // perimeterFifo: loops by shell
        PathSets hairs;      // hairFifo, when hasHairs: hairs by pass
        bool hasHairs = false;
        Plane1 inner;                    // innerFifo
        bool repaired = false;           // the outlines were repaired before the final scan
        QMap<QString, PerfData> timings; // of a layer made ahead, for the shared timers
        std::exception_ptr error;        // of a layer made ahead, raised when the layer's turn comes
    };

    // scheduleOptions change the layer window for tests of it; a real slice takes the defaults.
    Slicer(Project *project, const SlicerParams *params, const WorkArea *workArea, SliceProgress progress,
           const ScheduleOptions &scheduleOptions = {});
    ~Slicer() = default;
    Slicer(const Slicer &) = delete;
    Slicer &operator=(const Slicer &) = delete;

    // The whole run; returns the complete G-code text.
    QByteArray slice();

    // ---- Set-up
    // Throws the reason as a QString: the first parameter outside its range in slicerParamTable, else the layers'
    // fault (parameterLayerFault).
    void checkParams() const;
    void init();
    // Cuts the scene into the project's layer records and fixes the layer raster.
    void sliceFaces();
    // Plans the layer window for the layers cut and gives the ring buffers their capacities.
    void initFifos();
    void reportProgress(int i, QByteArray &pending, bool force);

    // ---- Layer stages, in the order the layer loop calls them
    // work8[0] := the grey raster of layer L (empty outside the scene); layerFifo[L] := its outside mask.
    void rasteriseLayer(int L);
    // The same with the given work planes and outside mask; forceRepair repairs the outlines before the scan.
    // True when the outlines were repaired.
    bool rasteriseLayer(int L, bool forceRepair, WorkPlanes &w, Plane1 &outside);
    // One scan of layer L's object segments into grey; true when a pixel row did not close.
    bool scanLayer(int L, bool stopOnError, Plane8 &grey, Plane1 &scratch);
    // Skirt, brim or raft (the first enabled, in that order) around layer 0, before its perimeters are made.
    void BrimSkirtRaft(int layer);
    // Appends the loops to the layer's paths, minCount of them whole and more until minLengthMm is reached, at
    // most 20 loops or minCount.
    void buildSkirtBrim(int layer, float offsetEw, float minLengthMm, float minCount, bool brim);
    // Appends the raft layers' G-code to raftGCode and lifts the object layers by the raft's height (zOffset).
    void buildRaft(int layer);
    // Supports and objects of the layer widened by grow pixels, all grown by offsetPx, in a frame grown by pad
    // pixels on every side (set = inside).
    Plane1 footprint(int layer, int offsetPx, int grow, int pad, bool raft);
    // Perimeter loops, hairs and inner region of layer L by eroding its raster (work8[0]); the second form
    // erodes the raster in w.work8[0] into out.
    void hairMasking(int L);
    void hairMasking(WorkPlanes &w, LayerRaster &out);
    // How far the first pass moves the outline inward, in pixels; negative: outward.
    float firstPassDistance() const;
    void moveOutline(WorkPlanes &w, const BlurThreshold &step);
    void VOffseter(int L);
    void VOffseter(int L, WorkPlanes &w, LayerRaster &out);
    // Loops, hairs and inner region of a made layer into the ring buffers.
    void storePerimeters(int L, LayerRaster &r);
    void shellPlanes(int i);
    void concentricShells(Layer &layer);

    // ---- Batch processing (the batches themselves are closed by the layer window below)
    // Finishes layers first .. first + count - 1 on the worker threads; in the same loop orders and writes the
    // layers of toOrder and makes the aheadToMake rasters that prepareRastersAhead set up. An exception is kept until
    // the loop has ended and then rethrown here: the ordering's first, else the one of the lowest layer when several
    // failed (those of rasters wait for their layer's turn).
    void paralellLayerProcessing(int count, int first);
    void attachHairs(int k);
    void supportPaths(Layer &layer);
    void fillLayer(Layer &layer);
    // The start point of layer k when LayerStartPos gives each layer one of its own.
    V2f startPoint(int k);
    V2f randomStart(int k);
    // Support paths are kept where the layer below printed, when notePrinted was given that layer last.
    void routeSupports(Layer &layer, V2f &position);
    // Keeps what the ordered layer printed for the next layer's supports, when that layer has any.
    void notePrinted(const Layer &layer);
    void processIslands_and_RemainingHairs(Layer &layer, V2f &position);
    // The hairs that no loop took, printed after the islands.
    void remainingHairs(Layer &layer, V2f &position, const QVector<PolyLine *> &obstacles);
    // The layer's G-code block, framed by banner and header before layer 0 and the footer after the last.
    void makeLayerGCode(Layer &layer);

    Project *project;
    const SlicerParams *params;
    const WorkArea *workArea;
    SliceProgress progress;
    QElapsedTimer progressTimer;
    int hShells = 0;
    int vShells = 0;
    float smoothTolerance = 0;
    float minSupportDiameter = 0;
    float zOffset = 0;
    bool customStart = false;
    V2f headPos;
    // What layer printedBelowOf printed, grown by a line's width; -1 when nothing is kept. Set as the ordering
    // goes up the layers one after the other.
    Plane1 printedBelow;
    int printedBelowOf = -1;
    int repairCount = 0;
    QByteArray raftGCode;
    int layerCount = 0;
    // Set by init (pixel sizes) and sliceFaces (the area); the stages only read it.
    const RasterFrame &raster = frame;

    FIFO<PathSets> perimeterFifo; // loops by shell, key L
    FIFO<PathSets> hairFifo;      // hairs by pass, key L
    FIFO<Plane1> layerFifo;       // outside mask, key L
    FIFO<Plane1> innerFifo;       // region inside the last perimeter, key L
    FIFO<Plane1> pairFifo;        // AND of two consecutive inner regions, even keys
    FIFO<Plane1> coverFifo;       // AND of N consecutive inner regions, key of the run's first layer
    FIFO<Plane1> shellFifo;       // solid region, key i
    FIFO<Plane1> infillFifo;      // sparse region, key i

    WorkPlanes planes; // the slicing thread's
    Plane8 (&work8)[4] = planes.work8;
    Plane1 (&work1)[2] = planes.work1;

    // ---- The layer window (slicer.cpp)
    // Raster, skirt/brim/raft (layer 0) and perimeters of layer L, into the ring buffers. With several threads
    // the raster stage runs for a group of layers ahead at once, each layer on its own thread; a failure is
    // that of the lowest failed layer.
    void layerRasterStage(int L);

private:
    // Raster and perimeters of one layer with the given planes, into out.
    void makeLayerRaster(int L, bool forceRepair, WorkPlanes &w, LayerRaster &out);
    // Makes the raster stage of the layers on the worker threads.
    void makeRastersAhead(const LayerRange &layers);
    // Sets up aheadRasters for the layers, whose rasters makeRasterAhead(0 .. count - 1) then makes on any
    // thread.
    void prepareRastersAhead(const LayerRange &layers);
    void makeRasterAhead(int n);
    // Finishes the batch that ends with layer i and appends the G-code of the layers ordered by now to result.
    // With several threads (and each layer starting where the one below ended) a batch is ordered
    // and written in the next batch's parallel loop, beside that batch's layers; the last batch at once.
    void closeBatch(int i, QByteArray &result);
    // Orders the paths of layers first .. first + count - 1, one after the other from headPos.
    void orderBatch(int first, int count);
    // Appends the G-code of layers first .. first + count - 1 to result and frees their work lists.
    void emitBatch(int first, int count, QByteArray &result);
    // makeLayerGCode for the ordered layers first .. first + count - 1 on the worker threads; the exception of
    // the lowest failed layer is rethrown after the loop.
    void writeBatchGCode(int count, int first);

    const ScheduleOptions scheduleOptions;
    LayerSchedule schedule; // planned by initFifos
    RasterFrame frame;
    // The results of the rasters made ahead (schedule.ahead()), and the planes of the threads other than the
    // slicing thread that make them.
    std::vector<LayerRaster> aheadRasters;
    bool aheadForceRepair = false;
    int aheadToMake = 0; // rasters that the next batch loop makes along with its layers
    std::vector<std::unique_ptr<WorkPlanes>> threadPlanes;
    // The batch processed but not ordered yet; the one being ordered in the current batch loop.
    LayerRange unordered, toOrder;
};
