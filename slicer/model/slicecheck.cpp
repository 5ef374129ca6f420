#include "slicer/model/slicecheck.h"
#include "slicer/model/xzgrid.h"

#include "common/gcodesim.h"
#include "common/perf.h"
#include "slicer/geometry/endpairing.h"
#include "slicer/model/carries.h"
#include "slicer/model/layerheights.h"
#include "slicer/model/meshkeys.h"
#include "slicer/model/meshparts.h"
#include "slicer/model/nearpoints.h"
#include "slicer/model/project.h"
#include "slicer/model/rafttable.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {

// Millimetres to the hundredth, as a user reads a length, without trailing zeros: "25", "0.56", "63.07".
QString millimetres(float v)
{
    QString text = QString::number(double(v), 'f', 2);
    while (text.endsWith('0'))
        text.chop(1);
    if (text.endsWith('.'))
        text.chop(1);
    return text;
}

QString volumeText(const WorkArea &area)
{
    return sizeText(area.width, area.depth, area.height) + " build volume";
}

// The sides of the build volume that a box passes and by how much ("25 mm beyond the left side"); a part sunk
// into the plate would lose its foot unsaid, so the plate is one of them ("7.5 mm below the plate"). The bed's
// centre is the world origin, X runs to the right, Z to the front, Y up from the bed. Less than the G-code's
// resolution counts as exactly at the edge, which fits.
QStringList beyondVolume(const Box3f &box, const WorkArea &area)
{
    const float halfWidth = area.width / 2, halfDepth = area.depth / 2;
    const struct
    {
        float excess; // mm
        const char *side;
    } sides[] = {
        {-halfWidth - box.min.x, "beyond the left side"}, {box.max.x - halfWidth, "beyond the right side"},
        {-halfDepth - box.min.z, "beyond the back"},      {box.max.z - halfDepth, "beyond the front"},
        {box.max.y - area.height, "beyond the top"},      {-box.min.y, "below the plate"},
    };
    QStringList passed;
    for (const auto &s : sides)
        if (s.excess >= 0.001f)
            passed << QString("%1 mm %2").arg(millimetres(std::max(s.excess, 0.01f)), s.side);
    return passed;
}

// An object by its name in the list, or by its place there when it has none.
QString objectLabel(const Obj &o, int i)
{
    return o.displayName.isEmpty() ? QString("object %1").arg(i + 1) : o.displayName;
}

Box3f meshBox(const QVector<Face> &faces)
{
    FacesBox box;
    box.add(faces);
    return box.box();
}

// Reads on from cursor to the next move that extrudes along X or Y: the parser's record is then where it ends, and
// before where it begins. False at the program's end.
bool nextExtrudingMove(GCodeParser &parser, const char *&cursor, GCodeRecord &before)
{
    while (*cursor) {
        before = parser.rec;
        parser.parseCommand(&cursor);
        const GCodeRecord &after = parser.rec;
        if (after.e > before.e && (after.x != before.x || after.y != before.y))
            return true;
    }
    return false;
}

// Calls visit(before, after, end) for each move that extrudes along X or Y, in program order, until it returns
// false; end is the offset in the program just past the move's command.
void forEachExtrudingMove(const QByteArray &gcode,
                          const std::function<bool(const GCodeRecord &, const GCodeRecord &, int)> &visit)
{
    GCodeParser parser;
    parser.text = gcode.constData();
    const char *cursor = gcode.constData();
    GCodeRecord before;
    while (nextExtrudingMove(parser, cursor, before))
        if (!visit(before, parser.rec, int(cursor - gcode.constData())))
            return;
}

// The refusal of a print whose lowest paths of what (an object, or all the input) begin at the place (machine
// coordinates, where a person finds it on the printer): why is what holds it up, or does not.
QString midAirText(const QString &what, const V3f &place, const QString &why)
{
    return QString("nothing to print on the first layer: the first layer of %1 that holds a path to extrude begins "
                   "at X %2 Y %3 Z %4 mm: %5, and would be printed in mid-air")
        .arg(what, millimetres(place.x), millimetres(place.y), millimetres(place.z), why);
}

QString touchesOnlyText(bool raft)
{
    return QString("the model touches the %1 only at points or edges").arg(raft ? "raft" : "plate");
}

// ---- Whether each object stands on something

// How far the program lifts the objects' layers: by the raft's rows, where a raft prints under them, as the slicer
// stacks them.
float raftLift(const SlicerParams &params)
{
    float lift = 0;
    if (params.firstLayerExtra() == FirstLayerExtra::Raft)
        for (const RaftRow &row : readRaftTable(params.RaftConfig).rows)
            lift += row.height;
    return lift;
}

QVector<Seg2f> pathsOf(const PrintedLayer &layer)
{
    QVector<Seg2f> paths;
    paths.reserve(layer.moves.size());
    for (const PlanMove &m : layer.moves)
        paths.append(m.path);
    return paths;
}

struct PlanPointHash
{
    size_t operator()(const V2f &p) const
    {
        quint32 bits[2];
        std::memcpy(bits, &p, sizeof bits);
        return size_t(mixBits(mixBits(0, bits[0]), bits[1]));
    }
};

// Where the edge p-q of a mesh passes height y, the same to the bit for both triangles that share the edge.
V2f crossingAt(const V3f &p, const V3f &q, float y)
{
    const bool pFirst = cornerBefore(p, q);
    const V3f &lo = pFirst ? p : q, &hi = pFirst ? q : p;
    const float t = (y - lo.y) / (hi.y - lo.y);
    return V2f(lo.x + t * (hi.x - lo.x), lo.z + t * (hi.z - lo.z));
}

// Joins the ends of the outline that no other edge meets, nearest first, each end where edges arrive to one where
// they leave: the slicer closes the layers of a mesh with a hole so before it fills them, and a stray triangle or
// a sheet, closed so, holds nothing.
void closeOutline(QVector<Seg2f> &outline)
{
    std::unordered_map<V2f, int, PlanPointHash> degree; // edges arriving less edges leaving
    for (const Seg2f &s : outline) {
        --degree[s.a];
        ++degree[s.b];
    }
    std::vector<OpenEnd> arrivals, departures;
    for (const auto &d : degree)
        if (d.second != 0)
            (d.second > 0 ? arrivals : departures).push_back({d.first, std::abs(d.second)});
    for (const EndPair &p : pairNearestEnds(arrivals, departures))
        for (int k = 0; k < p.count; ++k)
            outline.append(Seg2f(arrivals[size_t(p.from)].at, departures[size_t(p.to)].at));
}

// The outline of the faces cut at height y, in the plan, closed. Each edge runs as the slicer's cuts do, from where
// a triangle's edge goes down through the height to where one comes up, so that the outlines of shells that
// overlap or repeat add up and an inner wall wound inward takes away.
QVector<Seg2f> outlineAt(const QVector<Face> &faces, float y)
{
    QVector<Seg2f> outline;
    for (const Face &f : faces) {
        const V3f *corners[3] = {&f.a, &f.b, &f.c};
        V2f down, up;
        int found = 0;
        for (int i = 0; i < 3; ++i) {
            const V3f &p = *corners[i], &q = *corners[(i + 1) % 3];
            if ((p.y > y) == (q.y > y))
                continue;
            (p.y > q.y ? down : up) = crossingAt(p, q, y);
            ++found;
        }
        if (found == 2)
            outline.append(Seg2f(down, up));
    }
    closeOutline(outline);
    return outline;
}

float distanceSq(const V2f &p, const Seg2f &s)
{
    const V2f d = s.b - s.a;
    const float length = d.lengthSq();
    const float t =
        length > 0 ? std::min(1.0f, std::max(0.0f, ((p.x - s.a.x) * d.x + (p.y - s.a.y) * d.y) / length)) : 0.0f;
    return (s.a + d * t - p).lengthSq();
}

// Whether the segment passes through the square of half side `half` about c (its edges included).
bool meetsSquare(const V2f &c, float half, const Seg2f &s)
{
    float t0 = 0, t1 = 1;
    const V2f d = s.b - s.a;
    // Each side of the square cuts the segment's parameter range down to where it lies within (Liang-Barsky).
    const auto within = [&](float start, float delta, float lo, float hi) {
        if (delta == 0)
            return start >= lo && start <= hi;
        float enter = (lo - start) / delta, leave = (hi - start) / delta;
        if (enter > leave)
            std::swap(enter, leave);
        t0 = std::max(t0, enter);
        t1 = std::min(t1, leave);
        return t0 <= t1;
    };
    return within(s.a.x, d.x, c.x - half, c.x + half) && within(s.a.y, d.y, c.y - half, c.y + half);
}

// An outline, filed in bands across the depth of the plan, so that the questions whether a point lies within it and
// where a path crosses it look only at the edges that pass the point's or the path's depth: a disc of many sides is
// asked of every point of every bump on it.
class PlanOutline
{
public:
    explicit PlanOutline(QVector<Seg2f> outline) : edges(std::move(outline))
    {
        if (edges.isEmpty())
            return;
        box = Box2f(minV2f(edges.first().a, edges.first().b), maxV2f(edges.first().a, edges.first().b));
        for (const Seg2f &e : edges)
            box = Box2f(minV2f(box.min, minV2f(e.a, e.b)), maxV2f(box.max, maxV2f(e.a, e.b)));
        bands.resize(size_t(std::max(1, std::min(4096, int(edges.size() / 4)))));
        bandDepth = (box.max.y - box.min.y) / float(bands.size());
        for (int i = 0; i < edges.size(); ++i) {
            const Seg2f &e = edges[i];
            for (int b = bandOf(std::min(e.a.y, e.b.y)); b <= bandOf(std::max(e.a.y, e.b.y)); ++b)
                bands[size_t(b)].push_back(i);
        }
    }

    // Whether p lies within: the edges that cross the line from p towards +x do not cancel, one way against the
    // other. The slicer fills so: a shell given twice is there once, not twice over.
    bool holds(const V2f &p) const
    {
        if (edges.isEmpty() || p.x < box.min.x || p.x > box.max.x || p.y < box.min.y || p.y > box.max.y)
            return false;
        int winding = 0;
        for (int i : bands[size_t(bandOf(p.y))]) {
            const Seg2f &s = edges[i];
            if ((s.a.y > p.y) != (s.b.y > p.y) && s.a.x + (p.y - s.a.y) / (s.b.y - s.a.y) * (s.b.x - s.a.x) > p.x)
                winding += s.b.y > s.a.y ? 1 : -1;
        }
        return winding != 0;
    }

    // The pieces of the path that lie within: the path is cut where it crosses an edge, and a piece belongs to the
    // outline when its middle does. A path beside the outline, however near, has none.
    QVector<Seg2f> piecesWithin(const Seg2f &path) const
    {
        QVector<Seg2f> pieces;
        if (edges.isEmpty() || std::max(path.a.x, path.b.x) < box.min.x || std::min(path.a.x, path.b.x) > box.max.x ||
            std::max(path.a.y, path.b.y) < box.min.y || std::min(path.a.y, path.b.y) > box.max.y)
            return pieces;
        const V2f d = path.b - path.a;
        std::vector<float> cuts{0.0f, 1.0f};
        const int first = bandOf(std::min(path.a.y, path.b.y)), last = bandOf(std::max(path.a.y, path.b.y));
        for (int b = first; b <= last; ++b)
            for (int i : bands[size_t(b)]) {
                const Seg2f &e = edges[i];
                const V2f f = e.b - e.a, g = e.a - path.a;
                const float denominator = d.x * f.y - d.y * f.x;
                if (denominator == 0)
                    continue;
                const float t = (g.x * f.y - g.y * f.x) / denominator, u = (g.x * d.y - g.y * d.x) / denominator;
                if (t > 0 && t < 1 && u >= 0 && u <= 1)
                    cuts.push_back(t);
            }
        std::sort(cuts.begin(), cuts.end());
        for (size_t i = 1; i < cuts.size(); ++i)
            if (cuts[i] > cuts[i - 1] && holds(path.a + d * ((cuts[i - 1] + cuts[i]) * 0.5f)))
                pieces.append(Seg2f(path.a + d * cuts[i - 1], path.a + d * cuts[i]));
        return pieces;
    }

private:
    int bandOf(float y) const
    {
        const float band = bandDepth > 0 ? (y - box.min.y) / bandDepth : 0.0f;
        return band <= 0 ? 0 : band >= float(bands.size() - 1) ? int(bands.size() - 1) : int(band);
    }

    QVector<Seg2f> edges;
    Box2f box;
    float bandDepth = 0;
    std::vector<std::vector<int>> bands; // the edges that pass each band's depth
};

bool nearBox(const Seg2f &s, const Box3f &box, float reach)
{
    return std::max(s.a.x, s.b.x) >= box.min.x - reach && std::min(s.a.x, s.b.x) <= box.max.x + reach &&
           std::max(s.a.y, s.b.y) >= box.min.z - reach && std::min(s.a.y, s.b.y) <= box.max.z + reach;
}

// Paths filed in square cells, for the question whether a point lies on one of them: within reach of its middle
// line, on the bead laid along it.
class PathCover
{
public:
    PathCover(QVector<Seg2f> paths, float reach) : paths(std::move(paths)), reach(reach)
    {
        // Long paths are filed piece by piece, each piece in the cells that its box, widened by reach, meets.
        for (int i = 0; i < this->paths.size(); ++i) {
            const Seg2f &s = this->paths[i];
            const int pieces = 1 + int((s.b - s.a).length() / cell);
            for (int k = 0; k < pieces; ++k) {
                const V2f a = s.a + (s.b - s.a) * (float(k) / float(pieces));
                const V2f b = s.a + (s.b - s.a) * (float(k + 1) / float(pieces));
                for (qint64 x = column(std::min(a.x, b.x) - reach); x <= column(std::max(a.x, b.x) + reach); ++x)
                    for (qint64 y = column(std::min(a.y, b.y) - reach); y <= column(std::max(a.y, b.y) + reach); ++y) {
                        std::vector<int> &filed = cells[cellKey(x, y)];
                        if (filed.empty() || filed.back() != i)
                            filed.push_back(i);
                    }
            }
        }
    }

    bool covers(const V2f &p) const
    {
        const auto found = cells.find(cellKey(column(p.x), column(p.y)));
        if (found == cells.end())
            return false;
        for (int i : found->second)
            if (distanceSq(p, paths[i]) <= reach * reach)
                return true;
        return false;
    }

private:
    static constexpr float cell = 2; // mm
    static qint64 column(float v) { return qint64(std::floor(v / cell)); }
    // Columns left of or behind the bed's centre are negative: the bits are packed unsigned.
    static quint64 cellKey(qint64 x, qint64 y) { return quint64(x) << 32 ^ (quint64(y) & 0xffffffffu); }

    const QVector<Seg2f> paths;
    const float reach;
    std::unordered_map<quint64, std::vector<int>> cells;
};

// How much of an object's paths one layer holds, and how much of that lies over what is printed below.
struct Footprint
{
    float length = 0;      // mm of the object's own paths
    float carried = 0;     // mm of them over what is printed below, counted until there is enough to stand on
    float z = 0;           // the height that the program prints the first of them at
    QVector<Seg2f> pieces; // the paths themselves
};

// How much of an object's lowest paths must lie on what is printed below for the object to stand. A few
// millimetres are a stray touch (the corner of another object's arm, a sliver of the arm's end under its edge):
// the rest of the layer would hang from them. The object needs at least 5 mm of its paths, a dozen line widths,
// on paths below; one so small that its lowest layer holds less than four times that stands on a quarter of its
// paths.
float carriedEnough(float length)
{
    return std::min(5.0f, length * 0.25f);
}

bool standsOn(const Footprint &print)
{
    return print.carried >= carriedEnough(print.length);
}

bool heldByAny(const std::vector<const PlanOutline *> &outlines, const V2f &p)
{
    return std::any_of(outlines.begin(), outlines.end(), [&](const PlanOutline *o) { return o->holds(p); });
}

// The object's own paths on a layer are the pieces of its paths (among moves, those near its box) within its
// outline there. A piece is carried where it lies on a path of the layer just under it (filed in below) and over
// the material of the objects that print there (their outlines on that layer, beneath), or where it lies within a
// holder: an object that printed on a lower layer and reaches this one. An object's side that touches another's
// adds nothing: its line ends beside the neighbour's perimeter lie within reach of that bead, but over none of the
// neighbour's material. Each piece is followed in steps of a tenth of a line width.
Footprint footprintOn(const PrintedLayer &layer, const std::vector<int> &moves, const PlanOutline &outline,
                      const PathCover &below, const std::vector<const PlanOutline *> &beneath,
                      const std::vector<const PlanOutline *> &holders, float width)
{
    Footprint print;
    for (int m : moves) {
        const PlanMove &move = layer.moves[m];
        for (const Seg2f &piece : outline.piecesWithin(move.path)) {
            if (print.length == 0)
                print.z = move.z;
            print.length += (piece.b - piece.a).length();
            print.pieces.append(piece);
        }
    }
    const float enough = carriedEnough(print.length);
    for (const Seg2f &piece : print.pieces) {
        const float length = (piece.b - piece.a).length();
        const int steps = std::max(1, int(std::ceil(length / (width * 0.1f))));
        for (int i = 0; i < steps && print.carried < enough; ++i) {
            const V2f p = piece.a + (piece.b - piece.a) * ((float(i) + 0.5f) / float(steps));
            if (heldByAny(holders, p) || (below.covers(p) && heldByAny(beneath, p)))
                print.carried += length / float(steps);
        }
    }
    return print;
}

// The moves of a layer filed in square cells by their boxes, for the question which of them come near a box.
class MoveIndex
{
public:
    explicit MoveIndex(const QVector<PlanMove> &moves) : moves(moves), stamp(size_t(moves.size()), -1)
    {
        for (int i = 0; i < moves.size(); ++i) {
            const Seg2f &s = moves[i].path;
            forEachCell(std::min(s.a.x, s.b.x), std::min(s.a.y, s.b.y), std::max(s.a.x, s.b.x), std::max(s.a.y, s.b.y),
                        [&](quint64 key) { cells[key].push_back(i); });
        }
    }

    // The moves whose paths come within reach of the box in the plan (nearBox), in the order of the layer.
    std::vector<int> near(const Box3f &box, float reach)
    {
        ++query;
        std::vector<int> found;
        forEachCell(box.min.x - reach, box.min.z - reach, box.max.x + reach, box.max.z + reach, [&](quint64 key) {
            const auto filed = cells.find(key);
            if (filed == cells.end())
                return;
            for (int i : filed->second)
                if (stamp[size_t(i)] != query) {
                    stamp[size_t(i)] = query;
                    if (nearBox(moves[i].path, box, reach))
                        found.push_back(i);
                }
        });
        std::sort(found.begin(), found.end());
        return found;
    }

private:
    static constexpr float cell = 4; // mm
    template<typename Visit> static void forEachCell(float x0, float y0, float x1, float y1, const Visit &visit)
    {
        // A box beyond any bed is no box to file: the loops below would not end.
        if (!(x1 - x0 < 1e5f && y1 - y0 < 1e5f))
            return;
        for (qint64 x = qint64(std::floor(x0 / cell)); x <= qint64(std::floor(x1 / cell)); ++x)
            for (qint64 y = qint64(std::floor(y0 / cell)); y <= qint64(std::floor(y1 / cell)); ++y)
                visit(quint64(quint32(qint32(x))) << 32 | quint32(qint32(y)));
    }

    const QVector<PlanMove> &moves;
    std::unordered_map<quint64, std::vector<int>> cells;
    std::vector<int> stamp; // the query that last found each move
    int query = 0;
};

// What the check learns of one object.
struct Footing
{
    int object = 0;      // its place in the project's list
    QVector<Face> faces; // in the scene
    Box3f box;
    int firstLayer = 0, lastLayer = -1; // the layers that cut it
    int printedLayer = -1;              // the first of them with a path within its outline; -1 while none has
    float printedZ = 0;                 // the height that the program prints that layer at
    QVector<Seg2f> firstPaths;          // its paths on that layer, in the plan
    bool stands = false;                // on the plate, on paths below it or on a column that stands

    // Whether a support column's end meets the object end-on at the point q of it: the object lies beyond q along
    // the column's axis (away, pointing from the column's other end, length off, out past q) within reach, or q is
    // sunk into it. A wall that the end only passes beside, however near, does not.
    // grid, where given, lists the faces (built over them) that a vertical axis can meet.
    bool meetsEnd(const V3f &q, const V3f &away, float length, float reach, const XzGrid *grid = nullptr) const
    {
        // Along the column's axis line through q, from the column's other end to reach past this one.
        const V3f from = q - away * length, to = q + away * reach;
        const V3f low = minV3f(from, to), high = maxV3f(from, to);
        if (high.x < box.min.x || low.x > box.max.x || high.y < box.min.y || low.y > box.max.y || high.z < box.min.z ||
            low.z > box.max.z)
            return false;
        float lastBefore = -1; // the crossing nearest before q, and whether it enters the object
        bool entered = false, beyond = false;
        const auto visit = [&](int i) {
            const Face &f = faces[i];
            const V3f fLow = minV3f(f.a, minV3f(f.b, f.c)), fHigh = maxV3f(f.a, maxV3f(f.b, f.c));
            if (beyond || fHigh.x < low.x || fLow.x > high.x || fHigh.y < low.y || fLow.y > high.y || fHigh.z < low.z ||
                fLow.z > high.z)
                return;
            V3f hit;
            if (!rayTriangle(from, away, f.a, f.b, f.c, hit))
                return;
            const float t = dot(hit - from, away);
            if (t >= length) {
                beyond = t <= length + reach;
            } else if (t > lastBefore) {
                lastBefore = t;
                entered = dot(cross(f.b - f.a, f.c - f.a), away) < 0;
            }
        };
        if (grid && away.x == 0 && away.z == 0)
            grid->forEach(q.x, q.z, visit);
        else
            for (int i = 0; i < faces.size(); ++i)
                visit(i);
        return beyond || entered;
    }
};

// Where a support column ends: the end itself, the axis from the other end out past it, and the end's points that
// the column's contract names (SupportBar::headSamples, footSamples), placed across the axis, each with its reach.
struct ColumnEnd
{
    struct Point
    {
        V3f at;
        float reach;
    };

    V3f at, away;
    float length;
    std::vector<Point> points;
};

ColumnEnd columnEnd(const SupportBar &bar, bool upper)
{
    const V3f &at = upper ? bar.top() : bar.foot(), &other = upper ? bar.foot() : bar.top();
    const float length = (at - other).length();
    // A column of no length points straight down at its foot and up at its head.
    const V3f away = length > 0 ? (at - other) * (1 / length) : V3f(0, upper ? 1.0f : -1.0f, 0);
    const V3f side = std::fabs(away.y) < 0.9f ? normalize(cross(away, V3f(0, 1, 0))) : V3f(1, 0, 0);
    const V3f across = cross(away, side);
    ColumnEnd end{at, away, length, {}};
    const auto place = [&](const auto &samples) {
        for (const ColumnEndSample &s : samples)
            end.points.push_back({at + side * s.side + across * s.across, s.reach});
    };
    if (upper)
        place(SupportBar::headSamples(bar.diameter));
    else
        place(SupportBar::footSamples(bar.diameter));
    return end;
}

// Where the slicer cut the layers of the scene.
struct LayerCuts
{
    LayerHeights heights;
    int count;

    float height(int k) const { return heights.cutHeight(k); }
};

// Each body of an object's mesh stands on its own: one that floats above the rest of the mesh is printed in mid-air
// as surely as an object would be.
std::vector<Footing> bodyFootings(Project &project, const LayerCuts &cuts)
{
    std::vector<Footing> footings;
    for (int i = 0; i < project.objects.size(); ++i) {
        // Found while the layers were made, unless the object changed since.
        const Project::CutParts cut = project.takeCutParts(i, project.objects[i].transformedTriangles(false).faces);
        perfMerge(cut.timing);
        const QVector<QVector<Face>> &parts = cut.parts;
        for (const QVector<Face> &part : parts) {
            Footing f;
            f.object = i;
            f.faces = part;
            if (!part.isEmpty()) {
                if (parts.size() == 1 && cut.surface.size() == size_t(part.size())) {
                    FacesBox box;
                    box.add(part, cut.surface);
                    f.box = box.box();
                } else {
                    f.box = meshBox(part);
                }
                const LayerHeights &h = cuts.heights;
                f.firstLayer = int(std::min(h.firstCutFrom(h.layerCoord(f.box.min.y)), float(cuts.count)));
                f.lastLayer = int(std::min(h.lastCutUpTo(h.layerCoord(f.box.max.y)), float(cuts.count - 1)));
            }
            footings.push_back(f);
        }
    }
    return footings;
}

// The outlines of the bodies on the layers, each cut once however many bodies stand on it or in it: a pass over its
// triangles.
class OutlineCache
{
public:
    OutlineCache(const std::vector<Footing> &footings, const LayerCuts &cuts) : footings(footings), cuts(cuts) {}

    const PlanOutline &at(size_t footing, int layer)
    {
        std::unique_ptr<PlanOutline> &outline = cut[{footing, layer}];
        if (!outline)
            outline.reset(new PlanOutline(outlineAt(footings[footing].faces, cuts.height(layer))));
        return *outline;
    }

    void forgetBelow(int layer)
    {
        for (auto i = cut.begin(); i != cut.end();)
            i = i->first.second < layer ? cut.erase(i) : std::next(i);
    }

private:
    const std::vector<Footing> &footings;
    const LayerCuts &cuts;
    std::map<std::pair<size_t, int>, std::unique_ptr<PlanOutline>> cut;
};

// Walks the printed layers and finds for each body the first that holds a path within its outline, and whether
// that layer stands; the object's own paths on a layer are the pieces of the paths within its outline there. A
// neighbour's path beside the outline is not one of them, however near: what touches an object only at its side
// carries nothing of it. Gives the support paths of the first layer; raft is set where a raft lies under the print.
QVector<Seg2f> findFirstPaths(std::vector<Footing> &footings, PrintedProgram &program, float width,
                              const LayerCuts &cuts)
{
    // A bead rests on the one below where at least half its width lies on it: its middle line no further than
    // half a line width from the other's, give or take the program's rounding to the thousandth.
    const float reach = width * 0.5f + 0.002f;
    OutlineCache outlines(footings, cuts);
    PrintedLayer below, twoBelow;
    QVector<Seg2f> firstSupports;
    for (size_t n = 0; const PrintedLayer *read = program.layer(n); ++n) {
        const PrintedLayer &layer = *read;
        const int k = layer.index;
        if (k == 0)
            firstSupports = layer.supports;
        outlines.forgetBelow(k - 3);
        std::unique_ptr<PathCover> belowCover, twoBelowCover;
        std::unique_ptr<MoveIndex> moves;
        bool open = false;
        for (size_t i = 0; i < footings.size(); ++i) {
            Footing &f = footings[i];
            if (f.printedLayer >= 0 || k > f.lastLayer)
                continue;
            open = true;
            if (k < f.firstLayer)
                continue;
            if (!moves)
                moves.reset(new MoveIndex(layer.moves));
            // Cutting the mesh takes a pass over its triangles: only once a path comes near.
            const std::vector<int> near = moves->near(f.box, 0.01f);
            if (near.empty())
                continue;
            // The objects that meet this object's box hold what lies within their outlines: on the layer under
            // this one, where their paths carry it; on this layer, where they printed below it and reach it, so that
            // an object sunk into another rises from within it.
            const auto printOn = [&](const PrintedLayer &under, bool carries, std::unique_ptr<PathCover> &cover) {
                if (!cover)
                    cover.reset(new PathCover(pathsOf(under), reach));
                std::vector<const PlanOutline *> beneath, holders;
                for (size_t j = 0; j < footings.size(); ++j) {
                    const Footing &g = footings[j];
                    if (j == i || k == 0 || g.box.min.x > f.box.max.x || g.box.max.x < f.box.min.x ||
                        g.box.min.z > f.box.max.z || g.box.max.z < f.box.min.z)
                        continue;
                    if (carries && g.firstLayer <= under.index && under.index <= g.lastLayer)
                        beneath.push_back(&outlines.at(j, under.index));
                    if (g.printedLayer >= 0 && g.printedLayer < k && k <= g.lastLayer)
                        holders.push_back(&outlines.at(j, k));
                }
                return footprintOn(layer, near, outlines.at(i, k), *cover, beneath, holders, width);
            };
            // A body whose bottom lies within the mesh's precision of the cut under this layer (a file that writes
            // each face on its own puts the corners of a flat bottom a little either side of it) has nothing in
            // that cut to print: it rests on the layer under that, as the same body with a flat bottom rests on the
            // layer just below. The program may still print that layer for other paths (a column elsewhere).
            const bool bottomAtCut = k >= 2 && std::fabs(f.box.min.y - cuts.height(k - 1)) <= cornerReach;
            Footprint print = printOn(below, below.index == k - 1 || (bottomAtCut && below.index == k - 2), belowCover);
            if (print.length > 0 && !standsOn(print) && bottomAtCut && below.index == k - 1 &&
                twoBelow.index == k - 2) {
                Footprint lower = printOn(twoBelow, true, twoBelowCover);
                if (standsOn(lower))
                    print = std::move(lower);
            }
            if (print.length == 0)
                continue;
            f.printedLayer = k;
            f.printedZ = print.z;
            f.firstPaths = print.pieces;
            f.stands = k == 0 || standsOn(print);
        }
        if (!open)
            break;
        twoBelow = std::move(below);
        below = layer;
    }
    return firstSupports;
}

// Whether the column rises under the body's first printed paths: its side within a line of one of them on the layer
// under them, and its top no more than a millimetre short of them. A column that meets the body only higher up,
// however firmly, leaves those paths and the layers over them printed in mid-air until they reach it.
bool reachesFirstPaths(const SupportBar &bar, const Footing &f, float layer, float width)
{
    const float radius = 0.5f * bar.diameter;
    if (bar.top().y + radius + 1.0f < f.printedZ)
        return false;
    const V3f at = bar.axisAt(f.printedZ - layer);
    const float near = radius + width;
    return std::any_of(f.firstPaths.begin(), f.firstPaths.end(),
                       [&](const Seg2f &p) { return distanceSq(V2f(at.x, at.z), p) <= near * near; });
}

// Support columns: one stands when its lower end is on the first layer or the whole of it meets objects that
// stand, and it carries the object that its upper end meets (SupportBar's end samples, as the columns are placed). Each
// end lies a little off the surface it meets, or sunk into it; a column's end beside a wall is held by nothing, as an
// object's side is.
void settleColumns(std::vector<Footing> &footings, const QList<SupportBar> &supports,
                   const QVector<Seg2f> &firstSupports, float firstLayerTop, float layer, float width)
{
    std::vector<bool> columnStands(size_t(supports.size()));
    // The ends of each column, asked again on every round.
    std::vector<ColumnEnd> heads, feet;
    for (const SupportBar &bar : supports) {
        heads.push_back(columnEnd(bar, true));
        feet.push_back(columnEnd(bar, false));
    }
    // The columns ask each body along vertical lines, mostly: a grid of its faces each.
    std::vector<XzGrid> grids(supports.isEmpty() ? 0 : footings.size());
    for (size_t j = 0; j < grids.size(); ++j) {
        const QVector<Face> &faces = footings[j].faces;
        grids[j].build(faces.size(), 1e-4f, [&](int i, V3f *p) {
            p[0] = faces[i].a;
            p[1] = faces[i].b;
            p[2] = faces[i].c;
        });
    }
    for (bool changed = true; changed;) {
        changed = false;
        for (int c = 0; c < supports.size(); ++c) {
            const SupportBar &bar = supports[c];
            if (columnStands[size_t(c)] || bar.mesh.faces.isEmpty())
                continue;
            const ColumnEnd &foot = feet[size_t(c)];
            const float radius = bar.diameter * 0.5f;
            // On the plate, the column's pointed foot must reach into the first layer far enough for the program
            // to print a path of it there: a foot that ends a little higher starts the column in mid-air. The path
            // may lie anywhere on the foot's square (a tenth of a millimetre for the raster): the printed sides run
            // along its edges, and beside a part, which the foot may be sunk into, only their far ends print.
            const V2f footPlan(foot.at.x, foot.at.z);
            constexpr float pathPlay = 0.1f;
            bool stands = foot.at.y - radius <= firstLayerTop &&
                          std::any_of(firstSupports.begin(), firstSupports.end(),
                                      [&](const Seg2f &s) { return meetsSquare(footPlan, radius + pathPlay, s); });
            // Elsewhere every point of an upright column's foot meets an object that stands: a foot half over an
            // edge prints the rest of itself over nothing. A slanted column may lean its foot against a wall (a
            // bracket): each layer of it then rests on the one before, shifted by its slope, and one point of the
            // foot suffices.
            const auto meets = [&](const ColumnEnd::Point &q) {
                for (size_t j = 0; j < footings.size(); ++j)
                    if (footings[j].stands && footings[j].meetsEnd(q.at, foot.away, foot.length, q.reach, &grids[j]))
                        return true;
                return false;
            };
            stands = stands || (bar.slope > 0 ? std::any_of(foot.points.begin(), foot.points.end(), meets)
                                              : std::all_of(foot.points.begin(), foot.points.end(), meets));
            if (stands)
                columnStands[size_t(c)] = changed = true;
        }
        for (size_t j = 0; j < footings.size(); ++j) {
            Footing &f = footings[j];
            if (f.stands || f.printedLayer < 0)
                continue;
            for (int c = 0; c < supports.size() && !f.stands; ++c) {
                if (!columnStands[size_t(c)] || !reachesFirstPaths(supports[c], f, layer, width))
                    continue;
                // Any point of the head carries what lies over it.
                const ColumnEnd &head = heads[size_t(c)];
                f.stands = std::any_of(head.points.begin(), head.points.end(), [&](const ColumnEnd::Point &q) {
                    return f.meetsEnd(q.at, head.away, head.length, q.reach, &grids[j]);
                });
            }
            changed = changed || f.stands;
        }
    }
}

// An object whose lowest paths are in mid-air is named as a whole, at their height; a body of it that floats above
// the rest is named as a part of it, at the height of its own. A body with no path of its own (a fin thinner than a
// line, a needle) goes with the rest of the object, unless it is given twice, once wound inward: then it is named.
QStringList midAirLines(Project &project, const std::vector<Footing> &footings, const QStringList &names,
                        const PrintedProgram &program, float firstLayerTop)
{
    const bool raft = program.raft();
    // A body is named where its first path begins, on the printer.
    const auto placeOf = [&](const Footing &f) {
        return program.onPrinter(f.firstPaths.isEmpty() ? V2f(0, 0) : f.firstPaths.first().a, f.printedZ);
    };
    QStringList lines;
    const auto why = [&](float lowest) {
        return lowest < firstLayerTop
                   ? touchesOnlyText(raft)
                   : QString("the model touches what is printed below it only at points or edges, if at all");
    };
    for (int i = 0; i < project.objects.size(); ++i) {
        const QString name = names.value(i).isEmpty() ? objectLabel(project.objects[i], i) : names.value(i);
        const Footing *first = nullptr;
        float lowest = 0;
        bool hasFaces = false;
        for (const Footing &f : footings)
            if (f.object == i && !f.faces.isEmpty()) {
                lowest = hasFaces ? std::min(lowest, f.box.min.y) : f.box.min.y;
                hasFaces = true;
                if (f.printedLayer >= 0 && (!first || f.printedLayer < first->printedLayer))
                    first = &f;
            }
        // A body given twice, once wound inward, is filled by neither copy: it vanishes from the print however it
        // lies, unlike a fin too thin for a line, which the rest of the object carries.
        std::vector<const Footing *> cancelled;
        for (const Footing &f : footings)
            if (f.object == i && f.printedLayer < 0 && !f.faces.isEmpty() && windingCancels(f.faces))
                cancelled.push_back(&f);
        const auto cancelledText = [](const QString &what) {
            return QString("nothing to print: no layer of %1 holds a path to extrude: its surface is given twice, "
                           "once wound inward, so that the two cancel, and it would be left out of the print")
                .arg(what);
        };
        if (!first) {
            if (!cancelled.empty())
                lines << cancelledText(name);
            else if (hasFaces)
                lines << QString("nothing to print: no layer of %1 holds a path to extrude: the model is thinner "
                                 "than a layer or a line, or open, and would be left out of the print")
                             .arg(name);
            continue;
        }
        const auto inMidAir = std::find_if(footings.begin(), footings.end(), [&](const Footing &f) {
            return f.object == i && f.printedLayer == first->printedLayer && !f.stands;
        });
        if (inMidAir != footings.end())
            lines << midAirText(name, placeOf(*inMidAir), why(lowest));
        for (const Footing &f : footings) {
            if (f.object != i || f.stands || f.printedLayer <= first->printedLayer)
                continue;
            const QString line = midAirText("a part of " + name, placeOf(f), why(f.box.min.y));
            if (!lines.contains(line))
                lines << line;
        }
        if (!cancelled.empty())
            lines << cancelledText("a part of " + name);
    }
    return lines;
}

} // namespace

QString sizeText(float width, float depth, float height)
{
    return QString("%1 x %2 x %3 mm").arg(millimetres(width), millimetres(depth), millimetres(height));
}

bool liesInVolume(const Box3f &box, const WorkArea &area)
{
    return beyondVolume(box, area).isEmpty();
}

void checkObjectsInVolume(Project &project, const WorkArea &area)
{
    PerfScope timer("CheckObjectsInVolume");
    // A print beyond the build volume drives the head into the frame: every object and every support column must
    // lie within it, as the editor places and shows them. (A column far outside would also ask the slicer for a
    // raster that spans it.)
    QStringList lines;
    for (int i = 0; i < project.objects.size(); ++i) {
        Obj &o = project.objects[i];
        const QStringList passed = beyondVolume(o.boundingBox(), area);
        if (!passed.isEmpty())
            lines << QString("%1 reaches %2 of the %3").arg(objectLabel(o, i), passed.join(" and "), volumeText(area));
    }
    const int objectsOutside = lines.size();
    if (objectsOutside)
        lines << QString("%1 of %2 objects reach beyond the build volume")
                     .arg(objectsOutside)
                     .arg(project.objects.size());
    int columnsOutside = 0;
    for (int i = 0; i < project.supports.size(); ++i) {
        const SupportBar &bar = project.supports[i];
        if (bar.mesh.faces.isEmpty())
            continue;
        // A column's foot reaches into the plate by its radius by design: only its sides and top can pass.
        Box3f box = meshBox(bar.mesh.faces);
        box.min.y = std::max(box.min.y, 0.0f);
        const QStringList passed = beyondVolume(box, area);
        if (passed.isEmpty())
            continue;
        ++columnsOutside;
        lines
            << QString("support column %1 reaches %2 of the %3").arg(i + 1).arg(passed.join(" and "), volumeText(area));
    }
    if (columnsOutside)
        lines << QString("%1 of %2 support columns reach beyond the build volume")
                     .arg(columnsOutside)
                     .arg(project.supports.size());
    if (!lines.isEmpty())
        throw lines.join('\n');
}

void checkPrintedVolume(const QByteArray &gcode, const WorkArea &area)
{
    PerfScope timer("CheckPrintedVolume");
    // The skirt and the brim run around the objects, the raft under and beyond them, so objects that fit can
    // still send the head past the edge of the bed. Only extruding moves count: travel may leave the volume by
    // design (the layer start points of LayerStartPos lie far outside).
    const M44f toScene = area.machineMatrix();
    std::map<int, Box3f> reach; // world mm, by segment type
    forEachExtrudingMove(gcode, [&](const GCodeRecord &before, const GCodeRecord &after, int) {
        const V3f a = toScene.transformPoint(V3f(before.x, before.z, before.y));
        const V3f b = toScene.transformPoint(V3f(after.x, after.z, after.y));
        const auto found = reach.find(after.segType);
        if (found == reach.end())
            reach.emplace(after.segType, Box3f(minV3f(a, b), maxV3f(a, b)));
        else
            found->second = Box3f(minV3f(found->second.min, minV3f(a, b)), maxV3f(found->second.max, maxV3f(a, b)));
        return true;
    });
    QStringList lines;
    for (const auto &r : reach) {
        const QStringList passed = beyondVolume(r.second, area);
        if (!passed.isEmpty())
            lines << QString("the %1 paths reach %2 of the %3")
                         .arg(segTypeName(r.first), passed.join(" and "), volumeText(area));
    }
    if (lines.isEmpty())
        return;
    lines << "the printed paths reach beyond the build volume";
    throw lines.join('\n');
}

void checkExtrudes(const QByteArray &gcode, const QString &input)
{
    PerfScope timer("CheckExtrudes");
    // The writer names the type of every path it writes; the header and footer of the parameters are the user's
    // own text and may well move with G1, so their moves say nothing about the layers. Open or flat surfaces, a
    // few stray triangles or a mesh beyond the sliced height give layers without a single extruding move. The
    // skirt, brim and raft follow the first layer's outline even where that outline is too thin for any path of
    // its own (a wall thinner than a line): printed alone they are no print of the model.
    const QByteArray tag("\n;segType:");
    for (int at = gcode.indexOf(tag); at >= 0; at = gcode.indexOf(tag, at + 1)) {
        const int begin = at + tag.size();
        int end = begin;
        while (end < gcode.size() && gcode[end] != '\r' && gcode[end] != '\n')
            ++end;
        const QByteArray type = gcode.mid(begin, end - begin);
        if (type != segTypeName(Skirt) && type != segTypeName(Raft))
            return;
    }
    throw QString("nothing to print: no layer of %1 holds a path to extrude").arg(input);
}

PrintedProgram::PrintedProgram(const QByteArray &gcode, const SlicerParams &params, const WorkArea &area)
    : gcode(gcode), cursor(this->gcode.constData()), toScene(area.machineMatrix()), toMachine(toScene.inverted()),
      heights(params.LayerHeight, params.FirstLayerHeight), zAdjust(params.ZAdjust), lift(raftLift(params))
{
    parser.text = this->gcode.constData();
}

V3f PrintedProgram::onPrinter(const V2f &plan, float z) const
{
    const V3f m = toMachine.transformPoint(V3f(plan.x, 0, plan.y));
    return V3f(m.x, m.z, z);
}

const PrintedLayer *PrintedProgram::layer(size_t n)
{
    while (layers.size() <= n)
        if (!readLayer())
            return nullptr;
    return &layers[n];
}

bool PrintedProgram::readLayer()
{
    PerfScope timer("ReadPrintedProgram");
    const auto plan = [&](const GCodeRecord &r) {
        const V3f p = toScene.transformPoint(V3f(r.x, r.z, r.y));
        return V2f(p.x, p.z);
    };
    // The objects' layers print where the writer puts them: over the raft, moved by ZAdjust. A layer's moves come one
    // after another at its height: its number is found where the height changes.
    float lastZ = std::numeric_limits<float>::quiet_NaN();
    int index = -1;
    GCodeRecord before;
    while (nextExtrudingMove(parser, cursor, before)) {
        const GCodeRecord &after = parser.rec;
        sawRaft = sawRaft || after.segType == Raft;
        if (after.segType == Unknown || after.segType == Skirt || after.segType == Raft)
            continue;
        if (!(after.z == lastZ)) {
            lastZ = after.z;
            index = heights.layerPrintedAt(after.z - zAdjust, lift);
        }
        if (index < 0)
            continue;
        // A move of the layer after the one being read ends that one.
        const bool ended = index != next.index && next.index >= 0;
        if (ended) {
            layers.push_back(std::move(next));
            next = PrintedLayer();
        }
        if (next.index < 0)
            next.start = V3f(before.x, before.y, after.z);
        next.index = index;
        next.top = toScene.transformPoint(V3f(after.x, after.z, after.y)).y;
        if (after.segType == Support || after.segType == SoftSupport)
            next.supports.append(Seg2f(plan(before), plan(after)));
        else
            next.moves.append({Seg2f(plan(before), plan(after)), after.z});
        if (ended)
            return true;
    }
    if (next.index < 0)
        return false;
    layers.push_back(std::move(next));
    next = PrintedLayer();
    return true;
}

void checkObjectsStand(Project &project, PrintedProgram &program, const SlicerParams &params, const QStringList &names)
{
    // An object beside others that has nothing of its own on the first layer (one stood on a corner) would begin
    // in mid-air at the first layer that has, unless it stands on the paths of another object just below that
    // layer, or a support column carries it from the plate or from such an object (a column's own paths count
    // only as far as the column stands). An object that no layer prints a path of would be left out of the print.
    PerfScope timer("CheckObjectsStand");
    if (project.layers.isEmpty())
        return;
    const LayerCuts cuts{LayerHeights(project.sliceLayerHeight, params.FirstLayerHeight, project.sliceBottom),
                         project.layers.size()};
    std::vector<Footing> footings = bodyFootings(project, cuts);
    const QVector<Seg2f> firstSupports = findFirstPaths(footings, program, params.ExtrusionWidth, cuts);
    settleColumns(footings, project.supports, firstSupports, cuts.height(0), project.sliceLayerHeight,
                  params.ExtrusionWidth);
    const QStringList lines = midAirLines(project, footings, names, program, cuts.height(0));
    if (!lines.isEmpty())
        throw lines.join('\n');
}

// Whether two paths come within reach of each other at an end of either (the paths of a layer run end to end, and its
// lines lie a line's width apart).
bool pathsMeet(const Seg2f &s, const Seg2f &t, float reach)
{
    const float r = reach * reach;
    return distanceSq(s.a, t) <= r || distanceSq(s.b, t) <= r || distanceSq(t.a, s) <= r || distanceSq(t.b, s) <= r;
}

// Whether the part that begins at p lays its first lines on what the program prints under them: on the first layer
// over p that prints a path of the objects near it, the paths of that layer joined to those (one island of the
// print), of which some point lies within reach of a path of the layer just under it, the part's own or a column's.
// A column that stands under p but prints its sides beside the island's lines, or stops a layer short of them, holds
// up nothing of it. A part that prints nothing near p within the height of a sharp tip leaves nothing in mid-air.
bool firstLinesRest(PrintedProgram &program, const V3f &p, const LineRule &rule)
{
    // The first lines of a sharp tip lie some way over and beside its point.
    constexpr float tipHeight = 5, seedReach = 2;
    const float join = rule.lineWidth * 1.05f;
    const PrintedLayer *under = nullptr;
    for (size_t n = 0; const PrintedLayer *layer = program.layer(n); under = layer, ++n) {
        if (layer->top < p.y)
            continue;
        if (layer->top > p.y + tipHeight + rule.layer)
            return true;
        MoveIndex moves(layer->moves);
        const Box3f at(V3f(p.x, 0, p.z), V3f(p.x, 0, p.z));
        std::vector<int> island = moves.near(at, seedReach * rule.lineWidth);
        if (island.empty())
            continue;
        if (!under || under->index != layer->index - 1)
            return false;
        QVector<Seg2f> below = pathsOf(*under);
        below += under->supports;
        const PathCover cover(below, rule.reach + 0.002f);
        std::vector<char> joined(size_t(layer->moves.size()), 0);
        for (int m : island)
            joined[size_t(m)] = 1;
        for (size_t g = 0; g < island.size(); ++g) {
            const Seg2f &path = layer->moves[island[g]].path;
            const int steps = std::max(1, int(std::ceil((path.b - path.a).length() / (0.5f * rule.lineWidth))));
            for (int i = 0; i <= steps; ++i)
                if (cover.covers(path.a + (path.b - path.a) * (float(i) / float(steps))))
                    return true;
            const Box3f box(V3f(std::min(path.a.x, path.b.x), 0, std::min(path.a.y, path.b.y)),
                            V3f(std::max(path.a.x, path.b.x), 0, std::max(path.a.y, path.b.y)));
            for (int m : moves.near(box, join))
                if (!joined[size_t(m)] && pathsMeet(layer->moves[m].path, path, join)) {
                    joined[size_t(m)] = 1;
                    island.push_back(m);
                }
        }
        return false;
    }
    return true;
}

void checkLowPointsCarried(Project &project, PrintedProgram &program, const SlicerParams &params, const WorkArea &area,
                           const QStringList &names)
{
    PerfScope timer("CheckLowPointsCarried");
    if (project.supports.isEmpty())
        return;
    // The first layer prints on the plate.
    const LineRule rule = lineRule(params.ExtrusionWidth, params.LayerHeight);
    QVector<V3f> open;
    for (const V3f &p : project.lowPointsOverNothing())
        if (p.y > params.FirstLayerHeight && !firstLinesRest(program, p, rule))
            open.append(p);
    if (open.isEmpty())
        return;
    const M44f toMachine = area.machineMatrix().inverted();
    QStringList lines;
    for (const V3f &p : open) {
        int object = -1;
        for (int i = 0; i < project.objects.size() && object < 0; ++i) {
            const Box3f box = project.objects[i].boundingBox();
            const V3f margin(cornerReach, cornerReach, cornerReach);
            if (p == maxV3f(box.min - margin, minV3f(p, box.max + margin)))
                object = i;
        }
        const QString name = object < 0                      ? QString("the model")
                             : names.value(object).isEmpty() ? objectLabel(project.objects[object], object)
                                                             : names.value(object);
        const V3f m = toMachine.transformPoint(p);
        lines << QString("a part of %1 begins at X %2 Y %3 Z %4 mm with nothing under it: no support column holds "
                         "it up, and its first layer would be printed in mid-air")
                     .arg(name, millimetres(m.x), millimetres(m.z), millimetres(m.y));
    }
    if (!lines.isEmpty())
        throw lines.join('\n');
}

void checkFirstLayer(PrintedProgram &program, const QString &input)
{
    // A model that meets the plate at points or edges alone (a tip, the ends of legs) has nothing to extrude
    // in its lowest layers, and the print would begin on air at the first layer that has. The skirt, brim and
    // raft follow the first layer's outline and carry nothing of the model above it; a support column down to
    // the plate does.
    const PrintedLayer *first = program.layer(0);
    if (first && first->index > 0)
        throw midAirText(input, first->start, touchesOnlyText(program.raft()));
}

QByteArray sliceChecked(Project &project, SlicerParams params, WorkArea area, const SliceProgress &progress,
                        const QString &input, const QStringList &objectNames)
{
    checkObjectsInVolume(project, area);
    // The slicer starts its timers afresh; those of the reading and of the checks before it are kept for the table of
    // the whole run, where the slice is one step.
    const QMap<QString, PerfData> beforeSlice = perfRecords();
    QByteArray gcode;
    try {
        // The bodies that the check judges are found while the layers are made.
        project.partsWhileCutting = true;
        const std::unique_ptr<Project, void (*)(Project *)> cutting(&project,
                                                                    [](Project *p) { p->partsWhileCutting = false; });
        gcode = sliceProject(&project, &params, &area, progress);
        perfMerge(beforeSlice);
    } catch (const char *error) {
        // The exact offsets need closed outlines. Where a mesh has holes, or loose faces meet the wrong way round (two
        // that both begin at one edge) the repair of the graph cannot close them, and its message alone tells the user
        // nothing about the model.
        if (!QByteArray(error).startsWith("StripeGraph::repairJoints()"))
            throw;
        throw QString(
            "the vector offsets cannot follow the outlines of %1: holes or loose faces of the mesh leave them "
            "open; the raster perimeters close them\n%2")
            .arg(input, QString::fromUtf8(error));
    }
    checkExtrudes(gcode, input);
    PrintedProgram program(gcode, params, area);
    checkObjectsStand(project, program, params, objectNames);
    checkLowPointsCarried(project, program, params, area, objectNames);
    checkFirstLayer(program, input);
    checkPrintedVolume(gcode, area);
    return gcode;
}
