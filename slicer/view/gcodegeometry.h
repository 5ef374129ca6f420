#pragma once
// Tube geometry of G-code runs: every tool path becomes a tube with a diamond cross-section, as wide as the
// extruded line, with pointed tips and mitred gentle turns, as one triangle strip per layer part.
// A vertex is (x, y, code): the position in the bed plane, and for a side vertex its normal angle (-pi..pi),
// for a ridge vertex the signed half-height times 10000; the shaders tell them apart by |code| > 4.
#include "common/gcodesim.h"
#include "slicer/geometry/vecmath.h"
#include "slicer/render/gllist.h"

#include <QVector>

#include <climits>
#include <vector>

// The records first..last (last > first) of one run: the moves first -> first+1, ..., last-1 -> last.
struct RecordRange
{
    int first = 0, last = -1;

    bool operator==(const RecordRange &o) const { return first == o.first && last == o.last; }
};
Q_DECLARE_TYPEINFO(RecordRange, Q_PRIMITIVE_TYPE);

// An arc move: the move into `record`, from the record before it, follows this circle.
struct ArcEnd
{
    int record = 0;
    GCodeArc arc;
};
// The arcs of a program by the record they end at, in rising order.
using ArcEnds = std::vector<ArcEnd>;

// The moves that tubes are built along: the records and the arcs among their moves.
struct ProgramMoves
{
    ProgramMoves(const GCodeRecord *records, const ArcEnds *arcs = nullptr) : records(records), arcs(arcs) {}

    const GCodeRecord *records;
    const ArcEnds *arcs;
};

// Walks the points of moves in record order: a straight move is its end, an arc the points along its circle,
// close enough that no chord strays from it by more than arcTolerance.
class MovePoints
{
public:
    static constexpr float arcTolerance = 0.01f;

    MovePoints(const ProgramMoves &moves, int first);
    // Appends the points of the move into record k (k > the k of the call before) after its start, as (x, y, E):
    // E is shared out along an arc by its angle.
    void append(int k, QVector<V3f> &out);

private:
    const ProgramMoves &moves;
    size_t arcAt = 0; // the first arc not behind the moves walked
};

// The most vertices one list may take: a QVector, and the GL buffer made from it, stay under 2 GB (the bytes of
// the list's header are kept free too).
constexpr qint64 maxListVertices = (INT_MAX - 64) / qint64(sizeof(V3f));

// Thrown when the tubes of one list would pass its limit, before the list grows; the caller names the moves.
struct TubeListFull
{
};

// Scratch data of one polyline point: the right-hand side offset and its normal angle, the half-width, and
// whether the point is a gentle turn drawn with one mitred cross-section.
struct TubeNode
{
    V2f offset;
    float angle = 0;
    float width = 0;
    bool smooth = false;
};
Q_DECLARE_TYPEINFO(TubeNode, Q_PRIMITIVE_TYPE);

// The polyline of a cut layer under construction: moves that continue where the last one ended extend it,
// moves that start elsewhere start a new tube.
class TubePath
{
public:
    TubePath(QVector<V3f> &out, QVector<TubeNode> &scratch, qint64 limit = maxListVertices)
        : out(out), scratch(scratch), limit(limit)
    {
    }

    // Adds the move a -> b carrying extrusion e. Moves under 0.01 (|dx| + |dy|) are ignored; a move starting
    // under 0.02 from the last point continues the tube, one starting over 0.04 away starts a new tube, and
    // one in between is dropped.
    void addSegment(const V2f &a, const V2f &b, float e);
    // Builds the open tube, if it has two points or more, and empties the points.
    void flush();

    QVector<V3f> points; // x, y and the extrusion along the polyline, 0 at its first point
    QVector<V3f> &out;
    QVector<TubeNode> &scratch;
    qint64 limit;        // the most vertices out may hold
    float thickness = 0; // the largest half-width built
};

// Appends the tube of polyline p ((x, y, w): w's differences are the extrusion of the moves; two points or
// more) to out and raises thickness to its largest half-width. A polyline whose first move does not extrude
// is travel, drawn thin. Yields 8 * (points + 2) vertices plus 8 per sharp interior turn. Throws TubeListFull,
// with out as it was, when out would hold more than limit vertices.
void buildTube(QVector<V3f> &out, QVector<TubeNode> &scratch, const QVector<V3f> &p, float &thickness,
               qint64 limit = maxListVertices);

// The side offset of a joint between unit directions a and b for half-width w: mitred, longer by 1/cos of the
// half turn; zero where the path turns back.
V2f miterOffset(const V2f &a, const V2f &b, float w);

// Polynomial arctangent of y/x in -pi..pi, within about 0.0102 rad of atan2.
float fastAtan2(float y, float x);

// The scratch lists that the polylines of one part reuse.
struct TubeScratch
{
    QVector<TubeNode> nodes;
    QVector<V3f> points;
};

// Appends the tubes of records first..last to out, arcs along their circles. A non-zero rectangle r is cut out: a
// move crossing it keeps its two outside pieces, each with the share of the extrusion of its length. Throws
// TubeListFull when out would hold more than limit vertices.
void buildRangeVertices(const ProgramMoves &moves, QVector<V3f> &out, TubeScratch &scratch, const Box2f &r, int first,
                        int last, float &thickness, qint64 limit = maxListVertices);

// Appends the vertices of ranges[from] on, in order, to out, the list of the ranges before from: runs are built
// one by one, so a list that grows by runs equals one built at once. Throws TubeListFull past limit vertices.
void appendPartVertices(const ProgramMoves &moves, const QVector<RecordRange> &ranges, int from, const Box2f &r,
                        float &thickness, QVector<V3f> &out, qint64 limit = maxListVertices);

// The vertices of all runs of one layer part, in order, as one list.
QVector<V3f> buildPartVertices(const ProgramMoves &moves, const QVector<RecordRange> &ranges, const Box2f &r,
                               float &thickness, qint64 limit = maxListVertices);

// A triangle strip as its distinct vertices and 16-bit indices that name them, in the pieces GL draws one after
// the other: the same triangles in the same order, each vertex that the strip repeats (the phases of a
// cross-section, a tip, the ridges of a sharp turn) held once. A piece names at most 65536 vertices from its
// vertexBase, and ends on an odd place of the strip; the next piece starts with the two places the one before
// ended with, so that it goes on with the triangle the piece did not draw, turned the same way.
struct IndexedStrip
{
    // Appends the strip's places, going on with the last piece (so a strip appended in parts is the one strip).
    void append(const V3f *strip, int count);
    // The places of the strip, as it was given.
    QVector<V3f> strip() const;
    int size() const { return places; }
    bool isEmpty() const { return places == 0; }
    // The bytes the strip holds.
    qint64 bytes() const
    {
        return qint64(vertices.size()) * qint64(sizeof(V3f)) + qint64(indices.size()) * qint64(sizeof(quint16));
    }

    QVector<V3f> vertices;
    QVector<quint16> indices;
    QVector<GLIndexPiece> pieces;
    int places = 0;
};
IndexedStrip indexStrip(const V3f *strip, int count);
