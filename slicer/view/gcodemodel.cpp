#include "slicer/view/gcodemodel.h"

#include "common/perf.h"
#include "common/utils.h"
#include "slicer/render/glstate.h"
#include "slicer/render/heatpal.h"
#include "slicer/view/gcodecolor.h"
#include "slicer/view/sectionplanes.h"

#include <QElapsedTimer>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <qopengl.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <malloc.h>
#include <new>
#include <omp.h>
#include <utility>

PreviewHighlight previewHighlight;

namespace {

// Tube memory handed to GL in a frame, bytes, from which on the memory the tubes were built in is given back.
constexpr qint64 trimBytes = qint64(16) << 20;
// Tube memory drawn, bytes, after which a model that gives its layers back once drawn waits for GL to draw it.
constexpr qint64 finishBytes = qint64(4) << 20;

// A climbing path starts a new layer when its heading has come round once (radians), within the tolerance.
constexpr float fullTurn = 6.2831853f;
constexpr float turnTolerance = 0.001f;
// A turn is one of a spiral when this many of its moves rose: a spiral vase of a square rises along its four
// sides.
constexpr int minSpiralRises = 4;
// A climb ends after this much printing (mm) at one height: a spiral rises all along, whatever its Z is rounded to.
constexpr float maxLevelInClimb = 10;

// A refresh of stale layers within a frame's budget handles at least this many layers.
constexpr int minLayersPerFrame = 5;
// Waking the threads costs about as much as building the tubes of this many records.
constexpr qint64 minParallelRecords = 20000;
// A part takes runs up to this many records in all (a longer run alone): the vertex list of a huge layer then
// comes in pieces of a few MB that the allocator hands out again, where one list of hundreds of MB would be
// fresh memory, page by page, each time it grows, and could pass what one list holds.
constexpr qint64 maxPartRecords = 4096;

// The heat palette row of the colouring, set before runs are cut.
void useHeatRow(int paletteRow)
{
    HeatPal &palette = gcodeHeatPal();
    if (!palette.loaded)
        palette.load();
    palette.row = std::clamp(paletteRow, 0, 8);
}

bool isLineBreak(char c)
{
    return c == '\r' || c == '\n';
}

// The other half of a CR LF or LF CR pair.
bool pairsWith(char a, char b)
{
    return isLineBreak(a) && isLineBreak(b) && a != b;
}

// The hash key of a height: its bits, with -0 taken as 0 since the two are equal.
quint32 zKey(float z)
{
    const float key = z == 0 ? 0.0f : z;
    quint32 bits;
    std::memcpy(&bits, &key, sizeof bits);
    return bits;
}

// The end of the line break at or after pos. Breaks pair up as the parser pairs them, from the start of a run of
// CR and LF bytes: a position on the LF of a CR LF pair ends that pair and leaves a CR after it to the next
// break, which would otherwise be cut in two and counted as two lines.
int breakEnd(const QByteArray &text, int pos)
{
    const int size = text.size();
    while (pos < size && !isLineBreak(text[pos]))
        ++pos;
    if (pos >= size)
        return size;
    int i = pos;
    while (i > 0 && isLineBreak(text[i - 1]))
        --i;
    while (i <= pos)
        i += i + 1 < size && pairsWith(text[i], text[i + 1]) ? 2 : 1;
    return i;
}

// The characters from the line break before pos (or the start) up to pos; pos moves onto the first of them and
// then back over the line break before them, a pair counting as one.
QByteArray previousLine(const QByteArray &text, int &pos)
{
    int start = pos;
    while (start > 0 && !isLineBreak(text[start - 1]))
        --start;
    const QByteArray line = text.mid(start, pos - start);
    pos = start;
    if (pos > 0) {
        --pos;
        if (pos > 0 && pairsWith(text[pos - 1], text[pos]))
            --pos;
    }
    return line;
}

// The line after the one pos is in: pos moves over the line break after it (a pair counting as one) and onto
// each character collected.
QByteArray nextLine(const QByteArray &text, int &pos)
{
    const int size = text.size();
    if (pos >= size - 1)
        return QByteArray();
    if (isLineBreak(text[pos + 1])) {
        ++pos;
        if (pos + 1 < size && pairsWith(text[pos], text[pos + 1]))
            ++pos;
    }
    const int start = pos + 1;
    while (pos + 1 < size && !isLineBreak(text[pos + 1]))
        ++pos;
    return text.mid(start, pos + 1 - start);
}

// The line, counted from 1, on which the command of record i starts: a record counts the line ends read up to
// the end of its command, so several commands on one line share the count of the line before.
int startLine(const GCodeRecords &records, int i)
{
    return (i > 0 ? records[size_t(i - 1)].line : 0) + 1;
}

// The refusal of a layer whose tubes cannot be built, with its lines: a program of one long line or of one
// huge layer is told by its place, not by a bare "out of memory".
QString tooLarge(const GCodeLayer &layer, const QString &need)
{
    const GCodeRecords &records = layer.model->records();
    const int first = startLine(records, layer.firstRecord), last = startLine(records, layer.lastRecord);
    if (first == last)
        return QString("GCodeModel: line %1 is too long to draw: its moves at Z %2 %3")
            .arg(first)
            .arg(double(layer.z))
            .arg(need);
    return QString("GCodeModel: the layer at Z %1 (lines %2 to %3) is too large to draw: its moves %4")
        .arg(double(layer.z))
        .arg(first)
        .arg(last)
        .arg(need);
}

// The refusal of a program whose tubes take more memory than there is, in the process or in GL.
QString outOfMemory(const GCodeModel &m)
{
    return QString("GCodeModel: not enough memory to draw the program (lines: %1, layers: %2): its tubes need "
                   "more than there is")
        .arg(m.records().empty() ? 0 : m.records().back().line)
        .arg(m.layerCount());
}

// Runs build, which throws TubeListFull when a part's tubes would pass what one list can hold and bad_alloc when
// memory runs out, and throws the refusal instead: of the layer when it alone is too large, of the program when
// memory ran out, which happens at whichever layer is built when the program's tubes have taken what there was.
template<class Build> void namingLines(const GCodeLayer &layer, Build &&build)
{
    try {
        build();
    } catch (const TubeListFull &) {
        throw tooLarge(
            layer, QString("need more than the %1 tube vertices one list can hold").arg(layer.model->listVertexLimit));
    } catch (const std::bad_alloc &) {
        throw outOfMemory(*layer.model);
    }
}

} // namespace

// ---- Parts and layers

void GCodeLayerPart::upload()
{
    list.clear();
    list.mode = GL_TRIANGLE_STRIP;
    listStrip = pending.size();
    if (!pending.isEmpty()) {
        list.setBuffer('v', GLBufferSpec{pending.vertices.size(), 3, &pending.vertices.constData()->x});
        list.setIndexPieces(pending.indices, pending.pieces);
        // GL says it has no room for the buffer only through its error: the view says so, not a black page.
        if (QOpenGLContext::currentContext()->functions()->glGetError() == GL_OUT_OF_MEMORY) {
            list.clear();
            listStrip = 0;
            throw outOfMemory(*layer->model);
        }
    }
    pending = IndexedStrip();
}

void GCodeLayer::fileRun(uint32_t color, const RecordRange &run)
{
    const qint64 records = run.last - run.first + 1;
    auto it = std::find_if(parts.rbegin(), parts.rend(), [&](const GCodeLayerPart &p) { return p.color == color; });
    std::vector<GCodeLayerPart>::iterator part;
    if (it == parts.rend())
        part = parts.insert(parts.end(), GCodeLayerPart(this, color));
    else if (!it->ranges.isEmpty() && it->records + records > maxPartRecords)
        part = parts.insert(it.base(), GCodeLayerPart(this, color)); // right after: the colours draw in order
    else
        part = std::prev(it.base());
    part->ranges.append(run);
    part->records += records;
}

void GCodeLayer::addRun(uint32_t color, const RecordRange &run)
{
    fileRun(color, run);
    const bool empty = lastRecord < 0;
    if (empty || run.first < firstRecord) {
        firstRecord = run.first;
        firstLine = model->records()[size_t(firstRecord)].line;
    }
    if (empty || run.last > lastRecord) {
        lastRecord = run.last;
        lastLine = model->records()[size_t(lastRecord)].line;
    }
}

void GCodeLayer::fileRuns(int first, int last)
{
    RunSplitter splitter(model->colorMode());
    cutRuns(splitter, model->records().data(), first, last, RunCount::Continuous, [&](int i, int k) {
        fileRun(splitter.color, RecordRange{i, k});
    });
}

void GCodeLayer::regroup()
{
    parts.clear();
    builtColorMode = model->colorMode();
    builtPaletteRow = model->paletteRow();
    useHeatRow(builtPaletteRow);
    fileRuns(firstRecord, lastRecord);
    needsRegroup = false;
    needsGeometry = true;
}

void GCodeLayer::setClip(const Box3f &clip)
{
    clipRect = clipRectAtZ(clip, z);
    if (clipRect.min != builtClipRect.min || clipRect.max != builtClipRect.max) {
        builtClipRect = clipRect;
        needsGeometry = true;
    }
}

void GCodeLayer::rebuildGeometry()
{
    const ProgramMoves rec = model->moves();
    const qint64 limit = model->listVertexLimit;
    const bool whole = needsGeometry;
    needsGeometry = true; // until built: a refused build leaves no half-added runs to be added again
    namingLines(*this, [&] {
        if (whole)
            thickness = 0;
        // The tubes come as a strip that names each vertex of a cross-section twice and those of the tips four
        // times; the parts keep each vertex once, about two thirds of the bytes.
        QVector<V3f> strip;
        for (GCodeLayerPart &part : parts) {
            if (whole)
                part.pending = IndexedStrip();
            strip.clear();
            appendPartVertices(rec, part.ranges, whole ? 0 : part.builtRanges, clipRect, thickness, strip,
                               limit - part.pending.size());
            part.pending.append(strip.constData(), strip.size());
            part.pending.vertices.squeeze();
            part.pending.indices.squeeze();
            part.builtRanges = part.ranges.size();
        }
    });
    needsGeometry = false;
    needsUpload = true;
}

qint64 GCodeLayer::pendingBytes() const
{
    qint64 bytes = 0;
    for (const GCodeLayerPart &part : parts)
        bytes += part.pending.bytes();
    return bytes;
}

void GCodeLayer::upload()
{
    for (GCodeLayerPart &part : parts)
        part.upload();
    needsUpload = false;
}

void GCodeLayer::dropLists()
{
    for (GCodeLayerPart &part : parts) {
        part.list.clear();
        part.listStrip = 0;
    }
    needsGeometry = true;
}

void GCodeLayer::drawPart(GCodeLayerPart &part, int colorOverride, bool showTravel, int *vertexCount)
{
    const bool travel = part.color == travelColor;
    if (travel && !showTravel)
        return;
    glState.layerZ = travel ? z + 0.66f * thickness : z;
    uint32_t color = colorOverride >= 0 ? uint32_t(colorOverride) : part.color;
    if (previewHighlight.enabled && color != previewHighlight.colourA && color != previewHighlight.colourB)
        color = 0x505050;
    glState.color = color;
    glState.drawList(part.list);
    if (vertexCount && part.list.mode != 0)
        *vertexCount += part.listStrip;
}

void GCodeLayer::draw(int colorOverride, bool showTravel, int *vertexCount)
{
    for (GCodeLayerPart &part : parts)
        drawPart(part, colorOverride, showTravel, vertexCount);
}

void GCodeLayer::drawLineRange(int firstLine, int lastLine, bool showTravel, const Box3f &clip, int *vertexCount)
{
    const Box2f r = clipRectAtZ(clip, z);
    // Every record is one line, so the lines wanted are one stretch of the span.
    const GCodeRecord *rec = model->records().data();
    int first = firstRecord, last = lastRecord;
    while (first <= last && rec[first].line < firstLine)
        ++first;
    while (last >= first && rec[last].line > lastLine)
        --last;
    GCodeLayer lines(model, z);
    useHeatRow(model->paletteRow());
    lines.fileRuns(first, last);
    for (GCodeLayerPart &part : lines.parts) {
        if (part.color == travelColor && !showTravel)
            continue;
        namingLines(*this, [&] {
            const QVector<V3f> strip =
                buildPartVertices(model->moves(), part.ranges, r, thickness, model->listVertexLimit);
            part.pending = indexStrip(strip.constData(), strip.size());
        });
        part.upload();
        drawPart(part, -1, showTravel, vertexCount);
    }
}

// ---- The model

GCodeModel::GCodeModel()
{
    gparser.reset();
}

GCodeModel::~GCodeModel()
{
    reset(Box3f());
}

void GCodeModel::reset(const Box3f &clipBox)
{
    layers.clear();
    layerByZ.clear();
    rising = true;
    programText.clear();
    recs.clear();
    recs.shrink_to_fit();
    arcEnds = ArcEnds();
    gparser.reset();
    currentLayer = -1;
    heldTravel.clear();
    climb = Climb();
    touched.clear();
    isTouched.clear();
    feedRateEntries = extrusionEntries = ScaleEntries();
    scaleScanned = 0;
    clip = clipBox;
    ++changes;
}

int GCodeModel::layerAtZ(float z)
{
    // Layers differ by exact float equality, under which -0 equals 0 and NaN equals nothing.
    const int count = int(layers.size());
    if (z == z) {
        if (rising) {
            // Layers made in rising order so far (most programs, spiral vases included): a binary search finds
            // a height, and a new highest one keeps the order.
            if (count == 0 || z > layers.back().z) {
                layers.emplace_back(this, z);
                return count;
            }
            const auto at =
                std::lower_bound(layers.begin(), layers.end(), z, [](const GCodeLayer &l, float v) { return l.z < v; });
            if (at != layers.end() && at->z == z)
                return int(at - layers.begin());
            // A height below the highest that is new: from now on every height goes through the hash.
            hashLayers();
        } else {
            const auto found = layerByZ.constFind(zKey(z));
            if (found != layerByZ.constEnd())
                return found.value();
        }
        layerByZ.insert(zKey(z), count);
    } else if (rising) {
        hashLayers();
    }
    layers.emplace_back(this, z);
    return count;
}

void GCodeModel::hashLayers()
{
    rising = false;
    for (int i = 0; i < int(layers.size()); ++i)
        layerByZ.insert(zKey(layers[size_t(i)].z), i);
}

void GCodeModel::appendText(const QByteArray &chunk)
{
    const int from = programText.size();
    programText.append(chunk);
    addParsed(from, programText.size());
}

void GCodeModel::addParsed(int from, int to)
{
    const int c = int(recs.size());
    parseRange(from, to);
    const QVector<GCodeLayer *> stale = fileRuns(c);
    if (buildWhileLoading)
        rebuildGeometry(stale);
    complete = layerCount() - 1;
    ++changes;
}

void GCodeModel::parseRange(int from, int to)
{
    PerfScope timer("GCodeModel parse");
    const int c = int(recs.size());
    gparser.text = programText.constData();
    const char *cursor = gparser.text + from;
    const char *const end = gparser.text + to;
    while (cursor < end) {
        // A zero byte inside the text ends the command it stands in, not the text: parsing goes on after it,
        // so the following lines keep their numbers.
        if (*cursor == 0) {
            ++cursor;
            continue;
        }
        gparser.parseCommand(&cursor);
        recs.push_back(gparser.rec);
        recs.back().arcEnd = gparser.arcCount != int(arcEnds.size());
        if (recs.back().arcEnd)
            arcEnds.push_back(ArcEnd{int(recs.size()) - 1, gparser.arc});
        // The plain "; " comment names the type of the move before it.
        if (gparser.tagForm == 1 && int(recs.size()) - c >= 2)
            recs[recs.size() - 2].segType = recs.back().segType;
    }
}

QVector<GCodeLayer *> GCodeModel::fileRuns(int c)
{
    PerfScope timer("GCodeModel runs");
    const int n = int(recs.size());
    useHeatRow(row);

    // The move that joins this chunk to the previous one is drawn when it prints.
    int i = c;
    if (c > 0 && c < n) {
        const GCodeRecord &a = recs[size_t(c - 1)], &b = recs[size_t(c)];
        if (b.e > a.e && b.segType == a.segType && movesAlong(a, b))
            i = c - 1;
    }

    RunSplitter splitter(mode);
    cutRuns(splitter, recs.data(), i, n - 1, RunCount::PerHeight, [&](int first, int last) {
        fileRun(HeldRun{splitter.color, RecordRange{first, last}, splitter.noExtrusion});
    });
    return takeTouched();
}

QVector<GCodeLayer *> GCodeModel::takeTouched()
{
    for (GCodeLayer *layer : touched) {
        layer->needsRegroup = false;
        layer->builtColorMode = mode;
        layer->builtPaletteRow = row;
        layer->setClip(clip);
        // Geometry built and still pending grows by the new runs alone; once uploaded, the layer is built anew.
        if (!layer->needsUpload)
            layer->needsGeometry = true;
    }
    isTouched.clear();
    return std::exchange(touched, {});
}

void GCodeModel::fileInto(int layer, const HeldRun &run)
{
    if (!run.travel) {
        // Travel waits for the printing after it: it is drawn with that layer when it ran at its height (the
        // way to a new layer's start), else with the layer printed before (a lift between two places of one
        // layer, the way home at the end); before anything printed, with the first layer.
        const QVector<HeldRun> held = std::exchange(heldTravel, {});
        const float z = recs[size_t(run.range.first)].z;
        for (const HeldRun &t : held)
            fileInto(currentLayer < 0 || recs[size_t(t.range.first)].z == z ? layer : currentLayer, t);
        currentLayer = layer;
    }
    if (size_t(layer) >= isTouched.size())
        isTouched.resize(size_t(layer) + 1);
    if (!isTouched[size_t(layer)]) {
        isTouched[size_t(layer)] = true;
        touched.append(&layers[size_t(layer)]);
    }
    layers[size_t(layer)].addRun(run.color, run.range);
}

void GCodeModel::fileTravel(const HeldRun &run)
{
    // Travel makes no layer of its own: it is drawn lifted over a layer that prints.
    if (climb.open)
        climb.runs.append(run);
    else
        heldTravel.append(run);
}

void GCodeModel::fileByHeight(const HeldRun &run)
{
    if (run.travel) {
        fileTravel(run);
        return;
    }
    // A move that rises prints into the layer it rises to, with the moves after it.
    int from = run.range.first;
    for (int k = from + 1; k <= run.range.last; ++k) {
        const float z = recs[size_t(from + 1)].z;
        if (k < run.range.last && recs[size_t(k + 1)].z == z)
            continue;
        fileInto(layerAtZ(z), HeldRun{run.color, RecordRange{from, k}, false});
        from = k;
    }
}

void GCodeModel::endTurn(bool closing)
{
    const QVector<HeldRun> runs = std::exchange(climb.runs, {});
    // A turn that rose in several moves is a turn of a spiral, drawn as one layer at the height it began; the
    // odd move that rises (a layer change while printing) leaves each move at its own height.
    const bool spiral = climb.climbs >= minSpiralRises;
    climb.climbs = 0;
    climb.turned -= std::copysign(std::min(std::fabs(climb.turned), fullTurn), climb.turned);
    if (closing || !spiral)
        climb = Climb();
    if (spiral) {
        const auto printed = std::find_if(runs.begin(), runs.end(), [](const HeldRun &r) { return !r.travel; });
        const int layer = layerAtZ(recs[size_t(printed->range.first)].z);
        for (const HeldRun &run : runs)
            fileInto(layer, run);
    } else {
        for (const HeldRun &run : runs)
            fileByHeight(run);
    }
}

void GCodeModel::fileRun(const HeldRun &run)
{
    if (run.travel) {
        fileTravel(run);
        return;
    }
    const int first = run.range.first, last = run.range.last;
    // A climb ends where the head went to another height without printing (a layer change).
    const bool joined = climb.open && first == climb.end;
    if (climb.open && !joined && recs[size_t(first)].z != recs[size_t(climb.end)].z)
        endTurn(true);
    if (climb.open && !joined)
        climb.heading = V2f();
    int start = first;
    for (int j = first; j < last; ++j) {
        const GCodeRecord &a = recs[size_t(j)], &b = recs[size_t(j + 1)];
        const bool rises = b.z != a.z;
        if (!climb.open) {
            if (!rises)
                continue;
            if (j > start)
                fileByHeight(HeldRun{run.color, RecordRange{start, j}, false});
            start = j;
            climb.open = true;
        }
        climb.climbs += rises;
        const V2f d(b.x - a.x, b.y - a.y);
        climb.level = rises ? 0.0f : climb.level + d.length();
        // A whole circle has no chord to turn along: it is followed by the chords of the moves about it.
        const V2f heading = d == V2f() ? climb.heading : normalize(d);
        if (climb.heading != V2f() && heading != V2f()) {
            const float cross = climb.heading.x * heading.y - climb.heading.y * heading.x;
            const float dot = climb.heading.x * heading.x + climb.heading.y * heading.y;
            climb.turned += std::atan2(cross, dot);
        }
        climb.heading = heading;
        // A path that has printed on at one height for long has stopped climbing.
        const bool level = climb.level > maxLevelInClimb;
        if (level || std::fabs(climb.turned) >= fullTurn - turnTolerance) {
            climb.runs.append(HeldRun{run.color, RecordRange{start, j + 1}, false});
            start = j + 1;
            endTurn(level);
        }
    }
    if (last > start) {
        if (climb.open)
            climb.runs.append(HeldRun{run.color, RecordRange{start, last}, false});
        else
            fileByHeight(HeldRun{run.color, RecordRange{start, last}, false});
    }
    if (climb.open)
        climb.end = last;
}

void GCodeModel::rebuildGeometry(const QVector<GCodeLayer *> &stale)
{
    PerfScope timer("GCodeModel geometry");
    qint64 records = 0;
    for (const GCodeLayer *layer : stale)
        records += layer->lastRecord - layer->firstRecord + 1;
    // One layer is built on this thread: on another it would take its memory from that thread's pool, which
    // the allocator gives back to the system, and fresh pages are slow.
    const bool parallel = stale.size() > 1 && records >= minParallelRecords;
    // An exception must not leave an OpenMP region (that ends the process): each layer keeps its own.
    std::vector<std::exception_ptr> errors(size_t(stale.size()));
#pragma omp parallel for schedule(dynamic, 1) if (parallel)
    for (int j = 0; j < stale.size(); ++j) {
        try {
            stale[j]->rebuildGeometry();
        } catch (...) {
            errors[size_t(j)] = std::current_exception();
        }
    }
    for (const std::exception_ptr &e : errors)
        if (e)
            std::rethrow_exception(e);
}

QVector<bool> GCodeModel::scaleEntriesPresent(ColorMode mode) const
{
    const auto note = [](ScaleEntries &entries, float place) {
        const float entry = std::clamp(place, 0.0f, 1.0f) * float(scaleEntries - 1);
        if (entry == entry) {
            entries.present[roundToInt(entry)] = true;
            entries.any = true;
        }
    };
    for (size_t i = std::max<size_t>(scaleScanned, 1); i < recs.size(); ++i) {
        const GCodeRecord &a = recs[i - 1], &b = recs[i];
        if (!(b.e > a.e) || !movesAlong(a, b))
            continue;
        note(feedRateEntries, heatPlace(ColorMode::FeedRate, a, b));
        note(extrusionEntries, heatPlace(ColorMode::Extrusion, a, b));
    }
    scaleScanned = recs.size();
    const ScaleEntries &entries = mode == ColorMode::FeedRate ? feedRateEntries : extrusionEntries;
    return entries.any ? entries.present : QVector<bool>(scaleEntries, true);
}

void GCodeModel::loadText(const QByteArray &text, const std::function<void()> &progress, int chunkBytes)
{
    const int size = text.size();
    // Room for records of 10 bytes a line on average; pages of room never used are never touched.
    recs.reserve(recs.size() + size_t(size / 10));
    // An empty model takes the caller's text as its own instead of copying it chunk by chunk: parsing a chunk
    // in place gives the same records, as the parser reads past a line break only inside a "(" comment,
    // which would run to the end of its chunk in a copy.
    const bool inPlace = programText.isEmpty() && !text.contains('(');
    if (inPlace)
        programText = text;
    int p = 0;
    while (p < size) {
        const int s = p;
        p = chunkBytes >= size - p ? size : breakEnd(text, p + std::max(chunkBytes, 0));
        if (inPlace)
            addParsed(s, p);
        else
            appendText(QByteArray::fromRawData(text.constData() + s, p - s));
        if (progress)
            progress();
    }
}

void GCodeModel::setComplete()
{
    // The program ends the climb it ended in; its last travel goes with the last layer, and a program that only
    // travels is drawn at its own heights.
    if (climb.open)
        endTurn(true);
    for (const HeldRun &run : std::exchange(heldTravel, {}))
        fileInto(currentLayer >= 0 ? currentLayer : layerAtZ(recs[size_t(run.range.first)].z), run);
    const QVector<GCodeLayer *> stale = takeTouched();
    if (buildWhileLoading)
        rebuildGeometry(stale);
    complete = INT_MAX;
    ++changes;
}

void GCodeModel::setColorMode(ColorMode colorMode, int paletteRow)
{
    mode = colorMode;
    if (paletteRow >= 0)
        row = paletteRow;
    else
        row = colorMode == ColorMode::FeedRate ? 3 : colorMode == ColorMode::Extrusion ? 5 : 0;
}

void GCodeLayer::refresh(const GCodeModel &m)
{
    if (builtColorMode != m.colorMode() || builtPaletteRow != m.paletteRow())
        needsRegroup = true;
    setClip(m.clip);
}

void GCodeModel::refreshLayers(int first, int last)
{
    QVector<GCodeLayer *> stale;
    {
        PerfScope timer("GCodeModel runs");
        for (int i = std::max(first, 0); i <= std::min({last, layerCount() - 1, complete - 1}); ++i) {
            GCodeLayer &layer = layers[size_t(i)];
            layer.refresh(*this);
            if (layer.needsRegroup)
                layer.regroup();
            if (layer.needsGeometry)
                stale.append(&layer);
        }
    }
    rebuildGeometry(stale);
}

bool GCodeModel::drawLayers(int first, int last, bool noBudget, int colorOverride, bool showTravel, int *vertexCount)
{
    noBudget = noBudget || refreshBudgetMs < 0;
    QElapsedTimer timer;
    timer.start();
    // Only stale layers count as handled, and only they wait for the next frame: were the layers that are up to
    // date counted, a frame whose drawing alone takes the budget would refresh nothing, frame after frame.
    int handled = 0;
    bool stopped = false, staleLeft = false;
    const int end = std::min({last, layerCount() - 1, complete - 1});
    int refreshed = -1; // without a budget, the last layer refreshed so far
    for (int i = std::max(first, 0); i <= end; ++i) {
        if (noBudget && i > refreshed) {
            // A batch of layers built on the threads is handed to GL before the next is built: the tubes of the
            // whole program are not held twice.
            const auto span = [&](int l) {
                return qint64(layers[size_t(l)].lastRecord) - layers[size_t(l)].firstRecord + 1;
            };
            refreshed = i;
            qint64 records = span(i);
            while (refreshed < end && records < refreshBatchRecords)
                records += span(++refreshed);
            refreshLayers(i, refreshed);
        }
        GCodeLayer &layer = layers[size_t(i)];
        layer.refresh(*this);
        const bool stale = layer.needsRegroup || layer.needsGeometry;
        if (stale && !stopped && timer.elapsed() >= refreshBudgetMs && handled >= minLayersPerFrame)
            stopped = true;
        if (stale && stopped) {
            staleLeft = true;
        } else {
            handled += stale;
            if (layer.needsRegroup)
                layer.regroup();
            if (layer.needsGeometry)
                layer.rebuildGeometry();
        }
        if (layer.needsUpload) {
            const qint64 bytes = layer.pendingBytes();
            uploadedSinceTrim += bytes;
            drawnSinceFinish += bytes;
            layer.upload();
            // Tubes built on the threads go back to those threads' pools, where GL, which takes its copies on
            // this thread, cannot use them again: without giving them back now and then, a large program's tubes
            // would be held twice while they are handed over.
            if (uploadedSinceTrim >= trimBytes) {
                malloc_trim(0);
                uploadedSinceTrim = 0;
            }
        }
        layer.draw(colorOverride, showTravel, vertexCount);
        if (!keepDrawnLayers) {
            layer.dropLists();
            // A software renderer gathers what it was given into scenes that its threads draw later, and while
            // they fall behind the scenes pile up: every few MB of tubes it is made to catch up.
            if (drawnSinceFinish >= finishBytes) {
                QOpenGLContext::currentContext()->functions()->glFinish();
                drawnSinceFinish = 0;
            }
        }
    }
    return staleLeft;
}

// ---- Lookups

int GCodeModel::layerAtLine(int line) const
{
    for (int i = layerCount() - 1; i >= 0; --i)
        if (layers[size_t(i)].firstLine <= line)
            return i;
    return -1;
}

int GCodeModel::recordAtLine(int line) const
{
    const int l = layerAtLine(line);
    if (l < 0)
        return -1;
    const GCodeLayer &layer = layers[size_t(l)];
    int found = -1;
    for (int i = layer.firstRecord; i <= layer.lastRecord && recs[size_t(i)].line <= line; ++i)
        found = i;
    return found;
}

bool GCodeModel::selectRecord(int index)
{
    selected = SelectedSegment();
    if (index < 0 || index >= int(recs.size()))
        return false;
    const GCodeRecord &r = recs[size_t(index)];
    const GCodeRecord &p = recs[size_t(std::max(index - 1, 0))];
    selected.position = V3f(r.x, r.y, r.z);
    selected.delta = V3f(r.x - p.x, r.y - p.y, r.z - p.z);
    selected.feed = r.f;
    selected.extrusion = r.e - p.e;
    selected.valid = true;
    return true;
}

QByteArray GCodeModel::lineContext(int record, int before, int after) const
{
    if (recs.empty())
        return QByteArray();
    const int index = std::clamp(record, 0, int(recs.size()) - 1);
    const int o = std::clamp(recs[size_t(index)].lineEnd, 0, programText.size());
    int pos = o;
    QByteArray result = previousLine(programText, pos) + "\r\n";
    for (int j = 0; j < before; ++j)
        result = previousLine(programText, pos) + "\r\n" + result;
    pos = o;
    for (int j = 0; j < after; ++j)
        result += nextLine(programText, pos) + "\r\n";
    return result;
}

QByteArray GCodeModel::lineContextAtLine(int line, int before, int after) const
{
    return lineContext(recordAtLine(line), before, after);
}
