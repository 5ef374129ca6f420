#include "slicer/editor/keyframes.h"
#include "tests/support/testsupport.h"

#include <QtEndian>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace {

// A camera turned by angle about the up axis, standing at eye.
M44f cameraAt(float angle, const V3f &eye)
{
    M44f m = M44f::rotationY(angle);
    m.e[12] = eye.x, m.e[13] = eye.y, m.e[14] = eye.z;
    return m;
}

KeyFrame frame(float duration, int layer = 0, float angle = 0, const V3f &eye = V3f())
{
    KeyFrame f;
    f.duration = duration;
    f.camera = cameraAt(angle, eye);
    f.gcodeLayer = layer;
    f.gcodeLine = 500000 + layer;
    f.clipX = -layer;
    f.clipY = layer * 2;
    f.clipZ = layer * 3;
    f.clipping = layer % 2;
    f.clipSideX = layer % 3;
    f.clipSideY = 1;
    f.clipSideZ = 2;
    return f;
}

KeyFrames listOf(std::initializer_list<KeyFrame> frames)
{
    KeyFrames k;
    for (const KeyFrame &f : frames)
        k.insert(k.size(), f);
    return k;
}

KeyFrames withDurations(std::initializer_list<float> durations)
{
    KeyFrames k;
    int i = 0;
    for (float d : durations)
        k.insert(k.size(), frame(d, 10 * i, 0.5f * float(i), V3f(float(i) * 40, 10, float(i * i) * 5))), ++i;
    return k;
}

void expectSameFields(const KeyFrame &got, const KeyFrame &want, const char *where)
{
    SCOPED_TRACE(where);
    EXPECT_EQ(got.gcodeLayer, want.gcodeLayer);
    EXPECT_EQ(got.gcodeLine, want.gcodeLine);
    EXPECT_EQ(got.clipX, want.clipX);
    EXPECT_EQ(got.clipY, want.clipY);
    EXPECT_EQ(got.clipZ, want.clipZ);
    EXPECT_EQ(got.clipping, want.clipping);
    EXPECT_EQ(got.clipSideX, want.clipSideX);
    EXPECT_EQ(got.clipSideY, want.clipSideY);
    EXPECT_EQ(got.clipSideZ, want.clipSideZ);
    for (int e = 0; e < 16; ++e)
        EXPECT_NEAR(got.camera.e[e], want.camera.e[e], 1e-4f * std::max(1.0f, std::fabs(want.camera.e[e])))
            << "camera element " << e;
}

// The same answers to the bit, with a's times asked from the end backwards and b's from the start on.
void expectSameTimeline(const KeyFrames &a, const KeyFrames &b)
{
    ASSERT_EQ(a.totalTime(), b.totalTime());
    ASSERT_EQ(a.virtualCount(), b.virtualCount());
    const int steps = int(a.totalTime() * 8) + 16;
    for (int j = 0; j <= steps; ++j) {
        const float ta = float(steps - j) / 8 - 1, tb = float(j) / 8 - 1;
        const KeyFrame fa = a.interpolate(ta), fb = b.interpolate(tb);
        const float fpa = a.framePosition(ta), vpa = a.virtualPosition(ta);
        EXPECT_EQ(fpa, b.framePosition(ta)) << ta;
        EXPECT_EQ(vpa, b.virtualPosition(ta)) << ta;
        EXPECT_EQ(a.startTime(j % (a.size() + 2) - 1), b.startTime(j % (a.size() + 2) - 1));
        EXPECT_EQ(b.interpolate(tb).camera, fb.camera);
        EXPECT_EQ(a.interpolate(tb).camera, fb.camera) << tb;
        EXPECT_EQ(a.interpolate(tb).gcodeLine, fb.gcodeLine) << tb;
        EXPECT_EQ(fa.camera, b.interpolate(ta).camera) << ta;
    }
    for (int i = -1; i <= a.virtualCount(); ++i) {
        EXPECT_EQ(a.virtualKeyFrame(i).camera, b.virtualKeyFrame(i).camera) << i;
        EXPECT_EQ(a.virtualKeyFrame(i).clipZ, b.virtualKeyFrame(i).clipZ) << i;
    }
    EXPECT_TRUE(a.cameraPath() == b.cameraPath());
}

} // namespace

TEST(KeyFrames, EmptyListAnswersNothingAndRefusesFrames)
{
    const KeyFrames k;
    EXPECT_EQ(k.totalTime(), 0);
    EXPECT_EQ(k.framePosition(2), 0);
    EXPECT_EQ(k.virtualPosition(2), 0);
    EXPECT_EQ(k.virtualCount(), 0);
    EXPECT_EQ(k.nearestIndex(2), -1);
    EXPECT_EQ(k.startTime(3), 0);
    EXPECT_EQ(testsupport::thrownText([&] { k.interpolate(0); }), "KeyFrames::interpolate(): no keyframes");
    EXPECT_EQ(testsupport::thrownText([&] { k.virtualKeyFrame(0); }), "KeyFrames::virtualKeyFrame(): no keyframes");
}

// The timeline's scalar answers for lists of durations (the last frame's never counts).
TEST(KeyFrames, TimelineTable)
{
    struct Case
    {
        std::initializer_list<float> durations;
        float t;
        float total;
        int virtualCount;
        float framePosition;
        float virtualPosition;
        int nearest;
    };
    const Case cases[] = {
        {{7}, 0, 0, 1, 0, 0, 0},
        {{7}, 5, 0, 1, 0, 0, 0},
        {{3, 5}, -1, 3, 4, 0, 0, 0},
        {{3, 5}, 1.5f, 3, 4, 0.5f, 1.5f, 1}, // halves round up
        {{3, 5}, 3, 3, 4, 1, 3, 1},
        {{3, 5}, 99, 3, 4, 1, 3, 1},
        {{0.4f, 2.5f, 1}, 0.2f, 2.9f, 5, 0.5f, 0.5f, 1}, // steps 1 and 3: at least one, halves up
        {{0.4f, 2.5f, 1}, 0.4f, 2.9f, 5, 1, 1, 1},       // exactly at a start
        {{0.4f, 2.5f, 1}, 99, 2.9f, 5, 2, 4, 2},
        {{2, 3, 1}, 2.6f, 5, 6, 1.2f, 2.6f, 1},
        {{2, 0, 3, 1}, 2, 5, 7, 2, 3, 2}, // a zero segment never holds a time but counts one step
        // A segment running backwards: the first segment holding the time counts, not a search by start.
        {{2, -1, 3, 1}, 1.5f, 4, 7, 0.75f, 1.5f, 1},
        {{1, 1, 3, -2.5f, 3, 1}, 3, 5.5f, 10, 2.3333333f, 3, 2}, // segments 2 and 4 both hold 3
    };
    for (const Case &c : cases) {
        const KeyFrames k = withDurations(c.durations);
        SCOPED_TRACE(testing::Message() << "frames " << k.size() << " t " << c.t);
        EXPECT_FLOAT_EQ(k.totalTime(), c.total);
        EXPECT_EQ(k.virtualCount(), c.virtualCount);
        EXPECT_NEAR(k.framePosition(c.t), c.framePosition, 1e-5f);
        EXPECT_NEAR(k.virtualPosition(c.t), c.virtualPosition, 1e-5f);
        EXPECT_EQ(k.nearestIndex(c.t), c.nearest);
    }
}

TEST(KeyFrames, FramePositionIsTheIndexAtEachStartAndTheLastAtTheEnd)
{
    const KeyFrames k = withDurations({2, 3, 0.5f, 4, 9});
    for (int i = 0; i < k.size(); ++i)
        EXPECT_EQ(k.framePosition(k.startTime(i)), float(i)) << i;
    EXPECT_EQ(k.startTime(-1), 0);
    EXPECT_EQ(k.startTime(99), k.startTime(4));
    const float total = k.totalTime();
    EXPECT_GT(k.framePosition(std::nextafter(total, 0.0f)), 3.99f);
    EXPECT_LT(k.framePosition(std::nextafter(total, 0.0f)), 4.0f);
    EXPECT_EQ(k.framePosition(total), 4.0f);
}

TEST(KeyFrames, InterpolationHoldsTheEndsAndFollowsTheRealFramesLinearly)
{
    const KeyFrame only = frame(7, 5, 0.3f, V3f(10, 20, 30));
    const KeyFrames single = listOf({only});
    for (float t : {-2.0f, 0.0f, 0.5f, 100.0f})
        expectSameFields(single.interpolate(t), only, "one frame");

    const KeyFrames two = withDurations({3, 5});
    expectSameFields(two.interpolate(-1), two.at(0), "before the start");
    expectSameFields(two.interpolate(0), two.at(0), "at the start");
    expectSameFields(two.interpolate(3), two.at(1), "at the end");
    expectSameFields(two.interpolate(99), two.at(1), "past the end");

    // The layer from 10 to 13 at a quarter of the segment: 10.75 truncated.
    KeyFrames layers = listOf({frame(4, 10), frame(1, 13)});
    EXPECT_EQ(layers.interpolate(1).gcodeLayer, 10);
    EXPECT_EQ(layers.interpolate(2).gcodeLayer, 11); // 11.5
    // The flags come from the frame at or before the time.
    EXPECT_EQ(layers.interpolate(3.9f).clipping, layers.at(0).clipping);
    EXPECT_EQ(layers.interpolate(4).clipping, layers.at(1).clipping);
}

TEST(KeyFrames, CameraSplineStartsAndEndsOnTheKeyFrames)
{
    const KeyFrames k = withDurations({2.2f, 1, 3.7f, 1});
    const M44f first = k.interpolate(0).camera, last = k.interpolate(k.totalTime()).camera;
    for (int e = 0; e < 16; ++e) {
        EXPECT_NEAR(first.e[e], k.at(0).camera.e[e], 1e-5f * std::max(1.0f, std::fabs(k.at(0).camera.e[e])));
        EXPECT_NEAR(last.e[e], k.at(3).camera.e[e], 1e-5f * std::max(1.0f, std::fabs(k.at(3).camera.e[e])));
    }
    // In between the axes stay orthogonal and the eye moves on.
    const M44f mid = k.interpolate(3.1f).camera;
    for (int a = 0; a < 3; ++a)
        EXPECT_NEAR(dot(mid.axis(a), mid.axis((a + 1) % 3)), 0, 1e-4f) << a;
    EXPECT_GT(mid.position().x, k.at(1).camera.position().x);
    // The last virtual frame is the last key frame itself.
    expectSameFields(k.virtualKeyFrame(k.virtualCount() - 1), k.at(3), "last virtual frame");
    expectSameFields(k.virtualKeyFrame(-1), k.at(3), "virtual index below 0");
}

// Sets one frame's duration.
void setDuration(KeyFrames &k, int i, float d)
{
    KeyFrame f = k.at(i);
    f.duration = d;
    k.replace(i, f);
}

// The timeline is worked out once after a change and kept for the queries that follow (the view asks for the
// path every 1/8 s): a list changed after it was asked answers as a list built with its new frames.
TEST(KeyFrames, ListChangedAfterQueriesAnswersAsOneBuiltAfresh)
{
    struct Change
    {
        const char *what;
        std::function<void(KeyFrames &)> apply;
    };
    const Change changes[] = {
        {"a duration", [](KeyFrames &k) { setDuration(k, 1, 4.6f); }},
        {"a whole frame", [](KeyFrames &k) { k.replace(2, frame(0.3f, 7, 1.1f, V3f(-20, 5, 9))); }},
        {"a frame inserted", [](KeyFrames &k) { k.insert(1, frame(2.5f, 3, -0.4f, V3f(5, 60, -8))); }},
        {"a frame removed", [](KeyFrames &k) { k.remove(0); }},
        {"cleared and filled again",
         [](KeyFrames &k) {
             k.clear();
             k.insert(0, frame(1.5f, 1));
             k.insert(1, frame(1, 2, 0.2f, V3f(9, 9, 9)));
         }},
        {"a segment running backwards", [](KeyFrames &k) { setDuration(k, 2, -1.5f); }},
        {"a copy changed", [](KeyFrames &k) { k = KeyFrames(k), setDuration(k, 3, 0.2f); }},
    };
    for (const Change &c : changes) {
        SCOPED_TRACE(c.what);
        KeyFrames changed = withDurations({2, 0, 3.4f, 1.2f, 1});
        changed.interpolate(2.5f);
        changed.virtualKeyFrame(3);
        changed.cameraPath();
        const quint64 before = changed.revision();
        c.apply(changed);
        EXPECT_NE(changed.revision(), before); // the view builds the path's meshes again
        KeyFrames fresh;
        for (int i = 0; i < changed.size(); ++i)
            fresh.insert(i, changed.at(i));
        expectSameTimeline(changed, fresh);
    }
}

// The drawn path has a piece per 1/8 s of the timeline, but long segments and long lists keep it to a bounded
// number of pieces: the path is drawn at every repaint.
TEST(KeyFrames, CameraPathIsBoundedWhateverTheDurations)
{
    const int perSegment = KeyFrames::maxPathPiecesPerSegment, all = KeyFrames::maxPathPieces;
    const struct
    {
        int frames;
        float seconds;
        int eyes; // -1: only the bounds
    } cases[] = {
        {0, 1, 0},     {1, 5, 1},      {2, 1, 9},          {3, 0.05f, 3}, {2, 99, perSegment + 1},
        {100, 99, -1}, {1000, 99, -1}, {1000, 0.1f, 1000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames of " << c.seconds << " s");
        KeyFrames k;
        for (int i = 0; i < c.frames; ++i)
            k.insert(i, frame(c.seconds, 0, 0.01f * float(i), V3f(float(i % 7) * 10, 20, float(i % 5))));
        const QVector<V3f> &path = k.cameraPath();
        if (c.eyes >= 0) {
            EXPECT_EQ(path.size(), c.eyes);
        }
        EXPECT_LE(path.size(), std::max(all, c.frames - 1) + 1);
        EXPECT_GE(path.size(), c.frames);
        if (c.frames == 0)
            continue;
        EXPECT_EQ(path.first(), k.interpolate(0).camera.position());
        EXPECT_EQ(path.last(), k.interpolate(k.totalTime()).camera.position());
    }
}

TEST(KeyFrames, HelpersOnNoValues)
{
    int fetched = 0;
    const M44f id = bsplineValue([&](int) { return ++fetched, M44f::zero(); }, 0, 3);
    EXPECT_EQ(id, M44f::identity());
    EXPECT_EQ(linearValue([&](int) { return ++fetched, 5; }, 0, 3), 0);
    EXPECT_EQ(fetched, 0);
    // One value: held at both ends.
    EXPECT_EQ(linearValue([](int i) { return 7 + i; }, 1, 0.5f), 7);
    // Extreme values from a file do not overflow.
    EXPECT_EQ(linearValue([](int i) { return i == 0 ? std::numeric_limits<int>::max() : 0; }, 2, 0.0f),
              std::numeric_limits<int>::max());
}

// ---- The file

TEST(KeyFrameFile, RecordLayoutIsLittleEndianAt104Bytes)
{
    KeyFrame a = frame(2.5f, 12, 0.7f, V3f(1, 2, 3));
    a.gcodeLine = 123456;
    a.clipSideZ = 2;
    const KeyFrames k = listOf({a, frame(1.5f, 3)});
    const QByteArray data = k.toFileData();
    ASSERT_EQ(data.size(), 208);
    const char *r = data.constData() + 104; // the second record
    const auto f32 = [](const char *p) {
        const quint32 w = qFromLittleEndian<quint32>(p);
        float f;
        std::memcpy(&f, &w, 4);
        return f;
    };
    const auto i32 = [](const char *p) { return qFromLittleEndian<qint32>(p); };
    EXPECT_EQ(f32(data.constData()), 2.5f);
    for (int e = 0; e < 16; ++e)
        EXPECT_EQ(f32(data.constData() + 4 + 4 * e), a.camera.e[e]) << e;
    EXPECT_EQ(i32(data.constData() + 68), 12);
    EXPECT_EQ(i32(data.constData() + 72), 123456);
    EXPECT_EQ(i32(data.constData() + 100), 2);
    EXPECT_EQ(f32(r), 1.5f);
    EXPECT_EQ(i32(r + 68), 3);

    // Bytes past the last whole record are ignored.
    const KeyFrames back = KeyFrames::fromFileData(data + QByteArray(50, '\x7f'), 0.1f, 100);
    ASSERT_EQ(back.size(), 2);
    expectSameFields(back.at(0), a, "read back");
    EXPECT_EQ(back.at(0).duration, 2.5f);
    EXPECT_EQ(KeyFrames::fromFileData(QByteArray(103, 0), 0.1f, 100).size(), 0);
}

// A file is outside input: records the timeline cannot run on are left out and named, the rest kept.
TEST(KeyFrameFile, AFileBringsNoMoreFramesThanTheLimit)
{
    const int limit = KeyFrames::maxFileFrames;
    for (const int written : {limit - 1, limit, limit + 1, 5 * limit}) {
        SCOPED_TRACE(written);
        KeyFrames k;
        for (int i = 0; i < written; ++i)
            k.insert(i, frame(i == 2 ? -1 : 1, i));
        QVector<int> refused;
        int inFile = 0;
        const KeyFrames read = KeyFrames::fromFileData(k.toFileData(), 0.1f, 100, &refused, &inFile);
        EXPECT_EQ(inFile, written);
        EXPECT_EQ(refused, QVector<int>({2}));
        ASSERT_EQ(read.size(), std::min(written, limit) - 1);
        EXPECT_EQ(read.at(read.size() - 1).gcodeLayer, std::min(written, limit) - 1);
    }
}

TEST(KeyFrameFile, RecordsWithUnplayableNumbersAreRefused)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    KeyFrame badCamera = frame(1);
    badCamera.camera.e[13] = inf;
    KeyFrame nanCamera = frame(1);
    nanCamera.camera.e[2] = nan;
    const KeyFrames written = listOf({frame(1, 1), frame(nan), frame(inf), frame(1e30f), frame(0), frame(-1),
                                      frame(0.05f), badCamera, nanCamera, frame(100, 2), frame(0.1f, 3)});
    QVector<int> refused;
    const KeyFrames k = KeyFrames::fromFileData(written.toFileData(), 0.1f, 100, &refused);
    EXPECT_EQ(refused, QVector<int>({1, 2, 3, 4, 5, 6, 7, 8}));
    ASSERT_EQ(k.size(), 3);
    EXPECT_EQ(k.at(0).gcodeLayer, 1);
    EXPECT_EQ(k.at(1).gcodeLayer, 2);
    EXPECT_EQ(k.at(2).gcodeLayer, 3);
    EXPECT_FLOAT_EQ(k.totalTime(), 101);
}
