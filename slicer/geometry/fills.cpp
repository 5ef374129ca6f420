#include "slicer/geometry/fills.h"

#include "slicer/geometry/linemasker.h"

#include <QVector>
#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr int GridCells = 32;
constexpr float DegToRad = 0.017453292f;

// One end of a surviving stretch, kept in the cell of that end. The point is the end minus half a pixel;
// packed holds the segment type in its high half and the cell of the stretch's other end in its low half.
struct FillRunEnd
{
    int32_t id;
    float x;
    float y;
    int32_t packed;
};

// The parallel lines of one family: line k (k = -n .. n - 1) runs from centre - d R + o k over 2 R along d.
struct LineFamily
{
    V2f centre, d, o;
    float R = 0;
    int n = 0;

    LineFamily(const Plane1 &mask, float angleRad, float spacing)
    {
        const int W = mask.width, H = mask.height;
        centre = V2f(float(W - 2) / 2, float(H - 2) / 2);
        R = std::sqrt(float(W * W + H * H)) / 2;
        n = int(std::ceil(R / spacing));
        d = V2f(std::cos(angleRad), std::sin(angleRad));
        o = perpCCW(d) * spacing;
    }

    Seg2f line(int k) const
    {
        const V2f a = centre - d * R + o * float(k);
        return Seg2f(a, a + d * (2 * R));
    }

    // Clears the pixels of the plane whose centre lies within halfWidth of a line's axis.
    void clearLines(Plane1 &plane, float halfWidth) const
    {
        const float spacing = std::sqrt(o.x * o.x + o.y * o.y);
        const V2f across = perpCCW(d);
        for (int y = 0; y < plane.height; ++y)
            for (int x = 0; x < plane.width; ++x) {
                const int i = y * plane.width + x;
                if (!plane.bit(i))
                    continue;
                const V2f p(float(x) + 0.5f - centre.x, float(y) + 0.5f - centre.y);
                const float u = (p.x * across.x + p.y * across.y) / spacing;
                if (std::fabs(u - std::round(u)) * spacing < halfWidth)
                    plane.data[i >> 3] &= uint8_t(~(1u << (i & 7)));
            }
    }
};

// The working record of one fill call.
struct LineFillCtx
{
    const Plane1 &mask;
    Plane8 tileStore;
    Box2f clipBox;
    int32_t segType;
    float minExtent;

    LineFillCtx(const Plane1 &mask, int segType, float minExtent)
        : mask(mask), clipBox(1, 1, float(mask.width - 1), float(mask.height - 1)), segType(segType),
          minExtent(minExtent)
    {
        mask.tileClasses(tileStore);
    }

    // The surviving stretches of line a..b, in walking order; false when the line misses the clip box.
    template<class F> bool walkLine(V2f a, V2f b, F stretch) const
    {
        if (!clipBox.clipSegment(a, b))
            return false;
        walkMaskTiled(mask, tileStore, a, b, [&](const V2f &s, const V2f &e) {
            if (std::fabs(e.x - s.x) <= minExtent && std::fabs(e.y - s.y) <= minExtent)
                return;
            stretch(s, e);
        });
        return true;
    }
};

// Refuses what the fills cannot walk: the tile classes need whole 16x16 tiles.
void checkMask(const Plane1 &mask, const char *error)
{
    if (mask.width % 16 || mask.height % 16)
        throw error;
}

// The stretches of a grid fill binned by their ends into 32 x 32 cells, taken out nearest first.
class RunGrid
{
public:
    explicit RunGrid(const Plane1 &mask)
        : binScale(float(GridCells) / float(mask.width), float(GridCells) / float(mask.height)),
          searchScale(float(GridCells) / float(mask.width - 1), float(GridCells) / float(mask.height - 1)),
          cells(GridCells * GridCells)
    {
    }

    void add(const V2f &s, const V2f &e, int32_t segType)
    {
        const int id = runCounter++;
        const int cs = cellOf(s), ce = cellOf(e);
        cells[cs].append(FillRunEnd{id, s.x - 0.5f, s.y - 0.5f, segType << 16 | ce});
        cells[ce].append(FillRunEnd{id, e.x - 0.5f, e.y - 0.5f, segType << 16 | cs});
    }

    // The stretch with the end nearest to p (L1) as a path from that end to the other, when it lies nearer
    // than maxDist; it leaves the grid. Records within r end the search early. Empty when none.
    PolyLine takeNearestRun(const V2f &p, float r, float maxDist)
    {
        Nearest best;
        const int x0 = clampCell(int((p.x - 2 * r) * searchScale.x));
        const int x1 = clampCell(int((p.x + 2 * r) * searchScale.x));
        const int y0 = clampCell(int((p.y - 2 * r) * searchScale.y));
        const int y1 = clampCell(int((p.y + 2 * r) * searchScale.y));
        for (int cy = y0; cy <= y1; ++cy) {
            for (int cx = x0; cx <= x1; ++cx) {
                if (visit(best, p, cx, cy, r))
                    break;
            }
        }
        // Nothing in the window: rings of growing cell distance around its first cell, up to the first ring
        // that holds a record.
        for (int d = 1; d < GridCells && !best.found(); ++d) {
            for (int cx = x0 - d; cx <= x0 + d; ++cx) {
                if (visit(best, p, cx, y0 + d, r) || visit(best, p, cx, y0 - d, r))
                    break;
            }
            for (int cy = y0 - d + 1; cy <= y0 + d - 1; ++cy) {
                if (visit(best, p, x0 + d, cy, r) || visit(best, p, x0 - d, cy, r))
                    break;
            }
        }
        PolyLine res;
        if (!best.found() || !(best.dist < maxDist))
            return res;

        QVector<FillRunEnd> &cell = cells[best.cell];
        const FillRunEnd rec = cell[best.index];
        removeAt(cell, best.index);
        res.segType = SegType(rec.packed >> 16);
        res.addPoint(V2f(rec.x, rec.y));
        QVector<FillRunEnd> &other = cells[rec.packed & 0xFFFF];
        for (int i = 0; i < other.size(); ++i) {
            if (other[i].id == rec.id) {
                res.addPoint(V2f(other[i].x, other[i].y));
                removeAt(other, i);
                break;
            }
        }
        return res;
    }

private:
    struct Nearest
    {
        float dist = 1e30f;
        int cell = -1;
        int index = -1;
        bool found() const { return cell >= 0; }
    };

    static int clampCell(int c) { return std::min(std::max(c, 0), GridCells - 1); }

    int cellOf(const V2f &p) const
    {
        return clampCell(int(p.y * binScale.y)) * GridCells + clampCell(int(p.x * binScale.x));
    }

    // Looks at the records of cell (cx, cy), when it lies on the grid; true once the best lies within r.
    bool visit(Nearest &best, const V2f &p, int cx, int cy, float r) const
    {
        if (cx < 0 || cy < 0 || cx >= GridCells || cy >= GridCells)
            return best.dist <= r;
        const int c = cy * GridCells + cx;
        const QVector<FillRunEnd> &cell = cells[c];
        for (int i = 0; i < cell.size(); ++i) {
            const float dist = manhattan(V2f(cell[i].x, cell[i].y), p);
            if (dist < best.dist) {
                best.dist = dist;
                best.cell = c;
                best.index = i;
            }
        }
        return best.dist <= r;
    }

    // Constant time: the last record takes the place of the removed one.
    static void removeAt(QVector<FillRunEnd> &cell, int i)
    {
        cell[i] = cell.last();
        cell.removeLast();
    }

    const V2f binScale;
    const V2f searchScale;
    QVector<QVector<FillRunEnd>> cells;
    int runCounter = 0;
};

} // namespace

void lineFill(QList<PolyLine> &out, const Plane1 &mask, int segType, float spacing, int angleDeg, float minExtent,
              float joinDistance)
{
    checkMask(mask, "lineFill() mask size must be a multiple of 16");
    if (!(spacing > 0))
        throw "lineFill() invalid spacing";
    if (mask.width < 2 || mask.height < 2)
        return;
    const LineFillCtx ctx(mask, segType, minExtent);
    const LineFamily family(mask, float(angleDeg) * DegToRad, spacing);

    // Indices into out of the paths that the previous line continued.
    QVector<int> open;
    QVector<Seg2f> runs;
    for (int k = -family.n; k < family.n; ++k) {
        const Seg2f line = family.line(k);
        runs.clear();
        if (!ctx.walkLine(line.a, line.b, [&runs](const V2f &s, const V2f &e) { runs.append(Seg2f(s, e)); }))
            continue;
        for (int i : open)
            out[i].aux = 0;
        for (Seg2f run : runs) {
            if (k & 1)
                std::swap(run.a, run.b);
            int target = -1;
            for (int i : open) {
                if (out[i].aux == 0 && manhattan(out[i].points.last(), run.a) < joinDistance) {
                    target = i;
                    break;
                }
            }
            if (target < 0) {
                PolyLine p;
                p.segType = SegType(segType);
                out.append(p);
                target = out.size() - 1;
                open.append(target);
            }
            out[target].addSegment(run);
            out[target].aux = 1;
        }
        open.erase(std::remove_if(open.begin(), open.end(), [&out](int i) { return out[i].aux == 0; }), open.end());
    }
}

void gridFill(QList<PolyLine> &out, float joinDistance, const Plane1 &mask, int segType, float spacing, int angleDeg,
              int families, float minExtent, int thickness, float subSpacing, GridCrossings crossings)
{
    // The angle steps between the families, by family count.
    static const float angleStep[5] = {0.0f, 0.0f, float(M_PI / 2), float(M_PI / 3), float(M_PI / 4)};
    if (families < 0 || families > 4)
        throw "gridFill() invalid number of line families (0 to 4)";
    checkMask(mask, "gridFill() mask size must be a multiple of 16");
    if (!(spacing > 0))
        throw "gridFill() invalid spacing";
    if (families == 0 || mask.width < 2 || mask.height < 2)
        return;

    std::unique_ptr<LineFillCtx> ownCtx;
    // What the later families may still lay, when crossings are laid once.
    Plane1 free;
    if (crossings == GridCrossings::Once)
        free = mask;
    RunGrid grid(mask);
    auto record = [&grid, segType](const V2f &s, const V2f &e) { grid.add(s, e, segType); };
    for (int f = 0; f < families; ++f) {
        const LineFamily family(mask, float(angleDeg) * DegToRad + float(f) * angleStep[families], spacing);
        if (f == 0 || crossings == GridCrossings::Once)
            ownCtx = std::make_unique<LineFillCtx>(crossings == GridCrossings::Once ? free : mask, segType, minExtent);
        const LineFillCtx &ctx = *ownCtx;
        for (int k = -family.n; k < family.n; ++k) {
            const Seg2f line = family.line(k);
            if (thickness < 2) {
                ctx.walkLine(line.a, line.b, record);
                continue;
            }
            const V2f across = perpCCW(family.d);
            for (int j = 0; j < thickness; ++j) {
                const V2f shift = across * ((float(j) - float(thickness - 1) / 2) * subSpacing);
                ctx.walkLine(line.a + shift, line.b + shift, record);
            }
        }
        if (crossings == GridCrossings::Once && f + 1 < families)
            family.clearLines(free, float(std::max(thickness, 1)) * subSpacing / 2);
    }

    const float r = 1.9f * joinDistance, near = 3.5f * joinDistance;
    PolyLine first = grid.takeNearestRun(V2f(-999, -999), r, 1e30f);
    if (first.points.isEmpty())
        return;
    out.append(first);
    for (;;) {
        PolyLine &p = out.last();
        const PolyLine next = grid.takeNearestRun(p.points.last(), r, near);
        if (!next.points.isEmpty()) {
            p.appendPoints(next);
            continue;
        }
        // Nothing near the end: go on from the path's start, turning the path round when the stretch lies
        // close to it, else start a new path there.
        const PolyLine fromStart = grid.takeNearestRun(p.points.first(), r, 1e30f);
        if (fromStart.points.isEmpty())
            break;
        if (manhattan(fromStart.points.first(), p.points.first()) < near) {
            p = p.reversed();
            p.appendPoints(fromStart);
        } else {
            out.append(fromStart);
        }
    }
}

float gridSpacing(float spacing, float lineWidth, int families, int thickness)
{
    const float solid = lineWidth * float(families) * float(std::max(thickness, 1));
    return spacing < solid ? solid : spacing;
}
