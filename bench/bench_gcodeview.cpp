// The G-code view model on three seeded programs of about 100 MB: one in our writer's form (perimeters, inner
// loops, zig-zag infill, travel with retraction, type tags, written by the G-code writer itself), the same with
// every Z word at one height, so that all its moves fall into one layer (its figures per MB should stay within
// 1.5 times the writer's), and a spiral vase whose Z rises before every move, so that every move opens a layer
// of its own. Loaded as the main window loads a file (1 MiB chunks), it prints:
// - parsing into records, layers and runs in MB/s on one thread (the named timers "GCodeModel parse" and
//   "GCodeModel runs"), and the whole load with the layers' geometry on 1 and on 8 threads;
// - the geometry rate in vertices per second on 1 and on 8 threads ("GCodeModel geometry");
// - the longest single appendText;
// - the peak resident memory of the load against the file size;
// - with DISPLAY set (an Xvfb with GL), the frames of the whole writer's program at 1280 x 800;
// - a colour switch over all layers without budget (regrouping, then the geometry on the threads), where the
//   vertex memory of the load is there to be used again.
// Arguments: --mb N (size of each program, default 100), --one-layer-mb N and --vase-mb N (default: the same).
#include "common/perf.h"
#include "common/strnum.h"
#include "resources/resources.h"
#include "slicer/geometry/parallel.h"
#include "slicer/model/gcodewriter.h"
#include "slicer/model/slicerparams.h"
#include "slicer/model/workarea.h"
#include "slicer/render/glstate.h"
#include "slicer/view/gcodemodel.h"
#include "slicer/view/glrenderer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

constexpr int chunkBytes = 1048576;

struct Rng
{
    uint32_t seed;
    float next()
    {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) * (1.0f / 16777216.0f);
    }
};

// Raster pixels of 0.1 mm, machine coordinates equal to world coordinates on a 200 mm bed.
const V2f rasterScale(0.1f, 0.1f);
const V2f rasterOrigin(0, 0);

WorkArea bed()
{
    WorkArea wa;
    wa.width = wa.height = wa.depth = 200;
    wa.originX = wa.originZ = 0;
    wa.dirX = wa.dirZ = 1;
    return wa;
}

PolyLine loop(SegType type, V2f centre, float radius, int points, float phase)
{
    PolyLine p;
    p.segType = type;
    p.closed = true;
    for (int i = 0; i < points; ++i) {
        const float a = phase + 6.2831853f * i / points;
        // A little waviness so that the turns are not all alike.
        const float r = radius * (1 + 0.05f * std::sin(5 * a));
        p.addPoint(V2f(centre.x + r * std::cos(a), centre.y + r * std::sin(a)));
    }
    return p;
}

PolyLine travel(V2f from, V2f to)
{
    PolyLine p;
    p.segType = Travel;
    p.retract = true;
    p.addPoint(from);
    p.addPoint(to);
    return p;
}

// Zig-zag lines across a square of side 2 * half around centre, alternating direction by layer.
PolyLine zigzag(V2f centre, float half, float spacing, int layer)
{
    PolyLine p;
    p.segType = Infill;
    const bool alongX = layer % 2 == 0;
    int k = 0;
    for (float s = -half; s <= half; s += spacing, ++k) {
        const float a = k % 2 ? half : -half, b = -a;
        const V2f p0 = alongX ? V2f(a, s) : V2f(s, a), p1 = alongX ? V2f(b, s) : V2f(s, b);
        p.addPoint(centre + p0);
        p.addPoint(centre + p1);
    }
    return p;
}

// The layer block of one layer: four objects, each with a wall, an inner loop and zig-zag infill, travel
// with retraction between them.
QByteArray writerLayer(const SlicerParams &params, int layer, Rng &rng)
{
    const float pixelEw = params.ExtrusionWidth / rasterScale.x;
    const V2f centres[4] = {{500, 500}, {1500, 500}, {500, 1500}, {1500, 1500}}; // pixels
    QList<PolyLine> paths;
    V2f at(0, 0);
    for (const V2f &c0 : centres) {
        const V2f c = c0 + V2f(rng.next() * 20 - 10, rng.next() * 20 - 10);
        const float radius = 300 + 40 * rng.next();
        const float phase = rng.next() * 6.28f;
        const PolyLine wall = loop(Perimeter, c, radius, 90, phase);
        paths.append(travel(at, wall.points[0]));
        paths.append(wall);
        const PolyLine inner = loop(Loop, c, radius - 4, 90, phase);
        paths.append(travel(wall.points[0], inner.points[0]));
        paths.append(inner);
        const PolyLine fill = zigzag(c, radius * 0.65f, 12 + 2 * rng.next(), layer);
        paths.append(travel(inner.points[0], fill.points[0]));
        paths.append(fill);
        at = fill.points.last();
    }
    return writeLayerGCode(params, layer, paths, rasterScale, rasterOrigin, bed(), pixelEw, 0);
}

// The writer's program of about mb megabytes, framed with header and footer as the slicer frames it.
QByteArray writerProgram(int mb)
{
    const SlicerParams params;
    Rng probe{20240611u};
    const int layers = std::max(1, int(qint64(mb) * 1000000 / writerLayer(params, 0, probe).size()));
    Rng rng{20240611u};
    QByteArray text;
    text.reserve(int(qint64(mb) * 1050000));
    for (int layer = 0; layer < layers; ++layer)
        text += frameLayerGCode(writerLayer(params, layer, rng), layer, layers, params, QByteArray());
    return text;
}

// A spiral vase of about mb megabytes: Z rises 0.001 mm before each move, 200 moves per turn.
QByteArray vaseProgram(int mb)
{
    QByteArray text = "; spiral vase\r\nG21\r\nG90\r\nG92 E0\r\n;segType:Perimeter\r\nG1 F1800 Z0.200\r\n";
    const qint64 target = qint64(mb) * 1000000;
    text.reserve(int(target + 1000));
    float e = 0;
    V2f last(120, 100);
    for (int i = 0; text.size() < target; ++i) {
        const float a = 6.2831853f * float(i % 200) / 200;
        const V2f p(100 + 20 * std::cos(a), 100 + 20 * std::sin(a));
        e += (p - last).length() * 0.033f;
        last = p;
        text += "G1 Z";
        appendFloat(text, 0.2f + 0.001f * float(i + 1));
        text += "\r\nG1 X";
        appendFloat(text, p.x);
        text += " Y";
        appendFloat(text, p.y);
        text += " E";
        appendFloat(text, e);
        text += "\r\n";
    }
    return text;
}

// The program with every Z word at one height, so that all its moves fall into one layer.
QByteArray oneLayer(const QByteArray &program)
{
    QByteArray text;
    text.reserve(program.size());
    int from = 0;
    for (int at = program.indexOf(" Z"); at >= 0; at = program.indexOf(" Z", from)) {
        text.append(program.constData() + from, at - from);
        text += " Z0.200";
        from = at + 2;
        while (from < program.size() && (std::isdigit(uchar(program[from])) || program[from] == '.'))
            ++from;
    }
    text.append(program.constData() + from, program.size() - from);
    return text;
}

// Peak resident memory since the last resetPeak, in MB (Linux).
double peakMb()
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return -1;
}

void resetPeak()
{
    QFile f("/proc/self/clear_refs");
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

double timerMs(const QString &name)
{
    return double(perfRecords().value(name).totalMs);
}

struct Load
{
    double seconds = 0, parseMs = 0, runsMs = 0, geometryMs = 0, longestAppendMs = 0, peakMb = 0;
    double refreshMs = 0, regroupMs = 0, rebuildMs = 0; // a colour switch over all layers, without budget
    qint64 vertices = 0;
    int layers = 0;
    size_t records = 0;
};

Load loadOnce(const QByteArray &text, int threads)
{
    setThreads(threads, QThread::NormalPriority);
    perfClear();
    Load r;
    {
        GCodeModel m;
        m.reset(Box3f());
        resetPeak();
        QElapsedTimer total, chunk;
        total.start();
        chunk.start();
        m.loadText(
            text,
            [&] {
                r.longestAppendMs = std::max(r.longestAppendMs, chunk.nsecsElapsed() / 1e6);
                chunk.restart();
            },
            chunkBytes);
        m.setComplete();
        r.seconds = total.nsecsElapsed() / 1e9;
        r.peakMb = peakMb();
        r.layers = m.layerCount();
        r.records = m.records().size();
        for (int i = 0; i < m.layerCount(); ++i)
            for (const GCodeLayerPart &part : m.layer(i).parts)
                r.vertices += part.pending.size();
        r.parseMs = timerMs("GCodeModel parse");
        r.runsMs = timerMs("GCodeModel runs");
        r.geometryMs = timerMs("GCodeModel geometry");
        perfClear();

        // A colour switch as drawing without budget meets it: every layer regrouped, then built on the threads.
        m.setColorMode(ColorMode::Sequence);
        total.restart();
        m.refreshLayers(0, m.layerCount() - 1);
        r.refreshMs = total.nsecsElapsed() / 1e6;
        r.regroupMs = timerMs("GCodeModel runs");
        r.rebuildMs = timerMs("GCodeModel geometry");
        perfClear();
    }
    return r;
}

void report(const char *name, const QByteArray &text)
{
    const double mb = text.size() / 1e6;
    const int machine = QThread::idealThreadCount();
    std::printf("\n== %s: %.1f MB\n", name, mb);
    for (int threads : {1, 8}) {
        // Each figure the best of three runs (memory the largest): the machine is shared, and its page faults
        // are slow.
        Load best = loadOnce(text, threads);
        for (int run = 1; run < 3; ++run) {
            const Load l = loadOnce(text, threads);
            for (double Load::*f : {&Load::seconds, &Load::parseMs, &Load::runsMs, &Load::geometryMs,
                                    &Load::longestAppendMs, &Load::refreshMs, &Load::regroupMs, &Load::rebuildMs})
                best.*f = std::min(best.*f, l.*f);
            best.peakMb = std::max(best.peakMb, l.peakMb);
        }
        const double cpuSeconds = (best.parseMs + best.runsMs) / 1000;
        std::printf("%d thread(s)%s: %d layers, %zu records, %lld vertices\n", threads,
                    threads > machine ? " (more than the machine has)" : "", best.layers, best.records, best.vertices);
        std::printf("  parse %.0f ms + layers and runs %.0f ms: %.0f MB/s\n", best.parseMs, best.runsMs,
                    mb / cpuSeconds);
        std::printf("  geometry %.0f ms: %.1f M vertices/s\n", best.geometryMs,
                    best.vertices / (best.geometryMs / 1000) / 1e6);
        std::printf("  whole load %.2f s (%.0f MB/s); longest appendText %.1f ms\n", best.seconds, mb / best.seconds,
                    best.longestAppendMs);
        std::printf("  peak resident %.0f MB = %.1f x the file\n", best.peakMb, best.peakMb / mb);
        std::printf("  colour switch without budget %.0f ms: regroup %.0f ms, geometry %.0f ms (%.1f M vertices/s)\n",
                    best.refreshMs, best.regroupMs, best.rebuildMs, best.vertices / (best.rebuildMs / 1000) / 1e6);
    }
}

// The scene pass's frame: camera above the front edge of the 200 mm bed, cleared buffers, front faces clockwise.
void beginFrame()
{
    QOpenGLFunctions *gl = QOpenGLContext::currentContext()->functions();
    gl->glFrontFace(GL_CW);
    gl->glClearColor(0.2f, 0.2f, 0.2f, 1);
    gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glState.v = M44f::identity();
    glState.v.lookAt(V3f(100, 260, 330), V3f(100, 0, 100), V3f(0, 1, 0));
    glState.p = M44f::identity();
    glState.p.frustum(-0.08f, 0.08f, -0.05f, 0.05f, 0.1f, 2000);
    glState.light = V3f(100, 400, 300);
    glState.alpha = 1;
    glState.blendMode = 1;
}

// Frames of the whole file at 1280 x 800 as the G-code page draws them (all layers, travel hidden): the first
// after loading with the 100 ms budget and the frames until no layer is stale, the first without budget, and
// a steady frame.
void frames(const char *name, const QByteArray &text)
{
    setThreads(8, QThread::NormalPriority);
    GLRenderer renderer;
    GCodeModel m;
    const auto load = [&] {
        m.reset(Box3f());
        m.loadText(text, nullptr, chunkBytes);
        m.setComplete();
    };
    bool more = false;
    int vertices = 0;
    const auto frame = [&](bool noBudget) {
        QElapsedTimer t;
        t.start();
        vertices = 0;
        renderer.renderJob(
            1280, 800,
            [&] {
                beginFrame();
                more = m.drawLayers(0, INT_MAX, noBudget, -1, false, &vertices);
            },
            0, 0, nullptr);
        return t.nsecsElapsed() / 1e6;
    };
    load();
    const double first = frame(false);
    int count = 1;
    double rest = 0;
    while (more) {
        rest += frame(false);
        ++count;
    }
    double steady = 1e30;
    for (int i = 0; i < 5; ++i)
        steady = std::min(steady, frame(false));
    load();
    const double firstWhole = frame(true);
    std::printf("\n== frames of the %s at 1280 x 800 (LP_NUM_THREADS=%s), %d vertices drawn\n", name,
                qgetenv("LP_NUM_THREADS").isEmpty() ? "unset" : qgetenv("LP_NUM_THREADS").constData(), vertices);
    std::printf("  first frame with budget %.0f ms; all layers uploaded after %d frames (%.0f ms more)\n", first, count,
                rest);
    std::printf("  first frame without budget %.0f ms\n  steady frame %.0f ms\n", firstWhole, steady);
}

} // namespace

int main(int argc, char **argv)
{
    // The parallel runtime reads its wait policy when it is loaded: spinning threads would take the cores
    // from the single-threaded parse, so the benchmark starts itself again with passive waiting.
    if (!std::getenv("OMP_WAIT_POLICY")) {
        setenv("OMP_WAIT_POLICY", "passive", 1);
        execv("/proc/self/exe", argv);
    }
    // Frames need GL on an X display; the figures of the model need neither.
    const bool withFrames = !qEnvironmentVariableIsEmpty("DISPLAY");
    if (withFrames && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    std::unique_ptr<QCoreApplication> app(withFrames ? new QGuiApplication(argc, argv)
                                                     : new QCoreApplication(argc, argv));
    initResources();
    int mb = 100, vaseMb = -1, flatMb = -1;
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--mb"))
            mb = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--vase-mb"))
            vaseMb = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--one-layer-mb"))
            flatMb = std::atoi(argv[i + 1]);
    }
    if (vaseMb < 0)
        vaseMb = mb;
    if (flatMb < 0)
        flatMb = mb;
    const QByteArray writer = writerProgram(mb);
    report("writer's program", writer);
    report("writer's program in one layer", oneLayer(flatMb == mb ? writer : writerProgram(flatMb)));
    report("spiral vase", vaseProgram(vaseMb));
    if (withFrames)
        frames("writer's program", writer);
    else
        std::printf("\n(no frames: DISPLAY is not set)\n");
    return 0;
}
