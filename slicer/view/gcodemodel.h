#pragma once
// The G-code view model: one program held for display. Its text, one GCodeRecord per parsed command, and the
// program cut into layers (one per distinct Z) whose runs of moves are grouped by colour into parts, each with
// a render list of tube geometry. Geometry is lazy: drawing regroups, rebuilds and uploads what went stale.
#include "common/gcodesim.h"
#include "slicer/geometry/vecmath.h"
#include "slicer/render/gllist.h"
#include "slicer/view/bulkalloc.h"
#include "slicer/view/gcodecolor.h"
#include "slicer/view/gcodegeometry.h"
#include "slicer/view/gcodestats.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVector>

#include <deque>
#include <functional>
#include <vector>

class GCodeLayer;
class GCodeModel;

// The records of a program, one per parsed command; the array of a large file is backed by huge pages.
using GCodeRecords = std::vector<GCodeRecord, BulkAllocator<GCodeRecord>>;

// The highlight of the parameter previews: while enabled, drawn G-code of neither colour shows grey.
struct PreviewHighlight
{
    bool enabled = false;
    uint32_t colourA = 0xFFFFFFFF; // a segment-type colour, 0xFFFFFFFF for none
    uint32_t colourB = 0xFFFFFFFF;
};
// Set by the 3D view while it renders a preview; read by the layer drawing. GUI thread only.
extern PreviewHighlight previewHighlight;

// The move chosen by GCodeModel::selectRecord.
struct SelectedSegment
{
    V3f position;
    V3f delta; // this record minus the one before it
    float feed = 0;
    float extrusion = 0; // E of this record minus the one before it
    bool valid = false;
};

// Runs of one colour in one layer and their render list. A layer with many runs of one colour holds them in
// several parts in a row, each of a bounded number of records.
class GCodeLayerPart
{
public:
    GCodeLayerPart(GCodeLayer *layer, uint32_t color) : layer(layer), color(color) {}

    // Moves the pending strip into the render list. Needs a current GL context.
    void upload();

    GCodeLayer *layer; // the owner
    uint32_t color;
    QVector<RecordRange> ranges;
    GLList_GCode list;
    int listStrip = 0;    // the places of the strip the list draws
    IndexedStrip pending; // built and not uploaded yet
    int builtRanges = 0;  // the ranges whose vertices are built, pending or uploaded
    qint64 records = 0;   // over all ranges, which bounds the vertices
};

// The moves filed at one Z, as parts by colour. The span firstRecord..lastRecord covers all its runs and may
// hold records at other heights.
class GCodeLayer
{
public:
    GCodeLayer(GCodeModel *model, float z) : model(model), z(z) {}

    // Files the run into the newest part of its colour, searched from the newest; into a new part after it when
    // that part is full, and into a new part at the end when there is none.
    void fileRun(uint32_t color, const RecordRange &run);
    // Files the run as fileRun and widens the span and its lines to take it.
    void addRun(uint32_t color, const RecordRange &run);
    // Cuts the span into runs again under the model's colour mode and palette row.
    void regroup();
    // Notes a changed colour mode or palette row of the model and takes its cut box.
    void refresh(const GCodeModel &m);
    // Takes the cut rectangle of clip at this height; a changed rectangle makes the geometry stale.
    void setClip(const Box3f &clip);
    // The pending vertices of every part from its runs and the cut rectangle: all of them when the geometry is
    // stale, else those of the runs filed since the last build, added to the pending ones. Throws, naming the
    // lines, when a part's tubes would pass what one list can hold.
    void rebuildGeometry();
    // Uploads every part. Needs a current GL context.
    void upload();
    // Gives the render lists back to GL; the geometry is built again when next drawn.
    void dropLists();
    // The bytes of the vertices built and not uploaded yet.
    qint64 pendingBytes() const;
    // Draws every part with the current render state (travel only with showTravel, lifted by 0.66 thickness).
    // A colorOverride of 0 or more replaces the part colours. Adds the drawn vertices to vertexCount.
    void draw(int colorOverride, bool showTravel, int *vertexCount);
    // Draws only the moves of this layer that end on a line in firstLine..lastLine, built on the spot with
    // clip's rectangle at this height.
    void drawLineRange(int firstLine, int lastLine, bool showTravel, const Box3f &clip, int *vertexCount);

    std::vector<GCodeLayerPart> parts;
    GCodeModel *model; // the owner
    float z;
    float thickness = 0; // the largest tube half-width built
    int firstLine = 0, lastLine = -1;
    int firstRecord = 0, lastRecord = -1;
    bool needsRegroup = false;
    bool needsGeometry = true;
    bool needsUpload = false;
    Box2f clipRect;      // wanted
    Box2f builtClipRect; // the geometry was built with
    ColorMode builtColorMode = ColorMode::Type;
    int builtPaletteRow = 0;

private:
    void drawPart(GCodeLayerPart &part, int colorOverride, bool showTravel, int *vertexCount);
    // Files the runs of records first..last (inclusive) into the parts of their colours.
    void fileRuns(int first, int last);
};

class GCodeModel
{
public:
    // Empty, coloured by type, palette row 3.
    GCodeModel();
    ~GCodeModel();
    GCodeModel(const GCodeModel &) = delete;
    GCodeModel &operator=(const GCodeModel &) = delete;

    // Drops the program (layers with their render lists, records, text, parser state) and keeps clip as the
    // cut box. Colour mode, palette row, completeLayers and the selection stay.
    void reset(const Box3f &clip);
    // Parses one chunk, which ends right after a line break or at the end of the program, files its runs into
    // layers and, with buildWhileLoading, builds the geometry of every layer it touched. The last layer is not
    // drawn until setComplete.
    void appendText(const QByteArray &chunk);
    // The whole text through appendText in chunks of about chunkBytes, cut after a line break (a CR LF or
    // LF CR pair stays whole); progress after each chunk.
    void loadText(const QByteArray &text, const std::function<void()> &progress, int chunkBytes);
    // Lets the last layer be drawn too.
    void setComplete();
    // A negative paletteRow takes the mode's own (3 for the feed rate, 5 for the extrusion, else 0). Layers
    // regroup when next drawn.
    void setColorMode(ColorMode mode, int paletteRow = -1);

    // Brings layers first..last up to date and draws them. With a budget, refreshing stale layers stops after
    // refreshBudgetMs once 5 stale layers were refreshed; the rest are drawn as last built and true asks the
    // caller to draw again. Without, the layers are refreshed on the threads a batch at a time, each batch
    // uploaded and drawn before the next is built.
    bool drawLayers(int first, int last, bool noBudget, int colorOverride, bool showTravel, int *vertexCount);

    // Brings layers first..last up to date at once, the geometry on the threads: what drawLayers does without
    // a budget before it uploads and draws.
    void refreshLayers(int first, int last);

    // The last layer, from the end, whose first line is at most line; -1 when none.
    int layerAtLine(int line) const;
    // The last record of that layer's span on a line up to line; -1 when none.
    int recordAtLine(int line) const;
    // Fills the selection from records[index] and the one before; false (and invalid) out of range.
    bool selectRecord(int index);
    // The record's line with `before` lines above and `after` below, joined by CR LF; empty without records.
    QByteArray lineContext(int record, int before, int after) const;
    // lineContext of recordAtLine(line); a line before the first layer shows the first record.
    QByteArray lineContextAtLine(int line, int before, int after) const;
    // The entries of the legend's colour scales.
    static constexpr int scaleEntries = 11;
    // Which of the scaleEntries entries of the feed-rate or extrusion colour scale (mode) the program's lines
    // have: for each move drawn in a colour of the scale (an extruding move), the entry nearest
    // to its place on the scale. A program without such moves has them all. The legend asks in every frame, so
    // each record is looked at once: the ones added since the last question.
    QVector<bool> scaleEntriesPresent(ColorMode mode) const;
    // Print time, filament length and the lengths moved, of the records so far (gcodestats.cpp).
    PrintTotals totals() const;

    int layerCount() const { return int(layers.size()); }
    const GCodeLayer &layer(int i) const { return layers[size_t(i)]; }
    GCodeLayer &layer(int i) { return layers[size_t(i)]; }
    const QByteArray &text() const { return programText; }
    const GCodeRecords &records() const { return recs; }
    // The arcs among the moves, by the record each ends at.
    const ArcEnds &arcs() const { return arcEnds; }
    // The records with their arcs, as the tubes follow them.
    ProgramMoves moves() const { return ProgramMoves(recs.data(), &arcEnds); }
    const GCodeParser &parser() const { return gparser; }
    // The first error the parser met since the last reset; empty when none.
    QString errorText() const { return gparser.error; }
    const SelectedSegment &selection() const { return selected; }
    ColorMode colorMode() const { return mode; }
    int paletteRow() const { return row; }
    int completeLayers() const { return complete; }
    // Grows with every change of the program or its layers: a picture drawn at the same count shows the same
    // program.
    quint64 revision() const { return changes; }

    Box3f clip; // the region cut away by the section planes; the drawing code sets it before each draw
    // A frame's time for refreshing stale layers, drawing included. Negative: none, every picture is drawn whole,
    // as drawLayers does without a budget (a reader that draws one picture of the whole program).
    qint64 refreshBudgetMs = 100;
    qint64 listVertexLimit = maxListVertices; // the most vertices a part's render list takes
    // Drawing without a budget builds the layers in batches of this many records (the last layer of a batch
    // passing it), each handed to GL before the next is built.
    qint64 refreshBatchRecords = qint64(1) << 18;
    // False: parsing files the runs only, and a layer's geometry waits until the layer is refreshed or drawn, so
    // a reader that shows some layers once builds those alone, each in one go.
    bool buildWhileLoading = true;
    // False: drawLayers gives each layer's render lists back once drawn, and waits for GL to catch up every few
    // MB; a layer drawn again is built again. A reader that draws one picture then holds the tubes of a batch of
    // layers at a time, where GL would hold the whole program's.
    bool keepDrawnLayers = true;

private:
    // The index of the layer of exactly that Z (-0 counts as 0); a new one at the end when there is none.
    int layerAtZ(float z);
    // Leaves the rising order: every layer so far goes into the hash.
    void hashLayers();
    // Parses text bytes from..to (a chunk that ends after a line break or at the end) into records, files
    // their runs and builds the geometry of the layers touched.
    void addParsed(int from, int to);
    // Appends the records of text bytes from..to.
    void parseRange(int from, int to);
    // Cuts the records from c on into runs and files them into their layers; returns the layers touched, in
    // the order first touched, with their spans and cut rectangles up to date.
    QVector<GCodeLayer *> fileRuns(int c);
    // A run of moves on its way into a layer.
    struct HeldRun
    {
        uint32_t color;
        RecordRange range;
        bool travel;
    };
    // Files one run of the cut: printing by its height, or turn by turn while it climbs; travel with the layer
    // the head prints in.
    void fileRun(const HeldRun &run);
    void fileTravel(const HeldRun &run);
    // Files the moves of the run into the layers of their heights (a move that rises, of the height it
    // rises to).
    void fileByHeight(const HeldRun &run);
    void fileInto(int layer, const HeldRun &run);
    // Files the turn held so far: into one layer at its starting height when it climbed, else move by move by
    // height. Closing ends the climb as well.
    void endTurn(bool closing);
    // The layers touched since the last takeTouched, in the order first touched, made ready for their geometry.
    QVector<GCodeLayer *> takeTouched();
    // Builds the geometry of the layers, on the OpenMP threads when there is enough of it.
    void rebuildGeometry(const QVector<GCodeLayer *> &stale);

    std::deque<GCodeLayer> layers; // addresses stay fixed while the model lives
    bool rising = true;            // layers were made in rising Z order, so they are sorted by Z
    QHash<quint32, int> layerByZ;  // bits of Z -> layer index, once not rising
    QByteArray programText;
    GCodeRecords recs;
    ArcEnds arcEnds;
    GCodeParser gparser;
    int complete = 0;
    quint64 changes = 0;
    qint64 uploadedSinceTrim = 0; // counted across draws: a view may draw a layer at a time
    qint64 drawnSinceFinish = 0;  // tube bytes drawn since GL last caught up, without keepDrawnLayers
    int currentLayer = -1;        // the layer printed last
    QVector<HeldRun> heldTravel;  // travel since, filed with the next printing
    // The climb being followed: a program that prints as it rises (a spiral vase) is held turn by turn, a turn
    // being the path's heading come round once.
    struct Climb
    {
        bool open = false;
        float turned = 0; // signed change of heading since the turn began, radians
        V2f heading;
        int climbs = 0;  // moves of the turn that rose
        float level = 0; // mm printed since the last rise
        int end = -1;    // the record the turn's last run ended at
        QVector<HeldRun> runs;
    } climb;
    QVector<GCodeLayer *> touched;
    std::vector<bool> isTouched;
    ColorMode mode = ColorMode::Type;
    int row = 3;
    SelectedSegment selected;

    // The scale entries that the moves up to record scaleScanned have, gathered by scaleEntriesPresent.
    struct ScaleEntries
    {
        QVector<bool> present = QVector<bool>(scaleEntries, false);
        bool any = false;
    };
    mutable ScaleEntries feedRateEntries, extrusionEntries;
    mutable size_t scaleScanned = 0;
};
