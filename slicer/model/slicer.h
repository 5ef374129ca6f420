#pragma once
// The slicing run: cuts a project into layers and walks them from the bottom, each stage running for the
// layer it needs, with per-layer results kept in ring buffers so that only a window of layers is held.
// Finished layers are processed in batches of as many layers as there are threads, turned into G-code in
// layer order and handed to the caller in chunks.
#include "slicer/geometry/plane.h"
#include "slicer/geometry/polyline.h"
#include "slicer/geometry/vecmath.h"
#include "slicer/model/fifo.h"
#include "slicer/model/layer.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QVector>
#include <functional>

class Project;
class SlicerParams;
struct WorkArea;

// Receives the percentage done (0..100) and the G-code made since the previous call, which continues the
// text of all earlier chunks.
using SliceProgress = std::function<void(int percent, QByteArray chunk)>;

// Slices the project into the whole G-code text. The caller keeps the three records alive and unchanged
// during the call. Refuses a second slice while one runs ("FATAL ERROR: Already slicing.") and parameters
// outside their ranges; the exceptions of the stages pass through.
QByteArray sliceProject(Project *project, SlicerParams *params, WorkArea *workArea, SliceProgress progress);

class Slicer
{
public:
    using PathSets = QVector<QList<PolyLine>>;

    Slicer(Project *project, const SlicerParams *params, const WorkArea *workArea, SliceProgress progress);
    ~Slicer() = default;
    Slicer(const Slicer &) = delete;
    Slicer &operator=(const Slicer &) = delete;

    // The whole run; returns the complete G-code text.
    QByteArray slice();

    // ---- Set-up
    // Throws a QString naming the first parameter whose value the pipeline cannot work with.
    void checkParams() const;
    void init();
    // Cuts the scene into the project's layer records and fixes the layer raster.
    void sliceFaces();
    void initFifos();
    void reportProgress(int i, QByteArray &pending, bool force);

    // ---- Layer stages, in the order the layer loop calls them
    // work8[0] := the grey raster of layer L (empty outside the scene); layerFifo[L] := its outside mask.
    void rasteriseLayer(int L);
    // One scan of layer L's object segments into work8[0]; true when a pixel row did not close.
    bool scanLayer(int L, bool stopOnError);
    // Skirt, brim or raft (the first enabled, in that order) around layer 0, before its perimeters are made.
    void BrimSkirtRaft(int layer);
    // Appends the loops to the layer's paths, minCount of them whole and more until minLengthMm is reached.
    void buildSkirtBrim(int layer, float offsetEw, float minLengthMm, float minCount, bool brim);
    // Appends the raft layers' G-code to raftGCode and lifts the object layers by the raft's height (zOffset).
    void buildRaft(int layer);
    // Supports and objects of the layer widened by grow pixels, all grown by offsetPx, in a frame grown by pad
    // pixels on every side (set = inside).
    Plane1 footprint(int layer, int offsetPx, int grow, int pad, bool raft);
    // Perimeter loops, hairs and inner region of layer L by eroding its raster.
    void hairMasking(int L);
    void VOffseter(int L);
    void shellPlanes(int i);
    void concentricShells(Layer &layer);

    // ---- Batch processing
    void closeBatch(int i, QByteArray &result, QByteArray &pending);
    // Finishes layers first .. first + count - 1 on the worker threads. An exception of a layer is kept
    // until the loop has ended and then rethrown here, the one of the lowest layer when several failed.
    void paralellLayerProcessing(int count, int first);
    void attachHairs(int k);
    void supportPaths(Layer &layer);
    void fillLayer(Layer &layer);
    // The start point of layer k when LayerStartPos gives each layer one of its own.
    V2f startPoint(int k);
    V2f randomStart(int k);
    void routeSupports(Layer &layer, V2f &position);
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
    int batchSize = 1;
    int hShells = 0;
    int vShells = 0;
    float pixelEw = 0.333f;
    float extrusionWidth = 0;
    float pixelSize = 0;
    float pixelsPerLine = 0;
    float smoothTolerance = 0;
    float minSupportDiameter = 0;
    float zOffset = 0;
    bool customStart = false;
    V2f headPos;
    int repairCount = 0;
    QByteArray raftGCode;
    int layerCount = 0;
    Box2f rasterBox;
    V2i rasterSize;
    V2f rasterScale;
    V2f rasterOrigin;

    FIFO<PathSets> perimeterFifo; // loops by shell, key L
    FIFO<PathSets> hairFifo;      // hairs by pass, key L
    FIFO<Plane1> layerFifo;       // outside mask, key L
    FIFO<Plane1> innerFifo;       // region inside the last perimeter, key L
    FIFO<Plane1> pairFifo;        // AND of two consecutive inner regions, even keys
    FIFO<Plane1> coverFifo;       // AND of N consecutive inner regions, key of the run's first layer
    FIFO<Plane1> shellFifo;       // solid region, key i
    FIFO<Plane1> infillFifo;      // sparse region, key i

    Plane8 work8[4];
    Plane1 work1[2];

    // For tests of the layer window: a fixed batch size in place of the thread count (0: thread count), and
    // ring buffers large enough to hold every layer of the slice.
    int fixedBatchSize = 0;
    bool fifosHoldAll = false;
};
