/*
 * Checks how work items are divided into contiguous chunks of similar cost, how thread settings
 * reach both the pool and OpenMP, and that a process can end while pool threads still exist. The
 * chunking tests compare exact index ranges, first for ready-made costs and then for costs
 * collected through a callback. The thread tests change process-wide state, so they share a
 * fixture that resets it. The exit tests work as a pair: one starts this same executable again,
 * filtered to the other.
 */
#include "slicer/geometry/parallel.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <cstdlib>
#include <gtest/gtest.h>
#include <omp.h>

namespace test_parallel {

struct SplitCase
{
    const char *name;
    int nChunks;
    QVector<int> costs;
    // Half-open index ranges: P(2, 5) holds items 2, 3 and 4, and P(4, 4) is an empty chunk.
    ChunkList expected;
};

using P = QPair<int, int>;

// The thread settings are process-wide: put them back for the tests that follow.
class ThreadSettings : public ::testing::Test
{
protected:
    void TearDown() override { setThreads(QThread::idealThreadCount(), QThread::NormalPriority); }
};

TEST(SplitByCost, Table)
{
    // The expected ends fit one rule: chunk j, counted from 1, stops at the first item where the
    // running cost reaches total · j / nChunks, rounded down. For {10, 1, 1, 1, 10} in two chunks,
    // 23 / 2 gives 11, reached after two items. For {1, 1, 1, 100} the target 51 is reached only
    // by the last item, leaving the second chunk empty.
    const SplitCase cases[] = {
        {"spec example", 2, {10, 1, 1, 1, 10}, {P(0, 2), P(2, 5)}},
        {"equal costs", 4, {5, 5, 5, 5}, {P(0, 1), P(1, 2), P(2, 3), P(3, 4)}},
        {"one item above a share", 2, {1, 1, 1, 100}, {P(0, 4), P(4, 4)}},
        {"no items", 3, {}, {P(0, 0), P(0, 0), P(0, 0)}},
        {"one chunk", 1, {3, 1, 4, 1, 5}, {P(0, 5)}},
        {"more chunks than items", 5, {1, 1, 1}, {P(0, 0), P(0, 1), P(1, 1), P(1, 2), P(2, 3)}},
        {"no chunks", 0, {1, 2}, {}},
        {"negative chunk count", -2, {1, 2}, {}},
        {"cheap and dear tiles", 3, {1, 10, 10, 1, 1, 1, 10}, {P(0, 2), P(2, 4), P(4, 7)}},
    };
    for (const SplitCase &c : cases)
        EXPECT_EQ(splitByCost(c.nChunks, c.costs), c.expected) << c.name;
}

TEST(SplitByCost, LargeTotalsDoNotOverflow)
{
    // total · nChunks passes 2^31 here; the chunks still cover every item in order.
    const QVector<int> costs(1000, 3000000);
    const ChunkList chunks = splitByCost(8, costs);
    ASSERT_EQ(chunks.size(), 8);
    for (int j = 0; j < 8; ++j)
        EXPECT_EQ(chunks[j], P(j * 125, (j + 1) * 125));
}

TEST(Paralell, CollectsCostsInOrderThenSplits)
{
    QVector<int> seen;
    // The callback appends without a lock, so this relies on the costs being asked for serially.
    const ChunkList chunks = paralell(2, 5, [&](int i) {
        seen.append(i);
        return i == 0 || i == 4 ? 10 : 1;
    });
    EXPECT_EQ(seen, QVector<int>({0, 1, 2, 3, 4}));
    EXPECT_EQ(chunks, ChunkList({P(0, 2), P(2, 5)}));
}

TEST(Paralell, RejectsACostBelowOne)
{
    for (int bad : {0, -7}) {
        QVector<int> seen;
        try {
            paralell(2, 5, [&](int i) {
                seen.append(i);
                return i == 3 ? bad : 1;
            });
            ADD_FAILURE() << "no exception for cost " << bad;
        } catch (const QString &e) {
            EXPECT_EQ(e, QString("paralell() invalid work cost (%1) must be greater than 0.").arg(bad));
        }
        // The throw comes at the first bad cost: item 4 is never asked for.
        EXPECT_EQ(seen, QVector<int>({0, 1, 2, 3}));
    }
}

TEST_F(ThreadSettings, OneThread)
{
    setThreads(1, QThread::NormalPriority);
    EXPECT_EQ(threadCount(), 1);
    EXPECT_EQ(omp_get_max_threads(), 1);
    int inRegion = 0;
#pragma omp parallel
    {
#pragma omp single
        // Only one thread runs the single block, so the write to the shared variable does not
        // race.
        inRegion = omp_get_num_threads();
    }
    EXPECT_EQ(inRegion, 1);
}

TEST_F(ThreadSettings, EightThreadsCappedByTheMachine)
{
    // The lower bound of 1 keeps the expected counts positive whatever the machine reports.
    const int ideal = qMax(QThread::idealThreadCount(), 1);
    for (int n : {8, 64}) {
        setThreads(n, QThread::HighPriority);
        EXPECT_EQ(threadCount(), qMin(n, ideal)) << n;
        EXPECT_EQ(omp_get_max_threads(), qMin(n, ideal)) << n;
    }
    // Shrinking and growing again joins and restarts pool threads.
    setThreads(2, QThread::NormalPriority);
    EXPECT_EQ(threadCount(), qMin(2, ideal));
    setThreads(8, QThread::NormalPriority);
    EXPECT_EQ(threadCount(), qMin(8, ideal));
}

TEST(SpinDelay, ReturnsForZeroAndNegative)
{
    QElapsedTimer t;
    t.start();
    spinDelay(0);
    spinDelay(-5);
    spinDelay(1000);
    EXPECT_LT(t.elapsed(), 1000);
}

// Runs as a child of ProgramExit: sets up the pool, ends at once or after the threads have long been waiting, and
// lets the process end normally so the pool is torn down by the static destructors.
TEST(ProgramExit, Child)
{
    const char *mode = std::getenv("STRATEL_POOL_EXIT_CHILD");
    // In an ordinary run of the whole suite the variable is unset and this test skips itself.
    if (!mode)
        GTEST_SKIP() << "only run by ProgramExit.DoesNotHangWithThePoolAlive";
    setThreads(8, QThread::HighPriority);
    if (QByteArray(mode) == "later")
        QThread::msleep(1500);
}

TEST(ProgramExit, DoesNotHangWithThePoolAlive)
{
    for (const char *mode : {"atOnce", "later"}) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("STRATEL_POOL_EXIT_CHILD", mode);
        child.setProcessEnvironment(env);
        // The filter keeps the child from running this test too, which would start further
        // processes.
        child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=ProgramExit.Child"});
        ASSERT_TRUE(child.waitForStarted(10000));
        const bool finished = child.waitForFinished(30000);
        if (!finished) {
            // A hung child is killed and reaped here, so the failure is reported instead of
            // blocking the suite.
            child.kill();
            child.waitForFinished(5000);
        }
        EXPECT_TRUE(finished) << mode << ": the process did not end";
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << mode;
        EXPECT_EQ(child.exitCode(), 0) << mode << "\n" << child.readAll().toStdString();
    }
}

} // namespace test_parallel
