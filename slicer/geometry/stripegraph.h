#pragma once
// The exact polygon engine of one layer. Directed boundary segments (material on the right of each) are chained into
// stripes (directed polylines), cut at every mutual crossing, met at joints and traced into faces with winding
// numbers; offsetGraph moves the material boundary by a distance and returns the offset material as faces.
//
// Every point the graph makes is snapped to the 2^-10 lattice, so lookups compare points exactly.
// This header and stripepoly.h hold the records and steps, for the stripe files and their tests; other code uses the
// graph through StripeRegion (striperegion.h).
// Construction and list upkeep: stripegraph.cpp; the processing pass: stripeprocess.cpp; faces and windings:
// stripepoly.cpp (records in stripepoly.h); the repairs: striperepair.cpp; the offset: stripeoffset.cpp.
#include "slicer/geometry/striperegion.h"
#include "slicer/geometry/vecmath.h"

#include <QVector>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

struct Stripe;
struct StripePoly;

// The bits of a point, -0 taken as 0, so that equal keys mean equal points.
inline uint64_t pointKey(const V2f &p)
{
    const float x = p.x + 0.0f, y = p.y + 0.0f;
    uint32_t bx, by;
    std::memcpy(&bx, &x, 4);
    std::memcpy(&by, &y, 4);
    return uint64_t(bx) << 32 | by;
}

// Box of a run of at most four segments of a stripe (points first..last).
struct StripeSpan
{
    enum Flag { Full = 1, FirstSpan = 2, LastSpan = 4, EndSpan = 8 };
    int first = 0;
    int last = 0;
    Box2f box;
    int flags = 0;
};

// A crossing found on a stripe. The key is the segment index plus the parameter along that segment, exactly the
// vertex index when the point is that vertex. It is kept in double precision: in single precision a stripe of
// 2^16 points would only resolve 1/128 of a segment, and splits close together would merge or lose vertices.
struct SplitPoint
{
    V2f pt;
    double key = 0;
};

// Segment i of stripe a against segment j of stripe b.
struct SegPair
{
    Stripe *a = nullptr;
    Stripe *b = nullptr;
    int i = 0;
    int j = 0;
};

// One stripe end at a joint.
struct JointEnd
{
    V2f dir; // from the joint into the stripe
    Stripe *stripe = nullptr;
    bool atEnd = false; // the joint is the stripe's end
    bool used = false;  // a face walk has taken this end
};

struct Joint
{
    V2f pos;
    int balance = 0; // stripes starting here minus stripes ending here
    std::vector<JointEnd> ends;

    // Orders the ends for the face walk: two exchange passes, not a full angular sort.
    void sortEnds();
    // Folds coincident single-segment stripes that are neighbours in the end order into one.
    void mergeDuplicates();
};

// A directed polyline. A dead record has no points and lies in freeStripes until it is reused or purged.
struct Stripe
{
    std::vector<V2f> pts;
    std::vector<V2f> pre; // prepended while chaining, newest last
    V2f start;
    V2f end;
    std::vector<SplitPoint> splits;
    std::vector<StripeSpan> spans; // sorted by box min x
    Joint *startJoint = nullptr;
    Joint *endJoint = nullptr;
    StripePoly *rightPoly = nullptr; // the face that walks it backward
    StripePoly *leftPoly = nullptr;  // the face that walks it forward
    int fwdCount = 1;                // coincident copies in its direction; 0 once folded into another stripe
    int backCount = 0;               // coincident copies in the opposite direction
    Box2f bbox;
    bool fromPositive = false; // made from a face of positive area (offset loops)
    float spanWidth = 0;       // widest span in x, which bounds where a span sorted by min x can still reach
    int loop = 0;              // the stripe it was cut from, before any cut (pieces of one loop meet in self searches)
    bool cutStart = false;     // its first segment ends on a snapped crossing (made by the last cut)
    bool cutEnd = false;       // likewise its last segment

    static const V2f deadPoint;

    // Drops nearly collinear points (parallelogram area below eps) in passes while a pass removes over 5 %.
    void simplify(float eps);
    // Spans of four segments, their flags, bbox; spans sorted by min x.
    void buildSpans();
    void flattenPrepended();
    // Empties the record and gives it the dead point; the caller lists it in freeStripes.
    void kill();
    bool isClosed() const { return start == end; }
};

class StripeGraph
{
public:
    static constexpr int gridSide = 64;
    static constexpr int cellCount = gridSide * gridSide;
    // Simplify: simplifyAll first; BridgeGaps: sgRepair; RepairJoints: repairJoints; SelfOnly: each stripe is cut only
    // at its own crossings; NoHoles: no attachHoles; LogOddJoints: logOddJoints before the faces are traced.
    enum ProcessFlag { Simplify = 1, BridgeGaps = 2, RepairJoints = 4, SelfOnly = 8, NoHoles = 16, LogOddJoints = 32 };

    // An empty graph: no stripes, a zero grid box. The building steps below can be run on it one by one.
    StripeGraph();
    // Chains, repairs, cuts and traces the segments (each a -> b, material on its right); box holds every segment
    // end. segs is sorted in place by start x.
    StripeGraph(QVector<Seg2f> &segs, const Box2f &box);
    // One closed stripe per face, offset by d (see buildFromPolys); not processed.
    StripeGraph(const QVector<StripePoly *> &faces, float d);
    ~StripeGraph();
    StripeGraph(const StripeGraph &) = delete;
    StripeGraph &operator=(const StripeGraph &) = delete;

    // The offset material: a new graph whose result lists its faces of winding 1, each followed by its holes of
    // winding 0. Moves the boundary towards the material for d < 0. Throws the repair and tracing errors as C strings.
    std::unique_ptr<StripeGraph> offsetGraph(float d) const;

    // ---- Records. The graph owns stripes, joints and faces; every other list and pointer only refers.
    std::vector<std::unique_ptr<Stripe>> stripes; // list order is the processing order
    QVector<StripePoly *> result;                 // filled on graphs made by offsetGraph
    // cellCount cells each, by the cell of each stripe's end and start; made when the first stripe is filed (the
    // graphs of the offset file none, and a graph is made for every offset).
    std::vector<std::vector<Stripe *>> endCells;
    std::vector<std::vector<Stripe *>> startCells;
    Box2f gridBox;
    V2f cellOrigin;
    V2f cellScale;
    std::vector<Stripe *> freeStripes;
    SegPair pending;
    SegPair batch[4];
    int batchCount = 0;
    std::vector<std::vector<Joint *>> jointCells; // by the cell of each joint's position
    std::vector<std::unique_ptr<StripePoly>> polys;
    // False evaluates every queued segment pair at once with the scalar arithmetic instead of four at a time with
    // the vector kernel; both find the same splits (the tests compare them).
    bool simdPairs = true;

    // ---- Construction and list upkeep (stripegraph.cpp)
    void buildFromSegments(QVector<Seg2f> &segs, const Box2f &box);
    void chainSegments(const QVector<Seg2f> &segs);
    void setGridBox(const Box2f &box);
    void clearCells();
    // The cell of a point. Points outside the grid box fall into the nearest border cell: lookups stay exact, since a
    // point always maps to the same cell.
    int cellIndex(const V2f &p) const;
    Stripe *findStripeEndingAt(const V2f &p) const;
    Stripe *findStripeStartingAt(const V2f &p) const;
    void addToCells(Stripe *s);
    void addToStartCell(Stripe *s);
    void removeFromStartCell(Stripe *s);
    void removeFromEndCell(Stripe *s);
    void moveStartCell(Stripe *s, const V2f &p);
    void moveEndCell(Stripe *s, const V2f &p);
    void purgeDeadStripes();
    void flattenPrepended();
    // A fresh record appended to the list.
    Stripe *appendStripe();
    // Kills the stripe and lists it in freeStripes.
    void freeStripe(Stripe *s);

    // ---- Processing (stripeprocess.cpp)
    // The steps below in their order, as the ProcessFlag bits choose; the constructor from segments and both graphs
    // of offsetGraph run it.
    void process(int flags);
    void simplifyAll(float eps);
    void buildAllSpans();
    void sortStripesByMinX();
    void intersectAll();
    void selfIntersectAll();
    void sortAllSplits();
    // splitAndRegister for every stripe in the list when it starts, then the follow-up of resolveSnappedCrossings.
    void splitAndRegisterAll(bool selfOnly = false);
    // A crossing point moves onto the lattice when it is snapped, and the segments that end there move with it: one
    // may then cross a segment nearby, without a joint, which makes faces of nonsense. The segments changed by a cut
    // are searched again against the others (only within their own loop with selfOnly) and cut where they cross, until
    // no new cut is made (at most a few rounds).
    void resolveSnappedCrossings(bool selfOnly);
    // Takes the stripe's two ends off its joints.
    void unregisterStripe(Stripe *s);
    void splitAndRegister(Stripe *s);
    void splitStripe(Stripe *s);
    Joint *findOrCreateJoint(const V2f &p);
    void orderJoints();
    // Writes the position of every joint with an odd balance to the debug log.
    void logOddJoints() const;
    int jointCount() const;

    // ---- Faces and windings (stripepoly.cpp)
    void buildPolys();
    void attachHoles();
    void computeWindings();

    // ---- Repairs (striperepair.cpp)
    void sgRepair();
    void repairJoints();
    void removeJoint(Joint *j);

    // ---- Offset (stripeoffset.cpp)
    void buildFromPolys(const QVector<StripePoly *> &faces, float d);

private:
    void intersectPair(Stripe *s, Stripe *t);
    void intersectSelf(Stripe *s);
    void intersectSpans(const StripeSpan &b1, const StripeSpan &b2);
    void queuePair(int i, int j);
    void runBatch();
    void flushBatch();
    void evaluatePair(const SegPair &p);
    void recordIntersection(const SegPair &p, float na, float nb, float den);
    void addCollinearSplits(const SegPair &p);
    void detachEnd(Joint *j, const JointEnd &e);
    void allocateEndCells();

    std::vector<Stripe *> cutPieces; // pieces made by cuts since resolveSnappedCrossings last looked
    std::deque<Joint> jointStore;    // joint records; a removed joint only leaves its cell and the index
    // Joints by exact position. The cells keep the order in which joints are visited; with a million joints (a
    // finely jagged outline whose offset folds over at every vertex) a cell of the fixed grid holds hundreds, too many
    // to scan for every lookup.
    std::unordered_map<uint64_t, Joint *> jointIndex;
};

// One offset loop under construction: fed the points of a face in order, it writes the offset corners into target.
struct OffsetWalker
{
    Stripe *stripe = nullptr; // start and end set by finish
    Stripe *target = nullptr; // receives the points
    Box2f box;                // every output point is clamped into it
    float distance = 0;
    int count = 0;
    V2f first;
    V2f second;
    V2f last;
    V2f prevDir;

    void add(const V2f &p);
    // The corner at vertex p between incoming direction a and outgoing direction b.
    void corner(const V2f &a, const V2f &b, const V2f &p);
    void finish();

private:
    // Appends q, held to the box and snapped, unless it repeats the last point.
    void put(const V2f &q);
};
