#pragma once
// Camera key frames: each holds where the camera stood and how the G-code view and the clipping were set, and
// how long the fly-through takes to the next frame. The list plays as one timeline: the camera follows a
// B-spline through "virtual frames" (each segment cut into about one piece per second), the G-code and clip
// values follow the real frames linearly, and the flags switch at each frame. All times are seconds.
#include "slicer/geometry/matrix.h"

#include <QByteArray>
#include <QVector>
#include <QtGlobal>

#include <functional>

// 26 values of 32 bits, in the order of the key-frame file.
struct KeyFrame
{
    float duration = 0; // to the next frame; the last frame's does not count
    M44f camera;        // the view's Camera::frame; e12..e14 is the eye
    qint32 gcodeLayer = 0;
    qint32 gcodeLine = 0; // the line slider mapped from its range to 0..1,000,000
    qint32 clipX = 0, clipY = 0, clipZ = 0;
    qint32 clipping = 0; // 0 or 1
    qint32 clipSideX = 0, clipSideY = 0, clipSideZ = 0;
};
static_assert(sizeof(KeyFrame) == 104, "KeyFrame is the 104-byte record of the key-frame file");

class KeyFrames
{
public:
    // The size of one record of the file.
    static constexpr int recordSize = 104;

    // The most frames a file may bring: each second of the timeline is a virtual frame held in memory, and a
    // real fly-through has tens of frames, not thousands.
    static constexpr int maxFileFrames = 1000;
    // The drawn camera path: a piece per 1/8 s of a segment, but no more than these per segment and about
    // these in all, whatever the durations.
    static constexpr int maxPathPiecesPerSegment = 64;
    static constexpr int maxPathPieces = 1024;

    int size() const { return frames.size(); }
    bool isEmpty() const { return frames.isEmpty(); }
    const KeyFrame &at(int i) const { return frames.at(i); }
    void replace(int i, const KeyFrame &f)
    {
        changed();
        frames.replace(i, f);
    }
    void insert(int i, const KeyFrame &f)
    {
        changed();
        frames.insert(i, f);
    }
    void remove(int i)
    {
        changed();
        frames.remove(i);
    }
    void clear()
    {
        changed();
        frames.clear();
    }

    // Sum of the durations but the last frame's; 0 with fewer than two frames.
    float totalTime() const;
    // When frame min(k, size - 1) starts; 0 for an empty list or k < 0.
    float startTime(int k) const;
    // The fractional frame index at time t: 0 before the start, size - 1 from the total time on.
    float framePosition(float t) const;
    // The fractional virtual-frame index at time t: 0 up to the start, virtualCount - 1 from the total time on.
    float virtualPosition(float t) const;
    // 1 + the pieces of all segments (each segment its duration rounded, at least 1); 0 for an empty list.
    int virtualCount() const;
    // The frame position rounded (halves up) and held to 0..size - 1; -1 for an empty list.
    int nearestIndex(float t) const;
    // Virtual frame i: a blend of the two frames of its segment; past the ends, the last frame. Throws for an
    // empty list.
    KeyFrame virtualKeyFrame(int i) const;
    // The camera interpolated with orthogonal axes, the G-code and clip values truncated, the flags of a.
    static KeyFrame blend(const KeyFrame &a, const KeyFrame &b, float f);
    // The frame shown at time t (held to 0..totalTime). Throws for an empty list.
    KeyFrame interpolate(float t) const;
    // The eyes of the camera path from the start to the end of the timeline, each segment cut into pieces as
    // the path limits above allow; one eye for a single frame, none for an empty list. Worked out once after a
    // change.
    const QVector<V3f> &cameraPath() const;
    // Different after every change of the list, and for every list made; a copy shares its source's.
    quint64 revision() const { return revisionNumber; }

    // The file form: the records one after another, little-endian, no header.
    QByteArray toFileData() const;
    // The whole records of data (bytes past the last are ignored). A record with a number that is not finite or
    // a duration outside minDuration..maxDuration is left out, its index added to refused when given: the
    // timeline needs finite, positive, bounded durations.
    // Records past maxFileFrames are not read; fileFrames, when given, gets how many whole records there are.
    static KeyFrames fromFileData(const QByteArray &data, float minDuration, float maxDuration,
                                  QVector<int> *refused = nullptr, int *fileFrames = nullptr);

private:
    // What every query of the timeline needs, worked out in one pass over the frames after a change: the view
    // draws the camera's path with a query every 1/8 s, and walking the frames at each query made that
    // quadratic in the number of frames.
    struct Timeline
    {
        bool valid = false;
        bool ordered = true;           // no segment runs backwards: each time lies in one segment at most
        QVector<float> starts;         // s_k, summed in frame order; the last is the total time
        QVector<int> virtualStarts;    // the virtual index at which each segment begins
        QVector<KeyFrame> virtualKeys; // every virtual frame
        bool pathDone = false;
        QVector<V3f> path; // cameraPath
    };
    void changed();
    const Timeline &sums() const;
    // The segment k of the first frame with s_k <= t < s_k + d_k; -1 when none holds t.
    int segmentAt(float t) const;

    QVector<KeyFrame> frames;
    mutable Timeline timeline;
    mutable int lastSegment = 0; // where the previous search ended: the path asks for rising times
    quint64 revisionNumber = nextRevision();
    static quint64 nextRevision();
};

// A uniform cubic B-spline through count control matrices (point(i), i in 0..count-1) at position p in
// 0..count-1, with the axes made orthogonal keeping their lengths. The ends are held so that the curve starts
// at the first point and ends at the last; the identity for count 0.
M44f bsplineValue(const std::function<M44f(int)> &point, int count, float p);
// value(i) and value(i + 1) blended at the fraction of p past trunc(p), both indices held to 0..count-1, and
// truncated toward zero; 0 for count 0.
int linearValue(const std::function<int(int)> &value, int count, float p);
