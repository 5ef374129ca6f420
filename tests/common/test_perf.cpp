/*
 * Checks the named step timers: how begin and end pairs add up in a record, how the report lays
 * records out, and which misuse gets logged. Records live in a map shared between tests, so the
 * fixture empties it around each one. The tests either seed records with fixed times, for exact
 * report text, or run real timers and check only lower bounds on time. A thread can time into a
 * map of its own, which is merged into the shared one afterwards.
 */
#include "common/perf.h"
#include "tests/common/logcapture.h"

#include <gtest/gtest.h>

#include <QThread>
#include <stdexcept>
#include <thread>
#include <vector>

namespace test_perf {

// Starts from empty records and keeps the debug lines the timers write.
class Perf : public ::testing::Test
{
protected:
    void SetUp() override { perfClear(); }
    // Needed because some tests end with a timer still running, and a report refuses to print
    // while one runs.
    void TearDown() override { perfClear(); }

    static void seed(const QString &name, float totalMs, int count)
    {
        // operator[] inserts a default record when the name is new, so seeding needs no timer.
        PerfData &d = perfRecords()[name];
        d.name = name;
        d.totalMs = totalMs;
        d.count = count;
    }

    LogCapture log;
};

struct Record
{
    const char *name;
    float totalMs;
    int count;
};

TEST_F(Perf, ReportTable)
{
    const struct
    {
        std::vector<Record> records;
        const char *table;
    } cases[] = {
        {{{"B", 91.5f, 1}, {"A", 30.5f, 2}},
         " % | msecs  | cnt | name\r\n"
         " 25    30.50     2 A\r\n"
         " 75    91.50     1 B\r\n"
         "100   122.00       TOTAL\r\n"},
        // one record: no TOTAL line
        {{{"SliceFaces", 12.345f, 3}}, " % | msecs  | cnt | name\r\n100    12.35     3 SliceFaces\r\n"},
        // every record at 0 ms: no shares
        {{{"a", 0.0f, 1}, {"b", 0.0f, 0}},
         " % | msecs  | cnt | name\r\n"
         "  0     0.00     1 a\r\n"
         "  0     0.00     0 b\r\n"
         "100     0.00       TOTAL\r\n"},
        // name order is QString order; names are written as UTF-8
        {{{"b", 1.0f, 1}, {"Z\u00e4hlen", 2.0f, 1}, {"B", 1.0f, 1}},
         " % | msecs  | cnt | name\r\n"
         " 25     1.00     1 B\r\n"
         " 50     2.00     1 Z\u00e4hlen\r\n"
         " 25     1.00     1 b\r\n"
         "100     4.00       TOTAL\r\n"},
        {{}, " % | msecs  | cnt | name\r\n"},
    };
    for (const auto &c : cases) {
        for (const Record &r : c.records)
            seed(QString::fromUtf8(r.name), r.totalMs, r.count);
        EXPECT_EQ(perfReport(), QString::fromUtf8(c.table));
        EXPECT_TRUE(perfRecords().isEmpty()) << "a report consumes the records";
    }
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(Perf, BeginEndAccumulates)
{
    for (int i = 0; i < 2; ++i) {
        perfBegin("step");
        QThread::msleep(3);
        perfEnd("step");
    }
    const PerfData &d = perfRecords()["step"];
    EXPECT_EQ(d.name, "step");
    EXPECT_EQ(d.count, 2);
    EXPECT_FALSE(d.running);
    EXPECT_FALSE(d.timer.isValid());
    // Two sleeps of 3 ms make about 6 ms; the bound leaves some slack for timer granularity.
    EXPECT_GE(d.totalMs, 5.5f);
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(Perf, DoubleBeginCountsOnce)
{
    perfBegin("step");
    perfBegin("step");
    EXPECT_EQ(log.lines(), QStringList{"perfBegin() 'step' is already running."});
    // The count is already 1 with no perfEnd() yet, so a run is counted when it begins.
    EXPECT_EQ(perfRecords()["step"].count, 1);
    EXPECT_TRUE(perfRecords()["step"].running);
}

TEST_F(Perf, EndWithoutBeginMakesEmptyRecord)
{
    perfEnd("late");
    EXPECT_EQ(log.lines(), QStringList{"perfEnd() 'late' hasn't started."});
    EXPECT_EQ(perfReport(), QString(" % | msecs  | cnt | name\r\n  0     0.00     0 late\r\n"));
}

TEST_F(Perf, ReportWhileRunningKeepsRecords)
{
    seed("done", 5.0f, 1);
    perfBegin("zeta");
    perfBegin("beta");
    EXPECT_EQ(perfReport(), QString("perfReport() hasn't stopped while generating report"));
    // The report stops at the first running record in name order, so beta is named although zeta
    // began earlier, and zeta gets no line.
    EXPECT_EQ(log.lines(), QStringList{"perfReport() 'beta' hasn't stopped when generating report."});
    ASSERT_EQ(perfRecords().size(), 3);
    EXPECT_EQ(perfRecords()["done"].totalMs, 5.0f);
    EXPECT_TRUE(perfRecords()["zeta"].running);

    perfEnd("zeta");
    perfEnd("beta");
    EXPECT_TRUE(perfReport().endsWith("TOTAL\r\n"));
}

TEST_F(Perf, ScopeTimesItsStepAndStopsOnException)
{
    try {
        PerfScope scope("throws");
        EXPECT_TRUE(perfRecords()["throws"].running) << "the scope starts its own timer";
        // Unwinding destroys the scope before the handler runs, which is what ends the timer.
        throw std::runtime_error("step failed");
    } catch (const std::runtime_error &) {
    }
    EXPECT_FALSE(perfRecords()["throws"].running);
    EXPECT_EQ(perfRecords()["throws"].count, 1);
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(Perf, ThreadsTimeIntoTheirOwnRecordsUntilMerged)
{
    seed("blur", 1.0f, 1);
    // Sized before any thread starts, so the references the threads hold stay valid.
    std::vector<QMap<QString, PerfData>> local(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < local.size(); ++t)
        threads.emplace_back([&local, t] {
            PerfLocal own(local[t]);
            for (int i = 0; i < 3; ++i) {
                perfBegin("blur");
                perfEnd("blur");
            }
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(perfRecords()["blur"].count, 1) << "the shared records are left alone";
    for (const QMap<QString, PerfData> &own : local) {
        ASSERT_TRUE(own.contains("blur"));
        EXPECT_EQ(own["blur"].count, 3);
        EXPECT_FALSE(own["blur"].running);
        perfMerge(own);
    }
    const PerfData &all = perfRecords()["blur"];
    // The seeded run plus four threads of three runs each: 1 + 4 * 3 = 13.
    EXPECT_EQ(all.count, 13);
    EXPECT_GE(all.totalMs, 1.0f);
    EXPECT_FALSE(all.running);
    EXPECT_TRUE(log.lines().isEmpty()) << "no timer ran twice at once";
}

} // namespace test_perf
