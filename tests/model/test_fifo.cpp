#include "slicer/model/fifo.h"
#include "tests/model/meshtestsupport.h"
#include "tests/model/slicetestsupport.h"

#include <gtest/gtest.h>

namespace test_fifo {

using meshtest::thrownText;

TEST(Fifo, PutGetAndEvictionOrder)
{
    for (int capacity = 1; capacity <= 6; ++capacity) {
        FIFO<int> f(capacity);
        EXPECT_EQ(f.cursor, 0);
        for (int id = 0; id < 3 * capacity; ++id) {
            int &slot = f.put(id);
            // New ids take slots 1, 2, ..., capacity - 1, 0, 1, ...
            EXPECT_EQ(&slot, &f.items[(id + 1) % capacity]) << capacity << " " << id;
            slot = 100 + id;
            for (int old = 0; old <= id; ++old) {
                const bool alive = old > id - capacity;
                ASSERT_EQ(f.contains(old), alive) << capacity << " " << id << " " << old;
                if (alive)
                    EXPECT_EQ(f.get(old), 100 + old);
                else
                    EXPECT_EQ(thrownText([&] { f.get(old); }),
                              QString("FIFO.get(): Item not found ID:%1").arg(old).toStdString());
            }
        }
    }
}

TEST(Fifo, PutOfAPresentIdKeepsItsSlot)
{
    FIFO<QVector<int>> f(3);
    for (int id : {5, 6, 7, 8})
        f.put(id) = {id};
    EXPECT_FALSE(f.contains(5));
    const int cursor = f.cursor;
    QVector<int> &six = f.put(6);
    EXPECT_EQ(six, QVector<int>{6});
    EXPECT_EQ(f.cursor, cursor);
    // A reused slot keeps what its previous user left: callers overwrite what they use.
    EXPECT_EQ(f.put(9), QVector<int>{6});
    EXPECT_FALSE(f.contains(6));
    EXPECT_EQ(thrownText([&] { f.get(-2); }), "FIFO.get(): Item not found ID:-2");
    FIFO<int> none;
    EXPECT_FALSE(none.contains(FIFO<int>::freeId + 1));
    EXPECT_NE(thrownText([&] { none.put(1); }), "no exception");
}

// The batch size is set apart from the thread count, so one thread does.
class FifoWindow : public slicetest::OneThread
{
};

// The ring buffers hold exactly the window of layers that the stages read: for every shell count and batch
// size the G-code equals that of a slice whose buffers hold every layer.
TEST_F(FifoWindow, MatchesBuffersThatHoldEveryLayer)
{
    auto slice = [](int shells, int batchSize, bool holdAll) {
        slicetest::SliceRun run;
        run.params.HShellCnt = shells;
        slicetest::addMesh(run.project, slicetest::boxMesh(0, 0, 0, 3, 1.6f, 3));
        slicetest::addMesh(run.project, slicetest::boxMesh(5, 0, 0, 9, 1.4f, 0.5f));
        ScheduleOptions options;
        options.batchSize = batchSize;
        options.fifosHoldAll = holdAll;
        Slicer slicer(&run.project, &run.params, &run.area, run.collector(), options);
        LogCapture quiet;
        try {
            return slicer.slice();
        } catch (const QString &e) {
            return e.toUtf8();
        }
    };
    for (int shells = 1; shells <= 20; ++shells) {
        const QByteArray reference = slice(shells, 1, true);
        ASSERT_EQ(reference.count("; Layer #"), 8) << reference.left(200).constData();
        ASSERT_TRUE(reference.contains(";segType:OuterHair"));
        for (int batchSize = 1; batchSize <= 8; ++batchSize) {
            const QByteArray gcode = slice(shells, batchSize, false);
            ASSERT_TRUE(gcode == reference)
                << shells << " shells, batch " << batchSize << ": " << gcode.left(200).constData();
        }
    }
}

} // namespace test_fifo
