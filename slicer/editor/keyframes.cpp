/*
 * Turns a list of camera key frames into a playable timeline, a drawable eye path and a flat
 * binary form. Editing calls mark the cached timeline stale, and the next query rebuilds start
 * times and virtual frames in one pass. A time is then located in its segment and turned into two
 * positions: one among the real frames for the integer values, one among the virtual frames for
 * the camera spline. The path is sampled through that same interpolation, so the drawn line
 * matches what playback shows.
 */
#include "slicer/editor/keyframes.h"

#include "common/utils.h"

#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <numeric>

namespace {

// The floor of one piece keeps a very short segment on the virtual timeline: 0.3 s gives 1 piece,
// 2.6 s gives 3.
int steps(float duration)
{
    return std::max(roundToInt(duration), 1);
}

// With count 0 the result is -1, so callers rule out the empty list first.
int clampIndex(int i, int count)
{
    return std::min(std::max(i, 0), count - 1);
}

// a + (b - a)·f in single precision, truncated toward zero; held to the int range, which a record from a
// file may reach with its extreme values.
int lerpTruncated(qint32 a, qint32 b, float f)
{
    // The subtraction is done in float because b - a could overflow in 32-bit integers. Halfway
    // from 0 to -5 gives -2.5, which becomes -2.
    const float v = float(a) + (float(b) - float(a)) * f;
    // Converting NaN or an out-of-range float to int is undefined, so these cases are settled
    // before the cast. 2147483648 is a power of two and exact as a float, whereas INT_MAX is not.
    if (std::isnan(v))
        return 0;
    if (v <= -2147483648.0f)
        return INT_MIN;
    if (v >= 2147483648.0f)
        return INT_MAX;
    return int(v);
}

// The 26 values of a record, each as 32 bits.
void toWords(const KeyFrame &f, quint32 w[26])
{
    // Word 0 is the duration, words 1 to 16 the matrix, words 17 to 25 the integers. Copying bytes
    // keeps the exact bit patterns. This order must stay the same in fromWords, or existing files
    // would be misread.
    std::memcpy(&w[0], &f.duration, 4);
    std::memcpy(&w[1], f.camera.e, 64);
    const qint32 ints[9] = {f.gcodeLayer, f.gcodeLine, f.clipX,     f.clipY,    f.clipZ,
                            f.clipping,   f.clipSideX, f.clipSideY, f.clipSideZ};
    std::memcpy(&w[17], ints, sizeof ints);
}

KeyFrame fromWords(const quint32 w[26])
{
    KeyFrame f;
    std::memcpy(&f.duration, &w[0], 4);
    std::memcpy(f.camera.e, &w[1], 64);
    qint32 ints[9];
    std::memcpy(ints, &w[17], sizeof ints);
    f.gcodeLayer = ints[0];
    f.gcodeLine = ints[1];
    f.clipX = ints[2];
    f.clipY = ints[3];
    f.clipZ = ints[4];
    f.clipping = ints[5];
    f.clipSideX = ints[6];
    f.clipSideY = ints[7];
    f.clipSideZ = ints[8];
    return f;
}

// The integer fields are not checked here, since lerpTruncated copes with extreme values.
bool isSound(const KeyFrame &f, float minDuration, float maxDuration)
{
    // Written as a negated range test so that a NaN duration, for which both comparisons are
    // false, is refused too. Both limits are themselves accepted.
    if (!(f.duration >= minDuration && f.duration <= maxDuration))
        return false;
    return std::all_of(std::begin(f.camera.e), std::end(f.camera.e), [](float v) { return std::isfinite(v); });
}

} // namespace

// One counter serves all lists, so two lists edited separately don't end up with the same number.
// Counting starts at 1, which leaves 0 to mean a revision no list has.
quint64 KeyFrames::nextRevision()
{
    static std::atomic<quint64> last{0};
    return ++last;
}

void KeyFrames::changed()
{
    // Clearing this flag is enough to drop the path as well, because sums() replaces the whole
    // Timeline, pathDone included.
    timeline.valid = false;
    revisionNumber = nextRevision();
}

// Durations of 2, 1 and 9 s give starts 0, 2, 3 and virtual starts 0, 2, 3, with four virtual
// frames. The final 9 s counts nowhere, as no segment follows it.
const KeyFrames::Timeline &KeyFrames::sums() const
{
    if (timeline.valid)
        return timeline;
    Timeline t;
    const int n = frames.size();
    t.starts.reserve(n);
    t.virtualStarts.reserve(n);
    float s = 0;
    int v = 0;
    for (int k = 0; k < n; ++k) {
        t.starts.append(s);
        t.virtualStarts.append(v);
        if (k + 1 < n) {
            const float d = frames[k].duration;
            t.ordered = t.ordered && d >= 0;
            s += d;
            v += steps(d);
        }
    }
    if (n > 0) {
        t.virtualKeys.reserve(v + 1);
        for (int k = 0; k + 1 < n; ++k) {
            const int pieces = steps(frames[k].duration);
            // The fraction stops short of 1 because the end of a segment is the first virtual
            // frame of the next one. Only the last key frame has no such successor, so it is
            // appended after the loop.
            for (int i = 0; i < pieces; ++i)
                t.virtualKeys.append(blend(frames[k], frames[k + 1], float(i) / float(pieces)));
        }
        t.virtualKeys.append(frames.last());
    }
    t.valid = true;
    timeline = std::move(t);
    lastSegment = 0;
    return timeline;
}

int KeyFrames::segmentAt(float t) const
{
    const QVector<float> &s = sums().starts;
    const int segments = frames.size() - 1;
    const auto holds = [&](int k) { return s[k] <= t && t < s[k] + frames[k].duration; };
    // With a negative duration the starts are no longer sorted and a binary search would be
    // invalid, so the segments are tried one by one.
    if (!timeline.ordered) {
        for (int k = 0; k < segments; ++k)
            if (holds(k))
                return k;
        return -1;
    }
    // In time order at most one segment holds t: the last that starts at or before it.
    for (int k = lastSegment; k < segments && k <= lastSegment + 1; ++k)
        if (holds(k))
            return lastSegment = k;
    // For starts 0, 2, 5 the search covers only 0 and 2, the starts of real segments. A time of
    // 2.5 finds the end of that range, and one less gives segment 1. The max keeps the range valid
    // for an empty list.
    const int k = int(std::upper_bound(s.begin(), s.begin() + std::max(segments, 0), t) - s.begin()) - 1;
    if (k < 0 || !holds(k))
        return -1;
    return lastSegment = k;
}

float KeyFrames::totalTime() const
{
    // The last frame's start is already the sum of all durations before it.
    return frames.size() < 2 ? 0 : sums().starts.last();
}

float KeyFrames::startTime(int k) const
{
    if (frames.isEmpty() || k < 0)
        return 0;
    return sums().starts[std::min(k, frames.size() - 1)];
}

float KeyFrames::framePosition(float t) const
{
    if (frames.isEmpty() || t < 0)
        return 0;
    if (t >= totalTime())
        return float(frames.size() - 1);
    const int k = segmentAt(t);
    if (k < 0)
        return 0; // only negative durations leave a time outside every segment
    // With starts 0, 2, 5 a time of 3.5 gives 1 + 1.5 / 3 = 1.5. The divisor cannot be zero, since
    // a segment of no length holds no time.
    return float(k) + (t - timeline.starts[k]) / frames[k].duration;
}

float KeyFrames::virtualPosition(float t) const
{
    if (frames.isEmpty() || t <= 0)
        return 0;
    const int k = segmentAt(t);
    // Reached from the total time on, where no segment holds t, so the position is the last
    // virtual frame.
    if (k < 0)
        return float(virtualCount() - 1);
    const float d = frames[k].duration;
    return float(timeline.virtualStarts[k]) + (t - timeline.starts[k]) / d * float(steps(d));
}

int KeyFrames::virtualCount() const
{
    return sums().virtualKeys.size();
}

int KeyFrames::nearestIndex(float t) const
{
    if (frames.isEmpty())
        return -1;
    return clampIndex(roundToInt(framePosition(t)), frames.size());
}

KeyFrame KeyFrames::virtualKeyFrame(int i) const
{
    // What is thrown is a string literal, so a handler has to catch const char *.
    if (frames.isEmpty())
        throw "KeyFrames::virtualKeyFrame(): no keyframes";
    const QVector<KeyFrame> &v = sums().virtualKeys;
    return i >= 0 && i < v.size() ? v[i] : frames.last();
}

KeyFrame KeyFrames::blend(const KeyFrame &a, const KeyFrame &b, float f)
{
    KeyFrame r = a;
    r.camera = lerp(a.camera, b.camera, f, true);
    r.gcodeLayer = lerpTruncated(a.gcodeLayer, b.gcodeLayer, f);
    r.gcodeLine = lerpTruncated(a.gcodeLine, b.gcodeLine, f);
    r.clipX = lerpTruncated(a.clipX, b.clipX, f);
    r.clipY = lerpTruncated(a.clipY, b.clipY, f);
    r.clipZ = lerpTruncated(a.clipZ, b.clipZ, f);
    return r;
}

KeyFrame KeyFrames::interpolate(float t) const
{
    if (frames.isEmpty())
        throw "KeyFrames::interpolate(): no keyframes";
    t = clamp(t, 0.0f, totalTime());
    const float vp = virtualPosition(t), fp = framePosition(t);
    const int n = frames.size();

    // The whole part of the position picks the frame last reached, so its clipping flags and sides
    // stay in force until the next frame starts.
    KeyFrame r = frames[clampIndex(int(fp), n)];
    const QVector<KeyFrame> &virtualKeys = sums().virtualKeys;
    r.camera = bsplineValue([&](int i) { return virtualKeys[i].camera; }, virtualKeys.size(), vp);
    // These values use the real-frame position, so each recorded value is met at its own frame,
    // while the spline only passes near the inner virtual frames.
    const auto field = [this, n, fp](qint32 KeyFrame::*member) {
        return linearValue([this, member](int i) { return frames[i].*member; }, n, fp);
    };
    r.gcodeLayer = field(&KeyFrame::gcodeLayer);
    r.gcodeLine = field(&KeyFrame::gcodeLine);
    r.clipX = field(&KeyFrame::clipX);
    r.clipY = field(&KeyFrame::clipY);
    r.clipZ = field(&KeyFrame::clipZ);
    return r;
}

const QVector<V3f> &KeyFrames::cameraPath() const
{
    // Must come before the pathDone test: after a change that flag is still set from the old list
    // until sums() puts a fresh Timeline in place.
    sums();
    if (timeline.pathDone)
        return timeline.path;
    const int segments = std::max(frames.size() - 1, 0);
    // Eight pieces a second, held per segment, then shrunk alike so that all of them stay within the whole
    // limit (each segment keeps one piece at least).
    QVector<int> pieces(segments);
    qint64 all = 0;
    for (int k = 0; k < segments; ++k) {
        // The cap is compared as a float, before the cast, so a huge duration cannot overflow the
        // int. 2.3 s gives 19 pieces, 10 s gives 80 held to 64.
        const float eighths = std::ceil(frames[k].duration * 8);
        pieces[k] = eighths >= float(maxPathPiecesPerSegment) ? maxPathPiecesPerSegment : std::max(int(eighths), 1);
        all += pieces[k];
    }
    if (all > maxPathPieces) {
        // Forty segments of 64 pieces make 2560, so each is scaled by 0.4 to 25, 1000 in all. The
        // floor of one piece can push the sum above the limit when there are very many segments.
        const double shrink = double(maxPathPieces) / double(all);
        for (int &p : pieces)
            p = std::max(int(double(p) * shrink), 1);
    }
    QVector<V3f> path;
    if (!frames.isEmpty()) {
        path.reserve(std::accumulate(pieces.begin(), pieces.end(), 1));
        for (int k = 0; k < segments; ++k) {
            const float start = timeline.starts[k], d = frames[k].duration;
            for (int i = 0; i < pieces[k]; ++i)
                path.append(interpolate(start + d * float(i) / float(pieces[k])).camera.position());
        }
        // The segments leave out their end points, so the end of the timeline is added here; for a
        // single frame this is the only eye.
        path.append(interpolate(totalTime()).camera.position());
    }
    timeline.path = std::move(path);
    timeline.pathDone = true;
    return timeline.path;
}

QByteArray KeyFrames::toFileData() const
{
    // The buffer can start uninitialized because 26 words of 4 bytes fill each 104-byte record
    // completely.
    QByteArray data(frames.size() * recordSize, Qt::Uninitialized);
    for (int i = 0; i < frames.size(); ++i) {
        quint32 w[26];
        toWords(frames[i], w);
        for (int j = 0; j < 26; ++j)
            qToLittleEndian(w[j], data.data() + i * recordSize + j * 4);
    }
    return data;
}

KeyFrames KeyFrames::fromFileData(const QByteArray &data, float minDuration, float maxDuration, QVector<int> *refused,
                                  int *fileFrames)
{
    KeyFrames list;
    // Integer division drops a partial record: 250 bytes hold 2 records and 42 ignored bytes.
    const int count = data.size() / recordSize;
    if (fileFrames)
        *fileFrames = count;
    for (int i = 0; i < std::min(count, maxFileFrames); ++i) {
        quint32 w[26];
        for (int j = 0; j < 26; ++j)
            w[j] = qFromLittleEndian<quint32>(data.constData() + i * recordSize + j * 4);
        const KeyFrame f = fromWords(w);
        // Appending without changed() is fine here, as the new list has its own revision and no
        // timeline yet. Refused indices count records in the data, not positions in the resulting
        // list.
        if (isSound(f, minDuration, maxDuration))
            list.frames.append(f);
        else if (refused)
            refused->append(i);
    }
    return list;
}

M44f bsplineValue(const std::function<M44f(int)> &point, int count, float p)
{
    if (count == 0)
        return M44f::identity();
    // Beyond the ends the first and last points repeat, so that position 0 and count - 1 land on them.
    const float q = count > 1 ? mapRange(p, 0, float(count - 1), -2, float(count)) : p;
    const float fi = std::floor(q);
    const float u = q - fi;
    const int i = int(fi);
    const float sixth = 0.16666667f;
    // The four weights add up to 1 for any u, so equal points give that same point back.
    const float weights[4] = {(1 - u) * (1 - u) * (1 - u) * sixth, (3 * u * u * u - 6 * u * u + 4) * sixth,
                              (-3 * u * u * u + 3 * u * u + 3 * u + 1) * sixth, u * u * u * sixth};
    M44f sum = M44f::zero();
    for (int k = 0; k < 4; ++k) {
        const M44f m = point(clampIndex(i + k, count));
        for (int e = 0; e < 16; ++e)
            sum.e[e] += m.e[e] * weights[k];
    }
    // A weighted sum of rotated axes is in general no longer perpendicular, so the axes are
    // straightened after the blend.
    sum.orthonormalize(false);
    return sum;
}

int linearValue(const std::function<int(int)> &value, int count, float p)
{
    if (count == 0)
        return 0;
    // For values 10, 20, 31 and p = 1.25, i0 is 1 and f is 0.25, giving 22.75 and so 22. From the
    // last index on, both indices are the same and f has no effect.
    const int i0 = p <= 0 ? 0 : (p >= float(count - 1) ? count - 1 : int(p));
    const int i1 = clampIndex(i0 + 1, count);
    const float f = p - float(i0);
    const int v1 = value(i1);
    const int v0 = value(i0);
    return lerpTruncated(v0, v1, f);
}
