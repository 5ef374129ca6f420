/*
 * Gathers run centres from two blur passes in one shared grid and strings them into lines that
 * carry a width at each point. hairDetect0 clears and fills the grid; hairDetect1 adds its runs to
 * it and then empties it while chaining, so hairDetect0 has to come first in each pair. Chaining
 * takes every sample it visits out of the grid, which is what ends its loops. Width correction,
 * splitting and simplification then work on the finished paths.
 */
#include "slicer/geometry/hairdetector.h"

#include "common/devswitch.h"
#include "common/files.h"
#include "common/perf.h"

#include <algorithm>
#include <cmath>

namespace {

inline float chebyshev(const V2f &a, const V2f &b)
{
    return std::max(std::fabs(a.x - b.x), std::fabs(a.y - b.y));
}

} // namespace

HairDetector::HairDetector(const HairParams *params, V2i size) : params(params), size(size) {}

void HairDetector::hairDetect0(const QVector<QVector<quint32>> &runs)
{
    PerfScope perf("hairDetect0");
    initHairGrid(size);
    addHairRuns(runs, true);
}

QList<PolyLine> HairDetector::hairDetect1(const QVector<QVector<quint32>> &runs, int segType)
{
    PerfScope perf("hairDetect1");
    addHairRuns(runs, false);
    QList<PolyLine> list = chainHairSamples(segType, 2.0f);
    for (PolyLine &p : list)
        p = p.smoothed(3);
    // Correction needs the smoothed points for its directions and must precede the split, which
    // compares widths across the wall with the window.
    correctAllHairWidths(list);
    list = splitHairsByWidth(list, params->minWidth, params->maxWidth);
    for (PolyLine &p : list)
        p.simplify(1.2f);
    return list;
}

void HairDetector::initHairGrid(V2i s)
{
    cells.clear();
    // Rounds up to whole 32-pixel cells: 100 pixels give 131 >> 5 = 4. A size of zero or less
    // gives no cells, and addHairRuns then ignores its runs.
    gridSize = V2i((std::max(s.x, 0) + 31) >> 5, (std::max(s.y, 0) + 31) >> 5);
    cells.resize(gridSize.x * gridSize.y);
}

void HairDetector::addHairRuns(const QVector<QVector<quint32>> &runs, bool transposed)
{
    // Runs handed over without a first pass still need a grid.
    if (cells.isEmpty())
        initHairGrid(size);
    const int last = cells.size() - 1;
    if (last < 0)
        return;
    for (int i = 0; i < runs.size(); ++i) {
        for (quint32 word : runs[i]) {
            const int col = int8_t(word >> 24);
            const int len = int8_t(word >> 16);
            const int row = int16_t(word & 0xFFFF);
            // The row is the one after the run, so half the length back is its centre. Band 2,
            // column 3, length 6, row 40 covers rows 34 to 39 and gives (35.5, 37).
            V2f pos(float(col) + (float(16 * i) + 0.5f), float(row) - float(len) * 0.5f);
            if (transposed)
                std::swap(pos.x, pos.y);
            const V2i t = truncV2i(pos);
            const int cell = std::clamp(gridSize.x * (t.y >> 5) + (t.x >> 5), 0, last);
            addHairSample(cells[cell], pos, float(len));
        }
    }
}

void HairDetector::addHairSample(QVector<HairSample> &cell, V2f pos, float width)
{
    // The first sample at a place wins, so where both passes report it, the width from the first
    // pass stays.
    for (const HairSample &s : cell)
        if (chebyshev(s.pos, pos) < 1.0f)
            return;
    cell.append(HairSample{pos, width});
}

bool HairDetector::takeNearestHairSample(V2f p, float step, HairSample &out)
{
    // The square p ± step may touch several cells: x = 33 with step 2 spans 31 to 35, hence cell
    // columns 0 and 1.
    const V2i lo = truncV2i(p - V2f(step, step)), hi = truncV2i(p + V2f(step, step));
    float best = 1e30f;
    int bestCell = -1, bestIndex = -1;
    for (int cy = lo.y >> 5; cy <= hi.y >> 5; ++cy) {
        if (cy < 0 || cy >= gridSize.y)
            continue;
        for (int cx = lo.x >> 5; cx <= hi.x >> 5; ++cx) {
            if (cx < 0 || cx >= gridSize.x)
                continue;
            const int c = gridSize.x * cy + cx;
            const QVector<HairSample> &cell = cells[c];
            for (int i = 0; i < cell.size(); ++i) {
                const float d = chebyshev(cell[i].pos, p);
                if (d < best) {
                    best = d;
                    bestCell = c;
                    bestIndex = i;
                }
            }
        }
    }
    // Whole cells were searched, so the nearest sample can still lie beyond step.
    if (bestCell < 0 || best > step)
        return false;
    out = cells[bestCell][bestIndex];
    cells[bestCell].remove(bestIndex);
    return true;
}

QList<PolyLine> HairDetector::chainHairSamples(int segType, float step)
{
    QList<PolyLine> result;
    auto grow = [this, step](PolyLine &path) {
        V2f p = path.points.last();
        HairSample s;
        while (takeNearestHairSample(p, step, s)) {
            path.addPointWithWidth(s.pos, s.width);
            p = s.pos;
        }
    };
    // Samples only ever leave the grid, so the cells before the first non-empty one stay empty.
    int first = 0;
    for (;;) {
        while (first < cells.size() && cells[first].isEmpty())
            ++first;
        if (first == cells.size())
            break;
        PolyLine path;
        path.segType = SegType(segType);
        const HairSample s = cells[first].takeLast();
        path.addPointWithWidth(s.pos, s.width);
        grow(path);
        // The seed may lie in the middle of a wall; turning the path round lets it grow from the
        // seed the other way.
        path = path.reversed();
        grow(path);
        if (path.points.size() >= 3)
            result.append(path);
    }
    return result;
}

// Scales each width by the larger axis share of the local direction. Direction (3, 4) has length
// 5, so a run of 10 becomes 8; a wall along an axis keeps its width.
void HairDetector::correctHairWidths(PolyLine &path)
{
    const int n = path.points.size();
    if (path.w.size() != n)
        return;
    const QVector<V2f> &p = path.points;
    for (int i = 0; i < n; ++i) {
        const V2f d = p[std::min(i + 1, n - 1)] - p[std::max(i - 1, 0)];
        const float len = d.length();
        // Neighbours in one place give no direction: the width stays as measured.
        if (len > 0)
            path.w[i] = path.w[i] * std::max(std::fabs(d.x), std::fabs(d.y)) / len;
    }
}

void HairDetector::correctAllHairWidths(QList<PolyLine> &list)
{
    for (PolyLine &p : list)
        correctHairWidths(p);
}

QList<PolyLine> HairDetector::splitHairsByWidth(const QList<PolyLine> &list, float minWidth, float maxWidth)
{
    QList<PolyLine> out;
    auto inWindow = [minWidth, maxWidth](float v) { return minWidth <= v && v <= maxWidth; };
    for (const PolyLine &path : list) {
        const int n = path.points.size();
        if (n < 2 || path.w.size() != n)
            continue;
        bool selected = false;
        int start = -1;
        for (int i = 0; i + 1 < n; ++i) {
            // One end in the window is enough, so a piece keeps an outside point at its border.
            // With window 4 to 7, widths 2, 5, 5, 2, 2 give points 0 to 3.
            const bool sel = inWindow(path.w[i]) || inWindow(path.w[i + 1]);
            if (sel && !selected)
                start = i;
            else if (!sel && selected)
                out.append(path.mid(start, i - start + 1));
            selected = sel;
        }
        if (selected)
            out.append(path.mid(start, -1));
    }
    return out;
}

bool hdConstsFileExists()
{
    return fileExists(devSwitchPath(QStringLiteral("c:/hdConsts.dat")));
}
